/*
 * Turns USB stick events, update progress messages and the display's bank choice into proxy
 * entries. Event 3 reads the stick's list into m_banks and sends one packed version code per slot.
 * OnBankChoice later reads the list again, fetches the code back from the chosen slot's entry and
 * hands the file's path to the startUpdate service. That code stays in m_stickFirmwareCode until
 * event 5 sends it as the firmware code. Progress lives in one process-wide record, so every
 * instance works on the same peak.
 */
#include "ui/UiStickUpdate.h"

#include "framework/bus/MsgDatabase.h"
#include "framework/util/SVNInfo.h"
#include "platform/Console.h"
#include "platform/Tasks.h"
#include "ui/UiIndex.h"
#include "ui/UiProxy.h"

namespace {

using namespace UiIndex;

constexpr rtos::Value TenMs = 10000;
constexpr int32_t NoBankFile = -1;
constexpr int32_t ThisProject = 1;

// Process-wide progress state of the update's index.
struct ProgressState {
    // Highest percentage reached so far; the bar never drops below it until a reset.
    uint32_t maximum = 0;
    // Texts 791, 792 and 798 clear this flag, texts 794 and 799 set it, and each flip restarts the
    // peak at zero.
    bool newUpdate = false;
    // Set by text 792 and kept until ResetProgressState; the later phases then count in quarters
    // instead of fifths.
    bool fourPhase = false;
};
ProgressState progress;

}  // namespace

void UiStickUpdate::ResetProgressState()
{
    progress = ProgressState{};
}

// Layout from the top: major in bits 31-28, minor in 27-22, revision or build character from bit
// 8, project in 7-2, public-build flag in bit 1, modified in bit 0. Each field is masked, so a
// larger value wraps instead of spilling into its neighbour: minor 64 packs as 0.
uint32_t UiStickUpdate::PackVersionCode(const UiBankVersion& version)
{
    uint32_t code = (version.major & 0xFu) << 28 | (version.minor & 0x3Fu) << 22;
    if (version.internalBuild != 0) {
        code |= (version.revision & 0x3FFFu) << 8;
    } else {
        code |= (static_cast<uint32_t>(static_cast<uint8_t>(version.buildCharacter)) & 0x7Fu) << 8 | 1u << 1;
    }
    code |= (version.projectIndex & 0x3Fu) << 2 | (version.modified & 1u);
    return code;
}

// Looks at the project bits alone: 0x10403006 gives 1 and matches, whatever its version.
bool UiStickUpdate::IsFixtureMatch(uint32_t code)
{
    bool match = ((code >> 2) & 0x3F) == ThisProject;
    rtos::ConsolePrintf("UiProxy::IsFixtureMatch 0x%x returned %d\n", static_cast<unsigned>(code), match ? 1 : 0);
    return match;
}

// Handles the last stored stick message as if it had just arrived, including its pauses between
// slots. The progress value is written as stored, without the phase scaling.
void UiStickUpdate::Start()
{
    UsbStatMsg usb;
    TheDatabase.getLatest(usb);
    OnUsbStatMsg(usb);
    UiInfoCtrlMsg info;
    TheDatabase.getLatest(info);
    m_proxy.SetParam(UiProxy::Controller, BankChoice, NoBankFile);
    m_proxy.SetParam(UiProxy::Controller, UpdateProgress, info.m_progressBar);
}

void UiStickUpdate::OnUiInfoCtrlMsg(const UiInfoCtrlMsg& msg)
{
    // A negative value would become huge here and fail the limit of 100 below.
    uint32_t p = static_cast<uint32_t>(msg.m_progressBar);
    // Comes before the mode check, so the end of an upload clears the bar in every mode.
    if (msg.m_FwUploading == 0) {
        progress.newUpdate = true;
        progress.maximum = 0;
        m_proxy.SetParam(UiProxy::Controller, UpdateProgress, 0);
        return;
    }
    int32_t mode = m_proxy.GetParam(UiProxy::Controller, UiMode);
    if (!((msg.m_show != 0 && mode == 1) || mode == 4 || mode == 5)) return;
    auto restart = [] {
        if (progress.newUpdate) {
            progress.newUpdate = false;
            progress.maximum = 0;
        }
    };
    auto begin = [] {
        if (!progress.newUpdate) {
            progress.newUpdate = true;
            progress.maximum = 0;
        }
    };
    bool four = progress.fourPhase;
    // Just above the accepted range, so an unknown text sends nothing.
    uint32_t a = 101;  // none
    switch (msg.m_textIndex) {
    case 791:
        restart();
        a = p;
        rtos::ConsolePrintf("CHK FW PROGRESS: %u\n", static_cast<unsigned>(p));
        break;
    case 792:
        restart();
        progress.fourPhase = true;
        a = p;
        break;
    // Each phase fills its own share of the bar. With p = 50 this one shows 50/5 + 40 = 50 in
    // fifths, or 50/4 + 25 = 37 in quarters.
    case 793: a = four ? p / 4 + 25 : p / 5 + 40; break;
    case 794:
        begin();
        a = four ? p / 4 : p / 5 + 20;
        break;
    case 795: a = four ? p / 4 + 50 : p / 5 + 60; break;
    case 796: a = four ? p / 4 + 75 : p / 5 + 80; break;
    case 798:
        restart();
        a = p;
        break;
    case 799:
        begin();
        a = four ? p : p / 5;
        break;
    default: progress.maximum = 0; break;
    }
    if (a <= 100) {
        // A late or lower value repeats the peak: 45 after 60 sends 60 again.
        progress.maximum = progress.maximum > a ? progress.maximum : a;
        m_proxy.SetParam(UiProxy::Controller, UpdateProgress, static_cast<int32_t>(progress.maximum));
    }
}

uint32_t UiStickUpdate::BankFiles()
{
    const UiProxyServices& services = UiProxyServices::Installed();
    if (services.bankFiles == nullptr) return 0;
    return services.bankFiles(m_banks, UiProxyServices::BankSlots);
}

void UiStickUpdate::SetUsbAttachment(int32_t event)
{
    int32_t state = 0;
    switch (event) {
    case 1: state = 5; break;
    case 2: state = 1; break;
    case 3: state = 2; break;
    case 4: state = 3; break;
    case 5:
        // The code goes out ahead of the state; zero means no file has been chosen yet.
        if (m_stickFirmwareCode != 0) {
            m_proxy.SetBothParams(FirmwareCode, static_cast<int32_t>(m_stickFirmwareCode));
            m_proxy.SendParam(FirmwareCode, static_cast<int32_t>(m_stickFirmwareCode));
        }
        state = 4;
        break;
    default: break;
    }
    m_proxy.SetBothParams(UsbAttachment, state);
    m_proxy.SendParam(UsbAttachment, state);
}

void UiStickUpdate::SendFileSlot(uint32_t slot, int32_t value)
{
    m_proxy.SetBothParams(FirstBankSlot + slot, value);
    m_proxy.SendParam(FirstBankSlot + slot, value);
}

// For events 0 to 2 the state goes out first and the slots are zeroed after it. For event 3 the
// codes go first, so the new state is announced once the list is complete. Event 4 changes nothing
// here.
void UiStickUpdate::OnUsbStatMsg(const UsbStatMsg& msg)
{
    int32_t event = msg.m_event;
    if (event == 0 || event == 1 || event == 2) {
        SetUsbAttachment(event);
        for (uint32_t slot = 0; slot < UiProxyServices::BankSlots; ++slot) {
            rtos::usleep(TenMs);
            SendFileSlot(slot, 0);
        }
    } else if (event == 3) {
        UiBankVersion* banks = m_banks;
        uint32_t count = BankFiles();
        // The service may report more files than the 20 it was given room for, hence both limits.
        for (uint32_t slot = 0; slot < UiProxyServices::BankSlots && slot < count; ++slot) {
            rtos::usleep(TenMs);
            uint32_t code = PackVersionCode(banks[slot]);
            rtos::ConsolePrintf("UiProxy: File version sent: %xOn location: %x\n", static_cast<unsigned>(code),
                                static_cast<unsigned>(slot));
            SendFileSlot(slot, static_cast<int32_t>(code));
        }
        rtos::usleep(TenMs);
        SetUsbAttachment(3);
    } else if (event == 5) {
        SetUsbAttachment(5);
    }
}

void UiStickUpdate::SetVersionParam()
{
    // Off the task's small stack: the record carries a path of up to 1 KB.
    static UiBankVersion running;
    running.major = 1;
    running.minor = 1;
    running.buildCharacter = 0x30;
    // Zero selects the public-build branch of PackVersionCode: the result is 0x10403006, or
    // 0x10403007 for a modified build.
    running.internalBuild = 0;
    running.projectIndex = ThisProject;  // this controller's own project
    running.modified = SVNInfo::build().isModified() ? 1 : 0;
    m_proxy.SetParam(UiProxy::Controller, FirmwareCode, static_cast<int32_t>(PackVersionCode(running)));
}

void UiStickUpdate::OnBankChoice(int32_t v)
{
    // A negative slot is no slot, as is one of 20 or more.
    const UiProxyServices& services = UiProxyServices::Installed();
    if (v >= 0 && v < static_cast<int32_t>(UiProxyServices::BankSlots)) {
        // Reading again refreshes the paths; a slot beyond the present count starts nothing.
        uint32_t count = BankFiles();
        if (static_cast<uint32_t>(v) < count) {
            m_proxy.SetBothParams(UpdateProgress, 0);
            m_proxy.SendParam(UpdateProgress, 0);
            m_proxy.SetParam(UiProxy::Controller, UsbAttachment, 3);
            m_stickFirmwareCode =
                static_cast<uint32_t>(m_proxy.GetParam(UiProxy::Controller, FirstBankSlot + static_cast<uint32_t>(v)));
            rtos::ConsolePrintf("UiProxy: File version stored: %xOn location: %x\n",
                                static_cast<unsigned>(m_stickFirmwareCode), static_cast<unsigned>(v));
            // A mismatch doesn't stop the update here; the service receives the result with the
            // path.
            bool match = IsFixtureMatch(m_stickFirmwareCode);
            if (services.startUpdate != nullptr) services.startUpdate(m_banks[v].path, match);
        }
    }
    // Both sides agree again on no choice, the display included.
    m_proxy.SetBothParams(BankChoice, NoBankFile);
    m_proxy.SendParam(BankChoice, NoBankFile);
}
