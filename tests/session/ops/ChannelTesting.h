/*
 * Puts a Session on one engine that lives as long as the process, and gives tests the means to
 * feed it a sine and measure an offline render. SetUp and TearDown of the fixture reset the global
 * SessionEnvironment, so tests share the engine but neither settings nor folders. A test can take
 * a Session from newSession(), add a channel with addSineChannel(), call render() and read the
 * buffer with onsetAfter() or slice(). The sine files and the render use the same `rate`, so
 * sample 24000 of a render lies at 0.5 s.
 */
#pragma once

// A Session on an engine that knows the real arpeggiator, one-sample sampler
// and outside-instrument host (and no other instrument, as this build), with a
// clean environment per test, a sine sample to play and an offline render.

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionTempo.h"
#include "session/SessionWriteAccess.h"

#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "builtin/midi/arp/TolvaArpPlugin.h"

#include "engine/model/Engine.h"
#include "engine/render/Renderer.h"
#include "tests/support/EngineStorage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace channeltest
{
constexpr double rate = 48000.0;

struct Headless : public engine::EngineBehaviour
{
    // The engine opens no audio device by itself, so what a test measures comes from offline
    // renders.
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
    engine::EditLimits getEditLimits() override
    {
        // The master list holds as many plug-ins as in the program.
        engine::EditLimits limits;
        limits.maxNumMasterPlugins = 64;
        return limits;
    }
};

/** Notes every note-on and note-off that reaches it: (sample on the Edit's
    timeline, note, on). Placed behind the arpeggiator, it hears what the
    instrument would. The list is sized on the message thread. */
class NoteRecorder : public engine::Plugin
{
public:
    static const char* xmlTypeName;

    struct Event { juce::int64 sample = 0; int note = 0; bool on = false; };

    // The space reserved here is also the limit of the recording: applyToBuffer() stops adding at
    // the capacity, so the list never reallocates while audio is processed. Events past that limit
    // are dropped.
    explicit NoteRecorder (const engine::PluginCreationInfo& info) : Plugin (info) { events.reserve (4096); }
    ~NoteRecorder() override {}

    juce::String getPluginType() override       { return xmlTypeName; }
    bool takesMidiInput() override              { return true; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.bufferForMidiMessages == nullptr)
            return;
        // The block's start and each message's offset, both in seconds, become samples. In a block
        // starting at 0.5 s, a message stamped 0.001 s is noted at 24000 + 48 = 24048 when the
        // rate is 48000. Rounding keeps a time a hair below a whole sample from slipping to the
        // one before.
        const auto start = (juce::int64) std::llround (rc.editTime.getStart() * getSampleRate());
        for (auto& m : *rc.bufferForMidiMessages)
            if ((m.isNoteOn() || m.isNoteOff()) && events.size() < events.capacity())
                events.push_back ({ start + (juce::int64) std::llround (m.getTimeStamp() * getSampleRate()), m.getNoteNumber(), m.isNoteOn() });
    }

    std::vector<Event> events;
};

// Being inline, the definition can stand in a header that several test files include.
inline const char* NoteRecorder::xmlTypeName = "testNoteRecorder";

inline engine::Engine& getEngine()
{
    struct Folder
    {
        juce::File file = juce::File::createTempFile ("channel-tests");
        ~Folder() { file.deleteRecursively(); }
    };
    // Declared before the engine because statics are destroyed in reverse order: the engine goes
    // first, and only then is the folder it stores into deleted.
    static Folder folder;
    static engine::Engine e (testsupport::engineStorage ("TolvaChannelTests", folder.file),
                             std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
    // A static initialiser runs once, so the types are registered on the first call only, and
    // before any caller gets the engine to build a Session on.
    static const bool registered = [&]
    {
        auto& m = e.getPluginManager();
        m.createBuiltInType<TolvaSamplerPlugin>();
        m.createBuiltInType<TolvaArpPlugin>();
        m.createBuiltInType<TolvaInstrumentPlugin>();
        m.createBuiltInType<NoteRecorder>();
        return true;
    }();
    juce::ignoreUnused (registered);
    return e;
}

class ChannelTest : public ::testing::Test
{
protected:
    juce::TemporaryFile scratch;

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        auto& env = SessionEnvironment::current();
        // Cleared as a whole before the fields are set, so a hook left by earlier code cannot
        // reach this test.
        env = {};
        // Each setting answers with the default its caller passes, so no stored preference changes
        // a result.
        env.setting = [] (const juce::String&, const juce::var& def) { return def; };
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Built-in templates");
    }

    void TearDown() override
    {
        // The environment lets go of the scratch paths before the folder behind them is deleted. A
        // Session held as a local of the test body is already gone by now.
        SessionEnvironment::current() = {};
        scratch.getFile().deleteRecursively();
    }

    std::unique_ptr<Session> newSession()
    {
        auto s = std::make_unique<Session> (getEngine());
        // At 120 beats a minute a beat lasts 0.5 s, which is 24000 samples at `rate`.
        s->getTempo().setTempo (120.0);
        return s;
    }

    /** A mono 16-bit WAV of a sine at `hz`, half scale. */
    juce::File writeSine (const juce::String& name, double hz, double seconds)
    {
        auto file = scratch.getFile().getChildFile (name);
        // The sizes in the header follow from this count at two bytes a frame: 0.1 s gives 4800
        // frames, 9600 bytes of data and a RIFF size of 9636, the 36 being the header bytes that
        // come after the size field.
        const auto frames = (int) (seconds * rate);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + frames * 2);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * 2);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (frames * 2);
        // Half scale peaks at about 16384, well inside a short, so the cast cannot overflow.
        for (int i = 0; i < frames; ++i)
            out.writeShort ((short) std::lround (0.5 * 32767.0 * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    /** A sample channel playing the sine at MIDI note `root` (its pitch at 440 Hz),
        loaded before the call returns; its index. */
    int addSineChannel (Session& s, int root, int playMode = 0, double seconds = 0.1)
    {
        // The channel count, read before the channel is added, numbers the file, so a second
        // channel in the same Session does not overwrite the first one's sample.
        const auto sample = writeSine ("sine" + juce::String (s.getModel().channels.size()) + ".wav", 440.0, seconds);
        EXPECT_EQ (s.getChannels().addSampleChannel (sample, {}), "");
        const auto c = (int) s.getModel().channels.size() - 1;
        auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (s.getSamplerPlugin (c));
        EXPECT_NE (sampler, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so a missing sampler is
        // reported above and the null pointer is kept out of here by hand.
        if (sampler != nullptr)
        {
            sampler->rootNote.set (root);
            sampler->playMode.set (playMode);
            sampler->declick.set (false);
            EXPECT_TRUE (sampler->waitUntilLoaded (10000));
        }
        return c;
    }

    // Renders from 0 to `seconds` without worker threads and without the master's plug-ins, so
    // nothing placed on the master colours the measurement.
    static juce::AudioBuffer<float> render (Session& s, double seconds)
    {
        engine::Renderer::Parameters p (s.getEdit());
        p.time = { 0.0, seconds };
        p.sampleRateForAudio = rate;
        p.blockSizeForAudio = 256;
        p.numWorkerThreads = 0;
        p.useMasterPlugins = false;
        return engine::Renderer::renderToBuffer (p);
    }

    static SessionRecords::Note note (int pitch, double start, double length, int velocity = 100)
    {
        SessionRecords::Note n;
        n.note = pitch;
        n.start = start;
        n.length = length;
        n.velocity = velocity;
        return n;
    }
};

/** Where sound begins after `from`: the first sample louder than `threshold`. */
inline int onsetAfter (const juce::AudioBuffer<float>& b, int from, float threshold = 0.005f)
{
    // A negative `from`, such as the -1 of an earlier search that found nothing, starts at sample
    // 0. Only the first channel is searched.
    for (int i = std::max (0, from); i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i;
    return -1;
}

inline juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& b, int start, int length)
{
    juce::AudioBuffer<float> out (1, length);
    // A new buffer's contents are undefined, and the loop stops where the source ends, so this
    // makes the rest silence: 20 samples from position 90 of a 100-sample buffer give 10 samples
    // and 10 zeros. `start` must not be negative.
    out.clear();
    for (int i = 0; i < length && start + i < b.getNumSamples(); ++i)
        out.setSample (0, i, b.getSample (0, start + i));
    return out;
}

inline double pitchHz (int note, int root)  { return 440.0 * std::pow (2.0, (note - root) / 12.0); }
} // namespace channeltest
