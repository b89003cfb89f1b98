#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

/** What the user has selected in the open project; not saved. Message thread. */
struct SessionSelection
{
    int selectedChannel = 0;
    /** The channel last chosen to take the MIDI controls, -1 for none. */
    int lastSelectedMidiControlChannel = -1;
};

/** What Play plays: the current Sequence's pattern, looped (SEQ), or the
    arrangement (TRACKS). */
enum class PlayMode { pattern = 0, arrangement = 1 };

/** How the project plays in this run; not saved. Message thread. */
struct PlaybackState
{
    PlayMode playMode = PlayMode::arrangement;
    bool loopRangeSet = false;
    double loopRangeStart = 0.0, loopRangeEnd = 16.0;  // beats
    /** Set through Session::setLoopEnabled, which also sets the transport. */
    bool loopEnabled = false;
    /** Where the last play started (seconds), -1 when stopped. */
    double playbackStart = -1.0;

    std::map<juce::String, int> declickCounts;
    juce::String videoSoundSignature;
    /** Stops a running preview; empty when none runs. */
    std::function<void()> previewStopper;
};
