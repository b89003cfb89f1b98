#pragma once

// A Session on a headless engine of its own that knows the real item filter
// (the other built-in types stand in), so that audio items are rendered
// through the Edit and measured against references written from their
// definitions.

#include "tests/session/SessionTestEngine.h"

#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "engine/model/Track.h"
#include "engine/render/Renderer.h"
#include "session/ops/SessionItems.h"

#include <cmath>

class ItemsTest : public SessionTest
{
public:
    static constexpr double rate = 48000.0;
    using Item = SessionRecords::AudioItem;

    static engine::Engine& getItemsEngine()
    {
        struct Headless : public engine::EngineBehaviour
        {
            bool autoInitialiseDeviceManager() override     { return false; }
            int getNumberOfCPUsToUseForAudio() override     { return 1; }
            engine::EditLimits getEditLimits() override
            {
                engine::EditLimits limits;
                limits.maxNumMasterPlugins = 64;
                return limits;
            }
        };
        struct Folder
        {
            juce::File file = juce::File::createTempFile ("items-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder folder;
        static engine::Engine e (sessionTestStorage ("TolvaItemsTests", folder.file),
                                 std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        static const bool registered = [&]
        {
            auto& manager = e.getPluginManager();
            manager.createBuiltInType<TolvaItemFilterPlugin>();
            for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels",
                                "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
                manager.createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
            return true;
        }();
        juce::ignoreUnused (registered);
        return e;
    }

    std::unique_ptr<Session> newItemsSession()
    {
        auto s = std::make_unique<Session> (getItemsEngine());
        auto& model = s->editModel();
        while (model.lanes.size() < 4)
            model.lanes.push_back ({});
        return s;
    }

    /** Writes a buffer as a 32-bit float WAV in the test's scratch folder. */
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& b)
    {
        auto f = scratch.getFile().getChildFile (name + ".wav");
        f.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), rate, (unsigned int) b.getNumChannels(), 32, {}, 0));
        EXPECT_NE (w, nullptr);
        if (w == nullptr)
            return {};
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    /** A stereo source of `seconds`: a sine on the left, another (quieter,
        higher) on the right, both from sample 0. */
    static juce::AudioBuffer<float> makeTones (double seconds, float leftHz = 440.0f, float rightHz = 1234.0f)
    {
        juce::AudioBuffer<float> b (2, (int) std::llround (seconds * rate));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            b.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * leftHz * i / rate));
            b.setSample (1, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * rightHz * i / rate));
        }
        return b;
    }

    /** Stereo white noise (a fixed seed), for correlations. */
    static juce::AudioBuffer<float> makeNoise (double seconds, int seed = 7)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (2, (int) std::llround (seconds * rate));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, random.nextFloat() - 0.5f);
        return b;
    }

    /** Adds an item on a new audio channel of its own, through the Session,
        then sets its fields; returns its index. */
    static int addItem (Session& s, const juce::File& file, int lane, double start,
                        const std::function<void (Item&)>& setUp = {})
    {
        const int index = s.getItems().getAudio().addAudioItem (file, lane, start);
        EXPECT_GE (index, 0);
        if (index >= 0 && setUp)
        {
            setUp (s.editModel().audioItems[(size_t) index]);
            s.getItems().rebuildAllAudioItems();
        }
        return index;
    }

    static juce::AudioBuffer<float> render (Session& s, double seconds)
    {
        engine::Renderer::Parameters p (s.getEdit());
        p.time = { 0.0, seconds };
        p.sampleRateForAudio = rate;
        p.blockSizeForAudio = 256;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    /** The largest difference between two channels over [from, to), in dB
        below the reference's peak there. */
    static double nullDepthDb (const juce::AudioBuffer<float>& got, int gotChannel,
                               const std::vector<double>& reference, int from, int to)
    {
        double worst = 0.0, peak = 0.0;
        for (int i = from; i < to; ++i)
        {
            const double r = reference[(size_t) i];
            const double g = i < got.getNumSamples() ? got.getSample (gotChannel, i) : 0.0;
            worst = std::max (worst, std::abs (g - r));
            peak = std::max (peak, std::abs (r));
        }
        if (worst == 0.0)
            return -400.0;
        return 20.0 * std::log10 (worst / std::max (peak, 1.0e-12));
    }

    static std::vector<double> channelOf (const juce::AudioBuffer<float>& b, int ch)
    {
        std::vector<double> v ((size_t) b.getNumSamples());
        for (int i = 0; i < b.getNumSamples(); ++i)
            v[(size_t) i] = b.getSample (ch, i);
        return v;
    }

    /** The lag (in samples, -maxLag..maxLag) at which `b` best matches `a`. */
    static int correlationPeakLag (const std::vector<double>& a, const std::vector<double>& b, int maxLag)
    {
        int best = 0;
        double bestValue = -1.0e300;
        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            double sum = 0.0;
            for (int i = 0; i < (int) a.size(); ++i)
            {
                const int j = i + lag;
                if (j >= 0 && j < (int) b.size())
                    sum += a[(size_t) i] * b[(size_t) j];
            }
            if (sum > bestValue)
            {
                bestValue = sum;
                best = lag;
            }
        }
        return best;
    }

    static engine::AudioTrack& trackOf (Session& s, int audioChannel)
    {
        return *s.getModel().audioChannels[(size_t) audioChannel].track;
    }
};
