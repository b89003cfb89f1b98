#pragma once

#include "session/document/ProjectFile.h"

#include <map>

class Session;

namespace engine
{
    class AudioTrack;
}

/** The Session's project document: building the TOLVA_PROJECT tree from the
    Session and reading one into it, the three ways of storing it as a file
    (plain Save, Save as, the autosave copy) and the tree forms of single
    records that undo snapshots share with the file.

    The descriptor tables and the codec are ProjectFile's (session/document/);
    this part adds what only a live Session has: the Edit's plug-in states, the
    tracks that records point at, the item effects made in this run and the
    repairs run while a channel is read.

    Every save goes through "<file name>.saving" beside the target and then
    replaces it in one step: a failure leaves the old file as it was, and the
    Session unchanged. It holds no state of its own beyond the Session it
    belongs to. Message thread. */
class ProjectDocument
{
public:
    explicit ProjectDocument (Session&);

    /** The whole TOLVA_PROJECT tree; the Edit first writes every plug-in's
        state into its tree, or only the changed ones. */
    juce::ValueTree buildProjectTree (bool everyPluginState);
    /** Fills the Session's model from a document whose EDIT made its Edit. */
    bool readProjectTree (const juce::ValueTree& projectTree);

    struct SaveOptions
    {
        /** After a good write the Session takes the file (and own-folder flag,
            relocated media) as its own and is no longer modified. */
        bool adopt = false;
        /** No audio items, no video file, not an own-folder project (templates). */
        bool withoutMedia = false;
        /** Old full path of a media file -> where the caller copied it. */
        std::map<juce::File, juce::File> relocated;
        /** -1 keeps the Session's flag; 1 an own-folder project; else not. */
        int ownFolder = -1;
    };

    /** Plain Save; empty on success, else "Could not write the project." or
        "Could not save to " and the target's path. Creates no folder. */
    juce::String saveToFile (const juce::File& target);
    /** Save as, own-folder projects and templates; creates the target's folder. */
    juce::String saveProject (const juce::File& target, const SaveOptions& options);
    /** A copy of the project for crash recovery; leaves the project file and
        modified flag alone. Empty on success, else "Could not write " and the path. */
    juce::String writeAutosaveCopy (const juce::File& target);

    // The tree forms of single records, shared with the undo snapshots.
    juce::ValueTree createAudioItemTree (const SessionRecords::AudioItem& item) const;
    SessionRecords::AudioItem readAudioItemTree (const juce::ValueTree&) const;
    juce::ValueTree createAutomationClipTree (const SessionRecords::AutomationClip&) const;
    SessionRecords::AutomationClip readAutomationClipTree (const juce::ValueTree&) const;
    /** The markers of the Session's model as a tree, and back into it. */
    juce::ValueTree createMarkerListTree() const;
    void readMarkerListTree (const juce::ValueTree&);

    /** How records name the Session's tracks in the document (their item ids). */
    ProjectFile::TrackDirectory getTrackDirectory() const;
    engine::AudioTrack* findTrackByIdText (const juce::String&) const;

private:
    Session& session;

    JUCE_DECLARE_NON_COPYABLE (ProjectDocument)
};
