#include "render/RenderJob.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/render/Renderer.h"
#include "session/Session.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionConsolidate.h"
#include "session/ops/SessionGraphOptions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace
{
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

    /** The mono files of a split, beside the destination: its name, the
        speaker's and its extension, each titled with its speaker. */
    std::vector<engine::Renderer::Parameters::MonoFile> monoFilesFor (const juce::File& destination, int channels,
                                                                      const engine::RenderTags& tags)
    {
        const auto names = TolvaStripPlugin::speakerNames (channels);
        std::vector<engine::Renderer::Parameters::MonoFile> files;
        for (int ch = 0; ch < channels; ++ch)
        {
            engine::Renderer::Parameters::MonoFile mono;
            mono.file = destination.getSiblingFile (destination.getFileNameWithoutExtension() + "." + names[ch]
                                                    + destination.getFileExtension());
            mono.tags = tags;
            if (mono.tags.title.isNotEmpty())
                mono.tags.title << " (" << names[ch] << ")";
            files.push_back (std::move (mono));
        }
        return files;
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

double RenderJob::playingRate (Session& session)
{
    // What the user hears: the device runs the project's graph at its rate.
    if (auto* device = session.engine.getDeviceManager().deviceManager.getCurrentAudioDevice())
        if (const auto rate = device->getCurrentSampleRate(); rate > 0.0)
            return rate;

    // No device: the rate the project's media is at (most of its clips'),
    // each file's header read once.
    auto& formats = session.engine.getAudioFileFormatManager();
    std::map<juce::File, double> rateOf;
    std::map<double, int> clipsAt;
    for (auto* track : session.getEdit().getAudioTracks())
    {
        for (auto* clip : track->getClips())
        {
            auto* audio = dynamic_cast<engine::AudioClipBase*> (clip);
            if (audio == nullptr)
                continue;
            const auto file = audio->getSourceFile();
            auto known = rateOf.find (file);
            if (known == rateOf.end())
            {
                auto reader = file.existsAsFile() ? formats.createReaderFor (file) : nullptr;
                known = rateOf.emplace (file, reader != nullptr ? reader->sampleRate : 0.0).first;
            }
            if (known->second > 0.0)
                ++clipsAt[known->second];
        }
    }

    double rate = 0.0;
    int most = 0;
    for (const auto& [r, count] : clipsAt)
        if (count > most)
        {
            rate = r;
            most = count;
        }
    return rate;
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
    Ending ending {};
    return renderAudio (session, insert, destination, options, error, ending);
}

juce::Array<juce::File> RenderJob::renderAudio (Session& session, int insert, const juce::File& destination,
                                                const Options& options, juce::String& error, Ending& ending)
{
    ending = Ending::failed;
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
    params.processingRate = options.processingRate;
    params.resamplingQuality = juce::jlimit (0, 3, (int) options.resampling);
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
    if (tags.artist.isEmpty())
        tags.artist = options.artist.trim();
    params.tags = tags;

    const bool foldDown = options.foldDownToMono && channels > 1;
    const bool split = options.splitMono && channels > 1 && ! foldDown;
    params.shouldNormalise = options.normalise == Options::Normalise::peak;
    params.normaliseToLevelDb = options.normaliseTarget;
    params.shouldNormaliseByLoudness = options.normalise == Options::Normalise::loudness;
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

    // A split is written by the renderer as it runs, one mono file per
    // channel: no file of all the channels is made.
    if (split)
        params.monoFiles = monoFilesFor (destination, channels, tags);

    // The renderer writes beside its targets and renames over them only once
    // every file is whole, so the files being replaced stay until then.
    params.destFile = destination;

    juce::File rendered;
    {
        QualityBack back { edit };
        SessionConsolidate::setResamplingQuality (edit, (int) options.resampling);
        rendered = engine::Renderer::renderToFile ("Render", params);
    }

    if (params.cancelled)
    {
        ending = Ending::cancelled;
        error = "cancelled";
        return {};
    }

    if (! rendered.existsAsFile())
    {
        error = params.failureReason.isNotEmpty() ? "the render failed: " + params.failureReason
                                                  : juce::String ("the render failed");
        return {};
    }

    ending = Ending::written;
    if (split)
    {
        juce::Array<juce::File> files;
        for (const auto& mono : params.monoFiles)
            files.add (mono.file);
        return files;
    }

    return { rendered };
}
