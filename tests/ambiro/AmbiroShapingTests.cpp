// The shaping of a room measured on the response it builds: the room played
// unchanged when nothing asks for a change, size, decay target, damping,
// distance and part each changing what they should by the amount they should,
// mono rooms made stereo, true-stereo cross paths, and a build that gives way
// when asked to stop. Also the processor's worker: only shaping settings
// rebuild, and the description it publishes.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "plugins/ambiro/AmbiroShaping.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;

/** A room: silence, a direct click, then noise falling 60 dB in t60. */
ambiro::Samples roomChannel (double t60, double seconds, unsigned seed, int lead = 240)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> n;
    ambiro::Samples x ((size_t) (seconds * rate), 0.0f);
    x[(size_t) lead] = 1.0f;
    for (size_t i = (size_t) lead + 48; i < x.size(); ++i)
        x[i] = (float) (0.2 * n (random) * std::pow (10.0, -3.0 * (double) (i - (size_t) lead) / (t60 * rate)));
    return x;
}

ambiro::Channels stereoRoom (double t60 = 0.5, double seconds = 1.2)
{
    return { roomChannel (t60, seconds, 1), roomChannel (t60, seconds, 2) };
}

IrSettings plain()
{
    IrSettings s;
    s.roomId = "test-room";
    s.sampleRate = rate;
    s.clean = false;
    return s;
}

ambiro::Channels channelsOf (const juce::AudioBuffer<float>& b)
{
    ambiro::Channels c ((size_t) b.getNumChannels());
    for (int i = 0; i < b.getNumChannels(); ++i)
        c[(size_t) i].assign (b.getReadPointer (i), b.getReadPointer (i) + b.getNumSamples());
    return c;
}

/** The response's T30 (the backward integral's slope from -5 to -35 dB), the
    decay the decay change aims at. */
double decayOf (const juce::AudioBuffer<float>& b, double at = rate)
{
    return ambiro::decayTime30 (ambiro::rootSumSquareOf (channelsOf (b)), at);
}

double energy (const juce::AudioBuffer<float>& b, int from, int to)
{
    double e = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < std::min (to, b.getNumSamples()); ++i)
            e += (double) b.getSample (c, i) * b.getSample (c, i);
    return e;
}

juce::AudioBuffer<float> shape (const ambiro::Channels& room, const IrSettings& s, ambiro::Info* info = nullptr,
                                double roomRate = rate, double sourceRate = rate)
{
    return ambiro::shapeImpulse (room, roomRate, sourceRate, s.sampleRate, s, ambiro::roomSeed (s.roomId), info);
}
} // namespace

TEST (AmbiroShaping, ANeutralSettingPlaysTheRoomAsRecordedAtItsLevel)
{
    // 48 kHz room, 48 kHz host, size 100 %, no damping, no target, distance
    // 50 %: the response is the room times the level gain, sample for sample.
    const auto room = stereoRoom();
    ambiro::Info info;
    const auto out = shape (room, plain(), &info);
    ASSERT_EQ (out.getNumChannels(), 2);
    double e = 0.0;
    for (auto& c : room)
        for (auto v : c)
            e += (double) v * v;
    const double G = std::sqrt (0.5 / (e * 0.5));
    ASSERT_LE (out.getNumSamples(), (int) room[0].size());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), room[(size_t) c][(size_t) i] * G, 1e-6) << c << " " << i;
    // What the end trim left out lies below a millionth of the peak (the click).
    for (int c = 0; c < 2; ++c)
        for (size_t i = (size_t) out.getNumSamples(); i < room[0].size(); ++i)
            ASSERT_LE (std::abs (room[(size_t) c][i]), 1e-6f) << c << " " << i;
    EXPECT_NEAR (info.rt60, 0.5, 0.03);
    EXPECT_EQ (info.feel, "Medium");
    EXPECT_TRUE (info.stereo);
    EXPECT_FALSE (info.trueStereo);
    EXPECT_FALSE (info.rebuilt);
    EXPECT_EQ (info.monoImpulse.size(), (size_t) out.getNumSamples());
}

TEST (AmbiroShaping, SizeStretchesTheRoom)
{
    const auto room = stereoRoom();
    for (double size : { 0.5, 2.0 })
    {
        SCOPED_TRACE (size);
        auto s = plain();
        s.size = size;
        EXPECT_NEAR (decayOf (shape (room, s)), 0.5 * size, 0.05 * size);
    }
}

TEST (AmbiroShaping, ADecayTargetIsMetShorterAndLonger)
{
    // A recorded room: it decays into a noise floor 70 dB down, which the
    // clean-up cuts away; a longer target extends the tail past its end.
    auto room = stereoRoom (0.5, 1.5);
    std::mt19937 random (8);
    std::normal_distribution<double> n;
    for (auto& c : room)
        for (auto& v : c)
            v += (float) (3e-4 * n (random));
    auto s = plain();
    s.clean = true;
    const int own = shape (room, s).getNumSamples();
    for (double target : { 0.25, 1.2, 2.0 })
    {
        SCOPED_TRACE (target);
        s.decayTarget = target;
        ambiro::Info info;
        const auto out = shape (room, s, &info);
        EXPECT_NEAR (decayOf (out), target, 0.01 * target);
        EXPECT_NEAR (info.rt60, target, 0.01 * target);
        EXPECT_NEAR (info.rt60BeforeDecay, 0.5, 0.03);
        if (target > 0.5)
        {
            EXPECT_GT (out.getNumSamples(), own + (int) (0.3 * rate)); // carried by the extended tail
        }
    }
}

TEST (AmbiroShaping, DampingChangesEachBandsDecayByItsMultiplier)
{
    // The band's decay rate changes by 1 / (m Tref) - 1 / Tref, m = 2^P or
    // 0.22^-P. Measured through sharp filters well inside each band (below
    // 100 Hz, 800-1200 Hz, above 8 kHz), so the neighbours do not leak in.
    const auto room = stereoRoom (0.6, 2.0);
    auto bandDecay = [] (const juce::AudioBuffer<float>& b, int band) {
        ambiro::Channels bands;
        for (auto c : channelsOf (b))
        {
            for (int twice = 0; twice < 2; ++twice)
            {
                if (band == 0)
                    ambiro::butterworth4 (c, false, 100.0, rate);
                else if (band == 1)
                {
                    ambiro::butterworth4 (c, true, 800.0, rate);
                    ambiro::butterworth4 (c, false, 1200.0, rate);
                }
                else
                    ambiro::butterworth4 (c, true, 8000.0, rate);
            }
            bands.push_back (c);
        }
        return ambiro::decayTime (ambiro::rootSumSquareOf (bands), rate);
    };
    const auto neutral = shape (room, plain());
    struct Case { int band; double damping, multiplier; };
    for (auto c : { Case { 2, 0.5, std::sqrt (2.0) }, Case { 2, -1.0, 0.22 }, Case { 0, 0.5, std::sqrt (2.0) },
                    Case { 1, -0.5, std::sqrt (0.22) } })
    {
        SCOPED_TRACE (c.band * 10 + c.damping);
        auto s = plain();
        (c.band == 0 ? s.dampLow : c.band == 1 ? s.dampMid : s.dampHigh) = c.damping;
        ambiro::Info info;
        const auto out = shape (room, s, &info);
        const double before = bandDecay (neutral, c.band), after = bandDecay (out, c.band);
        const double tref = decayOf (neutral);
        const double expected = 1.0 / (1.0 / before + 1.0 / (c.multiplier * tref) - 1.0 / tref);
        // Within 13 %: the split's gentle crossovers leave a little of the
        // neighbouring bands, undamped, in each band.
        EXPECT_NEAR (after, expected, 0.13 * expected);
        EXPECT_GT (std::abs (after - before), 0.5 * std::abs (expected - before));
        EXPECT_NEAR (info.shapedBandRt60[(size_t) c.band], 1.0 / (1.0 / info.naturalBandRt60[(size_t) c.band] + 1.0 / (c.multiplier * tref) - 1.0 / tref), 0.05);
        // The other bands keep theirs.
        const int other = (c.band + 1) % 3;
        EXPECT_NEAR (bandDecay (out, other), bandDecay (neutral, other), 0.05 * bandDecay (neutral, other));
    }
}

TEST (AmbiroShaping, DistanceMovesLevelFromTheEarlyPartToTheTail)
{
    const auto room = stereoRoom();
    auto at = [&] (double distance) {
        auto s = plain();
        s.distance = distance;
        return shape (room, s);
    };
    const int onset = 240, split = onset + (int) (0.08 * rate), C = (int) (0.005 * rate);
    const auto nearOne = at (0.0), farOne = at (1.0), middle = at (0.5);
    // Early part: +6 dB near, -6 dB far; tail the other way.
    EXPECT_NEAR (10.0 * std::log10 (energy (nearOne, 0, split - C) / energy (middle, 0, split - C)), 6.0, 1e-3);
    EXPECT_NEAR (10.0 * std::log10 (energy (farOne, 0, split - C) / energy (middle, 0, split - C)), -6.0, 1e-3);
    EXPECT_NEAR (10.0 * std::log10 (energy (farOne, split + C, 1 << 30) / energy (middle, split + C, 1 << 30)), 6.0, 1e-3);
}

TEST (AmbiroShaping, PartsKeepTheEarlyPartOrTheTail)
{
    const auto room = stereoRoom();
    const int onset = 240, split = onset + (int) (0.08 * rate), C = (int) (0.005 * rate);
    auto s = plain();
    s.part = 1;
    s.decayTarget = 3.0; // neither extended nor searched
    const auto early = shape (room, s);
    EXPECT_LE (early.getNumSamples(), split + C);
    EXPECT_GT (energy (early, 0, split), 0.0);
    s.part = 2;
    s.decayTarget = 0.0;
    const auto tail = shape (room, s);
    EXPECT_EQ (energy (tail, 0, split - C / 2), 0.0);
    EXPECT_GT (energy (tail, split + C, 1 << 30), 0.0);
}

TEST (AmbiroShaping, AMonoRoomBecomesStereoWithDecorrelatedTails)
{
    const ambiro::Channels room { roomChannel (0.5, 1.0, 3) };
    const int split = 240 + (int) (0.08 * rate), C = (int) (0.005 * rate);
    auto correlation = [&] (const juce::AudioBuffer<float>& b, int from, int to) {
        double lr = 0, ll = 0, rr = 0;
        for (int i = from; i < std::min (to, b.getNumSamples()); ++i)
        {
            lr += (double) b.getSample (0, i) * b.getSample (1, i);
            ll += (double) b.getSample (0, i) * b.getSample (0, i);
            rr += (double) b.getSample (1, i) * b.getSample (1, i);
        }
        return lr / std::sqrt (ll * rr);
    };
    auto s = plain();
    const auto wide = shape (room, s);
    ASSERT_EQ (wide.getNumChannels(), 2);
    for (int i = 0; i < split - C / 2; ++i)
        ASSERT_EQ (wide.getSample (0, i), wide.getSample (1, i)); // equal early parts
    EXPECT_LT (std::abs (correlation (wide, split + 2 * C, wide.getNumSamples())), 0.3);
    s.mono = true;
    const auto narrow = shape (room, s);
    for (int i = 0; i < narrow.getNumSamples(); ++i)
        ASSERT_EQ (narrow.getSample (0, i), narrow.getSample (1, i));
}

TEST (AmbiroShaping, TrueStereoCrossPathsFollowCross)
{
    ambiro::Channels room;
    for (unsigned c = 0; c < 4; ++c)
        room.push_back (roomChannel (0.4, 0.8, 10 + c));
    auto s = plain();
    s.cross = 0.0;
    ambiro::Info info;
    const auto out = shape (room, s, &info);
    ASSERT_EQ (out.getNumChannels(), 4);
    EXPECT_EQ (energy (out, 0, 1 << 30) > 0.0, true);
    for (int c : { 1, 2 })
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), 0.0f);
    EXPECT_TRUE (info.trueStereo);
    // Three channels are the first two.
    const auto three = shape ({ room[0], room[1], room[2] }, plain());
    const auto two = shape ({ room[0], room[1] }, plain());
    ASSERT_EQ (three.getNumChannels(), 2);
    for (int i = 0; i < two.getNumSamples(); ++i)
        ASSERT_EQ (three.getSample (1, i), two.getSample (1, i));
}

TEST (AmbiroShaping, ALowRateRoomIsRaisedAndItsTopEndRebuilt)
{
    // A 16 kHz source held at 32 kHz: raised to 48 kHz first, then air added.
    auto at48 = roomChannel (0.5, 1.0, 5);
    for (int twice = 0; twice < 2; ++twice)
        ambiro::butterworth4 (at48, false, 6000.0, rate); // nothing the 16 kHz source could not hold
    const auto down = ambiro::resample (at48, 32000.0 / 48000.0);
    auto air = [] (const juce::AudioBuffer<float>& b) {
        auto c = channelsOf (b)[0];
        ambiro::butterworth4 (c, true, 10000.0, rate);
        double e = 0.0;
        for (auto v : c)
            e += (double) v * v;
        return e;
    };
    ambiro::Info info;
    auto s = plain();
    const auto out = ambiro::shapeImpulse ({ down, down }, 32000.0, 16000.0, rate, s, 1, &info);
    EXPECT_TRUE (info.rebuilt);
    EXPECT_NEAR (out.getNumSamples(), shape ({ at48, at48 }, s).getNumSamples(), 0.02 * rate); // now at 48 kHz
    s.rebuild = false;
    ambiro::Info plainInfo;
    const auto without = ambiro::shapeImpulse ({ down, down }, 32000.0, 16000.0, rate, s, 1, &plainInfo);
    EXPECT_FALSE (plainInfo.rebuilt);
    EXPECT_GT (air (out), 100.0 * air (without));
    s.rebuild = true;
    ambiro::Info fullBand;
    ambiro::shapeImpulse ({ at48, at48 }, rate, 44100.0, rate, s, 1, &fullBand);
    EXPECT_FALSE (fullBand.rebuilt);
}

TEST (AmbiroShaping, OneRoomAndOneSettingAlwaysBuildTheSameResponse)
{
    const ambiro::Channels room { roomChannel (0.5, 1.0, 3) };
    auto s = plain();
    s.decayTarget = 1.5;
    const auto a = shape (room, s), b = shape (room, s);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i));
}

TEST (AmbiroShaping, AnEmptyRoomIsASilentSample)
{
    ambiro::Info info;
    const auto out = shape ({}, plain(), &info);
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), 1);
    EXPECT_EQ (out.getMagnitude (0, 1), 0.0f);
    EXPECT_EQ (info.rt60, 0.0);
    EXPECT_EQ (info.feel, "Dry");
}

TEST (AmbiroShaping, ABuildGivesWayWhenAskedToStop)
{
    // The long steps (tail extension to 21 s) are passed over once asked.
    const auto room = stereoRoom();
    auto s = plain();
    s.decayTarget = 16.0;
    int asked = 0;
    const auto out = ambiro::shapeImpulse (room, rate, rate, rate, s, 1, nullptr, [&] { return ++asked >= 2; });
    EXPECT_EQ (out.getNumChannels(), 0);
    EXPECT_EQ (asked, 2);
}

TEST (AmbiroWorker, OnlyShapingSettingsMakeANewSnapshot)
{
    AmbiroProcessor p;
    const auto setParam = [&] (const char* id, float plainValue) {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    };
    const auto base = p.snapshotIrSettings();
    setParam ("decaysec", 3.0f); // "Decay set" off: the target is not in use
    setParam ("mix", 20.0f);
    setParam ("width", 50.0f);
    setParam ("predelay", 30.0f);
    EXPECT_EQ (p.snapshotIrSettings(), base);
    setParam ("decayset", 1.0f);
    EXPECT_NEAR (p.snapshotIrSettings().decayTarget, 3.0, 1e-3);
    setParam ("decayset", 0.0f);
    setParam ("damphigh", 40.0f);
    EXPECT_NEAR (p.snapshotIrSettings().dampHigh, 0.4, 1e-6);
    setParam ("damphigh", 0.0f);
    EXPECT_EQ (p.snapshotIrSettings(), base); // a change undone builds nothing
}

TEST (AmbiroWorker, PrepareBuildsAndPublishesTheDescription)
{
    AmbiroProcessor p;
    p.prepareToPlay (rate, 256);
    const auto atFullSize = p.getRoomInfo();
    ASSERT_NE (atFullSize, nullptr);
    const int generation = p.irGeneration.load();
    EXPECT_GT (generation, 0);
    auto* size = p.apvts.getParameter ("size");
    size->setValueNotifyingHost (size->convertTo0to1 (200.0f));
    p.prepareToPlay (rate, 256);
    const auto info = p.getRoomInfo();
    EXPECT_GT (p.irGeneration.load(), generation);
    // Twice the size, twice the decay.
    EXPECT_NEAR (info->rt60, 2.0 * atFullSize->rt60, 0.05 * 2.0 * atFullSize->rt60);
    EXPECT_EQ ((int) info->monoImpulse.size(), p.irLength.load());
}

TEST (AmbiroWorker, ManyRoomChangesWhilePlayingNeitherClickNorTouchTheAudioThread)
{
    // A steady tone through the reverb while the room changes again and again:
    // every new room comes in through the engines' cross-fade, so the output
    // never jumps further from one sample to the next than the tone's own
    // reverb does, and the audio thread never allocates, locks or waits.
    AmbiroProcessor p;
    auto* mix = p.apvts.getParameter ("mix");
    mix->setValueNotifyingHost (mix->convertTo0to1 (100.0f));
    p.prepareToPlay (rate, 256);
    const char* rooms[] = { "stereo-cars-ford-ka", "mit-bathroom-1", "stereo-indoors-kitchen-1", "mit-office-1",
                            "stereo-outdoors-street", "but-office-l207-near" };
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    double phase = 0.0;
    float previous = 0.0f, largestStep = 0.0f, level = 0.0f;
    auto play = [&] (int blocks, bool measure) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 256; ++i)
            {
                const float v = 0.25f * (float) std::sin (phase);
                phase += 2.0 * 3.14159265358979 * 150.0 / rate;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            {
                audiothreadguard::AudioThreadScope audioThread;
                p.processBlock (buffer, midi);
            }
            for (int i = 0; i < 256; ++i)
            {
                const float y = buffer.getSample (0, i);
                if (measure)
                    largestStep = std::max (largestStep, std::abs (y - previous));
                level = std::max (level, std::abs (y));
                previous = y;
            }
        }
    };
    play (200, false);
    int loads = 0;
    for (int round = 0; round < 12; ++round)
    {
        const int generation = p.irGeneration.load();
        p.setRoom (rooms[round % 6]);
        // Play on until the worker has built the room (bounded: never a timing assertion).
        for (int tries = 0; tries < 3000 && p.irGeneration.load() == generation; ++tries)
        {
            play (1, true);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        loads += p.irGeneration.load() != generation ? 1 : 0;
        play (40, true);
    }
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    EXPECT_EQ (loads, 12);
    ASSERT_GT (level, 0.01f);
    // A 150 Hz tone moves at most 2 pi 150 / 48000 of its peak per sample.
    EXPECT_LT (largestStep, 2.0f * 2.0f * 3.14159265f * 150.0f / (float) rate * level);
}
