#pragma once

#include <cmath>

namespace engine
{

/** Fade shapes, numbered as they are saved. */
struct AudioFadeCurve
{
    enum Type
    {
        linear = 1,
        convex = 2,
        concave = 3,
        sCurve = 4
    };

    static Type fromInt (int v) noexcept        { return v >= 1 && v <= 4 ? (Type) v : linear; }

    /** Gain at a proportion 0..1 through a fade-in (a fade-out uses 1 - proportion). */
    static float getValue (float proportion, Type type) noexcept
    {
        auto x = proportion < 0.0f ? 0.0f : (proportion > 1.0f ? 1.0f : proportion);
        constexpr float halfPi = 1.5707963267948966f;

        switch (type)
        {
            case convex:    return std::sin (x * halfPi);
            case concave:   return 1.0f - std::cos (x * halfPi);
            case sCurve:    return 0.5f - 0.5f * std::cos (x * 2.0f * halfPi);
            case linear:
            default:        return x;
        }
    }
};

} // namespace engine
