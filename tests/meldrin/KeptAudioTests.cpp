// The saved state and the kept files: a restored region comes back in a new
// instance and plays in place; kept audio of another sample rate is converted;
// a damaged state, or one naming files outside the kept folder, loads nothing
// from the disk.

#include "MeldrinTesting.h"

#include "plugins/meldrin/KeptFiles.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using namespace meldrintest;
using mockengine::MockEngine;

namespace
{
// A processor wired to its own play head and already prepared. The head is declared before the
// processor, so it is destroyed after it and the pointer given to setPlayHead stays valid to the
// end.
struct Instance
{
    HostPlayHead head;
    std::unique_ptr<MeldrinProcessor> p;

    Instance (const Folders& folders, int port, double rate)
    {
        p = std::make_unique<MeldrinProcessor> (optionsFor (folders, port));
        p->setPlayHead (&head);
        p->prepareToPlay (rate, 512);
        p->runWorkerPass();
    }

    // Takes a recording through the full path: arm, play, stop the host so the region closes, one
    // worker pass to restore it and write the kept files, then save. The bytes name a session in
    // the kept folder rather than carry the audio, so the Folders object must outlive their use.
    // The take has to be stereo, as stopHost is left at two channels.
    juce::MemoryBlock restoredState (const juce::AudioBuffer<float>& take, juce::int64 start)
    {
        p->captureButtonClicked();
        head.position = start;
        play (*p, head, take, 512);
        stopHost (*p, head);
        p->runWorkerPass();
        juce::MemoryBlock state;
        p->getStateInformation (state);
        return state;
    }

    // Plays silence through the processor, so whatever is heard inside the region comes from the
    // restored audio. The call to play also sets the head running again after a stop.
    juce::AudioBuffer<float> playFrom (juce::int64 start, int frames)
    {
        head.position = start;
        juce::AudioBuffer<float> quiet (2, frames);
        quiet.clear();
        return play (*p, head, quiet, 512);
    }
};

// Packs XML in the binary form JUCE uses for plug-in state, so a made-up tree gets past the outer
// framing and reaches the processor's own checks. The XML must parse, because the result is
// dereferenced at once.
juce::MemoryBlock chunkOf (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}
} // namespace

TEST (MeldrinKeptAudio, ARestoredRegionComesBackInANewInstanceAndPlaysInPlace)
{
    Folders folders;
    MockEngine mock;
    const auto take = testsignals::whiteNoise (20000, 0.5f, 2, 8);
    const juce::int64 start = 480000;
    juce::MemoryBlock state;
    juce::String session;
    {
        // The first instance lives in its own scope and is gone before the second is built, so
        // what the second one knows can come from the state bytes and the kept files alone.
        Instance first (folders, mock.port(), 48000.0);
        setParam (*first.p, meldrin::ids::character, 70.0f);
        state = first.restoredState (take, start);
        ASSERT_EQ (first.p->getCaptureState(), MeldrinProcessor::restored);
        session = first.p->getSession();
        EXPECT_TRUE (meldrin::keptfiles::originalFile (folders.kept, session).existsAsFile());
        EXPECT_TRUE (meldrin::keptfiles::restoredFile (folders.kept, session).existsAsFile());
    }

    Instance second (folders, mock.port(), 48000.0);
    second.p->setStateInformation (state.getData(), (int) state.getSize());
    second.p->runWorkerPass();
    EXPECT_EQ (second.p->getCaptureState(), MeldrinProcessor::restored);
    EXPECT_EQ (second.p->getSession(), session);
    EXPECT_EQ (second.p->getRegionLength(), 20000);
    EXPECT_EQ (second.p->getRegionStart(), start);
    EXPECT_FALSE (second.p->settingsChanged()) << "the processed key came back";
    EXPECT_EQ (second.p->getTree().getRawParameterValue (meldrin::ids::character)->load(), 70.0f);

    const auto out = second.playFrom (start, 20000);
    // The mock halves the captured audio, hence the factor 0.5. The region's 5 ms fades take 240
    // frames at 48 kHz; starting at 300 and stopping 300 before the end keeps clear of both.
    for (int i = 300; i < 19700; i += 13)
        ASSERT_NEAR (out.getSample (1, i), take.getSample (1, i) * 0.5f, 1.0e-6f) << i;

    // Saved after loading and playing, so neither step may alter what is stored, such as the
    // session name or the region's place.
    juce::MemoryBlock again;
    second.p->getStateInformation (again);
    EXPECT_EQ (again, state) << "the state round trip keeps every byte";
}

TEST (MeldrinKeptAudio, KeptAudioOfAnotherRateIsConvertedToTheHostRate)
{
    Folders folders;
    MockEngine mock;
    const auto tone = testsignals::sine (1000.0, 48000.0, 48000, 0.5f, 2);
    const juce::int64 start = 96000;
    juce::MemoryBlock state;
    {
        Instance first (folders, mock.port(), 48000.0);
        state = first.restoredState (tone, start);
        ASSERT_EQ (first.p->getCaptureState(), MeldrinProcessor::restored);
    }

    Instance second (folders, mock.port(), 44100.0);
    second.p->setStateInformation (state.getData(), (int) state.getSize());
    second.p->runWorkerPass();
    ASSERT_EQ (second.p->getCaptureState(), MeldrinProcessor::restored);
    // One second of audio stays one second: 48000 frames become 44100. The start moves in the same
    // proportion, from 96000 (2 s at 48 kHz) to 88200 (2 s at 44.1 kHz).
    EXPECT_EQ (second.p->getRegionLength(), 44100);
    EXPECT_EQ (second.p->getRegionStart(), 88200) << "the region keeps its place in time";
    EXPECT_EQ (second.p->getStatusText(), "Kept audio converted from 48000 Hz.");

    const auto out = second.playFrom (88200, 44100);
    // The window covers frames 5000 to 37767 of 44100, well inside the fades at both ends, so they
    // disturb neither the frequency nor the peak.
    juce::AudioBuffer<float> middle (2, 32768);
    for (int c = 0; c < 2; ++c)
        middle.copyFrom (c, 0, out, c, 5000, 32768);
    // Unconverted samples played at 44.1 kHz would sound at 1000 x 44100 / 48000 = 918.75 Hz, far
    // outside the tolerance of 1 Hz.
    EXPECT_NEAR (measure::peakFrequency (middle, 44100.0), 1000.0, 1.0) << "played at its own speed";
    EXPECT_NEAR (measure::peak (middle), 0.25f, 0.005f);
    // In time: the tone's phase at each point is the one it had at 48 kHz.
    for (int i = 5000; i < 40000; i += 1001)
        ASSERT_NEAR (out.getSample (0, i), 0.25f * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 44100.0), 0.01f) << i;
}

TEST (MeldrinKeptAudio, ADamagedOrForeignStateLoadsNothingFromTheDisk)
{
    Folders folders;
    MockEngine mock;
    // A WAV pair outside the kept folder that a crafted session name would reach.
    const auto outside = folders.kept.getParentDirectory().getChildFile ("x");
    const auto writeFile = [] (const juce::File& f) {
        f.getParentDirectory().createDirectory();
        return meldrin::keptfiles::writeWav (f, 48000.0, 1000, [] (int, int n, juce::AudioBuffer<float>& b) {
            for (int i = 0; i < n; ++i)
                b.setSample (0, i, 0.9f), b.setSample (1, i, 0.9f);
        });
    };
    // The kept folder is Kept/Meldrin, so the session "../x" with its suffix would resolve to
    // Kept/x_original.wav, which is this file. Readable files must really be there, or the case
    // would pass just because nothing was found.
    ASSERT_TRUE (writeFile (outside.getSiblingFile ("x_original.wav")));
    ASSERT_TRUE (writeFile (outside.getSiblingFile ("x_restored.wav")));

    // The message is the status text expected after the load. It is empty where the state is
    // passed over without a word, as for another plug-in's tree or a chunk cut short.
    struct Case { const char* name; juce::MemoryBlock chunk; juce::String message; };
    juce::MemoryBlock garbage;
    // The size is given because the literal contains zero bytes, where a C string would end.
    // Twenty bytes stop inside the opening tag.
    garbage.append ("VC2!\x10\x00\x00\x00<MELDRIN sess", 20);
    const std::vector<Case> cases {
        { "a path for a session", chunkOf (R"(<MELDRIN session="../x" regionStart="0" regionLen="1000" processedKey=""/>)"),
          "The saved state names no kept audio of Meldrin's - capture again." },
        { "an upper-case session", chunkOf (R"(<MELDRIN session="ABCDEF012345" regionStart="0" regionLen="1000"/>)"),
          "The saved state names no kept audio of Meldrin's - capture again." },
        { "another plug-in's tree", chunkOf (R"(<CORVANE session="0123456789ab" regionStart="0" regionLen="1000"/>)"), "" },
        { "cut short", garbage, "" },
        { "files missing", chunkOf (R"(<MELDRIN session="0123456789ab" regionStart="0" regionLen="1000"/>)"),
          "The kept audio of this region is missing - capture again." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance i (folders, mock.port(), 48000.0);
        const auto before = i.p->getSession();
        i.p->setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());
        i.p->runWorkerPass();
        EXPECT_EQ (i.p->getCaptureState(), MeldrinProcessor::idle);
        EXPECT_EQ (i.p->getRegionLength(), 0);
        EXPECT_EQ (i.p->getCaptureCapacity(), 0);
        EXPECT_TRUE (meldrin::keptfiles::isSessionName (i.p->getSession()));
        EXPECT_EQ (i.p->getStatusText(), c.message);
        // A refused name must leave the instance with the session it began with. The case with
        // missing files has a well-formed name, so the test does not say which session results
        // there.
        if (c.message.startsWith ("The saved state"))
            EXPECT_EQ (i.p->getSession(), before);
    }
}

TEST (MeldrinKeptAudio, SessionNamesAreTwelveLowerCaseHexDigits)
{
    for (const auto* good : { "0123456789ab", "ffffffffffff" })
        EXPECT_TRUE (meldrin::keptfiles::isSessionName (good)) << good;
    // Beside the empty, 11-digit and 13-digit names, the other four are exactly twelve characters
    // long, so a check of the length alone would let them through.
    for (const auto* bad : { "", "0123456789a", "0123456789abc", "0123456789aB", "../../x/abcd", "0123456789a/", "0123 56789ab" })
        EXPECT_FALSE (meldrin::keptfiles::isSessionName (bad)) << bad;
    // A generated name has to pass the same check, or a state saved under it would be refused on
    // loading.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE (meldrin::keptfiles::isSessionName (meldrin::keptfiles::newSessionName()));
}

TEST (MeldrinKeptAudio, AStateReadBeforeTheHostPreparesWaitsForItsRate)
{
    Folders folders;
    MockEngine mock;
    juce::MemoryBlock state;
    {
        Instance first (folders, mock.port(), 48000.0);
        state = first.restoredState (testsignals::whiteNoise (9600, 0.5f, 2), 48000);
        ASSERT_EQ (first.p->getCaptureState(), MeldrinProcessor::restored);
    }
    // Built by hand because Instance prepares the processor in its constructor, and this test
    // needs the time before that. Nothing is played, so no play head is set.
    auto p = std::make_unique<MeldrinProcessor> (optionsFor (folders, mock.port()));
    p->setStateInformation (state.getData(), (int) state.getSize());
    p->runWorkerPass();
    EXPECT_EQ (p->getCaptureState(), MeldrinProcessor::idle) << "not read before the host's rate is known";
    p->prepareToPlay (96000.0, 512);
    // The request must have survived the earlier pass, which could not serve it. From 48 to 96 kHz
    // the numbers double: 9600 frames become 19200 and the start moves from 48000 to 96000.
    p->runWorkerPass();
    EXPECT_EQ (p->getCaptureState(), MeldrinProcessor::restored);
    EXPECT_EQ (p->getRegionLength(), 19200);
    EXPECT_EQ (p->getRegionStart(), 96000);
}

TEST (MeldrinKeptAudio, TheWorkerThreadRestoresAndKeepsWhatTheAudioThreadCaptured)
{
    // The processor's own thread, not a test standing in for it: it is woken
    // or finds the request by itself, and stops when the processor goes.
    Folders folders;
    MockEngine mock;
    auto options = optionsFor (folders, mock.port());
    options.startWorker = true;
    // Clears the no-op wait that optionsFor puts in, which is meant for passes a test runs by
    // hand.
    options.wait = nullptr;
    HostPlayHead head;
    auto p = std::make_unique<MeldrinProcessor> (options);
    p->setPlayHead (&head);
    p->prepareToPlay (48000.0, 512);
    // Gives the worker at most 400 x 50 ms = 20 s and goes on as soon as the engine is seen. The
    // assertion after the loop tells success from running out of time.
    for (int i = 0; i < 400 && ! p->isEngineOnline(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (p->isEngineOnline());
    p->captureButtonClicked();
    play (*p, head, testsignals::whiteNoise (24000, 0.5f, 2), 512);
    stopHost (*p, head);
    for (int i = 0; i < 400 && p->getCaptureState() != MeldrinProcessor::restored; ++i)
        juce::Thread::sleep (50);
    EXPECT_EQ (p->getCaptureState(), MeldrinProcessor::restored) << p->getStatusText();
    EXPECT_TRUE (meldrin::keptfiles::restoredFile (folders.kept, p->getSession()).existsAsFile());
    // Ends the worker at a known point, while the mock, the folders and the play head it uses
    // still exist.
    p.reset();
}

// A kept file is read through the readers that screen hostile headers: a file
// put in its place that claims an impossible sample size or more channels than
// are read gives nothing (JUCE's own AIFF reader never came back from the
// first), while an honest file still reads.
TEST (MeldrinKeptAudio, AHostileFileInAKeptFilesPlaceReadsAsNothing)
{
    const juce::File corpus (TOLVA_FUZZ_AUDIO_CORPUS);
    for (auto* name : { "aiff-huge-sample-size.aiff", "wav-extensible-many-channels.wav", "wav-metadata-claims-gigabytes.wav" })
    {
        // Checked first, because a missing file would also read as nothing and the next
        // expectation would pass for the wrong reason.
        ASSERT_TRUE (corpus.getChildFile (name).existsAsFile()) << name;
        EXPECT_FALSE (meldrin::keptfiles::readWav (corpus.getChildFile (name), 60.0).has_value()) << name;
    }
    // The counterpart to the loop: a reader that refused whatever it was given would pass the loop
    // but fail here.
    const auto honest = meldrin::keptfiles::readWav (corpus.getChildFile ("short.wav"), 60.0);
    ASSERT_TRUE (honest.has_value());
    EXPECT_GT (honest->samples.getNumSamples(), 0);
}
