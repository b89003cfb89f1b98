#pragma once

// Corvane's room files: one small JSON file per measured room in a folder all
// Corvane instances of the user share, so the instance on the ADR track can
// load the room measured on the production track. Any thread but the audio
// thread (they touch files).

#include "plugins/corvane/dsp/RoomProfile.h"

#include <optional>

namespace corvane::roomfiles
{
/** "Tolva/Corvane/Rooms" in the user's application-data folder (~/.config on
    Linux). */
juce::File standardFolder();

/** A room name as its file's name, without ".json": trimmed, the characters
    " # @ , ; : < > * ^ | ? \ / removed, at most 60 characters. Empty when
    nothing is left. */
juce::String fileNameFor (const juce::String& roomName);

/** The names of the "*.json" files directly in the folder, in natural order
    ignoring case (Room 2 before Room 10). */
juce::StringArray list (const juce::File& folder);

/** The room object of the named file, when it is readable, at most 1 MB and a
    JSON object; nothing otherwise. */
std::optional<juce::var> read (const juce::File& folder, const juce::String& name);

/** Writes `utf8Text` to "<file>.saving", flushes it to disk and renames it
    over the file; a failure leaves the file as it was and no ".saving" behind. */
bool writeSafely (const juce::File& file, const juce::String& utf8Text);

/** True when both names lead to one file on disk (the same device and inode,
    links followed): on a file system that ignores letter case "Room 3.json"
    and "room 3.json" are one file. */
bool isSameFile (const juce::File& a, const juce::File& b);
} // namespace corvane::roomfiles
