// The sequencer's services over the application's own tasks: the tasks it starts
// after the framework's, the text table, the motor task, the module reset, the CAN
// shell and the debug LED. One instance, installed by ApplicationMain.
#pragma once

#include "framework/SequencerServices.h"

class AutomountTask;
class BusManagerTask;
class CmyMixerTask;
class CoolingModule;
class CopyFileManagerTask;
class DatabaseTask;
class FirmwareUtil;
class FixtureDmxTask;
class FixtureRdmTask;
class KDBus;
class KDSerialFirmwareTask;
class KD_gpio;
class LampTask;
class MotorTask;
class ResetModules;
class SafetyTask;
class ServiceModule;
class UploadProgressTask;

class ApplicationServices final : public SequencerServices {
public:
    void initTextTable() override;
    void startTasks() override;
    void setProductName(int32_t variant) override;
    void startMotorTask() override;
    void startModuleReset() override;
    bool moduleResetBusy() override;
    void sendCanShellText(const char* text) override;
    int32_t setLampResource(TResource_Ballast* ballast) override;
    void setDebugLed() override;
    void toggleDebugLed() override;

private:
    // The tasks that the start-up creates; none is ever destroyed.
    KDBus* m_bus = nullptr;
    BusManagerTask* m_busManager = nullptr;
    CoolingModule* m_cooling = nullptr;
    MotorTask* m_motor = nullptr;
    KD_gpio* m_gpio = nullptr;
    ResetModules* m_reset = nullptr;
    KDSerialFirmwareTask* m_serialFirmware = nullptr;
    CopyFileManagerTask* m_copyFileManager = nullptr;
    DatabaseTask* m_database = nullptr;
    FirmwareUtil* m_firmwareUtil = nullptr;
    AutomountTask* m_automount = nullptr;
    UploadProgressTask* m_uploadProgress = nullptr;
    LampTask* m_lamp = nullptr;
    CmyMixerTask* m_cmyMixer = nullptr;
    FixtureDmxTask* m_fixtureDmx = nullptr;
    FixtureRdmTask* m_fixtureRdm = nullptr;
    SafetyTask* m_safety = nullptr;
    ServiceModule* m_service = nullptr;
};
