/*
 * Gives the render tests a plug-in whose work can be counted and a fixture that owns a temporary
 * folder, an engine and an Edit without tracks. Tests write sounds as WAV files into the folder,
 * put them on tracks as clips, and listen through render(), which is offline, or play(), which
 * pulls blocks from a playback context. Both return the sound as a buffer, so the two ways can be
 * held against an earlier result. The folder must exist before the engine, whose settings live in
 * it, and is deleted only once the Edit is gone.
 */
#include "FreezeTestSupport.h"
#include "tests/support/EngineStorage.h"

namespace freezetest
{

const char* CountingGainPlugin::xmlTypeName = "countingGain";

juce::ValueTree CountingGainPlugin::create (float gain, int latency)
{
    auto v = Plugin::create (xmlTypeName);
    v.setProperty ("gain", gain, nullptr);
    v.setProperty ("latency", latency, nullptr);
    return v;
}

// Reads the gain from the state here and nowhere else, so a later change to the property is not
// heard until the next call. Clearing the delay makes the first samples out silent.
void CountingGainPlugin::initialise (const engine::PluginInitialisationInfo&)
{
    gain = state.getProperty ("gain", 1.0f);
    // The line has 64 channels, which is the widest buffer applyToBuffer can take. At least one
    // sample is allocated even without latency.
    delay.setSize (64, std::max (1, latency()));
    delay.clear();
    pos = 0;
}

void CountingGainPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Counts calls, not samples. Tests set it back to zero before the render they want to measure.
    ++blocksProcessed;
    auto& b = *rc.destBuffer;
    auto n = rc.getNumSamples();
    auto d = latency();
    auto p = pos;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        auto* x = b.getWritePointer (ch, rc.bufferStartSample);
        // The channels share one position, so each starts from the same place; `pos` itself moves
        // only after the last channel.
        p = pos;

        for (int i = 0; i < n; ++i)
        {
            auto y = x[i] * gain;

            if (d > 0)
            {
                // The slot holds the sample from d steps ago, which goes out as the new one goes
                // in. With d = 3 and a gain of 1, the input 1, 2, 3, 4 comes out as 0, 0, 0, 1.
                std::swap (y, delay.getWritePointer (ch)[p]);
                if (++p == d) p = 0;
            }

            x[i] = y;
        }
    }

    pos = p;
}

juce::File makeTempFolder (const juce::String& name)
{
    // The random suffix gives each fixture its own folder, so tests running side by side do not
    // share files.
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tolva-freeze-tests-" + juce::SystemStats::getLogonName())
                 .getChildFile (name + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    f.createDirectory();
    return f;
}

EditFixture::EditFixture()
    : folder (makeTempFolder ("edit")),
      engine (testsupport::engineStorage ("TolvaFreezeTests", folder.getChildFile ("settings")),
              std::make_unique<engine::UIBehaviour>(), std::make_unique<HeadlessBehaviour>())
{
    // The plug-in type and the freeze renderer are in place before an Edit is made, so Edits
    // created later in a test find them too.
    engine.getPluginManager().createBuiltInType<CountingGainPlugin>();
    engine::installFreezeRenderer();
    edit = engine::Edit::createEmptyEdit (engine);

    // Leaves only the tracks a test adds itself, so nothing else can be heard or counted.
    for (auto* t : edit->getAllTracks())
        edit->deleteTrack (t);
}

EditFixture::~EditFixture()
{
    // The Edit goes before the folder, which holds the files its clips play, and before the engine
    // it was made with.
    edit.reset();
    folder.deleteRecursively();
}

juce::File EditFixture::writeWav (const juce::String& name, const juce::AudioBuffer<float>& b, double sampleRate)
{
    auto f = folder.getChildFile (name + ".wav");
    juce::WavAudioFormat wav;
    auto stream = f.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), sampleRate,
                                                                     (unsigned int) b.getNumChannels(), 32, {}, 0));
    EXPECT_NE (w, nullptr);
    // The writer now owns the stream and will delete it, so the unique_ptr has to let go. The file
    // is finished when the writer is destroyed on return, before the caller can open it.
    stream.release();
    w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return f;
}

engine::AudioTrack* EditFixture::addTrack (const juce::String& name)
{
    auto t = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
    t->setName (name);
    // A borrowed pointer: the track lives as long as the Edit keeps it.
    return t.get();
}

engine::WaveAudioClip* EditFixture::addClip (engine::AudioTrack& t, const juce::File& f, double start, double length)
{
    engine::ClipPosition pos { engine::TimeRange::withLength (start, length), 0.0 };
    return t.insertWaveClip (f.getFileNameWithoutExtension(), f, pos, false).get();
}

engine::Plugin* EditFixture::addPlugin (engine::Track& t, const juce::ValueTree& state, int index)
{
    return t.pluginList.insertPlugin (state, index).get();
}

juce::AudioBuffer<float> EditFixture::render (double start, double end)
{
    engine::Renderer::Parameters p (*edit);
    p.time = { start, end };
    p.sampleRateForAudio = rate;
    p.numWorkerThreads = 0;
    return engine::Renderer::renderToBuffer (p);
}

juce::AudioBuffer<float> EditFixture::play (double fromSeconds, double seconds, int blockSize,
                                           std::function<void (engine::graph::EditPlaybackContext&)> setUp)
{
    // A new context for each call, so no position or sound carries over from one to the next.
    engine::graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, blockSize, 2);

    if (setUp)
        setUp (context);
    context.play (fromSeconds);

    auto total = (int) std::llround (seconds * rate);
    juce::AudioBuffer<float> out (2, total), block (2, blockSize);

    for (int done = 0; done < total; done += blockSize)
    {
        context.process (block.getArrayOfWritePointers(), 2, blockSize);
        // The context is given whole blocks to the end, and the surplus of the last one is
        // dropped. One second in blocks of 512 takes 87 of them, and the last adds 68 samples.
        auto n = std::min (blockSize, total - done);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, done, block, ch, 0, n);
    }

    context.stop();
    return out;
}

} // namespace freezetest
