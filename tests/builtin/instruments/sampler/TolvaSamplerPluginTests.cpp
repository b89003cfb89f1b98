// The sampler as a plug-in: its identity and parameters, loading files on the
// loader threads (newest wins, damaged files give a message and silence), the
// hand-over of a new sound while notes ring, and a saved Edit bringing it back.

#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "engine/render/Renderer.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/builtin/instruments/sampler/SamplerTestFiles.h"
#include "tests/engine/hosting/HostingTestSupport.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/EngineStorage.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

using namespace samplertest;

namespace
{
struct SamplerPlugin : public ::testing::Test
{
    hostingtest::StandInHost host;
    juce::File folder = hostingtest::makeTempFolder ("sampler");

    void SetUp() override       { host.manager.createBuiltInType<TolvaSamplerPlugin>(); }
    void TearDown() override    { folder.deleteRecursively(); }

    juce::ReferenceCountedObjectPtr<TolvaSamplerPlugin> make (const juce::ValueTree& saved = {})
    {
        auto s = saved.isValid() ? saved : engine::Plugin::create (TolvaSamplerPlugin::xmlTypeName);
        auto p = host.getPluginCache().createNewPlugin (s);
        return dynamic_cast<TolvaSamplerPlugin*> (p.get());
    }

    juce::File toneFile (const juce::String& name, double hz, double rate, double seconds, int channels = 1)
    {
        return writeWav (folder.getChildFile (name), tone (hz, rate, seconds, channels), { rate, channels });
    }

    // Renders blocks of 64 at 48 kHz with the MIDI given by absolute sample;
    // `beforeBlock` runs on this (the message) thread between blocks.
    juce::AudioBuffer<float> render (TolvaSamplerPlugin& p, int numSamples, std::vector<std::pair<int, juce::MidiMessage>> midi,
                                     std::function<void (int)> beforeBlock = {}, bool offline = false)
    {
        if (! p.isInitialised())
            p.baseClassInitialise ({ 0.0, 48000.0, 64 });

        juce::AudioBuffer<float> out (2, numSamples);
        engine::MidiMessageArray messages;
        messages.reserve (64);

        for (int start = 0; start < numSamples; start += 64)
        {
            const int n = std::min (64, numSamples - start);

            if (beforeBlock)
                beforeBlock (start);

            messages.clear();

            for (auto& [at, m] : midi)
                if (at >= start && at < start + n)
                    messages.addMidiMessage (m, (at - start) / 48000.0, 0);

            engine::PluginRenderContext context;
            context.destBuffer = &out;
            context.bufferStartSample = start;
            context.bufferNumSamples = n;
            context.bufferForMidiMessages = &messages;
            context.isRendering = offline;
            context.isPlaying = true;

            audiothreadguard::AudioThreadScope audio;
            p.applyToBuffer (context);
        }

        return out;
    }

    static juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& b, int start, int length)
    {
        juce::AudioBuffer<float> out (1, length);
        out.copyFrom (0, 0, b, 0, start, length);
        return out;
    }

    // Runs the message loop until the condition holds (at most 20 s).
    template <typename Condition>
    static bool runUntil (Condition&& done)
    {
        for (int i = 0; i < 2000 && ! done(); ++i)
            hostingtest::StandInHost::runMessageLoop (10);

        return done();
    }
};

juce::MidiMessage noteOn (int note)     { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 127); }
} // namespace

TEST_F (SamplerPlugin, IdentityAndParameters)
{
    auto p = make();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getPluginType(), "tolvaSampler");
    EXPECT_EQ (p->getName(), "Tolva Sampler");
    EXPECT_EQ (p->getSelectableDescription(), "Tolva Sampler");
    EXPECT_EQ (p->getShortName (3), "Smplr");
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (6), 2);
    EXPECT_TRUE (p->isSynth());
    EXPECT_TRUE (p->takesMidiInput());
    EXPECT_FALSE (p->takesAudioInput());
    EXPECT_TRUE (p->producesAudioWhenNoAudioInput());

    struct Row { const char* id; const char* name; float lo, hi; };
    const Row rows[] { { "pitch", "Pitch", -24, 24 }, { "fine", "Fine tune", -100, 100 },
                       { "cutoff", "Filter cutoff", 20, 20000 }, { "resonance", "Filter resonance", 0, 1 } };
    ASSERT_EQ (p->getNumAutomatableParameters(), 4);

    for (int i = 0; i < 4; ++i)
    {
        auto param = p->getAutomatableParameter (i);
        EXPECT_EQ (param->paramID, rows[i].id);
        EXPECT_EQ (param->getParameterName(), rows[i].name);
        EXPECT_EQ (param->getValueRange().start, rows[i].lo);
        EXPECT_EQ (param->getValueRange().end, rows[i].hi);
    }

    EXPECT_NEAR (p->cutoffParam->getValueRange().skew, 0.25f, 1.0e-5f);
    EXPECT_FLOAT_EQ (p->cutoffParam->getCurrentValue(), 20000.0f);
    EXPECT_EQ (p->maxVoices.get(), 32);
    EXPECT_TRUE (p->declick.get());
    EXPECT_EQ (p->rootNote.get(), 60);
    EXPECT_FLOAT_EQ (p->releaseMs.get(), 120.0f);

    struct Text { juce::String (*format) (float); float value; const char* text; };
    for (auto t : { Text { TolvaSamplerPlugin::pitchText, 12.0f, "+12.0 st" }, Text { TolvaSamplerPlugin::pitchText, -3.5f, "-3.5 st" },
                    Text { TolvaSamplerPlugin::pitchText, 0.04f, "0.0 st" }, Text { TolvaSamplerPlugin::fineText, -49.6f, "-50 ct" },
                    Text { TolvaSamplerPlugin::cutoffText, 1260.0f, "1.3 kHz" }, Text { TolvaSamplerPlugin::cutoffText, 999.4f, "999 Hz" },
                    Text { TolvaSamplerPlugin::resonanceText, 0.5f, "50 %" } })
        EXPECT_EQ (t.format (t.value), t.text);

    EXPECT_FLOAT_EQ (p->resonanceParam->stringToValue ("35 %"), 0.35f);
    EXPECT_FLOAT_EQ (p->pitchParam->stringToValue ("+7.0 st"), 7.0f);
}

TEST_F (SamplerPlugin, LoadsAFileAndPlaysItAtTheNotesPitch)
{
    auto p = make();
    const int versionBefore = p->soundVersion.load();
    p->setFile (toneFile ("a.wav", 440.0, 96000.0, 2.0, 2).getFullPathName());
    ASSERT_TRUE (p->waitUntilLoaded (20000));

    EXPECT_GT (p->soundVersion.load(), versionBefore);
    const auto info = p->getSoundInfo();
    EXPECT_EQ (info.sampleRate, 96000.0);
    EXPECT_DOUBLE_EQ (info.lengthSeconds, 2.0);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.bitsPerSample, 16);
    EXPECT_TRUE (p->getLoadMessage().isEmpty());
    ASSERT_NE (p->getSound(), nullptr);

    const auto out = render (*p, 24000, { { 0, noteOn (67) } });
    EXPECT_NEAR (measure::peakFrequency (slice (out, 4000, 16384), 48000.0), 440.0 * std::pow (2.0, 7.0 / 12.0), 0.5);
    EXPECT_EQ (p->getPlayPositions().size(), 1);
    EXPECT_NEAR (p->getPlayPositions()[0], 24000.0 * 2.0 / 192000.0 * std::pow (2.0, 7.0 / 12.0), 1.0e-3);
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

TEST_F (SamplerPlugin, ABadFileLeavesTheChannelSilentWithAMessage)
{
    auto notAudio = folder.getChildFile ("words.wav");
    notAudio.replaceWithText ("no samples here");
    auto audio = tone (440.0, 48000.0, 0.5, 1);
    auto truncated = writeWav (folder.getChildFile ("short.wav"), audio, { 48000.0, 1, audio.getNumSamples() * 3 });
    auto oddRate = writeWav (folder.getChildFile ("odd.wav"), audio, { 100.0, 1 });

    struct Case { juce::String path; const char* expected; };

    for (auto c : { Case { folder.getChildFile ("missing.wav").getFullPathName(), "does not exist" },
                    Case { notAudio.getFullPathName(), "is not audio" }, Case { truncated.getFullPathName(), "cut short" },
                    Case { oddRate.getFullPathName(), "sample rate" }, Case { "relative/file.wav", "full path" } })
    {
        SCOPED_TRACE (c.path.toStdString());
        auto p = make();

        // A good sound first: the bad file must take its place, not keep it.
        p->setFile (toneFile ("good.wav", 440.0, 48000.0, 1.0).getFullPathName());
        ASSERT_TRUE (p->waitUntilLoaded (20000));
        ASSERT_NE (p->getSound(), nullptr);

        p->setFile (c.path);
        ASSERT_TRUE (p->waitUntilLoaded (20000));
        EXPECT_EQ (p->getSound(), nullptr);
        EXPECT_EQ (p->getSoundInfo().sampleRate, 0.0);
        EXPECT_TRUE (p->getLoadMessage().contains (c.expected)) << p->getLoadMessage();

        const auto out = render (*p, 4800, { { 0, noteOn (60) } });
        EXPECT_EQ (measure::peak (out), 0.0f);
    }
}

TEST_F (SamplerPlugin, TheNewestOfTwoQuickLoadsIsTheOneInstalled)
{
    auto p = make();
    const auto first = toneFile ("first.wav", 220.0, 48000.0, 20.0);       // long, so still decoding
    const auto second = toneFile ("second.wav", 880.0, 44100.0, 0.5);

    p->setFile (first.getFullPathName());
    p->setFile (second.getFullPathName());
    ASSERT_TRUE (p->waitUntilLoaded (20000));

    EXPECT_EQ (p->source.get(), second.getFullPathName());
    ASSERT_NE (p->getSound(), nullptr);
    EXPECT_EQ (p->getSoundInfo().sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ (p->getSoundInfo().lengthSeconds, 0.5);

    // And it stays so: the first job finished without installing anything later.
    hostingtest::StandInHost::runMessageLoop (50);
    EXPECT_EQ (p->getSoundInfo().sampleRate, 44100.0);
}

TEST_F (SamplerPlugin, ChangingReverseOrTheSourceReloadsOnce)
{
    juce::AudioBuffer<float> ramp (1, 1000);
    for (int i = 0; i < 1000; ++i)
        ramp.setSample (0, i, (float) i / 2000.0f);

    auto p = make();
    p->setFile (writeWav (folder.getChildFile ("ramp.wav"), ramp).getFullPathName());
    ASSERT_TRUE (p->waitUntilLoaded (20000));
    const int version = p->soundVersion.load();

    p->reverse.set (true);
    p->normalize.set (true);
    ASSERT_TRUE (runUntil ([&] { return p->soundVersion.load() > version && p->waitUntilLoaded (0); }));
    hostingtest::StandInHost::runMessageLoop (50);

    // Both changes in a row made one load, of the reversed and normalised sound.
    EXPECT_EQ (p->soundVersion.load(), version + 1);
    auto sound = p->getSound();
    ASSERT_NE (sound, nullptr);
    EXPECT_NEAR (sound->buffer.getSample (0, 0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (sound->buffer.getSample (0, 999), 0.0f, 1.0e-4f);
}

// A sound replaced while a looping note rings and playback goes on: no click, no
// gap, nothing freed or locked on the audio thread, and the old sound freed on
// the message thread once its last voice ended.
TEST_F (SamplerPlugin, ANewSoundTakesOverWhileNotesRingWithoutAClick)
{
    auto p = make();
    p->playMode.set (2);
    p->setFile (toneFile ("one.wav", 287.5, 48000.0, 2.0).getFullPathName());
    ASSERT_TRUE (p->waitUntilLoaded (20000));

    const auto second = toneFile ("two.wav", 287.5, 48000.0, 2.0);
    const int swapBlock = 4800;

    const auto out = render (*p, 9600, { { 0, noteOn (60) }, { swapBlock + 64, noteOn (60) } }, [&] (int start)
    {
        if (start == swapBlock)
        {
            p->setFile (second.getFullPathName());
            ASSERT_TRUE (p->waitUntilLoaded (20000));
        }
    });

    float worstStep = 0.0f;
    for (int i = 101; i < out.getNumSamples(); ++i)
        worstStep = std::max (worstStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));

    EXPECT_LT (worstStep, 0.05f);                                       // a cut would jump by up to 0.5
    EXPECT_GT (measure::rms (slice (out, swapBlock, 320)), 0.1);        // no gap while it changes
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();

    // The first sound left the audio thread and the message thread frees it.
    EXPECT_EQ (p->getNumSoundsHeldForAudio(), 2);
    EXPECT_EQ (p->freeRetiredSounds(), 1);
    EXPECT_EQ (p->getNumSoundsHeldForAudio(), 1);
}

TEST_F (SamplerPlugin, ResetSilencesTheNextBlock)
{
    auto p = make();
    p->setFile (toneFile ("r.wav", 440.0, 48000.0, 1.0).getFullPathName());
    ASSERT_TRUE (p->waitUntilLoaded (20000));
    render (*p, 640, { { 0, noteOn (60) } });
    ASSERT_FALSE (p->getPlayPositions().isEmpty());

    p->reset();
    const auto out = render (*p, 640, {});
    EXPECT_EQ (measure::peak (out), 0.0f);
    EXPECT_TRUE (p->getPlayPositions().isEmpty());
}

TEST_F (SamplerPlugin, AnOfflineRenderWaitsForTheLoad)
{
    auto p = make();
    p->baseClassInitialise ({ 0.0, 48000.0, 64 });
    p->setFile (toneFile ("big.wav", 440.0, 48000.0, 30.0).getFullPathName());

    // Rendered at once, without waiting here: the render waits by itself.
    const auto out = render (*p, 4800, { { 0, noteOn (60) } }, {}, true);
    EXPECT_GT (measure::peak (out), 0.2f);
}

TEST_F (SamplerPlugin, GoingWhileAFileDecodesNeitherCrashesNorWaitsForIt)
{
    const auto big = toneFile ("huge.wav", 100.0, 48000.0, 120.0, 2);

    for (int i = 0; i < 4; ++i)
    {
        auto p = make();
        p->setFile (big.getFullPathName());
        p = nullptr;        // the last reference: the sampler goes now
    }

    // With the last sampler its loader threads went too (they would otherwise
    // stay until the program's static objects go, after JUCE).
    EXPECT_FALSE (builtin::sampler::SampleLoaderPool::exists());

    // A sampler made afterwards loads as usual.
    auto p = make();
    EXPECT_TRUE (builtin::sampler::SampleLoaderPool::exists());
    p->setFile (toneFile ("after.wav", 440.0, 48000.0, 0.2).getFullPathName());
    ASSERT_TRUE (p->waitUntilLoaded (20000));
    EXPECT_NE (p->getSound(), nullptr);
}

TEST_F (SamplerPlugin, ASavedStateIsRestoredWithItsSoundAndBadNumbersFallBack)
{
    const auto file = toneFile ("saved.wav", 440.0, 44100.0, 1.0);

    auto saved = engine::Plugin::create (TolvaSamplerPlugin::xmlTypeName);
    saved.setProperty ("source", file.getFullPathName(), nullptr);
    saved.setProperty ("rootNote", 48, nullptr);
    saved.setProperty ("playMode", 2, nullptr);
    saved.setProperty ("startPos", 0.25f, nullptr);
    saved.setProperty ("envOn", true, nullptr);
    saved.setProperty ("sustainDb", "nan", nullptr);
    saved.setProperty ("pitch", 5.0f, nullptr);
    saved.setProperty ("cutoff", 1500.0f, nullptr);

    auto p = make();
    p->restorePluginStateFromValueTree (saved);
    ASSERT_TRUE (p->waitUntilLoaded (20000));

    EXPECT_EQ (p->rootNote.get(), 48);
    EXPECT_EQ (p->playMode.get(), 2);
    EXPECT_FLOAT_EQ (p->startPos.get(), 0.25f);
    EXPECT_TRUE (p->envOn.get());
    EXPECT_FLOAT_EQ (p->sustainDb.get(), 0.0f);
    EXPECT_FLOAT_EQ (p->pitchParam->getCurrentValue(), 5.0f);
    EXPECT_FLOAT_EQ (p->cutoffParam->getCurrentValue(), 1500.0f);
    EXPECT_EQ (p->maxVoices.get(), 32);
    EXPECT_EQ (p->getSoundInfo().sampleRate, 44100.0);
}

namespace
{
struct HeadlessBehaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
};
} // namespace

// Made by the engine from a saved Edit's text, as a project opens it.
TEST (SamplerInAnEdit, ASavedEditBringsTheSamplerBackWithItsStateAndSound)
{
    auto settingsFolder = hostingtest::makeTempFolder ("sampler-edit");
    const auto file = writeWav (settingsFolder.getChildFile ("kick.wav"), tone (440.0, 48000.0, 1.0, 2), { 48000.0, 2 });

    {
        engine::Engine engine (testsupport::engineStorage ("TolvaSamplerEditTests", settingsFolder),
                               std::make_unique<engine::UIBehaviour>(), std::make_unique<HeadlessBehaviour>());
        engine.getPluginManager().createBuiltInType<TolvaSamplerPlugin>();

        auto state = engine::Edit::createEmptyEditState();
        auto track = state.getChildWithName (engine::IDs::TRACK);
        ASSERT_TRUE (track.isValid());

        auto sampler = engine::Plugin::create (TolvaSamplerPlugin::xmlTypeName);
        sampler.setProperty ("source", file.getFullPathName(), nullptr);
        sampler.setProperty ("rootNote", 72, nullptr);
        sampler.setProperty ("maxVoices", 4, nullptr);
        sampler.setProperty ("cutItself", true, nullptr);
        sampler.setProperty ("endPos", 0.5f, nullptr);
        sampler.setProperty ("fine", -25.0f, nullptr);
        track.appendChild (sampler, nullptr);

        auto edit = engine::Edit::createEdit ({ engine, juce::ValueTree::fromXml (state.toXmlString()) });
        ASSERT_NE (edit, nullptr);

        TolvaSamplerPlugin* found = nullptr;
        for (auto* p : edit->getPluginCache().getAllLivePlugins())
            if (auto* s = dynamic_cast<TolvaSamplerPlugin*> (p))
                found = s;

        ASSERT_NE (found, nullptr);
        EXPECT_EQ (found->rootNote.get(), 72);
        EXPECT_EQ (found->maxVoices.get(), 4);
        EXPECT_TRUE (found->cutItself.get());
        EXPECT_FLOAT_EQ (found->endPos.get(), 0.5f);
        EXPECT_FLOAT_EQ (found->fineParam->getCurrentValue(), -25.0f);
        ASSERT_TRUE (found->waitUntilLoaded (20000));
        EXPECT_EQ (found->getSoundInfo().channels, 2);
        EXPECT_DOUBLE_EQ (found->getSoundInfo().lengthSeconds, 1.0);

        // Saved again, the properties come back as they went in.
        auto again = edit->state.toXmlString();
        EXPECT_TRUE (again.contains ("rootNote=\"72\"")) << again;
        EXPECT_TRUE (again.contains ("source=\"" + file.getFullPathName() + "\""));
    }

    settingsFolder.deleteRecursively();
}

// A graph rebuilt while playing initialises the sampler again while the old graph
// may still be running it: the note rings on at the same rate, and a new rate is
// taken by the audio thread without allocating.
TEST_F (SamplerPlugin, InitialisingAgainWhilePlayingNeitherCutsNorRaces)
{
    auto p = make();
    p->setFile (toneFile ("ring.wav", 440.0, 48000.0, 4.0).getFullPathName());
    ASSERT_TRUE (p->waitUntilLoaded (20000));

    const auto out = render (*p, 9600, { { 0, noteOn (60) } }, [&] (int start)
    {
        if (start == 4800)
            p->baseClassInitialise ({ 0.0, 48000.0, 64 });
    });

    EXPECT_GT (measure::rms (slice (out, 4800, 4800)), 0.3);
    EXPECT_EQ (p->getPlayPositions().size(), 1);

    // At twice the rate the next note plays an octave lower than at 48 kHz.
    p->baseClassInitialise ({ 0.0, 96000.0, 64 });
    const auto higher = render (*p, 24000, { { 0, noteOn (60) } });
    EXPECT_NEAR (measure::peakFrequency (slice (higher, 4000, 16384), 48000.0), 220.0, 0.5);
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

// A MIDI clip played through the sampler by the engine's renderer: the note
// starts on its sample (the declick's silent first sample, then sound), sounds
// at its pitch, and in play mode 1 ends 6 ms after its note-off.
TEST (SamplerInAnEdit, ARenderedMidiClipPlaysTheSampleOnItsSamples)
{
    auto folder = hostingtest::makeTempFolder ("sampler-render");

    {
        engine::Engine engine (testsupport::engineStorage ("TolvaSamplerRenderTests", folder.getChildFile ("settings")),
                               std::make_unique<engine::UIBehaviour>(), std::make_unique<HeadlessBehaviour>());
        engine.getPluginManager().createBuiltInType<TolvaSamplerPlugin>();
        auto edit = engine::Edit::createEmptyEdit (engine);

        for (auto* t : edit->getAllTracks())
            edit->deleteTrack (t);

        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
        ASSERT_NE (track, nullptr);

        // Half a second of DC, then a 440 Hz tone, at 44.1 kHz.
        juce::AudioBuffer<float> audio (1, 88200);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, i < 22050 ? 0.5f : 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));

        auto state = engine::Plugin::create (TolvaSamplerPlugin::xmlTypeName);
        state.setProperty ("source", writeWav (folder.getChildFile ("s.wav"), audio, { 44100.0, 1 }).getFullPathName(), nullptr);
        state.setProperty ("playMode", 1, nullptr);
        state.setProperty ("rootNote", 60, nullptr);
        auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (track->pluginList.insertPlugin (state, 0).get());
        ASSERT_NE (sampler, nullptr);

        // 120 bpm: the note at beat 1 is 0.5 s (sample 24000 at 48 kHz), one beat long.
        auto clip = track->insertMIDIClip ("notes", engine::TimeRange (0.0, 3.0));
        clip->getSequence().addNote (60, 1.0, 1.0, 127, 0, nullptr);
        clip->getSequence().addNote (72, 3.0, 2.0, 127, 0, nullptr);      // 1.5 s to 2.5 s

        engine::Renderer::Parameters p (*edit);
        p.time = { 0.0, 3.0 };
        p.sampleRateForAudio = 48000.0;
        p.channelLayout = juce::AudioChannelSet::stereo();
        p.numWorkerThreads = 0;
        const auto out = engine::Renderer::renderToBuffer (p);
        ASSERT_GE (out.getNumSamples(), 144000);

        for (int i = 0; i <= 24000; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

        EXPECT_GT (out.getSample (0, 24001), 0.0f);
        EXPECT_NEAR (out.getSample (0, 24400), 0.5f, 1.0e-3f);      // past the declick, on the DC

        // The note-off at 1.0 s releases over 6 ms.
        EXPECT_GT (std::abs (out.getSample (0, 48000 + 200)), 0.0f);
        for (int i = 48000 + 300; i < 72000; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

        // The second note, an octave up, plays the tone at 880 Hz (its DC part
        // lasts 0.25 s at twice the speed).
        juce::AudioBuffer<float> tonePart (1, 16384);
        tonePart.copyFrom (0, 0, out, 0, 72000 + 14400, 16384);
        EXPECT_NEAR (measure::peakFrequency (tonePart, 48000.0), 880.0, 1.0);
    }

    folder.deleteRecursively();
}

// Prepared again by the playback context at other rates while another thread
// plays it, a sound loaded (under ThreadSanitizer, whatever the two sides
// share unguarded is reported).
TEST_F (SamplerPlugin, PreparedAgainWhileAnotherThreadPlaysIt)
{
    auto p = make();
    p->setFile (toneFile ("held.wav", 440.0, 48000.0, 4.0).getFullPathName());
    ASSERT_TRUE (p->waitUntilLoaded (20000));
    const auto played = builtintest::playWhilePrepared (*p, 69);
    EXPECT_GE (played.blocks, 150);
    EXPECT_GT (played.heard, 0);
    EXPECT_EQ (played.notFinite, 0);
}
