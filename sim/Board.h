// The simulated main controller board: the chip's peripherals at their addresses, the
// 24LC16 on PB4 (SDA) and PB5 (SCL), the NAND flash, and the optional wire links of
// the boot-pin configuration. One board exists at a time, created on first use with
// its files below the state folder; tests replace it with a fresh one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/memory/Eeprom24LC16.h"
#include "sim/memory/NandFlash.h"
#include "sim/chip/PioController.h"
#include "sim/chip/PowerManagement.h"
#include "sim/chip/RegisterFile.h"
#include "sim/chip/ResetController.h"
#include "sim/can/CanBus.h"
#include "sim/can/CanController.h"
#include "sim/nodes/DisplayNode.h"
#include "sim/nodes/ModuleNode.h"
#include "sim/chip/Usart.h"
#include "sim/dmx/DmxLine.h"

namespace sim {

class Board {
public:
    // The interrupt vectors of the PIO controllers' lines (PIOC, PIOD and PIOE share one).
    static constexpr uint32_t PioVector[5] = {7, 8, 9, 9, 9};
    static constexpr uint32_t EepromSdaPin = 4;
    static constexpr uint32_t EepromSclPin = 5;

    explicit Board(const std::string& stateDirectory);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    PioController& Pio(uint32_t port) { return *m_pio[port]; }
    PowerManagement& Pmc() { return m_pmc; }
    ResetController& Rstc() { return m_rstc; }
    ShutdownController& Shdwc() { return m_shdwc; }
    RegisterFile& Aic() { return m_aic; }
    RegisterFile& Spi(uint32_t index) { return index == 0 ? m_spi0 : m_spi1; }
    RegisterFile& Watchdog() { return m_wdt; }
    RegisterFile& RealTimeTimer(uint32_t index) { return index == 0 ? m_rtt0 : m_rtt1; }
    Eeprom24LC16& Eeprom() { return *m_eeprom; }
    NandFlash& Nand() { return *m_nand; }
    // The USARTs of the DMX ports 2 and 3 (USART1 and USART2) and the line each is on.
    Usart& DmxUsart(uint32_t port) { return *m_dmxUsart[port == 3 ? 1 : 0]; }
    DmxLine& DmxLineOf(uint32_t port) { return m_dmxLine[port == 3 ? 1 : 0]; }

    // The CAN bus with the chip's controller on it, and the module nodes fitted to it
    // from a fixture's node set ("wash", "dx", "none"; false for another name).
    CanBus& Bus() { return *m_canBus; }
    CanController& Can() { return *m_can; }
    bool FitModules(const char* nodeSet);
    // Fits these nodes instead (tests that change a node set).
    void FitNodes(const std::vector<NodeConfig>& configs);
    ModuleNode* Node(uint32_t base);
    // The display/keypad node of the fitted set, or none.
    DisplayNode* Display();
    const std::vector<std::unique_ptr<ModuleNode>>& Nodes() const { return m_nodes; }

    // Further models (serial ports, CAN controller) claim their windows here.
    void Attach(Peripheral& peripheral);
    void Detach(Peripheral& peripheral);
    Peripheral* Decode(uint32_t address);

    // A wire between two pins of one port: while the driving pin is a PIO output, the
    // other pin sees its level.
    void FitLink(uint32_t port, uint32_t inputPin, uint32_t drivingPin);

private:
    void UpdateInterruptLines();
    void AttachDmxPorts();

    std::unique_ptr<PioController> m_pio[5];
    PowerManagement m_pmc;
    ResetController m_rstc;
    ShutdownController m_shdwc;
    RegisterFile m_aic;
    RegisterFile m_rtt0;
    RegisterFile m_pit;
    RegisterFile m_wdt;
    RegisterFile m_rtt1;
    RegisterFile m_spi0;
    RegisterFile m_spi1;
    std::unique_ptr<Eeprom24LC16> m_eeprom;
    std::unique_ptr<NandFlash> m_nand;
    std::unique_ptr<CanBus> m_canBus;
    std::unique_ptr<CanController> m_can;
    std::vector<std::unique_ptr<ModuleNode>> m_nodes;
    std::string m_stateDirectory;
    DmxLine m_dmxLine[2];
    std::unique_ptr<Usart> m_dmxUsart[2];
    std::vector<Peripheral*> m_peripherals;
    // Addresses decoded lately, so that a driver polling a register does not walk
    // the models each time; emptied whenever a model comes or goes.
    struct Decoded {
        uint32_t address = 0;
        Peripheral* peripheral = nullptr;
    };
    static constexpr uint32_t DecodedEntries = 64;
    Decoded m_decoded[DecodedEntries];
    bool m_lineRaised[10] = {};
};

// The board in use, created on first use below rtos::host::StateDirectory().
Board& TheBoard();
// Discards the board and creates a fresh one from the files below the state folder.
void ResetBoard();

}  // namespace sim
