// The life of a Session: construction (new, opened, adopted), the loading
// step they share, and tear-down in an order that lets nothing outlive the Edit
// it points into.

#include "session/SessionParts.h"
#include "session/FaderRecords.h"
#include "session/BuiltInPlugins.h"
#include "session/undo/ParameterUndo.h"
#include "session/ActivityLabel.h"

#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "engine/catalog/TolvaPlugins.h"

#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/EditLoader.h"
#include "engine/model/Track.h"
#include "platform/SafeXml.h"

#include <set>

namespace
{
    const juce::String instrumentPluginType { "tolvaVST" };

    engine::Edit::Options editOptionsFor (engine::Engine& e, const juce::ValueTree& tree)
    {
        // An opened project keeps the identity its Edit was saved with.
        auto editState = tree.getChildWithName (ProjectFile::editType).createCopy();
        engine::ProjectItemID id (editState.getProperty (engine::IDs::projectID).toString());
        if (! id.isValid())
            id = engine::ProjectItemID::createNewID (0);
        return { e, editState, id, engine::Edit::EditRole::forEditing, 30 };
    }

    std::unique_ptr<engine::Edit> makeEmptyEdit (engine::Engine& engine)
    {
        auto edit = engine::Edit::createEmptyEdit (engine, engine::ProjectItemID::createNewID (0),
                                                   engine::Edit::EditRole::forEditing);
        if (auto tracks = edit->getAudioTracks(); ! tracks.isEmpty())
            tracks.getFirst()->getOutput().setOutputToDefaultDevice (false);
        return edit;
    }

    // An outside instrument on an instrument channel's track is hosted by the
    // program's own wrapper type, so the walk stops at such a track. Recursive:
    // the tree comes from the project reader, which bounds its nesting.
    void retypeInstrumentPlugins (juce::ValueTree node, const juce::StringArray& instrumentTrackIds)
    {
        if (instrumentTrackIds.contains (node.getProperty ("id").toString()))
        {
            for (auto child : node)
                if (child.hasType ("PLUGIN") && child.getProperty ("type").toString() == "vst")
                    child.setProperty ("type", instrumentPluginType, nullptr);
            return;
        }

        for (auto child : node)
            retypeInstrumentPlugins (child, instrumentTrackIds);
    }
}

//==============================================================================
std::vector<Session*>& Session::getAllSessions()
{
    static std::vector<Session*> sessions;
    return sessions;
}

Session* Session::forEdit (const engine::Edit& e)
{
    for (auto* s : getAllSessions())
        if (s->edit.get() == &e)
            return s;
    return nullptr;
}

void Session::joinSessionList()
{
    getAllSessions().push_back (this);
}

//==============================================================================
Session::Session (engine::Engine& e)
    : engine (e)
{
    joinSessionList();
    edit = makeEmptyEdit (engine);
    applyMetronomeSettings();
    beatsPerBar = 4.0;
    refreshMasterAndVcas();
    initialiseNewProject();
    // Building the content is no step the user could undo.
    clearUndoHistory();
    modified = false;
}

Session::Session (engine::Engine& e, const juce::File& file)
    : engine (e)
{
    joinSessionList();
    openProjectFile (file);
}

Session::Session (engine::Engine& e, const juce::File& file, const juce::ValueTree& projectTree,
                  std::unique_ptr<engine::Edit> loadedEdit)
    : engine (e), edit (std::move (loadedEdit))
{
    joinSessionList();
    finishLoading (projectTree, file);
}

Session::~Session()
{
    auto& sessions = getAllSessions();
    for (auto i = sessions.size(); i > 0; --i)
        if (sessions[i - 1] == this)
            sessions.erase (sessions.begin() + (std::ptrdiff_t) i - 1);

    // Parameter undo listens to the Edit's parameters; the history's entries
    // hold nothing the Edit needs, but go before it all the same. The history
    // itself stays until the members go, so that nothing reached while the
    // Edit is taken down finds it missing.
    paramUndo.reset();
    undoHistory->clear();

    // Deferred calls made for this Session see the token expire first.
    alive.reset();

    // Plug-in references go before the Edit that owns the plug-ins.
    parts->itemsPart.forgetItemEffectPlugins();
    masterLevelMeter = nullptr;
    edit.reset();
}

//==============================================================================
void Session::openProjectFile (const juce::File& file)
{
    auto tree = readProject (file);
    if (tree.isValid())
    {
        // The maker's plug-ins load the copies installed with the program.
        TolvaPlugins::redirectToBundled (engine, tree);
        edit = engine::Edit::createEdit (editOptionsFor (engine, tree));
    }
    finishLoading (tree, file);
}

std::shared_ptr<engine::EditLoadHandle> Session::loadAsync (engine::Engine& e, const juce::File& file,
                                                            std::function<void (std::unique_ptr<Session>)> done)
{
    auto tree = readProject (file);
    if (! tree.isValid())
    {
        // Constructing from the file fails again and carries the message.
        juce::MessageManager::callAsync ([&e, file, done] { done (std::make_unique<Session> (e, file)); });
        return {};
    }

    // The redirection of the maker's own plug-ins is applied to the tree here
    // too, as in openProjectFile, before the Edit is built from it.
    TolvaPlugins::redirectToBundled (e, tree);
    return engine::EditLoader::loadEdit (editOptionsFor (e, tree), [&e, file, tree, done] (std::unique_ptr<engine::Edit> loaded)
    {
        // The loader may finish on its own thread; the Session is made on the message thread.
        auto holder = std::make_shared<std::unique_ptr<engine::Edit>> (std::move (loaded));
        juce::MessageManager::callAsync ([&e, file, tree, done, holder]
        {
            if (*holder != nullptr)
                done (std::make_unique<Session> (e, file, tree, std::move (*holder)));
            else
                done (std::make_unique<Session> (e, file));
        });
    });
}

juce::ValueTree Session::readProject (const juce::File& file)
{
    // Read as outside input: a hostile or damaged file gives no tree (and so
    // the damaged-file message), never a hang or a crash. The nesting limit
    // enforced here is what the recursive walks below and in the engine's
    // loading rely on.
    auto read = platform::SafeXml::parseTreeFromFile (file);
    if (! read)
    {
        juce::Logger::writeToLog ("Project " + file.getFullPathName() + " not read: " + read.error);
        return {};
    }

    auto tree = read.tree;
    if (! ProjectFile::isLoadable (tree))
        return {};

    // A project moved together with its media finds them through the paths
    // kept relative to its folder.
    ProjectMedia::resolveRelativePaths (tree, file.getParentDirectory());

    juce::StringArray instrumentTracks;
    for (const auto& channel : tree.getChildWithName ("CHANNELS"))
        if ((bool) channel.getProperty ("instrument", false) && ! (bool) channel.getProperty ("control", false))
            instrumentTracks.add (channel.getProperty ("track").toString());

    retypeInstrumentPlugins (tree.getChildWithName (ProjectFile::editType), instrumentTracks);
    return tree;
}

void Session::finishLoading (const juce::ValueTree& tree, const juce::File& file)
{
    const ActivityLabel activity ("opening a project");
    bool ok = tree.isValid() && edit != nullptr;

    bool anyLaneHasBus = false;
    if (ok)
    {
        readBeatsPerBarFromEdit();
        for (const auto& lane : tree.getChildWithName ("LANES"))
            anyLaneHasBus = anyLaneHasBus || lane.hasProperty ("bus");
        ok = document.readProjectTree (tree);
    }

    if (! ok)
    {
        loadError = "Could not open " + file.getFileName() + ". It is not an Tolva DAW project, or it is damaged.";
        // The damaged file is not this project's file: a later Save must not
        // write the new project over it.
        projectFile = juce::File();
        resetToNewProject();
        return;
    }

    projectFile = file;
    refreshMasterAndVcas();
    // The file keeps the faders in the Edit's plug-in states (where every
    // build has read them): the records take them from there.
    faderRecordsFollowPlugins (*this);

    // Older files stored a lane's insert on its audio channel too; the lane's
    // route reaches that insert already.
    if (! anyLaneHasBus && routeToMixer)
    {
        for (size_t a = 0; a < audioChannels.size(); ++a)
        {
            for (const auto& item : audioItems)
            {
                if (item.channel != (int) a)
                    continue;
                if (juce::isPositiveAndBelow (item.lane, (int) lanes.size())
                    && audioChannels[a].mixer > 0 && audioChannels[a].mixer == lanes[(size_t) item.lane].mixer)
                    audioChannels[a].mixer = 0;
                break;
            }
        }
    }

    // Audio channels that only play items need no fader or meter of their own.
    std::set<int> inUse { video.soundChannel, video.audioChannel };
    for (const auto& lane : lanes)
    {
        inUse.insert (lane.recordChannel);
        inUse.insert (lane.playChannel);
    }
    for (size_t a = 0; a < audioChannels.size(); ++a)
        if (inUse.count ((int) a) == 0 && audioChannels[a].track != nullptr)
            getRouting().makeTrackLean (*audioChannels[a].track);

    getRouting().rebuildRouting();
    // The strips, early panners and effect layouts follow the formats (an early
    // panner takes its pan from its main strip only once it is linked to it).
    getInserts().rebuildMixerFormats();

    // Where an instrument's outputs went is logged once the instruments have
    // settled after opening; a Session closed before then logs nothing.
    for (size_t c = 0; c < channels.size(); ++c)
        if (! channels[c].outputChannels.empty())
            juce::Timer::callAfterDelay (outputsLogDelayMs, [living = std::weak_ptr<bool> (alive), this, c]
            {
                if (living.lock() != nullptr && c < channels.size())
                    describeOutputs ((int) c, "after opening the project");
            });

    mergeDuplicatePlacements();
    getChannels().refreshAllChannels();
    getItems().rebuildAllAudioItems();
    getAutomation().rebuildAutomationCurves();

    playback.loopEnabled = false;
    auto& transport = edit->getTransport();
    getTransport().applyLoopState();
    transport.setPosition (0.0);
    transport.ensureContextAllocated();
    clearUndoHistory();
    modified = false;
}

void Session::clearModel()
{
    // Nothing a damaged document set before its read failed stays in the new
    // project: every record and project value goes back to its default.
    static_cast<SessionModel&> (*this) = SessionModel {};
    windowLayout = {};
    parts->itemsPart.forgetItemEffectPlugins();
}

void Session::resetToNewProject()
{
    // Parameter undo listens to the Edit that is about to be replaced.
    paramUndo.reset();
    clearModel();
    masterLevelMeter = nullptr;
    edit = makeEmptyEdit (engine);
    beatsPerBar = 4.0;
    refreshMasterAndVcas();
    initialiseNewProject();
    // Building the content is no step the user could undo.
    clearUndoHistory();
    modified = false;
}

void Session::readBeatsPerBarFromEdit()
{
    const auto sig = edit->tempoSequence.getTimeSig (0);
    beatsPerBar = sig.numerator * 4.0 / std::max (1, sig.denominator < 2 ? 1 : sig.denominator);
}

void Session::applyMetronomeSettings()
{
    const auto& env = SessionEnvironment::current();
    edit->setClickTrackVolume ((float) juce::jlimit (0.0, 2.0, (double) env.get ("metronome.gain", 0.6)));
    edit->clickTrackEmphasiseBars = (bool) env.get ("metronome.accent", true);
    edit->clickTrackRecordingOnly = (bool) env.get ("metronome.recordingOnly", false);
}

void Session::refreshMasterAndVcas()
{
    auto& master = edit->getMasterPluginList();

    // The master's meter is the last level meter of its list, made when missing.
    engine::Plugin* lastMeter = nullptr;
    for (auto* p : master)
        if (dynamic_cast<engine::LevelMeterPlugin*> (p) != nullptr)
            lastMeter = p;

    if (lastMeter != nullptr)
        masterLevelMeter = lastMeter;
    else if (masterLevelMeter == nullptr || ! master.contains (masterLevelMeter.get()))
        if (auto meter = edit->getPluginCache().createNewPlugin (engine::LevelMeterPlugin::xmlTypeName, {}))
            masterLevelMeter = master.insertPlugin (meter, -1);

    if (! BuiltInPlugins::holds (master, "tolvaLoudness"))
        BuiltInPlugins::insert (master, BuiltInPlugins::makeState (*edit, "tolvaLoudness"),
                                masterLevelMeter != nullptr ? master.indexOf (masterLevelMeter.get()) + 1 : -1);

    // The master's meter sits before the master fader but reads what leaves it.
    if (auto* loudness = dynamic_cast<TolvaLoudnessPlugin*> (getMixer().getMasterLoudnessPlugin()))
        loudness->applyMasterFader = true;

    getRouting().rebuildMonitorRouting();

    // Strips of inserts in a muted VCA are muted with it.
    for (int n = 1; n <= (int) inserts.size(); ++n)
    {
        auto* strip = getMixer().getInsertStripPlugin (n);
        if (strip == nullptr)
            continue;
        const bool muted = std::any_of (vcas.begin(), vcas.end(), [n] (const Vca& v)
                                        { return v.mute && std::find (v.members.begin(), v.members.end(), n) != v.members.end(); });
        if (! strip->state.hasProperty ("vcaMute") || (bool) strip->state.getProperty ("vcaMute") != muted)
            strip->state.setProperty ("vcaMute", muted, nullptr);
    }

    parts->vcasPart.makeFollowers();
    createParamUndo();
}

void Session::tempoMapChanged()
{
    parts->channelsPart.refreshAllChannels();
    parts->automationPart.rebuildAutomationCurves();
}

void Session::insertsRenumbered()
{
    // Renumbered members are sorted again, which may give a VCA another first member to follow.
    parts->vcasPart.makeFollowers();
    parts->automationPart.rebuildAutomationCurves();
}

void Session::vcasChanged()
{
    parts->routingPart.rebuildVcaBuses();
    parts->insertsPart.rebuildMixerFormats();
    parts->automationPart.rebuildAutomationCurves();
}

void Session::vcaDeleted (int vca)
{
    parts->automationClipsPart.forgetVcaTargets();
    parts->midiLearnPart.renumberVcaTargets (vca);
}
