// Reads the golden file of factory defaults: for every message class its family and
// its lines in text format 0, typed by hand rather than taken from the code.
#pragma once

#include <string>
#include <vector>

struct GoldenMessage {
    std::string family;              // "ConfMsg", "CtrlMsg", "StatMsg" or "StorMsg"
    std::string name;                // the class name
    std::vector<std::string> lines;  // "message <name>" and one line per field
};

const std::vector<GoldenMessage>& goldenDefaults();
const GoldenMessage* findGolden(const std::string& name);
