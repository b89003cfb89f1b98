// Consolidating audio items into new files, one per lane.

#include "session/ops/SessionConsolidate.h"

#include "platform/Mpg123AudioFormat.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"

#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "engine/hosting/PluginIdentifiers.h"
#include "engine/model/Engine.h"
#include "engine/render/Renderer.h"
#include "platform/SafeFileWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

const juce::String SessionConsolidate::cancelledMessage { "Consolidation was cancelled." };

namespace
{
    using Item = SessionModel::AudioItem;

    struct Result
    {
        std::vector<int> items;
        juce::File file;
        double start = 0.0, length = 0.0;
        bool glued = false;
    };

    std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        platform::registerReadFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    /** The channels an item gives out of a file of `fileChannels` channels. */
    int outputChannelsOf (const Item& item, int fileChannels)
    {
        if (fileChannels <= 1)
            return 1;

        const auto mode = SessionAudioItems::getEffectiveChannelMode (item.channelMode, fileChannels);

        if ((mode >= 2 && mode <= 4) || (mode >= 101 && mode <= 199))
            return 1;
        if (mode == 1 || mode >= 201)
            return 2;
        return fileChannels;
    }

    /** Keeps only the first channel of a rendered file, a block at a time,
        through a temporary sibling; false (and the file as rendered) when that
        cannot be written. */
    bool keepFirstChannel (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr || reader->numChannels < 2)
            return false;

        const auto temporary = platform::SafeFileWriter::temporaryFor (file);
        temporary.deleteFile();
        bool ok = false;

        if (auto stream = temporary.createOutputStream())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader->sampleRate, 1, 32, {}, 0));

            if (writer != nullptr)
            {
                stream.release();
                constexpr int chunk = 65536;
                juce::AudioBuffer<float> buffer ((int) reader->numChannels, chunk);
                ok = true;

                for (juce::int64 pos = 0; ok && pos < reader->lengthInSamples; pos += chunk)
                {
                    const auto n = (int) std::min<juce::int64> (chunk, reader->lengthInSamples - pos);
                    ok = reader->read (&buffer, 0, n, pos, true, true);
                    juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 1, n);
                    ok = ok && writer->writeFromAudioSampleBuffer (first, 0, n);
                }

                ok = ok && writer->flush();
            }
        }

        reader.reset();
        ok = ok && platform::SafeFileWriter::replace (temporary, file);

        if (! ok)
            temporary.deleteFile();

        return ok;
    }
}

//==============================================================================
void SessionConsolidate::setResamplingQuality (engine::Edit& edit, int quality)
{
    quality = juce::jlimit (0, 3, quality);

    for (auto* track : edit.getAudioTracks())
        for (auto* clip : track->getClips())
            if (auto* audio = dynamic_cast<engine::AudioClipBase*> (clip))
                if (audio->getResamplingQuality() != quality)
                    audio->setResamplingQuality (quality);

    for (auto* plugin : engine::getAllPlugins (edit))
        if (auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (plugin))
            sampler->quality = quality;
}

juce::File SessionConsolidate::getOutputFolder() const
{
    const auto& projectFile = session.getProjectFile();

    if (projectFile != juce::File())
        return projectFile.getSiblingFile ("Consolidated");

    return SessionEnvironment::current().projectsFolder().getChildFile ("Consolidated");
}

juce::File SessionConsolidate::chooseOutputFile (const juce::File& folder, const juce::File& itemFile)
{
    const auto name = itemFile.getFileNameWithoutExtension();
    const auto cut = name.indexOfIgnoreCase (" consolidated");
    auto base = cut >= 0 ? name.substring (0, cut) : name;

    if (base.isEmpty())
        base = name;

    auto file = folder.getChildFile (base + " consolidated.wav");

    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (base + " consolidated " + juce::String (n) + ".wav");

    return file;
}

juce::String SessionConsolidate::consolidate (const std::vector<int>& itemIndices)
{
    written.clear();
    auto& model = session.editModel();
    const auto& items = model.audioItems;

    // --- checks ---------------------------------------------------------------
    std::vector<int> chosen;

    for (auto index : itemIndices)
        if (index >= 0 && index < (int) items.size() && ! items[(size_t) index].video)
            chosen.push_back (index);

    std::sort (chosen.begin(), chosen.end());
    chosen.erase (std::unique (chosen.begin(), chosen.end()), chosen.end());

    if (chosen.empty())
        return "Select an audio item first (pieces of video aren't consolidated).";

    for (auto index : chosen)
        if (const juce::File file (items[(size_t) index].file); ! file.existsAsFile())
            return "Can't consolidate: " + file.getFileName() + " is missing.";

    if (session.getEdit().getTransport().isRecording())
        return "Can't consolidate while recording.";

    // Lane number to its items, in ascending lane and index order.
    std::map<int, std::vector<int>> groups;

    for (auto index : chosen)
        groups[items[(size_t) index].lane].push_back (index);

    const auto folder = getOutputFolder();
    std::vector<Result> results;

    // A cancel anywhere takes back every file this call wrote.
    auto cancelled = [this]
    {
        for (const auto& f : written)
            f.deleteFile();
        written.clear();
        return cancelledMessage;
    };

    for (const auto& [lane, group] : groups)
    {
        // --- extent -------------------------------------------------------------
        double minStart = items[(size_t) group.front()].start, maxEnd = items[(size_t) group.front()].end();
        int earliest = group.front(), last = group.front();

        for (auto index : group)
        {
            const auto& item = items[(size_t) index];
            if (item.start < minStart)  { minStart = item.start; earliest = index; }
            if (item.end() > maxEnd)    { maxEnd = item.end(); last = index; }
        }

        const bool glued = group.size() >= 2;
        const auto& only = items[(size_t) group.front()];
        const double duration = glued ? maxEnd - minStart : only.speed * only.length;

        auto renderEdit = engine::Edit::createEmptyEdit (session.engine);
        auto tracks = renderEdit->getAudioTracks();

        if (tracks.isEmpty())
            return "Couldn't make the render.";

        auto& track = *tracks.getFirst();
        double renderRate = 48000.0;
        int groupChannels = 1;
        bool groupHasEffects = false;

        // --- the render's clips -------------------------------------------------
        for (auto index : group)
        {
            const auto& item = items[(size_t) index];
            const juce::File itemFile (item.file);
            const double K = glued ? item.speed : 1.0;
            const double clipStart = glued ? item.start - minStart : 0.0;
            const double clipLength = glued ? item.length : item.speed * item.length;

            int fileChannels = 0;

            if (auto reader = openAudio (itemFile))
            {
                if (index == earliest && reader->sampleRate > 0.0)
                    renderRate = reader->sampleRate;

                fileChannels = (int) reader->numChannels;
                groupChannels = std::max (groupChannels, outputChannelsOf (item, fileChannels));
            }

            // The source as the item plays it: its declicked copy, reversed.
            auto source = itemFile;
            double offset = item.offset;
            auto& derived = session.getDerivedFiles();

            if (item.declick > 0)
            {
                const auto copy = derived.makeDeclickedFile (source, item.declick);
                if (derived.wasLastCopyCancelled())
                    return cancelled();
                if (copy.existsAsFile())
                    source = copy;
            }

            if (item.reverse)
            {
                const auto copy = derived.getReversedFile (source);
                if (derived.wasLastCopyCancelled())
                    return cancelled();
                const auto L = itemsPart.getAudio().getSourceLength (itemFile);

                if (copy.existsAsFile() && L > 0.0)
                {
                    source = copy;
                    offset = SessionAudioItems::getReversedOffset (L, item);
                }
            }

            auto clip = track.insertWaveClip (itemFile.getFileNameWithoutExtension(), source,
                                              { engine::TimeRange::withLength (clipStart, clipLength), offset }, false);

            if (clip == nullptr)
                return "Couldn't read " + itemFile.getFileName() + ".";

            clip->setGainDB (std::min (item.waveVolume, 24.0f));
            clip->setFadeInType (engine::AudioFadeCurve::fromInt (juce::jlimit (1, 4, item.fadeInType)));
            clip->setFadeOutType (engine::AudioFadeCurve::fromInt (juce::jlimit (1, 4, item.fadeOutType)));

            // Fades: a single item's are in file seconds; glued items overlap
            // as they do on the lane, but the group's outer edges keep their own.
            double fadeIn = item.fadeIn, fadeOut = item.fadeOut;

            if (! glued)
            {
                fadeIn *= item.speed;
                fadeOut *= item.speed;
            }
            else
            {
                if (! item.muted)
                {
                    for (int other = 0; other < (int) items.size(); ++other)
                    {
                        const auto& o = items[(size_t) other];
                        if (other == index || o.muted || o.video || o.lane != item.lane)
                            continue;
                        if (item.start <= o.start && o.start < item.end() && o.end() > item.end())
                            fadeOut = std::max (fadeOut, item.end() - o.start);
                        if (item.start > o.start && item.start < o.end() && o.end() < item.end())
                            fadeIn = std::max (fadeIn, o.end() - item.start);
                    }
                }

                if (fadeIn + fadeOut > item.length && fadeIn + fadeOut > 0.0)
                {
                    const auto scale = item.length / (fadeIn + fadeOut);
                    fadeIn *= scale;
                    fadeOut *= scale;
                }

                if (index == earliest)
                    fadeIn = item.fadeIn;
                if (index == last)
                    fadeOut = item.fadeOut;
            }

            clip->setFadeIn (fadeIn);
            clip->setFadeOut (fadeOut);
            clip->setUsesProxy (false);

            if (glued)
            {
                const bool stretch = (item.stretch == 1 && std::abs (item.speed - 1.0) > 1.0e-6)
                                     || std::abs (item.pitch) > 0.001f || item.followTempo;
                clip->setTimeStretchMode (stretch ? 15 : 0);
                clip->setPitchChange (stretch ? item.pitch : 0.0f);

                if (std::abs (K - 1.0) > 1.0e-6)
                    clip->setSpeedRatio (K);
            }

            if (item.loop)
                if (const auto L = itemsPart.getAudio().getSourceLength (itemFile); L > 0.0)
                    clip->setLoopRange ({ 0.0, L });

            clip->setPosition ({ engine::TimeRange::withLength (clipStart, clipLength), offset / std::max (K, 0.01) });

            // The item's filter, with the volume line's gain beyond what the clip carries.
            auto* plugins = clip->getPluginList();
            const auto modeInForce = SessionAudioItems::getEffectiveChannelMode (item.channelMode, fileChannels);
            const bool widen = ! item.fx.isEmpty() && fileChannels == 1;

            if (plugins != nullptr
                && (item.lowCut > 0.0f || item.highCut > 0.0f || widen || modeInForce != 0 || item.invertPhase
                    || item.waveVolume > 24.0f))
            {
                auto made = renderEdit->getPluginCache().createNewPlugin (TolvaItemFilterPlugin::xmlTypeName, {});

                if (auto* filter = dynamic_cast<TolvaItemFilterPlugin*> (made.get()))
                {
                    filter->lowCut.set (std::max (item.lowCut, 0.0f));
                    filter->highCut.set (std::max (item.highCut, 0.0f));
                    filter->widen.set (widen);
                    filter->channelMode.set (modeInForce);
                    filter->invertPhase.set (item.invertPhase);
                    filter->extraGain.set (std::max (item.waveVolume - 24.0f, 0.0f));
                    plugins->insertPlugin (made, 0);
                }
            }

            // The item's effects that are on, with their envelopes.
            for (const auto& key : item.fx)
            {
                if (key.contains ("!") || plugins == nullptr)
                    continue;

                auto* live = itemsPart.getItemEffectPlugin (key);

                if (live == nullptr)
                    continue;

                live->flushPluginStateToValueTree();
                auto copy = live->state.createCopy();
                copy.setProperty (engine::IDs::id, renderEdit->createNewItemID().toString(), nullptr);
                auto made = renderEdit->getPluginCache().createNewPlugin (copy);

                if (made == nullptr || plugins->insertPlugin (made, plugins->size()) == nullptr)
                    continue;

                groupHasEffects = true;

                for (auto* parameter : made->getAutomatableParameters())
                    parameter->getCurve().clear();

                for (const auto& envelope : item.envelopes)
                {
                    if (envelope.plugin != key)
                        continue;

                    if (auto parameter = made->getAutomatableParameterByID (envelope.param))
                    {
                        for (const auto& point : envelope.points)
                        {
                            // A clip plug-in's curve runs in the clip's own time
                            // (0 at the clip's start): a single item is rendered
                            // at speed 1, so its envelope is stretched by the speed.
                            auto t = point.time - item.offset / std::max (item.speed, 0.01);
                            t = glued ? t : t * item.speed;
                            const auto value = parameter->getValueRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, point.value));
                            parameter->getCurve().addPoint (t, value, 0.0f);
                        }
                    }
                }
            }
        }

        // --- the render -----------------------------------------------------------
        const int channels = groupHasEffects ? std::max (2, groupChannels) : groupChannels;
        const auto target = chooseOutputFile (folder, juce::File (items[(size_t) earliest].file));

        if (! folder.createDirectory())
            return "The render failed.";

        engine::Renderer::Parameters params (*renderEdit);
        params.destFile = target;
        params.sampleRateForAudio = renderRate;
        params.bitDepth = 32;
        params.blockSizeForAudio = 512;
        params.time = { 0.0, duration };
        params.channelLayout = channels >= 2 ? juce::AudioChannelSet::canonicalChannelSet (channels)
                                             : juce::AudioChannelSet::stereo();
        params.useMasterPlugins = false;
        setResamplingQuality (*renderEdit, 3);

        const auto rendered = engine::Renderer::renderToFile ("Consolidate", params);
        renderEdit.reset();

        if (params.cancelled)
            return cancelled();

        if (! rendered.existsAsFile())
            return "The render failed.";

        written.add (rendered);

        if (channels == 1)
            keepFirstChannel (rendered);

        Result result;
        result.items = group;
        result.file = rendered;
        result.glued = glued;
        result.start = glued ? minStart : only.start;
        result.length = glued ? maxEnd - minStart : only.length;
        results.push_back (std::move (result));
    }

    // --- replacing the items ----------------------------------------------------
    session.applyEdit ({}, [&] (SessionModel&)
    {
        std::vector<int> removed;

        for (const auto& result : results)
        {
            int survivor = result.items.front();

            for (auto index : result.items)
                if (items[(size_t) index].start < items[(size_t) survivor].start)
                    survivor = index;

            auto& item = model.audioItems[(size_t) survivor];
            item.file = result.file.getFullPathName();
            item.offset = 0.0;
            item.start = result.start;
            item.length = result.length;
            item.fadeIn = item.fadeOut = 0.0;
            item.fadeInType = item.fadeOutType = 1;
            item.channelMode = 0;
            item.waveVolume = 0.0f;
            item.invertPhase = item.reverse = item.loop = false;
            item.lowCut = item.highCut = 0.0f;
            item.declick = 0;
            item.fx.clear();
            item.envelopes.clear();

            if (result.glued)
            {
                item.speed = 1.0;
                item.pitch = 0.0f;
                item.stretch = 0;
                item.followTempo = false;
                item.muted = false;

                for (auto index : result.items)
                    if (index != survivor)
                        removed.push_back (index);
            }
        }

        std::sort (removed.begin(), removed.end(), std::greater<>());

        for (auto index : removed)
            model.audioItems.erase (model.audioItems.begin() + index);

        itemsPart.rebuildAllAudioItems();
    });
    return {};
}
