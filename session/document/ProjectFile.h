#pragma once

#include "session/model/SessionModel.h"
#include "session/model/WindowLayout.h"

#include <functional>

/** The project document: the `TOLVA_PROJECT` tree that a `.tlv` file holds.

    The document stores the program's own model, the window layout in the
    places it has always had (root and INSERT attributes, the UI element) and,
    as its last child, the Edit's state tree (`EDIT`) unchanged. Each element is
    read and written by its descriptor table (ProjectFileSchema.h). This codec
    works on a SessionModel and a WindowLayout and reaches the Edit only through
    the small seams below (track references and live item-effect states), so the
    whole format is tested without an engine; the Session supplies the real
    seams. Message thread. */
namespace ProjectFile
{
    inline const juce::Identifier rootType { "TOLVA_PROJECT" };
    inline const juce::Identifier editType { "EDIT" };

    /** Track references in the document are the tracks' item-id texts. */
    struct TrackDirectory
    {
        std::function<juce::String (const engine::AudioTrack*)> idOf;   // "" for none
        std::function<engine::AudioTrack* (const juce::String&)> find;   // nullptr for no match
    };

    struct WriteContext
    {
        TrackDirectory tracks;
        /** The current state of the live plug-in of an item-effect key, after it
            wrote its state into its tree; an invalid tree when none is live. */
        std::function<juce::ValueTree (const juce::String& key)> liveItemEffectState;
        /** The Edit's state tree; copied deeply as the last child. */
        juce::ValueTree editState;
    };

    struct ReadContext
    {
        TrackDirectory tracks;
        /** After each channel was read (sampler replacement, arpeggiator). */
        std::function<void (int channelIndex)> channelRead;
        /** After the controller links were read (the controller table). */
        std::function<void()> controllerLinksRead;
    };

    juce::ValueTree build (const SessionModel&, const WindowLayout&, const WriteContext&);

    /** Fills a model whose channel, insert, lane, sequence, placement, audio
        channel, item and automation lists are empty, and the window layout.
        False, with the model filled up to that point, when a CHANNEL names a
        track the Edit lacks. */
    bool read (SessionModel&, WindowLayout&, const juce::ValueTree& project, const ReadContext&);

    /** True for a tree that can be opened: the right root and an EDIT child. */
    bool isLoadable (const juce::ValueTree& project);

    // The element forms that undo snapshots share with the document.
    juce::ValueTree createAudioItemTree (const SessionRecords::AudioItem&);
    SessionRecords::AudioItem readAudioItemTree (const juce::ValueTree&);
    juce::ValueTree createAutomationClipTree (const SessionRecords::AutomationClip&);
    SessionRecords::AutomationClip readAutomationClipTree (const juce::ValueTree&);
    juce::ValueTree createMarkerListTree (const std::vector<SessionRecords::Marker>&);
    std::vector<SessionRecords::Marker> readMarkerListTree (const juce::ValueTree&);
    /** A SEQUENCE with its NOTES and EVENTS. `notesText` spells one channel's
        note list when given (the snapshots' cache); it is encodeNoteList otherwise. */
    juce::ValueTree createSequenceTree (const SessionRecords::Sequence&,
                                        const std::function<juce::String (size_t channel)>& notesText = {});
    /** Its note lists sized to the channels; notes of channels beyond them are dropped. */
    SessionRecords::Sequence readSequenceTree (const juce::ValueTree&, size_t channelCount);
    /** A lane's SEND children. */
    void appendSendTrees (const SessionRecords::Lane&, juce::ValueTree& laneTree);
    void readSendTrees (SessionRecords::Lane&, const juce::ValueTree& laneTree);

    juce::ValueTree createVideoTree (const VideoLink&);
    VideoLink readVideoTree (const juce::ValueTree&);   // an invalid tree gives the defaults
}
