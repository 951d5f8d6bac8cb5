// Sequence files played through the player: a user can put any file in the sequence
// folders. The first byte picks repeat (bit 0); the rest is the file, played as
// sequence 1 for two seconds of fixture time, then stopped. A player that spins or
// a search without end never gives the clock back and ends as a time-out.
#include <cstddef>
#include <cstdint>

#include "dmx/decoding/KDSequence.h"
#include "dmx/decoding/SequencePlayer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Emulation.h"

namespace {

KDSequence* sequence = nullptr;

void OnFrame(uint32_t)
{
    uint8_t bytes[50];
    sequence->FrameBuffer().read(bytes);
    sequence->FrameBuffer().arm();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(true);
    fuzz::InTask([] {
        sequence = KDSequence::Instance();
        sequence->FrameBuffer().setCallback(OnFrame);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool repeat = (data[0] & 1) != 0;
    fuzz::WriteStateFile("flash/vol0/data/app/sequence/ControlModeExt/Sequence1.seq", fuzz::Bytes(data + 1, size - 1));
    fuzz::InTask([repeat] { SetSequencePlayer(sequence, 6, 0, 1, repeat); });
    rtos::emulation::RunFor(2.0);
    fuzz::InTask([] {
        SetSequencePlayer(sequence, 6, 1, 1, false);
        // The same request again must load the file anew.
        sequence->m_currentType = 0;
    });
    fuzz::ClearConsole();
    return 0;
}
