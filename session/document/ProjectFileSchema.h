#pragma once

// The descriptor tables of the project document: every element that holds a
// record, and every attribute of it this version reads and writes. Anything
// else found in a document is kept as unknown content and written back.
// Add to the tables; never rename an attribute.

#include "session/document/ProjectFileFields.h"
#include "session/model/WindowLayout.h"

namespace ProjectFileSchema
{
    using Names = UnknownContent::Names;
    template <typename R> using Table = ProjectFileFields::Table<R>;

    /** The root's attributes come from the model and from the window layout. */
    struct ProjectLevel
    {
        SessionModel* model;
        WindowLayout* layout;
    };

    /** An INSERT element: the insert's record and its docked flag from the window layout. */
    struct InsertEntry
    {
        SessionRecords::Insert* insert;
        bool docked = false;
    };

    /** A NOTES child of a SEQUENCE: one channel's notes, encoded (encodeNoteList). */
    struct NoteList
    {
        int channel = -1;
        juce::String data;
    };

    /** An EVENTS child of a SEQUENCE: one controller lane of a channel and what it drives. */
    struct ControllerEvents
    {
        int channel = 0;
        int controller = 0;
        std::vector<SessionRecords::ControllerPoint> points;
        std::optional<juce::String> target;
    };

    /** A CUT child of the VIDEO element: a scene cut found in the video. */
    struct Cut
    {
        double time = 0.0;
    };

    /** A SHOT child of the VIDEO element: the name given to the shot after a cut. */
    struct Shot
    {
        int index = 0;
        juce::String name;
    };

    /** The root's children in the order they are written (EDIT last). */
    inline const Names rootChildren { "GROUPS", "UI", "CHANNELS", "INSERTS", "LANES", "SEQUENCES", "PLACEMENTS",
        "AUDIOCHANNELS", "AUDIOITEMS", "ITEMFX", "CONTROLLERS", "AUTOMATION", "MARKERS", "VIDEO", "EDIT" };

    const Table<ProjectLevel>& project();
    const Table<SessionRecords::Vca>& group();
    const Table<SessionRecords::Channel>& channel();
    const Table<InsertEntry>& insert();
    const Table<SessionRecords::Lane>& lane();
    const Table<SessionRecords::Send>& send();
    const Table<SessionRecords::Sequence>& sequence();
    const Table<SessionRecords::Placement>& placement();
    const Table<SessionRecords::AudioChannel>& audioChannel();
    const Table<SessionRecords::AudioItem>& item();
    const Table<SessionRecords::Envelope>& envelope();
    const Table<SessionRecords::ControllerLink>& link();
    const Table<SessionRecords::AutomationClip>& automation();
    const Table<SessionRecords::Marker>& marker();
    const Table<VideoLink>& video();
    const Table<NoteList>& notes();
    const Table<ControllerEvents>& events();
    const Table<Cut>& cut();
    const Table<Shot>& shot();
}
