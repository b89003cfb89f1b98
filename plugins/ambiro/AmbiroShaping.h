#pragma once

// From a room's recorded response and the shaping settings to the response
// the convolution engines play: channel layout, rate and size, clean-up, top
// end, damping per band, early/tail balance, mono rooms made stereo and the
// decay-time change. The worker thread "Ambiro room" (or prepareToPlay's
// thread) runs it; it allocates freely, never on the audio thread.

#include "plugins/ambiro/dsp/AmbiroAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace ambiro
{
struct UserIR;
}

/** What a build is made from; two equal records build the same response. */
struct IrSettings
{
    juce::String roomId;
    // A user room's samples as the instance holds them: two rooms of one name
    // (from two projects, or a file replaced) are two different records.
    std::shared_ptr<const ambiro::UserIR> userRoom;
    double size = 1.0;
    double decayTarget = 0.0; // seconds; 0 keeps the room's own decay
    double dampLow = 0.0, dampMid = 0.0, dampHigh = 0.0;
    double crossoverLow = 300.0, crossoverHigh = 2500.0;
    double splitMs = 80.0;
    int part = 0; // 0 whole room, 1 early part only, 2 tail only
    double distance = 0.5;
    double cross = 1.0;
    bool mono = false, clean = true, rebuild = true;
    double sampleRate = 0.0;

    bool operator== (const IrSettings& o) const noexcept
    {
        return roomId == o.roomId && userRoom == o.userRoom && size == o.size && decayTarget == o.decayTarget && dampLow == o.dampLow
            && dampMid == o.dampMid && dampHigh == o.dampHigh && crossoverLow == o.crossoverLow
            && crossoverHigh == o.crossoverHigh && splitMs == o.splitMs && part == o.part && distance == o.distance
            && cross == o.cross && mono == o.mono && clean == o.clean && rebuild == o.rebuild
            && sampleRate == o.sampleRate;
    }
    bool operator!= (const IrSettings& o) const noexcept { return ! (*this == o); }
};

namespace ambiro
{
/** Asked between the steps of a build; true abandons it (the processor's
    destruction must not wait for a long build). */
using ShouldStop = std::function<bool()>;

/** The shaped response (two or four channels at the host rate), or a buffer
    of no channels when `shouldStop` abandoned the build. Fills `info` when
    given. */
juce::AudioBuffer<float> shapeImpulse (Channels room, double roomRate, double sourceRate, double hostRate,
                                       const IrSettings& settings, int seed, Info* info,
                                       const ShouldStop& shouldStop = {});

/** The seed of a room's noise: the 31-hash of its id XOR 0x5bd1e995. */
int roomSeed (const juce::String& roomId);
} // namespace ambiro
