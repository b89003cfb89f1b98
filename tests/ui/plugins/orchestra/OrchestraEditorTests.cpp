// The orchestra editor over the small library of the plug-in's tests: its
// layout, chips and knobs, status line, the stage picture's clicks (driven
// through the component's mouse handling), its ripples, and a snapshot in
// <build>/snapshots/.

#include "ui/plugins/orchestra/OrchestraEditor.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "tests/builtin/instruments/orchestra/OrchestraTesting.h"

#include <gtest/gtest.h>

using namespace orchtest;

namespace
{
// Builds a fresh plug-in and editor for each test. Left to themselves the members would be
// destroyed in reverse order, the look first while it is still JUCE's default, so TearDown lets go
// of them by hand.
struct OrchestraEditorFixture : OrchestraFixture
{
    juce::ReferenceCountedObjectPtr<Plugin> plugin;
    std::unique_ptr<OrchestraEditor> editor;
    Theme::LookAndFeel look;

    void SetUp() override
    {
        OrchestraFixture::SetUp();
        // Set before the editor is built, so that whatever its components ask of the default look
        // while being constructed comes from the theme.
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        plugin = make();
        // Runs again for every test in the same process, so install() has to bear being called
        // repeatedly.
        OrchestraEditor::install();
        auto made = plugin->createEditor();
        // The cast takes ownership over to the concrete type, whose accessors the tests need.
        // Another editor type gives null, and the fatal assertion then keeps the test body from
        // running.
        editor.reset (dynamic_cast<OrchestraEditor*> (made.release()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor goes before the plug-in it was made from, and the default look is withdrawn
        // last, while the member it points to still exists.
        editor = nullptr;
        plugin = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The press and the current position are the same point, so only the dragged flag tells a drag
    // from a click. No buttons or modifier keys are set.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, now, p.toFloat(), now, 1, dragged);
    }

    void save (juce::Component& c, const char* name)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto folder = juce::File (TOLVA_SNAPSHOT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (juce::String (name) + ".png");
        // A FileOutputStream appends to an existing file, so without this a second run would write
        // its PNG behind the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};
} // namespace

TEST_F (OrchestraEditorFixture, LayoutChipsKnobsAndStatus)
{
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 800);
    EXPECT_EQ (editor->getRoom().getBounds(), juce::Rectangle<int> (16, 56, 1168, 452));
    EXPECT_EQ (editor->getModWheelChip().getX(), 996);
    EXPECT_EQ (editor->getVelocityChip().getX(), 1098);
    EXPECT_EQ (editor->getOverlapChip().getX(), 772);
    EXPECT_EQ (editor->getKeyboard().getBounds(), juce::Rectangle<int> (16, 686, 1168, 100));

    // Keys outside every range of the articulation (36..72 here) are dimmed.
    auto& keys = editor->getKeyboard();
    const auto keyImage = keys.createComponentSnapshot (keys.getLocalBounds(), true, 1.0f);
    const auto keyBrightness = [&] (int note)
    {
        // The middle of the key. The notes compared below (24, 48, 72 and 74) are all white keys,
        // so a difference in brightness comes from the dimming and not from the key's colour.
        const auto x = juce::roundToInt (keys.getKeyStartPosition (note) + keys.getKeyWidth() / 2.0f);
        return keyImage.getPixelAt (x, keys.getHeight() * 3 / 4).getBrightness();
    };
    EXPECT_GT (keyBrightness (48), keyBrightness (24) + 0.3f);
    // 72 is the last note in range and 74 the next white key above it, which pins the upper edge
    // of the dimming.
    EXPECT_GT (keyBrightness (72), keyBrightness (74) + 0.3f);

    ASSERT_EQ (editor->getNumChips(), 2);
    EXPECT_EQ (editor->getChip (0)->getX(), 166);
    EXPECT_EQ (editor->getChip (1)->getButtonText(), "Pizzicato");
    // One past the last chip gives null, not an access out of bounds.
    EXPECT_EQ (editor->getChip (2), nullptr);
    for (int row : { 0, 1, 4, 10 })
        EXPECT_EQ (editor->findKnob (row), nullptr) << row;
    ASSERT_NE (editor->findKnob (Plugin::attackIndex), nullptr);
    editor->findKnob (Plugin::attackIndex)->setValue (200.0);
    // The parameter is read in the knob's own units, not as 0 to 1; the tolerance leaves room for
    // rounding on the way through the slider.
    EXPECT_NEAR (plugin->getParameterValue (Plugin::attackIndex), 200.0f, 0.5f);

    // Calling onClick directly skips the button's own click handling, so JUCE toggles nothing
    // here: the lit chip has to come from the editor's code.
    editor->getChip (1)->onClick();
    editor->tick();
    EXPECT_EQ (plugin->getArticulation(), 1);
    EXPECT_TRUE (editor->getChip (1)->getToggleState());
    EXPECT_FALSE (editor->getChip (0)->getToggleState());
    EXPECT_EQ (editor->getStatusText(), "Strings ready");

    editor->getVelocityChip().onClick();
    editor->getOverlapChip().onClick();
    editor->tick();
    EXPECT_EQ (plugin->getParameterValue (Plugin::dynamicsByIndex), 1.0f);
    EXPECT_EQ (plugin->getParameterValue (Plugin::overlapIndex), 0.0f);
    EXPECT_TRUE (editor->getVelocityChip().getToggleState());
    EXPECT_FALSE (editor->getOverlapChip().getToggleState());
}

TEST_F (OrchestraEditorFixture, ClicksOnThePictureSelectSections)
{
    auto& room = editor->getRoom();
    // Any value but 0 will do: it makes the reset to 0 that comes with a new section visible.
    plugin->setParameter (Plugin::articulationIndex, 1.0f);

    // Each section differs from the one before it. A click on the selected section leaves the
    // articulation alone, so a repeated entry would fail the check for 0.
    for (int section : { 1, 4, 3, 2, 0 })
    {
        SCOPED_TRACE (section);
        const auto centre = room.getSectionCentre (section);
        // The origin counts as "no centre"; clicking there would prove nothing about the section.
        ASSERT_NE (centre, juce::Point<int>());
        EXPECT_EQ (room.findSectionAt (centre.toFloat()), section);
        room.mouseUp (mouseAt (room, centre));
        EXPECT_EQ (plugin->getSectionIndex(), section);
        EXPECT_EQ (plugin->getParameterValue (Plugin::articulationIndex), 0.0f);
        // Undoes the reset, so that the next pass can see it happen again.
        plugin->setParameter (Plugin::articulationIndex, 1.0f);
    }

    // Brass has two articulations in this library: two chips, named from them.
    room.mouseUp (mouseAt (room, room.getSectionCentre (1)));
    // No tick() lies between the click and this check, so the new chips must be there without one.
    ASSERT_EQ (editor->getNumChips(), 2);
    EXPECT_EQ (editor->getChip (0)->getButtonText(), "Section");
    EXPECT_EQ (editor->getChip (1)->getButtonText(), "Long");
    EXPECT_EQ (editor->getChip (2), nullptr);

    // A drag selects nothing; nor does a click on the selected section change a value.
    room.mouseUp (mouseAt (room, room.getSectionCentre (2), true));
    EXPECT_EQ (plugin->getSectionIndex(), 1);
    plugin->setParameter (Plugin::articulationIndex, 1.0f);
    room.mouseUp (mouseAt (room, room.getSectionCentre (1)));
    EXPECT_EQ (plugin->getParameterValue (Plugin::articulationIndex), 1.0f);

    // Hovering half-lights a section.
    room.mouseMove (mouseAt (room, room.getSectionCentre (0)));
    EXPECT_EQ (room.getHoveredSection(), 0);
    room.mouseExit (mouseAt (room, { 0, 0 }));
    // -1 stands for no section under the mouse.
    EXPECT_EQ (room.getHoveredSection(), -1);
}

TEST_F (OrchestraEditorFixture, NotesSendRipplesThatFadeAndTheSnapshotShowsTheStage)
{
    EXPECT_EQ (editor->getRoom().getNumRipples(), 0);
    // The note is only queued here; the play() after it runs the audio that takes it up, and the
    // editor is asked for ripples after its next tick().
    plugin->queueNote (60, true, 0.9f);
    play (*plugin, 0.1, {});
    editor->tick();
    EXPECT_GE (editor->getRoom().getNumRipples(), 1);
    editor->tick();
    EXPECT_GT (editor->getMeterLevel (0), 0.0f);
    save (*editor, "orchestra-editor");

    // 150 steps are the most the ripples get to die away. The picture compared below is taken
    // afterwards, so their light can't add to either section's brightness.
    for (int i = 0; i < 150; ++i)
        editor->tickRoom();
    EXPECT_EQ (editor->getRoom().getNumRipples(), 0);

    // The picture lights the selected section's players: its area is brighter
    // than another section's.
    const auto image = editor->getRoom().createComponentSnapshot (editor->getRoom().getLocalBounds(), true, 1.0f);
    const auto brightnessNear = [&] (juce::Point<int> c)
    {
        double sum = 0.0;
        // Sums a square of 40 by 40 pixels. Coordinates beyond the picture are clamped to its
        // edge, so both squares add up 1600 values even when a centre lies close to the border.
        for (int y = c.y - 20; y < c.y + 20; ++y)
            for (int x = c.x - 20; x < c.x + 20; ++x)
                sum += image.getPixelAt (juce::jlimit (0, image.getWidth() - 1, x), juce::jlimit (0, image.getHeight() - 1, y)).getBrightness();
        return sum;
    };
    EXPECT_GT (brightnessNear (editor->getRoom().getSectionCentre (0)), brightnessNear (editor->getRoom().getSectionCentre (2)) * 1.2);
}

// With dynamics by velocity the note log holds the velocity a note started
// with (velocity / 127, one instrument alone): a click near a key's bottom is
// 0.7 of full, MIDI 89 (0.8 would give 102 and a louder layer).
TEST_F (OrchestraEditorFixture, AClickAtAKeysBottomPlaysAtSevenTenthsVelocity)
{
    editor->getVelocityChip().onClick();
    editor->tick();
    ASSERT_EQ (plugin->getParameterValue (Plugin::dynamicsByIndex), 1.0f);

    // A key finds the note under the mouse only on screen (its hit test asks the window).
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& keys = editor->getKeyboard();
    const int note = 60;
    // Half a key in from its left edge, on the last pixel row still inside the keyboard.
    const juce::Point<int> bottom (juce::roundToInt (keys.getKeyStartPosition (note) + keys.getKeyWidth() / 2.0f),
                                   keys.getHeight() - 1);
    // Taken before the click, this is also the index of the first event the click adds, which is
    // the one read at the end.
    const auto count = plugin->getNoteEventCount();
    keys.mouseDown (mouseAt (keys, bottom));
    // Audio has to run between press and release, so that the note has started before its end
    // arrives.
    play (*plugin, 0.1, {});
    keys.mouseUp (mouseAt (keys, bottom));
    play (*plugin, 0.1, {});

    // Done before the assertions, since a fatal one returns at once and would leave the window on
    // the desktop.
    editor->removeFromDesktop();

    ASSERT_GT (plugin->getNoteEventCount(), count);
    EXPECT_NEAR (plugin->getNoteEvent (count).intensity * 127.0f, 89.0f, 1.5f);
}

TEST_F (OrchestraEditorFixture, TheDynamicsKnobShowsTheModWheelWhileItLeads)
{
    auto* dynamics = editor->findKnob (Plugin::dynamicsIndex);
    ASSERT_NE (dynamics, nullptr);
    editor->tick();
    EXPECT_FALSE (dynamics->followsModWheel());

    // Controller 1 is the mod wheel; 64 puts it about halfway.
    play (*plugin, 0.05, { { 0.0, cc (1, 64) } });
    editor->tick();
    EXPECT_TRUE (dynamics->followsModWheel());
    EXPECT_NEAR (dynamics->getSlider().getValue(), plugin->getDynamicsValue(), 1e-3);
    // Keeps the check above meaningful: were both values equal, a knob still showing its parameter
    // would pass it too.
    EXPECT_NE (plugin->getDynamicsValue(), plugin->getParameterValue (Plugin::dynamicsIndex));

    // Moving the knob gives the dynamics back to the parameter.
    dynamics->setValue (30.0);
    // Runs audio with the changed parameter before the editor looks again.
    play (*plugin, 0.02, {});
    editor->tick();
    EXPECT_FALSE (dynamics->followsModWheel());
    EXPECT_NEAR (dynamics->getSlider().getValue(), 30.0, 1e-3);
}
