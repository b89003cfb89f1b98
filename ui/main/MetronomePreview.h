#pragma once

// Plays the metronome's current click once, as the metronome menu does when a
// sound is chosen: through a sound player of its own that is attached to the
// audio device manager as an extra callback on first use.
//
// The player is detached from the device manager before it goes (in the
// destructor, whatever owns the preview and however it shuts down), so the
// audio thread never calls a player that no longer exists. The device manager
// must outlive the preview. Message thread.

#include <juce_audio_utils/juce_audio_utils.h>

class Session;

class MetronomePreview final
{
public:
    explicit MetronomePreview (juce::AudioDeviceManager&);
    ~MetronomePreview();

    // Plays the Session's click (its own file, the engine's click or the
    // rendered sound) at the metronome's level; nothing at -59.9 dB or below,
    // nor for a sound that cannot be read. True when something plays.
    bool play (Session&);

    // Whether the player is attached to the device manager now.
    bool isAttached() const noexcept { return attached; }

private:
    juce::AudioDeviceManager& deviceManager;
    juce::SoundPlayer player;
    bool attached = false;

    JUCE_DECLARE_NON_COPYABLE (MetronomePreview)
};
