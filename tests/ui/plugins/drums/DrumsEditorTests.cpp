// The drums editor over the sine kit of the plug-in's tests: its layout, chips,
// knobs, status line, keyboard, meter and kit picture (hover, click, glow, the
// mirrored view), the piece shapes' geometry, and the sheet of all kinds against
// the picture stored beside this file. Pictures go to <build>/snapshots/.

#include "ui/plugins/drums/DrumsEditor.h"
#include "ui/plugins/drums/DrumsRoom.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "tests/builtin/instruments/drums/DrumsTesting.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

using namespace drumstest;

namespace
{
// Runs a real DrumsEditor, made by the plug-in itself, over the plug-in of the base fixture. A
// test acts on a component or a parameter, calls run() so that queued notes become recorded hits
// and peaks, then calls tick() or tickRoom() by hand so that the editor takes up the plug-in's
// state. Nothing on screen is expected to follow the plug-in before that tick, so a check placed
// ahead of it would read the old picture. The view is read through getters, or through pixels of a
// snapshot that is also saved as a PNG.
struct DrumsEditorFixture : DrumsFixture
{
    // Members are destroyed in reverse order, so `look` would go before the editor that draws with
    // it; TearDown therefore clears the editor and the plug-in by hand.
    juce::ReferenceCountedObjectPtr<Plugin> plugin;
    std::unique_ptr<DrumsEditor> editor;
    Theme::LookAndFeel look;

    void SetUp() override
    {
        // The base comes first, and the look and feel is the default before any component exists.
        // install() precedes createEditor(), and the cast then proves that the plug-in made this
        // kind of editor.
        DrumsFixture::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        plugin = make();
        DrumsEditor::install();
        auto made = plugin->createEditor();
        editor.reset (dynamic_cast<DrumsEditor*> (made.release()));
        // A fatal failure during set-up makes the test framework skip the test's body, so the
        // tests may use `editor` without checking it.
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor refers to the plug-in and has to go first. The default look is reset last,
        // while `look` is still alive, so that no pointer to it outlasts the fixture.
        editor = nullptr;
        plugin = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Renders the plug-in on from where it was (the block's MIDI none). */
    juce::AudioBuffer<float> run (double seconds)   { return play (*plugin, seconds, {}, 2, rate, 256, false, false); }

    // A plain pointer event at `p` in the component's own coordinates: no buttons, one click, not
    // dragged, with the press at the same place and time as the event itself.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, now, p.toFloat(), now, 1, false);
    }

    // Does not tick, so the caller ticks first if the picture has to show new state. At scale 1 an
    // image pixel is a component pixel, which lets tests clip the image with layout coordinates.
    juce::Image snapshot (juce::Component& c, const char* name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        save (image, name);
        return image;
    }

    static void save (const juce::Image& image, const char* name)
    {
        const auto folder = juce::File (TOLVA_SNAPSHOT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (juce::String (name) + ".png");
        // A FileOutputStream opens an existing file at its end, so without the delete a second run
        // would append its picture to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};
} // namespace

TEST_F (DrumsEditorFixture, LayoutAtItsFixedSize)
{
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 800);
    EXPECT_FALSE (editor->allowWindowResizing());
    EXPECT_EQ (editor->getRoom().getBounds(), juce::Rectangle<int> (16, 56, 1168, 420));
    EXPECT_EQ (editor->getKeyboard().getBounds(), juce::Rectangle<int> (16, 658, 1168, 128));
    EXPECT_EQ (editor->getRoom().getTitle(), "Drum kit");

    // Knobs are looked up by parameter index and exist for 1 to 6; the indices on both sides give
    // null.
    EXPECT_EQ (editor->findKnob (0), nullptr);
    EXPECT_EQ (editor->findKnob (7), nullptr);
    ASSERT_NE (editor->findKnob (6), nullptr);
    EXPECT_EQ (editor->findKnob (1)->getBounds(), juce::Rectangle<int> (34, 560, 130, 78));
    // The knobs stand edge to edge, 130 px each: the sixth starts at 34 + 650 = 684.
    EXPECT_EQ (editor->findKnob (6)->getX(), 34 + 5 * 130);
    EXPECT_EQ (editor->findKnob (3)->getLabel(), "DECAY");
    EXPECT_EQ (editor->findKnob (4)->getSlider().getTooltip(), "How much softer the soft hits are: 100% as recorded, less evens them out");

    // The kit chips from x 68, each as wide as its name and 34 px, 6 px apart;
    // the view chips at the row's right end.
    ASSERT_NE (editor->getChip (1), nullptr);
    // The test library has two kits, so index 2 is the first without a chip.
    EXPECT_EQ (editor->getChip (2), nullptr);
    EXPECT_EQ (editor->getChip (-1), nullptr);
    const auto first = editor->getChip (0)->getBounds();
    EXPECT_EQ (first.getX(), 68);
    EXPECT_EQ (first.getY(), 488);
    EXPECT_EQ (first.getHeight(), 32);
    EXPECT_EQ (first.getWidth(), (int) std::ceil (Theme::font (12.0f).getStringWidthFloat ("Test kit")) + 34);
    EXPECT_EQ (editor->getChip (1)->getX(), first.getRight() + 6);
    // 1184 is the room's right edge, 16 + 1168. The drummer chip starts at 1096; the audience chip
    // spans 998 to 1090, which leaves the same 6 px gap as between kit chips.
    EXPECT_EQ (editor->getDrummerChip().getBounds(), juce::Rectangle<int> (1184 - 88, 488, 88, 32));
    EXPECT_EQ (editor->getAudienceChip().getBounds(), juce::Rectangle<int> (1184 - 88 - 6 - 92, 488, 92, 32));
    EXPECT_EQ (editor->getChip (0)->getTooltip(), "Sines for the tests");
}

TEST_F (DrumsEditorFixture, ChipsKnobsAndStatusFollowThePlugin)
{
    // The status text and the lit chip are read after one tick, which brings them up to date.
    editor->tick();
    EXPECT_EQ (editor->getStatusText(), "Test kit ready");
    EXPECT_TRUE (editor->getChip (0)->getToggleState());
    EXPECT_FALSE (editor->getChip (1)->getToggleState());

    // A chip writes the kit as one undoable change and lights within a tick.
    host.undoManager.beginNewTransaction();
    // The transaction begun just above keeps this change apart from earlier ones, so the single
    // undo below takes back the kit and nothing else. Calling onClick directly bypasses the mouse
    // handling; the chip's lit state is checked only after the tick.
    editor->getChip (1)->onClick();
    EXPECT_EQ (plugin->getKitIndex(), 1);
    // The kit index changes at once but the samples load separately, and "ready" can only be
    // expected once the load has ended.
    ASSERT_TRUE (plugin->waitUntilLoaded (30000));
    editor->tick();
    EXPECT_TRUE (editor->getChip (1)->getToggleState());
    EXPECT_FALSE (editor->getChip (0)->getToggleState());
    EXPECT_EQ (editor->getStatusText(), "Other kit ready");

    // No load is awaited after the undo, so only the index and the chip are checked here, not the
    // status text.
    host.undoManager.undo();
    editor->tick();
    EXPECT_EQ (plugin->getKitIndex(), 0);
    EXPECT_TRUE (editor->getChip (0)->getToggleState());

    // The view chips are lit one at a time and write the perspective.
    EXPECT_TRUE (editor->getAudienceChip().getToggleState());
    // Perspective 1 is the drummer's view; the audience's view is the one lit at the start.
    editor->getDrummerChip().onClick();
    editor->tick();
    EXPECT_EQ (plugin->getParameterValue (Plugin::perspectiveIndex), 1.0f);
    EXPECT_TRUE (editor->getDrummerChip().getToggleState());
    EXPECT_FALSE (editor->getAudienceChip().getToggleState());

    // From knob to plug-in the value arrives at once, with no tick. The other way, from parameter
    // to knob, needs the tick below.
    editor->findKnob (Plugin::roomIndex)->setValue (40.0);
    EXPECT_FLOAT_EQ (plugin->getParameterValue (Plugin::roomIndex), 40.0f);
    plugin->getAutomatableParameter (Plugin::decayIndex)->setParameter (30.0f, juce::sendNotificationSync);
    editor->tick();
    EXPECT_FLOAT_EQ ((float) editor->findKnob (Plugin::decayIndex)->getSlider().getValue(), 30.0f);
}

TEST_F (DrumsEditorFixture, AClickOnAPiecePlaysItAtTheVelocityOfWhereItLands)
{
    auto& room = editor->getRoom();
    const auto snare = room.getPieceCentre (1);
    // The point (-1, -1) means that the kit has no such piece, as for 12 below. It has to be ruled
    // out before the point is used for a click.
    ASSERT_NE (snare, juce::Point<int> (-1, -1));
    EXPECT_EQ (room.pieceAt (snare), 1);
    EXPECT_EQ (room.getPieceCentre (12), juce::Point<int> (-1, -1));

    EXPECT_LT (room.pieceGlow (1), 0.05f);
    room.clickAt (snare);
    // The click only queues the note; the hit is recorded when the next audio is rendered.
    run (0.01);
    ASSERT_EQ (plugin->getHitCount(), 1);
    EXPECT_EQ (plugin->getHit (0).piece, 1);
    // At the centre the velocity rule used further down gives 1.05, which is limited to 1.
    // Anything within a tenth of the radius still gives 1, so rounding the centre to whole pixels
    // does no harm.
    EXPECT_FLOAT_EQ (plugin->getHit (0).velocity, 1.0f) << "the centre plays at full velocity";
    EXPECT_TRUE (plugin->isNoteLit (38));

    // The glow is brought up to date by tickRoom(), not by rendering, so it is read only after
    // this call.
    editor->tickRoom();
    const auto lit = room.pieceGlow (1);
    EXPECT_GT (lit, 0.5f);
    snapshot (*editor, "drums-editor-hit");

    run (0.5);
    for (int i = 0; i < 60; ++i)
        editor->tickRoom();
    EXPECT_LT (room.pieceGlow (1), lit / 2.0f);

    // Farther from the centre, softer: a piece's radius away gives 0.55.
    const auto* piece = &room.getPieces().front();
    // The list runs from far to near, not by index, so piece 0 has to be searched for. The front
    // element is only a starting value that keeps the pointer from being null.
    for (auto& p : room.getPieces())
        if (p.index == 0)
            piece = &p;
    // Half a radius below the centre: 1.05 - 0.5 * 0.5 = 0.8. Converting to whole pixels moves the
    // point slightly, which is why the expected velocity is worked out from `edge` and not from
    // the ideal distance.
    const auto edge = (piece->centre + juce::Point<float> (0.0f, piece->radius * 0.5f)).toInt();
    ASSERT_EQ (room.pieceAt (edge), 0);
    room.clickAt (edge);
    run (0.01);
    // The lower limit of 0.35 takes over from 1.4 radii outwards, since 1.05 - 0.5 * 1.4 = 0.35.
    const auto expected = juce::jlimit (0.35f, 1.0f, 1.05f - 0.5f * edge.toFloat().getDistanceFrom (piece->centre) / piece->radius);
    // Makes sure the point is far enough out to matter: a click that ignored the distance and
    // played at 1 would fail the check below.
    EXPECT_LT (expected, 0.9f);
    // The snare's hit is still in the record, so the new one is the last, not number 0.
    EXPECT_EQ (plugin->getHit (plugin->getHitCount() - 1).piece, 0);
    EXPECT_NEAR (plugin->getHit (plugin->getHitCount() - 1).velocity, expected, 0.01f);

    // The stage's corner holds no piece: nothing plays.
    const auto hits = plugin->getHitCount();
    room.clickAt ({ 3, 3 });
    run (0.01);
    EXPECT_EQ (plugin->getHitCount(), hits);
}

TEST_F (DrumsEditorFixture, HoverNamesThePieceAndItsKeys)
{
    auto& room = editor->getRoom();
    const auto snare = room.getPieceCentre (1);
    room.mouseMove (mouseAt (room, snare));
    EXPECT_EQ (room.getHovered(), 1);
    // Two notes play this piece, and the tooltip names both with their keys. Note 38 is D2 here,
    // so middle C counts as C4.
    EXPECT_EQ (room.getTooltip(), "Click to play. Snare (D2), Ghost (D#2)");
    const auto image = snapshot (room, "drums-room-hover");
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xfff3cf78), 40), 10) << "the lit piece and its label";

    // Leaving clears the hover wherever the pointer is; -1 means no piece.
    room.mouseExit (mouseAt (room, { 0, 0 }));
    EXPECT_EQ (room.getHovered(), -1);
}

TEST_F (DrumsEditorFixture, TheDrummerViewMirrorsTheKit)
{
    auto& room = editor->getRoom();
    // 584 is the middle of the room's 1168 px, so a negative x in the kit's data lies left of it
    // in the audience's view.
    const auto audience = room.getPieceCentre (2);     // the hi-hat, x -0.65
    EXPECT_LT (audience.x, 584);

    plugin->setParameter (Plugin::perspectiveIndex, 1.0f);
    // Rebuilds at the size the room already has, so the new perspective takes effect without a
    // tick.
    room.setSizeAndRebuild (1168, 420);
    const auto drummer = room.getPieceCentre (2);
    EXPECT_GT (drummer.x, 584);
    // Mirroring turns x into 1168 - x, so the two add up to the width; the 2 px allow for rounding
    // each centre. Height does not change with the view.
    EXPECT_NEAR (audience.x + drummer.x, 1168, 2);
    EXPECT_EQ (audience.y, drummer.y);
    EXPECT_EQ (room.pieceAt (drummer), 2);

    // Farther pieces are drawn first, smaller and higher.
    const auto& pieces = room.getPieces();
    // A larger z is farther away. Equal depths are allowed next to each other, but the farthest
    // and the nearest piece must differ in scale.
    for (size_t i = 1; i < pieces.size(); ++i)
        EXPECT_GE (pieces[i - 1].z, pieces[i].z);
    EXPECT_LT (pieces.front().scale, pieces.back().scale);
}

TEST_F (DrumsEditorFixture, TheKeyboardLabelsMappedKeysAndPlaysWithoutNoteOffs)
{
    auto& keys = editor->getKeyboard();
    ASSERT_NE (keys.mappedKey (36), nullptr);
    EXPECT_EQ (keys.mappedKey (36)->shortName, "KICK");
    // A key that plays nothing in the kit gives null rather than an entry with an empty name.
    EXPECT_EQ (keys.mappedKey (37), nullptr);

    keys.tapNote (42);
    // A short render is enough to register the hit, and the key is still lit when the picture is
    // taken.
    run (0.01);
    ASSERT_EQ (plugin->getHitCount(), 1);
    EXPECT_EQ (plugin->getHit (0).piece, 2);
    EXPECT_TRUE (plugin->isNoteLit (42));
    editor->tick();
    const auto image = snapshot (keys, "drums-keyboard");
    // The counts are lower bounds, well short of a whole key's area, because labels and edges take
    // up pixels of other colours.
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xffe8b84a), 40), 150) << "the lit key (42 is a black key)";
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xffe8e6e1), 12), 200) << "mapped white keys";
    EXPECT_GT (pixels::countNear (image, juce::Colour (0xff5a5956), 12), 200) << "unmapped white keys";
}

TEST_F (DrumsEditorFixture, TheMeterHoldsThePeakAndFalls)
{
    // Raised volume and three full-velocity hits at once push the sum past full scale, which the
    // check for a level above 1 needs.
    plugin->setParameter (Plugin::volumeIndex, 6.0f);
    plugin->queueNote (36, 1.0f);
    plugin->queueNote (38, 1.0f);
    plugin->queueNote (49, 1.0f);
    run (0.05);
    editor->tick();
    // On the way up the meter takes the plug-in's peak directly, with no smoothing.
    EXPECT_FLOAT_EQ (editor->getMeterLevel (0), plugin->getPeak (0));
    EXPECT_GT (editor->getMeterLevel (0), 1.0f);
    const auto image = snapshot (*editor, "drums-editor-loud");
    EXPECT_GT (pixels::countNear (image.getClippedImage ({ 1144, 560, 22, 76 }), juce::Colour (0xffe0594b), 30), 10)
        << "above 0 dB the bar's top is red";

    plugin->reset();
    run (1.0);
    // No tick has run since the loud one, so this is still the old level.
    const auto held = editor->getMeterLevel (0);
    editor->tick();
    // Each tick shows the new peak or 85% of the last level, whichever is higher: a held 1.2 falls
    // to 1.02 in one tick unless the new peak is above that.
    EXPECT_NEAR (editor->getMeterLevel (0), std::max (plugin->getPeak (0), held * 0.85f), 1e-6);
}

TEST_F (DrumsEditorFixture, TheStatusShowsAFailedKitInRed)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;
    // Rewrites the pack with the zones from kitZones() alone. That list has no other.wav, which
    // the second kit needs, so choosing that kit has to fail.
    for (const auto& z : kitZones())
        entries.push_back ({ zoneFile (z), librarytest::wavBytes (4800, rate, 1, z.hz, 0.5f) });
    librarytest::writePack (t.folder.getChildFile ("kit.zip"), entries);

    editor->getChip (1)->onClick();
    EXPECT_FALSE (plugin->waitUntilLoaded (30000));
    editor->tick();
    // The message names both the entry that could not be read and the full path of the pack, which
    // tells a failed load from one that merely ran out of time.
    EXPECT_EQ (editor->getStatusText(), "Couldn't read other.wav in " + t.folder.getChildFile ("kit.zip").getFullPathName());
    const auto image = snapshot (*editor, "drums-editor-failed");
    // Only the header strip is counted, so red elsewhere in the editor cannot satisfy the check.
    EXPECT_GT (pixels::countNear (image.getClippedImage ({ 276, 0, 908, 44 }), juce::Colour (0xffe0594b), 40), 20);
}

//==============================================================================
TEST (DrumPieceShapes, GeometryOfTheKinds)
{
    // Sizes are given in inches and shapes are built in metres. The floor is y = 0 and up is
    // negative, hence the minus signs on heights below.
    constexpr float inch = 0.0254f;

    // The kick's front head: radius 0.2794 m, 2 cm off the floor.
    const auto kick = DrumsEditor::buildPieceShape (0, 22, -1, false);
    EXPECT_NEAR (kick.body.getBounds().getWidth(), 22 * inch, 1e-4);
    EXPECT_NEAR (kick.body.getBounds().getBottom(), -0.02f, 1e-4);
    // At 165 px to the metre, 22 inches are 0.5588 m, or 92.2 px.
    EXPECT_NEAR (kick.body.getBounds().getWidth() * 165.0f, 92.2f, 0.2f);

    // Toms sit higher the smaller they are: the top head at 0.848, 0.824 and 0.8 m.
    struct Tom { float size, top; };
    // The heights rise by 0.012 m for each inch below 14, and 14 and 16 share the lowest: a 10
    // inch tom gets 0.8 + 4 * 0.012 = 0.848.
    for (const auto& t : { Tom { 10, 0.848f }, Tom { 12, 0.824f }, Tom { 14, 0.8f }, Tom { 16, 0.8f } })
    {
        const auto shape = DrumsEditor::buildPieceShape (2, t.size, 1, true);
        // The body's upper edge lies 0.18 of the diameter above the head's height, so that much is
        // taken off first. For 10 inches it is 0.046 m, which puts the edge at about 0.894 m.
        const auto g = 0.18f * t.size * inch;
        EXPECT_NEAR (-shape.body.getBounds().getY() - g, t.top, 1e-4) << t.size;
        EXPECT_NEAR (shape.outline.getBounds().getBottom(), 0.0f, 0.01f) << "on its own stand, on the floor";
        EXPECT_LT (DrumsEditor::buildPieceShape (2, t.size, 1, false).outline.getBounds().getBottom(), -0.35f)
            << "mounted on the bass drum, off the floor";
    }

    // The cymbals' arms point to the side given: the ride 0.12 m, the others 0.18.
    struct Arm { int kind; float side, x; };
    for (const auto& a : { Arm { 6, -1, -0.12f }, Arm { 6, 1, 0.12f }, Arm { 5, -1, -0.18f }, Arm { 8, 1, 0.18f } })
    {
        const auto shape = DrumsEditor::buildPieceShape (a.kind, 18, a.side, false);
        EXPECT_NEAR (shape.body.getBounds().getCentreX(), a.x, 0.01f) << a.kind;
    }

    for (int kind = 0; kind < 16; ++kind)
    {
        const auto shape = DrumsEditor::buildPieceShape (kind, 12, 1, true);
        EXPECT_FALSE (shape.outline.isEmpty()) << kind;
        EXPECT_NEAR (shape.getArea().getBottom(), 0.0f, 0.02f) << kind << " stands on the floor";
    }
    // Numbers outside 0 to 15 give a shape whose five paths are all empty, so drawing it shows
    // nothing.
    for (int kind : { -1, 16, 99 })
    {
        const auto shape = DrumsEditor::buildPieceShape (kind, 12, 1, false);
        EXPECT_TRUE (shape.outline.isEmpty() && shape.body.isEmpty() && shape.back.isEmpty() && shape.detail.isEmpty()
                     && shape.glint.isEmpty()) << kind;
    }

    EXPECT_EQ (DrumsEditor::Room::kindNumber ("cowbell"), 10);
    EXPECT_EQ (DrumsEditor::Room::kindNumber ("woodblock"), 15);
    EXPECT_EQ (DrumsEditor::Room::kindNumber ("Kick"), 0);
    // 0 is the kick's own number and also the answer for an unknown name, so a piece of unknown
    // kind still has a shape to draw.
    EXPECT_EQ (DrumsEditor::Room::kindNumber ("gong"), 0);
}

TEST (DrumPieceShapes, TheSheetMatchesItsStoredPicture)
{
    const auto sheet = DrumsEditor::makeRoomSheet();
    ASSERT_TRUE (DrumsEditor::saveRoomPng (juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("drums-sheet.png")));
    // The sheet is 8 by 4 cells of 260 px.
    ASSERT_EQ (sheet.getWidth(), 2080);
    ASSERT_EQ (sheet.getHeight(), 1040);

    const auto file = juce::File::createTempFile ("drums-sheet.png");
    ASSERT_TRUE (DrumsEditor::saveRoomPng (file));
    const auto written = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    ASSERT_EQ (written.getBounds(), sheet.getBounds());

    const auto reference = juce::ImageFileFormat::loadFrom (juce::File (TOLVA_DRUMS_SHEET));
    ASSERT_TRUE (reference.isValid()) << TOLVA_DRUMS_SHEET;
    // Has to hold before the loop, which reads both pictures at the same coordinates.
    ASSERT_EQ (reference.getBounds(), sheet.getBounds());

    // Anti-aliasing may differ by a step or two between renderers: count only
    // pixels that moved by more than 24 in a channel.
    int off = 0, lit = 0;
    for (int y = 0; y < sheet.getHeight(); ++y)
        for (int x = 0; x < sheet.getWidth(); ++x)
        {
            const auto a = sheet.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            const auto d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                       std::abs (a.getBlue() - b.getBlue()) });
            off += d > 24 ? 1 : 0;
            lit += b.getRed() > 60 ? 1 : 0;
        }
    // One pixel in 500 may differ: 4326 of the 2,163,200.
    EXPECT_LT (off, sheet.getWidth() * sheet.getHeight() / 500) << "pixels far from the stored picture";
    // Counted on the stored picture, so that two nearly black pictures cannot pass by agreeing
    // with each other.
    EXPECT_GT (lit, 40000) << "the stored picture shows the pieces";

    // The lit rows are brighter than the unlit ones, cell by cell (the light
    // above the background's).
    const auto background = juce::Colour (0xff060607).getBrightness();
    auto brightness = [&] (int cell)
    {
        double sum = 0.0;
        // Cells are numbered along the rows: cell 17 is column 1 of row 2, at x 260 and y 520.
        const auto cx = (cell % 8) * 260, cy = (cell / 8) * 260;
        for (int y = cy; y < cy + 260; ++y)
            for (int x = cx; x < cx + 260; ++x)
                sum += sheet.getPixelAt (x, y).getBrightness() - background;
        return sum;
    };
    // Cells 0 to 15 hold the unlit kinds and 16 to 31 the same kinds lit, so k + 16 is the same
    // piece two rows down.
    for (int k = 0; k < 16; ++k)
        EXPECT_GT (brightness (k + 16), brightness (k) * 1.3) << k;
}

TEST (DrumsEditorBuiltLibrary, TheToolsKitsShowTheirPiecesAndNames)
{
    const auto folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Drums");
    if (! folder.getChildFile ("drums.json").existsAsFile())
        GTEST_SKIP() << "the build made no drums library";

    // Set before the plug-in is made and declared outside the block below, so it holds for the
    // plug-in's whole life.
    testsupport::ScopedVariable dir ("TOLVA_DRUMS_DIR", folder.getFullPathName());
    Theme::LookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        // The inner block destroys the editor, the plug-in and the host before the default look is
        // reset and `look` itself goes.
        builtintest::Host host;
        host.registerTypes<Plugin>();
        auto plugin = host.make<Plugin>();
        ASSERT_TRUE (plugin->waitUntilLoaded (60000));
        DrumsEditor editor (*plugin);
        editor.tick();
        EXPECT_EQ (editor.getStatusText(), "Big Rusty ready");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (editor.getChip (i)->getButtonText(), Plugin::kitNames()[i]);

        auto& room = editor.getRoom();
        // A nearer piece may cover the snare's centre in a real kit, so any piece found there will
        // do.
        EXPECT_GE (room.pieceAt (room.getPieceCentre (1)), 0);
        EXPECT_EQ (room.getPieces().size(), plugin->getLibrary().getInfos()[0].pieces.size());
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto snapshots = juce::File (TOLVA_SNAPSHOT_DIR);
        snapshots.createDirectory();
        const auto file = snapshots.getChildFile ("drums-editor-built-library.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
