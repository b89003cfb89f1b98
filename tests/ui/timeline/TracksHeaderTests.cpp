// The Tracks panel's start from the settings (magnet, ripple, header width)
// and the rectangles of its lane headers: name wrapping, the input row, the
// IO box, the insert fader, the add-lane button.

#include "TracksTesting.h"

#include "ui/kit/Theme.h"

TEST_F (TracksTest, TheMagnetAndRippleStartAsTheSettingsSay)
{
    struct Case { int magnetStart; bool magnet; int rippleStart; int ripple; bool magnetOn; int mode; };
    const Case cases[] = {
        { 0, true, 1, 0, false, 0 },        // the magnet is restored only when asked to
        { 1, true, 1, 1, true, 1 },
        { 1, false, 0, 2, false, 0 },       // ripple starts Off and says so
        { 0, false, 1, 7, false, 2 },       // out of range: the nearest mode
        { 0, false, 1, -3, false, 0 },
    };
    for (const auto& c : cases)
    {
        store.set ("tracks.magnetStart", c.magnetStart);
        store.set ("tracks.magnet", c.magnet);
        store.set ("tracks.rippleStart", c.rippleStart);
        store.set ("tracks.ripple", c.ripple);
        TracksPanel p (*session);
        EXPECT_EQ (p.isMagnetOn(), c.magnetOn) << c.magnetStart << " " << c.magnet;
        EXPECT_EQ (p.getRippleMode(), c.mode) << c.rippleStart << " " << c.ripple;
        EXPECT_EQ (settings::getInt ("tracks.ripple", -1), c.mode);
        EXPECT_EQ (p.getRippleButton().getToggleState(), c.mode != 0);
        EXPECT_EQ (p.getTool(), 1);
        EXPECT_TRUE (p.getToolButton (1).getToggleState());
    }
    store.set ("tracks.headerWidth", 1000);
    EXPECT_EQ (TracksPanel (*session).getHeaderWidth(), 560);
    store.set ("tracks.headerWidth", 100);
    EXPECT_EQ (TracksPanel (*session).getHeaderWidth(), 150);
}

TEST_F (TracksTest, ASettingsStoreThatIsMissingGivesTheDefaults)
{
    settings::appSettings = nullptr;
    TracksPanel p (*session);
    EXPECT_EQ (p.getHeaderWidth(), 196);
    EXPECT_FALSE (p.isMagnetOn());
    EXPECT_EQ (p.getRippleMode(), 0);
    settings::appSettings = store.store.get();
}

TEST_F (TracksTest, NamesWrapAtBreaksAndEndInAnEllipsisWhenTheyDoNotFit)
{
    const auto font = Theme::font (13.0f);
    const float w = font.getStringWidthFloat ("Bass guitar") + 1.0f;
    struct Case { juce::String name; int maxLines; juce::StringArray lines; };
    const Case cases[] = {
        { "Bass", 3, { "Bass" } },
        // The longest prefix that fits is "Bass guitar"; the break goes after
        // its last blank, underscore, hyphen or full stop.
        { "Bass guitar left", 3, { "Bass", "guitar left" } },
        { "Bass_guitar_left", 3, { "Bass_", "guitar_left" } },
        { "Bass-gu.itar left", 3, { "Bass-gu.", "itar left" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TracksPanel::wrapName (c.name, font, w, c.maxLines).joinIntoString ("|"), c.lines.joinIntoString ("|")) << c.name;

    // A word longer than the width breaks inside the word.
    const auto word = TracksPanel::wrapName ("Abcdefghijklmnopqrstuvwxyz", font, w, 4);
    ASSERT_GE (word.size(), 2);
    for (const auto& line : word)
        EXPECT_LE (font.getStringWidthFloat (line), w);
    EXPECT_EQ (word.joinIntoString (""), "Abcdefghijklmnopqrstuvwxyz");

    // The last allowed line ends in "..." when the rest does not fit.
    const auto cut = TracksPanel::wrapName ("Bass guitar with a very long name", font, w, 2);
    ASSERT_EQ (cut.size(), 2);
    EXPECT_TRUE (cut[1].endsWith ("...")) << cut[1];
    EXPECT_LE (font.getStringWidthFloat (cut[1]), w);
}

TEST_F (TracksTest, TallLanesShowMoreNameLinesAndAnInputRowFromFiftyPixels)
{
    auto& lanes = session->editModel().lanes;
    lanes[0].name = "A name long enough to wrap over several lines in the column";
    struct Case { int height; int maxLines; };
    const Case cases[] = { { 54, 1 }, { 79, 1 }, { 80, 2 }, { 120, 4 }, { 300, 4 } };
    for (const auto& c : cases)
    {
        lanes[0].height = c.height;
        EXPECT_EQ (panel->getLaneNameLineCount (0), c.maxLines) << c.height;
        EXPECT_EQ (panel->getLaneNameBounds (0).getHeight(), 17 * c.maxLines + 1);
        EXPECT_EQ (panel->getLaneInputBounds (0).getY(), panel->getLaneTop (0) + 13 + 17 * c.maxLines);
    }
}

TEST_F (TracksTest, LanesStackUnderTheRulerByTheirHeightsAndLanesPastTheEndCountFiftyFourPixels)
{
    auto& lanes = session->editModel().lanes;
    ASSERT_EQ (lanes.size(), 3u);
    lanes[0].height = 60;
    lanes[1].height = 100;
    EXPECT_EQ (panel->getLaneTop (0), 80);
    EXPECT_EQ (panel->getLaneTop (-3), 80);
    EXPECT_EQ (panel->getLaneTop (2), 80 + 160);
    EXPECT_EQ (panel->getLaneTop (5), 80 + 160 + 54 + 2 * 54);
    EXPECT_EQ (panel->getLaneHeight (7), 54);
}

TEST_F (TracksTest, HeaderButtonsSitFromTheColumnsRightEdge)
{
    auto& model = session->editModel();
    EXPECT_EQ (panel->getLaneButtonBounds (0, 0), juce::Rectangle<int> (166, 90, 20, 20));     // record arm
    EXPECT_EQ (panel->getLaneButtonBounds (0, 1).getX(), 196 - 54);                           // solo
    EXPECT_EQ (panel->getLaneButtonBounds (1, 2), juce::Rectangle<int> (196 - 78, 144, 20, 20)); // mute, second lane
    EXPECT_EQ (panel->getLaneButtonBounds (0, 3), juce::Rectangle<int> (196 - 106, 90, 24, 20)); // insert
    EXPECT_EQ (panel->getAddLaneButtonBounds(), juce::Rectangle<int> (98 - 14, 80 + 3 * 54 + 10, 28, 28));

    // The IO box: 26 wide for a stereo lane, 36 otherwise; left of mute, or
    // right after a short name.
    model.lanes[0].name = "A";
    const int nameEnd = 32 + (int) std::ceil (Theme::font (13.0f).getStringWidthFloat ("A"));
    EXPECT_EQ (panel->getLaneIoBounds (0), juce::Rectangle<int> (nameEnd, 87, 26, 16));
    model.lanes[0].channels = 1;
    model.lanes[0].name = "A name far too long to leave room";
    EXPECT_EQ (panel->getLaneIoBounds (0), juce::Rectangle<int> (196 - 78 - 8 - 36, 87, 36, 16));

    // The insert fader and FX button only while lanes feed the mixer, on a lane with an insert.
    EXPECT_TRUE (panel->getLaneInsertFaderBounds (0).isEmpty());
    model.routeToMixer = true;
    model.lanes[0].mixer = 1;
    panel->setHeaderWidth (300);
    const auto fader = panel->getLaneInsertFaderBounds (0);
    EXPECT_EQ (fader.getWidth(), juce::roundToInt ((300 - 34) * 0.5));
    EXPECT_EQ (fader.getRight(), 300 - 10);
    EXPECT_EQ (panel->getLaneInputBounds (0).getRight(), fader.getX() - 6);
    EXPECT_FALSE (panel->getLaneFxButtonBounds (0).isEmpty());
    EXPECT_TRUE (panel->getLaneFxButtonBounds (1).isEmpty());
    model.lanes[0].height = 49;
    EXPECT_TRUE (panel->getLaneInsertFaderBounds (0).isEmpty());
}
