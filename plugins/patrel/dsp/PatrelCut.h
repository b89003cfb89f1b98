#pragma once

// The chain's low or high cut as it moves. Its corner glides in octaves (a new
// design every sample while it glides, settling in about 20 ms: designs a few
// samples apart still step a sine audibly near the top), and the
// cut turned off at the end of its range fades out over 20 ms with its filter
// still running (and in again from the corner where it was off), so neither a
// moving corner nor the switch to off steps the sound (the filter runs while
// off too: started again from silence it would). prepare on the message
// thread; the rest on the audio thread, allocating nothing.

#include "plugins/patrel/dsp/PatrelFilters.h"

#include <array>
#include <cmath>

namespace patrel
{
class GlidingCut
{
public:
    /** `offCorner`: the corner at (or beyond) which the cut is off. */
    void prepare (double fs, bool isHighPass, float offCorner) noexcept
    {
        sampleRate = fs;
        highPass = isHighPass;
        offAt = std::log2 ((double) offCorner);
        glide = 1.0 - std::exp (-1.0 / (0.02 * fs));
        fadeStep = (float) (1.0 / (0.02 * fs));
        started = false;
        for (auto& f : filters)
            f.reset();
    }

    /** Once per block: the corner asked for, in Hz. */
    void setCorner (float hz) noexcept
    {
        const double octave = std::log2 (std::max (1.0, (double) hz));
        const bool off = highPass ? octave <= offAt : octave >= offAt;
        target = off ? offAt : octave;
        wetTarget = off ? 0.0f : 1.0f;
        if (! started)
        {
            started = true;
            corner = target;
            wet = wetTarget;
            countdown = 0;
            design();
        }
    }

    void process (float& left, float& right) noexcept
    {
        if (--countdown <= 0)
        {
            countdown = 1;
            if (corner != target)
            {
                corner += (target - corner) * glide;
                if (std::abs (target - corner) < 1.0e-4)
                    corner = target;
                design();
            }
        }
        if (wet != wetTarget)
            wet = wet < wetTarget ? std::min (wetTarget, wet + fadeStep) : std::max (wetTarget, wet - fadeStep);
        const float l = filters[0].process (left), r = filters[1].process (right);
        left += (l - left) * wet;
        right += (r - right) * wet;
    }

private:
    void design() noexcept
    {
        constexpr double butterworthQ = 1.414 / 2.0;
        const double hz = std::exp2 (corner);
        for (auto& f : filters)
            if (highPass)
                f.setHighPass (sampleRate, hz, butterworthQ);
            else
                f.setLowPass (sampleRate, hz, butterworthQ);
    }

    double sampleRate = 48000.0, offAt = 0.0, glide = 0.0, corner = 0.0, target = 0.0;
    float wet = 0.0f, wetTarget = 0.0f, fadeStep = 0.0f;
    int countdown = 0;
    bool highPass = true, started = false;
    std::array<ModuleFilter, 2> filters;
};
} // namespace patrel
