/*
 * Places lanes, blocks, audio items and automation clips on the screen, and runs the toolbar, the
 * zoom and the scroll around them. A lane's y comes from adding up the heights above it less the
 * vertical scroll; x comes from beats through the view, which the setters change before they
 * repaint. A change message marks the kept picture stale at once and leaves the repaint to a 200
 * ms timer. Tool, ripple mode and magnet each live in a member or button, and the last two are
 * also written to the settings. Drops and the overlay are passed on to the mouse object.
 */
#include "ui/timeline/TracksPanel.h"
#include "ui/kit/MenuWindows.h"
#include "ui/kit/DraggedFile.h"

#include "platform/Mpg123AudioFormat.h"

#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

#include "session/Session.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

#include "engine/model/Engine.h"
#include "engine/devices/DeviceManager.h"

namespace
{
juce::Path svg (const char* data) { return juce::Drawable::parseSVGPath (data); }

struct ToolSpec
{
    const char* name;
    const char* tooltip;
    // SVG path data, turned into a juce::Path by svg(), not a file name.
    const char* icon;
};

// A row's position is the tool number that setTool, selectTool and getTool use, so the order
// matters: Point is 0, Draw 1, Mute 6. Adding or removing a row also means changing the
// constructor's loop count of 7 and selectTool's upper limit of 6.
const ToolSpec toolSpecs[] = {
    { "Point", "Point: click an item to select it, drag on an empty place to select everything in the box (Shift: add). It doesn't place Sequence blocks, and right-click doesn't delete them",
      "M4.5 2.5v12.2l3.2-3 2.3 5 2.2-1-2.3-4.9h4.4z" },
    { "Draw", "Draw: click to place the current Sequence",
      "M2.60 2.60L3.36 2.71L4.07 2.86L4.75 3.05L5.37 3.29L5.96 3.57L6.50 3.90L6.63 4.94L7.35 5.53L8.02 6.08L8.64 6.60L9.23 7.08L9.77 7.52L10.27 7.93L11.75 8.80L13.01 9.81L14.06 10.97L14.89 12.26L15.52 13.70L15.92 15.27L14.66 14.55L13.40 13.76L12.12 12.90L10.84 11.98L9.55 11.00L8.25 9.95L7.78 9.51L7.28 9.03L6.74 8.50L6.18 7.92L5.57 7.30L4.94 6.63L3.90 6.50L3.58 5.96L3.29 5.37L3.06 4.75L2.86 4.07L2.71 3.36L2.60 2.60 ZM3.09 3.09L4.55 4.55M10.48 9.85L11.65 10.74L12.72 11.65L13.71 12.58L14.60 13.53L15.40 14.49" },
    { "Paint", "Paint: drag to place copies one after another",
      "M2.50 2.70L3.26 2.57L4.03 2.62L4.79 2.84L5.56 3.25L6.34 3.83L7.12 4.58L4.58 7.12L3.85 6.32L3.27 5.54L2.84 4.79L2.57 4.07L2.46 3.37L2.50 2.70 ZM7.21 4.48L9.20 7.05L7.05 9.20L4.49 7.21 ZM9.10 7.15L10.03 7.82L10.99 8.65L11.98 9.64L12.99 10.78L14.02 12.07L15.08 13.52L16.18 15.01L15.02 16.18L13.52 15.08L12.07 14.02L10.78 12.99L9.64 11.98L8.65 10.99L7.82 10.03L7.15 9.10 Z" },
    { "Slice", "Slice: click a block or audio item to cut it there", "M3 15 15 3M9 3v3M9 12v3" },
    { "Slide", "Slide: drag inside to move the content, not the item", "M3 14c4 0 5-9 12-9M12 2l3 3-3 3" },
    { "Stretch", "Stretch: drag an audio item's end (or its start) to stretch it in time. Its speed follows; whether the pitch follows too is the item's Stretch setting (Audio item window: Off = like tape, Keep pitch)",
      "M1.5 13h15M1.5 13l2.5-2.5M1.5 13l2.5 2.5M16.5 13 14 10.5M16.5 13 14 15.5M4 6c1.2-3 2.4-3 3.6 0s2.4 3 3.6 0 2.4-3 3.6 0" },
    { "Mute", "Mute: click a block or audio item to mute it", "M3 7h3l4-3v10l-4-3H3zM12.5 7l4 4M16.5 7l-4 4" },
};

const juce::Colour offBackground { 0xff141417 };

// Does nothing while there is no settings object.
void saveSettingsIfChanged()
{
    if (settings::appSettings != nullptr)
        settings::appSettings->saveInBackground();
}
} // namespace

//==============================================================================
TracksPanel::TracksPanel (Session& s)
    : Panel ("Tracks"),
      session (s),
      magnetButton ("Snap", Icons::magnet(), false),
      consolidateButton ("Consolidate", svg ("M5.2 3h5.6a1.2 1.2 0 0 1 1.2 1.2v7.6a1.2 1.2 0 0 1-1.2 1.2H5.2A1.2 1.2 0 0 1 4 11.8V4.2A1.2 1.2 0 0 1 5.2 3zM6.3 7.2v1.6M8 5.6v4.8M9.7 6.6v2.8M0 8h2.4M1.2 6.6 2.6 8l-1.4 1.4M16 8h-2.4M14.8 6.6 13.4 8l1.4 1.4"), false),
      rippleButton ("Ripple edit", {}, false)
{
    // Only what an undo or redo brings back from now on flashes.
    seenUndoChanges = session.getUndo().getChangedBlocksCount();
    // The magnet: restored only when the user asked for it to start as left.
    magnetButton.setClickingTogglesState (true);
    // Both settings must agree: a magnet left on still starts off while tracks.magnetStart has its
    // default of 0.
    const bool magnetAtStart = settings::getInt ("tracks.magnetStart", 0) == 1 && settings::getBool ("tracks.magnet", false);
    magnetButton.setToggleState (magnetAtStart, juce::dontSendNotification);
    // The button has already toggled itself when this runs, so getToggleState() gives the new
    // state.
    magnetButton.onClick = [this]
    {
        settings::set ("tracks.magnet", magnetButton.getToggleState());
        saveSettingsIfChanged();
    };
    magnetButton.setTooltip ("Snap to grid (magnet). Off: everything moves freely, the same as holding Alt");
    magnetButton.backgroundColour = offBackground;
    addAndMakeVisible (magnetButton);

    for (int i = 0; i < 7; ++i)
    {
        auto* b = toolButtons.add (new IconButton (toolSpecs[i].name, svg (toolSpecs[i].icon), false));
        b->setTooltip (toolSpecs[i].tooltip);
        b->iconSize = 15.0f;
        b->onIconColour = juce::Colour (0xff0b0b0d);
        b->onBackgroundColour = Theme::accent;
        // These buttons don't toggle themselves on a click; setTool lights the chosen one and
        // turns the others off. The index is captured by value because the loop variable is gone
        // by the time of a click.
        b->onClick = [this, i] { setTool (i); };
        addAndMakeVisible (b);
    }

    makeUniqueButton.setTooltip ("Make the selected items unique: a block gets its own copy of its Sequence (edit it without changing the others), an audio item its own channel (same mixer track)");
    makeUniqueButton.onClick = [this] { makeUniqueSelected(); };
    makeUniqueButton.setEnabled (false);
    addAndMakeVisible (makeUniqueButton);

    consolidateButton.setTooltip ("Consolidate: render the selected audio item in place - its Audio item window changes (waveform volume, channel mode, reverse, fades, low / high cut, de-click, plugins) go into a new file and reset, the plugins come off (saves CPU); Gain, Pan, Pitch and Speed stay live. Several items on a Track are glued into one (gaps become silence).");
    consolidateButton.iconSize = 19.0f;
    consolidateButton.backgroundColour = offBackground;
    consolidateButton.onClick = [this] { consolidateSelected(); };
    consolidateButton.setEnabled (false);
    addAndMakeVisible (consolidateButton);

    rippleButton.iconSize = 16.0f;
    rippleButton.backgroundColour = offBackground;
    // Steps 0, 1, 2 and back to 0, since (2 + 1) % 3 is 0.
    rippleButton.onClick = [this] { setRippleMode ((rippleMode + 1) % 3); };
    addAndMakeVisible (rippleButton);

    // Ripple at start: "tracks.rippleStart" 1 (the default) restores the last mode.
    int mode = 0;
    if (settings::appSettings != nullptr)
        mode = settings::getInt ("tracks.rippleStart", 1) != 1 ? 0 : juce::jlimit (0, 2, settings::getInt ("tracks.ripple", 0));
    // Goes through the setter so that the button's icon, lit state and tooltip match the mode from
    // the start.
    setRippleMode (mode);

    view.headerWidth = settings::appSettings != nullptr
                           ? juce::jlimit (tracks::minHeaderWidth, tracks::maxHeaderWidth,
                                           settings::getInt ("tracks.headerWidth", tracks::defaultHeaderWidth))
                           : tracks::defaultHeaderWidth;
    // Draw. The tool buttons must exist by now, as setTool lights one of them.
    setTool (1);

    // The waveform sources: up to 64 thumbnails in memory, at 128 samples a peak.
    platform::registerReadFormats (formatManager);
    peakCache = std::make_unique<media::PeakCache> (64, "128");
    // The cache and the formats are passed by reference, so they have to be there first, and the
    // item painter below needs this one in turn. The cast is written out because ChangeListener is
    // a private base: make_unique, being outside the class, could not convert the pointer itself.
    waveforms = std::make_unique<tracks::WaveformPainter> (formatManager, *peakCache, static_cast<juce::ChangeListener*> (this));
    itemPainter = std::make_unique<tracks::ItemPainter> (*waveforms);

    setWantsKeyboardFocus (true);
    session.addChangeListener (this);
    installButtonPictures();
}

TracksPanel::~TracksPanel()
{
    removeButtonPictures();
    clearLiveTakes();
    // Before the timer is stopped, because a change message would start it again.
    session.removeChangeListener (this);
    repaintLater.stopTimer();
    // The painters go before the cache and formats they read through.
    itemPainter.reset();
    waveforms.reset();
    peakCache.reset();
}

void TracksPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Done now and not with the delayed repaint, so that a paint that happens before the timer
    // fires already shows the change.
    backBufferValid = false; // whatever the Session changed is drawn anew

    // What an undo or redo put back flashes, so that the eye finds what changed.
    const auto& undo = session.getUndo();
    // Most change messages have nothing to do with undo; only a count that differs from the last
    // one seen flashes anything. Storing the new count keeps later messages from flashing the same
    // blocks again.
    if (undo.getChangedBlocksCount() != seenUndoChanges)
    {
        seenUndoChanges = undo.getChangedBlocksCount();
        for (const auto& block : undo.getChangedBlocks())
            flashItem (2, block.isItem, block.lane, block.start, {});
    }
    // A running timer is left alone. Restarting it on each message would push the repaint back for
    // as long as changes keep coming; this way a steady stream still repaints about every 200 ms.
    if (! repaintLater.isTimerRunning())
        repaintLater.startTimer (200);
}

TracksPanel::TransportState TracksPanel::getTransportState() const
{
    // A set readTransport supplies the whole state; nothing of the Session's transport is mixed
    // in.
    if (readTransport != nullptr)
        return readTransport();
    TransportState t;
    const auto& transport = session.getTransport();
    t.playing = transport.isPlaying();
    t.recording = transport.isRecording();
    t.stopping = transport.isStopping();
    t.seconds = transport.getPositionSeconds();
    t.playheadBeats = session.getPlayheadBeats();
    return t;
}

//==============================================================================
int TracksPanel::getNumLanes() const            { return (int) session.getModel().lanes.size(); }

// Adds the heights of the lanes above this one. With two lanes of 60 and 80 pixels, lane 0 gives
// 0, lane 1 gives 60 and lane 2, one past the end, gives 140, the bottom edge of the last lane.
// Further indices add defaultLaneHeight for each missing lane, and a negative index gives 0.
int TracksPanel::getLaneOffset (int lane) const
{
    const auto& lanes = session.getModel().lanes;
    int sum = 0;
    for (int i = 0; i < lane; ++i)
        sum += i < (int) lanes.size() ? lanes[(size_t) i].height : tracks::defaultLaneHeight;
    return sum;
}

// Can lie above the panel's top once the view is scrolled down; nothing is clipped here.
int TracksPanel::getLaneTop (int lane) const
{
    return getLocalBounds().getY() + tracks::lanesTop + getLaneOffset (lane) - view.verticalScroll;
}

// A negative index gets the default height too.
int TracksPanel::getLaneHeight (int lane) const
{
    const auto& lanes = session.getModel().lanes;
    return lane >= 0 && lane < (int) lanes.size() ? lanes[(size_t) lane].height : tracks::defaultLaneHeight;
}

// Audio items are kept in seconds, so both ends go through the tempo separately. Converting the
// length by itself would misplace the right edge when the tempo changes before or within the item.
// The item sits 4 pixels inside its lane at top and bottom: a lane of 54 leaves a height of 46.
juce::Rectangle<float> TracksPanel::getAudioItemBounds (const AudioItem& item) const
{
    const auto& tempo = session.getTempo();
    const double x = beatToX (tempo.timeToBeats (item.start));
    const double right = beatToX (tempo.timeToBeats (item.start + item.length));
    const int top = getLaneTop (item.lane);
    return makeItemRect (x, right, 3.0, (float) top + 4.0f, (float) getLaneHeight (item.lane) - 8.0f);
}

// An index outside the list gives an empty rectangle, so a stale one does no harm here.
juce::Rectangle<float> TracksPanel::getAudioItemBoundsAt (int n) const
{
    const auto& items = session.getModel().audioItems;
    return n >= 0 && n < (int) items.size() ? getAudioItemBounds (items[(size_t) n]) : juce::Rectangle<float>();
}

// Blocks are already in beats, so no tempo is involved. Each side is drawn in by 1 pixel, which
// leaves a 2 pixel gap between blocks that touch.
juce::Rectangle<float> TracksPanel::getMidiBlockBounds (const Placement& p) const
{
    const int top = getLaneTop (p.lane);
    return makeItemRect (beatToX (p.start) + 1.0, beatToX (p.start + p.length) - 1.0, 4.0,
                         (float) top + 5.0f, (float) getLaneHeight (p.lane) - 10.0f);
}

// Sides drawn in as for a MIDI block, top and height as for an audio item.
juce::Rectangle<float> TracksPanel::getAutomationClipBounds (const AutomationClip& c) const
{
    const int top = getLaneTop (c.lane);
    return makeItemRect (beatToX (c.start) + 1.0, beatToX (c.start + c.length) - 1.0, 4.0,
                         (float) top + 4.0f, (float) getLaneHeight (c.lane) - 8.0f);
}

juce::Rectangle<int> TracksPanel::getMarkerRowBounds() const
{
    const auto b = getLocalBounds();
    return { b.getX() + view.headerWidth, b.getY() + tracks::markerStripTop, b.getWidth() - view.headerWidth, 18 };
}

double TracksPanel::getBeatsPerBar() const
{
    const double b = session.getModel().beatsPerBar;
    // Zero, negative, infinite and NaN values all become 4, so callers can divide by the result or
    // step by it.
    return b > 0.0 && std::isfinite (b) ? b : 4.0;
}

//==============================================================================
void TracksPanel::zoomBy (double factor)
{
    view.zoomBy (factor, getTransportState().playheadBeats);
    repaint();
}

void TracksPanel::zoomToProject()
{
    const auto& model = session.getModel();
    // The end is compared in beats, while audio items end in seconds, so each item's end is
    // converted first. The latest one wins.
    double end = model.getSongLengthBeats();
    for (const auto& item : model.audioItems)
        end = juce::jmax (end, session.getTempo().timeToBeats (item.start + item.length));
    view.zoomToLength (end);
    repaint();
}

void TracksPanel::centreOnPlayhead()
{
    view.centreOn (getTransportState().playheadBeats);
    repaint();
}

void TracksPanel::setScrollBeats (double beats)
{
    // A NaN kept in the view would spread to every x worked out from it, so a value that isn't
    // finite scrolls to the start.
    view.scrollBeats = std::isfinite (beats) ? juce::jmax (0.0, beats) : 0.0;
    repaint();
}

void TracksPanel::setPixelsPerBeat (double ppb)
{
    // Unlike the scroll, a value that isn't finite leaves the zoom as it was; zero or less becomes
    // the smallest zoom.
    if (std::isfinite (ppb))
        view.pixelsPerBeat = juce::jlimit (tracks::minPixelsPerBeat, tracks::maxPixelsPerBeat, ppb);
    repaint();
}

void TracksPanel::setVerticalScroll (int px)
{
    view.verticalScroll = juce::jmax (0, px);
    repaint();
}

void TracksPanel::setHeaderWidth (int w)
{
    // The limit depends on the panel's width and on routeToMixer, so the same w can give another
    // width later. When the limited width equals the present one, as when a drag goes on past the
    // limit, layout and repaint are skipped.
    const int limited = tracks::limitHeaderWidth (w, session.getModel().routeToMixer, getWidth());
    if (limited == view.headerWidth)
        return;
    view.headerWidth = limited;
    resized();
    repaint();
}

// Takes t unchecked: a number without a button leaves all of them unlit. selectTool is the way in
// that limits the range.
void TracksPanel::setTool (int t)
{
    tool = t;
    for (int i = 0; i < toolButtons.size(); ++i)
        toolButtons[i]->setToggleState (i == t, juce::dontSendNotification);
    repaint();
}

void TracksPanel::setRippleMode (int m)
{
    rippleMode = m;
    settings::set ("tracks.ripple", m);
    saveSettingsIfChanged();
    // Modes 0 and 1 share the one-row icon and differ only in the lit state set below; mode 2 has
    // its own icon with two rows.
    rippleButton.setIcon (svg (m == 2 ? "M11 2.5h5v5h-5zM11 10.5h5v5h-5zM9 5H2.5M5 2.5 2.5 5 5 7.5M9 13H2.5M5 10.5 2.5 13 5 15.5"
                                      : "M10 5.5h6v7h-6zM8 9H2M4.5 6.5 2 9l2.5 2.5"));
    rippleButton.setToggleState (m != 0, juce::dontSendNotification);
    static const char* names[] = { "Off", "Single Track", "All Tracks" };
    rippleButton.setTooltip (juce::String ("Ripple edit: ") + names[juce::jlimit (0, 2, m)]
                             + ". Click: Off -> Single (deleting an item moves what's after it on that Track) -> All Tracks (everything after it on every Track moves) -> Off");
    rippleButton.repaint();
}

// Setting the state without a notification doesn't run the button's onClick, so the setting is
// stored here as well.
void TracksPanel::toggleMagnet()
{
    magnetButton.setToggleState (! magnetButton.getToggleState(), juce::dontSendNotification);
    settings::set ("tracks.magnet", magnetButton.getToggleState());
    saveSettingsIfChanged();
    repaint();
}

void TracksPanel::resized()
{
    view.bounds = getLocalBounds();

    // The toolbar row: a width budget handed out left to right, each element
    // taking the smaller of its size and what is left.
    const int y = 5, h = 26;
    // The full row takes 512 pixels, gaps included, so everything fits from a panel width of 564
    // (564 - 16 - 36 = 512). A narrower panel loses from the right: at 550 the budget is 498, the
    // elements before Consolidate use 482, and it gets 16 of its 30. At 534 and below it has no
    // width at all.
    int budget = juce::jmax (0, juce::jmax (0, getWidth() - 16) - 36);
    int x = 8;
    // Gaps use up the budget as buttons do. Once it is spent, x stands still and whatever follows
    // gets width 0, so nothing runs past the row's end.
    auto take = [&] (int wanted)
    {
        const int w = juce::jmin (wanted, budget);
        budget -= w;
        const int at = x;
        x += w;
        return std::pair<int, int> (at, w);
    };
    auto place = [&] (juce::Component& c, int wanted)
    {
        auto [at, w] = take (wanted);
        c.setBounds (at, y, w, h);
    };
    // Room left empty before the tools: the first button starts at x 78.
    take (70);
    for (auto* b : toolButtons)
    {
        place (*b, 30);
        take (2);
    }
    take (8);
    place (magnetButton, 30);
    take (8);
    place (makeUniqueButton, 100);
    take (6);
    place (rippleButton, 30);
    take (6);
    place (consolidateButton, 30);
}

//==============================================================================
std::function<void (int)> TracksPanel::whileAlive (std::function<void (TracksPanel&, int)> action)
{
    // A SafePointer turns null when the component is deleted, where a captured this would dangle.
    // The action is given the panel as an argument for the same reason and should use that instead
    // of capturing one.
    juce::Component::SafePointer<TracksPanel> self (this);
    return [self, action = std::move (action)] (int result)
    {
        // Both the panel and the action are checked, so an empty action is allowed.
        if (auto* p = self.getComponent())
            if (action != nullptr)
                action (*p, result);
    };
}

void TracksPanel::showMenu (juce::PopupMenu menu, std::function<void (TracksPanel&, int)> action)
{
    // At the pointer, over what was clicked (the callback knows which element).
    menu.showMenuAsync (MenuWindows::atPointer (*this), whileAlive (std::move (action)));
}

//==============================================================================
// Drops and the mouse overlay; the mouse itself lives in TracksMouse.
void TracksPanel::paintOverChildren (juce::Graphics& g)    { mouse->paintOverlay (g); }

bool TracksPanel::isInterestedInDragSource (const SourceDetails& d)   { return mouse->isInterestedInDrag (d); }
void TracksPanel::itemDragMove (const SourceDetails& d)               { mouse->setDropLane (mouse->laneAtY (d.localPosition.y)); }
void TracksPanel::itemDragExit (const SourceDetails&)                 { mouse->setDropLane (-1); }

void TracksPanel::itemDropped (const SourceDetails& d)
{
    // Cleared before the check below, so that the highlight goes away even when the drop is not
    // taken.
    mouse->setDropLane (-1);
    const auto file = DraggedFile::of (d);
    if (mouse->isInterestedInDrag (d))
        mouse->addFilesAt ({ file.getFullPathName() }, d.localPosition);
}

bool TracksPanel::isInterestedInFileDrag (const juce::StringArray& files) { return mouse->isInterestedInFiles (files); }

void TracksPanel::fileDragMove (const juce::StringArray& files, int, int y)
{
    // One file that can be placed is enough: a text file dragged together with an audio file still
    // highlights the lane. With none, -1 takes the highlight away.
    bool placeable = false;
    for (const auto& f : files)
        placeable = placeable || tracks::TracksMouse::isAudioFile (juce::File (f)) || tracks::TracksMouse::isMidiFile (juce::File (f));
    mouse->setDropLane (placeable ? mouse->laneAtY (y) : -1);
}

void TracksPanel::fileDragExit (const juce::StringArray&)             { mouse->setDropLane (-1); }

void TracksPanel::filesDropped (const juce::StringArray& files, int x, int y)
{
    mouse->setDropLane (-1);
    // The list is passed on whole, including files that fileDragMove would not count as placeable.
    mouse->addFilesAt (files, { x, y });
}
