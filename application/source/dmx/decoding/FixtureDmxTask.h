// The task "FixtureDmx": keeps the DMX settings applied to the DMX input, selects the
// personality and turns each delivered frame into the effect control messages of
// the parameters whose slots changed; publishes live slot values on every seventh
// decoded frame and the DMX quality once a second.
#pragma once

#include <cstdint>

#include "dmx/input/DmxInput.h"
#include "framework/sequencer/GeneralModule.h"
#include "framework/tasks/Timer.h"

class ComDmxConfMsg;
class ComModeCtrlMsg;
class DmxFrameReceivedCtrlMsg;
class DmxHandleCtrlMsg;
class DmxControlChannel;
class DmxPersonalityMap;
class KDSequence;
class DmxRefreshCtrlMsg;
class DmxSafetyCtrlMsg;
class SeqFrameReceivedCtrlMsg;
class SequenceCtrlMsg;
class TimingMsg;

struct FixtureDmxServices {
    // The control channel's evaluation; none: the channel is read and nothing follows.
    DmxControlChannel* controlChannel = nullptr;
};

class FixtureDmxTask : public GeneralModule {
public:
    static constexpr const char* TaskName = "FixtureDmx";
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr uint32_t MaxSlot = 512;

    explicit FixtureDmxTask(const FixtureDmxServices& services);

    // Footprint of a personality setting: 18, 24 (m_mode 1) or 29 (m_mode 1, four-ray 1).
    static uint32_t Footprint(int32_t mode, int32_t fourRay);
    // The highest start address that keeps the footprint inside the frame.
    static uint32_t ClampAddress(uint32_t address, uint32_t footprint);

    // Change callback of the DMX input's frame buffer: posts DmxFrameReceivedCtrlMsg.
    static void PostDmxFrameReceived(uint32_t length);
    // Frame and status callbacks of the sequence: SeqFrameReceivedCtrlMsg and
    // SequenceStatMsg with the fields of the report's kind.
    static void PostSeqFrameReceived(uint32_t length);
    static void PublishSequenceStatus(int32_t status, uint32_t scene, uint32_t scenes, uint32_t channels,
                                      uint32_t duration, uint32_t elapsed, const char* text, uint32_t kind,
                                      uint32_t dmxMode);

protected:
    int OnCommonInitialization(bool first) override;
    int OnBatteryInitialization(bool first) override;
    int OnMainsAttachAndRun(bool first) override;
    int OnBatteryRun(bool first) override;

private:
    // The handlers of the run states; the other states drop them with unsubscribeAll.
    void BindHandlers();
    void LoadSettings();
    void ApplyDmxSettings();
    void PublishDmxQuality();
    void DecodeFrame(DoubleBuffer50& source, uint32_t personality, bool controlOnly);

    void OnDmxSafety(const DmxSafetyCtrlMsg& msg);
    void OnDmxFrameReceived(const DmxFrameReceivedCtrlMsg& msg);
    void OnSeqFrameReceived(const SeqFrameReceivedCtrlMsg& msg);
    void OnSequence(const SequenceCtrlMsg& msg);
    void OnDmxHandle(const DmxHandleCtrlMsg& msg);
    void OnDmxRefresh(const DmxRefreshCtrlMsg& msg);
    void OnComDmxConf(const ComDmxConfMsg& msg);
    void OnComMode(const ComModeCtrlMsg& msg);
    void OnQualityTimer(const TimingMsg& msg);

    FixtureDmxServices m_services;
    DmxInput* m_dmxInput;
    KDSequence* m_sequence;
    DmxPersonalityMap* m_map = nullptr;
    uint32_t m_fixtureType = 0;
    Timer m_qualityTimer;
    bool m_timerArmed = false;
    uint32_t m_dmxAddress = 1;
    uint32_t m_channelCount = 0;
    uint32_t m_modeFlag = 0;
    uint32_t m_liveCounter = 0;
    int32_t m_comMode = 0;
    int32_t m_dmxChan = 1;
    int32_t m_rdmChan = 1;
    int32_t m_terminate = 0;
    int32_t m_goboXfade = 0;
    bool m_qualityDue = false;
    DmxQuality m_quality;
    bool m_dmxIgnored = false;
    bool m_sequenceActive = false;
    uint32_t m_personality = 0;
    int32_t m_fourRay = 0;
    int32_t m_safetyState = 0;
};
