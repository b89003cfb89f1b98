/*
 * Drives a real recording of desktop audio through a Session and judges it by reading the finished
 * WAV back. An optional test tone is opened first and set off right after recording starts, so
 * seconds in the tone and in the take nearly line up and its silent gap can be looked for at fixed
 * times. The project is then saved, the session destroyed and the project opened again to see what
 * survived. A last part uses a Recorder directly, without a session, to see that the program's own
 * tone stays out. The steps share the take's path, the project file and one pass flag.
 */
#include "selftest/checks/SystemSoundCheck.h"

#include "engine/devices/LoopbackRecorder.h"
#include "engine/model/Edit.h"
#include "engine/model/TransportControl.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/checks/SystemSoundCheckTone.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionSystemSound.h"
#include "selftest/feature/UiDriving.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
/** RMS (as gain) of channel 0 of a WAV take over [start, start + length); 0 when unreadable or empty. */
double rmsOfFile (const juce::File& file, double start, double length)
{
    juce::WavAudioFormat wav;
    // The reader owns the released stream; the true flag has the stream deleted as well if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || reader->sampleRate <= 0)
        return 0.0;
    const auto first = (juce::int64) (start * reader->sampleRate);
    // The window is cut to what the file still holds, and one starting past the end gives 0
    // frames. At 48000 Hz, start 0.4 and length 0.3 read 14400 frames from frame 19200.
    const auto count = (int) std::min<juce::int64> ((juce::int64) (length * reader->sampleRate),
                                                    std::max<juce::int64> (0, reader->lengthInSamples - first));
    if (count <= 0)
        return 0.0;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, count);
    reader->read (&buffer, 0, count, first, true, true);
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    return std::sqrt (sum / count);
}

// Frames divided by rate; 0 for an unreadable file, which then fails the lower bounds the callers
// set.
double fileSeconds (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->sampleRate > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
}

juce::String laneSource (const Session& s, int lane)
{
    const auto& lanes = s.getModel().lanes;
    // A missing lane gives its own text because an empty string is a real answer here: a lane with
    // no desktop audio source.
    return juce::isPositiveAndBelow (lane, (int) lanes.size()) ? lanes[(size_t) lane].systemSound : juce::String ("(no lane)");
}

/** The test tone of TOLVA_FAKE_SYSTEM_SOUND, opened; null (with a plain line) when not asked for or refused. */
std::unique_ptr<SystemSoundTone> openTestTone()
{
    if (! juce::SystemStats::getEnvironmentVariable ("TOLVA_FAKE_SYSTEM_SOUND", {}).isNotEmpty())
        return {};

    // With both left at 0 no frame falls inside the gap, so the tone runs unbroken.
    double gapStart = 0.0, gapLength = 0.0;
    const auto gap = juce::SystemStats::getEnvironmentVariable ("TOLVA_FAKE_SYSTEM_GAP", {});
    if (gap.isNotEmpty() && ! SystemSoundTone::parseGap (gap, gapStart, gapLength))
        SelfTest::printLine ("TOLVA_FAKE_SYSTEM_GAP is not start:length in seconds; the tone has no gap");

    // Eight seconds outlast both recordings, about 3 s and 1.5 s, so the tone can't run out within
    // a take.
    auto tone = std::make_unique<SystemSoundTone> (gapStart, gapLength, 8.0);
    const auto problem = tone->open (10000);
    if (problem.isNotEmpty())
    {
        SelfTest::printLine ("test tone: " + problem);
        return {};
    }
    return tone;
}
} // namespace

bool systemSound (engine::Engine& engine)
{
    // Where no sound server answers there is nothing to record the system's sound from.
    if (engine::SystemSound::outputNames().isEmpty())
    {
        SelfTest::printLine ("Run with TOLVA_FAKE_SYSTEM_SOUND=1 TOLVA_FAKE_SYSTEM_GAP=1.0:0.8 (off Windows)");
        return false;
    }

    bool pass = true;
    const auto projectFile = temporaryFolder().getChildFile ("tolva_systemsound.tlv");
    projectFile.deleteFile();
    // Declared outside the block so that the file can be deleted once the sessions that use it are
    // gone.
    juce::File take;

    {
        auto session = std::make_unique<Session> (engine);
        session->getSystemSound().onMessage = [] (const juce::String& m) { SelfTest::printLine (m); };
        if (session->getModel().lanes.empty())
            session->getLanes().addLane();
        auto& recording = session->getRecording();

        // The test tone is this program's own sound: the take records all
        // the output plays, Tolva too (left out, further down, it is silence).
        recording.setLaneSystemSound (0, "default");
        const auto name = recording.getLaneInputName (0);
        check (pass, "the header says All desktop audio", name == "All desktop audio", name);

        recording.setLaneArmed (0, true);
        {
            const auto& lane = session->getModel().lanes[0];
            // No record channel: no input of the sound card is attached to anything.
            check (pass, "armed without an input of the sound card",
                   lane.armed && session->getModel().isAnyLaneArmed() && lane.recordChannel < 0);
        }

        // Opened before recording starts because opening can wait up to 10 s on the server;
        // begin() later only wakes the waiting worker.
        auto tone = openTestTone();

        recording.recordAudio = true;
        auto& transport = session->getEdit().getTransport();
        transport.setPosition (2.0);
        FeatureTests::pump (300);
        recording.record();
        if (tone != nullptr)
            tone->begin();
        check (pass, "recording desktop audio", session->getSystemSound().getNumRecorders() >= 1);

        float level = 0.0f;
        const auto until = juce::Time::getMillisecondCounterHiRes() + 3000.0;
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            FeatureTests::pump (33);
            // The recorders are serviced by hand on each turn, and the highest level seen is kept.
            // The tone peaks at 0.5, so 0.4 leaves some room.
            session->getSystemSound().updateSystemSoundRecorders();
            level = std::max (level, session->getSystemSound().takeLanePeak (0));
        }
        check (pass, "its level reaches the live block", level > 0.4f, juce::String (level, 2));

        // Read before stopping, while the position still tells how far the transport ran from 2.0.
        const double played = transport.getPosition() - 2.0;
        recording.stopRecording();
        FeatureTests::pump (100);
        session->getSystemSound().updateSystemSoundRecorders();
        if (tone != nullptr)
            tone->stop();
        check (pass, "the take is finished", ! session->getSystemSound().isRecording());

        int count = 0;
        double start = 0.0, offset = 0.0, length = 0.0;
        for (const auto& item : session->getModel().audioItems)
        {
            if (item.lane != 0)
                continue;
            ++count;
            check (pass, "recorded from: All desktop audio", item.recordedFrom == "All desktop audio", item.recordedFrom);
            take = juce::File (item.file);
            start = item.start;
            offset = item.offset;
            length = item.length;
        }
        check (pass, "one audio item on the Track", count == 1, juce::String (count));
        check (pass, "it starts where recording started", count > 0 && std::abs (start - 2.0) < 0.12, juce::String (start, 3));
        check (pass, "as long as the transport ran", count > 0 && std::abs (length - played) < 0.25,
               juce::String (length, 2) + " s, played " + juce::String (played, 2));

        // The windows suit a gap of 1.0:0.8, silent from 1.0 to 1.8 s. They cover 0.4 to 0.7, 1.15
        // to 1.65 and 2.1 to 2.5 s, clear of the edges because the tone starts slightly after the
        // recorder. A 0.5 sine has an RMS of about 0.354, hence the limit of 0.3.
        const auto before = rmsOfFile (take, 0.4, 0.3);
        const auto inGap = rmsOfFile (take, 1.15, 0.5);
        const auto after = rmsOfFile (take, 2.1, 0.4);
        const auto fileLength = fileSeconds (take);
        check (pass, "tone before the gap", before > 0.3, juce::String (before, 3));
        // The file must exist, since rmsOfFile also gives 0 for an unreadable one and that would
        // pass as silence.
        check (pass, "the gap is silence, kept in time", take.existsAsFile() && inGap < 0.001, juce::String (inGap, 4));
        check (pass, "tone after the gap", after > 0.3, juce::String (after, 3));
        // The item must fit in its file with 20 ms of slack, and the file may run less than 50 ms
        // past it. With offset 0.1 and length 3.0 the file has to last from 3.08 to just under
        // 3.15 s.
        check (pass, "the file is as long as the take (+ what came before the playhead moved)",
               count > 0 && offset + length - 0.02 <= fileLength && fileLength < offset + length + 0.05,
               juce::String (fileLength, 3) + " s, offset " + juce::String (offset, 3));

        session->getDocument().saveToFile (projectFile);
        // The first session goes before the second opens, so what is checked next comes from the
        // saved project.
        session.reset();

        session = std::make_unique<Session> (engine, projectFile);
        check (pass, "the Track's source is saved", laneSource (*session, 0) == "default");
        bool found = false;
        for (const auto& item : session->getModel().audioItems)
            found = found || (take != juce::File() && juce::File (item.file) == take);
        check (pass, "the take is in the project", found);

        auto& reopened = session->getRecording();
        reopened.setLaneInput (0, 0, 0);
        check (pass, "picking an input of the sound card again", laneSource (*session, 0).isEmpty());

        reopened.setLaneSystemSound (0, "notolva");
        check (pass, "Desktop audio, without Tolva's own", reopened.getLaneInputName (0) == "Desktop audio, without Tolva's own");

        // Armed on purpose: the missing take must come from recordAudio being off, not from a lane
        // that wasn't armed.
        reopened.setLaneArmed (0, true);
        reopened.recordAudio = false;
        reopened.recordMidi = true;
        reopened.record();
        check (pass, "no desktop audio take when Audio isn't ticked", ! session->getSystemSound().isRecording());
        reopened.stopRecording();
        session.reset();
    }

    // Without Tolva's own: the tone this program plays is left out of the take.
    if (auto tone = openTestTone())
    {
        const auto own = temporaryFolder().getChildFile ("tolva_systemsound_without_own.wav");
        own.deleteFile();
        {
            // The inner scope destroys the recorder before its file is measured. It starts ahead
            // of the tone, so the tone's beginning would be caught if it weren't left out.
            engine::SystemSound::Recorder recorder ("notolva", own, 32);
            const auto error = recorder.start();
            check (pass, "recording desktop audio without Tolva's own", error.isEmpty() && ! recorder.hasFallenBack(), error);
            tone->begin();
            FeatureTests::pump (1500);
            recorder.stop();
            tone->stop();
        }
        const auto level = rmsOfFile (own, 0.3, 0.8);
        // The length is checked along with the level, because a missing or empty file would also
        // measure as silent.
        const auto seconds = fileSeconds (own);
        check (pass, "...Tolva's own tone is not in it (silence as long as it played)", seconds > 1.2 && level < 0.001,
               juce::String (level, 4) + ", " + juce::String (seconds, 2) + " s");
        own.deleteFile();
    }

    if (take != juce::File())
        take.deleteFile();
    projectFile.deleteFile();
    return pass;
}
} // namespace FeatureTests
