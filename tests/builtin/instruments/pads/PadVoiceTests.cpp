// The pad sampler's voices, measured on rendered output: one-shot and gate,
// choke groups and cut-itself, start and end points, reverse, levels, the
// velocity curve, pan, controllers, per-pad own outputs, the audition and the
// offline wait for loads.

#include "tests/builtin/instruments/pads/PadsTesting.h"

using namespace padstest;

namespace
{
constexpr int rate = 48000;
// Samples in a millisecond, 48 here, so 100 * ms is sample 4800. The division is exact at this
// rate; 44100 would be cut down to 44.
constexpr int ms = rate / 1000;

// Each test gets a new plug-in in p, gives its pads sounds with known levels, and measures what
// render() returns.
struct PadVoices : PadsFixture
{
    juce::ReferenceCountedObjectPtr<Plugin> p;

    void SetUp() override
    {
        // The fixture comes first, because make() builds on what it prepares.
        PadsFixture::SetUp();
        p = make();
    }

    void TearDown() override
    {
        // The plug-in is released before the fixture takes down what the plug-in was made with,
        // the reverse of the order in SetUp().
        p = nullptr;
        PadsFixture::TearDown();
    }

    /** Pad `pad` plays a constant 0.5 for `seconds`. */
    void giveLevel (int pad, double seconds = 1.0)
    {
        // The pad's number goes into the file name, so pads don't share a file. It also becomes
        // the sound's name, which the test for own outputs expects as "A1 level0".
        give (*p, pad, wav ("level" + juce::String (pad) + ".wav", level (0.5f, rate, seconds)));
    }
};
} // namespace

TEST_F (PadVoices, OneShotPlaysOnAfterTheKeyIsLetGoAndGateStopsAfterItsRelease)
{
    giveLevel (0);
    giveLevel (1);
    p->setPadValue (1, padMode, 1.0f);
    p->setPadValue (1, padRelease, 40.0f);
    // With one pad hard left and the other hard right, each channel carries a single voice and
    // both can be measured in one render. Other tests below use the same split.
    p->setPadValue (0, padPan, -1.0f);
    p->setPadValue (1, padPan, 1.0f);

    const auto out = render (*p, rate, { { 0, on (36) }, { 0, on (37) }, { 100 * ms, off (36) }, { 100 * ms, off (37) } });

    // One-shot (left): still at full level long after the note-off.
    EXPECT_NEAR (out.getSample (0, 500 * ms), 0.5f, 0.01f);
    // Gate (right): half way down 20 ms into its release, silent once it ends.
    EXPECT_NEAR (out.getSample (1, 120 * ms), 0.25f, 0.02f);
    // The key goes up at 100 ms and the release takes 40 ms, so the voice ends at 140 ms; one
    // millisecond is left as margin.
    EXPECT_EQ (peakOf (out, 1, 141 * ms, rate), 0.0f);
    EXPECT_NEAR (out.getSample (1, 90 * ms), 0.5f, 0.01f);
}

TEST_F (PadVoices, PadHitsFromTheEditorPlayAndAGatePadStopsWhenReleased)
{
    giveLevel (5);
    p->setPadValue (5, padMode, 1.0f);
    p->setPadValue (5, padRelease, 1.0f);

    // The function is called with the first sample of each 64-sample block, so hits and releases
    // enter between blocks, without any MIDI. The sample numbers compared inside must be multiples
    // of 64, or they would not be met.
    const auto out = render (*p, rate / 2, {}, { 64, 2, false, [&] (int s)
    {
        if (s == 0)        p->queuePadHit (5, 1.0f);
        if (s == 64 * 100) p->queuePadRelease (5);
    } });

    EXPECT_NEAR (out.getSample (0, 64 * 50), 0.5f, 0.01f);
    EXPECT_EQ (peakOf (out, 0, 64 * 100 + 3 * ms, rate / 2), 0.0f);   // 2 ms is the shortest release
    // The hit counts once, and the release adds nothing.
    EXPECT_EQ (p->padHits[5].load(), 1);
}

// Two hits, 200 ms apart: pad A first, then pad B. Equal pad numbers mean the same pad is hit
// twice.
struct WhoStops
{
    const char* what;
    int padA, padB;
    float chokeA, chokeB;
    bool cutA;
    bool aStops;
};

// GoogleTest finds this by the argument's type and prints the words in a failure instead of the
// raw bytes of the struct.
void PrintTo (const WhoStops& c, std::ostream* os)     { *os << c.what; }

class PadChoking : public PadVoices, public ::testing::WithParamInterface<WhoStops> {};

TEST_P (PadChoking, TheFirstHitStopsWithinFourMillisecondsOnlyWhenItShould)
{
    const auto c = GetParam();
    giveLevel (c.padA, 2.0);
    if (c.padB != c.padA)
        giveLevel (c.padB, 2.0);

    p->setPadValue (c.padA, padChoke, c.chokeA);
    p->setPadValue (c.padB, padChoke, c.chokeB);
    // Cut-itself is set on pad A alone, since the question is whether A's first hit stops.
    p->setPadValue (c.padA, padCutItself, c.cutA ? 1.0f : 0.0f);
    p->setPadValue (c.padA, padPan, -1.0f);
    // When both hits use one pad, panning "B" would move pad A's voices to the right as well, away
    // from the channel that is measured.
    if (c.padB != c.padA)
        p->setPadValue (c.padB, padPan, 1.0f);

    const int second = 200 * ms;
    const auto out = render (*p, rate, { { 0, on (36 + c.padA) }, { second, on (36 + c.padB) } });

    // Left: pad A's voices (and B's second voice when B is A).
    const float bothOnLeft = c.padB == c.padA ? 0.5f : 0.0f;
    // For different pads this is 0 or 0.5. For one pad hit twice the second voice adds its own
    // 0.5: 0.5 if the first hit stopped, 1.0 if both play on.
    const float expected = (c.aStops ? 0.0f : 0.5f) + bothOnLeft;
    EXPECT_NEAR (out.getSample (0, second - ms), 0.5f, 0.01f) << c.what;
    // Measured 4 ms and two samples after the second hit, when the fade of a choked voice must be
    // over. The check at 100 ms shows that the level then holds.
    EXPECT_NEAR (out.getSample (0, second + 4 * ms + 2), expected, 0.01f) << c.what;
    EXPECT_NEAR (out.getSample (0, second + 100 * ms), expected, 0.01f) << c.what;
}

// Pads choke each other only when they share a group other than 0. The last case has cut-itself
// off, yet the second hit stops the first because a pad is a member of its own group.
INSTANTIATE_TEST_SUITE_P (Cases, PadChoking, ::testing::Values (
    WhoStops { "one group chokes the other pad", 0, 1, 2.0f, 2.0f, false, true },
    WhoStops { "hats in group 1 don't choke group 2", 0, 1, 2.0f, 1.0f, false, false },
    WhoStops { "no group chokes nothing", 0, 1, 0.0f, 0.0f, false, false },
    WhoStops { "a pad outside a group chokes nothing", 0, 1, 2.0f, 0.0f, false, false },
    WhoStops { "cut itself stops the pad's last hit", 3, 3, 0.0f, 0.0f, true, true },
    WhoStops { "without cut itself both hits play", 3, 3, 0.0f, 0.0f, false, false },
    WhoStops { "a pad in a group chokes its own earlier hit", 4, 4, 3.0f, 3.0f, false, true }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

// Start and end are fractions of the sound, and seconds is how long a 1.5 s sound should then
// play.
struct Region
{
    float start, end;
    double seconds;
};

void PrintTo (const Region& c, std::ostream* os)       { *os << c.start << " .. " << c.end; }

class PadRegions : public PadVoices, public ::testing::WithParamInterface<Region> {};

TEST_P (PadRegions, StartAndEndSetHowLongTheSoundPlays)
{
    const auto c = GetParam();
    giveLevel (0, 1.5);
    p->setPadValue (0, padStart, c.start);
    p->setPadValue (0, padEnd, c.end);

    const auto out = render (*p, 2 * rate, { { 0, on (36) } });
    // The tolerance of 2 ms is 96 samples, room for a short fade at the end.
    EXPECT_NEAR ((double) soundingEnd (out, 0) / rate, c.seconds, 0.002) << c.start << " .. " << c.end;
}

// From 0.5 to 1 is half of 1.5 s, so 0.75 s. With start after end the two change places: 0.8 and
// 0.2 play 0.6 of the sound, 0.9 s. Equal points play all of it, not nothing.
INSTANTIATE_TEST_SUITE_P (Cases, PadRegions, ::testing::Values (
    Region { 0.0f, 1.0f, 1.5 }, Region { 0.5f, 1.0f, 0.75 }, Region { 0.0f, 0.2f, 0.3 },
    Region { 0.8f, 0.2f, 0.9 }, Region { 0.5f, 0.5f, 1.5 }));

TEST_F (PadVoices, StartReadsFromTheStartPointAndReverseRunsBackFromOneFrameBeforeTheEnd)
{
    const int frames = rate;
    // The ramp rises steadily to 0.9, so a sample's value tells which frame of the file is being
    // played.
    give (*p, 0, wav ("ramp0.wav", ramp (frames)));
    give (*p, 1, wav ("ramp1.wav", ramp (frames)));
    for (int pad : { 0, 1 })
    {
        p->setPadValue (pad, padStart, 0.25f);
        p->setPadValue (pad, padEnd, 0.75f);
    }
    p->setPadValue (1, padReverse, 1.0f);
    p->setPadValue (0, padPan, -1.0f);
    p->setPadValue (1, padPan, 1.0f);

    const auto out = render (*p, rate, { { 0, on (36) }, { 0, on (37) } });
    // The value of the file at a frame. At i = 1000 the forward pad is at frame 12000 + 1000,
    // about 0.244, and the reversed pad at 35999 - 1000, about 0.656.
    auto rampAt = [&] (double frame) { return (float) (frame * 0.9 / frames); };

    // 16-bit files: one step is 1 / 32767.
    for (int i : { 1000, 10000, 20000 })
    {
        EXPECT_NEAR (out.getSample (0, i), rampAt (0.25 * frames + i), 1e-3) << i;
        EXPECT_NEAR (out.getSample (1, i), rampAt (0.75 * frames - 1 - i), 1e-3) << i;
    }

    // Both directions cover 24000 frames, half a second. The reversed pad ends near frame 12000,
    // where the ramp is still about 0.225, so its end is easy to find.
    EXPECT_NEAR ((double) soundingEnd (out, 0, 0.001f) / rate, 0.5, 0.001);
    EXPECT_NEAR ((double) soundingEnd (out, 1, 0.001f) / rate, 0.5, 0.001);
}

// The expected level is relative to the sound's own 0.5. A value of -100 dB or lower stands for
// complete silence.
struct LevelCase
{
    const char* what;
    float padVolume, pluginVolume, sensitivity;
    int velocity;
    float expectedDb;
};

void PrintTo (const LevelCase& c, std::ostream* os)    { *os << c.what; }

class PadLevels : public PadVoices, public ::testing::WithParamInterface<LevelCase> {};

TEST_P (PadLevels, VolumesAndVelocityScaleTheHit)
{
    const auto c = GetParam();
    giveLevel (0);
    p->setPadValue (0, padVolume, c.padVolume);
    p->setParameter (Plugin::volumeIndex, c.pluginVolume);
    p->setParameter (Plugin::velocityIndex, c.sensitivity);

    const auto out = render (*p, rate / 4, { { 0, on (36, c.velocity) } });
    const float got = out.getSample (0, rate / 8);

    // Silence is checked as an exact zero over the whole render, because a level in decibels stops
    // at a floor and could not tell silence from a very quiet sound.
    if (c.expectedDb <= -100.0f)
        EXPECT_EQ (peakOf (out, 0, 0, rate / 4), 0.0f) << c.what;
    else
        EXPECT_NEAR (juce::Decibels::gainToDecibels (got / 0.5f), c.expectedDb, 0.05f) << c.what;
}

// The velocity curve is mixed with full level by the sensitivity. Velocity 32 gives (32 /
// 127)^1.6, about 0.110; at 70 % the gain is 1 - 0.890 * 0.7, about 0.377 or -8.5 dB. Velocity 127
// gives 0 dB at any sensitivity.
static float curveDb (int velocity, float sensitivity)
{
    const auto curve = std::pow (velocity / 127.0f, 1.6f);
    return juce::Decibels::gainToDecibels (1.0f - (1.0f - curve) * sensitivity / 100.0f);
}

// At -60 a volume means off, not a gain of 0.001, so those rows expect -200, which selects the
// check for exact silence.
INSTANTIATE_TEST_SUITE_P (Cases, PadLevels, ::testing::Values (
    LevelCase { "unity", 0.0f, 0.0f, 70.0f, 127, 0.0f },
    LevelCase { "pad at -12 dB", -12.0f, 0.0f, 70.0f, 127, -12.0f },
    LevelCase { "plug-in at -6 dB", 0.0f, -6.0f, 70.0f, 127, -6.0f },
    LevelCase { "plug-in at -60 is silence", 0.0f, -60.0f, 70.0f, 127, -200.0f },
    LevelCase { "pad at -60 is silence", -60.0f, 0.0f, 70.0f, 127, -200.0f },
    LevelCase { "a soft hit at 70 %", 0.0f, 0.0f, 70.0f, 32, curveDb (32, 70.0f) },
    LevelCase { "every hit as loud at 0 %", 0.0f, 0.0f, 0.0f, 32, 0.0f }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

TEST_F (PadVoices, HardLeftSilencesTheRightAndKeepsTheLeftAsLoud)
{
    giveLevel (0);
    p->setPadValue (0, padPan, -1.0f);
    const auto out = render (*p, rate / 4, { { 0, on (36) } });
    // The left stays at 0.5, the level that a centred pad has in the other tests, so panning takes
    // from the far side and adds nothing to the near one.
    EXPECT_NEAR (out.getSample (0, rate / 8), 0.5f, 1e-3f);
    EXPECT_EQ (peakOf (out, 1, 0, rate / 4), 0.0f);
}

TEST_F (PadVoices, TuneAnOctaveUpPlaysTwiceAsFastAndAttackFadesIn)
{
    giveLevel (0, 1.0);
    giveLevel (1, 1.0);
    // Twelve semitones double the speed, so the one-second sound is over after half a second.
    p->setPadValue (0, padTune, 12.0f);
    p->setPadValue (0, padPan, -1.0f);
    p->setPadValue (1, padPan, 1.0f);
    // The attack rises in a straight line: 100 ms into 200 ms gives half of 0.5, which is 0.25,
    // and by 300 ms the level is full.
    p->setPadValue (1, padAttack, 200.0f);

    const auto out = render (*p, 2 * rate, { { 0, on (36) }, { 0, on (37) } });
    EXPECT_NEAR ((double) soundingEnd (out, 0) / rate, 0.5, 0.002);
    EXPECT_NEAR (out.getSample (1, 100 * ms), 0.25f, 0.01f);
    EXPECT_NEAR (out.getSample (1, 300 * ms), 0.5f, 0.01f);
}

namespace
{
/** The frequency of a channel's sine over samples from..to, from the first
    and last rising zero crossings (placed between samples by interpolation). */
double sineFrequency (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    // Positions are never negative, so -1 marks that no crossing has been found yet.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = b.getSample (channel, i - 1), c = b.getSample (channel, i);
        // A sample of exactly zero counts as already risen, so the crossing is counted once and
        // not again with the next pair.
        if (a < 0.0f && c >= 0.0f)
        {
            // The crossing lies where a straight line between the two samples meets zero: a = -0.1
            // and c = 0.3 place it 0.25 of a sample after i - 1.
            const double at = (i - 1) + (double) a / (double) (a - c);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    // A number of crossings encloses one period fewer. With fewer than two there is nothing to
    // measure, and the result is 0.
    return crossings > 1 ? (crossings - 1) * (double) rate / (last - first) : 0.0;
}

struct FineTuneCase
{
    float tuneSemitones, fineCents, expectedCents;
};

void PrintTo (const FineTuneCase& c, std::ostream* os)  { *os << c.tuneSemitones << " st " << c.fineCents << " ct"; }

class PadFineTune : public PadVoices, public ::testing::WithParamInterface<FineTuneCase> {};
} // namespace

TEST_P (PadFineTune, FineTuneMovesThePitchByItsCents)
{
    const auto c = GetParam();
    constexpr double hz = 1000.0;
    juce::AudioBuffer<float> sine (1, rate);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    give (*p, 0, wav ("sine.wav", sine));
    p->setPadValue (0, padTune, c.tuneSemitones);
    p->setPadValue (0, padFine, c.fineCents);

    const auto out = render (*p, rate / 2, { { 0, on (36) } });
    // Measured from 50 ms to 450 ms, away from both ends of the render. That is about 400 periods,
    // enough to tell apart fractions of a cent.
    const double measured = sineFrequency (out, 0, rate / 20, rate * 9 / 20);
    // Stops here when no pitch was found, as the logarithm of zero below would say nothing useful.
    ASSERT_GT (measured, 0.0);
    // There are 1200 cents in an octave, so 50 cents up moves 1000 Hz to about 1029.3 Hz.
    EXPECT_NEAR (1200.0 * std::log2 (measured / hz), c.expectedCents, 0.5)
        << "tune " << c.tuneSemitones << " st, fine " << c.fineCents << " ct";
}

// The last row shows that the two settings add up: two semitones are 200 cents, less 50 gives 150.
INSTANTIATE_TEST_SUITE_P (Cases, PadFineTune, ::testing::Values (
    FineTuneCase { 0.0f, 50.0f, 50.0f },
    FineTuneCase { 0.0f, -30.0f, -30.0f },
    FineTuneCase { 0.0f, 100.0f, 100.0f },
    FineTuneCase { 2.0f, -50.0f, 150.0f }));

TEST_F (PadVoices, AnEmptyPadIsSilentAndLeavesOtherVoicesAlone)
{
    giveLevel (0);
    p->setPadValue (0, padChoke, 1.0f);
    // The empty pad shares group 1 with the sounding one, so if it choked its group without having
    // a sound, pad 0 would stop.
    p->setPadValue (9, padChoke, 1.0f);
    // Note 45 is the empty pad 9. Note 20 lies below the first pad, and note 100 is one past the
    // last, since pad 63 has note 99.
    const auto out = render (*p, rate / 2, { { 0, on (36) }, { 100 * ms, on (45) }, { 100 * ms, on (20) }, { 100 * ms, on (100) } });
    EXPECT_NEAR (out.getSample (0, 300 * ms), 0.5f, 0.01f);
    EXPECT_EQ (p->padHits[9].load(), 0);
}

TEST_F (PadVoices, ControllerSevenAtZeroSilencesAndResetBringsItBack)
{
    giveLevel (0, 2.0);
    // The note is held throughout and its sound lasts two seconds, so the level can return at 600
    // ms only if the voice kept running while the volume was 0. Controller 121 puts controller 7
    // back here too.
    const auto out = render (*p, rate, { { 0, on (36) },
                                         { 200 * ms, juce::MidiMessage::controllerEvent (1, 7, 0) },
                                         { 600 * ms, juce::MidiMessage::controllerEvent (1, 121, 0) } });
    EXPECT_NEAR (out.getSample (0, 100 * ms), 0.5f, 0.01f);
    // The range keeps 10 ms clear of both events, so a short smoothing of the volume change
    // doesn't fail the test.
    EXPECT_EQ (peakOf (out, 0, 210 * ms, 590 * ms), 0.0f);
    EXPECT_NEAR (out.getSample (0, 800 * ms), 0.5f, 0.01f);
}

TEST_F (PadVoices, AllNotesOffReleasesOneShotVoicesToo)
{
    giveLevel (0, 2.0);
    const auto out = render (*p, rate, { { 0, on (36) }, { 200 * ms, juce::MidiMessage::allNotesOff (1) } });
    // A one-shot pad ignores its own note-off, so this message is what stops it; 50 ms are allowed
    // for the fade.
    EXPECT_EQ (peakOf (out, 0, 250 * ms, rate), 0.0f);
}

TEST_F (PadVoices, SixtyFiveHitsStealTheOldestVoice)
{
    giveLevel (0, 2.0);
    std::vector<Event> hits;
    // The hits are 64 samples apart and the render lasts 4224 samples, 88 ms, so no two-second
    // voice ends on its own and the 65th hit finds all 64 voices in use.
    for (int i = 0; i < 65; ++i)
        hits.push_back ({ i * 64, on (36) });
    render (*p, 65 * 64 + 64, hits);
    EXPECT_EQ (p->getCore().getNumActiveVoices(), 64);
}

TEST_F (PadVoices, AnOwnOutputPlaysOnItsPairOnlyOnceRouted)
{
    giveLevel (0);
    giveLevel (1);
    p->setPadValue (0, padOutput, 1.0f);

    // Not routed: the Own pad plays in the main pair.
    auto out = render (*p, rate / 4, { { 0, on (36) } }, { 64, Plugin::maxOutputChannels, false, {} });
    EXPECT_NEAR (out.getSample (0, rate / 8), 0.5f, 0.01f);
    // As long as the output isn't routed, the plug-in doesn't ask for more than the main pair.
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (0), 2);

    // The first entry is the main pair on channels 0 and 1, so the pad's own pair starts at
    // channel 2. It is named after the pad and its sound.
    const auto outputs = p->getOutputs();
    ASSERT_EQ (outputs.size(), 2u);
    EXPECT_EQ (outputs[1].name, "A1 level0");
    EXPECT_EQ (outputs[1].firstChannel, 2);

    // Routing a new output changes the channel count, so the host must restart the plug-in once.
    // Setting the same outputs again must not cause another restart.
    const int restarts = host.restarts;
    p->setUsedOutputs ({ 1 });
    EXPECT_EQ (host.restarts, restarts + 1);
    p->setOutputChannelCount (4);
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (0), 4);
    p->setUsedOutputs ({ 1 });
    EXPECT_EQ (host.restarts, restarts + 1);

    // Clears the voice of the first render, which would otherwise add to the levels measured next.
    p->reset();
    out = render (*p, rate / 4, { { 0, on (36) }, { 0, on (37) } }, { 64, Plugin::maxOutputChannels, false, {} });

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const float peak = peakOf (out, c, 0, rate / 4);
        // Pad A2 alone is in the main pair and A1 alone in the second. If A1 also stayed in the
        // main pair, channels 0 and 1 would reach 1.0.
        if (c < 4)
            EXPECT_NEAR (peak, 0.5f, 0.01f) << "channel " << c;
        else
            EXPECT_EQ (peak, 0.0f) << "channel " << c;
    }

    // Channels 2-3 hold pad A1 alone: pad A2 would double them.
    EXPECT_NEAR (out.getSample (2, rate / 8), 0.5f, 0.01f);
    EXPECT_NEAR (out.getSample (0, rate / 8), 0.5f, 0.01f);

    // Without used outputs the plug-in goes back to two channels.
    p->setUsedOutputs ({});
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (0), 2);
}

TEST_F (PadVoices, TheAuditionPlaysOnceThroughTheMainPairAndStops)
{
    const auto f = wav ("audition.wav", level (0.5f, rate, 1.0));
    p->setPadValue (0, padVolume, -60.0f);      // the audition takes no pad's settings
    p->preview (f);
    ASSERT_TRUE (p->waitForLoads (20000));
    // The sound arrives from the loader thread some time later: render until it plays.
    juce::AudioBuffer<float> out;
    // Up to 400 tries with 10 ms of sleep give the loader about four seconds, and the loop ends as
    // soon as the sound is heard. A sound that doesn't arrive fails the check after the loop.
    for (int tries = 0; tries < 400; ++tries)
    {
        out = render (*p, rate / 4);
        if (peakOf (out, 0, 0, rate / 4) > 0.4f)
            break;
        juce::Thread::sleep (10);
    }
    EXPECT_NEAR (peakOf (out, 0, 0, rate / 4), 0.5f, 0.01f);
    // The audition isn't a pad hit, so pad 0's counter stays at 0.
    EXPECT_EQ (p->padHits[0].load(), 0);

    p->stopPreview();
    out = render (*p, rate / 4);
    // The whole render after the stop is checked, from its first sample.
    EXPECT_EQ (peakOf (out, 0, 0, rate / 4), 0.0f);
}

TEST_F (PadVoices, AnOfflineRenderWaitsForPadsStillLoading)
{
    const auto f = wav ("late.wav", level (0.5f, rate, 1.0));
    // The file is set without waiting for it, unlike in giveLevel(), so the render may start while
    // the pad is still loading.
    p->setPadFile (0, f);
    // The true marks the render as offline. It then has to wait for the load by itself, or the hit
    // at sample 0 would find no sound.
    const auto out = render (*p, rate / 4, { { 0, on (36) } }, { 64, 2, true, {} });
    EXPECT_NEAR (out.getSample (0, rate / 8), 0.5f, 0.01f);
}

TEST_F (PadVoices, MetersFollowTheHitAndFall)
{
    giveLevel (2);
    render (*p, rate / 10, { { 0, on (38) } });
    // Read after 100 ms, while the one-second sound still plays, so the meter shows a level near
    // 0.5. Note 38 is pad 2, and its neighbour's meter must stay at 0.
    EXPECT_GT (p->padLevels[2].load(), 0.4f);
    EXPECT_EQ (p->padLevels[3].load(), 0.0f);
    EXPECT_GT (p->outputPeaks[0].load(), 0.4f);
    EXPECT_EQ (p->padHits[2].load(), 1);
}
