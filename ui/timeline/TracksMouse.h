#pragma once

// The Tracks panel's mouse machine: what lies under the pointer, the cursor
// it shows, and what a mouse-down, a drag, a release, a double click and the
// wheel do with each of the seven tools; the rubber band, erasing with the
// right button, the auto-scroll during a drag, Escape putting a drag back, the
// panel's context menus and value dialogs, and the drops of files and browser
// items. The panel owns one and forwards its juce::Component callbacks here.
//
// Every gesture that changes the project is one undo step: a drag takes a
// snapshot at its mouse-down and pushes it at the release only when it changed
// something; a click that changes something (Mute tool, a point deleted, the
// first erase of a gesture) takes its own step with the empty tag.
//
// Files: TracksMouse.cpp (hit tests, hover, mouse-down, drag, release, double
// click, rubber band, erase, auto-scroll, Escape), TracksDrags.cpp (what each
// drag mode does to the thing it holds, moves of several items, Shift copies,
// the snap glide), TracksRulerGestures.cpp (ruler, marker strip, header
// column, wheel), TracksMenus.cpp (context menus, renames, value dialogs),
// TracksDrop.cpp (drag and drop), TracksOverlay.cpp (the rubber band, drag
// outlines, the slice guide, the stretch drag's speed label, the drop
// highlight, the reorder line).
// Message thread throughout.

#include "session/model/SessionRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class TracksPanel;

namespace tracks
{
class TracksMouse : private juce::Timer
{
public:
    using AudioItem = SessionRecords::AudioItem;
    using Placement = SessionRecords::Placement;
    using AutomationClip = SessionRecords::AutomationClip;

    explicit TracksMouse (TracksPanel&);
    ~TracksMouse() override;

    enum DragMode
    {
        None = 0, Lasso = 1, MoveSelection = 2, ScrubPlayhead = 3, MoveTempoChange = 4, MoveMarker = 5,
        MoveRegionEnd = 6, MoveBlock = 7, BlockRightEdge = 8, BlockLeftEdge = 9, PaintBlocks = 10,
        SlideBlock = 11, MoveItem = 12, TrimItemStart = 13, TrimItemEnd = 14, FadeIn = 15, FadeOut = 16,
        ItemGain = 17, SlideItem = 18, StretchItemStart = 19, StretchItemEnd = 20, MoveClip = 21,
        ResizeClip = 22, MoveClipPoint = 23, LoopRange = 24, LaneHeight = 25, PanView = 26,
        EraseBlocks = 27, PendingClick = 28, ReorderLanes = 29, HeaderWidth = 30, LaneFader = 31,
        MoveEnvelopePoint = 32
    };

    /** An item under the pointer. Its zone is the drag a press there starts: a
        block's body or edges (MoveBlock, BlockRightEdge, BlockLeftEdge), an
        item's body, edges, fade handles or gain line (MoveItem, TrimItemStart,
        TrimItemEnd, FadeIn, FadeOut, ItemGain), None over nothing. */
    struct ItemHit
    {
        bool isAudio = false;
        int index = -1;
        DragMode zone = None;
    };
    struct EnvelopeHit
    {
        int item = -1, envelope = -1, point = -1;
        bool onLine = false;
        juce::Rectangle<float> area;
        bool isPoint() const noexcept   { return point >= 0; }
        bool any() const noexcept       { return item >= 0; }
    };

    // --- juce::Component callbacks, forwarded by the panel ------------------------
    void mouseMove (const juce::MouseEvent&);
    void mouseExit (const juce::MouseEvent&);
    void mouseDown (const juce::MouseEvent&);
    void mouseDrag (const juce::MouseEvent&);
    void mouseUp (const juce::MouseEvent&);
    void mouseDoubleClick (const juce::MouseEvent&);
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&);
    /** Escape during a drag: everything the drag changed goes back, the drag
        ends and adds no undo step; true when a drag was cancelled. */
    bool cancelDrag();

    // --- snapping ---------------------------------------------------------------
    bool isSnapping() const;
    double getSnapLength() const;
    double snapBeat (double beat) const;
    double snapTime (double seconds) const;
    double xToTime (double x) const;
    float timeToX (double seconds) const;

    // --- hit tests (items tested from the last to the first) --------------------
    int laneAtContentY (int y) const;
    int laneAtY (int y) const;
    juce::Rectangle<int> getLaneGripBounds (int lane) const;
    int laneBorderAt (juce::Point<int>) const;
    ItemHit itemAt (juce::Point<float>) const;
    EnvelopeHit envelopeAt (juce::Point<float>) const;
    int automationClipAt (juce::Point<float>, DragMode& zone, int& pointIndex) const;
    int markerAt (juce::Point<int>, bool& onRegionEnd) const;
    int tempoChangeAt (juce::Point<int>) const;
    bool isItemSelected (bool isAudio, int index) const;
    static float envelopeValueAt (const SessionRecords::Envelope&, double time);
    float itemGainAtY (float y, juce::Rectangle<float> itemRect) const;

    // --- lanes --------------------------------------------------------------------
    void pruneLaneSelection();
    void selectLane (int lane, bool add);
    void addMarkerAtPlayhead();

    // --- menus (TracksMenus.cpp): one function builds each menu, one runs a
    // chosen item id; show* opens the menu and runs the choice later ----------------
    juce::PopupMenu buildAudioMenu (int item) const;
    void runAudioMenu (int item, int id);
    void showAudioMenu (int item);
    juce::PopupMenu buildAutomationMenu (int clip) const;
    void runAutomationMenu (int clip, int id);
    void showAutomationMenu (int clip);
    /** The lane menu's colour swatch writes the chosen palette index into `swatch`. */
    juce::PopupMenu buildLaneMenu (int lane, std::shared_ptr<int> swatch) const;
    void runLaneMenu (int lane, int id, int swatch);
    void showLaneMenu (int lane);
    juce::PopupMenu buildLaneMixerMenu (int lane) const;
    void runLaneMixerMenu (int lane, int id);
    void showLaneMixerMenu (int lane);
    /** The input menu keeps the output device names as they were when it opened. */
    juce::PopupMenu buildInputMenu (int lane, const juce::StringArray& outputNames) const;
    void runInputMenu (int lane, int id, const juce::StringArray& outputNames);
    void showInputMenu (int lane);
    juce::PopupMenu buildLaneFaderMenu (int lane) const;
    void runLaneFaderMenu (int lane, int id);
    void showLaneFaderMenu (int lane);
    juce::PopupMenu buildMarkerMenu (int marker, std::shared_ptr<int> swatch) const;
    void runMarkerMenu (int marker, int id, int swatch, double time);
    void showMarkerMenu (int marker, juce::Point<int> position);
    juce::PopupMenu buildTempoMarkerMenu (int change) const;
    void runTempoMarkerMenu (int change, int id);
    void showTempoMarkerMenu (int change);
    /** The tempo dialog; applyTempoText is what its OK does with the typed text. */
    void editTempoMarker (int change);
    void applyTempoText (int change, const juce::String& text);
    static juce::String formatBarNumber (double value);
    /** The insert volume dialog; applyVolumeText is what its OK does. */
    void editInsertVolume (int lane);
    void applyVolumeText (int insert, const juce::String& text);
    void renameLane (int lane);
    void renameMarkerInPlace (int marker);

    // --- drops (TracksDrop.cpp) --------------------------------------------------------
    static bool isAudioFile (const juce::File&);
    static bool isMidiFile (const juce::File&);
    static bool isProjectFile (const juce::File&);
    bool isInterestedInFiles (const juce::StringArray&) const;
    /** Whether a drag inside the program carries an audio or MIDI file (read
        as every drop target reads it, DraggedFile). */
    bool isInterestedInDrag (const juce::DragAndDropTarget::SourceDetails&) const;
    void setDropLane (int lane);
    /** Places dropped files at a panel position: audio end to end on the lane,
        MIDI files on the current Sequencer channel, a project through
        onOpenProject; anything else is named in a message and left alone. */
    void addFilesAt (const juce::StringArray& files, juce::Point<int> position);

    // --- seams the main window (or a test) sets --------------------------------------
    /** Opens a project file dropped on the panel. */
    std::function<void (const juce::File&)> onOpenProject;
    /** Tells the user something (title, message); a message box when unset. */
    std::function<void (const juce::String&, const juce::String&)> showMessage;
    /** The system's sound outputs, and whether its sound can be recorded
        without this program's own; none and false until the capture side sets them. */
    std::function<juce::StringArray()> systemOutputNames;
    std::function<bool()> canLeaveOwnSoundOut;

    // --- state the painters and the overlay read ----------------------------------------
    DragMode dragMode = None;
    int dragIndex = -1;
    double dragStartBeat = 0.0;
    bool dragMoved = false, dragNotified = false, snapSuspended = false;
    // The drag under way is a gesture of the Session: one undo step when it ends.
    bool gestureOpen = false;
    void beginGesture();
    /** Ends the gesture without a step. */
    void dropGesture();
    void finishGesture (bool changed, const std::function<void()>& rebuild);
    Placement dragBlockOrig;
    AudioItem dragItemOrig;
    AutomationClip dragClipOrig;
    int dragPointIndex = -1;
    EnvelopeHit dragEnvelopePoint, hoverEnvelope;
    int hoverItem = -1;
    DragMode hoverZone = None;
    bool clickMovesPlayhead = false;
    bool pendingClickIsAudio = false, pendingClickShift = false;
    int pendingClickIndex = -1;
    struct MovingBlock { int index; Placement copy; };
    struct MovingItem  { int index; AudioItem copy; };
    std::vector<MovingBlock> movingBlocks;
    std::vector<MovingItem> movingItems;
    double moveAnchorBeat = 0.0;
    int moveStartLane = 0;
    double paintNextBeat = 0.0;
    int markerDragIndex = -1;
    bool markerAltClick = false;
    double markerGrabOffset = 0.0, loopDragStartBeat = 0.0, panStartBeats = 0.0;
    int dragStartValue = 0;
    int faderLane = -1;
    float faderStartDb = 0.0f;
    int laneDragLane = -1, laneDropIndex = -1;
    bool laneDragCtrl = false;
    juce::Point<int> lassoStart;
    juce::Rectangle<int> lassoRect;
    std::set<int> savedBlocks, savedItems, savedClips;
    bool eraseStarted = false;
    struct ErasedRange { int lane; double startBeat, endBeat; };
    std::vector<ErasedRange> erasedRanges;
    juce::Point<int> lastErasePoint;
    float sliceGuideX = -1.0f;
    juce::Rectangle<float> sliceGuideItemRect;
    std::optional<juce::MouseEvent> lastDragEvent;
    double videoSnapPixels = 12.0;
    juce::Point<int> mouseDownPosition;
    int dropLane = -1;
    float dropLaneFade = 0.0f;
    /** Blocks erased a moment ago, fading out: the block, its colour, when. */
    struct FadingBlock { Placement block; juce::Colour colour; double startMs; };
    std::vector<FadingBlock> fadingBlocks;
    static constexpr double fadingBlockMs = 450.0;
    /** The outlines of what a drag holds, where it was at the mouse-down. */
    std::vector<juce::Rectangle<float>> dragGhosts;

    /** The rubber band, drag outlines, erased blocks fading, the slice guide,
        the drop highlight and the lane reorder line, over the panel's picture. */
    void paintOverlay (juce::Graphics&) const;

    /** What a stretch drag shows above the item: "Speed 112.5 % · keeps pitch"
        (or "· pitch follows" when the speed moves the pitch). */
    static juce::String speedLabelText (const AudioItem&);
    /** Where that label is drawn while a stretch drag runs; empty otherwise. */
    juce::Rectangle<float> getSpeedLabelBounds() const;

    // --- helpers the drags and the auto-scroll run (TracksDrags.cpp) ------------------
    void duplicateSelectionForDrag (const juce::MouseEvent&);
    double snapDraggedEdge (double seconds) const;
    bool nearestVideoEdge (double seconds, const std::vector<int>& excluded, double& edge, double& distance) const;
    int laneForDraggedItem (const AudioItem& itemCopy, int lane) const;
    float getDraggedItemX() const;
    int getVideoLane() const;
    void eraseBlocksAlong (juce::Point<int> from, juce::Point<int> to);
    void autoScrollStep();
    bool isAutoScrolling() const            { return isTimerRunning(); }

private:
    TracksPanel& panel;
    bool cancelled = false;
    double playheadAtDown = 0.0;
    int headerWidthAtDown = 0;
    struct LoopState { bool set = false, enabled = false; double start = 0.0, end = 0.0; } loopAtDown;
    size_t undoStepsAtDown = 0;
    std::set<int> blocksAtDown, itemsAtDown, clipsAtDown;
    int clickedKindAtDown = 0, clickedIndexAtDown = -1;

    void timerCallback() override           { autoScrollStep(); }
    void startMultiMove (const juce::MouseEvent&, bool isAudio, int index);
    void startLasso (juce::Point<int>, bool clear);
    void toolMouseDown (const juce::MouseEvent&, const ItemHit&);
    void makeNewBlock (const juce::MouseEvent&);
    void dragStep (const juce::MouseEvent&);
    void dragItemStep (const juce::MouseEvent&);
    void moveSelectionStep (const juce::MouseEvent&);
    void lassoStep (juce::Point<int>);
    void updateHover (const juce::MouseEvent&);
    void updateSliceGuide (const juce::MouseEvent&, const ItemHit&);
    void addFadingBlock (const Placement&);
    void noteGhosts();
    void releaseItemModes();

    // TracksRulerGestures.cpp: true when the step took the mouse-down.
    bool rulerMouseDown (const juce::MouseEvent&);
    bool headerMouseDown (const juce::MouseEvent&);
    bool gestureDragStep (const juce::MouseEvent&);
    bool gestureRelease (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE (TracksMouse)
};
} // namespace tracks
