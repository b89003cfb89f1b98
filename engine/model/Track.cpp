/*
 * Implements the track kinds and the lists that hold them, with objects built from the children of
 * ValueTree nodes. initialise() builds a track's plug-ins, then its modifiers, then its clips or
 * sub-track list, and releaseObjects() takes them down in reverse. TrackListBase makes the tracks,
 * sets parentFolder before initialising them, and walks nested folders with its own stack of
 * levels instead of recursion. The parentFolder links also serve isMuted(), which stores its
 * answers in the folders it passes, marked with the Edit's change count.
 */
#include "engine/model/Track.h"
#include "engine/model/Edit.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/TrackList.h"
#include "engine/util/ValueTreeUtils.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

namespace engine
{

Track::Track (Edit& e, const juce::ValueTree& v)
    : edit (e), state (v), pluginList (e), modifierList (*this)
{
    itemID = EditItemID::fromID (state);

    // A state without a valid id gets a new one. It is written back without an undo step, so
    // undoing cannot take it away again.
    if (itemID.isInvalid())
    {
        itemID = edit.createNewItemID();
        itemID.writeID (state, nullptr);
    }
}

Track::~Track()
{
    modifierList.releaseObjects();
    pluginList.releaseObjects();
}

void Track::initialise()
{
    // Without an owner the list would count as the master list and use its limits, so the owner is
    // set before any plug-in is added.
    pluginList.setOwner (this, nullptr);
    pluginList.initialise (state);
    modifierList.initialise();
}

void Track::releaseObjects()
{
    modifierList.releaseObjects();
    pluginList.releaseObjects();
}

juce::ValueTree Track::createState (const juce::Identifier& type, const juce::String& name)
{
    juce::ValueTree v (type);
    v.setProperty (IDs::name, name, nullptr);
    return v;
}

juce::String Track::getName() const                 { return state[IDs::name].toString(); }
void Track::setName (const juce::String& n)         { setIfDifferent (state, IDs::name, n); }

juce::Colour Track::getColour() const
{
    auto s = state[IDs::colour].toString();
    return s.isEmpty() ? juce::Colour() : juce::Colour::fromString (s);
}

void Track::setColour (juce::Colour c)
{
    setIfDifferent (state, IDs::colour, c.toString(), &edit.getUndoManager());
}

bool Track::isMuted (bool includeMutingByDestination) const
{
    if (getBool (state, IDs::mute, false))
        return true;

    if (! includeMutingByDestination || parentFolder == nullptr)
        return false;

    // While loading, changes are not counted: every folder up to the top is asked.
    if (edit.isLoading())
    {
        for (auto* parent = parentFolder; parent != nullptr; parent = parent->parentFolder)
            if (getBool (parent->state, IDs::mute, false))
                return true;

        return false;
    }

    // Otherwise up to the first folder that is muted or already knows the answer for
    // this state of the Edit, and every folder on the way learns it. A change counts
    // once the Edit (listening at the root) hears of it: a tree listener below the
    // root that asked during that very change could get the answer from before it.
    const auto stamp = edit.getChangeCount() + 1;
    bool muted = false;
    const Track* stop = nullptr;

    // Take a track in C, C in B, B in A, with only A muted. The walk passes C and B and stops at
    // A; all three then store true, and the next track asked about in C stops at C.
    for (auto* parent = parentFolder; parent != nullptr; parent = parent->parentFolder)
    {
        // Equal stamps mean that the answer was stored since the last counted change. One counted
        // change makes all stored answers stale at once, without a visit to the folders.
        if (parent->mutedWithFoldersAt == stamp)
        {
            muted = parent->mutedWithFolders;
            stop = parent;
            break;
        }

        if (getBool (parent->state, IDs::mute, false))
        {
            muted = true;
            stop = parent;
            break;
        }
    }

    // When the walk reached the top, stop is null and muted is false, so each folder passed stores
    // false.
    for (auto* parent = parentFolder; parent != stop; parent = parent->parentFolder)
    {
        parent->mutedWithFoldersAt = stamp;
        parent->mutedWithFolders = muted;
    }

    if (stop != nullptr && stop->mutedWithFoldersAt != stamp)
    {
        stop->mutedWithFoldersAt = stamp;
        stop->mutedWithFolders = true;   // it stopped the walk by being muted itself
    }

    return muted;
}

void Track::setMute (bool b)                        { if (b != isMuted()) state.setProperty (IDs::mute, b, nullptr); }
bool Track::isSolo() const                          { return getBool (state, IDs::solo, false); }
bool Track::isProcessing() const                    { return getBool (state, IDs::process, true); }
void Track::setProcessing (bool b)                  { if (b != isProcessing()) state.setProperty (IDs::process, b, nullptr); }

FolderTrack* Track::getParentFolderTrack() const
{
    return parentFolder;
}

// Covers the plug-in list only. Parameters of modifiers are not included;
// TempoSequence::remapEdit() reaches those through modifierList.
juce::Array<AutomatableParameter*> Track::getAllAutomatableParams() const
{
    juce::Array<AutomatableParameter*> params;

    for (auto* p : pluginList)
        for (auto* param : p->getAutomatableParameters())
            params.add (param);

    return params;
}

//==============================================================================
struct ClipTrack::ClipList : public ValueTreeObjectList<Clip>
{
    ClipList (ClipTrack& t) : ValueTreeObjectList<Clip> (t.state), track (t) {}
    // This call belongs in this destructor: once the base class destructor runs, a virtual call no
    // longer reaches the deleteObject() below.
    ~ClipList() override    { freeObjects(); }

    bool isSuitableType (const juce::ValueTree& v) const override
    {
        return v.hasType (IDs::AUDIOCLIP) || v.hasType (IDs::MIDICLIP);
    }

    Ptr createNewObject (const juce::ValueTree& v) override
    {
        Clip::Ptr c;

        if (v.hasType (IDs::AUDIOCLIP))
            c = new WaveAudioClip (track.edit, v);
        else
            c = new MidiClip (track.edit, v);

        // Set before initialise(), so the clip can find its track while it sets itself up.
        c->clipTrack = &track;
        c->initialise();
        return c;
    }

    void deleteObject (Ptr c) override
    {
        // The clip releases its objects while it still knows its track. The pointer is cleared
        // afterwards because a reference held elsewhere can keep the clip alive longer than the
        // track.
        c->releaseObjects();
        c->clipTrack = nullptr;
    }

    ClipTrack& track;
};

ClipTrack::ClipTrack (Edit& e, const juce::ValueTree& v) : Track (e, v) {}

ClipTrack::~ClipTrack()
{
    clipList.reset();
}

void ClipTrack::initialise()
{
    Track::initialise();
    clipList = std::make_unique<ClipList> (*this);
    // The list is stored in clipList before its clips are made, so getClips() called during their
    // setup returns this list and not the empty one.
    clipList->rebuildObjects();
}

void ClipTrack::releaseObjects()
{
    clipList.reset();
    Track::releaseObjects();
}

const juce::ReferenceCountedArray<Clip>& ClipTrack::getClips() const
{
    // The result is a reference, so the empty array has to outlive the call. It serves before
    // initialise() and after releaseObjects().
    static const juce::ReferenceCountedArray<Clip> none;
    return clipList != nullptr ? clipList->getObjects() : none;
}

int ClipTrack::getNumClips() const                  { return clipList != nullptr ? clipList->size() : 0; }

Clip* ClipTrack::findClipForID (EditItemID id) const
{
    for (auto* c : getClips())
        if (c->itemID == id)
            return c;

    return nullptr;
}

Clip::Ptr ClipTrack::insertClip (const juce::ValueTree& clipState)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (clipList == nullptr || getNumClips() >= edit.getEditLimits().maxClipsInTrack)
        return {};

    // Only a loose state is accepted; one with a parent still belongs to a tree.
    if (! (clipState.hasType (IDs::AUDIOCLIP) || clipState.hasType (IDs::MIDICLIP)) || clipState.getParent().isValid())
        return {};

    auto v = clipState;

    edit.ensureUniqueIDs (v);

    // Clips follow the track's plug-ins in the tree; any order is read back the same.
    state.appendChild (v, nullptr);
    // The list hears of the new child during appendChild(), so the clip can be looked up by its
    // state straight away. A negative index means that no clip was made, and the caller gets null.
    auto idx = clipList->indexOf (v);
    return idx >= 0 ? Clip::Ptr ((*clipList)[idx]) : Clip::Ptr();
}

juce::ReferenceCountedObjectPtr<MidiClip> ClipTrack::insertMIDIClip (const juce::String& name, TimeRange range, SelectionManager*)
{
    juce::ValueTree v (IDs::MIDICLIP);
    v.setProperty (IDs::name, name, nullptr);
    v.setProperty (IDs::start, range.getStart(), nullptr);
    v.setProperty (IDs::length, range.getLength(), nullptr);
    v.setProperty (IDs::offset, 0.0, nullptr);
    v.appendChild (juce::ValueTree (IDs::SEQUENCE), nullptr);
    // A null from insertClip(), for instance on a full track, passes through the cast as null.
    return dynamic_cast<MidiClip*> (insertClip (v).get());
}

juce::ReferenceCountedObjectPtr<WaveAudioClip> ClipTrack::insertWaveClip (const juce::String& name, const juce::File& source,
                                                                          ClipPosition pos, bool deleteExistingClips)
{
    // The region has to be cleared before the insert, as the new clip lies in it and would be
    // removed too.
    if (deleteExistingClips)
        deleteRegion (pos.time);

    juce::ValueTree v (IDs::AUDIOCLIP);
    v.setProperty (IDs::name, name, nullptr);
    v.setProperty (IDs::source, source.getFullPathName(), nullptr);
    v.setProperty (IDs::start, pos.getStart(), nullptr);
    v.setProperty (IDs::length, pos.getLength(), nullptr);
    v.setProperty (IDs::offset, pos.getOffset(), nullptr);
    return dynamic_cast<WaveAudioClip*> (insertClip (v).get());
}

// Removes whole clips, even those that only partly overlap: for the range 4 to 8, a clip from 6 to
// 10 goes entirely. They are collected first because removing one changes the array that
// getClips() returns, and the collection keeps them alive meanwhile.
void ClipTrack::deleteRegion (TimeRange range)
{
    juce::ReferenceCountedArray<Clip> toRemove;

    for (auto* c : getClips())
        if (c->getPosition().time.overlaps (range))
            toRemove.add (c);

    for (auto* c : toRemove)
        c->removeFromParent();
}

//==============================================================================
AudioTrack::AudioTrack (Edit& e, const juce::ValueTree& v)
    : ClipTrack (e, v), output (std::make_unique<TrackOutput> (*this)), liveMidi (std::make_shared<LiveMidiQueue>())
{
}

AudioTrack::~AudioTrack() = default;

VolumeAndPanPlugin* AudioTrack::getVolumePlugin() const     { return pluginList.findFirstPluginOfType<VolumeAndPanPlugin>(); }
LevelMeterPlugin* AudioTrack::getLevelMeterPlugin() const   { return pluginList.findFirstPluginOfType<LevelMeterPlugin>(); }

//==============================================================================
struct FolderTrack::TrackList : public TrackListBase
{
    using TrackListBase::TrackListBase;
};

FolderTrack::FolderTrack (Edit& e, const juce::ValueTree& v) : Track (e, v) {}

FolderTrack::~FolderTrack()
{
    releaseSubTracks();
}

void FolderTrack::initialise()
{
    // Builds the folder's own tracks, and so each nested folder in turn, one
    // level of recursion a level: the nesting of an Edit's tree is bounded by
    // the reader of project files (platform/SafeXml.h).
    Track::initialise();

    // The list that made this folder fills this one (TrackListBase::buildTracks).
    subTracks = std::make_unique<TrackList> (edit, state, this);
}

void FolderTrack::releaseObjects()
{
    releaseSubTracks();
    Track::releaseObjects();
}

void FolderTrack::releaseSubTracks()
{
    if (subTracks == nullptr)
        return;

    // Letting go of a list lets go of the folders in it, which let go of theirs:
    // lists freed while one is being freed are handed back to the outermost call
    // and freed one after another, so no depth of nesting runs out of stack.
    static thread_local std::vector<std::unique_ptr<TrackList>>* beingFreed = nullptr;

    subTracks->stopFollowingTree();

    // A sub-track that is still referenced elsewhere can outlive this folder, and isMuted() would
    // then follow a dangling parentFolder.
    for (auto* t : subTracks->getObjects())
        t->parentFolder = nullptr;

    if (beingFreed != nullptr)
    {
        beingFreed->push_back (std::move (subTracks));
        return;
    }

    std::vector<std::unique_ptr<TrackList>> lists;
    lists.push_back (std::move (subTracks));
    beingFreed = &lists;

    // If A holds B and B holds C, freeing A's list makes B add its own list here, and freeing that
    // one makes C add its own. Each is freed by this loop, not inside the previous one.
    while (! lists.empty())
    {
        // The list is moved out and its slot removed before it is freed, because freeing it may
        // push more lists: a later pop_back() would drop the wrong one, and the push may move the
        // vector's storage.
        auto list = std::move (lists.back());
        lists.pop_back();
        list.reset();
    }

    // lists is local to this call, so the thread's pointer must not outlive it.
    beingFreed = nullptr;
}

juce::Array<Track*> FolderTrack::getAllSubTracks() const
{
    juce::Array<Track*> tracks;

    if (subTracks != nullptr)
        subTracks->addAllTracksTo (tracks);

    return tracks;
}

//==============================================================================
Track::Ptr TrackListBase::makeTrack (const juce::ValueTree& v)
{
    Track::Ptr t;

    if (v.hasType (IDs::TRACK))
        t = new AudioTrack (edit, v);
    else
        t = new FolderTrack (edit, v);

    // Set before initialise(), so the track knows its folder while its contents are built. For a
    // folder, initialise() makes the sub-track list but leaves it empty.
    t->parentFolder = owner;
    t->initialise();
    return t;
}

TrackListBase::Ptr TrackListBase::createNewObject (const juce::ValueTree& v)
{
    auto t = makeTrack (v);

    // makeTrack() leaves a folder's list empty, so a folder made by this path is filled here.
    // buildTracks() calls makeTrack() directly and fills nested folders from its own stack.
    if (t->isFolderTrack())
        static_cast<FolderTrack&> (*t).subTracks->buildTracks();

    return t;
}

void TrackListBase::deleteObject (Ptr t)
{
    t->releaseObjects();
    t->parentFolder = nullptr;
}

void TrackListBase::buildTracks()
{
    // The list must be empty, as each suitable child gets a new track and a second build would
    // double them.
    jassert (objects.isEmpty());

    // Depth first, in tree order: a folder's tracks are made before the tracks
    // after it, as a recursive walk would make them.
    struct Level { TrackListBase* list; int nextChild; };
    std::vector<Level> levels { { this, 0 } };
    objects.ensureStorageAllocated (parent.getNumChildren());

    while (! levels.empty())
    {
        auto* list = levels.back().list;
        // The counter is advanced in place before anything is pushed. list and index are copies,
        // because push_back() below may move the levels and leave a reference dangling.
        auto index = levels.back().nextChild++;

        if (index >= list->parent.getNumChildren())
        {
            // A list starts listening only when all its children are done, so child changes during
            // the build do not create tracks on top of those made here.
            list->parent.addListener (list);
            levels.pop_back();
            continue;
        }

        auto child = list->parent.getChild (index);

        if (! list->isSuitableType (child))
            continue;

        auto t = list->makeTrack (child);
        list->objects.add (t);

        if (t->isFolderTrack())
        {
            auto* inner = static_cast<FolderTrack&> (*t).subTracks.get();
            inner->objects.ensureStorageAllocated (inner->parent.getNumChildren());
            levels.push_back ({ inner, 0 });
        }
    }
}

// Lists each folder before its own tracks, then goes on behind it: T1, F holding T2, and T3 give
// T1, F, T2, T3. Entries are appended, so what the array already holds stays.
void TrackListBase::addAllTracksTo (juce::Array<Track*>& tracks) const
{
    struct Level { const TrackListBase* list; int next; };
    std::vector<Level> levels { { this, 0 } };

    while (! levels.empty())
    {
        auto* list = levels.back().list;
        auto index = levels.back().next++;

        if (index >= list->objects.size())
        {
            levels.pop_back();
            continue;
        }

        auto* t = list->objects.getUnchecked (index).get();
        tracks.add (t);

        if (t->isFolderTrack())
            if (auto* inner = static_cast<FolderTrack*> (t)->subTracks.get())
                levels.push_back ({ inner, 0 });
    }
}

//==============================================================================
TrackInsertPoint TrackInsertPoint::getEndOfTracks (Edit& edit)
{
    auto top = edit.getTopLevelTracks();
    // In an Edit without tracks getLast() gives null, so both parts of the insert point are null.
    return { nullptr, top.getLast() };
}

} // namespace engine
