// makebank: builds a bank file from an application folder and its project descriptor.
#include <cstdio>
#include <string>
#include <vector>

#include "host/ParseOptions.h"
#include "tools/firmware/FirmwareFiles.h"

// Gathers all items in memory before the output is opened, so a missing descriptor or image leaves
// an existing output file untouched. OUTPUT is best kept outside FOLDER, because a later run would
// pack it as one more item. Failures after option parsing give exit code 1.
int main(int argc, char** argv)
{
    std::string descriptor;
    std::string folder;
    std::string output;
    CLI::App app{"Builds a bank file of the controller from FOLDER: the project descriptor first\n"
                 "(FOLDER/ProjectDescriptorFile.xml, or FILE), then every folder and file below\n"
                 "FOLDER. The application image the descriptor names (bin/BaseFileName.BaseFileExtension)\n"
                 "is wrapped with the image header (signature, length, check values) unless it has one.",
                 "makebank"};
    app.add_option("--descriptor", descriptor, "take the project descriptor from FILE")->type_name("FILE");
    app.add_option("FOLDER", folder, "the application folder")->type_name("")->required();
    app.add_option("OUTPUT.bank", output, "the bank file to write")->type_name("")->required();
    // A negative status means carry on; zero or more is the exit code to end with. An omitted
    // descriptor stays empty, which selects the one in FOLDER.
    if (const int status = ParseOptions(app, argc, argv); status >= 0) return status;
    std::vector<firmware_files::BankItem> items;
    std::string error;
    if (!firmware_files::BankItemsFromFolder(folder, descriptor, items, error)) {
        std::fprintf(stderr, "makebank: %s\n", error.c_str());
        return 1;
    }
    if (!firmware_files::WriteFile(output, firmware_files::BuildBank(items))) {
        std::fprintf(stderr, "makebank: cannot write %s\n", output.c_str());
        return 1;
    }
    // The count includes the descriptor and the folder entries, but not the checksum record.
    std::printf("makebank: %s: %zu entries\n", output.c_str(), items.size());
    return 0;
}
