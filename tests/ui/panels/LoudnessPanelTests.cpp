// The loudness panel on a Session whose master carries the real loudness meter:
// the chooser and Reset reach the Session and the meters, the dialogue menu
// moves the anchor, the judged value follows the target, the level bars follow
// the meter; and pictures of both layouts.

#include "ui/panels/LoudnessPanel.h"

#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "tests/session/SessionTestEngine.h"
#include "session/ops/SessionInserts.h"

#include <cmath>

namespace
{
// Tests write samples straight into a plug-in's meter and then call tick() by hand, so the panel's
// readings change only when a test says so and nothing has to play.
class LoudnessPanelTest : public SessionTest
{
public:
    // The real plug-in type is named here because the tests cast the mixer's plug-ins to it to
    // reach their meters.
    static engine::Engine& getLoudnessEngine()
    {
        return engineWithRealTypes<TolvaLoudnessPlugin> ("TolvaLoudnessPanelTests");
    }

protected:
    std::unique_ptr<Session> session;
    std::unique_ptr<LoudnessPanel> panel;

    void SetUp() override
    {
        SessionTest::SetUp();
        session = std::make_unique<Session> (getLoudnessEngine());
        // Tops the session up to two inserts, since the dialogue test chooses number 2.
        while ((int) session->getModel().inserts.size() < 2)
            session->getInserts().addInsert();
        panel = std::make_unique<LoudnessPanel> (*session);
        panel->setSize (760, 520);
    }

    void TearDown() override
    {
        // The panel was built on *session, so it is destroyed before the session, and both go
        // before the base fixture tears down.
        panel.reset();
        session.reset();
        SessionTest::TearDown();
    }

    TolvaLoudnessPlugin& master()
    {
        auto* p = dynamic_cast<TolvaLoudnessPlugin*> (session->getMixer().getMasterLoudnessPlugin());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    /** Feeds a meter the way its plug-in does: a 1 kHz sine on both channels. */
    static void feed (LoudnessMeter& meter, double seconds, float amplitude)
    {
        // Six seconds make 288000 samples per channel. Under BS.1770 a 1 kHz sine on both channels
        // reads about 20 * log10 (amplitude): 0.1 gives -20 LUFS and 0.2 gives -14.
        const int n = (int) (seconds * 48000.0);
        std::vector<float> tone ((size_t) n);
        for (int i = 0; i < n; ++i)
            tone[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
        const float* channels[] { tone.data(), tone.data() };
        meter.prepare (48000.0, 2);
        meter.process (channels, 2, n);
    }

    void snapshot (const juce::String& name)
    {
        auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        // A juce::FileOutputStream opens an existing file at its end, so without the delete a
        // second run would append its PNG to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};
} // namespace

TEST_F (LoudnessPanelTest, TheChooserSetsTheProjectsTargetAndFollowsItBack)
{
    auto& chooser = panel->getTargetChooser();
    EXPECT_EQ (chooser.getNumItems(), 5);
    EXPECT_EQ (chooser.getItemText (2), "Netflix");
    // Item ids are the preset index plus one, because a ComboBox keeps id 0 for "nothing
    // selected". getItemText() above takes a plain index instead.
    EXPECT_EQ (chooser.getSelectedId(), session->getModel().loudnessPreset + 1);

    // The synchronous notification runs the change handler before this returns, so the model can
    // be checked on the next line. Id 5 is preset 4.
    chooser.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (session->getModel().loudnessPreset, 4);
    // The panel's tooltip is checked only after the session's pending messages have gone out,
    // unlike the model.
    session->dispatchPendingMessages();
    EXPECT_EQ (panel->getTooltip(), juce::String (LoudnessTarget::presets()[4].description));

    // A change made elsewhere (an undo) comes back into the chooser.
    ASSERT_TRUE (session->undo());
    session->dispatchPendingMessages();
    EXPECT_EQ (chooser.getSelectedId(), session->getModel().loudnessPreset + 1);
}

TEST_F (LoudnessPanelTest, TheJudgedValueFollowsTheMeterAndResetClearsIt)
{
    // No target is chosen here, so the verdict is against the preset a new session starts with.
    feed (master().meter, 6.0, 0.1f); // -20 LUFS
    panel->tick();
    auto j = panel->currentJudgement (true);
    EXPECT_NEAR (j.value, -20.0, 0.05);
    EXPECT_EQ (j.verdict, LoudnessReadout::Verdict::tooLoud);
    // One tick is enough because the bars rise at once. A sine of amplitude 0.1 peaks at -20 dB
    // and has an RMS near -23, hence the two different limits.
    EXPECT_GT (panel->getBars (0).rms, -25.0);
    EXPECT_NEAR (panel->getBars (0).hold, -20.0, 0.1);

    // triggerClick() only posts the click, so the message loop has to run before Reset takes
    // effect, and the tick after it reads the cleared meter.
    panel->getResetButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    panel->tick();
    j = panel->currentJudgement (true);
    EXPECT_EQ (j.verdict, LoudnessReadout::Verdict::waiting);
    EXPECT_EQ (j.status, "Play to measure");
}

TEST_F (LoudnessPanelTest, TheDialogueMenuMovesTheAnchorAndTheDialogueIsJudged)
{
    panel->getTargetChooser().setSelectedId (3, juce::sendNotificationSync); // Netflix
    feed (master().meter, 6.0, 0.1f);
    panel->tick();

    // Taking the snapshot paints the panel, and the chooser's area is asked for only after that.
    // The image itself isn't examined.
    auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    ASSERT_FALSE (panel->getDialogueChooserArea().isEmpty()) << "a dialogue-gated target shows the chooser";
    EXPECT_EQ (panel->currentJudgement (true).label, "Integrated");

    panel->dialogueMenuChosen (2);
    EXPECT_EQ (session->getModel().loudnessDialogue, 2);
    // Fetched after the menu choice, because the choice decides which insert's plug-in is the
    // anchor.
    auto* dialogue = dynamic_cast<TolvaLoudnessPlugin*> (session->getMixer().getLoudnessInsertPlugin());
    ASSERT_NE (dialogue, nullptr);
    // 0.045 is 0.45 times the master's amplitude, so the dialogue reads about -26.9 against the
    // master's -20. The gap shows which meter was judged.
    feed (dialogue->meter, 6.0, 0.045f);
    panel->tick();
    const auto j = panel->currentJudgement (true);
    EXPECT_EQ (j.label, "Dialogue (anchor)");
    EXPECT_NEAR (j.value, -20.0 + 20.0 * std::log10 (0.45), 0.05);

    // A JUCE popup menu returns 0 when it is dismissed, so 0 has to leave the anchor at 2. Turning
    // the anchor off needs an id of its own, 1000, which stores 0 in the model.
    panel->dialogueMenuChosen (0); // dismissed
    EXPECT_EQ (session->getModel().loudnessDialogue, 2);
    panel->dialogueMenuChosen (1000);
    EXPECT_EQ (session->getModel().loudnessDialogue, 0);

    // An ungated target shows no dialogue chooser.
    panel->getTargetChooser().setSelectedId (4, juce::sendNotificationSync);
    image = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_TRUE (panel->getDialogueChooserArea().isEmpty());
}

TEST_F (LoudnessPanelTest, FloatingChangesOnlyTheButton)
{
    int clicks = 0;
    panel->onFloatClicked = [&] { ++clicks; };
    panel->getFloatButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (clicks, 1);
    // The click alone reaches the callback and leaves the button as it was; the tooltip changes
    // only with setFloating().
    EXPECT_EQ (panel->getFloatButton().getTooltip(), "Float in its own window (drag it to another monitor)");
    panel->setFloating (true);
    EXPECT_EQ (panel->getFloatButton().getTooltip(), "Dock back into the Mixer");
}

TEST_F (LoudnessPanelTest, PicturesOfBothLayouts)
{
    panel->getTargetChooser().setSelectedId (3, juce::sendNotificationSync);
    // An amplitude of 0.2 reads about -14 LUFS, well above both targets pictured here.
    feed (master().meter, 8.0, 0.2f);
    for (int i = 0; i < 10; ++i)
        panel->tick();
    snapshot ("loudness-panel-wide");

    panel->setSize (340, 640);
    panel->tick();
    snapshot ("loudness-panel-narrow");

    panel->getTargetChooser().setSelectedId (4, juce::sendNotificationSync);
    panel->setSize (760, 520);
    panel->tick();
    snapshot ("loudness-panel-ungated");

    // Each picture was written, and the wide one shows the judged value in the
    // "too loud" red of a -14 LUFS master against the -24 LKFS target.
    for (auto* name : { "loudness-panel-wide", "loudness-panel-narrow", "loudness-panel-ungated" })
        EXPECT_GT (juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (juce::String (name) + ".png").getSize(), 2000) << name;
    // The panel is back at 760 by 520 with the ungated target (id 4), so this repeats the last
    // picture rather than the first.
    const auto picture = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    int red = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            red += (c.getRed() > 200 && c.getGreen() < 110 && c.getBlue() < 100) ? 1 : 0;
        }
    EXPECT_GT (red, 300) << "the judged value is drawn in the too-loud colour";
}
