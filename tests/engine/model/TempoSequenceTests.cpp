// Beats and seconds across tempo changes, checked against values worked out by
// hand from the tempo map.

#include "EngineTestSupport.h"
#include <cmath>

using namespace engine;

namespace
{
struct Tempo : public enginetest::EngineFixture
{
    std::unique_ptr<Edit> edit = loadEdit (juce::ValueTree (IDs::EDIT));
    TempoSequence& tempo = edit->tempoSequence;
};
} // namespace

TEST_F (Tempo, JumpsBetweenSeveralTemposConvertBothWays)
{
    // 120 until beat 8, 60 until beat 20, then 180.
    tempo.setTempoBpm (0, 120.0);
    tempo.insertTempo (8.0, 60.0, 0.0f);
    tempo.insertTempo (20.0, 180.0, 0.0f);

    struct Case { double beats, seconds; };
    const Case cases[] = { { 0.0, 0.0 }, { 4.0, 2.0 }, { 8.0, 4.0 }, { 12.0, 8.0 }, { 20.0, 16.0 },
                           { 26.0, 18.0 }, { 29.0, 19.0 }, { -2.0, -1.0 } };

    for (auto& c : cases)
    {
        EXPECT_NEAR (tempo.toTime (c.beats), c.seconds, 1.0e-9) << "beat " << c.beats;
        EXPECT_NEAR (tempo.toBeats (c.seconds), c.beats, 1.0e-9) << "second " << c.seconds;
    }

    EXPECT_DOUBLE_EQ (tempo.getBpmAtBeat (7.99), 120.0);
    EXPECT_DOUBLE_EQ (tempo.getBpmAtBeat (8.0), 60.0);
    EXPECT_DOUBLE_EQ (tempo.getBpmAtTime (17.0), 180.0);
}

TEST_F (Tempo, ARampChangesTempoLinearlyInBeats)
{
    // 60 BPM rising in a straight line to 120 at beat 4, then 120.
    tempo.setTempoBpm (0, 60.0);
    tempo.getTempoState (0).setProperty (IDs::curve, 1.0f, nullptr);
    tempo.insertTempo (4.0, 120.0, 0.0f);

    // t(b) = 60/k ln((bpm0 + k b) / bpm0) with k = 15 BPM per beat.
    const double rampEnd = 4.0 * std::log (2.0);
    EXPECT_NEAR (tempo.toTime (2.0), 4.0 * std::log (1.5), 1.0e-9);
    EXPECT_NEAR (tempo.toTime (4.0), rampEnd, 1.0e-9);
    EXPECT_NEAR (tempo.toTime (6.0), rampEnd + 1.0, 1.0e-9);
    EXPECT_NEAR (tempo.toBeats (4.0 * std::log (1.5)), 2.0, 1.0e-9);
    EXPECT_NEAR (tempo.toBeats (rampEnd + 1.0), 6.0, 1.0e-9);
    EXPECT_NEAR (tempo.getBpmAtBeat (2.0), 90.0, 1.0e-9);
}

TEST_F (Tempo, SecondsToBarsAndBeatsFollowTimeSignatureChanges)
{
    // 120 BPM: a beat is half a second. 4/4 for two bars, then 3/4.
    tempo.insertTimeSig (8.0, 3, 4);

    struct Case { double beat; int bars; double beats; };
    const Case cases[] = { { 0.0, 0, 0.0 }, { 3.5, 0, 3.5 }, { 4.0, 1, 0.0 }, { 8.0, 2, 0.0 },
                           { 11.5, 3, 0.5 }, { 14.0, 4, 0.0 } };

    for (auto& c : cases)
    {
        auto bb = tempo.toBarsAndBeats (c.beat * 0.5);
        EXPECT_EQ (bb.bars, c.bars) << "beat " << c.beat;
        EXPECT_NEAR (bb.beats, c.beats, 1.0e-9) << "beat " << c.beat;
        EXPECT_NEAR (tempo.toTime (bb), c.beat * 0.5, 1.0e-9);
    }

    // A signature that starts inside a bar starts a new bar there.
    tempo.insertTimeSig (18.0, 6, 8);   // 14 is bar 4 (3/4), 18 is 1 1/3 bars later
    auto bb = tempo.toBarsAndBeats (18.0 * 0.5);
    EXPECT_EQ (bb.bars, 6);
    EXPECT_NEAR (bb.beats, 0.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (tempo.getTimeSigAtBeat (19.0).beatsPerBar(), 3.0);
}

TEST_F (Tempo, MovingAndRemovingWithRemappingKeepClipsOnTheirBeats)
{
    auto track = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit));
    auto clip = track->insertWaveClip ("c", juce::File ("/a.wav"), { { 4.0, 6.0 }, 0.0 });

    tempo.insertTempo (4.0, 60.0, 0.0f);      // positions stay in seconds: the clip is now at beat 6..8
    EXPECT_EQ (clip->getPosition().time, TimeRange (4.0, 6.0));

    tempo.moveTempoStart (1, 2.0, true);      // the change moves to beat 6: beat 6 is at 3 s, beat 8 at 5 s
    EXPECT_NEAR (clip->getPosition().getStart(), 3.0, 1.0e-9);
    EXPECT_NEAR (clip->getPosition().getEnd(), 5.0, 1.0e-9);

    tempo.removeTempo (1, true);              // all 120 again: beats 6..8 are 3..4 s
    EXPECT_NEAR (clip->getPosition().getStart(), 3.0, 1.0e-9);
    EXPECT_NEAR (clip->getPosition().getEnd(), 4.0, 1.0e-9);

    tempo.insertTempo (2.0, 240.0, 0.0f);
    tempo.removeTempo (1, false);             // without remapping nothing moves
    EXPECT_NEAR (clip->getPosition().getEnd(), 4.0, 1.0e-9);
}

TEST_F (Tempo, TheMapAlwaysKeepsItsFirstPoint)
{
    tempo.removeTempo (0, false);
    EXPECT_EQ (tempo.getNumTempos(), 1);

    EXPECT_EQ (tempo.insertTempo (0.0, 90.0, 0.0f), 0);   // same beat: replaces
    EXPECT_EQ (tempo.getNumTempos(), 1);
    EXPECT_DOUBLE_EQ (tempo.getTempo (0).bpm, 90.0);

    tempo.insertTempo (4.0, 1000.0, 0.0f);                // limited to 400
    EXPECT_DOUBLE_EQ (tempo.getTempo (1).bpm, 400.0);
    EXPECT_EQ (tempo.insertTempo (std::nan (""), 100.0, 0.0f), -1);

    // Undoing a change through the tree moves the conversions with it.
    auto point = tempo.getTempoState (1);
    point.setProperty (IDs::bpm, 60.0, nullptr);
    EXPECT_NEAR (tempo.toTime (5.0), 4.0 * 60.0 / 90.0 + 1.0, 1.0e-9);
}
