/*
 * Turns an armed lane into recorded audio items in three stages. Arming gives the lane an audio
 * channel and makes that channel's track the target of an engine input; record() then writes the
 * settings to the engine and starts the transport; once recording is over, adoptRecordedClips()
 * reads the clips back from those tracks into the model and rebuilds the tracks from it. The
 * stages meet in the lane's recordChannel and playChannel and in the playback's playbackStart,
 * which record() sets and stopRecording() uses up. The remaining functions read settings or name
 * inputs for display.
 */
#include "session/ops/SessionRecording.h"

#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"
#include "session/ops/TrackRouting.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/BuiltInPlugins.h"
#include "session/ops/SessionTakeFiles.h"
#include "engine/model/Engine.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/util/PropertyStorage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
    // Used both to look for the plug-in on a track and to make a new one, so the two must stay the
    // same string.
    constexpr const char* channelsType = "tolvaChannels";

    // Loopback captures what the computer is playing, so monitoring it would send the capture back
    // into itself; it is therefore off whatever the lane asks for. Otherwise 0 is off, 1 automatic
    // and every other value on.
    engine::MonitorMode monitorModeFor (int laneMonitor, bool loopback)
    {
        if (laneMonitor == 0 || loopback)
            return engine::MonitorMode::off;
        return laneMonitor == 1 ? engine::MonitorMode::automatic : engine::MonitorMode::on;
    }
}

//==============================================================================
juce::String SessionRecording::setLaneArmed (int lane, bool armed)
{
    auto& model = session.editModel();
    if (! juce::isPositiveAndBelow (lane, (int) model.lanes.size()))
        return "There is no lane " + juce::String (lane + 1) + ".";

    auto& record = model.lanes[(size_t) lane];

    // Disarming keeps the lane's recordChannel, so arming it again reuses the same channel and
    // track instead of making another "Rec" channel.
    if (! armed)
    {
        detachInputs (record.recordChannel);
        record.armed = false;
        session.sendChangeMessage();
        return {};
    }

    // A system-sound lane needs no engine input: arming it sets the flag alone, and inputs left on
    // its record track are detached so that the engine does not record there as well. Arming it
    // twice sends no second message.
    if (record.systemSound.isNotEmpty())
    {
        if (record.armed)
            return {};
        detachInputs (record.recordChannel);
        record.armed = true;
        session.sendChangeMessage();
        return {};
    }

    return armDeviceLane (lane);
}

juce::String SessionRecording::armDeviceLane (int lane)
{
    auto& model = session.editModel();
    auto& devices = session.engine.getDeviceManager();
    const auto input = model.lanes[(size_t) lane].input;

    // The index is the saved one, and the set of devices may have changed since, so both the range
    // and the pointer are checked before anything is touched.
    if (! juce::isPositiveAndBelow (input, devices.getNumWaveInputDevices()) || devices.getWaveInputDevice (input) == nullptr)
        return "The lane's input " + juce::String (input + 1) + " is not among the audio inputs.";

    auto device = devices.getSharedWaveInputDevice (input);

    // Everything that can fail comes first, so that a refusal changes nothing.
    auto recordChannel = model.lanes[(size_t) lane].recordChannel;
    // A lane without a link yet, an index past the end and a channel that has lost its track all
    // count as having no channel, and a new one is made.
    const bool hasChannel = juce::isPositiveAndBelow (recordChannel, (int) model.audioChannels.size())
                            && model.audioChannels[(size_t) recordChannel].track != nullptr;
    if (! hasChannel)
    {
        recordChannel = itemsPart.getAudio().addAudioChannel ("Rec " + model.lanes[(size_t) lane].name,
                                                                      firstFreeInsert(), false);
        if (recordChannel < 0 || model.audioChannels[(size_t) recordChannel].track == nullptr)
            return "The lane's record channel could not be made: the project holds as many tracks as it can.";
    }

    // The lane gets its link only here, after the channel is known to have a track, so a refusal
    // above leaves recordChannel as it was.
    auto& record = model.lanes[(size_t) lane];
    record.recordChannel = recordChannel;
    if (! device->isEnabled())
        device->setEnabled (true);

    auto& edit = session.getEdit();
    // The loop at the end attaches to the input instances that exist by then, so the playback
    // context has to be allocated before it runs.
    edit.getTransport().ensureContextAllocated (true);

    auto* track = model.audioChannels[(size_t) recordChannel].track;

    // One input channel of a stereo device: the channel processor first on the track takes it.
    engine::Plugin* picker = nullptr;
    for (auto* p : track->pluginList)
        if (p->getPluginType() == channelsType)
            picker = p;

    // The lane counts input channels from 1 (left) and 2 (right), the plug-in's source from 0:
    // lane value 2 is stored as chSource 1. A plug-in already on the track is reused, so arming
    // again does not stack a second one. The null undo manager keeps these writes out of the undo
    // history.
    if (record.inputChannel > 0)
    {
        if (picker == nullptr)
            picker = BuiltInPlugins::insert (track->pluginList, BuiltInPlugins::makeState (edit, channelsType), 0);
        auto state = picker != nullptr ? picker->state : BuiltInPlugins::findState (track->pluginList, channelsType);
        state.setProperty ("chMode", 2, nullptr);
        state.setProperty ("chSource", record.inputChannel - 1, nullptr);
    }
    else if (picker != nullptr)
    {
        // The lane takes the whole input again; a plug-in left from an earlier one-channel setting
        // would go on picking one side.
        picker->deleteFromParent();
    }

    device->setMonitorMode (monitorModeFor (record.monitor, isLoopbackDeviceType()));

    // Instances are matched by device, and recording is switched on only for a target the engine
    // has accepted.
    for (auto* instance : edit.getEditInputDevices().getAllInputDevices())
        if (&instance->getInputDevice() == device.get())
            if (instance->setTarget (track->itemID, true).wasOk())
                instance->setRecordingEnabled (track->itemID, true);

    record.armed = true;
    session.sendChangeMessage();
    return {};
}

// Goes through every input instance rather than just the lane's current one, so the caller need
// not know which input the track was attached to. A channel index out of range, as for a lane that
// was never armed, or a channel without a track does nothing.
void SessionRecording::detachInputs (int recordChannel)
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (recordChannel, (int) model.audioChannels.size()))
        return;
    auto* track = model.audioChannels[(size_t) recordChannel].track;
    if (track == nullptr)
        return;

    for (auto* instance : session.getEdit().getEditInputDevices().getAllInputDevices())
    {
        instance->setRecordingEnabled (track->itemID, false);
        instance->removeTarget (track->itemID);
    }
}

// An armed lane is disarmed before its fields change and armed again after, so the old input lets
// go of the track and the new one goes through all the checks of arming. If the new input is
// refused, the lane stays disarmed with the new input stored.
void SessionRecording::setLaneInput (int lane, int device, int channel)
{
    auto& model = session.editModel();
    if (! juce::isPositiveAndBelow (lane, (int) model.lanes.size()))
        return;

    const bool wasArmed = model.lanes[(size_t) lane].armed;
    if (wasArmed)
        setLaneArmed (lane, false);

    auto& record = model.lanes[(size_t) lane];
    record.input = std::max (0, device);
    // On a stereo device channel 5 becomes 2 and -1 becomes 0; on any other device the result is
    // 0.
    record.inputChannel = isStereoInput (device) && channel >= 0 ? std::min (channel, 2) : 0;
    // setLaneArmed() looks at the system sound first, so a source left here would keep the lane
    // from using the device just chosen.
    record.systemSound = {};

    if (wasArmed)
        setLaneArmed (lane, true);
    session.sendChangeMessage();
}

// Disarms and arms again around the change for the same reason as setLaneInput(): which of the two
// ways of arming applies depends on whether the source is empty.
void SessionRecording::setLaneSystemSound (int lane, const juce::String& source)
{
    auto& model = session.editModel();
    if (! juce::isPositiveAndBelow (lane, (int) model.lanes.size()))
        return;

    const bool wasArmed = model.lanes[(size_t) lane].armed;
    if (wasArmed)
        setLaneArmed (lane, false);
    model.lanes[(size_t) lane].systemSound = source;
    if (wasArmed)
        setLaneArmed (lane, true);
    session.applyChange (Session::UndoRule::noStep);
}

//==============================================================================
int SessionRecording::countInModeForLength (int lengthIndex)
{
    // The engine's modes: 0 none, 1 one bar, 2 two bars, 3 two beats, 4 one beat, 5 four bars.
    static constexpr int modes[] = { 4, 3, 1, 2, 5 };
    // Index 2 (one bar) gives mode 1. An index of 9 is limited to 4 and gives mode 5, four bars.
    return modes[juce::jlimit (0, 4, lengthIndex)];
}

bool SessionRecording::isPrecountEnabled()
{
    return (bool) SessionEnvironment::current().get ("record.precount", false);
}

void SessionRecording::setPrecountEnabled (bool on)
{
    SessionEnvironment::current().put ("record.precount", on);
    session.applyChange (Session::UndoRule::noStep);
}

int SessionRecording::getRecordBitDepth()
{
    const auto bits = (int) SessionEnvironment::current().get ("record.bitDepth", 24);
    return bits == 16 || bits == 32 ? bits : 24;
}

double SessionRecording::getRecordOffsetMs()
{
    const auto ms = (double) SessionEnvironment::current().get ("record.offsetMs", 0.0);
    // A NaN would pass through jlimit unchanged, since its comparisons are all false, so values
    // that are not finite become 0 first. An infinite setting therefore gives 0 and not 500.
    return std::isfinite (ms) ? juce::jlimit (-500.0, 500.0, ms) : 0.0;
}

// Called by record() before the transport starts, so changed settings apply to the next take. Each
// value is written only where it differs, which leaves inputs that already match alone; offsets
// within 0.001 ms count as equal.
void SessionRecording::applyRecordSettingsToInputs()
{
    auto& devices = session.engine.getDeviceManager();
    const auto bits = getRecordBitDepth();
    const auto offset = getRecordOffsetMs();

    for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
        if (auto* device = devices.getWaveInputDevice (i))
        {
            if (device->getRecordingBitDepth() != bits)
                device->setRecordingBitDepth (bits);
            if (std::abs (device->getRecordAdjustmentMs() - offset) > 0.001)
                device->setRecordAdjustmentMs (offset);
        }
}

void SessionRecording::record()
{
    auto& transport = session.getEdit().getTransport();
    int countIn = 0;

    // From rest, the position is kept for stopRecording() to return to, and a count-in may apply.
    // Recording that joins running playback gets no count-in and leaves playbackStart as it is.
    if (! transport.isPlaying())
    {
        session.getPlayback().playbackStart = transport.getPosition();
        if (isPrecountEnabled())
            countIn = countInModeForLength ((int) SessionEnvironment::current().get ("record.precountLength", 2));
    }

    // Stored on every call, also when it is 0, because the property belongs to the engine and
    // would otherwise carry the mode of an earlier recording into this one.
    session.engine.getPropertyStorage().setProperty (engine::SettingIDs::countInMode, countIn);
    applyRecordSettingsToInputs();

    if (transport.isRecording())
        return;

    // Read before the transport starts to move, so the system-sound recording is told the place
    // where Record was pressed.
    const auto position = transport.getPosition();
    transport.record (false, true);

    if (recordAudio && startSystemSound)
        startSystemSound (position);
}

// The order matters: the transport stops first with its recordings kept, the system sound is
// finished next, and only then is the position moved back, so the move is no part of the
// recording.
void SessionRecording::stopRecording()
{
    auto& transport = session.getEdit().getTransport();
    if (! transport.isRecording())
        return;

    transport.stop (false, false);
    // The count-in was meant for that one recording; record() sets it anew for the next.
    session.engine.getPropertyStorage().setProperty (engine::SettingIDs::countInMode, 0);
    // Not tied to recordAudio, which the user may have switched off since the start; the hook
    // still has to end what was begun.
    if (finishSystemSound)
        finishSystemSound();

    auto& playback = session.getPlayback();
    if ((bool) SessionEnvironment::current().get ("transport.returnOnStop", true) && playback.playbackStart >= 0.0)
        transport.setPosition (playback.playbackStart);
    // A negative value means that no start is remembered, so a recording that later joins running
    // playback does not jump back to this one's start.
    playback.playbackStart = -1.0;
}

//==============================================================================
int SessionRecording::adoptRecordedClips()
{
    // Walks the clips on every lane's record track and adds an item for each that has none yet.
    // The maps serve loop recordings, where several clips share one file: monoFiles splits a file
    // once, and stamped marks its time once. With passes at start 8 and offsets 0 and 4, the first
    // gives file time 8; the second would give 4 and must not replace it.
    auto& model = session.editModel();
    auto& audio = itemsPart.getAudio();
    std::vector<std::pair<juce::String, double>> newTakes;
    std::set<juce::String> replacedSources;
    std::map<juce::String, juce::File> monoFiles;
    std::set<juce::String> stamped;

    auto validChannel = [&model] (int c)
    {
        return juce::isPositiveAndBelow (c, (int) model.audioChannels.size()) && model.audioChannels[(size_t) c].track != nullptr;
    };

    for (int i = 0; i < (int) model.lanes.size(); ++i)
    {
        const auto recordChannel = model.lanes[(size_t) i].recordChannel;
        if (! validChannel (recordChannel))
            continue;

        auto* track = model.audioChannels[(size_t) recordChannel].track;

        for (int c = 0; c < track->getNumClips(); ++c)
        {
            auto* clip = dynamic_cast<engine::WaveAudioClip*> (track->getClip (c));
            if (clip == nullptr)
                continue;

            const auto source = clip->getSourceFile();
            const auto pos = clip->getPosition();
            const auto s = pos.getStart(), o = pos.getOffset();

            // A clip an item already stands for, by its file, start and offset (the
            // passes of a loop recording share one file and start).
            const auto path = source.getFullPathName();
            // Start and offset must both match within 1 ms, so two passes of a 4 s loop, both at
            // start 8 with offsets 0 and 4, become two items. The channel may be either of the
            // lane's two, since split takes are moved to the play channel.
            const bool known = std::any_of (model.audioItems.begin(), model.audioItems.end(), [&] (const SessionRecords::AudioItem& item)
            {
                const bool sameFile = item.file == path || (monoFiles.count (path) > 0 && item.file == monoFiles[path].getFullPathName());
                return sameFile && std::abs (item.start - s) < 0.001 && std::abs (item.offset - o) < 0.001
                       && (item.channel == recordChannel || item.channel == model.lanes[(size_t) i].playChannel);
            });
            // monoFiles knows only the files split during this call. The source of a take split in
            // an earlier call was deleted at that call's end, so its absence is what passes such a
            // clip over.
            if (known || ! source.existsAsFile())
                continue;

            const auto& lane = model.lanes[(size_t) i];
            SessionRecords::AudioItem item;
            item.file = path;
            item.lane = i;
            item.channel = recordChannel;
            item.start = s;
            item.offset = o;
            item.length = pos.getEnd() - s;
            item.recordedFrom = describeInput (lane.input, lane.inputChannel);

            if (lane.inputChannel > 0)
            {
                // Lane channel 1 is the file's channel 0. The result is kept by source path even
                // when it is no usable file, so a failed split is not tried again for each pass.
                if (monoFiles.count (path) == 0)
                    monoFiles[path] = SessionTakeFiles::extractChannelFile (source, lane.inputChannel - 1);
                const auto mono = monoFiles[path];

                // Without a usable split file the item keeps the recorded file on the record
                // channel, and that file is not marked for deletion.
                if (mono != juce::File() && mono != source && mono.existsAsFile())
                {
                    item.file = mono.getFullPathName();
                    // The play channel is made on the first split take and then reused. It plays
                    // into the same insert as the record channel, but keeps the split file off the
                    // record track, where armDeviceLane() put the plug-in that picks one side.
                    if (! validChannel (lane.playChannel))
                    {
                        const auto made = audio.addAudioChannel ("Takes " + lane.name, model.audioChannels[(size_t) recordChannel].mixer, false);
                        model.lanes[(size_t) i].playChannel = made;
                    }
                    // If no play channel could be made, the item stays on the record channel.
                    if (validChannel (model.lanes[(size_t) i].playChannel))
                        item.channel = model.lanes[(size_t) i].playChannel;
                    replacedSources.insert (path);
                }
            }

            SessionAudioItems::applyDefaultFades (item);
            model.audioItems.push_back (item);

            // The file's first sample lies at the start less the offset of its first clip.
            if (stamped.insert (item.file).second)
                takeFilesPart.stampTakeTime (juce::File (item.file), s - o);

            // File and start are what applyTakeMode() knows a new take by, so this has to be the
            // item's final file and not the recorded one.
            newTakes.emplace_back (item.file, s);
        }
    }

    // Nothing new leaves the undo history, the tracks and the change state untouched.
    if (newTakes.empty())
        return 0;

    // Runs after all new items are in the model, so that it can tell them from older ones, and
    // before the rebuild, so that the tracks are made from the lanes as cut.
    applyTakeMode (newTakes);

    for (const auto& lane : model.lanes)
        for (auto c : { lane.recordChannel, lane.playChannel })
            if (validChannel (c))
                audio.rebuildAudioChannel (c);

    // Deleted last, once the items name the one-channel files and the channels have been rebuilt
    // from those items.
    for (const auto& path : replacedSources)
        juce::File (path).deleteFile();

    // Play channels may have been added above, so the routing is redone before the change is
    // announced.
    routingPart.routeAudioChannels();
    session.applyChange (Session::UndoRule::clearsHistory);
    return (int) newTakes.size();
}

void SessionRecording::applyTakeMode (const std::vector<std::pair<juce::String, double>>& newTakes)
{
    if ((int) SessionEnvironment::current().get ("record.mode", 0) != 1 || newTakes.empty())
        return;

    auto& model = session.editModel();
    // Passes of one loop recording share file and start, so all of them count as new and none cuts
    // another.
    auto isNewTake = [&newTakes] (const SessionRecords::AudioItem& item)
    {
        return std::any_of (newTakes.begin(), newTakes.end(), [&item] (const auto& t)
                            { return item.file == t.first && std::abs (item.start - t.second) < 1.0e-6; });
    };

    std::set<int> touched;
    auto& edits = itemsPart.getEdits();

    for (const auto& [file, start] : newTakes)
    {
        // Finds the lane and the span the take covers, d to g in seconds. A take that is no longer
        // among the items is skipped.
        int lane = -1;
        double d = 0.0, g = 0.0;
        for (const auto& item : model.audioItems)
            if (item.file == file && std::abs (item.start - start) < 1.0e-6)
            {
                lane = item.lane;
                d = item.start;
                g = item.end();
                break;
            }
        if (lane < 0)
            continue;

        // Every older item the cut lies well inside is split there; the pieces
        // no longer hold it, so this ends.
        for (auto cut : { d, g })
            for (bool split = true; split;)
            {
                // One split per scan, since splitting changes the list being walked; the scan then
                // starts over. With a take at 4..8 over an item at 2..10, the cut at 4 leaves 2..4
                // and 4..10, and the cut at 8 leaves 4..8 and 8..10.
                split = false;
                for (int k = 0; k < (int) model.audioItems.size() && ! split; ++k)
                {
                    const auto& item = model.audioItems[(size_t) k];
                    if (item.lane == lane && ! isNewTake (item) && cut > item.start + 0.011 && cut < item.end() - 0.011)
                    {
                        // The loop goes on only if the list has grown, so a split that is turned
                        // down cannot repeat forever. The item reference must not be used after
                        // splitItem(), which may move the list's contents.
                        const auto before = model.audioItems.size();
                        edits.splitItem (k, cut, false);
                        split = model.audioItems.size() > before;
                    }
                }
            }

        // Backwards, so erasing an entry does not shift those still to be visited. The 0.012 s
        // margin is wider than the split's 0.011: for a take at 4..8, an older item at 3.99..6
        // lies too close to the cut to be split, but still counts as covered and is removed whole.
        for (int k = (int) model.audioItems.size(); --k >= 0;)
        {
            const auto& item = model.audioItems[(size_t) k];
            if (item.lane == lane && ! isNewTake (item) && item.start >= d - 0.012 && item.end() <= g + 0.012)
            {
                // The channel is noted before the erase, which ends the reference.
                touched.insert (item.channel);
                model.audioItems.erase (model.audioItems.begin() + k);
            }
        }
    }

    // Each channel that lost an item is rebuilt once, after all the cutting.
    for (auto c : touched)
        itemsPart.getAudio().rebuildAudioChannel (c);
}

//==============================================================================
juce::StringArray SessionRecording::getInputDeviceNames() const
{
    // A missing device adds an empty name, so that an index into this list remains the device
    // index that setLaneInput() takes.
    juce::StringArray names;
    auto& devices = session.engine.getDeviceManager();
    for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
        if (auto* d = devices.getWaveInputDevice (i))
            names.add (d->getAlias());
        else
            names.add ({});
    return names;
}

bool SessionRecording::isStereoInput (int device) const
{
    auto& devices = session.engine.getDeviceManager();
    if (! juce::isPositiveAndBelow (device, devices.getNumWaveInputDevices()))
        return false;
    auto* d = devices.getWaveInputDevice (device);
    // Exactly two channels: a device with one or with four takes no left or right choice.
    return d != nullptr && d->getNumChannels() == 2;
}

juce::String SessionRecording::describeInput (int device, int channel) const
{
    auto& devices = session.engine.getDeviceManager();
    if (! juce::isPositiveAndBelow (device, devices.getNumWaveInputDevices()) || devices.getWaveInputDevice (device) == nullptr)
        return "No input";

    const auto name = devices.getWaveInputDevice (device)->getName();
    if (channel <= 0 || ! isStereoInput (device))
        return name;

    // A stereo pair's name may join the names of both sides. "In 1 + 2" gives left "In 1" and
    // right "2"; the 3 skips the separator.
    const auto split = name.indexOf (" + ");
    if (split < 0)
        return name + (channel == 1 ? " (left)" : " (right)");

    const auto left = name.substring (0, split).trim();
    const auto right = name.substring (split + 3).trim();
    if (channel == 1)
        return left;
    // A right side of digits alone is short for the left name with another number: "In 1" loses
    // its digits, keeps "In " and becomes "In 2". Any other text, as in "Mic L + Mic R", is a full
    // name already.
    if (right.isNotEmpty() && right.containsOnly ("0123456789"))
        return left.trimCharactersAtEnd ("0123456789") + right;
    return right;
}

juce::String SessionRecording::getLaneInputName (int lane) const
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (lane, (int) model.lanes.size()))
        return {};

    const auto& record = model.lanes[(size_t) lane];
    // The system sound comes before the device, as it does in arming. Without the naming hook the
    // stored source text itself is shown.
    if (record.systemSound.isNotEmpty())
        return describeSystemSound ? describeSystemSound (record.systemSound) : record.systemSound;

    auto& devices = session.engine.getDeviceManager();
    if (! juce::isPositiveAndBelow (record.input, devices.getNumWaveInputDevices()))
        return "No input";

    auto text = describeInput (record.input, record.inputChannel);
    // The mark is left out only when the lane takes both sides of a stereo device.
    if (! (record.inputChannel == 0 && isStereoInput (record.input)))
        text << " (mono)";
    return text;
}

bool SessionRecording::isLoopbackDeviceType() const
{
    return session.engine.getDeviceManager().deviceManager.getCurrentAudioDeviceType() == loopbackDeviceTypeName;
}

// Inserts count from 1, so 0 can stand for none. Destinations and send targets count as taken too,
// or a new recording would land on an insert that others feed. With four inserts, channels on 1
// and 2, and insert 1 leading to 3, the answer is 4.
int SessionRecording::firstFreeInsert() const
{
    const auto& model = session.getModel();
    const auto& mixer = session.getMixer();
    const auto count = (int) model.inserts.size();

    std::set<int> taken;
    for (const auto& c : model.channels)       taken.insert (c.mixer);
    for (const auto& a : model.audioChannels)  taken.insert (a.mixer);
    for (int k = 1; k <= count; ++k)
    {
        taken.insert (mixer.getInsertDestination (k));
        for (const auto& [to, gain] : mixer.getInsertSends (k))
            taken.insert (to);
    }

    for (int n = 1; n <= count; ++n)
        if (taken.count (n) == 0)
            return n;
    return 0;
}
