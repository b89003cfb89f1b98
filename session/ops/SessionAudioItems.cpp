// Audio items as clips of their audio channels' tracks.

#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItemEffects.h"
#include "session/Session.h"
#include "session/ops/InsertTracks.h"
#include "session/ops/SessionItems.h"
#include "session/ops/TrackRouting.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/ActivityLabel.h"
#include "session/media/DerivedFiles.h"

#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Track.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    using AudioItem = SessionRecords::AudioItem;

    constexpr juce::int64 fileCheckIntervalMs = 30000;
    constexpr float clipGainLimitDb = 24.0f;

    juce::int64 nowMs()
    {
        // Never 0: 0 marks a path that was never checked.
        return std::max<juce::int64> (1, (juce::int64) juce::Time::getMillisecondCounter());
    }

    // A setting or item field may hold any number, and the result goes to AudioFadeCurve::fromInt,
    // so values outside the four shapes are pulled to the nearest end: 0 becomes 1 and 9 becomes
    // 4.
    int clampShape (int shape)  { return juce::jlimit (1, 4, shape); }

    double getSetting (const juce::String& key, double def)
    {
        return (double) SessionEnvironment::current().get (key, def);
    }

}

//==============================================================================
double SessionAudioItems::getReversedOffset (double fileLength, const AudioItem& item)
{
    // Offset is in seconds of the source and length in seconds of the timeline, so the stretch
    // played is speed * length. A 10 s file with offset 2, speed 1.5 and length 4 plays 2..8,
    // which in the reversed copy begins at 10 - 2 - 6 = 2.
    auto o = fileLength - item.offset - item.speed * item.length;
    if (! item.loop)
        return std::max (0.0, o);
    // A looped item can run past the file's end many times, so the result is wrapped into the file
    // instead of cut at 0. A 4 s file with offset 1, speed 1 and length 10 gives -7, fmod leaves
    // -3, and adding the file length gives 1. The file length must be above 0 here.
    o = std::fmod (o, fileLength);
    return o < 0.0 ? o + fileLength : o;
}

int SessionAudioItems::getCrossfadeShape()
{
    return clampShape ((int) getSetting ("edit.crossfadeShape", 1));
}

void SessionAudioItems::applyDefaultFades (AudioItem& item)
{
    // The settings are in milliseconds, the item's fades in seconds, each held to 10 s. The item's
    // length must be set before this runs, because the fades are fitted to it below.
    auto in = juce::jlimit (0.0, 10.0, getSetting ("edit.fadeInMs", 0.0) / 1000.0);
    auto out = juce::jlimit (0.0, 10.0, getSetting ("edit.fadeOutMs", 0.0) / 1000.0);
    const auto sum = in + out;
    // Together the fades may fill at most nine tenths of the item, and both shrink by the same
    // factor so their proportion stays. Two fades of 0.3 s on a 0.4 s item add up to 0.6, the
    // limit is 0.36, the factor 0.6, and each becomes 0.18 s. The test for a sum above 0 also
    // guards the division.
    if (sum > 0.0 && sum > 0.9 * item.length)
    {
        const auto scale = 0.9 * item.length / sum;
        in *= scale;
        out *= scale;
    }
    item.fadeIn = in;
    item.fadeOut = out;
    item.fadeInType = item.fadeOutType = clampShape ((int) getSetting ("edit.fadeShape", 1));
}

juce::String SessionAudioItems::getChannelModeName (int code)
{
    switch (code)
    {
        case 1: return "Reverse stereo";
        case 2: return "Mono (mix L+R)";
        case 3: return "Mono (left)";
        case 4: return "Mono (right)";
        default: break;
    }
    // Codes from 101 name one channel and codes from 201 a pair of neighbours, both counted from 1
    // in the text: 103 is channel 3, and 203 is the pair 3/4. Code 200 belongs to neither range
    // and reads as Normal.
    if (code >= 101 && code <= 199)
        return "Mono (channel " + juce::String (code - 100) + ")";
    if (code >= 201)
        return "Stereo (" + juce::String (code - 200) + "/" + juce::String (code - 199) + ")";
    return "Normal";
}

int SessionAudioItems::getEffectiveChannelMode (int code, int fileChannels)
{
    // The filter plugin's own rule decides, so what is reported here and what the filter is set to
    // in rebuildAudioChannel agree for a file with few channels.
    return TolvaItemFilterPlugin::getEffectiveChannelMode (code, fileChannels);
}

std::vector<std::vector<int>> SessionAudioItems::getChannelModeSources (int code, int fileChannels)
{
    // The result has one entry per output channel, each listing the file channels, counted from 0,
    // that feed it. Mode 1 swaps left and right, mode 2 feeds a single output from both, and 203
    // gives { 2 } and { 3 }.
    const int mode = getEffectiveChannelMode (code, fileChannels);
    switch (mode)
    {
        case 1: return { { 1 }, { 0 } };
        case 2: return { { 0, 1 } };
        case 3: return { { 0 } };
        case 4: return { { 1 } };
        default: break;
    }
    if (mode >= 101 && mode <= 199)
        return { { mode - 101 } };
    if (mode >= 201)
        return { { mode - 201 }, { mode - 200 } };

    // With no mode in force each file channel feeds its own output; a file with no known channels
    // gives an empty list.
    std::vector<std::vector<int>> all;
    for (int c = 0; c < fileChannels; ++c)
        all.push_back ({ c });
    return all;
}

juce::String SessionAudioItems::getChannelCountText (int channels)
{
    if (channels <= 1)  return "Mono";
    if (channels == 2)  return "Stereo";
    if (channels == 6)  return "6 (5.1)";
    if (channels == 8)  return "8 (7.1)";
    if (channels == 12) return "12 (7.1.4)";
    return juce::String (channels) + " channels";
}

//==============================================================================
const SessionAudioItems::FileFacts& SessionAudioItems::readFileFacts (const juce::File& file)
{
    // Kept by path with the file's date and size: a file that could not be read
    // is read again once it has been written, rather than refused for good.
    const auto date = file.getLastModificationTime().toMilliseconds();
    const auto size = file.getSize();
    auto& facts = fileFacts[file.getFullPathName()];
    if (facts.size >= 0 && facts.date == date && facts.size == size)
        return facts;

    // Date and size are stored before the read is tried, so a file that fails is remembered as
    // well and not opened again on every call. Its length then stays at the default, and the
    // callers treat a length of 0 or less as unusable.
    facts = {};
    facts.date = date;
    facts.size = size;
    if (auto reader = session.engine.getAudioFileFormatManager().createReaderFor (file))
    {
        if (reader->sampleRate > 0.0 && reader->lengthInSamples > 0)
            facts.seconds = (double) reader->lengthInSamples / reader->sampleRate;
        facts.channels = (int) reader->numChannels;
    }
    return facts;
}

double SessionAudioItems::getAudioFileLength (const juce::File& file)
{
    // The session's video file answers with the duration stored in the model, without being opened
    // as audio. getSourceLength skips this rule and goes by what the audio reader finds. The
    // absolute path test comes first because juce::File expects a full path.
    const auto& video = session.getModel().video;
    if (video.file.isNotEmpty() && juce::File::isAbsolutePath (video.file) && juce::File (video.file) == file
        && video.duration > 0.0)
        return video.duration;
    return readFileFacts (file).seconds;
}

double SessionAudioItems::getSourceLength (const juce::File& file)
{
    return readFileFacts (file).seconds;
}

int SessionAudioItems::getFileChannelCount (const juce::File& file)
{
    return readFileFacts (file).channels;
}

bool SessionAudioItems::isItemFilePresent (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    // A file that was there is tested again at most once per interval; a
    // missing one on every rebuild (a failed test is cheap), so that a file
    // written or put back later plays from the next rebuild on.
    const auto now = nowMs();
    auto& check = itemFileChecks[path];
    if (check.checkedAt == 0 || ! check.exists || now - check.checkedAt > fileCheckIntervalMs)
    {
        check.exists = juce::File (path).existsAsFile();
        check.checkedAt = now;
    }
    return check.exists;
}

int SessionAudioItems::getRebuildCount (int audioChannel) const
{
    auto found = rebuildCounts.find (audioChannel);
    return found != rebuildCounts.end() ? found->second : 0;
}

//==============================================================================
juce::String SessionAudioItems::computeSignature (const AudioItem& item, const juce::String& sourcePath,
                                                  double effectiveOffset, int fadeInShape, int fadeOutShape,
                                                  double fadeIn, double fadeOut, double loopedFileLength)
{
    // The signature decides whether rebuildAudioChannel may keep an existing clip untouched. Any
    // item field that shapes the clip must therefore be mixed in, or a change to it would leave
    // the old clip playing with the old value. Muting is left out on purpose of reuse: it is set
    // on a kept clip directly.
    constexpr juce::uint64 prime = 0x100000001B3ull;
    auto state = (juce::uint64) sourcePath.hashCode64() ^ 0x14650FB0739D0383ull;
    state *= prime;
    state ^= state >> 29;

    // The exact bits of each value count, with no rounding, so even a tiny change gives a new
    // signature. Each step builds on the state before it, which makes the order of the calls part
    // of the result.
    auto mix = [&state] (double value)
    {
        juce::uint64 bits;
        static_assert (sizeof (bits) == sizeof (value));
        std::memcpy (&bits, &value, sizeof (bits));
        state ^= bits;
        state *= prime;
        state ^= state >> 29;
    };

    mix (item.start);
    mix (item.length);
    mix (effectiveOffset);
    mix (item.offset);
    mix (item.speed);
    // Only the sum of the two volumes reaches the clip, so moving gain from one to the other keeps
    // the signature.
    mix ((double) (item.edgeVolume + item.waveVolume));
    mix ((double) item.knobGain);
    mix ((double) fadeInShape);
    mix ((double) fadeOutShape);
    mix (fadeIn);
    mix (fadeOut);
    mix ((double) item.pan);
    mix ((double) item.stretch);
    mix ((double) item.pitch);
    mix (item.followTempo ? 1.0 : 0.0);
    mix (item.loop ? 1.0 : 0.0);
    mix ((double) item.channelMode);
    mix ((double) item.lowCut);
    mix ((double) item.highCut);
    mix (item.invertPhase ? 1.0 : 0.0);
    mix ((double) item.declick);
    mix (item.reverse ? 1.0 : 0.0);
    // The file's length matters only as the loop range; for an item that does not loop it is fixed
    // at 0 so that it cannot cause a rebuild.
    mix (item.loop ? loopedFileLength : 0.0);

    return juce::String::toHexString ((juce::int64) state);
}

//==============================================================================
void SessionAudioItems::rebuildAudioChannel (int audioChannel, const FadeList* fades)
{
    // Works in three passes: hosted effects are taken off the old clips, each item of the channel
    // either claims an old clip by signature or gets a new one, and old clips nobody claimed are
    // removed. A null `fades` means the caller changed just this channel, so the fades are
    // computed here and channels sharing its lanes are rebuilt too.
    ActivityLabel label ("rebuilding audio items");
    auto& model = session.editModel();

    if (! juce::isPositiveAndBelow (audioChannel, (int) model.audioChannels.size()))
        return;
    auto* track = model.audioChannels[(size_t) audioChannel].track;
    auto& edit = session.getEdit();
    if (track == nullptr || edit.getTransport().isRecording())
        return;

    // Counted after the early returns, so a call refused for a bad index, a missing track or a
    // running recording does not show in getRebuildCount.
    ++rebuildCounts[audioChannel];

    // The old clips, with their item effects parked for the new clips.
    juce::ReferenceCountedArray<engine::Clip> oldClips (track->getClips());
    // The array above holds references, so the old clips stay alive through the whole rebuild,
    // even once taken off the track.
    auto& items = itemsPart;
    for (auto* clip : oldClips)
    {
        auto* list = clip->getPluginList();
        if (list == nullptr)
            continue;
        // A copy of the list is walked, because taking a plugin off its parent changes the list
        // itself.
        const engine::Plugin::Array plugins (list->getPlugins());
        for (auto* p : plugins)
        {
            // Hosted plugins alone are saved, under their item ID. Built-in ones such as the item
            // filter go with their clip and are made again from the item's fields.
            if (dynamic_cast<engine::ExternalPlugin*> (p) == nullptr)
                continue;
            items.keepItemEffect (p->itemID.toString(), p);
            p->removeFromParent();
        }
    }

    // A multimap, since identical items at the same place share a signature and each needs a clip
    // of its own.
    std::multimap<juce::String, engine::Clip*> bySignature;
    for (auto* clip : oldClips)
        if (auto sig = clip->state.getProperty ("tolvaSig").toString(); sig.isNotEmpty())
            bySignature.emplace (sig, clip);

    FadeList computed;
    if (fades == nullptr)
    {
        computed = model.computeItemFades();
        fades = &computed;
    }

    std::set<engine::Clip*> kept;
    // Pattern mode mutes the item clips instead of removing them, so switching modes can reuse
    // them all by signature apart from items with effects or envelopes.
    const bool patternMode = session.getPlayback().playMode == PlayMode::pattern;

    for (int index = 0; index < (int) model.audioItems.size(); ++index)
    {
        auto& item = model.audioItems[(size_t) index];
        if (item.channel != audioChannel || item.video)
            continue;

        // An item skipped here claims no old clip, so the one it had is removed at the end. Its
        // path stays in missingItemFiles until a later rebuild finds the file.
        if (! isItemFilePresent (item.file))
        {
            missingItemFiles.insert (item.file);
            continue;
        }
        missingItemFiles.erase (item.file);

        const bool mute = item.muted || patternMode || ! model.isLaneAudible (item.lane);

        // De-clicked and reversed copies come from the derived-file cache; a
        // copy that cannot be made leaves the source (and offset) as they were.
        juce::File source (item.file);
        double effectiveOffset = item.offset;
        auto& derived = session.getDerivedFiles();
        if (item.declick > 0)
            if (auto copy = derived.makeDeclickedFile (source, item.declick); copy.existsAsFile())
                source = copy;
        if (item.reverse)
        {
            // The length is measured on the item's own file, while the reversed copy is made from
            // `source`, which may already be the de-clicked copy. The offset is turned round only
            // together with the source; one without the other would play the wrong stretch.
            const auto fileLength = getSourceLength (juce::File (item.file));
            if (auto copy = derived.getReversedFile (source); copy.existsAsFile() && fileLength > 0.0)
            {
                source = copy;
                effectiveOffset = getReversedOffset (fileLength, item);
            }
        }

        // The list runs parallel to model.audioItems, over all channels, which is why the loop
        // counts by index. An item beyond its end falls back to its own fades.
        const auto [fadeIn, fadeOut] = index < (int) fades->size() ? (*fades)[(size_t) index]
                                                                   : std::pair<double, double> { item.fadeIn, item.fadeOut };
        // A computed fade longer than the item's own comes from an overlap and takes the crossfade
        // shape; otherwise the item's shape holds. The small margin keeps rounding from counting
        // as longer.
        const int inShape = fadeIn > item.fadeIn + 1.0e-6 ? getCrossfadeShape() : clampShape (item.fadeInType);
        const int outShape = fadeOut > item.fadeOut + 1.0e-6 ? getCrossfadeShape() : clampShape (item.fadeOutType);

        const double loopedLength = item.loop ? getSourceLength (juce::File (item.file)) : 0.0;
        juce::String signature;
        // Items with effects or envelopes get no signature and so a new clip each time: their
        // effects were just taken off the old clip, and neither is part of the hash.
        if (item.fx.isEmpty() && item.envelopes.empty())
            signature = computeSignature (item, source.getFullPathName(), effectiveOffset, inShape, outShape,
                                          fadeIn, fadeOut, loopedLength);

        if (signature.isNotEmpty())
        {
            if (auto found = bySignature.find (signature); found != bySignature.end())
            {
                auto* clip = found->second;
                // A claimed clip leaves the map, so a second item with the same signature cannot
                // take it as well.
                bySignature.erase (found);
                kept.insert (clip);
                if (clip->isMuted() != mute)
                    clip->setMuted (mute);
                continue;
            }
        }

        const engine::ClipPosition position { engine::TimeRange (item.start, item.start + item.length), item.offset };
        auto clip = track->insertWaveClip (source.getFileNameWithoutExtension(), source, position, false);
        if (clip == nullptr)
            continue;
        ++clipsMade;
        kept.insert (clip.get());

        if (signature.isNotEmpty())
            clip->state.setProperty ("tolvaSig", signature, nullptr);
        if (mute)
            clip->setMuted (true);
        const float volume = item.edgeVolume + item.waveVolume;
        clip->setGainDB (std::min (volume, clipGainLimitDb));
        clip->setFadeInType (engine::AudioFadeCurve::fromInt (inShape));
        clip->setFadeOutType (engine::AudioFadeCurve::fromInt (outShape));
        clip->setFadeIn (fadeIn);
        clip->setFadeOut (fadeOut);
        clip->setPan (juce::jlimit (-1.0f, 1.0f, item.pan));
        clip->setUsesProxy (false);
        // Plain speed change alone does not turn stretching on; it needs `stretch` set to 1 as
        // well. A pitch change or following the tempo turns it on even at speed 1. Pitches within
        // 0.001 of zero count as none.
        const bool speedChanged = std::abs (item.speed - 1.0) > 1.0e-6;
        const bool stretched = (item.stretch == 1 && speedChanged) || std::abs (item.pitch) > 0.001f || item.followTempo;
        clip->setTimeStretchMode (stretched ? 15 : 0);
        clip->setPitchChange (stretched ? item.pitch : 0.0f);
        if (speedChanged)
            clip->setSpeedRatio (item.speed);
        if (item.loop && loopedLength > 0.0)
            clip->setLoopRange (engine::TimeRange (0.0, loopedLength));
        // Replaces the position the clip was inserted with, now that speed and loop are set. The
        // item's offset is in source seconds and the clip takes it in timeline seconds, so 3 s at
        // speed 1.5 becomes 2 s. The floor of 0.01 prevents a division by zero.
        clip->setPosition ({ engine::TimeRange (item.start, item.start + item.length),
                             effectiveOffset / std::max (item.speed, 0.01) });

        auto* list = clip->getPluginList();
        if (list == nullptr)
            continue;

        // The item filter picks the channels, cuts, inverts and carries the
        // gain beyond the clip's own limit.
        const int fileChannels = getFileChannelCount (source);
        const bool widen = ! item.fx.isEmpty() && fileChannels == 1;
        const int mode = getEffectiveChannelMode (item.channelMode, fileChannels);
        // The filter is added only when it has something to do, so a plain item's clip carries no
        // plugin. A mono file with item effects needs it for `widen` even when all else is
        // neutral.
        if (item.lowCut > 0.0f || item.highCut > 0.0f || widen || mode != 0 || item.invertPhase || volume > clipGainLimitDb)
        {
            auto p = edit.getPluginCache().createNewPlugin (TolvaItemFilterPlugin::xmlTypeName, {});
            if (auto* filter = dynamic_cast<TolvaItemFilterPlugin*> (p.get()))
            {
                filter->lowCut.set (std::max (item.lowCut, 0.0f));
                filter->highCut.set (std::max (item.highCut, 0.0f));
                filter->widen.set (widen);
                filter->channelMode.set (mode);
                filter->invertPhase.set (item.invertPhase);
                // For a volume of 30 dB the clip takes 24 and the filter the remaining 6; below
                // the limit this is 0.
                filter->extraGain.set (std::max (volume - clipGainLimitDb, 0.0f));
                // Index 0 puts the filter ahead of the item's effects, which are placed next.
                list->insertPlugin (p, 0);
            }
        }

        items.getEffects().placeItemEffects (index, *list);
        items.getEffects().applyItemEnvelopes (index);

        // The knob's gain gets a filter of its own at the end of the list, so it acts on the
        // output of the effects and does not change the level going into them.
        if (std::abs (item.knobGain) > 0.001f)
        {
            auto p = edit.getPluginCache().createNewPlugin (TolvaItemFilterPlugin::xmlTypeName, {});
            if (auto* filter = dynamic_cast<TolvaItemFilterPlugin*> (p.get()))
            {
                filter->extraGain.set (item.knobGain);
                list->insertPlugin (p, -1);
            }
        }
    }

    for (int i = oldClips.size(); --i >= 0;)
        if (kept.count (oldClips.getUnchecked (i).get()) == 0)
            oldClips.getUnchecked (i)->removeFromParent();

    // The video's sound clip carries no signature, so each rebuild has just removed the old one;
    // adding it here, after the removal, leaves exactly one.
    addVideoSound (audioChannel);

    // Only the call that computed the fades goes on to the neighbours. They receive the same list
    // and stop here, so the spread ends after one level and two channels sharing a lane cannot
    // rebuild each other endlessly.
    if (fades != &computed)
        return;

    // Crossfades run across channels on one lane: the channels sharing a lane
    // with this one follow.
    std::set<int> laneSet;
    for (const auto& item : model.audioItems)
        if (item.channel == audioChannel)
            laneSet.insert (item.lane);
    std::set<int> others;
    for (const auto& item : model.audioItems)
        if (item.channel != audioChannel && laneSet.count (item.lane) != 0)
            others.insert (item.channel);
    for (auto other : others)
        rebuildAudioChannel (other, &computed);
}

void SessionAudioItems::addVideoSound (int audioChannel)
{
    auto& model = session.editModel();
    const auto& video = model.video;
    if (audioChannel != video.soundChannel || ! session.hasVideoSound() || session.getPlayback().playMode != PlayMode::arrangement)
        return;

    // The index is used unchecked, since rebuildAudioChannel has already tested it and the track.
    auto* track = model.audioChannels[(size_t) audioChannel].track;
    // The two pull settings play the sound faster by 1.001 or slower by its reciprocal; the length
    // on the timeline is the file's length divided by this.
    const double pull = video.pull == 1 ? 1.001 : (video.pull == 2 ? 0.9990009990009991 : 1.0);
    const juce::File sound (video.soundFile);
    const double q = getSourceLength (sound);
    const double t = video.toVideoTime (0.0);
    // The part of the sound that would fall before time 0 is cut off the front. With t = -2 and a
    // 10 s sound at normal speed, k is 2 and the clip covers 0..8 with offset 2; with t = 3, k is
    // 0 and it covers 3..13. Nothing is added when the cut leaves no sound.
    const double k = std::max (-t, 0.0);
    if (q <= 0.0 || q / pull - k <= 0.0)
        return;

    const engine::ClipPosition position { engine::TimeRange (k + t, k + t + q / pull - k), k };
    if (auto clip = track->insertWaveClip ("Video sound", sound, position, false))
    {
        ++clipsMade;
        clip->setUsesProxy (false);
        if (std::abs (pull - 1.0) > 1.0e-6)
            clip->setSpeedRatio (pull);
        clip->setPosition (position);
    }
}

//==============================================================================
void SessionAudioItems::rebuildAllAudioItems()
{
    std::set<int> all;
    for (int a = 0; a < (int) session.editModel().audioChannels.size(); ++a)
        all.insert (a);
    rebuildAudioChannels (all);
}

void SessionAudioItems::rebuildAudioChannels (const std::set<int>& audioChannels)
{
    // The fades are computed once and handed to each channel, which also stops them from
    // rebuilding their neighbours. A caller must therefore name every channel whose crossfades
    // changed. Routing and the change message follow once for the whole set, without an undo step.
    const auto fades = session.editModel().computeItemFades();
    for (auto a : audioChannels)
        rebuildAudioChannel (a, &fades);
    routingPart.routeAudioChannels();
    session.applyChange (Session::UndoRule::noStep);
}

//==============================================================================
int SessionAudioItems::addAudioChannel (const juce::String& name, int mixerInsert, bool lean)
{
    // Opens no edit of its own; addAudioItem calls it inside its edit. Returns the new channel's
    // index, or -1 with the model untouched when no track could be made.
    auto* track = insertsPart.addTrack (name, juce::Colour (0xff808080));
    if (track == nullptr)
        return -1;
    if (lean)
        routingPart.makeTrackLean (*track);

    SessionRecords::AudioChannel channel;
    channel.name = name;
    channel.mixer = mixerInsert;
    channel.track = track;
    auto& model = session.editModel();
    model.audioChannels.push_back (channel);

    // Inserts are numbered from 1, so insert 1 is inserts[0]. A number that names no insert with a
    // track is still kept in the record, but the track is routed to 0.
    const bool namesInsert = mixerInsert >= 1 && mixerInsert <= (int) model.inserts.size()
                             && model.inserts[(size_t) mixerInsert - 1].track != nullptr;
    routingPart.routeTrackToInsert (*track, namesInsert ? mixerInsert : 0);
    return (int) model.audioChannels.size() - 1;
}

std::vector<int> SessionAudioItems::addAudioItems (const juce::Array<juce::File>& files, int lane, double startTime)
{
    std::vector<int> indices;
    // When no file has a usable length, or the list is empty, the function returns before the edit
    // opens and no undo step is taken. The result still has one entry per file.
    if (std::none_of (files.begin(), files.end(), [this] (const juce::File& f) { return getAudioFileLength (f) > 0.0; }))
    {
        indices.assign ((size_t) files.size(), -1);
        return indices;
    }

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // Each addAudioItem below opens its own edit; suspending the history keeps those from
        // adding steps beside the outer one.
        const UndoHistory::ScopedSuspend oneStep (session.getUndo());
        auto at = startTime;
        for (const auto& f : files)
        {
            const int index = addAudioItem (f, lane, at);
            indices.push_back (index);
            if (index >= 0)
            {
                // Files are laid end to end, and the start is read back from the item because
                // addAudioItem may have moved it to 0. A file that fails gives -1 and takes no
                // room: from 4 s, lengths of 3, unreadable and 2 put the third file at 7.
                const auto& item = model.audioItems[(size_t) index];
                at = item.start + item.length;
            }
        }
    });
    return indices;
}

int SessionAudioItems::addAudioItem (const juce::File& file, int lane, double startTime)
{
    const auto length = getAudioFileLength (file);
    if (length <= 0.0)
        return -1;

    // One undo step: the step before it puts back the audio channels it had
    // (the new one goes with its item). Files added in one go (a drop, an
    // import of several) share one step, inside their caller's edit or by
    // the tag's merging of quick repeats.
    int added = -1;
    session.applyEdit ("addAudioItem", [&] (SessionModel& model)
    {
        // Each item gets an audio channel of its own, named after the file. If that fails, the
        // edit ends before an item is added and the result stays -1.
        const int channel = addAudioChannel (file.getFileNameWithoutExtension(), 0, true);
        if (channel < 0)
            return;

        AudioItem item;
        item.file = file.getFullPathName();
        item.lane = model.lanes.empty() ? 0 : juce::jlimit (0, (int) model.lanes.size() - 1, lane);
        item.channel = channel;
        // A start before 0 becomes 0, and the lane above is limited to the lanes there are, or 0
        // when there are none.
        item.start = startTime > 0.0 ? startTime : 0.0;
        item.length = length;
        applyDefaultFades (item);
        model.audioItems.push_back (item);

        // The item must already be in the model, as the rebuild makes clips from the model's
        // items. Without a fade list it also rebuilds channels sharing the lane, so a neighbour
        // the new item overlaps gets its crossfade.
        rebuildAudioChannel (channel);
        routingPart.routeAudioChannels();
        added = (int) model.audioItems.size() - 1;
    });
    return added;
}
