/*
 * Builds an arrangement from its EDIT tree, keeps item ids unique, adds and removes tracks, and
 * tells listeners what changed. The constructor makes the helpers first and then runs
 * loadFromState, which repairs ids before any object is built from the tree. Later edits are
 * written to the tree; its callbacks keep the id counts and nextID current, raise changeCount and
 * collect pendingChanges, which handleAsyncUpdate publishes as lastChanges in one notice. The
 * loading flag silences those notices during construction and teardown. Lookups walk the live
 * track objects, not the tree.
 */
#include "engine/model/Edit.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/TrackList.h"
#include "engine/util/ValueTreeUtils.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include <unordered_set>
#include <vector>

namespace engine
{

// Edit.h only declares this type, and the unique_ptr holding it needs the full definition wherever
// it is reset or destroyed, so that code has to stay below this point.
struct Edit::TrackList : public TrackListBase
{
    using TrackListBase::TrackListBase;

    std::function<void (int, int)> onProgress;
};

// Written into new trees and into loaded ones that carry no version. A version already present is
// left as it is.
static constexpr int currentFormatVersion = 1;

//==============================================================================
Edit::Edit (const Options& o)
    : engine (o.engine),
      state (o.editState),
      tempoSequence (*this),
      options (o),
      role (o.role),
      masterPluginList (*this)
{
    // tempoSequence and masterPluginList were constructed from a half-built Edit and get their
    // trees only in loadFromState. Assigning state here points it at a new tree and leaves the
    // caller's tree untouched. An invalid tree simply means a new Edit and adds nothing to the
    // report; a valid tree of another type is reported.
    if (! state.hasType (IDs::EDIT))
    {
        if (state.isValid())
            loadReport.add ("The tree is a " + state.getType().toString() + ", not an EDIT: starting an empty Edit");

        state = createEmptyEditState();
    }

    // With room for just 1 unit, the second argument decides how much history survives: at least
    // that many transactions, 30 by default. Zero or a negative option is raised to 1.
    undoManager.setMaxNumberOfStoredUnits (1, std::max (1, o.numUndoLevelsToStore));
    limits = engine.getEngineBehaviour().getEditLimits();
    pluginCache = std::make_unique<PluginCache> (*this);
    transport = std::make_unique<TransportControl> (*this);
    inputDevices = std::make_unique<EditInputDevices> (*this);

    projectItemID = o.editProjectItemID;

    // An id given by the caller wins and is written into the tree; otherwise the one stored in the
    // tree is used.
    if (projectItemID.isValid())
        setIfDifferent (state, IDs::projectID, projectItemID.toString());
    else
        projectItemID = ProjectItemID (state[IDs::projectID].toString());

    // Has to come last: building tracks and plug-ins can ask this Edit for its cache, transport,
    // limits and inputs, which the lines above create.
    loadFromState();
}

// Takes things down in dependency order: playback first, then notifications, then windows, then
// the model objects, with the plug-in cache at the very end.
Edit::~Edit()
{
    // A recording in progress ends as takes before the tracks go.
    transport->stop (false, true);
    // Playback lets go of its context before the tracks and plug-ins it may be using are
    // destroyed.
    transport->freePlaybackContext();
    inputDevices.reset();

    // Work the audio side left for the message thread about this Edit goes unrun.
    getMessageThreadCalls().runPending (static_cast<const PluginHost*> (this));

    // Three steps keep teardown quiet: tree callbacks stop, a notice already queued is dropped,
    // and loading makes markChanged return early when a list reports its objects going, so no new
    // notice is queued on a dying Edit.
    state.removeListener (this);
    cancelPendingUpdate();
    loading = true;

    // Windows close while their plug-ins and the rest of the Edit still exist.
    for (auto* p : pluginCache->getAllLivePlugins())
        p->closeWindowExplicitly();

    // The cache outlives the tracks, master list and transport because getPluginCache dereferences
    // it, and plug-ins may still call that while being released.
    trackList.reset();
    masterPluginList.releaseObjects();
    transport.reset();
    pluginCache.reset();
}

std::unique_ptr<Edit> Edit::createEdit (const Options& o)
{
    return std::make_unique<Edit> (o);
}

//==============================================================================
static juce::ValueTree makePlugin (const char* type, std::uint64_t id)
{
    auto v = Plugin::create (type);
    v.setProperty (IDs::id, juce::String ((juce::uint64) id), nullptr);
    return v;
}

// The ids 1 to 4 are written by hand, as there is no Edit yet to hand them out: 1 for the master
// volume, 2 for the track, 3 and 4 for its plug-ins. They must stay distinct, or validateTree
// would report and replace the repeats.
juce::ValueTree Edit::createEmptyEditState()
{
    juce::ValueTree edit (IDs::EDIT);
    edit.setProperty (IDs::formatVersion, currentFormatVersion, nullptr);

    juce::ValueTree tempo (IDs::TEMPOSEQUENCE);
    juce::ValueTree t (IDs::TEMPO);
    t.setProperty (IDs::startBeat, 0.0, nullptr);
    t.setProperty (IDs::bpm, 120.0, nullptr);
    t.setProperty (IDs::curve, 0.0, nullptr);
    tempo.appendChild (t, nullptr);
    juce::ValueTree sig (IDs::TIMESIG);
    sig.setProperty (IDs::startBeat, 0.0, nullptr);
    sig.setProperty (IDs::numerator, 4, nullptr);
    sig.setProperty (IDs::denominator, 4, nullptr);
    tempo.appendChild (sig, nullptr);
    edit.appendChild (tempo, nullptr);

    juce::ValueTree master (IDs::MASTERPLUGINS);
    master.appendChild (makePlugin (VolumeAndPanPlugin::xmlTypeName, 1), nullptr);
    edit.appendChild (master, nullptr);

    auto track = Track::createState (IDs::TRACK, "Track 1");
    track.setProperty (IDs::id, "2", nullptr);
    track.setProperty (IDs::output, TrackOutput::defaultValue, nullptr);
    track.appendChild (makePlugin (VolumeAndPanPlugin::xmlTypeName, 3), nullptr);
    track.appendChild (makePlugin (LevelMeterPlugin::xmlTypeName, 4), nullptr);
    edit.appendChild (track, nullptr);
    return edit;
}

std::unique_ptr<Edit> Edit::createEmptyEdit (Engine& e, ProjectItemID pid, EditRole r)
{
    Options o { e, createEmptyEditState(), pid, r };
    auto edit = createEdit (o);

    // The output is set through the live track object, so it happens after loading; the tree alone
    // only carries the default output value.
    if (auto first = edit->getAudioTracks().getFirst())
        first->getOutput().setOutputToDefaultDevice();

    return edit;
}

//==============================================================================
juce::ValueTree Edit::getOrCreateChild (const juce::Identifier& type)
{
    auto c = state.getChildWithName (type);

    if (! c.isValid())
    {
        c = juce::ValueTree (type);
        state.appendChild (c, nullptr);
    }

    return c;
}

static void setProgress (const Edit::Options& o, float p)
{
    if (o.loadProgress != nullptr)
        o.loadProgress->store (p);
}

// The element types that share one id space. Validation, counting, ensureUniqueIDs and
// keepNextIDPast all rely on this one test, so a type added here is covered by all of them. Other
// elements, such as TEMPO, are passed over, but their children are still visited.
static bool isItemElement (const juce::ValueTree& v)
{
    return v.hasType (IDs::TRACK) || v.hasType (IDs::FOLDERTRACK) || v.hasType (IDs::AUDIOCLIP)
        || v.hasType (IDs::MIDICLIP) || v.hasType (IDs::PLUGIN) || v.hasType (IDs::MARKER);
}

void Edit::validateTree()
{
    // Every item element needs an id, unique within the Edit. Missing, unreadable
    // and repeated ids get fresh ones; everything is reported. One pass over the
    // tree, cheap enough for Edits with tens of thousands of clips.
    std::vector<juce::ValueTree> needingIDs;
    // The first item in document order keeps a repeated id, and later ones are replaced. For ids
    // 3, 7, 7 and one missing, maxID ends at 7, nextID becomes 8, and the last two items get 8 and
    // 9.
    std::unordered_set<std::uint64_t> seen;
    std::uint64_t maxID = 0;
    auto& pm = engine.getPluginManager();
    int badNumbers = 0;

    static const juce::Identifier numeric[] = { IDs::start, IDs::length, IDs::offset, IDs::gain, IDs::pan,
                                                IDs::fadeIn, IDs::fadeOut, IDs::speed, IDs::pitch,
                                                IDs::loopStart, IDs::loopLength, IDs::startBeat, IDs::bpm,
                                                IDs::curve, IDs::numerator, IDs::denominator };

    auto isNumericProperty = [] (const juce::Identifier& name)
    {
        for (auto& n : numeric)
            if (n == name)
                return true;

        return false;
    };

    auto checkNode = [&] (const juce::ValueTree& v)
    {
        auto isClip = v.hasType (IDs::AUDIOCLIP) || v.hasType (IDs::MIDICLIP);

        if (isClip || isItemElement (v))
        {
            auto id = EditItemID::fromID (v);

            if (id.isInvalid())
            {
                loadReport.add (v.getType().toString() + " \"" + v[IDs::name].toString() + "\" had "
                                + (v.hasProperty (IDs::id) ? "an unreadable id \"" + v[IDs::id].toString() + "\"" : juce::String ("no id"))
                                + ": given a new one");
                // Only noted for now: a fresh id is sure to be free only once the whole tree has
                // been read and maxID is final.
                needingIDs.push_back (v);
            }
            else if (! seen.insert (id.getRawID()).second)
            {
                loadReport.add (v.getType().toString() + " id " + id.toString() + " was used twice: the later one got a new id");
                needingIDs.push_back (v);
            }
            else
            {
                maxID = std::max (maxID, id.getRawID());
            }

            if (v.hasType (IDs::PLUGIN) && ! pm.isKnownType (v[IDs::type].toString()))
                loadReport.add ("Unknown plug-in type \"" + v[IDs::type].toString() + "\" (id " + v[IDs::id].toString()
                                + "): kept in the file, not loaded");
        }

        if (isClip || v.hasType (IDs::TEMPO) || v.hasType (IDs::TIMESIG))
        {
            double d;

            for (int i = 0; i < v.getNumProperties(); ++i)
            {
                auto name = v.getPropertyName (i);

                // The counter keeps rising after the lines stop, so 27 bad values give 20 lines
                // and then "7 more properties were not numbers". The value itself stays in the
                // tree unchanged.
                if (isNumericProperty (name) && ! parseNumber (v.getProperty (name), d))
                    if (++badNumbers <= 20)
                        loadReport.add (v.getType().toString() + " " + v[IDs::id].toString() + ": \"" + name.toString()
                                        + "\" is not a number (" + v[name].toString() + "): its default is used");
            }
        }
    };

    // Depth first, in document order, without recursion.
    std::vector<juce::ValueTree> stack { state };

    while (! stack.empty())
    {
        auto v = std::move (stack.back());
        stack.pop_back();
        checkNode (v);

        // Children are pushed last to first so that the first one is on top of the stack and is
        // visited next, which keeps document order.
        for (int i = v.getNumChildren(); --i >= 0;)
            stack.push_back (v.getChild (i));
    }

    if (badNumbers > 20)
        loadReport.add (juce::String (badNumbers - 20) + " more properties were not numbers");

    nextID = maxID + 1;
    // The ids written below would make any earlier counts wrong; ensureUniqueIDs counts afresh
    // when it first needs them.
    idCountsValid = false;

    for (auto& v : needingIDs)
    {
        // A copied ValueTree refers to the same node, so the id lands in the Edit's own tree.
        auto tree = v;
        createNewItemID().writeID (tree, nullptr);
    }
}

// The order matters: ids are repaired before objects read them, and the tempo map and master list
// are ready before the tracks. Progress is published in fixed steps, with the track building
// covering 0.2 to 0.95.
void Edit::loadFromState()
{
    loading = true;
    setProgress (options, 0.0f);
    validateTree();
    setProgress (options, 0.1f);

    if (! state.hasProperty (IDs::formatVersion))
        state.setProperty (IDs::formatVersion, currentFormatVersion, nullptr);

    tempoSequence.initialise (getOrCreateChild (IDs::TEMPOSEQUENCE));

    clickTrackEnabled.referTo (state, IDs::clickEnabled, nullptr, false);
    clickTrackEmphasiseBars.referTo (state, IDs::clickAccent, nullptr, true);
    clickTrackRecordingOnly.referTo (state, IDs::clickRecordingOnly, nullptr, false);
    clickTrackGain.referTo (state, IDs::clickGain, nullptr, 0.6f);

    masterPluginList.setOwner (nullptr, nullptr);
    masterPluginList.initialise (getOrCreateChild (IDs::MASTERPLUGINS));

    // A tree without a master volume gets one at the head of the list. createNewItemID can be used
    // here because validateTree has already moved nextID past every id in the tree.
    if (getMasterVolumePlugin() == nullptr)
    {
        auto v = VolumeAndPanPlugin::create();
        createNewItemID().writeID (v, nullptr);
        masterPluginList.state.addChild (v, 0, nullptr);
    }

    setProgress (options, 0.2f);

    trackList = std::make_unique<TrackList> (*this, state);
    trackList->buildTracks();
    setProgress (options, 0.95f);

    auto allTracks = getAllTracks();

    // Limits are only reported on load and nothing is dropped, so an oversized Edit still opens;
    // insertTrack is where the track limit refuses. The isClipTrack test guards the cast.
    for (auto* t : allTracks)
        if (t->isClipTrack() && ((ClipTrack*) t)->getNumClips() > limits.maxClipsInTrack)
            loadReport.add ("Track \"" + t->getName() + "\" holds more clips than the limit of "
                            + juce::String (limits.maxClipsInTrack));

    if (allTracks.size() > limits.maxNumTracks)
        loadReport.add ("The Edit holds more tracks than the limit of " + juce::String (limits.maxNumTracks));

    // Listening starts only now, so the writes made while loading never reach propertyChanged or
    // the child callbacks.
    state.addListener (this);
    setProgress (options, 1.0f);
    options.loadProgress = nullptr;      // belongs to the loader, which may be gone later
    options.shouldStopLoading = nullptr;
    loading = false;

    for (auto& line : loadReport)
        juce::Logger::writeToLog ("Edit load: " + line);
}

//==============================================================================
EditItemID Edit::createNewItemID()
{
    // Returns the current value and steps past it: with nextID at 8 the caller gets 8 and the next
    // caller 9. An id is used up even if its item never joins the tree.
    return EditItemID::fromRawID (nextID++);
}

/** Calls `visit` for a tree and everything in it, depth first in document order,
    with a list of its own instead of recursion (folders nest without limit). */
template <typename Visitor>
static void visitDepthFirst (const juce::ValueTree& root, Visitor&& visit)
{
    std::vector<juce::ValueTree> stack { root };

    while (! stack.empty())
    {
        auto v = std::move (stack.back());
        stack.pop_back();
        visit (v);

        for (int i = v.getNumChildren(); --i >= 0;)
            stack.push_back (v.getChild (i));
    }
}

void Edit::countIDs (const juce::ValueTree& tree, int delta)
{
    // While the counts are stale there is nothing to keep up to date, since the next full count
    // includes whatever is in the tree by then.
    if (! idCountsValid)
        return;

    visitDepthFirst (tree, [this, delta] (const juce::ValueTree& v)
    {
        // An entry is erased when its count reaches zero, so the mere presence of a key means the
        // id is in use, which is what ensureUniqueIDs tests.
        if (isItemElement (v))
            if (auto id = EditItemID::fromID (v); id.isValid())
                if (auto& count = idCounts[id.getRawID()]; (count += delta) <= 0)
                    idCounts.erase (id.getRawID());
    });
}

// Call it before the tree is added; once inside, its own ids would count as used by the Edit.
// Example: the Edit holds 5 and 7, nextID is 8, and the tree holds 7, 12, 12. The 7 becomes 8, the
// first 12 is kept and moves nextID to 13, and the second 12 becomes 13.
void Edit::ensureUniqueIDs (juce::ValueTree& tree)
{
    if (! idCountsValid)
    {
        idCounts.clear();
        // Set before counting, because countIDs returns at once while the flag is false.
        idCountsValid = true;
        countIDs (state, 1);
    }

    const auto usedInEdit = [this] (std::uint64_t raw) { return idCounts.find (raw) != idCounts.end(); };
    std::unordered_set<std::uint64_t> usedInTree;

    visitDepthFirst (tree, [&] (juce::ValueTree v)
    {
        if (isItemElement (v))
        {
            auto id = EditItemID::fromID (v);

            // The tests run in this order so that usedInTree records an id only when it is valid
            // and free in the Edit, that is, when it is being kept.
            if (id.isInvalid() || usedInEdit (id.getRawID()) || ! usedInTree.insert (id.getRawID()).second)
            {
                auto fresh = createNewItemID();
                while (usedInEdit (fresh.getRawID()) || usedInTree.count (fresh.getRawID()) > 0)
                    fresh = createNewItemID();
                fresh.writeID (v, nullptr);
                usedInTree.insert (fresh.getRawID());
            }
            else if (id.getRawID() >= nextID)
            {
                // A kept id is never handed out again.
                nextID = id.getRawID() + 1;
            }
        }
    });
}

// Runs for every subtree that joins, including those that never went through ensureUniqueIDs. It
// moves only the counter and rewrites no id: with nextID at 8, an added item with id 20 makes the
// next one 21.
void Edit::keepNextIDPast (const juce::ValueTree& added)
{
    visitDepthFirst (added, [this] (const juce::ValueTree& v)
    {
        if (isItemElement (v))
            if (auto id = EditItemID::fromID (v); id.isValid() && id.getRawID() >= nextID)
                nextID = id.getRawID() + 1;
    });
}

//==============================================================================
juce::Array<Track*> Edit::getTopLevelTracks() const
{
    juce::Array<Track*> tracks;

    if (trackList != nullptr)
        for (auto* t : trackList->getObjects())
            tracks.add (t);

    return tracks;
}

juce::Array<Track*> Edit::getAllTracks() const
{
    juce::Array<Track*> tracks;

    // There is no track list early in loading or once the destructor has reset it; callers then
    // get an empty array.
    if (trackList != nullptr)
        trackList->addAllTracksTo (tracks);

    return tracks;
}

juce::Array<AudioTrack*> Edit::getAudioTracks() const
{
    juce::Array<AudioTrack*> tracks;

    for (auto* t : getAllTracks())
        if (auto* a = dynamic_cast<AudioTrack*> (t))
            tracks.add (a);

    return tracks;
}

Track* Edit::findTrackForID (EditItemID id) const
{
    if (id.isInvalid())
        return nullptr;

    for (auto* t : getAllTracks())
        if (t->itemID == id)
            return t;

    return nullptr;
}

Clip* Edit::findClipForID (EditItemID id) const
{
    if (id.isInvalid())
        return nullptr;

    for (auto* t : getAllTracks())
        if (auto* ct = dynamic_cast<ClipTrack*> (t))
            if (auto* c = ct->findClipForID (id))
                return c;

    return nullptr;
}

// Returns null, with the tree unchanged, when the state is not a track or folder, already has a
// parent, would exceed the track limit, or is aimed at a parent that is not a folder.
Track::Ptr Edit::insertTrack (TrackInsertPoint ip, juce::ValueTree v)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! (v.hasType (IDs::TRACK) || v.hasType (IDs::FOLDERTRACK)) || v.getParent().isValid())
        return {};

    if (getAllTracks().size() >= limits.maxNumTracks)
        return {};

    auto parentTree = state;

    if (ip.parent != nullptr)
    {
        if (! ip.parent->isFolderTrack())
            return {};

        parentTree = ip.parent->state;
    }

    // The index counts all children, not just tracks. With TEMPOSEQUENCE at 0, MASTERPLUGINS at 1
    // and one track at 2, inserting after that track gives 3 and inserting without a preceding
    // track gives 2. A preceding track from another parent is ignored. If the parent has no
    // tracks, -1 appends.
    int index = -1;

    if (ip.preceding != nullptr && ip.preceding->state.getParent() == parentTree)
    {
        index = parentTree.indexOf (ip.preceding->state) + 1;
    }
    else
    {
        // No preceding track: before the first track of that parent.
        for (int i = 0; i < parentTree.getNumChildren(); ++i)
        {
            auto c = parentTree.getChild (i);

            if (c.hasType (IDs::TRACK) || c.hasType (IDs::FOLDERTRACK))
            {
                index = i;
                break;
            }
        }
    }

    // The ids were just handed out, so they need no search of the whole Edit:
    // every id in the Edit is below the next one to be given.
    parentTree.addChild (v, index, nullptr);

    // The new track is in its parent's list now, most often at its end.
    if (ip.parent == nullptr)
    {
        // Adding the child updates the track list synchronously, so the object can be looked up
        // right away. Searching from the end usually finds it on the first step and avoids walking
        // the whole Edit.
        const auto& top = trackList->getObjects();
        for (int i = top.size(); --i >= 0;)
            if (top.getUnchecked (i)->state == v)
                return top.getUnchecked (i);
        return {};
    }

    return findTrackForID (EditItemID::fromID (v));
}

AudioTrack::Ptr Edit::insertNewAudioTrack (TrackInsertPoint ip, SelectionManager*, bool addDefaultPlugins)
{
    int audioTracks = 0;
    for (auto* t : getAllTracks())
        audioTracks += t->isAudioTrack() ? 1 : 0;

    // Numbered by how many audio tracks exist now, not by reading their names: with two present
    // the new one is "Track 3".
    auto v = Track::createState (IDs::TRACK, "Track " + juce::String (audioTracks + 1));
    createNewItemID().writeID (v, nullptr);
    v.setProperty (IDs::output, TrackOutput::defaultValue, nullptr);

    if (addDefaultPlugins)
    {
        for (auto* type : { VolumeAndPanPlugin::xmlTypeName, LevelMeterPlugin::xmlTypeName })
        {
            auto p = Plugin::create (type);
            createNewItemID().writeID (p, nullptr);
            v.appendChild (p, nullptr);
        }
    }

    // A refused insert gives a null pointer, which passes through the cast as null.
    return dynamic_cast<AudioTrack*> (insertTrack (ip, v).get());
}

// Does nothing for null or for a track of another Edit. The removal is made without an undo
// manager, so the undo history does not record it.
void Edit::deleteTrack (Track* t)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (t == nullptr || &t->edit != this)
        return;

    // Removing the state makes the track list drop its object during the call, while t->state is
    // still in use; this reference keeps the track alive until the method ends.
    Track::Ptr keepAlive (t);

    for (auto* p : t->pluginList)
        p->closeWindowExplicitly();

    auto parent = t->state.getParent();

    if (parent.isValid())
        parent.removeChild (t->state, nullptr);
}

//==============================================================================
VolumeAndPanPlugin* Edit::getMasterVolumePlugin() const
{
    return masterPluginList.findFirstPluginOfType<VolumeAndPanPlugin>();
}

Plugin::Ptr Edit::findPluginForID (EditItemID id) const
{
    return pluginCache->getPluginFor (id);
}

void Edit::flushPluginStates (bool onlyChanged)
{
    // The master volume is asked for explicitly, because getAllPlugins leaves it out by default
    // and its state would not be written.
    for (auto* p : getAllPlugins (*this, true))
        if (! onlyChanged || p->hasChangedSinceLastFlush())
            flushPluginStateIfNeeded (*p);
}

void Edit::flushPluginStateIfNeeded (Plugin& p)
{
    p.flushPluginStateToValueTree();
    p.markFlushed();
}

juce::Array<AutomatableParameter*> Edit::getAllAutomatableParams (bool includeTrackParams) const
{
    juce::Array<AutomatableParameter*> params;

    for (auto* p : getAllPlugins (*this, true))
    {
        // Without track parameters, only plug-ins that sit directly on a track are skipped; those
        // on clips and in the master list stay.
        if (! includeTrackParams && getTrackOf (*p) != nullptr && getClipOf (*p) == nullptr)
            continue;

        for (auto* param : p->getAutomatableParameters())
            params.add (param);
    }

    return params;
}

//==============================================================================
void Edit::setClickTrackVolume (float gain)
{
    // NaN and infinities are ignored and the old gain stays; finite values are clamped, so 3.5
    // becomes 2 and -1 becomes 0.
    if (std::isfinite (gain))
        clickTrackGain = juce::jlimit (0.0f, 2.0f, gain);
}

// Uses the time signature at index 0, wherever recording starts. With four beats to the bar, modes
// 0 to 5 give 0, 4, 8, 2, 1 and 16 beats; any other stored value counts as one bar.
int Edit::getNumCountInBeats() const
{
    auto mode = (int) engine.getPropertyStorage().getProperty (SettingIDs::countInMode, 1);
    auto bar = std::max (1, juce::roundToInt (tempoSequence.getTimeSig (0).beatsPerBar()));

    switch (mode)
    {
        case 0:  return 0;
        case 1:  return bar;
        case 2:  return bar * 2;
        case 3:  return 2;
        case 4:  return 1;
        case 5:  return bar * 4;
        default: return bar;
    }
}

double Edit::getTimecodeOffset() const          { return getDouble (state, IDs::timecodeOffset, 0.0); }
void Edit::setTimecodeOffset (double s)         { if (std::isfinite (s)) setIfDifferent (state, IDs::timecodeOffset, s); }

Edit::TimecodeType Edit::getTimecodeFormat() const
{
    // The enum values are the frame rates themselves, so setTimecodeFormat can store them
    // directly. A missing or other rate, such as 29, reads as 25.
    auto fps = getInt (state, IDs::timecodeFps, 25);
    return fps == 24 ? TimecodeType::fps24 : (fps == 30 ? TimecodeType::fps30 : TimecodeType::fps25);
}

void Edit::setTimecodeFormat (TimecodeType t)   { setIfDifferent (state, IDs::timecodeFps, (int) t); }

//==============================================================================
void Edit::markChanged()
{
    if (loading)
        return;

    // Both the tree callbacks and the object lists arrive here, so one edit may raise changeCount
    // more than once, yet listeners still get a single notice.
    pendingChanges.structure = true;
    ++changeCount;
    triggerAsyncUpdate();
}

void Edit::propertyChanged (juce::ValueTree& v, const juce::Identifier& id)
{
    // Checked before the loading test so that a rewritten id marks the counts stale even when no
    // notice is due.
    if (id == IDs::id)
        idCountsValid = false;

    if (loading)
        return;

    // The list is capped at 64 entries; the 65th change before a notice sets structure instead, so
    // listeners must then assume that anything may have changed.
    if (pendingChanges.properties.size() < 64)
        pendingChanges.properties.emplace_back (v, id);
    else
        pendingChanges.structure = true;

    ++changeCount;
    triggerAsyncUpdate();
}

juce::Array<InputDeviceInstance*> Edit::getAllInputDevices() const
{
    return inputDevices != nullptr ? inputDevices->getAllInputDevices() : juce::Array<InputDeviceInstance*>();
}

void Edit::restartPlayback()
{
    // Unlike markChanged, this calls the listeners immediately and leaves pendingChanges alone.
    ++changeCount;
    listeners.call ([this] (Listener& l) { l.playbackRestartRequested (*this); });
}

PluginManager& Edit::getPluginManager() const noexcept
{
    return engine.getPluginManager();
}

MessageThreadCalls& Edit::getMessageThreadCalls() const noexcept
{
    return engine.getDeviceManager().getMessageThreadCalls();
}

ParameterChangeDispatcher& Edit::getParameterChangeDispatcher() const noexcept
{
    return engine.getParameterChangeDispatcher();
}

std::unique_ptr<juce::Component> Edit::createPluginWindow (PluginWindowState& window)
{
    return engine.getUIBehaviour().createPluginWindow (window);
}

void Edit::handleAsyncUpdate()
{
    // The pending set is emptied before the listeners run, so a change made inside editChanged
    // goes into the next notice. The explicit reset is needed because moving the struct leaves its
    // structure flag as it was.
    lastChanges = std::move (pendingChanges);
    pendingChanges = {};
    listeners.call ([this] (Listener& l) { l.editChanged (*this); });
}

//==============================================================================
juce::Array<Track*> getAllTracks (const Edit& e)        { return e.getAllTracks(); }
juce::Array<AudioTrack*> getAudioTracks (const Edit& e) { return e.getAudioTracks(); }

// Order: for each track its own plug-ins, then those of its clips, and the master list last. Only
// the plug-in that getMasterVolumePlugin returns is left out on request; any further volume
// plug-in in the master list is kept.
Plugin::Array getAllPlugins (const Edit& edit, bool includeMasterVolume)
{
    Plugin::Array plugins;
    auto* masterVolume = edit.getMasterVolumePlugin();

    for (auto* t : edit.getAllTracks())
    {
        for (auto* p : t->pluginList)
            plugins.add (p);

        if (auto* ct = dynamic_cast<ClipTrack*> (t))
            for (auto* c : ct->getClips())
                if (auto* list = c->getPluginList())
                    for (auto* p : *list)
                        plugins.add (p);
    }

    for (auto* p : const_cast<Edit&> (edit).getMasterPluginList())
        if (includeMasterVolume || p != masterVolume)
            plugins.add (p);

    return plugins;
}

WaveAudioClip::Ptr insertWaveClip (ClipTrack& track, const juce::String& name, const juce::File& file,
                                   ClipPosition position, bool deleteExistingClips)
{
    return track.insertWaveClip (name, file, position, deleteExistingClips);
}

} // namespace engine
