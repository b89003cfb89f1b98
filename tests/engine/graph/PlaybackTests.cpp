/*
 * Checks that an Edit sounds the same and stays tidy however it is played: rendered offline,
 * pulled block by block through a playback context, or driven by a device thread. The live tests
 * build a context on the fixture's Edit, give it a format, start it, then run a counted number of
 * blocks, so a position in seconds follows from blocks times 512 over the rate. Changes made
 * between blocks (stop, jump, loop, rebuild) are judged by the blocks run after them. Audio is
 * compared with a render or with the source samples, notes through the test synth's counters, and
 * the render tests read the written file back.
 */
#include "GraphTestSupport.h"
#include "engine/playback/AudioOutput.h"
#include "engine/devices/NullAudioDevice.h"
#include "tests/support/EngineStorage.h"

using namespace engine;
using namespace graphtest;

namespace
{
    // Mixes two units: the clip's edges are in seconds on the timeline, the note's start and
    // length in beats counted from the clip's start. At 120 bpm a beat is 0.5 s, so a clip at 0.0
    // with a note at beat 2, two beats long, sounds from 1.0 s to 2.0 s. The synth is returned so
    // that a test can watch its note counters.
    TestSynthPlugin* addSynthTrackWithNote (GraphFixture& f, double clipStart, double clipEnd, double noteBeat, double noteLength)
    {
        auto* t = f.addTrack ("synth");
        auto* synth = dynamic_cast<TestSynthPlugin*> (f.addPlugin (*t, Plugin::create (TestSynthPlugin::xmlTypeName)));
        auto clip = t->insertMIDIClip ("notes", TimeRange (clipStart, clipEnd));
        clip->getSequence().addNote (60, noteBeat, noteLength, 100, 0, nullptr);
        return synth;
    }
}

//==============================================================================
TEST_F (GraphFixture, MidiClipStartsAndEndsItsNoteOnTheRightSample)
{
    // 120 bpm: the clip starts at beat 1; its note at beat 1 of the clip is Edit beat 2 = 1.0 s.
    addSynthTrackWithNote (*this, 0.5, 2.0, 1.0, 0.5);
    auto out = render (0.0, 1.5);
    // The helper's note has velocity 100 out of 127, and the test synth is expected to hold
    // exactly that level while the note sounds.
    auto level = 100.0f / 127.0f;

    // The samples on either side of each edge are checked, so an error of one sample fails. The
    // note starts at 1.0 s = sample 44100 and lasts half a beat, 0.25 s = 11025 samples, which
    // makes 55125 the first silent one.
    EXPECT_EQ (out.getSample (0, 44099), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 44100), level);
    EXPECT_FLOAT_EQ (out.getSample (0, 55124), level);
    EXPECT_EQ (out.getSample (0, 55125), 0.0f);
}

TEST_F (GraphFixture, NoteIsCutAtTheEndOfItsClip)
{
    // Four beats from 1.0 s would last until 3.0 s, so only the clip's end at 1.1 s can silence
    // the note within the rendered range.
    addSynthTrackWithNote (*this, 0.5, 1.1, 1.0, 4.0);
    auto out = render (0.0, 1.5);
    EXPECT_GT (out.getSample (0, 48000), 0.0f);
    EXPECT_EQ (out.getSample (0, 48510), 0.0f);     // 1.1 s
}

TEST_F (GraphFixture, StoppingOrJumpingMidNoteLeavesNoHangingNote)
{
    auto* synth = addSynthTrackWithNote (*this, 0.0, 4.0, 2.0, 2.0);   // sounds from 1.0 s to 2.0 s
    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput out (context);

    context.play (0.9);
    // 30 blocks of 512 are 15360 samples, about 0.35 s, which puts the position well inside the
    // note.
    out.run (30);                        // to about 1.25 s
    ASSERT_TRUE (synth->sounding.any());

    context.stop();
    // The stop is answered in the blocks that follow it, so some must run before the synth and the
    // output are looked at.
    out.run (2);
    EXPECT_FALSE (synth->sounding.any());
    EXPECT_EQ (out.lastBlockPeak(), 0.0f);

    // Playing again inside the note does not restart it; jumping away ends it.
    context.play (0.95);
    // Playback resumed at 0.95 s, ahead of the note's start, so these 20 blocks (about 0.23 s)
    // pass 1.0 s and begin the note a second time, reaching about 1.18 s.
    out.run (20);
    ASSERT_TRUE (synth->sounding.any());
    // 3.0 s lies past the note's own end at 2.0 s. The jump skips that end, so the note-off has to
    // come from the jump itself.
    context.setPosition (3.0);
    out.run (2);
    EXPECT_FALSE (synth->sounding.any());
    EXPECT_EQ (out.lastBlockPeak(), 0.0f);
    // One start for each of the two runs through 1.0 s; neither the stop nor the jump may add
    // another.
    EXPECT_EQ (synth->noteOns.load(), 2);
}

TEST_F (GraphFixture, TransportLoopEndsTheNoteAtEveryWrapAndPlaysItAgain)
{
    auto* synth = addSynthTrackWithNote (*this, 0.0, 4.0, 2.0, 2.0);
    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    // The loop holds the note's start at 1.0 s but not its end at 2.0 s, so while looping a
    // note-off can only come from the wrap.
    context.setLoop (true, TimeRange (0.9, 1.2));
    ManualOutput out (context);

    context.play (0.9);
    // 86 whole blocks are 44032 samples and a pass is 13230. The note starts 4410 samples into
    // each pass, at 4410, 17640 and 30870; a fourth start would fall at 44100, just out of reach,
    // hence the lower limit of three.
    out.run ((int) (1.0 * rate / 512));   // about three passes of 0.3 s

    EXPECT_GE (synth->noteOns.load(), 3);
    // The latest note may still be sounding when the blocks run out, so one note-off may be
    // outstanding.
    EXPECT_GE (synth->noteOffs.load(), synth->noteOns.load() - 1);

    context.stop();
    out.run (1);
    EXPECT_FALSE (synth->sounding.any());
}

TEST_F (GraphFixture, TransportLoopOfAWaveClipPlaysWithoutAGapAtTheWrap)
{
    // Played as a device would, with the streams filled in the background: the
    // jump back to the loop start must find its frames ready.
    auto source = testsignals::whiteNoise (3 * (int) rate, 0.5f, 1, 21);
    addClip (*addTrack(), writeWav ("noise", source), 0.0, 3.0);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    // The loop is 0.5 s, or 22050 samples, starting at source sample 44100; the expected signal
    // below is built from these two numbers.
    context.setLoop (true, TimeRange (1.0, 1.5));
    ManualOutput out (context);
    context.play (1.0);

    for (int i = 0; i < 150; ++i)      // three and a half passes
    {
        out.run (1);
        // Gives the background reading time to run between blocks; without a pause the test would
        // ask for audio far faster than a device does.
        juce::Thread::sleep (1);
    }

    juce::AudioBuffer<float> expected (1, out.recorded.getNumSamples());
    // Wraps the source index by hand: output sample 22049 is source sample 66149, and 22050 is
    // back at 44100. As the source is noise, a gap or a shift of even one sample at the wrap shows
    // up in the null test.
    for (int i = 0; i < expected.getNumSamples(); ++i)
        expected.setSample (0, i, source.getSample (0, 44100 + i % 22050));

    EXPECT_LT (measure::nullTestDb (channel (out.recorded, 0), expected), -100.0);
}

//==============================================================================
TEST_F (GraphFixture, RebuildingTheGraphDuringPlaybackMakesNoDiscontinuity)
{
    // A converted (48 kHz) clip, so the converter's state must carry over too.
    auto* t = addTrack();
    addClip (*t, writeWav ("sine", testsignals::sine (440.0, 48000.0, 96000, 0.5f), 48000.0), 0.0, 2.0);
    // The same second rendered with no rebuild in its way, made before the loop below adds its
    // empty tracks.
    auto reference = render (0.0, 1.0);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput out (context);
    context.play (0.0);

    for (int i = 0; i < 80; ++i)
    {
        out.run (1);

        // True for i = 3, 11, 19 and so on up to 75, so ten rebuilds are spread over the 80
        // blocks, with seven untouched blocks between one and the next.
        if (i % 8 == 3)
        {
            // Changes elsewhere in the Edit, each answered by a new graph.
            addTrack ("new " + juce::String (i));
            context.rebuild();
            context.handleMessageThreadWork();
        }
    }

    EXPECT_GE (context.getNumBuilds(), 10);
    // 80 blocks give 40960 samples and the reference has 44100, so 40000 fits inside both.
    juce::AudioBuffer<float> got (1, 40000), want (1, 40000);
    got.copyFrom (0, 0, out.recorded, 0, 0, 40000);
    want.copyFrom (0, 0, reference, 0, 0, 40000);
    EXPECT_LT (measure::nullTestDb (got, want), -100.0);
}

TEST_F (GraphFixture, ReplacedGraphsAreFreedOnTheMessageThread)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("n", testsignals::whiteNoise (4410)), 0.0, 0.1);
    // Every graph holds the track's plug-in: how many hold it shows how many graphs live.
    Plugin::Ptr plugin (addPlugin (*t, TestGainPlugin::create (1.0f)));
    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);

    // The audio side on a thread of its own, a block at a time when the test says.
    ContextCallback audioSide (context);

    graph::NullAudioDevice device;
    device.setStepped (true);
    device.setRealTime (false);
    // Opening reports an error as text, so an empty string means success.
    ASSERT_TRUE (device.open ({}, 3, rate, 512).isEmpty());
    device.start (&audioSide);
    context.play (0.0);
    ASSERT_TRUE (device.runBlocks (1));
    context.handleMessageThreadWork();

    // The baseline is taken once the first graph is in use and the message thread has done its
    // work. It includes the reference held by this test, so the loop compares with this count and
    // not with a fixed number.
    const auto holdersWithOneGraph = plugin->getReferenceCount();
    // Taken after the first block, so that whatever starting up costs is left out and only the 200
    // replacements are measured.
    const auto audioBefore = audiothreadguard::getCounts();
    int notFreedThere = 0, pilingUp = 0;

    for (int i = 0; i < 200; ++i)
    {
        context.rebuild();
        ASSERT_TRUE (device.runBlocks (1));     // takes the new graph up and lets the old one go

        // The order matters: the block has let the old graph go, but it must still hold the
        // plug-in here. Had the audio thread freed it, the count would already be down, the
        // message thread's work would not lower it, and notFreedThere would rise.
        auto holdersBefore = plugin->getReferenceCount();
        context.handleMessageThreadWork();
        auto holdersAfter = plugin->getReferenceCount();

        notFreedThere += holdersAfter < holdersBefore ? 0 : 1;
        // Catches both directions: a count above the baseline means old graphs are being kept, one
        // below it that the current graph no longer holds the plug-in.
        pilingUp += holdersAfter == holdersWithOneGraph ? 0 : 1;
    }

    device.stop();

    EXPECT_EQ (notFreedThere, 0) << "the replaced graph goes in the message thread's work";
    EXPECT_EQ (pilingUp, 0) << "one graph lives after each replacement";
    EXPECT_EQ (audiothreadguard::getCounts().frees - audioBefore.frees, 0) << "nothing is freed on the audio thread";
    EXPECT_EQ (audiothreadguard::getCounts().allocations - audioBefore.allocations, 0) << "nothing is allocated on the audio thread";
}

//==============================================================================
// What the tests that play through the null device stand on: stepped, it runs the
// blocks it is allowed and no more, however long it is left.
TEST (NullAudioDevice, SteppedRunsExactlyTheBlocksItIsAllowed)
{
    struct Counter : public juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override  { ++calls; }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        // Atomic because the device's callback raises it while the test reads it.
        std::atomic<int> calls { 0 };
    } counter;

    // Stepping must hold both at a sound card's pace and when blocks run as fast as they can.
    for (bool realTime : { true, false })
    {
        counter.calls = 0;
        graph::NullAudioDevice device;
        device.setStepped (true);
        device.setRealTime (realTime);
        ASSERT_TRUE (device.open ({}, 3, 44100.0, 64).isEmpty());
        device.start (&counter);

        ASSERT_TRUE (device.runBlocks (3));
        EXPECT_EQ (counter.calls.load(), 3) << realTime;
        auto started = device.getLastBlockStartMs();
        EXPECT_LE (started, device.getLastBlockEndMs());

        // Left alone for longer than many blocks take, it stays where it was.
        juce::Thread::sleep (30);
        EXPECT_EQ (counter.calls.load(), 3) << realTime;
        EXPECT_EQ (device.getNumBlocksProcessed(), 3) << realTime;

        // Allows two blocks without waiting for them. The runBlocks call after it returns only
        // when its own block is done, and that one queues behind these: 3 + 2 + 1 = 6 calls.
        device.allowBlocks (2);
        ASSERT_TRUE (device.runBlocks (1));
        EXPECT_EQ (counter.calls.load(), 6) << "blocks allowed before are run first: " << realTime;
        EXPECT_GT (device.getLastBlockStartMs(), started);

        device.stop();
        EXPECT_FALSE (device.runBlocks (1)) << "a stopped device runs nothing";
        EXPECT_EQ (counter.calls.load(), 6) << realTime;
    }
}

//==============================================================================
TEST_F (GraphFixture, TransportPlaysThroughTheNullDeviceAsTheRendererRenders)
{
    graph::installPlaybackEngine();

    auto* t = addTrack();
    addClip (*t, writeWav ("noise", testsignals::whiteNoise (44100, 0.3f, 2, 9)), 0.05, 0.8);
    addPlugin (*t, TestGainPlugin::create (0.7f, 0.0f, 0));
    auto reference = render (0.0, 0.5);

    // At a sound card's pace (the streams are read as they would be live), for as
    // many blocks as the test runs. The callback outlives the device that calls it.
    std::optional<GuardedCallback> guarded;
    graph::NullAudioDevice device;
    device.setStepped (true);
    ASSERT_TRUE (device.open ({}, 3, rate, 512).isEmpty());
    juce::AudioBuffer<float> recording (2, 22050);
    recording.clear();
    device.recording = &recording;

    auto& transport = edit->getTransport();
    transport.setPosition (0.0);
    transport.play (false);
    // Without a driver the transport would not be playing through the engine installed above, and
    // the comparison would mean nothing.
    ASSERT_NE (transport.getPlaybackDriver(), nullptr);

    guarded.emplace (graph::AudioOutput::forEngine (engine));
    device.start (&*guarded);
    // Rounds up so that the recording is filled: 22050 samples need 44 blocks, which are 22528
    // samples.
    const int blocks = (recording.getNumSamples() + 511) / 512;
    ASSERT_TRUE (device.runBlocks (blocks));

    EXPECT_EQ (device.recordedSamples, recording.getNumSamples());
    // The device counts whole blocks, so the position is 22528 / 44100, about 0.511 s, slightly
    // past the 0.5 s that the recording holds.
    EXPECT_DOUBLE_EQ (transport.getPosition(), blocks * 512 / rate) << "where the device has got to";
    device.stop();
    transport.stop (false, false);

    EXPECT_DOUBLE_EQ (transport.getPosition(), blocks * 512 / rate) << "stopped where it was";
    EXPECT_LT (measure::nullTestDb (recording, reference), -100.0);

    transport.freePlaybackContext();
    // The factory is set through a static function and would outlast this fixture, so it is
    // cleared for the tests that follow, after the context has been freed.
    TransportControl::setPlaybackDriverFactory ({});
}

TEST_F (GraphFixture, RenderToFileWritesTheLayoutAndBitDepthAsked)
{
    auto* t = addTrack();
    auto source = testsignals::whiteNoise (22050, 0.4f, 1, 4);
    addClip (*t, writeWav ("mono", source), 0.0, 0.5);

    // The tolerance follows the bit depth: a 16-bit step is about 3.1e-5, so 1.0e-4 allows some
    // three steps, and a 24-bit step is about 1.2e-7. The 32-bit case is left with just the 1.0e-7
    // added at the comparison.
    struct Case { juce::AudioChannelSet layout; int bits; double tolerance; };
    for (auto c : { Case { juce::AudioChannelSet::stereo(), 32, 0.0 },
                    Case { juce::AudioChannelSet::mono(), 24, 1.0e-6 },
                    Case { juce::AudioChannelSet::create5point1(), 16, 1.0e-4 } })
    {
        Renderer::Parameters p (*edit);
        p.time = { 0.0, 0.5 };
        p.bitDepth = c.bits;
        p.channelLayout = c.layout;
        // Named by channel count (2, 1 and 6), so no case writes over another's file.
        p.destFile = folder.getChildFile ("render-" + juce::String (c.layout.size()) + ".wav");

        auto written = Renderer::renderToFile ("Render", p);
        ASSERT_TRUE (written.existsAsFile()) << c.layout.getDescription();
        EXPECT_FALSE (written.getSiblingFile (written.getFileName() + ".saving").exists());
        EXPECT_FALSE (p.cancelled);

        juce::WavAudioFormat wav;
        // The stream is released to the reader, which owns it from here on; the true has it
        // deleted as well if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (written.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, c.layout.size());
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->lengthInSamples, 22050);

        juce::AudioBuffer<float> back ((int) reader->numChannels, 22050);
        reader->read (&back, 0, 22050, 0, true, true);

        // A mono track reaches the first two outputs of a wider layout.
        for (int i = 0; i < 22050; i += 97)
            EXPECT_NEAR (back.getSample (0, i), source.getSample (0, i), c.tolerance + 1.0e-7);

        // Reached by the 5.1 case alone. Index 2 is the first channel beyond the pair that a mono
        // track feeds, and it must be exactly silent.
        if (c.layout.size() > 2)
        {
            EXPECT_EQ (measure::peak (back, 2), 0.0f);
        }
    }
}

namespace
{
    // A UI that cancels a job right after its first step.
    struct CancellingUI : public UIBehaviour
    {
        void runTaskWithProgressBar (ThreadPoolJobWithProgress& job) override
        {
            job.runJob();
            job.signalJobShouldExit();
            // Signalling only raises a flag that the job polls, so it needs another run to notice
            // the flag and wind up.
            job.runJob();
        }
    };
}

TEST_F (GraphFixture, CancelledRenderLeavesNoFileBehind)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("long", testsignals::whiteNoise (44100 * 4, 0.1f)), 0.0, 3600.0);

    // A UI that cancels right after the first step.
    Engine cancellingEngine (testsupport::engineStorage ("TolvaGraphTests", folder.getChildFile ("settings2")),
                             std::make_unique<CancellingUI>(), std::make_unique<HeadlessBehaviour>());
    // The same content in an Edit that belongs to the cancelling engine, since the UI that runs
    // the render's job comes from the engine.
    auto other = Edit::createEdit ({ cancellingEngine, edit->state.createCopy() });

    Renderer::Parameters p (*other);
    p.time = { 0.0, 3600.0 };   // far more than one step renders
    p.destFile = folder.getChildFile ("cancelled.wav");
    auto result = Renderer::renderToFile ("Render", p);

    EXPECT_FALSE (result.existsAsFile());
    EXPECT_TRUE (p.cancelled);
    // The target and both names used on the way to it must be gone, so that a cancelled render
    // can't be taken for a finished one.
    EXPECT_FALSE (p.destFile.exists());
    EXPECT_FALSE (p.destFile.getSiblingFile ("cancelled.wav.render.tmp").exists());
    EXPECT_FALSE (p.destFile.getSiblingFile ("cancelled.wav.saving").exists());
}

TEST_F (GraphFixture, EachRenderKeepsItsOwnCancelFlag)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("long", testsignals::whiteNoise (44100 * 4, 0.1f)), 0.0, 3600.0);

    Engine cancellingEngine (testsupport::engineStorage ("TolvaGraphTests", folder.getChildFile ("settings3")),
                             std::make_unique<CancellingUI>(), std::make_unique<HeadlessBehaviour>());
    auto other = Edit::createEdit ({ cancellingEngine, edit->state.createCopy() });

    struct Case { Edit* edit; double seconds; bool cancelled; };
    // A completed render sits between two cancelled ones, so a flag shared between renders, or
    // left over from the one before, would give at least one wrong answer.
    const Case cases[] { { other.get(), 3600.0, true }, { edit.get(), 0.25, false }, { other.get(), 3600.0, true } };
    // Keeps every Parameters alive and at a fixed address until all the renders have run, because
    // the flags are read only at the end.
    std::vector<std::unique_ptr<Renderer::Parameters>> renders;

    for (const auto& c : cases)
    {
        renders.push_back (std::make_unique<Renderer::Parameters> (*c.edit));
        auto& p = *renders.back();
        p.time = { 0.0, c.seconds };
        p.destFile = folder.getChildFile ("render-" + juce::String ((int) renders.size()) + ".wav");
        EXPECT_EQ (Renderer::renderToFile ("Render", p).existsAsFile(), ! c.cancelled);
    }

    // Every render answers for itself, whatever ran after it.
    for (size_t i = 0; i < renders.size(); ++i)
        EXPECT_EQ (renders[i]->cancelled, cases[i].cancelled) << i;
}

TEST_F (GraphFixture, PeakNormalisationBringsTheRenderToTheTarget)
{
    // A peak of 0.1 is -20 dB, so reaching -3 dB (about 0.708) takes a gain of roughly seven; a
    // render left as it was would miss by 17 dB.
    addClip (*addTrack(), writeWav ("quiet", testsignals::sine (300.0, rate, 22050, 0.1f)), 0.0, 0.5);

    Renderer::Parameters p (*edit);
    p.time = { 0.0, 0.5 };
    p.shouldNormalise = true;
    p.normaliseToLevelDb = -3.0f;
    p.destFile = folder.getChildFile ("normalised.wav");
    auto written = Renderer::renderToFile ("Render", p);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (written.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> back (2, 22050);
    reader->read (&back, 0, 22050, 0, true, true);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (measure::peak (back)), -3.0f, 0.01f);
}

//==============================================================================
// Edits while a note sounds: the rebuilt graph must end what the Edit no longer has.
struct MidNoteEdit
{
    const char* name;
    // Makes the change on the clip alone; the test body then rebuilds the graph, so a case must
    // not do that itself.
    std::function<void (engine::MidiClip&)> edit;
};

struct NoteEditedWhileSounding : public GraphFixture, public ::testing::WithParamInterface<MidNoteEdit> {};

TEST_P (NoteEditedWhileSounding, EndsTheNoteInsteadOfLeavingItHanging)
{
    auto* synth = addSynthTrackWithNote (*this, 0.0, 4.0, 2.0, 2.0);   // sounds from 1.0 s to 2.0 s
    // The helper has just added its track, so it is the last one, and the note's clip is the only
    // one on it.
    auto* track = dynamic_cast<AudioTrack*> (getAllTracks (*edit).getLast());
    ASSERT_NE (track, nullptr);
    auto* clip = dynamic_cast<engine::MidiClip*> (track->getClips().getFirst().get());
    ASSERT_NE (clip, nullptr);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput out (context);
    context.play (0.9);
    // 20 blocks from 0.9 s reach about 1.13 s, inside the note and far from its end at 2.0 s. The
    // note-off expected below can therefore not be the note's natural one.
    out.run (20);
    ASSERT_TRUE (synth->sounding.any()) << GetParam().name;

    // The clip pointer must not be used after this, as one of the cases takes the clip out of its
    // track.
    GetParam().edit (*clip);
    context.rebuild();
    out.run (3);

    EXPECT_FALSE (synth->sounding.any()) << GetParam().name;
    EXPECT_EQ (out.lastBlockPeak(), 0.0f) << GetParam().name;
    // Exactly one: the note is ended, and not ended again by the blocks that follow.
    EXPECT_EQ (synth->noteOffs.load(), 1) << GetParam().name;
}

// The two cases differ in what the new graph finds: no clip at all, or a clip whose sequence is
// empty.
INSTANTIATE_TEST_SUITE_P (Cases, NoteEditedWhileSounding, ::testing::Values (
    MidNoteEdit { "clip deleted", [] (engine::MidiClip& c) { c.removeFromParent(); } },
    MidNoteEdit { "note deleted from its clip", [] (engine::MidiClip& c) { c.getSequence().clear (nullptr); } }));

//==============================================================================
TEST_F (GraphFixture, SeekWhilePlayingIsReadOffTheMessageThreadAndLandsWithItsAudio)
{
    // Noise, so that a block matches the source at one place only.
    auto source = testsignals::whiteNoise (6 * 44100, 0.5f, 1, 7);
    auto* t = addTrack();
    addClip (*t, writeWav ("noise", source), 0.0, 6.0);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput out (context);
    context.play (0.0);
    out.run (10);

    auto primedBefore = graph::AudioFileReadAhead::getTotalFramesPrimed();
    // Sample 176523 is not a multiple of 512, so playing on from 0 in whole blocks can never bring
    // the timeline to target + 512. Only the jump can, which makes the landing check below
    // unambiguous.
    const juce::int64 target = 4 * 44100 + 123;
    context.setPosition ((double) target / rate);
    // Asking for the jump must not read the file on the calling thread, so the count of primed
    // frames stays where it was.
    EXPECT_EQ (graph::AudioFileReadAhead::getTotalFramesPrimed(), primedBefore);

    // Play on (as a device would, in time) until the jump lands.
    bool landed = false;

    for (int i = 0; i < 400 && ! landed; ++i)
    {
        out.run (1);
        // The timeline stands at the end of the block just run, so this is true when that block
        // began exactly at the target.
        landed = context.getTimelineSample() == target + 512;

        if (! landed)
            juce::Thread::sleep (10);     // about a block's time
    }

    ASSERT_TRUE (landed);
    juce::AudioBuffer<float> got (1, 512), want (1, 512);
    // The block that landed must already carry the target's audio from its first sample; silence
    // or old material while the file is being read would fail the null test.
    got.copyFrom (0, 0, out.block, 0, 0, 512);
    want.copyFrom (0, 0, source, 0, (int) target, 512);
    EXPECT_LT (measure::nullTestDb (got, want), -100.0);
    EXPECT_EQ (graph::AudioFileReadAhead::getTotalFramesPrimed(), primedBefore);
}
