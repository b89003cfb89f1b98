// Mixer inserts: adding them and the track every part makes through addTrack,
// their settings, the master's volume, moving inserts with everything that
// names an insert by number, and the strips that follow the channel formats.

#include "session/ops/SessionInserts.h"
#include "session/Session.h"
#include "session/ops/SessionChannelFormats.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/BuiltInPlugins.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
    constexpr const char* stripType = "tolvaStrip";
    constexpr const char* channelsType = "tolvaChannels";

    /** Writes a property when it differs or is missing; true when written. */
    bool setIfDifferent (engine::Plugin& p, const juce::Identifier& name, const juce::var& value)
    {
        if (p.state.hasProperty (name) && p.state.getProperty (name) == value)
            return false;
        p.state.setProperty (name, value, nullptr);
        return true;
    }

    bool isStrip (engine::Plugin* p)
    {
        return p != nullptr && p->getPluginType() == stripType;
    }

    bool isEarlyStrip (engine::Plugin* p)
    {
        return isStrip (p) && (bool) p->state.getProperty ("early", false);
    }

    /** v through the map when it names an insert (1..n), else v as it is. */
    int mapped (const std::vector<int>& map, int v)
    {
        return juce::isPositiveAndBelow (v, (int) map.size()) && v >= 1 ? map[(size_t) v] : v;
    }
}

//==============================================================================
engine::AudioTrack* SessionInserts::addTrack (const juce::String& name, juce::Colour colour)
{
    auto& edit = session.getEdit();
    auto track = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
    if (track == nullptr)
        return nullptr;

    track->setName (name);
    setTrackColour (*track, colour);
    return track.get();
}

void SessionInserts::setTrackColour (engine::Track& track, juce::Colour colour)
{
    if (track.getColour() != colour)
        track.setColour (colour);
}

void SessionInserts::addInsert()
{
    const auto n = (int) session.editModel().inserts.size();
    if (n >= maxAddedInserts)
        return;

    if (appendInsert ("Insert " + juce::String (n + 1), SessionModel::getInsertHueColour (n + 1)) == 0)
        return;
    session.applyChange (Session::UndoRule::clearsHistory);
}

int SessionInserts::appendInsert (const juce::String& name, juce::Colour colour)
{
    auto* track = addTrack (name, colour);
    if (track == nullptr)
        return 0;

    // Insert n listens on aux bus n - 1: sends address an insert by its bus.
    auto& inserts = session.editModel().inserts;
    const auto busNumber = (juce::int64) inserts.size();
    track->pluginList.insertPlugin (engine::AuxReturnPlugin::create (busNumber), 0);

    SessionRecords::Insert insert;
    insert.name = name;
    insert.colour = colour;
    insert.track = track;
    insert.format = 2;
    inserts.push_back (std::move (insert));

    rebuildMixerFormats();
    return (int) inserts.size();
}

//==============================================================================
bool SessionInserts::isInsert (int insert) const
{
    return insert >= 1 && insert <= (int) session.editModel().inserts.size();
}

engine::AudioTrack* SessionInserts::trackOf (int insert) const
{
    return isInsert (insert) ? session.editModel().inserts[(size_t) insert - 1].track : nullptr;
}

void SessionInserts::setInsertName (int insert, const juce::String& name)
{
    auto* track = trackOf (insert);
    if (track == nullptr || session.editModel().inserts[(size_t) insert - 1].name == name)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        session.editModel().inserts[(size_t) insert - 1].name = name;
        track->setName (name);
    });
}

void SessionInserts::setInsertColour (int insert, juce::Colour colour)
{
    // The number is checked before the snapshot, so that a number from
    // outside that names nothing leaves no empty step in the history.
    auto* track = trackOf (insert);
    if (track == nullptr || session.editModel().inserts[(size_t) insert - 1].colour == colour)
        return;

    session.applyEdit ("mixercolour" + juce::String (insert), [&] (SessionModel&)
    {
        session.editModel().inserts[(size_t) insert - 1].colour = colour;
        setTrackColour (*track, colour);
    });
}

void SessionInserts::setInsertDocked (int insert, bool docked)
{
    if (insert > 0 && trackOf (insert) == nullptr)
        return;
    auto& layout = session.getWindowLayout();
    if (layout.isInsertDocked (insert) == docked)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        layout.setInsertDocked (insert, docked);
    });
}

void SessionInserts::setInsertFormat (int insert, int channels)
{
    if (! isValidFormat (channels) || (insert > 0 && trackOf (insert) == nullptr))
        return;

    auto& model = session.editModel();
    if (channels == model.getInsertFormat (insert))
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        if (insert >= 1)
        {
            model.inserts[(size_t) insert - 1].format = channels;
        }
        else
        {
            // A master wider than stereo plays every channel on an output of its own.
            if (channels > 2 && model.masterFormat <= 2)
                model.monitorMode = 1;
            model.masterFormat = channels;
        }

        rebuildMixerFormats();

        // A surround-panned insert pans on its strip alone: its stereo pan goes to the centre.
        for (int k = 1; k <= (int) model.inserts.size(); ++k)
            if (isInsertSurroundPanned (k) && std::abs (session.getMixer().getInsertPan (k)) > 0.001f)
                setInsertPan (k, 0.0f);
    });
}

void SessionInserts::setInsertOn (int insert, bool on)
{
    if (insert > 0 && trackOf (insert) == nullptr)
        return;
    auto* strip = session.getMixer().getInsertStripPlugin (insert);
    if (strip == nullptr || (bool) strip->state.getProperty ("stripOff", false) == ! on)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        strip->state.setProperty ("stripOff", ! on, nullptr);
    });
}

bool SessionInserts::isInsertOn (int insert) const
{
    if (insert > 0 && ! isInsert (insert))
        return true;
    auto* strip = session.getMixer().getInsertStripPlugin (insert);
    return strip == nullptr || ! (bool) strip->state.getProperty ("stripOff", false);
}

bool SessionInserts::isInsertSurroundPanned (int insert) const
{
    if (! isInsert (insert))
        return false;
    auto* strip = session.getMixer().getInsertStripPlugin (insert);
    return strip != nullptr && (int) strip->state.getProperty ("stripMode", 0) == 1;
}

//==============================================================================
namespace
{
    engine::VolumeAndPanPlugin* masterFaderOf (Session& session)
    {
        return session.hasEdit() ? session.getEdit().getMasterVolumePlugin() : nullptr;
    }

    /** The level and pan a volume plug-in was last set to (automation, where
        it plays, moves the current value but not this). */
    float setDbOf (const engine::VolumeAndPanPlugin& v)
    {
        return engine::volumeFaderPositionToDB (v.volParam->getUnmodulatedValue());
    }

    float setPanOf (const engine::VolumeAndPanPlugin& v)
    {
        return v.panParam->getUnmodulatedValue();
    }
}

void SessionInserts::setInsertPan (int insert, float pan)
{
    if (insert > 0 && trackOf (insert) == nullptr)
        return;
    auto* v = insert > 0 ? trackOf (insert)->getVolumePlugin() : masterFaderOf (session);
    if (v == nullptr || ! std::isfinite (pan))
        return;
    auto& model = session.editModel();
    (insert > 0 ? model.inserts[(size_t) insert - 1].pan : model.masterPan) = juce::jlimit (-1.0f, 1.0f, pan);
    applyFaderRecord (insert);
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

void SessionInserts::setInsertVolumeDb (int insert, float dB)
{
    if (insert <= 0)
    {
        setMasterVolumeDb (dB);
        session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
        return;
    }
    auto* track = trackOf (insert);
    auto* v = track != nullptr ? track->getVolumePlugin() : nullptr;
    if (v == nullptr || std::isnan (dB))
        return;
    session.editModel().inserts[(size_t) insert - 1].volumeDb = dB;
    applyFaderRecord (insert);
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

void SessionInserts::setMasterVolumeDb (float dB)
{
    if (std::isnan (dB))
        return;
    session.editModel().masterVolumeDb = dB;
    applyFaderRecord (0);
    monitorFadersAtUnity();
}

void SessionInserts::monitorFadersAtUnity()
{
    if (! session.hasEdit())
        return;

    // The monitor tracks hear the master after its fader (their send follows
    // the master's volume plug-in), so the master's record is their level
    // once; a fader of their own away from 0 dB would take it twice. They are
    // known by their name, which a user can give any track too: a track that
    // a record of the project owns is never one of them.
    auto& edit = session.getEdit();
    const auto& model = session.getModel();
    std::set<const engine::AudioTrack*> owned;
    for (const auto& c : model.channels)        owned.insert (c.track);
    for (const auto& i : model.inserts)         owned.insert (i.track);
    for (const auto& a : model.audioChannels)   owned.insert (a.track);
    for (const auto& l : model.lanes)           owned.insert (l.bus);
    for (const auto& v : model.vcas)            owned.insert (v.bus);

    const auto unity = engine::decibelsToVolumeFaderPosition (0.0f);
    for (auto* track : edit.getAudioTracks())
        if (track->getName().startsWith ("Tolva monitor") && owned.count (track) == 0)
            if (auto* v = track->getVolumePlugin())
                // Only where it differs: setting a parameter to its own value
                // still tells its listeners, which would take the records again.
                if (v->volParam->getUnmodulatedValue() != unity)
                    v->setVolumeDb (0.0f);
}

void SessionInserts::applyFaderRecord (int insert)
{
    auto& model = session.editModel();
    auto* v = insert > 0 ? (trackOf (insert) != nullptr ? trackOf (insert)->getVolumePlugin() : nullptr)
                         : masterFaderOf (session);
    if (v == nullptr)
        return;

    auto& dB  = insert > 0 ? model.inserts[(size_t) insert - 1].volumeDb : model.masterVolumeDb;
    auto& pan = insert > 0 ? model.inserts[(size_t) insert - 1].pan : model.masterPan;
    // Taken first: listeners of the first parameter take every record from the
    // plug-ins, this one's pan too.
    const auto wantedDb = dB, wantedPan = pan;
    // Only what differs from what the plug-in was set to: a level set must not
    // write the pan back over a pan automation plays, nor the other way round.
    if (juce::jlimit (0.0f, 1.0f, engine::decibelsToVolumeFaderPosition (wantedDb)) != v->volParam->getUnmodulatedValue())
        v->setVolumeDb (wantedDb);
    if (wantedPan != setPanOf (*v))
        v->setPan (wantedPan);

    // The plug-in keeps its own range and centre snap: the record holds what
    // it was given to play (+12 dB reads +6, a pan a hair off centre reads 0).
    dB = setDbOf (*v);
    pan = setPanOf (*v);
}

engine::VolumeAndPanPlugin* SessionInserts::getFaderPlugin (int insert) const
{
    if (insert <= 0)
        return masterFaderOf (session);
    auto* track = trackOf (insert);
    return track != nullptr ? track->getVolumePlugin() : nullptr;
}

void SessionInserts::takeFadersFromPlugins()
{
    if (! session.hasEdit())
        return;
    auto& model = session.editModel();
    for (auto& record : model.inserts)
    {
        if (auto* v = record.track != nullptr ? record.track->getVolumePlugin() : nullptr)
        {
            record.volumeDb = setDbOf (*v);
            record.pan = setPanOf (*v);
        }
    }
    if (auto* master = masterFaderOf (session))
    {
        model.masterVolumeDb = setDbOf (*master);
        model.masterPan = setPanOf (*master);
    }
    // An undo step or a project that put a monitor's own fader elsewhere
    // (as builds that set it to the master's level did) puts it back.
    monitorFadersAtUnity();
}

void SessionInserts::setInsertSurroundPan (int insert, float x, float y)
{
    if (insert > 0 && trackOf (insert) == nullptr)
        return;
    auto* strip = session.getMixer().getInsertStripPlugin (insert);
    if (strip == nullptr || ! std::isfinite (x) || ! std::isfinite (y))
        return;

    auto px = strip->getAutomatableParameterByID ("px");
    auto py = strip->getAutomatableParameterByID ("py");
    if (px != nullptr)
        px->setParameter (juce::jlimit (-1.0f, 1.0f, x), juce::sendNotification);
    if (py != nullptr)
        py->setParameter (juce::jlimit (-1.0f, 1.0f, y), juce::sendNotification);
    if (px == nullptr || py == nullptr)
    {
        // A strip the engine made without its parameters (a type this build
        // does not know) still keeps the position in its state.
        strip->state.setProperty ("panX", juce::jlimit (-1.0f, 1.0f, x), nullptr);
        strip->state.setProperty ("panY", juce::jlimit (-1.0f, 1.0f, y), nullptr);
    }
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

//==============================================================================
engine::Plugin* SessionInserts::getEarlyStripPlugin (int insert) const
{
    if (auto* track = trackOf (insert))
        for (auto* p : track->pluginList)
            if (isEarlyStrip (p))
                return p;
    return nullptr;
}

int SessionInserts::getDestinationFormat (int insert) const
{
    const auto& model = session.getModel();
    const auto destination = session.getMixer().getInsertDestination (insert);
    if (destination < 0)
        return model.getInsertFormat (insert);
    if (destination == 0)
        return model.masterFormat;
    return model.getInsertFormat (destination);
}

bool SessionInserts::ensureFormatPlugin (engine::PluginList& list, int format)
{
    auto* first = list.size() > 0 ? list[0] : nullptr;
    const bool hasOne = first != nullptr && first->getPluginType() == channelsType
                        && (int) first->state.getProperty ("chMode", 0) == 0;

    if (format == 2)
    {
        if (! hasOne)
            return false;
        first->deleteFromParent();
        return true;
    }

    if (! hasOne)
    {
        auto state = BuiltInPlugins::makeState (session.getEdit(), channelsType);
        state.setProperty ("chMode", 0, nullptr);
        state.setProperty ("chCount", format, nullptr);
        BuiltInPlugins::insert (list, state, 0);
        return true;
    }
    return setIfDifferent (*first, "chCount", format);
}

bool SessionInserts::updateInsertStrip (int insert)
{
    auto* track = trackOf (insert);
    if (track == nullptr)
        return false;

    bool changed = false;
    auto& list = track->pluginList;
    auto* strip = session.getMixer().getInsertStripPlugin (insert);
    if (strip == nullptr)
    {
        // The main strip sits right after the fader when it is first made.
        int index = -1;
        for (int i = 0; i < list.size(); ++i)
            if (dynamic_cast<engine::VolumeAndPanPlugin*> (list[i]) != nullptr)
                index = i + 1;
        // It is muted while a muted VCA holds the insert, as opening a project would set it.
        const auto& vcas = session.getModel().vcas;
        const bool muted = std::any_of (vcas.begin(), vcas.end(), [insert] (const SessionRecords::Vca& v)
                                        { return v.mute && std::find (v.members.begin(), v.members.end(), insert) != v.members.end(); });
        auto state = BuiltInPlugins::makeState (session.getEdit(), stripType);
        state.setProperty ("vcaMute", muted, nullptr);
        strip = BuiltInPlugins::insert (list, state, index);
        changed = true;
        if (strip == nullptr)
            return changed;
    }

    const auto own = session.editModel().getInsertFormat (insert);
    const auto destination = getDestinationFormat (insert);
    int mode = 0, in = own, out = own;
    if (own <= 2 && destination > 2)
        mode = 1, out = destination;
    else if (own > 2 && destination <= 2)
        mode = 2, out = 2;
    else if (own > 2 && destination != own)
        mode = 3, out = destination;

    if ((int) strip->state.getProperty ("stripMode", -1) != mode || (int) strip->state.getProperty ("stripIn", -1) != in
        || (int) strip->state.getProperty ("stripOut", -1) != out)
    {
        strip->state.setProperty ("stripMode", mode, nullptr);
        strip->state.setProperty ("stripIn", in, nullptr);
        strip->state.setProperty ("stripOut", out, nullptr);
        changed = true;
    }

    // An early strip pans ahead of an effect that runs in surround, so it
    // has a place only while the insert is surround panned; which effect it
    // goes before is the channel formats' to say (SessionChannelFormats).
    if (mode != 1)
    {
        if (auto* early = getEarlyStripPlugin (insert))
        {
            early->deleteFromParent();
            changed = true;
        }
        if ((bool) strip->state.getProperty ("panEarly", false))
        {
            strip->state.setProperty ("panEarly", false, nullptr);
            changed = true;
        }
    }
    return changed;
}

void SessionInserts::rebuildMixerFormats()
{
    if (! session.hasEdit())
        return;

    auto& model = session.editModel();
    bool changed = false;

    for (int k = 1; k <= (int) model.inserts.size(); ++k)
        if (auto* track = trackOf (k))
        {
            changed = ensureFormatPlugin (track->pluginList, model.inserts[(size_t) k - 1].format) || changed;
            changed = updateInsertStrip (k) || changed;
            changed = channelFormatsPart.updateEarlyStrip (k) || changed;
        }

    for (const auto& vca : model.vcas)
        if (vca.bus != nullptr)
        {
            const auto format = vca.busOutput >= 1 ? model.getInsertFormat (vca.busOutput) : model.masterFormat;
            changed = ensureFormatPlugin (vca.bus->pluginList, format) || changed;
        }

    auto& master = session.getEdit().getMasterPluginList();
    changed = ensureFormatPlugin (master, model.masterFormat) || changed;
    auto* masterStrip = session.getMixer().getInsertStripPlugin (0);
    if (masterStrip == nullptr)
    {
        masterStrip = BuiltInPlugins::insert (master, BuiltInPlugins::makeState (session.getEdit(), stripType), -1);
        changed = true;
    }
    if (masterStrip != nullptr)
    {
        if ((int) masterStrip->state.getProperty ("stripMode", -1) != 4
            || (int) masterStrip->state.getProperty ("stripIn", -1) != model.masterFormat
            || (int) masterStrip->state.getProperty ("stripOut", -1) != model.masterFormat)
        {
            masterStrip->state.setProperty ("stripMode", 4, nullptr);
            masterStrip->state.setProperty ("stripIn", model.masterFormat, nullptr);
            masterStrip->state.setProperty ("stripOut", model.masterFormat, nullptr);
            changed = true;
        }
        // The fold-down is what the listener hears; it is no change of the graph.
        setIfDifferent (*masterStrip, "foldDown", model.monitorMode == 0);
    }

    changed = channelFormatsPart.updateEffectLayouts() || changed;

    if (changed)
        session.getEdit().restartPlayback();

    routingPart.rebuildMonitorRouting();
}

//==============================================================================
juce::String SessionInserts::renumberTargetText (const juce::String& text, const std::vector<int>& map)
{
    for (auto* prefix : { "mix:", "fx:" })
    {
        if (! text.startsWith (prefix))
            continue;

        const auto afterPrefix = text.substring ((int) std::strlen (prefix));
        const auto colon = afterPrefix.indexOfChar (':');
        const auto number = colon >= 0 ? afterPrefix.substring (0, colon) : afterPrefix;
        const auto rest = colon >= 0 ? afterPrefix.substring (colon) : juce::String();
        if (number.isEmpty() || ! number.containsOnly ("0123456789"))
            return text;
        // Effect targets from 1000 on are VCAs, which keep their numbers.
        const auto value = number.getLargeIntValue();
        if (value >= 1000)
            return text;
        return juce::String (prefix) + juce::String (mapped (map, (int) value)) + rest;
    }
    return text;
}

std::vector<int> SessionInserts::moveInserts (std::vector<int> numbers, int position)
{
    auto& model = session.editModel();
    const auto n = (int) model.inserts.size();

    std::sort (numbers.begin(), numbers.end());
    numbers.erase (std::unique (numbers.begin(), numbers.end()), numbers.end());
    numbers.erase (std::remove_if (numbers.begin(), numbers.end(), [n] (int k) { return k < 1 || k > n; }), numbers.end());

    if (numbers.empty() || session.getEdit().getTransport().isRecording())
        return numbers;

    const auto p = juce::jlimit (0, n, position);
    std::vector<bool> moved ((size_t) n + 1, false);
    for (auto k : numbers)
        moved[(size_t) k] = true;

    std::vector<int> order;     // old numbers in their new order
    for (int k = 1; k <= p; ++k)
        if (! moved[(size_t) k])
            order.push_back (k);
    const auto c = (int) order.size();
    order.insert (order.end(), numbers.begin(), numbers.end());
    for (int k = p + 1; k <= n; ++k)
        if (! moved[(size_t) k])
            order.push_back (k);

    std::vector<int> result;
    for (int i = 1; i <= (int) numbers.size(); ++i)
        result.push_back (c + i);

    bool same = true;
    for (int i = 0; i < n; ++i)
        same = same && order[(size_t) i] == i + 1;
    if (same)
        return result;

    std::vector<int> map ((size_t) n + 1, 0);
    for (int i = 0; i < n; ++i)
        map[(size_t) order[(size_t) i]] = i + 1;

    // Sends feed an insert by its bus: each follows its insert to the new number.
    for (auto* track : session.getEdit().getAudioTracks())
        for (auto* plugin : track->pluginList)
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin))
                if (const auto bus = send->getBusNumber(); bus >= 0 && bus < n)
                    send->setBusNumber (map[(size_t) bus + 1] - 1);

    std::vector<SessionRecords::Insert> reordered;
    std::vector<bool> docked;
    auto& layout = session.getWindowLayout();
    for (auto old : order)
    {
        reordered.push_back (std::move (model.inserts[(size_t) old - 1]));
        docked.push_back (layout.isInsertDocked (old));
    }
    model.inserts = std::move (reordered);
    layout.dockedInserts = std::move (docked);

    // Each insert's own return listens on its new bus.
    for (int k = 1; k <= n; ++k)
        if (auto* track = trackOf (k))
            for (auto* plugin : track->pluginList)
                if (auto* ret = dynamic_cast<engine::AuxReturnPlugin*> (plugin))
                    if (const auto bus = ret->getBusNumber(); bus >= 0 && bus < n)
                        ret->setBusNumber (k - 1);

    renumber (map);

    routingPart.rebuildRouting();
    rebuildMixerFormats();
    followers.insertsRenumbered();
    session.applyChange (Session::UndoRule::clearsHistory);
    return result;
}

void SessionInserts::renumber (const std::vector<int>& map)
{
    auto& model = session.editModel();
    for (auto& channel : model.channels)
    {
        channel.mixer = mapped (map, channel.mixer);
        for (auto& entry : channel.outputChannels)
            entry.second = mapped (map, entry.second);
    }
    for (auto& a : model.audioChannels)
        a.mixer = mapped (map, a.mixer);
    for (auto& lane : model.lanes)
    {
        lane.mixer = mapped (map, lane.mixer);
        for (auto& send : lane.sends)
            if (send.kind == 1)
                send.dest = mapped (map, send.dest);
    }
    for (auto& vca : model.vcas)
    {
        for (auto& member : vca.members)
            member = mapped (map, member);
        std::sort (vca.members.begin(), vca.members.end());
        vca.busOutput = mapped (map, vca.busOutput);
    }
    model.loudnessDialogue = mapped (map, model.loudnessDialogue);

    for (auto& clip : model.automationClips)
        clip.target = renumberTargetText (clip.target, map);
    for (auto& link : model.controllerLinks)
        link.target = renumberTargetText (link.target, map);
    // The parameter lanes of sequences name their parameters by the same texts.
    for (auto& sequence : model.sequences)
        for (auto& channelLanes : sequence.laneTargets)
            for (auto& lane : channelLanes.second)
                lane.second = renumberTargetText (lane.second, map);
}

//==============================================================================
juce::String SessionInserts::getFormatName (int channels)
{
    switch (channels)
    {
        case 1:  return "Mono";
        case 2:  return "Stereo";
        case 6:  return "5.1";
        case 8:  return "7.1";
        default: return juce::String (channels) + " ch";
    }
}

const std::vector<juce::Colour>& SessionInserts::getPalette()
{
    return SessionModel::getPalette();
}
