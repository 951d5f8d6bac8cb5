/*
 * Feeds frames from two sources, the DMX input and the sequence player, into one personality map
 * that decodes them. The buffer callbacks only post messages; the bound handlers then read the
 * frame from its buffer and pass it to DecodeFrame. Settings messages configure the ports and the
 * map, while the safety, handle and sequence messages decide whether frames are ignored and
 * whether DMX is cut down to its control slot. LoadSettings has to build the map before
 * BindHandlers lets messages in.
 */
#include "dmx/decoding/FixtureDmxTask.h"

#include "dmx/decoding/DmxPersonalityMap.h"
#include "dmx/decoding/KDSequence.h"
#include "dmx/decoding/deDmx.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/TimingMsg.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"

#include <cstring>

using msgdb::latest;

namespace {

constexpr uint32_t LiveEvery = 6;  // live values on every seventh decoded frame
constexpr float QualityPeriod = 1.0f;

}  // namespace

// The input and the sequence are shared instances the task does not own; the personality map is
// its own and is created later, in LoadSettings.
FixtureDmxTask::FixtureDmxTask(const FixtureDmxServices& services)
    : GeneralModule(TaskName), m_services(services), m_dmxInput(DmxInput::Instance()),
      m_sequence(KDSequence::Instance())
{
}

uint32_t FixtureDmxTask::Footprint(int32_t mode, int32_t fourRay)
{
    if (mode != 1) return 18;
    if (fourRay == 0) return 24;
    if (fourRay == 1) return 29;
    return 18;
}

// The footprint must lie between 1 and 512, as the subtraction is unsigned. With 18 slots the
// highest start is 513 - 18 = 495, whose window ends on slot 512; with 29 slots it is 484.
uint32_t FixtureDmxTask::ClampAddress(uint32_t address, uint32_t footprint)
{
    // Address 0 would put the window on the start code, and address + footprint - 1
    // must not wrap past the last slot.
    const uint32_t highest = MaxSlot + 1 - footprint;
    if (address < 1) return 1;
    if (address > highest) return highest;
    return address;
}

// Static, so it can serve as a plain callback and touches no task state. The message carries the
// length alone; OnDmxFrameReceived fetches the slots from the frame buffer itself.
void FixtureDmxTask::PostDmxFrameReceived(uint32_t length)
{
    DmxFrameReceivedCtrlMsg msg = latest<DmxFrameReceivedCtrlMsg>();
    msg.cmd = length;
    msg.post();
}

void FixtureDmxTask::PostSeqFrameReceived(uint32_t length)
{
    SeqFrameReceivedCtrlMsg msg = latest<SeqFrameReceivedCtrlMsg>();
    msg.m_Cmd = length;
    msg.post();
}

// Starts from the last published message, so the fields a report's kind does not cover keep their
// earlier values. An unknown kind posts nothing.
void FixtureDmxTask::PublishSequenceStatus(int32_t status, uint32_t scene, uint32_t scenes, uint32_t channels,
                                           uint32_t duration, uint32_t elapsed, const char* text, uint32_t kind,
                                           uint32_t dmxMode)
{
    SequenceStatMsg msg = latest<SequenceStatMsg>();
    switch (kind) {
    case KDSequence::StatusFull:
        msg.m_PlayStatus = status;
        msg.m_SceneNo = scene;
        msg.m_NoOfScenes = scenes;
        msg.m_NoOfChannels = static_cast<uint8_t>(channels);
        msg.m_DurationMsec = duration;
        msg.m_Elapsed = elapsed;
        msg.m_DmxMode = static_cast<int32_t>(dmxMode);
        // A null text keeps the previous one. Clearing the array and copying at most its size less
        // one leaves a terminating zero even when the text is cut.
        if (text != nullptr) {
            std::memset(msg.m_Text, 0, sizeof msg.m_Text);
            std::strncpy(msg.m_Text, text, sizeof msg.m_Text - 1);
        }
        break;
    case KDSequence::StatusPlay: msg.m_PlayStatus = status; break;
    case KDSequence::StatusScene:
        msg.m_SceneNo = scene;
        msg.m_Elapsed = elapsed;
        break;
    default: return;
    }
    msg.post();
}

// The quality timer's handler is missing here because it is bound to the timer itself.
void FixtureDmxTask::BindHandlers()
{
    bind<&FixtureDmxTask::OnDmxSafety>();
    bind<&FixtureDmxTask::OnDmxFrameReceived>();
    bind<&FixtureDmxTask::OnSeqFrameReceived>();
    bind<&FixtureDmxTask::OnSequence>();
    bind<&FixtureDmxTask::OnDmxHandle>();
    bind<&FixtureDmxTask::OnDmxRefresh>();
    bind<&FixtureDmxTask::OnComDmxConf>();
    bind<&FixtureDmxTask::OnComMode>();
}

void FixtureDmxTask::OnComDmxConf(const ComDmxConfMsg& received)
{
    ComModeCtrlMsg comMode = latest<ComModeCtrlMsg>();
    m_fixtureType = static_cast<uint32_t>(latest<FixtureTypeStatMsg>().m_FixtureType);
    // A mode outside 0 and 1 counts as 0.
    const int32_t mode = received.m_mode == 1 ? 1 : 0;
    const uint32_t footprint = Footprint(mode, received.m_dmxFourRay);
    if (footprint != comMode.m_dmxChannels) {
        comMode.m_dmxChannels = static_cast<uint8_t>(footprint);
        comMode.post();
    }
    // An address that does not fit is posted again in corrected form and the rest is left to that
    // message, so the ports never get a window past the last slot from here. With mode 1 and
    // four-ray 1, address 500 becomes 484, which passes this check on the next round.
    const uint32_t address = ClampAddress(received.m_dmxAddress, footprint);
    if (address != received.m_dmxAddress) {
        ComDmxConfMsg corrected = received;
        corrected.m_dmxAddress = address;
        corrected.post();
        return;
    }
    m_personality = (mode == 1 && received.m_dmxFourRay == 1) ? 2 : static_cast<uint32_t>(mode);
    m_fourRay = received.m_dmxFourRay;
    m_dmxChan = received.m_dmxChan;
    m_rdmChan = received.m_rdmChan;
    m_terminate = received.m_dmxTerminate;
    m_dmxAddress = received.m_dmxAddress;
    m_goboXfade = received.m_goboXfade;
    ApplyDmxSettings();
    // The map gets mode 0 or 1 plus a four-ray flag, not m_personality, because Configure ignores
    // a personality of 2.
    if (m_map != nullptr) m_map->Configure(static_cast<int32_t>(m_fixtureType), mode, m_goboXfade != 0, received.m_dmxFourRay == 1);
    DmxRefreshCtrlMsg refresh = latest<DmxRefreshCtrlMsg>();
    refresh.m_RefreshDmx = 1;
    // Called directly, so the compare flag is already up when this handler returns.
    OnDmxRefresh(refresh);
}

void FixtureDmxTask::OnComMode(const ComModeCtrlMsg& msg)
{
    m_comMode = msg.mode;
    m_channelCount = msg.m_dmxChannels;
    if (msg.mode == 0 || msg.mode == 1) m_modeFlag = static_cast<uint32_t>(msg.mode);
    ApplyDmxSettings();
}

// Takes the channel count from the stored ComModeCtrlMsg, so a new count must be in the database
// before this call.
void FixtureDmxTask::ApplyDmxSettings()
{
    m_channelCount = latest<ComModeCtrlMsg>().m_dmxChannels;
    m_dmxInput->FrameBuffer().setCallback(&FixtureDmxTask::PostDmxFrameReceived);
    m_dmxInput->ConfigurePorts(m_dmxAddress, m_channelCount, static_cast<uint32_t>(m_dmxChan),
                               static_cast<uint32_t>(m_rdmChan), static_cast<uint32_t>(m_terminate));
    m_sequence->FrameBuffer().setCallback(&FixtureDmxTask::PostSeqFrameReceived);
    m_sequence->SetStatusCallback(&FixtureDmxTask::PublishSequenceStatus);
}

// Handlers are dropped before the map is replaced, since they decode through it; the caller binds
// them again afterwards. The new map must exist before OnComDmxConf runs, which skips a null map.
void FixtureDmxTask::LoadSettings()
{
    unsubscribeAll();
    delete m_map;
    m_map = new DmxPersonalityMap(m_services.controlChannel);
    OnComDmxConf(latest<ComDmxConfMsg>());
    OnComMode(latest<ComModeCtrlMsg>());
    OnComDmxConf(latest<ComDmxConfMsg>());

    ComDmxConfMsg conf = latest<ComDmxConfMsg>();
    m_fixtureType = static_cast<uint32_t>(latest<FixtureTypeStatMsg>().m_FixtureType);
    const int32_t mode = conf.m_mode == 1 ? 1 : 0;
    m_dmxAddress = conf.m_dmxAddress;
    m_fourRay = conf.m_dmxFourRay;
    m_goboXfade = conf.m_goboXfade;
    m_map->Configure(static_cast<int32_t>(m_fixtureType), mode, conf.m_goboXfade != 0, conf.m_dmxFourRay != 0);

    // DMX, RDM and firmware all run on port 1, without termination.
    bool changed = false;
    // The comma keeps both assignments under the if, so the message is posted only when a stored
    // value differs.
    if (conf.m_dmxChan != 1) conf.m_dmxChan = 1, changed = true;
    if (conf.m_dmxTerminate != 0) conf.m_dmxTerminate = 0, changed = true;
    if (conf.m_rdmChan != 1) conf.m_rdmChan = 1, changed = true;
    m_dmxChan = 1;
    m_rdmChan = 1;
    m_terminate = 0;
    if (changed) conf.post();
}

int FixtureDmxTask::OnMainsAttachAndRun(bool first)
{
    if (first) {
        LoadSettings();
        const ComDmxConfMsg conf = latest<ComDmxConfMsg>();
        ComModeCtrlMsg comMode = latest<ComModeCtrlMsg>();
        comMode.m_dmxChannels = static_cast<uint8_t>(Footprint(conf.m_mode == 1 ? 1 : 0, conf.m_dmxFourRay == 1 ? 1 : 0));
        // Stored first because ApplyDmxSettings reads the count back from the database.
        TheDatabase.store(comMode);
        ApplyDmxSettings();
        BindHandlers();
        // The state can be entered again, but the timer is attached and set up once.
        if (!m_timerArmed) {
            m_qualityTimer.attach(*this);
            m_qualityTimer.setPeriod(QualityPeriod);
            m_qualityTimer.setPeriodic(false);
            m_qualityTimer.setHandler(MsgHandler::bind<&FixtureDmxTask::OnQualityTimer>(this));
            m_timerArmed = true;
        }
    }
    // The timer handler just raises the flag; measuring happens here. The timer is one-shot and
    // restarted below, so measurements stop when this state is no longer run.
    if (m_qualityDue) {
        m_qualityDue = false;
        PublishDmxQuality();
    }
    if (!m_qualityTimer.isActive()) m_qualityTimer.start();
    return HandlerDone;
}

int FixtureDmxTask::OnBatteryInitialization(bool first)
{
    if (first) LoadSettings();
    return HandlerDone;
}

// Relies on the map and settings that OnBatteryInitialization loaded.
int FixtureDmxTask::OnBatteryRun(bool first)
{
    if (first) BindHandlers();
    return HandlerDone;
}

int FixtureDmxTask::OnCommonInitialization(bool first)
{
    return OnOtherState(first);
}

void FixtureDmxTask::OnQualityTimer(const TimingMsg&)
{
    m_qualityDue = true;
}

void FixtureDmxTask::PublishDmxQuality()
{
    DmxQualityStatMsg msg = latest<DmxQualityStatMsg>();
    m_dmxInput->MeasureQuality(m_quality);
    bool changed = false;
    if (msg.m_frameRate != m_quality.frameRate) msg.m_frameRate = m_quality.frameRate, changed = true;
    if (msg.m_frameSize != m_quality.frameSize) msg.m_frameSize = m_quality.frameSize, changed = true;
    if (msg.m_quality != m_quality.quality) msg.m_quality = m_quality.quality, changed = true;
    if (msg.m_startCode != m_quality.startCode) msg.m_startCode = m_quality.startCode, changed = true;
    if (msg.m_dmxActivity != m_quality.activity) msg.m_dmxActivity = m_quality.activity, changed = true;
    if (changed) msg.post();
}

// Replays the stored requests under the new state. OnDmxHandle goes first because it updates
// m_dmxIgnored, which OnSequence reads.
void FixtureDmxTask::OnDmxSafety(const DmxSafetyCtrlMsg& msg)
{
    if (msg.m_state == m_safetyState) return;
    m_safetyState = msg.m_state;
    OnDmxHandle(latest<DmxHandleCtrlMsg>());
    OnSequence(latest<SequenceCtrlMsg>());
}

// State 1 forces DMX to be ignored, and state 0 follows the request, where 2 means ignore. Another
// state leaves the previous decision standing.
void FixtureDmxTask::OnDmxHandle(const DmxHandleCtrlMsg& msg)
{
    if (m_safetyState == 1) m_dmxIgnored = true;
    if (m_safetyState == 0) m_dmxIgnored = msg.m_DmxInput == 2;
    if (!m_dmxIgnored) {
        DmxRefreshCtrlMsg refresh = latest<DmxRefreshCtrlMsg>();
        refresh.m_RefreshDmx = 1;
        refresh.post();
        m_dmxInput->SetFrameDivider(1);
    } else {
        SetSequencePlayer(m_sequence, 0, 1, 0, false);
        m_dmxInput->SetFrameDivider(0);
    }
}

void FixtureDmxTask::OnSequence(const SequenceCtrlMsg& received)
{
    SequenceCtrlMsg msg = received;
    // Taken before setDefault can replace the request, so it holds what was asked for even if the
    // player is given defaults.
    m_sequenceActive = msg.m_Activated;
    if (m_safetyState == 1) {
        m_dmxIgnored = true;
        msg.setDefault();
    } else if (m_safetyState == 0 && m_dmxIgnored) {
        msg.setDefault();
    }
    m_sequence->FrameBuffer().setCompareFlag(true);
    SetSequencePlayer(m_sequence, static_cast<uint32_t>(msg.m_SequenceType), static_cast<uint32_t>(msg.m_PlayAction),
                      msg.m_SeqNo, msg.m_SequenceRepeat);
    if (!m_dmxIgnored) {
        DmxRefreshCtrlMsg refresh = latest<DmxRefreshCtrlMsg>();
        refresh.m_RefreshDmx = 1;
        refresh.post();
    }
}

void FixtureDmxTask::OnDmxRefresh(const DmxRefreshCtrlMsg& msg)
{
    if (msg.m_RefreshDmx != 0) m_dmxInput->FrameBuffer().setCompareFlag(true);
}

void FixtureDmxTask::DecodeFrame(DoubleBuffer50& source, uint32_t personality, bool controlOnly)
{
    // An ignored frame leaves the compare flag alone, so a pending refresh waits for the next
    // decoded frame.
    if (m_dmxIgnored || m_map == nullptr) return;
    if (!controlOnly) {
        // Six frames count the counter from 0 to 6 and the seventh publishes. Control-only frames
        // are not counted.
        if (m_liveCounter < LiveEvery) {
            ++m_liveCounter;
        } else {
            m_liveCounter = 0;
            deDmx::PublishLiveValues(source);
        }
    }
    m_map->DecodeAll(source, personality, controlOnly);
    // Lowered only after decoding, so a requested refresh covers the whole frame.
    source.setCompareFlag(false);
    source.arm();
}

// While a sequence is active, DMX frames are read for the control channel alone and the effects
// come from the sequence's frames.
void FixtureDmxTask::OnDmxFrameReceived(const DmxFrameReceivedCtrlMsg&)
{
    DecodeFrame(m_dmxInput->FrameBuffer(), m_personality, m_sequenceActive);
}

// Uses the DMX mode of the last sequence status, which may differ from the fixture's own
// personality; DecodeAll reconfigures the map when the two sources disagree.
void FixtureDmxTask::OnSeqFrameReceived(const SeqFrameReceivedCtrlMsg&)
{
    DecodeFrame(m_sequence->FrameBuffer(), static_cast<uint32_t>(latest<SequenceStatMsg>().m_DmxMode), false);
}
