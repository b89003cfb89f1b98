#include "plugins/rivlet/dsp/RivletDelayLine.h"

#include <algorithm>
#include <cmath>

namespace rivlet
{
void DelayLine::prepare (int length)
{
    buffer.assign ((size_t) std::max (4, length), 0.0f);
    writePos = 0;
    states.fill (0.0f);
}

float DelayLine::read (double delay) const noexcept
{
    const int n = (int) buffer.size();
    double p = (double) writePos - delay;
    while (p < 0.0)
        p += n;
    const int i = std::min ((int) p, n - 1);
    const float t = (float) (p - i);
    const int im1 = i == 0 ? n - 1 : i - 1;
    const int i1 = i + 1 == n ? 0 : i + 1;
    const int i2 = i1 + 1 == n ? 0 : i1 + 1;
    const float* d = buffer.data();
    const float xm1 = d[im1], x0 = d[i], x1 = d[i1], x2 = d[i2];
    return (((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + (1.5f * (x0 - x1) + 0.5f * (x2 - xm1)) * t) * t + 0.5f * (x1 - xm1)) * t + x0;
}

float DelayLine::filter (float x, bool lowCut, bool highCut) noexcept
{
    auto section = [] (float in, float g, float& z) {
        const float v = (in - z) * g;
        const float lp = z + v;
        z = lp + v;
        return lp;
    };
    if (lowCut)
    {
        x = x - section (x, highPassG, states[0]);
        x = x - section (x, highPassG, states[1]);
    }
    if (highCut)
    {
        x = section (x, lowPassG, states[2]);
        x = section (x, lowPassG, states[3]);
    }
    return x;
}

float DelayLine::saturate (float x) noexcept
{
    const float a = std::abs (x);
    if (a < 1.0f)
        return x;
    return std::copysign (1.0f + std::tanh (a - 1.0f), x);
}

void DelayLine::write (float x) noexcept
{
    buffer[(size_t) writePos] = saturate (x);
    if (++writePos == (int) buffer.size())
        writePos = 0;
}
} // namespace rivlet
