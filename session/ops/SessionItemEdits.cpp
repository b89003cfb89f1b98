// Edits of single audio items.

#include "session/ops/SessionItemEdits.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/TrackRouting.h"
#include "session/ops/SessionTempo.h"
#include "session/SessionWriteAccess.h"

#include "engine/model/Track.h"

#include <cmath>

// Each edit in this class asks this before it touches the model, so a negative index, or one equal
// to the item count, leaves everything as it was.
bool SessionItemEdits::isValidItem (int item) const
{
    return juce::isPositiveAndBelow (item, (int) session.editModel().audioItems.size());
}

void SessionItemEdits::splitItem (int index, double time, bool crossfade)
{
    if (! isValidItem (index))
        return;
    auto& model = session.editModel();
    // A copy, not a reference: the edit shortens the first part and grows the vector, while the
    // sums for both parts still need the old start, length and offset.
    const auto original = model.audioItems[(size_t) index];
    // Both parts must be longer than 10 ms, so an item of 20 ms or less can't be split at all.
    if (time <= original.start + 0.01 || time >= original.end() - 0.01)
        return;

    double d = 0.0;
    // Half the overlap, in seconds: the setting is in milliseconds for the whole overlap, so 20
    // gives d = 0.01 and each part reaches 10 ms past the cut.
    if (crossfade)
        d = juce::jlimit (0.0, 0.25, (double) SessionEnvironment::current().get ("edit.splitCrossfadeMs", 0.0) / 2000.0);
    // An overlap that would come within 10 ms of either end of the item is dropped, and the split
    // becomes a plain cut.
    if (original.start + 0.01 >= time - d || time + d >= original.end() - 0.01)
        d = 0.0;

    session.applyEdit ({}, [&] (SessionModel&)
    {

        auto second = original;
        second.start = time - d;
        // The distance on the timeline becomes file seconds through the speed. With start 10,
        // offset 1, speed 2 and a plain cut at 13, the second part starts at (13 - 10) * 2 + 1 = 7
        // in the file.
        second.offset = (time - d - original.start) * original.speed + original.offset;
        if (original.loop)
        {
            // A looped item can run past the end of its file, so the offset is wrapped: 7 in a 4 s
            // file becomes 3. A length of 0 must not reach fmod, which would give NaN.
            const auto fileLength = itemsPart.getAudio().getSourceLength (juce::File (original.file));
            if (fileLength > 0.0)
                second.offset = std::fmod (second.offset, fileLength);
        }
        // The second part ends exactly where the original did and keeps its fade-out; only what
        // belonged to the old left edge is reset below.
        second.length = original.end() - (time - d);
        second.fadeIn = 0.0;
        second.snapOffset = 0.0;

        // This reference is good only until the push_back below, which may move the items in
        // memory.
        auto& first = model.audioItems[(size_t) index];
        first.length = time + d - original.start;
        first.fadeOut = 0.0;
        // Added at the end, so the indexes of the existing items stay as they are.
        model.audioItems.push_back (second);

        itemsPart.getAudio().rebuildAudioChannel (original.channel);
    });
}

void SessionItemEdits::setItemSpeed (int index, double speed)
{
    if (! isValidItem (index))
        return;
    // Limited before the comparison, so asking for 8 on an item already at 4 takes no undo step.
    speed = juce::jlimit (minSpeed, maxSpeed, speed);
    auto& item = session.editModel().audioItems[(size_t) index];
    if (std::abs (speed - item.speed) < 1.0e-6)
        return;

    session.applyEdit ("itemspeed" + juce::String (index), [&] (SessionModel&)
    {
        // The offset is in file seconds and stays; what lies on the timeline
        // stretches or shrinks with the speed.
        const auto r = item.speed / speed;
        // Going from speed 1 to 2 gives r = 0.5: an 8 s item becomes 4 s long and still plays the
        // same stretch of its file.
        item.length *= r;
        item.fadeIn *= r;
        item.fadeOut *= r;
        item.snapOffset *= r;
        item.speed = speed;
        itemsPart.rebuildAllAudioItems();
    });
}

juce::String SessionItemEdits::replaceItemFile (int index, const juce::File& file)
{
    if (! isValidItem (index))
        return "No such audio item";
    auto& audio = itemsPart.getAudio();
    // The file is checked before the edit opens, so an unreadable one leaves the item and the
    // history alone.
    const auto fileLength = audio.getAudioFileLength (file);
    if (fileLength <= 0.0)
        return "Can't read " + file.getFileName();

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // An item sharing its channel gets one of its own first: a new channel,
        // which no step crosses, so the history is cleared instead.
        if (model.countItemsOnAudioChannel (model.audioItems[(size_t) index].channel) >= 2)
            makeItemUnique (index);

        // Its channel is read only after makeItemUnique, so the renaming and the rebuild below
        // reach the item's own channel and not one that other items still use.
        auto& item = model.audioItems[(size_t) index];
        item.file = file.getFullPathName();
        item.recordedFrom = {};
        // At least 10 ms of the file must remain after the offset: 7 in a 5 s file becomes 4.99,
        // and a file shorter than 10 ms starts at 0.
        item.offset = item.offset < 0.0 ? 0.0 : std::min (item.offset, std::max (fileLength - 0.01, 0.0));
        // The rest of the file is turned into timeline seconds: 10 s of file from offset 4 at
        // speed 2 leaves at most 3 s. A looped item keeps its length, as it repeats the file.
        if (! item.loop)
            item.length = std::min (item.length, (fileLength - item.offset) / std::max (item.speed, 0.01));
        item.snapOffset = juce::jlimit (0.0, item.length, item.snapOffset);
        item.fadeIn = std::min (item.fadeIn, item.length);
        // The fade-in has precedence: in a 3 s item with two fades of 2 s, the fade-out is cut to
        // 1 s.
        item.fadeOut = std::min (item.fadeOut, item.length - item.fadeIn);

        if (juce::isPositiveAndBelow (item.channel, (int) model.audioChannels.size()))
        {
            auto& channel = model.audioChannels[(size_t) item.channel];
            channel.name = file.getFileNameWithoutExtension();
            if (channel.track != nullptr)
                channel.track->setName (channel.name);
        }

        audio.rebuildAudioChannel (item.channel);
    });
    return {};
}

int SessionItemEdits::makeItemUnique (int index)
{
    if (! isValidItem (index))
        return -1;
    auto& model = session.editModel();
    const int oldChannel = model.audioItems[(size_t) index].channel;
    // The only item on a channel already has it to itself, so nothing is added and the history
    // stays.
    if (model.countItemsOnAudioChannel (oldChannel) <= 1)
        return oldChannel;

    const bool known = juce::isPositiveAndBelow (oldChannel, (int) model.audioChannels.size());
    // Name and mixer value are copied out first, since adding a channel may move the channel
    // records. An item on an unknown channel goes on with an empty name and mixer 0.
    const auto name = known ? model.audioChannels[(size_t) oldChannel].name : juce::String();
    const int mixer = known ? model.audioChannels[(size_t) oldChannel].mixer : 0;
    auto& audio = itemsPart.getAudio();
    const int newChannel = audio.addAudioChannel (name + " (unique)", mixer, true);
    // Without a new channel the item stays on the shared one, and nothing has been changed yet.
    if (newChannel < 0)
        return oldChannel;

    model.audioItems[(size_t) index].channel = newChannel;
    // Both channels are rebuilt: the old one has to lose the item's clip and the new one has to
    // gain it.
    audio.rebuildAudioChannel (oldChannel);
    audio.rebuildAudioChannel (newChannel);
    routingPart.routeAudioChannels();
    session.applyChange (Session::UndoRule::clearsHistory);
    return newChannel;
}

void SessionItemEdits::chooseTake (int index)
{
    if (! isValidItem (index))
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        auto& items = session.editModel().audioItems;
        const auto chosen = items[(size_t) index];
        for (int i = 0; i < (int) items.size(); ++i)
        {
            // Overlaps of a millisecond or less don't count. With a chosen take from 2 to 4, an
            // item starting at 3.9995 keeps its mute state, as do items on other lanes.
            auto& other = items[(size_t) i];
            if (i == index)
                other.muted = false;
            else if (other.lane == chosen.lane && other.start < chosen.end() - 0.001 && other.end() > chosen.start + 0.001)
                other.muted = true;
        }
        itemsPart.rebuildAllAudioItems();
    });
}

void SessionItemEdits::setItemChannelMode (int index, int channelMode)
{
    if (! isValidItem (index) || session.editModel().audioItems[(size_t) index].channelMode == channelMode)
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        session.editModel().audioItems[(size_t) index].channelMode = channelMode;
        itemsPart.rebuildAllAudioItems();
    });
}

void SessionItemEdits::setItemFollowTempo (int index, bool follow)
{
    if (! isValidItem (index))
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        auto& item = session.editModel().audioItems[(size_t) index];
        item.followTempo = follow;
        // The tempo of this moment is stored, such as 120, and 0 when following ends. Calling this
        // again with following already on takes the present tempo afresh.
        item.tempoBpm = follow ? tempoPart.getBpm() : 0.0;
        itemsPart.rebuildAllAudioItems();
    });
}

void SessionItemEdits::editItem (int item, const juce::String& tag, const std::function<void (SessionRecords::AudioItem&)>& set)
{
    if (! isValidItem (item))
        return;

    const auto change = [&] (SessionModel& model)
    {
        // The callback gets a live reference into the item list: it may change fields, but must
        // not add or remove items.
        set (model.audioItems[(size_t) item]);
        itemsPart.rebuildAllAudioItems();
    };
    // The tag carries field and item, so "gain" on item 3 gives "audioitemgain3" and a turn of
    // another knob or on another item starts its own step. An empty tag stays empty and merges
    // with nothing.
    if (session.isGestureActive())
        session.continueEdit (change);
    else
        session.applyEdit (tag.isEmpty() ? juce::String() : "audioitem" + tag + juce::String (item), change);
}
