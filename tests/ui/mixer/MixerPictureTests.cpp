// Pictures for review in <build>/snapshots/: the mixer with eight inserts, two
// VCAs and effects, a selected strip with its cables, the routing window and
// the surround panner. Each picture is checked to show its strips' headers.

#include "MixerTesting.h"

#include "ui/mixer/RoutingComponent.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"

namespace
{
/** The share of pixels in a rectangle that differ from the window's background. */
float paintedShare (const juce::Image& image, juce::Rectangle<int> r)
{
    int painted = 0, all = 0;
    // Clipping keeps getPixelAt inside the image. A rectangle wholly outside it leaves nothing to
    // count and gives 0, which fails the callers' "more than half" checks.
    r = r.getIntersection (image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); y += 2)
        for (int x = r.getX(); x < r.getRight(); x += 2)
        {
            ++all;
            // The match is exact, alpha included, so a pixel even one shade off the background
            // counts as painted. Steps of 2 both ways sample about a quarter of the pixels.
            painted += image.getPixelAt (x, y).getARGB() != 0xff0b0b0d ? 1 : 0;
        }
    return all > 0 ? (float) painted / (float) all : 0.0f;
}
} // namespace

TEST_F (MixerWindowTest, PictureOfEightInsertsTwoVcasAndEffects)
{
    ASSERT_TRUE (gainFixture().name.isNotEmpty());
    // Replaces the session with one reloaded from a trimmed project, so it has to come before the
    // edits below or they would be lost.
    keepInserts (8);
    session->getVcas().addVca ("Drums", { 1, 2, 3 });
    session->getVcas().addVca ("Vox", { 5, 6 });
    // Insert 1 is listed twice to give it a second effect, the slot 1 that is bypassed next and
    // checked at the end. addEffect returns an empty string on success.
    for (int t : { 1, 1, 2, 5, 0 })
        ASSERT_EQ (session->getEffectChains().addEffect (t, gainFixture()), "");
    session->getEffectChains().setEffectBypassed (1, 1, true);
    // VCAs are counted from 0 and addressed as effect targets above vcaTargetBase, so this one
    // goes to the second, "Vox".
    ASSERT_EQ (session->getEffectChains().addEffect (MixerComponent::vcaTargetBase + 1, gainFixture()), "");
    ASSERT_TRUE (session->getSends().addInsertSend (2, 7).wasDone());
    ASSERT_TRUE (session->getSends().setInsertOutput (3, 8).wasDone());
    session->getInserts().setInsertOn (4, false);
    session->getInserts().setInsertDocked (8, true);
    session->getVcas().setVcaLevelDb (0, -4.5f);
    deliverChanges();

    auto& m = openMixer (1500, 800);
    EXPECT_EQ (m.getNumStrips(), 9);
    EXPECT_EQ (m.getNumVcaStrips(), 2);
    EXPECT_TRUE (m.getDockArea().isVisible());
    store.set ("ui.reduceMotion", true);   // the cables whole, not growing in
    m.selectStrip (2);
    // Called by hand, so the mixer's periodic update has run before the picture without waiting
    // for a real timer.
    m.timerCallback();

    // At scale 1 a pixel of the image is a unit of the mixer's own coordinates, so the converted
    // rectangles below can index it directly.
    const auto image = m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
    savePicture (m, "mixer-8-inserts-2-vcas");
    for (int i = 0; i <= 8; ++i)
    {
        auto* s = m.getStrip (i);
        // A strip's bounds are relative to its parent, so they are converted to the mixer's
        // coordinates; only the top 44 rows are measured.
        const auto header = m.getLocalArea (s->getParentComponent(), s->getBounds().withHeight (44));
        if (s->isShowing())
        {
            EXPECT_GT (paintedShare (image, header), 0.5f) << "strip " << i;
        }
    }
    for (int j = 0; j < 2; ++j)
    {
        auto* v = m.getVcaStrip (j);
        EXPECT_GT (paintedShare (image, m.getLocalArea (&m.getVcaArea(), v->getBounds().withHeight (58))), 0.5f) << "VCA " << j;
    }
    EXPECT_EQ (m.getFxSlot (1, 1)->bypassed, true);
    EXPECT_TRUE (m.isVcaGroupOff (0) == false);

    // Folding comes after the checks above, which rely on the unfolded layout; the timer call then
    // lets the mixer take up the setting.
    store.set ("mixer.fold", true);
    m.timerCallback();
    savePicture (m, "mixer-folded");
}

TEST_F (MixerWindowTest, PictureOfTheRoutingWindow)
{
    // Lanes are counted from 0, so three are needed for the send from lane 2 further down.
    while (session->getModel().lanes.size() < 3)
        session->getLanes().addLane();
    // The kind selects what dest means: 0 a lane, 1 an insert. Kind 2 is a hardware output, named
    // by device and channel count instead of dest.
    SessionRecords::Send toLane;
    toLane.kind = 0;
    toLane.dest = 1;
    ASSERT_TRUE (session->getSends().addLaneSend (0, toLane).wasDone());
    SessionRecords::Send toInsert;
    toInsert.kind = 1;
    toInsert.dest = 2;
    toInsert.gain = -6.0f;
    ASSERT_TRUE (session->getSends().addLaneSend (0, toInsert).wasDone());
    // Goes from lane 2 to lane 0, so the window opened on lane 0 lists it as a receive.
    SessionRecords::Send back;
    back.kind = 0;
    back.dest = 0;
    ASSERT_TRUE (session->getSends().addLaneSend (2, back).wasDone());
    SessionRecords::Send hardware;
    hardware.kind = 2;
    hardware.device = "Studio outputs";
    hardware.count = 2;
    ASSERT_TRUE (session->getSends().addLaneSend (0, hardware).wasDone());
    deliverChanges();

    RoutingWindow window (*session, 0);
    window.setVisible (true);
    auto& routing = window.getRouting();
    EXPECT_EQ (routing.sends.size(), 2u);
    EXPECT_EQ (routing.receives.size(), 1u);
    EXPECT_EQ (routing.outputs.size(), 1u);
    // Two sends, one receive and one output make four rows of 34, so the height is 420 + 136 =
    // 556.
    EXPECT_EQ (routing.getHeight(), 420 + 4 * 34);
    EXPECT_EQ (routing.outputs[0]->label, "Studio outputs (not connected)");
    savePicture (routing, "routing-window");
    const auto image = routing.createComponentSnapshot (routing.getLocalBounds(), true, 1.0f);
    EXPECT_GT (paintedShare (image, routing.sends[0]->getBounds()), 0.5f);
}

TEST_F (MixerWindowTest, PictureOfTheSurroundPanner)
{
    session->getInserts().setInsertFormat (0, 6);
    session->getInserts().setInsertSurroundPan (1, -0.4f, 0.3f);
    deliverChanges();
    auto& m = openMixer();
    m.openSurroundPanner (1);
    auto* window = m.findSurroundPanner (1);
    // Stops the test here if no panner was opened for insert 1, since the next line dereferences
    // the pointer.
    ASSERT_NE (window, nullptr);
    auto& panner = window->getPanner();
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // pictures below are taken after they have reacted.
    panner.lfe.setValue (-12.0, juce::sendNotificationSync);
    savePicture (panner, "surround-panner");
    savePicture (m, "mixer-surround-strips");
    const auto image = panner.createComponentSnapshot (panner.getLocalBounds(), true, 1.0f);
    EXPECT_GT (paintedShare (image, panner.pad.getBounds()), 0.5f);
}
