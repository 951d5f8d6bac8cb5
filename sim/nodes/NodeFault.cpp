/*
 * Turns a text such as 0xC000000:stalled-fan:1:5 into a misbehaviour of one simulated node. A
 * table of kinds drives parsing, help text and effect alike, so a new row brings its own usage
 * line and argument checks. Parsing must succeed first, since the later steps use the stored kind
 * as a table index without checking it. The check against a node set then catches a base, sensor
 * or fan that the set lacks, and applying the fault sets a knob on the node at once or schedules a
 * timed event on it.
 */
#include "sim/nodes/NodeFault.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace sim {

namespace {

struct Arg {
    const char* name;
    double low;
    double high;
    bool whole;
    double fallback;  // when an optional argument is left out
    const char* what;
};

// Finite because Number refuses infinite values; a fault without an end passes infinity to
// SilenceLater itself.
constexpr double Forever = 1e9;
constexpr Arg From{"FROM", 0, Forever, false, 0, "seconds, 0 or more"};
constexpr Arg Seconds{"SECONDS", 0, Forever, false, 0, "seconds, 0 or more"};
constexpr Arg Bytes{"BYTES", 1, 8, true, 1, "a whole number from 1 to 8"};
constexpr Arg Sector{"SECTOR", 0, 65535, true, 0, "a whole number from 0 to 65535"};
constexpr Arg Sensor{"SENSOR", 1, 16, true, 0, "a whole number from 1 to 16"};
constexpr Arg Celsius{"CELSIUS", -3000, 3000, false, 0, "degrees from -3000 to 3000"};
constexpr Arg Fan{"FAN", 1, 16, true, 0, "a whole number from 1 to 16"};

// At `after` seconds from now: at once when that is now, so that nothing sees the node before.
template <typename Action>
void At(ModuleNode& node, double after, Action action)
{
    if (after <= 0) {
        action();
    } else {
        node.Later(after, action);
    }
}

// Arguments are positional: the first `required` must be given, the rest may be left out from the
// right. Unused places in `args` are null and end the list, so a kind with three arguments has no
// terminator and loops must also stop at 3.
struct Kind {
    const char* name;
    const Arg* args[3];
    int required;
    const char* meaning;
    void (*apply)(ModuleNode& node, const double* args);
};

// A parsed fault keeps its row's position here, and `apply` finds its values in the order of the
// row's argument list.
const Kind Kinds[] = {
    {"silent", {&From}, 0, "sends nothing from FROM on (default 0: from the start)",
     [](ModuleNode& node, const double* a) { node.SilenceLater(a[0], std::numeric_limits<double>::infinity()); }},
    {"silent-window", {&From, &Seconds}, 2, "sends nothing from FROM for SECONDS",
     [](ModuleNode& node, const double* a) { node.SilenceLater(a[0], a[1]); }},
    {"short-answers", {&Bytes}, 0, "answers every read BYTES bytes short (default 1)",
     [](ModuleNode& node, const double* a) { node.faults.lengthError = static_cast<int>(a[0]); }},
    {"changing-version", {}, 0, "reports a higher application revision at each read",
     [](ModuleNode& node, const double*) { node.faults.versionChanges = true; }},
    {"stuck-sector", {&Sector}, 1, "never advances past flash sector SECTOR when programming it",
     [](ModuleNode& node, const double* a) { node.faults.stuckSector = static_cast<int>(a[0]); }},
    {"temperature", {&Sensor, &Celsius, &From}, 2,
     "temperature sensor SENSOR (1 the node's own, 2 and up its board sensors) reads CELSIUS from FROM on",
     [](ModuleNode& node, const double* a) {
         // Sensor 1 becomes 0xFF, the node's own; sensor 2 becomes board index 0, sensor 3 index
         // 1.
         const uint8_t index = a[0] == 1 ? 0xFF : static_cast<uint8_t>(a[0] - 2);
         const double celsius = a[1];
         // The values are captured as copies because the action may run long after the argument
         // array is gone.
         At(node, a[2], [&node, index, celsius] { node.SetTemperature(index, celsius); });
     }},
    {"stalled-fan", {&Fan, &From}, 1, "fan FAN (1 and up) turns no more from FROM on: speed 0",
     [](ModuleNode& node, const double* a) {
         const uint8_t index = static_cast<uint8_t>(a[0] - 1);
         At(node, a[1], [&node, index] { node.SetFanSpeed(index, 0); });
     }},
};

// Brackets nest, since a later optional argument can't be given without the earlier ones:
// temperature gives "temperature:SENSOR:CELSIUS[:FROM]".
std::string Usage(const Kind& kind)
{
    std::string usage = kind.name;
    std::string closing;
    for (int i = 0; i < 3 && kind.args[i] != nullptr; ++i) {
        if (i >= kind.required) {
            usage += '[';
            closing += ']';
        }
        usage += ':';
        usage += kind.args[i]->name;
    }
    return usage + closing;
}

// Keeps empty fields, so a trailing colon counts as an argument given but empty, which Number
// refuses rather than replacing by the default.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool Number(const std::string& text, const Arg& arg, double* value, std::string* why)
{
    char* end = nullptr;
    const double parsed = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // The empty test comes first because `end` is still null then. The finite test is needed for
    // NaN, which passes both range comparisons.
    if (text.empty() || *end != '\0' || !std::isfinite(parsed) || parsed < arg.low || parsed > arg.high ||
        (arg.whole && parsed != std::floor(parsed))) {
        *why = std::string(arg.name) + " \"" + text + "\" is not " + arg.what;
        return false;
    }
    *value = parsed;
    return true;
}

}  // namespace

std::string NodeFaultKinds()
{
    std::string text;
    for (const Kind& kind : Kinds) {
        std::string usage = Usage(kind);
        // Pads to column 36 so the meanings line up, with at least two spaces after a longer
        // usage.
        usage.resize(std::max<size_t>(usage.size() + 2, 36), ' ');
        if (!text.empty()) text += '\n';
        text += usage + kind.meaning;
    }
    return text;
}

// On failure `fault` may be partly filled, even with kind -1, so it is usable only after a true
// return.
bool ParseNodeFault(const std::string& text, NodeFault* fault, std::string* why)
{
    std::vector<std::string> fields = Split(text);
    if (fields.size() < 2) {
        *why = "\"" + text + "\" is not BASE:KIND[:ARGS]";
        return false;
    }
    const std::string& base = fields[0];
    const size_t digits = base.rfind("0x", 0) == 0 || base.rfind("0X", 0) == 0 ? 2 : 0;
    char* end = nullptr;
    const unsigned long value = base.size() > digits ? std::strtoul(base.c_str() + digits, &end, 16) : 0;
    // The size test guards the null `end`. Signs are refused because strtoul would accept them,
    // and the mask allows only bits 28-20: 0xC100000 passes, 0xC100001 does not.
    if (base.size() <= digits || *end != '\0' || base[digits] == '-' || base[digits] == '+' || value > 0x1FF00000 ||
        (value & 0xFFFFF) != 0) {
        *why = "BASE \"" + base + "\" is not a node base in hexadecimal, such as 0xC100000";
        return false;
    }
    fault->base = static_cast<uint32_t>(value);
    fault->kind = -1;
    for (int i = 0; i < static_cast<int>(std::size(Kinds)); ++i) {
        if (fields[1] == Kinds[i].name) fault->kind = i;
    }
    if (fault->kind < 0) {
        *why = "unknown KIND \"" + fields[1] + "\"; the kinds:";
        for (const Kind& kind : Kinds) *why += std::string(" ") + kind.name;
        return false;
    }
    const Kind& kind = Kinds[fault->kind];
    int total = 0;
    while (total < 3 && kind.args[total] != nullptr) ++total;
    const int given = static_cast<int>(fields.size()) - 2;
    if (given < kind.required || given > total) {
        *why = std::string(kind.name) + " takes " + Usage(kind);
        return false;
    }
    // Runs over the declared arguments, not just the given ones, so `apply` finds defaults in
    // place: temperature:2:80 yields 2, 80 and 0.
    for (int i = 0; i < total; ++i) {
        fault->args[i] = kind.args[i]->fallback;
        if (i < given && !Number(fields[2 + i], *kind.args[i], &fault->args[i], why)) {
            *why = std::string(kind.name) + ": " + *why;
            return false;
        }
    }
    return true;
}

bool CheckNodeFault(const NodeFault& fault, const std::vector<NodeConfig>& nodes, std::string* why)
{
    char base[16];
    std::snprintf(base, sizeof base, "0x%07X", fault.base);
    for (const NodeConfig& node : nodes) {
        if (node.base != fault.base) continue;
        const Kind& kind = Kinds[fault.kind];
        // Compares addresses, so the limit holds for any kind whose first argument is this very
        // Sensor object. The added 1 is the node's own sensor: three board sensors allow 1 to 4.
        if (kind.args[0] == &Sensor && fault.args[0] > node.temperatures + 1) {
            *why = std::string("the node at ") + base + " has temperature sensors 1 to " +
                   std::to_string(node.temperatures + 1);
            return false;
        }
        if (kind.args[0] == &Fan && fault.args[0] > node.fans) {
            *why = std::string("the node at ") + base + " has " +
                   (node.fans == 0 ? "no fans" : "fans 1 to " + std::to_string(node.fans));
            return false;
        }
        return true;
    }
    *why = std::string("no module node at ") + base;
    return false;
}

void ApplyNodeFault(const NodeFault& fault, ModuleNode& node)
{
    Kinds[fault.kind].apply(node, fault.args);
}

}  // namespace sim
