/*
 * Hands MediaPlacement::place the session's part of the decision: the copy setting for the kind
 * (off by default for video, on otherwise) and an empty folder unless isOwnFolderProject holds.
 */
#include "session/import/MediaPlacement.h"

#include "session/Session.h"

juce::File placeForImport (const Session& session, const juce::File& file, int kind, std::set<juce::File>* reserved)
{
    auto& env = SessionEnvironment::current();
    const bool copy = kind == MediaPlacement::video ? (bool) env.get ("import.copyVideo", false)
                                                    : (bool) env.get ("import.copyAudio", true);
    const auto folder = session.isOwnFolderProject() ? session.getProjectFolder() : juce::File();
    return MediaPlacement::place (folder, file, kind, copy, reserved);
}
