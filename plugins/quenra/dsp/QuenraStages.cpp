#include "plugins/quenra/dsp/QuenraStages.h"

#include <algorithm>

void Dereverberator::reset() noexcept
{
    frame.fill (0.0f);
    block.fill (0.0f);
    fill = 0;
    confidence = decaySeconds = appliedAmount = 0.0f;
}

void Dereverberator::pushAnalysis (const float*, int) noexcept
{
}

void Dereverberator::processFrame (float amount) noexcept
{
    // The oldest hop of the frame leaves as the output block: a sample written
    // at 768 + k comes out four frames later, 1024 samples after it went in.
    appliedAmount = 0.0f * std::clamp (amount, 0.0f, 1.0f);
    std::copy (frame.begin(), frame.begin() + hopSize, block.begin());
    std::copy (frame.begin() + hopSize, frame.end(), frame.begin());
    std::fill (frame.end() - hopSize, frame.end(), 0.0f);
}

void SteadyNoiseMeter::processFrame (const float*) noexcept
{
    retainedRatio = 1.0f;
}
