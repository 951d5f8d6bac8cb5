// The user-interface parameter mirror: two copies of the display/keypad node's table
// of 463 parameters, the controller's side and the display's side, each entry
// stamped with a process-wide sequence number. The "UiProxy" task turns the
// controller's messages into controller-side entries and display-side changes into
// the controller's messages; a synchronisation pass makes both sides agree, the
// newer stamp winning and the display winning a tie.
//
// Frames (29-bit identifiers, values 4 bytes least significant first):
//   0x210000 + i  data to the display (acknowledged), or the display's remote request
//                 for the controller's copy of its value;
//   0x220000 + i  data from the display (a change), or our remote read at start-up.
//
// Every entry is one atomic word (value and stamp together), so the bus task, the
// display driver's task and the proxy task may write it at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/errors/ErrorList.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/tasks/GeneralTask.h"
#include "messages/CalibrationCtrlMsgs.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"
#include "modules/can/CanRecords.h"
#include "ui/UiMessageCopies.h"
#include "ui/UiProxyServices.h"
#include "ui/UiStickUpdate.h"

class KDBus;

struct UiParam {
    int32_t value;
    uint32_t sequence;  // 0: never stamped, or written on both sides at once
};

class UiProxy : public GeneralObserver, public GeneralTask, public ErrorList {
public:
    static constexpr const char* TaskName = "UiProxy";
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr uint32_t ParamCount = 463;
    static constexpr uint32_t ToDisplay = 0x210000;
    static constexpr uint32_t FromDisplay = 0x220000;
    static constexpr int32_t NoError = ErrorId::NoError;

    enum Table { Controller, Display };

    UiProxy();
    ~UiProxy() override;

    void run() override;

    bool IsSynchronized() const { return m_synchronized.load(); }
    // The display mode: both sides of 221, sent at once (from the display driver's task).
    void SetUiMode(int32_t mode);

    void SetParam(Table table, uint32_t index, int32_t value);
    void SetBothParams(uint32_t index, int32_t value);
    int32_t GetParam(Table table, uint32_t index) const;
    UiParam Entry(Table table, uint32_t index) const;
    // Writes an entry as it stands, stamp included; dirty is set.
    void Store(Table table, uint32_t index, UiParam entry);
    int32_t ReadUiParam(uint32_t index, UiParam& entry);
    int32_t SendParam(uint32_t index, int32_t value);
    // One round of the synchronisation pass: a pass starts when an entry was stamped
    // since the last one and visits every entry, a round ends after SyncRound entries
    // that needed a send or a display change applied. An entry whose send failed stays
    // for a pass ResendMs later.
    void Sync();
    // A whole pass, the queue served between its rounds (at start-up).
    void SyncAll();
    bool IsSyncing() const { return m_nextIndex < ParamCount; }
    static constexpr uint32_t SyncRound = 4;
    static constexpr int32_t ResendMs = 200;
    static uint32_t NextSequence();

    // Raises (or clears) an error id on the display's list of 171 to 190 and waits
    // until the display reports it, at most SendErrorAttempts times 10 ms.
    bool SendError(int32_t id, bool raise);
    void SyncErrors();
    static constexpr int SendErrorAttempts = 100;

    void PostUiEvent();

    // Calibration offsets on the mirror: offset x 100 + 500, truncated toward zero.
    static uint32_t CalToParam(float offset);
    static float ParamToCal(int32_t value);

    // The display's changes and the start-up fills (bindings).
    void ApplyUiChange(uint32_t index, int32_t value, uint32_t sequence, int32_t old);
    void InitConfParams();
    void InitCalParams();
    // At start-up: a console line for a stored setting that the display's value replaces.
    static void ReportOverride(uint32_t index, int32_t stored, int32_t shown);

    // Frames from the display, in the bus task.
    void OnUiParamFrame(const CanFrame& frame);
    void OnParamRequest(const CanFrame& frame);

private:
    void SubscribeAll();
    void InitUiPcbParamDB();
    bool SyncEntry(uint32_t index);
    // Handles one message (waiting up to timeoutMs for it), then every one queued.
    void ServeQueue(int32_t timeoutMs);
    void BetweenRounds();
    // The copies the bindings read or write, and the subscriptions of those they read.
    void AddCopies();
    void SubscribeKept();
    // Keeps a message of a class the bindings read and writes the entries that read it.
    void OnKept(const GeneralMsg& msg);
    void Refresh(MsgClass cls);
    // The start-up fill of the bindings of one phase (from the copies as fetched).
    void FetchCopies(uint8_t phase);
    void FillEntries(uint8_t phase);
    void PostManualValue(uint32_t index);
    void FactoryCalibration(bool store);

    void OnUiEventStatMsg(const UiEventStatMsg& msg);
    void OnErrorStatMsg(const ErrorStatMsg& msg);
    void OnUsbStatMsg(const UsbStatMsg& msg);
    void OnDmxLiveStatMsg(const DmxLiveStatMsg& msg);
    void OnSequenceStatMsg(const SequenceStatMsg& msg);
    void OnFixtureTypeStatMsg(const FixtureTypeStatMsg& msg);
    void OnUiInfoCtrlMsg(const UiInfoCtrlMsg& msg);
    void OnFixtureSerialNrConfMsg(const FixtureSerialNrConfMsg& msg);

    static uint64_t Pack(int32_t value, uint32_t sequence);

    std::atomic<uint64_t> m_tables[2][ParamCount];
    std::atomic<bool> m_dirty{false};
    std::atomic<bool> m_synchronized{false};
    std::atomic<bool> m_wakePending{false};  // a UiEventStatMsg posted, its pass not begun
    uint32_t m_nextIndex = ParamCount;       // of the pass under way
    bool m_unsent = false;
    KDBus* m_bus;
    uint32_t m_identifierBase = 0;
    int32_t m_frameObserver = -1;
    int32_t m_requestObserver = -1;
    UiMessageCopies m_copies;
    UiStickUpdate m_stick;
};
