// The row builder of the settings pages: what each kind of row stores under
// its key and shows of a stored value, how tall rows are and where their
// controls go, and the segmented choice and switch themselves.

#include "tests/ui/settings/SettingsTesting.h"

using namespace settingstest;

namespace
{
// The store is declared before the form, so it is destroyed after it and the rows keep a store for
// as long as they live. Google Test builds a new fixture for each test, so no stored value carries
// over.
struct FormTest : ::testing::Test
{
    kittest::ScopedSettings store;
    Form form;
    FormTest() { form.setSize (700, 600); }
};
} // namespace

TEST_F (FormTest, AChoiceStoresTheValueOfItsSegmentAndShowsTheNearestStoredValue)
{
    int changed = 0;
    // The labels and the values run in parallel: picking segment 2 stores 32, not 2. The 24 that
    // follows is the default, given as a value rather than an index, and 330 is the control's
    // width.
    auto& bits = form.choice ("Bit depth", "hint", "record.bitDepth", { "16-bit", "24-bit", "32-bit float" }, { 16, 24, 32 },
                              24, 330, [&] { ++changed; });
    auto& ratio = form.choice ("Ratio", {}, "x.ratio", { "a", "b" }, { 0.45, 0.32 }, 0.45, 200);
    form.refreshAll();
    EXPECT_EQ (bits.getSelected(), 1); // the default
    // The control ends 24 from the right edge, so x is 346. It is 30 tall and centred in a 56 tall
    // row that starts 8 down, so y is 21.
    EXPECT_EQ (bits.getBounds(), juce::Rectangle<int> (700 - 330 - 24, 8 + (56 - 30) / 2, 330, 30));

    pickSegment (bits, 2);
    EXPECT_EQ (stored ("record.bitDepth"), "32");
    EXPECT_EQ (changed, 1);
    pickSegment (bits, 2); // the same segment again changes nothing
    EXPECT_EQ (changed, 1);

    pickSegment (ratio, 1);
    EXPECT_DOUBLE_EQ (settings::getDouble ("x.ratio", 0), 0.32);
    EXPECT_TRUE (stored ("x.ratio").containsChar ('.'));

    // Stored values that are no item's: the nearest, the earlier on a tie.
    for (const auto& [value, expected] : { std::pair { 20, 0 }, std::pair { 30, 2 }, std::pair { 100, 2 }, std::pair { -5, 0 } })
    {
        // 20 lies 4 from both 16 and 24, so the earlier segment wins. 30 is 2 from 32 but 6 from
        // 24, and 100 and -5 end on the last and first segments.
        store.set ("record.bitDepth", value);
        form.refreshAll();
        EXPECT_EQ (bits.getSelected(), expected) << value;
    }
    // Stored numbers are written through at once (by the store's writer thread).
    ASSERT_TRUE (store.store->waitForBackgroundWrites());
    // The file is read directly, hence the wait above. The bit depth holds -5 after the loop, so
    // the 32 left to find is the one in the ratio's 0.32.
    EXPECT_TRUE (store.folder.getChildFile ("Settings.xml").loadFileAsString().contains ("32"));
}

TEST_F (FormTest, NumbersStoreIntegersForWholeStepsAndRealsForFineOnes)
{
    // The numbers are the lowest value, the highest, the default and the step. A step of 1 makes
    // the row store "13" without a decimal point, while the 0.1 of the next row stores a real.
    auto& fade = form.number ("Fade in", "Its length", "edit.fadeInMs", 0, 5000, 0, 1, [] (double v) { return juce::String (v) + " ms"; });
    auto& offset = form.number ("Offset", {}, "record.offsetMs", -200, 200, 0, 0.1, {});
    form.refreshAll();

    fade.setValue (12.6, true);
    EXPECT_EQ (stored ("edit.fadeInMs"), "13");
    offset.setValue (2.25, true);
    EXPECT_FALSE (stored ("record.offsetMs").isEmpty());
    // 2.25 lies halfway between two steps and ends on 2.3. The small tolerance is there because
    // tenths have no exact binary form.
    EXPECT_NEAR (settings::getDouble ("record.offsetMs", 0), 2.3, 1e-9);
    EXPECT_TRUE (stored ("record.offsetMs").containsChar ('.'));

    store.set ("edit.fadeInMs", 9000);
    form.refreshAll();
    EXPECT_DOUBLE_EQ (fade.getValue(), 5000.0); // the box keeps its range
}

TEST_F (FormTest, ASwitchStoresABooleanAndAButtonRunsItsClick)
{
    // The switch adds 1 and the button adds 10, so the sum tells which callback ran: 1, then 11.
    int clicks = 0;
    auto& sw = form.toggle ("Reduce animations", "hint", "ui.reduceMotion", false, [&] { ++clicks; });
    auto& button = form.button ("Clear", "hint", "Clear now", 120, [&] { clicks += 10; });
    form.refreshAll();
    EXPECT_FALSE (sw.getToggleState());

    clickButton (sw);
    EXPECT_TRUE (sw.getToggleState());
    EXPECT_TRUE (settings::getBool ("ui.reduceMotion", false));
    EXPECT_EQ (clicks, 1);
    clickButton (button);
    EXPECT_EQ (clicks, 11);
    EXPECT_EQ (button.getWidth(), 120);
    EXPECT_EQ (button.getHeight(), 28);
}

TEST_F (FormTest, WithoutAStoreRowsShowTheirDefaultsAndStillTellTheirPage)
{
    settings::appSettings = nullptr;
    int changed = 0;
    // With an empty value list the segment's index is its value, so the default 2 selects "Fast".
    auto& seg = form.choice ("Meter fall", {}, "meter.fall", { "Slow", "Medium", "Fast" }, {}, 2, 300, [&] { ++changed; });
    form.refreshAll();
    EXPECT_EQ (seg.getSelected(), 2);
    pickSegment (seg, 0);
    EXPECT_EQ (changed, 1);
    // The store comes back only to show that the click made without it left nothing under the key.
    settings::appSettings = store.store.get();
    EXPECT_TRUE (stored ("meter.fall").isEmpty());
}

TEST_F (FormTest, RowHeightsAddUpAsTheLayoutUsesThem)
{
    form.section ("Heading", "with a hint");
    form.toggle ("Switch", "with a hint", "a.b", false);
    form.note ([] { return juce::String ("a note"); });
    // Top margin 8, a heading with a hint 64, a row with a hint 56, a note 24 and bottom margin 16
    // make 168.
    EXPECT_EQ (form.getWantedHeight(), 8 + 64 + 56 + 24 + 16);

    Form other;
    other.section ("Plain", {});
    other.choice ("No hint", {}, "c.d", { "x" }, {}, 0, 100);
    juce::Label wide;
    // Width 0 stretches the control across the row, under its label, and the row grows to the
    // control's 40 plus 38.
    other.addRow ("Across", {}, &wide, 0, 40, {});
    other.addRow ("Only a label", {}, nullptr, 100, 30, {});
    EXPECT_EQ (other.getWantedHeight(), 8 + 46 + 42 + (40 + 38) + 42 + 16);
    other.setSize (500, 400);
    EXPECT_EQ (wide.getBounds(), juce::Rectangle<int> (24, 8 + 46 + 42 + 26, 500 - 48, 40));
}

TEST (SettingsControls, TheHighlightAndThumbGlideAndJumpWithMotionOff)
{
    kittest::ScopedSettings store;
    kittest::HandDrivenClock clock;
    Segmented seg;
    seg.setSize (300, 30);
    seg.setItems ({ "a", "b", "c" }, 0);
    (void) picture (seg);
    int told = -1;
    seg.onChange = [&] (int i) { told = i; };
    pickSegment (seg, 2);
    EXPECT_EQ (told, 2);
    (void) picture (seg);
    // Three ticks leave the highlight strictly between segments 0 and 2, which proves that it
    // glides. The 120 ticks after them bring it to rest.
    clock.ticks (3);
    (void) picture (seg);
    EXPECT_GT (seg.getHighlightPosition(), 0.0f);
    EXPECT_LT (seg.getHighlightPosition(), 2.0f);
    clock.ticks (120);
    EXPECT_NEAR (seg.getHighlightPosition(), 2.0f, 0.01f);

    store.set ("ui.reduceMotion", true);
    seg.setItems ({ "a", "b", "c" }, 0);
    (void) picture (seg);
    EXPECT_FLOAT_EQ (seg.getHighlightPosition(), 0.0f);

    Switch sw;
    sw.setSize (40, 30);
    (void) picture (sw);
    sw.setToggleState (true, juce::dontSendNotification);
    (void) picture (sw);
    EXPECT_FLOAT_EQ (sw.getThumbPosition(), 1.0f); // motion off: at once
}
