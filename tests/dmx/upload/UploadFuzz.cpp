/*
 * Runs one input through decoder and installation, then walks the emulated flash to see where
 * files ended up. The emulation is booted on the first call and kept for later ones, while the
 * flash is emptied for each input, so a misplaced file belongs to the input just run.
 */
#include "tests/dmx/upload/UploadFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dmx/upload/KDSerialFirmwareTask.h"
#include "dmx/upload/UploadDataDecoder.h"
#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/FileServer.h"
#include "platform/HostSettings.h"
#include "sim/Board.h"
#include "tests/dmx/upload/FifoOnlyLine.h"
#include "tests/storage/firmware/FuzzWorker.h"

namespace {

namespace fs = std::filesystem;

std::string Flash(const std::string& relative)
{
    return rtos::host::StateDirectory() + "/flash/vol0/" + relative;
}

}  // namespace

int FuzzUploadStream(const uint8_t* data, size_t size)
{
    if (!rtos::emulation::Booted()) {
        // Set before booting, so the emulation starts on a private folder and Flash resolves to
        // the same place.
        rtos::host::SetStateDirectory(fuzz::PrivateStateFolder("upload-fuzz"));
        rtos::emulation::Boot();
        sim::ResetBoard();
        BoardStartup();
        rtos::fs::StartFileServers(true);
    }
    std::error_code ignored;
    fs::remove_all(Flash(""), ignored);
    fs::create_directories(Flash("data/app"));
    fuzz::RunInWorker([&] {
        // The task object is not started: only its installation runs here.
        FifoOnlyLine line;
        KDSerialFirmwareTask task(line);
        UploadDataDecoder decoder;
        decoder.Start(7000000);
        // Fed in two pieces, as chunks would bring it.
        const uint32_t first = static_cast<uint32_t>(std::min<size_t>(size, 100));
        decoder.Feed(data, first);
        decoder.Feed(data + first, static_cast<uint32_t>(size - first));
        char name[300];
        decoder.GetCleanedFileName(name, sizeof name);
        decoder.GetProgress();
        if (decoder.IsValid() != 0) {
            task.InstallUpload(decoder);
        }
        decoder.Abort();
    });
    for (fs::recursive_directory_iterator it(Flash(""), ignored), end; it != end; it.increment(ignored)) {
        const std::string relative = fs::relative(it->path(), Flash("")).generic_string();
        // A result other than 0 means the path does not begin with that folder. A name "../x.bank"
        // taken literally would give "data/x.bank" and be reported.
        if (it->is_regular_file() && relative.rfind("data/banks/", 0) != 0 && relative.rfind("data/app/", 0) != 0) {
            std::fprintf(stderr, "fuzz: a file was written outside its folders: %s\n", relative.c_str());
            std::abort();
        }
    }
    return 0;
}
