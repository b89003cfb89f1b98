/*
 * Turns an editor's timeline into lanes, audio channels and items, and its picture cuts into cuts
 * of the project's video. Both import entries run through placeTimeline and differ only in whether
 * the cuts come along. It makes the lanes first, then fits each clip to what its file really holds
 * and to the project's start, and rebuilds sound and routing once at the end. Clips that can't be
 * placed are counted or named in the result. Setting the timecode is separate and leaves no undo
 * step.
 */
#include "session/import/SessionTimelineImport.h"
#include "session/SessionWriteAccess.h"

#include "interchange/Timeline.h"
#include "session/ops/SessionVideoLane.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionRouting.h"

#include <map>
#include <set>

// An editor's timeline as lanes, audio channels and items: one lane and one
// audio channel per timeline track that has clips, one item per clip, shifted
// so that timeline time t0 lands at the project's 0; with `withCuts` its
// picture cuts become the video's too. Only adds; the whole import is one undo
// step with one change message.
static Session::TimelineImportResult placeTimeline (Session& session, const Interchange::Timeline& timeline, double t0, bool withCuts)
{
    Session::TimelineImportResult result;
    // Without clips there is nothing to add to the model, so no edit is opened here and the cuts,
    // if wanted, are imported by themselves.
    if (timeline.clips.empty())
    {
        if (withCuts)
            result.cutsTaken = importTimelineCuts (session, timeline, t0);
        result.notes = timeline.warnings;
        return result;
    }

    auto& history = session.getUndo();
    // Shows afterwards whether the edit added a step; without one, the last entry belongs to
    // earlier work and must stay as it is.
    const auto stepsBefore = history.getUndoEntries().size();
    const auto audioChannelsBefore = session.getModel().audioChannels.size();

    session.applyEdit ({}, [&] (SessionModel&)
    {
        auto& model = session.editModel();
        auto& audio = session.getItems().getAudio();

        // Inside this edit the cuts join its step rather than taking their own.
        if (withCuts)
            result.cutsTaken = importTimelineCuts (session, timeline, t0);

        // A set gives every track once and in rising order, so the lanes follow the track numbers
        // however the clips are ordered. Clips with a negative track get no lane and are skipped
        // below.
        std::set<int> tracks;
        for (const auto& clip : timeline.clips)
            if (clip.track >= 0)
                tracks.insert (clip.track);

        std::map<int, int> laneOf, channelOf;
        for (auto track : tracks)
        {
            SessionRecords::Lane lane;
            lane.name = timeline.trackNames[track].isNotEmpty() ? timeline.trackNames[track] : "A" + juce::String (track + 1);
            auto colour = SessionModel::getChannelHueColour ((int) model.lanes.size());
            lane.colour = colour.withSaturation (colour.getSaturation() * 0.7f);
            laneOf[track] = (int) model.lanes.size();
            model.lanes.push_back (lane);
            if (result.firstLane < 0)
                result.firstLane = laneOf[track];
            ++result.lanesAdded;
        }

        int playsNothing = 0, beforeStart = 0;
        std::set<int> channelsUsed;
        juce::StringArray timecodeNotes;

        for (const auto& clip : timeline.clips)
        {
            if (clip.track < 0)
                continue;
            if (! clip.file.existsAsFile())
            {
                ++result.missingClips;
                result.missing.addIfNotAlreadyThere (clip.name.isNotEmpty() ? clip.name : clip.reel);
                continue;
            }
            const double w = audio.getAudioFileLength (clip.file);
            if (w <= 0)
            {
                ++result.missingClips;
                result.missing.addIfNotAlreadyThere (clip.file.getFileName() + " (can't be read)");
                continue;
            }

            // b is where the clip wants to start in the file, o where it will start.
            double b = clip.sourceIn;
            double o = 0;
            bool placed = false;
            if (clip.sourceIsTimecode)
            {
                // Source timecode counts from the file's recorded start: a clip at 3605 s in a
                // file that starts at 3600 s begins 5 s in. Without a recorded start the value is
                // used as it is.
                if (const auto fileStart = Interchange::bwfTimeReference (clip.file); fileStart >= 0)
                    b -= fileStart;
                // A millisecond below 0 is let through as rounding and becomes 0 further down.
                if (b < -0.001 || b >= w)
                {
                    timecodeNotes.addIfNotAlreadyThere (clip.file.getFileName()
                                                        + ": its source timecode isn't inside the file, so the clip starts at the file's start");
                    o = 0;
                    placed = true;
                }
            }
            if (! placed)
                o = b < 0 ? 0.0 : std::min (b, std::max (0.0, w - 0.001));

            // Never longer than what the file has left: 8 s into a 10 s file, a 5 s clip gets 2 s.
            const double length = std::min (w - o, clip.end - clip.start);
            // Written as a negation so that a length that is not a number is left out too.
            if (! (length > 0.0005))
            {
                ++playsNothing;
                continue;
            }

            // Made at the track's first playable clip, so a track whose clips are all missing has
            // a lane but uses no audio channel.
            auto channel = channelOf.find (clip.track);
            if (channel == channelOf.end())
            {
                const auto made = audio.addAudioChannel (model.lanes[(size_t) laneOf[clip.track]].name, 0, true);
                if (made < 0)
                    continue;
                channel = channelOf.emplace (clip.track, made).first;
            }

            SessionRecords::AudioItem item;
            item.file = clip.file.getFullPathName();
            item.lane = laneOf[clip.track];
            item.channel = channel->second;
            item.start = clip.start - t0;
            item.offset = o;
            item.length = length;
            item.fadeIn = clip.fadeIn < 0 ? 0.0 : std::min (clip.fadeIn, length);
            item.fadeOut = clip.fadeOut < 0 ? 0.0 : std::min (clip.fadeOut, length - item.fadeIn);
            item.edgeVolume = clip.gainDb;

            // What lies before the project's start is cut off, and the offset moves along so the
            // rest stays in sync. Start -2 s, offset 1 s, length 5 s and fade-in 3 s become start
            // 0, offset 3 s, length 3 s and fade-in 1 s.
            if (item.start < 0)
            {
                const double cut = -item.start;
                if (item.length <= cut)
                {
                    ++beforeStart;
                    continue;
                }
                item.offset += cut;
                item.length -= cut;
                item.fadeIn = std::max (0.0, item.fadeIn - cut);
                item.start = 0;
            }

            model.audioItems.push_back (item);
            channelsUsed.insert (item.channel);
            ++result.clips;
        }

        result.notes.addArray (timecodeNotes);
        if (playsNothing > 0)
            result.notes.add (juce::String (playsNothing) + " clips play a part their file doesn't have (left out)");
        if (beforeStart > 0)
            result.notes.add (juce::String (beforeStart) + " clips end before the session's start (left out)");

        // Computed once, with all the new items in the model, and shared by the rebuilds of the
        // channels used.
        const auto fades = model.computeItemFades();
        for (auto channel : channelsUsed)
            audio.rebuildAudioChannel (channel, &fades);
        session.getRouting().rebuildRouting();
        session.updatePlaybackRange();
    });

    // The audio channels made stay when the import is undone (the history
    // keeps no structure): the step records them as made and unused, so that
    // undoing takes the lanes and items away and leaves the channels free.
    if (history.getUndoEntries().size() > stepsBefore)
        if (auto step = history.getUndoEntries().back(); step.isValid())
        {
            // One unused entry per channel made; numAudioChannels below must agree with the list.
            if (auto list = step.getChildWithName ("AUDIOCHANNELS"); list.isValid())
                for (auto n = audioChannelsBefore; n < session.getModel().audioChannels.size(); ++n)
                    list.appendChild (juce::ValueTree ("ACH").setProperty ("mixer", 0, nullptr), nullptr);
            step.setProperty ("numAudioChannels", (int) session.getModel().audioChannels.size(), nullptr);
        }

    result.notes.addArray (timeline.warnings);
    return result;
}

Session::TimelineImportResult Session::importTimeline (const Interchange::Timeline& timeline, double t0)
{
    return placeTimeline (*this, timeline, t0, false);
}

Session::TimelineImportResult importTimelineWithCuts (Session& session, const Interchange::Timeline& timeline, double zeroTime)
{
    return placeTimeline (session, timeline, zeroTime, true);
}

int importTimelineCuts (Session& session, const Interchange::Timeline& timeline, double zeroTime)
{
    SessionVideoLane::PictureEvents events;
    events.name = timeline.title;
    events.fileName = timeline.file.getFileName();
    for (const auto& cut : timeline.cuts)
        events.events.push_back ({ cut.time, cut.name });
    // The events go over in timeline time; zeroTime is passed along rather than subtracted here.
    return session.getVideoLane().importVideoCuts (events, zeroTime);
}

void setTimelineTimecode (Session& session, double fps, double startTimecodeSeconds)
{
    // The video link is no part of undo (as a REAPER import's video is not).
    auto& video = session.editModel().video;
    // Both values are written before refreshVideoSound, so that the refresh finds the new ones.
    video.fps = fps;
    video.startTimecode = startTimecodeSeconds;
    session.getVideoLane().refreshVideoSound();
    session.applyChange (Session::UndoRule::noStep);
}
