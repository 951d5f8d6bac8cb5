/*
 * Runs firmware code on one arbitrary input and turns a misplaced file into an abort, which a
 * fuzzer reports as a crash. Each entry point makes sure an emulation runs, empties the flash
 * volume, plants the input in files or raw NAND, and calls the product code inside a worker task.
 * Afterwards it walks the volume and compares each file with the folders that input may touch.
 * Results of the product calls are mostly dropped, since rejecting bad input is a normal outcome.
 * State passes between the steps through the state folder and the simulated board.
 */
#include "tests/storage/firmware/FirmwareFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/FileServer.h"
#include "platform/HostSettings.h"
#include "sim/Board.h"
#include "storage/firmware/FileBank2Handler.h"
#include "storage/firmware/FileBankManager.h"
#include "storage/firmware/FwFileCopy.h"
#include "tests/storage/firmware/FuzzWorker.h"
#include "tools/firmware/FirmwareFiles.h"

namespace {

namespace fs = std::filesystem;

void EnsureEmulation()
{
    if (rtos::emulation::Booted()) {
        return;
    }
    // Set before booting, because Flash() and the file checks resolve their paths through this
    // folder. When an emulation already runs, its own folder stays in use.
    rtos::host::SetStateDirectory(fuzz::PrivateStateFolder("firmware-fuzz"));
    rtos::emulation::Boot();
    sim::ResetBoard();
    BoardStartup();
    rtos::fs::StartFileServers(true);
}

void InTask(const std::function<void()>& body)
{
    fuzz::RunInWorker(body);
}

std::string Flash(const std::string& relative)
{
    return rtos::host::StateDirectory() + "/flash/vol0/" + relative;
}

// Aborts when a file of the flash volume lies outside the allowed folders.
void CheckFilesOnlyBelow(std::initializer_list<const char*> allowed)
{
    // With an error code, a missing or unreadable folder ends the walk instead of throwing.
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(Flash(""), ignored), end; it != end; it.increment(ignored)) {
        if (!it->is_regular_file()) {
            continue;
        }
        const std::string relative = fs::relative(it->path(), Flash("")).generic_string();
        bool inside = false;
        for (const char* folder : allowed) {
            // Tests for a prefix. The trailing slash in "data/app/" keeps a sibling such as
            // "data/apple/x" from passing.
            inside = inside || relative.rfind(folder, 0) == 0;
        }
        if (!inside) {
            std::fprintf(stderr, "fuzz: a file was written outside its folders: %s\n", relative.c_str());
            std::abort();
        }
    }
}

void FreshFolders()
{
    // Leftovers of the previous input would otherwise be blamed on this one. NAND contents written
    // directly to the chip are not reset here.
    std::error_code ignored;
    fs::remove_all(Flash(""), ignored);
    fs::create_directories(Flash("data/banks"));
    fs::create_directories(Flash("data/app"));
}

}  // namespace

int FuzzBankFile(const uint8_t* data, size_t size)
{
    EnsureEmulation();
    FreshFolders();
    firmware_files::WriteFile(Flash("data/banks/fuzz.bank"), firmware_files::Bytes(data, data + size));
    firmware_files::WriteFile(Flash("data/app/running.txt"), firmware_files::Bytes{'r'});
    // Starts as a failure, so the check on running.txt also applies if the task never stores a
    // result. The task writes to this local by reference and must therefore have ended before
    // InTask returns.
    int32_t result = -1;
    InTask([&result] {
        BankVersionRecord record;
        FwFileCopy().ReadBankInfo("i:/vol0/data/banks/fuzz.bank", record);
        FileBankManager manager;
        manager.Init();
        result = manager.InstallBank("fuzz.bank");
    });
    CheckFilesOnlyBelow({"data/app/", "data/newapp/", "data/banks/"});
    // The marker file stands for the installed application: a failed installation must leave it in
    // place, while a successful one may replace the folder.
    if (result != 0 && !fs::exists(Flash("data/app/running.txt"))) {
        std::fprintf(stderr, "fuzz: a failed installation (%d) replaced the application folder\n",
                     static_cast<int>(result));
        std::abort();
    }
    return 0;
}

int FuzzRescueHeader(const uint8_t* data, size_t size)
{
    EnsureEmulation();
    FreshFolders();
    sim::NandFlash& nand = sim::TheBoard().Nand();
    const uint32_t first = FileBank2Handler::RescueAddress >> 17;
    // Erased for every input, since bits cleared by an earlier package would mix with this one. A
    // size of 200000 gives 200000 >> 17 = 1, so three blocks are erased.
    for (uint32_t block = first; block <= first + (size >> 17) + 1; ++block) nand.Erase(block);
    // Goes page by page with a short last piece: 5000 bytes are written as 2048, 2048 and 904.
    for (size_t done = 0; done < size; done += 2048) {
        const uint32_t at = FileBank2Handler::RescueAddress + static_cast<uint32_t>(done);
        nand.Program(at >> 17, (at >> 11) & 63, 0, static_cast<uint32_t>(std::min<size_t>(2048, size - done)),
                     data + done);
    }
    InTask([] {
        auto handler = std::make_unique<FileBank2Handler>();
        handler->UnpackBankFromNandFlash();
    });
    // Wider than for a bank file, because a rescue package names full target paths and may fill
    // any folder under data/.
    CheckFilesOnlyBelow({"data/", "tempbankfile.bin"});
    return 0;
}

int FuzzProjectDescriptor(const uint8_t* data, size_t size)
{
    EnsureEmulation();
    FreshFolders();
    const firmware_files::Bytes descriptor(data, data + size);
    firmware_files::WriteFile(Flash("data/app/ProjectDescriptorFile.xml"), descriptor);
    // The bank is built around the input after its mutation, so its structure stays well formed
    // and the descriptor itself gets read.
    firmware_files::WriteFile(Flash("data/banks/fuzz.bank"),
                              firmware_files::BuildBank({{"./ProjectDescriptorFile.xml", descriptor}}));
    InTask([] {
        BankVersionRecord record;
        FwFileCopy().ReadBankInfo("i:/vol0/data/banks/fuzz.bank", record);
        std::string path;
        FileBankManager().GetApplicationBinaryPath("i:/vol0/data/app", path);
    });
    // Neither call installs anything, so data/newapp/ is not allowed here.
    CheckFilesOnlyBelow({"data/app/", "data/banks/"});
    return 0;
}
