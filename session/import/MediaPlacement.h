#pragma once

#include <juce_core/juce_core.h>

#include <set>

class Session;

/** Where an imported media file is to live: in place, or as a copy in the
    project's own folder ("Audio", "Samples" or "Video") under a name that
    collides with nothing on disk and nothing kept for the same batch. */
namespace MediaPlacement
{
    enum Kind { audio = 0, sample = 1, video = 2 };

    /** The decision alone. `projectFolder` is empty when the project has no
        folder of its own; `copy` is the setting for this kind. The returned
        file is added to `reserved` when one is given. Changes nothing on disk. */
    juce::File place (const juce::File& projectFolder, const juce::File& file, int kind, bool copy,
                      std::set<juce::File>* reserved);
}

/** The decision for a Session: its own folder, and the settings
    "import.copyAudio" (default on) and "import.copyVideo" (default off). */
juce::File placeForImport (const Session&, const juce::File& file, int kind, std::set<juce::File>* reserved);
