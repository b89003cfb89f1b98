#include "render/RenderJob.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/render/FloatWavHeader.h"
#include "engine/render/ProcessEncoderFormat.h"
#include "engine/render/Renderer.h"
#include "platform/SafeFileWriter.h"
#include "session/Session.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionConsolidate.h"
#include "session/ops/SessionGraphOptions.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
    constexpr int blockFrames = 8192;
    constexpr int streamBufferBytes = 32768;

    bool isMonitorTrack (const engine::Track& t)
    {
        return t.getName().startsWith ("Tolva monitor");
    }

    bool contains (const std::vector<engine::Track*>& list, const engine::Track* t)
    {
        return std::find (list.begin(), list.end(), t) != list.end();
    }

    /** The insert (1...) whose own track is the plug-in's side-chain source; -1. */
    int keyInsertOf (const Session& session, const engine::Plugin& plugin)
    {
        const auto source = plugin.getSidechainSourceID();
        for (int n = 1; n <= (int) session.getModel().inserts.size(); ++n)
            if (auto* track = session.getMixer().getInsertTrack (n); track != nullptr && track->getItemID() == source)
                return n;
        return -1;
    }

    juce::AudioChannelSet layoutFor (int channels)
    {
        switch (channels)
        {
            case 1:  return juce::AudioChannelSet::mono();
            case 2:  return juce::AudioChannelSet::stereo();
            case 6:  return juce::AudioChannelSet::create5point1();
            case 8:  return juce::AudioChannelSet::create7point1();
            default: return juce::AudioChannelSet::discreteChannels (std::max (1, channels));
        }
    }

    std::unique_ptr<juce::AudioFormatReader> openForReading (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    /** A one-channel writer into "<target>.saving"; the caller renames it over
        the target once everything is written. */
    struct MonoOutput
    {
        juce::File target, saving;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::String error;
        bool isWav = false;

        juce::AudioFormat& format;
        engine::RenderTags tags;

        engine::ProcessEncoderWriter* encoder = nullptr;   // the writer, when an encoding program writes the file

        MonoOutput (const juce::File& file, juce::AudioFormat& f, double rate, int bits, engine::RenderTags t)
            : target (file), saving (platform::SafeFileWriter::temporaryFor (file)),
              isWav (dynamic_cast<juce::WavAudioFormat*> (&f) != nullptr), format (f), tags (std::move (t))
        {
            saving.deleteFile();
            if (auto* encoding = dynamic_cast<engine::ProcessEncoderFormat*> (&f))
            {
                auto started = encoding->createWriterForFile (saving, rate, 1, tags, error);
                encoder = started.get();
                writer = std::move (started);
                return;
            }
            auto fileStream = std::make_unique<juce::FileOutputStream> (saving, streamBufferBytes);
            if (! fileStream->openedOk())
            {
                error = "could not write " + target.getFullPathName();
                return;
            }
            auto stream = tags.wrapStream (format, std::move (fileStream));
            writer.reset (format.createWriterFor (stream.get(), rate, 1, RenderJob::bitDepthFor (format, bits),
                                                  tags.writerMetadataFor (format), 0));
            if (writer == nullptr)
            {
                error = "could not write a mono " + format.getFormatName() + " file";
                stream.reset();
                saving.deleteFile();
                return;
            }
            stream.release();
        }

        /** Closes the file and moves it into place; false leaves nothing behind. */
        bool finish (bool allWritten)
        {
            if (encoder != nullptr)
            {
                if (allWritten)
                    allWritten = encoder->finish (error);
                else
                    error = encoder->failureReason();
            }
            encoder = nullptr;
            writer.reset();
            if (allWritten && isWav)
                allWritten = engine::finishFloatWavHeader (saving, error);
            if (allWritten)
                allWritten = tags.finishFile (format, saving, error);
            if (allWritten && platform::SafeFileWriter::replace (saving, target))
                return true;
            saving.deleteFile();
            if (error.isEmpty())
                error = "could not write " + target.getFullPathName();
            return false;
        }
    };

    /** Splits an interleaved render into one mono file per channel. */
    juce::Array<juce::File> splitIntoMonoFiles (const juce::File& rendered, const juce::File& destination,
                                                juce::AudioFormat& format, int bitDepth, const engine::RenderTags& tags,
                                                juce::String& error)
    {
        juce::Array<juce::File> written;
        auto reader = openForReading (rendered);
        if (reader == nullptr)
        {
            error = "could not read the render back to split it";
            return written;
        }

        const auto names = TolvaStripPlugin::speakerNames ((int) reader->numChannels);
        juce::AudioBuffer<float> block ((int) reader->numChannels, blockFrames);

        for (int ch = 0; ch < (int) reader->numChannels; ++ch)
        {
            const auto file = destination.getSiblingFile (destination.getFileNameWithoutExtension() + "." + names[ch]
                                                          + destination.getFileExtension());
            auto channelTags = tags;
            if (channelTags.title.isNotEmpty())
                channelTags.title << " (" << names[ch] << ")";
            MonoOutput out (file, format, reader->sampleRate, bitDepth, channelTags);
            if (out.writer == nullptr)
                continue;   // a channel that cannot be written is skipped while another succeeds

            bool ok = true;
            for (juce::int64 pos = 0; pos < reader->lengthInSamples && ok; pos += blockFrames)
            {
                const auto n = (int) std::min<juce::int64> (blockFrames, reader->lengthInSamples - pos);
                ok = reader->read (&block, 0, n, pos, true, true);
                const float* mono[] = { block.getReadPointer (ch) };
                ok = ok && out.writer->writeFromFloatArrays (mono, 1, n);
            }
            if (out.finish (ok))
                written.add (file);
        }
        reader.reset();
        rendered.deleteFile();

        if (written.isEmpty())
            error = "could not write the mono files";
        return written;
    }
}

//==============================================================================
std::vector<float> RenderJob::foldDownWeights (int channels)
{
    constexpr float centre = 0.70710677f, surround = 0.35355338f;
    switch (channels)
    {
        case 2:  return { 0.5f, 0.5f };
        case 6:  return { 0.5f, 0.5f, centre, 0.0f, surround, surround };
        case 8:  return { 0.5f, 0.5f, centre, 0.0f, surround, surround, surround, surround };
        default:
        {
            const int n = std::max (1, channels);
            return std::vector<float> ((size_t) n, 1.0f / (float) n);
        }
    }
}

int RenderJob::bitDepthFor (juce::AudioFormat& format, int wanted)
{
    const auto depths = format.getPossibleBitDepths();
    if (depths.isEmpty() || depths.contains (wanted))
        return wanted;
    int best = 0;
    for (auto d : depths)
        if (d < wanted)
            best = std::max (best, d);
    if (best == 0)
        for (auto d : depths)
            best = std::max (best, d);
    return best;
}

//==============================================================================
juce::Array<juce::File> RenderJob::renderAudio (Session& session, int insert, const juce::File& destination,
                                                const Options& options, juce::String& error)
{
    auto& edit = session.getEdit();
    const auto& model = session.getModel();

    // --- the tracks that make the output
    std::vector<engine::Track*> tracks;
    if (insert < 0)
    {
        for (auto* t : engine::getAllTracks (edit))
            if (! isMonitorTrack (*t))
                tracks.push_back (t);
    }
    else if (insert <= (int) model.inserts.size())
    {
        for (auto* t : session.getSends().getTracksFeedingInsert (insert))
            tracks.push_back (t);
    }

    if (juce::isPositiveAndBelow (model.video.soundChannel, (int) model.audioChannels.size()))
        if (auto* soundTrack = model.audioChannels[(size_t) model.video.soundChannel].track)
            tracks.erase (std::remove (tracks.begin(), tracks.end(), soundTrack), tracks.end());

    if (tracks.empty())
    {
        error = "nothing to render";
        return {};
    }

    // --- side-chain keys of a stem: what keys a plug-in of the stem plays, but
    // the key insert's own output stays out of the mix
    std::vector<engine::Track*> keyOnly;
    if (insert >= 1)
    {
        for (bool added = true; added;)
        {
            added = false;
            const auto snapshot = tracks;
            for (auto* t : snapshot)
            {
                auto* audio = dynamic_cast<engine::AudioTrack*> (t);
                if (audio == nullptr)
                    continue;
                for (auto* plugin : audio->pluginList)
                {
                    const int key = keyInsertOf (session, *plugin);
                    if (key < 1)
                        continue;
                    const auto feeding = session.getSends().getTracksFeedingInsert (key);
                    for (auto* f : feeding)
                    {
                        if (contains (tracks, f))
                            continue;
                        tracks.push_back (f);
                        added = true;
                        if (f == feeding.front())
                            keyOnly.push_back (f);
                    }
                }
            }
        }
    }

    // Taken off again on every way out of here, exceptions included.
    std::vector<std::unique_ptr<SessionGraphOptions::ScopedKeyOnly>> keyMarks;
    for (auto* t : keyOnly)
        keyMarks.push_back (std::make_unique<SessionGraphOptions::ScopedKeyOnly> (*t));

    struct QualityBack
    {
        engine::Edit& edit;
        ~QualityBack() { SessionConsolidate::setResamplingQuality (edit, 0); }
    };

    const int channels = insert < 0 ? model.getInsertFormat (0) : session.getMixer().getInsertEffectiveFormat (insert);

    auto* format = options.format != nullptr ? options.format : edit.engine.getAudioFileFormatManager().getWavFormat();
    const auto allTracks = engine::getAllTracks (edit);

    engine::Renderer::Parameters params (edit);
    for (auto* t : tracks)
        if (auto index = allTracks.indexOf (t); index >= 0)
            params.tracksToDo.setBit (index);
    params.time = { options.rangeStart, options.rangeEnd };
    params.audioFormat = format;
    params.sampleRateForAudio = options.sampleRate;
    params.bitDepth = bitDepthFor (*format, options.bitDepth);
    params.ditheringEnabled = options.dither;
    params.quality = 0;
    params.usePlugins = true;
    params.useMasterPlugins = insert < 0;
    params.channelLayout = layoutFor (channels);

    // What the file says it is: the tags the caller gave, else the part and
    // the project it was rendered from, and today.
    auto tags = options.tags;
    if (tags.isEmpty())
    {
        const auto& projectFile = session.getProjectFile();
        tags.title = insert < 0 ? juce::String ("Master") : model.getInsertName (insert);
        tags.project = projectFile != juce::File() ? projectFile.getFileNameWithoutExtension() : juce::String ("Untitled");
        tags.date = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
        tags.software = "Tolva DAW";
    }
    params.tags = tags;

    const bool foldDown = options.foldDownToMono && channels > 1;
    const bool split = options.splitMono && channels > 1 && ! foldDown;
    auto target = destination;

    params.shouldNormalise = options.normalise == 1;
    params.normaliseToLevelDb = options.normaliseTarget;
    params.shouldNormaliseByLoudness = options.normalise == 2;
    params.loudnessTargetLUFS = options.normaliseTarget;

    // A fold-down is mixed to one channel at the renderer's output, so the
    // measuring pass measures the mono sound, the file is written mono in its
    // own format (an MP3 through its encoder) and nothing of all the channels
    // ever reaches the disk. It dithers at 16 bits only, as it always has.
    if (foldDown)
    {
        params.monoFoldWeights = foldDownWeights (channels);
        params.ditheringEnabled = options.dither && params.bitDepth == 16;
    }

    if (split)
        target = destination.getSiblingFile (destination.getFileNameWithoutExtension() + ".tmp-interleaved"
                                             + destination.getFileExtension());

    // The renderer writes beside its target and renames over it only once the
    // file is whole, so the file being replaced stays until then. A working
    // file of an earlier run, never a user's, is cleared.
    params.destFile = target;
    if (target != destination)
        target.deleteFile();

    juce::File rendered;
    {
        QualityBack back { edit };
        SessionConsolidate::setResamplingQuality (edit, options.resampling);
        rendered = engine::Renderer::renderToFile ("Render", params);
    }

    if (params.cancelled)
    {
        error = "cancelled";
        return {};
    }

    if (! rendered.existsAsFile())
    {
        error = params.failureReason.isNotEmpty() ? "the render failed: " + params.failureReason
                                                  : juce::String ("the render failed");
        return {};
    }

    if (split)
        return splitIntoMonoFiles (rendered, destination, *format, options.bitDepth, tags, error);

    return { rendered };
}
