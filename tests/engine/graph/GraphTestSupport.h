#pragma once

#include <gtest/gtest.h>
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Edit.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/graph/GraphBuilder.h"
#include "engine/render/Renderer.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"
#include "tests/support/EngineStorage.h"
#include "tests/support/Signals.h"
#include <bitset>

namespace graphtest
{
/** A signal that holds one value on every channel. */
inline juce::AudioBuffer<float> constant (int numSamples, float value, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

    return b;
}


/** A plug-in for the tests: out = in * gain + offset, delayed by `latency` samples
    (which it reports), so chains, order and delay compensation can be checked by
    hand. Its settings are properties of its state. */
class TestGainPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;

    explicit TestGainPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~TestGainPlugin() override {}

    static juce::ValueTree create (float gain, float offset = 0.0f, int latency = 0)
    {
        auto v = Plugin::create (xmlTypeName);
        v.setProperty ("gain", gain, nullptr);
        v.setProperty ("offset", offset, nullptr);
        v.setProperty ("latency", latency, nullptr);
        return v;
    }

    juce::String getPluginType() override    { return xmlTypeName; }

    int latencySamples() const               { return state.getProperty ("latency", 0); }

    /** "outputs" > 0 makes it report that many outputs (fewer than it gets, say). */
    int getNumOutputChannelsGivenInputs (int ins) override
    {
        int outs = state.getProperty ("outputs", 0);
        return outs > 0 ? outs : ins;
    }

    /** With "keyToOut", its output is its side-chain input (channels 2 and 3). */
    bool keyToOut() const                    { return state.getProperty ("keyToOut", false); }
    double getLatencySeconds() override      { return latencySamples() / getSampleRate(); }

    void initialise (const engine::PluginInitialisationInfo&) override
    {
        gain = state.getProperty ("gain", 1.0f);
        offset = state.getProperty ("offset", 0.0f);
        latency = latencySamples();
        keyed = keyToOut();
        delay.setSize (64, std::max (1, latency));
        delay.clear();
        pos = 0;
    }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;
        auto n = rc.getNumSamples();
        auto d = latency;

        if (keyed && b.getNumChannels() >= 4)
        {
            b.copyFrom (0, rc.bufferStartSample, b, 2, rc.bufferStartSample, n);
            b.copyFrom (1, rc.bufferStartSample, b, 3, rc.bufferStartSample, n);
            return;
        }

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            auto* x = b.getWritePointer (ch, rc.bufferStartSample);
            auto p = pos;

            for (int i = 0; i < n; ++i)
            {
                auto y = x[i] * gain + offset;

                if (d > 0)
                {
                    auto* line = delay.getWritePointer (ch);
                    std::swap (y, line[p]);
                    if (++p == d) p = 0;
                }

                x[i] = y;
            }

            if (ch == b.getNumChannels() - 1)
                pos = p;
        }
    }

private:
    // Read from the state on the message thread: looking a property up by name takes
    // the string pool's lock, which the audio thread must not.
    float gain = 1.0f, offset = 0.0f;
    int latency = 0;
    bool keyed = false;
    juce::AudioBuffer<float> delay;
    int pos = 0;
};

/** A plug-in with one automatable parameter, "Level" (0..1), applied to every
    sample of the piece it is given with no smoothing: where the graph splits a block
    for automation shows in its output sample for sample. */
class TestLevelPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;

    explicit TestLevelPlugin (const engine::PluginCreationInfo& info) : Plugin (info)
    {
        level = addParam ("level", "Level", { 0.0f, 1.0f });
        level->setParameter (1.0f, juce::dontSendNotification);
    }

    ~TestLevelPlugin() override {}
    juce::String getPluginType() override    { return xmlTypeName; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        rc.destBuffer->applyGain (rc.bufferStartSample, rc.getNumSamples(), level->getCurrentValue());
        ++calls;
    }

    engine::AutomatableParameter::Ptr level;
    std::atomic<int> calls { 0 };
};

/** An instrument for the tests: while any note sounds it outputs a constant
    (velocity / 127) and it counts note-ons and offs, so a hanging note shows as
    output that never stops. */
class TestSynthPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;

    explicit TestSynthPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~TestSynthPlugin() override {}

    juce::String getPluginType() override    { return xmlTypeName; }
    bool isSynth() override                  { return true; }
    bool takesMidiInput() override           { return true; }
    int getNumOutputChannelsGivenInputs (int) override  { return 2; }

    void reset() override                    { sounding.reset(); }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;
        auto n = rc.getNumSamples();
        int from = 0;

        auto fill = [&] (int to)
        {
            auto v = sounding.any() ? level : 0.0f;
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                for (int i = from; i < to; ++i)
                    b.setSample (ch, rc.bufferStartSample + i, v);
            from = to;
        };

        if (rc.bufferForMidiMessages != nullptr)
        {
            if (rc.bufferForMidiMessages->isAllNotesOff)
                sounding.reset();

            for (auto& m : *rc.bufferForMidiMessages)
            {
                auto at = juce::jlimit (0, n, juce::roundToInt (m.getTimeStamp() * getSampleRate()));
                fill (at);

                if (m.isNoteOn())
                {
                    sounding.set ((size_t) m.getNoteNumber());
                    level = m.getVelocity() / 127.0f;
                    noteOnSamples[(size_t) (noteOns++ % 64)] = samplesSeen + at;
                }
                else if (m.isNoteOff())
                {
                    sounding.reset ((size_t) m.getNoteNumber());
                    ++noteOffs;
                }
            }
        }

        fill (n);
        samplesSeen += n;
    }

    std::bitset<128> sounding;
    float level = 0.0f;
    std::atomic<int> noteOns { 0 }, noteOffs { 0 };
    std::array<juce::int64, 64> noteOnSamples {};
    juce::int64 samplesSeen = 0;
};

/** Audio thread: one block of the context, with the calling thread marked as the audio
    thread, so that the guard fails the test should the block allocate, lock or open a file. */
inline void processOnAudioThread (engine::graph::EditPlaybackContext& context, float* const* outputs, int numOutputs, int numSamples)
{
    audiothreadguard::AudioThreadScope audioThread;
    context.process (outputs, numOutputs, numSamples);
}

/** Runs a playback context by hand, block by block on a marked audio thread (as a
    stepped device would), keeping what it outputs. */
struct ManualOutput
{
    explicit ManualOutput (engine::graph::EditPlaybackContext& c, int blockSize = 512) : context (c), block (2, blockSize) {}

    void run (int numBlocks)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            processOnAudioThread (context, block.getArrayOfWritePointers(), 2, block.getNumSamples());
            auto start = recorded.getNumSamples();
            recorded.setSize (2, start + block.getNumSamples(), true);

            for (int ch = 0; ch < 2; ++ch)
                recorded.copyFrom (ch, start, block, ch, 0, block.getNumSamples());
        }
    }

    float lastBlockPeak() const     { return block.getMagnitude (0, block.getNumSamples()); }

    /** A rebuild while playing, taken over at the next block. Message thread. */
    void rebuild()
    {
        context.rebuild();
        context.handleMessageThreadWork();
    }

    engine::graph::EditPlaybackContext& context;
    juce::AudioBuffer<float> block, recorded { 2, 0 };
};

/** Each channel of what was played, `latency` samples on, nulls against the
    reference's first `length` samples (and the reference is not silence). */
inline void expectEachChannelNullsAfter (const juce::AudioBuffer<float>& played, int latency,
                                        const juce::AudioBuffer<float>& reference, int length, double belowDb = -100.0)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::AudioBuffer<float> got (1, length), want (1, length);
        got.copyFrom (0, 0, played, ch, latency, length);
        want.copyFrom (0, 0, reference, ch, 0, length);
        EXPECT_GT (want.getRMSLevel (0, 0, length), 0.1f) << "channel " << ch;
        EXPECT_LT (measure::nullTestDb (got, want), belowDb) << "channel " << ch;
    }
}

/** Plays a context live from the start in blocks of `blockSize` on a marked audio
    thread and returns its first `numSamples` after its latency: what a render of the
    same range gives, if live playback sounds as it should. */
inline juce::AudioBuffer<float> playLiveFromStart (engine::graph::EditPlaybackContext& context, int numSamples, int blockSize = 64)
{
    juce::AudioBuffer<float> block (2, blockSize), played (2, numSamples);
    context.play (0.0);
    auto latency = context.getLatencySamples();
    int written = 0, skipped = 0;

    while (written < numSamples)
    {
        processOnAudioThread (context, block.getArrayOfWritePointers(), 2, blockSize);
        auto skip = std::min (blockSize, latency - skipped);
        skipped += skip;
        auto n = std::min (blockSize - skip, numSamples - written);

        for (int ch = 0; ch < 2; ++ch)
            played.copyFrom (ch, written, block, ch, skip, n);

        written += n;
    }

    return played;
}

/** A device callback that plays a context on the device's own thread, marked as the
    audio thread; with a stepped null device it runs a block when the test says. */
struct ContextCallback : public juce::AudioIODeviceCallback
{
    explicit ContextCallback (engine::graph::EditPlaybackContext& c) : context (c) {}

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        processOnAudioThread (context, outputs, numOutputs, numSamples);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    engine::graph::EditPlaybackContext& context;
};

/** A device callback that marks the device's thread as the audio thread around the
    engine's own callback. */
struct GuardedCallback : public juce::AudioIODeviceCallback
{
    explicit GuardedCallback (juce::AudioIODeviceCallback& c) : inner (c) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        audiothreadguard::AudioThreadScope audioThread;
        inner.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* d) override  { inner.audioDeviceAboutToStart (d); }
    void audioDeviceStopped() override                              { inner.audioDeviceStopped(); }
    void audioDeviceError (const juce::String& e) override          { inner.audioDeviceError (e); }

    juce::AudioIODeviceCallback& inner;
};

inline juce::File makeTempFolder (const juce::String& name)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tolva-graph-tests-" + juce::SystemStats::getLogonName())
                 .getChildFile (name + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    f.createDirectory();
    return f;
}

struct HeadlessBehaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return cpus; }
    engine::EditLimits getEditLimits() override     { return { 1000, 10000, 16, 64, 16 }; }
    int cpus = 1;
};

struct GraphFixture : public ::testing::Test
{
    GraphFixture()
        : folder (makeTempFolder ("graph")),
          behaviour (new HeadlessBehaviour()),
          engine (testsupport::engineStorage ("TolvaGraphTests", folder.getChildFile ("settings")),
                  std::make_unique<engine::UIBehaviour>(),
                  std::unique_ptr<engine::EngineBehaviour> (behaviour))
    {
        engine.getPluginManager().createBuiltInType<TestGainPlugin>();
        engine.getPluginManager().createBuiltInType<TestSynthPlugin>();
        engine.getPluginManager().createBuiltInType<TestLevelPlugin>();
        edit = engine::Edit::createEmptyEdit (engine);

        for (auto* t : edit->getAllTracks())
            edit->deleteTrack (t);
    }

    ~GraphFixture() override
    {
        edit.reset();
        folder.deleteRecursively();
    }

    static constexpr double rate = 44100.0;

    /** Writes a buffer as a 32-bit float WAV. */
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& b, double sampleRate = rate)
    {
        auto f = folder.getChildFile (name + ".wav");
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) b.getNumChannels(), 32, {}, 0));
        EXPECT_NE (w, nullptr);
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    engine::AudioTrack* addTrack (const juce::String& name = {})
    {
        auto t = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
        if (name.isNotEmpty())
            t->setName (name);
        return t.get();
    }

    engine::WaveAudioClip* addClip (engine::AudioTrack& t, const juce::File& f, double start, double length, double offset = 0.0)
    {
        engine::ClipPosition pos { engine::TimeRange::withLength (start, length), offset };
        return t.insertWaveClip (f.getFileNameWithoutExtension(), f, pos, false).get();
    }

    engine::Plugin* addPlugin (engine::Track& t, const juce::ValueTree& state, int index = -1)
    {
        return t.pluginList.insertPlugin (state, index).get();
    }

    juce::AudioBuffer<float> render (double start, double end, int channels = 2, double sampleRate = rate)
    {
        engine::Renderer::Parameters p (*edit);
        p.time = { start, end };
        p.sampleRateForAudio = sampleRate;
        p.channelLayout = juce::AudioChannelSet::canonicalChannelSet (channels);
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    static juce::AudioBuffer<float> channel (const juce::AudioBuffer<float>& b, int ch)
    {
        juce::AudioBuffer<float> out (1, b.getNumSamples());
        out.copyFrom (0, 0, b, ch, 0, b.getNumSamples());
        return out;
    }

    juce::File folder;
    HeadlessBehaviour* behaviour;
    engine::Engine engine;
    std::unique_ptr<engine::Edit> edit;
};

} // namespace graphtest
