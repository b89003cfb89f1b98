/*
 * Each setter designs a second-order section with the shared formulas and hands it to
 * setCoefficients, after heldFrequency has brought the frequency into the range those formulas can
 * use.
 */
#include "plugins/patrel/dsp/PatrelFilters.h"

#include <algorithm>
#include <cmath>

namespace patrel
{
namespace
{
using Design = tolva::dsp::BiquadCoefficients;
}

double heldFrequency (double sampleRate, double frequency) noexcept
{
    // The inner max keeps the upper bound from falling below 10, which std::clamp needs. At 48000
    // Hz the range is 10 to 23520 Hz, so a corner of 26000 becomes 23520.
    return std::clamp (frequency, 10.0, std::max (10.0, 0.49 * sampleRate));
}

void ModuleFilter::setLowPass (double fs, double f, double q) noexcept
{
    setCoefficients (Design::lowPass (fs, heldFrequency (fs, f), q));
}

void ModuleFilter::setHighPass (double fs, double f, double q) noexcept
{
    setCoefficients (Design::highPass (fs, heldFrequency (fs, f), q));
}

void ModuleFilter::setBandPass (double fs, double f, double q) noexcept
{
    setCoefficients (Design::bandPass (fs, heldFrequency (fs, f), q));
}

void ModuleFilter::setPeak (double fs, double f, double gainDb, double q) noexcept
{
    setCoefficients (Design::peaking (fs, heldFrequency (fs, f), q, gainDb));
}

void ModuleFilter::setHighShelf (double fs, double f, double gainDb) noexcept
{
    setCoefficients (Design::highShelfSlope (fs, heldFrequency (fs, f), 1.0, gainDb));
}

double ModuleFilter::magnitudeAt (double fs, double f) const noexcept
{
    return std::abs (responseAt (fs, f));
}
} // namespace patrel
