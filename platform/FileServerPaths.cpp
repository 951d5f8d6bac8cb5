/*
 * Turns a volume path into a host root folder and a clean path below it, in three steps. MapPath
 * first refuses what no volume takes, then tries the flash prefix, and treats the rest as absolute
 * paths on a mounted stick or the RAM disk. Mounts are compared after normalising, so spelling
 * variants cannot miss one. Errors come back as positive numbers, and out is written only on
 * success.
 */
#include "platform/FileServerPaths.h"

#include "platform/FileServer.h"

namespace rtos::fs {

namespace {

constexpr std::string_view FlashPrefix = "i:/vol0";
constexpr size_t MaximumPath = MaximumPathLength;

// Splits the rest of a path into its components, dropping empty ones and ".".
int32_t Normalise(std::string_view rest, std::string* out)
{
    // "/a//./b/" gives "a/b", and "/" gives an empty string, the root itself.
    out->clear();
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        std::string_view component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        // Refused even where it would stay inside the volume, as in "a/../b", so no component ever
        // has to be taken back.
        if (component == "..") {
            return ErrAccess;
        }
        if (!out->empty()) {
            out->push_back('/');
        }
        out->append(component);
    }
    return 0;
}

// The longest mount point that is the path itself or a folder above it.
const MountEntry* FindMount(std::string_view path, const std::vector<MountEntry>* mounts)
{
    if (mounts == nullptr) {
        return nullptr;
    }
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : *mounts) {
        const std::string& point = entry.mountPoint;
        if (path.substr(0, point.size()) != point) {
            continue;
        }
        // The match must end at a component: "/usb/1/0/0" covers "/usb/1/0/0/x" but not
        // "/usb/1/0/01".
        if (path.size() > point.size() && path[point.size()] != '/') {
            continue;
        }
        // With one mount nested in another, the inner one wins whatever the order of the list.
        if (best == nullptr || point.size() > best->mountPoint.size()) {
            best = &entry;
        }
    }
    return best;
}

}  // namespace

int32_t MapPath(std::string_view path, const VolumeRoots& roots, MappedPath* out)
{
    if (path.empty()) {
        return ErrNoEnt;
    }
    if (path.size() > MaximumPath) {
        return ErrNameTooLong;
    }
    // A view can hold a NUL, at which a C string for a host call would end early.
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
        return ErrAccess;
    }
    std::string relative;
    // The prefix must end the path or be followed by a slash, so "i:/vol01" falls through to
    // ErrNxIO.
    if (path.substr(0, FlashPrefix.size()) == FlashPrefix &&
        (path.size() == FlashPrefix.size() || path[FlashPrefix.size()] == '/')) {
        int32_t error = Normalise(path.substr(FlashPrefix.size()), &relative);
        if (error != 0) {
            return error;
        }
        out->kind = VolumeKind::Flash;
        out->root = roots.flash;
        out->relative = std::move(relative);
        return 0;
    }
    if (path[0] != '/') {
        // Another drive or volume ("c:/x", "i:/vol1/x"), or a relative path.
        return path.find(':') != std::string_view::npos ? ErrNxIO : ErrAccess;
    }
    int32_t error = Normalise(path, &relative);
    if (error != 0) {
        return error;
    }
    std::string absolute = "/" + relative;
    if (const MountEntry* mount = FindMount(absolute, roots.mounts)) {
        out->kind = VolumeKind::Usb;
        out->root = mount->hostFolder;
        // The extra 1 skips the slash after the mount point. For the mount point itself that start
        // would lie past the end and substr would throw, hence the size check.
        out->relative = absolute.size() > mount->mountPoint.size() ? absolute.substr(mount->mountPoint.size() + 1) : "";
        return 0;
    }
    out->kind = VolumeKind::RamDisk;
    out->root = roots.ramDisk;
    out->relative = std::move(relative);
    return 0;
}

}  // namespace rtos::fs
