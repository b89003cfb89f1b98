#pragma once

// The Tracks panel: the arrangement view of the open Session. One lane per
// arrangement lane, stacked top to bottom, holding MIDI blocks, audio items
// and automation clips, with the marker strip and the ruler above and the
// lane-header column on the left. The main window makes one per Session, sets
// its callbacks, runs its editing commands from the action table and its
// per-tick updates from its 30 Hz timer.
//
// The panel keeps no project data of its own but its clipboard; every index
// it keeps (the selection, the clicked item, live takes) names a record of the
// Session and is checked against the Session's lists before use.
//
// Files: TracksPanel.cpp (construction, toolbar, geometry, zoom and scroll),
// TracksPanelEditing.cpp (selection, clipboard, editing commands with ripple),
// TracksPanelTicks.cpp (per-tick updates, animation clock, live takes),
// TracksPanelDrawing.cpp (the back buffer and every layer but the items),
// TracksLaneHeaders.cpp (the lane rows of the header column). Items are drawn
// by the item painters, which read the panel through its TracksScene. The
// mouse, the menus and the drops are its tracks::TracksMouse (TracksMouse.h).
// Message thread throughout.

#include "ui/timeline/TracksGeometry.h"
#include "ui/timeline/ItemPainter.h"
#include "ui/timeline/MidiBlockPainter.h"
#include "ui/timeline/TracksLiveTake.h"
#include "ui/timeline/TracksMouse.h"
#include "ui/timeline/TracksScene.h"
#include "ui/timeline/WaveformPainter.h"

#include "ui/kit/Anim.h"
#include "ui/kit/IconButton.h"
#include "ui/kit/Panel.h"

#include "media/PeakCache.h"
#include "session/model/SessionRecords.h"
#include "session/ops/SessionArrangement.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

class Session;

class TracksPanel : public Panel,
                    public juce::DragAndDropTarget,
                    public juce::FileDragAndDropTarget,
                    private juce::ChangeListener
{
public:
    using AudioItem = SessionRecords::AudioItem;
    using Placement = SessionRecords::Placement;
    using AutomationClip = SessionRecords::AutomationClip;

    /** Registers as the Session's change listener; settings give the header
        width, the magnet and the ripple mode. */
    explicit TracksPanel (Session&);
    ~TracksPanel() override;

    Session& getSession() const noexcept                    { return session; }

    // --- callbacks the main window sets (each called only when set) ------------
    std::function<void (int item)> onOpenAudioItem;
    std::function<void (int channel)> onOpenPianoRoll;
    std::function<void (int lane)> onOpenRouting;
    std::function<void (int lane)> onOpenFxChain;
    std::function<void (int lane)> onLaneSelected;
    std::function<void()> onItemDragStart;

    // --- the transport as the panel sees it --------------------------------------
    struct TransportState
    {
        bool playing = false, recording = false, stopping = false;
        double seconds = 0.0;       // transport position
        double playheadBeats = 0.0;
    };
    /** Reads the Session's transport; tests put a stand-in here. */
    std::function<TransportState()> readTransport;
    TransportState getTransportState() const;

    // --- geometry -------------------------------------------------------------
    const tracks::TracksView& getView() const noexcept      { return view; }
    double beatToX (double beat) const noexcept             { return view.beatToX (beat); }
    double xToBeat (double x) const noexcept                { return view.xToBeat (x); }
    int getLaneOffset (int lane) const;
    /** On-screen top of a lane. */
    int getLaneTop (int lane) const;
    /** A lane's height; 54 for an index past the end. */
    int getLaneHeight (int lane) const;
    int getNumLanes() const;
    juce::Rectangle<int> getLanesArea() const noexcept      { return view.getLanesArea(); }
    juce::Rectangle<float> makeItemRect (double x, double right, double minWidth, float y, float height) const noexcept
    {
        return view.makeItemRect (x, right, minWidth, y, height);
    }
    juce::Rectangle<float> getAudioItemBounds (const AudioItem&) const;
    juce::Rectangle<float> getAudioItemBoundsAt (int item) const;
    juce::Rectangle<float> getMidiBlockBounds (const Placement&) const;
    juce::Rectangle<float> getAutomationClipBounds (const AutomationClip&) const;
    juce::Rectangle<int> getMarkerRowBounds() const;
    double getGridStep (double minPixels) const noexcept    { return view.getGridStep (minPixels); }

    // lane-header rectangles (TracksLaneHeaders.cpp)
    juce::Rectangle<int> getLaneButtonBounds (int lane, int slot) const;
    juce::Rectangle<int> getArmButtonBounds (int lane) const  { return getLaneButtonBounds (lane, 0); }
    juce::Rectangle<int> getAddLaneButtonBounds() const;
    juce::Rectangle<int> getLaneIoBounds (int lane) const;
    juce::Rectangle<int> getLaneFxButtonBounds (int lane) const;
    juce::Rectangle<int> getLaneInputBounds (int lane) const;
    juce::Rectangle<int> getLaneInsertFaderBounds (int lane) const;
    juce::Rectangle<int> getLaneNameBounds (int lane) const;
    int getLaneNameLineCount (int lane) const;
    juce::StringArray wrapLaneName (int lane, const juce::Font&, float maxWidth, int maxLines) const;
    static juce::StringArray wrapName (const juce::String& name, const juce::Font&, float maxWidth, int maxLines);

    // --- view operations (all repaint) -------------------------------------------
    void zoomBy (double factor);
    void zoomToProject();
    void centreOnPlayhead();
    void setHeaderWidth (int);
    int getHeaderWidth() const noexcept                     { return view.headerWidth; }
    /** Scrolls the lanes area to start at this beat (never below 0). */
    void setScrollBeats (double);
    void setPixelsPerBeat (double);
    void setVerticalScroll (int);

    // --- tools and modes ---------------------------------------------------------
    void setTool (int);
    void selectTool (int n)                                 { setTool (juce::jlimit (0, 6, n)); }
    int getTool() const noexcept                            { return tool; }
    void setRippleMode (int);
    void cycleRippleMode()                                  { setRippleMode ((rippleMode + 1) % 3); }
    int getRippleMode() const noexcept                      { return rippleMode; }
    void toggleMagnet();
    bool isMagnetOn() const noexcept                        { return magnetButton.getToggleState(); }

    // --- selection (TracksPanelEditing.cpp) --------------------------------------
    std::set<int> selectedLanes, selectedBlocks, selectedItems, selectedClips;
    bool selectedItemIsAudio = false;
    int selectedItemIndex = -1;

    void setSelectedItem (int kind, int index);
    void clearSelectedSets();
    void clearSelection();
    void selectAll();
    int getNumSelectedItems() const;
    bool selectionCanBeMadeUnique() const;
    int getSelectedAudioItem() const;
    int getSelectedItemLane() const;
    /** The blocks and audio items the commands act on: the selected sets, else
        the single clicked item; indices past the Session's lists dropped. */
    void getTargetItems (std::set<int>& blocks, std::set<int>& items) const;

    // --- editing commands ---------------------------------------------------------
    bool copySelected();
    bool cutSelected();
    bool pasteAtPlayhead();
    void deleteSelected();
    void duplicateSelected();
    void muteSelected();
    void reverseSelected();
    void makeUniqueSelected();
    void consolidateSelected();
    void splitAtPlayhead();
    int goToAdjacentMarker (int direction);
    void addRegionFromLoop();

    /** Merges blocks that repeat one another after an edit, keeping the selection on them. */
    void mergeDuplicateBlocks();
    /** Flashes the blocks and items an edit added. */
    void flashAdded (const SessionArrangement::Added&);

    struct ClipboardBlock  { double offset = 0.0; Placement block; };
    struct ClipboardItem   { double offset = 0.0; AudioItem item; };
    const std::vector<ClipboardBlock>& getClipboardBlocks() const noexcept  { return clipboardBlocks; }
    const std::vector<ClipboardItem>& getClipboardItems() const noexcept    { return clipboardItems; }
    double getClipboardLength() const noexcept              { return clipboardLength; }

    // --- menus and dialogs -------------------------------------------------------
    /** A callback for a menu or dialog that finishes later: it runs `action`
        on the panel only while the panel still exists, and does nothing once
        it has gone (a Session replaced while a menu was open). */
    std::function<void (int)> whileAlive (std::function<void (TracksPanel&, int result)> action);
    /** Shows a menu over the panel; the choice reaches `action` only while the panel lives. */
    void showMenu (juce::PopupMenu, std::function<void (TracksPanel&, int result)> action);

    // --- per-tick updates (TracksPanelTicks.cpp) ---------------------------------
    void updateRecording();
    void followPlayhead();
    void refreshSettings();
    void updatePlayheadDisplay();
    juce::uint64 getContentSignature() const;
    void clearLiveTakes();
    const std::vector<std::unique_ptr<tracks::LiveTake>>& getLiveTakes() const noexcept { return liveTakes; }
    /** The level source of a recording lane: the wave input its `input` names;
        tests put a stand-in here. */
    std::function<std::shared_ptr<engine::InputDevice> (int lane)> findLaneInput;
    /** The level of a lane recording the system's sound, as gain since the
        last call; unset, the Session's system-sound recorder of the lane. */
    std::function<float (int lane)> readSystemSoundLevel;
    /** Whether a mouse interaction or button holds the view still; the mouse code sets it. */
    bool mouseInteractionInProgress = false;
    /** While the header border is dragged the setting is not applied. */
    bool draggingHeaderBorder = false;

    // --- animation clock ----------------------------------------------------------
    struct Flash
    {
        int kind = 0;           // 0 placed, 1 pasted or duplicated, 2 changed by undo, 3 sliced
        bool isAudio = false;
        int lane = 0;
        double start = 0.0;     // beats for a block, seconds for an audio item
        juce::Rectangle<float> extra;
        double startMs = 0.0;
    };
    static double flashLifetimeMs (int kind) noexcept;
    void flashItem (int kind, bool isAudio, int lane, double start, juce::Rectangle<float> extra);
    void startAnimating();
    const std::vector<Flash>& getFlashes() const noexcept  { return flashes; }
    bool isAnimating() const noexcept                       { return animating; }
    /** When the loop's sweep last began, on the animation clock (long ago when never). */
    double getLoopSweepStart() const noexcept               { return loopFlashTime; }
    /** 0..1 of a flash's run (1 once done, or with motion off). */
    static double flashProgress (double startMs, double durationMs);
    /** The item's pop and glow while it flashes: a transform around its centre
        and how strongly to glow (0..1); identity and 0 when nothing runs. */
    juce::AffineTransform getItemAnimation (bool isAudio, int index, juce::Rectangle<float> rect,
                                            float& glow, float& fill) const;
    void drawItemGlow (juce::Graphics&, juce::Rectangle<float>, float glow, float fill) const;

    // --- drawing ------------------------------------------------------------------
    /** What the item painters read of the panel. */
    const tracks::TracksScene& getScene() const noexcept    { return scene; }
    tracks::WaveformPainter& getWaveforms() noexcept        { return *waveforms; }
    /** The beats of one bar: numerator x 4 / denominator. */
    double getBeatsPerBar() const;
    int getFullRepaintCount() const noexcept                { return fullRepaintCount; }

    /** How the paints so far were served: every layer drawn (`drawn`), the
        kept picture moved by a sideways scroll of whole pixels with only what
        the scroll uncovered drawn (`moved`), or the kept picture copied as it
        was (`kept`). */
    struct PaintCounts
    {
        int drawn = 0, moved = 0, kept = 0;
        // The toolbar's buttons: drawn into the kept picture over the panel
        // (`buttonsDrawn`), then shown by copying it out (`buttonsKept`), or
        // painted by themselves as children (`buttonsPainted`).
        int buttonsDrawn = 0, buttonsKept = 0, buttonsPainted = 0;
        // Paints of every layer that kept the toolbar's row and the lane
        // headers' column (a zoom).
        int headersKept = 0;
        // Paints that filled the lanes' area by copying one drawn row.
        int lanesRowsCopied = 0;
    };
    const PaintCounts& getPaintCounts() const noexcept      { return paintCounts; }
    /** The kept picture's lanes columns from the marker strip down (x0..x1,
        from y0, in its pixels) are a ring in x: a sideways scroll turns it by
        `shift` columns instead of moving its pixels. */
    struct PictureRing
    {
        int x0 = 0, x1 = 0, y0 = 0, shift = 0;
        int width() const noexcept { return x1 - x0; }
        /** The picture's column holding column x of the panel as it shows. */
        int columnOf (int x) const noexcept;
    };
    /** Off: every paint draws every layer anew, as the reference for what the
        kept picture must show. On by default. */
    void setKeepsPicture (bool on) noexcept                 { keepBackBuffer = on; backBufferValid = false; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    // --- the mouse, menus and drops (TracksMouse.h) -------------------------------
    tracks::TracksMouse& getMouse() noexcept                { return *mouse; }
    const tracks::TracksMouse& getMouse() const noexcept    { return *mouse; }
    void mouseMove (const juce::MouseEvent& e) override     { mouse->mouseMove (e); }
    void mouseExit (const juce::MouseEvent& e) override     { mouse->mouseExit (e); }
    void mouseDown (const juce::MouseEvent& e) override     { mouse->mouseDown (e); }
    void mouseDrag (const juce::MouseEvent& e) override     { mouse->mouseDrag (e); }
    void mouseUp (const juce::MouseEvent& e) override       { mouse->mouseUp (e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override  { mouse->mouseDoubleClick (e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override { mouse->mouseWheelMove (e, w); }
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;

    IconButton& getToolButton (int i) noexcept              { return *toolButtons[i]; }
    juce::TextButton& getMakeUniqueButton() noexcept        { return makeUniqueButton; }
    IconButton& getConsolidateButton() noexcept             { return consolidateButton; }
    IconButton& getRippleButton() noexcept                  { return rippleButton; }

private:
    Session& session;
    tracks::TracksView view;

    // Toolbar.
    IconButton magnetButton;
    juce::OwnedArray<IconButton> toolButtons;
    juce::TextButton makeUniqueButton { "Make unique" };
    IconButton consolidateButton;
    IconButton rippleButton;
    int rippleMode = 0;
    int tool = 1;

    // Clipboard: lives as long as the panel, not the system clipboard.
    std::vector<ClipboardBlock> clipboardBlocks;
    std::vector<ClipboardItem> clipboardItems;
    double clipboardLength = 0.0;

    // Per-tick state.
    std::vector<std::unique_ptr<tracks::LiveTake>> liveTakes;
    std::vector<Flash> flashes;
    double lastPlayheadBeat = -1.0;
    double loopFlashStart = 0.0, loopFlashEnd = 0.0, loopFlashTime = -1.0e9;
    int ticksSinceRecording = 0;
    int seenUndoChanges = 0;    // the undo history's count of undos and redos that changed blocks, as last flashed
    juce::uint64 contentSignature = 0;
    float lastPlayheadX = -1.0e9f;
    bool wasMoving = false;
    int idleTicks = 0;
    int fullRepaintCount = 0;
    juce::String insertSignature;
    bool animating = false;
    Anim::Smoothed snapGlide;
    int lastLaneCount = -1;

    // Drawing: the kept picture of the whole panel but the loop flash and the
    // playhead (at the display's scale, opaque), what it was drawn for, the
    // waveform sources of the audio items and the item painters.
    juce::Image backBuffer;
    float backBufferScale = 0.0f;
    juce::uint64 backBufferKey = 0, backBufferHeaderKey = 0;
    double backBufferScroll = 0.0;
    // The lanes' columns from the marker strip down are kept as a ring in x
    // (PictureRing), turned by `backBufferShift`; what a scroll uncovered is
    // drawn in its place into `backBufferParts` and copied into the ring.
    int backBufferShift = 0;
    juce::Image backBufferParts;
    double backBufferLabelStep = 0.0;
    // The toolbar's buttons go into the kept picture over the panel's
    // layers, where they lie (`keptButtonBounds`; empty while not there);
    // each button's cached image (a ButtonInPicture) then paints nothing
    // when the panel's paint copied it out, else the button as ever.
    struct ButtonInPicture;
    std::vector<juce::Component*> keptButtons;
    std::vector<juce::Rectangle<int>> keptButtonBounds;
    std::vector<bool> buttonUnderClean; // only the panel's layers under it in the picture
    bool buttonsCopied = false;
    juce::Point<int> keptButtonsOffset; // where the target had the panel when they were drawn
    juce::Image buttonPlace;            // the buttons are drawn at the target's pixels here
    juce::Image lanesRow;               // one row of the lanes' area under its lane lines and items
    juce::Image bandColumn;             // one column of the ruler band's background
    bool backBufferValid = false, keepBackBuffer = true;
    int backBufferUses = 0;
    // The records' part of the key, and the one the scene's fades and copy
    // counts were worked out for: they follow the records, not the view.
    mutable juce::uint64 backBufferRecordsKey = 0;
    juce::uint64 sceneKey = 0;
    bool sceneRefreshed = false;
    // A kept picture is drawn anew after this many paints all the same, so
    // that nothing its key misses (a file rewritten on disk) stays for long.
    static constexpr int maxBackBufferUses = 600;
    PaintCounts paintCounts;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<media::PeakCache> peakCache;
    std::unique_ptr<tracks::WaveformPainter> waveforms;
    std::unique_ptr<tracks::ItemPainter> itemPainter;
    tracks::MidiBlockPainter blockPainter;
    tracks::AutomationClipPainter clipPainter;
    tracks::TracksScene scene { *this };
    std::unique_ptr<tracks::TracksMouse> mouse { std::make_unique<tracks::TracksMouse> (*this) };

    // Session change messages are coalesced into one repaint per 200 ms.
    struct RepaintLater : juce::Timer
    {
        explicit RepaintLater (TracksPanel& p) : panel (p) {}
        void timerCallback() override   { stopTimer(); panel.repaint(); }
        TracksPanel& panel;
    } repaintLater { *this };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateUniqueButton();
    bool animationStep();

    juce::uint64 computeContentSignature (bool withScroll) const;
    /** The records alone, as the ticks see them (not the view). */
    juce::uint64 computeRecordsSignature() const;

    // TracksPanelDrawing.cpp
    void prepareForPaint();
    void updateBackBuffer (juce::Rectangle<int> clip);
    void paintIntoPicture (const juce::Image&, const juce::RectangleList<int>& physicalArea);
    void paintIntoBackBuffer (const juce::RectangleList<int>& area);
    PictureRing getPictureRing() const noexcept;
    void unrollBackBuffer();
    void keepButtonsInPicture (juce::Point<int> targetOffset);
    void forgetButtonsIn (const juce::RectangleList<int>& physicalArea);
    void installButtonPictures();
    void removeButtonPictures();
    void addViewBoundAreas (juce::RectangleList<int>&, int dx) const;
    void addMarkerStripAreas (juce::RectangleList<int>&, int dx) const;
    double getRulerLabelStep() const;
    std::vector<bool> visibleLanes() const;
    /** The kept picture's key; into `withoutZoom` (if given) the same key
        without the zoom: what the toolbar's row, the lane headers' column
        and the corner between them show is all of it but the zoom (see
        zoomedArea). */
    juce::uint64 backBufferSignature (juce::uint64* withoutZoom = nullptr) const;
    /** What a change of the zoom alone draws anew, in the picture's pixels:
        the lanes' columns from the marker strip down. Nothing drawn outside
        them follows the view's zoom or its sideways scroll. */
    juce::Rectangle<int> zoomedArea() const;
    bool backBufferVolatile() const;
    /** Every layer but the loop flash and the playhead; `direct`, when the
        paint goes into a picture's own pixels at scale 1, is that picture
        and the part of the lanes' area the paint covers. */
    void paintContent (juce::Graphics&, const tracks::ItemPictures::DirectTarget* direct = nullptr);
    /** Fills the lanes' area within the target's region with the rows the
        layers under the lane lines and items make there, and the ruler band
        over it with its background; false when it cannot (then nothing was
        written). */
    bool copyLanesRows (const tracks::ItemPictures::DirectTarget&);
    void paintRuler (juce::Graphics&);
    /** The ruler's layers over the ruler band and the lanes: the grid, the
        bar labels and ticks (withMarks) and the loop range. */
    void paintRulerLayers (juce::Graphics&, bool withMarks);
    void paintTempoChanges (juce::Graphics&);
    void paintRouteSwitch (juce::Graphics&);
    void paintItems (juce::Graphics&, juce::Rectangle<float> visible);
    void drawMarkers (juce::Graphics&, juce::Rectangle<float> strip, juce::Rectangle<int> lanes);
    void drawPositionFlashes (juce::Graphics&);
    void paintLoopFlash (juce::Graphics&);
    void paintPlayhead (juce::Graphics&);
    // TracksLaneHeaders.cpp
    void paintLaneHeader (juce::Graphics&, int lane);
    void paintLaneLine (juce::Graphics&, int lane);

    friend struct TracksPanelTestAccess;
    friend class tracks::TracksMouse;
    JUCE_DECLARE_WEAK_REFERENCEABLE (TracksPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TracksPanel)
};
