#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include "engine/hosting/PluginIdentifiers.h"

// The element and attribute names of the EDIT tree; those a plug-in's state uses
// (and the shared id, name and type) are in engine/hosting/PluginIdentifiers.h.
// FORMAT.md describes the layout; these names are part of the saved project
// format, so they never change.
namespace engine::IDs
{
#define ENGINE_DECLARE_ID(name) inline const juce::Identifier name { #name };

    // Elements
    ENGINE_DECLARE_ID (EDIT)
    ENGINE_DECLARE_ID (TEMPOSEQUENCE)
    ENGINE_DECLARE_ID (TEMPO)
    ENGINE_DECLARE_ID (TIMESIG)
    ENGINE_DECLARE_ID (MASTERPLUGINS)
    ENGINE_DECLARE_ID (MARKERS)
    ENGINE_DECLARE_ID (MARKER)
    ENGINE_DECLARE_ID (TRACK)
    ENGINE_DECLARE_ID (FOLDERTRACK)
    ENGINE_DECLARE_ID (AUDIOCLIP)
    ENGINE_DECLARE_ID (MIDICLIP)
    ENGINE_DECLARE_ID (SEQUENCE)
    ENGINE_DECLARE_ID (NOTE)
    ENGINE_DECLARE_ID (CONTROL)

    // Common attributes
    ENGINE_DECLARE_ID (colour)
    ENGINE_DECLARE_ID (mute)
    ENGINE_DECLARE_ID (solo)

    // EDIT
    ENGINE_DECLARE_ID (formatVersion)
    ENGINE_DECLARE_ID (projectID)
    ENGINE_DECLARE_ID (clickEnabled)
    ENGINE_DECLARE_ID (clickAccent)
    ENGINE_DECLARE_ID (clickRecordingOnly)
    ENGINE_DECLARE_ID (clickGain)
    ENGINE_DECLARE_ID (timecodeOffset)
    ENGINE_DECLARE_ID (timecodeFps)

    // Tempo
    ENGINE_DECLARE_ID (startBeat)
    ENGINE_DECLARE_ID (bpm)
    ENGINE_DECLARE_ID (curve)
    ENGINE_DECLARE_ID (numerator)
    ENGINE_DECLARE_ID (denominator)

    // Markers
    ENGINE_DECLARE_ID (time)

    // Tracks
    ENGINE_DECLARE_ID (output)

    // Clips
    ENGINE_DECLARE_ID (start)
    ENGINE_DECLARE_ID (length)
    ENGINE_DECLARE_ID (offset)
    ENGINE_DECLARE_ID (source)
    ENGINE_DECLARE_ID (fadeIn)
    ENGINE_DECLARE_ID (fadeOut)
    ENGINE_DECLARE_ID (fadeInType)
    ENGINE_DECLARE_ID (fadeOutType)
    ENGINE_DECLARE_ID (speed)
    ENGINE_DECLARE_ID (pitch)
    ENGINE_DECLARE_ID (stretchMode)
    ENGINE_DECLARE_ID (loopStart)
    ENGINE_DECLARE_ID (loopLength)
    ENGINE_DECLARE_ID (resampleQuality)
    ENGINE_DECLARE_ID (usesProxy)
    ENGINE_DECLARE_ID (channel)

    // MIDI
    ENGINE_DECLARE_ID (p)
    ENGINE_DECLARE_ID (b)
    ENGINE_DECLARE_ID (l)
    ENGINE_DECLARE_ID (val)

#undef ENGINE_DECLARE_ID
}
