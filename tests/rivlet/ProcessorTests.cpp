// The delay measured in process: echo positions against note values and
// tempos, the decay per repeat against the feedback, the loop's bound at the
// top of the feedback range, the filters on the repeats, ping-pong, bypass
// level per bus layout, and the saved state.

#include "plugins/rivlet/RivletParameters.h"
#include "plugins/rivlet/RivletProcessor.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Blocks.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
using kittest::setParam;
using kittest::value;
namespace ids = rivlet::ids;

constexpr double rate = 48000.0;
constexpr int block = 64;

/** A host transport that only reports a tempo. */
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (double b) : bpm (b) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
    double bpm;
};

/** Wet only, one repeat unless asked, no ducking: the output is the lines' taps. */
void wetOnly (RivletProcessor& p, float feedback = 0.0f)
{
    setParam (p, ids::mix, 100.0f);
    setParam (p, ids::feedback, feedback);
}

/** A stereo unit impulse at `position` in `length` samples. */
juce::AudioBuffer<float> impulseAt (int length, int position)
{
    return testsignals::impulse (length, position, 1.0f, 2);
}

juce::AudioBuffer<float> silence (int length)
{
    juce::AudioBuffer<float> b (2, length);
    // A new AudioBuffer's samples are not initialised, so the clear is needed.
    b.clear();
    return b;
}

// Searches from `from` up to but not including `to`. The first of several equal peaks wins, and an
// empty range gives `from` back.
int peakIndex (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
            best = i;
    return best;
}

// A single DFT bin at any frequency, not scaled by the length, so a lone unit impulse measures 1
// wherever it lies. Counting the phase from `from` turns the sum but leaves its magnitude alone.
double dftMagnitude (const juce::AudioBuffer<float>& b, int channel, int from, int to, double hz)
{
    std::complex<double> sum;
    for (int i = from; i < to; ++i)
        sum += (double) b.getSample (channel, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * (i - from) / rate);
    return std::abs (sum);
}

/** The gain of one of the loop's one-pole sections (high-pass or low-pass) at
    a frequency, from its definition as a bilinear-transformed first order. */
double sectionGain (double hz, double cutoff, bool highPass)
{
    // Both frequencies go through the same tangent warping, so the gain at the cutoff is exactly 1
    // / sqrt (2), or -3 dB, for either type.
    const double w = std::tan (juce::MathConstants<double>::pi * hz / rate), g = std::tan (juce::MathConstants<double>::pi * cutoff / rate);
    return (highPass ? w : g) / std::sqrt (w * w + g * g);
}
} // namespace

TEST (RivletProcessor, NamesRangesAndTexts)
{
    RivletProcessor p;
    auto& tree = p.getTree();
    // Goes through the normalised value as a host does, so the range's conversion is tested along
    // with the text.
    auto text = [&] (const char* id, float v) { auto* q = tree.getParameter (id); return q->getText (q->convertTo0to1 (v), 32); };
    const struct { const char* id; float value; const char* expected; } cases[] = {
        { ids::time, 375.0f, "375" },     { ids::time, 83.3f, "83.3" },     { ids::division, 8.0f, "1/4" },
        { ids::division, 1.0f, "1/16 T" }, { ids::division, 13.0f, "1/1" }, { ids::feedback, 35.4f, "35" },
        { ids::output, -3.25f, "-3.2" },  { ids::lowCut, 20.0f, "20" },     { ids::lowCut, 1500.0f, "1.5 k" },
        { ids::highCut, 20000.0f, "20.0 k" }, { ids::duckRelease, 250.0f, "250" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (c.id, c.value), c.expected) << c.id << " " << c.value;

    // A frequency's text reads back as the frequency it shows.
    const struct { const char* id; float hz; } frequencies[] = {
        { ids::lowCut, 150.0f }, { ids::lowCut, 1500.0f }, { ids::highCut, 4200.0f }, { ids::highCut, 20000.0f } };
    for (const auto& c : frequencies)
    {
        auto* q = tree.getParameter (c.id);
        // The text has to be parsed with its suffix: "1.5 k" must come back as 1500 Hz, not 1.5.
        // Half a hertz allows for the trip through the 0 to 1 range.
        EXPECT_NEAR (q->convertFrom0to1 (q->getValueForText (text (c.id, c.hz))), c.hz, 0.5f) << c.id << " " << c.hz;
    }

    // The skewed ranges put their centre values at the middle of the travel.
    const struct { const char* id; float centre; } centres[] = {
        { ids::time, 300.0f }, { ids::duckRelease, 250.0f }, { ids::lowCut, 200.0f }, { ids::highCut, 5000.0f } };
    for (const auto& c : centres)
        EXPECT_NEAR (tree.getParameterRange (c.id).convertTo0to1 (c.centre), 0.5f, 1.0e-4f) << c.id;

    EXPECT_EQ (p.getName(), "Rivlet");
    EXPECT_EQ (p.getTailLengthSeconds(), 10.0);
    EXPECT_EQ (p.getBypassParameter(), tree.getParameter (ids::bypass));
    EXPECT_EQ (tree.getParameter (ids::time)->getLabel(), "ms");
}

TEST (RivletProcessor, EveryPairingOfMonoAndStereoIsAccepted)
{
    RivletProcessor p;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    for (auto in : { mono, stereo })
        for (auto out : { mono, stereo })
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (in);
            layout.outputBuses.add (out);
            EXPECT_TRUE (p.checkBusesLayoutSupported (layout)) << in.size() << " -> " << out.size();
        }
    // A layout that must be refused, so that accepting everything would not pass.
    juce::AudioProcessor::BusesLayout surround;
    surround.inputBuses.add (stereo);
    surround.outputBuses.add (juce::AudioChannelSet::create5point1());
    EXPECT_FALSE (p.checkBusesLayoutSupported (surround));
}

TEST (RivletProcessor, EchoesLandOnTheNoteValueAtTheHostTempo)
{
    // A beat lasts 60000 / BPM ms. A dotted eighth at 90 is 0.75 of 666.7 ms, and a half triplet
    // at 75 is 4/3 of 800 ms. The last two rows check the limits: 12 s becomes 6 s, and 1000 BPM
    // counts as 400, with a beat of 150 ms.
    const struct { double bpm; int division; double expectedMs; } cases[] = {
        { 120.0, 8, 500.0 },      // 1/4
        { 90.0, 6, 500.0 },       // 1/8 D at 90
        { 140.0, 1, 500.0 / 7.0 }, // 1/16 T: a sixth of a beat
        { 75.0, 10, 1066.6667 },  // 1/2 T
        { 20.0, 13, 6000.0 },     // 1/1 would be 12 s: capped
        { 1000.0, 8, 150.0 },     // tempo held at 400 BPM
    };
    for (const auto& c : cases)
    {
        RivletProcessor p;
        TempoPlayHead head (c.bpm);
        p.setPlayHead (&head);
        wetOnly (p);
        setParam (p, ids::sync, 1.0f);
        setParam (p, ids::division, (float) c.division);
        p.prepareToPlay (rate, block);

        // A tenth of a second lets the tempo arrive and the time settle first.
        const int start = 4800;
        // The longest delay is four samples short of 6 s: room for the interpolator.
        const double delay = std::min (c.expectedMs * 0.001 * rate, 6.0 * rate - 4.0);
        // Leaves another tenth of a second after the echo, so that its peak lies well inside the
        // searched range.
        const int length = start + (int) delay + 4800;
        const auto out = blocks::process (p, impulseAt (length, start), block);
        // Read after processing, since the tempo reaches the processor with its blocks. In the
        // capped case this still says 6000 ms, though the echo comes four samples sooner.
        EXPECT_NEAR (p.getDelayMs(), c.expectedMs, 1.0e-3) << c.bpm;
        for (int ch = 0; ch < 2; ++ch)
        {
            const int at = peakIndex (out, ch, start + 1, length);
            // A fractional delay peaks at the nearest whole sample: 71.43 ms is 3428.57 samples,
            // so the peak is due at 3429, 0.43 away.
            EXPECT_LE (std::abs (at - (start + delay)), 0.5) << c.bpm << " BPM, note " << c.division << ", channel " << ch;
            EXPECT_GT (out.getSample (ch, at), 0.6f); // a fractional delay spreads the impulse
        }
    }
}

TEST (RivletProcessor, WithoutAHostTempoSyncedTimesUse120BpmOrTheLastTempo)
{
    RivletProcessor p;
    setParam (p, ids::sync, 1.0f);
    setParam (p, ids::division, 5.0f); // 1/8
    p.prepareToPlay (rate, block);
    // No block has run yet, so this is the fallback: an eighth at 120 BPM is half of 500 ms.
    EXPECT_NEAR (p.getDelayMs(), 250.0, 1.0e-9);

    TempoPlayHead head (100.0);
    p.setPlayHead (&head);
    blocks::process (p, silence (block), block);
    p.setPlayHead (nullptr);
    // A block without a play head must not bring 120 BPM back: the eighth stays at 300 ms, half a
    // beat at 100 BPM, where the fallback would give 250.
    blocks::process (p, silence (block), block);
    EXPECT_NEAR (p.getDelayMs(), 300.0, 1.0e-9);

    setParam (p, ids::sync, 0.0f);
    setParam (p, ids::time, 42.0f);
    // No block runs in between, so the reported time has to follow the parameters at once.
    EXPECT_NEAR (p.getDelayMs(), 42.0, 1.0e-4);
}

TEST (RivletProcessor, EachRepeatFallsByTheFeedbackSetting)
{
    for (float feedback : { 20.0f, 35.0f, 70.0f, 100.0f })
    {
        RivletProcessor p;
        wetOnly (p, feedback);
        setParam (p, ids::time, 100.0f);
        p.prepareToPlay (rate, block);
        // 100 ms is a whole number of samples, so each repeat of the impulse sits in one sample
        // and can be read directly at k * d. The ninth stretch of the buffer makes room for the
        // repeat at 8 * d.
        const int d = 4800, repeats = 8;
        const auto out = blocks::process (p, impulseAt (d * (repeats + 1), 0), block);
        // The loop gain is the setting times 0.995: 20 % gives 0.199, or -14.02 dB per repeat, and
        // 100 % gives -0.044 dB, so that even full feedback loses a little on each trip.
        const double expectedDb = 20.0 * std::log10 (std::min (1.0, feedback / 100.0) * 0.995);
        for (int k = 1; k < repeats; ++k)
        {
            const double stepDb = measure::toDecibels (out.getSample (0, (k + 1) * d)) - measure::toDecibels (out.getSample (0, k * d));
            EXPECT_NEAR (stepDb, expectedDb, 0.01) << feedback << " %, repeat " << k;
        }
        EXPECT_NEAR (out.getSample (0, d), 1.0f, 1.0e-6f); // the first repeat at full level
    }
}

TEST (RivletProcessor, FullFeedbackStaysBoundedAndDiesAwayOnceTheInputStops)
{
    RivletProcessor p;
    wetOnly (p, 100.0f);
    setParam (p, ids::time, 10.0f);
    p.prepareToPlay (rate, block);

    // Ten seconds of full-scale noise into a 10 ms loop (a thousand trips round it), then ten of silence.
    const int loud = (int) (10 * rate);
    juce::AudioBuffer<float> in (2, 2 * loud);
    in.clear();
    const auto noise = testsignals::whiteNoise (loud, 1.0f, 2, 5);
    for (int ch = 0; ch < 2; ++ch)
        in.copyFrom (ch, 0, noise, ch, 0, loud);
    const auto out = blocks::process (p, in, block);

    EXPECT_FALSE (measure::hasNonFinite (out));
    // In a linear loop with a gain of 0.995, a steady input could pile up to 1 / (1 - 0.995) = 200
    // times its level. Staying under 2.5 takes a loop that limits itself.
    EXPECT_LT (measure::peak (out), 2.5f);
    auto rmsOf = [&] (int from, int n) {
        juce::AudioBuffer<float> part (2, n);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, out, ch, from, n);
        return measure::rms (part);
    };
    // The fifth and the tenth second of the noise. A loop that has settled gives nearly the same
    // level in both, and the 5 % leaves room for the noise's own variation.
    const double second5 = rmsOf ((int) (4 * rate), (int) rate), second10 = rmsOf ((int) (9 * rate), (int) rate);
    EXPECT_LT (second10, second5 * 1.05) << "the loop keeps growing";
    const double tail = rmsOf (2 * loud - (int) rate, (int) rate);
    // The last second of silence comes at least 900 trips after the noise ended. At 0.0435 dB a
    // trip that is about 39 dB, so 30 leaves a margin.
    EXPECT_LT (measure::toDecibels (tail) - measure::toDecibels (second10), -30.0);
}

TEST (RivletProcessor, TheFiltersShapeEveryRepeatAfterTheFirst)
{
    const struct { float lowCut, highCut; double hz; } cases[] = {
        { 400.0f, 20000.0f, 150.0 },  { 400.0f, 20000.0f, 800.0 },
        { 20.0f, 2000.0f, 4000.0 },   { 20.0f, 2000.0f, 1000.0 },
        { 300.0f, 3000.0f, 600.0 },   { 21.5f, 20000.0f, 40.0 }, // 21.5 Hz already switches the high-pass on
        { 20.0f, 20000.0f, 100.0 },                             // both off: no change
    };
    for (const auto& c : cases)
    {
        RivletProcessor p;
        wetOnly (p, 50.0f);
        setParam (p, ids::time, 100.0f);
        setParam (p, ids::lowCut, c.lowCut);
        setParam (p, ids::highCut, c.highCut);
        p.prepareToPlay (rate, block);
        const int d = 4800;
        const auto out = blocks::process (p, impulseAt (d * 5, 0), block);

        // Each window is one delay long and opens 8 samples early, so a repeat's first samples
        // stay with it and its filter tail is counted until the next one begins.
        const double first = dftMagnitude (out, 0, d - 8, 2 * d - 8, c.hz);
        EXPECT_NEAR (first, 1.0, 1.0e-4) << "the first repeat is unfiltered";
        double perPass = 1.0;
        // Squared because each cut is two one-pole sections in series. For 150 Hz under a 400 Hz
        // low cut, one section passes about 0.35 and the pair about 0.12. A cut at its end stop is
        // switched off and must not be counted.
        if (rivlet::lowCutActive (c.lowCut))
            perPass *= std::pow (sectionGain (c.hz, c.lowCut, true), 2.0);
        if (rivlet::highCutActive (c.highCut))
            perPass *= std::pow (sectionGain (c.hz, c.highCut, false), 2.0);
        for (int k = 2; k <= 3; ++k)
        {
            const double repeat = dftMagnitude (out, 0, k * d - 8, (k + 1) * d - 8, c.hz);
            // Repeat k has been round the loop k - 1 times, since the output is taken ahead of the
            // filters. The third repeat therefore carries the feedback gain and the filter loss
            // twice.
            const double expected = std::pow (0.5 * 0.995 * perPass, k - 1);
            EXPECT_NEAR (measure::toDecibels (repeat), measure::toDecibels (expected), 0.05)
                << c.lowCut << " / " << c.highCut << " Hz at " << c.hz << " Hz, repeat " << k;
        }
    }
}

TEST (RivletProcessor, PingPongRepeatsCrossFromSideToSide)
{
    for (int inputs : { 1, 2 })
    {
        RivletProcessor p;
        if (inputs == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (p.setBusesLayout (layout));
        }
        wetOnly (p, 80.0f);
        setParam (p, ids::pingPong, 1.0f);
        setParam (p, ids::time, 50.0f);
        p.prepareToPlay (rate, block);
        const int d = 2400;
        // The buffer has two channels even for a mono input; the right one then stays silent.
        // Seven delays of length keep the sixth repeat, at 6 * d, inside it.
        juce::AudioBuffer<float> in (2, d * 7);
        in.clear();
        in.setSample (0, 0, 1.0f);
        // Ping-pong feeds its first line the average of both sides, so a stereo impulse needs both
        // channels to enter at (1 + 1) / 2 = 1.
        if (inputs == 2)
            in.setSample (1, 0, 1.0f);
        const auto out = blocks::process (p, in, block);

        // One input is spread over both sides at the bypass's level first.
        const double entry = inputs == 1 ? 0.70710677 : 1.0;
        for (int k = 1; k <= 6; ++k)
        {
            // Odd repeats are due on the left and even ones on the right. With both inputs the
            // third is 0.796 squared, about 0.634, on the left.
            const int lit = k % 2 == 1 ? 0 : 1;
            const double expected = entry * std::pow (0.8 * 0.995, k - 1);
            EXPECT_NEAR (out.getSample (lit, k * d), expected, 1.0e-5) << inputs << " in, repeat " << k;
            EXPECT_NEAR (out.getSample (1 - lit, k * d), 0.0, 1.0e-6) << inputs << " in, repeat " << k;
        }
    }
}

TEST (RivletProcessor, BypassKeepsTheLevelOfProcessingWithEverythingOff)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> layouts[] = { { stereo, stereo }, { mono, mono }, { mono, stereo }, { stereo, mono } };
    for (const auto& [inSet, outSet] : layouts)
    {
        RivletProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inSet);
        layout.outputBuses.add (outSet);
        ASSERT_TRUE (p.setBusesLayout (layout));
        // With the mix at 0 the output is the dry signal alone, which is what bypass has to match
        // in level.
        setParam (p, ids::mix, 0.0f);
        setParam (p, ids::feedback, 0.0f);
        p.prepareToPlay (rate, block);

        const int n = (int) rate / 2;
        auto in = testsignals::sine (440.0, rate, n, 0.5f, 2);
        // Takes the sine out of the channel a mono input does not have, so it cannot add to the
        // result.
        if (inSet.size() == 1)
            in.clear (1, 0, n);
        const auto processed = blocks::process (p, in, block);
        // Switched on the running processor, so the second pass opens with the crossfade into
        // bypass. Comparing the second halves, from sample 12000 on, keeps that out of the
        // measurement.
        setParam (p, ids::bypass, 1.0f);
        const auto bypassed = blocks::process (p, in, block);

        const auto tag = juce::String (inSet.size()) + " -> " + juce::String (outSet.size());
        for (int ch = 0; ch < outSet.size(); ++ch)
        {
            juce::AudioBuffer<float> a (1, n / 2), b (1, n / 2);
            a.copyFrom (0, 0, processed, ch, n / 2, n / 2);
            b.copyFrom (0, 0, bypassed, ch, n / 2, n / 2);
            EXPECT_NEAR (measure::toDecibels (measure::rms (b)), measure::toDecibels (measure::rms (a)), 0.01) << tag << ", channel " << ch;
            // Equal levels could hide a flipped sign or a shift in time; subtracting one output
            // from the other shows both.
            EXPECT_LT (measure::nullTestDb (b, a), -80.0) << tag << ", channel " << ch;
        }
    }
}

TEST (RivletProcessor, MonoOutputCarriesTheAverageOfBothSides)
{
    RivletProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (layout));
    wetOnly (p);
    setParam (p, ids::time, 10.0f);
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> in (2, 2400);
    in.clear();
    // The impulses are 100 samples apart, so each side's share can be read by itself: at 480 (10
    // ms) half of 1.0, and at 580 half of 0.6.
    in.setSample (0, 0, 1.0f);  // left only
    in.setSample (1, 100, 0.6f); // right only, later
    const auto out = blocks::process (p, in, block);
    EXPECT_NEAR (out.getSample (0, 480), 0.5f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, 580), 0.3f, 1.0e-6f);
}

TEST (RivletProcessor, StateRoundTripAndForeignChunks)
{
    RivletProcessor a;
    const std::pair<const char*, float> settings[] = {
        { ids::time, 123.0f }, { ids::division, 3.0f }, { ids::sync, 1.0f }, { ids::feedback, 77.0f }, { ids::mix, 64.0f },
        { ids::duck, 40.0f }, { ids::duckRelease, 900.0f }, { ids::output, -6.5f }, { ids::pingPong, 1.0f },
        { ids::lowCut, 180.0f }, { ids::highCut, 7200.0f }, { ids::width, 35.0f }, { ids::bypass, 1.0f },
    };
    for (const auto& [id, v] : settings)
        setParam (a, id, v);
    juce::MemoryBlock state;
    a.getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    RivletProcessor b;
    b.setStateInformation (state.getData(), (int) state.getSize());
    // Values travel as positions in a 0 to 1 range, so they come back slightly rounded. The
    // tolerance grows with the value, about 0.72 Hz at 7200 Hz, and its fixed part covers small
    // ones.
    for (const auto& [id, v] : settings)
        EXPECT_NEAR (value (b, id), v, std::abs (v) * 1.0e-4f + 1.0e-4f) << id;

    // A chunk of another plug-in's tree changes nothing.
    juce::ValueTree foreign ("OSTREL");
    foreign.setProperty ("stateVersion", 1, nullptr);
    // A child with an id this plug-in also uses. Were the tree's own type ignored, the time would
    // become 5 ms; it has to stay at its default of 375.
    juce::ValueTree time ("PARAM");
    time.setProperty ("id", "time", nullptr);
    time.setProperty ("value", 5.0, nullptr);
    foreign.appendChild (time, nullptr);
    juce::MemoryBlock foreignChunk;
    juce::AudioProcessor::copyXmlToBinary (*foreign.createXml(), foreignChunk);
    RivletProcessor c;
    c.setStateInformation (foreignChunk.getData(), (int) foreignChunk.getSize());
    EXPECT_NEAR (value (c, ids::time), 375.0f, 1.0e-3f);
}

TEST (RivletProcessor, DuckingLowersTheRepeatsByUpTo30Db)
{
    RivletProcessor p;
    setParam (p, ids::mix, 100.0f);
    setParam (p, ids::duck, 100.0f);
    p.prepareToPlay (rate, block);
    // A loud sine (well above -10 dBFS) keeps the ducking at its full depth.
    blocks::process (p, testsignals::sine (300.0, rate, (int) rate, 0.9f, 2), block);
    EXPECT_NEAR (p.duckingDb.load(), -30.0f, 0.2f);
    // Silence: the gain recovers with the release (250 ms) and the 10 ms smoothing.
    blocks::process (p, silence ((int) (3 * rate)), block);
    // Three seconds are twelve release time constants, in which the envelope falls by about 104
    // dB, so the gain has come back almost fully.
    EXPECT_GT (p.duckingDb.load(), -0.5f);
}

TEST (RivletProcessor, TheAudioThreadNeitherAllocatesNorLocks)
{
    RivletProcessor p;
    TempoPlayHead head (133.0);
    p.setPlayHead (&head);
    const std::pair<const char*, float> settings[] = { { ids::feedback, 90.0f }, { ids::duck, 70.0f }, { ids::pingPong, 1.0f },
                                                       { ids::lowCut, 200.0f }, { ids::highCut, 5000.0f }, { ids::width, 40.0f } };
    for (const auto& [id, v] : settings)
        setParam (p, id, v);
    p.prepareToPlay (rate, block);

    // Both buffers are made before the guarded runs, so that allocating them is not counted.
    auto noise = testsignals::whiteNoise (block, 0.5f, 2, 3);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto run = [&] (int blocks) {
        // The guard covers one run of blocks and ends with it. Parameters are set between runs,
        // outside it, because that work belongs to the message thread.
        audiothreadguard::AudioThreadScope audioThread;
        for (int i = 0; i < blocks; ++i)
        {
            // processBlock() works in place, so the input has to be filled in again or the next
            // block would process the last one's output.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise, ch, 0, block);
            p.processBlock (buffer, midi);
        }
    };
    run (200);
    setParam (p, ids::sync, 1.0f); // a new time: the crossfade runs
    // 200 blocks of 64 samples last about 267 ms, long enough for a 50 ms crossfade to start and
    // finish under the guard.
    run (200);
    setParam (p, ids::lowCut, 400.0f); // new filter coefficients
    setParam (p, ids::bypass, 1.0f);   // the dry path's crossfade
    run (200);
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

TEST (RivletProcessor, ATimeChangeCrossfadesBetweenTheTwoReadPositions)
{
    RivletProcessor p;
    wetOnly (p);
    setParam (p, ids::time, 100.0f);
    p.prepareToPlay (rate, block);
    // The new delay is longer than the input played so far, so the new tap stays silent until 4800
    // samples after the change. The old tap fades out by 2400, silence follows, and then the sine
    // returns.
    const int before = 9600, after = 9600, oldDelay = 4800, newDelay = 14400, fade = 2400; // 50 ms
    const auto in = testsignals::sine (1000.0, rate, before + after, 0.5f, 2);

    // Cutting the sine at 9600, exactly 150 blocks, puts the time change on a block boundary, so
    // sample 0 of the second part is the crossfade's first.
    juce::AudioBuffer<float> first (2, before), second (2, after);
    for (int ch = 0; ch < 2; ++ch)
    {
        first.copyFrom (ch, 0, in, ch, 0, before);
        second.copyFrom (ch, 0, in, ch, before, after);
    }
    blocks::process (p, first, block);
    setParam (p, ids::time, 300.0f);
    const auto out = blocks::process (p, second, block);

    // From the definition: a raised-cosine blend of the old and the new tap
    // over 50 ms, then the new tap alone; no read position in between.
    juce::AudioBuffer<float> expected (1, after);
    for (int k = 0; k < after; ++k)
    {
        const int n = before + k;
        // The weight runs from 0 at k = 0 through 0.5 at k = 1200 to 1 from k = 2400 on. The two
        // weights add up to 1 throughout.
        const double w = k < fade ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * k / fade) : 1.0;
        // Needs no check for a negative index: n starts at 9600, so the earliest sample read is
        // 4800.
        const double oldTap = in.getSample (0, n - oldDelay);
        const double newTap = n >= newDelay ? in.getSample (0, n - newDelay) : 0.0;
        expected.setSample (0, k, (float) (oldTap * (1.0 - w) + newTap * w));
    }
    juce::AudioBuffer<float> left (1, after);
    left.copyFrom (0, 0, out, 0, 0, after);
    // A read position gliding from the old delay to the new would bend the sine's pitch on the way
    // and leave far more than -60 dB of difference.
    EXPECT_LT (measure::nullTestDb (left, expected), -60.0);
}
