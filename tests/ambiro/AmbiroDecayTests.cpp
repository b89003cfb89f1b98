// The decay asked for is the decay measured: library rooms short and long,
// shortened and lengthened, measured by Schroeder's backward integration of the
// built response (T30 by a straight-line fit from -5 to -35 dB), with a tail
// that falls smoothly to -60 dB instead of swelling or stopping dead; and the
// tail the processor reports follows the response it built.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "plugins/ambiro/AmbiroShaping.h"
#include "plugins/ambiro/dsp/AmbiroRoomCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr double rate = 48000.0;

/** The energy of every channel, sample by sample. */
std::vector<double> squaredSum (const juce::AudioBuffer<float>& b)
{
    std::vector<double> e ((size_t) b.getNumSamples(), 0.0);
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            e[(size_t) i] += (double) b.getSample (c, i) * b.getSample (c, i);
    return e;
}

struct Decay
{
    double t30 = 0.0;              // seconds
    double worstSwellDb = 0.0;     // the largest rise of one 100 ms window over the one before it, along the fit's range
    double worstOffLineDb = 0.0;   // the largest distance of a 100 ms window's level from the fitted line
    double secondsToMinus60 = 0.0; // from the peak to where the backward integral reaches -60 dB
};

/** Schroeder's backward integral from the peak, T30 by least squares over
    -5..-35 dB, and how the 100 ms windows' levels lie along the fitted line
    from -5 dB down to -55 dB of the integral. */
Decay measure (const juce::AudioBuffer<float>& b)
{
    const auto e = squaredSum (b);
    const size_t peak = (size_t) (std::max_element (e.begin(), e.end()) - e.begin());
    std::vector<double> backward (e.size() - peak + 1, 0.0);
    for (size_t i = e.size(); i-- > peak;)
        backward[i - peak] = backward[i - peak + 1] + e[i];
    const auto level = [&] (size_t i) { return 10.0 * std::log10 (backward[i] / backward[0] + 1e-300); };

    Decay d;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    size_t from = 0, to = 0, at60 = backward.size() - 1;
    for (size_t i = 0; i + 1 < backward.size(); ++i)
    {
        const double l = level (i);
        if (l <= -5.0 && from == 0)
            from = i;
        if (l <= -55.0 && to == 0)
            to = i;
        if (l <= -60.0)
        {
            at60 = i;
            break;
        }
        if (l <= -5.0 && l >= -35.0)
        {
            const double t = i / rate;
            n += 1; sx += t; sy += l; sxx += t * t; sxy += t * l;
        }
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx); // dB a second
    const double intercept = (sy - slope * sx) / n;
    d.t30 = -60.0 / slope;
    d.secondsToMinus60 = at60 / rate;

    // The windows' own levels fall along a line of the same slope (the
    // backward integral of an exponential decays at the exponential's rate).
    const size_t w = (size_t) (0.1 * rate);
    double previous = 0.0, offsetSum = 0.0;
    std::vector<std::pair<double, double>> windows; // time, level
    // The tail: from 100 ms after the peak (past the early part) on.
    for (size_t k = std::max (from, (size_t) (0.1 * rate)); to > 0 && k + w <= to; k += w)
    {
        double s = 0.0;
        for (size_t i = k; i < k + w; ++i)
            s += e[peak + i];
        const double l = 10.0 * std::log10 (s / w + 1e-300);
        windows.push_back ({ (k + w / 2) / rate, l });
        offsetSum += l - (intercept + slope * (k + w / 2) / rate);
    }
    const double offset = windows.empty() ? 0.0 : offsetSum / (double) windows.size();
    for (size_t k = 0; k < windows.size(); ++k)
    {
        const double line = intercept + offset + slope * windows[k].first;
        d.worstOffLineDb = std::max (d.worstOffLineDb, std::abs (windows[k].second - line));
        if (k > 0)
            d.worstSwellDb = std::max (d.worstSwellDb, windows[k].second - previous);
        previous = windows[k].second;
    }
    return d;
}

juce::AudioBuffer<float> build (const ambiro::RoomSpec& room, double decay)
{
    IrSettings s;
    s.roomId = room.id;
    s.sampleRate = rate;
    s.decayTarget = decay;
    return ambiro::shapeImpulse (ambiro::synthesiseRoom (room), 48000.0, room.srcRate, rate, s, ambiro::roomSeed (s.roomId), nullptr);
}

/** The library's shortest and longest rooms, those with almost no tail of
    their own (a yard, a booth) among them, the default one and a few between. */
std::vector<const ambiro::RoomSpec*> roomsShortAndLong()
{
    std::vector<const ambiro::RoomSpec*> all, withTail;
    for (const auto& r : ambiro::roomCatalogue())
    {
        all.push_back (&r);
        if (r.rt >= 0.3)
            withTail.push_back (&r);
    }
    const auto byDecay = [] (auto* a, auto* b) { return a->rt < b->rt; };
    std::sort (all.begin(), all.end(), byDecay);
    std::sort (withTail.begin(), withTail.end(), byDecay);
    std::vector<const ambiro::RoomSpec*> chosen { all.front(), all[all.size() / 20] };
    for (auto* r : all)
        if (r->rt >= 0.15)
        {
            chosen.push_back (r); // a short room whose halving is still a decay the dial offers
            break;
        }
    for (double q : { 0.0, 0.25, 0.5, 0.75, 1.0 })
        chosen.push_back (withTail[(size_t) std::lround (q * (double) (withTail.size() - 1))]);
    const auto defaultId = RoomLibrary::get().getDefaultRoomId().toStdString();
    for (const auto& r : ambiro::roomCatalogue())
        if (r.id == defaultId)
            chosen.push_back (&r);
    return chosen;
}
} // namespace

TEST (AmbiroDecay, TheDecayAskedForIsTheDecayMeasuredWithASmoothTail)
{
    for (const auto* room : roomsShortAndLong())
    {
        const auto own = measure (build (*room, 0.0));
        for (double asked : { 0.5 * own.t30, 2.5, 5.0, 12.0 })
        {
            // The dial's shortest decay is 50 ms.
            if (asked < 0.05)
                continue;
            SCOPED_TRACE (room->id + " (own T30 " + std::to_string (own.t30) + " s), asked " + std::to_string (asked) + " s");
            const auto ir = build (*room, asked);
            const auto d = measure (ir);
            std::printf ("%-28s own %.3f s, asked %6.3f s: T30 %6.3f s, -60 dB at %6.3f s, length %6.3f s, swell %.2f dB, off the line %.2f dB\n",
                         room->id.c_str(), own.t30, asked, d.t30, d.secondsToMinus60, ir.getNumSamples() / rate, d.worstSwellDb,
                         d.worstOffLineDb);
            EXPECT_NEAR (d.t30, asked, 0.1 * asked);
            // No swell and no step: each 100 ms window lies near the line and
            // none rises over the one before by more than noise does.
            EXPECT_LT (d.worstSwellDb, 2.0);
            EXPECT_LT (d.worstOffLineDb, 6.0);
            // The tail carries on down to -60 dB, at the pace asked for.
            EXPECT_NEAR (d.secondsToMinus60, asked, 0.15 * asked);
            EXPECT_GE (ir.getNumSamples() / rate, 0.9 * asked);
        }
    }
}

TEST (AmbiroDecay, TheReportedTailFollowsTheDecay)
{
    AmbiroProcessor p;
    auto set = [&] (const char* id, float v) {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    };
    set ("decayset", 1.0f);
    double previous = 0.0;
    for (float decay : { 2.5f, 5.0f, 8.0f, 12.0f })
    {
        SCOPED_TRACE (decay);
        set ("decaysec", decay);
        p.prepareToPlay (rate, 256);
        const double tail = p.getTailLengthSeconds();
        EXPECT_GE (tail, decay);
        EXPECT_LE (tail, 1.5 * decay + 0.5);
        EXPECT_GT (tail, previous);
        previous = tail;
    }
}
