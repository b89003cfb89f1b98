// The piano roll on a Session with two instrument channels, driven through
// the component's mouse and key callbacks: drawing, moving, resizing,
// velocity sticks, the lasso, deleting and quantising as note tables before
// and after, each gesture one undo step; the note commands; the key and scale
// shown on the toolbar and the keyboard; a format-1 MIDI file dropped on the
// view; heard notes that always end; and pictures of the view.

#include "ui/editors/PianoRoll.h"

#include "engine/devices/DeviceManager.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/session/undo/UndoTestSupport.h"
#include "tests/ui/kit/TreeDragTesting.h"
#include "session/ops/SessionTransport.h"

#include <thread>

namespace
{
using Note = SessionRecords::Note;
struct Row
{
    int pitch;
    double start, length;
    int velocity = 100;
};

class PianoRollTest : public SessionTest
{
protected:
    std::unique_ptr<Session> session;
    std::unique_ptr<PianoRoll> roll;
    juce::File settingsFolder;
    std::unique_ptr<settings::SettingsFile> store;
    std::vector<std::pair<int, int>> previews;   // (pitch, velocity) as the hook heard them

    void SetUp() override
    {
        SessionTest::SetUp();
        settingsFolder = juce::File::createTempFile ("tolva-piano-roll");
        settingsFolder.createDirectory();
        store = std::make_unique<settings::SettingsFile> (settingsFolder.getChildFile ("Settings.xml"), -1);
        settings::appSettings = store.get();
        store->setValue ("ui.reduceMotion", true);

        session = newSession();
        addChannel ("Lead", juce::Colour (0xff5a8fd0));
        addChannel ("Bass", juce::Colour (0xffd07a5a));
        makeRoll();
    }

    void TearDown() override
    {
        roll.reset();
        session.reset();
        settings::appSettings = nullptr;
        store.reset();
        settingsFolder.deleteRecursively();
        SessionTest::TearDown();
    }

    void makeRoll (int channel = 0)
    {
        roll.reset();
        roll = std::make_unique<PianoRoll> (*session, channel);
        roll->onPreviewNote = [this] (int, int pitch, int velocity) { previews.emplace_back (pitch, velocity); };
        roll->onImportError = [] (const juce::String&) {};
        roll->setBounds (0, 0, 1180, 720);
        roll->topNote = 72;
        roll->updateScrollBars();
    }

    void addChannel (const juce::String& name, juce::Colour colour)
    {
        SessionRecords::Channel c;
        c.name = name;
        c.instrument = true;
        c.colour = colour;
        session->editModel().channels.push_back (c);
    }

    std::vector<Note>& notes (int channel = 0) { return SessionNotes::notesIn (session->editModel(), channel); }

    void setNotes (const std::vector<Row>& rows, int channel = 0)
    {
        auto& list = notes (channel);
        list.clear();
        for (auto& r : rows)
        {
            Note n;
            n.note = r.pitch;
            n.start = r.start;
            n.length = r.length;
            n.velocity = r.velocity;
            list.push_back (n);
        }
    }

    void expectNotes (const std::vector<Row>& rows, int channel = 0)
    {
        const auto& list = notes (channel);
        ASSERT_EQ (list.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            EXPECT_EQ (list[i].note, rows[i].pitch) << "note " << i;
            EXPECT_NEAR (list[i].start, rows[i].start, 1e-9) << "note " << i;
            EXPECT_NEAR (list[i].length, rows[i].length, 1e-9) << "note " << i;
            EXPECT_EQ (list[i].velocity, rows[i].velocity) << "note " << i;
        }
    }

    size_t undoSteps() const { return session->getUndo().getUndoEntries().size(); }

    // The screen point of a beat on a pitch's row (the row's middle).
    juce::Point<float> at (double beat, int pitch) const
    {
        return { (float) roll->beatToX (beat), (float) roll->pitchToY (pitch) + roll->rowHeight / 2.0f };
    }

    juce::MouseEvent event (juce::Point<float> position, juce::Point<float> down, juce::ModifierKeys mods) const
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, roll.get(), roll.get(),
                                 now, down, now, 1, false);
    }

    /** A press, drags through the points, and a release at the last one. */
    void gesture (std::vector<juce::Point<float>> points, juce::ModifierKeys extra = {}, bool right = false,
                  bool release = true)
    {
        const auto button = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        const auto held = juce::ModifierKeys (button | extra.getRawFlags());
        roll->mouseDown (event (points.front(), points.front(), held));
        for (size_t i = 1; i < points.size(); ++i)
            roll->mouseDrag (event (points[i], points.front(), held));
        if (release)
            roll->mouseUp (event (points.back(), points.front(), extra));
    }

    /** Clicks a toolbar button and picks an item of the menu it opens: the
        menu ends as a user's pick ends it and hands the item to its callback. */
    void chooseFromToolbar (int regionId, int item)
    {
        juce::Rectangle<int> button;
        for (auto& r : roll->getToolbarRegions())
            if (r.id == regionId)
                button = r.bounds;
        ASSERT_FALSE (button.isEmpty()) << regionId;
        gesture ({ button.getCentre().toFloat() });
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menu, nullptr) << "the button opened no menu";
        menu->exitModalState (item);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }

    void key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar character = 0)
    {
        EXPECT_TRUE (roll->keyPressed (juce::KeyPress (code, mods, character)));
    }

    void snapshot (const juce::String& name)
    {
        auto image = roll->createComponentSnapshot (roll->getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Every note the hook started has been stopped. */
    void expectNothingHanging()
    {
        std::map<int, int> sounding;
        for (auto [pitch, velocity] : previews)
            sounding[pitch] += velocity > 0 ? 1 : -1;
        for (auto [pitch, count] : sounding)
            EXPECT_EQ (count, 0) << "pitch " << pitch << " left sounding";
        if (roll != nullptr)
        {
            EXPECT_EQ (roll->getHeardPitch(), -1);
        }
    }
};
} // namespace

TEST_F (PianoRollTest, ItOpensAtTheHighestNoteOfTheChannel)
{
    setNotes ({ { 40, 0, 1 }, { 125, 1, 1 } });
    makeRoll();
    PianoRoll onHigh (*session, 0);
    EXPECT_EQ (onHigh.topNote, 127);
    setNotes ({ { 40, 0, 1 } });
    PianoRoll onLow (*session, 0);
    EXPECT_EQ (onLow.topNote, 46);
    PianoRoll onEmpty (*session, 1);
    EXPECT_EQ (onEmpty.topNote, 84);
}

TEST_F (PianoRollTest, DrawingPutsANoteOnTheGridAsOneUndoStep)
{
    roll->snap = 5;   // 1/8
    const auto before = undoSteps();
    gesture ({ at (1.3, 64) });
    expectNotes ({ { 64, 1.0, 0.5 } });
    EXPECT_TRUE (roll->isSelected (0));
    EXPECT_EQ (undoSteps(), before + 1);

    gesture ({ at (2.3, 67) }, juce::ModifierKeys::altModifier);
    expectNotes ({ { 64, 1.0, 0.5 }, { 67, 2.3, 0.5 } });
    EXPECT_EQ (undoSteps(), before + 2);

    EXPECT_TRUE (session->undo());
    expectNotes ({ { 64, 1.0, 0.5 } });
}

TEST_F (PianoRollTest, AltDrawingOutsideTheScaleStaysInTheNoteRange)
{
    // C# major: G (67, 127) lies outside it; Alt raises such a note to the
    // tone above, and on the top row, which has none, takes the one below.
    session->editModel().scaleRoot = 1;
    session->editModel().scaleType = 1;
    roll->topNote = 127;
    gesture ({ at (0.0, 127) }, juce::ModifierKeys::altModifier);
    gesture ({ at (1.0, 120) }, juce::ModifierKeys::altModifier);   // C: a tone of C# major (B#), kept
    roll->topNote = 72;
    gesture ({ at (2.0, 67) }, juce::ModifierKeys::altModifier);
    expectNotes ({ { 126, 0.0, 0.5 }, { 120, 1.0, 0.5 }, { 68, 2.0, 0.5 } });
}

TEST_F (PianoRollTest, DraggingMovesTheSelectionTogetherWithinTheNoteRange)
{
    roll->topNote = 127;
    setNotes ({ { 120, 2, 1 }, { 124, 2, 1 }, { 60, 5, 1 } });
    roll->setSelected (0, true);
    roll->setSelected (1, true);
    const auto before = undoSteps();

    // Up by six rows and one beat later: the chord stops where its top note reaches 127.
    gesture ({ at (2.5, 124), at (3.0, 127), at (3.5, 130) });
    gesture ({ at (3.5, 127), at (3.5, 127) });   // a click: only that note stays selected
    EXPECT_EQ (undoSteps(), before + 1) << "the click changed nothing and left no step";
    expectNotes ({ { 123, 3, 1 }, { 127, 3, 1 }, { 60, 5, 1 } });
    EXPECT_FALSE (roll->isSelected (0));
    EXPECT_TRUE (roll->isSelected (1));

    // A drag away and back again changes nothing and leaves no step.
    const auto steps = undoSteps();
    gesture ({ at (3.5, 127), at (5.5, 120), at (3.5, 127) });
    EXPECT_EQ (undoSteps(), steps);
    expectNotes ({ { 123, 3, 1 }, { 127, 3, 1 }, { 60, 5, 1 } });

    // Left, far past the start: it stops at beat 0.
    roll->topNote = 72;
    gesture ({ at (5.5, 60), at (-20.0, 60) });
    expectNotes ({ { 123, 3, 1 }, { 127, 3, 1 }, { 60, 0, 1 } });
}

TEST_F (PianoRollTest, ShiftDragCopiesTheSelection)
{
    setNotes ({ { 60, 0, 1 }, { 64, 0, 1 } });
    roll->selectAllNotes (true);
    gesture ({ at (0.5, 64), at (2.5, 64) }, juce::ModifierKeys::shiftModifier);
    expectNotes ({ { 60, 0, 1 }, { 64, 0, 1 }, { 60, 2, 1 }, { 64, 2, 1 } });
    EXPECT_FALSE (roll->isSelected (0));
    EXPECT_TRUE (roll->isSelected (2));
    EXPECT_TRUE (roll->isSelected (3));
}

TEST_F (PianoRollTest, ResizingChangesLengthsOnTheGrid)
{
    roll->snap = 3;
    setNotes ({ { 60, 0, 1 }, { 62, 1, 0.5 } });
    roll->selectAllNotes (true);
    // Grab the first note's right edge and pull it half a beat and a bit.
    const auto edge = juce::Point<float> ((float) roll->beatToX (1.0) - 3.0f, at (0, 60).y);
    gesture ({ edge, edge.translated (60.0f, 0.0f) });
    expectNotes ({ { 60, 0, 1.5 }, { 62, 1, 1.0 } });

    // Pulled far left it keeps a grid step; with Alt and snap off 1/32.
    gesture ({ at (1.45, 60), at (-3.0, 60) });
    expectNotes ({ { 60, 0, 0.25 }, { 62, 1, 0.25 } });
    roll->snap = 0;
    const auto shortEdge = juce::Point<float> ((float) roll->beatToX (0.25) - 2.0f, at (0, 60).y);
    gesture ({ shortEdge, shortEdge.translated (-200.0f, 0.0f) }, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (notes()[0].length, 1.0 / 32.0, 1e-9);
}

TEST_F (PianoRollTest, VelocitySticksFollowTheMouseInTheLane)
{
    setNotes ({ { 60, 0, 1, 100 }, { 64, 0, 1, 100 }, { 67, 2, 1, 100 } });
    const auto lane = roll->getLaneBounds();
    const auto top = (float) lane.getY() + 8.0f;
    const auto before = undoSteps();

    // A drag on the chord's stick to the top: both notes of the chord take 127.
    gesture ({ { (float) roll->beatToX (0) + 2.0f, top + 60.0f }, { (float) roll->beatToX (0) + 2.0f, top - 4.0f } });
    expectNotes ({ { 60, 0, 1, 127 }, { 64, 0, 1, 127 }, { 67, 2, 1, 100 } });
    EXPECT_EQ (undoSteps(), before + 1);

    // A click between the notes, far from both, changes nothing.
    gesture ({ { (float) roll->beatToX (1.0), top + 20.0f } });
    EXPECT_EQ (undoSteps(), before + 1);

    // The bottom of the plot is velocity 1.
    gesture ({ { (float) roll->beatToX (2.0), (float) lane.getBottom() - 2.0f } });
    EXPECT_EQ (notes()[2].velocity, 1);
}

TEST_F (PianoRollTest, TheLassoSelectsAndDeleteRemovesAsOneStep)
{
    roll->setTool (0);
    setNotes ({ { 60, 0, 1 }, { 62, 1, 1 }, { 64, 2, 1 }, { 70, 1, 1 } });
    gesture ({ at (0.5, 65), at (2.2, 59) });
    EXPECT_EQ (roll->getSelectedIndices(), (std::vector<int> { 0, 1, 2 }));
    const auto before = undoSteps();
    key (juce::KeyPress::deleteKey);
    expectNotes ({ { 70, 1, 1 } });
    EXPECT_EQ (undoSteps(), before + 1);

    // Right-drag with the Draw tool erases what it passes.
    roll->setTool (1);
    setNotes ({ { 60, 0, 1 }, { 60, 2, 1 }, { 60, 4, 1 } });
    gesture ({ at (0.5, 60), at (2.5, 60) }, {}, true);
    expectNotes ({ { 60, 4, 1 } });
}

TEST_F (PianoRollTest, QuantiseKeysSnapTheNotes)
{
    roll->snap = 3;
    setNotes ({ { 60, 0.1, 0.02 }, { 62, 0.9, 0.7 }, { 64, 2.2, 1 } });
    key ('Q', juce::ModifierKeys::commandModifier);
    expectNotes ({ { 60, 0, 0.35 }, { 62, 1, 0.5 }, { 64, 2.25, 1.0 } });

    // Q alone quantises starts only, and only with snap on (but always uses the key).
    setNotes ({ { 60, 0.3, 1 } });
    roll->snap = 0;
    const auto before = undoSteps();
    key ('Q', {}, 'q');
    expectNotes ({ { 60, 0.3, 1 } });
    EXPECT_EQ (undoSteps(), before);
    roll->snap = 5;
    key ('Q', {}, 'q');
    expectNotes ({ { 60, 0.5, 1 } });
}

TEST_F (PianoRollTest, NoteCommandsAsTables)
{
    roll->snap = 3;
    setNotes ({ { 100, 0, 0.25 }, { 120, 0, 0.5 }, { 60, 1, 0.25 } });
    roll->setSelected (0, true);
    roll->setSelected (1, true);
    key (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier);          // +12 allowed only +7
    expectNotes ({ { 107, 0, 0.25 }, { 127, 0, 0.5 }, { 60, 1, 0.25 } });
    key (juce::KeyPress::rightKey);                                            // a grid step
    key (juce::KeyPress::downKey);
    expectNotes ({ { 106, 0.25, 0.25 }, { 126, 0.25, 0.5 }, { 60, 1, 0.25 } });
    key (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier);         // a bar, each stops at 0
    expectNotes ({ { 106, 0, 0.25 }, { 126, 0, 0.5 }, { 60, 1, 0.25 } });

    // Legato over every note (none selected).
    key (juce::KeyPress::escapeKey);
    key ('L', juce::ModifierKeys::commandModifier);
    expectNotes ({ { 106, 0, 1 }, { 126, 0, 1 }, { 60, 1, 0.25 } });

    // Duplicate a one-beat selection: one beat later, the copies selected.
    setNotes ({ { 60, 0, 1 } });
    roll->selectAllNotes (true);
    key ('D', juce::ModifierKeys::commandModifier);
    expectNotes ({ { 60, 0, 1 }, { 60, 1, 1 } });
    EXPECT_EQ (roll->getSelectedIndices(), (std::vector<int> { 1 }));

    // Copy and paste at the cursor, floored to the grid, or where they were without one.
    setNotes ({ { 60, 2, 1 }, { 64, 3, 1 } });
    roll->selectAllNotes (true);
    key ('C', juce::ModifierKeys::commandModifier);
    roll->cursorBeat = 5.3;
    key ('V', juce::ModifierKeys::commandModifier);
    expectNotes ({ { 60, 2, 1 }, { 64, 3, 1 }, { 60, 5.25, 1 }, { 64, 6.25, 1 } });
    EXPECT_EQ (roll->getSelectedIndices(), (std::vector<int> { 2, 3 }));

    // Humanise with a fixed seed: the same table twice, within its bounds.
    auto humanised = [this]
    {
        setNotes ({ { 60, 0, 1, 1 }, { 62, 1, 1, 127 }, { 64, 2, 1, 64 } });
        roll->selectAllNotes (false);
        roll->humaniseRandom.setSeed (77);
        key ('H', juce::ModifierKeys::commandModifier);
        return notes();
    };
    const auto first = humanised(), second = humanised();
    EXPECT_EQ (first, second);
    for (auto& n : first)
    {
        EXPECT_GE (n.start, 0.0);
        EXPECT_GE (n.velocity, 1);
        EXPECT_LE (n.velocity, 127);
    }
    EXPECT_NE (first[1].start, 1.0);

    // Undo goes back one command at a time.
    EXPECT_TRUE (session->undo());
    expectNotes ({ { 60, 0, 1, 1 }, { 62, 1, 1, 127 }, { 64, 2, 1, 64 } });
}

TEST_F (PianoRollTest, TheScaleShowsOnTheToolbarAndTheKeyboard)
{
    EXPECT_EQ (roll->getScaleText(), "Off");
    const auto before = undoSteps();
    session->setModified (false);
    chooseFromToolbar (20, 102);   // key D
    chooseFromToolbar (20, 201);   // Major
    EXPECT_EQ (roll->getScaleText(), "D major");
    EXPECT_TRUE (session->isModified());
    EXPECT_EQ (undoSteps(), before) << "the scale is no undo step";

    // The toolbar's Scale button widened for its text, and the keys of the
    // scale carry their marker.
    auto image = roll->createComponentSnapshot (roll->getLocalBounds(), true, 1.0f);
    auto markerAt = [&] (int pitch) { return image.getPixelAt (67, roll->pitchToY (pitch) + roll->rowHeight / 2); };
    const auto accent = juce::Colour (0xffe8b84a);
    for (int pitch = 60; pitch < 72; ++pitch)
    {
        const auto pixel = markerAt (pitch);
        const auto marked = std::abs (pixel.getRed() - accent.getRed()) < 40 && std::abs (pixel.getBlue() - accent.getBlue()) < 40;
        EXPECT_EQ (marked, NoteEdits::isNoteInScale (pitch, 2, 1)) << PianoRoll::noteName (pitch);
    }
    // Rows: the root's row brownish, rows outside the scale darkest.
    EXPECT_EQ (image.getPixelAt (300, roll->pitchToY (62) + 5), juce::Colour (0xff1d1a12));
    EXPECT_EQ (image.getPixelAt (300, roll->pitchToY (63) + 5), juce::Colour (0xff0b0b0d));
    EXPECT_EQ (image.getPixelAt (300, roll->pitchToY (64) + 5), juce::Colour (0xff17171b));

    // Fit to scale: C# to C (down wins), F# stays (it is in D major), D# to D.
    setNotes ({ { 61, 0, 1 }, { 66, 1, 1 }, { 63, 2, 1 } });
    chooseFromToolbar (20, 300);
    expectNotes ({ { 61, 0, 1 }, { 66, 1, 1 }, { 62, 2, 1 } });

    setNotes ({ { 62, 0, 1 }, { 66, 0.5, 0.5, 40 }, { 69, 1, 2 }, { 74, 3, 0.25, 127 } });
    roll->topNote = 80;
    snapshot ("piano-roll-d-major");
}

TEST_F (PianoRollTest, AFormatOneMidiFileLandsAtTheBarUnderTheDrop)
{
    // A tempo track and a note track, 480 ticks per quarter note.
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempo, track;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    tempo.addEvent (juce::MidiMessage::endOfTrack(), 0);
    auto add = [&track] (int pitch, int on, int off)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 90), on);
        track.addEvent (juce::MidiMessage::noteOff (1, pitch), off);
    };
    add (48, 0, 480);
    add (55, 480, 720);
    add (52, 1200, 1440);
    track.updateMatchedPairs();
    file.addTrack (tempo);
    file.addTrack (track);
    auto midi = scratch.getFile().getChildFile ("riff.mid");
    {
        juce::FileOutputStream out (midi);
        ASSERT_TRUE (file.writeTo (out, 1));
    }

    setNotes ({ { 72, 0, 1 } });
    roll->selectAllNotes (true);
    roll->pixelsPerBeat = 20.0;
    const auto x = (int) roll->beatToX (9.5);
    juce::StringArray files { scratch.getFile().getChildFile ("notes.txt").getFullPathName(), midi.getFullPathName() };
    EXPECT_TRUE (roll->isInterestedInFileDrag (files));
    EXPECT_FALSE (roll->isInterestedInFileDrag ({ files[0] }));
    roll->fileDragEnter (files, x, 300);
    EXPECT_DOUBLE_EQ (roll->dropBeat, 8.0);
    snapshot ("piano-roll-midi-drop");
    juce::String error;
    roll->onImportError = [&error] (const juce::String& e) { error = e; };
    roll->filesDropped (files, x, 300);
    EXPECT_EQ (error, "");

    EXPECT_EQ (roll->dropBeat, -1.0);
    expectNotes ({ { 72, 0, 1 }, { 48, 8, 1, 90 }, { 55, 9, 0.5, 90 }, { 52, 10.5, 0.5, 90 } });
    EXPECT_EQ (roll->getSelectedIndices(), (std::vector<int> { 1, 2, 3 })) << "only the imported notes are selected";
    EXPECT_EQ (roll->topNote, (55 + 48) / 2 + (roll->getGridHeight() / roll->rowHeight) / 2);

    // Undo takes the import away as one step.
    EXPECT_TRUE (session->undo());
    expectNotes ({ { 72, 0, 1 } });

    // Into a channel that is gone: the piano roll's own message.
    session->editModel().channels.clear();
    EXPECT_EQ (roll->importMidiFile (midi, 0.0), "No channel in the Piano roll");
}

TEST_F (PianoRollTest, HeardNotesEndWhenTheGestureEndsOrIsBroken)
{
    // Drawing, then moving the new note over three rows, then releasing.
    gesture ({ at (1.0, 60), at (1.0, 61), at (1.0, 62), at (1.0, 63) });
    EXPECT_EQ (previews.front(), std::make_pair (60, 100));
    expectNothingHanging();

    // A drag broken off by the window hiding: no mouse-up ever comes.
    previews.clear();
    roll->setVisible (true);
    gesture ({ at (3.0, 64), at (3.0, 66) }, {}, false, false);
    EXPECT_TRUE (roll->isGestureActive());
    EXPECT_EQ (roll->getHeardPitch(), 66);
    roll->setVisible (false);
    expectNothingHanging();
    EXPECT_FALSE (roll->isGestureActive());
    expectNotes ({ { 63, 1.0, 0.5 }, { 66, 3.0, 0.5 } });
    EXPECT_TRUE (session->undo()) << "what the broken drag did is one step";
    expectNotes ({ { 63, 1.0, 0.5 } });

    // The keyboard column, broken off by Escape.
    previews.clear();
    roll->setVisible (true);
    gesture ({ { 30.0f, at (0, 70).y }, { 30.0f, at (0, 68).y } }, {}, false, false);
    EXPECT_EQ (roll->getHeardPitch(), 68);
    key (juce::KeyPress::escapeKey);
    expectNothingHanging();

    // A click on a note is heard while held and stopped on the release.
    previews.clear();
    gesture ({ at (1.1, 63) });
    EXPECT_EQ (previews.size(), 2u) << "heard, then stopped on release";
    expectNothingHanging();

    // And the view going away stops what it still plays.
    previews.clear();
    gesture ({ at (5.0, 60) }, {}, false, false);
    roll.reset();
    expectNothingHanging();
}

// Keys held on a MIDI keyboard light on the keyboard of the piano roll that
// shows the selected channel, on whichever MIDI channel they come, until they
// are let go; the roll of another channel shows none of them.
TEST_F (PianoRollTest, KeysHeldOnAMidiKeyboardLightOnTheSelectedChannelsKeys)
{
    auto& devices = session->engine.getDeviceManager();
    ASSERT_EQ (devices.createVirtualMidiDevice ("Piano roll keys"), "");
    const juce::ScopeGuard removed { [&devices] { devices.deleteVirtualMidiDevice ("Piano roll keys"); } };
    auto keyboard = devices.findMidiInDevice ("Piano roll keys");
    ASSERT_NE (keyboard, nullptr);
    keyboard->setEnabled (true);
    const auto play = [&keyboard] (std::vector<juce::MidiMessage> messages)
    {
        // As a port's own MIDI thread delivers them.
        std::thread ([&keyboard, &messages] { for (const auto& m : messages) keyboard->handleIncomingMidiMessage (m); }).join();
    };

    session->editModel().channels[0].track = session->getInserts().addTrack ("Lead", juce::Colour (0xff5a8fd0));
    session->editModel().channels[1].track = session->getInserts().addTrack ("Bass", juce::Colour (0xffd07a5a));
    session->getSelection().selectedChannel = 0;
    roll->topNote = 72;

    const auto on = [] (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); };
    const auto off = [] (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); };
    const auto lit = [this] (const juce::Image& picture, int pitch)
    {
        const auto c = picture.getPixelAt (3, roll->pitchToY (pitch) + roll->rowHeight / 2);
        return c.getRed() - c.getBlue() > 60;     // amber; an unlit white key is grey
    };

    play ({ on (1, 60), on (5, 64), on (16, 67) });
    auto keys = roll->getSoundingKeys();
    EXPECT_TRUE (keys[60] && keys[64] && keys[67]);
    EXPECT_EQ (keys.count(), 3u);
    const auto picture = roll->createComponentSnapshot (roll->getLocalBounds(), true, 1.0f);
    for (int pitch : { 60, 64, 67 })
        EXPECT_TRUE (lit (picture, pitch)) << pitch;
    for (int pitch : { 62, 65, 69 })
        EXPECT_FALSE (lit (picture, pitch)) << pitch;
    snapshot ("piano-roll-held-keys");

    makeRoll (1);
    EXPECT_TRUE (roll->getSoundingKeys().none()) << "not the selected channel";
    makeRoll (0);

    play ({ off (1, 60), off (1, 64) });
    keys = roll->getSoundingKeys();
    EXPECT_FALSE (keys[60]);
    EXPECT_TRUE (keys[64]) << "held on MIDI channel 5; a note-off on channel 1 lets go of another key";
    EXPECT_TRUE (keys[67]);

    keyboard->setEnabled (false);
    EXPECT_TRUE (roll->getSoundingKeys().none()) << "a keyboard switched off holds nothing";
    keyboard->setEnabled (true);
    play ({ off (5, 64), off (16, 67) });
    EXPECT_TRUE (roll->getSoundingKeys().none());
}

TEST_F (PianoRollTest, WheelZoomAndRowHeightStayInTheirRanges)
{
    roll->cursorBeat = 4.0;
    const auto cursorX = roll->beatToX (4.0);
    juce::MouseWheelDetails up { 0.0f, 0.5f, false, false, false };
    juce::MouseWheelDetails down { 0.0f, -0.5f, false, false, false };
    const auto where = juce::Point<float> (400.0f, 300.0f);
    roll->mouseWheelMove (event (where, where, juce::ModifierKeys::ctrlModifier), up);
    EXPECT_NEAR (roll->pixelsPerBeat, 110.0 * 1.15, 1e-9);
    EXPECT_NEAR (roll->beatToX (4.0), cursorX, 1e-6) << "the cursor keeps its place";
    EXPECT_NEAR (roll->zoomSlider.getValue(), roll->pixelsPerBeat, 1e-6);
    for (int i = 0; i < 200; ++i)
        roll->mouseWheelMove (event (where, where, juce::ModifierKeys::ctrlModifier), down);
    EXPECT_DOUBLE_EQ (roll->pixelsPerBeat, 0.5);

    const auto pitchUnder = roll->yToPitch (where.y);
    roll->mouseWheelMove (event (where, where, juce::ModifierKeys::altModifier), up);
    EXPECT_EQ (roll->rowHeight, 22);
    EXPECT_EQ (roll->yToPitch (where.y), pitchUnder);
    for (int i = 0; i < 100; ++i)
        roll->mouseWheelMove (event (where, where, juce::ModifierKeys::altModifier), down);
    EXPECT_EQ (roll->rowHeight, 3);

    roll->topNote = 14;
    roll->mouseWheelMove (event (where, where, {}), down);
    roll->mouseWheelMove (event (where, where, {}), down);
    EXPECT_EQ (roll->topNote, 12);
}

TEST_F (PianoRollTest, ReadoutsNameBeatsLengthsAndNotes)
{
    EXPECT_EQ (roll->beatText (9.5), "3.2.048");
    EXPECT_EQ (roll->beatText (-1.0), "1.1.000");
    session->editModel().beatsPerBar = 0.5;   // 1/8: each beat its own bar
    EXPECT_EQ (roll->beatText (3.25), "4.1.024");
    for (auto [beats, text] : { std::pair<double, const char*> { 0.25, "1/16" }, { 1.0, "1/4" }, { 6.0, "3/2" },
                                { 1.0 / 6.0, "1/24" }, { 4.0, "1" }, { 0.3, "0.300 b" } })
        EXPECT_EQ (PianoRoll::lengthText (beats), text) << beats;
    EXPECT_EQ (PianoRoll::noteName (60), "C4");
    EXPECT_EQ (PianoRoll::noteName (61), "C#4");
    EXPECT_EQ (PianoRoll::noteName (0), "C-1");
}

TEST_F (PianoRollTest, APictureOfNotesGhostsAndTheLane)
{
    setNotes ({ { 60, 0, 1, 127 }, { 64, 1, 0.5, 60 }, { 67, 1.5, 0.5, 90 }, { 72, 2, 2, 30 }, { 65, 4.25, 0.25, 110 } });
    setNotes ({ { 48, 0, 2 }, { 43, 2, 2 } }, 1);
    notes()[1].muted = true;
    roll->setSelected (3, true);
    roll->topNote = 76;
    snapshot ("piano-roll-notes");
    roll->showControllerLane (1);
    auto& lane = session->editModel().getControllerLane (session->editModel().currentSequence, 0, 1);
    lane = { { 0.0, 10 }, { 1.0, 64 }, { 2.5, 120 } };
    roll->colourBy = 1;
    snapshot ("piano-roll-graph-lane");
}

TEST_F (PianoRollTest, TheRulerMovesTheTransportOnTheGrid)
{
    auto& transport = session->getTransport();
    transport.setPlayMode (PlayMode::pattern);
    const auto ruler = [this] (double beat) { return juce::Point<float> ((float) roll->beatToX (beat), 90.0f); };
    gesture ({ ruler (3.37) });
    EXPECT_NEAR (session->getPlayheadBeats(), 3.25, 1e-6);
    gesture ({ ruler (3.37) }, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (session->getPlayheadBeats(), 3.37, 1.0 / roll->pixelsPerBeat) << "the beat under the mouse, off the grid";

    // Song mode: a placement of the sequence from bar 3 maps beat 1 of the
    // sequence to beat 9 of the song; a beat no placement covers moves nothing.
    transport.setPlayMode (PlayMode::arrangement);
    SessionRecords::Placement p;
    p.seq = session->getModel().currentSequence;
    p.start = 8.0;
    p.offset = 0.0;
    p.length = 2.0;
    session->editModel().placements = { p };
    gesture ({ ruler (1.0) });
    EXPECT_NEAR (session->getPlayheadBeats(), 9.0, 1e-6);
    gesture ({ ruler (3.0) });
    EXPECT_NEAR (session->getPlayheadBeats(), 9.0, 1e-6);

    // Shift scrolls instead.
    roll->scrollBeat = 4.0;
    gesture ({ { 500.0f, 90.0f }, { 280.0f, 90.0f } }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (roll->scrollBeat, 6.0, 1e-9);
}

TEST_F (PianoRollTest, ItFollowsTheSequencersChannelButNotDuringAGesture)
{
    std::vector<std::pair<int, int>> told;
    roll->onViewChange = [&told] (int c, int t) { told.emplace_back (c, t); };
    // On screen, as a gesture of a hidden view ends at the next tick.
    roll->addToDesktop (0);
    roll->setVisible (true);
    ASSERT_TRUE (roll->isShowing());
    setNotes ({ { 60, 0, 1 } });
    gesture ({ at (0.5, 60), at (1.5, 60) }, {}, false, false);
    session->getSelection().selectedChannel = 1;
    roll->timerCallback();
    EXPECT_EQ (roll->getChannel(), 0) << "not while the mouse holds a note";
    roll->mouseUp (event (at (1.5, 60), at (0.5, 60), {}));
    roll->timerCallback();
    EXPECT_EQ (roll->getChannel(), 1);
    EXPECT_EQ (told.back(), std::make_pair (1, 1));
    key ('T', {}, 't');
    EXPECT_EQ (roll->getTool(), 5);
    EXPECT_EQ (told.back(), std::make_pair (1, 5));

    // A channel picked in the view stays until the Sequencer selects anew.
    roll->setChannel (0);
    roll->followSelectedChannel();
    EXPECT_EQ (roll->getChannel(), 0);
    session->getSelection().selectedChannel = 1;
    roll->followSelectedChannel();
    EXPECT_EQ (roll->getChannel(), 0) << "the selection has not changed since it was followed";
}

TEST_F (PianoRollTest, ItsWindowHidesWhenTheChannelGoes)
{
    PianoRollWindow window (*session, 1);
    EXPECT_EQ (window.getName(), "Piano roll  -  Bass  -  " + session->getModel().sequences[0].name);
    EXPECT_EQ (window.getPianoRoll().getChannel(), 1);
    window.setVisible (true);

    // A note held when the window hides ends at the next tick, and the drag
    // is one undo step.
    auto& shown = window.getPianoRoll();
    shown.onPreviewNote = [this] (int, int pitch, int velocity) { previews.emplace_back (pitch, velocity); };
    shown.topNote = 72;
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> down ((float) shown.beatToX (1.0), (float) shown.pitchToY (60) + 5.0f);
    shown.mouseDown (juce::MouseEvent (source, down, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &shown, &shown, now, down, now, 1, false));
    EXPECT_EQ (shown.getHeardPitch(), 60);
    const auto steps = undoSteps();
    window.setVisible (false);
    shown.timerCallback();
    EXPECT_EQ (shown.getHeardPitch(), -1);
    EXPECT_FALSE (shown.isGestureActive());
    EXPECT_EQ (previews, (std::vector<std::pair<int, int>> { { 60, 100 }, { 60, 0 } }));
    EXPECT_EQ (undoSteps(), steps + 1);

    window.setVisible (true);
    session->editModel().channels.pop_back();
    window.getPianoRoll().changeListenerCallback (session.get());
    EXPECT_FALSE (window.isVisible());
}

TEST_F (PianoRollTest, TheToolbarMakesRoomForItsTexts)
{
    auto find = [this] (int id)
    {
        for (auto& r : roll->getToolbarRegions())
            if (r.id == id)
                return r.bounds;
        return juce::Rectangle<int>();
    };
    const auto snapBefore = find (21), quantiseBefore = find (22);
    chooseFromToolbar (21, 5);   // "1/16 T"
    EXPECT_GT (find (21).getWidth(), snapBefore.getWidth());
    EXPECT_EQ (find (22).getX() - quantiseBefore.getX(), find (21).getWidth() - snapBefore.getWidth());
    EXPECT_DOUBLE_EQ (roll->getSnapLength(), 1.0 / 6.0);

    EXPECT_TRUE (roll->zoomSlider.isVisible());
    EXPECT_LE (roll->zoomSlider.getWidth(), 140);
    roll->setSize (760, 600);
    EXPECT_FALSE (roll->zoomSlider.isVisible()) << "it gives way to the Hear notes switch";
    EXPECT_GE (roll->zoomSlider.getWidth(), 60);
}

TEST_F (PianoRollTest, GraphLanesKeepOnlyChangesOfValue)
{
    roll->showControllerLane (1);
    roll->drawLaneLine (0.0, 0, 1.0, 127);
    const auto& points = roll->getLanePoints();
    ASSERT_FALSE (points.empty());
    EXPECT_LE (points.size(), 97u);
    for (size_t i = 1; i < points.size(); ++i)
    {
        EXPECT_GT (points[i].beat, points[i - 1].beat);
        EXPECT_NE (points[i].value, points[i - 1].value);
        EXPECT_NEAR (points[i].beat * 96.0, std::round (points[i].beat * 96.0), 1e-9);
    }
    EXPECT_EQ (points.front().value, 0);
    EXPECT_EQ (points.back().value, 127);

    // A stroke over the middle takes the points it sweeps.
    roll->drawLaneLine (0.25, 100, 0.5, 100);
    for (auto& p : roll->getLanePoints())
        if (p.beat > 0.25 + 1e-9 && p.beat <= 0.5 + 1e-9)
            ADD_FAILURE() << "a point of the old line stayed at " << p.beat;

    roll->showControllerLane (128);
    EXPECT_EQ (roll->laneValueText (8192), "+0  (0.00 st)");
    EXPECT_EQ (roll->laneValueText (0), "-8192  (-2.00 st)");
    EXPECT_EQ (PianoRoll::propertyValueText (1, 0.505f), "C");
    EXPECT_EQ (PianoRoll::propertyValueText (1, 0.25f), "L50");
    Note n;
    PianoRoll::setNoteProperty (n, 1, 0.51f);
    EXPECT_EQ (n.pan, 0.0f) << "within 1.2 % of the middle is the centre";
    PianoRoll::setNoteProperty (n, 3, 0.5013f);
    EXPECT_EQ (n.finePitch, 0.0f) << "whole cents";
}

TEST_F (PianoRollTest, EachToolKeySelectsItsOwnTool)
{
    struct ToolKey
    {
        char key;
        int tool;
        const char* name;
    };
    const ToolKey table[] { { 'E', 0, "Point" }, { 'P', 1, "Draw" }, { 'B', 2, "Paint" },
                            { 'C', 3, "Slice" }, { 'S', 4, "Stretch" }, { 'T', 5, "Mute" } };

    // From every other tool, so that a key that selects nothing shows too.
    for (const auto& from : table)
        for (const auto& k : table)
        {
            roll->setTool (from.tool);
            key (k.key, {}, (juce::juce_wchar) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) k.key));
            EXPECT_EQ (roll->getTool(), k.tool) << k.key << " after " << from.name << " should select " << k.name;
        }
}

TEST_F (PianoRollTest, PaintSliceStretchMuteAndDoubleClick)
{
    // Paint with snap 1/16 and new notes of 1/8: a note every half beat.
    store->setValue ("pianoroll.lengthMode", 3);
    roll->setTool (2);
    gesture ({ at (0.0, 60), at (1.1, 61), at (2.2, 62) });
    expectNotes ({ { 60, 0, 0.5 }, { 61, 0.5, 0.5 }, { 61, 1.0, 0.5 }, { 62, 1.5, 0.5 }, { 62, 2.0, 0.5 } });

    // Slice: a note starting on the cut stays whole; one across it is cut.
    store->setValue ("pianoroll.lengthMode", 0);
    setNotes ({ { 60, 1, 2 }, { 62, 0, 1 } });
    roll->setTool (3);
    gesture ({ at (1.0, 62), at (1.0, 60) });
    expectNotes ({ { 60, 1, 2 }, { 62, 0, 1 } });
    gesture ({ at (2.0, 62), at (2.0, 59) });
    expectNotes ({ { 60, 1, 1 }, { 62, 0, 1 }, { 60, 2, 1 } });

    // Stretch without a selection takes every note, and gives the selection back.
    setNotes ({ { 60, 0, 1 }, { 62, 1, 1 } });
    roll->setTool (4);
    gesture ({ at (1.0, 70), at (3.0, 70) });
    expectNotes ({ { 60, 0, 2 }, { 62, 2, 2 } });
    EXPECT_TRUE (roll->getSelectedIndices().empty());
    gesture ({ at (1.0, 70), at (-10.0, 70) });
    EXPECT_NEAR (notes()[1].start + notes()[1].length - notes()[0].start, 0.0625, 1e-9) << "never shorter than 1/16 in all";

    // Mute: a click mutes, the right button unmutes what it passes.
    setNotes ({ { 60, 0, 1 }, { 60, 1, 1 }, { 60, 2, 1 } });
    roll->setTool (5);
    gesture ({ at (0.5, 60), at (1.5, 60), at (2.5, 60) });
    EXPECT_TRUE (notes()[0].muted && notes()[1].muted && notes()[2].muted);
    gesture ({ at (0.5, 60), at (1.5, 60) }, {}, true);
    EXPECT_FALSE (notes()[0].muted || notes()[1].muted);
    EXPECT_TRUE (notes()[2].muted);

    // A double click on a C4 selects every C4 and nothing else.
    setNotes ({ { 60, 0, 1 }, { 64, 0, 1 }, { 60, 2, 1 }, { 72, 3, 1 } });
    roll->setTool (0);
    roll->mouseDoubleClick (event (at (2.5, 60), at (2.5, 60), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (roll->getSelectedIndices(), (std::vector<int> { 0, 2 }));
}

// Each drag of the view is one edit of the Session: one undo step, one change
// message, and undo gives back the saved document as it was before the drag.
TEST_F (PianoRollTest, EachDragIsOneStepOneMessageAndUndoesToTheSameDocument)
{
    struct Drag
    {
        const char* name;
        std::function<void()> run;
    };
    auto laneY = [this] (float fromTop) { return (float) roll->getLaneBounds().getY() + 8.0f + fromTop; };
    const std::vector<Drag> drags {
        { "note move", [&] { gesture ({ at (0.5, 60), at (1.0, 62), at (2.5, 64) }); } },
        { "note resize", [&] { const auto edge = juce::Point<float> ((float) roll->beatToX (1.0) - 3.0f, at (0, 60).y);
                               gesture ({ edge, edge.translated (30.0f, 0.0f), edge.translated (60.0f, 0.0f) }); } },
        { "velocity sticks", [&] { gesture ({ { (float) roll->beatToX (0) + 2.0f, laneY (60.0f) },
                                              { (float) roll->beatToX (0) + 2.0f, laneY (20.0f) },
                                              { (float) roll->beatToX (0) + 2.0f, laneY (-4.0f) } }); } },
        { "lane points", [&] { roll->showControllerLane (1);
                               gesture ({ { (float) roll->beatToX (0.5), laneY (10.0f) },
                                          { (float) roll->beatToX (1.0), laneY (40.0f) },
                                          { (float) roll->beatToX (2.0), laneY (80.0f) } }); } },
    };

    for (const auto& drag : drags)
    {
        SCOPED_TRACE (drag.name);
        makeRoll();
        setNotes ({ { 60, 0, 1, 90 }, { 67, 3, 1, 90 } });
        auto& lane = session->editModel().getControllerLane (session->editModel().currentSequence, 0, 1);
        lane = { { 0.0, 10 }, { 4.0, 64 } };
        const auto before = undotest::document (*session);
        const auto steps = undoSteps();
        const auto messages = session->getChangeMessageCount();

        drag.run();

        EXPECT_EQ (undoSteps(), steps + 1);
        EXPECT_EQ (session->getChangeMessageCount(), messages + 1);
        EXPECT_FALSE (session->isGestureActive());
        EXPECT_NE (undotest::document (*session), before) << "the drag changed the project";
        ASSERT_TRUE (session->undo());
        EXPECT_EQ (undotest::document (*session), before);
    }
}

// A drag the Session is told of while it runs changes the records live for the
// view to paint, and a drag broken off keeps what it did as its one step.
TEST_F (PianoRollTest, ABrokenDragKeepsItsChangeAsOneStep)
{
    setNotes ({ { 60, 0, 1 } });
    const auto steps = undoSteps();
    gesture ({ at (0.5, 60), at (2.5, 60) }, {}, false, false);
    EXPECT_TRUE (session->isGestureActive());
    expectNotes ({ { 60, 2, 1 } });
    EXPECT_EQ (undoSteps(), steps);
    roll->cancelGesture();
    EXPECT_FALSE (session->isGestureActive());
    EXPECT_EQ (undoSteps(), steps + 1);
    expectNotes ({ { 60, 2, 1 } });
}

TEST_F (PianoRollTest, AMidiFileDraggedFromTheBrowsersTreeLandsLikeADroppedOne)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 50), 480);
    track.updateMatchedPairs();
    file.addTrack (track);
    const auto folder = scratch.getFile().getChildFile ("Drags");
    folder.createDirectory();
    const auto midi = folder.getChildFile ("bass.mid");
    {
        juce::FileOutputStream out (midi);
        ASSERT_TRUE (file.writeTo (out, 1));
    }
    const auto wav = folder.getChildFile ("hit.wav");
    ASSERT_TRUE (wav.create().wasOk());

    setNotes ({});
    roll->pixelsPerBeat = 20.0;
    const juce::Point<int> at ((int) roll->beatToX (4.5), 300);
    kittest::TreeDrag drag (midi);
    ASSERT_TRUE (roll->isInterestedInDragSource (drag.at (at)));
    roll->itemDropped (drag.at (at));
    expectNotes ({ { 50, 4, 1, 90 } });

    // A sound from the tree, or the description without its tree, is no MIDI file.
    kittest::TreeDrag sound (wav);
    EXPECT_FALSE (roll->isInterestedInDragSource (sound.at (at)));
    EXPECT_FALSE (roll->isInterestedInDragSource ({ DraggedFile::browserTree, nullptr, at }));
    EXPECT_TRUE (roll->isInterestedInDragSource ({ DraggedFile::describe (midi), nullptr, at }));
}
