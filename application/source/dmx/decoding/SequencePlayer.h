// The sequence player: the task "SequencePlayer" that plays the scenes of a ".seq"
// file into the frame buffer of its KDSequence, waiting each scene's time in steps of
// at most 100 ms and reporting its progress through the sequence's status callback.
// Every operation runs under the player mutex.
#pragma once

#include <cstdint>

#include "dmx/decoding/SequenceFile.h"
#include "framework/tasks/GeneralTask.h"
#include "platform/Kernel.h"
#include "storage/files/KDFile.h"

class KDSequence;

class SequencePlayer : public GeneralTask {
public:
    static constexpr uint32_t Priority = 127;
    static constexpr uint32_t StackBytes = 4096;
    static constexpr uint32_t PathRoom = 100;
    static constexpr uint32_t SetupLines = 19;
    static constexpr uint32_t DefaultSceneMs = 5000;
    // The shortest wait of a scene, one tick of the kernel clock: a repeated sequence
    // of 0 ms scenes must still let the lower tasks run.
    static constexpr uint32_t MinSceneMs = 10;

    explicit SequencePlayer(KDSequence& owner);
    ~SequencePlayer() override;

    // Selects the file and reads its setup; returns the channel count (0 when the
    // file cannot be used).
    uint32_t Load(const char* path, bool repeat, uint32_t firstScene);
    void Start(uint32_t scene);  // 0 keeps the scene number
    void Stop();
    void TogglePause();
    void Rewind();
    bool GetRepeat();
    void SetRepeat(bool repeat);
    uint32_t DmxMode();

    void run() override;

private:
    enum class Search { Found, EndOfFile, Failed };

    void Lock();
    void Unlock();
    void StopLocked();
    void RewindLocked();
    bool ReadSetup();
    bool OpenFile();
    int32_t ReadLine();
    Search ReadScene(uint32_t number, seqfile::Scene& scene);
    void WaitScene(uint32_t scene, uint32_t timeMs);
    bool Playing();

    KDSequence& m_owner;
    rtos::Semaphore m_mutex = nullptr;
    rtos::Semaphore m_wake = nullptr;
    bool m_loaded = false;
    bool m_playing = false;
    bool m_repeat = false;
    bool m_running = true;
    bool m_passPlayed = false;  // a scene was played since the load or the last rewind
    uint32_t m_channels = 0;
    uint32_t m_sceneNumber = 0;
    uint32_t m_scenes = 0;
    uint32_t m_dmxMode = 0;
    char m_path[PathRoom] = {};
    KDFile m_file;
    char m_line[256] = {};
};
