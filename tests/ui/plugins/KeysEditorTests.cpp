/*
 * Runs the keys plug-in's editor over a temporary library of generated sounds and checks its
 * layout, its status text, how controls and parameters follow each other, and what becomes of a
 * knob's gesture when the editor closes. A test that wants a library writes it before open(),
 * which points the library variable at the folder and then builds the plug-in and its editor.
 * Loads run in the background, so a test waits for them and calls tick() before it reads the
 * editor. The gesture tests listen to the volume parameter, which outlives the editor they
 * destroy.
 */
#include "ui/plugins/KeysEditor.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "tests/builtin/instruments/keys/KeysTesting.h"
#include "tests/support/Pixels.h"
#include "tests/ui/GestureCounting.h"
#include "tests/ui/kit/KitTesting.h"

#include <gtest/gtest.h>

using Plugin = TolvaKeysPlugin;

namespace
{
// A keys plug-in over a small library of the test's own (or none), with its editor.
struct KeysEditorFixture : ::testing::Test
{
    // Members die in reverse order, so the folder outlives the variable that names it and the host
    // outlives the plug-in.
    librarytest::TempFolder t;
    std::unique_ptr<testsupport::ScopedVariable> dir;
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<Plugin> plugin;
    std::unique_ptr<KeysEditor> editor;
    // Being last, this would be destroyed before the editor that draws with it; TearDown therefore
    // drops the editor and clears the default look first.
    Theme::LookAndFeel look;

    void SetUp() override     { juce::LookAndFeel::setDefaultLookAndFeel (&look); }

    // Writes the sounds and an index in which two instruments share the same zones. With zones = 3
    // the files are z0.wav to z2.wav with roots 40, 41 and 42, and each zone covers the full key
    // and velocity range.
    void makeLibrary (int zones)
    {
        juce::String list;
        for (int i = 0; i < zones; ++i)
        {
            // Four seconds at 48000 Hz; the frequency runs 220, 440, 660 as i % 3 goes 0, 1, 2,
            // and starts again at 220 for i = 3.
            librarytest::writeWav (t.folder.getChildFile ("z" + juce::String (i) + ".wav"), 4 * 48000, 48000.0, 2, 220.0 * (1 + i % 3), 0.5f);
            // The comma goes before every zone but the first, which keeps the JSON array valid for
            // any count, zero included.
            list << (i > 0 ? "," : "") << "{\"file\":\"z" << i << ".wav\",\"root\":" << (40 + i) << ",\"lo\":0,\"hi\":127,\"vlo\":1,\"vhi\":127}";
        }
        t.write ("instruments.json", "{\"instruments\":[{\"name\":\"Concert\",\"subtitle\":\"test grand\",\"layers\":3,\"zones\":[" + list
                                         + "]},{\"name\":\"Studio\",\"subtitle\":\"second\",\"zones\":[" + list + "]}]}");
    }

    void open()
    {
        // Set before the plug-in is made, so it is in place however early the plug-in looks for
        // its library.
        dir = std::make_unique<testsupport::ScopedVariable> ("TOLVA_KEYS_DIR", t.folder.getFullPathName());
        host.registerTypes<Plugin>();
        plugin = host.make<Plugin>();
        KeysEditor::install();
        auto made = plugin->createEditor();
        // Ownership moves to the fixture under the editor's own type, so tests can reach its
        // methods; an editor of another type would give null and stop at the assertion.
        editor.reset (dynamic_cast<KeysEditor*> (made.release()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor goes before the plug-in it shows, and both before the look is withdrawn.
        editor = nullptr;
        plugin = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::Image snapshot (const char* name)
    {
        // Brings the editor up to date with the plug-in, so the picture shows the present state
        // without a tick by the caller.
        editor->tick();
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto folder = juce::File (TOLVA_SNAPSHOT_DIR);
        folder.createDirectory();
        juce::FileOutputStream out (folder.getChildFile (juce::String (name) + ".png"));
        // FileOutputStream opens an existing file at its end. Going back to 0 and truncating keeps
        // an earlier picture's bytes out of the new one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }
};
} // namespace

TEST_F (KeysEditorFixture, LayoutAtItsFixedSize)
{
    makeLibrary (3);
    open();
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 470);
    EXPECT_FALSE (editor->allowWindowResizing());
    EXPECT_EQ (editor->getTile (0)->getBounds(), juce::Rectangle<int> (16, 58, 223, 164));
    // Tiles repeat every 235 px and are 223 wide, which leaves gaps of 12. The fourth starts at
    // 721 and ends at 944, 16 px short of the right edge, the same margin as on the left.
    EXPECT_EQ (editor->getTile (3)->getX(), 16 + 3 * 235);
    EXPECT_EQ (editor->findKnob (1)->getBounds().getWidth(), 110);
    EXPECT_EQ (editor->findKnob (1)->getY(), 234 + 14);
    EXPECT_EQ (editor->findKnob (1)->getHeight(), 90);
    EXPECT_EQ (editor->getKeyboard().getBounds(), juce::Rectangle<int> (16, 362, 928, 94));
    // An index without a control gives null and not a neighbour: parameter 0 has no knob, and the
    // tiles run from 0 to 3.
    EXPECT_EQ (editor->findKnob (0), nullptr);
    EXPECT_EQ (editor->getTile (4), nullptr);
    EXPECT_EQ (editor->findKnob (1)->getLabel(), "VOLUME");
}

TEST_F (KeysEditorFixture, StatusTilesKnobsAndKeys)
{
    makeLibrary (3);
    open();
    // The status is read only once the load is over and a tick has followed; before that it could
    // still describe the loading.
    ASSERT_TRUE (plugin->waitUntilLoaded (20000));
    editor->tick();
    EXPECT_EQ (editor->getStatusText(), "Grand ready");

    // A tile click selects its piano with one change and starts its load; the
    // selected tile again changes nothing.
    editor->getTile (1)->click();
    EXPECT_EQ (plugin->getParameterValue (Plugin::pianoIndex), 1.0f);
    ASSERT_TRUE (plugin->waitUntilLoaded (20000));
    editor->tick();
    EXPECT_EQ (editor->getStatusText(), "Steinway B ready");
    editor->getTile (1)->click();
    EXPECT_EQ (plugin->getParameterValue (Plugin::pianoIndex), 1.0f);

    // A knob writes its parameter; automation moves the knob within a tick;
    // a change below a millionth of the range does not.
    auto* volume = editor->findKnob (Plugin::volumeIndex);
    volume->setValue (-18.0);
    EXPECT_FLOAT_EQ (plugin->getParameterValue (Plugin::volumeIndex), -18.0f);
    plugin->getAutomatableParameter (Plugin::volumeIndex)->setParameter (-30.0f, juce::sendNotificationSync);
    editor->tick();
    EXPECT_FLOAT_EQ ((float) volume->getSlider().getValue(), -30.0f);
    // Floats near 30 lie about 0.0000019 apart, so this step is about five of them, while
    // EXPECT_FLOAT_EQ allows four. A knob that had followed exactly would fail the check below.
    plugin->getAutomatableParameter (Plugin::volumeIndex)->setParameter (-30.00001f, juce::sendNotificationSync);
    editor->tick();
    EXPECT_FLOAT_EQ ((float) volume->getSlider().getValue(), -30.0f);
    EXPECT_EQ (volume->getSlider().getTextFromValue (-30.0), "-30.0 dB");

    // A key pressed on screen plays the instrument; its note lights.
    editor->getKeyboard().playNote (60, true);
    // The event list is empty, so any sound here comes from the key pressed on screen.
    auto out = keystest::play (*plugin, 0.05, {});
    EXPECT_GT (measure::peak (out), 0.001f);
    EXPECT_TRUE (plugin->isNoteLit (60));
    EXPECT_TRUE (editor->getKeyboard().refreshLights());
    editor->getKeyboard().playNote (60, false);
    keystest::play (*plugin, 0.05, {}, 2, 48000.0, 256, false, false);
    EXPECT_FALSE (plugin->isNoteLit (60));
    editor->tick();

    // Selecting the first piano again starts another load, which has to finish before the notes
    // below can be expected to sound.
    plugin->setParameter (Plugin::pianoIndex, 0.0f);
    plugin->waitUntilLoaded (20000);
    editor->getKeyboard().playNote (64, true);
    // Controller 64 is MIDI's sustain pedal and 127 is fully down. Note 64 comes from the screen
    // and 67 from the events, so the picture holds lit keys from both sources.
    keystest::play (*plugin, 0.3, { { 0.0, keystest::cc (64, 127) }, { 0.0, keystest::on (67, 110) } }, 2, 48000.0, 256, false, false);
    EXPECT_TRUE (plugin->isSustainDown());
    EXPECT_TRUE (plugin->isNoteLit (64));
    EXPECT_TRUE (plugin->isNoteLit (67));
    const auto image = snapshot ("keys-editor");
    // The pedal glows, the meter shows a level, and the lit keys are amber.
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xffe8b84a), 6), 1000);
}

TEST_F (KeysEditorFixture, AMissingLibraryShowsNotFoundInRed)
{
    // Without makeLibrary() the folder named by the variable holds no instruments.json.
    open();
    editor->tick();
    // The build's own library lies beside build/bin, not above the test program.
    EXPECT_EQ (editor->getStatusText(), "The piano samples weren't found (Instruments/Keys next to TolvaDAW)");
    const auto image = snapshot ("keys-editor-missing");
    // Thin antialiased letters have few pixels of the pure colour, hence the wide tolerance and
    // the low count.
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xffe0594b), 40), 20);
}

TEST_F (KeysEditorFixture, AKnobsResetRunningWhenTheEditorClosesLandsOnTheDefaultAndEndsItsGesture)
{
    gesturetest::GestureCount holds;

    // Made before the knob. The reset moves on as ticks() is called, so the test can stop in its
    // middle.
    kittest::HandDrivenClock clock;
    open();
    auto& knob = editor->findKnob (Plugin::volumeIndex)->getSlider();
    const auto byDoubleClick = (float) knob.getDoubleClickReturnValue();
    // Starting 24 below the default gives the reset a distance to cover, so a value between the
    // two ends shows that it is under way.
    knob.setValue (byDoubleClick - 24.0, juce::sendNotificationSync);
    // The parameter belongs to the plug-in, so it can still be read after the editor is gone.
    auto parameter = plugin->getAutomatableParameter (Plugin::volumeIndex);
    ASSERT_FLOAT_EQ (parameter->getCurrentValue(), byDoubleClick - 24.0f);

    parameter->addListener (&holds);
    knob.mouseDoubleClick (kittest::mouse (knob, { 10.0f, 10.0f }, {}, 2));
    clock.ticks (3);
    ASSERT_TRUE (parameter->isGestureActive());
    ASSERT_GT (parameter->getCurrentValue(), byDoubleClick - 24.0f);

    editor = nullptr;
    // The knob no longer exists here. A reset still tied to the clock would show up as a second
    // gesture end or a changed value.
    clock.ticks (20);
    // The counter is a local, so it has to leave the parameter's listeners before the test
    // returns.
    parameter->removeListener (&holds);

    EXPECT_EQ (holds.begun, 1);
    EXPECT_EQ (holds.ended, 1) << "the gesture ends with the editor";
    EXPECT_FALSE (parameter->isGestureActive());
    EXPECT_FLOAT_EQ (parameter->getCurrentValue(), byDoubleClick) << "the reset is carried out";
}

TEST_F (KeysEditorFixture, AKnobDraggedWhenTheEditorClosesEndsItsGestureOnceWhereTheDragLeftIt)
{
    // The gesture's end is counted, and whether the knob was still whole then
    // (its callback writes the knob's owner, which must be whole too).
    gesturetest::GestureCount holds;

    open();
    auto& knob = editor->findKnob (Plugin::volumeIndex)->getSlider();
    const auto start = (float) knob.getDoubleClickReturnValue() - 24.0f;
    knob.setValue (start, juce::sendNotificationSync);
    auto parameter = plugin->getAutomatableParameter (Plugin::volumeIndex);
    ASSERT_FLOAT_EQ (parameter->getCurrentValue(), start);

    holds.control = &knob;
    parameter->addListener (&holds);
    const juce::Point<float> from { 10.0f, 30.0f };
    knob.mouseDown (kittest::mouse (knob, from, kittest::leftButton));
    // Each drag event carries the press point as its origin, so the distance grows from 20 to 40
    // px upwards; the second lies at y = -10, above the knob.
    knob.mouseDrag (kittest::mouse (knob, from.translated (0.0f, -20.0f), kittest::leftButton, 1, from, true));
    knob.mouseDrag (kittest::mouse (knob, from.translated (0.0f, -40.0f), kittest::leftButton, 1, from, true));
    ASSERT_TRUE (parameter->isGestureActive());
    const auto dragged = parameter->getCurrentValue();
    ASSERT_GT (dragged, start + 1.0f) << "the drag moved the knob";

    // No mouseUp was sent: the button is still held, so the gesture's end can only come from the
    // editor closing.
    editor = nullptr;
    parameter->removeListener (&holds);

    EXPECT_EQ (holds.begun, 1);
    EXPECT_EQ (holds.ended, 1) << "the gesture ends with the editor, once";
    EXPECT_EQ (holds.endedWhole, 1) << "before the knob was taken apart";
    EXPECT_FALSE (parameter->isGestureActive());
    EXPECT_FLOAT_EQ (parameter->getCurrentValue(), dragged) << "the value stays where the drag left it";
}
