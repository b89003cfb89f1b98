#pragma once

#include "engine/model/Track.h"

namespace engine
{

/** The tracks directly under a tree (the EDIT, or a folder track). */
struct TrackListBase : public ValueTreeObjectList<Track>
{
    TrackListBase (Edit& e, const juce::ValueTree& parentTree)
        : ValueTreeObjectList<Track> (parentTree), edit (e) {}

    ~TrackListBase() override  { freeObjects(); }

    bool isSuitableType (const juce::ValueTree& v) const override
    {
        return v.hasType (IDs::TRACK) || v.hasType (IDs::FOLDERTRACK);
    }

    Ptr createNewObject (const juce::ValueTree& v) override
    {
        Track::Ptr t;

        if (v.hasType (IDs::TRACK))
            t = new AudioTrack (edit, v);
        else
            t = new FolderTrack (edit, v);

        t->initialise();
        return t;
    }

    void deleteObject (Ptr t) override
    {
        t->releaseObjects();
    }

    Edit& edit;
};

} // namespace engine
