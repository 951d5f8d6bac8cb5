/*
 * Parses the golden text file line by line into one record per message and keeps the result for
 * the whole run, so that lookups by name can hand out pointers that stay valid.
 */
#include "tests/messages/GoldenDefaults.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::vector<GoldenMessage> load()
{
    std::vector<GoldenMessage> result;
    std::ifstream file(MESSAGES_GOLDEN_DIR "/defaults.txt");
    EXPECT_TRUE(file.is_open()) << "golden file missing";
    std::string family;
    std::string line;
    GoldenMessage* current = nullptr;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            current = nullptr;
        } else if (line.rfind("family ", 0) == 0) {
            family = line.substr(7);
            current = nullptr;
        } else if (line.rfind("message ", 0) == 0) {
            result.push_back({family, line.substr(8), {line}});
            // The pointer holds only until the next push_back, which may move the records; that
            // branch sets it anew at once.
            current = &result.back();
        } else if (current != nullptr) {
            current->lines.push_back(line);
        } else {
            ADD_FAILURE() << "field line outside a message: " << line;
        }
    }
    return result;
}

}  // namespace

const std::vector<GoldenMessage>& goldenDefaults()
{
    // Loaded on the first call only, so a missing file is reported once and leaves the list empty.
    static const std::vector<GoldenMessage> messages = load();
    return messages;
}

const GoldenMessage* findGolden(const std::string& name)
{
    for (const GoldenMessage& message : goldenDefaults()) {
        if (message.name == name) {
            return &message;
        }
    }
    return nullptr;
}
