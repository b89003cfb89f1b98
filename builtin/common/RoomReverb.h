#pragma once

// The built-in instruments' reverb: juce::Reverb with two things of our own.
//
// Its dry gain is what it says. juce::Reverb doubles the dry level it is given
// (and triples the wet one), so passing it the dry factor an instrument wants
// would raise the dry sound by 6 dB as soon as the reverb is switched on. The
// wet level is handed through as juce::Reverb reads it, since the instruments'
// room sounds are voiced on that scale.
//
// It sleeps once nothing is left to ring: after the input has stayed below
// -120 dBFS and the tail has fallen to juce::Reverb's own rounding noise (below
// -100 dBFS at the instruments' usual wet levels) for longer than the reverb's
// delays reach. Asleep, a block costs a scan of its input and the dry gain; the
// first sounding block wakes it with empty delay lines, so an instrument with
// no note costs nothing for its room.
//
// Audio thread, except prepare (while nothing renders).

#include <juce_audio_basics/juce_audio_basics.h>

namespace builtin
{

class RoomReverb
{
public:
    struct Settings
    {
        float roomSize = 0.5f, damping = 0.5f;
        float wetLevel = 0.0f;    // juce::Reverb's own wet level (it scales it by 3)
        float dryGain = 1.0f;     // the gain of the dry sound with the reverb on
        float width = 1.0f;

        bool operator== (const Settings& o) const noexcept
        {
            return roomSize == o.roomSize && damping == o.damping && wetLevel == o.wetLevel && dryGain == o.dryGain && width == o.width;
        }
        bool operator!= (const Settings& o) const noexcept  { return ! operator== (o); }
    };

    /** An input below this counts as silence. */
    static constexpr float quietLevel = 1.0e-6f;

    RoomReverb();

    /** Message thread, while nothing renders: sizes the delay lines; empties them. */
    void prepare (double sampleRate);

    /** Empties the tail; the dry gain stands at the settings at once (nothing
        sounds after a reset). */
    void reset() noexcept;

    /** Empties the tail for a reverb switched on while the dry sound went past
        it at unity gain: the dry gain ramps from unity to the settings. */
    void switchOn() noexcept;

    /** New settings; the gains ramp to them over 10 ms. */
    void setSettings (const Settings&) noexcept;
    const Settings& getSettings() const noexcept    { return settings; }

    /** In place; `right` null processes one channel. */
    void process (float* left, float* right, int numSamples) noexcept;

    bool isAsleep() const noexcept                  { return asleep; }

private:
    void wake() noexcept;
    static juce::Reverb::Parameters toJuce (const Settings&) noexcept;
    static bool quiet (const float* data, int n, float level) noexcept;
    float tailFloor() const noexcept;

    juce::Reverb reverb;
    Settings settings;
    double sampleRate = 44100.0;
    float appliedDry = 1.0f;    // the dry gain of the last sample out
    bool afterReset = true;     // no block since a reset: the dry gain starts at the settings
    int quietSamples = 0, sleepAfter = 1;
    bool asleep = false;
};

} // namespace builtin
