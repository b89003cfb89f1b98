#pragma once

#include "dsp/ProcessSpec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <type_traits>

namespace tolva::dsp
{
/** The five coefficients of a second-order section, already divided by a0.

    The designs are the bilinear-transform forms of Robert Bristow-Johnson's
    audio EQ cookbook, computed in double: the same forms every filter of ours
    was written with, so moving a filter onto this one keeps its response. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static BiquadCoefficients lowPass (double sampleRate, double frequency, double q) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return normalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    static BiquadCoefficients highPass (double sampleRate, double frequency, double q) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return normalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    /** Unity gain at the centre (the cookbook's constant 0 dB peak gain form). */
    static BiquadCoefficients bandPass (double sampleRate, double frequency, double q) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    /** Silence at the centre, unity far from it; the width is the Q's. */
    static BiquadCoefficients notch (double sampleRate, double frequency, double q) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return normalised (1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    static BiquadCoefficients peaking (double sampleRate, double frequency, double q, double gainDb) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        const double a = std::pow (10.0, gainDb / 40.0);
        return normalised (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
    }

    static BiquadCoefficients lowShelf (double sampleRate, double frequency, double q, double gainDb) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return shelf (false, std::pow (10.0, gainDb / 40.0), c, alpha);
    }

    static BiquadCoefficients highShelf (double sampleRate, double frequency, double q, double gainDb) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return shelf (true, std::pow (10.0, gainDb / 40.0), c, alpha);
    }

    /** The shelves by the cookbook's slope instead of a Q: at a slope of 1 the
        steepest that does not overshoot (Q 0.7071 whatever the gain), below it
        gentler. Patrel's and Halvex's shelves are these at slope 1, Ambiro's at 0.8. */
    static BiquadCoefficients lowShelfSlope (double sampleRate, double frequency, double slope, double gainDb) noexcept
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * frequency / sampleRate;
        return shelf (false, a, std::cos (w), slopeAlpha (w, a, slope));
    }

    static BiquadCoefficients highShelfSlope (double sampleRate, double frequency, double slope, double gainDb) noexcept
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * frequency / sampleRate;
        return shelf (true, a, std::cos (w), slopeAlpha (w, a, slope));
    }

    /** lowPass worked out from tan (pi f / fs) rather than the cosine and
        sine, in the order JUCE's IIRCoefficients works it out: the same
        filter, and a filter first heard with JUCE's float coefficients
        (Gyrane's LFE send) keeps them to the bit. */
    static BiquadCoefficients lowPassByTangent (double sampleRate, double frequency, double q) noexcept
    {
        const double n = 1.0 / std::tan (pi * frequency / sampleRate), nSquared = n * n;
        const double c1 = 1.0 / (1.0 + 1.0 / q * n + nSquared);
        return { c1, c1 * 2.0, c1, c1 * 2.0 * (1.0 - nSquared), c1 * (1.0 - 1.0 / q * n + nSquared) };
    }

    /** highPass in the same tangent form, in JUCE's order too: the item
        filter's low cut keeps the float coefficients it was first heard with. */
    static BiquadCoefficients highPassByTangent (double sampleRate, double frequency, double q) noexcept
    {
        const double n = std::tan (pi * frequency / sampleRate), nSquared = n * n;
        const double c1 = 1.0 / (1.0 + 1.0 / q * n + nSquared);
        return { c1, c1 * -2.0, c1, c1 * 2.0 * (nSquared - 1.0), c1 * (1.0 - 1.0 / q * n + nSquared) };
    }

    /** The response at `frequency`, for drawings and checks that read the
        filter's own curve instead of a copy of its constants. Any thread. */
    std::complex<double> responseAt (double sampleRate, double frequency) const noexcept
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }

    double magnitudeDbAt (double sampleRate, double frequency) const noexcept
    {
        return 20.0 * std::log10 (std::max (std::abs (responseAt (sampleRate, frequency)), 1.0e-20));
    }

    static constexpr double pi = 3.14159265358979323846;

private:
    struct CosAndAlpha { double c, alpha; };

    static CosAndAlpha cosAndAlpha (double sampleRate, double frequency, double q) noexcept
    {
        const double w = 2.0 * pi * frequency / sampleRate;
        return { std::cos (w), std::sin (w) / (2.0 * q) };
    }

    static double slopeAlpha (double w, double a, double slope) noexcept
    {
        return std::sin (w) / 2.0 * std::sqrt ((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
    }

    static BiquadCoefficients shelf (bool high, double a, double c, double alpha) noexcept
    {
        const double r = 2.0 * std::sqrt (a) * alpha;
        if (! high)
            return normalised (a * ((a + 1.0) - (a - 1.0) * c + r), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                               a * ((a + 1.0) - (a - 1.0) * c - r), (a + 1.0) + (a - 1.0) * c + r,
                               -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - r);
        return normalised (a * ((a + 1.0) + (a - 1.0) * c + r), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                           a * ((a + 1.0) + (a - 1.0) * c - r), (a + 1.0) - (a - 1.0) * c + r,
                           2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - r);
    }

    static BiquadCoefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }
};

/** The five coefficients rounded to the type a section runs in. */
template <typename Sample>
struct RoundedCoefficients
{
    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    RoundedCoefficients() = default;
    explicit RoundedCoefficients (const BiquadCoefficients& c) noexcept
        : b0 ((Sample) c.b0), b1 ((Sample) c.b1), b2 ((Sample) c.b2), a1 ((Sample) c.a1), a2 ((Sample) c.a2) {}

    BiquadCoefficients widened() const noexcept { return { (double) b0, (double) b1, (double) b2, (double) a1, (double) a2 }; }
};

/** One second-order section on one channel in transposed direct form II, its
    coefficients and state in `Sample`. In double (`Biquad`) it is quiet enough
    at low frequencies and high rates for the K-weighting's 38-Hz high-pass; in
    float (Patrel's modules) it is what a plug-in's float sections always were,
    so their output stays as it was. A new design keeps the state, so a filter
    redesigned while it runs does not click. Owned by one thread (the one that
    runs it). */
template <typename Sample>
struct BasicBiquad
{
    using Coefficients = std::conditional_t<std::is_same_v<Sample, double>, BiquadCoefficients, RoundedCoefficients<Sample>>;

    Coefficients coefficients;
    Sample z1 = 0, z2 = 0;

    void setCoefficients (const BiquadCoefficients& c) noexcept { coefficients = Coefficients (c); }
    void reset() noexcept { z1 = z2 = 0; }

    /** The response of the coefficients as rounded, for drawings and checks. */
    std::complex<double> responseAt (double sampleRate, double frequency) const noexcept
    {
        if constexpr (std::is_same_v<Sample, double>)
            return coefficients.responseAt (sampleRate, frequency);
        else
            return coefficients.widened().responseAt (sampleRate, frequency);
    }

    Sample processSample (Sample x) noexcept
    {
        const auto& c = coefficients;
        const Sample y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }

    /** Filters n samples in place, the state kept in registers along the
        block: the same arithmetic as processSample sample by sample. */
    void process (Sample* samples, int n) noexcept
    {
        auto section = *this;
        for (int i = 0; i < n; ++i)
            samples[i] = section.processSample (samples[i]);
        z1 = section.z1;
        z2 = section.z2;
    }

    /** Sets a state gone below `floor` to zero: a float section's quiet tail
        would otherwise decay into denormals. */
    void settle (Sample floor) noexcept
    {
        z1 = std::abs (z1) < floor ? Sample (0) : z1;
        z2 = std::abs (z2) < floor ? Sample (0) : z2;
    }
};

/** The running section in double: the one to use unless a filter must keep
    the float arithmetic it was first heard with. */
using Biquad = BasicBiquad<double>;
/** The running section in float (Patrel's modules, the item filter, the
    synth's decimator). */
using FloatBiquad = BasicBiquad<float>;

/** A section in double whose coefficients glide, sample by sample along a
    block, from the design it had to the one set last: a filter redesigned
    once a block while its band is automated would step the sound at each
    block. A section off at both ends of a block is left out and its state
    cleared (off: passes the signal through), unless it was told to run the
    block. Owned by the thread that runs it. */
struct GlidingBiquad
{
    BiquadCoefficients coefficients, target;
    double z1 = 0.0, z2 = 0.0;
    bool enabled = false, targetEnabled = false;
    bool runsNextBlock = false;
    /** What a state left without feedback still owes the next block's first
        sample (see process). */
    double owed = 0.0;

    /** The design to glide to along the next block, and whether the section
        is on there. `runEvenIfOff`: the next block runs through the section
        even at an unchanged design while it is off, so what its state still
        holds plays out instead of being dropped (a band whose setting moves
        while it sits at 0 dB). */
    void setTarget (const BiquadCoefficients& c, bool on, bool runEvenIfOff = false) noexcept
    {
        target = c;
        targetEnabled = on;
        runsNextBlock = runEvenIfOff;
    }

    void reset() noexcept { z1 = z2 = owed = 0.0; }

    /** At the target from now on, with no glide (a jump). */
    void arrive() noexcept
    {
        coefficients = target;
        enabled = targetEnabled;
        runsNextBlock = false;
    }

    bool gliding() const noexcept
    {
        return target.b0 != coefficients.b0 || target.b1 != coefficients.b1 || target.b2 != coefficients.b2
            || target.a1 != coefficients.a1 || target.a2 != coefficients.a2;
    }

    /** Filters n samples in place (the state in double), gliding along them
        to the target when it moved; at the target afterwards. Audio thread. */
    void process (float* y, int n) noexcept
    {
        if (n <= 0)
        {
            filter (y, n);
            return;
        }
        // A state left by coefficients without feedback (the identity an off
        // band is given) is only the two samples it still owes the output. A
        // design with feedback would take it for its own past and ring with
        // it in its poles: a band switched off and on again every few samples
        // then adds that ringing up without bound. The section starts from
        // silence instead and the two samples are played out beside it, as
        // the identity would have played them.
        double first = owed, second = 0.0;
        owed = 0.0;
        if (withoutFeedback (coefficients) && ! withoutFeedback (target) && (z1 != 0.0 || z2 != 0.0))
        {
            first += z1;
            second = z2;
            z1 = z2 = 0.0;
        }
        filter (y, n);
        if (first == 0.0 && second == 0.0)
            return;
        y[0] = (float) (y[0] + first);
        if (n > 1)
            y[1] = (float) (y[1] + second);
        else
            owed = second;
    }

private:
    static bool withoutFeedback (const BiquadCoefficients& c) noexcept { return c.a1 == 0.0 && c.a2 == 0.0; }

    void filter (float* y, int n) noexcept
    {
        if (! gliding() && ! runsNextBlock)
        {
            enabled = targetEnabled;
            if (! enabled)
            {
                z1 = z2 = 0.0;
                return;
            }
            const auto& c = coefficients;
            double s1 = z1, s2 = z2;
            for (int k = 0; k < n; ++k)
            {
                const double x = y[k], o = c.b0 * x + s1;
                s1 = c.b1 * x - c.a1 * o + s2;
                s2 = c.b2 * x - c.a2 * o;
                y[k] = (float) o;
            }
            z1 = s1;
            z2 = s2;
            return;
        }
        const auto &from = coefficients, &to = target;
        double s1 = z1, s2 = z2;
        const double step = 1.0 / n;
        for (int k = 0; k < n; ++k)
        {
            const double t = (k + 1) * step;
            const double b0 = from.b0 + (to.b0 - from.b0) * t, b1 = from.b1 + (to.b1 - from.b1) * t,
                         b2 = from.b2 + (to.b2 - from.b2) * t;
            const double a1 = from.a1 + (to.a1 - from.a1) * t, a2 = from.a2 + (to.a2 - from.a2) * t;
            const double x = y[k], o = b0 * x + s1;
            s1 = b1 * x - a1 * o + s2;
            s2 = b2 * x - a2 * o;
            y[k] = (float) o;
        }
        z1 = s1;
        z2 = s2;
        arrive();
    }
};

/** One set of coefficients on up to `maxChannels` channels, in place on float
    blocks. prepare allocates nothing; process runs on the audio thread. */
class BiquadFilter
{
public:
    static constexpr int maxChannels = 16;

    void prepare (const ProcessSpec& spec) noexcept
    {
        numChannels = std::clamp (spec.numChannels, 1, maxChannels);
        reset();
    }

    void reset() noexcept
    {
        for (auto& s : sections)
            s.reset();
    }

    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        for (auto& s : sections)
            s.setCoefficients (c);
    }

    double processSample (int channel, double x) noexcept { return sections[(size_t) channel].processSample (x); }

    /** One channel's section, for an owner that runs several side by side. */
    Biquad& section (int channel) noexcept { return sections[(size_t) channel]; }

    void process (float* const* channels, int channelsGiven, int numSamples) noexcept
    {
        for (int c = 0; c < std::min (channelsGiven, numChannels); ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] = (float) sections[(size_t) c].processSample ((double) channels[c][i]);
    }

private:
    std::array<Biquad, maxChannels> sections {};
    int numChannels = 2;
};
} // namespace tolva::dsp
