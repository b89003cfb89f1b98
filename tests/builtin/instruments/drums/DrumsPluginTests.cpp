/*
 * Plays known test tones through the drums plug-in and measures what comes out. The fixture's
 * samples are tones of known frequency, so the frequency heard tells which take sounded, and its
 * amplitude on each channel tells level, side and output pair. Most tests make a fresh plug-in,
 * set parameters, play timed MIDI hits and measure slices of the result; where the last argument
 * of play() is false, the sound, log and meters carry on from the call before. A kit change goes
 * through the kit parameter, updateKit() or waitUntilLoaded(), then a played block that takes the
 * kit over. The tests on the built library skip themselves when it is absent.
 */
#include "tests/builtin/instruments/drums/DrumsTesting.h"

#include <gtest/gtest.h>

using builtin::instruments::LoadState;

using namespace drumstest;

namespace
{
/** The frequency of the strongest tone between two times. */
double hzOf (const juce::AudioBuffer<float>& b, double from, double to)
{
    // The slice should hold one hit only, since just the strongest tone is reported. Most callers
    // end it 0.19 s after a hit, inside the snare's 0.2 s sample and before the next hit at 0.25
    // s.
    return measure::peakFrequency (slice (b, from, to), rate);
}
} // namespace

TEST (DrumsValues, TextsRangesAndNames)
{
    struct Text { int index; float value; const char* text; };
    // Rows sit on the edges of the formatting: a kit value is rounded (2.6 gives entry 3) and
    // clamped (9 gives the last name), the volume's bottom reads as minus infinity, near-zero tune
    // and room values get their own words, and index 9, past the eight parameters, falls back to
    // two decimals.
    const Text texts[] {
        { 0, 0.0f, "Big Rusty" }, { 0, 2.6f, "Gogodze Phu" }, { 0, 9.0f, "Gogodze Phu" },
        { 1, -60.0f, "-inf dB" }, { 1, 0.0f, "0.0 dB" }, { 1, 3.0f, "+3.0 dB" }, { 1, -12.26f, "-12.3 dB" },
        { 2, 0.02f, "0 st" }, { 2, 7.0f, "+7.0 st" }, { 2, -2.5f, "-2.5 st" },
        { 3, 100.0f, "Natural" }, { 3, 99.4f, "99%" }, { 3, 25.0f, "25%" },
        { 4, 50.4f, "50%" }, { 5, 150.0f, "150%" },
        { 6, 0.2f, "Off" }, { 6, 40.0f, "40%" },
        { 7, 1.0f, "Drummer" }, { 7, 0.0f, "Audience" }, { 9, 1.234f, "1.23" },
    };
    for (const auto& c : texts)
        EXPECT_EQ (Plugin::parameterToText (c.index, c.value), c.text) << c.index << " " << c.value;

    // The slider's middle is -12 dB. Both figures fit a range of -60 to +6 dB: -12 lies 48/66 =
    // 0.727 of the way up, and ln 0.5 / ln 0.727 = 2.1766.
    EXPECT_NEAR (Plugin::parameterRange (Plugin::volumeIndex).convertFrom0to1 (0.5f), -12.0f, 1e-3);
    EXPECT_NEAR (Plugin::parameterRange (Plugin::volumeIndex).skew, 2.1766f, 1e-3);
    EXPECT_EQ (Plugin::parameterRange (Plugin::kitIndex).interval, 1.0f);
    EXPECT_EQ (Plugin::kitNames(), juce::StringArray ({ "Big Rusty", "Swirly", "Unruly", "Gogodze Phu" }));

    // The order matters as much as the names: the tests address parameters by index, while a saved
    // state finds them by id.
    const char* ids[] { "kit", "volume", "tune", "decay", "dynamics", "width", "room", "perspective" };
    // An ASSERT, because the loop below would read past the end of a shorter table.
    ASSERT_EQ (Plugin::parameterTable().size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_STREQ (Plugin::parameterTable()[i].id, ids[i]);
}

TEST_F (DrumsFixture, TheKitParameterReadsTheLibrarysNamesAndTheOutputsAreFixed)
{
    auto p = make();
    // With a library at hand its own kit names replace the built-in ones; index 3 below still
    // gives the built-in name although the library is passed in.
    EXPECT_EQ (p->getAutomatableParameter (Plugin::kitIndex)->getCurrentValueAsString(), "Test kit");
    EXPECT_EQ (Plugin::parameterToText (0, 1.0f, &p->getLibrary()), "Other kit");
    EXPECT_EQ (Plugin::parameterToText (0, 3.0f, &p->getLibrary()), "Gogodze Phu");

    const auto outputs = p->getOutputs();
    const char* names[] { "Drums", "Kick", "Snare", "Toms", "Hi-hat", "Cymbals", "Percussion", "Room" };
    ASSERT_EQ (outputs.size(), 8u);
    // Output k is the stereo pair at channels 2k and 2k + 1, so the Room, output 7, is on 14 and
    // 15. The routing tests rely on this layout.
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (outputs[(size_t) k].name, names[k]);
        EXPECT_EQ (outputs[(size_t) k].firstChannel, 2 * k);
        EXPECT_EQ (outputs[(size_t) k].numChannels, 2);
    }
    // The text starts with the total channel count, then gives first channel, channel count and
    // name for each output, split by bars.
    EXPECT_EQ (p->describeOutputs(), "16|0:2:Drums|2:2:Kick|4:2:Snare|6:2:Toms|8:2:Hi-hat|10:2:Cymbals|12:2:Percussion|14:2:Room");
    EXPECT_TRUE (p->mixesUnroutedIntoMain());
    EXPECT_FALSE (p->outputsChanged());
}

TEST_F (DrumsFixture, LayerAndLoudnessFollowVelocityAndDynamics)
{
    // The snare's layers: (40, -20 dB) and (100, -6 dB); each sample is recorded at
    // its layer's level, so a hit comes out at the curve's level for its velocity
    // (on the right, the snare's near side as the audience hears the kit).
    struct Case { int velocity; float dynamics; double dB, hz; };
    // The frequency tells the layer (300 Hz soft, 400 Hz hard), which velocity alone picks, with
    // the change between 63 and 64. Dynamics alters only the gain, blending in decibels: velocity
    // 20 gives -26.02 at 100 and -6.02 at 0, so 50 lands halfway at -16.02.
    const Case table[] {
        { 20, 100, -26.02, 300 },               // below the softest layer: 6 dB per halving
        { 40, 100, -20.0, 300 },
        { 63, 100, -14.63, 300 },               // the soft layer's top, 23/60 of the way to -6 dB
        { 64, 100, -14.40, 400 },
        { 100, 100, -6.02, 400 },
        { 127, 100, -6.02, 400 },               // above the hardest: its level
        { 20, 0, -6.02, 300 },                  // dynamics 0: as loud as 127 would be (the soft sample lifted by 14 dB)
        { 20, 50, -16.02, 300 },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE ("velocity " + juce::String (c.velocity) + ", dynamics " + juce::String (c.dynamics));
        auto p = make();
        p->setParameter (Plugin::dynamicsIndex, c.dynamics);
        const auto out = play (*p, 0.25, { { 0.0, on (38, c.velocity) } });
        // The level is read from 20 ms on, clear of the attack, and before the sample's end at 0.2
        // s.
        EXPECT_NEAR (peakDb (slice (out, 0.02, 0.15), 1), c.dB, 0.1);
        EXPECT_NEAR (hzOf (out, 0.0, 0.19), c.hz, 3.0);
    }
}

TEST_F (DrumsFixture, RoundRobinsTakeTurnsAndThreeTakesNeverRepeatAtOnce)
{
    auto p = make();
    std::vector<keystest::Midi> hits;
    for (int i = 0; i < 4; ++i)
        hits.push_back ({ 0.25 * i, on (38, 100) });
    const auto snare = play (*p, 1.0, hits);
    // Two takes can only alternate, so the exact sequence can be expected here; with three the
    // order varies and only the rules are checked.
    const double expected[] { 400, 420, 400, 420 };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (hzOf (snare, 0.25 * i, 0.25 * i + 0.19), expected[i], 3.0) << "hit " << i;

    // Three takes: the turn sometimes skips one (never back to the same take), so
    // over many hits each take comes and no take follows itself.
    hits.clear();
    const int n = 40;
    for (int i = 0; i < n; ++i)
        hits.push_back ({ 0.25 * i, on (36, 100) });
    const auto kick = play (*p, 0.25 * n, hits);
    std::map<int, int> counts;
    // No take has this number, so the first hit passes the comparison with its predecessor.
    int last = -1;
    for (int i = 0; i < n; ++i)
    {
        // The kick's takes are tones of 1000, 1200 and 1400 Hz, which this maps to 1, 2 and 3:
        // (1200 - 800) / 200 = 2.
        const auto take = juce::roundToInt ((hzOf (kick, 0.25 * i, 0.25 * i + 0.19) - 800.0) / 200.0);
        ASSERT_TRUE (take >= 1 && take <= 3) << "hit " << i;
        EXPECT_NE (take, last) << "hit " << i;
        counts[take]++;
        last = take;
    }
    EXPECT_EQ (counts.size(), 3u);
}

TEST_F (DrumsFixture, ChokeCutsOnlyTheOpenSoundsOfOtherNotes)
{
    // The first hit's tone after the second: 0 when cut, its own 0.5 when not, and
    // 1 for two open hits of one note (whole cycles apart, so in phase); heard on
    // the right, the near side of the hi-hat and the crash.
    struct Case { int first, second; double firstHz, after; const char* what; };
    // At 2500 Hz the 0.2 s between the hits is exactly 500 cycles, which is why two open hits add
    // up to 1.0 and do not partly cancel. Changing the spacing or the tone can break that row.
    const Case table[] {
        { 46, 42, 2500, 0.0, "the closed hi-hat stops the open one" },
        { 46, 49, 2500, 0.5, "a crash does not" },
        { 46, 46, 2500, 1.0, "a second open hit does not cut the first" },
        { 49, 42, 3000, 0.5, "the closed hi-hat leaves a crash ringing" },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.what);
        auto p = make();
        const auto out = play (*p, 0.6, { { 0.0, on (c.first, 100) }, { 0.2, on (c.second, 100) } });
        // Proves that the first sound was at its full 0.5 before the second hit, so a 0 afterwards
        // is the choke's doing.
        EXPECT_NEAR (toneAmplitude (slice (out, 0.1, 0.2), 1, c.firstHz), 0.5, 0.01);
        EXPECT_NEAR (toneAmplitude (slice (out, 0.26, 0.4), 1, c.firstHz), c.after, 0.01) << "50 ms after the second hit";
    }
}

TEST_F (DrumsFixture, TheSixtyFifthHitFadesTheOldestAndSlotsNeverRunOut)
{
    auto p = make();
    // Fills the limit exactly: 64 hits may play at once, while sounds that are fading out are
    // counted apart and use further slots, up to 96.
    for (int i = 0; i < 64; ++i)
        p->queueNote (49, 1.0f);
    play (*p, 0.01, {});
    EXPECT_EQ (p->getCore().countPlaying(), 64);

    // Finds the earliest hit still in a slot. State 0 marks a free slot, and order grows with each
    // hit, so the smallest order is the oldest. It returns null when nothing sounds, so callers
    // need at least one voice in use.
    auto oldestOf = [&] (const Plugin& plugin)
    {
        const TolvaDrumsPlugin::Core::Voice* oldest = nullptr;
        for (auto& v : plugin.getCore().getVoices())
            if (v.state != 0 && (oldest == nullptr || v.order < oldest->order))
                oldest = &v;
        return oldest;
    };
    const auto firstOrder = oldestOf (*p)->order;

    p->queueNote (49, 1.0f);
    // One block without preparing again, so the 64 crashes ring on. The new hit takes a 65th slot
    // while the oldest fades: 64 play, 65 sound.
    play (*p, 256.0 / rate, {}, 2, rate, 256, false, false);
    EXPECT_EQ (p->getCore().countPlaying(), 64);
    EXPECT_EQ (p->getCore().countSounding(), 65);
    EXPECT_EQ (oldestOf (*p)->order, firstOrder);
    EXPECT_EQ (oldestOf (*p)->state, 2) << "the oldest hit is fading";

    play (*p, 0.012, {}, 2, rate, 256, false, false);
    EXPECT_EQ (p->getCore().countSounding(), 64) << "faded out within 10 ms";
    // The oldest voice's slot is free again, so the search now finds a later hit.
    EXPECT_GT (oldestOf (*p)->order, firstOrder);

    // Hits faster than the fades: never more than 64 play, and every hit finds a
    // slot (the oldest fading one when all 96 are taken).
    for (int round = 0; round < 3; ++round)
    {
        // The first round already asks for 64 + 40 = 104 slots, more than the 96 there are, so
        // fading voices must give theirs up. The hit count proves that none of the 40 was dropped.
        const auto hitsBefore = p->getHitCount();
        for (int i = 0; i < 40; ++i)
            p->queueNote (49, 1.0f);
        play (*p, 64.0 / rate, {}, 2, rate, 64, false, false);
        EXPECT_EQ (p->getCore().countPlaying(), 64);
        EXPECT_EQ (p->getHitCount() - hitsBefore, 40);
    }
    // 64 playing and 32 still fading: every slot is taken.
    EXPECT_EQ (p->getCore().countSounding(), 96);
}

TEST_F (DrumsFixture, EachPartBusCarriesOnlyItsPieces)
{
    // Note, its piece's part output, and the frequencies of its takes (one plays
    // at a time, in turn).
    struct Piece { int note, output; std::vector<double> hz; };
    // The kick and the snare list several frequencies because their turns move on from one play to
    // the next, so the test can't know which take it will hear.
    const Piece pieces[] { { 36, 1, { 1000, 1200, 1400 } }, { 38, 2, { 400, 420 } }, { 45, 3, { 600 } }, { 43, 3, { 700 } },
                           { 42, 4, { 2000 } }, { 49, 5, { 3000 } }, { 51, 5, { 3500 } }, { 56, 6, { 4000 } } };

    auto p = make();
    std::vector<keystest::Midi> all;
    for (const auto& piece : pieces)
        all.push_back ({ 0.0, on (piece.note, 100) });

    // Nothing routed: two channels, the whole kit in the main pair.
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (0), 2);
    {
        // The slice begins 20 ms after the hits and ends at 0.12 s, while the samples still sound.
        const auto out = play (*p, 0.15, all);
        for (const auto& piece : pieces)
            EXPECT_GT (nearTakesAmplitude (slice (out, 0.02, 0.12), 0, piece.hz), 0.4) << piece.note;
    }

    for (int routed = 1; routed <= 6; ++routed)
    {
        SCOPED_TRACE ("output " + juce::String (routed) + " routed");
        // Clears what still rings from the last pass; otherwise a piece could be heard in the pair
        // it was routed to before.
        p->reset();
        p->setUsedOutputs ({ routed });
        // Routing a single output widens the plug-in to all sixteen channels, not just to the pair
        // in use.
        EXPECT_EQ (p->getNumOutputChannelsGivenInputs (0), 16);
        const auto out = slice (play (*p, 0.15, all, 16), 0.02, 0.12);

        for (const auto& piece : pieces)
            for (int pair = 0; pair < 8; ++pair)
            {
                // A piece moves to its own pair only when that pair is routed; if not, it stays in
                // the main pair. It must never be in both: with output 2 routed, the snare is in
                // pair 2 alone and the kick in pair 0 alone.
                const bool here = piece.output == routed ? pair == routed : pair == 0;
                if (here)
                    EXPECT_GT (nearTakesAmplitude (out, pair, piece.hz), 0.4) << "note " << piece.note << " pair " << pair;
                for (int ch = 2 * pair; ch < 2 * pair + 2; ++ch)
                {
                    const auto a = takesAmplitude (out, ch, piece.hz);
                    // The low limit lets the far side of a piece pass, which is quieter than the
                    // near one; the near side has already been held to 0.4.
                    if (here)
                        EXPECT_GT (a, 0.05) << "note " << piece.note << " channel " << ch;
                    else
                        EXPECT_LT (a, 1e-4) << "note " << piece.note << " channel " << ch;
                }
            }

        // A destination narrower than sixteen channels plays everything in the main pair.
        p->reset();
        const auto narrow = slice (play (*p, 0.15, all, 8), 0.02, 0.12);
        for (const auto& piece : pieces)
            EXPECT_GT (nearTakesAmplitude (narrow, 0, piece.hz), 0.4) << piece.note;
    }
}

TEST_F (DrumsFixture, TheRoomGoesToItsOwnPairWhenRoutedAndTheDryKitStaysInTheMain)
{
    auto p = make();
    // The room must be turned up for this test, as at 0 there is no tail to find in either pair.
    p->setParameter (Plugin::roomIndex, 60.0f);
    p->setUsedOutputs ({ 7 });
    const auto out = play (*p, 0.6, { { 0.0, on (38, 100) } }, 16);
    const auto tail = slice (out, 0.3, 0.6);    // the snare's sample ended at 0.2 s

    EXPECT_GT (measure::rms (tail, 14), 1e-3) << "the reverb's tail";
    EXPECT_LT (measure::peak (tail, 0), 1e-6) << "no reverb in the main pair";
    EXPECT_GT (toneAmplitude (slice (out, 0.02, 0.15), 1, 400.0), 0.4);
    // Exactly zero, not merely quiet: the snare's own output isn't routed, so nothing may be
    // written to pairs 1 to 6.
    for (int ch = 2; ch < 14; ++ch)
        EXPECT_EQ (measure::peak (out, ch), 0.0f) << ch;

    // Unrouted, the room is mixed into the main pair.
    p->setUsedOutputs ({});
    p->reset();
    // Still sixteen channels wide, so the room has a pair it could go to; the routing alone
    // decides that it goes to the main one.
    const auto mixed = play (*p, 0.6, { { 0.0, on (38, 100) } }, 16);
    EXPECT_GT (measure::rms (slice (mixed, 0.3, 0.6), 0), 1e-3);
    EXPECT_EQ (measure::peak (mixed, 14), 0.0f);
}

TEST_F (DrumsFixture, RoutingKeepsItsMaskAndRestartsPlaybackOnlyWhenTheWidthChanges)
{
    auto p = make();
    struct Step { std::vector<int> used; int mask; int restarts; };
    // Bit n of the mask stands for output n, so { 1, 4 } gives 2 + 16 = 0b10010. Only 1 to 7
    // count: the main output 0, 8, 9 and -1 are dropped. The restarts are a running total over the
    // rows, so the rows depend on their order.
    const Step steps[] {
        { { 0, 8, -1 }, 0, 0 },             // none of these is a part output
        { { 1 }, 0b10, 1 },
        { { 1, 4 }, 0b10010, 1 },           // already wide: no restart
        { { 7, 9 }, 0b10000000, 1 },
        { {}, 0, 2 },                       // back to two channels
    };
    // Taken after the plug-in is made, so that restarts asked for while making it don't count.
    const auto start = host.restarts;
    for (const auto& s : steps)
    {
        p->setUsedOutputs (s.used);
        EXPECT_EQ (p->getUsedOutputMask(), s.mask);
        EXPECT_EQ (p->isAnyOutputRouted(), s.mask != 0);
        EXPECT_EQ (p->getNumOutputChannelsGivenInputs (2), s.mask != 0 ? 16 : 2);
        EXPECT_EQ (host.restarts - start, s.restarts);
    }
}

TEST_F (DrumsFixture, DecayShortensTheRingButKeepsTheStartAndTuneMovesPitchAndLength)
{
    // The peak of the 10 ms from the given time on, in decibels.
    auto level = [] (const juce::AudioBuffer<float>& b, double at) { return peakDb (slice (b, at, at + 0.01)); };

    auto p = make();
    const auto natural = play (*p, 1.8, { { 0.0, on (49, 100) } });
    EXPECT_NEAR (level (natural, 1.5), level (natural, 0.05), 0.1) << "Natural rings to the sample's end";

    p->setParameter (Plugin::decayIndex, 25.0f);
    p->reset();
    const auto shortened = play (*p, 1.8, { { 0.0, on (49, 100) } });
    // T = 0.25^2.2 x 3.2 + 0.06 s for 60 dB, after a 25 ms hold.
    const auto T = std::pow (0.25, 2.2) * 3.2 + 0.06;
    EXPECT_NEAR (level (shortened, 0.005), level (natural, 0.005), 0.1) << "the first 25 ms unchanged";
    // The hold ends at 0.025 s, so 0.1 s of decay has passed at 0.125 s: -60 x 0.1 / 0.212 = -28.4
    // dB. Taking the difference from the natural sound leaves the decay's gain alone.
    EXPECT_NEAR (level (shortened, 0.125) - level (natural, 0.125), -60.0 * 0.1 / T, 1.5);
    EXPECT_LT (level (shortened, 1.0), -80.0);

    struct Tune { float semitones; double hz, endSeconds; };
    // Tune changes the playing speed, so pitch and length move in opposite ways: an octave up
    // turns the 700 Hz, 1 s floor tom into 1400 Hz and 0.5 s. Seven semitones are a factor of
    // 1.498, giving 1049 Hz and 0.667 s.
    const Tune tunes[] { { 0, 700, 1.0 }, { 12, 1400, 0.5 }, { -12, 350, 2.0 }, { 7, 700 * std::pow (2.0, 7.0 / 12.0), std::pow (2.0, -7.0 / 12.0) } };
    for (const auto& c : tunes)
    {
        SCOPED_TRACE ("tune " + juce::String (c.semitones));
        auto q = make();
        q->setParameter (Plugin::tuneIndex, c.semitones);
        const auto out = play (*q, 2.3, { { 0.0, on (43, 100) } });
        EXPECT_NEAR (hzOf (out, 0.05, 0.3), c.hz, c.hz * 0.003);
        // Sound 10 ms before the expected end and silence 10 ms after it pin the length down from
        // both sides.
        EXPECT_GT (measure::peak (slice (out, c.endSeconds - 0.02, c.endSeconds - 0.01)), 0.3f);
        EXPECT_LT (measure::peak (slice (out, c.endSeconds + 0.01, c.endSeconds + 0.05)), 1e-4f);
    }
}

TEST_F (DrumsFixture, WidthNarrowsAndThePerspectiveMirrors)
{
    // The ride's sample is stereo, the right at half the left's level.
    struct Case { float width, perspective; double left, right; };
    // Width scales the difference between the sides and keeps their mean. For 0.5 and 0.25 the
    // mean is 0.375 and half the difference 0.125; at 150% that is 0.1875, giving 0.5625 and
    // 0.1875. Perspective 1 swaps the two results.
    const Case table[] {
        { 100, 0, 0.5, 0.25 }, { 0, 0, 0.375, 0.375 }, { 150, 0, 0.5625, 0.1875 },
        { 100, 1, 0.25, 0.5 }, { 150, 1, 0.1875, 0.5625 },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE ("width " + juce::String (c.width) + " perspective " + juce::String (c.perspective));
        auto p = make();
        p->setParameter (Plugin::widthIndex, c.width);
        p->setParameter (Plugin::perspectiveIndex, c.perspective);
        const auto out = slice (play (*p, 0.2, { { 0.0, on (51, 100) } }), 0.02, 0.18);
        EXPECT_NEAR (toneAmplitude (out, 0, 3500.0), c.left, 0.005);
        EXPECT_NEAR (toneAmplitude (out, 1, 3500.0), c.right, 0.005);
    }
}

TEST_F (DrumsFixture, AOneChannelTakeSoundsWhereItsPieceStands)
{
    // The floor tom stands 0.45 m to the drummer's right: the audience hears it
    // on the left, the far side at 0.55 of the near one; the drummer's view
    // mirrors it, Width 0 meets in the middle, and the kick in the middle is
    // full on both sides.
    struct Case { int note; double hz; float width, perspective; double left, right; };
    // The far side is 0.5 x 0.55 = 0.275, and Width 0 gives both sides the mean, (0.5 + 0.275) / 2
    // = 0.3875, which mirroring can't change. Note 45 leans the other way and less: its far side
    // is 0.425 / 0.5 = 0.85 of the near one.
    const Case table[] {
        { 43, 700, 100, 0, 0.5, 0.275 }, { 43, 700, 100, 1, 0.275, 0.5 }, { 43, 700, 0, 0, 0.3875, 0.3875 },
        { 43, 700, 0, 1, 0.3875, 0.3875 }, { 45, 600, 100, 0, 0.425, 0.5 },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE ("note " + juce::String (c.note) + " width " + juce::String (c.width) + " perspective " + juce::String (c.perspective));
        auto p = make();
        p->setParameter (Plugin::widthIndex, c.width);
        p->setParameter (Plugin::perspectiveIndex, c.perspective);
        const auto out = slice (play (*p, 0.2, { { 0.0, on (c.note, 100) } }), 0.02, 0.18);
        EXPECT_NEAR (toneAmplitude (out, 0, c.hz), c.left, 0.005);
        EXPECT_NEAR (toneAmplitude (out, 1, c.hz), c.right, 0.005);
    }
}

TEST_F (DrumsFixture, ControllersSetTheLevelAndStopTheSound)
{
    auto p = make();
    // One crash rings through all the controllers. Its sample keeps a constant level and lasts two
    // seconds, so each change of level comes from a controller and not from the sound dying away.
    const auto out = play (*p, 1.6, { { 0.0, on (49, 100) }, { 0.3, cc (7, 64) }, { 0.6, cc (123, 0) }, { 0.9, cc (121, 0) },
                                      { 1.2, cc (120, 0) } });
    const auto full = peakDb (slice (out, 0.1, 0.29));
    // Controller 7 acts as a squared gain: (64 / 127)^2 = 0.254, or -11.9 dB. The slice starts 50
    // ms after the message, leaving time for the gain to settle.
    EXPECT_NEAR (peakDb (slice (out, 0.35, 0.59)) - full, 20.0 * std::log10 (std::pow (64.0 / 127.0, 2.0)), 0.1);
    EXPECT_NEAR (peakDb (slice (out, 0.65, 0.89)) - full, 20.0 * std::log10 (std::pow (64.0 / 127.0, 2.0)), 0.1)
        << "all notes off changes nothing";
    EXPECT_NEAR (peakDb (slice (out, 0.95, 1.19)), full, 0.1) << "reset all controllers";
    EXPECT_LT (measure::peak (slice (out, 1.221, 1.3)), 1e-6f) << "all sound off within 20 ms";

    // Note-offs are ignored; the block's all-notes-off flag fades everything.
    p->reset();
    // The note-off comes at 0.1 s, yet at 0.3 s the crash must still be at its full level.
    const auto held = play (*p, 0.4, { { 0.0, on (49, 100) }, { 0.1, keystest::off (49) } });
    EXPECT_NEAR (peakDb (slice (held, 0.3, 0.4)), full, 0.1);
}

TEST_F (DrumsFixture, SilentNotesAndAStateRestoredInPart)
{
    auto p = make();
    const auto out = play (*p, 0.3, { { 0.0, on (39, 100) }, { 0.0, on (37, 100) }, { 0.0, on (38, 0) } });
    EXPECT_EQ (measure::peak (out), 0.0f) << "a note without take 1, one without a key, a velocity of 0";
    // Silent notes don't count as hits either, so they never reach the hit log.
    EXPECT_EQ (p->getHitCount(), 0);

    // A partial state changes only what it names: tune, which it lacks, keeps the 5 set below, and
    // the unknown property is ignored. Room is there to show that a stored 0 is applied and not
    // taken for a missing value.
    juce::ValueTree saved ("PLUGIN", { { "decay", 40.0f }, { "room", 0.0f }, { "bogus", 3 } });
    p->setParameter (Plugin::tuneIndex, 5.0f);
    p->setParameter (Plugin::roomIndex, 30.0f);
    p->restorePluginStateFromValueTree (saved);
    EXPECT_EQ (p->getParameterValue (Plugin::decayIndex), 40.0f);
    EXPECT_EQ (p->getParameterValue (Plugin::roomIndex), 0.0f);
    EXPECT_EQ (p->getParameterValue (Plugin::tuneIndex), 5.0f);
    EXPECT_EQ (p->getParameterValue (Plugin::volumeIndex), 0.0f);
}

TEST_F (DrumsFixture, TheQueueTheHitLogTheLitNotesAndTheMetersFollowTheHits)
{
    auto p = make();
    p->queueNote (38, 0.0f);        // the softest velocity
    // Out-of-range notes are clamped, not refused, which is why 127 is the note looked up.
    p->queueNote (200, 1.0f);       // note 127: no key, no hit
    play (*p, 0.01, {});
    ASSERT_EQ (p->getHitCount(), 1);
    EXPECT_EQ (p->getHit (0).piece, 1);
    // 2 / 254 is velocity 1 of 127: a queued 0 is raised to the softest hit, unlike a MIDI note-on
    // of velocity 0, which plays nothing.
    EXPECT_NEAR (p->getHit (0).velocity, 2.0f / 254.0f, 1e-6);
    EXPECT_TRUE (p->isNoteLit (38));
    EXPECT_FALSE (p->isNoteLit (127));
    EXPECT_FALSE (p->isNoteLit (-1));
    EXPECT_GT (p->getPieceLevel (1), 0.0f);
    EXPECT_EQ (p->getPieceLevel (0), 0.0f);
    // An index with no piece behind it reads as 0.
    EXPECT_EQ (p->getPieceLevel (40), 0.0f);
    EXPECT_GT (p->getPeak (0), 0.0f);

    // The crash rings for two seconds; it is lit for its first 150 ms only.
    p->queueNote (49, 1.0f);
    // The lit time runs over both calls: 0.14 s is within the 150 ms, and the further 0.02 s makes
    // 0.16 s, past it, while the sound itself goes on.
    play (*p, 0.14, {}, 2, rate, 256, false, false);
    EXPECT_TRUE (p->isNoteLit (49));
    play (*p, 0.02, {}, 2, rate, 256, false, false);
    EXPECT_FALSE (p->isNoteLit (49));
    EXPECT_GT (p->getCore().countPlaying(), 0);

    // The log keeps the last 64 hits.
    for (int i = 0; i < 70; ++i)
        p->queueNote (36, (float) (i + 1) / 127.0f);
    play (*p, 0.01, {}, 2, rate, 256, false, false);
    // One snare, one crash and 70 kicks. The count runs on past the log's 64 places, and a hit's
    // place is its number modulo 64, so 71 shares place 7 with hit 7.
    EXPECT_EQ (p->getHitCount(), 72);
    EXPECT_EQ (p->getHit (71).piece, 0);
    EXPECT_NEAR (p->getHit (71).velocity, 140.0f / 254.0f, 1e-6);
    // Hit n (2..71) was the kick at velocity n - 1; the oldest kept is hit 8.
    EXPECT_NEAR (p->getHit (8).velocity, 14.0f / 254.0f, 1e-6);
    EXPECT_NEAR (p->getHit (7).velocity, 140.0f / 254.0f, 1e-6) << "hit 7 was overwritten by hit 71";

    // Silence: the meters fall by 0.9 a block and the piece levels by 0.93.
    p->reset();
    // Read after the reset, which stops the sounds but leaves the meters, so the one silent block
    // that follows shows a single step of their fall.
    const auto before = p->getPeak (0), pieceBefore = p->getPieceLevel (0);
    play (*p, 256.0 / rate, {}, 2, rate, 256, false, false);
    EXPECT_NEAR (p->getPeak (0), before * 0.9f, 1e-6);
    EXPECT_NEAR (p->getPieceLevel (0), pieceBefore * 0.93f, 1e-6);
}

TEST_F (DrumsFixture, BlocksOfAnyLengthAndOneChannelPlayTheSame)
{
    // The hits fall at odd times, so with each block length they land at different offsets in a
    // block. A hit rounded to a block's start would spoil the null test.
    const std::vector<keystest::Midi> pattern { { 0.0, on (36, 100) }, { 0.0104, on (38, 90) }, { 0.0311, on (42, 70) },
                                                { 0.05, on (46, 110) }, { 0.0733, on (42, 50) }, { 0.09, on (51, 127) } };
    // preparedFor: the block size the plug-in was told of; longer blocks come in pieces.
    auto reference = [&] (int block, int channels, int preparedFor)
    {
        // A new plug-in for each run, so that round robins and reverb start from the same state
        // and only the block length differs.
        auto p = make();
        p->setParameter (Plugin::roomIndex, 25.0f);
        engine::PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = preparedFor;
        p->baseClassInitialise (info);
        return play (*p, 0.3, pattern, channels, rate, block, false, false);
    };

    const auto at64 = reference (64, 2, 64);
    EXPECT_GT (measure::peak (at64), 0.1f);
    // The 2048 row gets blocks four times as long as it was prepared for, so they must be split
    // without a gap or a shift.
    for (auto [block, prepared] : { std::pair { 512, 512 }, { 2048, 512 }, { 37, 37 }, { 3000, 3000 } })
        EXPECT_LT (measure::nullTestDb (reference (block, 2, prepared), at64), -100.0) << block;

    const auto mono = reference (64, 1, 64);
    juce::AudioBuffer<float> folded (1, at64.getNumSamples());
    folded.clear();
    // One channel is the mean of left and right, half of each, not their sum or the left side
    // alone.
    folded.addFrom (0, 0, at64, 0, 0, at64.getNumSamples(), 0.5f);
    folded.addFrom (0, 0, at64, 1, 0, at64.getNumSamples(), 0.5f);
    EXPECT_LT (measure::nullTestDb (mono, folded), -100.0);
}

TEST_F (DrumsFixture, AKitSwitchFadesTheOldKitOnlyOnceTheNewOneIsLoadedAndLetsItGo)
{
    auto p = make (0);
    // A bare pointer, kept only to compare addresses later; it doesn't keep the old kit alive.
    // Both kits are held at once during the switch, so the new one can't have the same address.
    const auto* first = p->getCurrentKit().get();
    play (*p, 0.05, { { 0.0, on (49, 100) } });
    EXPECT_GT (measure::peak (play (*p, 0.01, {}, 2, rate, 256, false, false)), 0.4f);

    p->setParameter (Plugin::kitIndex, 1.0f);
    p->updateKit();
    // The old kit is still held while the new one loads, because its crash is still sounding.
    EXPECT_EQ (p->getNumKitsHeld(), 2);
    ASSERT_TRUE (p->waitUntilLoaded (30000));

    const auto after = play (*p, 0.2, { { 0.1, on (36, 100) } }, 2, rate, 256, false, false);
    EXPECT_LT (measure::peak (slice (after, 0.06, 0.09)), 1e-6f) << "the crash faded over 50 ms";
    // Note 36 is 5000 Hz in kit 1, but 1000, 1200 or 1400 Hz in kit 0, so the tone tells which kit
    // played.
    EXPECT_NEAR (hzOf (after, 0.11, 0.19), 5000.0, 5.0) << "the new kit plays";

    // The old kit is released here and not by the audio thread: this call must come after blocks
    // have been played on the new kit.
    p->updateKit();
    EXPECT_EQ (p->getNumKitsHeld(), 1);
    EXPECT_NE (p->getCurrentKit().get(), first);
}

TEST_F (DrumsFixture, AnOfflineRenderWaitsForTheNewKit)
{
    auto p = make (0);
    p->setParameter (Plugin::kitIndex, 1.0f);
    p->updateKit();
    // Nothing waits for the load before this call. Played as an offline render, the very first hit
    // must already come from kit 1.
    const auto out = play (*p, 0.2, { { 0.0, on (36, 100) } }, 2, rate, 256, true, false);
    EXPECT_NEAR (hzOf (out, 0.01, 0.19), 5000.0, 5.0);
    EXPECT_EQ (p->getLoadState(), LoadState::loaded);
}

TEST (DrumsLibraryMissing, NoKitIsPlayedAndTheStatusSaysWhy)
{
    librarytest::TempFolder t;
    // Set before the plug-in is made, so that it looks for its library in this empty folder.
    testsupport::ScopedVariable dir ("TOLVA_DRUMS_DIR", t.folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();
    if (p->getLibrary().getNumEntries() > 0)
        GTEST_SKIP() << "a drums library lies beside the test program";

    EXPECT_FALSE (p->waitUntilLoaded (100));
    juce::String error;
    EXPECT_EQ (p->getLoadState (nullptr, &error), LoadState::failed);
    EXPECT_EQ (error, "The drum samples weren't found (Instruments/Drums next to TolvaDAW)");
    EXPECT_EQ (measure::peak (play (*p, 0.1, { { 0.0, on (36, 127) } })), 0.0f);
}

TEST_F (DrumsFixture, AKitThatFailsToLoadIsNeverPlayed)
{
    auto p = make (0);
    play (*p, 0.01, {});    // the audio thread takes kit 0 over
    // Kit 1's only sample goes missing from its pack before it is loaded.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;
    // Rewrites the pack with kit 0's samples only, so other.wav, which kit 1 needs, is gone while
    // the library still lists it.
    for (const auto& z : kitZones())
        entries.push_back ({ zoneFile (z), librarytest::wavBytes (4800, rate, 1, z.hz, 0.5f) });
    librarytest::writePack (t.folder.getChildFile ("kit.zip"), entries);

    p->setParameter (Plugin::kitIndex, 1.0f);
    EXPECT_FALSE (p->waitUntilLoaded (30000));
    juce::String error;
    EXPECT_EQ (p->getLoadState (nullptr, &error), LoadState::failed);
    EXPECT_EQ (error, "Couldn't read other.wav in " + t.folder.getChildFile ("kit.zip").getFullPathName());

    // The failed kit stays selected, yet the snare is heard at 400 Hz from kit 0: a kit takes over
    // only once it has loaded.
    const auto out = play (*p, 0.1, { { 0.0, on (38, 100) } }, 2, rate, 256, false, false);
    EXPECT_NEAR (hzOf (out, 0.0, 0.09), 400.0, 10.0) << "the previous kit plays on";
}

TEST (DrumsBuiltLibrary, TheToolsKitsPlayTheirKickSnareAndHiHats)
{
    const auto folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Drums");
    if (! folder.getChildFile ("drums.json").existsAsFile())
        GTEST_SKIP() << "the build made no drums library";

    testsupport::ScopedVariable dir ("TOLVA_DRUMS_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();
    ASSERT_EQ (p->getLibrary().getNumEntries(), 4);

    for (int kit = 0; kit < 4; ++kit)
    {
        // The kit parameter is a plain number, so the library's order must match the built-in
        // names.
        EXPECT_EQ (p->getLibrary().getInfos()[(size_t) kit].name, Plugin::kitNames()[kit]);
        p->setParameter (Plugin::kitIndex, (float) kit);
        ASSERT_TRUE (p->waitUntilLoaded (60000)) << kit;
        for (int note : { 36, 38, 42, 46 })
        {
            // Stops the note before, whose ring could otherwise hide a silent sample from the peak
            // check.
            p->reset();
            const auto out = play (*p, 0.3, { { 0.0, on (note, 110) } }, 2, rate, 256, false, kit == 0 && note == 36);
            EXPECT_GT (measure::peak (out), 0.01f) << p->getLibrary().getInfos()[(size_t) kit].name << " note " << note;
            EXPECT_FALSE (measure::hasNonFinite (out));
        }
    }
}

// Every kit the tool made, at the plug-in's defaults (its room on): six pieces
// struck at once at velocity 100 stay under 0 dBFS.
TEST (DrumsBuiltLibrary, SixPiecesAtOnceAtTheDefaultsStayUnderFullScale)
{
    const auto folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Drums");
    if (! folder.getChildFile ("drums.json").existsAsFile())
        GTEST_SKIP() << "the build made no drums library";

    testsupport::ScopedVariable dir ("TOLVA_DRUMS_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();

    for (int kit = 0; kit < p->getLibrary().getNumEntries(); ++kit)
    {
        SCOPED_TRACE (p->getLibrary().getInfos()[(size_t) kit].name);
        p->setParameter (Plugin::kitIndex, (float) kit);
        ASSERT_TRUE (p->waitUntilLoaded (60000));
        std::vector<keystest::Midi> hits;
        for (const int note : { 36, 38, 42, 45, 49, 51 })
            hits.push_back ({ 0.0, on (note, 100) });
        // Comes after the kit has loaded, so that the last kit's ringing cymbals don't add to this
        // one's peak.
        p->reset();
        const auto out = play (*p, 2.0, hits, 2, rate, 256, false, kit == 0);
        EXPECT_LT (measure::toDecibels (measure::peak (out)), 0.0);
    }
}

// Prepared again by the playback context while it plays (another owner prepared
// it meanwhile): the room's lines and the scratch buses are remade outside any
// running block.
TEST_F (DrumsFixture, PreparedAgainWhileAnotherThreadPlaysIt)
{
    auto p = make();
    // Turns the reverb on so that its lines are in use while they are remade.
    p->setParameter (Plugin::roomIndex, 60.0f);
    const auto played = builtintest::playWhilePrepared (*p, 36);
    // The first two checks guard the third: without enough blocks played and some sound heard,
    // finding no bad samples would prove nothing.
    EXPECT_GE (played.blocks, 150);
    EXPECT_GT (played.heard, 0);
    EXPECT_EQ (played.notFinite, 0);
}
