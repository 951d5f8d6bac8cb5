// The application's one way to the file systems: the flash volume "i:/vol0", the
// RAM-disk root "/" and USB sticks below "/usb". A small file object plus path
// operations; every call returns a result code (0 success, the codes below). All
// file-server calls are serialised by one global, re-entrant file mutex.
#pragma once

#include <cstdint>
#include <string>

class KDFile {
public:
    enum Result : int32_t {
        Ok = 0,
        FolderError = 1,       // folder cannot be opened or removed, space query failed, "." or ".."
        Busy = 2,              // EBUSY
        Failed = 6,            // any other failure, also no connection to the flash server
        BadArgument = 9,       // empty path, missing buffer, zero length, mode above 7, EFAULT
        AlreadyOpen = 16,
        NotOpen = 17,          // also: the source of a copy is missing or cannot be opened
        PermissionDenied = 18, // EPERM, EACCES
        NoDevice = 19,         // Open with an empty path, ENXIO
        NoMemory = 20,         // ENOMEM, EFBIG
        AlreadyExists = 21,    // EEXIST
        CopyReadFailed = 22,
        CopyWriteFailed = 23,
        ShortTransfer = 24,    // fewer bytes than asked; not enough free space for a copy
        EndOfFile = 25,
    };

    // Open modes 0..7: read-write and create always, plus these bits.
    enum Mode : int32_t { ModePlain = 0, ModeTruncate = 1, ModeAppend = 2, ModeExclusive = 4 };
    static constexpr int32_t ModeRead = ModePlain;       // how readers open
    static constexpr int32_t ModeWrite = ModeTruncate;   // how writers open

    // States of the flash file-system server (PjfsStateFromName).
    enum PjfsState : int32_t { PjfsUninitialized = 0, PjfsInitializing = 1, PjfsReady = 2, PjfsError = 3, PjfsOther = 4 };

    static constexpr int32_t ReadBufferBytes = 64;
    static constexpr uint32_t CopyPieceBytes = 65536;

    explicit KDFile(bool buffered = false);
    ~KDFile();
    KDFile(const KDFile&) = delete;
    KDFile& operator=(const KDFile&) = delete;

    int32_t Open(const char* path, int32_t mode);
    bool IsOpen() const { return m_fd >= 0; }
    int32_t Close();
    // length: in the bytes asked, out the bytes transferred.
    int32_t Write(const void* buffer, int32_t* length);
    int32_t WriteAll(const void* buffer, int32_t length);
    int32_t Read(void* buffer, int32_t* length);
    int32_t ReadAll(void* buffer, int32_t length);
    // One byte for the line readers: Read's result (EndOfFile once the file has ended).
    int32_t ReadByte(char* byte);
    // Appends bytes to line until the delimiter (not stored).
    int32_t ReadLine(std::string& line, char delimiter = '\n');
    // Zero-fills buffer and stores up to maximum bytes before the delimiter.
    int32_t ReadText(char* buffer, int32_t maximum, char delimiter = '\n');
    int32_t Seek(int32_t offset);
    int32_t SeekFromEnd(int32_t offset);
    int32_t SeekFromCurrent(int32_t offset);
    int32_t Tell(uint32_t* position);
    int32_t GetSize(uint32_t* size);
    int32_t Truncate(uint32_t size);

    static bool IsFile(const char* path);
    static bool IsFolder(const char* path);
    static int32_t GetFileSize(const char* path, uint32_t* size);
    static int32_t GetFreeSpace(const char* path, uint64_t* bytes);
    static int32_t CheckFreeSpace(const char* file, const char* destination);
    static int32_t ResizeFile(const char* path, uint32_t size);
    static int32_t RemoveFile(const char* path);
    static int32_t RemovePath(const char* path);
    static int32_t Rename(const char* from, const char* to);
    static int32_t MakeFolder(const char* path);
    static int32_t DeleteFolder(const char* path);
    static int32_t CopyFolder(const char* destination, const char* source);
    static int32_t CopyFile(const char* destination, const char* source);
    static int32_t ListFolder(const char* path);
    static int32_t Sync();
    static uint8_t GetCopyProgress();
    static void SetCopyProgress(uint8_t percent);

    // Returns once the flash file-system server reports "PJFS_Ready" (always 0).
    static int32_t WaitForFileSystemInit();
    // 0 when the reply is the ready state, 1 another state, 6 no connection or no reply.
    static int32_t SendPjfsCommand(const char* command, char* reply, int32_t* replyLength);
    static int32_t PjfsStateFromName(const char* reply);

    static int32_t ErrorFromErrno(int32_t errorNumber);
    // The file server's open flags of a mode 0..7; -1 for any other mode.
    static int32_t FlagsOfMode(int32_t mode);

    static void StripDotSlash(std::string& path);
    static bool IsDotEntry(const char* name);
    static bool IsDotEntryName(const char* name, int32_t length);
    static const char* FileNamePart(const char* path);

private:
    void ResetReadBuffer() { m_bufferPosition = m_bufferFill = 0; }
    int32_t ResyncReadBuffer();
    int32_t Reposition(int64_t offset, int32_t whence);

    static int32_t CopyFileIntoFolder(const char* folder, const char* source, uint32_t permissions);
    static int32_t CopyFileData(const char* destination, const char* source, uint32_t permissions);
    using EntryCallback = int32_t (*)(const std::string& path, uint8_t type);
    static int32_t WalkFolder(const std::string& path, EntryCallback callback);
    static int32_t DeleteEntry(const std::string& path, uint8_t type);
    static int32_t ConnectToPjfs();

    int32_t m_fd = -1;
    bool m_buffered;
    int32_t m_bufferPosition = 0;
    int32_t m_bufferFill = 0;
    char m_readBuffer[ReadBufferBytes];
};
