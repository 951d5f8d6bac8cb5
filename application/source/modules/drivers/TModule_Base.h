// The base of every module driver: a module task bound by the bus manager to the
// resources its requirement tree claimed. It checks the module EEPROM's identity
// (programming a module that leaves the factory with the placeholder part number and
// restarting the controller so that the proper driver is bound), loads calibration
// values from the EEPROM, and mirrors motor status bits into active errors.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "framework/sequencer/GeneralModule.h"
#include "framework/tasks/Timer.h"
#include "modules/can/TResourceToken.h"

class GeneralMsg;
class GlobalEffectCtrlMsg;
class TResource_Eeprom;
class TResource_Motor;

class TModule_Base : public GeneralModule {
public:
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 0x1200;
    // The part number a module EEPROM holds until it is first programmed.
    static constexpr uint32_t PlaceholderPartNumber = 0x12345678;
    static constexpr int32_t EepromUpdatedText = 802;
    // Calibration offsets span -5.0 to +5.0 (the field calibration's and the display's range).
    static constexpr double CalibrationLimit = 5.0;

    // Takes the claimed tree; the driver releases it at destruction. A driver of a
    // node that takes firmware names the node's upload error, which validating the
    // firmware clears.
    TModule_Base(TResourceTokenNode* tree, const char* name, int32_t uploadErrorId = 0);
    ~TModule_Base() override;

    // The module set-up that each driver's state-4 handler calls.
    virtual int ConfigureModule() = 0;

    TResourceTokenNode* Tree() const { return m_tree; }
    bool EepromUpdated() const { return (m_eepromUpdated & 1) != 0; }

    // True when a equals b or they differ by less than one part in 10000.
    static bool IsCalibrationEqual(double a, double b);
    // The speed mode of an effect module: effect speed 1, 2, 3 give modes 0, 1, 2;
    // effect speed 0 follows the pan/tilt speed; anything else warns and gives 0.
    static int32_t SelectSpeedMode(int32_t effectSpeed, int32_t panTiltSpeed);

    // The report of a motor reset of one group in ResetMotorsStatMsg: "running"
    // (status 1) at the first update after the request, "finished" (status 2) once the
    // driver finds the group's motors done.
    class ResetReport {
    public:
        // A report is wanted; one already under way goes on where it is.
        void Request() { m_requested = true; }
        // A report is wanted from "running" on, also when one is already under way.
        void Restart()
        {
            m_requested = true;
            m_posted = false;
        }
        void Cancel() { m_requested = m_posted = false; }
        bool Pending() const { return m_requested || m_posted; }
        // Posts "running" at the first call after the request; true from the next call
        // on, until Finish: the driver then checks its motors.
        bool AwaitsFinish(int32_t type);
        // Posts "finished" and ends the report.
        void Finish(int32_t type);

    private:
        bool m_requested = false;
        bool m_posted = false;
    };
    // A node of a requirement tree: the token with its first child and its next sibling.
    static TResourceTokenNode* Node(TResourceToken* token, TResourceTokenNode* firstChild = nullptr,
                                    TResourceTokenNode* next = nullptr);
    // The requirement tree of a module: the bus, the module's node and below it the
    // module EEPROM (with the module type and the part number it must hold) followed
    // by the resources in their order.
    static TResourceTokenNode* ModuleTree(TResourceToken* node, uint16_t moduleType, uint32_t partNumber,
                                          std::initializer_list<TResourceToken*> resources);

protected:
    // Validating the firmware drops the driver's bindings, as every state outside
    // its run does, and clears the node's upload error.
    int OnMainsValidateFirmware(bool first) override;
    int OnBatteryValidateFirmware(bool first) override;
    int OnMainsInitialization(bool first) override;
    int OnBatteryInitialization(bool first) override;
    int OnMainsStartMotors(bool first) override;
    int OnBatteryRun(bool first) override;

    // Checks entries 1 (module type) and 2 (part number) of the module EEPROM against
    // the expected module. An entry is written only where it is absent or the part
    // number still holds the placeholder: a module that names another part is left as
    // it is (its calibration stays) and the defaulted error is raised.
    void CheckModuleIdentity(TResource_Eeprom* internal, TResource_Eeprom* external, int32_t eepromErrorId,
                             uint32_t partNumber, uint16_t moduleType, int32_t defaultedErrorId);
    // Copies the backups of the external EEPROM's entries kept in the internal one
    // back where they are missing or differ.
    static void RestoreExternalEeprom(TResource_Eeprom* internal, TResource_Eeprom* external);
    // Loads one or two float calibration values; an absent entry is written from the
    // working value. An entry that is not a finite 4-byte value within the calibration
    // range keeps the working value and raises the EEPROM error. Returns 1 when a value
    // had to be written.
    int LoadCalibrationPair(TResource_Eeprom* eeprom, int32_t eepromErrorId, GeneralMsg& msg, int32_t firstId,
                            float* firstField,
                            double* firstValue, int32_t secondId = 0, float* secondField = nullptr,
                            double* secondValue = nullptr);
    // Mirrors the mask bits of a 16-bit motor status word into an active error;
    // 0xFFFF (no status yet) changes nothing.
    void UpdateMotorError(uint16_t status, uint16_t* storedBits, int32_t errorId, uint16_t mask);
    // A motor is busy while its node reports a run (bit 0) or a move (bit 1) held.
    static bool IsMotorBusy(const TResource_Motor* motor);
    // True when a motor is busy while its node is not reported silent (bit 0x10).
    static bool AnyMotorNotReady(TResource_Motor* const motors[], int count);
    // After a first EEPROM programming: text 802 with its progress, then the reset.
    int RebootAfterEepromUpdate(bool first);
    // Reads the calibration-area marker (entry 0x800) and writes it as 0 when it is
    // absent; the error is raised when it can be neither read nor written. Returns
    // whether it was written.
    bool EnsureCalibrationMarker(TResource_Eeprom* eeprom, int32_t errorId);
    // Sets a present motor's calibration offset.
    static void SetMotorOffset(TResource_Motor* motor, double offset);
    // Stores a calibration offset as a float entry of a valid image and marks the
    // image for writing back.
    static void WriteCalibrationOffset(TResource_Eeprom* eeprom, int32_t id, double value);
    // Hands the global effect values to every present motor.
    static void ApplyGlobalValues(TResource_Motor* const motors[], int count, const GlobalEffectCtrlMsg& global);
    // Puts a pair of blades into adjust mode with this limit and their two values.
    static void AdjustPair(TResource_Motor* first, TResource_Motor* second, double limit, double firstValue,
                           double secondValue);
    // Attaches a one-shot timer to this module the first time, then starts it
    // whenever it is not running.
    void KeepTimerRunning(Timer& timer, bool* attached, float seconds, const MsgHandler& handler);

private:
    // Waits until the image has nothing pending.
    static void WaitWrittenBack(TResource_Eeprom* eeprom);

    TResourceTokenNode* m_tree;
    int32_t m_uploadErrorId;
    uint8_t m_eepromUpdated = 0;
};
