// The simulated display/keypad node: a module node (announcement, versions, EEPROM)
// that also holds the display's table of 463 user-interface parameters.
//  - a data frame of 4 bytes on 0x210000 + i is the controller's new value of entry i;
//    values 223 (show error id v) and 224 (remove error id v, 160 all) are commands
//    on the error list in entries 171 to 190, which the node then reports;
//  - a remote request on 0x220000 + i is answered with entry i;
//  - Press (i, v) is a user changing entry i on the keys: the node takes the value and
//    sends it on 0x220000 + i.
// The settings part of the table (entries below the error list) lives in a file
// below the state folder, as the display keeps its settings over a power cycle; a
// fresh node starts from the display's factory values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/nodes/ModuleNode.h"

namespace sim {

inline constexpr uint16_t DisplayNodeType = 0x2000;

class DisplayNode : public ModuleNode {
public:
    static constexpr uint32_t Entries = 463;
    static constexpr uint32_t ToDisplay = 0x210000;    // controller's values
    static constexpr uint32_t FromDisplay = 0x220000;  // the display's changes and reads of them
    static constexpr uint32_t FirstError = 171;
    static constexpr uint32_t ErrorSlots = 20;
    static constexpr int32_t NoError = 160;
    static constexpr uint32_t ShowError = 223;
    static constexpr uint32_t RemoveError = 224;

    DisplayNode(CanBus& bus, const NodeConfig& config, const std::string& stateDirectory);

    void FrameReceived(const BusFrame& frame) override;

    // A key press that sets entry index to value; an index of 463 or more is sent as it is.
    void Press(uint32_t index, int32_t value);
    // A remote request on 0x210000 + index: the display asks for the controller's copy.
    void AskController(uint32_t index);

    int32_t Param(uint32_t index) const { return index < Entries ? m_params[index] : 0; }
    // Values taken from the controller, counted per entry.
    uint32_t Received(uint32_t index) const { return index < Entries ? m_taken[index] : 0; }
    // Further error-list commands are not taken (a display that hangs on its list).
    bool ignoreErrorCommands = false;
    // Reads of the table are not answered (a display still booting).
    bool silentTable = false;

private:
    void Take(uint32_t index, int32_t value);
    void OnErrorCommand(uint32_t command, int32_t id);
    void Report(uint32_t index);
    void Save() const;

    std::array<int32_t, Entries> m_params{};
    std::array<uint32_t, Entries> m_taken{};
};

}  // namespace sim
