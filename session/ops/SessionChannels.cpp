// Sequencer channels: adding channels of every kind, deleting and ordering
// them, switching them on and off, their settings, and the plug-ins every
// channel track holds.

#include "session/ops/SessionChannels.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/TrackRouting.h"
#include "session/SessionWriteAccess.h"
#include "session/BuiltInPlugins.h"

#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "builtin/midi/arp/TolvaArpPlugin.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"

#include <cmath>
#include <optional>

namespace
{
    // Accepts a null track, so callers can pass a record's track pointer straight in and test one
    // result for both a channel without a track and a track without a fader.
    engine::VolumeAndPanPlugin* volumeOf (engine::AudioTrack* track)
    {
        return track != nullptr ? track->getVolumePlugin() : nullptr;
    }

    // Each value is a row number in the getBuiltInKinds() table, which addBuiltInChannel indexes
    // without a check, so the order here and the order of the rows must change together.
    enum BuiltInKindIndex { synthKind, keysKind, orchestraKind, drumsKind, guitarsKind, padsKind };

    /** A target text with its channel number moved past a deleted channel:
        "ch:N:..." (also behind "omni:") above the deleted one goes down by one,
        other texts stay; nothing when it named the deleted channel. */
    std::optional<juce::String> renumberedTarget (const juce::String& target, int deleted)
    {
        // The prefix is taken off for the parsing and put back at the end, so both forms of a
        // target go through the same steps.
        const juce::String omni ("omni:");
        const bool isOmni = target.startsWith (omni);
        const auto body = isOmni ? target.substring (omni.length()) : target;
        if (! body.startsWith ("ch:"))
            return target;

        // For "ch:12:level" this is "12". Without a second colon the whole remainder is taken, so
        // "ch:12" gives "12" too.
        const auto numberText = body.fromFirstOccurrenceOf ("ch:", false, false).upToFirstOccurrenceOf (":", false, false);
        // The digits are tested first because getIntValue() gives 0 for text that starts with no
        // number, and such a target would then be taken for one of channel 0.
        if (numberText.isEmpty() || ! numberText.containsOnly ("0123456789"))
            return target;

        const auto n = numberText.getIntValue();
        // No value means that the target is gone, which differs from an empty text: deleteChannel
        // erases a link or automation clip on it, but keeps a parameter lane and empties its
        // target.
        if (n == deleted)
            return std::nullopt;
        if (n < deleted)
            return target;

        // Skips the three characters of "ch:" and the digits, so the rest still begins with its
        // colon. With channel 2 deleted, "omni:ch:5:level" leaves ":level" here and becomes
        // "omni:ch:4:level".
        const auto rest = body.substring (3 + numberText.length());
        return (isOmni ? omni : juce::String()) + "ch:" + juce::String (n - 1) + rest;
    }

    /** A per-channel map with the deleted channel's entry gone and the later keys moved down. */
    template <typename Map>
    Map withoutChannel (const Map& map, int deleted)
    {
        // A new map is filled because the keys of a map cannot be changed in place. Two entries
        // cannot meet on one key, as the deleted key's own entry is left out: keys 1, 3 and 4 with
        // 3 deleted become 1 and 3.
        Map result;
        for (const auto& [channel, value] : map)
            if (channel != deleted)
                result.emplace (channel > deleted ? channel - 1 : channel, value);
        return result;
    }

    /** The index after deleting: a later channel moves down, the deleted one gives `onDeleted`. */
    int indexAfterDeleting (int index, int deleted, int onDeleted)
    {
        // Tested before the shift, since the callers want different results for the deleted
        // channel itself: the selection keeps its place, while the last MIDI-control channel
        // becomes -1.
        if (index == deleted)
            return onDeleted;
        return index > deleted ? index - 1 : index;
    }
}

//==============================================================================
const std::vector<SessionChannels::BuiltInKind>& SessionChannels::getBuiltInKinds()
{
    // By BuiltInKindIndex: the name, the type, the parameter the add call sets and its top value.
    static const std::vector<BuiltInKind> kinds {
        { "Tolva Synth",     "tolvaSynth",     nullptr,   0 },
        { "Tolva Keys",      "tolvaKeys",      "piano",   3 },
        { "Tolva Orchestra", "tolvaOrchestra", "section", 4 },
        { "Tolva Drums",     "tolvaDrums",     "kit",     3 },
        { "Tolva Guitars",   "tolvaGuitars",   "guitar",  2 },
        { "Tolva Sampler",   "tolvaPads",      nullptr,   0 },
    };
    return kinds;
}

bool SessionChannels::isChannel (int channel) const
{
    // Refuses negative indices as well as those past the end, and refuses any index while there
    // are no channels. The callers rely on it before they cast to size_t, where a negative index
    // would turn into a huge one.
    return juce::isPositiveAndBelow (channel, (int) session.getModel().channels.size());
}

double SessionChannels::nextRackKey() const
{
    const auto& channels = session.getModel().channels;
    if (channels.empty())
        return 0.0;

    // Starts from the first key and not from 0, so that negative keys work too: a lone key of -2.5
    // rounds down to -3 and gives -2, still after it. Keys 0, 1.5 and 4.25 give 5.
    auto largest = channels.front().rackKey;
    for (const auto& c : channels)
        largest = std::max (largest, c.rackKey);
    return std::floor (largest) + 1.0;
}

// The last step of the add calls. The record arrives with its track already made and filled with
// plug-ins; its sort key is set here, so whatever the caller left in rackKey is overwritten.
void SessionChannels::appendChannel (SessionRecords::Channel channel, bool select)
{
    auto& model = session.editModel();
    // Worked out before the record is pushed, so that the new channel's own key does not count
    // among those compared.
    channel.rackKey = nextRackKey();
    model.channels.push_back (std::move (channel));
    // A sequence keeps one note list per channel, by channel index. The lists are only ever
    // lengthened here, so the notes of the existing channels stay where they are.
    for (auto& s : model.sequences)
        if (s.notes.size() < model.channels.size())
            s.notes.resize (model.channels.size());

    // Must come after the push, because selectChannel ignores an index that names no channel yet.
    if (select)
        selectChannel ((int) model.channels.size() - 1);
    // Called here as well because selectChannel does not always do it: it is skipped for a sample
    // channel, and it returns early when the new index is already the selected one, as with a
    // first channel at index 0 while the selection stands at 0.
    trackFollowers.channelTracksChanged();
    // The new track's route is kept on it now, so the first save holds it.
    routingPart.rebuildRouting();

    session.applyChange (Session::UndoRule::clearsHistory);
    session.sendChangeMessage();
}

//==============================================================================
juce::String SessionChannels::addBuiltInChannel (int kindIndex, int value, const juce::String& presetName,
                                                 const juce::File& kitFile)
{
    // The index is not checked; the add calls below pass BuiltInKindIndex constants.
    const auto& kind = getBuiltInKinds()[(size_t) kindIndex];
    const juce::String name (kind.name);
    // The number of channels before the add is the index that the new channel will get, so the hue
    // goes by the channel's position.
    const auto colour = SessionModel::getChannelHueColour ((int) session.getModel().channels.size());

    auto* track = insertsPart.addTrack (name, colour);
    if (track == nullptr)
        return "Could not create a track";

    // The instrument's setting is written into its state before it is made,
    // so that the instrument starts on it, and so that the element keeps it
    // when this build has no such instrument (a later one makes it from there).
    auto state = BuiltInPlugins::makeState (session.getEdit(), kind.type);
    // A value out of range is moved to the nearest end: a drum kit of 7 becomes 3 and one of -1
    // becomes 0. For a kind without a first parameter the value is ignored.
    if (kind.firstParameter != nullptr)
        state.setProperty (kind.firstParameter, juce::jlimit (0, kind.maxValue, value), nullptr);

    auto* instrument = BuiltInPlugins::insert (track->pluginList, state, 0);

    // A null instrument is let through on purpose: the channel is still added, and
    // getMissingInstrument can name the kind from the type held in the plug-in list. A plug-in of
    // another type ends the call instead.
    if (instrument != nullptr && instrument->getPluginType() != kind.type)
    {
        // No record points at the track yet, so deleting it is all that has to be undone.
        session.getEdit().deleteTrack (track);
        return "Could not create " + name;
    }

    // Sets the live parameter to the same limited value that went into the state, this time with a
    // notification to its listeners.
    if (instrument != nullptr && kind.firstParameter != nullptr)
        if (auto p = instrument->getAutomatableParameterByID (kind.firstParameter))
            p->setParameter ((float) juce::jlimit (0, kind.maxValue, value), juce::sendNotification);

    // A synth channel may start on a factory sound (a name no sound has keeps
    // the initial one). A pads channel starts on the kit it is given, else on
    // bank A filled from the user's sound library, so that it plays at once; a
    // kit that does not load leaves the pads empty, which the window shows.
    if (auto* synth = dynamic_cast<TolvaSynthPlugin*> (instrument); synth != nullptr && presetName.isNotEmpty())
        synth->applyFactoryPreset (presetName);
    if (auto* pads = dynamic_cast<TolvaPadsPlugin*> (instrument))
    {
        // A path that names no existing file, the empty one included, falls through to the sound
        // library; without a library folder either, the pads are left as they were made.
        if (kitFile.existsAsFile())
            pads->loadKitFile (kitFile);
        else if (const auto library = TolvaPadsPlugin::getLibraryFolder(); library.isDirectory())
            pads->fillBank (0, library);
    }
    // Must follow the instrument's insertion. Both go in at index 0, so the one inserted last ends
    // up first, and the arpeggiator has to stand before the sound source it feeds.
    ensureArpPlugin (*track);

    SessionRecords::Channel channel;
    channel.name = name;
    channel.instrument = true;
    channel.colour = colour;
    channel.track = track;
    appendChannel (std::move (channel), true);
    return {};
}

// Arguments that a kind does not use are passed as 0 or empty; addBuiltInChannel looks at the
// preset name only for a synth and at the kit file only for the pads.
juce::String SessionChannels::addSynthChannel (const juce::String& presetName)  { return addBuiltInChannel (synthKind, 0, presetName, {}); }
juce::String SessionChannels::addKeysChannel (int piano)                        { return addBuiltInChannel (keysKind, piano, {}, {}); }
juce::String SessionChannels::addOrchestraChannel (int section)                 { return addBuiltInChannel (orchestraKind, section, {}, {}); }
juce::String SessionChannels::addDrumsChannel (int kit)                         { return addBuiltInChannel (drumsKind, kit, {}, {}); }
juce::String SessionChannels::addGuitarsChannel (int guitar)                    { return addBuiltInChannel (guitarsKind, guitar, {}, {}); }
juce::String SessionChannels::addSamplerChannel (const juce::File& kitFile)     { return addBuiltInChannel (padsKind, 0, {}, kitFile); }

juce::String SessionChannels::addSampleChannel (const juce::File& sample, const juce::String& name)
{
    const auto channelName = name.isNotEmpty() ? name : sample.getFileNameWithoutExtension();
    const auto colour = SessionModel::getChannelHueColour ((int) session.getModel().channels.size());

    auto* track = insertsPart.addTrack (channelName, colour);
    if (track == nullptr)
        return "Could not create a track";

    // The sampler goes in first and the arpeggiator second, both at index 0, which leaves the
    // arpeggiator ahead of the sampler.
    addSamplerPlugin (*track, sample);
    ensureArpPlugin (*track);

    SessionRecords::Channel channel;
    channel.name = channelName;
    channel.sample = sample == juce::File() ? juce::String() : sample.getFullPathName();
    channel.colour = colour;
    channel.track = track;
    // Not selected, unlike the instrument channels, so adding samples leaves the user on the
    // channel they were working on.
    appendChannel (std::move (channel), false);
    return {};
}

juce::String SessionChannels::addPluginChannel (const juce::PluginDescription& description)
{
    const auto colour = SessionModel::getChannelHueColour ((int) session.getModel().channels.size());
    auto* track = insertsPart.addTrack (description.name, colour);
    if (track == nullptr)
        return "Could not create a track";

    // Created apart from the track and put into its list only once it is known to have loaded, so
    // a failed plug-in never appears on a track.
    auto plugin = session.getEdit().getPluginCache().createNewPlugin (TolvaInstrumentPlugin::createState (description));
    auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get());

    // The object can exist without a loaded instance, so both are tested. In that case the object
    // is still useful, as it holds the reason for the failure.
    if (external == nullptr || external->getAudioPluginInstance() == nullptr)
    {
        auto error = "Could not load " + description.name;
        if (external != nullptr && external->getLoadError().isNotEmpty())
            error << ": " << external->getLoadError();
        // The error text is complete by now. From here on `external` must not be used: it is a
        // plain pointer that does not keep the plug-in alive.
        plugin = nullptr;
        session.getEdit().deleteTrack (track);
        return error;
    }

    track->pluginList.insertPlugin (plugin, 0);
    ensureArpPlugin (*track);

    SessionRecords::Channel channel;
    channel.name = description.name;
    channel.instrument = true;
    channel.colour = colour;
    channel.track = track;
    appendChannel (std::move (channel), true);
    return {};
}

juce::String SessionChannels::getMissingInstrument (int channel) const
{
    if (! isChannel (channel))
        return {};

    const auto& c = session.getModel().channels[(size_t) channel];
    // Sample and MIDI-control channels have no instrument of their own to miss, so they report
    // nothing, and neither does a channel without a track.
    if (! c.instrument || c.control || c.track == nullptr)
        return {};

    // A plug-in that was found counts as playing unless it is an outside one marked missing; a
    // built-in instrument therefore returns the empty text below.
    if (auto* plugin = session.findInstrumentPlugin (channel))
    {
        if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin); external != nullptr && external->isMissing())
            return c.name + " is silent: its plug-in did not load"
                 + (external->getLoadError().isNotEmpty() ? ": " + external->getLoadError() : juce::String());
        return {};
    }

    // No live instrument was found, but the list may still hold the state of a built-in type that
    // could not be made. Its type name picks the display name for the message.
    for (const auto& kind : getBuiltInKinds())
        if (BuiltInPlugins::holds (c.track->pluginList, kind.type))
            return c.name + " is silent: this version has no " + kind.name + " instrument";

    return c.name + " is silent: it has no instrument";
}

//==============================================================================
bool SessionChannels::deleteChannel (int index)
{
    if (! isChannel (index))
        return false;

    auto& model = session.editModel();

    // The window is closed first, while the index still leads to this channel's instrument.
    if (auto* instrument = session.findInstrumentPlugin (index))
        if (instrument->windowState != nullptr && instrument->windowState->isWindowShowing())
            instrument->windowState->closeWindowExplicitly();

    // The track goes before the record does, since the record holds the pointer to it.
    if (auto* track = model.channels[(size_t) index].track)
        session.getEdit().deleteTrack (track);

    // From here on `index` names the channel that came after the deleted one. Everything below
    // that is keyed by channel number has to be moved down to match, or it would refer to the
    // wrong channel.
    model.channels.erase (model.channels.begin() + index);

    for (auto& s : model.sequences)
    {
        // A sequence may hold fewer note lists than there are channels; then there is nothing to
        // remove for this one.
        if (index < (int) s.notes.size())
            s.notes.erase (s.notes.begin() + index);
        s.controllerLanes = withoutChannel (s.controllerLanes, index);
        s.laneTargets = withoutChannel (s.laneTargets, index);

        // Parameter lanes of other channels that drive this channel's
        // parameters drive nothing now; the rest follow their channel.
        for (auto& [channel, lanes] : s.laneTargets)
            for (auto& [lane, target] : lanes)
                target = renumberedTarget (target, index).value_or (juce::String());
    }

    // Links and automation keep the channels they named; those of the deleted
    // channel would otherwise drive the channel that moved into its place.
    auto& links = model.controllerLinks;
    // The iterator moves on by itself only when the link is kept. erase() already returns the next
    // element, so a further step would skip one.
    for (auto it = links.begin(); it != links.end();)
    {
        if (auto t = renumberedTarget (it->target, index)) { it->target = *t; ++it; }
        else                                               it = links.erase (it);
    }

    auto& automation = model.automationClips;
    for (auto it = automation.begin(); it != automation.end();)
    {
        if (auto t = renumberedTarget (it->target, index)) { it->target = *t; ++it; }
        else                                               it = automation.erase (it);
    }

    auto& selection = session.getSelection();
    const auto remaining = (int) model.channels.size();
    // A deleted selected channel hands the selection to the one that took its place, or to the new
    // last one. With five channels and channel 4 both selected and deleted, the index stays 4 and
    // is limited to 3. With no channels left it is 0.
    selection.selectedChannel = juce::jlimit (0, std::max (0, remaining - 1),
                                              indexAfterDeleting (selection.selectedChannel, index, index));
    selection.lastSelectedMidiControlChannel = indexAfterDeleting (selection.lastSelectedMidiControlChannel, index, -1);

    // The rebuilding starts only once the records, the targets and the selection all use the new
    // numbers, so none of it works from a half-renumbered model.
    automationPart.updateControllerTable();
    routingPart.rebuildRouting();
    automationPart.rebuildAutomationCurves();
    trackFollowers.channelTracksChanged();
    session.updatePlaybackRange();
    session.applyChange (Session::UndoRule::clearsHistory);
    session.sendChangeMessage();
    return true;
}

std::vector<int> SessionChannels::getLinkedChannels (int channel) const
{
    if (! isChannel (channel))
        return {};

    const auto& model = session.getModel();
    // Negative when the channel controls no other one. Such channels form the top level together,
    // while those controlling the same channel form a level of their own. If only channel 1
    // controls another, channel 0, then 0 is listed with the other top-level ones and 1 stands
    // alone.
    const auto controlled = model.findControlledChannel (channel);
    std::vector<int> siblings;

    for (auto c : model.getChannelDisplayOrder())
    {
        const auto x = model.findControlledChannel (c);
        if (controlled >= 0 ? (x == controlled) : (x < 0))
            siblings.push_back (c);
    }
    return siblings;
}

// Changes the sort keys and nothing else: it takes no undo step and sends no message, so that
// moveChannel can run it inside an edit and moveChannelBy can repeat it. Only the sign of
// `direction` counts.
bool SessionChannels::stepAmongSiblings (int channel, int direction)
{
    if (! isChannel (channel) || direction == 0)
        return false;

    const auto siblings = getLinkedChannels (channel);
    const auto p = (int) (std::find (siblings.begin(), siblings.end(), channel) - siblings.begin());
    const auto target = p + (direction < 0 ? -1 : 1);
    // Refuses a step past either end. The first test covers a channel that is not in the list,
    // where the search gives the list's size.
    if (p >= (int) siblings.size() || ! juce::isPositiveAndBelow (target, (int) siblings.size()))
        return false;

    auto& channels = session.editModel().channels;

    // The siblings take keys 0, 1, 2 ... in their order and every other
    // channel the following ones, so that equal keys cannot hide a swap.
    double key = 0.0;
    for (auto c : siblings)
        channels[(size_t) c].rackKey = key++;
    for (auto c : session.getModel().getChannelDisplayOrder())
        if (std::find (siblings.begin(), siblings.end(), c) == siblings.end())
            channels[(size_t) c].rackKey = key++;

    // With siblings A, B and C on keys 0, 1 and 2, moving B up swaps 1 and 0, which gives the
    // order B, A, C.
    std::swap (channels[(size_t) channel].rackKey, channels[(size_t) siblings[(size_t) target]].rackKey);
    return true;
}

bool SessionChannels::moveChannel (int channel, int direction)
{
    if (! isChannel (channel) || direction == 0)
        return false;

    const auto siblings = getLinkedChannels (channel);
    const auto p = (int) (std::find (siblings.begin(), siblings.end(), channel) - siblings.begin());
    // The same bounds are tested before the edit is opened, so that a move at the end of the list
    // leaves no empty undo step behind.
    if (! juce::isPositiveAndBelow (p + (direction < 0 ? -1 : 1), (int) siblings.size()))
        return false;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        stepAmongSiblings (channel, direction);
    });
    return true;
}

bool SessionChannels::moveChannelBy (int channel, int count)
{
    // The first place goes through moveChannel, which takes the one undo step and so holds the
    // order from before the whole move.
    if (count == 0 || ! moveChannel (channel, count))
        return false;

    // The remaining places are made with the undo history suspended. A count of -3 makes one step
    // above and up to two here; reaching the end sooner stops the loop, and the result is still
    // true.
    const UndoHistory::ScopedSuspend oneStep (session.getUndo());
    for (int i = 1; i < std::abs (count); ++i)
        if (! stepAmongSiblings (channel, count))
            break;

    session.applyChange (Session::UndoRule::noStep);
    return true;
}

//==============================================================================
void SessionChannels::switchChannel (int channel, bool on)
{
    // The index is not checked here; the callers have done so or loop over existing channels. The
    // record changes even when the channel has no track to mute.
    auto& c = session.editModel().channels[(size_t) channel];
    c.enabled = on;
    if (c.track == nullptr)
        return;

    // Off silences the whole chain, the arpeggiator and the instrument included.
    c.track->setMute (! on);
    for (auto* p : c.track->pluginList)
        p->setEnabled (on);
}

void SessionChannels::setChannelEnabled (int channel, bool on)
{
    if (! isChannel (channel))
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        switchChannel (channel, on);
    });
}

// Mute is the opposite of enabled, so the two being equal in the test below means that track and
// record disagree: muted but enabled, or sounding but disabled.
void SessionChannels::followChannelRecords()
{
    auto& channels = session.getModel().channels;
    for (int c = 0; c < (int) channels.size(); ++c)
    {
        auto& record = channels[(size_t) c];
        if (record.track == nullptr)
            continue;
        setTrackColour (*record.track, record.colour);
        // A channel that is on as its track is keeps its plug-ins' own switches.
        if (record.track->isMuted() == record.enabled)
            switchChannel (c, record.enabled);
    }
}

std::set<int> SessionChannels::getControlGroup (int channel) const
{
    // The channel itself is always in the set, even for an index that names no channel, so the
    // result is never empty.
    std::set<int> group { channel };
    if (! isChannel (channel))
        return group;

    const auto& model = session.getModel();
    // Finds the instrument at the centre of the group: the one that a control channel plays, or
    // the channel itself. If channels 1 and 3 control channel 0, asking for 0, 1 or 3 gives the
    // same set of all three.
    const auto x = model.channels[(size_t) channel].control ? model.findControlledChannel (channel) : channel;
    if (x < 0)
        return group;

    group.insert (x);
    for (int c = 0; c < (int) model.channels.size(); ++c)
        if (model.channels[(size_t) c].control && model.findControlledChannel (c) == x)
            group.insert (c);
    return group;
}

bool SessionChannels::isChannelSoloed (int channel) const
{
    if (! isChannel (channel))
        return false;

    const auto& channels = session.getModel().channels;
    const auto group = getControlGroup (channel);
    // When the group takes in every channel, a solo would look the same as everything being on, so
    // it is never reported as one. This holds for a project with a single channel.
    if (group.size() >= channels.size())
        return false;

    // The match must be exact. With four channels and the group 0 and 1, the solo holds while 0
    // and 1 are on and 2 and 3 are off; switching any one of them ends it.
    for (int c = 0; c < (int) channels.size(); ++c)
        if (channels[(size_t) c].enabled != (group.count (c) > 0))
            return false;
    return true;
}

void SessionChannels::soloChannel (int channel)
{
    if (! isChannel (channel))
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        // Read once before the loop, because switchChannel changes the very flags it is worked out
        // from. Ending a solo switches all channels on; it does not bring back which ones were off
        // before.
        const bool unsolo = isChannelSoloed (channel);
        const auto group = getControlGroup (channel);
        for (int c = 0; c < (int) session.getModel().channels.size(); ++c)
            switchChannel (c, unsolo || group.count (c) > 0);
    });
}

//==============================================================================
void SessionChannels::setChannelMidiIn (int channel, int midiChannel)
{
    if (! isChannel (channel))
        return;

    auto& c = session.editModel().channels[(size_t) channel];
    // Limited before it is stored, so the sampler below gets the same value as the record: 20
    // becomes 16 and -1 becomes 0.
    c.midiIn = juce::jlimit (0, 16, midiChannel);
    if (auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (session.getSamplerPlugin (channel)))
        sampler->midiChannel.set (c.midiIn);

    clips.rebuildChannelClips (channel);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionChannels::selectChannel (int channel)
{
    auto& selection = session.getSelection();
    if (! isChannel (channel) || selection.selectedChannel == channel)
        return;

    selection.selectedChannel = channel;
    // Selecting a channel of another kind leaves the last MIDI-control channel as it was, so it
    // can still be found afterwards.
    if (session.getModel().channels[(size_t) channel].control)
        selection.lastSelectedMidiControlChannel = channel;

    // Live MIDI plays the selected channel's sampler on every MIDI channel.
    for (int c = 0; c < (int) session.getModel().channels.size(); ++c)
        if (auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (session.getSamplerPlugin (c)))
            sampler->liveInput = c == channel;
    trackFollowers.channelTracksChanged();

    session.sendChangeMessage();
}

void SessionChannels::setChannelColour (int channel, juce::Colour colour)
{
    if (! isChannel (channel))
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        auto& c = session.editModel().channels[(size_t) channel];
        c.colour = colour;
        if (c.track != nullptr)
            setTrackColour (*c.track, colour);
    });
}

void SessionChannels::setChannelName (int channel, const juce::String& name)
{
    const auto trimmed = name.trim();
    if (! isChannel (channel) || trimmed.isEmpty() || session.getModel().channels[(size_t) channel].name == trimmed)
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        auto& c = model.channels[(size_t) channel];
        c.name = trimmed;
        if (c.track != nullptr)
            c.track->setName (trimmed);
    });
}

bool SessionChannels::setInstrumentProgram (int channel, int program)
{
    // Casting a null pointer gives null, so a channel without an instrument and one whose
    // instrument is not an outside plug-in both end at the test below.
    auto* outside = dynamic_cast<engine::ExternalPlugin*> (session.findInstrumentPlugin (channel));
    auto* instance = outside != nullptr ? outside->getAudioPluginInstance() : nullptr;
    // An instance with 128 programs takes 0 to 127. Anything else returns before the edit, so no
    // undo step is taken.
    if (instance == nullptr || ! juce::isPositiveAndBelow (program, instance->getNumPrograms()))
        return false;

    // The program lives in the plug-in's state, which the undo step keeps.
    session.applyEdit ({}, [&] (SessionModel&) { instance->setCurrentProgram (program); });
    return true;
}

void SessionChannels::setChannelSample (int channel, const juce::File& file)
{
    if (! isChannel (channel) || session.getModel().channels[(size_t) channel].instrument)
        return;

    auto& c = session.editModel().channels[(size_t) channel];
    // The record takes the file's path and name below whether or not a sampler was found here.
    if (auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (session.getSamplerPlugin (channel)))
        sampler->setFile (file.getFullPathName());

    c.sample = file.getFullPathName();
    c.name = file.getFileNameWithoutExtension();
    if (c.track != nullptr)
        c.track->setName (c.name);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionChannels::setChannelVolumeDb (int channel, float dB)
{
    // The index is tested before it is used on the list, and a bad index and a missing fader both
    // come out as null.
    auto* v = isChannel (channel) ? volumeOf (session.getModel().channels[(size_t) channel].track) : nullptr;
    if (v == nullptr)
        return;
    auto& record = session.editModel().channels[(size_t) channel];
    record.volumeDb = dB;
    v->setVolumeDb (dB);
    // The plug-in keeps its own range: the record holds what it plays.
    record.volumeDb = engine::volumeFaderPositionToDB (v->volParam->getUnmodulatedValue());
    session.applyChange (Session::UndoRule::noStep);
}

void SessionChannels::setChannelPan (int channel, float pan)
{
    auto* v = isChannel (channel) ? volumeOf (session.getModel().channels[(size_t) channel].track) : nullptr;
    if (v == nullptr)
        return;
    auto& record = session.editModel().channels[(size_t) channel];
    // A NaN or an infinite value is not written to the record, which keeps its old pan until the
    // plug-in's own value is read back below.
    if (std::isfinite (pan))
        record.pan = pan;
    v->setPan (pan);
    record.pan = v->panParam->getUnmodulatedValue();
    session.applyChange (Session::UndoRule::noStep);
}

engine::VolumeAndPanPlugin* SessionChannels::getChannelFaderPlugin (int channel) const
{
    return isChannel (channel) ? volumeOf (session.getModel().channels[(size_t) channel].track) : nullptr;
}

void SessionChannels::takeFadersFromPlugins()
{
    // Channels without a fader keep the level and pan their records hold. No undo step or change
    // message is made here.
    for (auto& record : session.editModel().channels)
    {
        if (auto* v = volumeOf (record.track))
        {
            record.volumeDb = engine::volumeFaderPositionToDB (v->volParam->getUnmodulatedValue());
            record.pan = v->panParam->getUnmodulatedValue();
        }
    }
}

//==============================================================================
void SessionChannels::ensureArpPlugin (engine::AudioTrack& track)
{
    // The test makes repeated calls harmless. Index 0 puts the arpeggiator before whatever is on
    // the track, so the sound source may already be there.
    if (! BuiltInPlugins::holds (track.pluginList, TolvaArpPlugin::xmlTypeName))
        BuiltInPlugins::insert (track.pluginList, BuiltInPlugins::makeState (session.getEdit(), TolvaArpPlugin::xmlTypeName), 0);
}

void SessionChannels::addSamplerPlugin (engine::AudioTrack& track, const juce::File& sample)
{
    auto state = BuiltInPlugins::makeState (session.getEdit(), TolvaSamplerPlugin::xmlTypeName);
    // Set on the state before the plug-in is made from it. An empty file is written as an empty
    // path.
    state.setProperty ("source", sample == juce::File() ? juce::String() : sample.getFullPathName(), nullptr);
    BuiltInPlugins::insert (track.pluginList, state, 0);
}

void SessionChannels::setTrackColour (engine::AudioTrack& track, juce::Colour colour)
{
    SessionInserts::setTrackColour (track, colour);
}

namespace
{
    // Takes a null plug-in, so the setters below can pass on the result of a lookup. A value equal
    // to the present one returns false before anything is marked as modified.
    bool setStateProperty (Session& session, engine::Plugin* plugin, const juce::Identifier& id, const juce::var& value)
    {
        if (plugin == nullptr || plugin->state[id] == value)
            return false;
        plugin->state.setProperty (id, value, nullptr);
        session.applyChange (Session::UndoRule::noStep);
        return true;
    }
}

bool SessionChannels::setSamplerProperty (int channel, const juce::Identifier& id, const juce::var& value)
{
    return setStateProperty (session, session.getSamplerPlugin (channel), id, value);
}

bool SessionChannels::setArpProperty (int channel, const juce::Identifier& id, const juce::var& value)
{
    return setStateProperty (session, getArpPlugin (channel), id, value);
}

// Does not compare with the present value, unlike the two property setters above: a move to the
// same value still returns true and sends a change.
bool SessionChannels::setSamplerParameter (int channel, const juce::String& paramID, float value)
{
    auto* sampler = session.getSamplerPlugin (channel);
    auto param = sampler != nullptr ? sampler->getAutomatableParameterByID (paramID) : nullptr;
    if (param == nullptr)
        return false;
    // The Session's parameter undo makes the move a step of its own.
    param->setParameter (value, juce::sendNotification);
    session.applyChange (Session::UndoRule::noStep);
    return true;
}

// The pointer belongs to the track's plug-in list, so it should not be kept beyond a change to
// that list or the deletion of the channel.
engine::Plugin* SessionChannels::getArpPlugin (int channel) const
{
    if (! isChannel (channel))
        return nullptr;
    auto* track = session.getModel().channels[(size_t) channel].track;
    if (track == nullptr)
        return nullptr;
    for (auto* p : track->pluginList)
        if (p->getPluginType() == TolvaArpPlugin::xmlTypeName)
            return p;
    return nullptr;
}

//==============================================================================
void SessionChannels::refreshChannel (int channel)
{
    clips.rebuildChannelClips (channel);
    session.updatePlaybackRange();
    session.applyChange (Session::UndoRule::noStep);
}

void SessionChannels::refreshAllChannels()
{
    // Loops over the clips part directly and not through refreshChannel, so the playback range is
    // updated and the change sent once, not once per channel.
    for (int c = 0; c < (int) session.getModel().channels.size(); ++c)
        clips.rebuildChannelClips (c);
    session.updatePlaybackRange();
    session.applyChange (Session::UndoRule::noStep);
}
