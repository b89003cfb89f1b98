#pragma once

// A Session on a headless engine of its own with the real strip, channel-count
// processor and item filter and the mixer tests' keyed ducker, whose progress display runs a job's steps on the
// test's thread and can cancel a chosen job half-way (what the user's "Cancel"
// does), and helpers that write sources and read renders back.

#include "tests/session/SessionTestEngine.h"
#include "tests/session/ops/MixerTestSession.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/render/Renderer.h"
#include "render/RenderJob.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionSends.h"

#include <ebur128.h>

#include <atomic>

/** Runs each job's steps on the calling thread; the job numbered
    `cancelJob` (from 1) is cancelled before step `cancelAtStep` (after its
    first step unless a test asks otherwise), and then given the one last
    step the program's progress window gives a cancelled job, in which it
    lets go of its work (unless `lastStepOnCancel` is off, as with a display
    that gives none). */
struct CancellingUIBehaviour : engine::UIBehaviour
{
    static inline int jobs = 0;
    static inline int cancelJob = -1;
    static inline int cancelAtStep = 1;
    static inline bool finishedBeforeCancel = false;
    /** Called as each job ends by itself, before the caller goes on: what a
        job has done by then, it did on its own thread. */
    static inline std::function<void()> onJobEnded;
    static inline bool lastStepOnCancel = true;
    /** Called after a cancelled job's last step, before the caller goes on:
        what the job has let go of by then, it let go of on its own thread. */
    static inline std::function<void()> onCancelled;

    void runTaskWithProgressBar (engine::ThreadPoolJobWithProgress& job) override
    {
        const bool cancelThis = ++jobs == cancelJob;
        for (int step = 0; ! job.shouldExit(); ++step)
        {
            if (cancelThis && step == cancelAtStep)
            {
                job.signalJobShouldExit();
                if (lastStepOnCancel)
                    job.runJob();
                if (onCancelled)
                    onCancelled();
                break;
            }
            if (job.runJob() != juce::ThreadPoolJob::jobNeedsRunningAgain)
            {
                finishedBeforeCancel = finishedBeforeCancel || cancelThis;
                if (onJobEnded)
                    onJobEnded();
                break;
            }
        }
    }
};

class RenderTest : public SessionTest
{
public:
    static constexpr double rate = 48000.0;

    /** The threads the engine's renders, freezes and playback use (the
        engine's audio CPUs); one unless a test asks for more, and one again
        after each test. */
    static inline std::atomic<int> audioThreads { 1 };

    static engine::Engine& getRenderEngine()
    {
        struct Headless : ProgramMasterLimit
        {
            bool autoInitialiseDeviceManager() override     { return false; }
            int getNumberOfCPUsToUseForAudio() override     { return audioThreads.load(); }
        };
        struct Folder
        {
            juce::File file = juce::File::createTempFile ("render-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder folder;
        static engine::Engine e (sessionTestStorage ("TolvaRenderTests", folder.file),
                                 std::make_unique<CancellingUIBehaviour>(), std::make_unique<Headless>());
        static const bool registered = [&]
        {
            auto& manager = e.getPluginManager();
            manager.createBuiltInType<TolvaStripPlugin>();
            manager.createBuiltInType<TolvaChannelsPlugin>();
            manager.createBuiltInType<TolvaItemFilterPlugin>();
            manager.createBuiltInType<KeyedDuckerPlugin>();
            for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaLoudness", "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
                manager.createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
            return true;
        }();
        juce::ignoreUnused (registered);
        return e;
    }

protected:
    void TearDown() override
    {
        audioThreads = 1;
        CancellingUIBehaviour::onJobEnded = nullptr;
        CancellingUIBehaviour::onCancelled = nullptr;
        CancellingUIBehaviour::lastStepOnCancel = true;
        SessionTest::TearDown();
    }

    void SetUp() override
    {
        SessionTest::SetUp();
        audioThreads = 1;
        CancellingUIBehaviour::jobs = 0;
        CancellingUIBehaviour::cancelJob = -1;
        CancellingUIBehaviour::cancelAtStep = 1;
        CancellingUIBehaviour::finishedBeforeCancel = false;
        CancellingUIBehaviour::onJobEnded = nullptr;
        CancellingUIBehaviour::onCancelled = nullptr;
        CancellingUIBehaviour::lastStepOnCancel = true;
        out().createDirectory();
    }

    juce::File out() const      { return scratch.getFile().getChildFile ("Renders"); }

    /** A Session with `lanes` lanes and `inserts` mixer inserts. */
    std::unique_ptr<Session> makeSession (int lanes, int inserts = 0)
    {
        auto s = std::make_unique<Session> (getRenderEngine());
        while ((int) s->getModel().inserts.size() < inserts)
            s->getInserts().addInsert();
        auto& model = s->editModel();
        while ((int) model.lanes.size() < lanes)
            model.lanes.push_back ({});
        s->clearUndoHistory();
        return s;
    }

    /** Writes a buffer as a 32-bit float WAV in the scratch folder. */
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& b, double fs = rate)
    {
        auto f = scratch.getFile().getChildFile (name + ".wav");
        f.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), fs, (unsigned int) b.getNumChannels(), 32, {}, 0));
        EXPECT_NE (w, nullptr);
        if (w == nullptr)
            return {};
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    /** Uniform noise (a low crest factor) of a seed, on every channel. */
    static juce::AudioBuffer<float> noise (int channels, double seconds, float amplitude, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, (int) std::llround (seconds * rate));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        return b;
    }

    /** An item of the file on the lane at `start`, on an audio channel of its
        own that plays into `insert` (0: the master). */
    static int addItem (Session& s, const juce::File& file, int lane, double start, int insert = 0)
    {
        const int index = s.getItems().getAudio().addAudioItem (file, lane, start);
        EXPECT_GE (index, 0);
        if (index >= 0 && insert > 0)
            s.getSends().setAudioChannelInsert (s.getModel().audioItems[(size_t) index].channel, insert);
        return index;
    }

    static juce::AudioBuffer<float> read (const juce::File& file, double* fileRate = nullptr, int* bits = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        EXPECT_NE (reader, nullptr) << file.getFullPathName();
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (fileRate != nullptr)
            *fileRate = reader->sampleRate;
        if (bits != nullptr)
            *bits = (int) reader->bitsPerSample;
        return audio;
    }

    /** The engine's own offline render of the whole Edit, as the master render asks it. */
    static juce::AudioBuffer<float> engineRender (Session& s, double start, double end)
    {
        engine::Renderer::Parameters p (s.getEdit());
        p.time = { start, end };
        p.sampleRateForAudio = rate;
        p.channelLayout = juce::AudioChannelSet::stereo();
        return engine::Renderer::renderToBuffer (p);
    }

    static RenderJob::Options options (Session& s, double start, double end, const char* extension = ".wav", int bits = 32)
    {
        RenderJob::Options o;
        o.rangeStart = start;
        o.rangeEnd = end;
        o.format = s.getEdit().engine.getAudioFileFormatManager().getFormatForWriting (extension);
        o.sampleRate = rate;
        o.bitDepth = bits;
        return o;
    }

    /** Integrated loudness of a file by libebur128, the reference meter. */
    static double referenceLoudness (const juce::File& file)
    {
        double fs = 0.0;
        const auto audio = read (file, &fs);
        const auto channels = audio.getNumChannels();
        auto* st = ebur128_init ((unsigned int) channels, (unsigned long) fs, EBUR128_MODE_I);
        std::vector<float> interleaved ((size_t) (channels * audio.getNumSamples()));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < channels; ++ch)
                interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, i);
        ebur128_add_frames_float (st, interleaved.data(), (size_t) audio.getNumSamples());
        double loudness = -1000.0;
        ebur128_loudness_global (st, &loudness);
        ebur128_destroy (&st);
        return loudness;
    }

    /** Every file in the folder, at any depth, by name. */
    static juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }

    static float largestDifference (const juce::AudioBuffer<float>& a, int chA, const juce::AudioBuffer<float>& b, int chB)
    {
        float worst = 0.0f;
        const int n = std::min (a.getNumSamples(), b.getNumSamples());
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (a.getSample (chA, i) - b.getSample (chB, i)));
        return worst;
    }
};
