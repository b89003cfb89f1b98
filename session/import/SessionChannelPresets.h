#pragma once

#include "session/import/ChannelPreset.h"

class Session;

/** Writes one channel as a preset; empty on success, else the reason. The
    project is not changed. */
juce::String saveChannelPreset (Session&, int channel, const juce::File& destination);

/** Makes a new last channel from a preset through the channels' adding call
    for its kind (a sample, a built-in instrument, an outside instrument known
    to the plug-in list, a MIDI-control channel on the preset's port and MIDI
    channel), then gives it the preset's plug-in state, name, colour, level and
    pan; empty on success, else the reason. */
juce::String loadChannelPreset (Session&, const juce::File& preset);
