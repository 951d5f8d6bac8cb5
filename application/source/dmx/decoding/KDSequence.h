// The sequence source of the decoder: the frame buffer that the player writes each
// scene into, the current sequence and the status callback, and SetSequencePlayer,
// the one entry for requests. One instance.
#pragma once

#include <cstdint>

#include "framework/util/DoubleBuffer50.h"

class SequencePlayer;

class KDSequence {
public:
    // Status kinds of the callback: every field, the play status, the scene and
    // elapsed time.
    enum : uint32_t { StatusFull = 0, StatusPlay = 1, StatusScene = 2 };
    // Play status values of SequenceStatMsg.
    enum : int32_t { Playing = 0, Stopped = 1, Paused = 2 };

    using StatusCallback = void (*)(int32_t status, uint32_t scene, uint32_t scenes, uint32_t channels,
                                    uint32_t duration, uint32_t elapsed, const char* text, uint32_t kind,
                                    uint32_t dmxMode);

    // The instance, made on first use; it plays only once StartPlayer was called.
    static KDSequence* Instance();
    // Creates and starts the player task, once; the start-up calls it.
    void StartPlayer();

    DoubleBuffer50& FrameBuffer() { return m_frameBuffer; }
    SequencePlayer* Player() const { return m_player; }
    void SetStatusCallback(StatusCallback callback) { m_statusCallback = callback; }
    // 1 when no callback is installed, else 0.
    int CallStatusCallback(int32_t status, uint32_t scene, uint32_t scenes, uint32_t channels, uint32_t duration,
                           uint32_t elapsed, const char* text, uint32_t kind, uint32_t dmxMode);

    uint32_t m_currentType = 0;
    uint32_t m_currentNumber = 0;

private:
    KDSequence() = default;

    DoubleBuffer50 m_frameBuffer;
    StatusCallback m_statusCallback = nullptr;
    SequencePlayer* m_player = nullptr;
};

// The file of a sequence: folder by four-ray, name by type; false for an invalid
// request or a path of 100 characters or more.
bool GetSequenceFilename(KDSequence* sequence, char* path, uint32_t fourRay, uint32_t type, uint32_t number);
void SetSequencePlayer(KDSequence* sequence, uint32_t type, uint32_t action, uint8_t number, bool repeat);
