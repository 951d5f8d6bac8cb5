// The platform's file servers: POSIX-style calls on the path forms of the volumes.
//   "i:/vol0/..."   the flash volume of the flash file-system server (persistent);
//   "/usb/A/L/P/..." a USB stick's file system while it is mounted there;
//   any other "/..." the RAM-disk root, empty at every start.
// On the host each volume is a folder below rtos::host::StateDirectory(); one path
// mapper (FileServerPaths.h) keeps every path inside its volume.
//
// Every call returns a negative platform error number on failure (-ErrNoEnt, ...),
// otherwise 0, a descriptor or a byte count. Numbers and open flags are the server's
// own (BSD numbering), not the host's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rtos::fs {

// The longest path the servers take (ErrNameTooLong beyond), its end not counted.
inline constexpr uint32_t MaximumPathLength = 1024;

// Error numbers of the file server.
enum : int32_t {
    ErrPerm = 1,
    ErrNoEnt = 2,
    ErrIO = 5,
    ErrNxIO = 6,
    ErrBadF = 9,
    ErrNoMem = 12,
    ErrAccess = 13,
    ErrFault = 14,
    ErrBusy = 16,
    ErrExist = 17,
    ErrXDev = 18,
    ErrNoDev = 19,
    ErrNotDir = 20,
    ErrIsDir = 21,
    ErrInval = 22,
    ErrMFile = 24,
    ErrFBig = 27,
    ErrNoSpc = 28,
    ErrSPipe = 29,
    ErrROFS = 30,
    ErrLoop = 62,
    ErrNameTooLong = 63,
    ErrNotEmpty = 66,
};

// Open flags of the file server.
enum : int32_t {
    OpenReadOnly = 0x000,
    OpenWriteOnly = 0x001,
    OpenReadWrite = 0x002,
    OpenAppend = 0x008,
    OpenCreate = 0x200,
    OpenTruncate = 0x400,
    OpenExclusive = 0x800,
};

enum : int32_t { SeekSet = 0, SeekCurrent = 1, SeekEnd = 2 };

// Type bits of FileStatus::mode.
enum : uint32_t { ModeTypeMask = 0xF000, ModeFile = 0x8000, ModeFolder = 0x4000, ModeLink = 0xA000 };
// Type nibble of DirectoryEntry::type.
enum : uint8_t { EntryUnknown = 0, EntryFolder = 4, EntryFile = 8, EntryLink = 10 };

// Forced unmount.
constexpr uint32_t UnmountForce = 0x80000;

struct FileStatus {
    uint32_t mode;  // type bits and permission bits
    uint64_t size;
};

struct VolumeStatus {
    uint32_t blockSize;
    uint64_t availableBlocks;
};

struct DirectoryEntry {
    char name[256];
    uint8_t type;
};

struct DirectoryRecord;
using Directory = DirectoryRecord*;

int32_t Open(const char* path, int32_t flags, uint32_t permissions);
int32_t Close(int32_t fd);
int32_t Read(int32_t fd, void* buffer, uint32_t length);
int32_t Write(int32_t fd, const void* buffer, uint32_t length);
// The new position from the start, or a negative error number.
int64_t Seek(int32_t fd, int64_t offset, int32_t whence);
int64_t Tell(int32_t fd);
int32_t FileStat(int32_t fd, FileStatus* out);
int32_t FileTruncate(int32_t fd, uint64_t size);
int32_t Stat(const char* path, FileStatus* out);
int32_t Unlink(const char* path);
int32_t MakeDirectory(const char* path, uint32_t permissions);
int32_t RemoveDirectory(const char* path);
// Both paths must lie on one volume (ErrXDev otherwise).
int32_t Rename(const char* from, const char* to);
// Writes everything the servers hold back to their media: on the host, what changed
// on the flash volume since the last sync (its written files and changed folders).
int32_t Sync();
int32_t VolumeStat(const char* path, VolumeStatus* out);

int32_t OpenDirectory(const char* path, Directory* out);
// 1 with an entry, 0 at the end of the listing; "." and ".." are listed.
int32_t ReadDirectory(Directory directory, DirectoryEntry* out);
int32_t RewindDirectory(Directory directory);
int32_t CloseDirectory(Directory directory);

// Mounts a FAT ("msdos") file system. data names the medium: "<device>:<partition>"
// or "<device>" for a whole unit; on the host a stick is the folder
// <state>/usb/<device>/<partition> (or <state>/usb/<device>/whole). The mount point
// must be an existing folder on the RAM disk.
int32_t Mount(const char* type, const char* mountPoint, uint32_t flags, const char* options, const char* data);
int32_t Unmount(const char* mountPoint, uint32_t flags);

// Brings the file servers to their state at power-up: no open files, no mounts, an
// empty RAM disk, the flash volume offline until its server runs (flashOnline
// brings it up at once, for tests that do not start that server). The first call
// of any file-server function in a process does this by itself.
void StartFileServers(bool flashOnline = false);

// ---- test hooks ----

// The file-server calls, as named to a fault hook.
enum class Call {
    Open, Close, Read, Write, Seek, FileStat, FileTruncate, Stat, Unlink, MakeDirectory,
    RemoveDirectory, Rename, Sync, VolumeStat, OpenDirectory, ReadDirectory, Mount, Unmount,
};
// Called before each call with the path it concerns (for descriptor calls the path
// it was opened with); a non-zero result is returned as that call's error number
// and the call does nothing.
using FaultHook = std::function<int32_t(Call call, const char* path)>;
void SetFaultHook(FaultHook hook);

// Bytes that may still be written to the volume of the path; writes beyond are cut
// short, then fail with ErrNoSpc, and VolumeStat reports at most this. Negative:
// no quota (the host's free space).
void SetWriteQuota(const char* pathOnVolume, int64_t bytes);

// What the last Sync flushed, below the flash volume's root ("" is the root folder).
std::vector<std::string> LastSynced();

}  // namespace rtos::fs

// The flash file-system server library (journaling file system over the wear-levelled
// flash device "WLFSDev0", volume "i:/vol0"). On the host the volume is the folder
// <state>/flash/vol0.
namespace rtos::pjfs {

struct DeviceConfiguration {
    const char* device;  // "WLFSDev0"
    const char* disk;    // "FlashDisk1"
};

struct VolumeConfiguration {
    const char* drive;   // "i"
    const char* volume;  // "vol0"
    int32_t first;
    int32_t second;
};

int32_t ServerRequestResources(const DeviceConfiguration* device, const VolumeConfiguration* volume);
int32_t ServerConfigure(uint32_t cacheBytes, uint32_t limitBytes, uint32_t count, const DeviceConfiguration* device,
                        const VolumeConfiguration* volume, uint32_t flags);
// Empties the volume (takes it offline).
int32_t FormatVolume(const VolumeConfiguration* volume);
// Mounts the volume and serves it; takes the virtual time of a journal replay.
int32_t ServerRun(uint32_t threads);
// The flash formatter program ("wlfs2_format") with its arguments; 0 on success.
int32_t FormatFlash(int argc, const char* const* argv);

// ---- test hooks ----

// The next count runs of the server fail (as on a damaged flash).
void FailServerRuns(int count);
// Virtual seconds a server run and a flash format take.
void SetServerTimes(double runSeconds, double formatSeconds);
bool VolumeOnline();

}  // namespace rtos::pjfs
