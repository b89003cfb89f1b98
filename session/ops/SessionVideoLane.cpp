/*
 * Places the video in the session as a lane of picture items and plays its sound on an audio
 * channel. The lane's first item is made from the video record, and the items are later read in
 * order of start to find which source moment shows at a given time, with a crossfade where two
 * overlap. Imported picture events become the record's cuts and shot names. The sound's level
 * lives in the record and in a volume plug-in, and is carried both ways. refreshVideoSound
 * rebuilds the sound channel when its signature changes, so whatever alters the file or link calls
 * it afterwards.
 */
#include "session/ops/SessionVideoLane.h"

#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"
#include "session/ops/TrackRouting.h"
#include "session/SessionWriteAccess.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>

namespace
{
    bool isExistingFile (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
    }

    /** The fades' opacity of an item at time x. */
    float fadeOpacity (const SessionRecords::AudioItem& item, double x)
    {
        // For an item from 10 to 18 with a fade-in of 2 and a fade-out of 4, x = 11 gives 0.5 and
        // x = 17 gives 0.25. Where the fades overlap the smaller value counts, and the final limit
        // turns times outside the item's faded ends into 0.
        double o = 1.0;
        if (item.fadeIn > 0 && x < item.start + item.fadeIn && (x - item.start) / item.fadeIn < 1.0)
            o = (x - item.start) / item.fadeIn;
        if (item.fadeOut > 0 && x > item.start + item.length - item.fadeOut)
            o = std::min (o, (item.start + item.length - x) / item.fadeOut);
        return (float) juce::jlimit (0.0, 1.0, o);
    }
}

int SessionVideoLane::getVideoLaneIndex() const
{
    const auto& lanes = session.getModel().lanes;
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].video)
            return (int) i;
    return -1;
}

bool SessionVideoLane::addVideoLane()
{
    auto& model = session.editModel();
    const auto& video = model.video;
    // Refused when a video lane exists already, the file is not there, or the duration is not
    // known yet, since the item's length is worked out from it.
    if (getVideoLaneIndex() >= 0 || ! isExistingFile (video.file) || video.duration <= 0.0)
        return false;

    session.applyEdit ({}, [&] (SessionModel&)
    {

        SessionRecords::Lane lane;
        lane.name = "Video";
        lane.colour = juce::Colour (laneColour);
        lane.uid = session.takeNextLaneUid();
        lane.video = true;
        lane.height = 64;
        model.lanes.push_back (lane);
        const int laneIndex = (int) model.lanes.size() - 1;

        const double speed = video.speedFactor();
        SessionRecords::AudioItem item;
        item.file = video.file;
        item.lane = laneIndex;
        item.video = true;
        // A video starting before 0 is cut at the front instead: offset -3 at speed 2 gives start
        // 0 and skips 6 source seconds, so 60 seconds of video leave (60 - 6) / 2 = 27 on the
        // timeline. The 0.04 keeps an item wholly before 0 from having no length.
        const double a = video.offset;
        item.start = a >= 0 ? a : 0.0;
        item.offset = a >= 0 ? 0.0 : speed * -a;
        item.length = std::max ((video.duration - item.offset) / speed, 0.04);
        SessionAudioItems::applyDefaultFades (item);

        // The channel is made before the item is added, because the item stores its index.
        item.channel = itemsPart.getAudio().addAudioChannel ("Video edit", 0, true);
        model.audioItems.push_back (item);

        // Both rebuilds read the model, so they come after the lane, channel and item are in it.
        routingPart.rebuildRouting();
        itemsPart.getAudio().rebuildAllAudioItems();
    });
    return true;
}

std::vector<int> SessionVideoLane::getVideoEditItems() const
{
    const int lane = getVideoLaneIndex();
    const auto& items = session.getModel().audioItems;
    std::vector<int> result;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].video && items[i].lane == lane && ! items[i].muted)
            result.push_back ((int) i);

    // Stable, so items with the same start keep their list order and getVideoSourceAt picks the
    // same one as base each time.
    std::stable_sort (result.begin(), result.end(), [&] (int a, int b) { return items[(size_t) a].start < items[(size_t) b].start; });
    return result;
}

bool SessionVideoLane::getVideoSourceAt (double x, VideoSourceInfo& base, VideoSourceInfo& overlay) const
{
    base = overlay = {};
    if (getVideoLaneIndex() < 0)
        return false;

    const auto& items = session.getModel().audioItems;
    const double speed = session.editModel().video.speedFactor();
    std::vector<const SessionRecords::AudioItem*> covering;
    for (auto i : getVideoEditItems())
    {
        const auto& item = items[(size_t) i];
        // The end is exclusive: where one item ends exactly as the next starts, only the next one
        // covers x.
        if (item.start <= x && x < item.start + item.length)
            covering.push_back (&item);
    }

    // True with both sources at their defaults means a gap in the lane; false means there is no
    // video lane.
    if (covering.empty())
        return true;

    // The covering items are in order of start, so the earliest is the base and the second the
    // overlay; further ones do not show.
    const auto& b = *covering[0];
    base.sourceTime = speed * (x - b.start) + b.offset;
    base.opacity = fadeOpacity (b, x);

    if (covering.size() > 1)
    {
        const auto& o = *covering[1];
        // The overlay fades in across the overlap. With the base from 0 to 10 and the overlay from
        // 8 to 15, x = 9 gives a mix of 0.5, which its own fades then scale.
        const double u = o.start, w = std::min (o.start + o.length, b.start + b.length);
        const double mix = u < w ? (x - u) / (w - u) : 1.0;
        overlay.sourceTime = (x - u) * speed + o.offset;
        overlay.opacity = (float) juce::jlimit (0.0, 1.0, mix) * fadeOpacity (o, x);
    }

    return true;
}

int SessionVideoLane::importVideoCuts (const PictureEvents& timeline, double t0)
{
    const auto& video = session.getModel().video;
    const double fps = video.fps > 0 ? video.fps : 25.0;
    // Half a frame is the tolerance below: cuts lie on whole frames, so two closer than this are
    // the same frame.
    const double h = 0.5 / fps;
    const double speed = video.speedFactor();

    std::vector<double> cuts;
    // Entry 0 is the shot before the first cut, so there is one more name than there are cuts.
    juce::StringArray names { juce::String() };
    int taken = 0;

    for (const auto& e : timeline.events)
    {
        // Turns the event's time into source time on a whole frame. At 25 fps and speed 1, with t0
        // 3600 and offset 2, an event at 3606.01 gives 100.25, rounded to frame 100, which is 4 s.
        const double n = std::round ((e.time - t0 - video.offset) * speed * fps);     // halves away from zero
        const double d = n / fps;

        if (d <= h)
        {
            // An event on the picture's first frame names the first shot and counts as taken. One
            // before the picture only fills a name that is still empty.
            if (d > -h || names[0].isEmpty())
                names.set (0, e.name);
            if (d > -h)
                ++taken;
            continue;
        }

        if (video.duration > 0 && d >= video.duration - h)
            continue;

        if (! cuts.empty() && std::abs (cuts.back() - d) < h)
        {
            // A second event on the same frame adds no cut; its name replaces the earlier one.
            names.set (names.size() - 1, e.name);
            continue;
        }

        cuts.push_back (d);
        names.add (e.name);
        ++taken;
    }

    // A list none of whose events falls inside the picture is taken for one
    // that does not belong to this video (or to its start timecode): the cuts
    // already there stay, and so does the first shot's name, which an early
    // event may only give alongside cuts that are taken.
    if (taken == 0 || (cuts.empty() && names[0].isEmpty()))
        return 0;

    const auto from = timeline.fileName.isNotEmpty() ? timeline.fileName : timeline.name;
    if (video.cuts == cuts && video.shotNames == names && video.cutsScanned && video.cutsFrom == from)
        return taken;       // the same list taken again: nothing to undo

    // The cuts are an edit of their own (undo gives the old list and names
    // back); inside a larger import they join its one step.
    session.applyEdit ({}, [&] (SessionModel& model)
    {
        model.video.cuts = cuts;
        model.video.shotNames = names;
        model.video.cutsScanned = true;
        model.video.cutsFrom = from;
    });
    return taken;
}

void SessionVideoLane::setVideoSoundFile (const juce::File& f)
{
    auto& model = session.editModel();
    model.video.soundFile = f.getFullPathName();

    if (! juce::isPositiveAndBelow (model.video.soundChannel, (int) model.audioChannels.size()) && f.existsAsFile())
    {
        // A channel of its own, played to the default output (not through an
        // insert); the sound's refresh below tells the views.
        session.applyChange (Session::UndoRule::clearsHistory, [&]
        {
            model.video.soundChannel = itemsPart.getAudio().addAudioChannel ("Video sound", 0, false);
        }, Session::Message::none);
    }

    // A signature built by refreshVideoSound always holds separators and so is never empty.
    // Clearing it forces a rebuild even when the same path is chosen again.
    soundSignature.clear();
    refreshVideoSound();
}

void SessionVideoLane::setVideoLink (const VideoLink& link)
{
    session.applyEdit ({}, [&] (SessionModel& model) { model.video = link; });
    refreshVideoSound();
}

void SessionVideoLane::setVideoSoundMuted (bool muted)
{
    auto& model = session.editModel();
    // The record is set even when no channel plays the sound yet; refreshVideoSound hands it to
    // the track when it takes up the channel.
    model.video.muted = muted;
    if (juce::isPositiveAndBelow (model.video.audioChannel, (int) model.audioChannels.size()))
        if (auto* track = model.audioChannels[(size_t) model.video.audioChannel].track)
            track->setMute (muted);
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

namespace
{
    /** The level the video sound's record plays at: silent at -59.9 dB and below. */
    float playedDb (double recordDb)
    {
        return recordDb <= -59.9 ? -100.0f : (float) recordDb;
    }

    /** Where the volume plug-in's fader stands for a level (it tops out at +6 dB). */
    float positionFor (float dB)
    {
        // A record at +12 dB would stand above position 1, so it is held at 1, the plug-in's +6
        // dB.
        return juce::jlimit (0.0f, 1.0f, engine::decibelsToVolumeFaderPosition (dB));
    }
}

engine::VolumeAndPanPlugin* SessionVideoLane::getSoundFaderPlugin() const
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (model.video.audioChannel, (int) model.audioChannels.size()))
        return nullptr;
    auto* track = model.audioChannels[(size_t) model.video.audioChannel].track;
    return track != nullptr ? track->getVolumePlugin() : nullptr;
}

void SessionVideoLane::applyVolume()
{
    auto& model = session.editModel();
    if (! juce::isPositiveAndBelow (model.video.audioChannel, (int) model.audioChannels.size()))
        return;

    auto* track = model.audioChannels[(size_t) model.video.audioChannel].track;
    if (track == nullptr)
        return;

    auto* volume = track->getVolumePlugin();
    if (volume == nullptr)
    {
        auto p = session.getEdit().getPluginCache().createNewPlugin (engine::VolumeAndPanPlugin::xmlTypeName, {});
        if (p != nullptr)
            track->pluginList.insertPlugin (p, 0);
        // Asked of the track again rather than taken from p, so a plug-in that could not be made
        // or inserted leaves null and the level is not set.
        volume = track->getVolumePlugin();
    }

    // Only where it differs: setting a parameter to its own value still tells
    // its listeners, which would take the records again.
    if (volume != nullptr && volume->volParam->getUnmodulatedValue() != positionFor (playedDb (model.video.volume)))
        volume->setVolumeDb (playedDb (model.video.volume));
}

void SessionVideoLane::takeVolumeFromPlugin()
{
    auto* volume = getSoundFaderPlugin();
    if (volume == nullptr)
        return;

    // The record keeps the level as asked (up to +12 dB, where the plug-in
    // plays +6; anything at -59.9 or below is silent), so it is taken back
    // only where the plug-in stands somewhere the record would not put it.
    const auto set = volume->volParam->getUnmodulatedValue();
    auto& video = session.editModel().video;
    // A record at +12 dB and a fader at its top give the same position, so the +12 is kept instead
    // of being turned into +6.
    if (std::abs (set - positionFor (playedDb (video.volume))) < 1.0e-6f)
        return;
    const auto dB = engine::volumeFaderPositionToDB (set);
    video.volume = dB <= -59.9f ? -60.0 : juce::jlimit (-60.0, 12.0, (double) dB);
}

void SessionVideoLane::setVideoSoundVolumeDb (double dB)
{
    // Stored first, because applyVolume takes the level from the record.
    session.editModel().video.volume = juce::jlimit (-60.0, 12.0, dB);
    applyVolume();
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

void SessionVideoLane::refreshVideoSound()
{
    auto& model = session.editModel();
    auto& video = model.video;
    if (! juce::isPositiveAndBelow (video.soundChannel, (int) model.audioChannels.size()))
        return;

    if (video.audioChannel != video.soundChannel)
    {
        // The channel playing the sound so far is kept while any audio item still uses it.
        const bool inUse = juce::isPositiveAndBelow (video.audioChannel, (int) model.audioChannels.size())
                           && std::any_of (model.audioItems.begin(), model.audioItems.end(),
                                           [&] (const SessionRecords::AudioItem& i) { return i.channel == video.audioChannel; });

        if (! inUse && isExistingFile (video.soundFile))
        {
            // Must come before applyVolume, which finds its track through audioChannel.
            video.audioChannel = video.soundChannel;
            applyVolume();
            if (auto* track = model.audioChannels[(size_t) video.audioChannel].track)
                track->setMute (video.muted);
            session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
        }
    }

    // Joins what the sound depends on: whether there is one, its file, offset, pull and the play
    // mode. A change in any of them gives a different text and so a rebuild; otherwise the call
    // costs only the comparison.
    const auto signature = juce::String (session.hasVideoSound() ? "1" : "0") + "|" + video.soundFile + "|"
                             + juce::String (video.offset, 6) + "|" + juce::String (video.pull) + "|"
                             + juce::String ((int) session.getPlayback().playMode);
    if (signature != soundSignature)
    {
        // Stored before the rebuild, so a call arriving during it finds nothing changed and does
        // not start a second one.
        soundSignature = signature;
        itemsPart.getAudio().rebuildAudioChannel (video.soundChannel);
    }
}
