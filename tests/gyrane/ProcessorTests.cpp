// The panner measured on its rendered output: the gain of every speaker for
// points and discs of the field in each format against a reference written
// from the law's definition, power kept, the stereo pair, gain ramps across a
// block, the LFE send and its low-pass, bypass, the saved state, and the audio
// thread's rules (no allocation, no waiting, panning kept while the editor
// holds the routing lock).

#include "tests/gyrane/GyraneTesting.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <thread>

namespace
{
using namespace gyranetest;
using Set = juce::AudioChannelSet;
enum Slot { L, R, C, LFE, Ls, Rs, Lss, Rss, Lrs, Rrs };
enum Fmt { LCR, Quad, F51, F71 };

// ----- The law, from its definition, in double precision -----

using Powers = std::array<double, 10>;
constexpr double halfPi = 1.5707963267948966;

/** Constant power between the two speakers of a line around x. */
void acrossLine (double x, const std::vector<std::pair<double, int>>& speakers, double power, Powers& out)
{
    if (speakers.size() == 1)
    {
        out[(size_t) speakers[0].second] += power;
        return;
    }
    x = std::clamp (x, speakers.front().first, speakers.back().first);
    for (size_t k = 0; k + 1 < speakers.size(); ++k)
        if (x <= speakers[k + 1].first || k + 2 == speakers.size())
        {
            const double t = (x - speakers[k].first) / (speakers[k + 1].first - speakers[k].first);
            out[(size_t) speakers[k].second] += power * std::pow (std::cos (t * halfPi), 2.0);
            out[(size_t) speakers[k + 1].second] += power * std::pow (std::sin (t * halfPi), 2.0);
            return;
        }
}

/** The rows of speakers from the front (y 1) backwards. */
struct Row
{
    double y;
    std::vector<std::pair<double, int>> speakers;
};

std::vector<Row> rowsOf (int format)
{
    const Row front3 { 1.0, { { -1.0, L }, { 0.0, C }, { 1.0, R } } }, front2 { 1.0, { { -1.0, L }, { 1.0, R } } };
    switch (format)
    {
        case LCR: return { front3 };
        case Quad: return { front2, { -1.0, { { -1.0, Ls }, { 1.0, Rs } } } };
        case F51: return { front3, { -1.0, { { -1.0, Ls }, { 1.0, Rs } } } };
        default: return { front3, { 0.0, { { -1.0, Lss }, { 1.0, Rss } } }, { -1.0, { { -1.0, Lrs }, { 1.0, Rrs } } } };
    }
}

Powers pointPowers (double x, double y, int format)
{
    Powers p {};
    const auto rows = rowsOf (format);
    if (rows.size() == 1)
    {
        acrossLine (x, rows[0].speakers, 1.0, p);
        return p;
    }
    // The pair of rows the source's height falls between (beyond the field:
    // the nearest pair), and how far it is from the front one.
    size_t k = 0;
    while (k + 2 < rows.size() && y < rows[k + 1].y)
        ++k;
    const double t = std::clamp ((rows[k].y - y) / (rows[k].y - rows[k + 1].y), 0.0, 1.0);
    acrossLine (x, rows[k].speakers, std::pow (std::cos (t * halfPi), 2.0), p);
    acrossLine (x, rows[k + 1].speakers, std::pow (std::sin (t * halfPi), 2.0), p);
    return p;
}

/** Divergence below 100 %: the weighted mean over the disc's 29 sub-sources. */
Powers expectedGains (double x, double y, int format, double divergencePercent)
{
    x = std::clamp (x, -1.0, 1.0);
    y = std::clamp (y, -1.0, 1.0);
    const double spread = 1.0 - std::clamp (divergencePercent / 100.0, 0.0, 1.0);
    Powers p {};
    if (spread < 0.001)
        p = pointPowers (x, y, format);
    else
    {
        double total = 0.0;
        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j)
            {
                const double u = i / 3.0, v = j / 3.0, r = std::sqrt (u * u + v * v);
                if (r > 1.00005)
                    continue;
                const double w = 1.0 - 0.5 * r;
                const auto sub = pointPowers (x + 2.0 * u * spread, y + 2.0 * v * spread, format);
                for (size_t s = 0; s < 10; ++s)
                    p[s] += w * sub[s];
                total += w;
            }
        for (auto& v : p)
            v /= total;
    }
    for (auto& v : p)
        v = std::sqrt (v);
    return p;
}

/** The SMPTE / ITU slots of a format, as channels 0, 1 ... carry them. */
std::vector<int> smpte (int format)
{
    switch (format)
    {
        case LCR: return { L, R, C };
        case Quad: return { L, R, Ls, Rs };
        case F51: return { L, R, C, LFE, Ls, Rs };
        default: return { L, R, C, LFE, Lss, Rss, Lrs, Rrs };
    }
}

/** A mono source on eight plain channels in SMPTE / ITU order. */
std::unique_ptr<GyraneProcessor> monoPanner (int format, float x, float y, float divergence)
{
    auto p = makeProcessor (Set::discreteChannels (8));
    setParam (*p, ids::source, 0.0f);
    setParam (*p, ids::order, 1.0f);
    setParam (*p, ids::format, (float) format);
    setParam (*p, ids::x, x);
    setParam (*p, ids::y, y);
    setParam (*p, ids::divergence, divergence);
    return p;
}

/** The rendered gain of each slot of the format (0 for slots it lacks). */
Powers renderedGains (GyraneProcessor& p, int format, int onlyInput = -1)
{
    const auto g = channelGains (p, onlyInput);
    Powers bySlot {};
    const auto slots = smpte (format);
    for (size_t c = 0; c < slots.size(); ++c)
        bySlot[(size_t) slots[c]] = g[c];
    return bySlot;
}

const char* const slotNames[] = { "L", "R", "C", "LFE", "Ls", "Rs", "Lss", "Rss", "Lrs", "Rrs" };
} // namespace

TEST (GyraneProcessor, NamesRangesAndTexts)
{
    GyraneProcessor p;
    auto& tree = p.getTree();
    auto text = [&] (const char* id, float v) { auto* q = tree.getParameter (id); return q->getText (q->convertTo0to1 (v), 32); };
    const struct { const char* id; float value; const char* expected; } cases[] = {
        { ids::x, -0.4f, "40 L" },   { ids::x, 0.4f, "40 R" },        { ids::x, 0.004f, "0" },     { ids::x, -0.004f, "0" },
        { ids::y, 1.0f, "100 Front" }, { ids::y, -0.5f, "50 Back" },  { ids::divergence, 50.5f, "50" }, // halves to even
        { ids::divergence, 51.5f, "52" }, { ids::lfe, -60.0f, "Off" }, { ids::lfe, -59.9f, "Off" },   { ids::lfe, -59.8f, "-59.8" },
        { ids::lfe, -6.0f, "-6.0" }, { ids::lfeCut, 120.4f, "120" },   { ids::rotation, -45.0f, "-45" }, { ids::output, -3.25f, "-3.2" },
        { ids::source, 0.0f, "Mono" }, { ids::format, 3.0f, "7.1" },   { ids::order, 2.0f, "Film (L C R)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (c.id, c.value), c.expected) << c.id << " " << c.value;

    // A text typed back gives the value it shows, sides included.
    const struct { const char* id; const char* text; float expected; } typed[] = {
        { ids::x, "40 L", -0.4f }, { ids::x, "40 R", 0.4f }, { ids::x, "0", 0.0f }, { ids::x, "-25", -0.25f },
        { ids::y, "50 Back", -0.5f }, { ids::y, "100 Front", 1.0f }, { ids::lfe, "Off", -60.0f }, { ids::lfe, "-12.5", -12.5f },
    };
    for (const auto& t : typed)
    {
        auto* q = tree.getParameter (t.id);
        EXPECT_NEAR (q->convertFrom0to1 (q->getValueForText (t.text)), t.expected, 1.0e-4f) << t.id << " \"" << t.text << "\"";
    }

    // "lfe_cut" is 40 + 210 p² along its travel.
    for (float position : { 0.0f, 0.25f, 0.5f, 1.0f })
        EXPECT_NEAR (tree.getParameterRange (ids::lfeCut).convertFrom0to1 (position), 40.0f + 210.0f * position * position, 1.0e-3f);

    const char* const order[] = { "x", "y", "divergence", "lfe", "lfe_cut", "width", "rotation", "source", "format", "order", "output", "bypass" };
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID, order[i]);

    const struct { const char* id; float value; } defaults[] = {
        { ids::x, 0.0f }, { ids::y, 1.0f }, { ids::divergence, 100.0f }, { ids::lfe, -60.0f }, { ids::lfeCut, 120.0f }, { ids::width, 60.0f },
        { ids::rotation, 0.0f }, { ids::source, 1.0f }, { ids::format, 2.0f }, { ids::order, 0.0f }, { ids::output, 0.0f }, { ids::bypass, 0.0f } };
    for (const auto& d : defaults)
        EXPECT_FLOAT_EQ (value (p, d.id), d.value) << d.id;

    EXPECT_EQ (p.getName(), "Gyrane");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getBypassParameter(), tree.getParameter (ids::bypass));
    EXPECT_EQ (p.getChannelLayoutOfBus (false, 0), Set::create7point1());
    EXPECT_EQ (p.getChannelLayoutOfBus (true, 0), Set::stereo());
}

TEST (GyraneProcessor, AcceptsOneToSixteenInputsAndTwoToSixteenOutputs)
{
    GyraneProcessor p;
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::mono(), Set::stereo(), true },           { Set::stereo(), Set::create5point1(), true },
        { Set::stereo(), Set::create7point1(), true },  { Set::discreteChannels (16), Set::discreteChannels (16), true },
        { Set::create5point1(), Set::createLCR(), true }, { Set::ambisonic (1), Set::quadraphonic(), true },
        { Set::mono(), Set::mono(), false },            { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },      { Set::discreteChannels (17), Set::stereo(), false },
        { Set::stereo(), Set::discreteChannels (17), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (GyraneProcessor, SpeakerGainsFollowTheLawAtPointsAndDiscsInEveryFormat)
{
    const struct { int format; float x, y, divergence; } cases[] = {
        { LCR, 0.0f, 1.0f, 100.0f },  { LCR, -0.5f, 0.3f, 100.0f }, { LCR, 0.8f, -1.0f, 100.0f }, { LCR, 0.0f, 1.0f, 0.0f },
        { Quad, 0.0f, 1.0f, 100.0f }, { Quad, -0.3f, 0.2f, 100.0f }, { Quad, 0.6f, -0.7f, 60.0f }, { Quad, 0.0f, 0.0f, 0.0f },
        { F51, 0.0f, 0.0f, 100.0f },  { F51, 0.25f, 0.6f, 100.0f },  { F51, -1.0f, -1.0f, 100.0f }, { F51, 0.1f, 0.9f, 75.0f },
        { F51, -0.7f, 0.4f, 30.0f },  { F51, 0.0f, 1.0f, 0.0f },
        { F71, 0.0f, 0.0f, 100.0f },  { F71, 0.3f, 0.5f, 100.0f },  { F71, -0.4f, -0.5f, 100.0f }, { F71, 0.0f, -1.0f, 100.0f },
        { F71, 0.9f, 0.8f, 50.0f },   { F71, 0.0f, 0.0f, 0.0f },    { F71, 0.95f, -0.95f, 10.0f },
    };
    for (const auto& c : cases)
    {
        auto p = monoPanner (c.format, c.x, c.y, c.divergence);
        const auto measured = renderedGains (*p, c.format);
        const auto expected = expectedGains (c.x, c.y, c.format, c.divergence);
        for (size_t s = 0; s < 10; ++s)
            EXPECT_NEAR (measured[s], expected[s], 2.0e-5) << slotNames[s] << " in format " << c.format << " at (" << c.x << ", " << c.y
                                                           << ") divergence " << c.divergence;
    }
}

TEST (GyraneProcessor, OneProcessorFollowsTheLawAsTheSourceTheFormatAndTheDivergenceMove)
{
    // The gains are kept from block to block while nothing moves: every move,
    // of the point, the format or the divergence, must reach the output.
    const struct { int format; float x, y, divergence; } moves[] = {
        { F71, 0.0f, 0.0f, 60.0f },  { F71, 0.0f, 0.0f, 60.0f }, { F71, 0.3f, 0.0f, 60.0f }, { F71, 0.3f, -0.4f, 60.0f },
        { F71, 0.3f, -0.4f, 61.0f }, { F51, 0.3f, -0.4f, 61.0f }, { F51, 0.3f, -0.4f, 100.0f }, { Quad, -0.9f, 0.7f, 20.0f },
    };
    auto p = monoPanner (F71, 0.0f, 0.0f, 60.0f);
    for (const auto& m : moves)
    {
        setParam (*p, ids::format, (float) m.format);
        setParam (*p, ids::x, m.x);
        setParam (*p, ids::y, m.y);
        setParam (*p, ids::divergence, m.divergence);
        const auto measured = renderedGains (*p, m.format);
        const auto expected = expectedGains (m.x, m.y, m.format, m.divergence);
        for (size_t s = 0; s < 10; ++s)
            EXPECT_NEAR (measured[s], expected[s], 2.0e-5) << slotNames[s] << " in format " << m.format << " at (" << m.x << ", " << m.y
                                                           << ") divergence " << m.divergence;
    }
}

TEST (GyraneProcessor, LandmarksOfTheLaw)
{
    const double h = std::sqrt (0.5);
    const struct { int format; float x, y; std::vector<std::pair<int, double>> lit; } cases[] = {
        { LCR, 0.0f, 1.0f, { { C, 1.0 } } },
        { LCR, -1.0f, -0.7f, { { L, 1.0 } } },        // to L whatever the height
        { LCR, -1.0f, 0.2f, { { L, 1.0 } } },
        { F51, 0.0f, 0.0f, { { C, h }, { Ls, 0.5 }, { Rs, 0.5 } } },
        { Quad, 0.0f, 1.0f, { { L, h }, { R, h } } }, // no centre in Quad
        { F71, -0.5f, 0.0f, { { Lss, std::cos (halfPi / 4.0) }, { Rss, std::sin (halfPi / 4.0) } } },
        { F71, 0.0f, -1.0f, { { Lrs, h }, { Rrs, h } } },
        { F71, 1.0f, 0.0f, { { Rss, 1.0 } } },
        { F51, 1.0f, -1.0f, { { Rs, 1.0 } } },
    };
    for (const auto& c : cases)
    {
        auto p = monoPanner (c.format, c.x, c.y, 100.0f);
        const auto measured = renderedGains (*p, c.format);
        Powers expected {};
        for (const auto& [slot, gain] : c.lit)
            expected[(size_t) slot] = gain;
        for (size_t s = 0; s < 10; ++s)
            EXPECT_NEAR (measured[s], expected[s], 2.0e-5) << slotNames[s] << " in format " << c.format << " at (" << c.x << ", " << c.y << ")";
    }

    // Divergence 0 at the screen's centre reaches every speaker of the format but the LFE.
    for (int format : { LCR, Quad, F51, F71 })
    {
        auto p = monoPanner (format, 0.0f, 1.0f, 0.0f);
        const auto measured = renderedGains (*p, format);
        for (int slot : smpte (format))
            if (slot == LFE)
                EXPECT_EQ (measured[(size_t) slot], 0.0) << format;
            else
                EXPECT_GT (measured[(size_t) slot], 0.05) << slotNames[slot] << " in format " << format;
    }
}

TEST (GyraneProcessor, PowerIsKeptWhereverTheSourceIsAndHoweverWide)
{
    juce::Random random (11);
    for (int format : { LCR, Quad, F51, F71 })
        for (int i = 0; i < 12; ++i)
        {
            const float x = random.nextFloat() * 2.0f - 1.0f, y = random.nextFloat() * 2.0f - 1.0f;
            const float divergence = i % 3 == 0 ? 100.0f : random.nextFloat() * 100.0f;
            auto p = monoPanner (format, x, y, divergence);
            double power = 0.0;
            for (float g : channelGains (*p))
                power += (double) g * g;
            EXPECT_NEAR (power, 1.0, 1.0e-4) << format << " at (" << x << ", " << y << ") divergence " << divergence;
        }
}

TEST (GyraneProcessor, TheStereoPairSpreadsAndTurnsAroundTheCentre)
{
    // Defaults: the pair at (-0.6, 1) and (0.6, 1) on the host's 7.1 layout.
    {
        auto p = makeProcessor (Set::create7point1());
        const auto left = channelGains (*p, 0);
        p->prepareToPlay (rate, block);
        const auto right = channelGains (*p, 1);
        const auto l = expectedGains (-0.6, 1.0, F51, 100.0), r = expectedGains (0.6, 1.0, F51, 100.0);
        const float expectedLeft[] = { (float) l[L], 0.0f, (float) l[C], 0, 0, 0, 0, 0 };
        const float expectedRight[] = { 0.0f, (float) r[R], (float) r[C], 0, 0, 0, 0, 0 };
        for (int c = 0; c < 8; ++c)
        {
            EXPECT_NEAR (left[(size_t) c], expectedLeft[c], 2.0e-5) << "left point, channel " << c;
            EXPECT_NEAR (right[(size_t) c], expectedRight[c], 2.0e-5) << "right point, channel " << c;
        }
        EXPECT_GT (left[2], 0.5f);
        EXPECT_NEAR (p->speakerLevels[C].load(), std::sqrt ((l[C] * l[C] + r[C] * r[C]) * 0.5), 2.0e-5);
    }

    // Rotation 90° stands the pair on end: the left point to the front, the right one back.
    const struct { float x, y, width, rotation; } cases[] = { { 0.0f, 0.0f, 50.0f, 90.0f }, { 0.2f, -0.3f, 80.0f, -30.0f }, { 0.9f, 0.9f, 100.0f, 45.0f } };
    for (const auto& c : cases)
    {
        auto p = makeProcessor (Set::discreteChannels (8));
        setParam (*p, ids::order, 1.0f);
        setParam (*p, ids::format, (float) F71);
        setParam (*p, ids::x, c.x);
        setParam (*p, ids::y, c.y);
        setParam (*p, ids::width, c.width);
        setParam (*p, ids::rotation, c.rotation);
        const double w = c.width / 100.0, r = c.rotation * 0.017453292;
        const auto clamp = [] (double v) { return std::clamp (v, -1.0, 1.0); };
        const auto left = renderedGains (*p, F71, 0);
        p->prepareToPlay (rate, block);
        const auto right = renderedGains (*p, F71, 1);
        const auto el = expectedGains (clamp (c.x - w * std::cos (r)), clamp (c.y + w * std::sin (r)), F71, 100.0);
        const auto er = expectedGains (clamp (c.x + w * std::cos (r)), clamp (c.y - w * std::sin (r)), F71, 100.0);
        for (size_t s = 0; s < 10; ++s)
        {
            EXPECT_NEAR (left[s], el[s], 2.0e-5) << slotNames[s] << " rotation " << c.rotation;
            EXPECT_NEAR (right[s], er[s], 2.0e-5) << slotNames[s] << " rotation " << c.rotation;
        }
    }
}

TEST (GyraneProcessor, MovesRampLinearlyAcrossOneBlockWithoutASteps)
{
    auto p = monoPanner (LCR, -1.0f, 1.0f, 100.0f);
    auto out = run (*p, steady (2, block)); // the ramp up from silence
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out.getSample (0, i), (float) i / block, 1.0e-6f) << "the first block ramps up from silence, sample " << i;

    out = run (*p, steady (2, block));
    EXPECT_FLOAT_EQ (out.getSample (0, block - 1), 1.0f);

    // From hard left to hard right in one move: L falls and R rises along straight lines.
    setParam (*p, ids::x, 1.0f);
    out = run (*p, steady (2, 2 * block));
    float largestStep = 0.0f;
    for (int i = 0; i < block; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), 1.0f - (float) i / block, 1.0e-6f) << i;
        ASSERT_NEAR (out.getSample (1, i), (float) i / block, 1.0e-6f) << i;
        if (i > 0)
            largestStep = std::max (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
    }
    EXPECT_LE (largestStep, 1.0f / block + 1.0e-6f);
    EXPECT_EQ (out.getSample (0, block), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 2 * block - 1), 1.0f);

    // The output gain ramps the same way.
    setParam (*p, ids::output, -6.0f);
    out = run (*p, steady (2, 2 * block));
    const float g = std::pow (10.0f, -6.0f / 20.0f);
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out.getSample (1, i), 1.0f + (float) i * (g - 1.0f) / block, 1.0e-6f) << i;
    EXPECT_NEAR (out.getSample (1, 2 * block - 1), g, 1.0e-6f);
}

TEST (GyraneProcessor, EveryChannelIsItsSourcesRampsTimesTheirSamplesToTheBit)
{
    // A stereo source on 7.1 at an output gain, still, then moved, then still
    // again: each channel against the sum written out sample by sample, each
    // source's ramp (from + i * step, its step (to - from) / n) times its
    // sample added to 0 in turn, then the gain. The same floats, bit for bit,
    // whichever way the panner organises its passes.
    auto p = makeProcessor (Set::discreteChannels (8));
    setParam (*p, ids::source, 1.0f);
    setParam (*p, ids::order, 1.0f);
    setParam (*p, ids::format, (float) F71);
    setParam (*p, ids::x, 0.3f);
    setParam (*p, ids::y, -0.2f);
    setParam (*p, ids::divergence, 60.0f);
    setParam (*p, ids::output, -3.0f);
    const float g = std::pow (10.0f, value (*p, ids::output) / 20.0f);
    const auto slots = smpte (F71);

    std::array<std::array<float, 8>, 2> previous {};
    const float moves[] = { 0.3f, 0.3f, 0.3f, -0.45f, -0.45f, -0.45f };
    for (int k = 0; k < (int) std::size (moves); ++k)
    {
        setParam (*p, ids::x, moves[k]);
        const auto points = p->sourcePositions();
        const float d = value (*p, ids::divergence) * 0.01f;
        const std::array<gyrane::SlotValues, 2> gains { gyrane::computeSpeakerGains (points.left.x, points.left.y, F71, d),
                                                        gyrane::computeSpeakerGains (points.right.x, points.right.y, F71, d) };
        const auto input = testsignals::whiteNoise (block, 0.5f, 2, 100 + k);
        const auto out = run (*p, input);
        const float step = 1.0f / (float) block;
        for (int c = 0; c < 8; ++c)
        {
            const int slot = slots[(size_t) c];
            std::array<float, 2> from {}, delta {};
            std::array<bool, 2> sounds {};
            for (int s = 0; s < 2; ++s)
            {
                const float to = slot == LFE ? 0.0f : gains[(size_t) s][(size_t) slot];
                from[(size_t) s] = previous[(size_t) s][(size_t) c];
                delta[(size_t) s] = (to - from[(size_t) s]) * step;
                sounds[(size_t) s] = from[(size_t) s] != 0.0f || to != 0.0f;
                previous[(size_t) s][(size_t) c] = to;
            }
            for (int i = 0; i < block; ++i)
            {
                float sum = 0.0f;
                for (int s = 0; s < 2; ++s)
                    if (sounds[(size_t) s])
                        sum += (from[(size_t) s] + (float) i * delta[(size_t) s]) * input.getSample (s, i);
                sum *= g;
                ASSERT_EQ (out.getSample (c, i), sum) << "block " << k << ", channel " << c << ", sample " << i;
            }
        }
    }
}

TEST (GyraneProcessor, TheFirstBlockAfterAStateLoadPlaysAtTheSavedOutputGain)
{
    // A state saved at -4.5 dB: its first block must not ramp from unity.
    auto saved = monoPanner (LCR, -1.0f, 1.0f, 100.0f);
    setParam (*saved, ids::output, -4.5f);
    juce::MemoryBlock chunk;
    saved->getStateInformation (chunk);
    const float g = std::pow (10.0f, -4.5f / 20.0f);

    // Loaded before preparing, loaded after preparing, and loaded into an
    // instance that has played a block at 0 dB.
    for (int order = 0; order < 3; ++order)
    {
        auto p = std::make_unique<GyraneProcessor>();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (Set::stereo());
        layout.outputBuses.add (Set::discreteChannels (8));
        ASSERT_TRUE (p->setBusesLayout (layout));
        if (order == 0)
            p->setStateInformation (chunk.getData(), (int) chunk.getSize());
        p->prepareToPlay (rate, block);
        if (order == 2)
        {
            setParam (*p, ids::source, 0.0f);
            setParam (*p, ids::order, 1.0f);
            setParam (*p, ids::format, (float) LCR);
            setParam (*p, ids::x, -1.0f);
            run (*p, steady (2, block));
        }
        if (order >= 1)
            p->setStateInformation (chunk.getData(), (int) chunk.getSize());
        const auto out = run (*p, steady (2, block));
        for (int i = 0; i < block; ++i)
        {
            // The pan itself ramps up from silence over a fresh start's first block.
            const float pan = order == 2 ? 1.0f : (float) i / block;
            ASSERT_NEAR (out.getSample (0, i), pan * g, 1.0e-6f) << "load order " << order << ", sample " << i;
        }
    }
}

TEST (GyraneProcessor, SwitchingToMonoStopsTheRightPointAtTheBlockBoundary)
{
    auto p = makeProcessor (Set::discreteChannels (8));
    setParam (*p, ids::order, 1.0f);
    setParam (*p, ids::format, (float) LCR);
    setParam (*p, ids::width, 100.0f); // left point on L, right point on R
    // Only the right input: in stereo it reaches R through the right point.
    auto out = run (*p, steady (2, 2 * block, 1));
    EXPECT_FLOAT_EQ (out.getSample (1, 2 * block - 1), 1.0f);

    setParam (*p, ids::source, 0.0f);
    out = run (*p, steady (2, 2 * block, 1));
    // Mono sums both inputs at half level into the one point at the centre.
    for (int i = 0; i < block; ++i)
        ASSERT_EQ (out.getSample (1, i), 0.0f) << "no ramp of the right point, sample " << i;
    EXPECT_NEAR (out.getSample (2, 2 * block - 1), 0.5f, 1.0e-6f);

    // Back to stereo: the right point ramps from the gain it had stored.
    setParam (*p, ids::source, 1.0f);
    out = run (*p, steady (2, block, 1));
    EXPECT_NEAR (out.getSample (1, 0), 1.0f, 1.0e-6f);
}

TEST (GyraneProcessor, TheLfeSendIsAFourthOrderLowPassOnlyIn51And71)
{
    const struct { int format; float lfeDb; bool sounds; } cases[] = {
        { F51, -60.0f, false }, { F51, -59.9f, false }, { F51, -59.8f, true }, { F71, -6.0f, true },
        { F51, 0.0f, true },    { LCR, 0.0f, false },   { Quad, 0.0f, false },
    };
    const auto input = testsignals::sine (30.0, rate, (int) rate, 0.5f, 2);
    for (const auto& c : cases)
    {
        auto without = monoPanner (c.format, 0.0f, 1.0f, 100.0f);
        auto with = monoPanner (c.format, 0.0f, 1.0f, 100.0f);
        setParam (*with, ids::lfe, c.lfeDb);
        const auto a = run (*without, input), b = run (*with, input);
        // What the send adds, channel by channel, over the second half (settled).
        for (int ch = 0; ch < 8; ++ch)
        {
            float added = 0.0f;
            for (int i = (int) rate / 2; i < (int) rate; ++i)
                added = std::max (added, std::abs (b.getSample (ch, i) - a.getSample (ch, i)));
            if (c.sounds && ch == 3) // the LFE's channel in SMPTE / ITU order
                EXPECT_NEAR (measure::toDecibels (added), c.lfeDb - 6.02, 0.3) << c.format << " " << c.lfeDb; // 30 Hz passes 120 Hz
            else
                EXPECT_EQ (added, 0.0f) << "channel " << ch << ", format " << c.format << ", send " << c.lfeDb;
        }
    }

    // Fourth order: at 1 kHz, about three octaves above the 120 Hz cut-off, the send is far down.
    auto p = monoPanner (F51, 0.0f, 1.0f, 100.0f);
    setParam (*p, ids::lfe, 0.0f);
    const auto high = run (*p, testsignals::sine (1000.0, rate, (int) rate, 0.5f, 2));
    float peak = 0.0f;
    for (int i = (int) rate / 2; i < (int) rate; ++i)
        peak = std::max (peak, std::abs (high.getSample (3, i)));
    EXPECT_LT (measure::toDecibels (peak), -6.02 - 70.0);
}

namespace
{
/** A bilinear-transformed second-order Butterworth low-pass, from its definition. */
struct Biquad
{
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    void design (double hz)
    {
        const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * hz / rate), q = std::sqrt (0.5);
        const double c = 1.0 / (1.0 + n / q + n * n);
        b0 = c;
        b1 = 2.0 * c;
        b2 = c;
        a1 = 2.0 * c * (1.0 - n * n);
        a2 = c * (1.0 - n / q + n * n);
    }
    double process (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
} // namespace

TEST (GyraneProcessor, TheLfeFiltersAreRedesignedOnlyForMovesOverHalfAHertz)
{
    // Moves of the cut-off between blocks; the LFE channel nulls against a
    // reference pair of sections redesigned only where the move exceeds 0.5 Hz.
    const struct { float cutoff; bool redesign; } steps[] = { { 60.0f, true }, { 60.4f, false }, { 60.3f, false }, { 60.6f, true }, { 61.0f, false } };
    auto p = monoPanner (F51, 0.0f, 1.0f, 100.0f);
    setParam (*p, ids::lfe, 0.0f);
    const int length = 4096;
    const auto input = testsignals::sine (110.0, rate, length * 5, 0.5f, 2);

    std::array<Biquad, 2> reference;
    double designed = -1.0;
    juce::AudioBuffer<float> output (8, length * 5), expected (1, length * 5);
    for (int k = 0; k < 5; ++k)
    {
        setParam (*p, ids::lfeCut, steps[k].cutoff);
        juce::AudioBuffer<float> part (2, length);
        part.copyFrom (0, 0, input, 0, k * length, length);
        part.copyFrom (1, 0, input, 1, k * length, length);
        const auto out = run (*p, part, length);
        for (int c = 0; c < 8; ++c)
            output.copyFrom (c, k * length, out, c, 0, length);

        if (std::abs (steps[k].cutoff - designed) > 0.5)
        {
            ASSERT_TRUE (steps[k].redesign) << k;
            for (auto& b : reference)
                b.design (steps[k].cutoff);
            designed = steps[k].cutoff;
        }
        for (int i = 0; i < length; ++i)
        {
            const double ramp = k == 0 ? std::min (1.0, (double) i / block) : 1.0; // blocks go in pieces of the prepared length
            expected.setSample (0, k * length + i, (float) (ramp * reference[1].process (reference[0].process (input.getSample (0, k * length + i)))));
        }
    }
    juce::AudioBuffer<float> lfe (1, length * 5);
    lfe.copyFrom (0, 0, output, 3, 0, length * 5);
    EXPECT_LT (measure::nullTestDb (lfe, expected), -60.0);

    // The same moves with a reference that follows every one leaves a residue:
    // the null above would have caught filters redesigned at 60.4 Hz.
    std::array<Biquad, 2> eager;
    juce::AudioBuffer<float> eagerExpected (1, length * 5);
    for (int k = 0; k < 5; ++k)
    {
        for (auto& b : eager)
            b.design (steps[k].cutoff);
        for (int i = 0; i < length; ++i)
        {
            const double ramp = k == 0 ? std::min (1.0, (double) i / block) : 1.0; // blocks go in pieces of the prepared length
            eagerExpected.setSample (0, k * length + i, (float) (ramp * eager[1].process (eager[0].process (input.getSample (0, k * length + i)))));
        }
    }
    EXPECT_GT (measure::nullTestDb (lfe, eagerExpected), -50.0);
}

TEST (GyraneProcessor, BypassCrossfadesToTheInputInThirtyMilliseconds)
{
    auto p = makeProcessor (Set::create5point1());
    const auto input = testsignals::whiteNoise ((int) rate / 4, 0.5f, 2, 7);
    setParam (*p, ids::bypass, 1.0f);
    const auto out = run (*p, input);
    const int ramp = (int) std::floor (0.03 * rate);
    for (int i = ramp; i < input.getNumSamples(); i += 97)
    {
        ASSERT_FLOAT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;
        ASSERT_FLOAT_EQ (out.getSample (1, i), input.getSample (1, i)) << i;
        for (int c = 2; c < 6; ++c)
            ASSERT_EQ (out.getSample (c, i), 0.0f) << c << " " << i;
    }
    EXPECT_GT (std::abs (out.getSample (2, ramp / 2)), 0.0f) << "the centre fades out, not off";
}

TEST (GyraneProcessor, TheStateRoundTripsThroughTheKitsChunk)
{
    GyraneProcessor a;
    const struct { const char* id; float value; } settings[] = {
        { ids::x, -0.37f },   { ids::y, 0.21f },      { ids::divergence, 63.5f }, { ids::lfe, -12.25f }, { ids::lfeCut, 87.0f }, { ids::width, 41.0f },
        { ids::rotation, -77.5f }, { ids::source, 0.0f }, { ids::format, 3.0f },  { ids::order, 2.0f },   { ids::output, -4.5f }, { ids::bypass, 1.0f },
    };
    for (const auto& s : settings)
        setParam (a, s.id, s.value);
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);

    GyraneProcessor b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    for (const auto& s : settings)
        EXPECT_EQ (value (b, s.id), value (a, s.id)) << s.id;

    // Another plug-in's tree, a short chunk and a zero length leave the state alone;
    // a root differing only in letter case loads.
    const auto chunkOf = [] (const juce::String& xml) {
        juce::MemoryBlock m;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), m);
        return m;
    };
    GyraneProcessor c;
    const auto other = chunkOf ("<RIVLET><PARAM id=\"x\" value=\"0.5\"/></RIVLET>");
    c.setStateInformation (other.getData(), (int) other.getSize());
    EXPECT_EQ (value (c, ids::x), 0.0f);
    const unsigned char shortChunk[] = { 'V', 'C', '2', '!', 0, 0, 0, 0 };
    c.setStateInformation (shortChunk, 8);
    auto zero = chunkOf ("<GYRANE><PARAM id=\"x\" value=\"0.5\"/></GYRANE>");
    static_cast<juce::uint32*> (zero.getData())[1] = 0;
    c.setStateInformation (zero.getData(), (int) zero.getSize());
    EXPECT_EQ (value (c, ids::x), 0.0f);
    const auto lower = chunkOf ("<gyrane><PARAM id=\"x\" value=\"0.5\"/></gyrane>");
    c.setStateInformation (lower.getData(), (int) lower.getSize());
    EXPECT_EQ (value (c, ids::x), 0.5f);
}

TEST (GyraneProcessor, TheAudioThreadNeitherAllocatesNorWaits)
{
    for (const auto& out : { Set::create7point1(), Set::discreteChannels (10), Set::stereo(), Set::create5point1() })
    {
        auto p = makeProcessor (out);
        auto buffer = hostBuffer (*p, testsignals::whiteNoise (block, 0.3f, 2, 3));
        juce::MidiBuffer midi;
        const struct { const char* id; float value; } moves[] = {
            { ids::format, 3.0f }, { ids::order, 2.0f }, { ids::lfe, -3.0f }, { ids::divergence, 0.0f }, { ids::source, 0.0f },
            { ids::lfeCut, 200.0f }, { ids::order, 0.0f }, { ids::format, 1.0f }, { ids::bypass, 1.0f }, { ids::x, -0.8f }, { ids::bypass, 0.0f },
        };
        for (const auto& m : moves)
        {
            setParam (*p, m.id, m.value);
            audiothreadguard::AudioThreadScope audio;
            p->processBlock (buffer, midi);
            p->processBlock (buffer, midi);
        }
        EXPECT_FALSE (measure::hasNonFinite (buffer));
    }
}

TEST (GyraneProcessor, ANewLayoutReachesTheNextBlockWithoutALockOrAnAllocation)
{
    // A mono source on Ls of Quad in the host's order: the 7.1 host's left
    // side channel (4). The host then changes its layout to 5.0 while not
    // processing: the next blocks, on the audio thread, pan to its Ls (3),
    // with the tables for the new layout taken from the mailbox.
    auto p = makeProcessor (Set::create7point1());
    setParam (*p, ids::source, 0.0f);
    setParam (*p, ids::format, 1.0f);
    setParam (*p, ids::order, 0.0f);
    setParam (*p, ids::x, -1.0f);
    setParam (*p, ids::y, -1.0f);
    EXPECT_NEAR (channelGains (*p)[4], 1.0f, 1.0e-4f);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::stereo());
    layout.outputBuses.add (Set::create5point0());
    ASSERT_TRUE (p->setBusesLayout (layout));

    const auto input = steady (2, block);
    auto out = hostBuffer (*p, input);
    ASSERT_EQ (out.getNumChannels(), 5);
    juce::MidiBuffer midi;
    for (int b = 0; b < 2; ++b)
    {
        for (int c = 0; c < out.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), c < 2 ? 1.0f : 0.0f, block);
        audiothreadguard::AudioThreadScope audio;
        p->processBlock (out, midi);
    }
    for (int c = 0; c < out.getNumChannels(); ++c)
        EXPECT_NEAR (out.getSample (c, block - 1), c == 3 ? 1.0f : 0.0f, 1.0e-6f) << c;
}

TEST (GyraneProcessor, EveryBlockIsPannedWhileAnEditorKeepsReadingTheRouting)
{
    // An editor thread that takes the lock as fast as it can, as painting does;
    // whichever blocks meet a busy lock, none may come out unpanned.
    auto p = makeProcessor (Set::create5point1());
    setParam (*p, ids::source, 0.0f);
    const auto input = steady (2, block);
    run (*p, input);
    run (*p, input);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread editor ([&] {
        while (! stop)
        {
            const auto table = p->copyRoutingTable();
            if (table.channel[2] == 2)
                ++reads;
        }
    });
    while (reads.load() == 0)
        std::this_thread::yield();

    auto out = hostBuffer (*p, input);
    juce::MidiBuffer midi;
    int unpanned = 0;
    for (int b = 0; b < 3000; ++b)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), 1.0f, block);
        for (int c = 2; c < out.getNumChannels(); ++c)
            out.clear (c, 0, block);
        {
            audiothreadguard::AudioThreadScope audio;
            p->processBlock (out, midi);
        }
        if (std::abs (out.getSample (0, block / 2)) > 1.0e-6f || std::abs (out.getSample (2, block / 2) - 1.0f) > 1.0e-6f)
            ++unpanned;
    }
    stop = true;
    editor.join();
    EXPECT_EQ (unpanned, 0);
    EXPECT_GT (reads.load(), 0);
}
