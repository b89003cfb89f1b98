#include "builtin/common/RoomReverb.h"

namespace builtin
{

namespace
{
// juce::Reverb multiplies the dry level it is given by this.
constexpr float juceDryScale = 2.0f;

// The longest way through juce::Reverb's combs and all-passes is about 75 ms;
// a tail quiet for longer has shown everything its delay lines hold.
constexpr double quietSeconds = 0.1;

// juce::Reverb's combs keep themselves out of denormals by adding and taking
// away 0.1, which rounds their state to steps of 2^-27: a tail never falls
// silent but ends in a rounding noise, measured at 1.3e-5 (room 0.85) to
// 4e-5 (room 1) times its wet level. Nothing above that noise is left once the
// output has fallen to it.
constexpr float floorPerWetLevel = 1.0e-4f;
} // namespace

RoomReverb::RoomReverb()
{
    prepare (sampleRate);
}

void RoomReverb::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    sleepAfter = std::max (1, (int) (quietSeconds * sampleRate));
    reverb.setSampleRate (sampleRate);
    reset();
}

void RoomReverb::reset() noexcept
{
    reverb.reset();
    asleep = true;
    quietSamples = 0;
    afterReset = true;
}

void RoomReverb::switchOn() noexcept
{
    reset();
    afterReset = false;
    appliedDry = 1.0f;
}

void RoomReverb::setSettings (const Settings& s) noexcept
{
    if (s == settings)
        return;

    settings = s;
    if (! asleep)
        reverb.setParameters (toJuce (settings));
}

juce::Reverb::Parameters RoomReverb::toJuce (const Settings& s) noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = s.roomSize;
    p.damping = s.damping;
    p.wetLevel = s.wetLevel;
    p.dryLevel = s.dryGain / juceDryScale;
    p.width = s.width;
    p.freezeMode = 0.0f;
    return p;
}

void RoomReverb::wake() noexcept
{
    // juce::Reverb's gains are smoothed and only a new rate sets them at once:
    // at the rate it has, that sizes nothing and empties the delay lines. The
    // dry gain then ramps from what the sleeping reverb applied.
    auto from = settings;
    from.dryGain = appliedDry;
    reverb.setParameters (toJuce (from));
    reverb.setSampleRate (sampleRate);
    reverb.setParameters (toJuce (settings));
    asleep = false;
    quietSamples = 0;
}

bool RoomReverb::quiet (const float* data, int n, float level) noexcept
{
    if (data == nullptr)
        return true;
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return range.getStart() > -level && range.getEnd() < level;
}

float RoomReverb::tailFloor() const noexcept
{
    return quietLevel + floorPerWetLevel * settings.wetLevel;
}

void RoomReverb::process (float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;

    const bool quietIn = quiet (left, n, quietLevel) && quiet (right, n, quietLevel);

    if (afterReset)
    {
        appliedDry = settings.dryGain;
        afterReset = false;
    }

    if (asleep)
    {
        if (quietIn)
        {
            // Nothing rings and nothing comes in: only the dry gain, ramped.
            const auto step = (settings.dryGain - appliedDry) / (float) n;
            for (auto* channel : { left, right })
                if (channel != nullptr)
                    for (int i = 0; i < n; ++i)
                        channel[i] *= appliedDry + step * (float) (i + 1);
            appliedDry = settings.dryGain;
            return;
        }

        wake();
    }

    if (right != nullptr)
        reverb.processStereo (left, right, n);
    else
        reverb.processMono (left, n);

    appliedDry = settings.dryGain;
    const auto floor = tailFloor();
    quietSamples = quietIn && quiet (left, n, floor) && quiet (right, n, floor) ? quietSamples + n : 0;

    if (quietSamples >= sleepAfter)
        asleep = true;
}

} // namespace builtin
