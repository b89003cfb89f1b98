// Tempo maps from damaged or hand-edited files: points far out, before the start
// or not numbers at all load into a map whose every conversion is finite and
// whose bar numbers count up from 0. This executable builds the tempo map's own
// code with the undefined-behaviour sanitizer, so a position that no int or
// float can hold stops the test the moment it reaches a conversion.

#include "EngineTestSupport.h"
#include <cmath>

using namespace engine;

namespace
{
struct TempoLimits : public enginetest::EngineFixture
{
    std::unique_ptr<Edit> loadPoints (const juce::String& points)
    {
        auto tree = juce::ValueTree::fromXml ("<EDIT><TEMPOSEQUENCE>" + points + "</TEMPOSEQUENCE></EDIT>");
        EXPECT_TRUE (tree.isValid()) << points;
        return loadEdit (tree);
    }

    static bool near (double a, double b)    { return std::abs (a - b) <= 1.0e-9 * std::max (1.0, std::abs (b)); }

    /** Everything a sane map answers, from the start to far past the Edit's end. */
    static void expectSane (TempoSequence& tempo, const juce::String& name)
    {
        const auto latest = tempo.getLatestBeat();

        for (int i = 0; i < tempo.getNumTempos(); ++i)
        {
            auto t = tempo.getTempo (i);
            EXPECT_TRUE (t.startBeat >= 0.0 && t.startBeat <= latest) << name << " tempo " << i << " at " << t.startBeat;
            EXPECT_TRUE (std::isfinite (t.curve)) << name;
        }

        for (int i = 0; i < tempo.getNumTimeSigs(); ++i)
        {
            auto s = tempo.getTimeSig (i);
            EXPECT_TRUE (s.startBeat >= 0.0 && s.startBeat <= latest) << name << " signature " << i << " at " << s.startBeat;
        }

        int previousBar = 0;

        for (auto beat : { 0.0, 1.0, 3.5, 1000.0, 1.0e6, latest - 1.0, latest, latest + 3.0, latest * 2.0, 1.0e300 })
        {
            const auto seconds = tempo.toTime (beat);
            ASSERT_TRUE (std::isfinite (seconds)) << name << " beat " << beat;
            EXPECT_TRUE (near (tempo.toBeats (seconds), beat)) << name << " beat " << beat << " back " << tempo.toBeats (seconds);

            const auto bpm = tempo.getBpmAtBeat (beat);
            EXPECT_TRUE (bpm >= 1.0 && bpm <= 1000.0) << name << " beat " << beat;

            const auto bb = tempo.toBarsAndBeats (seconds);
            EXPECT_GE (bb.bars, previousBar) << name << " beat " << beat;
            EXPECT_TRUE (bb.beats >= 0.0 && bb.beats <= tempo.getTimeSigAtBeat (beat).beatsPerBar()) << name << " beat " << beat;
            EXPECT_GE (bb.getWholeBeats(), 0) << name;
            previousBar = bb.bars;

            if (beat <= latest)
            {
                EXPECT_TRUE (near (tempo.toTime (bb), seconds)) << name << " beat " << beat;
            }
        }
    }
};
} // namespace

TEST_F (TempoLimits, PointsFarOutBeforeTheStartOrNotNumbersGiveASaneMap)
{
    struct Case { const char* name; const char* points; };
    const Case cases[] = {
        { "signature far out",
          R"(<TEMPO startBeat="0" bpm="120"/><TIMESIG startBeat="0" numerator="4" denominator="4"/>
             <TIMESIG startBeat="1e300" numerator="3" denominator="4"/>)" },
        { "shortest bars up to the largest number",
          R"(<TEMPO startBeat="0" bpm="120"/><TIMESIG startBeat="0" numerator="1" denominator="32"/>
             <TIMESIG startBeat="1.7976931348623157e308" numerator="7" denominator="8"/>)" },
        { "signatures before the start",
          R"(<TEMPO startBeat="0" bpm="90"/><TIMESIG startBeat="-1e300" numerator="5" denominator="4"/>
             <TIMESIG startBeat="-5" numerator="3" denominator="4"/><TIMESIG startBeat="0" numerator="4" denominator="4"/>
             <TIMESIG startBeat="6" numerator="6" denominator="8"/>)" },
        { "tempos far out and before the start",
          R"(<TEMPO startBeat="-1e300" bpm="60"/><TEMPO startBeat="-3" bpm="200" curve="1"/><TEMPO startBeat="0" bpm="120"/>
             <TEMPO startBeat="1e300" bpm="1"/><TEMPO startBeat="1e308" bpm="1000" curve="1"/>
             <TIMESIG startBeat="0" numerator="4" denominator="4"/>)" },
        { "not numbers",
          R"(<TEMPO startBeat="nan" bpm="inf"/><TEMPO startBeat="inf" bpm="100"/><TEMPO startBeat="-inf" bpm="140" curve="nan"/>
             <TIMESIG startBeat="inf" numerator="3" denominator="4"/><TIMESIG startBeat="nan" numerator="4" denominator="4"/>
             <TIMESIG startBeat="-inf" numerator="2" denominator="2"/>)" },
        { "a ramp into a point a hair later",
          R"(<TEMPO startBeat="0" bpm="20" curve="1"/><TEMPO startBeat="1e-320" bpm="1000" curve="1"/>
             <TEMPO startBeat="8" bpm="60"/><TIMESIG startBeat="0" numerator="4" denominator="4"/>)" },
        { "curves no float holds",
          R"(<TEMPO startBeat="0" bpm="100" curve="1e300"/><TEMPO startBeat="4" bpm="200" curve="-1e300"/>
             <TEMPO startBeat="8" bpm="50"/><TIMESIG startBeat="0" numerator="4" denominator="4"/>)" },
        { "bars counted past what an int holds",
          R"(<TEMPO startBeat="0" bpm="1000"/><TIMESIG startBeat="0" numerator="1" denominator="32"/>)" },
    };

    for (auto& c : cases)
    {
        auto edit = loadPoints (c.points);
        expectSane (edit->tempoSequence, c.name);
    }
}

TEST_F (TempoLimits, APointPastTheLongestEditStartsAtItsEnd)
{
    // The longest Edit (48 hours by default) at 1000 BPM: 2,880,000 beats, which in
    // 4/4 is bar 720,000. A signature written at 1e300 starts there.
    auto edit = loadPoints (R"(<TEMPO startBeat="0" bpm="120"/><TIMESIG startBeat="0" numerator="4" denominator="4"/>
                               <TIMESIG startBeat="1e300" numerator="3" denominator="4"/>)");
    auto& tempo = edit->tempoSequence;
    ASSERT_EQ (tempo.getLatestBeat(), 2880000.0);
    EXPECT_EQ (tempo.getTimeSig (1).startBeat, 2880000.0);

    auto atEnd = tempo.toBarsAndBeats (tempo.toTime (2880000.0));
    EXPECT_EQ (atEnd.bars, 720000);
    EXPECT_NEAR (atEnd.beats, 0.0, 1.0e-6);
    auto barAfter = tempo.toBarsAndBeats (tempo.toTime (2880000.0 + 4.0));
    EXPECT_EQ (barAfter.bars, 720001);
    EXPECT_NEAR (barAfter.beats, 1.0, 1.0e-6);   // bars of 3 beats from there

    // Points put in later are held to the same end.
    EXPECT_EQ (tempo.getTimeSig (tempo.insertTimeSig (1.0e200, 6, 8)).startBeat, 2880000.0);
    EXPECT_EQ (tempo.getTempo (tempo.insertTempo (1.0e200, 90.0, 0.0f)).startBeat, 2880000.0);
}

TEST_F (TempoLimits, TheEditsLimitsSetTheEnd)
{
    // A one-minute Edit: 1000 beats at the fastest tempo. A limit that is no length
    // at all leaves the default.
    behaviour->limits.maxEditLengthSeconds = 60.0;
    auto edit = loadPoints (R"(<TEMPO startBeat="0" bpm="120"/><TEMPO startBeat="5000" bpm="60"/>
                               <TIMESIG startBeat="0" numerator="4" denominator="4"/>)");
    EXPECT_EQ (edit->tempoSequence.getLatestBeat(), 1000.0);
    EXPECT_EQ (edit->tempoSequence.getTempo (1).startBeat, 1000.0);
    EXPECT_NEAR (edit->tempoSequence.toTime (1002.0), 500.0 + 2.0, 1.0e-9);

    behaviour->limits.maxEditLengthSeconds = std::nan ("");
    auto other = loadPoints (R"(<TEMPO startBeat="0" bpm="120"/><TIMESIG startBeat="0" numerator="4" denominator="4"/>)");
    EXPECT_EQ (other->tempoSequence.getLatestBeat(), 2880000.0);
}
