/*
 * Adds a table of display parameters to a module node. FrameReceived picks out the frames of the
 * two table ranges and leaves the rest to ModuleNode. Values from the controller and from key
 * presses both end in Take, which stores them and saves the settings part when something changed.
 * The error list inside the table changes through commands, and each changed slot is reported
 * back.
 */
#include "sim/nodes/DisplayNode.h"

#include <fstream>

#include "platform/HostFiles.h"

namespace sim {

namespace {

constexpr uint32_t NodeMask = 0x1FF00000;
constexpr uint32_t RangeMask = 0xF0000;
constexpr uint32_t IndexMask = 0xFFFF;

struct FactoryValue {
    uint32_t index;
    int32_t value;
};

// The display's factory settings: the values the controller's factory settings show
// as (DMX address 1, personality 1, dimmer curve 1, linked zoom/focus 2, lamp off
// and reset over DMX on, shortcuts on, display mode 1, intensity 100 % as 40, gobo
// slots 5 to 9, no bank file chosen).
constexpr FactoryValue Factory[] = {
    {20, 1}, {21, 1}, {31, 1}, {32, 2}, {34, 1}, {35, 1}, {36, 1}, {38, 1}, {39, 40}, {43, 5}, {44, 9}, {248, -1},
};

int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

DisplayNode::DisplayNode(CanBus& bus, const NodeConfig& config, const std::string& stateDirectory)
    : ModuleNode(bus, config, stateDirectory)
{
    // Factory values go in first and saved ones over them. Entry 248 lies above the saved part, so
    // it starts at -1 each time.
    for (const FactoryValue& entry : Factory) m_params[entry.index] = entry.value;
    for (uint32_t slot = 0; slot < ErrorSlots; ++slot) m_params[FirstError + slot] = NoError;
    std::ifstream in(FilePath("params"), std::ios::binary);
    // Read into a separate array, so a file that is too short leaves the factory values whole.
    std::array<int32_t, FirstError> saved{};
    if (in.read(reinterpret_cast<char*>(saved.data()), sizeof saved)) {
        std::copy(saved.begin(), saved.end(), m_params.begin());
    }
}

// Whole or not at all: a table cut short by a kill would start the display from its
// factory values, which then win over the controller's settings.
void DisplayNode::Save() const
{
    rtos::host::ReplaceFile(FilePath("params"), m_params.data(), FirstError * sizeof(int32_t));
}

void DisplayNode::FrameReceived(const BusFrame& frame)
{
    // With base 0x200000, id 0x2100DF gives range 0x10000 (ToDisplay) and index 0xDF = 223, the
    // show command.
    uint32_t range = frame.id & ~NodeMask & RangeMask;
    bool table = (frame.id & NodeMask) == Config().base && (range == ToDisplay - Config().base || range == FromDisplay - Config().base);
    if (!table) {
        ModuleNode::FrameReceived(frame);
        return;
    }
    // Table frames bypass ModuleNode::FrameReceived, so the silent fault has to be tested here as
    // well.
    if (faults.silent) return;
    uint32_t index = frame.id & IndexMask;
    if (index >= Entries) return;
    if (range == FromDisplay - Config().base) {
        if (frame.remote && !silentTable) Report(index);
        return;
    }
    if (frame.remote || frame.length != 4) return;
    int32_t value = Le32(frame.data);
    // Counts repeated values and error commands too, even those then ignored.
    ++m_taken[index];
    if (index == ShowError || index == RemoveError) {
        OnErrorCommand(index, value);
        return;
    }
    Take(index, value);
}

void DisplayNode::Take(uint32_t index, int32_t value)
{
    // The controller may repeat a value; only a real change to a saved entry rewrites the file.
    bool changed = m_params[index] != value;
    m_params[index] = value;
    if (changed && index < FirstError) Save();
}

// Entry index on 0x220000 + index.
void DisplayNode::Report(uint32_t index)
{
    uint8_t data[4];
    uint32_t value = static_cast<uint32_t>(m_params[index]);
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
    Reply(Config().base | FromDisplay | index, data, 4);
}

// Showing takes the first free slot. The list is searched again for each slot, so with 5 in slot
// 0, showing 7 fills slot 1 and slot 2 already finds it shown. A full list drops the new id.
// Removing frees slots in place without moving the others up, and id 160 frees every used slot.
void DisplayNode::OnErrorCommand(uint32_t command, int32_t id)
{
    if (ignoreErrorCommands) return;
    int32_t* list = &m_params[FirstError];
    for (uint32_t slot = 0; slot < ErrorSlots; ++slot) {
        bool changed = false;
        if (command == ShowError) {
            bool shown = false;
            for (uint32_t other = 0; other < ErrorSlots; ++other) shown = shown || list[other] == id;
            if (!shown && list[slot] == NoError) {
                list[slot] = id;
                changed = true;
            }
        } else if (list[slot] != NoError && (id == NoError || list[slot] == id)) {
            list[slot] = NoError;
            changed = true;
        }
        if (changed) Report(FirstError + slot);
    }
}

void DisplayNode::Press(uint32_t index, int32_t value)
{
    // Goes straight to Take, so Received does not count key presses.
    if (index < Entries) Take(index, value);
    BusFrame frame;
    frame.id = Config().base | FromDisplay | index;
    frame.length = 4;
    for (int i = 0; i < 4; ++i) frame.data[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    Queue(frame, 0);
}

void DisplayNode::AskController(uint32_t index)
{
    BusFrame frame;
    frame.id = Config().base | ToDisplay | index;
    // An answer comes back as a data frame on this same id and is stored by Take.
    frame.remote = true;
    frame.length = 4;
    Queue(frame, 0);
}

}  // namespace sim
