#include "plugins/ambiro/AmbiroShaping.h"

#include <algorithm>
#include <cmath>

namespace ambiro
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double ln1000 = 6.9078;

size_t longest (const Channels& channels)
{
    size_t n = 0;
    for (auto& c : channels)
        n = std::max (n, c.size());
    return n;
}

bool finiteAbove (double v, double limit) { return std::isfinite (v) && v > limit; }
} // namespace

int roomSeed (const juce::String& roomId)
{
    std::uint32_t hash = 0;
    for (auto p = roomId.getCharPointer(); ! p.isEmpty();)
        hash = hash * 31u + (std::uint32_t) p.getAndAdvance();
    return (int) (hash ^ 0x5bd1e995u);
}

juce::AudioBuffer<float> shapeImpulse (Channels x, double rate, double sourceRate, double hostRate,
                                       const IrSettings& s, int seed, Info* info, const ShouldStop& shouldStop)
{
    const auto stopped = [&] { return shouldStop && shouldStop(); };

    // 1. Mono, stereo or true stereo.
    if (x.empty())
        x.emplace_back();
    if (x.size() == 3 || x.size() > 4)
        x.resize (2);
    const size_t roomChannels = x.size();

    // 2. Cross paths of a true-stereo room.
    if (x.size() == 4)
        for (size_t c : { (size_t) 1, (size_t) 2 })
            for (auto& v : x[c])
                v *= (float) juce::jlimit (0.0, 1.0, s.cross);

    // 3. One channel when asked.
    if (s.mono && x.size() >= 2)
    {
        Samples sum (longest (x), 0.0f);
        const double scale = (x.size() == 4 ? 2.0 : 1.0) / (double) x.size();
        for (size_t i = 0; i < sum.size(); ++i)
        {
            double v = 0.0;
            for (auto& c : x)
                if (i < c.size())
                    v += c[i];
            sum[i] = (float) (v * scale);
        }
        x = { std::move (sum) };
    }

    // 4. Equal lengths.
    const size_t padded = std::max<size_t> (longest (x), 1);
    for (auto& c : x)
        c.resize (padded, 0.0f);

    // 5. Up to 48 kHz.
    if (rate < 47999.0)
    {
        for (auto& c : x)
            c = resample (c, 48000.0 / rate);
        rate = 48000.0;
    }
    if (stopped())
        return {};

    // 6. Clean-up: cut where the room sinks into its noise floor.
    if (s.clean)
    {
        auto envelope = rootSumSquareOf (x);
        trimToNoiseFloor (envelope, rate);
        if (envelope.size() < x[0].size())
        {
            const int L = (int) envelope.size();
            const int F = std::min (L - 1, (int) (0.02 * rate));
            const int D = F - 1 < 2 ? 1 : F - 1;
            for (auto& c : x)
            {
                c.resize ((size_t) L);
                for (int i = 0; i < F; ++i)
                    c[(size_t) (L - F + i)] *= (float) ((std::cos (pi * i / D) + 1.0) / 2.0);
            }
        }
    }

    // 7. The missing top end of a low-rate recording.
    bool rebuilt = false;
    if (s.rebuild && sourceRate < 40000.0 && 0.45 * rate > 0.42 * sourceRate)
    {
        for (size_t c = 0; c < x.size(); ++c)
            rebuildTopEnd (x[c], rate, sourceRate, seed + (int) c * 7919);
        rebuilt = true;
    }
    if (stopped())
        return {};

    // 8. The level, set by the room as recorded.
    double E = 0.0;
    for (auto& c : x)
        for (auto v : c)
            E += (double) v * v;
    if (x.size() > 1)
        E *= 0.5;
    const double G = E > 0.0 ? std::sqrt (0.5 / (hostRate * E / rate)) : 0.0;

    // 9. Host rate and size together.
    const double r = hostRate / rate * juce::jlimit (0.5, 2.0, s.size);
    if (std::abs (r - 1.0) > 1e-9)
        for (auto& c : x)
            c = resample (c, r);
    rate = hostRate;
    // 10.
    for (auto& c : x)
        if (c.empty())
            c.push_back (0.0f);
    if (stopped())
        return {};

    // 11. Onset and split.
    auto X = rootSumSquareOf (x);
    const int onset = findOnset (X, rate);
    const double splitMs = juce::jlimit (20.0, 150.0, s.splitMs);
    const int S = juce::jlimit (0, (int) X.size(), onset + (int) (splitMs / 1000.0 * rate));
    const int C = std::max (2, (int) (0.005 * rate)); // the crossfade at the split

    // 12., 13. Natural decay and target.
    double T0 = decayTime (X, rate);
    if (! finiteAbove (T0, 0.01))
        T0 = 0.3;
    const double T = s.decayTarget > 0.0 ? juce::jlimit (0.05, 20.0, s.decayTarget) : 0.0;

    // 14. A longer decay than the room has needs a longer room. The room's
    // tail is first slowed to the decay asked for, then carried on at that
    // decay: slowed only after being carried on at its own, a short room's
    // tail would need a gain rising by 60 dB every T0 seconds, and the
    // synthesised tail, already below a float's range after a second or two,
    // would swell and then stop dead.
    const double edgeLow = s.crossoverLow < 40.0 ? 40.0 : std::min (s.crossoverLow, 0.2 * rate);
    double slowed = 0.0; // the change of decay rate given to the tail (1 / s)
    if (T > 1.01 * T0 && s.part != 1)
    {
        slowed = 1.0 / T0 - 1.0 / T;
        // A room whose own tail dies before the split (a yard, a booth) is
        // carried on from where it is still 20 dB above its end: at the split
        // it would already be below a float's range, and the new tail would
        // be drawn from silence.
        const int from = std::min (S, onset + std::max (C, (int) (T0 / 3.0 * rate)));
        // Only the room's first 60 dB are slowed and carried on: below them
        // lie its noise floor and the rounding of the steps before, which the
        // slowing gain would lift by as much as it lifts the tail.
        const size_t kept = std::max ((size_t) from + 1, (size_t) onset + (size_t) ((T0 + 0.05) * rate));
        for (auto& c : x)
            if (c.size() > kept)
                c.resize (kept);
        const double edgeHigh = s.crossoverHigh < 80.0 ? 80.0 : std::min (s.crossoverHigh, 0.45 * rate);
        const int target = (int) std::min ((double) onset + (double) (int) ((T * 75.0 / 60.0 + 0.05) * rate), 21.0 * rate);
        extendTail (x, rate, onset, from, target, edgeLow, edgeHigh, seed, slowed, T / T0);
        X = rootSumSquareOf (x);
        if (stopped())
            return {};
    }

    // 15. Reference decay.
    double Tref = T > 0.0 ? T : T0;
    if (! finiteAbove (Tref, 0.01))
        Tref = 0.3;

    // 16., 17. Damping per band.
    const double fLow = edgeLow;
    const double fHigh = s.crossoverHigh < 1.5 * fLow ? 1.5 * fLow : std::min (s.crossoverHigh, 0.45 * rate);
    std::vector<std::array<Samples, 3>> bands;
    bands.reserve (x.size());
    for (auto& c : x)
        bands.push_back (splitBands (c, fLow, fHigh, rate));
    const double damping[3] = { juce::jlimit (-1.0, 1.0, s.dampLow), juce::jlimit (-1.0, 1.0, s.dampMid),
                                juce::jlimit (-1.0, 1.0, s.dampHigh) };
    std::array<double, 3> natural {}, shaped {};
    bool damped = false;
    for (size_t b = 0; b < 3; ++b)
    {
        Channels bandChannels;
        for (auto& c : bands)
            bandChannels.push_back (c[b]);
        const double nb = decayTime (rootSumSquareOf (bandChannels), rate);
        natural[b] = std::isfinite (nb) ? nb : 0.0;
        const double P = damping[b];
        const double m = P >= 0.0 ? std::pow (2.0, P) : std::pow (0.22, -P);
        const double change = 1.0 / (m * Tref) - 1.0 / Tref;
        shaped[b] = natural[b] > 0.0 ? 1.0 / (1.0 / natural[b] + change) : 0.0;
        if (std::abs (P) >= 1e-6)
        {
            damped = true;
            const double g = P < 0.0 ? std::pow (10.0, 8.0 * P / 20.0) : 1.0;
            const double cap = std::pow (10.0, 1.2);
            for (auto& c : bands)
                for (size_t i = (size_t) onset; i < c[b].size(); ++i)
                    c[b][i] *= (float) (std::min (std::exp ((double) (i - (size_t) onset) * change * -ln1000 / rate), cap) * g);
        }
    }
    // 18.
    if (damped)
        for (size_t c = 0; c < x.size(); ++c)
            for (size_t i = 0; i < x[c].size(); ++i)
                x[c][i] = bands[c][0][i] + bands[c][1][i] + bands[c][2][i];
    bands.clear();
    if (stopped())
        return {};

    // 19. Early part and tail, balanced by distance.
    const double d = juce::jlimit (0.0, 1.0, s.distance);
    const double q = (1.0 - 2.0 * d) * 6.0;
    const int part = juce::jlimit (0, 2, s.part);
    const int full = (int) x[0].size();
    const double earlyGain = part == 2 ? 0.0 : std::pow (10.0, q / 20.0);
    const double tailGain = part == 1 ? 0.0 : std::pow (10.0, -q / 20.0);
    const int length = part == 1 ? std::max (1, std::min (S + C, full)) : full;
    const int a = S - C / 2;
    Channels early, tail;
    for (auto& c : x)
    {
        Samples e ((size_t) length), t ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const double w = i < a ? 1.0 : i < a + C ? (std::cos (pi * (i - a) / C) + 1.0) / 2.0 : 0.0;
            const double v = i < (int) c.size() ? c[(size_t) i] : 0.0;
            e[(size_t) i] = (float) (v * w * earlyGain);
            t[(size_t) i] = (float) (v * (1.0 - w) * tailGain);
        }
        early.push_back (std::move (e));
        tail.push_back (std::move (t));
    }
    x.clear();

    // 20. A mono room becomes stereo: equal early parts, decorrelated tails.
    if (early.size() == 1)
    {
        early.push_back (early[0]);
        if (s.mono)
            tail.push_back (tail[0]);
        else
        {
            const int spread = (int) ((std::uint32_t) seed * 0x9e3779b1u);
            const auto one = tail[0];
            tail[0] = convolve (one, makeDecorrelator (rate, spread + 1));
            tail.push_back (convolve (one, makeDecorrelator (rate, spread + 2)));
        }
    }

    // 21. Common length.
    const size_t M = std::max (longest (early), longest (tail));
    for (auto* set : { &early, &tail })
        for (auto& c : *set)
            c.resize (M, 0.0f);
    std::vector<double> g (M, 1.0);

    // 22. Decay-time change.
    const double measured = decayTime30 (combinedEnvelope (early, tail, g), rate);
    const double Tc = std::isfinite (measured) ? measured : 0.0;
    // The room's decay before any change: a tail slowed in step 14 had its
    // decay rate lowered by `slowed`.
    const double TcOwn = Tc > 0.0 && slowed > 0.0 ? 1.0 / (1.0 / Tc + slowed) : Tc;
    if (T > 0.0 && part != 1 && Tc > 0.01)
    {
        auto found = solveDecayScale (early, tail, g, S, T, Tc, rate);
        int start = S;
        if (found.error > 0.005 && Tc > T)
        {
            // A shorter decay than the early part allows: the whole response
            // decays faster from just after the direct sound, or the early
            // part's own slope would set the decay of a short room.
            for (size_t c = 0; c < early.size(); ++c)
                for (size_t i = 0; i < M; ++i)
                {
                    tail[c][i] += early[c][i];
                    early[c][i] = 0.0f;
                }
            start = std::min (S, onset + C);
            found = solveDecayScale (early, tail, g, start, T, Tc, rate);
        }
        applyDecayScale (early, tail, g, start, found.k, Tc, rate);
    }
    if (stopped())
        return {};

    // 23. Sum.
    Channels out (early.size(), Samples (M));
    float peak = 0.0f;
    for (size_t c = 0; c < out.size(); ++c)
        for (size_t i = 0; i < M; ++i)
        {
            out[c][i] = (float) (tail[c][i] * g[i] + early[c][i]);
            peak = std::max (peak, std::abs (out[c][i]));
        }

    // 24. End trim.
    size_t K = (size_t) onset + 1;
    for (auto& c : out)
        for (size_t i = c.size(); i-- > K;)
            if (std::abs (c[i]) > peak * 1e-6f)
            {
                K = i + 1;
                break;
            }
    K = std::min (K, M);

    // 25. Output at the room's level.
    juce::AudioBuffer<float> result ((int) out.size(), (int) K);
    for (size_t c = 0; c < out.size(); ++c)
        for (size_t i = 0; i < K; ++i)
            result.setSample ((int) c, (int) i, (float) (out[c][i] * G));

    // 26. Description.
    if (info != nullptr)
    {
        Samples mono (K, 0.0f);
        Channels played (out.size());
        for (size_t c = 0; c < out.size(); ++c)
        {
            played[c].assign (result.getReadPointer ((int) c), result.getReadPointer ((int) c) + K);
            for (size_t i = 0; i < K; ++i)
                mono[i] += played[c][i] / (float) out.size();
        }
        describeImpulse (*info, mono, rate);
        // The decay as the decay change aims at it (T30), or the 20 dB
        // reading where the response does not fall 35 dB.
        const auto envelope = rootSumSquareOf (played);
        double all = decayTime30 (envelope, rate);
        if (! std::isfinite (all))
            all = decayTime (envelope, rate);
        if (std::isfinite (all))
        {
            info->rt60 = all;
            info->feel = all < 0.3 ? "Dry" : all < 0.8 ? "Medium" : "Live";
        }
        info->rt60BeforeDecay = TcOwn;
        info->splitMs = splitMs;
        info->sourceRate = sourceRate;
        info->mono = s.mono;
        info->stereo = roomChannels > 1;
        info->trueStereo = roomChannels == 4;
        info->crossoverLow = s.crossoverLow;
        info->crossoverHigh = s.crossoverHigh;
        info->shapedBandRt60 = shaped;
        info->naturalBandRt60 = natural;
        info->rebuilt = rebuilt;
    }
    return result;
}
} // namespace ambiro
