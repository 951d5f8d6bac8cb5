// makeupload: turns a bank file into a firmware upload for the DMX line.
#include <cstdio>
#include <string>

#include "host/ParseOptions.h"
#include "tools/firmware/FirmwareFiles.h"

// Settles the name first, then reads the bank, builds the upload in memory and writes it only if
// its size is accepted. A refused name ends with exit code 2, file and size failures with 1.
int main(int argc, char** argv)
{
    std::string typeText = "1";
    std::string name;
    std::string bankPath;
    std::string output;
    CLI::App app{"Turns BANK into a DMX-line upload file: the synchronisation pattern, the 72-byte\n"
                 "upload header and the payload. The controller saves it as NAME in its bank folder.",
                 "makeupload"};
    app.add_option("--type", typeText, "0: payload stored as it is; 1: payload compressed as a zlib stream (default)")
        ->type_name("0|1")
        ->check(CLI::IsMember({"0", "1"}).description(""));
    app.add_option("--name", name,
                   "the bank's name on the controller (default: BANK's file name; at most 31 printable characters, "
                   "no '/', '\\\\', ':' or \"..\")")
        ->type_name("NAME");
    app.add_option("BANK", bankPath, "the bank file")->type_name("")->required();
    app.add_option("OUTPUT", output, "the upload file to write")->type_name("")->required();
    app.footer("Send it with: dmxsend --firmware OUTPUT");
    if (const int status = ParseOptions(app, argc, argv); status >= 0) return status;
    const unsigned type = typeText == "1" ? 1 : 0;
    if (name.empty()) {
        // Only "/" separates folders here: "out/v110.bank" gives "v110.bank", while a path with
        // backslashes keeps them and is refused below.
        const size_t slash = bankPath.rfind('/');
        name = slash == std::string::npos ? bankPath : bankPath.substr(slash + 1);
    }
    // Names taken from the path are checked as well. BuildUpload would cut a longer name to 31
    // bytes without notice, so the length has to be refused here.
    if (name.size() > 31 || name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) {
        std::fprintf(stderr, "makeupload: the name %s cannot be used on the controller\n", name.c_str());
        return 2;
    }
    firmware_files::Bytes bank;
    if (!firmware_files::ReadFile(bankPath, bank)) {
        std::fprintf(stderr, "makeupload: cannot read %s\n", bankPath.c_str());
        return 1;
    }
    const firmware_files::Bytes upload = firmware_files::BuildUpload(bank, name, type);
    // An empty upload means compression failed. The 32 bytes taken off are the synchronisation
    // pattern, which BuildUpload adds by default; header and payload count towards the limit, and
    // exactly 7,000,000 bytes still pass.
    if (upload.empty() || upload.size() - 32 > 7000000) {
        std::fprintf(stderr, "makeupload: the upload would exceed the 7,000,000 bytes the controller takes\n");
        return 1;
    }
    if (!firmware_files::WriteFile(output, upload)) {
        std::fprintf(stderr, "makeupload: cannot write %s\n", output.c_str());
        return 1;
    }
    // The size printed is that of the file, pattern included.
    std::printf("makeupload: %s: %zu bytes, type %u, name %s\n", output.c_str(), upload.size(), type,
                name.c_str());
    return 0;
}
