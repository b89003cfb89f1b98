/*
 * Puts a one-channel tone into a session, renders it by four routes and compares the left and
 * right levels each time. The steps share one session and follow each other: straight to the
 * Master, through the mixer, then on a second track, which is the state that is saved and opened
 * again. The first session is closed before the second one opens the project. A failure of the
 * tone file adds no item, so the renders are silent and the checks fail by themselves.
 */
#include "selftest/checks/MonoItemCheck.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionArrangement.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
// 2 s of a 440 Hz sine of 0.5 on one channel, 48000 Hz, 24 bits.
bool writeMonoTone (const juce::File& file)
{
    // An existing file would be appended to, not replaced.
    file.deleteFile();
    constexpr int frames = 96000;
    juce::AudioBuffer<float> tone (1, frames);
    for (int i = 0; i < frames; ++i)
        tone.setSample (0, i, 0.5f * std::sin ((float) i * 2764.601535159018f / 48000.0f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it has been made. Until then the unique_ptr keeps it, so a
    // failed writer doesn't leak it; without the release it would be deleted twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (tone, 0, frames);
}

void report (bool& pass, const juce::String& label, std::pair<float, float> levels)
{
    const auto [left, right] = levels;
    // Silence is alike on both sides too, so the left level must first exceed 0.05. The allowed
    // difference grows with the level: at 0.35 it is 0.0035 + 0.002 = 0.0055.
    const bool ok = left > 0.05f && std::abs (left - right) < std::max (left, 0.01f) * 0.01f + 0.002f;
    check (pass, label + ": plays in both speakers alike", ok,
           "L " + juce::String (left, 3) + ", R " + juce::String (right, 3));
}
} // namespace

bool monoItem (engine::Engine& engine)
{
    bool pass = true;
    const auto folder = temporaryFolder().getChildFile ("tolva-mono-item");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto tone = folder.getChildFile ("mono.wav");
    const auto project = folder.getChildFile ("mono.tlv");

    const bool written = writeMonoTone (tone);
    {
        Session session (engine);
        if (written)
            session.getItems().getAudio().addAudioItem (tone, 0, 0.0);
        report (pass, "Route to Mixer off", renderMonoItemLevels (folder, session, "off"));

        session.getSends().setRouteToMixerFlag (true);
        report (pass, "Route to Mixer on", renderMonoItemLevels (folder, session, "on"));

        // The item moves to a track added later: the new track's item stays,
        // the first track's goes (through the timeline's delete, one step).
        const int lane = session.getLanes().addLane();
        if (written && lane >= 0)
            session.getItems().getAudio().addAudioItem (tone, lane, 0.0);
        // Leaves the second track's item as the only one, so the render can't be carried by the
        // first track's sound.
        session.getArrangement().remove ({}, { 0 }, {}, SessionArrangement::rippleOff);
        report (pass, "a new Track, Route to Mixer on", renderMonoItemLevels (folder, session, "newtrack"));

        session.getDocument().saveToFile (project);
    }
    {
        Session reopened (engine, project);
        report (pass, "saved and opened again", renderMonoItemLevels (folder, reopened, "reopened"));
    }

    folder.deleteRecursively();
    return pass;
}
} // namespace FeatureTests
