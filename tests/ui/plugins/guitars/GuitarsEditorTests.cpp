// The guitars editor over a library of the test's own (an acoustic, an electric
// and a four-string ukulele whose one sample is a sine stretched over the
// neck): its layout, the chips and what they write, the play mode's dimming,
// the key-switch keyboard, the rack's footswitches, knobs and cabinet chip, the
// fretboard stage's geometry and animation from what the plug-in plays, the
// status line and the meter. Pictures go to <build>/snapshots/.

#include "ui/plugins/guitars/GuitarsEditor.h"
#include "ui/plugins/guitars/GuitarsRack.h"
#include "ui/plugins/guitars/GuitarsStage.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "tests/builtin/instruments/keys/KeysTesting.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <cmath>

using builtin::instruments::LoadState;

namespace
{
using keystest::on;
using keystest::off;
using keystest::play;
using Plugin = TolvaGuitarsPlugin;
using namespace builtin::guitars;

// The sample file and the rendering both use this rate, and the acoustic's JSON entry in
// writeLibrary() spells it out again as 48000, so a change here has to be made there too.
constexpr double rate = 48000.0;

/** A folder of its own in the temporary folder (named uniquely, since other test
    processes make theirs at the same time), removed with the object. */
struct OwnFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tolva-guitars-editor-" + juce::Uuid().toString());
    OwnFolder()     { folder.createDirectory(); }
    ~OwnFolder()    { folder.deleteRecursively(); }
};

// Writes one zip and the JSON that refers to it. The three guitars share a single zone, so they
// differ only in kind, frets, tuning and text, and differences between them in the tests come from
// those fields and not from the sound.
void writeLibrary (const juce::File& folder)
{
    // Note 52 is 17 semitones below A4 (69), which gives about 164.8 Hz. It has to stay the same
    // note as the zone's "root", or the notes transposed from it would be out of tune.
    const auto e3 = 440.0 * std::pow (2.0, (52.0 - 69.0) / 12.0);
    librarytest::writePack (folder.getChildFile ("guitars.zip"), {
        { "e3.wav", librarytest::wavBytes ((int) (2.0 * rate), rate, 1, e3, 0.5f) },
    });

    // One zone takes notes 28 to 100 at velocities 1 to 127, which covers the guitar notes the
    // tests play, from 40 up to 81.
    const juce::String zones = R"("zones":[
        {"art":"sustain","root":52,"lo":28,"hi":100,"vlo":1,"vhi":127,"vel":100,"level":-20,"pack":"guitars.zip","file":"e3.wav"}])";
    // The order of the entries sets the guitar numbers the tests use: 0 acoustic, 1 electric, 2
    // ukulele. The acoustic gives no fret count, and the tests expect 20 for it. The ukulele's
    // tuning starts with 67, above its second string's 60, so its string 0 is not its lowest note.
    folder.getChildFile ("guitars.json").replaceWithText (
        R"({"guitars":[{"id":"ac","name":"Test acoustic","blurb":"A sine on six strings","kind":"acoustic","rate":48000,)" + zones
        + R"(},{"id":"el","name":"Test electric","blurb":"A sine through the amp","kind":"electric","frets":22,)" + zones
        + R"(},{"id":"uk","name":"Test ukulele","blurb":"Four strings","kind":"ukulele","frets":12,"tuning":[67,60,64,69],)" + zones
        + "}]}");
}

// Members are destroyed in reverse order of declaration, so the folder outlasts the plug-in whose
// samples it holds. The look-and-feel, declared last, would go first, which is why TearDown() lets
// go of the editor and the default look-and-feel before that happens.
struct GuitarsEditorFixture : ::testing::Test
{
    OwnFolder t;
    std::unique_ptr<testsupport::ScopedVariable> dir;
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<Plugin> plugin;
    std::unique_ptr<GuitarsEditor> editor;
    Theme::LookAndFeel look;

    // The library and the variable pointing to it have to be in place before the plug-in loads.
    // Waiting for the load and rendering a moment then gives each test a prepared plug-in with the
    // acoustic ready and an editor open on it.
    void SetUp() override
    {
        writeLibrary (t.folder);
        dir = std::make_unique<testsupport::ScopedVariable> ("TOLVA_GUITARS_DIR", t.folder.getFullPathName());
        host.registerTypes<Plugin>();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        plugin = host.make<Plugin>();
        ASSERT_TRUE (plugin->waitUntilLoaded (30000));
        // Zero is not silence on this parameter: the meter test expects a peak above 0.05 at this
        // setting.
        plugin->setParameter (volumeRow, 0.0f);
        open();
        run (0.01);
    }

    void TearDown() override
    {
        // The editor works on the plug-in, so it goes first. The default look-and-feel is a plain
        // pointer to a member of this fixture and is cleared before that member is destroyed.
        editor = nullptr;
        plugin = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Also called in the middle of a test, to open a second editor on a plug-in that is already in
    // use. createEditor() returns a base type, so ownership is released and taken over again as
    // the concrete type, and the assertion catches an editor of another kind.
    void open()
    {
        GuitarsEditor::install();
        auto made = plugin->createEditor();
        editor.reset (dynamic_cast<GuitarsEditor*> (made.release()));
        ASSERT_NE (editor, nullptr);
    }

    /** Renders the plug-in on from where it was (prepared on the first call). */
    juce::AudioBuffer<float> run (double seconds, std::vector<keystest::Midi> midi = {})
    {
        // Calls carry on from each other: a note started in one run still sounds in the next until
        // its note-off is sent, and several tests send that in a later call.
        const bool first = ! prepared;
        prepared = true;
        return play (*plugin, seconds, std::move (midi), 2, rate, 256, false, first);
    }
    bool prepared = false;

    // Chooses the guitar, waits for its samples, renders a little so the plug-in takes it up, and
    // ticks so the editor shows it. The tests tick by hand, so without the last step the editor
    // would still show the guitar before.
    void choose (int guitar)
    {
        plugin->chooseGuitar (guitar);
        ASSERT_TRUE (plugin->waitUntilLoaded (30000));
        run (0.02);
        editor->tick();
    }

    // Builds an event with no buttons or modifiers. A dragged one has its mouse-down position 6 px
    // to the left and the dragged flag set: a release at (71, 130) says it was pressed at (65,
    // 130).
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, now, (dragged ? p - juce::Point<int> (6, 0) : p).toFloat(), now, 1, dragged);
    }

    /** Presses and releases the mouse in the middle of a component, as a click does. */
    static void click (juce::Component& c)
    {
        // The handlers are called directly, with no window or mouse routing in between. The press
        // has to come first, because a JUCE button counts a release as a click only if it was
        // down.
        const auto centre = c.getLocalBounds().getCentre();
        c.mouseDown (mouseAt (c, centre));
        c.mouseUp (mouseAt (c, centre));
    }

    static juce::Image snapshot (juce::Component& c, const juce::String& name)
    {
        // At scale 1 a pixel of the picture is a pixel of the component, so the tests can cut out
        // areas using component coordinates.
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto folder = juce::File (TOLVA_SNAPSHOT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        // A FileOutputStream opens an existing file at its end, so without this a second run would
        // append its picture to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }
};
} // namespace

//==============================================================================
TEST_F (GuitarsEditorFixture, LayoutAtItsFixedSize)
{
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 880);
    EXPECT_FALSE (editor->allowWindowResizing());

    auto& stage = editor->getStage();
    // Margins of 16 px on both sides leave 1168 of the 1200 px, and the keyboard below has the
    // same left edge and width.
    EXPECT_EQ (stage.getBounds(), juce::Rectangle<int> (16, 56, 1168, 352));
    EXPECT_EQ (stage.getTitle(), "Guitar");
    // Both start as true, so the false values expected below can only have come from the call.
    bool self = true, children = true;
    stage.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_EQ (editor->getKeyboard().getBounds(), juce::Rectangle<int> (16, 782, 1168, 86));

    // The card's knobs 120 px wide from x 32, in the order of the card.
    const int card[] { volumeRow, muteDepthRow, releaseNoiseRow, widthRow, slideTimeRow, strumSpeedRow };
    const char* const labels[] { "VOLUME", "PALM MUTE", "RELEASE NOISE", "WIDTH", "SLIDE TIME", "STRUM SPEED" };
    for (int i = 0; i < 6; ++i)
    {
        auto* k = editor->findKnob (card[i]);
        ASSERT_NE (k, nullptr) << i;
        EXPECT_EQ (k->getBounds(), juce::Rectangle<int> (32 + 120 * i, 520, 120, 70)) << i;
        EXPECT_EQ (k->getLabel(), labels[i]);
    }
    EXPECT_EQ (editor->findKnob (widthRow)->getSlider().getTooltip(), "Low strings to the left, high to the right");
    // A row shown as chips has no knob, and the lookup answers null for it.
    EXPECT_EQ (editor->findKnob (guitarRow), nullptr);
    EXPECT_EQ (editor->findKnob (cabOnRow), nullptr);

    // The chips: GUITAR's caption at the row's left, its chips after it, each
    // as wide as its text in the bold chip font and 26 px, 5 px apart.
    const auto caption = editor->getGroupLabelArea (guitarRow);
    EXPECT_EQ (caption.getPosition(), juce::Point<int> (16, 418));
    // The text is measured here instead of written as a number, since its width depends on the
    // font the machine provides.
    EXPECT_EQ (caption.getWidth(), (int) std::ceil (Theme::font (10.0f).withExtraKerningFactor (0.06f).getStringWidthFloat ("GUITAR")) + 12);
    const auto* acoustic = editor->findChip (guitarRow, 0);
    ASSERT_NE (acoustic, nullptr);
    EXPECT_EQ (acoustic->getBounds(), juce::Rectangle<int> (caption.getRight(), 418,
                                                            (int) std::ceil (Theme::font (12.0f, true).getStringWidthFloat ("Acoustic")) + 26, 30));
    EXPECT_EQ (editor->findChip (guitarRow, 1)->getX(), acoustic->getRight() + 5);
    // The last chip is followed by its usual 5 px gap and then 22 px more before the next group's
    // caption.
    EXPECT_EQ (editor->getGroupLabelArea (articulationRow).getX(), editor->findChip (guitarRow, 2)->getRight() + 5 + 22);
    EXPECT_EQ (editor->getGroupLabelArea (legatoRow).getPosition(), juce::Point<int> (16, 454));
    EXPECT_EQ (editor->findChip (strumDirRow, 2)->getButtonText(), "Up");
    // Asking for a value past a group's last chip gives null, which the loops over chips in other
    // tests rely on.
    EXPECT_EQ (editor->findChip (strumDirRow, 3), nullptr);
    EXPECT_EQ (editor->findChip (legatoRow, 1)->getTooltip(),
               "A note played while the last one is still held: up to 2 semitones a hammer-on / pull-off, further a slide");
    EXPECT_EQ (editor->findChip (strumDirRow, 1)->getTooltip(), "");

    // Eight pedals 146 px apart, 142 x 150; their knobs centred as a group.
    ASSERT_EQ (editor->getNumPedals(), 8);
    const char* const names[] { "Comp", "Amp", "EQ", "Chorus", "Phaser", "Tremolo", "Delay", "Reverb" };
    for (int i = 0; i < 8; ++i)
    {
        auto& pedal = editor->getPedal (i);
        EXPECT_EQ (pedal.getName(), names[i]);
        // A step of 146 px is the 142 px pedal and a 4 px gap. The eighth starts at 16 + 7 * 146 =
        // 1038 and ends at 1180, inside the right margin at 1184.
        EXPECT_EQ (pedal.getBounds(), juce::Rectangle<int> (16 + 146 * i, 622, 142, 150)) << names[i];
        EXPECT_TRUE (pedal.isVisible());
        EXPECT_EQ (pedal.getCabinetChip() != nullptr, i == 1) << names[i];
        EXPECT_EQ (pedal.getTooltip(), juce::String (names[i]) + ": click the footswitch to switch it on or off");
    }
    struct KnobPlace { int stage, knob, x, w; };
    // The places follow from the 142 px width. Three 43 px knobs take 129, leaving 13, so the
    // first is at 6 and the third at 6 + 86 = 92. Two of 46 px start at (142 - 92) / 2 = 25, and a
    // single one at (142 - 46) / 2 = 48.
    for (auto c : { KnobPlace { 2, 0, 6, 43 }, KnobPlace { 2, 2, 92, 43 }, KnobPlace { 1, 0, 25, 46 }, KnobPlace { 1, 1, 71, 46 },
                    KnobPlace { 0, 0, 48, 46 } })
        EXPECT_EQ (editor->getPedal (c.stage).getKnob (c.knob).getBounds(), juce::Rectangle<int> (c.x, 30, c.w, 62));
    EXPECT_EQ (editor->getPedal (1).getCabinetChip()->getBounds(), juce::Rectangle<int> (91, 120, 40, 20));

    auto* repeats = editor->findKnob (delayFeedbackRow);
    ASSERT_NE (repeats, nullptr);
    EXPECT_EQ (repeats->getLabel(), "REPEATS");
    EXPECT_EQ (repeats->getParentComponent(), editor->findStage (delayOnRow));
    EXPECT_EQ (editor->findStage (reverbOnRow)->getName(), "Reverb");
    EXPECT_EQ (editor->findStage (ampOnRow), &editor->getPedal (1));
    // The cabinet has a switch but no pedal of its own, since its chip sits on the amp's pedal.
    EXPECT_EQ (editor->findStage (cabOnRow), nullptr);
    EXPECT_EQ (editor->findKnob (ampTypeRow)->getLabel(), "TYPE");
    EXPECT_EQ (editor->findKnob (reverbMixRow)->getLabel(), "MIX");
}

//==============================================================================
struct ChipCase { int group, value; };

// Deriving from both lets TEST_P use the fixture's helpers together with GetParam(). Each case
// gets a fresh fixture, so no case sees what another one wrote.
class ChipClicks : public GuitarsEditorFixture, public ::testing::WithParamInterface<ChipCase> {};

// Follows one click through its two halves: the chip writes the parameter at once, and its light
// changes only when the editor's tick reads the plug-in back.
TEST_P (ChipClicks, WriteThePluginAndLightOnTheNextTick)
{
    const auto c = GetParam();
    if (c.group == strumDirRow)
        plugin->setParameter (modeRow, (float) strumMode);    // the strum chips answer only then
    // Chips are enabled or disabled at a tick, so the strum mode set above has to reach them here
    // before the click.
    editor->tick();
    auto* chip = editor->findChip (c.group, c.value);
    ASSERT_NE (chip, nullptr);
    EXPECT_FALSE (chip->getToggleState());

    click (*chip);
    EXPECT_EQ (plugin->getParameterInt (c.group), c.value);
    EXPECT_FALSE (chip->getToggleState()) << "the click only writes; the tick shows";
    // Choosing a guitar changes the samples, so the wait comes before the render and the tick that
    // should show the new choice.
    ASSERT_TRUE (plugin->waitUntilLoaded (30000));
    run (0.02);
    editor->tick();

    EXPECT_TRUE (chip->getToggleState());
    // One loop serves groups of different sizes because findChip() gives null for a missing value,
    // such as 3 in the strum direction group.
    for (int v = 0; v < 4; ++v)
    {
        if (auto* other = editor->findChip (c.group, v); other != nullptr && v != c.value)
        {
            EXPECT_FALSE (other->getToggleState()) << v;
        }
    }
}

// The values here differ from what a new plug-in starts with. A starting value would be lit
// already and fail the first toggle check.
INSTANTIATE_TEST_SUITE_P (EachGroup, ChipClicks, ::testing::Values (
    ChipCase { guitarRow, 1 }, ChipCase { guitarRow, 2 }, ChipCase { articulationRow, 2 }, ChipCase { modeRow, 1 },
    ChipCase { modeRow, 2 }, ChipCase { legatoRow, 3 }, ChipCase { strumDirRow, 2 }));

TEST_F (GuitarsEditorFixture, ThePlayModeEnablesItsChipsAndKnobs)
{
    struct ModeCase { int mode; bool legato, strum; float slide, speed; };
    // Mode 0 comes last because the editor starts in it: this way each pass really changes the
    // mode, and the last one shows that the legato chips and the slide knob come back after being
    // dimmed.
    for (auto c : { ModeCase { 1, false, true, 0.4f, 1.0f }, ModeCase { 2, false, false, 0.4f, 1.0f },
                    ModeCase { 0, true, false, 1.0f, 0.4f } })
    {
        editor->findChip (modeRow, c.mode)->onClick();
        editor->tick();
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ (editor->findChip (legatoRow, v)->isEnabled(), c.legato) << c.mode << " " << v;
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ (editor->findChip (strumDirRow, v)->isEnabled(), c.strum) << c.mode << " " << v;
        EXPECT_FLOAT_EQ (editor->findKnob (slideTimeRow)->getAlpha(), c.slide);
        EXPECT_FLOAT_EQ (editor->findKnob (strumSpeedRow)->getAlpha(), c.speed);
        EXPECT_EQ (editor->isGroupDimmed (legatoRow), ! c.legato);
        EXPECT_EQ (editor->isGroupDimmed (strumDirRow), ! c.strum);
        EXPECT_TRUE (editor->findChip (articulationRow, 0)->isEnabled());

        // A disabled chip does not answer a click.
        const auto legato = plugin->getParameterInt (legatoRow);
        // Adding 1 modulo 4 picks a value other than the present one, with 3 wrapping to 0. The
        // parameter therefore has to change if the chip answers, and an unchanged one means the
        // click was ignored.
        click (*editor->findChip (legatoRow, (legato + 1) % 4));
        EXPECT_EQ (plugin->getParameterInt (legatoRow) != legato, c.legato) << c.mode;

        if (c.mode == 1)
        {
            const auto image = snapshot (*editor, "guitars-editor-strum-mode");
            const auto strumLabel = editor->getGroupLabelArea (strumDirRow);
            const auto legatoLabel = editor->getGroupLabelArea (legatoRow);
            // Contrast with the background is compared between the two captions, not with a fixed
            // colour, so the check does not hang on how the font is smoothed.
            EXPECT_GT (pixels::contrast (pixels::strongestInk (image, strumLabel, juce::Colour (0xff0b0b0d)), juce::Colour (0xff0b0b0d)),
                       pixels::contrast (pixels::strongestInk (image, legatoLabel, juce::Colour (0xff0b0b0d)), juce::Colour (0xff0b0b0d)))
                << "LEGATO is dimmed, STRUM is not";
        }
    }
}

TEST_F (GuitarsEditorFixture, ThePalmMuteChipAndItsKeySwitchShowEachOther)
{
    auto& keys = editor->getKeyboard();
    editor->findChip (articulationRow, 1)->onClick();
    editor->tick();
    EXPECT_TRUE (editor->findChip (articulationRow, 1)->getToggleState());
    EXPECT_FALSE (editor->findChip (articulationRow, 0)->getToggleState());
    EXPECT_EQ (plugin->getParameterInt (articulationRow), 1);

    auto image = snapshot (keys, "guitars-keyboard-palm");
    // Notes 24 to 96 are six octaves of seven white keys and one more, 43 in all, each about 27.2
    // px wide. The area below therefore runs from x 20 to 30, around the boundary at 27.2.
    const auto keyWidth = 1168.0f / 43.0f;
    // Key 25 (C#1) is the first black key, over the boundary of the first two whites.
    const juce::Rectangle<int> palmKey ((int) (keyWidth * 0.75f), 4, (int) (keyWidth * 0.4f), 30);
    EXPECT_GT (pixels::countNear (image.getClippedImage (palmKey), juce::Colour (0xffe8b84a), 40), 40) << "key 25 lit";

    // Playing key 24 switches to sustain as soon as the plug-in takes the key.
    keys.playNote (24, true);
    // The release is sent before anything is rendered, so the switch has to work from a tap whose
    // two events arrive together, and has to stay after the key is up.
    keys.playNote (24, false);
    run (0.02);
    editor->tick();
    EXPECT_EQ (plugin->getArticulation(), 0);
    EXPECT_TRUE (editor->findChip (articulationRow, 0)->getToggleState());
    EXPECT_FALSE (editor->findChip (articulationRow, 1)->getToggleState());
}

TEST_F (GuitarsEditorFixture, TheKeyboardLabelsKeySwitchesAndDimsWhatTheGuitarCannotPlay)
{
    auto& keys = editor->getKeyboard();
    EXPECT_EQ (keys.getRangeStart(), 24);
    EXPECT_EQ (keys.getRangeEnd(), 96);
    EXPECT_EQ (GuitarsEditor::Keyboard::keySwitchLabel (25), "PALM");
    EXPECT_EQ (GuitarsEditor::Keyboard::keySwitchLabel (37), "BODY");
    EXPECT_EQ (GuitarsEditor::Keyboard::keySwitchLabel (38), "");

    editor->tick();
    EXPECT_EQ (keys.getPlayableLow(), 38);      // the acoustic: E2 - 2 .. E4 + 20 frets + 2
    EXPECT_EQ (keys.getPlayableHigh(), 86);
    // The first five are key-switches below the playable range and still count as playable. 38 and
    // 86 are the two ends of the range itself.
    for (int n : { 24, 25, 26, 36, 37, 38, 60, 86 })
        EXPECT_TRUE (keys.isPlayable (n)) << n;
    // 27 and 35 lie between the key-switches and the range, and 87 is the first note above it.
    for (int n : { 27, 35, 87, 96 })
        EXPECT_FALSE (keys.isPlayable (n)) << n;

    const auto image = snapshot (keys, "guitars-keyboard");
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xffd9c79c), 14), 60) << "labelled white keys";
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xff5a5956), 12), 200) << "dimmed white keys";
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xffe8e6e1), 12), 200) << "playable white keys";

    // The ukulele (G4 C4 E4 A4, 12 frets) plays 60..81: the range follows.
    choose (2);
    // Two below the lowest string, 60, and two above the last fret of the highest, 69 + 12 = 81.
    // The low end comes from the second string, as the first is tuned to 67.
    EXPECT_EQ (keys.getPlayableLow(), 58);
    EXPECT_EQ (keys.getPlayableHigh(), 83);
    EXPECT_FALSE (keys.isPlayable (50));
    EXPECT_TRUE (keys.isPlayable (24));

    // A key pressed on screen plays through the note queue and lights.
    choose (0);
    keys.playNote (52, true);
    run (0.05);
    EXPECT_TRUE (plugin->isNoteLit (52));
    // True because note 52 has lit since the tick in choose(), which was the last time the editor
    // looked.
    EXPECT_TRUE (keys.refreshLights());
    keys.playNote (52, false);
    run (0.05);
    EXPECT_FALSE (plugin->isNoteLit (52));
}

//==============================================================================
TEST_F (GuitarsEditorFixture, TheFootswitchTheLedAndTheTitleSwitchAStage)
{
    // Only mouseUp() is sent in the cases below, so the pedal has to decide on the release, from
    // where it happened and whether the mouse was dragged.
    auto& delay = *editor->findStage (delayOnRow);
    editor->tick();
    EXPECT_FALSE (delay.isOn());
    const auto w = delay.getWidth(), h = delay.getHeight();

    struct Click { juce::Point<int> at; bool dragged, switches; const char* what; };
    for (auto c : { Click { { w / 2, h - 20 }, false, true, "footswitch" }, Click { { w / 2, h - 20 }, true, false, "dragged footswitch" },
                    Click { { w - 15, 14 }, false, true, "LED" }, Click { { 30, 10 }, false, true, "title" },
                    Click { { 3, 100 }, false, false, "between the knobs" }, Click { { w / 2 - 22, h - 20 }, false, false, "beside the footswitch" } })
    {
        // The state carries over from case to case, so each is judged by whether it changed the
        // switch, not by on or off. The LED case, for example, turns off what the footswitch case
        // turned on.
        const auto before = plugin->isSwitchOn (delayOnRow);
        delay.mouseUp (mouseAt (delay, c.at, c.dragged));
        EXPECT_EQ (plugin->isSwitchOn (delayOnRow) != before, c.switches) << c.what;
        editor->tick();
        EXPECT_EQ (delay.isOn(), plugin->isSwitchOn (delayOnRow)) << c.what;
    }

    // The pedal's look follows the switch whoever moved it.
    plugin->setParameter (delayOnRow, 1.0f);
    editor->tick();
    ASSERT_TRUE (delay.isOn());
    auto lit = snapshot (delay, "guitars-pedal-delay-on");
    plugin->setParameter (delayOnRow, 0.0f);
    editor->tick();
    auto unlit = snapshot (delay, "guitars-pedal-delay-off");
    const juce::Rectangle<int> title (12, 6, 60, 18);
    EXPECT_GT (pixels::countNear (lit.getClippedImage (title), juce::Colour (0xffe8b84a), 40), 10);
    EXPECT_EQ (pixels::countNear (unlit.getClippedImage (title), juce::Colour (0xffe8b84a), 40), 0);

    // The reverb is on to begin with, unlike the delay, so one toggle turns it off.
    editor->findStage (reverbOnRow)->toggle();
    EXPECT_FALSE (plugin->isSwitchOn (reverbOnRow));
}

TEST_F (GuitarsEditorFixture, TheRackKnobsAndTheCabinetChipWriteParameters)
{
    auto& amp = *editor->findStage (ampOnRow);
    auto* cab = amp.getCabinetChip();
    ASSERT_NE (cab, nullptr);
    EXPECT_EQ (cab->getParentComponent(), &amp);
    EXPECT_EQ (cab->getButtonText(), "CAB");
    EXPECT_EQ (cab->group, cabOnRow);
    editor->tick();
    EXPECT_TRUE (cab->getToggleState());

    click (*cab);
    EXPECT_FALSE (plugin->isSwitchOn (cabOnRow));
    editor->tick();
    EXPECT_FALSE (cab->getToggleState());
    click (*cab);
    editor->tick();
    EXPECT_TRUE (cab->getToggleState());

    // A knob writes the parameter straight away, while a parameter changed elsewhere reaches its
    // knob only at the next tick, as the following lines show.
    editor->findKnob (delayFeedbackRow)->setValue (80.0);
    EXPECT_FLOAT_EQ (plugin->getParameterValue (delayFeedbackRow), 80.0f);
    plugin->setParameter (eqMidRow, -4.0f);
    editor->tick();
    EXPECT_FLOAT_EQ ((float) editor->findKnob (eqMidRow)->getSlider().getValue(), -4.0f);

    // The acoustic has the amp off; choosing the electric lights it within a tick.
    EXPECT_FALSE (amp.isOn());
    // Nothing waits for the samples here, so the amp's switch has to follow the choice itself.
    editor->findChip (guitarRow, 1)->onClick();
    editor->tick();
    EXPECT_TRUE (amp.isOn());
    EXPECT_TRUE (cab->getToggleState());
}

//==============================================================================
TEST_F (GuitarsEditorFixture, TheStageFitsEachKindOfGuitar)
{
    struct KindCase { int guitar; bool electric, ukulele; int strings, frets; float neckToBody, nutWidth; };
    auto& stage = editor->getStage();

    for (auto c : { KindCase { 0, false, false, 6, 20, 0.70f, 1.72f }, KindCase { 1, true, false, 6, 22, 0.95f, 1.96f },
                    KindCase { 2, false, true, 4, 12, 0.79f, 1.38f } })
    {
        // Chosen elsewhere (automation): the next tick rebuilds the drawing.
        plugin->setParameter (guitarRow, (float) c.guitar);
        editor->tick();
        EXPECT_EQ (stage.isElectric(), c.electric) << c.guitar;
        EXPECT_EQ (stage.isUkulele(), c.ukulele) << c.guitar;
        EXPECT_EQ (stage.getNumStrings(), c.strings);
        EXPECT_EQ (stage.getNumFrets(), c.frets);

        // The ratios must hold at the editor's own size, at the smallest square that still shows a
        // guitar and in a tall shape, so the drawing is scaled evenly and not stretched to fit.
        for (auto size : { juce::Point<int> (1168, 352), juce::Point<int> (50, 50), juce::Point<int> (400, 900) })
        {
            stage.setSize (size.x, size.y);
            ASSERT_TRUE (stage.hasGuitar());
            EXPECT_NEAR (stage.neckToBodyRatio(), c.neckToBody, 0.01f) << c.guitar << " at " << size.x;
            EXPECT_NEAR (stage.nutWidthUnits(), c.nutWidth, 0.001f) << c.guitar << " at " << size.x;
        }
        // Back to the editor's size, for the geometry below and for the next guitar.
        stage.setSize (1168, 352);

        // Strings lie within the neck at the nut, the lowest lowest on screen, and
        // the first fret's x is below the nut's by 1 - 2^(-1/12) of the scale.
        EXPECT_GT (stage.stringY (0, stage.getNutX()), stage.stringY (c.strings - 1, stage.getNutX()));
        EXPECT_NEAR (stage.fretX (0.0f), stage.getNutX(), 1e-3f);
        // Fret 12 lies 1 - 2^(-12/12) = 0.5 of the way from nut to bridge. The nut is on the
        // right, so x falls as the fret number rises.
        EXPECT_NEAR ((stage.getNutX() - stage.fretX (12.0f)) / (stage.getNutX() - stage.getBridgeX()), 0.5f, 1e-4f);
    }

    // One pixel narrower than the 50 px accepted above, and too small for a guitar.
    stage.setSize (49, 300);
    EXPECT_FALSE (stage.hasGuitar());
    const auto image = snapshot (stage, "guitars-stage-tiny");
    EXPECT_EQ (pixels::countNear (image, juce::Colour (0xffe8b84a), 60), 0) << "only the background and spotlight";
}

TEST_F (GuitarsEditorFixture, StringsVibrateWhereThePluginPlaysThemAndFade)
{
    auto& stage = editor->getStage();
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (stage.getStringLevel (s), 0.0f);

    // E2 open, B2 on the A string's fret 2.
    run (0.1, { { 0.0, on (40, 127) }, { 0.0, on (47, 127) } });
    // Note 40 is the open low E. Note 47 is two above the open A (45), hence fret 2 on string 1.
    // The later checks depend on this fingering, so the test stops if it differs.
    ASSERT_EQ (plugin->getStringFret (0), 0);
    ASSERT_EQ (plugin->getStringFret (1), 2);
    EXPECT_TRUE (stage.tick (0.025f)) << "a sounding string moves";
    editor->tickStage();
    EXPECT_GT (stage.getStringLevel (0), 0.5f);
    EXPECT_GT (stage.getStringLevel (1), 0.5f);
    EXPECT_EQ (stage.getStringLevel (3), 0.0f);
    // A string number below zero is taken as string 0 instead of reading outside the levels.
    EXPECT_EQ (stage.getStringLevel (-3), stage.getStringLevel (0));
    EXPECT_GT (stage.getGlow(), 0.0f);

    const auto image = snapshot (stage, "guitars-stage-playing");
    // Rounds outwards to whole pixels, so no edge of a name is cut off.
    const auto local = [] (juce::Rectangle<float> r) { return r.getSmallestIntegerContainer(); };
    EXPECT_GT (pixels::countNear (image.getClippedImage (local (stage.stringNameBox (0))), juce::Colour (0xffe8b84a), 40), 3)
        << "a sounding string's name is lit";
    EXPECT_EQ (pixels::countNear (image.getClippedImage (local (stage.stringNameBox (3))), juce::Colour (0xffe8b84a), 40), 0)
        << "a silent one's is grey";

    // The open string's glow sits 7 px right of the nut; the fretted one's between frets 1 and 2.
    const auto open = stage.fingerGlowCentre (0, 0);
    EXPECT_FLOAT_EQ (open.x, stage.getNutX() + 7.0f);
    const auto fretted = stage.fingerGlowCentre (1, 2);
    EXPECT_FLOAT_EQ (fretted.x, (stage.fretX (1.0f) + stage.fretX (2.0f)) / 2.0f);
    for (auto p : { open, fretted })
        EXPECT_GT (pixels::countNear (image.getClippedImage (juce::Rectangle<int> (4, 4).withCentre (p.toInt())), juce::Colour (0xfffff1c8), 60), 0);

    // Let go and fall silent: a full level falls under 0.003 in 73 ticks of 25 ms.
    run (0.05, { { 0.0, off (40) }, { 0.0, off (47) } });
    run (4.0);
    // The plug-in has to be silent first, so that the level of 1 after the next note comes from
    // that note alone.
    ASSERT_LT (plugin->getStringLevel (0), 1e-7f);
    run (0.1, { { 0.0, on (40, 127) } });
    editor->tickStage();
    ASSERT_FLOAT_EQ (stage.getStringLevel (0), 1.0f);
    run (0.05, { { 0.0, off (40) } });
    run (4.0);
    // The stage was not ticked during the silence, so its level is still 1 when the loop starts. A
    // factor of about 0.923 a tick fits the numbers: 72 ticks leave 0.0031, and the 73rd goes to
    // 0.0029, where the level is set to exactly 0.
    for (int i = 0; i < 72; ++i)
        editor->tickStage();
    EXPECT_GT (stage.getStringLevel (0), 0.0f);
    editor->tickStage();
    EXPECT_EQ (stage.getStringLevel (0), 0.0f);
}

TEST_F (GuitarsEditorFixture, TheHandBandFollowsTheHandAndStopsAtTheLastFret)
{
    auto& stage = editor->getStage();
    choose (2);
    EXPECT_EQ (stage.getNumStrings(), 4);

    // A high note puts the hand as far up the neck as it goes; the band ends at
    // the last fret (12).
    run (0.1, { { 0.0, on (81, 110) } });
    const auto hand = plugin->getHandPosition();
    // Note 81 is fret 12 on the highest string (69), and the hand at 9 just reaches it.
    ASSERT_EQ (hand, 9);
    // The drawn hand glides to its place over several ticks, so it gets 40 of them before it is
    // compared.
    for (int i = 0; i < 40; ++i)
        editor->tickStage();
    EXPECT_NEAR (stage.getHandPosition(), (float) hand, 0.01f);
    const auto band = stage.handBand();
    // The band's end is its right side, one fret below the hand at fret 8, and its start is the
    // left side at fret 12, since higher frets lie further left.
    EXPECT_NEAR (band.getEnd(), stage.fretX ((float) hand - 1.0f), 0.1f);
    EXPECT_NEAR (band.getStart(), stage.fretX (12.0f), 0.1f);
    snapshot (*editor, "guitars-editor-ukulele");
}

//==============================================================================
TEST_F (GuitarsEditorFixture, TheEditorOpensOnEveryGuitar)
{
    const char* const names[] { "Acoustic", "Electric", "Ukulele" };
    for (int g = 0; g < 3; ++g)
    {
        // The editor is closed during the choice and opened before the samples are waited for, so
        // the new one has to take its state from the plug-in and not from having seen the change.
        editor = nullptr;
        plugin->chooseGuitar (g);
        open();
        ASSERT_TRUE (plugin->waitUntilLoaded (30000));
        run (0.02, { { 0.0, on (45, 100) }, { 0.0, on (52, 100) }, { 0.0, on (57, 100) }, { 0.0, on (61, 100) } });
        editor->tick();
        editor->tick();

        EXPECT_EQ (editor->getStatusText(), juce::String (names[g]) + " ready");
        EXPECT_EQ (editor->getStage().getNumStrings(), g == 2 ? 4 : 6);
        EXPECT_TRUE (editor->findChip (guitarRow, g)->getToggleState());
        EXPECT_EQ (editor->findStage (ampOnRow)->isOn(), g == 1);
        const auto image = snapshot (*editor, "guitars-editor-" + juce::String (names[g]).toLowerCase());
        EXPECT_GT (pixels::countNear (image.getClippedImage ({ 16, 56, 1168, 352 }), juce::Colour (0xffe8b84a), 50), 200)
            << "the guitar is drawn and its strings sound";
        // Releases the chord so that it is not still held when the next guitar is chosen.
        run (0.05, { { 0.0, off (45) }, { 0.0, off (52) }, { 0.0, off (57) }, { 0.0, off (61) } });
    }
}

TEST_F (GuitarsEditorFixture, TheStatusLineAndTheMeter)
{
    editor->tick();
    EXPECT_EQ (editor->getStatusText(), "Acoustic ready");
    // A reverb tail would keep the peak up after the notes and spoil the fall measured below.
    plugin->setParameter (reverbOnRow, 0.0f);

    run (0.1, { { 0.0, on (40, 127) }, { 0.0, on (45, 127) }, { 0.0, on (50, 127) } });
    editor->tick();
    const auto peak = editor->getMeterLevel (0);
    EXPECT_FLOAT_EQ (peak, plugin->getPeak (0));
    EXPECT_GT (peak, 0.05f);
    const juce::Rectangle<int> meterArea (1148, 520, 20, 68);
    const auto barPixels = [&]
    {
        const auto image = editor->createComponentSnapshot (meterArea, true, 1.0f);
        return pixels::countNear (image, juce::Colour (0xffe8b84a).darker (0.6f), 40) + pixels::countNear (image, juce::Colour (0xfff3cf78), 60);
    };
    EXPECT_GT (barPixels(), 20) << "the bars stand";
    plugin->reset();
    run (0.5);
    // The plug-in's own peak must be well under the falling meter, or the next ticks would show
    // that peak instead of the fall. At 0.85 a tick, a peak of 0.5 would go to 0.425 and then
    // about 0.361.
    ASSERT_LT (plugin->getPeak (0), 0.5f * peak * 0.85f);
    editor->tick();
    EXPECT_FLOAT_EQ (editor->getMeterLevel (0), peak * 0.85f);
    editor->tick();
    EXPECT_FLOAT_EQ (editor->getMeterLevel (0), peak * 0.85f * 0.85f);

    // Below about -59.9 dB nothing of a bar is left.
    for (int i = 0; i < 80; ++i)
        editor->tick();
    // The limit is about 0.00101. At 0.85 a tick even a level of 1 passes it after 43 ticks, so
    // the 80 above are plenty.
    ASSERT_LT (editor->getMeterLevel (0), std::pow (10.0f, -59.9f / 20.0f));
    EXPECT_EQ (barPixels(), 0);
}

// Does without the fixture, whose SetUp() writes a library and insists that it loads.
TEST (GuitarsEditorWithoutSamples, ShowsTheErrorAndTheDefaultGuitar)
{
    OwnFolder empty;
    testsupport::ScopedVariable dir ("TOLVA_GUITARS_DIR", empty.folder.getFullPathName());
    Theme::LookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        // The inner scope destroys the editor and the plug-in while the look-and-feel is still the
        // default and still exists.
        builtintest::Host host;
        host.registerTypes<Plugin>();
        auto p = host.make<Plugin>();
        p->setParameter (guitarRow, 1.0f);
        GuitarsEditor editor (*p);
        editor.tick();

        EXPECT_EQ (p->getLoadState(), LoadState::failed);
        EXPECT_TRUE (editor.getStatusText().startsWith ("The guitar samples weren't found")) << editor.getStatusText();
        EXPECT_TRUE (editor.getStage().isElectric());
        EXPECT_EQ (editor.getStage().getNumStrings(), 6);
        // The library's electric has 22 frets, so 20 shows that the default is drawn. Its kind
        // still follows the chosen guitar number, which is why it is an electric.
        EXPECT_EQ (editor.getStage().getNumFrets(), 20);

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        EXPECT_GT (pixels::countNear (image.getClippedImage ({ 600, 10, 584, 24 }), juce::Colour (0xffe0594b), 40), 10) << "red error text";
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
