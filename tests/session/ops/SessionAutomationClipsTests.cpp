// Automation clips: where a new clip goes, the curves the rebuild writes (read
// back at their points, and heard in a render), which clips are heard, and two
// targets of one parameter writing one curve together.

#include "tests/session/ops/AutomationTestSession.h"

#include "engine/render/Renderer.h"
#include "tests/support/Measure.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"

namespace
{
// Each test builds a session, puts automation clips into its model, has the curves rebuilt, and
// compares the points on the engine parameter with what the clips should give. Clip times are
// written in beats and curve times read back in seconds, so the session's tempo map links the two.
// Values go the same way, from 0..1 in the clips to the parameter's own range on the curve.
// Editing the model through editModel() is followed by rebuildAutomationCurves() before a curve is
// read, while adding a clip or changing the tempo is checked without that call. The last test
// renders audio to hear the result.
class Clips : public AutomationTest
{
protected:
    // The base SetUp comes first, then a fresh session per test, so no clip or lane carries over.
    // Inserts are topped up to at least three because the VCA test compares members 1 and 3 with
    // insert 2. The channel added last is the one the tests address as "ch:0".
    void SetUp() override
    {
        AutomationTest::SetUp();
        s = makeSession();
        while (s->getModel().inserts.size() < 3)
            s->getInserts().addInsert();
        control = addChannel (*s, "Desk", ChannelKind::midiControl);
    }

    // The start and length are in beats on the timeline, while each point's position counts from
    // the clip's start: a point at 2.0 in a clip starting at 4.0 belongs at beat 6. Lane 0 is the
    // default, so a test that mutes or solos lanes has to mind that lane.
    SessionRecords::AutomationClip clip (const juce::String& target, double start, double length,
                                         std::vector<SessionRecords::AutomationPoint> points, int lane = 0)
    {
        SessionRecords::AutomationClip c;
        c.target = target;
        c.start = start;
        c.length = length;
        c.points = std::move (points);
        c.lane = lane;
        return c;
    }

    /** (seconds, value in the parameter's range) of each point of its curve. */
    static std::vector<std::pair<double, float>> pointsOf (engine::AutomatableParameter& p)
    {
        std::vector<std::pair<double, float>> out;
        for (const auto& point : p.getCurve().getPoints())
            out.push_back ({ point.time, point.value });
        return out;
    }

    // Expects exactly these points in this order, with beats counted from the start of the
    // timeline and not from a clip. Beats are converted with the tempo at the time of the call, so
    // the same list can be checked again after a tempo change. The size assertion guards the
    // indexing below, but it leaves only this helper, and the calling test goes on.
    void expectPoints (engine::AutomatableParameter& p, const std::vector<std::pair<double, double>>& beatsAndNormalised,
                       const char* what)
    {
        const auto got = pointsOf (p);
        ASSERT_EQ (got.size(), beatsAndNormalised.size()) << what;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_NEAR (got[i].first, s->getTempo().beatsToTime (beatsAndNormalised[i].first), 1.0e-9) << what << " point " << i;
            EXPECT_NEAR (got[i].second, p.getValueRange().convertFrom0to1 ((float) beatsAndNormalised[i].second), 1.0e-3) << what << " point " << i;
        }
    }

    std::unique_ptr<Session> s;
    // Not owned here: it belongs to the session in s, so a test that replaces s must fetch it
    // again.
    engine::Plugin* control = nullptr;
};
} // namespace

TEST_F (Clips, ANewClipHoldsThePresentValueForFourBarsFromThePlayheadsBar)
{
    // The playhead is rounded down to its bar: beat 9.5 gives 8 in 4/4 but 9 in 3/4. Four bars are
    // then 16 or 12 beats long.
    struct Case { int numerator; double playheadBeat, start, length; };
    auto* span = param (control, "span");
    span->setNormalisedParameter (0.3f, juce::dontSendNotification);

    for (const auto& c : { Case { 4, 9.5, 8.0, 16.0 }, Case { 3, 9.5, 9.0, 12.0 }, Case { 4, 0.0, 0.0, 16.0 } })
    {
        s->getTempo().setTimeSignature (c.numerator, 4);
        s->getEdit().getTransport().setPosition (s->getTempo().beatsToTime (c.playheadBeat));
        const auto index = s->getAutomationClips().addAutomationClip ("ch:0:p:span", "Span");
        ASSERT_GE (index, 0);
        const auto& added = s->getModel().automationClips[(size_t) index];
        EXPECT_DOUBLE_EQ (added.start, c.start) << c.numerator << "/4 at beat " << c.playheadBeat;
        EXPECT_DOUBLE_EQ (added.length, c.length) << c.numerator << "/4 at beat " << c.playheadBeat;
        ASSERT_EQ (added.points.size(), 2u);
        EXPECT_EQ (added.points[0].position, 0.0);
        EXPECT_EQ (added.points[1].position, c.length);
        EXPECT_NEAR (added.points[0].value, 0.3, 1.0e-6);
        EXPECT_NEAR (added.points[1].value, 0.3, 1.0e-6);
        EXPECT_EQ (added.name, "Span");
        // Removes the clip so that each case starts without the one before. The reference named
        // added is dead from here on.
        s->editModel().automationClips.pop_back();
    }

    // What the curve plays is the value it had, wherever it is read.
    s->getAutomationClips().addAutomationClip ("ch:0:p:span", "Span");
    // The last case left 4/4 and the playhead at beat 0, so the clip covers beats 0 to 16. The
    // reading at 100 seconds lies well past its end and must still give the held value.
    for (double t : { 0.0, 3.0, 100.0 })
        EXPECT_NEAR (span->getCurve().getValueAt (t, -1.0f), span->getCurrentValue(), 1.0e-2);

    // The clips go on the last lane named "Automation", made when there is none.
    auto fresh = makeSession();
    // A reference to the live list, so lanes made by addAutomationClip show up here without
    // fetching it again.
    auto& lanes = fresh->editModel().lanes;
    for (const auto& lane : lanes)
        ASSERT_NE (lane.name, "Automation");
    const auto lanesBefore = lanes.size();
    const auto first = fresh->getAutomationClips().addAutomationClip ("mix:1:vol", "Volume");
    ASSERT_EQ (lanes.size(), lanesBefore + 1) << "an \"Automation\" lane is made at the end";
    EXPECT_EQ (fresh->getModel().automationClips[(size_t) first].lane, (int) lanesBefore);
    EXPECT_EQ (lanes.back().name, "Automation");
    EXPECT_EQ (lanes.back().colour, juce::Colour (0xFFE8B84A));
    EXPECT_EQ (lanes.back().height, 54);
    EXPECT_EQ (lanes.back().mixer, 0);

    const auto again = fresh->getAutomationClips().addAutomationClip ("mix:1:pan", "Pan");
    EXPECT_EQ (lanes.size(), lanesBefore + 1) << "the lane is used again";
    EXPECT_EQ (fresh->getModel().automationClips[(size_t) again].lane, (int) lanesBefore);

    // Adds a second "Automation" lane and then "Drums" behind it. The expected index is therefore
    // size minus 2, which is neither the first lane of that name nor simply the last lane.
    lanes.push_back ({});
    lanes.back().name = "Automation";
    lanes.push_back ({});
    lanes.back().name = "Drums";
    const auto second = fresh->getAutomationClips().addAutomationClip ("mix:1:pan", "Pan");
    EXPECT_EQ (fresh->getModel().automationClips[(size_t) second].lane, (int) lanes.size() - 2) << "the last lane so named";

    // A target that can't be automated gives -1 and must leave the model as it was, with no
    // half-made clip.
    const auto clipsBefore = s->getModel().automationClips.size();
    EXPECT_EQ (s->getAutomationClips().addAutomationClip ("mix:999:vol", "x"), -1);
    EXPECT_EQ (s->getAutomationClips().addAutomationClip ("item:1:gain", "x"), -1);
    EXPECT_EQ (s->getModel().automationClips.size(), clipsBefore);
}

TEST_F (Clips, TheCurveHoldsEachPointOfTheClipsAtItsBeatInTheParametersRange)
{
    auto* span = param (control, "span");          // skewed: the 0..1 value is converted through it
    // The first clip ends at position 16. The point at 16.0000000005 counts as on the end and is
    // kept, at beat 20.0000000005, while the one at 16.1 is dropped. In the second clip, 1.5 and
    // -2.0 become 1.0 and 0.0 at beats 25 and 27.
    s->editModel().automationClips = {
        clip ("ch:0:p:span", 4.0, 16.0, { { 0.0, 0.0 }, { 2.0, 0.5 }, { 16.0000000005, 1.0 }, { 16.1, 0.3 } }),
        clip ("ch:0:p:span", 24.0, 4.0, { { 1.0, 1.5 }, { 3.0, -2.0 } }),       // clamped to 0..1
    };
    s->getAutomation().rebuildAutomationCurves();
    expectPoints (*span, { { 4.0, 0.0 }, { 6.0, 0.5 }, { 20.0000000005, 1.0 }, { 25.0, 1.0 }, { 27.0, 0.0 } }, "at 120 BPM");
    EXPECT_NEAR (pointsOf (*span)[1].first, 3.0, 1.0e-9) << "beat 6 at 120 BPM";

    // A tempo change moves the points in seconds, not in beats.
    s->getTempo().setTempo (60.0);
    // No rebuild is asked for here, so the tempo change itself has to bring the curve up to date.
    expectPoints (*span, { { 4.0, 0.0 }, { 6.0, 0.5 }, { 20.0000000005, 1.0 }, { 25.0, 1.0 }, { 27.0, 0.0 } }, "at 60 BPM");
    EXPECT_NEAR (pointsOf (*span)[1].first, 6.0, 1.0e-9) << "beat 6 at 60 BPM";
}

TEST_F (Clips, OnlyClipsThatAreHeardWriteTheirCurve)
{
    auto& model = s->editModel();
    model.lanes.resize (2);
    auto* cutoff = param (control, "cutoff");
    const std::vector<std::pair<double, double>> written { { 0.0, 0.2 }, { 4.0, 0.8 } };

    struct Case { const char* what; std::function<void()> change; bool heard; };
    // The changes are stored and run later, inside the loop, once the clip and both lanes have
    // been reset. A clip whose lane index points past the list is heard even while another lane is
    // soloed.
    const Case cases[] {
        { "an audible clip", [] {}, true },
        { "the clip muted", [&] { model.automationClips[0].muted = true; }, false },
        { "its lane muted", [&] { model.lanes[0].mute = true; }, false },
        { "another lane soloed", [&] { model.lanes[1].solo = true; }, false },
        { "its own lane soloed too", [&] { model.lanes[1].solo = true; model.lanes[0].solo = true; }, true },
        { "on a lane that is gone", [&] { model.lanes[1].solo = true; model.automationClips[0].lane = 7; }, true },
        { "the clip deleted", [&] { model.automationClips.clear(); }, false },
    };
    for (const auto& c : cases)
    {
        model.lanes[0] = {};
        model.lanes[1] = {};
        model.automationClips = { clip ("ch:0:p:cutoff", 0.0, 4.0, { { 0.0, 0.2 }, { 4.0, 0.8 } }) };
        s->getAutomation().rebuildAutomationCurves();
        // Proves the points were there before the change, so that finding none afterwards means
        // the rebuild cleared them.
        ASSERT_EQ (cutoff->getCurve().getNumPoints(), 2) << c.what;

        c.change();
        s->getAutomation().rebuildAutomationCurves();
        if (c.heard)
            expectPoints (*cutoff, written, c.what);
        else
            EXPECT_EQ (cutoff->getCurve().getNumPoints(), 0) << c.what;
    }
}

TEST_F (Clips, AVcaClipWritesEveryMembersLevel)
{
    auto& model = s->editModel();
    model.vcas.push_back ({});
    model.vcas.back().members = { 1, 3 };
    model.automationClips = { clip ("vca:0:vol", 0.0, 8.0, { { 0.0, 0.1 }, { 8.0, 0.6 } }) };
    s->getAutomation().rebuildAutomationCurves();

    for (int member : { 1, 3 })
        expectPoints (*param (s->getMixer().getInsertStripPlugin (member), "vca"), { { 0.0, 0.1 }, { 8.0, 0.6 } }, "a member");
    EXPECT_EQ (param (s->getMixer().getInsertStripPlugin (2), "vca")->getCurve().getNumPoints(), 0) << "not a member";
}

// "omni:cutoff" and "ch:0:p:cutoff" name one parameter. Their clips write one
// curve together; neither clears what the other wrote.
TEST_F (Clips, TwoTargetsOfOneParameterWriteOneCurveTogether)
{
    s->editModel().automationClips = {
        clip ("ch:0:p:cutoff", 0.0, 4.0, { { 0.0, 0.2 }, { 4.0, 0.4 } }),
        clip ("omni:cutoff", 8.0, 4.0, { { 0.0, 0.6 }, { 4.0, 0.8 } }),
    };
    // The rest of the test means nothing unless both names resolve to the same parameter.
    ASSERT_EQ (s->getTargets().resolveParameterTarget ("omni:cutoff"), s->getTargets().resolveParameterTarget ("ch:0:p:cutoff"));
    s->getAutomation().rebuildAutomationCurves();
    expectPoints (*param (control, "cutoff"), { { 0.0, 0.2 }, { 4.0, 0.4 }, { 8.0, 0.6 }, { 12.0, 0.8 } }, "both clips");

    // Muting one leaves the other's points.
    s->editModel().automationClips[1].muted = true;
    s->getAutomation().rebuildAutomationCurves();
    expectPoints (*param (control, "cutoff"), { { 0.0, 0.2 }, { 4.0, 0.4 } }, "the channel form's clip alone");
    s->editModel().automationClips[1].muted = false;
    // Muting the other way round shows that the result doesn't depend on which clip comes first in
    // the list.
    s->editModel().automationClips[0].muted = true;
    s->getAutomation().rebuildAutomationCurves();
    expectPoints (*param (control, "cutoff"), { { 8.0, 0.6 }, { 12.0, 0.8 } }, "the omni clip alone");
}

// An insert's fader automated from silence (-inf) to 0 dB over two seconds, on a
// constant signal: the rendered level follows the fader law at every point of the ramp.
TEST_F (Clips, TheRenderedLevelFollowsAnAutomatedFader)
{
    const double zeroDb = SessionParameterTargets::dbToFaderPosition (0.0);
    // At 120 BPM, beat 4 is 2 seconds and beat 8 is 4 seconds, so the fader rises for two seconds
    // and then holds past the end of the 3-second render.
    s->editModel().automationClips = { clip ("mix:1:vol", 0.0, 8.0, { { 0.0, 0.0 }, { 4.0, zeroDb }, { 8.0, zeroDb } }) };
    s->getAutomation().rebuildAutomationCurves();

    const int length = (int) (3.0 * rate);
    juce::AudioBuffer<float> constant (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (constant.getWritePointer (ch), 0.5f, length);
    auto file = scratch.getFile().getChildFile ("constant.wav");
    {
        // The writer takes over the stream and finishes the file when it is destroyed, so this
        // block must close before the clip below uses the file.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (constant, 0, length);
    }
    auto* track = s->getMixer().getInsertTrack (1);
    ASSERT_NE (track, nullptr);
    track->insertWaveClip ("constant", file, { engine::TimeRange::withLength (0.0, 3.0), 0.0 }, false);

    engine::Renderer::Parameters p (s->getEdit());
    p.time = { 0.0, 3.0 };
    p.sampleRateForAudio = rate;
    p.blockSizeForAudio = 256;
    p.numWorkerThreads = 0;
    const auto out = engine::Renderer::renderToBuffer (p);
    ASSERT_GE (out.getNumSamples(), length);

    // At 0 dB (from 2 s on) the path's own gain; the ramp is measured against it.
    const float full = out.getSample (0, (int) (2.5 * rate));
    ASSERT_GT (std::abs (full), 0.1f);
    EXPECT_NEAR (out.getSample (0, (int) (2.9 * rate)), full, 1.0e-4f) << "held at 0 dB";

    // The ramp is straight in fader position, not in decibels or gain. At 1 second the position is
    // half of zeroDb, and the fader law turns that into decibels and then gain. Anything at or
    // below -100 dB counts as silence.
    auto expectedGain = [&] (double seconds)
    {
        const auto position = zeroDb * std::min (seconds / 2.0, 1.0);      // straight in the fader's range
        const auto db = SessionParameterTargets::faderPositionToDb (position);
        return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
    };

    float startPeak = 0.0f;
    for (int i = 0; i < 48; ++i)
        startPeak = std::max (startPeak, std::abs (out.getSample (0, i)));
    EXPECT_LT (startPeak, std::abs (full) * 1.0e-3f) << "silent where the fader starts at -inf";

    // Dividing by the level at 0 dB cancels the gain of the rest of the path, leaving the fader's
    // own gain to compare in decibels.
    for (double t : { 0.25, 0.5, 1.0, 1.5, 1.9 })
    {
        const auto got = out.getSample (0, (int) (t * rate)) / full;
        EXPECT_NEAR (measure::toDecibels (got), measure::toDecibels (expectedGain (t)), 0.25) << "at " << t << " s";
    }

    // And over the whole ramp, against the ramp worked out from the fader law.
    const int from = (int) (0.1 * rate), to = (int) (2.0 * rate);
    // The reference is scaled by full so both buffers share one level. The comparison starts at
    // 0.1 seconds, leaving the near-silent start to the peak check above.
    juce::AudioBuffer<float> got (1, to - from), reference (1, to - from);
    for (int i = from; i < to; ++i)
    {
        got.setSample (0, i - from, out.getSample (0, i));
        reference.setSample (0, i - from, full * (float) expectedGain (i / rate));
    }
    EXPECT_LT (measure::nullTestDb (got, reference), -35.0);
}
