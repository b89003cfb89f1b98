#pragma once

// The piano roll: one Sequencer channel's notes in the current sequence, with
// its keyboard column, ruler, the lane of note properties or controller
// curves under the notes, the title row and toolbar it paints itself, and the
// MIDI-file drop. It reads the Session whenever it paints and changes it
// through the operations of SessionNotes, each gesture or command one undo
// step and one change message. Message thread.

#include "session/ops/SessionNotes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <bitset>
#include <functional>

class Session;

class PianoRoll final : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::FileDragAndDropTarget,
                        public juce::DragAndDropTarget,
                        public juce::ChangeListener,
                        public juce::Timer,
                        public juce::ScrollBar::Listener
{
public:
    using Note = SessionRecords::Note;

    PianoRoll (Session&, int channel);
    ~PianoRoll() override;

    // --- view (message thread) ---------------------------------------------------
    int getChannel() const noexcept             { return channel; }
    void setChannel (int n);
    /** Shows the channel selected in the Sequencer when that selection changed
        since the view last looked (the timer asks between gestures); a
        channel picked in the view itself stays until the next selection. */
    void followSelectedChannel();
    void setTool (int index);
    int getTool() const noexcept                { return tool; }
    void setPixelsPerBeat (double ppb);
    void updateScrollBars();
    void updateTitle();

    /** Receives the window title; set by the window. */
    std::function<void (const juce::String&)> onTitleChange;
    /** Plays (velocity above 0) or stops (0) a note on the channel's
        instrument. It starts as a live message to the channel's track. */
    std::function<void (int channel, int pitch, int velocity)> onPreviewNote;
    /** Told the channel and tool whenever either changes, so that the window's
        owner can keep them for the next opening. */
    std::function<void (int channel, int tool)> onViewChange;
    /** Shows an error of the MIDI-file import; starts as an asynchronous box. */
    std::function<void (const juce::String&)> onImportError;

    // Transforms and snapping every part of the view uses.
    static constexpr int keyboardWidth = 70, gridTop = 100, rightMargin = 10;
    double beatToX (double beat) const noexcept { return (beat - scrollBeat) * pixelsPerBeat + keyboardWidth; }
    double xToBeat (double x) const noexcept    { return (x - keyboardWidth) / pixelsPerBeat + scrollBeat; }
    int pitchToY (int pitch) const noexcept     { return (topNote - pitch) * rowHeight + gridTop; }
    int yToPitch (double y) const noexcept;
    int getGridHeight() const noexcept          { return std::max (getHeight() - laneHeight - 116, 40); }
    juce::Rectangle<int> getNoteArea() const    { return { keyboardWidth, gridTop, getWidth() - 80, getGridHeight() }; }
    juce::Rectangle<int> getRulerBounds() const { return { keyboardWidth, 78, getWidth() - 80, 22 }; }
    juce::Rectangle<int> getLaneBounds() const;
    juce::Rectangle<float> getNoteBounds (const Note&) const;
    double getSnapLength() const;
    double snapBeat (double beat) const;
    double snapBeatDown (double beat) const;
    double xToSnappedBeat (double x) const;
    double beatsPerBar() const;

    /** The shown channel's notes (empty when the channel does not exist). */
    const std::vector<Note>& getNotes() const;
    /** Whether note i is selected; the selection lives here, beside the list. */
    bool isSelected (int index) const;
    void setSelected (int index, bool);
    void selectAllNotes (bool);
    /** The notes' animations still running (drawn, pasted, arriving, deleted ghosts). */
    int getAnimationCount() const noexcept      { return (int) animations.size(); }
    std::vector<int> getSelectedIndices() const;
    /** The selected notes, or every note when none is. */
    std::vector<int> getOperationTargets() const;

    // --- commands (PianoRollCommands.cpp) ------------------------------------------
    bool keyPressed (const juce::KeyPress&) override;
    void copySelection();
    void deleteSelection();
    void pasteNotes();
    void duplicateSelection();
    void moveSelection (double beats, int semitones);
    void applyNoteOperation (int op);
    void fitToScale();
    /** Humanise draws from this; tests seed it. */
    juce::Random humaniseRandom;

    // --- lane (PianoRollLane.cpp) --------------------------------------------------
    bool laneIsController = false;
    int noteProperty = 0;
    int controller = 11;
    void showControllerLane (int id);
    void showNoteProperty (int property);
    static float notePropertyValue (const Note&, int property);
    static void setNoteProperty (Note&, int property, float v);
    static juce::String propertyValueText (int property, float v);
    juce::String laneValueText (int value) const;
    float yToLaneProportion (double y) const;
    int yToLaneValue (double y) const;
    void drawLaneLine (double beatA, int valueA, double beatB, int valueB);
    void eraseLanePoints (double a, double b);
    const std::vector<SessionRecords::ControllerPoint>& getLanePoints() const;

    // --- toolbar (PianoRollToolbar.cpp) --------------------------------------------
    struct Region { juce::Rectangle<int> bounds; int id; };
    const std::vector<Region>& getToolbarRegions() const noexcept  { return regions; }
    void layoutToolbar();
    void toolbarClicked (int id, juce::Rectangle<int> area);
    juce::String getScaleText() const;
    juce::String getInstrumentText() const;

    // --- import (PianoRollImport.cpp) ----------------------------------------------
    juce::String importMidiFile (const juce::File&, double beat);
    static bool isMidiFile (const juce::File&);

    // --- read-outs ------------------------------------------------------------------
    juce::String beatText (double beat) const;
    static juce::String lengthText (double beats);
    static juce::String noteName (int pitch);

    // Keyboard column state read by tests and painting.
    std::bitset<128> getSoundingKeys() const;
    int getHeardPitch() const noexcept          { return heardPitch; }
    bool isGestureActive() const noexcept       { return dragMode != DragMode::none; }

    // View state (public for the window, the lane and tests).
    double pixelsPerBeat = 110.0, scrollBeat = 0.0;
    int topNote = 84, rowHeight = 20, laneHeight = 150;
    int colourBy = 0, snap = 3;
    bool ghostNotes = true, hearNotes = true;
    double cursorBeat = -1.0, dropBeat = -1.0;
    bool altHeld = false;
    int lastSeenSelectedChannel = 0;
    juce::Slider zoomSlider;
    juce::ScrollBar timeBar { false }, pitchBar { true };
    Note templateNote;
    double lastLength = 0.5;

    // juce::Component
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void visibilityChanged() override;
    void focusLost (FocusChangeType) override;

    // juce::FileDragAndDropTarget, juce::DragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int x, int y) override;
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    /** Ends a gesture in progress: what it changed stays as one undo step,
        a heard note stops (also when the view hides or loses focus). */
    void cancelGesture();

private:
    Session& session;
    SessionNotes notesAccess;
    int channel;
    int tool = 1;

    enum class DragMode { none, move, resize, erase, marquee, paint, slice, stretch, mutePaint,
                          stickEdit, stickLine, laneDraw, laneLine, laneErase, laneResize,
                          keyboardPlay, rulerSeek, rulerScroll };
    DragMode dragMode = DragMode::none;
    bool editOpen = false;        // a gesture of the Session runs for this view
    bool changed = false;
    int grabbedIndex = -1;
    double grabBeat = 0.0;
    int grabPitch = 60;
    std::vector<std::pair<int, Note>> dragStartNotes;
    std::vector<int> marqueeKept;
    juce::Point<int> mouseDownPos { -1, -1 }, mousePos { -1, -1 };
    juce::Rectangle<int> marquee;
    double nextPaintBeat = 0.0;
    bool muteValue = false, autoSelected = false;
    bool changedAtDown = false;   // what mouse-down itself changed (a drawn note, copies)
    int heardPitch = -1, hearHold = 0;
    juce::String readout;
    double scrollAtDown = 0.0;
    bool shiftAtDown = false;

    // lane gesture state
    bool stickCtrlHeld = false, stickHeld = false;
    float stickHeldValue = 0.0f;
    int stickLastX = 0;
    double lastLaneBeat = 0.0;
    int lastLaneValue = 0;
    int laneHeightAtDown = 150;

    std::vector<Region> regions;
    juce::Rectangle<int> channelNameArea;
    mutable std::vector<char> selection;
    std::bitset<128> soundingKeys;
    int changeCount = 0, lastChangeCount = 0;
    std::vector<Note> lastPaintedNotes;

    struct Animation { int kind; Note note; juce::Colour colour; double start; };
    std::vector<Animation> animations;
    bool animating = false;
    void addAnimation (int kind, const Note&);

    // edit transaction: a gesture of the Session around each mouse gesture or command
    void beginEdit();
    void endEdit();
    void runEdit (const std::function<void()>&);
    /** Puts one note (an edit of the gesture running). */
    void putNote (int index, const Note&);
    void syncSelection() const;
    void appendNote (const Note&, bool selected);
    void removeNote (int index);

    std::pair<int, bool> hitTestNote (juce::Point<int>) const;
    Note makeNote (int pitch, double beat) const;
    double getNewNoteLength() const;
    void hearNote (int pitch, int velocity);
    void stopHearing();
    void preview (int pitch, int velocity);
    void beginDrag();
    void deselectAll();

    void noteAreaDown (const juce::MouseEvent&);
    void noteAreaDrag (const juce::MouseEvent&);
    void rulerMove (double x);
    void laneDown (const juce::MouseEvent&);
    void laneDrag (const juce::MouseEvent&);
    void laneUp (const juce::MouseEvent&);
    std::vector<int> getStickNotes() const;
    void editStickAt (juce::Point<int>);
    void dragSticks (juce::Point<int>, bool shift);
    void drawStickLine (juce::Point<int> a, juce::Point<int> b);
    void showLaneMenu();
    void showControllerChooser();
    void showMenuAt (juce::PopupMenu&, juce::Rectangle<int>, std::function<void (int)>, int minimumWidth = 0);
    void menuChoice (int regionId, int result);

    void updateDropBeat (int x);
    void dropFile (const juce::File&, int x);

    // painting
    juce::Colour getNoteColour (const Note&) const;
    void paintHeader (juce::Graphics&);
    void paintGrid (juce::Graphics&);
    void paintLane (juce::Graphics&);
    void paintReadout (juce::Graphics&);
    void paintDropOverlay (juce::Graphics&);
    static void paintNoteBody (juce::Graphics&, juce::Rectangle<float>, juce::Colour, int velocity);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PianoRoll)
    JUCE_DECLARE_NON_COPYABLE (PianoRoll)
};

/** The document window of the piano roll: it only hides on close; the main
    window keeps it and reuses it. Message thread. */
class PianoRollWindow final : public juce::DocumentWindow
{
public:
    PianoRollWindow (Session&, int channel);
    void closeButtonPressed() override      { setVisible (false); }
    PianoRoll& getPianoRoll() noexcept      { return *roll; }

    /** Puts a piano roll for the channel into a document window the main
        window keeps (once: a window that holds one shows the channel in it),
        renaming the window after its title. Returns the piano roll. */
    static PianoRoll& showIn (juce::DocumentWindow&, Session&, int channel, int tool);

private:
    PianoRoll* roll = nullptr;
};
