// The mixer driven through its components: a fader drag moves the insert's
// volume by the fader law; the power lights and the VCA's light and fader
// change what is heard; effects dragged between slots and strips keep their
// plug-in and state, and refused moves say why; the route button makes and
// removes sends and refuses loops; the strip menu's send toggle; send knobs
// under the selected strip; selection, fold and scrolling to a strip; a
// slot's mix knob closed, rebuilt or turned away mid-drag ends its gestures.

#include "MixerTesting.h"
#include "tests/ui/FaderHandTesting.h"
#include "engine/hosting/ExternalPlugin.h"
#include "session/MixerQueries.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"

#include <optional>

using kittest::click;
using kittest::drag;
using kittest::leftButton;
using kittest::mouse;
using kittest::rightButton;

namespace
{
/** The level (dB) whose fader position is p, by bisection of the fader law. */
float dbAtPosition (float p, double top)
{
    // The bisection needs a law that rises with the level: a mid whose position is below p becomes
    // the new low end, any other the new high end. A p outside the law's range between -60 dB and
    // top ends at the nearer bound.
    float lo = -60.0f, hi = (float) top;
    // Sixty halvings narrow a range of some tens of dB far below what a float can tell apart, so
    // the result needs no tolerance of its own and the loop needs no test for an early end.
    for (int i = 0; i < 60; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        (Fader::positionForDb (mid, top) < p ? lo : hi) = mid;
    }
    return 0.5f * (lo + hi);
}

/** How many gestures a parameter's listeners were told began and ended. */
struct GestureCount : engine::AutomatableParameter::Listener
{
    // The member is initialised before the body runs, so the listener is added through param and
    // not through p, which has been moved from. Construct the counter before the gesture it is to
    // count; anything begun earlier is missed.
    explicit GestureCount (engine::AutomatableParameter::Ptr p) : param (std::move (p)) { param->addListener (this); }
    // The parameter holds this object's address as its listener, so it has to be taken off before
    // the counter goes out of scope.
    ~GestureCount() override { param->removeListener (this); }
    void parameterChangeGestureBegin (engine::AutomatableParameter&) override { ++begun; }
    void parameterChangeGestureEnd (engine::AutomatableParameter&) override { ++ended; }

    engine::AutomatableParameter::Ptr param;
    // Begun and ended are counted apart, so a test can tell a gesture still open (1 and 0) from
    // one closed twice (1 and 2), which a single running balance would blur.
    int begun = 0, ended = 0;
};

bool hasSend (Session& s, int from, int to)
{
    // Each send is a pair: first is the target insert and second the send's level in dB. Only the
    // target matters here, so a send turned far down still counts.
    for (auto& send : s.getMixer().getInsertSends (from))
        if (send.first == to)
            return true;
    return false;
}
} // namespace

// The expected level is worked out from the pixels dragged and the inverse of the fader law, apart
// from the fader's own mouse handling. The same value is then followed through the mixer, undo,
// redo and the sound.
TEST_F (MixerWindowTest, AFaderDragMovesTheInsertsVolumeByTheFaderLaw)
{
    auto& m = openMixer();
    auto* strip = m.getStrip (1);
    ASSERT_NE (strip, nullptr);
    auto& fader = strip->fader;
    ASSERT_GT (fader.getHeight(), 100);
    EXPECT_NEAR (fader.getValue(), 0.0, 0.01);

    // Travel of the thumb: from 17 px down over height - 34 px; dragging it
    // 60 px down moves the position by 60 / travel.
    const float travel = (float) fader.getHeight() - 2.0f * Fader::thumbRadius;
    const float startPosition = Fader::positionForDb (0.0f, fader.getMaxDb());
    // Position 1 is the top of the travel and y grows downwards, hence 1 - position. With a travel
    // of 200 px and a position of 0.75, the thumb's centre is at 17 + 0.25 * 200 = 67 px, so the
    // press lands on the thumb.
    const float startY = Fader::thumbRadius + (1.0f - startPosition) * travel;
    const float x = (float) fader.getWidth() / 2.0f;
    const int steps = undoSteps();
    drag (fader, { x, startY }, { x, startY + 60.0f });
    // Counted before flushParameterUndo, so the step has to come from the release itself. The
    // second count, after the flush, shows that no pending change is left to become another step.
    EXPECT_EQ (undoSteps(), steps + 1) << "the release lets go of the Session's fader, which commits the drag's step";
    session->flushParameterUndo();
    EXPECT_EQ (undoSteps(), steps + 1) << "one drag, one undo step";

    // Downwards lowers the position: with a travel of 200 px, 60 px take off 0.3. The 0.3 dB
    // tolerance below leaves room for rounding between pixels and levels, while the fader and the
    // mixer have to agree more closely.
    const float expected = dbAtPosition (startPosition - 60.0f / travel, fader.getMaxDb());
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (1), expected, 0.3f);
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (1), fader.getValue(), 0.05f);
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (2), 0.0f, 0.01f) << "another insert stays";

    // Kept before the undo, so that redo is compared with what the drag really gave and not with
    // the computed level. The redo also leaves the insert at that level for the listening check at
    // the end.
    const float dragged = session->getMixer().getInsertVolumeDb (1);
    ASSERT_TRUE (session->undo());
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (1), 0.0f, 0.01f) << "undo puts the fader back";
    ASSERT_TRUE (session->redo());
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (1), dragged, 0.01f);

    // And it is heard: a steady level on insert 1 comes out at that gain.
    playLevelOn (1, 0.25f);
    // The gain comes from the volume the mixer reports, so the 0.3 dB allowed above does not widen
    // this check. At -6 dB, for example, the 0.25 put in would be heard as about 0.125.
    const float gain = juce::Decibels::decibelsToGain (session->getMixer().getInsertVolumeDb (1));
    EXPECT_NEAR (heard(), 0.25f * gain, 0.01f);
}

TEST_F (MixerWindowTest, APanDragIsOneStepTheRecordAndThePlayedPanFollow)
{
    auto& m = openMixer();
    auto* strip = m.getStrip (1);
    ASSERT_NE (strip, nullptr);
    auto& pan = strip->pan;
    ASSERT_TRUE (pan.isVisible());
    const auto centre = pan.getLocalBounds().getCentre().toFloat();
    const int steps = undoSteps();
    // 180 px of upward drag turn the knob through its whole range: 90 px to the right.
    drag (pan, centre, centre.translated (0.0f, -60.0f));
    EXPECT_EQ (undoSteps(), steps + 1) << "the release commits the drag's one step";
    // The model's list counts inserts from 0 while the mixer's calls count them from 1, so
    // inserts[0] and getInsertPan (1) are the same insert.
    const float panned = session->getModel().inserts[0].pan;
    // 60 of the 90 px from centre to hard right come to about 0.67. The limit of 0.3 only asks for
    // a clear move to the right; the exact value is checked against the knob and the mixer below.
    EXPECT_GT (panned, 0.3f);
    EXPECT_NEAR (panned, (float) pan.getValue(), 1.0e-4f);
    EXPECT_NEAR (session->getMixer().getInsertPan (1), panned, 1.0e-4f) << "what plays is the record";
    session->flushParameterUndo();
    EXPECT_EQ (undoSteps(), steps + 1);
    // One undo has to put back both the record and the pan that plays; if only the record went
    // back, the model would read centre while the sound stayed to the right.
    ASSERT_TRUE (session->undo());
    EXPECT_NEAR (session->getModel().inserts[0].pan, 0.0f, 1.0e-4f);
    EXPECT_NEAR (session->getMixer().getInsertPan (1), 0.0f, 1.0e-4f);
}

TEST_F (MixerWindowTest, ALinkedVcaMemberMovesTheOthersUnlessAltIsHeld)
{
    session->getVcas().addVca ("Drums", { 1, 2 });
    // The VCA is added before the mixer is opened and its change delivered first, so the mixer is
    // built with the VCA strip already there.
    deliverChanges();
    auto& m = openMixer();
    ASSERT_EQ (m.getNumVcaStrips(), 1);

    // The synchronous notification runs the fader's listeners inside setValue, so the other member
    // can be read on the next line without running any messages.
    m.getStrip (1)->fader.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (2), -6.0f, 0.1f) << "linked: the other member follows";

    // setValue brings no mouse event with it, so the Alt key is set in JUCE's global modifier
    // state. It has to be cleared straight after the call, or whatever runs next would still see
    // Alt held.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    m.getStrip (1)->fader.setValue (-12.0, juce::sendNotificationSync);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (1), -12.0f, 0.1f);
    // Insert 2 keeps the -6 dB it got from the linked move; had it followed this one too, it would
    // read -12 dB.
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (2), -6.0f, 0.1f) << "Alt: only that fader";
}

TEST_F (MixerWindowTest, ThePowerLightsMuteAndSoloWhatIsHeard)
{
    playLevelOn (1, 0.25f);
    playLevelOn (2, 0.125f);
    auto& m = openMixer();
    const float both = heard();
    // Without this floor the test could pass in silence: every later check is a share of both, and
    // a share of nothing is matched by nothing.
    ASSERT_GT (both, 0.3f);

    auto& light1 = m.getStrip (1)->powerLight;
    click (light1, light1.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (session->getInserts().isInsertOn (1));
    // The two levels add up to 0.25 + 0.125 = 0.375, and insert 2 alone is a third of that. Taking
    // the share of the measured sum cancels any gain common to both inserts.
    EXPECT_NEAR (heard(), both * (0.125f / 0.375f), 0.005f) << "insert 1 switched off";
    click (light1, light1.getLocalBounds().getCentre().toFloat());
    EXPECT_NEAR (heard(), both, 0.005f) << "back on";

    auto& light2 = m.getStrip (2)->powerLight;
    click (light2, light2.getLocalBounds().getCentre().toFloat(), rightButton);
    // Soloing insert 2 silences insert 1, so the same third is left as when insert 1 was switched
    // off by its own light.
    EXPECT_NEAR (heard(), both * (0.125f / 0.375f), 0.005f) << "insert 2 soloed";
    click (light2, light2.getLocalBounds().getCentre().toFloat(), rightButton);
    EXPECT_NEAR (heard(), both, 0.005f) << "right-click again: all back on";
}

TEST_F (MixerWindowTest, AFaderOrPanResetOutlivingTheMixerWindowStopsAsOneStep)
{
    for (auto pan : { false, true })
    {
        // The strip is fetched anew on each pass, because the callback handed to the helper
        // destroys the window and with it the strip of the pass before.
        auto* strip = openMixer().getStrip (1);
        ASSERT_NE (strip, nullptr);
        // This refers into the session's model, not into the window, so the lambdas below can
        // still read it after the window has gone. Each Hand carries one reading of the record and
        // one of what the mixer plays.
        const auto& insert = session->getModel().inserts[0];      // insert 1 (0 is the master)
        fadertest::expectAResetOutlivingItsOwnerEnds (
            pan ? fadertest::Hand { *session, strip->pan, FaderControl::insertPan (1), [&] { return insert.pan; },
                                    [&] { return session->getMixer().getInsertPan (1); } }
                : fadertest::Hand { *session, strip->fader, FaderControl::insertLevel (1), [&] { return insert.volumeDb; },
                                    [&] { return session->getMixer().getInsertVolumeDb (1); } },
            pan ? 0.75f : -20.0f, [&] { window.reset(); }, ParamSlider::ResetEnding::stop);
    }
}

TEST_F (MixerWindowTest, TheVcaLightAndFaderChangeWhatTheGroupSounds)
{
    playLevelOn (1, 0.25f);
    playLevelOn (2, 0.125f);
    // Only insert 1 is a member, so insert 2 serves as the part of the sound that neither the
    // VCA's light nor its fader may change.
    session->getVcas().addVca ("Lead", { 1 });
    deliverChanges();
    auto& m = openMixer();
    const float both = heard();

    ASSERT_TRUE (m.clickVcaLight (0, false));
    EXPECT_TRUE (m.isVcaGroupOff (0));
    EXPECT_NEAR (heard(), both * (0.125f / 0.375f), 0.005f) << "the group muted";
    ASSERT_TRUE (m.clickVcaLight (0, false));
    EXPECT_NEAR (heard(), both, 0.005f);

    auto& fader = m.getVcaStrip (0)->fader;
    EXPECT_EQ (fader.getMaxDb(), TolvaStripPlugin::vcaTopDb);
    fader.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (session->getVcas().getVcaLevelDb (0), -6.0f, 0.1f);
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (1), 0.0f, 0.01f) << "the member's own fader does not move";
    // Only the member's share is trimmed: -6 dB is a factor of about 0.501, so (0.25 * 0.501 +
    // 0.125) / 0.375 leaves about 0.67 of the level. If the member's own fader moved as well, its
    // share would be cut twice and this would fail.
    const float expected = both * (0.25f * juce::Decibels::decibelsToGain (-6.0f) + 0.125f) / 0.375f;
    EXPECT_NEAR (heard(), expected, 0.005f) << "the VCA trims its member";
}

TEST_F (MixerWindowTest, DraggingAnEffectBetweenSlotsAndStripsKeepsThePluginAndItsState)
{
    ASSERT_TRUE (gainFixture().name.isNotEmpty()) << TOLVA_GAIN_FIXTURE_PATH;
    auto& chains = session->getEffectChains();
    auto gainOf = [] (engine::Plugin* p) { return p->getAutomatableParameterByName ("Gain")->getCurrentValue(); };
    ASSERT_EQ (chains.addEffect (1, gainFixture()), "");
    ASSERT_EQ (chains.addEffect (1, gainFixture()), "");
    ASSERT_EQ (chains.addEffect (2, gainFixture()), "");
    auto first = session->getMixer().getEffects (1);
    // Both effects are copies of the same plug-in, so each gets a Gain of its own. After the move,
    // 0.2 and 0.7 tell which copy went and show that neither fell back to a default.
    first[0]->getAutomatableParameterByName ("Gain")->setParameter (0.2f, juce::sendNotification);
    first[1]->getAutomatableParameterByName ("Gain")->setParameter (0.7f, juce::sendNotification);
    deliverChanges();
    auto& m = openMixer();

    auto* source = m.getFxSlot (1, 0);
    // Insert 2 has one effect, in slot 0, so slot 1 is its first free place and the drop lands
    // behind the effect already there.
    auto* target = m.getFxSlot (2, 1);
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (source->occupied);
    ASSERT_FALSE (target->occupied);

    // Press on insert 1's first slot, drag over insert 2's second slot, release there.
    const auto from = source->getLocalBounds().getCentre().toFloat();
    // Drag and release go to the component that was pressed, as JUCE does it, so the drop point
    // has to be given in the source slot's coordinates even though it lies over another strip.
    const auto to = source->getLocalPoint (target, target->getLocalBounds().getCentre().toFloat());
    // The drag is sent event by event instead of with drag(), so the marks on the two slots can be
    // checked while the button is still down.
    source->mouseDown (mouse (*source, from, leftButton));
    source->mouseDrag (mouse (*source, to, leftButton, 1, from, true));
    EXPECT_TRUE (source->dragSource);
    EXPECT_TRUE (target->dropTarget);
    // Counted after the drag and before the release, so the one step found later is made by the
    // drop and not by hovering over the target.
    const int stepsBefore = undoSteps();
    source->mouseUp (mouse (*source, to, {}, 1, from, true));
    EXPECT_FALSE (target->dropTarget);

    auto one = session->getMixer().getEffects (1);
    auto two = session->getMixer().getEffects (2);
    ASSERT_EQ (one.size(), 1u);
    ASSERT_EQ (two.size(), 2u);
    // The pointers in first were read before the move. Comparing them shows that the effect was
    // moved and not removed and made again, which would give another object even if its settings
    // were copied.
    EXPECT_EQ (two[1], first[0]) << "the same plug-in object moved";
    EXPECT_NEAR (gainOf (two[1]), 0.2f, 1.0e-4f) << "with its state";
    EXPECT_EQ (one[0], first[1]);
    EXPECT_NEAR (gainOf (one[0]), 0.7f, 1.0e-4f);
    EXPECT_EQ (undoSteps(), stepsBefore + 1) << "one gesture, one undo step";

    deliverChanges();
    // The slots are asked for again after the change is delivered, instead of using the pointers
    // from before the move, since the strips may have been built anew by then.
    EXPECT_TRUE (m.getFxSlot (2, 1)->occupied) << "the racks follow the move";
    EXPECT_FALSE (m.getFxSlot (1, 1)->occupied);
}

TEST_F (MixerWindowTest, AnEffectCannotLeaveItsVcaAndTheMixerSaysSo)
{
    ASSERT_TRUE (gainFixture().name.isNotEmpty());
    session->getVcas().addVca ("Group", { 1 });
    // Effect targets at and above vcaTargetBase are VCAs, so the first VCA's chain is reached with
    // the base itself, through the same calls that take an insert number.
    ASSERT_EQ (session->getEffectChains().addEffect (MixerComponent::vcaTargetBase, gainFixture()), "");
    deliverChanges();
    auto& m = openMixer();

    auto* source = m.getFxSlot (MixerComponent::vcaTargetBase, 0);
    auto* target = m.getFxSlot (2, 0);
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (source->occupied);
    drag (*source, source->getLocalBounds().getCentre().toFloat(),
          source->getLocalPoint (target, target->getLocalBounds().getCentre().toFloat()));
    // A refused move has to leave both ends alone: the effect stays in its chain and none turns up
    // on insert 2.
    EXPECT_EQ (session->getMixer().getEffects (MixerComponent::vcaTargetBase).size(), 1u);
    EXPECT_TRUE (session->getMixer().getEffects (2).empty());
    EXPECT_EQ (m.lastMessage, "Move effect: A VCA's effects stay on that VCA (drag within it to reorder).");
}

TEST_F (MixerWindowTest, ShiftClickBypassesAndAltClickRemovesAnEffect)
{
    ASSERT_TRUE (gainFixture().name.isNotEmpty());
    ASSERT_EQ (session->getEffectChains().addEffect (1, gainFixture()), "");
    deliverChanges();
    auto& m = openMixer();
    ASSERT_TRUE (m.clickFxSlot (1, 0, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    // The engine's state is read right after the click, but the slot's look only after
    // deliverChanges, since the slot follows the session's broadcast.
    EXPECT_FALSE (session->getMixer().getEffects (1)[0]->isEnabled());
    deliverChanges();
    EXPECT_TRUE (m.getFxSlot (1, 0)->bypassed);
    EXPECT_FLOAT_EQ (m.getFxSlot (1, 0)->getAlpha(), 0.4f);

    ASSERT_TRUE (m.clickFxSlot (1, 0, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    EXPECT_TRUE (session->getMixer().getEffects (1).empty());
}

TEST_F (MixerWindowTest, AReleaseAfterAMoveOfLessThanFivePixelsIsAClick)
{
    ASSERT_TRUE (gainFixture().name.isNotEmpty());
    ASSERT_EQ (session->getEffectChains().addEffect (1, gainFixture()), "");
    deliverChanges();
    auto& m = openMixer();
    auto& slot = *m.getFxSlot (1, 0);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    const auto from = slot.getLocalBounds().getCentre().toFloat();
    // Three pixels are under the five that turn a press into a drag. The press position goes along
    // with both later events, so the distance is measured from there.
    const auto to = from + juce::Point<float> (3.0f, 0.0f);
    slot.mouseDown (mouse (slot, from, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
    slot.mouseDrag (mouse (slot, to, leftButton.withFlags (juce::ModifierKeys::shiftModifier), 1, from, true));
    // The button is already up in the release event, so it carries Shift alone; without Shift
    // there, the click would not be told apart from a plain one.
    slot.mouseUp (mouse (slot, to, shift, 1, from, true));
    EXPECT_FALSE (session->getMixer().getEffects (1)[0]->isEnabled()) << "a Shift+click that wobbled by 3 px still bypasses";
}

TEST_F (MixerWindowTest, AMixKnobGoneOrTurnedAwayMidDragEndsItsGesturesOnceWhereTheDragLeftThem)
{
    ASSERT_TRUE (gainFixture().name.isNotEmpty()) << TOLVA_GAIN_FIXTURE_PATH;
    // What takes the knob away from the press under way; `stays`: the knob is
    // still there (showing another plug-in) for the rest of the press;
    // `steps`: the undo steps it leaves, the drag's and the interruption's own
    // (unread where adding an insert reshapes the history).
    const struct
    {
        const char* name;
        // Each interruption runs while the button is down and has to finish its work before it
        // returns, because the checks follow it at once. Where the knob hears of the change by
        // broadcast, the lambda delivers it itself.
        std::function<void()> interrupt;
        bool stays;
        std::optional<int> steps;
    } cases[] = {
        { "the mixer window closed", [this] { window.reset(); }, false, 1 },
        { "the strips rebuilt", [this] { session->getInserts().addInsert(); deliverChanges(); }, false, std::nullopt },
        { "the slot turned to the next plug-in", [this] { session->getEffectChains().removeEffect (1, 0); deliverChanges(); }, true, 2 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one session and leave one or two effects behind. Removing slot 0 until
        // the rack is empty works because the rest move up each time.
        while (! session->getMixer().getEffects (1).empty())
            session->getEffectChains().removeEffect (1, 0);
        ASSERT_EQ (session->getEffectChains().addEffect (1, gainFixture()), "");
        ASSERT_EQ (session->getEffectChains().addEffect (1, gainFixture()), "");
        deliverChanges();
        // These references keep both plug-ins alive after one is removed from the chain, so its
        // mix and gestures can still be read. They are declared before the counters, which are
        // destroyed first and so take off their listeners while the plug-ins still exist.
        const juce::ReferenceCountedObjectPtr<engine::Plugin> first (session->getMixer().getEffects (1)[0]);
        const juce::ReferenceCountedObjectPtr<engine::Plugin> second (session->getMixer().getEffects (1)[1]);
        auto* outside = dynamic_cast<engine::ExternalPlugin*> (first.get());
        auto* next = dynamic_cast<engine::ExternalPlugin*> (second.get());
        ASSERT_NE (outside, nullptr);
        ASSERT_NE (next, nullptr);
        // One mix knob drives two parameters, wet and dry gain, so each press opens two gestures
        // and both have to be closed.
        GestureCount wet (outside->wetGainParam), dry (outside->dryGainParam);
        GestureCount nextWet (next->wetGainParam), nextDry (next->dryGainParam);

        auto& m = openMixer();
        auto& knob = m.getFxSlot (1, 0)->knob;
        ASSERT_EQ (knob.getPlugin(), first.get());
        ASSERT_TRUE (knob.isVisible());
        // The drag's expected result is counted from here: from a full mix of 1.0, 30 of 150 px
        // leave 0.8.
        ASSERT_NEAR (MixerQueries::getEffectMix (first.get()), 1.0f, 1.0e-4f);

        const int stepsBefore = undoSteps();
        // Pressed and dragged 30 px down: 30 / 150 off the full mix, the button still down.
        const auto from = knob.getLocalBounds().getCentre().toFloat();
        knob.mouseDown (mouse (knob, from, leftButton));
        knob.mouseDrag (mouse (knob, from + juce::Point<float> (0.0f, 30.0f), leftButton, 1, from, true));
        ASSERT_EQ (wet.begun, 1);
        ASSERT_EQ (dry.begun, 1);
        ASSERT_EQ (wet.ended, 0);
        ASSERT_NEAR (MixerQueries::getEffectMix (first.get()), 0.8f, 0.005f);

        // From here on knob may refer to a component that has been destroyed, so nothing below
        // uses it. The case where it stays asks the mixer for the slot again.
        c.interrupt();
        if (c.steps.has_value())
        {
            // Closing the window leaves the drag's step alone, so 1. Removing the effect adds its
            // own step to the drag's, so 2.
            EXPECT_EQ (undoSteps() - stepsBefore, *c.steps) << "the drag is kept as one undo step";
        }
        EXPECT_EQ (wet.ended, 1) << "the wet gain's gesture ends once";
        EXPECT_EQ (dry.ended, 1) << "the dry gain's gesture ends once";
        EXPECT_FALSE (outside->wetGainParam->isGestureActive());
        EXPECT_FALSE (outside->dryGainParam->isGestureActive());
        EXPECT_NEAR (MixerQueries::getEffectMix (first.get()), 0.8f, 0.005f) << "the mix stays where the drag left it";

        if (c.stays)
        {
            auto& still = mixer().getFxSlot (1, 0)->knob;
            ASSERT_EQ (still.getPlugin(), second.get());
            // Sixty pixels would take 60 / 150 = 0.4 off. If the press were still live, one of the
            // two plug-ins would move to about 0.6, so the second staying at 1.0 and the first at
            // 0.8 shows that it has ended.
            still.mouseDrag (mouse (still, from + juce::Point<float> (0.0f, 60.0f), leftButton, 1, from, true));
            still.mouseUp (mouse (still, from + juce::Point<float> (0.0f, 60.0f), {}, 1, from, true));
            EXPECT_NEAR (MixerQueries::getEffectMix (second.get()), 1.0f, 1.0e-4f) << "the rest of the press moves nothing";
            EXPECT_NEAR (MixerQueries::getEffectMix (first.get()), 0.8f, 0.005f);
            EXPECT_EQ (wet.ended, 1) << "the release ends nothing again";
            EXPECT_EQ (dry.ended, 1);
        }
        // In the first case the window has already gone and this does nothing; in the others it
        // destroys the knob after its gestures were ended. It also makes the next case start with
        // a newly opened mixer.
        window.reset();
        EXPECT_EQ (wet.ended, 1) << "nor does the knob's going";
        EXPECT_EQ (dry.ended, 1);
        // Counts cannot be negative, so a sum of zero means that each of the four is zero.
        EXPECT_EQ (nextWet.begun + nextDry.begun + nextWet.ended + nextDry.ended, 0) << "no gesture on the plug-in the slot turned to";
    }
}

TEST_F (MixerWindowTest, TheRouteButtonMakesASendAndRefusesOneThatWouldCloseALoop)
{
    auto& m = openMixer();
    auto* one = m.getStrip (1);
    auto* two = m.getStrip (2);

    // Select strip 1 by its header (on mouse-up), hover strip 2: its route button shows.
    click (*one, { 40.0f, 10.0f });
    EXPECT_EQ (m.getSelectedStrip(), 1);
    // The route button acts from the selected strip to the hovered one, so both have to be set
    // before it is clicked. The hover is set directly, without moving a pointer.
    m.setHoveredStrip (2);
    ASSERT_TRUE (two->routeButton.isVisible());
    EXPECT_FALSE (one->routeButton.isVisible()) << "never on the selected strip itself";

    const int steps = undoSteps();
    click (two->routeButton, two->routeButton.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (hasSend (*session, 1, 2)) << "the send is in the model";
    EXPECT_EQ (undoSteps(), steps + 1);
    deliverChanges();
    EXPECT_TRUE (two->routeButton.getToggleState()) << "lit for a send target";
    EXPECT_EQ (m.getSendTargets(), std::vector<int> { 2 }) << "a send knob under the selected strip";

    // Now from 2 into 1: 1 already feeds 2, so that would close a loop.
    m.selectStrip (2);
    m.setHoveredStrip (1);
    ASSERT_TRUE (one->routeButton.isVisible());
    // The count is taken anew, since making the first send has already added a step.
    const int before = undoSteps();
    click (one->routeButton, one->routeButton.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (hasSend (*session, 2, 1));
    EXPECT_EQ (undoSteps(), before) << "a refusal changes nothing";
    EXPECT_EQ (m.lastMessage, "Mixer: That route would feed the signal back into itself.");

    // Right-click: make 1 the output of 2 is refused the same way.
    m.lastMessage.clear();
    // The message was emptied just before, because the same text is expected again and what the
    // first refusal left there would otherwise satisfy the check.
    m.routeButtonRightClicked (1);
    EXPECT_NE (session->getMixer().getInsertDestination (2), 1);
    EXPECT_EQ (m.lastMessage, "Mixer: That route would feed the signal back into itself.");

    // Clicking the target of an existing send removes it.
    m.selectStrip (1);
    // The button now acts from 1 to 2 again, where a send exists, so the same click that made it
    // takes it away.
    m.setHoveredStrip (2);
    click (two->routeButton, two->routeButton.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (hasSend (*session, 1, 2));
}

TEST_F (MixerWindowTest, TheSendToItemTogglesTheSendsOfEverySelectedStrip)
{
    while ((int) session->getModel().inserts.size() < 4)
        session->getInserts().addInsert();
    deliverChanges();
    auto& m = openMixer();
    ASSERT_TRUE (session->getSends().addInsertSend (1, 3).wasDone());

    // One of the two sends: the missing one is added.
    m.applyStripMenuResult (1, { 1, 2 }, 2003, -1);
    // Insert 1's send has to survive: toggling strip by strip would have removed it while adding
    // insert 2's, and the two would have stayed unequal for ever.
    EXPECT_TRUE (hasSend (*session, 1, 3));
    EXPECT_TRUE (hasSend (*session, 2, 3));
    // Both send: both are removed.
    m.applyStripMenuResult (1, { 1, 2 }, 2003, -1);
    EXPECT_FALSE (hasSend (*session, 1, 3));
    EXPECT_FALSE (hasSend (*session, 2, 3));

    // Outputs that would loop are refused with the outputs message.
    ASSERT_TRUE (session->getSends().addInsertSend (4, 2).wasDone());
    // Insert 4 feeds insert 2 through the send just made, so giving insert 2 the output 4 would
    // close the loop 2, 4, 2.
    m.applyStripMenuResult (2, { 2 }, 1004, -1);
    EXPECT_NE (session->getMixer().getInsertDestination (2), 4);
    EXPECT_EQ (m.lastMessage, "Mixer: Some outputs would feed the signal back into itself, so they weren't changed.");
}

TEST_F (MixerWindowTest, FourSendKnobsSitCentredUnderTheSelectedStrip)
{
    while ((int) session->getModel().inserts.size() < 5)
        session->getInserts().addInsert();
    // The sends all start at insert 1 and go to inserts 2 to 5, so none closes a loop, and a
    // send's place in the list is its target less 2.
    for (int t = 2; t <= 5; ++t)
        ASSERT_TRUE (session->getSends().addInsertSend (1, t).wasDone());
    deliverChanges();
    auto& m = openMixer();
    m.selectStrip (1);
    const auto& knobs = m.getSendKnobs();
    ASSERT_EQ (knobs.size(), 4u);
    const int centre = m.getStrip (1)->getBounds().getCentreX();
    // The knobs are 34 px apart and knob i sits at (i - 1.5) * 34 from the strip's centre: -51,
    // -17, 17 and 51. With an even count no knob is on the centre line itself.
    const int expected[] { -51, -17, 17, 51 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (knobs[i]->getBounds().getCentreX() - centre, expected[i]) << i;
        EXPECT_EQ (knobs[i]->getY(), m.getStrip (1)->getBottom() + 4);
    }
    knobs[2]->setValue (-9.0, juce::sendNotificationSync);
    // Knob 2 belongs to the third send, the one to insert 4; the knobs and the session's list of
    // sends have to keep the same order.
    EXPECT_NEAR (session->getMixer().getInsertSends (1)[2].second, -9.0f, 0.05f) << "a knob sets its send's level";
}

TEST_F (MixerWindowTest, SelectingAndDeselectingByTheHeader)
{
    auto& m = openMixer();
    auto& one = *m.getStrip (1);
    one.mouseDown (mouse (one, { 40.0f, 10.0f }, leftButton));
    // A press on the header can still become a drag that moves the insert, so until the release it
    // selects nothing.
    EXPECT_EQ (m.getSelectedStrip(), -1) << "the header selects only on mouse-up";
    one.mouseUp (mouse (one, { 40.0f, 10.0f }));
    EXPECT_EQ (m.getSelectedStrip(), 1);
    click (one, { 40.0f, 10.0f });
    EXPECT_EQ (m.getSelectedStrip(), -1) << "clicking the selected strip again deselects it";

    auto& master = *m.getStrip (0);
    master.mouseDown (mouse (master, { 40.0f, 10.0f }, leftButton));
    // Nothing was selected before this press and no release follows, so the 0 can only come from
    // the press itself.
    EXPECT_EQ (m.getSelectedStrip(), 0) << "the Master selects at once";
}

TEST_F (MixerWindowTest, ScrollingToTheSelectedStripKeepsItSelected)
{
    auto& m = openMixer();
    m.selectStrip (1);
    m.toggleInMultiSelection (2);
    // Toggling strip 2 in takes the strip already selected along, so the set holds both and not
    // only the one toggled.
    ASSERT_EQ (m.getMultiSelection(), (std::set<int> { 1, 2 }));

    // Selecting its lane in the Tracks panel scrolls the mixer to it: the
    // multi-selection goes, the strip stays selected.
    m.scrollToStrip (1);
    EXPECT_EQ (m.getSelectedStrip(), 1);
    EXPECT_TRUE (m.getMultiSelection().empty());
    m.scrollToStrip (3);
    EXPECT_EQ (m.getSelectedStrip(), 3);
}

TEST_F (MixerWindowTest, TheFoldPutsTheStripsInTwoRowsWithinOneTimerTick)
{
    session->getInserts().addInsert();
    deliverChanges();
    const int n = (int) session->getModel().inserts.size();
    // Guards the test's own set-up: with an even count both rows would be equally long and the
    // rounding up below would go untested.
    ASSERT_EQ (n % 2, 1) << "an odd count: the first row takes the extra strip";
    auto& m = openMixer();
    EXPECT_FALSE (m.isFolded());
    store.set ("mixer.fold", true);
    // The fold is changed in the store and not on the mixer, which takes it up in its timer.
    // Calling the callback directly stands for one tick, with no waiting.
    m.timerCallback();
    ASSERT_TRUE (m.isFolded());
    const int top = m.getStrip (1)->getY();
    // Rounded up: with 5 inserts the first row holds strips 1 to 3, and strip 4 starts the second
    // row under strip 1.
    const int firstRow = (n + 1) / 2;
    EXPECT_EQ (m.getStrip (firstRow)->getY(), top) << firstRow << " strips in the first row";
    EXPECT_GT (m.getStrip (firstRow + 1)->getY(), top) << "the rest in the second";
    EXPECT_EQ (m.getStrip (firstRow + 1)->getX(), m.getStrip (1)->getX());
    EXPECT_EQ (m.getFoldedRowsHeight(), 2 * m.getStrip (1)->getHeight() + 4);
}

TEST_F (MixerWindowTest, DroppingAStripElsewhereMovesTheInsert)
{
    auto& m = openMixer();
    const auto name1 = session->getModel().getInsertName (1);
    auto& one = *m.getStrip (1);
    // Drag the header of strip 1 to the right half of strip 3.
    const auto target = one.getLocalPoint (m.getStrip (3), juce::Point<float> (70.0f, 100.0f));
    drag (one, { 40.0f, 10.0f }, target);
    // Pending messages are run before the order is read, so a move that is put off until after the
    // mouse event has been made by then.
    kittest::runPendingMessages();
    // The order 1, 2, 3 becomes 2, 3, 1: the inserts passed over each move down by one, so the
    // moved insert is now number 3, and the selection goes with it.
    EXPECT_EQ (session->getModel().getInsertName (3), name1) << "insert 1 went after insert 3";
    EXPECT_EQ (m.getSelectedStrip(), 3);
}

TEST_F (MixerWindowTest, AddingAnInsertRebuildsThroughTheBroadcast)
{
    auto& m = openMixer();
    // One more than the inserts, for the Master's strip.
    const int strips = (int) session->getModel().inserts.size() + 1;
    EXPECT_EQ (m.getNumStrips(), strips);
    m.getAddButton().triggerClick();
    // triggerClick only posts the click, so the messages have to run first for the insert to be
    // added. Only then is there a change for deliverChanges to bring to the mixer.
    kittest::runPendingMessages();
    deliverChanges();
    EXPECT_EQ (m.getNumStrips(), strips + 1);
}

TEST_F (MixerWindowTest, TheLoudnessPanelFloatsAndDocksBack)
{
    auto& m = openMixer();
    m.setLoudnessWindowShown (true, true);
    ASSERT_NE (m.getLoudnessWindow(), nullptr);
    EXPECT_TRUE (session->getWindowLayout().loudnessFloating);
    EXPECT_EQ (m.getLoudnessWindow()->getWidth(), 980) << "no saved size: the default";
    m.getLoudnessWindow()->setBounds (m.getLoudnessWindow()->getBounds().withSize (300, 500));
    // A change of size is stored at once, in the session's layout and in the settings alike,
    // without waiting for the window to close.
    EXPECT_EQ (session->getWindowLayout().loudnessWindow, m.getLoudnessWindow()->getWindowStateAsString());
    EXPECT_EQ (settings::getString ("loudness.window2", {}), session->getWindowLayout().loudnessWindow);

    m.getLoudnessWindow()->closeButtonPressed();
    kittest::runPendingMessages();
    EXPECT_EQ (m.getLoudnessWindow(), nullptr);
    EXPECT_FALSE (session->getWindowLayout().loudnessFloating);
    // Closing the floating window docks the panel and does not hide it: floating turns false while
    // shown stays true.
    EXPECT_TRUE (session->getWindowLayout().loudnessShown);
    EXPECT_EQ (m.getLoudnessPanel().getParentComponent(), &m);

    // Floated again by the button: the saved place is not used, its size is.
    m.setLoudnessWindowShown (true, true);
    ASSERT_NE (m.getLoudnessWindow(), nullptr);
    EXPECT_EQ (m.getLoudnessWindow()->getWidth(), 300);
}

TEST_F (MixerWindowTest, ALoudnessPlaceOnADisplayThatIsGoneIsIgnored)
{
    auto& m = openMixer();
    session->getWindowLayout().loudnessWindow = "50000 50000 300 500";
    m.setLoudnessWindowShown (true, false);
    auto* w = m.getLoudnessWindow();
    ASSERT_NE (w, nullptr);
    // The bound is far below the stored 50000 and far above what a display is likely to reach, so
    // it does not depend on the screen the test runs on.
    EXPECT_LT (w->getX(), 20000) << "not off on a display that is not there";
    EXPECT_EQ (w->getWidth(), 300) << "the saved size is kept";
    auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (w->getBounds().getCentre());
    ASSERT_NE (display, nullptr);
    // The whole window has to fit in the display's usable area, not just its centre, by which the
    // display was found.
    EXPECT_TRUE (display->userArea.contains (w->getBounds()));

    // A place on a display that is there is taken as it was stored.
    m.setLoudnessWindowShown (false, false);
    // Written while no window is open, because an open one stores its own state over this string
    // when its bounds change.
    session->getWindowLayout().loudnessWindow = "20 40 320 480";
    m.setLoudnessWindowShown (true, false);
    ASSERT_NE (m.getLoudnessWindow(), nullptr);
    EXPECT_EQ (m.getLoudnessWindow()->getWidth(), 320);
    EXPECT_EQ (m.getLoudnessWindow()->getHeight(), 480);
}

TEST (LoudnessWindowBounds, ReadsTheStoredStateAndRefusesJunk)
{
    // An empty rectangle is the sign of a refusal, so a state that is read properly has to give
    // exactly these bounds.
    EXPECT_EQ (MixerComponent::LoudnessWindow::parseBounds ("10 20 300 500"), juce::Rectangle<int> (10, 20, 300, 500));
    EXPECT_EQ (MixerComponent::LoudnessWindow::parseBounds ("  fs 10 20 300 500 "), juce::Rectangle<int> (10, 20, 300, 500));
    EXPECT_EQ (MixerComponent::LoudnessWindow::parseBounds ("10 20 300 500 frame 24 1 1 1"), juce::Rectangle<int> (10, 20, 300, 500));
    EXPECT_EQ (MixerComponent::LoudnessWindow::parseBounds ("fs 10 20 300 500 frame 0 0 0 0"), juce::Rectangle<int> (10, 20, 300, 500));
    // The frame part is optional, but once begun it needs all four numbers. Three are refused, and
    // so are extra numbers without the word frame, instead of keeping the bounds read so far.
    EXPECT_TRUE (MixerComponent::LoudnessWindow::parseBounds ("10 20 300 500 frame 24 1 1").isEmpty());
    EXPECT_TRUE (MixerComponent::LoudnessWindow::parseBounds ("10 20 300 500 24 1 1 1 1").isEmpty());
    EXPECT_TRUE (MixerComponent::LoudnessWindow::parseBounds ("10 20 abc 500").isEmpty());
    EXPECT_TRUE (MixerComponent::LoudnessWindow::parseBounds ("10 20 300").isEmpty());
    EXPECT_TRUE (MixerComponent::LoudnessWindow::parseBounds ("").isEmpty());
    // All four numbers can be read here, but a negative width gives no usable window, so it counts
    // as junk too.
    EXPECT_TRUE (MixerComponent::LoudnessWindow::parseBounds ("0 0 -5 500").isEmpty());
}

TEST (MixerStripText, PanReadsCentreOrAPercentageWithItsSide)
{
    // -0.004 is 0.4 per cent, which rounds to nothing, so it reads as centre and not as 0L.
    // Otherwise the sign gives the side and the text has no minus: -0.35 reads 35L.
    EXPECT_EQ (MixerComponent::Strip::panText (-0.004), "C");
    EXPECT_EQ (MixerComponent::Strip::panText (-0.35), "35L");
    EXPECT_EQ (MixerComponent::Strip::panText (1.0), "100R");
}
