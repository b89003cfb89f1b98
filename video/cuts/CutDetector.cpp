/*
 * Turns each incoming frame into statistics and a score, its distance from the frame before, and
 * then tests older frames once enough later ones have arrived. Scores and dark flags are indexed
 * by frame number for the whole film, while pixel data lives in a ring addressed by frame modulo
 * ring size. Hard cuts and dissolve candidates are collected during the pushes. The final call
 * tests the frames still waiting, reads fades off the dark flags, merges neighbouring candidates
 * and thins out cuts that lie too close. It has to come after the last push, and it expects to be
 * called once.
 */
#include "video/cuts/CutDetector.h"

#include <algorithm>
#include <cmath>

namespace FFmpeg
{

//==============================================================================
CutDetector::Params CutDetector::Params::forThreshold (double threshold, double fps)
{
    struct Row { double threshold, ratio, floor, localShare; };
    static constexpr Row rows[] = { { 0.22, 3.0, 0.05, 0.55 }, { 0.32, 4.0, 0.08, 0.45 }, { 0.45, 6.0, 0.12, 0.40 } };

    // A threshold of 0.27 lies halfway between the first two rows, so f is 0.5 and the result is a
    // ratio of 3.5, a floor of 0.065 and a local share of 0.5. Clamping keeps f within 0 to 1, so
    // nothing is extrapolated beyond the table.
    const double t = juce::jlimit (0.22, 0.45, threshold);
    const auto& lo = t <= 0.32 ? rows[0] : rows[1];
    const auto& hi = t <= 0.32 ? rows[1] : rows[2];
    const double f = (t - lo.threshold) / (hi.threshold - lo.threshold);
    auto mix = [f] (double a, double b) { return a + (b - a) * f; };

    Params p;
    p.fps = fps > 0.0 ? fps : 25.0;
    p.ratio = mix (lo.ratio, hi.ratio);
    p.floor = mix (lo.floor, hi.floor);
    p.localShare = mix (lo.localShare, hi.localShare);
    return p;
}

// 12.5 gives 12 and 7.5 gives 8, so halves do not always go up as they would with std::round.
int CutDetector::roundHalfEven (double x)
{
    const double down = std::floor (x);
    const double rest = x - down;
    if (rest > 0.5)
        return (int) down + 1;
    if (rest < 0.5)
        return (int) down;
    return std::fmod (down, 2.0) == 0.0 ? (int) down : (int) down + 1;
}

// At 25 frames per second this gives a median window of 12, spans of 6 and 15, a spacing of 8 and
// a ring of 38. The minimums keep the windows usable at very low rates.
CutDetector::Windows CutDetector::Windows::forRate (double fps)
{
    Windows w;
    w.medianWindow = std::max (4, roundHalfEven (fps * 0.5));
    w.shortSpan = std::max (3, roundHalfEven (fps * 0.25));
    w.longSpan = std::max (6, roundHalfEven (fps * 0.6));
    w.minSpacing = std::max (6, roundHalfEven (fps * 0.3));
    // The longest look back is a long dissolve: its middle is tested longSpan + 2 frames late and
    // its first frame lies another longSpan earlier. At a span of 15 that is 32 frames back, so 33
    // entries are needed. The 8 extra entries cover this and also the few frames before a peak
    // that the flash test compares.
    w.ringSize = std::max (w.medianWindow, 2 * w.longSpan) + 8;
    return w;
}

//==============================================================================
CutDetector::CutDetector (int w, int h, Params p)
    : width (std::max (8, w)), height (std::max (8, h)), pixels (width * height),
      params (p), windows (Windows::forRate (p.fps))
{
    // All pixel buffers get their size here once; pushFrame() overwrites them in place and
    // allocates none per frame.
    ring.resize ((size_t) windows.ringSize);
    for (auto& entry : ring)
    {
        entry.rgb.resize ((size_t) pixels * 3);
        entry.luma.resize ((size_t) pixels);
        entry.centred.resize ((size_t) pixels);
    }
}

// With a ring of 38, frame 40 sits in slot 2, where frame 2 was. The reference therefore holds
// that frame's data only until a later push reuses the slot, and the assertion catches a stale
// lookup in debug builds.
const CutDetector::FrameStats& CutDetector::stats (juce::int64 frame) const
{
    const auto& entry = ring[(size_t) (frame % windows.ringSize)];
    jassert (entry.index == frame);
    return entry;
}

bool CutDetector::inRing (juce::int64 frame) const
{
    // With 100 frames pushed and a ring of 38, frames 62 to 99 are available.
    return frame >= 0 && frame < pushed && frame > pushed - 1 - windows.ringSize;
}

void CutDetector::pushFrame (const juce::uint8* bytes)
{
    const auto i = pushed;
    auto& e = ring[(size_t) (i % windows.ringSize)];
    e.index = i;
    e.histogram.fill (0.0f);

    int bright = 0;
    double sum = 0.0;
    auto* rgb = e.rgb.data();
    auto* luma = e.luma.data();
    auto* histogram = e.histogram.data();

    for (int p = 0; p < pixels; ++p)
    {
        const float r = bytes[3 * p] / 255.0f, g = bytes[3 * p + 1] / 255.0f, b = bytes[3 * p + 2] / 255.0f;
        rgb[3 * p] = r;
        rgb[3 * p + 1] = g;
        rgb[3 * p + 2] = b;
        const float l = 0.299f * r + 0.587f * g + 0.114f * b;
        luma[p] = l;
        // For a grey pixel the limit falls between levels 15 and 16 of 255.
        bright += l > 0.06f ? 1 : 0;
        sum += l;

        // Soft binning: a value between two bin centres is shared by both, so
        // a slight change of level moves the histogram slightly, not by a bin.
        const float channel[3] = { r, g, b };
        for (int c = 0; c < 3; ++c)
        {
            const float x = 15.0f * channel[c];
            // A value of 0.5 gives x = 7.5 and puts half a count into each of bins 7 and 8. Full
            // white gives k = 15 with nothing left over, and the std::min keeps the second index
            // inside its own channel's sixteen bins.
            const int k = juce::jlimit (0, 15, (int) x);
            const float rest = x - (float) k;
            histogram[c * 16 + k] += 1.0f - rest;
            histogram[c * 16 + std::min (k + 1, 15)] += rest;
        }
    }

    // Afterwards each channel's sixteen bins add up to 1 whatever the picture size, which the
    // scaling in frameDistance() relies on.
    for (auto& bin : e.histogram)
        bin /= (float) pixels;

    // The centred values need the finished mean, hence a second pass over the pixels. Storing them
    // lets correlation() get by with a single sum of products.
    e.mean = (float) (sum / pixels);
    double squares = 0.0;
    for (int p = 0; p < pixels; ++p)
    {
        const float c = luma[p] - e.mean;
        e.centred[(size_t) p] = c;
        squares += (double) c * c;
    }
    e.deviation = (float) std::sqrt (squares / pixels);

    // Dark means that fewer than 0.5 % of the pixels are bright, so a few specks or a small logo
    // do not end a dark run. At 192 by 108 up to 103 bright pixels still count as dark.
    dark.push_back (bright < pixels * 0.005);
    ++pushed;
    // Frame 0 has no predecessor and gets a placeholder of 0, which keeps the index equal to the
    // frame number. The score and the dark flag must both be stored before the checks below, since
    // these read them up to the newest frame.
    score.push_back (i > 0 ? (float) frameDistance (stats (i - 1), e) : 0.0f);

    // A frame waits until medianWindow later frames exist, so its background level can be taken
    // from both sides in full.
    while (nextHardCut <= i - windows.medianWindow)
        checkHardCut (nextHardCut++, i);
    // The two frames beyond the span are there for the darkness test, which looks slightly past
    // both ends of the dissolve.
    while (nextDissolve <= i - windows.longSpan - 2)
        checkDissolve (nextDissolve++);
}

//==============================================================================
double CutDetector::correlation (const FrameStats& x, const FrameStats& y) const
{
    // This is Pearson's coefficient, from -1 to 1. It divides by both deviations, so callers must
    // rule out flat pictures first.
    double sum = 0.0;
    for (int p = 0; p < pixels; ++p)
        sum += (double) x.centred[(size_t) p] * y.centred[(size_t) p];
    return sum / pixels / ((double) x.deviation * y.deviation);
}

// Gives 0 for equal frames and at most 1. The mean colour difference is doubled and saturates at
// 0.5. The histogram part is scaled to 0..1, because each of the three channels can differ by at
// most 2. Structure stands as an alternative to colour rather than being added: a cut between two
// shots of similar colours still scores up to 0.6 through decorrelation. That part stays 0 when
// either picture is nearly flat, where a correlation would be mostly noise.
double CutDetector::frameDistance (const FrameStats& x, const FrameStats& y) const
{
    double colour = 0.0;
    for (size_t v = 0; v < x.rgb.size(); ++v)
        colour += std::abs (x.rgb[v] - y.rgb[v]);
    colour /= (double) x.rgb.size();

    double hist = 0.0;
    for (size_t b = 0; b < x.histogram.size(); ++b)
        hist += std::abs (x.histogram[b] - y.histogram[b]);
    hist *= 0.5 / 3.0;

    double decorrelation = 0.0;
    if (x.deviation > 0.01f && y.deviation > 0.01f)
        decorrelation = juce::jlimit (0.0, 1.0, 1.0 - correlation (x, y));

    return std::max (0.6 * decorrelation, 0.6 * std::min (2.0 * colour, 1.0) + 0.4 * hist);
}

// Both ends are included. The work is done on a copy because nth_element reorders its input and
// score has to stay in frame order. For an even count the upper of the two middle values is taken,
// so four values give the third smallest.
CutDetector::Median CutDetector::median (juce::int64 first, juce::int64 last)
{
    if (first > last)
        return {};
    medianScratch.assign (score.begin() + first, score.begin() + last + 1);
    const auto middle = medianScratch.begin() + (std::ptrdiff_t) (medianScratch.size() / 2);
    std::nth_element (medianScratch.begin(), middle, medianScratch.end());
    return { *middle, false };
}

//==============================================================================
void CutDetector::checkHardCut (juce::int64 n, juce::int64 last)
{
    // Frame 0 has nothing before it to be cut from.
    if (n < 1 || n > last)
        return;
    const double s = score[(size_t) n];

    if (s < params.floor)
        return;

    // The earlier of two equal peaks wins.
    for (auto i = std::max<juce::int64> (n - 2, 1); i <= std::min (n + 2, last); ++i)
        if (score[(size_t) i] > s || (i < n && score[(size_t) i] == s))
            return;

    // The frames next to n are left out so that the peak does not raise its own background. For n
    // = 100 and a window of 12 the ranges are 88 to 98 and 102 to 112. The lower limit of 1 keeps
    // out frame 0's placeholder score.
    const auto before = median (std::max<juce::int64> (1, n - windows.medianWindow), n - 2);
    const auto after = median (n + 2, std::min (n + windows.medianWindow, last));
    double low = 0.0, high = 0.0;
    if (! before.empty && ! after.empty)
    {
        low = std::min (before.value, after.value);
        high = std::max (before.value, after.value);
    }
    else if (! before.empty || ! after.empty)
    {
        low = high = before.empty ? after.value : before.value;
    }
    // The ratio is tested against the calmer side, so a cut from a still shot into a busy one can
    // pass, while the 1.6 makes it stand out from the busy side too. With medians of 0.02 and 0.10
    // a score of 0.15 passes a ratio of 4 but fails against 0.16. The 0.004 prevents a division by
    // zero in still footage, and with no background on either side it leaves the floor as the
    // deciding test.
    if (params.ratio > s / std::max (low, 0.004) || s < 1.6 * high)
        return;

    // A flash or a single odd frame: a picture before the peak matches one after it.
    for (int j = 0; j <= 3; ++j)
        for (int k = 0; k <= 3; ++k)
        {
            // This pair is the peak itself, whose distance is s.
            if (j == 0 && k == 0)
                continue;
            const auto x = n - 1 - j, y = n + k;
            if (x < 0 || y > last || ! inRing (x))
                continue;
            const double d = frameDistance (stats (x), stats (y));
            // For a flash lasting just frame n, the pair n - 1 and n + 1 is nearly identical and
            // the peak is dropped. The match must be small both relative to the peak and in
            // absolute terms.
            if (d < 0.35 * s && d < params.floor)
                return;
        }

    const auto& a = stats (n - 1);
    const auto& b = stats (n);
    if (isLightingChange (a, b) || isLocalChange (a, b))
        return;

    hardCuts.emplace_back (n, s);
}

bool CutDetector::isLightingChange (const FrameStats& a, const FrameStats& b) const
{
    double difference = 0.0;
    for (int p = 0; p < pixels; ++p)
        difference += std::abs (b.luma[(size_t) p] - a.luma[(size_t) p]);
    const double d = difference / pixels;

    // A nearly flat picture has too little structure to fit a line to, so the mean luma difference
    // alone decides; black to white is not taken for a lighting change.
    if (a.deviation <= 0.006f || b.deviation <= 0.006f)
        return d < 0.08;

    double covariance = 0.0;
    for (int p = 0; p < pixels; ++p)
        covariance += (double) a.centred[(size_t) p] * b.centred[(size_t) p];
    covariance /= pixels;

    // The new picture as a straight-line function of the old one's luma.
    const double slope = covariance / ((double) a.deviation * a.deviation);
    // Slope and offset are the least-squares fit. If every luma value is halved, the slope is 0.5,
    // the offset 0 and the residual 0, so the peak counts as lighting.
    const double offset = b.mean - a.mean * slope;
    double residual = 0.0;
    for (int p = 0; p < pixels; ++p)
        residual += std::abs (b.luma[(size_t) p] - (a.luma[(size_t) p] * slope + offset));
    residual /= pixels;
    const double c = covariance / ((double) a.deviation * b.deviation);

    // The line has to explain most of the change, not just leave little over: with a mean
    // difference of 0.05 the residual must be below 0.015.
    return 0.3 * d > residual && residual < 0.03 && c >= 0.85;
}

bool CutDetector::isLocalChange (const FrameStats& a, const FrameStats& b) const
{
    std::array<double, 24> regions {};
    for (int y = 0; y < height; ++y)
    {
        // The picture is divided into 4 rows of 6 regions. Multiplying before the integer division
        // spreads sizes that do not divide evenly, and keeps the index at 23 or less.
        const int row = (y * 4 / height) * 6;
        for (int x = 0; x < width; ++x)
        {
            const int p = y * width + x;
            regions[(size_t) (row + x * 6 / width)] += std::abs (b.luma[(size_t) p] - a.luma[(size_t) p]);
        }
    }

    double total = 0.0;
    for (auto r : regions)
        total += r;
    std::partial_sort (regions.begin(), regions.begin() + 2, regions.end(), std::greater<double>());
    // A change spread evenly would give two of the 24 regions about 8 % of the total, far below
    // the share allowed. With no luma difference at all the answer is false.
    return total > 0.0 && regions[0] + regions[1] > params.localShare * total;
}

void CutDetector::checkDissolve (juce::int64 m)
{
    const auto n = pushed;
    for (const int span : { windows.shortSpan, windows.longSpan })
    {
        const auto a = m - span, e = m + span;
        // Near the start and end of the film the long span may not fit while the short one still
        // does, so each span is judged by itself.
        if (a < 0 || e > n - 1 || n - 1 - windows.ringSize >= a)
            continue;

        // Fades through black are found from the dark runs instead.
        bool anyDark = false;
        for (auto i = std::max<juce::int64> (a - 2, 0); i <= std::min (e + 2, n - 1) && ! anyDark; ++i)
            anyDark = dark[(size_t) i];
        if (anyDark)
            continue;

        const auto& first = stats (a);
        const auto& end = stats (e);
        const auto& middle = stats (m);
        const auto values = first.rgb.size();

        double change = 0.0;
        for (size_t v = 0; v < values; ++v)
            change += std::abs (end.rgb[v] - first.rgb[v]);
        change /= (double) values;
        // The deviation tests must stay ahead of correlation(), which divides by these values. The
        // ends must differ in structure as well as in level, or a slow exposure change would
        // qualify.
        if (change < 0.08 || first.deviation < 0.02f || end.deviation < 0.02f || correlation (first, end) > 0.5)
            continue;

        double blend = 0.0;
        for (size_t v = 0; v < values; ++v)
            blend += std::abs (middle.rgb[v] - (first.rgb[v] + end.rgb[v]) * 0.5f);
        // The misfit is measured relative to the whole change, which is at least 0.08 here: a mean
        // misfit of 0.04 over a change of 0.2 gives 0.2 and passes, 0.08 gives 0.4 and does not.
        const double residual = blend / (double) values / change;
        if (residual > 0.3)
            continue;

        double sum = 0.0, peak = 0.0;
        for (auto i = a + 1; i <= e; ++i)
        {
            sum += score[(size_t) i];
            peak = std::max (peak, (double) score[(size_t) i]);
        }
        // A hard cut inside the span puts nearly all of the summed score into one frame, whereas a
        // dissolve spreads it out.
        if (peak >= 0.6 * sum)
            continue;

        // Both spans can fit the same middle, so a frame may appear here twice.
        candidates.push_back ({ m, span, residual });
    }
}

//==============================================================================
std::vector<CutDetector::Cut> CutDetector::finish()
{
    // These last frames have fewer followers than usual, so their background comes from a shorter
    // range. With no frames pushed, last is -1, the loops are skipped and the result is empty.
    const auto last = pushed - 1;
    while (nextHardCut <= last)
        checkHardCut (nextHardCut++, last);
    while (nextDissolve <= last)
        checkDissolve (nextDissolve++);

    std::vector<Cut> cuts;
    for (const auto& [frame, s] : hardCuts)
        cuts.push_back ({ frame, s, hardCut });

    for (juce::int64 i = 0; i < pushed;)
    {
        if (! dark[(size_t) i])
        {
            ++i;
            continue;
        }
        const auto p = i;
        while (i < pushed && dark[(size_t) i])
            ++i;
        const auto r = i;                       // the first bright frame, or the end
        if (r < pushed)
            cuts.push_back ({ r, 0.9, fadeIn });
        // The fade out is placed on the first dark frame, and the run must last at least 0.4
        // seconds, 10 frames at 25 per second. A shorter run yields just the fade in, and a film
        // that opens in black has no fade out there.
        if (p > 0 && (double) (r - p) >= 0.4 * params.fps)
            cuts.push_back ({ p, 0.9, fadeOut });
    }

    std::stable_sort (candidates.begin(), candidates.end(), [] (const Candidate& x, const Candidate& y) { return x.frame < y.frame; });
    for (size_t g = 0; g < candidates.size();)
    {
        auto end = g + 1;
        // A difference of 0 belongs to the group too, since one frame can have a candidate for
        // each span.
        while (end < candidates.size() && candidates[end].frame - candidates[end - 1].frame <= 1)
            ++end;

        int span = 0;
        for (auto c = g; c < end; ++c)
            span = std::max (span, candidates[c].span);
        const Candidate* best = nullptr;
        // Within the group the longest span wins and the best blend decides among its candidates.
        // As span is taken from this same group, best is never null afterwards.
        for (auto c = g; c < end; ++c)
            if (candidates[c].span == span && (best == nullptr || candidates[c].residual < best->residual))
                best = &candidates[c];

        const bool nearHardCut = std::any_of (hardCuts.begin(), hardCuts.end(), [best] (const auto& h)
                                              { return std::abs (h.first - best->frame) <= best->span; });
        if (! nearHardCut)
            cuts.push_back ({ best->frame, 0.5, dissolve });
        g = end;
    }

    // Strongest first, so a cut is dropped only in favour of one at least as strong. With a
    // spacing of 8, a dissolve 5 frames from a fade is lost, while one exactly 8 frames away
    // stays. The stable sort settles equal scores by the order of insertion.
    std::stable_sort (cuts.begin(), cuts.end(), [] (const Cut& x, const Cut& y) { return x.score > y.score; });
    std::vector<Cut> kept;
    for (const auto& cut : cuts)
        if (std::none_of (kept.begin(), kept.end(), [&] (const Cut& k) { return std::abs (k.frame - cut.frame) < windows.minSpacing; }))
            kept.push_back (cut);

    // Back into film order, which findCuts() passes on as ascending times.
    std::sort (kept.begin(), kept.end(), [] (const Cut& x, const Cut& y) { return x.frame < y.frame; });
    return kept;
}

} // namespace FFmpeg
