/*
 * Waits in one task for USB connect and disconnect events and turns them into mounts, folders and
 * messages to the rest of the system. A connect runs MountDevice, which notes in the record of the
 * device's address what was mounted; a disconnect runs UnmountDevice, which undoes what that
 * record says. Other tasks get copies of two lists, the mounted folders and the bank files found,
 * each behind its own lock. The folder list is published only after an event has been handled.
 */
#include "storage/firmware/AutomountTask.h"

#include <algorithm>
#include <cstdio>

#include "framework/errors/IntegrityError.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/SingletonLock.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "platform/Console.h"
#include "platform/FileServer.h"
#include "platform/Tasks.h"
#include "storage/files/KDFile.h"
#include "storage/files/KDUtilFiles.h"
#include "storage/firmware/BankFormat.h"
#include "storage/firmware/FirmwarePosts.h"
#include "storage/firmware/FirmwareReceiveControl.h"
#include "storage/firmware/FirmwareUtil.h"

namespace {

constexpr char Base[] = "/usb";
constexpr size_t PathRoom = 100;

// The three path helpers must agree between mounting and unmounting, because the paths are built
// anew from the numbers and not stored in the record. Address 3, unit 0, partition 1 gives
// "/usb/3/0/1".
std::string DeviceFolder(uint32_t address)
{
    char path[PathRoom];
    std::snprintf(path, sizeof path, "/usb/%i", static_cast<int>(address));
    return path;
}

std::string UnitFolder(uint32_t address, uint32_t unit)
{
    char path[PathRoom];
    std::snprintf(path, sizeof path, "/usb/%i/%i", static_cast<int>(address), static_cast<int>(unit));
    return path;
}

std::string PartitionFolder(uint32_t address, uint32_t unit, uint32_t partition)
{
    char path[PathRoom];
    std::snprintf(path, sizeof path, "/usb/%i/%i/%i", static_cast<int>(address), static_cast<int>(unit),
                  static_cast<int>(partition));
    return path;
}

// A folder made, or one that already exists.
bool MakeFolder(const std::string& path)
{
    const int32_t result = KDFile::MakeFolder(path.c_str());
    return result == 0 || result == KDFile::AlreadyExists;
}

}  // namespace

KDLock AutomountTask::s_mountListLock;
KDLock AutomountTask::s_bankListLock;

// The locks are static but created here. GetInstance builds the single instance under
// SingletonLock, so they are created once and exist before a caller gets hold of the object.
AutomountTask::AutomountTask() : GeneralTask("AutomountTask"), m_records(Addresses)
{
    s_mountListLock.create();
    s_bankListLock.create();
    m_firmwareUtil = FirmwareUtil::GetInstance();
}

AutomountTask* AutomountTask::GetInstance()
{
    static AutomountTask* instance = nullptr;
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) {
        instance = new AutomountTask();
    }
    return instance;
}

void AutomountTask::run()
{
    // Every mount point lies below this folder, so without it no event could be served.
    if (!MakeFolder(Base)) {
        rtos::ConsolePuts("USB automounter: Could not create the base directory for mounting; halting.\n");
        rtos::HaltTask(rtos::CurrentTask());
    }
    reportIntegrityError(rtos::usb::ConnectClient());
    for (;;) {
        rtos::usb::DeviceEvent event{};
        if (rtos::Error status = rtos::usb::WaitForDeviceEvent(&event)) {
            rtos::ConsolePrintf("USB automounter: Error: activity status was %d\n", static_cast<int>(status));
            // Skips the publishing at the end of the loop; readers keep the list from the last
            // handled event.
            continue;
        }
        if (event.kind == rtos::usb::EventConnected) {
            IlluminateDisplayCtrlMsg illuminate;
            TheDatabase.getLatest(illuminate);
            illuminate.post();
            FirmwarePosts::PostUsbEvent(Attached);
            if (MountDevice(event) != 0) {
                FirmwarePosts::PostUsbEvent(NothingMounted);
            } else {
                // Reception is switched off before the scan, and only when something was mounted;
                // a device with nothing to mount leaves it as it was.
                FirmwareReceiveControl::Enable(false);
                ScanBankFiles();
                FirmwarePosts::PostUsbEvent(Mounted);
            }
        } else if (event.kind == rtos::usb::EventDisconnected) {
            FirmwareReceiveControl::Enable(true);
            UnmountDevice(event);
            FirmwarePosts::PostUsbEvent(Removed);
        }
        // Publishes the working list in one step, so that MountedDirectories never shows a device
        // halfway through its mounting.
        KDLockGuard guard(s_mountListLock);
        m_mountedCopy = m_mounted;
    }
}

// Tries the partitions of each unit first and the whole unit only if none of them mounts. A
// failure in one unit or partition moves on to the next, so 0 means that at least one mount
// succeeded, not that all did.
int32_t AutomountTask::MountDevice(const rtos::usb::DeviceEvent& event)
{
    const uint32_t address = event.address;
    rtos::ConsolePrintf("USB automounter:  Device connection:  Address: %x  Number of logical units: %x\n", address,
                        event.logicalUnits);
    // The records end at address 639: such a device is refused before any record is touched.
    if (address >= Addresses) {
        rtos::ConsolePuts("USB automounter:  Device address is too large.\n");
        rtos::ConsolePuts("USB automounter:  Increase NUM_USB_ADDRESSES.\n");
        return MountFailed;
    }
    MountRecord& record = m_records[address];
    // Clears what an earlier device at this address left, so that a later UnmountDevice acts only
    // on mounts of this connection.
    record = MountRecord{};
    rtos::usb::DeviceDescriptor descriptor{};
    if (rtos::usb::GetDeviceDescriptor(address, &descriptor) == rtos::Success) {
        rtos::ConsolePrintf("    Vendor ID: 0x%04x   Product ID: 0x%04x   Device release: %x.%02x\n",
                            descriptor.vendorId, descriptor.productId, descriptor.release >> 8,
                            descriptor.release & 0xFF);
    }
    const std::string device = DeviceFolder(address);
    if (!MakeFolder(device)) {
        return DeviceFolderFailed;
    }
    uint16_t partitionsMounted = 0;
    // The limit of 16 keeps unit inside partitionMasks and its bit inside the 16-bit unitMask,
    // whatever number the device announces.
    for (uint32_t unit = 0; unit < std::min(event.logicalUnits, LogicalUnits); ++unit) {
        const std::string unitFolder = UnitFolder(address, unit);
        if (!MakeFolder(unitFolder)) {
            rtos::ConsolePrintf("USB automounter:  Unable to create directory %s  cannot mount logical unit%u in device%u\n",
                                unitFolder.c_str(), unit, address);
            continue;
        }
        char name[64] = {};
        if (rtos::usb::GetUnitDeviceName(address, unit, name, sizeof name) != rtos::Success) {
            continue;
        }
        for (uint32_t partition = 0; partition < Partitions; ++partition) {
            const std::string folder = PartitionFolder(address, unit, partition);
            if (!MakeFolder(folder)) {
                rtos::ConsolePrintf("USB automounter:  Unable to create directory %s  cannot mount partition%u  cannot "
                                    "mount logical unit%u in device%u\n",
                                    folder.c_str(), partition, unit, address);
                continue;
            }
            char data[PathRoom];
            // The partition is chosen by a suffix on the unit's device name: partition 1 is the
            // name followed by ":1". The whole-unit mount further down passes the bare name.
            std::snprintf(data, sizeof data, "%s:%i", name, static_cast<int>(partition));
            if (int32_t error = rtos::fs::Mount("msdos", folder.c_str(), 0, "-l", data)) {
                rtos::ConsolePrintf("Mount error: %d, partition: %u, during loop of partitions.\n",
                                    static_cast<int>(-error), partition);
                // The folder stands for a mount that does not exist. Left in place, it would also
                // keep the unit and device folders from being removed, as only empty folders can
                // go.
                rtos::fs::RemoveDirectory(folder.c_str());
                continue;
            }
            m_mounted.push_back(folder);
            // One bit for each mounted partition: partitions 0 and 2 give 0x5. UnmountDevice
            // touches only partitions whose bit is set.
            record.partitionMasks[unit] = static_cast<uint16_t>(record.partitionMasks[unit] | (1u << partition));
        }
        // A stick may carry its file system directly on the unit, without partitions. It is then
        // mounted on the unit folder itself, one level higher, and noted in unitMask instead of
        // partitionMasks.
        if (record.partitionMasks[unit] == 0) {
            rtos::ConsolePrintf("USB automounter: Could not mount individual partitions\non device:  %u lun: %u will try "
                                "mounting theentire unit\n",
                                address, unit);
            if (int32_t error = rtos::fs::Mount("msdos", unitFolder.c_str(), 0, "-l", name)) {
                rtos::ConsolePrintf("Mount error: %d, logical unit: %u, during mount a logical unit.\n",
                                    static_cast<int>(-error), unit);
                rtos::fs::RemoveDirectory(unitFolder.c_str());
            } else {
                m_mounted.push_back(unitFolder);
                record.unitMask = static_cast<uint16_t>(record.unitMask | (1u << unit));
            }
        }
        // Merges the masks of all units: 0x1 and 0x2 give 0x3. The units can no longer be told
        // apart, which is enough for the console line and the test for zero.
        partitionsMounted = static_cast<uint16_t>(partitionsMounted | record.partitionMasks[unit]);
    }
    rtos::ConsolePrintf("Result of mounting: %x. Logical units: %x\n", partitionsMounted, record.unitMask);
    if (partitionsMounted == 0 && record.unitMask == 0) {
        rtos::ConsolePrintf("USB automounter: Unable to mount anything from device: %u removing directory: %s\n", address,
                            device.c_str());
        rtos::fs::RemoveDirectory(device.c_str());
        return MountFailed;
    }
    return 0;
}

// Works from the innermost folder outwards: partitions, unit, device. A folder can be removed only
// once nothing is mounted on it and it is empty. A failure does not stop the work; the code
// returned is that of the last failure noted.
int32_t AutomountTask::UnmountDevice(const rtos::usb::DeviceEvent& event)
{
    const uint32_t address = event.address;
    if (address >= Addresses) {
        return 0;  // never mounted
    }
    {
        KDLockGuard guard(s_mountListLock);
        m_mounted.clear();
    }
    int32_t result = 0;
    MountRecord& record = m_records[address];
    for (uint32_t unit = 0; unit < LogicalUnits; ++unit) {
        // Must be read before the partition mask is cleared below, since it decides whether the
        // unit folder is removed.
        const bool any = record.partitionMasks[unit] != 0 || (record.unitMask & (1u << unit)) != 0;
        for (uint32_t partition = 0; partition < Partitions; ++partition) {
            if ((record.partitionMasks[unit] & (1u << partition)) == 0) {
                continue;
            }
            const std::string folder = PartitionFolder(address, unit, partition);
            // The device is already gone when this runs, so the unmount is forced rather than left
            // to depend on files still open.
            if (rtos::fs::Unmount(folder.c_str(), rtos::fs::UnmountForce) != 0) {
                result = UnmountFailed;
            }
            if (rtos::fs::RemoveDirectory(folder.c_str()) != 0) {
                result = RemoveFailed;
            }
        }
        record.partitionMasks[unit] = 0;
        const std::string unitFolder = UnitFolder(address, unit);
        if ((record.unitMask & (1u << unit)) != 0 && rtos::fs::Unmount(unitFolder.c_str(), rtos::fs::UnmountForce) != 0) {
            result = UnmountFailed;
        }
        if (any && rtos::fs::RemoveDirectory(unitFolder.c_str()) != 0) {
            result = UnmountFailed;
        }
    }
    record.unitMask = 0;
    if (rtos::fs::RemoveDirectory(DeviceFolder(address).c_str()) != 0) {
        result = RemoveFailed;
    }
    return result;
}

// Rebuilds the bank list from everything below the base folder. The lock is held for the whole
// scan, so GetBankFiles waits for the finished list instead of returning a partial one.
void AutomountTask::ScanBankFiles()
{
    KDLockGuard guard(s_bankListLock);
    m_banks.clear();
    if (!KDFile::IsFolder(Base)) {
        return;
    }
    std::vector<std::string> files;
    // Six levels count from "/usb": a partition at "/usb/3/0/1" uses three, which leaves three
    // levels of folders on the stick, or four when the whole unit is mounted. The result is not
    // checked, so files found before a failed folder are still read.
    KDUtil::ListFilesToDepth(Base, files, BankFormat::BankSuffix, 0, BankSearchDepth);
    for (const std::string& file : files) {
        BankVersionRecord record;
        // Files whose bank information cannot be read are left out of the list.
        if (FwFileCopy().ReadBankInfo(file, record) == 0) {
            m_banks.push_back(record);
        }
    }
}

void AutomountTask::GetBankFiles(std::vector<BankVersionRecord>& out)
{
    KDLockGuard guard(s_bankListLock);
    out = m_banks;
}

std::vector<std::string> AutomountTask::MountedDirectories()
{
    KDLockGuard guard(s_mountListLock);
    return m_mountedCopy;
}
