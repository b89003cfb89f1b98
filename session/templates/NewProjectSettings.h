#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <utility>

/** The user's choices for new projects, read from the settings store each
    time a project is made, with their bounds applied. */
struct NewProjectSettings
{
    int tracks = 8;                  // 1..64
    double fps = 25.0;               // not bounded
    int loudnessPreset = 0;          // 0..presets - 1
    double tempo = 120.0;            // 20..300
    juce::String timeSignatureText { "4/4" };
    bool loop = false;

    /** A setting by key, or the given default when the store lacks it. */
    using Reader = std::function<juce::var (const juce::String& key, const juce::var& defaultValue)>;

    /** Reads "project.tracks", "project.fps", "project.loudness",
        "project.tempo", "project.timeSig" and "project.loop". */
    static NewProjectSettings read (const Reader&, int loudnessPresetCount);

    /** The time signature to apply: only two positive whole numbers around the
        first slash that are not 4/4. */
    std::optional<std::pair<int, int>> timeSignatureToApply() const;
};
