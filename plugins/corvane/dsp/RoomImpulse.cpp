/*
 * Builds the impulse response in stages: band times are limited, a noise tail and early
 * reflections are made in separate buffers, each is scaled by its own energy, and the direct sound
 * is added at sample 0. Only then is the spectrum of the sum measured, because the tone match
 * corrects what the impulse itself adds. The filtered result is finally scaled to unit energy.
 * Both random generators start from fixed seeds, so the number and order of draws are part of the
 * result: adding, removing or reordering one changes the samples for the same room.
 */
#include "plugins/corvane/dsp/RoomImpulse.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
constexpr double ln1000 = 6.9078; // a fall of 60 dB is a factor e^-6.9078

double clampFrequency (double hz, double sampleRate) { return std::clamp (hz, 10.0, 0.49 * sampleRate); }

/** The energy of a buffer, summed in double. */
double energyOf (const std::vector<float>& v)
{
    double e = 0.0;
    for (float x : v)
        e += (double) x * x;
    return e;
}

/** Band levels of the impulse at the third-octave centres, in dB. */
std::array<double, thirdOctaveBands> bandLevels (const std::vector<float>& impulse, double sr)
{
    const int length = (int) impulse.size();
    // The transform covers at least twice the impulse, padded with zeros, within 2^10 to 2^20
    // points. 12,000 samples give 24,000, rounded up to 2^15 = 32,768. An impulse longer than 2^20
    // samples is measured by its first 2^20 only.
    const int order = std::clamp ((int) std::ceil (std::log2 (2.0 * length)), 10, 20);
    const int n = 1 << order;
    // JUCE's real transform works in place and needs room for 2n floats, though only the first n
    // hold input.
    std::vector<float> data ((std::size_t) n * 2, 0.0f);
    std::copy_n (impulse.begin(), std::min (length, n), data.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());

    std::array<double, thirdOctaveBands> levels {};
    const double sixth = std::pow (2.0, 1.0 / 6.0);
    for (int j = 0; j < thirdOctaveBands; ++j)
    {
        const double f = thirdOctaveCentres()[(std::size_t) j];
        // The band reaches a sixth of an octave to each side, with `hi` exclusive and bin 0 left
        // out. For 1000 Hz at 48 kHz and n = 32,768 that is bins 608 to 765. Low bands narrower
        // than a bin still get one through lo + 1.
        const int lo = std::max (1, (int) (f / sixth / sr * n));
        const int hi = std::min (n / 2, std::max (lo + 1, (int) (f * sixth / sr * n)));
        double p = 0.0;
        // A band wholly above half the sample rate has no bins; its power stays 0 and the level
        // comes out as -200 dB.
        if (lo < hi)
        {
            for (int m = lo; m < hi; ++m)
                p += (double) data[(std::size_t) m] * data[(std::size_t) m];
            p /= (hi - lo);
        }
        levels[(std::size_t) j] = 10.0 * std::log10 (p + 1e-20);
    }
    return levels;
}

/** Fits 25 peaking filters to the target curve; returns the filters and
    leaves the combined response at the centres in `curve`. */
std::array<RoomFilter, thirdOctaveBands> fitToneMatch (const std::array<double, thirdOctaveBands>& target, double sr,
                                                   std::array<float, thirdOctaveBands>& curve)
{
    // Neighbouring filters overlap, so gains set straight to the target add up to a different
    // curve. Each correction moves a gain by 0.7 of the remaining error: with a target of 6 dB and
    // a measured 8 dB, a first gain of 6 dB becomes 4.6 dB.
    std::array<double, thirdOctaveBands> gains = target;
    std::array<RoomFilter, thirdOctaveBands> filters;
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int i = 0; i < thirdOctaveBands; ++i)
            filters[(std::size_t) i] = RoomFilter::peaking (thirdOctaveCentres()[(std::size_t) i], sr, gains[(std::size_t) i]);
        for (int j = 0; j < thirdOctaveBands; ++j)
        {
            double c = 0.0;
            for (const auto& f : filters)
                c += 20.0 * std::log10 (std::abs (f.response (thirdOctaveCentres()[(std::size_t) j], sr)) + 1e-12);
            curve[(std::size_t) j] = (float) c;
        }
        // The last pass leaves the gains alone, so the returned curve belongs to the returned
        // filters.
        if (pass < 2)
            for (int j = 0; j < thirdOctaveBands; ++j)
                gains[(std::size_t) j] += 0.7 * (target[(std::size_t) j] - curve[(std::size_t) j]);
    }
    return filters;
}
} // namespace

float ImpulseSettings::gainOf (float decibels)
{
    return decibels <= -47.9f ? 0.0f : std::pow (10.0f, decibels / 20.0f);
}

const std::array<float, thirdOctaveBands>& thirdOctaveCentres()
{
    static const auto centres = [] {
        std::array<float, thirdOctaveBands> f {};
        // Index 12 is 1000 Hz, index 0 is 62.5 Hz and index 24 is 16 kHz. The tone match relies on
        // index 12 as its reference.
        for (int j = 0; j < thirdOctaveBands; ++j)
            f[(std::size_t) j] = 1000.0f * std::pow (2.0f, (float) (j - 12) / 3.0f);
        return f;
    }();
    return centres;
}

const std::array<float, thirdOctaveBands>& typicalSpeechLtas()
{
    static const std::array<float, thirdOctaveBands> values { -15.1f, -10.2f, 0.7f, 4.0f, 3.1f, 6.5f, 6.6f, 5.3f, 8.4f,
                                                              8.4f, 6.8f, 3.1f, 0.0f, -0.7f, -1.7f, -5.0f, -5.6f, -6.9f,
                                                              -8.1f, -9.2f, -9.4f, -10.0f, -10.3f, -12.4f, -13.0f };
    return values;
}

RoomFilter RoomFilter::lowPass (double hz, double sr)
{
    return { { tolva::dsp::BiquadCoefficients::lowPass (sr, clampFrequency (hz, sr), 0.7071) } };
}

RoomFilter RoomFilter::highPass (double hz, double sr)
{
    return { { tolva::dsp::BiquadCoefficients::highPass (sr, clampFrequency (hz, sr), 0.7071) } };
}

RoomFilter RoomFilter::peaking (double hz, double sr, double gainDb)
{
    return { { tolva::dsp::BiquadCoefficients::peaking (sr, clampFrequency (hz, sr), 4.32, gainDb) } };
}

// Each accepted point yields two values. The second is kept for the next call, so every other call
// draws nothing from the generator.
float RoomNoise::gaussian() noexcept
{
    if (hasSpare)
    {
        hasSpare = false;
        return spare;
    }
    double x, y, s;
    // Points outside the unit circle are drawn again, as are zeros, since s = 0 would put an
    // infinite logarithm into the result.
    do
    {
        x = 2.0 * uniform() - 1.0;
        y = 2.0 * uniform() - 1.0;
        s = x * x + y * y;
    } while (! (s > 0.0 && s < 1.0 && x != 0.0 && y != 0.0));
    // ln(s) in double keeps its precision for small s without rescaling.
    const double f = std::sqrt (-2.0 * std::log (s) / s);
    spare = (float) (y * f);
    hasSpare = true;
    return (float) (x * f);
}

RoomImpulse synthesiseRoomImpulse (const RoomProfile& room, const ImpulseSettings& settings, double sr)
{
    RoomImpulse out;
    out.sampleRate = sr;

    // A band time that is not a number (from a saved state or a room file
    // written by something else) counts as the files' default 0.3 s: clamping
    // would let it through, and one NaN makes every sample NaN.
    std::array<double, octaveBands> t {};
    for (int b = 0; b < octaveBands; ++b)
    {
        const double seconds = std::isfinite (room.rt60[(std::size_t) b]) ? (double) room.rt60[(std::size_t) b] : 0.3;
        // The limits apply after the decay setting: 0.5 s at a factor of 2 gives 1.0 s, while 8 s
        // at 2 stops at 12 s. The lower limit also keeps the later division by the time away from
        // zero.
        t[(std::size_t) b] = std::clamp (seconds * settings.decayFactor, 0.03, 12.0);
    }

    const double p = settings.predelaySeconds;
    if (! room.hasRoom)
    {
        // Without a room the impulse is this one sample, and the tone curve keeps its zeros.
        out.samples = { settings.directGain };
        out.earlyEnd = 0;
    }
    else
    {
        const double longest = std::max (0.05, *std::max_element (t.begin(), t.end()));
        // A longest time of 1 s with 0.02 s pre-delay gives 1.27 s, about 60,960 samples at 48
        // kHz. The 10 s ceiling cuts off the end of longer tails.
        const int length = (int) (std::clamp (longest * 1.25 + p, 0.25, 10.0) * sr);
        // Tail and reflections both start at index d; 0.02 s at 48 kHz is 960 samples. It is used
        // as an index, so the pre-delay must not be negative.
        const int d = (int) (p * sr);

        // Late tail: one octave band of noise after another, each with its decay.
        static constexpr double centres[] = { 0, 125, 250, 500, 1000, 2000, 4000, 8000, 0 };
        std::vector<float> late ((std::size_t) length, 0.0f), noise ((std::size_t) length);
        RoomNoise lateNoise (1234);
        for (int b = 0; b < octaveBands; ++b)
        {
            const double c = centres[b + 1];
            // The centres rise, so all later bands would be too high as well. At 16 kHz the limit
            // is 7200 Hz and the 8 kHz band is left out.
            if (c > 0.45 * sr)
                break;
            for (auto& v : noise)
                v = lateNoise.gaussian();
            // Band edges are the geometric means of adjacent centres: the 250 Hz band runs from
            // about 177 to 354 Hz. The lowest band has no high-pass and the highest no low-pass,
            // so the zeros padding `centres` never become an edge.
            if (b >= 1)
            {
                auto hp = RoomFilter::highPass (std::sqrt (centres[b] * c), sr);
                for (auto& v : noise)
                    v = hp.process (v);
            }
            if (b <= 5)
            {
                const double edge = std::sqrt (c * centres[b + 2]);
                if (edge < 0.45 * sr)
                {
                    auto lp = RoomFilter::lowPass (edge, sr);
                    for (auto& v : noise)
                        v = lp.process (v);
                }
            }
            // After t seconds the exponent is -6.9078, an amplitude factor of 0.001 or 60 dB down.
            const double perSample = -ln1000 / (t[(std::size_t) b] * sr);
            for (int i = d; i < length; ++i)
                late[(std::size_t) i] += (float) (noise[(std::size_t) (i - d)] * std::exp (perSample * (i - d)));
        }

        // The tail rises from zero over 8 ms, 384 samples at 48 kHz. This has to come before its
        // energy is measured, or the scale would count energy the ramp takes away.
        const int fade = std::max (1, (int) (sr * 0.008));
        for (int k = 0; k < fade && d + k < length; ++k)
            late[(std::size_t) (d + k)] *= (float) k / (float) fade;

        // Beyond +-60 dB the ratio only means the tail or the direct sound is
        // silent; unbounded, an absurd value overflows the scales into NaN.
        const double drr = std::isfinite (room.drr_db) ? std::clamp ((double) room.drr_db, -60.0, 60.0) : 0.0;
        // The tail's energy relative to a direct sound of 1: a ratio of 6 dB gives about 0.25, 0
        // dB gives 1.
        const double r = std::pow (10.0, -drr / 10.0);
        const double lateScale = std::sqrt (r / std::max (energyOf (late), 1e-20));

        // Early reflections inside a window that grows with the mid-band time.
        const double tm = (t[2] + t[3] + t[4]) / 3.0;
        const double w = std::clamp (0.01 + 0.035 * tm, 0.008, 0.08);
        std::vector<float> early ((std::size_t) length, 0.0f);
        RoomNoise earlyNoise (99);
        for (int n = 0; n < 14; ++n)
        {
            const double u = earlyNoise.uniform();
            // The exponent crowds reflections towards the start: in a 0.0275 s window, u = 0.5
            // lands near 0.0119 s instead of the middle at 0.0144 s.
            const double time = 0.0012 + (w - 0.0012) * std::pow (u, 1.3);
            const int k = d + (int) (time * sr);
            if (k >= length)
                continue;
            const double sign = earlyNoise.uniform() < 0.5 ? -1.0 : 1.0;
            const double amplitude = 0.45 + 0.55 * earlyNoise.uniform();
            // Added, not assigned, because two reflections can fall on the same sample.
            early[(std::size_t) k] += (float) (amplitude * std::exp (-ln1000 * time / tm) * sign);
        }
        // Smoothing comes before the energy measurement, so the 0.35 share holds for the filtered
        // reflections.
        auto smooth = RoomFilter::lowPass (std::min (7000.0, 0.49 * sr), sr);
        for (auto& v : early)
            v = smooth.process (v);
        const double earlyScale = std::sqrt (0.35 * r / std::max (energyOf (early), 1e-20));
        out.earlyEnd = (int) (w * sr) + d;

        out.samples.resize ((std::size_t) length);
        for (int i = 0; i < length; ++i)
            out.samples[(std::size_t) i] = (float) (late[(std::size_t) i] * lateScale * settings.lateGain
                                                    + early[(std::size_t) i] * earlyScale * settings.earlyGain);
        // The direct sound joins after both parts are scaled, so the measured ratio refers to a
        // direct gain of 1 and the three gain settings then shift the balance.
        out.samples[0] += settings.directGain;

        // Tone match.
        const double q = settings.toneAmount;
        if (q > 0.0)
        {
            const auto levels = bandLevels (out.samples, sr);
            std::array<double, thirdOctaveBands> raw {};
            for (int j = 0; j < thirdOctaveBands; ++j)
            {
                const double f = thirdOctaveCentres()[(std::size_t) j];
                const float adr = room.adr_ltas_db[(std::size_t) j];
                // The fallback works band by band: a single unmeasured ADR band takes the typical
                // value while the others keep theirs.
                const double reference = room.hasAdr && std::isfinite (adr) ? adr : typicalSpeechLtas()[(std::size_t) j];
                const float production = room.ltas_db[(std::size_t) j];
                // Skipped bands keep a raw correction of 0 dB, though the smoothing below can
                // still spread some of their neighbours' correction into them.
                if (! std::isfinite (production) || f > 0.45 * sr)
                    continue;
                const double limit = (f < 90.0 || f > 12000.0) ? 4.0 : 10.0;
                // If production lies 2 dB above the reference and the impulse is already 1 dB
                // above its own 1 kHz level, 1 dB remains to be added. The two lowest and two
                // highest bands are held to 4 dB, the others to 10 dB.
                raw[(std::size_t) j] = std::clamp ((production - reference) - (levels[(std::size_t) j] - levels[12]), -limit, limit);
            }
            // The weights sum to 1, so an even correction keeps its size. A lone 10 dB band away
            // from the ends becomes 4 dB, with 2 and 1 dB on either side; at the ends the
            // outermost band is repeated.
            static constexpr double weights[] = { 0.1, 0.2, 0.4, 0.2, 0.1 };
            std::array<double, thirdOctaveBands> target {};
            for (int j = 0; j < thirdOctaveBands; ++j)
            {
                double sum = 0.0;
                for (int dj = -2; dj <= 2; ++dj)
                    sum += weights[dj + 2] * raw[(std::size_t) std::clamp (j + dj, 0, thirdOctaveBands - 1)];
                target[(std::size_t) j] = q * sum;
            }
            auto filters = fitToneMatch (target, sr, out.toneCurve);
            // The filters run in series, each over the whole impulse. The length does not grow, so
            // ringing past the last sample is dropped.
            for (auto& f : filters)
            {
                f.section.reset();
                for (auto& v : out.samples)
                    v = f.process (v);
            }
        }
    }

    const double energy = energyOf (out.samples);
    // With every part turned off the impulse is silent and stays so, as dividing by its energy
    // would give infinities.
    if (energy > 1e-12)
    {
        const float scale = (float) (1.0 / std::sqrt (energy));
        for (auto& v : out.samples)
            v *= scale;
    }
    return out;
}
} // namespace corvane
