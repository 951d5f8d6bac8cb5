// Host file servers: every path goes through MapPath, then is resolved beneath its
// volume's root with openat2(RESOLVE_BENEATH), so neither ".." nor a symbolic link
// leads out of the volume. Host error numbers and flags are translated by meaning.
#include "platform/FileServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/FileServerPaths.h"
#include "platform/HostSettings.h"
#include "platform/Tasks.h"

namespace rtos::fs {

namespace {

// Serves file, folder, mount and volume calls from folders of the host, and simulates the flash
// server that brings one of those volumes online. A path call runs the fault hook, maps the path
// to a volume root and a relative name, and then works beneath that root. A descriptor is an index
// into a fixed table of open files. All calls share one state, which the first of them starts if
// nobody has. Changes on the flash volume are collected there until Sync flushes them.
struct HostError {
    int host;
    int32_t server;
};

// Host error numbers by name; anything else is an I/O error.
constexpr HostError ErrorTable[] = {
    {EPERM, ErrPerm},     {ENOENT, ErrNoEnt},   {EIO, ErrIO},         {ENXIO, ErrNxIO},
    {EBADF, ErrBadF},     {ENOMEM, ErrNoMem},   {EACCES, ErrAccess},  {EFAULT, ErrFault},
    {EBUSY, ErrBusy},     {EEXIST, ErrExist},   {ENODEV, ErrNoDev},   {ENOTDIR, ErrNotDir},
    {EISDIR, ErrIsDir},   {EINVAL, ErrInval},   {EMFILE, ErrMFile},   {ENFILE, ErrMFile},
    {EFBIG, ErrFBig},     {ENOSPC, ErrNoSpc},   {EDQUOT, ErrNoSpc},   {ESPIPE, ErrSPipe},
    {EROFS, ErrROFS},     {ELOOP, ErrLoop},     {ENAMETOOLONG, ErrNameTooLong},
    {ENOTEMPTY, ErrNotEmpty},
    // openat2 reports an escape from the root as a cross-device link.
    {EXDEV, ErrAccess},
};

int32_t FromHost(int hostError)
{
    // A linear search is enough for this short table. Several host errors may share one server
    // number: EMFILE and ENFILE both give ErrMFile.
    for (const HostError& entry : ErrorTable) {
        if (entry.host == hostError) {
            return entry.server;
        }
    }
    return ErrIO;
}

struct FlagMeaning {
    int32_t server;
    int host;
};

// Only independent bits belong here. The access mode is a two-bit number, so HostFlags decodes it
// separately.
constexpr FlagMeaning FlagTable[] = {
    {OpenAppend, O_APPEND},
    {OpenCreate, O_CREAT},
    {OpenTruncate, O_TRUNC},
    {OpenExclusive, O_EXCL},
};

int HostFlags(int32_t flags)
{
    int host = 0;
    switch (flags & 3) {
    case OpenReadOnly: host = O_RDONLY; break;
    case OpenWriteOnly: host = O_WRONLY; break;
    default: host = O_RDWR; break;
    }
    for (const FlagMeaning& entry : FlagTable) {
        if ((flags & entry.server) != 0) {
            host |= entry.host;
        }
    }
    // Close-on-exec keeps the descriptor out of any program the host process may start.
    return host | O_CLOEXEC;
}

uint32_t ServerMode(mode_t mode)
{
    uint32_t type = 0;
    if (S_ISREG(mode)) {
        type = ModeFile;
    } else if (S_ISDIR(mode)) {
        type = ModeFolder;
    } else if (S_ISLNK(mode)) {
        type = ModeLink;
    }
    // The low twelve bits are the permissions with the set-id and sticky bits. A regular file with
    // 0644 gives ModeFile | 0644; a device or socket keeps type 0.
    return type | (mode & 07777);
}

constexpr size_t FileSlots = 64;

struct OpenFile {
    // A negative descriptor marks the slot as free, so assigning OpenFile{} is what releases a
    // slot. The host descriptor must be closed before that.
    int hostFd = -1;
    std::string root;
    std::string relative;  // below the root
    std::string path;      // the server path it was opened with (fault hook)
    bool written = false;  // since the last sync
};

struct State {
    bool started = false;
    bool flashOnline = false;
    std::array<OpenFile, FileSlots> files;
    std::vector<MountEntry> mounts;
    // A root without an entry has no limit. The value is the number of bytes that may still be
    // written, and Write counts it down.
    std::map<std::string, int64_t> quotas;  // by volume root
    FaultHook faultHook;
    // Flash files and folders changed since the last sync, below the volume's root:
    // a sync flushes these, not the whole host file system.
    std::set<std::string> changed;
    std::vector<std::string> lastSynced;
};

State& state()
{
    static State instance;
    return instance;
}

std::string FlashRoot() { return rtos::host::StateDirectory() + "/flash/vol0"; }
std::string RamDiskRoot() { return rtos::host::StateDirectory() + "/ramdisk"; }
std::string UsbRoot() { return rtos::host::UsbDirectory(); }

void EnsureStarted()
{
    // A lazy start leaves the flash volume offline; it comes online through StartFileServers(true)
    // or a successful ServerRun.
    if (!state().started) {
        StartFileServers(false);
    }
}

int32_t Fault(Call call, const std::string& path)
{
    EnsureStarted();
    // A nonzero answer of the hook becomes the result of the call before any host file is touched;
    // 0 lets the call go on.
    if (state().faultHook) {
        return state().faultHook(call, path.c_str());
    }
    return 0;
}

// Maps a server path; the flash volume exists only while its server runs.
int32_t Map(const char* path, MappedPath* out)
{
    if (path == nullptr) {
        return ErrFault;
    }
    VolumeRoots roots{FlashRoot(), RamDiskRoot(), &state().mounts};
    int32_t error = MapPath(path, roots, out);
    if (error == 0 && out->kind == VolumeKind::Flash && !state().flashOnline) {
        return ErrNxIO;
    }
    return error;
}

// A host descriptor of path below root, resolved beneath root; -server error.
int OpenBeneath(const std::string& root, const std::string& relative, int hostFlags, mode_t permissions)
{
    int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        return -FromHost(errno);
    }
    struct open_how how {};
    how.flags = static_cast<uint64_t>(hostFlags);
    // openat2 refuses a nonzero mode when the flags do not create a file, so the permissions are
    // passed only with O_CREAT.
    how.mode = (hostFlags & O_CREAT) != 0 ? permissions : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // An empty relative path means the root itself, and openat2 needs a name for it.
    const char* name = relative.empty() ? "." : relative.c_str();
    long fd = ::syscall(SYS_openat2, rootFd, name, &how, sizeof how);
    // The close that follows may change errno, so the result of the open is saved first.
    int saved = errno;
    ::close(rootFd);
    if (fd < 0) {
        return -FromHost(saved);
    }
    return static_cast<int>(fd);
}

// The parent folder of an entry, opened beneath the root, and the entry's name.
struct Parent {
    int fd = -1;
    std::string name;
    // Closes the folder on every way out of the caller. Pass a Parent by pointer, since a copy
    // would close the same descriptor a second time.
    ~Parent()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

int32_t OpenParent(const MappedPath& mapped, Parent* out)
{
    if (mapped.relative.empty()) {
        return ErrBusy;  // the root of a volume itself
    }
    // "a/b/c.txt" splits into folder "a/b" and name "c.txt"; "c.txt" alone gives an empty folder,
    // which OpenBeneath takes as the root. Only the folder is resolved here; the caller acts on
    // the last name itself.
    size_t slash = mapped.relative.rfind('/');
    std::string folder = slash == std::string::npos ? "" : mapped.relative.substr(0, slash);
    out->name = slash == std::string::npos ? mapped.relative : mapped.relative.substr(slash + 1);
    int fd = OpenBeneath(mapped.root, folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        // OpenBeneath returns errors as negative numbers, while this helper, like Map and Prepare,
        // returns them positive. The public file calls negate them again.
        return -fd;
    }
    out->fd = fd;
    return 0;
}

OpenFile* FileOf(int32_t fd)
{
    // The range is tested before the table is indexed. A closed slot counts as no file, so a stale
    // descriptor gives nullptr until its slot is used again.
    if (fd < 0 || static_cast<size_t>(fd) >= FileSlots || state().files[fd].hostFd < 0) {
        return nullptr;
    }
    return &state().files[fd];
}

// The fault hook, then the mapping of the path: 0 or the error number.
int32_t Prepare(Call call, const char* path, MappedPath* mapped)
{
    if (int32_t fault = Fault(call, path != nullptr ? path : "")) {
        return fault;
    }
    return Map(path, mapped);
}

// The open file of a descriptor after the fault hook; nullptr with the error number.
OpenFile* Prepare(Call call, int32_t fd, int32_t* error)
{
    EnsureStarted();
    OpenFile* file = FileOf(fd);
    *error = file == nullptr ? ErrBadF : Fault(call, file->path);
    return *error == 0 ? file : nullptr;
}

int64_t* QuotaOf(const std::string& root)
{
    // The pointer leads into the map, so a caller can lower the quota in place; it holds until the
    // quota is erased or cleared.
    auto found = state().quotas.find(root);
    return found == state().quotas.end() ? nullptr : &found->second;
}

void EmptyFolder(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
}

std::string FolderOf(const std::string& relative)
{
    size_t slash = relative.rfind('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

// Marks an entry and the folder that lists it as changed, on the flash volume only.
void Changed(const MappedPath& mapped, bool entry)
{
    if (mapped.kind != VolumeKind::Flash) {
        return;
    }
    if (entry) {
        state().changed.insert(mapped.relative);
    }
    // For "log/a.txt" this adds "log"; for "a.txt" it adds the empty name, which stands for the
    // volume's root. A removed entry has nothing left to flush, so callers then pass entry as
    // false and only the folder is added.
    state().changed.insert(FolderOf(mapped.relative));
}

void Written(OpenFile& file)
{
    // Sync covers the flash volume alone, so writes to the other volumes leave no mark.
    if (file.root == FlashRoot()) {
        file.written = true;
    }
}

}  // namespace

// Also serves as a restart. It closes every open file and forgets mounts, quotas, the fault hook
// and the pending changes. The RAM disk is emptied, while files already on the flash and USB
// folders stay.
void StartFileServers(bool flashOnline)
{
    State& s = state();
    for (OpenFile& file : s.files) {
        if (file.hostFd >= 0) {
            ::close(file.hostFd);
        }
        file = OpenFile{};
    }
    s.started = true;
    s.mounts.clear();
    s.quotas.clear();
    s.faultHook = nullptr;
    s.changed.clear();
    EmptyFolder(RamDiskRoot());
    std::error_code ignored;
    std::filesystem::create_directories(UsbRoot(), ignored);
    s.flashOnline = flashOnline;
    if (flashOnline) {
        std::filesystem::create_directories(FlashRoot(), ignored);
    }
}

void SetFaultHook(FaultHook hook)
{
    // Starting clears the hook, so the start must come first; otherwise the next call would start
    // the servers and lose the hook just set.
    EnsureStarted();
    state().faultHook = std::move(hook);
}

void SetWriteQuota(const char* pathOnVolume, int64_t bytes)
{
    // As with the hook, a later start would erase the quota.
    EnsureStarted();
    MappedPath mapped;
    VolumeRoots roots{FlashRoot(), RamDiskRoot(), &state().mounts};
    if (MapPath(pathOnVolume, roots, &mapped) != 0) {
        return;
    }
    // A negative number lifts the limit, while 0 makes the volume full at once. The quota belongs
    // to the whole volume, whichever path on it was given.
    if (bytes < 0) {
        state().quotas.erase(mapped.root);
    } else {
        state().quotas[mapped.root] = bytes;
    }
}

int32_t Open(const char* path, int32_t flags, uint32_t permissions)
{
    MappedPath mapped;
    if (int32_t error = Prepare(Call::Open, path, &mapped)) {
        return -error;
    }
    // The slot is looked for before the host file is opened, so a full table answers ErrMFile
    // without creating or truncating anything.
    auto slot = std::find_if(state().files.begin(), state().files.end(),
                             [](const OpenFile& file) { return file.hostFd < 0; });
    if (slot == state().files.end()) {
        return -ErrMFile;
    }
    // openat2 rejects mode bits outside 07777 instead of ignoring them as open does, hence the
    // mask.
    int fd = OpenBeneath(mapped.root, mapped.relative, HostFlags(flags), permissions & 07777);
    if (fd < 0) {
        return fd;
    }
    slot->hostFd = fd;
    slot->root = mapped.root;
    slot->relative = mapped.relative;
    slot->path = path;
    // Creating or truncating changes the volume even if nothing is ever written through this
    // descriptor.
    if ((flags & (OpenCreate | OpenTruncate)) != 0) {
        Changed(mapped, true);
    }
    // The slot's index is the descriptor the caller gets, so it ranges from 0 to 63 and has no
    // relation to the host's number.
    return static_cast<int32_t>(slot - state().files.begin());
}

int32_t Close(int32_t fd)
{
    int32_t error = 0;
    OpenFile* file = Prepare(Call::Close, fd, &error);
    if (file == nullptr) {
        return -error;
    }
    // The written mark goes away with the slot, so the name moves to the change set and the next
    // Sync still flushes the file.
    if (file->written) {
        state().changed.insert(file->relative);
    }
    int result = ::close(file->hostFd);
    *file = OpenFile{};
    return result < 0 ? -FromHost(errno) : 0;
}

int32_t Read(int32_t fd, void* buffer, uint32_t length)
{
    int32_t error = 0;
    OpenFile* file = Prepare(Call::Read, fd, &error);
    if (file == nullptr) {
        return -error;
    }
    if (buffer == nullptr) {
        return -ErrFault;
    }
    // The limit keeps the count within the signed 32-bit result, where negative values mean
    // errors. A count below the length is possible, and 0 for a nonzero length means the end of
    // the file.
    ssize_t count = ::read(file->hostFd, buffer, std::min<uint32_t>(length, INT32_MAX));
    return count < 0 ? -FromHost(errno) : static_cast<int32_t>(count);
}

int32_t Write(int32_t fd, const void* buffer, uint32_t length)
{
    int32_t error = 0;
    OpenFile* file = Prepare(Call::Write, fd, &error);
    if (file == nullptr) {
        return -error;
    }
    if (buffer == nullptr) {
        return -ErrFault;
    }
    size_t allowed = std::min<uint32_t>(length, INT32_MAX);
    int64_t* quota = QuotaOf(file->root);
    if (quota != nullptr) {
        // A full volume refuses any write of at least one byte, but a write of length 0 still
        // passes.
        if (*quota <= 0 && allowed > 0) {
            return -ErrNoSpc;
        }
        // With 100 bytes left, a write of 300 stores at most 100 and returns that count. If all
        // 100 are stored, the quota is 0 and the next write gets ErrNoSpc.
        allowed = std::min<int64_t>(static_cast<int64_t>(allowed), *quota);
    }
    ssize_t count = ::write(file->hostFd, buffer, allowed);
    if (count < 0) {
        return -FromHost(errno);
    }
    if (quota != nullptr) {
        *quota -= count;
    }
    Written(*file);
    return static_cast<int32_t>(count);
}

int64_t Seek(int32_t fd, int64_t offset, int32_t whence)
{
    int32_t error = 0;
    OpenFile* file = Prepare(Call::Seek, fd, &error);
    if (file == nullptr) {
        return -error;
    }
    // The server's values are translated one by one, and an unknown one becomes -1, which is
    // refused before lseek.
    int hostWhence = whence == SeekSet ? SEEK_SET : whence == SeekCurrent ? SEEK_CUR : whence == SeekEnd ? SEEK_END : -1;
    if (hostWhence < 0) {
        return -ErrInval;
    }
    off_t position = ::lseek(file->hostFd, offset, hostWhence);
    return position < 0 ? -FromHost(errno) : static_cast<int64_t>(position);
}

int64_t Tell(int32_t fd)
{
    // Goes through Seek, so a fault hook sees Call::Seek here.
    return Seek(fd, 0, SeekCurrent);
}

int32_t FileStat(int32_t fd, FileStatus* out)
{
    int32_t error = 0;
    OpenFile* file = Prepare(Call::FileStat, fd, &error);
    if (file == nullptr) {
        return -error;
    }
    if (out == nullptr) {
        return -ErrFault;
    }
    struct stat host {};
    if (::fstat(file->hostFd, &host) < 0) {
        return -FromHost(errno);
    }
    *out = FileStatus{ServerMode(host.st_mode), static_cast<uint64_t>(host.st_size)};
    return 0;
}

int32_t FileTruncate(int32_t fd, uint64_t size)
{
    int32_t error = 0;
    OpenFile* file = Prepare(Call::FileTruncate, fd, &error);
    if (file == nullptr) {
        return -error;
    }
    // The host's size type is signed, and a larger value would turn negative in the cast.
    if (size > static_cast<uint64_t>(INT64_MAX)) {
        return -ErrFBig;
    }
    Written(*file);
    return ::ftruncate(file->hostFd, static_cast<off_t>(size)) < 0 ? -FromHost(errno) : 0;
}

int32_t Stat(const char* path, FileStatus* out)
{
    MappedPath mapped;
    if (int32_t error = Prepare(Call::Stat, path, &mapped)) {
        return -error;
    }
    if (out == nullptr) {
        return -ErrFault;
    }
    // O_PATH gives a handle that is enough for fstat and needs no read permission on the file. A
    // symbolic link is followed, as long as it stays beneath the root.
    int fd = OpenBeneath(mapped.root, mapped.relative, O_PATH | O_CLOEXEC, 0);
    if (fd < 0) {
        return fd;
    }
    struct stat host {};
    int result = ::fstat(fd, &host);
    int saved = errno;
    ::close(fd);
    if (result < 0) {
        return -FromHost(saved);
    }
    *out = FileStatus{ServerMode(host.st_mode), static_cast<uint64_t>(host.st_size)};
    return 0;
}

int32_t Unlink(const char* path)
{
    MappedPath mapped;
    Parent parent;
    // The second half runs only when Prepare succeeded, and it reuses the same variable, so error
    // holds whichever step failed.
    if (int32_t error = Prepare(Call::Unlink, path, &mapped); error != 0 || (error = OpenParent(mapped, &parent)) != 0) {
        return -error;
    }
    Changed(mapped, false);
    // The result, with errno, is worked out before the destructor of parent closes the folder.
    return ::unlinkat(parent.fd, parent.name.c_str(), 0) < 0 ? -FromHost(errno) : 0;
}

int32_t MakeDirectory(const char* path, uint32_t permissions)
{
    MappedPath mapped;
    if (int32_t error = Prepare(Call::MakeDirectory, path, &mapped)) {
        return -error;
    }
    // Tested before OpenParent, which would answer ErrBusy for a volume's root instead of saying
    // that it exists.
    if (mapped.relative.empty()) {
        return -ErrExist;
    }
    Parent parent;
    if (int32_t error = OpenParent(mapped, &parent)) {
        return -error;
    }
    Changed(mapped, true);
    return ::mkdirat(parent.fd, parent.name.c_str(), permissions & 07777) < 0 ? -FromHost(errno) : 0;
}

int32_t RemoveDirectory(const char* path)
{
    MappedPath mapped;
    Parent parent;
    if (int32_t error = Prepare(Call::RemoveDirectory, path, &mapped); error != 0 || (error = OpenParent(mapped, &parent)) != 0) {
        return -error;
    }
    Changed(mapped, false);
    // AT_REMOVEDIR makes unlinkat act as rmdir: a folder with entries fails with ErrNotEmpty and a
    // plain file with ErrNotDir.
    return ::unlinkat(parent.fd, parent.name.c_str(), AT_REMOVEDIR) < 0 ? -FromHost(errno) : 0;
}

int32_t Rename(const char* from, const char* to)
{
    // The hook runs once for the whole call and sees the source path only, so the two paths are
    // then mapped directly instead of through Prepare.
    if (int32_t fault = Fault(Call::Rename, from ? from : "")) {
        return -fault;
    }
    MappedPath source;
    MappedPath target;
    if (int32_t error = Map(from, &source)) {
        return -error;
    }
    if (int32_t error = Map(to, &target)) {
        return -error;
    }
    // Nothing is copied between volumes. The test has to be made here, because FromHost turns the
    // host's EXDEV into ErrAccess.
    if (source.root != target.root) {
        return -ErrXDev;
    }
    Parent sourceParent;
    Parent targetParent;
    if (int32_t error = OpenParent(source, &sourceParent)) {
        return -error;
    }
    if (int32_t error = OpenParent(target, &targetParent)) {
        return -error;
    }
    Changed(source, false);
    // The new name is marked along with its folder; on the source side only the folder that lost
    // the entry is.
    Changed(target, true);
    return ::renameat(sourceParent.fd, sourceParent.name.c_str(), targetParent.fd, targetParent.name.c_str()) < 0
               ? -FromHost(errno)
               : 0;
}

// Flushes what changed on the flash volume since the last sync: the files written
// (open or closed since) and the folders whose entries changed, each with fsync; the
// rest of the host's file system is not the volume's business, and flushing it all
// made a save wait for every other writer of the host.
int32_t Sync()
{
    if (int32_t fault = Fault(Call::Sync, "")) {
        return -fault;
    }
    State& s = state();
    // Cleared before the online test, so after a sync with the flash offline LastSynced returns an
    // empty list.
    s.lastSynced.clear();
    if (!s.flashOnline) {
        return 0;
    }
    // Files still open join the names that Close and the folder changes left in the set. The set
    // drops duplicates, so each name is handled once.
    for (OpenFile& file : s.files) {
        if (file.hostFd >= 0 && file.written) {
            s.changed.insert(file.relative);
        }
    }
    int32_t result = 0;
    for (const std::string& relative : s.changed) {
        OpenFile* open = nullptr;
        for (OpenFile& file : s.files) {
            if (file.hostFd >= 0 && file.written && file.root == FlashRoot() && file.relative == relative) {
                open = &file;
            }
        }
        // A written file that is still open is flushed through its own descriptor. Everything
        // else, folders included, is opened read-only just for the fsync.
        int fd = open != nullptr ? open->hostFd : OpenBeneath(FlashRoot(), relative, O_RDONLY | O_CLOEXEC, 0);
        if (fd == -ErrNoEnt) {
            continue;  // gone again: its folder is in the set
        }
        if (fd < 0) {
            // A name that cannot be opened does not end the sync; the remaining names are still
            // flushed.
            result = fd;
            continue;
        }
        if (::fsync(fd) < 0 && result == 0) {
            result = -FromHost(errno);
        }
        // Only a descriptor opened in this loop is closed. The one of an open file belongs to its
        // slot, which just loses its written mark.
        if (open != nullptr) {
            open->written = false;
        } else {
            ::close(fd);
        }
        s.lastSynced.push_back(relative);
    }
    s.changed.clear();
    return result;
}

std::vector<std::string> LastSynced()
{
    // The names are relative to the flash root, in sorted order, with the empty name for the root
    // itself.
    return state().lastSynced;
}

int32_t VolumeStat(const char* path, VolumeStatus* out)
{
    MappedPath mapped;
    if (int32_t error = Prepare(Call::VolumeStat, path, &mapped)) {
        return -error;
    }
    if (out == nullptr) {
        return -ErrFault;
    }
    struct statvfs host {};
    if (::statvfs(mapped.root.c_str(), &host) < 0) {
        return -FromHost(errno);
    }
    // statvfs counts free blocks in units of f_frsize; f_bsize stands in when that is 0.
    uint64_t blockSize = host.f_frsize != 0 ? host.f_frsize : host.f_bsize;
    uint64_t available = static_cast<uint64_t>(host.f_bavail) * blockSize;
    if (int64_t* quota = QuotaOf(mapped.root)) {
        available = std::min<uint64_t>(available, static_cast<uint64_t>(std::max<int64_t>(*quota, 0)));
        // A block size of 1 lets the quota show exactly: with 5000 bytes left and more than that
        // free on the host, the answer is 5000 blocks of 1 byte.
        blockSize = 1;
    }
    *out = VolumeStatus{static_cast<uint32_t>(blockSize), available / blockSize};
    return 0;
}

// An open folder lives in its own heap record and takes no slot of the file table. The caller
// holds it until CloseDirectory.
struct DirectoryRecord {
    DIR* host = nullptr;
};

int32_t OpenDirectory(const char* path, Directory* out)
{
    MappedPath mapped;
    if (int32_t error = Prepare(Call::OpenDirectory, path, &mapped)) {
        return -error;
    }
    if (out == nullptr) {
        return -ErrFault;
    }
    int fd = OpenBeneath(mapped.root, mapped.relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return fd;
    }
    DIR* host = ::fdopendir(fd);
    if (host == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds; after a failure it must be
        // closed here, and errno kept across that close.
        int saved = errno;
        ::close(fd);
        return -FromHost(saved);
    }
    *out = new DirectoryRecord{host};
    return 0;
}

int32_t ReadDirectory(Directory directory, DirectoryEntry* out)
{
    if (directory == nullptr || out == nullptr) {
        return -ErrBadF;
    }
    if (int32_t fault = Fault(Call::ReadDirectory, "")) {
        return -fault;
    }
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it first tells the two apart: the call returns 1 for an entry, 0 at the end and a
    // negative number on an error.
    errno = 0;
    struct dirent* entry = ::readdir(directory->host);
    if (entry == nullptr) {
        return errno != 0 ? -FromHost(errno) : 0;
    }
    std::memset(out, 0, sizeof *out);
    // A name too long for the field is cut, and the zeroed last byte keeps it terminated.
    std::memcpy(out->name, entry->d_name, std::min(std::strlen(entry->d_name), sizeof out->name - 1));
    unsigned char type = entry->d_type;
    // Some host file systems leave the type out of the folder entry, so it is looked up. The link
    // itself is examined, not its target.
    if (type == DT_UNKNOWN) {
        struct stat host {};
        if (::fstatat(::dirfd(directory->host), entry->d_name, &host, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(host.st_mode) ? DT_DIR : S_ISREG(host.st_mode) ? DT_REG : S_ISLNK(host.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
    }
    out->type = type == DT_DIR ? EntryFolder : type == DT_REG ? EntryFile : type == DT_LNK ? EntryLink : EntryUnknown;
    return 1;
}

int32_t RewindDirectory(Directory directory)
{
    if (directory == nullptr) {
        return -ErrBadF;
    }
    ::rewinddir(directory->host);
    return 0;
}

int32_t CloseDirectory(Directory directory)
{
    if (directory == nullptr) {
        return -ErrBadF;
    }
    int result = ::closedir(directory->host);
    // The record is freed even when closedir reports an error, so the handle must not be used
    // again in either case.
    delete directory;
    return result < 0 ? -FromHost(errno) : 0;
}

int32_t Mount(const char* type, const char* mountPoint, uint32_t /*flags*/, const char* /*options*/, const char* data)
{
    if (type == nullptr || std::strcmp(type, "msdos") != 0) {
        return -ErrNoDev;
    }
    MappedPath point;
    if (int32_t error = Prepare(Call::Mount, mountPoint, &point)) {
        return -error;
    }
    // A medium can be mounted only on a folder below the RAM disk's root, never on the root
    // itself.
    if (point.kind != VolumeKind::RamDisk || point.relative.empty()) {
        return -ErrBusy;
    }
    FileStatus status{};
    // Stat runs the fault hook again, this time as Call::Stat, so a hook set for that call can
    // make a mount fail too.
    if (int32_t error = Stat(mountPoint, &status); error < 0 || (status.mode & ModeTypeMask) != ModeFolder) {
        return error < 0 ? error : -ErrNotDir;
    }
    // The medium's name is outside input too: one plain component, optionally ":n".
    std::string medium = data != nullptr ? data : "";
    std::string device = medium.substr(0, medium.find(':'));
    // "usb0:2" gives device "usb0" and partition "2"; "usb0" alone gives the partition "whole".
    // "usb0:" leaves the partition empty, and the test below refuses it.
    std::string partition = medium.find(':') == std::string::npos ? "whole" : medium.substr(medium.find(':') + 1);
    auto plain = [](const std::string& name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
               name.find('\\') == std::string::npos;
    };
    if (!plain(device) || !plain(partition)) {
        return -ErrNxIO;
    }
    std::string folder = UsbRoot() + "/" + device + "/" + partition;
    struct stat host {};
    // lstat does not follow a link in the last place, so a partition that is itself a link is
    // refused.
    if (::lstat(folder.c_str(), &host) < 0 || !S_ISDIR(host.st_mode)) {
        return -ErrNxIO;
    }
    // The medium is resolved beneath the USB folder as every other path: a link at
    // the medium level may not lead out of it.
    int mediumFd = OpenBeneath(UsbRoot(), device + "/" + partition, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (mediumFd < 0) {
        return -ErrNxIO;
    }
    ::close(mediumFd);
    // The mount table keeps points in this form, so different spellings that map to the same
    // relative path are found as the same point.
    std::string normalised = "/" + point.relative;
    for (const MountEntry& entry : state().mounts) {
        if (entry.mountPoint == normalised) {
            return -ErrBusy;
        }
    }
    state().mounts.push_back(MountEntry{normalised, folder});
    return 0;
}

int32_t Unmount(const char* mountPoint, uint32_t flags)
{
    MappedPath point;
    if (int32_t error = Prepare(Call::Unmount, mountPoint, &point)) {
        return -error;
    }
    // Once mounted, the point maps to the medium's own root. An empty relative part therefore
    // means the mount point itself and not something inside it.
    if (point.kind != VolumeKind::Usb || !point.relative.empty()) {
        return -ErrInval;
    }
    std::vector<MountEntry>& mounts = state().mounts;
    auto found = std::find_if(mounts.begin(), mounts.end(), [&](const MountEntry& e) { return e.hostFolder == point.root; });
    if (found == mounts.end()) {
        return -ErrInval;
    }
    bool busy = std::any_of(state().files.begin(), state().files.end(),
                            [&](const OpenFile& file) { return file.hostFd >= 0 && file.root == point.root; });
    // Open files hold the medium unless the caller forces the unmount.
    if (busy && (flags & UnmountForce) == 0) {
        return -ErrBusy;
    }
    // Reached with open files only on a forced unmount. Their slots become free, so later calls on
    // those descriptors get ErrBadF until a slot is reused.
    for (OpenFile& file : state().files) {
        if (file.hostFd >= 0 && file.root == point.root) {
            ::close(file.hostFd);
            file = OpenFile{};
        }
    }
    mounts.erase(found);
    return 0;
}

}  // namespace rtos::fs

namespace rtos::pjfs {

namespace {

struct ServerState {
    int failuresLeft = 0;
    double runSeconds = 1.0;
    double formatSeconds = 2.0;
};

ServerState& server()
{
    static ServerState instance;
    return instance;
}

void Take(double seconds)
{
    // Only a task can sleep. Called from outside one, the step takes no time at all.
    if (seconds > 0 && rtos::CurrentTask() != nullptr) {
        rtos::usleep(static_cast<Value>(seconds * 1e6));
    }
}

// Must name the same folder as the function of this name in the file server, since ServerRun
// creates the folder that the file calls then open.
std::string FlashRoot() { return rtos::host::StateDirectory() + "/flash/vol0"; }

void SetOnline(bool online)
{
    // The start comes first because it sets the volume offline; a later start would undo this
    // setting.
    fs::EnsureStarted();
    fs::state().flashOnline = online;
}

}  // namespace

int32_t ServerRequestResources(const DeviceConfiguration* device, const VolumeConfiguration* volume)
{
    // The configurations are only tested for null. The functions that return an error here give it
    // as a positive number, unlike the file calls.
    return device != nullptr && volume != nullptr ? 0 : fs::ErrInval;
}

int32_t ServerConfigure(uint32_t, uint32_t, uint32_t, const DeviceConfiguration* device, const VolumeConfiguration* volume,
                        uint32_t)
{
    return device != nullptr && volume != nullptr ? 0 : fs::ErrInval;
}

int32_t FormatVolume(const VolumeConfiguration* volume)
{
    if (volume == nullptr) {
        return fs::ErrInval;
    }
    // The volume goes offline before the delay, so tasks that run meanwhile get ErrNxIO for flash
    // paths. It stays offline until ServerRun succeeds.
    SetOnline(false);
    // This function and FormatFlash each take half of the time, so with the default of 2 seconds
    // each waits 1 second.
    Take(server().formatSeconds / 2);
    // A volume that cannot be emptied or made again was not formatted.
    std::error_code error;
    std::filesystem::remove_all(FlashRoot(), error);
    if (!error) {
        std::filesystem::create_directories(FlashRoot(), error);
    }
    return error ? fs::ErrIO : 0;
}

int32_t ServerRun(uint32_t)
{
    Take(server().runSeconds);
    // After FailServerRuns(2) the next two runs fail and the third can succeed. A failed run still
    // takes its full time and leaves the online state as it was.
    if (server().failuresLeft > 0) {
        --server().failuresLeft;
        return fs::ErrIO;
    }
    std::error_code error;
    std::filesystem::create_directories(FlashRoot(), error);
    if (error) {
        return fs::ErrIO;
    }
    SetOnline(true);
    return 0;
}

int32_t FormatFlash(int argc, const char* const* argv)
{
    // The device is the last argument. The count is tested first, because with 0 arguments the
    // index would be -1.
    if (argc < 1 || argv == nullptr || std::strcmp(argv[argc - 1], "WLFSDev0") != 0) {
        return fs::ErrNoDev;
    }
    SetOnline(false);
    Take(server().formatSeconds / 2);
    std::error_code error;
    // The folder is removed and not made again here; FormatVolume or ServerRun creates it.
    std::filesystem::remove_all(FlashRoot(), error);
    return error ? fs::ErrIO : 0;
}

void FailServerRuns(int count) { server().failuresLeft = count; }

bool VolumeOnline()
{
    fs::EnsureStarted();
    return fs::state().flashOnline;
}

void SetServerTimes(double runSeconds, double formatSeconds)
{
    server().runSeconds = runSeconds;
    server().formatSeconds = formatSeconds;
}

}  // namespace rtos::pjfs
