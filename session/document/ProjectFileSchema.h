#pragma once

// The element and attribute names of the project document that this version
// reads and writes. Anything else found in a document is kept as unknown
// content and written back.

#include <initializer_list>

namespace ProjectFileSchema
{
    using Names = std::initializer_list<const char*>;

    inline constexpr Names rootAttributes { "version", "currentSequence", "routeToMixer", "scaleRoot", "masterDocked",
        "masterColour", "loudnessPreset", "loudnessDialogue", "loudnessShown", "ownFolder", "loudnessFloating",
        "loudnessWindow", "masterFormat", "monitorMode", "monitorDevices", "scaleType", "originalFile" };
    inline constexpr Names rootChildren { "GROUPS", "UI", "CHANNELS", "INSERTS", "LANES", "SEQUENCES", "PLACEMENTS",
        "AUDIOCHANNELS", "AUDIOITEMS", "ITEMFX", "CONTROLLERS", "AUTOMATION", "MARKERS", "VIDEO", "EDIT" };

    // Containers whose own attributes and foreign children are kept.
    inline constexpr Names containers { "GROUPS", "CHANNELS", "INSERTS", "LANES", "SEQUENCES", "PLACEMENTS",
        "AUDIOCHANNELS", "AUDIOITEMS", "CONTROLLERS", "AUTOMATION", "MARKERS" };

    inline constexpr Names group { "name", "colour", "members", "link", "vcaDb", "mute", "bus", "busOutput" };
    inline constexpr Names channel { "name", "instrument", "outputChannels", "control", "port", "controlChannel",
        "midiIn", "enabled", "rackKey", "sample", "rootNote", "mixer", "colour", "track", "sampleRel" };
    inline constexpr Names insert { "name", "colour", "track", "docked", "format" };
    inline constexpr Names lane { "name", "colour", "mute", "solo", "mixer", "monitor", "height", "input",
        "inputChannel", "playChannel", "systemSound", "channels", "parentSend", "video", "bus" };
    inline constexpr Names laneChildren { "SEND" };
    inline constexpr Names send { "kind", "dest", "device", "gain", "muted", "source", "count", "destChannel" };
    inline constexpr Names sequence { "name" };
    inline constexpr Names sequenceChildren { "NOTES", "EVENTS" };
    inline constexpr Names placement { "seq", "lane", "start", "offset", "length", "muted" };
    inline constexpr Names audioChannel { "name", "mixer", "track" };
    inline constexpr Names item { "file", "lane", "channel", "start", "offset", "length", "fadeIn", "fadeOut",
        "fadeInType", "fadeOutType", "edgeVolume", "waveVolume", "knobGain", "muted", "pan", "pitch", "speed",
        "stretch", "channelMode", "invertPhase", "reverse", "locked", "loop", "followTempo", "tempoBpm",
        "snapOffset", "recordedFrom", "lowCut", "highCut", "declick", "fx", "video", "gain", "fileRel" };
    inline constexpr Names itemChildren { "ENVELOPE" };
    inline constexpr Names envelope { "plugin", "param", "name", "visible", "points" };
    inline constexpr Names link { "target", "type", "channel", "number", "device" };
    inline constexpr Names automation { "target", "name", "lane", "start", "length", "muted", "points" };
    inline constexpr Names marker { "start", "end", "name", "colour" };
    inline constexpr Names video { "file", "fps", "startTimecode", "offset", "locked", "sound", "pull", "overlays",
        "audioChannel", "volume", "muted", "duration", "soundFile", "soundChannel", "cutsScanned", "cutsFrom", "fileRel" };
    inline constexpr Names videoChildren { "CUT", "SHOT" };
    inline constexpr Names none {};
}
