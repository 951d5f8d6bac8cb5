/*
 * Builds the simulated board and carries register accesses to its models. A driver calls
 * hw::Read32 or hw::Write32, TheBoard supplies the single board, Decode finds the model that
 * claims the address, and the model gets the offset from its own base. In the other direction a
 * PIO line change runs UpdateInterruptLines, which passes changed levels to the kernel. The board
 * owns the models it creates, while m_peripherals and the cache m_decoded hold bare pointers, so
 * both must be kept in step with what exists.
 */
#include "sim/Board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "platform/DriverServices.h"
#include "platform/HostSettings.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"
#include "sim/chip/UsartRegisters.h"

namespace sim {

namespace {
std::unique_ptr<Board> theBoard;
const char* const PioNames[5] = {"PIOA", "PIOB", "PIOC", "PIOD", "PIOE"};
}  // namespace

Board::Board(const std::string& stateDirectory)
    : m_aic("AIC", chip::AicBase, chip::AicRegionSize),
      m_rtt0("RTT0", chip::Rtt0Base, 0x10),
      m_pit("PIT", chip::PitBase, 0x10),
      m_wdt("WDT", chip::WdtBase, 0x10),
      m_rtt1("RTT1", chip::Rtt1Base, 0x10),
      m_spi0("SPI0", chip::Spi0Base, 0x100),
      m_spi1("SPI1", chip::Spi1Base, 0x100)
{
    std::filesystem::create_directories(stateDirectory);
    for (uint32_t port = 0; port < chip::PioCount; ++port) {
        m_pio[port] = std::make_unique<PioController>(PioNames[port], chip::PioBase[port]);
        // The callback is registered while the later ports are still null, which is why
        // UpdateInterruptLines tests each pointer.
        m_pio[port]->OnLineChange([this] { UpdateInterruptLines(); });
        m_peripherals.push_back(m_pio[port].get());
    }
    for (Peripheral* peripheral : std::initializer_list<Peripheral*>{
             &m_pmc, &m_rstc, &m_shdwc, &m_aic, &m_rtt0, &m_pit, &m_wdt, &m_rtt1, &m_spi0, &m_spi1}) {
        m_peripherals.push_back(peripheral);
    }
    // The EEPROM takes a reference to port B, so the loop over the ports has to come first.
    m_eeprom = std::make_unique<Eeprom24LC16>(*m_pio[1], EepromSdaPin, EepromSclPin, stateDirectory + "/eeprom.bin");
    m_nand = std::make_unique<NandFlash>(stateDirectory + "/nand.bin");
    m_stateDirectory = stateDirectory;
    // The bus comes before its controller, whose constructor attaches itself to it.
    m_canBus = std::make_unique<CanBus>();
    m_can = std::make_unique<CanController>(*m_canBus, m_pmc);
    m_peripherals.push_back(m_can.get());
    AttachDmxPorts();
}

// USART1 on PIOD (TXD PD0, driver enable PD7, vector 13) and USART2 (TXD PD2, driver
// enable PD5, vector 14), each on a DMX line of its own.
void Board::AttachDmxPorts()
{
    const Usart::Wiring wiring[2] = {{13, m_pio[3].get(), 0, 7}, {14, m_pio[3].get(), 2, 5}};
    const uint32_t bases[2] = {chip::Usart1Base, chip::Usart2Base};
    const char* const names[2] = {"USART1", "USART2"};
    for (int i = 0; i < 2; ++i) {
        // The clock is passed as a function, so the USART can ask for the present rate instead of
        // keeping the one at construction.
        m_dmxUsart[i] = std::make_unique<Usart>(names[i], bases[i], wiring[i], [this] { return m_pmc.MasterClockHz(); });
        m_dmxUsart[i]->Connect(&m_dmxLine[i]);
        m_peripherals.push_back(m_dmxUsart[i].get());
    }
}

Board::~Board()
{
    // Nodes and controller refer to the bus and go before it; the controller's destructor still
    // calls Detach on it.
    m_nodes.clear();
    m_can.reset();
}

bool Board::FitModules(const char* nodeSet)
{
    std::vector<NodeConfig> configs;
    // An unknown name returns before FitNodes, so the nodes already fitted stay.
    if (!FixtureNodeSet(nodeSet, &configs)) return false;
    FitNodes(configs);
    return true;
}

void Board::FitNodes(const std::vector<NodeConfig>& configs)
{
    // The old set is destroyed before the new one is built, so two sets never share the bus or the
    // state folder. Pointers obtained from Node or Display are invalid afterwards.
    m_nodes.clear();
    for (const NodeConfig& config : configs) {
        if (config.type == DisplayNodeType) {
            m_nodes.push_back(std::make_unique<DisplayNode>(*m_canBus, config, m_stateDirectory));
        } else {
            m_nodes.push_back(std::make_unique<ModuleNode>(*m_canBus, config, m_stateDirectory));
        }
    }
}

DisplayNode* Board::Display()
{
    for (auto& node : m_nodes) {
        // The cast relies on FitNodes building a DisplayNode for exactly this type.
        if (node->Config().type == DisplayNodeType) return static_cast<DisplayNode*>(node.get());
    }
    return nullptr;
}

ModuleNode* Board::Node(uint32_t base)
{
    for (auto& node : m_nodes) {
        if (node->Config().base == base) return node.get();
    }
    return nullptr;
}

void Board::Attach(Peripheral& peripheral)
{
    m_peripherals.push_back(&peripheral);
    std::fill(std::begin(m_decoded), std::end(m_decoded), Decoded{});
}

void Board::Detach(Peripheral& peripheral)
{
    m_peripherals.erase(std::remove(m_peripherals.begin(), m_peripherals.end(), &peripheral), m_peripherals.end());
    // A cached entry would otherwise let Decode return the detached model.
    std::fill(std::begin(m_decoded), std::end(m_decoded), Decoded{});
}

Peripheral* Board::Decode(uint32_t address)
{
    // The slot is the word address modulo 64, so registers 0x100 bytes apart share one and
    // displace each other. Comparing the full address keeps such a pair apart. Misses are not
    // cached.
    Decoded& decoded = m_decoded[(address >> 2) % DecodedEntries];
    if (decoded.peripheral != nullptr && decoded.address == address) return decoded.peripheral;
    for (Peripheral* peripheral : m_peripherals) {
        if (peripheral->Claims(address)) {
            decoded = Decoded{address, peripheral};
            return peripheral;
        }
    }
    return nullptr;
}

void Board::FitLink(uint32_t port, uint32_t inputPin, uint32_t drivingPin)
{
    PioController& pio = *m_pio[port];
    auto follow = [&pio, inputPin, drivingPin] {
        if (pio.Drives(drivingPin)) {
            pio.SetWire(inputPin, pio.Output(drivingPin));
        } else {
            pio.ReleaseWire(inputPin);
        }
    };
    pio.OnLevelChange(follow);
    // The callback only acts on later changes, so the input pin is given its present state once
    // here.
    follow();
}

void Board::UpdateInterruptLines()
{
    // Levels are gathered per vector before any is reported, because three ports share vector 9:
    // if PIOC drops while PIOE is still raised, raised[9] stays true and the kernel hears nothing.
    bool raised[10] = {};
    for (uint32_t port = 0; port < chip::PioCount; ++port) {
        if (m_pio[port] && m_pio[port]->LineRaised()) raised[PioVector[port]] = true;
    }
    for (uint32_t vector : {7u, 8u, 9u}) {
        if (raised[vector] != m_lineRaised[vector]) {
            m_lineRaised[vector] = raised[vector];
            rtos::SetInterruptLine(vector, raised[vector]);
        }
    }
}

Board& TheBoard()
{
    if (!theBoard) [[unlikely]] theBoard = std::make_unique<Board>(rtos::host::StateDirectory());
    return *theBoard;
}

void ResetBoard()
{
    // The old board is destroyed first; a plain assignment would build the new one on the same
    // files while the old one still existed. References to the old board or its models end here.
    theBoard.reset();
    theBoard = std::make_unique<Board>(rtos::host::StateDirectory());
}

}  // namespace sim

namespace hw {

namespace {
// Never returns, so the callers may use the peripheral pointer after their null check.
[[noreturn]] void Unclaimed(const char* access, uint32_t address)
{
    std::fprintf(stderr, "sim: %s of register 0x%08X, which no peripheral model claims\n", access, address);
    std::abort();
}
}  // namespace

uint32_t Read32(uint32_t address)
{
    sim::Peripheral* peripheral = sim::TheBoard().Decode(address);
    if (peripheral == nullptr) Unclaimed("read", address);
    return peripheral->Read(address - peripheral->Base());
}

void Write32(uint32_t address, uint32_t value)
{
    sim::Peripheral* peripheral = sim::TheBoard().Decode(address);
    if (peripheral == nullptr) Unclaimed("write", address);
    peripheral->Write(address - peripheral->Base(), value);
}

}  // namespace hw
