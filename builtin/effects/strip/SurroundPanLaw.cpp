// The speaker layouts of the workstation and how a point source is spread over
// them: pure functions of their arguments, for any thread.

#include "builtin/effects/strip/TolvaStripPlugin.h"

#include <cmath>

namespace
{
constexpr float halfPi = juce::MathConstants<float>::halfPi;
}

juce::StringArray TolvaStripPlugin::speakerNames (int count)
{
    switch (count)
    {
        case 1:  return { "M" };
        case 2:  return { "L", "R" };
        case 6:  return { "L", "R", "C", "LFE", "Ls", "Rs" };
        case 8:  return { "L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs" };
        default: break;
    }

    // Any other count gets the labels "1" up to count; zero or less gives an empty list.
    juce::StringArray names;
    for (int i = 1; i <= count; ++i)
        names.add (juce::String (i));

    return names;
}

juce::Point<float> TolvaStripPlugin::speakerPosition (int count, int index)
{
    switch (index)
    {
        case 0:  return { -1.0f, 1.0f };
        case 1:  return { 1.0f, 1.0f };
        case 2:  return { 0.0f, 1.0f };
        // The surround pair sits halfway back in 7.1, where indices 6 and 7 take the rear corners;
        // in 5.1 it takes those corners itself.
        case 4:  return { -1.0f, count == 8 ? 0.0f : -1.0f };
        case 5:  return { 1.0f, count == 8 ? 0.0f : -1.0f };
        case 6:  return { -1.0f, -1.0f };
        case 7:  return { 1.0f, -1.0f };
        default: return { 0.0f, 0.0f };
    }
}

void TolvaStripPlugin::panGains (float x, float y, float divergence, float centre, int count, float* gains) noexcept
{
    if (gains == nullptr || count < 1)
        return;

    // A value that is not a number would poison every gain; it counts as the middle
    // of its range (x, y) or as fully focused (divergence, centre).
    auto limit = [] (float v, float lo, float hi, float fallback) { return std::isfinite (v) ? juce::jlimit (lo, hi, v) : fallback; };
    x = limit (x, -1.0f, 1.0f, 0.0f);
    y = limit (y, -1.0f, 1.0f, 0.0f);
    divergence = limit (divergence, 0.0f, 1.0f, 1.0f);
    centre = limit (centre, 0.0f, 1.0f, 1.0f);

    for (int i = 0; i < count; ++i)
        gains[i] = 0.0f;

    // Maps x from -1..1 to an angle of 0..pi/2, so pL and pR squared always add up to 1; x = 0
    // gives about 0.707 each.
    const float p = (x + 1.0f) * 0.5f * halfPi;
    const float pL = std::cos (p), pR = std::sin (p);

    // Without a surround layout only x counts: y, divergence and centre have no effect, and
    // outputs past the second stay at zero.
    if (count != 6 && count != 8)
    {
        gains[0] = pL;
        if (count > 1)
            gains[1] = pR;
        return;
    }

    // The front triple: a constant-power pan between neighbouring front speakers.
    float L, C, R;
    if (x > 0.0f)
    {
        const float b = x * halfPi;
        L = 0.0f; C = std::cos (b); R = std::sin (b);
    }
    else
    {
        const float b = (x + 1.0f) * halfPi;
        L = std::cos (b); C = std::sin (b); R = 0.0f;
    }

    // Lowering centre moves the front image from the centre speaker to the left/right pair; at 0
    // the centre speaker is silent.
    L = centre * L + (1.0f - centre) * pL;
    R = centre * R + (1.0f - centre) * pR;
    C = centre * C;

    // Blending amplitudes loses power, so the triple is scaled back to unit power. With x = 0 and
    // centre = 0.5, L and R are 0.354 and C is 0.5; the squares sum to 0.5, giving 0.5, 0.5 and
    // 0.707.
    if (const float sum = L * L + C * C + R * R; sum > 0.0f)
    {
        const float norm = 1.0f / std::sqrt (sum);
        L *= norm; C *= norm; R *= norm;
    }

    if (count == 6)
    {
        const float q = (1.0f - y) * 0.5f * halfPi;
        const float front = std::cos (q), back = std::sin (q);
        gains[0] = L * front; gains[1] = R * front; gains[2] = C * front;
        gains[4] = pL * back; gains[5] = pR * back;
    }
    else
    {
        float front, side, back;
        // Only two neighbouring rows sound at once: front and side, or side and back. Both
        // branches give side = 1 at y = 0, so crossing it makes no jump.
        if (y >= 0.0f)
        {
            const float q = (1.0f - y) * halfPi;
            front = std::cos (q); side = std::sin (q); back = 0.0f;
        }
        else
        {
            const float q = -y * halfPi;
            front = 0.0f; side = std::cos (q); back = std::sin (q);
        }
        gains[0] = L * front; gains[1] = R * front; gains[2] = C * front;
        gains[4] = pL * side; gains[5] = pR * side;
        gains[6] = pL * back; gains[7] = pR * back;
    }

    if (divergence < 0.999f)
    {
        // The blend is of powers, so the total stays 1; the LFE takes no share, hence count - 1.
        // In 5.1 at divergence 0.5, spread is 0.1: a lone speaker at 1 drops to 0.775 and the
        // other four rise to 0.316.
        const float spread = (1.0f - divergence) / (float) (count - 1);
        for (int i = 0; i < count; ++i)
            if (i != 3)
                gains[i] = std::sqrt (gains[i] * gains[i] * divergence + spread);
    }
}
