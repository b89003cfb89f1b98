#include "engine/render/Renderer.h"
#include "engine/devices/CheckedFileStream.h"
#include "engine/graph/PreparedGraphBuild.h"
#include "engine/graph/WorkerPool.h"
#include "platform/SafeFileWriter.h"
#include "dsp/KWeighting.h"

namespace engine
{

Renderer::Parameters::Parameters (Edit& e) : edit (&e), engine (&e.engine) {}

//==============================================================================
/** One render: builds the graph, initialises its plug-ins and runs it block by
    block. Live playback of the Edit is stopped and its context freed for the
    render's length, since the plug-ins can only run at one rate for one graph. */
struct Renderer::RenderTask
{
    explicit RenderTask (Parameters& p) : params (p), edit (*p.edit)
    {
        auto& transport = edit.getTransport();
        hadContext = transport.getPlaybackDriver() != nullptr;

        params.playbackStoppedReason = {};

        if (transport.isPlaying())
        {
            params.playbackStoppedReason = transport.isRecording()
                ? "Recording and playback stopped for the render: the Edit's plug-ins cannot play and render at once"
                : "Playback stopped for the render: the Edit's plug-ins cannot play and render at once";
            transport.stop (false, false);
        }

        transport.freePlaybackContext();

        sampleRate = params.sampleRateForAudio > 0 ? params.sampleRateForAudio : 44100.0;
        blockSize = juce::jlimit (16, 8192, params.blockSizeForAudio > 0 ? params.blockSizeForAudio : 512);
        numChannels = juce::jlimit (1, 64, params.channelLayout.size() > 0 ? params.channelLayout.size() : 2);

        graph::GraphBuildOptions o;
        o.sampleRate = sampleRate;
        o.blockSize = blockSize;
        o.numOutputChannels = numChannels;
        o.usePlugins = params.usePlugins;
        o.useMasterPlugins = params.useMasterPlugins;
        o.forRendering = true;
        o.primeTimelineSample = toSamples (params.time.getStart());

        if (! params.tracksToDo.isZero())
            o.tracksToInclude = params.tracksToDo;

        // A plug-in last prepared at another rate (the device's) reports its latency
        // for that rate until it is prepared at the render's.
        const PluginInitialisationInfo info { params.time.getStart(), sampleRate, blockSize };
        g = graph::buildGraphForPreparedPlugins (edit, o, [this, &info] (graph::PlaybackGraph& built)
                                                 { initialisePlugins (built, info); });

        auto threads = params.numWorkerThreads >= 0 ? params.numWorkerThreads
                                                    : edit.engine.getEngineBehaviour().getNumberOfCPUsToUseForAudio() - 1;
        workers = std::make_unique<graph::WorkerPool> (juce::jlimit (0, 31, threads));

        latency = g->getLatencySamples();
        start = toSamples (params.time.getStart());
        totalSamples = std::max<juce::int64> (0, toSamples (params.time.getEnd()) - start);
        timeline = start;

        if (params.renderTail && totalSamples > 0)
        {
            auto maxTail = std::max (0.0, params.maxTailSeconds);
            double reported = 0.0;

            for (auto* plugin : g->plugins)
                if (auto t = plugin->getTailLength(); std::isfinite (t) && t > 0.0 && t <= maxTail)
                    reported = std::max (reported, t);

            rangeSamples = totalSamples;
            tailMinimum = totalSamples + toSamples (reported);
            tailSilence = std::max<juce::int64> (1, toSamples (std::max (0.0, params.tailSilenceSeconds)));
            tailThreshold = juce::Decibels::decibelsToGain (params.tailThresholdDb, -1000.0f);
            totalSamples += toSamples (maxTail);
        }

        // The blocks follow one another, so the helpers run ahead on them: no block
        // waits for a helper that the machine has preempted in the middle of a job.
        auto numBlocks = (totalSamples + latency + blockSize - 1) / blockSize;
        runningAhead = totalSamples > 0 && workers->beginRunAhead (*g, contextFor (timeline, true), numBlocks);
    }

    ~RenderTask()
    {
        workers->endRunAhead();
        workers.reset();

        for (auto* plugin : initialised)
        {
            plugin->setNonRealtime (false);
            plugin->baseClassDeinitialise();
        }

        g.reset();

        if (hadContext)
            edit.getTransport().ensureContextAllocated();
    }

    juce::int64 toSamples (double s) const    { return (juce::int64) std::llround (s * sampleRate); }

    void initialisePlugins (graph::PlaybackGraph& built, const PluginInitialisationInfo& info)
    {
        for (auto* plugin : built.plugins)
        {
            if (initialised.contains (plugin))
                continue;

            plugin->baseClassInitialise (info);
            plugin->setNonRealtime (true);
            plugin->reset();
            initialised.add (plugin);
        }
    }

    graph::ProcessContext contextFor (juce::int64 timelineSample, bool isFirst) const
    {
        graph::ProcessContext pc;
        pc.timelineSample = timelineSample;
        pc.numSamples = blockSize;
        pc.sampleRate = sampleRate;
        pc.isPlaying = true;
        pc.isRendering = true;
        pc.jumped = isFirst;
        return pc;
    }

    /** Renders the next block; false when finished. The output's first `latency`
        samples belong to the time before the range and are dropped. */
    bool renderNext (juce::AudioBuffer<float>& dest, int& numWritten)
    {
        numWritten = 0;

        if (written >= totalSamples)
            return false;

        // The render thread takes part in the graph's work: denormals flushed as on
        // the device's thread and the helpers, so a render is what playback gives.
        juce::ScopedNoDenormals noDenormals;

        if (! runningAhead)
            g->process (contextFor (timeline, first), workers.get());

        auto& out = runningAhead ? workers->processNextBlock() : g->getRoot()->getAudioOutput();
        first = false;
        timeline += blockSize;

        int skip = (int) std::min<juce::int64> (blockSize, std::max<juce::int64> (0, latency - skipped));
        skipped += skip;
        auto n = (int) std::min<juce::int64> (blockSize - skip, totalSamples - written);

        for (int ch = 0; ch < numChannels; ++ch)
            dest.copyFrom (ch, 0, out, std::min (ch, out.getNumChannels() - 1), skip, n);

        if (rangeSamples >= 0)
            n = cutTailWhereItDied (dest, n);

        written += n;
        numWritten = n;
        return true;
    }

    /** Past the range's end: counts how long the output has stayed quiet and ends the
        render once it has been quiet for the silence time (and the reported tails are
        over). Returns how many of the block's samples belong to the render. */
    int cutTailWhereItDied (const juce::AudioBuffer<float>& block, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            auto position = written + i;

            if (position < rangeSamples)
                continue;

            bool loud = false;

            for (int ch = 0; ch < numChannels && ! loud; ++ch)
                loud = std::abs (block.getSample (ch, i)) > tailThreshold;

            quietFor = loud ? 0 : quietFor + 1;

            if (quietFor >= tailSilence && position + 1 >= tailMinimum)
            {
                totalSamples = position + 1;
                return i + 1;
            }
        }

        return n;
    }

    float getProgress() const
    {
        // A tail's end is not known before it comes: the range and the reported tails
        // fill the bar, and it waits near the end while a tail rings on.
        if (rangeSamples >= 0)
            return std::min (0.99f, (float) written / (float) std::max<juce::int64> (1, tailMinimum + tailSilence));

        return totalSamples > 0 ? (float) written / (float) totalSamples : 1.0f;
    }

    Parameters& params;
    Edit& edit;
    bool hadContext = false;
    double sampleRate = 44100.0;
    int blockSize = 512, numChannels = 2, latency = 0;
    std::unique_ptr<graph::PlaybackGraph> g;
    Plugin::Array initialised;   // every plug-in prepared for this render, to release at its end
    std::unique_ptr<graph::WorkerPool> workers;
    juce::int64 start = 0, totalSamples = 0, written = 0, skipped = 0, timeline = 0;
    // With a tail: the range's own length (-1 = no tail), the least length, and the quiet run.
    juce::int64 rangeSamples = -1, tailMinimum = 0, tailSilence = 1, quietFor = 0;
    float tailThreshold = 0.0f;
    bool first = true, runningAhead = false;
};

//==============================================================================
juce::AudioBuffer<float> Renderer::renderToBuffer (Parameters& p)
{
    RenderTask task (p);
    juce::AudioBuffer<float> result (task.numChannels, (int) task.totalSamples);
    juce::AudioBuffer<float> block (task.numChannels, task.blockSize);
    result.clear();
    int pos = 0, n = 0;

    while (task.renderNext (block, n))
    {
        for (int ch = 0; ch < task.numChannels; ++ch)
            result.copyFrom (ch, pos, block, ch, 0, n);

        pos += n;
    }

    // A tail that died early leaves the rest of the room unused.
    if (pos < result.getNumSamples())
        result.setSize (task.numChannels, pos, true);

    return result;
}

//==============================================================================
double Renderer::measureIntegratedLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    auto numChannels = buffer.getNumChannels();
    auto n = buffer.getNumSamples();
    auto blockLen = (int) std::llround (0.4 * sampleRate);
    auto hop = std::max (1, blockLen / 4);

    if (n < blockLen || numChannels == 0)
        return -100.0;

    // Channel weights: surrounds (in 5.1/7.1 order, channels 4 and up) count 1.41, the LFE nothing.
    std::vector<double> weights ((size_t) numChannels, 1.0);
    if (numChannels >= 6)
    {
        weights[3] = 0.0;
        for (int ch = 4; ch < numChannels; ++ch)
            weights[(size_t) ch] = 1.41;
    }

    std::vector<std::vector<double>> squared ((size_t) numChannels, std::vector<double> ((size_t) n));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        tolva::dsp::KWeighting k;
        k.prepare ({ sampleRate, n, 1 });
        auto* x = buffer.getReadPointer (ch);

        for (int i = 0; i < n; ++i)
        {
            auto y = k.processSample (0, x[i]);
            squared[(size_t) ch][(size_t) i] = y * y;
        }
    }

    std::vector<double> blockPowers;

    for (int startSample = 0; startSample + blockLen <= n; startSample += hop)
    {
        double power = 0.0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            double sum = 0.0;
            for (int i = 0; i < blockLen; ++i)
                sum += squared[(size_t) ch][(size_t) (startSample + i)];

            power += weights[(size_t) ch] * sum / blockLen;
        }

        blockPowers.push_back (power);
    }

    auto loudness = [] (double power) { return power > 0 ? -0.691 + 10.0 * std::log10 (power) : -1000.0; };
    auto gatedMean = [&] (double gate)
    {
        double sum = 0.0;
        int count = 0;

        for (auto p : blockPowers)
            if (loudness (p) > gate)
            {
                sum += p;
                ++count;
            }

        return count > 0 ? sum / count : 0.0;
    };

    auto absoluteGated = gatedMean (-70.0);

    if (absoluteGated <= 0.0)
        return -100.0;

    auto relativeGate = loudness (absoluteGated) - 10.0;
    auto result = gatedMean (relativeGate);
    return result > 0.0 ? loudness (result) : -100.0;
}

//==============================================================================
namespace
{
    struct RenderJob : public ThreadPoolJobWithProgress
    {
        RenderJob (const juce::String& name, Renderer::Parameters& p, juce::File tempFile)
            : ThreadPoolJobWithProgress (name), params (p), temp (std::move (tempFile))
        {
        }

        float getCurrentTaskProgress() override     { return progress.load(); }

        /** Message thread: the graph is built from the Edit here, before any step runs. */
        void begin()
        {
            {
                task = std::make_unique<Renderer::RenderTask> (params);
                block.setSize (task->numChannels, task->blockSize);

                // Pass one goes to a floating-point file: the final file is written from
                // it after the whole render is known (normalisation, dither).
                juce::WavAudioFormat wav;

                if (auto stream = CheckedFileStream::create (temp, outcome, error))
                {
                    writer.reset (wav.createWriterFor (stream.get(), task->sampleRate, (unsigned int) task->numChannels, 32, {}, 0));

                    if (writer != nullptr)
                        stream.release();
                    else
                        error = "No WAV writer for " + juce::String (task->numChannels) + " channels at "
                                  + juce::String (task->sampleRate) + " Hz";
                }

                failed = writer == nullptr;
            }
        }

        /** Closes the first pass's file; false (with the reason) when any of it
            did not reach the disk. */
        bool closeFile()
        {
            if (writer == nullptr)
                return ! failed;

            writer.reset();

            if (! outcome->ok() && error.isEmpty())
                error = outcome->error.isNotEmpty() ? outcome->error : CheckedFileStream::describe (temp, "it was not closed");

            failed = failed || ! outcome->ok();
            return ! failed;
        }

        JobStatus runJob() override
        {
            if (failed || task == nullptr)
                return jobHasFinished;

            // A slice of about half a second per step, so a cancel takes effect at once.
            auto until = juce::Time::getMillisecondCounterHiRes() + 100.0;
            int n = 0;

            while (juce::Time::getMillisecondCounterHiRes() < until)
            {
                if (shouldExit())
                    return jobHasFinished;

                if (! task->renderNext (block, n))
                {
                    finished = closeFile();
                    progress = 1.0f;
                    return jobHasFinished;
                }

                if (n > 0)
                {
                    peak = std::max (peak, block.getMagnitude (0, n));

                    // A full disk ends the render here, with its reason, rather than
                    // at the end with a file cut short.
                    if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                    {
                        failed = true;
                        error = outcome->error.isNotEmpty() ? outcome->error : CheckedFileStream::describe (temp, "the writer refused the audio");
                        writer.reset();
                        return jobHasFinished;
                    }
                }

                progress = task->getProgress();
            }

            return jobNeedsRunningAgain;
        }

        Renderer::Parameters& params;
        juce::File temp;
        std::unique_ptr<Renderer::RenderTask> task;
        std::shared_ptr<CheckedFileStream::Outcome> outcome = std::make_shared<CheckedFileStream::Outcome>();
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::AudioBuffer<float> block;
        std::atomic<float> progress { 0.0f };
        float peak = 0.0f;
        bool finished = false, failed = false;
        juce::String error;     // why it failed
    };

    /** The final file, written from the first pass's: an error text, empty when
        every byte of it reached the disk. */
    juce::String writeFinalFile (const Renderer::Parameters& p, const juce::File& floatFile, const juce::File& saving,
                                 juce::int64 expectedSamples, double sampleRate, float gain)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (floatFile.createInputStream().release(), true));

        // The first pass's file holds the whole render or the render has failed.
        if (reader == nullptr || reader->lengthInSamples != expectedSamples)
            return "The render's working file could not be read back whole: " + floatFile.getFullPathName();

        auto* format = p.audioFormat != nullptr ? p.audioFormat : p.engine->getAudioFileFormatManager().getWavFormat();
        auto outcome = std::make_shared<CheckedFileStream::Outcome>();
        juce::String error;
        auto stream = CheckedFileStream::create (saving, outcome, error);

        if (stream == nullptr)
            return error;

        auto layout = p.channelLayout.size() == (int) reader->numChannels
                        ? p.channelLayout : juce::AudioChannelSet::canonicalChannelSet ((int) reader->numChannels);
        auto bits = p.bitDepth == 16 || p.bitDepth == 24 ? p.bitDepth : 32;
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, layout, bits, {}, p.quality));

        if (writer == nullptr)
            writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) reader->numChannels, bits, {}, p.quality));

        if (writer == nullptr)
            return "No " + format->getFormatName() + " writer for " + juce::String (reader->numChannels) + " channels at "
                     + juce::String (bits) + " bits";

        stream.release();

        constexpr int chunk = 65536;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, chunk);
        juce::Random random (0x746f6c7661);
        auto dither = p.ditheringEnabled && bits < 32;
        auto lsb = 1.0f / (float) (1 << (bits - 1));
        bool refused = false;

        for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += chunk)
        {
            auto n = (int) std::min<juce::int64> (chunk, reader->lengthInSamples - pos);
            reader->read (&buffer, 0, n, pos, true, true);

            if (gain != 1.0f)
                buffer.applyGain (0, n, gain);

            if (dither)
            {
                // Triangular dither of one step, so quantisation noise is free of the signal.
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    auto* d = buffer.getWritePointer (ch);
                    for (int i = 0; i < n; ++i)
                        d[i] += (random.nextFloat() - random.nextFloat()) * lsb;
                }
            }

            if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            {
                refused = true;
                break;
            }
        }

        writer.reset();     // finishes the file (header, last frames) and closes it

        if (refused || ! outcome->ok())
            return outcome->error.isNotEmpty() ? outcome->error : CheckedFileStream::describe (saving, "the writer refused the audio");

        return {};
    }

    float loudnessGain (const Renderer::Parameters& p, const juce::File& floatFile, double sampleRate, float peak)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (floatFile.createInputStream().release(), true));

        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
            return 1.0f;

        juce::AudioBuffer<float> all ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&all, 0, all.getNumSamples(), 0, true, true);
        auto lufs = Renderer::measureIntegratedLoudness (all, sampleRate);

        if (lufs <= -99.0)
            return 1.0f;

        auto gain = (float) juce::Decibels::decibelsToGain (p.loudnessTargetLUFS - lufs);
        auto ceiling = juce::Decibels::decibelsToGain (p.loudnessPeakCeilingDb);

        if (peak * gain > ceiling && peak > 0.0f)
            gain = ceiling / peak;

        return gain;
    }
}

juce::File Renderer::renderToFile (const juce::String& taskDescription, Parameters& p)
{
    p.cancelled = false;
    p.failureReason = {};
    auto target = p.destFile;

    if (p.edit == nullptr || target == juce::File() || p.time.isEmpty())
        return {};

    target.getParentDirectory().createDirectory();
    auto floatFile = target.getSiblingFile (target.getFileName() + ".render.tmp");
    auto saving = target.getSiblingFile (target.getFileName() + ".saving");

    RenderJob job (taskDescription.isNotEmpty() ? taskDescription : juce::String ("Render"), p, floatFile);
    job.begin();
    p.engine->getUIBehaviour().runTaskWithProgressBar (job);

    auto sampleRate = job.task != nullptr ? job.task->sampleRate : p.sampleRateForAudio;
    auto expectedSamples = job.task != nullptr ? job.task->written : 0;
    job.task.reset();
    job.writer.reset();

    if (! job.finished || job.failed)
    {
        p.cancelled = ! job.failed;
        p.failureReason = job.failed ? job.error : juce::String();
        floatFile.deleteFile();
        return target.getNonexistentSibling();
    }

    float gain = 1.0f;

    if (p.shouldNormalise && job.peak > 0.0f)
        gain = juce::Decibels::decibelsToGain (p.normaliseToLevelDb) / job.peak;
    else if (p.shouldNormaliseByLoudness)
        gain = loudnessGain (p, floatFile, sampleRate, job.peak);

    auto error = writeFinalFile (p, floatFile, saving, expectedSamples, sampleRate, gain);
    floatFile.deleteFile();

    // Renamed over the target, so a failed render keeps the file that was there.
    if (error.isEmpty() && ! platform::SafeFileWriter::replace (saving, target))
        error = "The render could not be moved into place: " + target.getFullPathName();

    if (error.isNotEmpty())
    {
        p.failureReason = error;
        saving.deleteFile();
        return target.getNonexistentSibling();
    }

    return target;
}

} // namespace engine
