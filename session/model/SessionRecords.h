#pragma once

#include "session/model/UnknownContent.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace engine { class AudioTrack; }

/** The records of the program's own project model.

    They are plain values: the Session owns vectors of them, the project file
    and the undo snapshots are written from them, and the Edit's tracks and
    clips are rebuilt from them. A record points at the Edit track it belongs
    to, but never owns it.

    Index conventions shared by every interface of the Session:
    - mixer insert numbers are 1-based: insert N is inserts[N - 1]; 0 is the master;
    - effect targets: 0 (or below) the master plug-in list, 1..n the inserts'
      tracks, 1000 + i the bus of VCA i;
    - routing destinations: -1 unplugged, 0 default output (master), 1..n inserts;
    - controller-lane ids: MIDI CC numbers (128 pitch bend), 1000..1009 for the
      ten plug-in-parameter lanes of a channel;
    - parameters are named by target texts: "omni:" + target, "vca:n:vol",
      "mix:n:vol|pan|px|py", "ch:c:vol", "ch:c:pan", "ch:c:p:<param id>",
      "fx:<effect target>:<plug-in item id>:<param id>", "item:<effect key>:<param id>".

    Paths are kept as the texts the document holds, so that a project made on
    another machine keeps its references even where they do not resolve here.

    Each record that the document stores keeps the content of its element that
    this version does not understand (`unknown`), so that newer files survive a
    load and save. */
struct SessionRecords
{
    static constexpr int firstParameterLaneId = 1000;
    static constexpr int parameterLaneCount = 10;
    static constexpr int vcaEffectTargetBase = 1000;
    static constexpr int maxInserts = 256;

    struct Note
    {
        int note = 60;
        double start = 0.0;     // beats
        double length = 0.25;   // beats
        int velocity = 100;
        float pan = 0.0f;       // -1..1
        float finePitch = 0.0f; // cents
        float release = 0.5f;   // 0..1
        float cutoff = 1.0f;    // 0..1
        float resonance = 0.0f; // 0..1
        bool muted = false;

        bool operator== (const Note&) const = default;
    };

    struct ControllerPoint
    {
        double beat = 0.0;
        int value = 0;
        bool operator== (const ControllerPoint&) const = default;
    };

    using ControllerLaneMap = std::map<int, std::map<int, std::vector<ControllerPoint>>>; // channel -> lane id -> points
    using LaneTargetMap = std::map<int, std::map<int, juce::String>>;                  // channel -> lane id -> target text

    struct Sequence
    {
        juce::String name;
        std::vector<std::vector<Note>> notes;   // index = channel number
        ControllerLaneMap controllerLanes;
        LaneTargetMap laneTargets;
        UnknownContent unknown;

        /** Appends one EVENTS element per non-empty controller lane. */
        void writeControllerEvents (juce::ValueTree& parent) const;
        /** Replaces the lanes and lane targets by the EVENTS children of parent. */
        void readControllerEvents (const juce::ValueTree& parent);
    };

    struct Channel
    {
        juce::String name;
        bool instrument = false;
        juce::String sample;            // sample channel's file path
        int rootNote = 60;
        int mixer = 0;
        juce::Colour colour;
        engine::AudioTrack* track = nullptr;
        int midiIn = 0;                 // 0..16
        bool enabled = true;
        double rackKey = 0.0;
        bool control = false;           // a MIDI-control channel
        int port = 1;                   // 1..16
        int controlChannel = 1;         // 1..16
        std::map<int, int> outputChannels; // instrument output bus -> insert number
        // The channel's fader as set, as Insert::volumeDb and pan are an insert's.
        float volumeDb = 0.0f;
        float pan = 0.0f;
        UnknownContent unknown;
    };

    struct Placement
    {
        int seq = 0;
        int lane = 0;
        double start = 0.0;   // beats
        double offset = 0.0;  // beats into the sequence
        double length = 0.0;  // beats
        bool muted = false;
        UnknownContent unknown;
    };

    struct Send
    {
        int kind = 0;           // 0 another lane, 1 the mixer, 2 a hardware output
        int dest = 0;
        juce::String device;
        float gain = 0.0f;      // dB
        bool muted = false;
        int source = 0;
        int count = 0;
        int destChannel = 0;
        UnknownContent unknown;
    };

    struct Lane
    {
        juce::String name;
        juce::Colour colour;
        bool armed = false;         // not saved
        int input = 0;
        int recordChannel = -1;     // not saved: the lane's own audio channel
        bool mute = false;
        bool solo = false;
        int mixer = 0;
        int monitor = 2;
        int inputChannel = 0;       // 0..2
        int playChannel = -1;
        juce::String systemSound;
        int height = 54;            // 34..300
        int channels = 2;           // 1..64
        bool video = false;
        bool parentSend = true;
        std::vector<Send> sends;
        engine::AudioTrack* bus = nullptr;
        int uid = 0;
        UnknownContent unknown;
    };

    struct Insert
    {
        juce::String name;
        juce::Colour colour;
        engine::AudioTrack* track = nullptr;
        int format = 2;             // 1, 2, 6 or 8 channels
        // The fader as set (the engine's volume plug-in follows it): dB on the
        // fader law, -100 silent; pan -1..1. Saved in the Edit's plug-in state.
        float volumeDb = 0.0f;
        float pan = 0.0f;
        UnknownContent unknown;
    };

    struct AudioChannel
    {
        juce::String name;
        int mixer = 0;
        engine::AudioTrack* track = nullptr;
        UnknownContent unknown;
    };

    struct EnvelopePoint
    {
        double time = 0.0;   // seconds from the moment the item's source would begin
        float value = 0.0f;  // 0..1
        bool operator== (const EnvelopePoint&) const = default;
    };

    struct Envelope
    {
        juce::String plugin;     // item-effect key
        juce::String param;
        juce::String name;
        std::vector<EnvelopePoint> points;
        bool visible = true;
        UnknownContent unknown;
    };

    struct AudioItem
    {
        juce::String file;
        int lane = 0;
        int channel = 0;
        double start = 0.0, offset = 0.0, length = 1.0, fadeIn = 0.0, fadeOut = 0.0; // seconds
        int fadeInType = 1, fadeOutType = 1;   // 1 linear, 2 convex, 3 concave, 4 S-curve
        float knobGain = 0.0f;
        bool muted = false;
        float pan = 0.0f;
        float pitch = 0.0f;
        double speed = 1.0;
        int stretch = 0;
        int channelMode = 0;
        float edgeVolume = 0.0f;
        float waveVolume = 0.0f;
        bool invertPhase = false, reverse = false, locked = false, loop = false, followTempo = false;
        double tempoBpm = 0.0;
        double snapOffset = 0.0;
        juce::String recordedFrom;
        float lowCut = 0.0f, highCut = 0.0f;
        int declick = 0;            // -3..3
        juce::StringArray fx;       // item-effect keys; "!" after the key = bypassed
        std::vector<Envelope> envelopes;
        bool video = false;
        UnknownContent unknown;
        /** This run's identity of the item (0 until asked for; never saved,
            carried by undo snapshots). A copy of an item carries its original's.
            Given on a read (SessionModel::getAudioItemUid), so no edit of the project. */
        mutable int uid = 0;

        double end() const noexcept { return start + length; }
    };

    struct AutomationPoint
    {
        double position = 0.0;  // beats from the clip's start
        double value = 0.0;     // 0..1 (held in single precision)
        bool operator== (const AutomationPoint&) const = default;
    };

    struct AutomationClip
    {
        juce::String target;
        juce::String name;
        int lane = 0;
        double start = 0.0;     // beats
        double length = 16.0;   // beats
        std::vector<AutomationPoint> points;
        bool muted = false;
        UnknownContent unknown;
    };

    struct Marker
    {
        double start = 0.0;     // seconds
        double end = -1.0;      // a region when end > start
        juce::String name;
        juce::Colour colour;    // transparent = no colour
        UnknownContent unknown;

        bool isRegion() const noexcept { return end > start; }
    };

    struct Vca
    {
        juce::String name;
        juce::Colour colour;
        std::vector<int> members;   // insert numbers, ascending
        bool link = true;
        float vcaDb = 0.0f;
        bool mute = false;
        engine::AudioTrack* bus = nullptr;
        int busOutput = 0;
        UnknownContent unknown;
    };

    struct ControllerLink
    {
        juce::String target;
        int type = 0;           // 0 absolute CC, 1 relative encoder, 2 pitch bend
        int channel = 1;        // 1..16
        int number = 0;         // 0..127
        juce::String device;
        UnknownContent unknown;
    };
};

/** The effect key of an item-effect entry: the text before the first "!". */
juce::String itemEffectKey (const juce::String& fxEntry);
bool isItemEffectBypassed (const juce::String& fxEntry);
