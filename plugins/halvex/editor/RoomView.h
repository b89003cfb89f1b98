#pragma once

// The room picture and the sound-ring animation that it and the plan share:
// onsets from the processor (and steady input) start rings that spread and
// fade with the decay; the latest onsets' flash lights the reflection paths.
// The editor's timer steps it. Message thread.

#include "plugins/halvex/HalvexProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace halvex
{
class RoomView : public juce::Component
{
public:
    struct Ring { float age, strength; };

    explicit RoomView (HalvexProcessor&);

    /** One animation step of dt seconds (0 .. 0.1): new rings, ageing, spent rings dropped, the flash and wet level eased. */
    void advance (float dt);

    /** Where the room's surfaces, the source and the listener fall on screen. */
    struct Projection
    {
        float fw, fh, cx, by, vx, vy, kd, sheetHalfWidth, sizeFraction, q;
        float sourceX, sourceDepth, listenerX, listenerDepth, sourceScale, listenerScale;
        juce::Point<float> sourcePoint, listenerPoint;

        /** A point at lateral u (-1 .. 1), height v (a fraction of the room height) and depth z (0 near, 1 far). */
        juce::Point<float> at (float u, float v, float z) const noexcept;
    };
    Projection project() const;

    /** The caption: type, size and walls (unless a plate) and decay. */
    juce::String caption() const;

    void paint (juce::Graphics&) override;

    const std::vector<Ring>& getRings() const noexcept { return rings; }
    float getFlash() const noexcept { return flash; }

    static constexpr size_t maxRings = 40;

private:
    /** The time scale of a ring's fade: the decay, or next to forever while frozen. */
    float ringTime() const;

    HalvexProcessor& processor;
    std::vector<Ring> rings;
    int seenOnsets = 0;
    float flash = 0.0f, sinceLastRing = 0.0f, wetSmoothed = 1.0f;
};
} // namespace halvex
