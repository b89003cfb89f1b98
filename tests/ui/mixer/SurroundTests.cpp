// The surround pad and the panner window: where the mouse puts the source is
// what the strip pans, measured per channel in a 5.1 render against the pan
// law; the pad's coordinates and clamping; the panner's knobs and their texts.

#include "MixerTesting.h"
#include "session/ops/SessionInserts.h"

using kittest::click;
using kittest::doubleClick;
using kittest::drag;

namespace
{
// Sets up a mono insert 1 panned in surround beside a six-channel insert 0. The tests move the pad
// or a knob, read the strip's parameters back, and then render six channels to hear whether the
// audio agrees with them.
class SurroundTest : public MixerWindowTest
{
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        // The two formats together make insert 1 surround-panned, which the assertion confirms
        // before a test relies on it.
        session->getInserts().setInsertFormat (0, 6);
        session->getInserts().setInsertFormat (1, 1);
        ASSERT_TRUE (session->getInserts().isInsertSurroundPanned (1));
        deliverChanges();
    }

    TolvaStripPlugin& strip (int insert)
    {
        auto* p = dynamic_cast<TolvaStripPlugin*> (session->getMixer().getInsertStripPlugin (insert));
        EXPECT_NE (p, nullptr);
        return *p;
    }

    juce::Point<float> position (int insert)
    {
        return { strip (insert).panXParam->getCurrentValue(), strip (insert).panYParam->getCurrentValue() };
    }

    /** The 5.1 render of a 0.5 level on insert 1 against the pan law at the strip's position. */
    void expectHeardAtPosition (const juce::String& what)
    {
        auto& st = strip (1);
        const auto p = position (1);
        float gains[6] {};
        // The expected gains come from the strip's own static pan law, fed with its current
        // position, divergence and centre. This checks that the audio path follows the law and the
        // parameters; it does not check the law itself.
        TolvaStripPlugin::panGains (p.x, p.y, st.panDivergence.get(), st.panCentre.get(), 6, gains);
        const auto got = settled (render (6));
        ASSERT_EQ (got.size(), 6u);
        // The source level is 0.5, so a speaker with gain 1 should read 0.5 and one with gain 0
        // should be silent, within 0.0001.
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR (got[(size_t) c], 0.5f * gains[c], 1.0e-4f) << what << ": speaker " << c + 1 << " at (" << p.x << ", " << p.y << ")";
    }
};
} // namespace

TEST_F (SurroundTest, WhereTheSmallPadPutsTheSourceIsWhatEachSpeakerPlays)
{
    // The 0.5 here has to match the factor in expectHeardAtPosition().
    playLevelOn (1, 0.5f, 1);
    auto& m = openMixer();
    auto& pad = m.getStrip (1)->surroundPad;
    ASSERT_TRUE (pad.isVisible()) << "a surround-panned insert shows the pad";
    EXPECT_FALSE (m.getStrip (1)->pan.isVisible());
    const auto area = pad.padArea();
    ASSERT_GT (area.getWidth(), 10.0f);

    // Front left corner, rear right corner, and a point off-centre.
    struct Case { juce::Point<float> pixel; juce::Point<float> field; };
    // Pixels count downwards while the field's y points to the front, so y is flipped. At 75 %
    // across and 25 % down, x = 2 * 0.75 - 1 = 0.5 and y = 1 - 2 * 0.25 = 0.5.
    const Case cases[] {
        { area.getTopLeft(), { -1.0f, 1.0f } },
        { area.getBottomRight(), { 1.0f, -1.0f } },
        { { area.getX() + area.getWidth() * 0.75f, area.getY() + area.getHeight() * 0.25f }, { 0.5f, 0.5f } },
    };
    for (auto& c : cases)
    {
        click (pad, c.pixel);
        EXPECT_NEAR (position (1).x, c.field.x, 1.0e-3f);
        EXPECT_NEAR (position (1).y, c.field.y, 1.0e-3f);
        expectHeardAtPosition ("pad click");
    }

    // A drag beyond the pad keeps the source on its border; a right-click never moves it.
    drag (pad, area.getCentre(), { area.getRight() + 200.0f, area.getY() - 200.0f });
    // The drag ends 200 pixels past the right and top edges; both axes stop at 1.
    EXPECT_FLOAT_EQ (position (1).x, 1.0f);
    EXPECT_FLOAT_EQ (position (1).y, 1.0f);
    // The press is at the centre, so a position of 1 afterwards shows it was ignored: a left click
    // there would have given 0.
    pad.mouseDown (kittest::mouse (pad, area.getCentre(), kittest::rightButton));
    EXPECT_FLOAT_EQ (position (1).x, 1.0f);
    expectHeardAtPosition ("dragged out to the front right");
}

TEST_F (SurroundTest, ThePannerWindowsPadAndFrontCentreReachThePanner)
{
    playLevelOn (1, 0.5f, 1);
    auto& m = openMixer();
    auto& small = m.getStrip (1)->surroundPad;
    doubleClick (small, small.padArea().getCentre());
    auto* window = m.findSurroundPanner (1);
    ASSERT_NE (window, nullptr) << "a double-click on the small pad opens the big panner";
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getName(), "Surround panner: " + session->getModel().getInsertName (1));

    auto& panner = window->getPanner();
    EXPECT_EQ (panner.pad.getBounds(), juce::Rectangle<int> (16, 50, 388, 350));
    const auto area = panner.pad.padArea();
    // The field is narrower than the 388 pixel component, so click positions have to come from
    // padArea() and not from the bounds.
    EXPECT_FLOAT_EQ (area.getWidth(), 306.0f);
    click (panner.pad, area.getCentre());
    EXPECT_NEAR (position (1).x, 0.0f, 1.0e-3f);
    EXPECT_NEAR (position (1).y, 0.0f, 1.0e-3f);
    expectHeardAtPosition ("large pad centre");

    ASSERT_TRUE (panner.frontCentre.isShowing());
    click (panner.frontCentre, panner.frontCentre.getLocalBounds().getCentre().toFloat());
    EXPECT_FLOAT_EQ (position (1).x, 0.0f);
    EXPECT_FLOAT_EQ (position (1).y, 1.0f);
    expectHeardAtPosition ("front centre");

    // Centre 0 %: a phantom centre on L and R, C dark.
    panner.centre.setValue (0.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (strip (1).panCentre.get(), 0.0f);
    expectHeardAtPosition ("phantom centre");
    // expectHeardAtPosition() reads the centre setting from the strip, so it would agree with
    // whatever law is in use. These levels are checked directly: index 2 is the centre speaker,
    // index 0 the left. An equal-power split of 0.5 would leave about 0.354 on each side, above
    // the 0.3 asked for.
    const auto got = settled (render (6));
    EXPECT_NEAR (got[2], 0.0f, 1.0e-4f);
    EXPECT_GT (got[0], 0.3f);
}

TEST_F (SurroundTest, ThePannerKnobsWriteTheStripAndReadAsTheirTexts)
{
    auto& m = openMixer();
    m.openSurroundPanner (1);
    auto& panner = m.findSurroundPanner (1)->getPanner();
    // The knob's lowest value, -60, is stored as -100 dB and shown as "Off". Just above it, -59.4
    // is stored unchanged.
    panner.lfe.setValue (-60.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (strip (1).panLfe.get(), -100.0f) << "the bottom is off";
    EXPECT_EQ (panner.lfe.textFromValueFunction (-60.0), "Off");
    panner.lfe.setValue (-59.4, juce::sendNotificationSync);
    EXPECT_NEAR (strip (1).panLfe.get(), -59.4f, 1.0e-4f);
    EXPECT_EQ (panner.lfe.textFromValueFunction (-59.4), "-59.4 dB");

    // Halves round to the even neighbour: 12.5 gives 12 and 37.5 gives 38. Both fractions are
    // exact in binary, so the result does not hang on a rounding error.
    EXPECT_EQ (SurroundPannerComponent::percentText (0.125), "12 %");
    EXPECT_EQ (SurroundPannerComponent::percentText (0.375), "38 %");
    EXPECT_EQ (SurroundPannerComponent::percentText (1.0), "100 %");

    panner.resized();
    // SetUp() gave insert 1 a single channel, which is why the width has nothing to act on.
    EXPECT_FALSE (panner.width.isEnabled()) << "a mono source has no width";
}
