/*
 * Collects the paths of files with a given suffix by walking a folder tree recursively. Both
 * public functions hand over to one walker, ListFiles without a depth limit and ListFilesToDepth
 * with one. Paths are appended to the caller's vector, so those found before a failure stay in it.
 */
#include "storage/files/KDUtilFiles.h"

#include <cstring>

#include "framework/util/KDUtil.h"
#include "platform/FileServer.h"

// KDFile hands out no folder entries, so the listing walks with the file server's
// directory calls.
namespace {

constexpr int32_t NoDepthLimit = -1;

bool isDotEntry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

bool listFolder(const std::string& folder, std::vector<std::string>& files, const std::string& suffix,
                int32_t depth, int32_t maximumDepth)
{
    rtos::fs::Directory directory = nullptr;
    if (rtos::fs::OpenDirectory(folder.c_str(), &directory) != 0) {
        return false;
    }
    ++depth;
    bool result = true;
    rtos::fs::DirectoryEntry entry{};
    while (result && rtos::fs::ReadDirectory(directory, &entry) == 1) {
        const std::string path = folder + "/" + entry.name;
        if (entry.type == rtos::fs::EntryFolder) {
            // depth was raised above, so it is the subfolder's level: with maximumDepth 6, level 6
            // is listed and level 7 is not. Following "." or ".." would walk in circles.
            if (!isDotEntry(entry.name) && (maximumDepth == NoDepthLimit || depth <= maximumDepth)) {
                result = listFolder(path, files, suffix, depth, maximumDepth);
            }
        } else if (KDUtil::EndsWith(entry.name, suffix)) {
            files.push_back(path);
        }
    }
    rtos::fs::CloseDirectory(directory);
    return result;
}

}  // namespace

namespace KDUtil {

bool ListFiles(const std::string& folder, std::vector<std::string>& files, const std::string& suffix)
{
    return listFolder(folder, files, suffix, 0, NoDepthLimit);
}

bool ListFilesToDepth(const std::string& folder, std::vector<std::string>& files, const std::string& suffix,
                      int32_t depth, int32_t maximumDepth)
{
    // A negative maximum becomes 0, the first folder alone, because -1 would mean NoDepthLimit.
    return listFolder(folder, files, suffix, depth, maximumDepth < 0 ? 0 : maximumDepth);
}

}  // namespace KDUtil
