/*
 * Turns the firmware bytes popped from the line's FIFO into an installed bank. Step drives a state
 * machine: a new upload starts the hunt for the synchronisation pattern, the bytes behind it go to
 * the decoder, and a complete valid upload is inflated, written to a bank file, checked and
 * installed before the controller resets. Reception and installation run in the same task, so no
 * Pop happens while a bank is being installed. ToIdle closes an upload that has failed or
 * finished, and it has to come after the installation, which reads the payload from the decoder's
 * ring.
 */
#include "dmx/upload/KDSerialFirmwareTask.h"

#include <cstdio>
#include <string>

#include "dmx/upload/UploadFormat.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Tasks.h"
#include "storage/files/KDFile.h"
#include "storage/devices/KD_cpu.h"
#include "storage/firmware/BankFormat.h"
#include "storage/firmware/FirmwarePosts.h"
#include "storage/firmware/FwFileCopy.h"

namespace {

// The limit counts the 72 header bytes too, so a payload has at most 6,999,928 bytes and leaves at
// least 3,000,072 of the ring's 10,000,000 free for inflating.
constexpr uint32_t DecoderLimit = UploadFormat::MaximumTotalBytes;
constexpr uint32_t PiecesPerProgress = 20;
constexpr uint32_t RestartDelaySeconds = 3;

// Fraction counts units of 1/2^32 second: a value of 2147483648 adds 0.5.
double Seconds()
{
    rtos::Time now{};
    rtos::GetClockTime(&now);
    return now.Seconds + now.Fraction / 4294967296.0;
}

}  // namespace

KDSerialFirmwareTask::KDSerialFirmwareTask(FirmwareLine& line)
    : GeneralTask("DMXfirmware"), m_line(line), m_handle(UiInfoCtrlMsg::newHandle())
{
}

void KDSerialFirmwareTask::ShowText(int32_t text, int32_t progress, uint32_t show)
{
    FirmwarePosts::PostInfo(text, progress, show, m_handle);
}

void KDSerialFirmwareTask::run()
{
    for (;;) {
        Step();
    }
}

// Abort gives the process-wide ring back and the payload with it, so nothing may need the
// decoder's bytes after this call.
void KDSerialFirmwareTask::ToIdle()
{
    m_decoder.Abort();
    m_line.RestartReceive();
    m_state = Idle;
    m_line.Fifo().LeaveUploadMode();
}

void KDSerialFirmwareTask::Step()
{
    bool newUpload = false;
    bool timedOut = false;
    const uint32_t n = m_line.Fifo().Pop(m_transfer, TransferBytes, &newUpload, &timedOut);
    // A new upload takes over from whatever state the task is in; a half-matched pattern or a
    // half-received file is given up.
    if (newUpload) {
        m_state = Hunting;
        FirmwarePosts::PostUploading(1);
        rtos::ConsolePuts("DMX Serial Firmware: Hunting MAIN_SYNC...\n");
        ShowText(TextReceiving, 0, 1);
        ClearError(UploadError);
        // The count is refilled here and nowhere else, so silent waits add up over the upload even
        // when data arrives between them.
        m_retries = Retries;
        m_startSeconds = Seconds();
        m_line.Fifo().ResetDropped();
        m_matched = 0;
    }
    if (timedOut && m_state != Idle) {
        // Ten silent seconds in one upload end it: the tenth wait aborts.
        if (--m_retries > 0) {
            m_line.FlushFirmwareReceive();
        } else {
            rtos::ConsolePuts("DMX Serial Firmware: Upload aborted/timed out...\n");
            ShowText(TextReceiving, 0, 0);
            SetError(UploadError);
            ToIdle();
            FirmwarePosts::PostUploading(0);
        }
        return;
    }
    if (m_state == Hunting) {
        Hunt(m_transfer, n);
    } else if (m_state == Receiving) {
        Receive(m_transfer, n);
    }
}

// m_matched outlives the call, so a pattern split between two chunks is still found.
void KDSerialFirmwareTask::Hunt(const uint8_t* bytes, uint32_t count)
{
    const uint8_t* pattern = UploadFormat::SyncPattern;
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes[i] == pattern[m_matched]) {
            if (++m_matched == sizeof UploadFormat::SyncPattern) {
                // Set before Receive, which may end the upload at once and return the task to
                // Idle; set afterwards, it would undo that.
                m_state = Receiving;
                // Without the ring the decoder ignores what it is fed, and the task stays in
                // Receiving until the timeouts or a new upload end it.
                if (!m_decoder.Start(DecoderLimit)) {
                    rtos::ConsolePuts("UploadDataDecoder: Unable to allocate temp buffer...\n");
                }
                Receive(bytes + i + 1, count - i - 1);
                return;
            }
        } else {
            // The pattern's first byte occurs once in it, so a broken match can at most restart
            // with the current byte: '0', '8', '0' takes m_matched from 2 to 1, not to 0.
            m_matched = bytes[i] == pattern[0] ? 1 : 0;
        }
    }
}

void KDSerialFirmwareTask::Receive(const uint8_t* bytes, uint32_t count)
{
    m_decoder.Feed(bytes, count);
    if (m_decoder.HeaderRefused() || m_decoder.IsComplete()) {
        ShowText(TextReceiving, 0, 0);
        char name[NameRoom] = {};
        // IsValid returns the file size, so a header that announces a file of 0 bytes is treated
        // as an invalid upload.
        const uint32_t size = m_decoder.IsValid();
        if (size != 0 && m_decoder.GetFileName(name, sizeof name)) {
            rtos::ConsolePrintf("DMX Serial Firmware: File received correctly: %s (%u bytes)\n", name, size);
            rtos::ConsolePrintf("DMX Serial Firmware: received in %.1f s\n", Seconds() - m_startSeconds);
            if (InstallUpload(m_decoder) == 0) {
                rtos::ConsolePuts("DMX Serial Firmware: Bank install success.\n");
            } else {
                rtos::ConsolePuts("DMX Serial Firmware: Bank install error.\n");
                SetError(UploadError);
                FirmwarePosts::PostUploading(0);
            }
        } else {
            m_decoder.GetCleanedFileName(name, sizeof name);
            rtos::ConsolePrintf("DMX Serial Firmware: Invalid upload (%s): %s\n", name, m_decoder.Failure());
            SetError(UploadError);
            FirmwarePosts::PostUploading(0);
        }
        ToIdle();
        return;
    }
    ShowText(TextReceiving, static_cast<int32_t>(static_cast<uint32_t>(m_decoder.GetProgress())), 1);
}

int32_t KDSerialFirmwareTask::InstallUpload(UploadDataDecoder& decoder)
{
    char name[NameRoom] = {};
    if (!decoder.GetFileName(name, sizeof name)) {
        return KDFile::Failed;  // IsValid has refused such a name before
    }
    auto refuse = [&name](const char* reason) {
        rtos::ConsolePrintf("DMX Serial Firmware: bank %s not installed: %s\n", name, reason);
        return KDFile::Failed;
    };
    if (!decoder.Decompress()) {
        return refuse(decoder.Failure());
    }
    rtos::ConsolePuts("DMX Serial Firmware: Upload data decompressed\n");
    m_banks.Init();
    rtos::ConsolePuts("DMX Serial Firmware: Filename found\n");
    const std::string path = std::string(BankFormat::BanksFolder) + "/" + name;
    const uint32_t fileSize = decoder.FileSize();
    uint32_t written = 0;
    {
        KDFile file(false);
        if (file.Open(path.c_str(), KDFile::ModeWrite) != 0 || !file.IsOpen()) {
            return refuse("the bank file cannot be created");
        }
        ShowText(TextSaving, 0, 1);
        uint8_t piece[TransferBytes];
        uint32_t pieces = 0;
        // got starts at 1 just to enter the loop, which ends when the file is whole, the decoder
        // runs dry or a write fails. A file of 2500 bytes is written as 1024, 1024 and 452; a
        // failed piece is not counted in written, which the size check below relies on.
        for (uint32_t got = 1; written < fileSize && got > 0;) {
            got = decoder.Read(piece, std::min(TransferBytes, fileSize - written));
            if (got > 0 && file.WriteAll(piece, static_cast<int32_t>(got)) != 0) {
                break;
            }
            written += got;
            // One message per 20 pieces, or 20,480 bytes: in a file of 100,000 bytes the first one
            // shows 20.
            if (++pieces % PiecesPerProgress == 0) {
                ShowText(TextSaving, static_cast<int32_t>(written * 100.0 / fileSize), 1);
            }
        }
        file.Close();
    }
    rtos::ConsolePuts("DMX Serial Firmware: File saved on file system\n");
    ShowText(TextSaving, 0, 0);
    BankVersionRecord record;
    if (FwFileCopy().ReadBankInfo(path, record) != 0) {
        rtos::ConsolePrintf("DMX Serial Firmware: Wrong bank file... delete it %s\n", path.c_str());
        m_banks.RemoveBankFile(name);
        FirmwarePosts::PostUploading(0);
        return KDFile::Failed;
    }
    // A file cut short can still have readable bank information, so the size is compared as well.
    if (written != fileSize) {
        m_banks.RemoveBankFile(name);
        char reason[80];
        std::snprintf(reason, sizeof reason, "only %u of %u bytes could be saved", written, fileSize);
        return refuse(reason);
    }
    rtos::ConsolePuts("DMX Serial Firmware: Good bank file... unpacked it\n");
    // Installed or not, the bank has served.
    const int32_t result = m_banks.InstallBank(name);
    m_banks.RemoveBankFile(name);
    if (result != 0) {
        return result;
    }
    FirmwarePosts::PostUploading(0);
    // Sync comes before the reset, which would lose writes still held in memory.
    KDFile::Sync();
    rtos::sleep(RestartDelaySeconds);
    static KD_cpu cpu("KD_cpu");
    cpu.Reset();
    return 0;
}
