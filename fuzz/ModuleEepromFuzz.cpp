// A module EEPROM image as a hostile or worn module holds it: the input is the bridge
// node's EEPROM (2048 bytes, padded with erased bytes). The simulated node serves it
// over CAN, an image resource loads it through the node's block transfer, and a
// driver takes the pan and tilt calibration offsets from it: whatever the image, the
// offsets it gives are finite and within the calibration range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/bus/GeneralMsg.h"
#include "fuzz/FuzzSupport.h"
#include "kernel/src/at91sam9263_can.h"
#include "messages/ConfMsgs.h"
#include "modules/can/KDBus.h"
#include "modules/can/TResource_CanNodes.h"
#include "modules/can/TResource_Eeprom.h"
#include "modules/drivers/TModule_Base.h"
#include "sim/Board.h"
#include "sim/nodes/NodeConfig.h"

namespace {

constexpr uint32_t Bridge = 0xC000000;
constexpr uint32_t EepromBytes = 0x800;
constexpr int32_t EepromError = 144;
constexpr int ServiceSteps = 2000;

// The driver base's calibration loading, without a module of its own.
class CalibrationProbe : public TModule_Base {
public:
    CalibrationProbe() : TModule_Base(nullptr, "Fuzz driver") {}
    int ConfigureModule() override { return HandlerDone; }
    using TModule_Base::LoadCalibrationPair;

protected:
    int OnOtherState(bool) override { return HandlerDone; }
    int OnCommonInitialization(bool) override { return HandlerDone; }
    int OnMainsAttachAndRun(bool) override { return HandlerDone; }
    int OnErrorFailSafe(bool) override { return HandlerDone; }
};

TResource_CanNode_Base* node = nullptr;
CalibrationProbe* probe = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(false);
    sim::ResetBoard();
    fuzz::InTask([] {
        if (can_init() != rtos::Success) std::abort();
        KDBus::GetInstance()->start(KDBus::Priority, KDBus::StackBytes);
        // Under the bus root, as the bus manager hangs it: the tree holds its reference.
        auto* root = new TResource_Can();
        root->AddRef();
        node = new TResource_CanNode_TORB_Bridge("TORB bridge", Bridge, 1);
        TResource_Base::AddChild(root, node);
        node->start(TResource_CanNode_Base::Priority, TResource_CanNode_Base::StackBytes);
        probe = new CalibrationProbe();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > EepromBytes) return -1;
    std::string image(EepromBytes, '\xFF');
    image.replace(0, size, fuzz::Bytes(data, size));
    fuzz::WriteStateFile("can/node-C000000-eeprom.bin", image);
    std::vector<sim::NodeConfig> nodes;
    if (!sim::FixtureNodeSet("wash", &nodes)) std::abort();
    nodes.resize(1);  // the bridge
    sim::TheBoard().FitNodes(nodes);
    fuzz::InTask([] {
        // An image of its own, serviced here and not by the node's task.
        auto* eeprom = new TResource_Eeprom(node, Bridge, false, EepromBytes);
        eeprom->AddRef();
        for (int step = 0; step < ServiceSteps && eeprom->Service(); ++step) rtos::usleep(1000);
        if (eeprom->IsValid()) {
            PanTiltCalConfMsg calibration;
            double pan = 0.0;
            double tilt = 0.0;
            probe->LoadCalibrationPair(eeprom, EepromError, calibration, 0x805, &calibration.pan.offset, &pan, 0x806,
                                       &calibration.tilt.offset, &tilt);
            for (double offset : {pan, tilt, double{calibration.pan.offset}, double{calibration.tilt.offset}}) {
                if (!std::isfinite(offset) || std::fabs(offset) > TModule_Base::CalibrationLimit) std::abort();
            }
        }
        eeprom->SetEnabled(false);
        eeprom->Release(1);
    });
    fuzz::ClearConsole();
    return 0;
}
