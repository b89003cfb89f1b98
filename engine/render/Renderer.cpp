#include "engine/render/Renderer.h"
#include "engine/render/AiffChunks.h"
#include "engine/render/FloatWavHeader.h"
#include "engine/render/ProcessEncoderFormat.h"
#include "engine/render/RenderRateConverter.h"
#include "engine/devices/CheckedFileStream.h"
#include "engine/graph/PreparedGraphBuild.h"
#include "engine/graph/WorkerPool.h"
#include "platform/FileSpeakerOrder.h"
#include "platform/SafeFileWriter.h"
#include "dsp/LoudnessMeter.h"

#include <algorithm>
#include <numeric>

namespace engine
{

Renderer::Parameters::Parameters (Edit& e) : edit (&e), engine (&e.engine) {}

//==============================================================================
/** One render: builds the graph, initialises its plug-ins and runs it block by
    block. Live playback of the Edit is stopped and its context freed for the
    render's length, since the plug-ins can only run at one rate for one graph.

    The graph runs at the processing rate; when the file's rate differs, its
    finished sound (the layout's channels, the tail already judged) is
    converted once, and folded to mono after that. Everything before the
    conversion counts in the processing rate's samples, everything after it
    (what renderNext gives) in the file's. */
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

        outputRate = params.sampleRateForAudio > 0 ? params.sampleRateForAudio : 44100.0;
        sampleRate = params.processingRate > 0 ? params.processingRate : outputRate;
        converting = std::abs (sampleRate - outputRate) > 1.0e-6;
        blockSize = juce::jlimit (16, 8192, params.blockSizeForAudio > 0 ? params.blockSizeForAudio : 2048);
        numChannels = juce::jlimit (1, 64, params.channelLayout.size() > 0 ? params.channelLayout.size() : 2);
        folding = ! params.monoFoldWeights.empty();
        outputChannels = folding ? 1 : numChannels;
        if (folding)
        {
            foldWeights = params.monoFoldWeights;
            foldWeights.resize ((size_t) numChannels, 0.0f);
            unfolded.setSize (numChannels, blockSize);
        }
        if (converting)
            converted.setSize (numChannels, blockSize);

        start = converting ? firstConvertedSample() : toSamples (params.time.getStart());

        graph::GraphBuildOptions o;
        o.sampleRate = sampleRate;
        o.blockSize = blockSize;
        o.numOutputChannels = numChannels;
        o.usePlugins = params.usePlugins;
        o.useMasterPlugins = params.useMasterPlugins;
        o.forRendering = true;
        o.primeTimelineSample = start;

        if (! params.tracksToDo.isZero())
            o.tracksToInclude = params.tracksToDo;

        // A plug-in last prepared at another rate (the device's) reports its latency
        // for that rate until it is prepared at the render's.
        const PluginInitialisationInfo info { converting ? (double) start / sampleRate : params.time.getStart(), sampleRate, blockSize };
        g = graph::buildGraphForPreparedPlugins (edit, o, [this, &info] (graph::PlaybackGraph& built)
                                                 { initialisePlugins (built, info); });

        auto threads = params.numWorkerThreads >= 0 ? params.numWorkerThreads
                                                    : edit.engine.getEngineBehaviour().getNumberOfCPUsToUseForAudio() - 1;
        workers = std::make_unique<graph::WorkerPool> (juce::jlimit (0, 31, threads));

        latency = g->getLatencySamples();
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

        if (converting && totalSamples > 0)
            startConverting();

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
    juce::int64 toOutputSamples (double s) const    { return (juce::int64) std::llround (s * outputRate); }

    /** Converting: the graph's first sample. The file's first sample stands for
        its own instant, which lies between two of the graph's samples unless
        the two rates meet there; they meet every 1/gcd of a second (1/300 s
        for 44.1 and 48 kHz). So the graph starts at such an instant before
        it, and the converter's output before the file's first sample is
        dropped: the file's samples then fall on their instants exactly. The
        graph starts a little earlier still (never before the timeline's
        start), so that the converter's filter has the sound before the range
        to work from rather than silence, as a clip's own converter had.
        Rates that meet too seldom start at the nearest sample instead. */
    juce::int64 firstConvertedSample()
    {
        const auto nearest = toSamples (params.time.getStart());
        const auto from = (juce::int64) std::llround (sampleRate), to = (juce::int64) std::llround (outputRate);

        if (std::abs ((double) from - sampleRate) > 1.0e-9 || std::abs ((double) to - outputRate) > 1.0e-9 || from <= 0 || to <= 0)
            return nearest;

        const auto common = std::gcd (from, to);
        const auto outputPeriod = to / common, graphPeriod = from / common;

        // At most 10 ms between meetings.
        if (outputPeriod > to / 100)
            return nearest;

        const auto first = toOutputSamples (params.time.getStart());
        const auto period = first >= 0 ? first / outputPeriod : -((-first + outputPeriod - 1) / outputPeriod);

        // Further than libsoxr's filters reach at any quality (a few ms).
        const auto prerollPeriods = std::min (std::max<juce::int64> (0, period), (to / 50 + outputPeriod - 1) / outputPeriod);

        droppedAtStart = first - (period - prerollPeriods) * outputPeriod;
        dropOutputs = droppedAtStart;
        return (period - prerollPeriods) * graphPeriod;
    }

    /** The output's length and the converter. The range is the range at the
        file's rate, to the sample; its last frames want the sound a little
        past the range's end, so the graph runs on past it until they are
        made (a render with a tail ends where the tail died instead). */
    void startConverting()
    {
        const auto ratio = outputRate / sampleRate;

        if (rangeSamples >= 0)
        {
            outputTotal = std::max<juce::int64> (0, (juce::int64) std::llround ((double) totalSamples * ratio) - droppedAtStart);
        }
        else
        {
            outputTotal = std::max<juce::int64> (0, toOutputSamples (params.time.getEnd()) - toOutputSamples (params.time.getStart()));
            // A bound far past what libsoxr's filters reach at any quality and
            // ratio; the graph renders only as far as the converter asks.
            totalSamples += toSamples (1.0) + blockSize;
        }

        const int pieceBlocks = std::max (1, 2048 / blockSize);
        converter = std::make_unique<RenderRateConverter> (sampleRate, outputRate, numChannels, params.resamplingQuality,
                                                           blockSize * pieceBlocks,
                                                           [this] (juce::AudioBuffer<float>& piece) { return fillPiece (piece); });
        converter->prepare (blockSize);

        // Never a file of silence for a converter that did not start.
        if (! converter->isReady())
            failure = converter->getError();
    }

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

    /** Renders the next block of the result (its channels, at the file's
        rate); false when finished. */
    bool renderNext (juce::AudioBuffer<float>& dest, int& numWritten)
    {
        numWritten = 0;

        if (! converting)
        {
            int n = 0;
            auto& channels = folding ? unfolded : dest;

            if (! renderGraph (channels, 0, n))
                return false;

            if (folding)
                foldToMono (dest, n);

            numWritten = n;
            return true;
        }

        if (outputWritten >= outputTotal || converter == nullptr)
            return false;

        // The render thread converts: denormals flushed as in the graph.
        juce::ScopedNoDenormals noDenormals;

        // What the converter makes before the file's first instant.
        while (dropOutputs > 0)
        {
            const auto dropped = converter->read (converted, (int) std::min<juce::int64> (blockSize, dropOutputs));
            dropOutputs = dropped > 0 ? dropOutputs - dropped : 0;
        }

        const auto asked = (int) std::min<juce::int64> (blockSize, outputTotal - outputWritten);
        const auto got = converter->read (converted, asked);

        // A converter that ran dry before the range's end (a source too short
        // for its filter) leaves silence, never a short file.
        if (got < asked)
            for (int ch = 0; ch < numChannels; ++ch)
                converted.clear (ch, got, asked - got);

        // A tail that died during this read ends the output where it died.
        const auto n = (int) std::min<juce::int64> (asked, outputTotal - outputWritten);

        if (n <= 0)
            return false;

        if (folding)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                unfolded.copyFrom (ch, 0, converted, ch, 0, n);
            foldToMono (dest, n);
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                dest.copyFrom (ch, 0, converted, ch, 0, n);
        }

        outputWritten += n;
        numWritten = n;
        return true;
    }

    /** The converter's source: the graph's next blocks, as many as fill the piece. */
    int fillPiece (juce::AudioBuffer<float>& piece)
    {
        int filled = 0, n = 0;

        while (filled + blockSize <= piece.getNumSamples())
        {
            if (! renderGraph (piece, filled, n))
            {
                // With a tail, the output ends where the tail died, at the file's rate.
                if (rangeSamples >= 0)
                    outputTotal = std::max (outputWritten, (juce::int64) std::llround ((double) totalSamples * outputRate / sampleRate) - droppedAtStart);
                break;
            }

            filled += n;
        }

        return filled;
    }

    /** Renders the graph's next block into `channels` (the layout's, at the
        processing rate) from `offset`; false when finished. The output's
        first `latency` samples belong to the time before the range and are
        dropped. */
    bool renderGraph (juce::AudioBuffer<float>& channels, int offset, int& numWritten)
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
            channels.copyFrom (ch, offset, out, std::min (ch, out.getNumChannels() - 1), skip, n);

        if (rangeSamples >= 0)
            n = cutTailWhereItDied (channels, offset, n);

        written += n;
        numWritten = n;
        return true;
    }

    /** The layout's channels of the block mixed into the one of `dest`, in
        channel order (the same sums, to the bit, as mixing a float file of
        the layout afterwards). */
    void foldToMono (juce::AudioBuffer<float>& dest, int n)
    {
        dest.clear (0, 0, n);
        for (int ch = 0; ch < numChannels; ++ch)
            if (foldWeights[(size_t) ch] != 0.0f)
                juce::FloatVectorOperations::addWithMultiply (dest.getWritePointer (0), unfolded.getReadPointer (ch),
                                                              foldWeights[(size_t) ch], n);
    }

    /** Past the range's end: counts how long the output has stayed quiet and ends the
        render once it has been quiet for the silence time (and the reported tails are
        over). Returns how many of the block's samples belong to the render. */
    int cutTailWhereItDied (const juce::AudioBuffer<float>& block, int offset, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            auto position = written + i;

            if (position < rangeSamples)
                continue;

            bool loud = false;

            for (int ch = 0; ch < numChannels && ! loud; ++ch)
                loud = std::abs (block.getSample (ch, offset + i)) > tailThreshold;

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

        if (converting)
            return outputTotal > 0 ? (float) outputWritten / (float) outputTotal : 1.0f;

        return totalSamples > 0 ? (float) written / (float) totalSamples : 1.0f;
    }

    Parameters& params;
    Edit& edit;
    bool hadContext = false;
    // The graph's rate, and the file's (the same unless converting).
    double sampleRate = 44100.0, outputRate = 44100.0;
    int blockSize = 512, numChannels = 2, latency = 0;
    // The result's channels: the layout's, or one when folding it down.
    int outputChannels = 2;
    bool folding = false;
    std::vector<float> foldWeights;
    juce::AudioBuffer<float> unfolded;   // the layout's channels of a block being folded
    std::unique_ptr<graph::PlaybackGraph> g;
    Plugin::Array initialised;   // every plug-in prepared for this render, to release at its end
    std::unique_ptr<graph::WorkerPool> workers;
    juce::int64 start = 0, totalSamples = 0, written = 0, skipped = 0, timeline = 0;
    // With a tail: the range's own length (-1 = no tail), the least length, and the quiet run.
    juce::int64 rangeSamples = -1, tailMinimum = 0, tailSilence = 1, quietFor = 0;
    float tailThreshold = 0.0f;
    bool first = true, runningAhead = false;

    // Converting: the frames of the result at the file's rate, and how many are given.
    bool converting = false;
    std::unique_ptr<RenderRateConverter> converter;
    juce::AudioBuffer<float> converted;
    juce::int64 outputTotal = 0, outputWritten = 0;
    // The converter's first frames, before the file's first sample.
    juce::int64 dropOutputs = 0;        // still to drop before the file's first frame
    juce::int64 droppedAtStart = 0;     // all of them, from the graph's first sample

    // Why the render cannot run (empty: it can).
    juce::String failure;

    /** The most frames of the result a render gives. */
    juce::int64 maxOutputSamples() const    { return converting ? outputTotal : totalSamples; }
};

//==============================================================================
juce::AudioBuffer<float> Renderer::renderToBuffer (Parameters& p)
{
    RenderTask task (p);
    if (task.failure.isNotEmpty())
        return {};
    // Not cleared first: every sample up to where the render ends is written below
    // (the rest is cut off), and a long render's pages are then touched once, block
    // by block while the helpers work, rather than all of them before it starts.
    juce::AudioBuffer<float> result (task.outputChannels, (int) task.maxOutputSamples());
    juce::AudioBuffer<float> block (task.outputChannels, task.blockSize);
    int pos = 0, n = 0;

    while (task.renderNext (block, n))
    {
        for (int ch = 0; ch < task.outputChannels; ++ch)
            result.copyFrom (ch, pos, block, ch, 0, n);

        pos += n;
    }

    // A tail that died early leaves the rest of the room unused.
    if (pos < result.getNumSamples())
        result.setSize (task.outputChannels, pos, true);

    return result;
}

//==============================================================================
namespace
{
    juce::AudioFormat* formatOf (const Renderer::Parameters& p)
    {
        return p.audioFormat != nullptr ? p.audioFormat : p.engine->getAudioFileFormatManager().getWavFormat();
    }

    /** One pass of a render behind the progress window. A render writes its
        file as it goes, into the final format, so it needs the room of its
        result and no more. A normalised one first runs a pass that only
        measures (its peak, its loudness): the gain is known before a sample
        is written, and no working file of the whole render is needed. */
    struct RenderPass : public ThreadPoolJobWithProgress
    {
        enum class Kind { measure, write };

        /** One file the pass writes: its part file, the file it becomes, and
            which of the result's channels it holds (-1: all of them). */
        struct Output
        {
            juce::File part, target;
            RenderTags tags;
            int channel = -1;
            std::shared_ptr<CheckedFileStream::Outcome> outcome = std::make_shared<CheckedFileStream::Outcome>();
            std::unique_ptr<juce::AudioFormatWriter> writer;
            ProcessEncoderWriter* encoder = nullptr;   // the writer, when it is an encoding program
            // The result's channel each of the file's holds, when its format
            // keeps the speakers in another order than ours (empty: ours).
            std::vector<int> order;

            /** Why its last write failed. */
            juce::String writeFailure() const
            {
                if (encoder != nullptr)
                    return encoder->failureReason();
                return outcome->error.isNotEmpty() ? outcome->error : CheckedFileStream::describe (part, "the writer refused the audio");
            }

            void letGo()
            {
                encoder = nullptr;
                writer.reset();
                part.deleteFile();
            }
        };

        RenderPass (const juce::String& name, Renderer::Parameters& p, Kind k, float g)
            : ThreadPoolJobWithProgress (name), params (p), kind (k), gain (g)
        {
            if (kind != Kind::write)
                return;

            if (params.monoFiles.empty())
            {
                addOutput (platform::SafeFileWriter::temporaryFor (params.destFile), params.destFile, params.tags, -1);
                return;
            }

            for (size_t ch = 0; ch < params.monoFiles.size(); ++ch)
            {
                const auto& mono = params.monoFiles[ch];
                addOutput (platform::SafeFileWriter::temporaryFor (mono.file), mono.file, mono.tags, (int) ch);
            }
        }

        void addOutput (juce::File part, juce::File target, RenderTags tags, int channel)
        {
            auto o = std::make_unique<Output>();
            o->part = std::move (part);
            o->target = std::move (target);
            o->tags = std::move (tags);
            o->channel = channel;
            outputs.push_back (std::move (o));
        }

        float getCurrentTaskProgress() override     { return progress.load(); }

        /** Message thread: the graph is built from the Edit here, before any step runs. */
        void begin()
        {
            task = std::make_unique<Renderer::RenderTask> (params);
            block.setSize (task->outputChannels, task->blockSize);

            if (task->failure.isNotEmpty())
            {
                failed = true;
                error = task->failure;
                return;
            }

            if (kind == Kind::measure)
            {
                meter.prepare (task->outputRate, std::min (task->outputChannels, LoudnessMeter::maxChannels));
                updateEvery = std::max<juce::int64> (1, (juce::int64) (10.0 * task->outputRate));
                return;
            }

            bits = params.bitDepth == 16 || params.bitDepth == 24 ? params.bitDepth : 32;
            dither = params.ditheringEnabled && bits < 32;
            lsb = 1.0f / (float) (1 << (bits - 1));

            // A split has a file for each channel of the result, no more.
            for (auto& o : outputs)
                if (o->channel >= task->outputChannels)
                    o->channel = -2;
            outputs.erase (std::remove_if (outputs.begin(), outputs.end(), [] (const auto& o) { return o->channel == -2; }),
                           outputs.end());
        }

        bool holdsAFile() const
        {
            for (auto& o : outputs)
                if (o->writer != nullptr)
                    return true;
            return false;
        }

        /** Opens one file's writer; false with the reason in `error`. */
        bool openWriter (Output& o)
        {
            auto* format = formatOf (params);
            const auto channels = o.channel < 0 ? task->outputChannels : 1;

            // An encoder of its own (MP3) is fed the floats and writes the file itself.
            if (auto* encoding = dynamic_cast<ProcessEncoderFormat*> (format))
            {
                auto started = encoding->createWriterForFile (o.part, task->outputRate, channels, o.tags, error);
                o.encoder = started.get();
                o.writer = std::move (started);
                return o.writer != nullptr;
            }

            auto checked = CheckedFileStream::create (o.part, o.outcome, error);

            if (checked == nullptr)
                return false;

            auto stream = o.tags.wrapStream (*format, std::move (checked));
            const auto metadata = o.tags.writerMetadataFor (*format);

            const auto layout = channels == 1 ? juce::AudioChannelSet::mono()
                              : params.channelLayout.size() == channels ? params.channelLayout
                                                                        : juce::AudioChannelSet::canonicalChannelSet (channels);
            const auto depth = params.bitDepth == 16 || params.bitDepth == 24 ? params.bitDepth : 32;

            // The layout as the format names its speakers (a 7.1 WAV's mask).
            o.writer.reset (format->createWriterFor (stream.get(), task->outputRate,
                                                     platform::fileSpeakerLayout (format->getFormatName(), layout),
                                                     depth, metadata, params.quality));
            const bool speakersNamed = o.writer != nullptr;

            if (o.writer == nullptr)
                o.writer.reset (format->createWriterFor (stream.get(), task->outputRate, (unsigned int) channels, depth,
                                                         metadata, params.quality));

            if (o.writer != nullptr)
            {
                stream.release();
                if (o.channel < 0)
                    o.order = speakersNamed ? platform::fileSpeakerOrderForWriting (format->getFormatName(), layout)
                                            : platform::fileSpeakerOrder (*format, channels);
                return true;
            }

            error = "No " + format->getFormatName() + " writer for " + juce::String (channels) + " channels at "
                      + juce::String (depth) + " bits and " + juce::String (task->outputRate) + " Hz";
            return false;
        }

        /** Closes one file and finishes it (header, tags); false with the
            reason when any of it did not reach the disk. */
        bool finishFile (Output& o)
        {
            bool ok = true;

            if (o.encoder != nullptr)
            {
                ok = o.encoder->finish (error);
                o.encoder = nullptr;
                o.writer.reset();
            }
            else
            {
                o.writer.reset();     // finishes the file (header, last frames) and closes it

                if (! o.outcome->ok() && error.isEmpty())
                    error = o.outcome->error.isNotEmpty() ? o.outcome->error : CheckedFileStream::describe (o.part, "it was not closed");

                ok = o.outcome->ok();
            }

            auto* format = formatOf (params);

            if (ok && dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
                ok = finishFloatWavHeader (o.part, error);

            // JUCE's AIFF writer names no speakers: a surround file says which it holds.
            if (ok && dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
                ok = AiffChunks::append (o.part, AiffChunks::speakerChunk (o.channel < 0 ? task->outputChannels : 1),
                                         "its speakers", error);

            if (ok)
                ok = o.tags.finishFile (*format, o.part, error);

            return ok;
        }

        /** Closes the files, finishes them and moves them over their targets;
            false (with the reason, the part files gone) when any of it did not
            reach the disk. Nothing is moved until every file is whole. On the
            pass's own thread, as every other touch of the files, so the
            message thread never waits for the disk. */
        bool closeFile()
        {
            if (! holdsAFile())
                return ! failed;

            for (auto& o : outputs)
                failed = ! finishFile (*o) || failed;

            // Renamed over the targets, so a failed render keeps the files that were there.
            for (auto& o : outputs)
            {
                if (failed)
                    break;

                if (! platform::SafeFileWriter::replace (o->part, o->target))
                {
                    error = "The render could not be moved into place: " + o->target.getFullPathName();
                    failed = true;
                }
            }

            if (failed)
                for (auto& o : outputs)
                    o->part.deleteFile();

            return ! failed;
        }

        /** A cancelled or failed pass lets go of its files here, on its own thread. */
        void abandonFile()
        {
            for (auto& o : outputs)
                o->letGo();
        }

        void measure (int n)
        {
            peak = std::max (peak, block.getMagnitude (0, n));
            meter.process (block.getArrayOfReadPointers(), std::min (block.getNumChannels(), LoudnessMeter::maxChannels), n);
            sinceUpdate += n;

            if (sinceUpdate >= updateEvery)
            {
                meter.update();
                sinceUpdate = 0;
            }
        }

        bool write (int n)
        {
            if (gain != 1.0f)
                block.applyGain (0, n, gain);

            if (dither)
            {
                // Triangular dither of one step, so quantisation noise is free of the signal.
                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                {
                    auto* d = block.getWritePointer (ch);
                    for (int i = 0; i < n; ++i)
                        d[i] += (random.nextFloat() - random.nextFloat()) * lsb;
                }
            }

            // A full disk ends the render here, with its reason, rather than at
            // the end with a file cut short. A split writes each channel as it
            // stands in the block, so each file is that channel to the bit.
            // A format of another speaker order is handed each speaker where it keeps it.
            for (auto& o : outputs)
            {
                const float* mono[] = { o->channel >= 0 ? block.getReadPointer (o->channel) : nullptr };
                const float* ordered[maxOrderedChannels] = {};
                const int reordered = std::min ((int) o->order.size(), maxOrderedChannels);
                for (int ch = 0; ch < reordered; ++ch)
                    ordered[ch] = block.getReadPointer (o->order[(size_t) ch]);
                const bool ok = o->channel >= 0 ? o->writer->writeFromFloatArrays (mono, 1, n)
                              : reordered > 0   ? o->writer->writeFromFloatArrays (ordered, reordered, n)
                                                : o->writer->writeFromAudioSampleBuffer (block, 0, n);
                if (! ok)
                {
                    failed = true;
                    error = o->writeFailure();
                    abandonFile();
                    return false;
                }
            }

            return true;
        }

        JobStatus runJob() override
        {
            if (failed || task == nullptr)
                return jobHasFinished;

            // A cancel that came before this step (the window's last call, on
            // this thread) lets go of the files here.
            if (shouldExit())
            {
                abandonFile();
                return jobHasFinished;
            }

            // The files are opened here, on the pass's thread, not where the graph was built.
            if (kind == Kind::write && ! opened)
            {
                opened = true;

                for (auto& o : outputs)
                {
                    if (! openWriter (*o))
                    {
                        failed = true;
                        abandonFile();
                        return jobHasFinished;
                    }
                }
            }

            // A slice of about a tenth of a second per step, so a cancel takes effect at once.
            auto until = juce::Time::getMillisecondCounterHiRes() + 100.0;
            int n = 0;

            while (juce::Time::getMillisecondCounterHiRes() < until)
            {
                if (shouldExit())
                {
                    abandonFile();
                    return jobHasFinished;
                }

                if (! task->renderNext (block, n))
                {
                    if (kind == Kind::measure)
                        meter.update();

                    finished = closeFile();
                    progress = 1.0f;
                    return jobHasFinished;
                }

                if (n > 0)
                {
                    if (kind == Kind::measure)
                        measure (n);
                    else if (! write (n))
                        return jobHasFinished;
                }

                progress = task->getProgress();
            }

            return jobNeedsRunningAgain;
        }

        Renderer::Parameters& params;
        const Kind kind;
        const float gain;
        std::unique_ptr<Renderer::RenderTask> task;
        std::vector<std::unique_ptr<Output>> outputs;   // the files written (none when measuring)
        juce::AudioBuffer<float> block;
        std::atomic<float> progress { 0.0f };

        // Writing: the dither, with a fixed seed so that two renders are the same.
        juce::Random random { 0x746f6c7661 };
        bool dither = false;
        int bits = 32;
        float lsb = 0.0f;
        // The most channels a format of its own speaker order holds (7.1).
        static constexpr int maxOrderedChannels = 8;

        // Measuring.
        LoudnessMeter meter;
        juce::int64 sinceUpdate = 0, updateEvery = 1;
        float peak = 0.0f;

        bool opened = false, finished = false, failed = false;
        juce::String error;     // why it failed
    };

    /** Runs one pass behind the progress window; false when it did not finish
        (cancelled, or failed with its reason in the parameters). */
    bool runPass (RenderPass& pass, Renderer::Parameters& p)
    {
        pass.begin();
        p.engine->getUIBehaviour().runTaskWithProgressBar (pass);
        pass.task.reset();

        // A pass stopped before its thread saw the cancel still holds its files
        // (a progress display that did not give the job its last step).
        if (pass.holdsAFile())
            pass.abandonFile();

        if (pass.finished && ! pass.failed)
            return true;

        p.cancelled = ! pass.failed;
        p.failureReason = pass.failed ? pass.error : juce::String();
        return false;
    }

    /** The gain a normalisation asks for, from what the measuring pass found. */
    float normalisationGain (const Renderer::Parameters& p, RenderPass& measured)
    {
        const auto peak = measured.peak;

        if (p.shouldNormalise)
            return peak > 0.0f ? juce::Decibels::decibelsToGain (p.normaliseToLevelDb) / peak : 1.0f;

        const auto lufs = measured.meter.integrated;

        if (lufs <= -99.0)
            return 1.0f;

        auto gain = (float) juce::Decibels::decibelsToGain (p.loudnessTargetLUFS - lufs);
        auto ceiling = juce::Decibels::decibelsToGain (p.loudnessPeakCeilingDb);
        // The ceiling holds the true peak (what a player rebuilds between the
        // samples, as a delivery's meter reads it), never less than the samples'.
        const auto truePeak = std::max (peak, (float) juce::Decibels::decibelsToGain (measured.meter.truePeakMax, LoudnessMeter::empty));

        if (truePeak * gain > ceiling && truePeak > 0.0f)
            gain = ceiling / truePeak;

        return gain;
    }
}

juce::File Renderer::renderToFile (const juce::String& taskDescription, Parameters& p)
{
    p.cancelled = false;
    p.failureReason = {};
    auto target = p.monoFiles.empty() ? p.destFile : p.monoFiles.front().file;

    if (p.edit == nullptr || target == juce::File() || p.time.isEmpty())
        return {};

    target.getParentDirectory().createDirectory();
    for (const auto& mono : p.monoFiles)
        mono.file.getParentDirectory().createDirectory();
    const auto name = taskDescription.isNotEmpty() ? taskDescription : juce::String ("Render");
    float gain = 1.0f;

    if (p.shouldNormalise || p.shouldNormaliseByLoudness)
    {
        RenderPass measuring (name, p, RenderPass::Kind::measure, 1.0f);

        if (! runPass (measuring, p))
            return target.getNonexistentSibling();

        gain = normalisationGain (p, measuring);
    }

    // The first pass stopped any playback; the second finds it stopped.
    const auto stoppedFor = p.playbackStoppedReason;
    // The pass finishes the files and moves them into place itself, or removes them.
    RenderPass writing (name, p, RenderPass::Kind::write, gain);
    const auto written = runPass (writing, p);

    if (p.playbackStoppedReason.isEmpty())
        p.playbackStoppedReason = stoppedFor;

    return written ? target : target.getNonexistentSibling();
}

} // namespace engine
