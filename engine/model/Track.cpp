#include "engine/model/Track.h"
#include "engine/model/Edit.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/model/LevelMeterPlugin.h"
#include "engine/model/TrackList.h"
#include "engine/util/ValueTreeUtils.h"
#include "engine/model/VolumeAndPanPlugin.h"

namespace engine
{

Track::Track (Edit& e, const juce::ValueTree& v)
    : edit (e), state (v), pluginList (e)
{
    itemID = EditItemID::fromID (state);

    if (itemID.isInvalid())
    {
        itemID = edit.createNewItemID();
        itemID.writeID (state, nullptr);
    }
}

Track::~Track()
{
    notifyListenersOfDeletion();
    pluginList.releaseObjects();
}

void Track::initialise()
{
    pluginList.setOwner (this, nullptr);
    pluginList.initialise (state);
}

void Track::releaseObjects()
{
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

    if (includeMutingByDestination)
        if (auto* parent = getParentFolderTrack())
            return parent->isMuted (true);

    return false;
}

void Track::setMute (bool b)                        { if (b != isMuted()) state.setProperty (IDs::mute, b, nullptr); }
bool Track::isSolo() const                          { return getBool (state, IDs::solo, false); }
void Track::setSolo (bool b)                        { if (b != isSolo()) state.setProperty (IDs::solo, b, nullptr); }
bool Track::isProcessing() const                    { return getBool (state, IDs::process, true); }
void Track::setProcessing (bool b)                  { if (b != isProcessing()) state.setProperty (IDs::process, b, nullptr); }

FolderTrack* Track::getParentFolderTrack() const
{
    auto parent = state.getParent();

    if (! parent.hasType (IDs::FOLDERTRACK))
        return nullptr;

    return dynamic_cast<FolderTrack*> (edit.findTrackForID (EditItemID::fromID (parent)));
}

Track* Track::getParentTrack() const               { return getParentFolderTrack(); }

int Track::getIndexInEditTrackList() const
{
    return edit.getAllTracks().indexOf (const_cast<Track*> (this));
}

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

        c->clipTrack = &track;
        c->initialise();
        return c;
    }

    void deleteObject (Ptr c) override
    {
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
    clipList->rebuildObjects();
}

void ClipTrack::releaseObjects()
{
    clipList.reset();
    Track::releaseObjects();
}

const juce::ReferenceCountedArray<Clip>& ClipTrack::getClips() const
{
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

    if (! (clipState.hasType (IDs::AUDIOCLIP) || clipState.hasType (IDs::MIDICLIP)) || clipState.getParent().isValid())
        return {};

    auto v = clipState;

    edit.ensureUniqueIDs (v);

    // Clips follow the track's plug-ins in the tree; any order is read back the same.
    state.appendChild (v, nullptr);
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
    return dynamic_cast<MidiClip*> (insertClip (v).get());
}

juce::ReferenceCountedObjectPtr<WaveAudioClip> ClipTrack::insertWaveClip (const juce::String& name, const juce::File& source,
                                                                          ClipPosition pos, bool deleteExistingClips)
{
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
    subTracks.reset();
}

void FolderTrack::initialise()
{
    // Builds the folder's own tracks, and so each nested folder in turn, one
    // level of recursion a level: the nesting of an Edit's tree is bounded by
    // the reader of project files (engine/util/SafeXml.h).
    Track::initialise();
    subTracks = std::make_unique<TrackList> (edit, state);
    subTracks->rebuildObjects();
}

void FolderTrack::releaseObjects()
{
    subTracks.reset();
    Track::releaseObjects();
}

juce::Array<Track*> FolderTrack::getSubTracks() const
{
    juce::Array<Track*> tracks;

    if (subTracks != nullptr)
        for (auto* t : subTracks->getObjects())
            tracks.add (t);

    return tracks;
}

juce::Array<Track*> FolderTrack::getAllSubTracks() const
{
    juce::Array<Track*> tracks;

    for (auto* t : getSubTracks())
    {
        tracks.add (t);

        if (auto* f = dynamic_cast<FolderTrack*> (t))
            tracks.addArray (f->getAllSubTracks());
    }

    return tracks;
}

//==============================================================================
TrackInsertPoint TrackInsertPoint::getEndOfTracks (Edit& edit)
{
    auto top = edit.getTopLevelTracks();
    return { nullptr, top.getLast() };
}

} // namespace engine
