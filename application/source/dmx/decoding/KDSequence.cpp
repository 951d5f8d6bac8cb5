/*
 * Turns a request for a light sequence into calls on the one player task. A request passes through
 * SetSequencePlayer, which handles pause and stop at once, builds the file path for a play
 * request, and then either adjusts the current sequence or loads and starts another. The type and
 * number of the last started sequence are kept in the instance to tell these cases apart.
 * StartPlayer must have run first, since without a player a request just posts a default status.
 */
#include "dmx/decoding/KDSequence.h"

#include <cstdio>
#include <cstring>

#include "dmx/decoding/SequencePlayer.h"
#include "framework/tasks/KDLock.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/SingletonLock.h"
#include "messages/ConfMsgs.h"
#include "messages/StatMsgs.h"
#include "platform/Console.h"
#include "platform/Tasks.h"

namespace {

constexpr uint32_t ActionPlay = 0;
constexpr uint32_t ActionStop = 1;
constexpr uint32_t ActionPause = 2;

const char* const Folders[2] = {"i:/vol0/data/app/sequence/ControlModeExt", "i:/vol0/data/app/sequence/ControlMode4Ray"};
const char* const Names[6] = {"/STANDALONE", "/TESTSEQUENCE_ALL", "/TESTSEQUENCE_PT", "/TESTSEQUENCE_EFFECT",
                              "/RDM_IDENTIFY", "/Sequence"};

}  // namespace

// The lock covers both the test and the creation, so two tasks calling for the first time still
// get one object.
KDSequence* KDSequence::Instance()
{
    static KDSequence* instance = nullptr;
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) instance = new KDSequence();
    return instance;
}

void KDSequence::StartPlayer()
{
    if (m_player == nullptr) {
        m_player = new SequencePlayer(*this);
        m_player->start(SequencePlayer::Priority, SequencePlayer::StackBytes);
    }
}

int KDSequence::CallStatusCallback(int32_t status, uint32_t scene, uint32_t scenes, uint32_t channels,
                                   uint32_t duration, uint32_t elapsed, const char* text, uint32_t kind,
                                   uint32_t dmxMode)
{
    if (m_statusCallback == nullptr) return 1;
    m_statusCallback(status, scene, scenes, channels, duration, elapsed, text, kind, dmxMode);
    return 0;
}

bool GetSequenceFilename(KDSequence*, char* path, uint32_t fourRay, uint32_t type, uint32_t number)
{
    path[0] = '\0';
    if (fourRay > 1 || type < 1 || type > 6 || (type == 6 && number == 0)) return false;
    // Twice the room of the caller's buffer, so a path that is too long shows up in the length
    // test below instead of being cut to fit.
    char built[200];
    if (type == 6) {
        // With fourRay 1, type 6 and number 12 the path ends in ControlMode4Ray/Sequence12.seq.
        std::snprintf(built, sizeof built, "%s%s%u.seq", Folders[fourRay], Names[5], number);
    } else {
        std::snprintf(built, sizeof built, "%s%s.seq", Folders[fourRay], Names[type - 1]);
    }
    if (std::strlen(built) >= SequencePlayer::PathRoom) {
        rtos::ConsolePrintf("KDSequence:GetSequenceFilename: Error - File name to long\n");
        return false;
    }
    std::strncpy(path, built, SequencePlayer::PathRoom);
    path[SequencePlayer::PathRoom - 1] = '\0';
    return true;
}

void SetSequencePlayer(KDSequence* sequence, uint32_t type, uint32_t action, uint8_t number, bool repeat)
{
    SequenceStatMsg status;
    TheDatabase.getLatest(status);
    SequencePlayer* player = sequence != nullptr ? sequence->Player() : nullptr;
    if (player == nullptr) {
        rtos::ConsolePrintf("SerCom: Error - no instance of sequence player \n");
        status.setDefault();
        status.post();
        return;
    }
    // Pause and stop come before the file name is built, so they work whatever type and number the
    // request carries.
    if (action == ActionPause) {
        player->TogglePause();
        return;
    }
    if (action == ActionStop) {
        player->Stop();
        return;
    }
    ComDmxConfMsg conf;
    TheDatabase.getLatest(conf);
    char path[SequencePlayer::PathRoom];
    if (!GetSequenceFilename(sequence, path, static_cast<uint32_t>(conf.m_dmxFourRay), type, number)) {
        player->Stop();
        rtos::ConsolePrintf("KDSequence:SetSequencePlayer: Invalid sequence no or file name %s\n", path);
        return;
    }
    rtos::ConsolePrintf("KDSequence:SetSequencePlayer: File selected: %s\n", path);
    if (action != ActionPlay) {
        player->Stop();
        return;
    }
    // Only a sequence that is playing with the other repeat setting, or is paused, goes on here.
    // One that is stopped, or playing with the same setting, falls through to Load and begins
    // again at scene 1.
    if (type == sequence->m_currentType && number == sequence->m_currentNumber) {
        if (status.m_PlayStatus == KDSequence::Playing && player->GetRepeat() != repeat) {
            player->SetRepeat(repeat);
            return;
        }
        if (status.m_PlayStatus == KDSequence::Paused) {
            player->Start(0);
            return;
        }
    }
    const uint32_t channels = player->Load(path, repeat, 1);
    if (seqfile::ValidChannelCount(channels)) {
        rtos::usleep(10000);
        // 0 keeps the scene number 1 that Load has set.
        player->Start(0);
        sequence->m_currentType = type;
        sequence->m_currentNumber = number;
    } else {
        rtos::ConsolePrintf("SerCom: Sequence Player not started. NOT correct number of channels\n");
        player->Stop();
    }
}
