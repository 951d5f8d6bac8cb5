/*
 * Wraps the file server in an object for one open file and in static operations on paths, mostly
 * under one shared mutex, and turns negative error numbers into result codes. The line readers
 * fetch single bytes through Read, which in buffered mode takes 64 bytes from the server at a
 * time. Folder operations hold the mutex for their whole run and call other locking operations
 * meanwhile, so they depend on its re-entrancy. WaitForFileSystemInit polls the flash server over
 * a connection that later commands reuse.
 */
#include "storage/files/KDFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "contracts/PjfsProtocol.h"
#include "framework/errors/IntegrityError.h"
#include "platform/Console.h"
#include "platform/FileServer.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

namespace {

// Data, not programs: nothing the controller writes is executable.
constexpr uint32_t CreatedFilePermissions = 0644;
constexpr uint32_t CreatedFolderPermissions = 0755;
constexpr size_t MaximumPathLength = 1024;
constexpr int32_t PjfsReplyBytes = 64;
constexpr rtos::Time PjfsSendTimeout{3, 0};
constexpr rtos::Time PjfsReceiveTimeout{3, 0};

constexpr const char* FolderLine = "folder: ";
constexpr const char* FileLine = "file:   ";
constexpr const char* NotFileOrFolder = " is not type file or folder";
constexpr const char* UnableToOpenFolder = "Unable to open folder: ";

rtos::Semaphore g_fileMutex = nullptr;
uint8_t g_copyProgress = 0;
rtos::Connection g_pjfs = nullptr;

// The global file mutex, re-entrant for its holder; created on first use.
class FileLock {
public:
    // Creates the semaphore here as well as in KDFile's constructor, because the static operations
    // can run before any object exists.
    FileLock()
    {
        if (g_fileMutex == nullptr) {
            reportIntegrityError(rtos::CreateBinarySemaphore(&g_fileMutex));
        }
        reportIntegrityError(rtos::SynchronousReceive(g_fileMutex, nullptr));
    }
    // Runs on each way out of the scope, so the operations can return early without releasing the
    // mutex themselves.
    ~FileLock() { reportIntegrityError(rtos::ReleaseSemaphore(g_fileMutex)); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
};

// A failed file-server call gives -(error number).
int32_t Mapped(int64_t result)
{
    // Zero and positive results count as success, so a call that returns a position such as 500
    // still gives Ok.
    return result < 0 ? KDFile::ErrorFromErrno(static_cast<int32_t>(-result)) : KDFile::Ok;
}

// Sizes are 32-bit here: a larger file counts as too large.
int32_t SizeOf(const rtos::fs::FileStatus& status, uint32_t* size)
{
    // The limit itself fits: 4294967295 bytes pass, one more gives NoMemory, the code that ErrFBig
    // gets too. size is then left as it was.
    if (status.size > UINT32_MAX) {
        return KDFile::NoMemory;
    }
    *size = static_cast<uint32_t>(status.size);
    return KDFile::Ok;
}

bool Empty(const char* path) { return path == nullptr || path[0] == '\0'; }

// Every failure gives false, so IsFile and IsFolder do not tell a missing path from one that could
// not be queried.
bool StatPath(const char* path, rtos::fs::FileStatus* status)
{
    if (Empty(path)) {
        return false;
    }
    FileLock lock;
    return rtos::fs::Stat(path, status) == 0;
}

void PrintLine(const std::string& text)
{
    rtos::ConsoleWrite(text.data(), text.size());
    rtos::ConsoleWrite("\n", 1);
}

std::string Join(const std::string& folder, const char* name) { return folder + "/" + name; }

// Calls visit for every entry of one folder level except "." and "..".
template <typename Visit>
int32_t ForEachEntry(const char* path, Visit visit)
{
    // The directory stays open while visit runs, so a visitor that recurses holds one open
    // directory for each level. What visit returns is not looked at, so it cannot end the listing
    // early.
    rtos::fs::Directory directory = nullptr;
    if (rtos::fs::OpenDirectory(path, &directory) != 0) {
        PrintLine(UnableToOpenFolder + std::string(path));
        return KDFile::FolderError;
    }
    rtos::fs::DirectoryEntry entry{};
    while (rtos::fs::ReadDirectory(directory, &entry) == 1) {
        if (!KDFile::IsDotEntry(entry.name)) {
            visit(entry);
        }
    }
    rtos::fs::CloseDirectory(directory);
    return KDFile::Ok;
}

}  // namespace

KDFile::KDFile(bool buffered) : m_buffered(buffered)
{
    if (g_fileMutex == nullptr) {
        reportIntegrityError(rtos::CreateBinarySemaphore(&g_fileMutex));
    }
}

// A failure to close is dropped here; a caller that needs the result calls Close itself.
KDFile::~KDFile()
{
    if (IsOpen()) {
        Close();
    }
}

// Takes the positive error number, hence the minus signs at the callers. Several numbers share a
// code, and one without a case here becomes Failed.
int32_t KDFile::ErrorFromErrno(int32_t errorNumber)
{
    switch (errorNumber) {
    case rtos::fs::ErrPerm:
    case rtos::fs::ErrAccess: return PermissionDenied;
    case rtos::fs::ErrNxIO: return NoDevice;
    case rtos::fs::ErrNoMem:
    case rtos::fs::ErrFBig: return NoMemory;
    case rtos::fs::ErrFault: return BadArgument;
    case rtos::fs::ErrBusy: return Busy;
    case rtos::fs::ErrExist: return AlreadyExists;
    default: return Failed;
    }
}

int32_t KDFile::FlagsOfMode(int32_t mode)
{
    if (mode < 0 || mode > 7) {
        return -1;
    }
    // The mode is a sum of bits: 3 is truncate plus append. As create is part of each mode,
    // opening a missing file with ModeRead makes an empty one; ask IsFile first where that
    // matters.
    int32_t flags = rtos::fs::OpenReadWrite | rtos::fs::OpenCreate;
    if ((mode & ModeTruncate) != 0) {
        flags |= rtos::fs::OpenTruncate;
    }
    if ((mode & ModeAppend) != 0) {
        flags |= rtos::fs::OpenAppend;
    }
    if ((mode & ModeExclusive) != 0) {
        flags |= rtos::fs::OpenExclusive;
    }
    return flags;
}

int32_t KDFile::Open(const char* path, int32_t mode)
{
    // Refuses rather than replaces: overwriting m_fd would lose the descriptor of the file still
    // open.
    if (IsOpen()) {
        return AlreadyOpen;
    }
    if (Empty(path)) {
        return NoDevice;
    }
    int32_t flags = FlagsOfMode(mode);
    if (flags < 0) {
        return BadArgument;
    }
    // Bytes read ahead from an earlier file must not reach the readers of the new one.
    ResetReadBuffer();
    FileLock lock;
    int32_t fd = rtos::fs::Open(path, flags, CreatedFilePermissions);
    if (fd < 0) {
        return ErrorFromErrno(-fd);
    }
    m_fd = fd;
    return Ok;
}

int32_t KDFile::Close()
{
    if (!IsOpen()) {
        return NotOpen;
    }
    ResetReadBuffer();
    FileLock lock;
    int32_t result = rtos::fs::Close(m_fd);
    if (result < 0) {
        return ErrorFromErrno(-result);
    }
    // Cleared only after a successful close. After a failure the object still counts as open, so
    // Open refuses and the destructor tries to close again.
    m_fd = -1;
    return Ok;
}

int32_t KDFile::Write(const void* buffer, int32_t* length)
{
    if (!IsOpen()) {
        return NotOpen;
    }
    if (buffer == nullptr || length == nullptr) {
        return BadArgument;
    }
    int32_t written = 0;
    {
        FileLock lock;
        // A negative length would become a huge unsigned count, so it is clamped: -1 asks for 0
        // bytes.
        written = rtos::fs::Write(m_fd, buffer, static_cast<uint32_t>(std::max(*length, 0)));
    }
    if (written < 0) {
        *length = 0;
        return ErrorFromErrno(-written);
    }
    *length = written;
    return Ok;
}

// Adds the check for a partial transfer. When 60 of 100 bytes are written, Write gives Ok with a
// length of 60, and this gives ShortTransfer.
int32_t KDFile::WriteAll(const void* buffer, int32_t length)
{
    int32_t written = length;
    int32_t result = Write(buffer, &written);
    if (result == Ok && written < length) {
        return ShortTransfer;
    }
    return result;
}

// Both paths report fewer bytes than asked as EndOfFile, and length then still tells how many
// arrived: with 100 bytes left, asking for 150 gives EndOfFile and 100. A request for zero bytes
// is BadArgument without the buffer but Ok with it.
int32_t KDFile::Read(void* buffer, int32_t* length)
{
    if (!IsOpen()) {
        return NotOpen;
    }
    if (buffer == nullptr || length == nullptr) {
        return BadArgument;
    }
    const int32_t requested = *length;
    if (!m_buffered) {
        if (requested <= 0) {
            return BadArgument;
        }
        int32_t count = 0;
        {
            FileLock lock;
            count = rtos::fs::Read(m_fd, buffer, static_cast<uint32_t>(requested));
        }
        if (count < 0) {
            *length = 0;
            return ErrorFromErrno(-count);
        }
        *length = count;
        return count < requested ? EndOfFile : Ok;
    }
    char* out = static_cast<char*>(buffer);
    int32_t delivered = 0;
    bool endOfFile = false;
    while (delivered < requested) {
        // Refills only once the last buffered byte is handed out, or read-ahead would be lost.
        // From an empty buffer, a request for 100 bytes takes 64 from the first refill and 36 from
        // the second, leaving 28 for the next call.
        if (m_bufferPosition == m_bufferFill) {
            int32_t count = 0;
            {
                FileLock lock;
                count = rtos::fs::Read(m_fd, m_readBuffer, ReadBufferBytes);
            }
            m_bufferFill = std::max(count, 0);
            m_bufferPosition = 0;
            // The flag lives for this call only. With 40 bytes left in the file and 10 asked, the
            // call gives Ok and 30 bytes stay buffered; the next call serves those before it reads
            // again.
            endOfFile = m_bufferFill < ReadBufferBytes;
        }
        int32_t piece = std::min(requested - delivered, m_bufferFill - m_bufferPosition);
        std::memcpy(out + delivered, m_readBuffer + m_bufferPosition, static_cast<size_t>(piece));
        m_bufferPosition += piece;
        delivered += piece;
        // Tested after the copy, so that the bytes of a short last refill are still delivered.
        if (endOfFile) {
            break;
        }
    }
    *length = delivered;
    return delivered < requested ? EndOfFile : Ok;
}

// The count stays local: a file that ends early gives EndOfFile without telling how much of buffer
// was filled. Use Read where that matters.
int32_t KDFile::ReadAll(void* buffer, int32_t length)
{
    int32_t count = length;
    int32_t result = Read(buffer, &count);
    if (result == Ok && count < length) {
        return ShortTransfer;
    }
    return result;
}

// One byte for the line readers: Read's error, or 24 when no byte came.
int32_t KDFile::ReadByte(char* byte)
{
    int32_t count = 1;
    int32_t result = Read(byte, &count);
    if (result == Ok && count == 0) {
        return ShortTransfer;
    }
    return result;
}

// A last line without a delimiter comes back with EndOfFile, yet its bytes are in line, so a
// caller that wants it must look at line before stopping. Just the delimiter is taken off: with
// '\n', a carriage return before it stays in the text.
int32_t KDFile::ReadLine(std::string& line, char delimiter)
{
    line.clear();
    for (;;) {
        char byte = 0;
        if (int32_t result = ReadByte(&byte)) {
            return result;
        }
        if (byte == delimiter) {
            return Ok;
        }
        line.push_back(byte);
    }
}

// A full buffer has no terminator, and the rest of the line stays unread. With maximum 4 and
// "abcdef" the buffer holds "abcd" and the next call starts at "ef". To get a terminated string,
// pass one less than the size of a zeroed buffer.
int32_t KDFile::ReadText(char* buffer, int32_t maximum, char delimiter)
{
    if (buffer == nullptr || maximum <= 0) {
        return BadArgument;
    }
    std::memset(buffer, 0, static_cast<size_t>(maximum));
    for (int32_t stored = 0; stored < maximum;) {
        char byte = 0;
        if (int32_t result = ReadByte(&byte)) {
            return result;
        }
        if (byte == delimiter) {
            return Ok;
        }
        buffer[stored++] = byte;
    }
    return Ok;
}

// Checks neither that the file is open nor what is in the read buffer; the callers settle both
// first.
int32_t KDFile::Reposition(int64_t offset, int32_t whence)
{
    FileLock lock;
    return Mapped(rtos::fs::Seek(m_fd, offset, whence));
}

int32_t KDFile::Seek(int32_t offset)
{
    if (!IsOpen()) {
        return NotOpen;
    }
    // An absolute target does not depend on the read-ahead, so dropping the buffer is enough. If
    // it were kept, the next buffered Read would serve bytes from the old position.
    ResetReadBuffer();
    return Reposition(offset, rtos::fs::SeekSet);
}

int32_t KDFile::SeekFromEnd(int32_t offset)
{
    if (!IsOpen()) {
        return NotOpen;
    }
    ResetReadBuffer();
    // The offset is added to the end of the file, so -16 goes to 16 bytes before it.
    return Reposition(offset, rtos::fs::SeekEnd);
}

// Moves the file position back by the bytes read ahead but not handed out.
int32_t KDFile::ResyncReadBuffer()
{
    // After a refill of 64 bytes with 10 handed out, 54 are unread, and seeking by -54 puts the
    // descriptor where the caller believes it is. The count must be taken before the reset clears
    // both fields.
    int32_t unread = m_bufferFill - m_bufferPosition;
    ResetReadBuffer();
    return unread == 0 ? Ok : Reposition(-unread, rtos::fs::SeekCurrent);
}

int32_t KDFile::SeekFromCurrent(int32_t offset)
{
    if (!IsOpen()) {
        return NotOpen;
    }
    // The relative move has to start from the caller's position, not from the end of the
    // read-ahead. With 10 of the first 64 bytes handed out, moving by 5 must lead to 15; without
    // the resync it would lead to 69.
    if (m_buffered) {
        if (int32_t result = ResyncReadBuffer()) {
            return result;
        }
    }
    return Reposition(offset, rtos::fs::SeekCurrent);
}

int32_t KDFile::Tell(uint32_t* position)
{
    if (!IsOpen()) {
        return NotOpen;
    }
    if (position == nullptr) {
        return BadArgument;
    }
    FileLock lock;
    int64_t at = rtos::fs::Tell(m_fd);
    if (at < 0) {
        return Mapped(at);
    }
    *position = static_cast<uint32_t>(at);
    return Ok;
}

int32_t KDFile::GetSize(uint32_t* size)
{
    if (!IsOpen()) {
        return NotOpen;
    }
    if (size == nullptr) {
        return BadArgument;
    }
    rtos::fs::FileStatus status{};
    FileLock lock;
    if (int32_t result = rtos::fs::FileStat(m_fd, &status)) {
        return Mapped(result);
    }
    return SizeOf(status, size);
}

int32_t KDFile::Truncate(uint32_t size)
{
    if (!IsOpen()) {
        return NotOpen;
    }
    FileLock lock;
    return Mapped(rtos::fs::FileTruncate(m_fd, size));
}

bool KDFile::IsFile(const char* path)
{
    rtos::fs::FileStatus status{};
    // The mode also carries permission bits, so the type is masked out before it is compared.
    return StatPath(path, &status) && (status.mode & rtos::fs::ModeTypeMask) == rtos::fs::ModeFile;
}

bool KDFile::IsFolder(const char* path)
{
    rtos::fs::FileStatus status{};
    return StatPath(path, &status) && (status.mode & rtos::fs::ModeTypeMask) == rtos::fs::ModeFolder;
}

int32_t KDFile::GetFileSize(const char* path, uint32_t* size)
{
    if (Empty(path) || size == nullptr) {
        return BadArgument;
    }
    rtos::fs::FileStatus status{};
    FileLock lock;
    if (int32_t result = rtos::fs::Stat(path, &status)) {
        return Mapped(result);
    }
    return SizeOf(status, size);
}

// The product is formed in 64 bits, as 32 would overflow on a large volume: 4096-byte blocks times
// 2000000 free blocks are 8192000000 bytes.
int32_t KDFile::GetFreeSpace(const char* path, uint64_t* bytes)
{
    if (Empty(path) || bytes == nullptr) {
        return BadArgument;
    }
    rtos::fs::VolumeStatus volume{};
    FileLock lock;
    if (int32_t result = rtos::fs::VolumeStat(path, &volume)) {
        return Mapped(result);
    }
    *bytes = static_cast<uint64_t>(volume.blockSize) * volume.availableBlocks;
    return Ok;
}

// The code of a failed query is replaced by FolderError, leaving ShortTransfer to mean too little
// space. A file exactly as large as the free space passes.
int32_t KDFile::CheckFreeSpace(const char* file, const char* destination)
{
    uint64_t free = 0;
    uint32_t size = 0;
    if (GetFreeSpace(destination, &free) != Ok || GetFileSize(file, &size) != Ok) {
        return FolderError;
    }
    return free < size ? ShortTransfer : Ok;
}

int32_t KDFile::ResizeFile(const char* path, uint32_t size)
{
    if (Empty(path)) {
        return BadArgument;
    }
    FileLock lock;
    // Opened without the truncate flag, so that an existing file keeps its content below the new
    // size.
    int32_t fd = rtos::fs::Open(path, rtos::fs::OpenReadWrite | rtos::fs::OpenCreate, CreatedFilePermissions);
    if (fd < 0) {
        return Mapped(fd);
    }
    int32_t result = Mapped(rtos::fs::FileTruncate(fd, size));
    // Closed even when the resize failed, or the descriptor would leak. The resize error then
    // takes precedence over the close error.
    int32_t closed = Mapped(rtos::fs::Close(fd));
    return result != Ok ? result : closed;
}

int32_t KDFile::RemoveFile(const char* path)
{
    if (Empty(path)) {
        return BadArgument;
    }
    FileLock lock;
    return Mapped(rtos::fs::Unlink(path));
}

int32_t KDFile::RemovePath(const char* path)
{
    if (Empty(path)) {
        return BadArgument;
    }
    rtos::fs::FileStatus status{};
    // Held from the status query to the removal, so that no other operation under the mutex
    // changes the path in between.
    FileLock lock;
    if (int32_t result = rtos::fs::Stat(path, &status)) {
        return Mapped(result);
    }
    switch (status.mode & rtos::fs::ModeTypeMask) {
    case rtos::fs::ModeFile: return Mapped(rtos::fs::Unlink(path));
    // The folder's content is not deleted first, as it is in DeleteFolder.
    case rtos::fs::ModeFolder: return Mapped(rtos::fs::RemoveDirectory(path));
    default: return Failed;
    }
}

int32_t KDFile::Rename(const char* from, const char* to)
{
    if (Empty(from) || Empty(to)) {
        return BadArgument;
    }
    FileLock lock;
    return Mapped(rtos::fs::Rename(from, to));
}

int32_t KDFile::MakeFolder(const char* path)
{
    if (Empty(path)) {
        return BadArgument;
    }
    FileLock lock;
    return Mapped(rtos::fs::MakeDirectory(path, CreatedFolderPermissions));
}

int32_t KDFile::Sync()
{
    return Mapped(rtos::fs::Sync());
}

// Takes no mutex, so another task can follow a copy while CopyFile holds it.
uint8_t KDFile::GetCopyProgress() { return g_copyProgress; }

void KDFile::SetCopyProgress(uint8_t percent) { g_copyProgress = percent; }

// Lists the folder from its first entry again after every callback, because the
// callback may have removed the entry it was given.
int32_t KDFile::WalkFolder(const std::string& path, EntryCallback callback)
{
    // The callback must remove its entry whenever it returns Ok; otherwise the restarted listing
    // meets the same entry again and the walk never ends. The mutex is the caller's duty:
    // DeleteFolder holds it around the whole walk.
    rtos::fs::Directory directory = nullptr;
    if (rtos::fs::OpenDirectory(path.c_str(), &directory) != 0) {
        PrintLine(UnableToOpenFolder + path);
        return FolderError;
    }
    int32_t result = Ok;
    rtos::fs::DirectoryEntry entry{};
    while (result == Ok && rtos::fs::ReadDirectory(directory, &entry) == 1) {
        if (IsDotEntry(entry.name)) {
            continue;
        }
        // The root needs its own case, since Join would turn "/" and "usb" into "//usb".
        std::string child = path == "/" ? std::string("/") + entry.name : Join(path, entry.name);
        // Nothing was changed for such an entry, so the listing just goes on without a restart.
        if (entry.type != rtos::fs::EntryFolder && entry.type != rtos::fs::EntryFile) {
            PrintLine(entry.name + std::string(NotFileOrFolder));
            continue;
        }
        // The content goes before its folder, which must be empty to be removed: for a/b/c the
        // callback gets c first, then b. If something below fails, the callback is not called for
        // the folder.
        if (entry.type == rtos::fs::EntryFolder) {
            result = WalkFolder(child, callback);
        }
        if (result == Ok) {
            result = callback(child, entry.type);
        }
        rtos::fs::CloseDirectory(directory);
        // Tells the code after the loop that nothing is left to close when a failed callback ends
        // the walk.
        directory = nullptr;
        if (result == Ok) {
            if (rtos::fs::OpenDirectory(path.c_str(), &directory) != 0) {
                return FolderError;
            }
            rtos::fs::RewindDirectory(directory);
        }
    }
    if (directory != nullptr) {
        rtos::fs::CloseDirectory(directory);
    }
    return result;
}

// The callback DeleteFolder gives to WalkFolder. It takes no lock itself, and any result but Ok
// stops the walk.
int32_t KDFile::DeleteEntry(const std::string& path, uint8_t type)
{
    if (type == rtos::fs::EntryFile) {
        return rtos::fs::Unlink(path.c_str()) == 0 ? Ok : FolderError;
    }
    if (type == rtos::fs::EntryFolder) {
        return rtos::fs::RemoveDirectory(path.c_str()) == 0 ? Ok : FolderError;
    }
    PrintLine("Unknown entry type!!!");
    return Failed;
}

int32_t KDFile::DeleteFolder(const char* path)
{
    if (Empty(path)) {
        return BadArgument;
    }
    if (IsDotEntry(path)) {
        return FolderError;
    }
    FileLock lock;
    int32_t result = WalkFolder(path, &KDFile::DeleteEntry);
    // The root is emptied but not removed itself. For other paths the removal is tried even after
    // a failed walk, and a failure of either step gives FolderError.
    if (std::strcmp(path, "/") != 0 && rtos::fs::RemoveDirectory(path) != 0) {
        result = FolderError;
    }
    return result == Ok ? Ok : FolderError;
}

int32_t KDFile::CopyFolder(const char* destination, const char* source)
{
    if (Empty(destination) || Empty(source)) {
        return BadArgument;
    }
    if (IsDotEntry(source)) {
        return FolderError;
    }
    // Held until the whole tree is copied, so file operations of other tasks wait that long.
    // MakeFolder, CopyFile and the recursive call take it again from inside the visitor.
    FileLock lock;
    return ForEachEntry(source, [&](const rtos::fs::DirectoryEntry& entry) {
        std::string from = Join(source, entry.name);
        std::string to = Join(destination, entry.name);
        if (entry.type == rtos::fs::EntryFolder) {
            PrintLine(FolderLine + std::string(entry.name));
            // The subfolder has to exist before its content is copied, because CopyFolder does not
            // create its destination. The caller of the outermost copy must likewise provide that
            // folder.
            MakeFolder(to.c_str());
            PrintLine("folder created: " + from + " -> " + to);
            CopyFolder(to.c_str(), from.c_str());
        } else if (entry.type == rtos::fs::EntryFile) {
            CopyFile(to.c_str(), from.c_str());
            PrintLine("file copied   : " + from + " -> " + to);
        } else {
            PrintLine(entry.name + std::string(NotFileOrFolder));
        }
    });
}

int32_t KDFile::ListFolder(const char* path)
{
    if (Empty(path)) {
        return BadArgument;
    }
    FileLock lock;
    return ForEachEntry(path, [](const rtos::fs::DirectoryEntry& entry) {
        if (entry.type == rtos::fs::EntryFolder) {
            PrintLine(FolderLine + std::string(entry.name));
        } else if (entry.type == rtos::fs::EntryFile) {
            PrintLine(FileLine + std::string(entry.name));
        } else {
            PrintLine(entry.name + std::string(NotFileOrFolder));
        }
    });
}

int32_t KDFile::CopyFile(const char* destination, const char* source)
{
    if (Empty(destination) || Empty(source)) {
        return BadArgument;
    }
    FileLock lock;
    rtos::fs::FileStatus status{};
    if (rtos::fs::Stat(source, &status) != 0) {
        return NotOpen;
    }
    // Keeps the permission bits for the copy and drops the file type: 0100644 becomes 0644.
    uint32_t permissions = status.mode & 07777;
    // An existing folder as destination means a copy into it under the source's own name; any
    // other path is taken as the target file itself.
    if (IsFolder(destination)) {
        int32_t result = CheckFreeSpace(source, destination);
        return result == Ok ? CopyFileIntoFolder(destination, source, permissions) : result;
    }
    std::string target = destination;
    // Space is queried on the folder because the target may not exist yet. "/usb/logs/a.txt" gives
    // "/usb/logs/"; keeping the slash makes "/a.txt" give "/" rather than an empty path.
    std::string folder = target.substr(0, target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    int32_t result = CheckFreeSpace(source, folder.c_str());
    return result == Ok ? CopyFileData(destination, source, permissions) : result;
}

int32_t KDFile::CopyFileIntoFolder(const char* folder, const char* source, uint32_t permissions)
{
    if (std::strlen(source) > MaximumPathLength) {
        PrintLine(std::string("KDFile: insufficent memory; source file name ") + source + " too long");
        return FolderError;
    }
    // Copying "/usb/a.txt" into "i:/vol0" gives "i:/vol0/a.txt". The length is checked again on
    // the joined path, where exactly 1024 characters still pass.
    std::string target = Join(folder, FileNamePart(source));
    if (target.size() > MaximumPathLength) {
        PrintLine(std::string("KDFile: insufficent memory; destination path name ") + folder + "/" + source + " too long");
        return FolderError;
    }
    return CopyFileData(target.c_str(), source, permissions);
}

// Relies on CopyFile for the mutex and the space check. The 64 KiB buffer comes from the heap, and
// the non-throwing new turns a shortage into NoMemory.
int32_t KDFile::CopyFileData(const char* destination, const char* source, uint32_t permissions)
{
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[CopyPieceBytes]);
    if (!buffer) {
        return NoMemory;
    }
    int32_t from = rtos::fs::Open(source, rtos::fs::OpenReadOnly, 0);
    int32_t to = rtos::fs::Open(destination, FlagsOfMode(ModeWrite), permissions);
    // One open may have succeeded while the other failed, so each descriptor is closed by its own
    // test.
    if (from < 0 || to < 0) {
        if (from >= 0) {
            rtos::fs::Close(from);
        }
        if (to >= 0) {
            rtos::fs::Close(to);
        }
        return NotOpen;
    }
    // The size serves the progress value alone: the loop copies until a read returns 0. If the
    // query fails, size stays 0 and the percentage is not updated on the way.
    uint32_t size = 0;
    GetFileSize(source, &size);
    g_copyProgress = 0;
    int32_t result = Ok;
    uint64_t copied = 0;
    for (;;) {
        int32_t count = rtos::fs::Read(from, buffer.get(), CopyPieceBytes);
        if (count < 0) {
            PrintLine("KDFile: A reading failure occurred during copy.");
            result = CopyReadFailed;
            break;
        }
        if (count == 0) {
            break;
        }
        // A partial write counts as a failure here, since going on would leave a gap in the copy.
        if (rtos::fs::Write(to, buffer.get(), static_cast<uint32_t>(count)) != count) {
            PrintLine("KDFile: A write failure occurred during copy.");
            result = CopyWriteFailed;
            break;
        }
        copied += static_cast<uint64_t>(count);
        if (size > 0) {
            // For a file of 200000 bytes the four pieces give 32, 65, 98 and 100 percent. The cap
            // keeps the value in range if the file has grown since its size was taken.
            float share = static_cast<float>(copied) / static_cast<float>(size) * 100.0f;
            g_copyProgress = static_cast<uint8_t>(std::min(share, 100.0f));
        }
    }
    // Marks the end of the copy, also after an error; whether it succeeded is told by the result.
    g_copyProgress = 100;
    rtos::fs::Close(from);
    rtos::fs::Close(to);
    return result;
}

int32_t KDFile::ConnectToPjfs()
{
    rtos::Object link = nullptr;
    if (rtos::RequestResource(&link, pjfs::ConnectionName, rtos::ResourceManagerPassword()) != rtos::Success) {
        PrintLine("KDFile : Critical error - request connection to PJFS failed");
        return Failed;
    }
    if (rtos::CreateLink(link, &g_pjfs) != rtos::Success) {
        // A null connection is what makes SendPjfsCommand connect again on its next call.
        g_pjfs = nullptr;
        PrintLine("KDFile : Critical error - unable to link connection to PJFS");
        return Failed;
    }
    return Ok;
}

// The result judges the reply text, not just the exchange: a reply other than the ready state
// gives FolderError, yet reply and replyLength are filled and can be used.
int32_t KDFile::SendPjfsCommand(const char* command, char* reply, int32_t* replyLength)
{
    if (command == nullptr || reply == nullptr || replyLength == nullptr || *replyLength <= 0) {
        return BadArgument;
    }
    if (g_pjfs == nullptr && ConnectToPjfs() != Ok) {
        return Failed;
    }
    // The length comes from strlen, so the command travels without its terminator.
    rtos::Buffer out{const_cast<char*>(command), static_cast<rtos::Value>(std::strlen(command)), 0};
    if (rtos::TimedSynchronousSend(g_pjfs, &out, &PjfsSendTimeout) != rtos::Success) {
        return Failed;
    }
    // Zeroed before the receive so that the text ends after the last byte received, as the string
    // comparison below needs. A 64-byte buffer thus takes at most 63 characters.
    std::memset(reply, 0, static_cast<size_t>(*replyLength));
    // One byte stays zero: the reply carries no terminator of its own.
    rtos::Buffer in{reply, static_cast<rtos::Value>(*replyLength - 1), 0};
    if (rtos::TimedSynchronousReceive(g_pjfs, &in, &PjfsReceiveTimeout) != rtos::Success) {
        return Failed;
    }
    *replyLength = static_cast<int32_t>(in.Transferred);
    return PjfsStateFromName(reply) == PjfsReady ? Ok : FolderError;
}

int32_t KDFile::PjfsStateFromName(const char* reply)
{
    static constexpr struct {
        uint32_t serverState;
        PjfsState state;
    } Known[] = {
        {pjfs::Uninitialized, PjfsUninitialized},
        {pjfs::Initializing, PjfsInitializing},
        {pjfs::Ready, PjfsReady},
        {pjfs::Error, PjfsError},
    };
    // Goes through the server's name table, so the values of PjfsState need not match the server's
    // numbers. Names must match exactly; a null or unknown reply gives PjfsOther.
    for (const auto& known : Known) {
        if (reply != nullptr && std::strcmp(reply, pjfs::StateNames[known.serverState]) == 0) {
            return known.state;
        }
    }
    return PjfsOther;
}

int32_t KDFile::WaitForFileSystemInit()
{
    // Held throughout the wait, so other tasks' operations that need the mutex block until the
    // server is ready.
    FileLock lock;
    rtos::fs::FileStatus root{};
    rtos::fs::Stat("/", &root);
    for (;;) {
        char reply[PjfsReplyBytes];
        int32_t length = PjfsReplyBytes;
        // A failed connection, a missing reply and a state other than ready are all treated alike:
        // pause and ask again, without a limit on the attempts.
        if (SendPjfsCommand(pjfs::StateCommand, reply, &length) == Ok) {
            break;
        }
        rtos::sleep(1);
    }
    PrintLine("KDFile: WaitForFileSystemInit Completed");
    return Ok;
}

// Removes one prefix only: "./a/b" becomes "a/b", but "././a" becomes "./a".
void KDFile::StripDotSlash(std::string& path)
{
    if (path.size() >= 2 && path[0] == '.' && (path[1] == '/' || path[1] == '\\')) {
        path.erase(0, 2);
    }
}

bool KDFile::IsDotEntry(const char* name)
{
    return name != nullptr && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0);
}

// Variant of IsDotEntry for names given by length, which need no terminator.
bool KDFile::IsDotEntryName(const char* name, int32_t length)
{
    return name != nullptr && ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'));
}

// Returns a pointer into path, so it is valid no longer than path is. "i:/vol0/a.txt" and
// "i:a.txt" both give "a.txt", a path without a separator is returned whole, and one that ends in
// a separator gives an empty string.
const char* KDFile::FileNamePart(const char* path)
{
    if (path == nullptr) {
        return nullptr;
    }
    const char* part = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') {
            part = p + 1;
        }
    }
    return part;
}
