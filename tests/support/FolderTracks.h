#pragma once

// A folder track the way the workstation gets one: as a FOLDERTRACK element of
// the Edit's tree (a project that holds folders, an undo that brings one back),
// which the Edit follows by making the track. Nothing of the workstation makes
// an empty folder through a call of the Edit's own.

#include "engine/model/Edit.h"
#include "engine/model/Identifiers.h"
#include "engine/model/Track.h"

namespace testsupport
{
/** A new empty folder with a fresh id after the Edit's last track, or null
    when the Edit did not make a track of it. */
inline engine::FolderTrack::Ptr appendFolderTrack (engine::Edit& edit, const juce::String& name = "Folder")
{
    auto folder = engine::Track::createState (engine::IDs::FOLDERTRACK, name);
    edit.createNewItemID().writeID (folder, nullptr);
    edit.state.appendChild (folder, nullptr);
    return dynamic_cast<engine::FolderTrack*> (edit.findTrackForID (engine::EditItemID::fromID (folder)));
}
} // namespace testsupport
