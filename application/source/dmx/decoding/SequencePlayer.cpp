/*
 * Plays a sequence file on a task of its own while other tasks steer it. Load reads the setup,
 * Start sets m_playing and releases m_wake, and run then takes one scene after another: it finds
 * the scene in the file, reports it, writes its values to the owner's frame buffer and waits out
 * its time. The scene number, the flags and the open file are shared between run and the callers
 * and are guarded by m_mutex. A complete setup must have been loaded before Start has an effect.
 */
#include "dmx/decoding/SequencePlayer.h"

#include <algorithm>
#include <cstring>

#include "dmx/decoding/KDSequence.h"
#include "framework/errors/IntegrityError.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

namespace {
constexpr uint32_t WaitStepMs = 100;
constexpr const char* NoText = "No text...";
}  // namespace

SequencePlayer::SequencePlayer(KDSequence& owner) : GeneralTask("SequencePlayer"), m_owner(owner)
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_mutex));
    // The count begins at 0, so run blocks until the first Start.
    reportIntegrityError(rtos::CreateSemaphore(0, &m_wake));
}

SequencePlayer::~SequencePlayer()
{
    rtos::CloseSemaphore(m_mutex);
    rtos::CloseSemaphore(m_wake);
}

// The mutex is a binary semaphore and not recursive: a method that holds it must call the Locked
// variants, as a second Lock would block for good.
void SequencePlayer::Lock()
{
    rtos::SynchronousReceive(m_mutex, nullptr);
}

void SequencePlayer::Unlock()
{
    rtos::ReleaseSemaphore(m_mutex);
}

uint32_t SequencePlayer::Load(const char* path, bool repeat, uint32_t firstScene)
{
    Lock();
    std::strncpy(m_path, path, PathRoom);
    m_path[PathRoom - 1] = '\0';
    const bool usable = std::strlen(path) <= PathRoom && KDFile::IsFile(m_path);
    // Closing the old file matters here, because OpenFile keeps a file that is already open and
    // would read on in it under the new path.
    StopLocked();
    if (!usable) {
        rtos::ConsolePrintf("Cannot start sequence player! Reason: File %s does not exist...\n", path);
        Unlock();
        return 0;
    }
    m_scenes = 0;
    m_sceneNumber = firstScene;
    m_channels = 0;
    m_repeat = repeat;
    m_loaded = false;
    m_dmxMode = 0;
    m_passPlayed = false;
    m_loaded = ReadSetup();
    // Stays 0 when no Channels line was read, which the caller refuses as an invalid count.
    const uint32_t channels = m_channels;
    Unlock();
    return channels;
}

bool SequencePlayer::OpenFile()
{
    if (m_file.IsOpen()) return true;
    if (m_file.Open(m_path, KDFile::ModeRead) == KDFile::Ok) return true;
    m_file.Close();
    return false;
}

// One line of at most 255 characters into m_line, its carriage return removed.
int32_t SequencePlayer::ReadLine()
{
    const int32_t result = m_file.ReadText(m_line, sizeof m_line - 1, '\n');
    m_line[sizeof m_line - 1] = '\0';
    seqfile::StripCarriageReturn(m_line);
    return result;
}

bool SequencePlayer::ReadSetup()
{
    if (!OpenFile()) {
        rtos::ConsolePrintf("SequencePlayer: Unable to open file at setup\n");
        return false;
    }
    bool channels = false;
    bool scenes = false;
    bool mode = false;
    bool valid = false;
    // The three keys may come in any order, and reading stops as soon as all are found. The setup
    // is valid without DmxMode if the 19 lines run out first; the end of the file before that
    // refuses it.
    for (uint32_t line = 0; line < SetupLines && !(channels && scenes && mode); ++line) {
        const int32_t result = ReadLine();
        if (result == KDFile::EndOfFile) {
            rtos::ConsolePrintf("SequencePlayer: Could not get the setup from file! \n");
            m_file.Seek(0);
            return false;
        }
        if (result != KDFile::Ok) break;
        seqfile::SetupLine setup;
        if (!seqfile::ParseSetupLine(m_line, setup)) continue;
        switch (setup.key) {
        case seqfile::SetupKey::Channels:
            m_channels = setup.value;
            channels = true;
            break;
        case seqfile::SetupKey::Scenes:
            m_scenes = setup.value;
            scenes = true;
            break;
        case seqfile::SetupKey::DmxMode:
            m_dmxMode = setup.value;
            mode = true;
            break;
        default: break;
        }
    }
    valid = channels && scenes;
    // Back to the top for ReadScene, which passes over the setup lines because they do not begin
    // with a digit.
    m_file.Seek(0);
    return valid;
}

void SequencePlayer::Start(uint32_t scene)
{
    Lock();
    if (m_loaded) {
        if (scene != 0) m_sceneNumber = scene;
        m_playing = true;
        rtos::ReleaseSemaphore(m_wake);
    }
    Unlock();
}

// Needs the mutex held. The callback runs under it too, so it must not call a locking method of
// the player. m_loaded is kept, so a later Start plays the same file from scene 1.
void SequencePlayer::StopLocked()
{
    m_playing = false;
    m_sceneNumber = 1;
    m_file.Close();
    m_owner.CallStatusCallback(KDSequence::Stopped, 0, m_scenes, m_channels, 0, 0, NoText, KDSequence::StatusFull,
                               m_dmxMode);
}

void SequencePlayer::Stop()
{
    Lock();
    StopLocked();
    Unlock();
}

void SequencePlayer::TogglePause()
{
    Lock();
    m_playing = !m_playing;
    m_owner.CallStatusCallback(KDSequence::Paused, 0, 0, 0, 0, 0, nullptr, KDSequence::StatusPlay, m_dmxMode);
    Unlock();
}

void SequencePlayer::RewindLocked()
{
    m_file.Seek(0);
    m_sceneNumber = 1;
    m_playing = true;
    m_passPlayed = false;
}

void SequencePlayer::Rewind()
{
    Lock();
    RewindLocked();
    Unlock();
}

bool SequencePlayer::GetRepeat()
{
    Lock();
    const bool repeat = m_repeat;
    Unlock();
    return repeat;
}

void SequencePlayer::SetRepeat(bool repeat)
{
    Lock();
    m_repeat = repeat;
    Unlock();
}

uint32_t SequencePlayer::DmxMode()
{
    Lock();
    const uint32_t mode = m_dmxMode;
    Unlock();
    return mode;
}

bool SequencePlayer::Playing()
{
    Lock();
    const bool playing = m_playing;
    Unlock();
    return playing;
}

// Reads on from where the last scene was found. A larger number than the one wanted
// goes back to the start of the file once; after that one pass the end of the file
// ends the search, so a missing scene cannot keep it (and the mutex) for ever.
SequencePlayer::Search SequencePlayer::ReadScene(uint32_t number, seqfile::Scene& scene)
{
    if (!OpenFile()) return Search::Failed;
    bool rewound = false;
    for (;;) {
        const int32_t result = ReadLine();
        if (result == KDFile::EndOfFile) {
            if (rewound) return Search::Failed;
            // The end without a rewind is the normal end of a pass, as when scene 4 is wanted
            // after the last scene 3.
            return Search::EndOfFile;
        }
        if (result != KDFile::Ok) return Search::Failed;
        seqfile::Scene parsed;
        if (!seqfile::ParseSceneLine(m_line, m_channels, parsed)) continue;
        if (parsed.number == number) {
            scene = parsed;
            return Search::Found;
        }
        // With scenes 1, 2 and 4 in the file and 3 wanted, reading 4 causes the one rewind; the
        // second pass runs to the end and gives Failed.
        if (parsed.number > number && !rewound) {
            rewound = true;
            m_file.Seek(0);
        }
    }
}

// Called without the mutex, since Playing takes it. 250 ms are waited as 100, 100 and 50, so a
// stop or pause is noticed after one step at most.
void SequencePlayer::WaitScene(uint32_t scene, uint32_t timeMs)
{
    uint32_t elapsed = 0;
    if (timeMs == 0) {
        rtos::usleep(MinSceneMs * 1000);
    }
    while (timeMs != 0 && Playing()) {
        m_owner.CallStatusCallback(KDSequence::Playing, scene, 0, 0, 0, elapsed, nullptr, KDSequence::StatusScene, 0);
        const uint32_t step = std::min(timeMs, WaitStepMs);
        rtos::usleep(step * 1000);
        timeMs -= step;
        elapsed += step;
    }
    m_owner.CallStatusCallback(KDSequence::Playing, scene, 0, 0, 0, elapsed, nullptr, KDSequence::StatusScene, 0);
}

void SequencePlayer::run()
{
    while (m_running) {
        rtos::SynchronousReceive(m_wake, nullptr);
        while (Playing()) {
            Lock();
            seqfile::Scene scene;
            scene.timeMs = DefaultSceneMs;
            const Search search = ReadScene(m_sceneNumber, scene);
            if (search != Search::Found) {
                // A pass that played nothing would rewind for ever without a wait.
                if (search == Search::EndOfFile && m_repeat && m_sceneNumber != 0 && m_passPlayed) {
                    RewindLocked();
                } else {
                    StopLocked();
                }
                Unlock();
                continue;
            }
            m_owner.CallStatusCallback(KDSequence::Playing, m_sceneNumber, m_scenes, m_channels, scene.timeMs, 0,
                                       scene.text, KDSequence::StatusFull, m_dmxMode);
            // Copied because a Stop during the wait sets m_sceneNumber back to 1.
            const uint32_t number = m_sceneNumber;
            ++m_sceneNumber;
            m_passPlayed = true;
            // Released before the wait, so that Stop and the other calls get in while a scene is
            // shown.
            Unlock();
            m_owner.FrameBuffer().write(scene.values, scene.count);
            WaitScene(number, scene.timeMs);
        }
    }
}
