// The pad sampler's editor over sounds of the test's own: its layout, the
// selected pad and bank with the setting that remembers them, a library row
// dragged onto a pad, files dropped from the system, the waveform's marks,
// the panel's knobs, chips and menus' results, the library's categories and
// search, and pictures in <build>/snapshots/.

#include "ui/plugins/pads/PadsEditor.h"
#include "settings/Settings.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "tests/builtin/instruments/pads/PadsTesting.h"
#include "tests/ui/GestureCounting.h"
#include "tests/ui/kit/KitTesting.h"
#include "tests/ui/kit/TreeDragTesting.h"

#include <gtest/gtest.h>

using namespace padstest;

namespace
{
// A pads plug-in and its editor over a settings file and a sound library of the test's own. SetUp
// leaves the editor unopened, because some tests must store a setting before it is built.
struct PadsEditorFixture : PadsFixture
{
    // The global appSettings points here without owning it, so TearDown clears that pointer before
    // it frees the store.
    std::unique_ptr<settings::SettingsFile> store;
    juce::ReferenceCountedObjectPtr<Plugin> plugin;
    std::unique_ptr<PadsEditor> editor;
    Theme::LookAndFeel look;

    void SetUp() override
    {
        // The base goes first, since the folders used below come from it.
        PadsFixture::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        store = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), 2000);
        settings::appSettings = store.get();
        // The library panel starts in this folder, so it has to be stored before open().
        settings::set ("sampler.library", kitFolder.getFullPathName());

        // A small library: two categories and a loose sound.
        wav ("Tolva KIT/Kicks/Kick Round.wav", ramp (24000));
        // This one lies a folder deeper than the other kicks, so finding three sounds under Kicks
        // shows that a category takes in its subfolders.
        wav ("Tolva KIT/Kicks/Deep/Kick 808 Long.wav", level (0.4f, 48000, 0.3));
        // The click test works out its expected sample from this level of 0.6.
        wav ("Tolva KIT/Kicks/Kick Short.wav", level (0.6f, 48000, 0.1));
        wav ("Tolva KIT/Snares/Snare Tight.wav", samplertest::tone (200.0, 48000, 0.4));
        wav ("Tolva KIT/Snares/Snare Wide.wav", samplertest::tone (180.0, 48000, 0.4));
        wav ("Tolva KIT/Loose Clap.wav", samplertest::tone (900.0, 48000, 0.2));
        // A file that is no sound and a folder without sounds: neither may appear among the listed
        // files or the categories.
        kitFolder.getChildFile ("Snares/readme.txt").replaceWithText ("not a sound");
        kitFolder.getChildFile ("Empty").createDirectory();
    }

    // Builds a new plug-in on each call. Tests that call it in a loop drop the editor first, so
    // that it goes before the plug-in being replaced.
    void open()
    {
        plugin = make();
        PadsEditor::install();
        auto made = plugin->createEditor();
        editor.reset (dynamic_cast<PadsEditor*> (made.release()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor goes before the plug-in, and the settings stay reachable until both are gone.
        editor = nullptr;
        plugin = nullptr;
        settings::appSettings = nullptr;
        store = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        PadsFixture::TearDown();
    }

    // Waits up to 20 seconds for background loads and then ticks, so that plug-in and editor both
    // show the result. A value set directly on the plug-in needs only the tick.
    void settle()
    {
        ASSERT_TRUE (plugin->waitForLoads (20000));
        editor->tick();
    }

    juce::Image snapshot (const char* name)
    {
        editor->tick();
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto dir = juce::File (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        const auto file = dir.getChildFile (juce::String (name) + ".png");
        // FileOutputStream would append to an existing file, so the earlier picture is removed
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }

    // The position given is also the press position, and the event is marked as not dragged. Knob
    // drags, which need a distance from the press, use kittest::mouse instead.
    static juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, clicks, false);
    }

    // Finds the first shown file with this name, without its extension, or gives -1. The row holds
    // only as long as the category and search stay the same.
    int rowOf (const juce::String& name)
    {
        const auto files = editor->getLibrary().getShownFiles();
        for (int i = 0; i < files.size(); ++i)
            if (juce::File (files[i]).getFileNameWithoutExtension() == name)
                return i;
        return -1;
    }
};
} // namespace

TEST_F (PadsEditorFixture, LayoutAtItsFixedSize)
{
    open();
    EXPECT_EQ (editor->getWidth(), 1240);
    EXPECT_EQ (editor->getHeight(), 690);
    EXPECT_EQ (editor->getKitButton().getBounds(), juce::Rectangle<int> (226, 9, 300, 34));
    EXPECT_EQ (editor->getGlobalKnob (0).getBounds(), juce::Rectangle<int> (832, 0, 122, 52));
    // The global knobs stand side by side, each 122 wide: 832 + 122 = 954 and 954 + 122 = 1076.
    EXPECT_EQ (editor->getGlobalKnob (1).getX(), 954);
    EXPECT_EQ (editor->getGlobalKnob (2).getX(), 1076);
    // The three columns stand 14 px apart: the library ends at 304 and the pads start at 318, the
    // pads end at 856 and the panel starts at 870. The panel ends at 1226, which leaves 14 to the
    // edge at 1240.
    EXPECT_EQ (editor->getLibrary().getBounds(), juce::Rectangle<int> (14, 64, 290, 612));
    EXPECT_EQ (editor->getPads().getBounds(), juce::Rectangle<int> (318, 104, 538, 555));
    EXPECT_EQ (editor->getPadPanel().getBounds(), juce::Rectangle<int> (870, 64, 356, 612));
    EXPECT_EQ (editor->getPadPanel().findKnob (padPan)->getWidth(), 82);

    // Position 0 is bottom left, 15 top right; the gaps belong to no pad.
    auto& pads = editor->getPads();
    EXPECT_EQ (pads.padAt (pads.getPadArea (0).getCentre().toFloat()), 0);
    EXPECT_EQ (pads.padAt (pads.getPadArea (15).getCentre().toFloat()), 15);
    // Position 12 starts the top row, and y grows downwards, so the bottom row has the larger y.
    EXPECT_GT (pads.getPadArea (0).getY(), pads.getPadArea (12).getY());
    EXPECT_EQ (pads.padAt ({ (float) pads.getPadArea (0).getRight() + 6.0f, (float) pads.getPadArea (0).getCentreY() }), -1);
    snapshot ("pads-editor-empty");
}

TEST_F (PadsEditorFixture, TheStoredPadIsLimitedAndABankKeepsThePositionUntilAPadIsChosen)
{
    // Pads run from 0 to 63 in banks of 16. A stored 99 becomes 63 in bank 3, -5 becomes 0, and 21
    // stays as it is, in bank 1.
    for (auto [stored, pad] : { std::pair { 99, 63 }, { -5, 0 }, { 21, 21 } })
    {
        settings::set ("sampler.selectedPad", stored);
        open();
        EXPECT_EQ (editor->getSelectedPad(), pad) << stored;
        EXPECT_EQ (editor->getBank(), pad / 16) << stored;
        editor = nullptr;
    }

    settings::set ("sampler.selectedPad", 5);
    open();
    // The position within the bank is kept: 5 + 2 * 16 = 37. Only selectPad() writes the setting,
    // so it still holds 5 afterwards.
    editor->showBank (2);
    EXPECT_EQ (editor->getSelectedPad(), 37);
    EXPECT_EQ (settings::getInt ("sampler.selectedPad", -1), 5);
    // Choosing a pad also turns to its bank: 40 / 16 = 2, and 3 / 16 = 0 below.
    editor->selectPad (40);
    EXPECT_EQ (editor->getBank(), 2);
    editor->selectPad (3);
    EXPECT_EQ (editor->getBank(), 0);
    EXPECT_EQ (settings::getInt ("sampler.selectedPad", -1), 3);
}

TEST_F (PadsEditorFixture, TheLibraryListsCategoriesAndSearchesNamesOnly)
{
    open();
    auto& library = editor->getLibrary();
    EXPECT_EQ (library.getCurrentFolder(), kitFolder);
    // "All" leads, then come the folders that hold sounds, and last the library folder itself for
    // its loose ones. "Empty" has no sound and is left out.
    EXPECT_EQ (library.getCategoryNames(), juce::StringArray ({ "All", "Kicks", "Snares", "Tolva KIT" }));
    EXPECT_EQ (library.getShownFiles().size(), 6);

    library.setCategory (1);
    EXPECT_EQ (library.getShownFiles().size(), 3);

    // Back to "All", so that the search runs over the whole library.
    library.setCategory (0);
    // The box tells of a change asynchronously; the browser then searches.
    library.getSearchBox().setText ("kick 808", false);
    // No message loop runs here to deliver the box's change, so the search is applied by hand.
    library.applySearch();
    ASSERT_EQ (library.getShownFiles().size(), 1);
    EXPECT_TRUE (library.getShownFiles()[0].endsWith ("Kick 808 Long.wav"));

    // Three files lie in the folder Kicks, but their own names have "Kick" without the s, so a
    // search over paths would find three and one over names finds none.
    library.getSearchBox().setText ("kicks", false);    // a folder's name does not count
    library.applySearch();
    EXPECT_EQ (library.getShownFiles().size(), 0);
}

TEST_F (PadsEditorFixture, ALibraryRowDraggedOntoAPadGivesItTheSound)
{
    open();
    auto& library = editor->getLibrary();
    auto& pads = editor->getPads();
    const int row = rowOf ("Snare Tight");
    ASSERT_GE (row, 0);

    juce::SparseSet<int> rows;
    // The end of a range is exclusive, so this selects a single row.
    rows.addRange ({ row, row + 1 });
    const auto description = library.getDragSourceDescription (rows);
    EXPECT_TRUE (description.toString().startsWith ("tolva-file:"));

    const auto target = pads.getPadArea (6).getCentre();
    juce::DragAndDropTarget::SourceDetails details (description, &library.getList(), target);
    ASSERT_TRUE (pads.isInterestedInDragSource (details));

    // Over a gap the highlight goes; over the pad it comes back.
    pads.itemDragMove ({ description, &library.getList(), { pads.getPadArea (6).getRight() + 6, target.y } });
    EXPECT_EQ (pads.getDropPad(), -1);
    pads.itemDragMove (details);
    EXPECT_EQ (pads.getDropPad(), 6);

    // The drop ends the highlight and selects the pad at once; the sound itself is there only
    // after its load, hence settle() before the checks on it.
    pads.itemDropped (details);
    EXPECT_EQ (pads.getDropPad(), -1);
    EXPECT_EQ (editor->getSelectedPad(), 6);
    settle();
    EXPECT_EQ (plugin->getPadSoundName (6), "Snare Tight");
    EXPECT_EQ (plugin->getPadFile (6), kitFolder.getChildFile ("Snares/Snare Tight.wav"));
    EXPECT_NE (plugin->getPadSound (6), nullptr);

    // Something that is no sound file does not interest the grid.
    EXPECT_FALSE (pads.isInterestedInDragSource ({ "tolva-file:" + kitFolder.getChildFile ("Snares/readme.txt").getFullPathName(),
                                                   &library.getList(), target }));
    EXPECT_FALSE (pads.isInterestedInDragSource ({ "something else", &library.getList(), target }));

    // A double-click on a row gives it to the selected pad.
    library.assignToSelectedPad (rowOf ("Loose Clap"));
    settle();
    EXPECT_EQ (plugin->getPadSoundName (6), "Loose Clap");
    snapshot ("pads-editor-dropped");

    // The Browser's tree hands over its selected sound the same way.
    {
        kittest::TreeDrag drag (kitFolder.getChildFile ("Snares/Snare Tight.wav"));
        const auto onPad = drag.at (pads.getPadArea (7).getCentre());
        ASSERT_TRUE (pads.isInterestedInDragSource (onPad));
        pads.itemDropped (onPad);
        settle();
        EXPECT_EQ (plugin->getPadFile (7), kitFolder.getChildFile ("Snares/Snare Tight.wav"));
        // The tree's description is not enough by itself: here it comes with the library's list as
        // its source, which is not the tree, and the grid refuses it.
        EXPECT_FALSE (pads.isInterestedInDragSource ({ DraggedFile::browserTree, &library.getList(), target }));
    }
}

TEST_F (PadsEditorFixture, FilesDroppedFromTheSystemFillPadsFromThePositionAndSkipWhatIsNoSound)
{
    open();
    // Positions 0 to 15 now stand for pads 16 to 31.
    editor->showBank (1);
    auto& pads = editor->getPads();
    // The text file comes second, so that a skipped file which still used up a pad would push Kick
    // Short from position 14 to 15.
    const juce::StringArray files { kitFolder.getChildFile ("Kicks/Kick Round.wav").getFullPathName(),
                                    kitFolder.getChildFile ("Snares/readme.txt").getFullPathName(),
                                    kitFolder.getChildFile ("Kicks/Kick Short.wav").getFullPathName(),
                                    kitFolder.getChildFile ("Snares/Snare Wide.wav").getFullPathName(),
                                    kitFolder.getChildFile ("Loose Clap.wav").getFullPathName() };
    // One sound among the files is enough to interest the grid; a list with nothing but the text
    // file is not.
    EXPECT_TRUE (pads.isInterestedInFileDrag (files));
    EXPECT_FALSE (pads.isInterestedInFileDrag ({ files[1] }));

    const auto at = pads.getPadArea (13).getCentre();
    pads.fileDragMove (files, at.x, at.y);
    EXPECT_EQ (pads.getDropPad(), 13);
    pads.filesDropped (files, at.x, at.y);
    settle();

    EXPECT_EQ (editor->getSelectedPad(), 16 + 13);
    EXPECT_EQ (plugin->getPadSoundName (16 + 13), "Kick Round");
    EXPECT_EQ (plugin->getPadSoundName (16 + 14), "Kick Short");
    EXPECT_EQ (plugin->getPadSoundName (16 + 15), "Snare Wide");
    // Positions 13, 14 and 15 take three sounds. The fourth, Loose Clap, finds no position left in
    // the bank and does not run on into pad 32; position 12, before the drop, stays empty too.
    EXPECT_EQ (plugin->getPadFile (32), juce::File());
    EXPECT_EQ (plugin->getPadFile (16 + 12), juce::File());
}

TEST_F (PadsEditorFixture, TheWaveformMarksMoveStartAndEnd)
{
    open();
    give (*plugin, 0, kitFolder.getChildFile ("Kicks/Kick Round.wav"));
    editor->selectPad (0);
    plugin->setPadValue (0, padStart, 0.2f);
    plugin->setPadValue (0, padEnd, 0.6f);
    settle();

    auto& wave = editor->getPadPanel().getWave();
    // The waveform has a margin of 6 px on each side, and u is the width between them. A fraction
    // f of the sound lies at x = 6 + u * f.
    const float u = (float) wave.getWidth() - 12.0f;
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // Half way between the marks: the start mark takes it and jumps there.
    const float middle = u * 0.4f + 6.0f;
    // 0.4 is equally far from the marks at 0.2 and 0.6, and the tie goes to the start.
    wave.mouseDown (event (wave, { middle, 50.0f }, left));
    EXPECT_EQ (wave.getDraggedMark(), (int) padStart);
    EXPECT_NEAR (plugin->getPadValue (0, padStart), 0.4f, 1e-4f);

    // Nearer the end mark: it moves the end; left of x = 6 it goes to 0.
    wave.mouseDown (event (wave, { u * 0.7f + 6.0f, 50.0f }, left));
    EXPECT_EQ (wave.getDraggedMark(), (int) padEnd);
    // x = 2 lies in the left margin, so the fraction would be negative and is limited to 0. The
    // end passes the start on its way, and the start stays at 0.4.
    wave.mouseDrag (event (wave, { 2.0f, 50.0f }, left));
    EXPECT_FLOAT_EQ (plugin->getPadValue (0, padEnd), 0.0f);
    EXPECT_NEAR (plugin->getPadValue (0, padStart), 0.4f, 1e-4f);
    snapshot ("pads-editor-marks");

    // A double-click gives the pad its whole sound back: start 0 and end 1.
    wave.mouseDoubleClick (event (wave, { 50.0f, 50.0f }, left, 2));
    EXPECT_FLOAT_EQ (plugin->getPadValue (0, padStart), 0.0f);
    EXPECT_FLOAT_EQ (plugin->getPadValue (0, padEnd), 1.0f);
}

TEST_F (PadsEditorFixture, ThePanelWritesThePadAndFollowsItButNotUnderAHeldKnob)
{
    open();
    editor->selectPad (3);
    auto& panel = editor->getPadPanel();

    panel.setKnobValue (padTune, 4.4);
    EXPECT_FLOAT_EQ (plugin->getPadValue (3, padTune), 4.0f);      // whole semitones
    panel.setKnobValue (padVolume, -6.0);
    EXPECT_NEAR (plugin->getPadValue (3, padVolume), -6.0f, 1e-3f);

    // These go to the plug-in behind the panel's back; the tick is what carries them to the
    // controls.
    plugin->setPadValue (3, padChoke, 3.0f);
    plugin->setPadValue (3, padMode, 1.0f);
    plugin->setPadValue (3, padPan, 0.5f);
    editor->tick();
    EXPECT_EQ (panel.getChokeKey().getButtonText(), "Group 3");
    EXPECT_TRUE (panel.getChokeKey().lit);
    // Chips 0 and 1 show the two values of padMode, so one is on while the other is off. Chip 2,
    // clicked below, switches padReverse.
    EXPECT_TRUE (panel.getChip (1).getToggleState());
    EXPECT_FALSE (panel.getChip (0).getToggleState());
    EXPECT_NEAR (panel.findKnob (padPan)->knob.getValue(), 0.5, 1e-6);

    auto* pan = panel.findKnob (padPan);
    // Set by hand in place of a held mouse button. While it is true the tick leaves the knob at
    // 0.5, although the pad already holds -0.5; the refresh after release catches up.
    pan->dragging = true;
    plugin->setPadValue (3, padPan, -0.5f);
    editor->tick();
    EXPECT_NEAR (pan->knob.getValue(), 0.5, 1e-6);
    pan->dragging = false;
    panel.refresh();
    EXPECT_NEAR (pan->knob.getValue(), -0.5, 1e-6);

    plugin->setPadValue (3, padChoke, 0.0f);
    editor->tick();
    EXPECT_EQ (panel.getChokeKey().getButtonText(), "Off");
    EXPECT_FALSE (panel.getChokeKey().lit);
    // Pad 3 was never given a sound, so there is nothing to clear.
    EXPECT_FALSE (panel.getClearButton().isEnabled());

    panel.getChip (2).triggerClick();
    // triggerClick() only posts the click, so the message loop has to run before its effect can be
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (plugin->getPadValue (3, padReverse), 1.0f);
}

TEST_F (PadsEditorFixture, AKnobsResetRunningWhenThePadTurnsOrTheEditorClosesLandsWhereItBegan)
{
    kittest::HandDrivenClock clock;
    open();
    const auto centre = juce::Point<float> (20.0f, 20.0f);

    // A pad's knob: the reset belongs to the pad it began on, not to the one shown next.
    for (auto [name, next] : { std::pair { "another pad", 5 }, { "another bank", 19 } })
    {
        // The second round starts on pad 19 in bank 1, so this also brings the knob back to pad 3.
        editor->selectPad (3);
        // -0.5 differs from both ends of the reset, 0.8 and 0, so a reset that wrote to the wrong
        // pad would show.
        plugin->setPadValue (next, padPan, -0.5f);
        auto& panel = editor->getPadPanel();
        auto& pan = panel.findKnob (padPan)->knob;
        panel.setKnobValue (padPan, 0.8);
        ASSERT_NEAR (plugin->getPadValue (3, padPan), 0.8f, 1e-6f) << name;

        pan.mouseDoubleClick (event (pan, centre, {}, 2));
        // After three ticks the pan lies strictly between 0.8 and 0, so the pad is changed while
        // the reset is running.
        clock.ticks (3);
        ASSERT_TRUE (pan.isResetAnimating()) << name;
        ASSERT_LT (plugin->getPadValue (3, padPan), 0.8f) << name;
        ASSERT_GT (plugin->getPadValue (3, padPan), 0.0f) << name;

        // There are two ways to leave pad 3: choosing pad 5 in the same bank, or turning to bank
        // 1, which keeps position 3 and so selects 16 + 3 = 19.
        if (next == 5)
            editor->selectPad (next);
        else
            editor->showBank (1);
        ASSERT_EQ (editor->getSelectedPad(), next) << name;
        // The knob now shows the next pad. A reset still running on it would write that pad during
        // these ticks.
        clock.ticks (20);

        EXPECT_EQ (plugin->getPadValue (3, padPan), 0.0f) << name << ": the reset is carried out on its pad";
        EXPECT_NEAR (plugin->getPadValue (next, padPan), -0.5f, 1e-6f) << name << ": the pad shown next is left alone";
        EXPECT_NEAR (pan.getValue(), -0.5, 1e-6) << name;
    }

    // A global knob: the plug-in's parameter gesture ends with the editor.
    gesturetest::GestureCount holds;
    auto parameter = plugin->getAutomatableParameter (TolvaPadsPlugin::velocityIndex);
    auto& velocity = editor->getGlobalKnob (TolvaPadsPlugin::velocityIndex).knob;
    velocity.setValue (20.0, juce::sendNotificationSync);
    ASSERT_NEAR (parameter->getCurrentValue(), 20.0f, 1e-3f);
    parameter->addListener (&holds);
    velocity.mouseDoubleClick (event (velocity, centre, {}, 2));
    clock.ticks (3);
    ASSERT_TRUE (parameter->isGestureActive());

    editor = nullptr;
    // The knob is gone by now, so these ticks must neither end the gesture a second time nor move
    // the value from its default.
    clock.ticks (20);
    parameter->removeListener (&holds);

    EXPECT_EQ (holds.begun, 1);
    EXPECT_EQ (holds.ended, 1);
    EXPECT_FALSE (parameter->isGestureActive());
    EXPECT_NEAR (parameter->getCurrentValue(), TolvaPadsPlugin::getParameterTable()[TolvaPadsPlugin::velocityIndex].defaultValue, 1e-3f);
}

TEST_F (PadsEditorFixture, AGlobalKnobDraggedWhenTheEditorClosesEndsItsGestureOnceWhereTheDragLeftIt)
{
    // The gesture's end is counted, and whether the knob was still whole then
    // (its callback writes the knob's flags, which must be there too).
    using Holds = gesturetest::GestureCount;

    for (auto index : { TolvaPadsPlugin::volumeIndex, TolvaPadsPlugin::tuneIndex, TolvaPadsPlugin::velocityIndex })
    {
        open();
        auto& knob = editor->getGlobalKnob (index).knob;
        // A quarter of the way along its travel, each knob has room to rise, whatever the range of
        // its parameter.
        knob.setValue (knob.proportionOfLengthToValue (0.25), juce::sendNotificationSync);
        auto parameter = plugin->getAutomatableParameter (index);
        const auto start = parameter->getCurrentValue();

        // A new counter for each knob, so the counts of one round do not run into the next.
        Holds holds;
        holds.control = &knob;
        parameter->addListener (&holds);
        const juce::Point<float> from { 17.0f, 17.0f };
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        knob.mouseDown (event (knob, from, left));
        // The press point goes along as the origin, and the drag moves 20 and then 40 px up from
        // it.
        knob.mouseDrag (kittest::mouse (knob, from.translated (0.0f, -20.0f), left, 1, from, true));
        knob.mouseDrag (kittest::mouse (knob, from.translated (0.0f, -40.0f), left, 1, from, true));
        ASSERT_TRUE (parameter->isGestureActive()) << index;
        const auto dragged = parameter->getCurrentValue();
        ASSERT_GT (dragged, start) << index << ": the drag moved the knob";

        // The button is still held, as no mouseUp was sent, so the gesture must be ended by the
        // closing editor.
        editor = nullptr;
        // The counter ends with this round of the loop and must not stay registered with the
        // parameter.
        parameter->removeListener (&holds);

        EXPECT_EQ (holds.begun, 1) << index;
        EXPECT_EQ (holds.ended, 1) << index << ": the gesture ends with the editor, once";
        EXPECT_EQ (holds.endedWhole, 1) << index << ": before the knob was taken apart";
        EXPECT_FALSE (parameter->isGestureActive()) << index;
        EXPECT_FLOAT_EQ (parameter->getCurrentValue(), dragged) << index << ": the value stays where the drag left it";
    }
}

TEST_F (PadsEditorFixture, TheOutputMenuRoutesThePadThroughTheHooks)
{
    // Stands in for the mixer's routing. An empty value means no track of its own, which is also
    // what a pad has when it is first asked for.
    std::map<int, std::optional<int>> routes;
    PadsEditor::mixerTrackNamesHook = [] { return juce::StringArray { "Master", "1  Drums", "2  Bass" }; };
    PadsEditor::getPadTrackHook = [&] (TolvaPadsPlugin&, int pad) { return routes[pad]; };
    PadsEditor::setPadTrackHook = [&] (TolvaPadsPlugin&, int pad, std::optional<int> track) { routes[pad] = track; };

    open();
    editor->selectPad (4);
    auto& panel = editor->getPadPanel();
    EXPECT_EQ (panel.getOutputKey().getButtonText(), "With the other pads");

    // Menu ids from 100 up stand for a mixer track, so 102 is track 2 and shows the third name in
    // the list. The choice sets the pad's output and calls the hook.
    panel.outputMenuChosen (4, 100 + 2);
    EXPECT_FLOAT_EQ (plugin->getPadValue (4, padOutput), 1.0f);
    EXPECT_EQ (routes[4], std::optional<int> (2));
    EXPECT_EQ (panel.getOutputKey().getButtonText(), "2  Bass");
    EXPECT_TRUE (panel.getOutputKey().lit);

    // Id 1 puts the pad back with the others: its output returns to 0 and its route is emptied.
    panel.outputMenuChosen (4, 1);
    EXPECT_FLOAT_EQ (plugin->getPadValue (4, padOutput), 0.0f);
    EXPECT_FALSE (routes[4].has_value());
    EXPECT_EQ (panel.getOutputKey().getButtonText(), "With the other pads");

    // The hooks are static and two of them refer to the local routes, while the editor lives on
    // until TearDown. They are therefore cleared before the test returns.
    PadsEditor::mixerTrackNamesHook = nullptr;
    PadsEditor::getPadTrackHook = nullptr;
    PadsEditor::setPadTrackHook = nullptr;
}

TEST_F (PadsEditorFixture, AClickPlaysThePadLouderNearItsTopAndAGatePadSoundsWhileHeld)
{
    open();
    give (*plugin, 2, kitFolder.getChildFile ("Kicks/Kick Short.wav"));
    auto& pads = editor->getPads();
    const auto a = pads.getPadArea (2);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // One tenth of the way down the pad, close to its loud end.
    pads.mouseDown (event (pads, { (float) a.getCentreX(), (float) a.getY() + 0.1f * (float) a.getHeight() }, left));
    pads.mouseUp (event (pads, { (float) a.getCentreX(), (float) a.getY() + 2.0f }, {}));
    EXPECT_EQ (editor->getSelectedPad(), 2);

    // The hit and its release wait in the queue: render one block and look.
    plugin->setParameter (Plugin::velocityIndex, 100.0f);
    const auto out = render (*plugin, 480);
    // This comes to 0.6 * 0.913, about 0.548. A hit at the full 127 would give 0.6 and fall
    // outside the tolerance of 0.01.
    const float expected = 0.6f * std::pow (120.0f / 127.0f, 1.6f);     // 0.945 of 127 is 120
    EXPECT_NEAR (out.getSample (0, 300), expected, 0.01f);
    // The press counts as one hit, and the release adds none.
    EXPECT_EQ (plugin->padHits[2].load(), 1);

    // The pad's glow follows from the hit only when the editor ticks.
    editor->tick();
    EXPECT_GT (pads.getGlow (2), 0.5f);
    snapshot ("pads-editor-hit");
}

TEST_F (PadsEditorFixture, AFullKitPicture)
{
    open();
    // The library holds six sounds, subfolders included; the text file is not counted.
    ASSERT_EQ (plugin->fillBank (0, kitFolder), 6);
    give (*plugin, 5, kitFolder.getChildFile ("Snares/Snare Wide.wav"));
    // A pad whose file went away: a copy of it reloads and finds nothing.
    const auto gone = wav ("Gone Cowbell.wav", level (0.3f, 48000, 0.1));
    give (*plugin, 9, gone);
    gone.deleteFile();
    plugin->copyPad (9, 10);
    plugin->setPadValue (5, padOutput, 1.0f);
    plugin->setPadValue (5, padCutItself, 1.0f);
    plugin->setPadValue (5, padChoke, 2.0f);
    plugin->setPadValue (5, padReverse, 1.0f);
    // Waits for the copy on pad 10 to try its load, since only then is it known that the file is
    // missing.
    settle();
    editor->selectPad (5);
    // Lights pad 1 by hand, so the picture shows a glowing pad without a hit being played.
    editor->getPads().flash[1] = 1.0f;
    snapshot ("pads-editor-kit");
    EXPECT_EQ (editor->getKitButton().getButtonText(), "KIT   Tolva KIT");
    EXPECT_TRUE (plugin->isPadMissing (10));
    // Pad 9 got its sound while the file was still there, so deleting the file afterwards does not
    // make it missing.
    EXPECT_FALSE (plugin->isPadMissing (9));
}
