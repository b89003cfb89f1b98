// The synth's editor opened on a real synth: its fixed layout and first frame,
// knobs, switches, choices and wheels driven through their components, the
// effects rack's drag and drop, and the preset browser over the factory sounds
// and user files of a data folder of the test's own (a damaged file listed and
// refused), with pictures in <build>/snapshots/; and the filter picture
// against the voices' measured response.

#include "ui/plugins/SynthEditor.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "builtin/instruments/synth/SynthPresetFiles.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/support/ScopedVariable.h"
#include "tests/ui/kit/KitTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace builtin::synth;
using kittest::mouse;

namespace
{
const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);

struct SynthEditorFixture : ::testing::Test
{
    juce::TemporaryFile data;
    std::unique_ptr<testsupport::ScopedVariable> dataHome;
    kittest::ScopedSettings settingsStore;
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<TolvaSynthPlugin> plugin;
    std::unique_ptr<SynthEditor> editor;
    Theme::LookAndFeel look;

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        data.getFile().createDirectory();
        dataHome = std::make_unique<testsupport::ScopedVariable> ("XDG_DATA_HOME", data.getFile().getFullPathName());
        host.registerTypes<TolvaSynthPlugin>();
        plugin = host.make<TolvaSynthPlugin>();
        ASSERT_NE (plugin, nullptr);
    }

    void open()
    {
        SynthEditor::install();
        auto made = plugin->createEditor();
        editor.reset (dynamic_cast<SynthEditor*> (made.release()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        editor = nullptr;
        plugin = nullptr;
        dataHome = nullptr;
        data.getFile().deleteRecursively();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::File userFile (const juce::String& name) const    { return PresetFiles::userFolder().getChildFile (name); }

    juce::Image snapshot (const char* name)
    {
        editor->tick();
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto folder = juce::File (TOLVA_SNAPSHOT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (juce::String (name) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }

    /** A press, a drag and a release, each delivered to `c` in its own coordinates. */
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        c.mouseDown (mouse (c, from, leftButton, 1, from));
        c.mouseDrag (mouse (c, (from + to) / 2.0f, leftButton, 1, from, true));
        c.mouseDrag (mouse (c, to, leftButton, 1, from, true));
        c.mouseUp (mouse (c, to, {}, 1, from, true));
    }

    static void click (juce::Component& c, juce::Point<float> at, int clicks = 1)
    {
        c.mouseDown (mouse (c, at, leftButton, clicks, at));
        c.mouseUp (mouse (c, at, {}, clicks, at));
        if (clicks == 2)
            c.mouseDoubleClick (mouse (c, at, {}, 2, at));
    }

    /** Types into the preset browser's search box as a user does: the box
        takes the text and its change message arrives. */
    void typeSearch (const juce::String& text)
    {
        juce::TextEditor* box = nullptr;
        for (auto* child : editor->getPresetBrowser().getChildren())
            if (auto* e = dynamic_cast<juce::TextEditor*> (child); e != nullptr && e->getTitle() == "Search presets")
                box = e;
        ASSERT_NE (box, nullptr);
        box->setText (text, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    /** The middle of a record's row in the browser's list. */
    juce::Point<float> rowOf (int record) const
    {
        for (const auto& g : editor->getPresetBrowser().getGroups())
            for (size_t i = 0; i < g.records.size(); ++i)
                if (g.records[i] == record)
                    return { (float) g.bounds.getCentreX(), (float) g.bounds.getY() + 38.0f + 56.0f * (float) i + 27.0f };
        return { -1.0f, -1.0f };
    }

    int recordNamed (const juce::String& name) const
    {
        const auto& presets = editor->getPresetBrowser().getPresets();
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].name == name)
                return (int) i;
        return -1;
    }
};
} // namespace

TEST_F (SynthEditorFixture, OpensAtItsFixedSizeWithEveryControlInItsPlace)
{
    open();
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 884);
    EXPECT_FALSE (editor->allowWindowResizing());
    EXPECT_EQ (editor->getBoundsConstrainer(), nullptr);

    EXPECT_EQ (editor->getButton (SynthEditor::nextButton).getBounds(), juce::Rectangle<int> (1238, 8, 28, 28));
    EXPECT_EQ (editor->getButton (SynthEditor::presetButton).getBounds(), juce::Rectangle<int> (994, 8, 240, 28));
    EXPECT_EQ (editor->getButton (SynthEditor::previousButton).getX(), 962);
    EXPECT_EQ (editor->getButton (SynthEditor::randomButton).getX(), 856);
    EXPECT_EQ (editor->getButton (SynthEditor::initButton).getX(), 796);
    EXPECT_EQ (editor->getButton (SynthEditor::presetButton).getButtonText(), "Init");

    EXPECT_EQ (editor->findControl (o1Oct)->getY(), 208);
    EXPECT_EQ (editor->findControl (o1Oct)->getX(), 28);
    EXPECT_EQ (editor->findControl (o2Level)->getRight(), 424 + 398 - 14);
    EXPECT_EQ (editor->findControl (fCutoff)->getY(), 464);
    EXPECT_EQ (editor->findControl (lRate)->getY(), 430);
    EXPECT_EQ (editor->findControl (lDiv)->getBounds(), editor->findControl (lRate)->getBounds());
    EXPECT_EQ (editor->findControl (velVol)->getY(), 626);
    EXPECT_EQ (editor->findControl (glide)->getBounds().getBottom(), 768);
    EXPECT_EQ (editor->findControl (volume)->getKnobSize(), 46);
    EXPECT_EQ (editor->findControl (dAmount)->getKnobSize(), 32);
    EXPECT_EQ (editor->getFxRack().getBounds(), juce::Rectangle<int> (28, 600, 670, 128));
    EXPECT_EQ (editor->getVoicesBox().getBounds(), juce::Rectangle<int> (1004, 704, 40, 34));
    EXPECT_EQ (editor->getMeter().getBounds(), juce::Rectangle<int> (1236, 672, 16, 96));
    EXPECT_EQ (editor->getWheel (true).getBounds(), juce::Rectangle<int> (14, 792, 36, 78));
    EXPECT_EQ (editor->getWheel (false).getBounds(), juce::Rectangle<int> (52, 792, 36, 78));
    EXPECT_EQ (editor->getKeyboard().getBounds(), juce::Rectangle<int> (98, 792, 1168, 62));
    EXPECT_EQ (editor->getKeyboard().getLowestVisibleKey(), 36);
    EXPECT_FALSE (editor->isPresetBrowserVisible());

    // Oscillator 2 starts off: its knobs are dimmed from the first frame, and
    // the LFO shows its free rate.
    EXPECT_NEAR (editor->findControl (o2Level)->getAlpha(), 0.45f, 0.01f) << "alpha is kept in eight bits";
    EXPECT_FLOAT_EQ (editor->findControl (o1Level)->getAlpha(), 1.0f);
    EXPECT_TRUE (editor->findControl (lRate)->isVisible());
    EXPECT_FALSE (editor->findControl (lDiv)->isVisible());
    EXPECT_EQ (editor->getVoiceModeText(), "Each note gets its own voice, up to the Voices number at once.");

    const auto image = snapshot ("synth-editor");
    EXPECT_EQ (image.getWidth(), 1280);
    EXPECT_EQ (image.getPixelAt (640, 4).getBrightness() > image.getPixelAt (640, 50).getBrightness(), true)
        << "the header strip is painted above the body";

    ASSERT_TRUE (plugin->applyFactoryPreset ("Warm saw lead"));
    plugin->queueNote (60, true, 0.8f);
    snapshot ("synth-editor-warm-saw-lead");
}

TEST_F (SynthEditorFixture, KnobsSwitchesChoicesAndWheelsWriteThePlugin)
{
    open();

    // A drag up the cutoff knob raises the cutoff, as one gesture.
    auto& cutoff = editor->findControl (fCutoff)->getKnob().getSlider();
    plugin->setParameter (fCutoff, 1000.0f);
    editor->tick();
    const auto centre = cutoff.getLocalBounds().getCentre().toFloat();
    drag (cutoff, centre, centre - juce::Point<float> (0.0f, 60.0f));
    const auto raised = plugin->getParameterValue (fCutoff);
    EXPECT_GT (raised, 1500.0f);
    EXPECT_NEAR (raised, (float) cutoff.getValue(), 0.01f);

    // The timer does not write back what it shows.
    editor->tick();
    EXPECT_EQ (plugin->getParameterValue (fCutoff), raised);

    editor->findControl (aR)->setValue (1234.0);
    EXPECT_EQ (plugin->getParameterValue (aR), 1234.0f);
    plugin->setParameter (aA, 77.0f);
    editor->tick();
    EXPECT_DOUBLE_EQ (editor->findControl (aA)->getKnob().getSlider().getValue(), 77.0);

    // The oscillator-2 dot switches it on (exactly 1), and its knobs brighten.
    auto* dot = editor->findSwitch (o2On);
    ASSERT_NE (dot, nullptr);
    click (*dot, dot->getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (plugin->getParameterValue (o2On), 1.0f);
    editor->tick();
    EXPECT_FLOAT_EQ (editor->findControl (o2Level)->getAlpha(), 1.0f);
    click (*dot, dot->getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (plugin->getParameterValue (o2On), 0.0f);

    // The wave choice: the square's segment (the fourth) chooses 3.
    auto* wave = editor->findChoice (o1Wave);
    ASSERT_NE (wave, nullptr);
    EXPECT_EQ (wave->getNumSegments(), 4);
    click (*wave, { 3.0f * 44.0f + 20.0f, 10.0f });
    EXPECT_EQ (plugin->getParameterValue (o1Wave), 3.0f);
    auto* colour = editor->findChoice (nColour);
    ASSERT_NE (colour, nullptr);
    EXPECT_EQ (colour->getTexts(), juce::StringArray ({ "White", "Pink" })) << "the parameter's own texts";

    // LFO sync swaps the two rate knobs within one tick.
    plugin->setParameter (lSync, 1.0f);
    editor->tick();
    EXPECT_TRUE (editor->findControl (lDiv)->isVisible());
    EXPECT_FALSE (editor->findControl (lRate)->isVisible());

    // Mono: the voice text changes and the voices box fades.
    plugin->setParameter (voiceMode, 1.0f);
    editor->tick();
    EXPECT_EQ (editor->getVoiceModeText(), "One note at a time; each new note restarts the envelopes.");
    EXPECT_NEAR (editor->getVoicesBox().getAlpha(), 0.4f, 0.01f);

    // Wheels: the pitch wheel springs back, the mod wheel keeps its place until
    // a double-click gives it back to MIDI.
    auto& pitch = editor->getWheel (true);
    pitch.mouseDown (mouse (pitch, { 18.0f, 6.0f }, leftButton));
    EXPECT_FLOAT_EQ (plugin->editorBend.load(), 1.0f);
    pitch.mouseUp (mouse (pitch, { 18.0f, 6.0f }));
    EXPECT_FLOAT_EQ (plugin->editorBend.load(), 0.0f);

    auto& mod = editor->getWheel (false);
    const int travel = mod.getHeight() - 28, down = juce::roundToInt (0.8f * (float) travel);
    mod.mouseDown (mouse (mod, { 18.0f, 6.0f + (float) down }, leftButton));
    mod.mouseUp (mouse (mod, { 18.0f, 6.0f + (float) down }));
    EXPECT_NEAR (plugin->editorModWheel.load(), 1.0f - (float) down / (float) travel, 1.0e-5f);
    mod.mouseDoubleClick (mouse (mod, { 18.0f, 20.0f }, {}, 2));
    EXPECT_EQ (plugin->editorModWheel.load(), -1.0f);

    // Init and Randomize, and the preset button that names the sound.
    editor->getButton (SynthEditor::randomButton).onClick();
    editor->tick();
    EXPECT_EQ (editor->getButton (SynthEditor::presetButton).getButtonText(), "Random");
    editor->getButton (SynthEditor::initButton).onClick();
    editor->tick();
    EXPECT_EQ (editor->getButton (SynthEditor::presetButton).getButtonText(), "Init");
    EXPECT_EQ (plugin->getSoundValues(), defaultValues());
}

TEST_F (SynthEditorFixture, TheRackWritesItsOrderOnceOnTheDropAndOnlyWhenItChanged)
{
    open();
    auto& rack = editor->getFxRack();
    const int sw = (rack.getWidth() - 42) / 4;
    EXPECT_EQ (rack.getSlot (0).getBounds(), juce::Rectangle<int> (0, 0, sw, 128));
    EXPECT_EQ (rack.getSlot (3).getX(), 3 * (sw + 14));

    int writes = 0;
    struct Counter : engine::AutomatableParameter::Listener
    {
        int& n;
        explicit Counter (int& count) : n (count) {}
        void currentValueChanged (engine::AutomatableParameter&) override   {}
        void parameterChanged (engine::AutomatableParameter&, float) override { ++n; }
    } counter (writes);
    auto order = plugin->getAutomatableParameter (fxOrder);
    order->addListener (&counter);

    // Mouse positions are given in the rack's coordinates and delivered to the
    // slot in its own, wherever it has moved to by then.
    auto at = [] (juce::Component& slot, float rackX, float y) { return juce::Point<float> (rackX - (float) slot.getX(), y); };
    auto press = [&] (juce::Component& slot, float rackX, float y) { slot.mouseDown (mouse (slot, at (slot, rackX, y), leftButton)); };
    auto move = [&] (juce::Component& slot, float rackX) { slot.mouseDrag (mouse (slot, at (slot, rackX, 12.0f), leftButton, 1, {}, true)); };
    auto release = [&] (juce::Component& slot, float rackX) { slot.mouseUp (mouse (slot, at (slot, rackX, 12.0f), {}, 1, {}, true)); };
    const auto pitch = (float) (sw + 14);

    // Across the others and back to its place: nothing written.
    auto& driveSlot = rack.getSlot (Effect::drive);
    press (driveSlot, 40.0f, 12.0f);
    EXPECT_EQ (rack.getDragged(), 0);
    move (driveSlot, 40.0f + 2.5f * pitch);
    EXPECT_EQ (rack.getOrder(), (FxOrder { 1, 2, 0, 3 }));
    EXPECT_GT (driveSlot.getX(), 2 * sw) << "the dragged slot follows the mouse";
    move (driveSlot, 40.0f);
    release (driveSlot, 40.0f);
    EXPECT_EQ (rack.getDragged(), -1);
    EXPECT_EQ (writes, 0);
    EXPECT_EQ (plugin->getParameterValue (fxOrder), 0.0f);

    // Below the name bar: no drag.
    auto& chorusSlot = rack.getSlot (Effect::chorus);
    press (chorusSlot, (float) chorusSlot.getX() + 40.0f, 60.0f);
    EXPECT_EQ (rack.getDragged(), -1);

    // Reverb dropped first: reverb, drive, chorus, delay, written once.
    auto& reverbSlot = rack.getSlot (Effect::reverb);
    press (reverbSlot, 3.0f * pitch + 40.0f, 12.0f);
    move (reverbSlot, 40.0f);
    release (reverbSlot, 40.0f);
    const FxOrder expected { 3, 0, 1, 2 };
    EXPECT_EQ (rack.getOrder(), expected);
    EXPECT_EQ (writes, 1);
    EXPECT_EQ (plugin->getFxOrder(), expected);
    EXPECT_EQ (reverbSlot.getX(), 0);

    // The order changed from outside (undo, automation, a sound) follows on the tick.
    plugin->setFxOrder ({ 2, 1, 0, 3 });
    editor->tick();
    EXPECT_EQ (rack.getOrder(), (FxOrder { 2, 1, 0, 3 }));
    editor->moveFxSlot (3, 1);
    EXPECT_EQ (plugin->getFxOrder(), (FxOrder { 2, 3, 1, 0 }));

    // An effect switched off dims its knobs.
    plugin->setParameter (dOn, 1.0f);
    editor->tick();
    EXPECT_FLOAT_EQ (editor->findControl (dAmount)->getAlpha(), 1.0f);
    plugin->setParameter (dOn, 0.0f);
    editor->tick();
    EXPECT_NEAR (editor->findControl (dAmount)->getAlpha(), 0.45f, 0.01f);

    order->removeListener (&counter);
}

TEST_F (SynthEditorFixture, ThePresetBrowserListsLoadsSavesAndRefusesDamagedFiles)
{
    // A user preset, one with no name, and a damaged one in the data folder.
    ASSERT_TRUE (PresetFiles::write (userFile ("Mine.tolvasynth"), makePresetTree ("My bass", valuesOf (*findFactoryPreset ("Reese")))));
    ASSERT_TRUE (PresetFiles::write (userFile ("Unnamed.tolvasynth"), makePresetTree ("", defaultValues())));
    userFile ("Broken.tolvasynth").replaceWithText ("<TOLVA_SYNTH_PRESET name=\"Broken\" o1Wave=\"1\"");

    open();
    editor->showPresetBrowser (true);
    ASSERT_TRUE (editor->isPresetBrowserVisible());
    auto& browser = editor->getPresetBrowser();
    EXPECT_EQ (browser.getBounds(), juce::Rectangle<int> (0, 44, 1280, 840));
    ASSERT_EQ (editor->getNumPresets(), 34);
    EXPECT_EQ (browser.getSelected(), -1) << "\"Init\" is no listed sound";

    const int mine = recordNamed ("My bass"), unnamed = recordNamed ("Unnamed"), broken = recordNamed ("Broken");
    ASSERT_GE (mine, 31);
    ASSERT_GE (unnamed, 31);
    ASSERT_GE (broken, 31);
    EXPECT_EQ (browser.getPresets()[(size_t) mine].category, "User");
    EXPECT_TRUE (browser.getPresets()[(size_t) broken].description.contains ("is damaged"));

    // A click on a factory row selects it; "Load preset" loads it and closes.
    const int supersaw = recordNamed ("Supersaw");
    auto& list = browser.getList();
    click (list, rowOf (supersaw));
    EXPECT_EQ (browser.getSelected(), supersaw);
    EXPECT_TRUE (browser.getLoadButton().isEnabled());
    snapshot ("synth-editor-presets");
    browser.getLoadButton().onClick();
    EXPECT_EQ (plugin->presetName.get(), "Supersaw");
    EXPECT_EQ (plugin->getParameterValue (o1Uni), 7.0f);
    EXPECT_FALSE (editor->isPresetBrowserVisible());

    // The damaged file: loading says why and changes nothing.
    editor->showPresetBrowser (true);
    const auto before = plugin->getSoundValues();
    click (list, rowOf (broken), 2);
    EXPECT_TRUE (browser.getMessage().contains ("Broken.tolvasynth")) << browser.getMessage();
    EXPECT_TRUE (browser.getMessage().contains ("Nothing was changed")) << browser.getMessage();
    EXPECT_EQ (plugin->getSoundValues(), before);
    EXPECT_EQ (plugin->presetName.get(), "Supersaw");
    EXPECT_TRUE (editor->isPresetBrowserVisible());
    snapshot ("synth-editor-presets-damaged");

    // A user file, double-clicked: loaded, and the browser closes.
    click (list, rowOf (mine), 2);
    EXPECT_EQ (plugin->presetName.get(), "My bass");
    EXPECT_EQ (plugin->getSoundValues(), valuesOf (*findFactoryPreset ("Reese")));
    EXPECT_FALSE (editor->isPresetBrowserVisible());

    // Searching "pad": by name, by category and by description.
    editor->showPresetBrowser (true);
    typeSearch ("pad");
    int shown = 0;
    for (const auto& g : browser.getGroups())
    {
        EXPECT_EQ (g.category, "Pads");
        shown += (int) g.records.size();
    }
    EXPECT_EQ (shown, 5);
    typeSearch ("");

    // Favourites: the star, the tab, and removing one from under the tab.
    browser.select (supersaw);
    browser.toggleFavourite();
    EXPECT_TRUE (browser.isFavourite ("Supersaw"));
    EXPECT_EQ (settings::getString ("synth.favourites", {}), "Supersaw");
    browser.setCategory ("Favourites");
    ASSERT_EQ (browser.getGroups().size(), 1u);
    EXPECT_EQ (browser.getGroups()[0].records, std::vector<int> { supersaw });
    browser.toggleFavourite();
    EXPECT_TRUE (browser.getGroups().empty());
    browser.setCategory ("All");

    // Saving: a name with characters no file name may hold.
    plugin->setParameter (o1Wave, 1.0f);
    ASSERT_TRUE (browser.saveAs ("Lead: one/two"));
    const auto saved = userFile ("Lead onetwo.tolvasynth");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (plugin->presetName.get(), "Lead: one/two");
    const auto read = PresetFiles::read (saved);
    ASSERT_TRUE (read) << read.error;
    EXPECT_EQ (read.tree["name"].toString(), "Lead: one/two");
    EXPECT_EQ (editor->getNumPresets(), 35);
    EXPECT_EQ (browser.getPresets()[(size_t) browser.getSelected()].name, "Lead: one/two");
}

TEST_F (SynthEditorFixture, PreviousAndNextWalkTheWholeList)
{
    open();
    // No selection: "<" takes the last, ">" the first.
    editor->getButton (SynthEditor::previousButton).onClick();
    EXPECT_EQ (plugin->presetName.get(), "Impact boom");
    plugin->initPreset();
    editor->getButton (SynthEditor::nextButton).onClick();
    EXPECT_EQ (plugin->presetName.get(), "Warm analog pad");
    editor->getButton (SynthEditor::nextButton).onClick();
    EXPECT_EQ (plugin->presetName.get(), "Glass strings");
    editor->getButton (SynthEditor::previousButton).onClick();
    editor->getButton (SynthEditor::previousButton).onClick();
    EXPECT_EQ (plugin->presetName.get(), "Impact boom");
    EXPECT_FALSE (editor->isPresetBrowserVisible()) << "stepping leaves the browser as it was";
}

TEST_F (SynthEditorFixture, TheFilterPictureIsTheVoicesOwnResponse)
{
    // A sine voice through the filter at the knobs' settings, measured on the
    // voices' output at the rate they run, against the picture's level at the
    // note's frequency. The band-pass's resonant peak and the 24 dB stage's own
    // damping are where a picture of its own would part from the sound.
    struct Case { int type; bool steep; float resonance, cutoff; };
    const Case cases[] = {
        { 0, false, 0.1f, 1000.0f }, { 0, true, 0.5f, 1000.0f }, { 0, true, 0.9f, 2000.0f },
        { 1, false, 0.8f, 880.0f }, { 1, true, 0.6f, 1500.0f }, { 2, false, 0.3f, 2000.0f }, { 2, true, 0.7f, 700.0f },
    };
    const int notes[] = { 57, 69, 76, 81, 88, 93 };

    const double rate = plugin->getVoiceRate();
    ASSERT_GT (rate, 40000.0);

    for (const auto& c : cases)
    {
        plugin->setParameter (fType, (float) c.type);
        plugin->setParameter (fSlope, c.steep ? 1.0f : 0.0f);
        plugin->setParameter (fRes, c.resonance);
        plugin->setParameter (fCutoff, c.cutoff);

        auto p = defaultParams();
        p[o1Wave] = 0.0f;
        p[aA] = 0.0f;
        p[aS] = 1.0f;
        p[fKey] = 0.0f;
        p[fEnv] = 0.0f;
        for (int row : { fType, fSlope, fRes, fCutoff })
            p[(size_t) row] = plugin->getParameterValue (row);

        for (int note : notes)
        {
            VoiceCore voices;
            voices.prepare (rate);
            const int samples = 32768;
            std::vector<float> left ((size_t) samples), right ((size_t) samples);
            voices.noteOn (note, 1.0f, p);
            for (int start = 0; start < samples; start += 256)
                voices.renderVoices (left.data() + start, right.data() + start, 256, p, {});

            double sum = 0.0;
            for (int i = samples / 2; i < samples; ++i)
                sum += (double) left[(size_t) i] * left[(size_t) i];

            // A full-scale sine after the voice gain of 0.4 and the centre gain of 1.
            const double measured = std::sqrt (sum / (samples / 2)) * std::sqrt (2.0) / 0.4;
            const auto hz = (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
            // The picture spans -36 to +24 dB.
            const auto measuredDb = juce::jlimit (-36.0, 24.0, 20.0 * std::log10 (measured));
            EXPECT_NEAR (SynthEditor::filterResponseDb (*plugin, hz), measuredDb, 0.1)
                << "type " << c.type << (c.steep ? " 24 dB" : " 12 dB") << " resonance " << c.resonance
                << " cutoff " << c.cutoff << " at " << hz << " Hz";
        }
    }
}
