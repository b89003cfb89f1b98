#pragma once

#include "engine/model/Track.h"

namespace engine
{

/** The tracks directly under a tree (the EDIT, or a folder track). Message thread. */
struct TrackListBase : public ValueTreeObjectList<Track>
{
    /** ownerFolder: the folder track whose tree this is, null for the EDIT. */
    TrackListBase (Edit& e, const juce::ValueTree& parentTree, FolderTrack* ownerFolder = nullptr)
        : ValueTreeObjectList<Track> (parentTree), edit (e), owner (ownerFolder) {}

    ~TrackListBase() override  { freeObjects(); }

    bool isSuitableType (const juce::ValueTree& v) const override
    {
        return v.hasType (IDs::TRACK) || v.hasType (IDs::FOLDERTRACK);
    }

    /** Makes the tracks of the tree and, depth first, those of every folder in
        it, then follows the trees. Walks the levels with a list of its own
        rather than by recursion, so folders nested any number of levels deep load. */
    void buildTracks();

    /** Adds every track of this list and of the folders in it, depth first, in order. */
    void addAllTracksTo (juce::Array<Track*>&) const;

    /** A track for a tree added later (a new track, a paste, an undo), with
        everything inside it. */
    Ptr createNewObject (const juce::ValueTree&) override;
    void deleteObject (Ptr) override;

    /** Stops making and removing tracks as the tree changes: the list is about to go. */
    void stopFollowingTree()    { parent.removeListener (this); }

    Edit& edit;
    FolderTrack* const owner;

private:
    /** The track itself, its plug-ins and clips; a folder's list is left empty. */
    Track::Ptr makeTrack (const juce::ValueTree&);
};

} // namespace engine
