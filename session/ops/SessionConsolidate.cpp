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

// Renders chosen audio items offline, lane by lane, into new WAV files and swaps the items for
// ones that play them. consolidate() filters and checks the indices and groups them by lane;
// renderLane then builds a temporary edit whose clips repeat the items' source, timing, fades,
// filter and effects. A lone item is rendered at speed 1 and keeps its speed afterwards, while two
// or more on a lane are glued as they lie, speed included. Indices found at the start are used
// until the end, so the item list must not change before replaceItems runs, inside one session
// edit after the last lane has rendered.
const juce::String SessionConsolidate::cancelledMessage { "Consolidation was cancelled." };

namespace
{
    using Item = SessionModel::AudioItem;

    /** One lane's render and the item that will play it. */
    struct Result
    {
        // Indices into the model's audio items as they stood before any removal.
        std::vector<int> items;
        juce::File file;
        // Where the new item sits on the lane, in seconds; for a single item these are its old
        // values.
        double start = 0.0, length = 0.0;
        bool glued = false;
        int channels = 1;       // of the render
        juce::String failure;   // why the lane did not render (LaneOutcome::failed)
    };

    // A failed lane explains itself in Result::failure; a cancelled one carries no text, and
    // consolidate() answers it with cancelledMessage.
    enum class LaneOutcome
    {
        rendered,
        failed,
        cancelled
    };

    // Null when no registered format can read the file; addClip then leaves the lane's rate and
    // channel count as they were.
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

        // The effective mode decides: 2 to 4 and 101 to 199 give one channel, 1 and 201 upward
        // give two, and other values, such as 0 or 200, leave the file's own count. A six-channel
        // file with effective mode 150 therefore counts as one channel.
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
        // A JUCE output stream opens an existing file at its end, so a leftover temporary would
        // have the new audio appended to it.
        temporary.deleteFile();
        bool ok = false;

        if (auto stream = temporary.createOutputStream())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader->sampleRate, 1, 32, {}, 0));

            if (writer != nullptr)
            {
                // On success the writer owns the stream, so the unique_ptr must let go or it would
                // be deleted twice. When no writer was made the unique_ptr still frees it.
                stream.release();
                constexpr int chunk = 65536;
                juce::AudioBuffer<float> buffer ((int) reader->numChannels, chunk);
                ok = true;

                // The last block is shorter: 150000 samples go through as 65536, 65536 and 18928.
                // The first read or write that fails ends the loop.
                for (juce::int64 pos = 0; ok && pos < reader->lengthInSamples; pos += chunk)
                {
                    const auto n = (int) std::min<juce::int64> (chunk, reader->lengthInSamples - pos);
                    ok = reader->read (&buffer, 0, n, pos, true, true);
                    // Refers to the first channel of `buffer` without copying it, so it is valid
                    // only as long as that buffer is.
                    juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 1, n);
                    ok = ok && writer->writeFromAudioSampleBuffer (first, 0, n);
                }

                ok = ok && writer->flush();
            }
        }

        // The source has to be closed before it is replaced, since Windows can refuse to replace a
        // file that is still open. The writer has already closed the temporary at the end of its
        // scope.
        reader.reset();
        ok = ok && platform::SafeFileWriter::replace (temporary, file);

        if (! ok)
            temporary.deleteFile();

        return ok;
    }

    // --- checks -----------------------------------------------------------------
    /** The chosen audio items: in range, not video, each once, ascending. */
    std::vector<int> chosenAudioItems (const std::vector<Item>& items, const std::vector<int>& itemIndices)
    {
        std::vector<int> chosen;

        for (auto index : itemIndices)
            if (index >= 0 && index < (int) items.size() && ! items[(size_t) index].video)
                chosen.push_back (index);

        std::sort (chosen.begin(), chosen.end());
        chosen.erase (std::unique (chosen.begin(), chosen.end()), chosen.end());
        return chosen;
    }

    /** Empty when the chosen items can be consolidated now, else why not. */
    juce::String checkChosen (Session& session, const std::vector<Item>& items, const std::vector<int>& chosen)
    {
        if (chosen.empty())
            return "Select an audio item first (pieces of video aren't consolidated).";

        // Every file is looked for before the first lane renders, so a missing one stops the call
        // while nothing has been written.
        for (auto index : chosen)
            if (const juce::File file (items[(size_t) index].file); ! file.existsAsFile())
                return "Can't consolidate: " + file.getFileName() + " is missing.";

        if (session.getEdit().getTransport().isRecording())
            return "Can't consolidate while recording.";

        return {};
    }

    /** Lane number to its items, in ascending lane and index order. */
    std::map<int, std::vector<int>> lanesOf (const std::vector<Item>& items, const std::vector<int>& chosen)
    {
        // The map sorts the lanes, and `chosen` is already ascending, so each group keeps its
        // indices in order. A group exists only once an index is put in it, so none is empty.
        std::map<int, std::vector<int>> groups;

        for (auto index : chosen)
            groups[items[(size_t) index].lane].push_back (index);

        return groups;
    }

    // --- extent -----------------------------------------------------------------
    /** The time one lane's render covers and the items at its edges. */
    struct Extent
    {
        double minStart = 0.0, maxEnd = 0.0;
        // Both are indices into the model's items, not positions within the group.
        int earliest = 0, last = 0;     // the items that start first and end last
        bool glued = false;             // two items or more, rendered as they lie on the lane
        // In seconds of the rendered file, which for a single item differs from `length` whenever
        // its speed isn't 1.
        double duration = 0.0;          // of the render
        double start = 0.0, length = 0.0; // of the item that plays the render
    };

    // Measures a lane's group, which must not be empty. Glued items at 2 to 5 s and 4 to 9 s give
    // start 2, length 7 and duration 7. A single item of length 3 at speed 2 gives duration 6 but
    // length 3, because the new item will play those 6 s of file at speed 2.
    Extent extentOf (const std::vector<Item>& items, const std::vector<int>& group)
    {
        Extent e;
        e.minStart = items[(size_t) group.front()].start;
        e.maxEnd = items[(size_t) group.front()].end();
        e.earliest = e.last = group.front();

        for (auto index : group)
        {
            const auto& item = items[(size_t) index];
            // Strict comparisons keep the lowest index on a tie. replaceItems picks its survivor
            // by the same rule, so it is this `earliest` item.
            if (item.start < e.minStart)  { e.minStart = item.start; e.earliest = index; }
            if (item.end() > e.maxEnd)    { e.maxEnd = item.end(); e.last = index; }
        }

        e.glued = group.size() >= 2;
        const auto& only = items[(size_t) group.front()];
        e.duration = e.glued ? e.maxEnd - e.minStart : only.speed * only.length;
        e.start = e.glued ? e.minStart : only.start;
        e.length = e.glued ? e.maxEnd - e.minStart : only.length;
        return e;
    }

    // --- the render's clips -----------------------------------------------------
    /** What one lane's clips found while they were made. */
    struct LaneRender
    {
        double rate = 48000.0;
        int channels = 1;
        bool hasEffects = false;
    };

    /** Where and how a clip plays its item inside the render. */
    struct Placement
    {
        double K = 1.0;                 // the clip's speed ratio
        double start = 0.0, length = 0.0;
    };

    // Glued clips keep their distance from the group's start: with the group starting at 2 s, an
    // item at 4 s goes in at 2 s. A single item starts at 0 and lasts speed times length, the
    // stretch of file it uses.
    Placement placementOf (const Item& item, const Extent& extent)
    {
        const bool glued = extent.glued;
        return { glued ? item.speed : 1.0, glued ? item.start - extent.minStart : 0.0,
                 glued ? item.length : item.speed * item.length };
    }

    /** The file an item plays and where in it: its declicked copy, reversed. */
    struct PlayedSource
    {
        juce::File file;
        double offset = 0.0;
        bool cancelled = false;         // a derived copy was cancelled
    };

    // Declicking comes first so that the reversed copy is made from the declicked one. Where a
    // copy doesn't exist, the file and offset reached so far stay in use.
    PlayedSource playedSourceOf (Session& session, SessionItems& itemsPart, const Item& item)
    {
        const juce::File itemFile (item.file);
        PlayedSource played { itemFile, item.offset };
        auto& derived = session.getDerivedFiles();

        if (item.declick > 0)
        {
            const auto copy = derived.makeDeclickedFile (played.file, item.declick);
            // The flag tells about the latest copy only, so it has to be asked after each request
            // and before the next one.
            if (derived.wasLastCopyCancelled())
                return { {}, 0.0, true };
            if (copy.existsAsFile())
                played.file = copy;
        }

        if (item.reverse)
        {
            const auto copy = derived.getReversedFile (played.file);
            if (derived.wasLastCopyCancelled())
                return { {}, 0.0, true };
            const auto L = itemsPart.getAudio().getSourceLength (itemFile);

            if (copy.existsAsFile() && L > 0.0)
            {
                played.file = copy;
                // Reversing moves the item's passage to another place in the file, so the offset
                // must change together with the file. Without a known source length neither is
                // changed.
                played.offset = SessionAudioItems::getReversedOffset (L, item);
            }
        }

        return played;
    }

    /** The clip's fade lengths. A single item's are in file seconds; glued
        items overlap as they do on the lane, but the group's outer edges keep
        their own. */
    std::pair<double, double> fadesOf (const std::vector<Item>& items, int index, const Extent& extent)
    {
        const auto& item = items[(size_t) index];
        double fadeIn = item.fadeIn, fadeOut = item.fadeOut;

        // At speed 2, a 0.5 s fade on the lane covers 1 s of the file, and the render runs in file
        // seconds.
        if (! extent.glued)
            return { fadeIn * item.speed, fadeOut * item.speed };

        if (! item.muted)
        {
            // All items on the lane are looked at, chosen or not; muted ones and video take no
            // part in the overlaps.
            for (int other = 0; other < (int) items.size(); ++other)
            {
                const auto& o = items[(size_t) other];
                if (other == index || o.muted || o.video || o.lane != item.lane)
                    continue;
                // Where this item runs into a later one, it fades out across the overlap. Items at
                // 0 to 4 s and 3 to 6 s get a fade-out of at least 1 s on the first and, by the
                // test below, a fade-in of at least 1 s on the second. An item lying wholly inside
                // another causes no fade on either.
                if (item.start <= o.start && o.start < item.end() && o.end() > item.end())
                    fadeOut = std::max (fadeOut, item.end() - o.start);
                if (item.start > o.start && item.start < o.end() && o.end() < item.end())
                    fadeIn = std::max (fadeIn, o.end() - item.start);
            }
        }

        // Fades that don't fit together are shrunk in proportion: 3 s and 2 s on a 4 s item are
        // scaled by 0.8 to 2.4 s and 1.6 s.
        if (fadeIn + fadeOut > item.length && fadeIn + fadeOut > 0.0)
        {
            const auto scale = item.length / (fadeIn + fadeOut);
            fadeIn *= scale;
            fadeOut *= scale;
        }

        // Done last, so that neither an overlap with an item outside the group nor the scaling
        // above alters the group's outer edges.
        if (index == extent.earliest)
            fadeIn = item.fadeIn;
        if (index == extent.last)
            fadeOut = item.fadeOut;

        return { fadeIn, fadeOut };
    }

    /** A glued item keeps its stretch, pitch and speed on its clip (a single
        item's render plays its file at speed 1). */
    void setGluedTiming (engine::WaveAudioClip& clip, const Item& item, double K)
    {
        // Stretching is needed for a speed change in stretch mode 1, for a pitch shift or for
        // following the tempo. A speed change alone in another mode leaves it off and goes through
        // the clip's speed ratio below. The small tolerances keep rounding noise from counting as
        // a change.
        const bool stretch = (item.stretch == 1 && std::abs (item.speed - 1.0) > 1.0e-6)
                             || std::abs (item.pitch) > 0.001f || item.followTempo;
        clip.setTimeStretchMode (stretch ? 15 : 0);
        clip.setPitchChange (stretch ? item.pitch : 0.0f);

        if (std::abs (K - 1.0) > 1.0e-6)
            clip.setSpeedRatio (K);
    }

    /** The item's filter, with the volume line's gain beyond what the clip carries. */
    void addItemFilter (engine::Edit& renderEdit, engine::PluginList& plugins, const Item& item, int fileChannels)
    {
        const auto modeInForce = SessionAudioItems::getEffectiveChannelMode (item.channelMode, fileChannels);
        // Effects on a mono file get a widened signal; renderLane likewise gives a lane with
        // effects at least two channels.
        const bool widen = ! item.fx.isEmpty() && fileChannels == 1;

        if (! (item.lowCut > 0.0f || item.highCut > 0.0f || widen || modeInForce != 0 || item.invertPhase
               || item.waveVolume > 24.0f))
            return;

        auto made = renderEdit.getPluginCache().createNewPlugin (TolvaItemFilterPlugin::xmlTypeName, {});

        if (auto* filter = dynamic_cast<TolvaItemFilterPlugin*> (made.get()))
        {
            filter->lowCut.set (std::max (item.lowCut, 0.0f));
            filter->highCut.set (std::max (item.highCut, 0.0f));
            filter->widen.set (widen);
            filter->channelMode.set (modeInForce);
            filter->invertPhase.set (item.invertPhase);
            // addClip puts at most 24 dB on the clip itself, and the rest goes here: a waveVolume
            // of 30 becomes 24 dB on the clip and 6 dB in the filter.
            filter->extraGain.set (std::max (item.waveVolume - 24.0f, 0.0f));
            // Position 0 puts the filter ahead of the item's effects, which addItemEffects appends
            // behind it.
            plugins.insertPlugin (made, 0);
        }
    }

    /** The envelopes an item keeps for one of its effects, on the copy of it. */
    void copyEnvelopes (engine::Plugin& made, const Item& item, const juce::String& key, bool glued)
    {
        // The copied plug-in state can bring curves with it; they are emptied so that just the
        // item's own envelopes act on the copy.
        for (auto* parameter : made.getAutomatableParameters())
            parameter->getCurve().clear();

        for (const auto& envelope : item.envelopes)
        {
            if (envelope.plugin != key)
                continue;

            if (auto parameter = made.getAutomatableParameterByID (envelope.param))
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

    /** Copies of the item's effects that are on, with their envelopes; true
        when at least one went in. */
    bool addItemEffects (SessionItems& itemsPart, engine::Edit& renderEdit, engine::PluginList& plugins,
                         const Item& item, bool glued)
    {
        bool added = false;

        for (const auto& key : item.fx)
        {
            // Keys holding an exclamation mark are passed over, which keeps those effects out of
            // the render.
            if (key.contains ("!"))
                continue;

            auto* live = itemsPart.getItemEffectPlugin (key);

            if (live == nullptr)
                continue;

            // The live plug-in's current settings have to be written into its state tree first, or
            // the copy would carry older ones.
            live->flushPluginStateToValueTree();
            auto copy = live->state.createCopy();
            // The copy gets an ID from the render edit so that it doesn't go by the live
            // plug-in's.
            copy.setProperty (engine::IDs::id, renderEdit.createNewItemID().toString(), nullptr);
            auto made = renderEdit.getPluginCache().createNewPlugin (copy);

            // An effect that can't be made or inserted is left out and doesn't set `added`, so it
            // doesn't raise the lane's channel count either.
            if (made == nullptr || plugins.insertPlugin (made, plugins.size()) == nullptr)
                continue;

            added = true;
            copyEnvelopes (*made, item, key, glued);
        }

        return added;
    }

    /** The clip that plays one item of the lane in the render, with its
        filter and effects; `lane` learns the rate, channels and effects. */
    LaneOutcome addClip (Session& session, SessionItems& itemsPart, engine::Edit& renderEdit, engine::AudioTrack& track,
                         int index, const Extent& extent, LaneRender& lane, juce::String& failure)
    {
        const auto& items = session.editModel().audioItems;
        const auto& item = items[(size_t) index];
        const juce::File itemFile (item.file);
        const auto place = placementOf (item, extent);
        int fileChannels = 0;

        if (auto reader = openAudio (itemFile))
        {
            // The render takes its sample rate from the item that starts first, whichever index it
            // has; 48000 stays when that file can't be read. The channel count is instead the
            // widest of all the lane's items.
            if (index == extent.earliest && reader->sampleRate > 0.0)
                lane.rate = reader->sampleRate;

            fileChannels = (int) reader->numChannels;
            lane.channels = std::max (lane.channels, outputChannelsOf (item, fileChannels));
        }

        const auto source = playedSourceOf (session, itemsPart, item);

        if (source.cancelled)
            return LaneOutcome::cancelled;

        // The last argument keeps clips already on the track, so glued items that overlap can lie
        // there together.
        auto clip = track.insertWaveClip (itemFile.getFileNameWithoutExtension(), source.file,
                                          { engine::TimeRange::withLength (place.start, place.length), source.offset }, false);

        if (clip == nullptr)
        {
            failure = "Couldn't read " + itemFile.getFileName() + ".";
            return LaneOutcome::failed;
        }

        clip->setGainDB (std::min (item.waveVolume, 24.0f));
        clip->setFadeInType (engine::AudioFadeCurve::fromInt (juce::jlimit (1, 4, item.fadeInType)));
        clip->setFadeOutType (engine::AudioFadeCurve::fromInt (juce::jlimit (1, 4, item.fadeOutType)));

        const auto [fadeIn, fadeOut] = fadesOf (items, index, extent);
        clip->setFadeIn (fadeIn);
        clip->setFadeOut (fadeOut);
        clip->setUsesProxy (false);

        if (extent.glued)
            setGluedTiming (*clip, item, place.K);

        if (item.loop)
            if (const auto L = itemsPart.getAudio().getSourceLength (itemFile); L > 0.0)
                clip->setLoopRange ({ 0.0, L });

        // The position is set again once speed and loop are in place, now with the offset in the
        // clip's time rather than the file's: 3 s into the file at a ratio of 2 is 1.5 s. For a
        // single item K is 1 and the offset stays as it was.
        clip->setPosition ({ engine::TimeRange::withLength (place.start, place.length), source.offset / std::max (place.K, 0.01) });

        if (auto* plugins = clip->getPluginList())
        {
            addItemFilter (renderEdit, *plugins, item, fileChannels);
            if (addItemEffects (itemsPart, renderEdit, *plugins, item, extent.glued))
                lane.hasEffects = true;
        }

        return LaneOutcome::rendered;
    }

    // --- the render -------------------------------------------------------------
    engine::Renderer::Parameters renderParameters (engine::Edit& renderEdit, const juce::File& target,
                                                   double rate, int channels, double duration)
    {
        engine::Renderer::Parameters params (renderEdit);
        params.destFile = target;
        params.sampleRateForAudio = rate;
        params.bitDepth = 32;
        params.blockSizeForAudio = 512;
        params.time = { 0.0, duration };
        // A mono lane is rendered in stereo too; consolidate() then reduces the file with
        // keepFirstChannel.
        params.channelLayout = channels >= 2 ? juce::AudioChannelSet::canonicalChannelSet (channels)
                                             : juce::AudioChannelSet::stereo();
        params.useMasterPlugins = false;
        return params;
    }

    /** Renders one lane's items into a new file in `folder` and fills
        `result` with it. */
    LaneOutcome renderLane (Session& session, SessionItems& itemsPart, const std::vector<int>& group,
                            const juce::File& folder, Result& result)
    {
        const auto& items = session.editModel().audioItems;
        const auto extent = extentOf (items, group);
        auto renderEdit = engine::Edit::createEmptyEdit (session.engine);
        auto tracks = renderEdit->getAudioTracks();

        if (tracks.isEmpty())
        {
            result.failure = "Couldn't make the render.";
            return LaneOutcome::failed;
        }

        LaneRender lane;

        // One item that fails or is cancelled ends the whole lane before anything is rendered.
        for (auto index : group)
            if (const auto outcome = addClip (session, itemsPart, *renderEdit, *tracks.getFirst(), index, extent, lane,
                                              result.failure);
                outcome != LaneOutcome::rendered)
                return outcome;

        // Effects can make a mono item stereo, so a lane that has them is kept at two channels or
        // more and isn't cut down to one afterwards.
        const int channels = lane.hasEffects ? std::max (2, lane.channels) : lane.channels;
        const auto target = SessionConsolidate::chooseOutputFile (folder, juce::File (items[(size_t) extent.earliest].file));

        if (! folder.createDirectory())
        {
            result.failure = "The render failed.";
            return LaneOutcome::failed;
        }

        auto params = renderParameters (*renderEdit, target, lane.rate, channels, extent.duration);
        // Has to come after the clips are in, because it sets the quality on the clips it finds in
        // the edit.
        SessionConsolidate::setResamplingQuality (*renderEdit, 3);

        const auto rendered = engine::Renderer::renderToFile ("Consolidate", params);
        renderEdit.reset();

        if (params.cancelled)
            return LaneOutcome::cancelled;

        if (! rendered.existsAsFile())
        {
            result.failure = "The render failed.";
            return LaneOutcome::failed;
        }

        result.items = group;
        result.file = rendered;
        result.glued = extent.glued;
        result.channels = channels;
        result.start = extent.start;
        result.length = extent.length;
        return LaneOutcome::rendered;
    }

    // --- replacing the items ----------------------------------------------------
    /** The item that plays a lane's render, everything the render holds reset. */
    void resetToPlay (Item& item, const Result& result)
    {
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

        // A glued render already has speed, pitch and stretch in it. A single item's was made
        // without them, so they stay on the item and act on the new file.
        if (result.glued)
        {
            item.speed = 1.0;
            item.pitch = 0.0f;
            item.stretch = 0;
            item.followTempo = false;
            item.muted = false;
        }
    }

    /** One item per result plays its file (the one that starts first); the
        other items of a glued lane go. Inside the Session's edit. */
    void replaceItems (SessionModel& model, const std::vector<Result>& results)
    {
        auto& items = model.audioItems;
        std::vector<int> removed;

        for (const auto& result : results)
        {
            int survivor = result.items.front();

            for (auto index : result.items)
                if (items[(size_t) index].start < items[(size_t) survivor].start)
                    survivor = index;

            resetToPlay (items[(size_t) survivor], result);

            if (result.glued)
                for (auto index : result.items)
                    if (index != survivor)
                        removed.push_back (index);
        }

        // Erasing from the highest index down keeps the remaining ones valid: with 1 and 3 to go,
        // erasing 1 first would move item 3 to index 2.
        std::sort (removed.begin(), removed.end(), std::greater<>());

        for (auto index : removed)
            items.erase (items.begin() + index);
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

// A project that has a file gets the folder beside it; otherwise the folder lies in the general
// projects folder. It is not created here but in renderLane.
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
    // Cutting the old suffix stops names from growing with each round: "Kick consolidated 2" goes
    // back to "Kick", then becomes "Kick consolidated.wav" or, if that is taken, the first free
    // number from 2 up.
    const auto cut = name.indexOfIgnoreCase (" consolidated");
    auto base = cut >= 0 ? name.substring (0, cut) : name;

    // A name that begins with the suffix would leave nothing, so the full name is used instead.
    if (base.isEmpty())
        base = name;

    auto file = folder.getChildFile (base + " consolidated.wav");

    // Checked against the disk, so a second lane with the same source name gets its own number
    // once the first lane's file is there.
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (base + " consolidated " + juce::String (n) + ".wav");

    return file;
}

// Returns an empty string on success and otherwise the message to show. The model is changed only
// after every lane has rendered, so a failure or cancel leaves the items as they were.
juce::String SessionConsolidate::consolidate (const std::vector<int>& itemIndices)
{
    written.clear();
    auto& model = session.editModel();
    const auto& items = model.audioItems;

    const auto chosen = chosenAudioItems (items, itemIndices);

    if (auto why = checkChosen (session, items, chosen); why.isNotEmpty())
        return why;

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

    for (const auto& [lane, group] : lanesOf (items, chosen))
    {
        Result result;
        const auto outcome = renderLane (session, itemsPart, group, folder, result);

        if (outcome == LaneOutcome::cancelled)
            return cancelled();
        if (outcome == LaneOutcome::failed)
            return result.failure;

        written.add (result.file);

        // The reduced file takes the place of the render under the same path, so result.file stays
        // right. If the reduction can't be written, the stereo render is used.
        if (result.channels == 1)
            keepFirstChannel (result.file);

        results.push_back (std::move (result));
    }

    // All lanes are replaced in a single edit, and the playing items are rebuilt after the list
    // has its final indices.
    session.applyEdit ({}, [&] (SessionModel& m)
    {
        replaceItems (m, results);
        itemsPart.rebuildAllAudioItems();
    });
    return {};
}
