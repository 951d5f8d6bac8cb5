// The one path mapper of the file servers: turns a path of the volumes into a host
// folder (the volume's root) and a path below it. Paths come from outside (bank
// files, USB sticks, name files), so this is where they are kept inside their
// volume: ".." components, backslashes and NUL bytes are refused here, and the
// calls resolve the rest beneath the root without following a link out of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtos::fs {

enum class VolumeKind { Flash, RamDisk, Usb };

struct MountEntry {
    std::string mountPoint;  // "/usb/1/0/0"
    std::string hostFolder;  // the medium's root folder on the host
};

struct VolumeRoots {
    std::string flash;    // host folder of "i:/vol0"
    std::string ramDisk;  // host folder of "/"
    const std::vector<MountEntry>* mounts = nullptr;
};

struct MappedPath {
    VolumeKind kind = VolumeKind::RamDisk;
    std::string root;      // host folder of the volume (or of the medium)
    std::string relative;  // normalised path below root; empty for the root itself
};

// 0, or the error number: ErrNxIO for an unknown volume ("c:/x", "i:/vol1"),
// ErrAccess for a refused component, ErrNoEnt for an empty path, ErrNameTooLong.
int32_t MapPath(std::string_view path, const VolumeRoots& roots, MappedPath* out);

}  // namespace rtos::fs
