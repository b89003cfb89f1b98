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
}
