#pragma once

// Rivlet's whole signal path over one block: two delay lines (one for each
// side) read at a time that crossfades to a new one, the repeats through their
// low and high cuts back into the lines (straight or ping-pong), the repeats
// ducked by the input, width, the dry/wet mix and the output gain. The
// processor reads its parameters into a Settings and hands the block over.
//
// prepare allocates the lines (message thread); process runs on the audio
// thread and allocates nothing.

#include "dsp/ParameterSmoother.h"
#include "dsp/ProcessSpec.h"
#include "plugins/rivlet/dsp/RivletDelayLine.h"
#include "plugins/rivlet/dsp/RivletDucking.h"

#include <array>
#include <limits>

namespace rivlet
{
class StereoDelay
{
public:
    /** The controls in their own units, as the parameters hold them. */
    struct Settings
    {
        double delayMs = 500.0;   // the time now (a note value already turned into ms)
        float feedbackPercent = 0.0f, mixPercent = 50.0f, outputDb = 0.0f, widthPercent = 100.0f;
        float duckPercent = 0.0f, duckReleaseMs = 250.0f;
        float lowCutHz = 20.0f, highCutHz = 20000.0f;
        bool lowCutOn = false, highCutOn = false, pingPong = false;
    };

    /** The largest magnitudes of a block and the ducking's gain at its end. */
    struct Result
    {
        float inputPeak = 0.0f, outputPeak = 0.0f, duckGain = 1.0f;
    };

    /** Room for 6 s at the rate; every ramp, line, filter and the ducking
        start again, the ramps at `settings`. Message thread. */
    void prepare (const tolva::dsp::ProcessSpec& spec, const Settings& settings);

    /** Starts everything again as prepare left it. Message thread. */
    void reset (const Settings& settings);

    /** One block. `inR` may be `inL` (one input); `outR` null folds to mono in
        `outL`; `inputScale` scales the input before everything (the level one
        input spread over two outputs keeps). The outputs may be the inputs.
        Audio thread. */
    Result process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, float inputScale,
                    const Settings& settings) noexcept;

private:
    void setSmootherTargets (const Settings&) noexcept;
    double targetDelaySamples (const Settings&) const noexcept;

    double sampleRate = 48000.0;
    std::array<DelayLine, 2> lines; // 0 feeds the left side, 1 the right
    double currentDelay = 0.0, targetDelay = 0.0;
    float crossfadeProgress = 1.0f;
    int crossfadeLength = 1;

    using Smoother = tolva::dsp::BasicParameterSmoother<float>;
    Smoother feedbackGain, dryGain, wetGain, outputGain, widthGain;

    float duckEnvelope = 0.0f, duckGain = 1.0f;
    Ducking::Ends duckingEnds = Ducking::findEnds();
    float cachedLowCut = -1.0f, cachedHighCut = -1.0f;
    // Worked out again only when the rate or their setting moves (NaN: not yet).
    float attackCoefficient = 0.0f, smoothingCoefficient = 0.0f;
    float cachedReleaseMs = std::numeric_limits<float>::quiet_NaN(), releaseCoefficient = 0.0f;
    float cachedOutputDb = std::numeric_limits<float>::quiet_NaN(), outputLinear = 1.0f;
};
} // namespace rivlet
