// makeupload: turns a bank file into a firmware upload for the DMX line.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/firmware/FirmwareFiles.h"

namespace {

const char Usage[] =
    "Usage: makeupload [--type 0|1] [--name NAME] BANK OUTPUT\n"
    "Turns BANK into a DMX-line upload file: the synchronisation pattern, the 72-byte\n"
    "upload header and the payload. The controller saves it as NAME in its bank folder.\n"
    "  --type 0   payload stored as it is\n"
    "  --type 1   payload compressed as a zlib stream (default)\n"
    "  --name     the bank's name on the controller (default: BANK's file name;\n"
    "             at most 31 printable characters, no '/', '\\\\', ':' or \"..\")\n"
    "  --help     show this text\n"
    "Send it with: dmxsend --firmware OUTPUT\n";

}  // namespace

int main(int argc, char** argv)
{
    unsigned type = 1;
    std::string name;
    std::string positional[2];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--type") == 0 && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value != "0" && value != "1") {
                std::fputs(Usage, stderr);
                return 2;
            }
            type = value == "1" ? 1 : 0;
        } else if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            name = argv[++i];
        } else if (argv[i][0] != '-' && count < 2) {
            positional[count++] = argv[i];
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (count != 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (name.empty()) {
        const size_t slash = positional[0].rfind('/');
        name = slash == std::string::npos ? positional[0] : positional[0].substr(slash + 1);
    }
    if (name.size() > 31 || name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) {
        std::fprintf(stderr, "makeupload: the name %s cannot be used on the controller\n", name.c_str());
        return 2;
    }
    firmware_files::Bytes bank;
    if (!firmware_files::ReadFile(positional[0], bank)) {
        std::fprintf(stderr, "makeupload: cannot read %s\n", positional[0].c_str());
        return 1;
    }
    const firmware_files::Bytes upload = firmware_files::BuildUpload(bank, name, type);
    if (upload.empty() || upload.size() - 32 > 7000000) {
        std::fprintf(stderr, "makeupload: the upload would exceed the 7,000,000 bytes the controller takes\n");
        return 1;
    }
    if (!firmware_files::WriteFile(positional[1], upload)) {
        std::fprintf(stderr, "makeupload: cannot write %s\n", positional[1].c_str());
        return 1;
    }
    std::printf("makeupload: %s: %zu bytes, type %u, name %s\n", positional[1].c_str(), upload.size(), type,
                name.c_str());
    return 0;
}
