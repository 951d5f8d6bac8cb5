// Makes USB sticks usable: mounts every partition of every logical unit of a
// connected device below "/usb" (or the whole unit when no partition mounts), lists
// the acceptable bank files on it for the display, and unmounts everything when the
// device goes. Firmware reception over the DMX line is off while a stick is mounted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/tasks/GeneralTask.h"
#include "framework/tasks/KDLock.h"
#include "platform/UsbHost.h"
#include "storage/firmware/FwFileCopy.h"

class FirmwareUtil;

class AutomountTask : public GeneralTask, public ErrorList {
public:
    static constexpr rtos::Value Priority = 126;
    static constexpr rtos::Value StackBytes = 8192;
    static constexpr uint32_t Addresses = 640;
    static constexpr uint32_t LogicalUnits = 16;
    static constexpr uint32_t Partitions = 4;
    static constexpr int32_t BankSearchDepth = 6;
    enum UsbEvent : int32_t { Removed = 0, NothingMounted = 1, Attached = 2, Mounted = 3 };
    enum : int32_t { DeviceFolderFailed = 12, RemoveFailed = 13, MountFailed = 14, UnmountFailed = 15 };

    // The one instance "AutomountTask", created on first use.
    static AutomountTask* GetInstance();

    void run() override;
    int32_t MountDevice(const rtos::usb::DeviceEvent& event);
    int32_t UnmountDevice(const rtos::usb::DeviceEvent& event);
    void ScanBankFiles();
    void GetBankFiles(std::vector<BankVersionRecord>& out);
    std::vector<std::string> MountedDirectories();

private:
    AutomountTask();

    struct MountRecord {
        uint16_t unitMask = 0;
        uint16_t partitionMasks[LogicalUnits] = {};
    };


    std::vector<MountRecord> m_records;
    std::vector<std::string> m_mounted;
    std::vector<std::string> m_mountedCopy;
    std::vector<BankVersionRecord> m_banks;
    FirmwareUtil* m_firmwareUtil = nullptr;

    static KDLock s_mountListLock;
    static KDLock s_bankListLock;
};

