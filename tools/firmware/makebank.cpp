// makebank: builds a bank file from an application folder and its project descriptor.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/firmware/FirmwareFiles.h"

namespace {

const char Usage[] =
    "Usage: makebank [--descriptor FILE] FOLDER OUTPUT.bank\n"
    "Builds a bank file of the controller from FOLDER: the project descriptor first\n"
    "(FOLDER/ProjectDescriptorFile.xml, or FILE), then every folder and file below\n"
    "FOLDER. The application image the descriptor names (bin/BaseFileName.BaseFileExtension)\n"
    "is wrapped with the image header (signature, length, check values) unless it has one.\n"
    "  --descriptor FILE  take the project descriptor from FILE\n"
    "  --help             show this text\n";

}  // namespace

int main(int argc, char** argv)
{
    std::string descriptor;
    std::string positional[2];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--descriptor") == 0 && i + 1 < argc) {
            descriptor = argv[++i];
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
    std::vector<firmware_files::BankItem> items;
    std::string error;
    if (!firmware_files::BankItemsFromFolder(positional[0], descriptor, items, error)) {
        std::fprintf(stderr, "makebank: %s\n", error.c_str());
        return 1;
    }
    if (!firmware_files::WriteFile(positional[1], firmware_files::BuildBank(items))) {
        std::fprintf(stderr, "makebank: cannot write %s\n", positional[1].c_str());
        return 1;
    }
    std::printf("makebank: %s: %zu entries\n", positional[1].c_str(), items.size());
    return 0;
}
