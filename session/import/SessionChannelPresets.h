#pragma once

#include "session/import/ChannelPreset.h"

class Session;

/** Writes one channel as a preset; empty on success, else the reason. The
    project is not changed. */
juce::String saveChannelPreset (Session&, int channel, const juce::File& destination);

/** Makes a new last channel from a preset; empty on success, else the reason.
    Sample channels are made here; MIDI-control and instrument channels need
    the Session's adding operations for those kinds. */
juce::String loadChannelPreset (Session&, const juce::File& preset);
