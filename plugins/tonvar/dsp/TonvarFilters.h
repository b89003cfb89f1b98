#pragma once

// Tonvar's zero-latency equaliser, which runs the trapezoidal state-variable
// stages of its band design (TonvarBandDesign.h) on the signal.

#include "plugins/tonvar/dsp/TonvarBandDesign.h"
#include "dsp/ParameterSmoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace tonvar
{
struct AheadCoefficients;

/** The zero-latency equaliser: each band's frequency, Q and gain glide over
    50 ms, a band switched on or off fades over 20 ms, and a change of shape or
    slope waits until the band has faded out and settled. Audio thread, apart
    from prepare. */
class ZeroLatencyBands
{
public:
    ZeroLatencyBands();
    ~ZeroLatencyBands();

    /** Sets the glide and fade times for the rate and starts every band at the
        settings given. */
    void prepare (double sampleRate, const Bands&, double gainScale);

    /** The settings the bands glide (or fade) towards from now on. */
    void setTargets (const Bands&, double gainScale);

    /** Filters the channels (at most two) in place, the float output then
        times `gain` (as a multiply after this call would give it, without a
        pass of its own over the block). */
    void process (float* const* channels, int numChannels, int numSamples, float gain = 1.0f) noexcept;

    /** While another path makes the sound: the glides move on by the block
        (the bands designed as they move), a change of shape or slope is
        taken at once and every band stands at its on or off state. */
    void skip (int numSamples) noexcept;

    /** Forgets the filters' memory (the signal), not the settings. */
    void clear() noexcept;

    /** How a long stretch goes through several stages: one sample through
        all of them after the other, skewed (each stage a few samples behind
        the one before, so that they overlap; the same output to the bit),
        or looking ahead (each stage's states worked four samples at a time,
        two samples of both channels to an AVX2 register: the same filter,
        its float output the same but for a rare rounding of the last bit).
        The last runs where the processor has AVX2, the skewed one elsewhere. */
    enum class Passes { perSample, skewed, ahead };
    static bool hasAvx2Build() noexcept;
    /** For the tests and the bench that compare the ways (looking ahead
        only where the processor has AVX2). */
    void usePasses (Passes) noexcept;

private:
    struct Band
    {
        tolva::dsp::BasicParameterSmoother<double, tolva::dsp::Ramp::multiplicative> frequency, q;
        tolva::dsp::ParameterSmoother gain; // effective dB
        int type = bell, slope = 0;
        double mix = 1.0;
        bool onTarget = true;
        int pendingType = -1, pendingSlope = -1;
        int settle = 0;
        std::array<BandSettings::SvfStage, 4> stages {};
        int numStages = 1;
        // Its stages as designed pass the signal through unchanged (a bell or
        // shelf at 0 dB): the band is left out, whatever its states hold.
        bool passesThrough = false;
        // Left out since it last ran, its states cleared once.
        bool resting = false;
        // Per stage its two integrator states, each for both channels side by
        // side, so one vector operation steps a stage for the stereo pair.
        alignas (16) double state[4][2][2] {};

        Band();
        void clearStates() { std::fill (&state[0][0][0], &state[0][0][0] + 16, 0.0); }
        // Takes the shape (type, slope) that waited for the band to be out of
        // the signal; false when none waited.
        bool takePendingShape()
        {
            if (pendingType < 0 && pendingSlope < 0)
                return false;
            if (pendingType >= 0)
                type = pendingType;
            if (pendingSlope >= 0)
                slope = pendingSlope;
            pendingType = pendingSlope = -1;
            return true;
        }
        void redesign (double sampleRate);
    };

    void setTargets (const Bands&, double gainScale, bool reset);
    /** True while no band glides, fades, settles or waits for a change. */
    bool standsStill() const noexcept;
    void processStill (float* const* channels, int numChannels, int numSamples, float gain) noexcept;
    static void rest (Band&) noexcept;

    std::array<Band, numBands> bands;
    Passes passes = hasAvx2Build() ? Passes::ahead : Passes::skewed;
    // The look-ahead passes' coefficients, kept while the bands stand still.
    std::unique_ptr<AheadCoefficients> aheadCoefficients;
    double sampleRate = 48000.0;
    double mixIncrement = 1.0 / (0.02 * 48000.0);
    int settleLength = (int) (0.04 * 48000.0);
};
} // namespace tonvar
