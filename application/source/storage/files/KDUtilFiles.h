// The KDUtil helpers that work on files: folder listings and the unpacking of
// compressed files. They sit with the file layer rather than with the rest of KDUtil
// in framework because they use KDFile, and framework links below storage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KDUtil {

// Appends folder + "/" + name of every file below folder (all levels) whose name ends
// with suffix (KDUtil::EndsWith). False when the folder or a folder below it cannot
// be opened; the listing stops there.
bool ListFiles(const std::string& folder, std::vector<std::string>& files, const std::string& suffix);
// As ListFiles, with subfolders listed only down to maximumDepth levels below the
// first call's folder; the first call passes depth 0. Deeper folders are skipped.
bool ListFilesToDepth(const std::string& folder, std::vector<std::string>& files, const std::string& suffix,
                      int32_t depth, int32_t maximumDepth);

// Unpacks source into destination. The source holds a 10-byte header, the unpacked
// size as hexadecimal ASCII digits (ended by the first other character), and then a
// zlib stream, of at most 10,000,000 unpacked bytes (a bank, the largest file the
// system stores). 0 on success; 1 for any failure, and then the destination is as
// it was: the file is written under the destination's name + ".new" and renamed.
int32_t UnZip(const std::string& source, const std::string& destination);

}  // namespace KDUtil
