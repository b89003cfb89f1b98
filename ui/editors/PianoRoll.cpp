/*
 * Maps beats and pitches to pixels, scrolls and zooms that view, keeps a note selection beside the
 * Session's own list, and wraps note edits in Session gestures. The selection is one flag per note
 * index, so syncSelection brings it to the list's length before it is consulted or the list grows
 * or shrinks. A 30 Hz timer moves the play cursor, lights the keyboard, ends short previews and
 * follows the selected channel between gestures; change messages refresh the title and scroll
 * bars. The window code at the end installs the title callback first and then calls setChannel,
 * which delivers the first title.
 */
#include "ui/editors/PianoRoll.h"

#include "session/Session.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionPreview.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// The beats are quarter notes, so 1/16 is 0.25; a length of 0 means no grid.
struct SnapEntry { const char* text; double beats; };
// The position in this table is the value kept in the view's snap field (3, the default, is 1/16).
// Both readers limit the index to 0..9, so adding or removing an entry means changing those limits
// too.
const SnapEntry snapTable[] = {
    { "Off", 0.0 }, { "1/64", 0.0625 }, { "1/32", 0.125 }, { "1/16", 0.25 }, { "1/16 T", 1.0 / 6.0 },
    { "1/8", 0.5 }, { "1/8 T", 1.0 / 3.0 }, { "1/4", 1.0 }, { "1/2", 2.0 }, { "Bar", 4.0 },
};
// Zoom limits shared by the slider's mapping and setPixelsPerBeat; they must stay above 0, as the
// mapping takes a logarithm and the transforms divide by the zoom.
constexpr double minPixelsPerBeat = 0.5, maxPixelsPerBeat = 100000.0;
} // namespace

juce::String pianoRollSnapText (int index)
{
    return snapTable[juce::jlimit (0, 9, index)].text;
}

PianoRoll::PianoRoll (Session& s, int channelToShow)
    : session (s), notesAccess (s, s.getChannels()), channel (channelToShow)
{
    // The selection at opening counts as already seen; otherwise the first timer tick could
    // replace the channel asked for with the selected one.
    lastSeenSelectedChannel = session.getSelection().selectedChannel;

    if (notesAccess.hasChannel (channel))
    {
        // -1 stands for a channel without notes, as 0 is a valid pitch.
        int highest = -1;
        for (auto& n : notesAccess.peekNotes (channel))
            highest = std::max (highest, n.note);
        // Leaves six rows above the highest note: 60 gives a top row of 66, 125 stops at 127. An
        // empty channel opens at 84.
        topNote = highest >= 0 ? std::min (highest + 6, 127) : 84;
    }

    onPreviewNote = [this] (int ch, int pitch, int velocity) { session.getPreview().previewNote (ch, pitch, velocity); };
    onImportError = [] (const juce::String& error)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Import MIDI", error);
    };

    zoomSlider.setSliderStyle (juce::Slider::LinearBar);
    zoomSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider works logarithmically, so equal travel multiplies the zoom by an equal factor.
    // Half way, p = 0.5, gives 0.5 * sqrt (200000), about 224 pixels per beat; the second function
    // is the exact inverse, and the two must be changed together.
    zoomSlider.setNormalisableRange ({ minPixelsPerBeat, maxPixelsPerBeat,
        [] (double, double, double p) { return minPixelsPerBeat * std::pow (maxPixelsPerBeat / minPixelsPerBeat, p); },
        [] (double, double, double v) { return std::log (v / minPixelsPerBeat) / std::log (maxPixelsPerBeat / minPixelsPerBeat); } });
    zoomSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffe8b84a));
    zoomSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xffe8b84a));
    zoomSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff1c1c21));
    zoomSlider.setValue (pixelsPerBeat, juce::dontSendNotification);
    zoomSlider.setTooltip ("Zoom (Ctrl + wheel). Alt + wheel: note height");
    zoomSlider.onValueChange = [this]
    {
        setPixelsPerBeat (zoomSlider.getValue());
        updateScrollBars();
        repaint();
    };
    addAndMakeVisible (zoomSlider);

    for (auto* bar : { &timeBar, &pitchBar })
    {
        // The bars stay in place even when the whole range fits the view.
        bar->setAutoHide (false);
        bar->addListener (this);
        addAndMakeVisible (*bar);
    }

    // Setting the size calls resized(), which places the scroll bars and toolbar, so it comes
    // after the children are set up.
    setSize (1180, 720);
    setWantsKeyboardFocus (true);
    session.addChangeListener (this);
    lastChangeCount = changeCount;
    lastPaintedNotes = getNotes();
    startTimerHz (30);
}

PianoRoll::~PianoRoll()
{
    // A preview still sounding gets its velocity 0 while onPreviewNote and the channel are there
    // to carry it.
    stopHearing();
    session.removeChangeListener (this);
}

//==============================================================================
void PianoRoll::setChannel (int n)
{
    if (n != channel)
    {
        deselectAll();
        // Must come before the channel changes: stopHearing sends the note's end to the current
        // channel, so a later call would leave the old channel's note sounding.
        stopHearing();
        channel = n;
        // Indices of one channel's notes mean nothing in another; the emptied list is refilled
        // with unselected flags by the next syncSelection.
        selection.clear();
        lastPaintedNotes = getNotes();
    }
    // From here on everything runs even when the channel is unchanged. The windows rely on it:
    // they call setChannel with the channel already shown to get their title.
    updateTitle();
    updateScrollBars();
    repaint();
    if (onViewChange)
        onViewChange (channel, tool);
}

void PianoRoll::followSelectedChannel()
{
    const auto selected = session.getSelection().selectedChannel;
    // Compares with the selection last seen, not with the shown channel, so that a channel picked
    // in the view is not overruled on every tick.
    if (selected == lastSeenSelectedChannel)
        return;
    // Recorded even if the selection is out of range or already shown, so each change of selection
    // is acted on at most once.
    lastSeenSelectedChannel = selected;
    if (juce::isPositiveAndBelow (selected, (int) session.getModel().channels.size()) && selected != channel)
        setChannel (selected);
}

void PianoRoll::setTool (int index)
{
    tool = juce::jlimit (0, 5, index);
    repaint();
    if (onViewChange)
        onViewChange (channel, tool);
}

// Zooms around an anchor beat that keeps its x position: the play cursor if there is one, else the
// middle of the view. With 800 pixels of grid, scrollBeat 4 and 100 pixels per beat the middle is
// beat 8; at 200 pixels per beat scrollBeat becomes 8 - 400 / 200 = 6. The caller updates the
// scroll bars and repaints.
void PianoRoll::setPixelsPerBeat (double ppb)
{
    // A NaN would pass through jlimit, whose comparisons all fail for it, and then spoil
    // scrollBeat as well.
    if (! std::isfinite (ppb))
        return;
    // 80 is the keyboard column (70) plus the right margin (10).
    const auto w = (double) getWidth() - 80.0;
    double anchor, offset;
    if (cursorBeat >= 0.0)
    {
        anchor = cursorBeat;
        offset = (cursorBeat - scrollBeat) * pixelsPerBeat;
        // A cursor outside the view is brought to the middle, as holding its off-screen position
        // would zoom around something not visible.
        if (offset < 0.0 || offset > w)
            offset = w / 2.0;
    }
    else
    {
        offset = w / 2.0;
        anchor = scrollBeat + offset / pixelsPerBeat;
    }
    pixelsPerBeat = juce::jlimit (minPixelsPerBeat, maxPixelsPerBeat, ppb);
    // Near the start of the sequence the limit at beat 0 wins over keeping the anchor in place.
    scrollBeat = std::max (0.0, anchor - offset / pixelsPerBeat);
}

int PianoRoll::yToPitch (double y) const noexcept
{
    // With topNote 84 and rows of 20, y = 145 is 2.25 rows down and gives 82. floor, unlike a
    // plain cast, also counts rows above the grid correctly: y = 90 gives 85.
    return juce::jlimit (0, 127, topNote - (int) std::floor ((y - gridTop) / rowHeight));
}

juce::Rectangle<int> PianoRoll::getLaneBounds() const
{
    // The lane starts 6 pixels under the grid and ends 10 above the bottom, where the time bar
    // lies. At height 720 and laneHeight 150 the grid is 454 high, the lane starts at 560 and is
    // 150 high. Once the grid is at its minimum of 40, the lane gets what is left instead of
    // laneHeight.
    const auto laneTop = 106 + getGridHeight();
    return { keyboardWidth, laneTop, getWidth() - 80, getHeight() - laneTop - 10 };
}

juce::Rectangle<float> PianoRoll::getNoteBounds (const Note& n) const
{
    // One pixel is taken off the length so that notes in a row stay apart, and a width of at least
    // 4 keeps very short or zoomed-out notes visible.
    return { (float) beatToX (n.start), (float) pitchToY (n.note) + 1.0f,
             (float) std::max (pixelsPerBeat * n.length - 1.0, 4.0), (float) rowHeight - 2.0f };
}

double PianoRoll::getSnapLength() const
{
    return snapTable[juce::jlimit (0, 9, snap)].beats;
}

double PianoRoll::snapBeat (double beat) const
{
    const auto grid = getSnapLength();
    // Rounds to the nearest grid line: 1.3 on a 1/16 grid is 5.2 steps and becomes 1.25. The test
    // for 0 also prevents a division by zero, and Alt suspends the grid.
    return grid <= 0.0 || altHeld ? beat : std::round (beat / grid) * grid;
}

double PianoRoll::snapBeatDown (double beat) const
{
    const auto grid = getSnapLength();
    // A beat on a grid line can divide to a hair under a whole number, above all with triplets;
    // without the 1e-9, floor would drop it a full step.
    return grid <= 0.0 || altHeld ? beat : std::floor (beat / grid + 1e-9) * grid;
}

double PianoRoll::beatsPerBar() const
{
    const auto b = session.getModel().beatsPerBar;
    // Callers divide by this value, so a zero, negative or non-finite model value becomes 4.
    return std::isfinite (b) && b > 0.0 ? b : 4.0;
}

double PianoRoll::xToSnappedBeat (double x) const
{
    // An x over the keyboard column counts as the left edge of the grid. The result is the start
    // of the bar: beat 9.5 in bars of 4 gives 8.
    const auto beat = std::max (0.0, xToBeat (std::max (x, (double) keyboardWidth)));
    const auto bar = beatsPerBar();
    return std::floor (beat / bar + 1e-9) * bar;
}

//==============================================================================
const std::vector<PianoRoll::Note>& PianoRoll::getNotes() const
{
    // Lets the method return a reference even if the channel is gone; callers see an empty list.
    static const std::vector<Note> none;
    return notesAccess.hasChannel (channel) ? notesAccess.peekNotes (channel) : none;
}

void PianoRoll::putNote (int index, const Note& n)
{
    notesAccess.setNotes (channel, { { index, n } });
}

void PianoRoll::syncSelection() const
{
    // Undo, redo and other views change the list behind the view's back; a
    // list of another length keeps no selection, as its indices mean other notes.
    const auto count = getNotes().size();
    if (selection.size() != count)
        selection.assign (count, 0);
}

bool PianoRoll::isSelected (int index) const
{
    syncSelection();
    return juce::isPositiveAndBelow (index, (int) selection.size()) && selection[(size_t) index] != 0;
}

void PianoRoll::setSelected (int index, bool on)
{
    syncSelection();
    if (juce::isPositiveAndBelow (index, (int) selection.size()))
        selection[(size_t) index] = on ? 1 : 0;
}

void PianoRoll::deselectAll()
{
    syncSelection();
    std::fill (selection.begin(), selection.end(), 0);
}

void PianoRoll::selectAllNotes (bool on)
{
    syncSelection();
    std::fill (selection.begin(), selection.end(), on ? 1 : 0);
    repaint();
}

std::vector<int> PianoRoll::getSelectedIndices() const
{
    syncSelection();
    std::vector<int> list;
    for (size_t i = 0; i < selection.size(); ++i)
        if (selection[i] != 0)
            list.push_back ((int) i);
    return list;
}

std::vector<int> PianoRoll::getOperationTargets() const
{
    auto list = getSelectedIndices();
    if (list.empty())
        for (int i = 0; i < (int) getNotes().size(); ++i)
            list.push_back (i);
    return list;
}

void PianoRoll::appendNote (const Note& n, bool selected)
{
    if (notesAccess.hasChannel (channel))
    {
        // Must come before the note is added: afterwards the lengths would differ and the sync
        // would drop the whole selection. The flag pushed below relies on the new note being last
        // in the list.
        syncSelection();
        notesAccess.addNotes (channel, { n });
        selection.push_back (selected ? 1 : 0);
    }
}

// Later notes move down one index, so a caller removing several must go from the highest index to
// the lowest.
void PianoRoll::removeNote (int index)
{
    const auto& notes = getNotes();
    if (! juce::isPositiveAndBelow (index, (int) notes.size()))
        return;
    syncSelection();
    // Taken while the index still names the note; after the removal it would mean the next one or
    // none.
    addAnimation (3, notes[(size_t) index]);
    notesAccess.removeNotes (channel, { index });
    selection.erase (selection.begin() + index);
}

//==============================================================================
void PianoRoll::beginEdit()
{
    // putNote, appendNote and removeNote do not set this flag. Code that edits inside the gesture
    // has to, as endEdit hands it to the Session to tell whether anything changed.
    changed = false;
    editOpen = true;
    notesAccess.beginGesture();
}

void PianoRoll::endEdit()
{
    // The rebuild broadcasts a change; the selection is kept across it as the
    // list it belongs to is the one just edited.
    const auto kept = selection;
    // endGesture is called only to match a beginGesture of this view, so ending an edit twice does
    // no more than reset the flags.
    if (editOpen)
        notesAccess.endGesture (changed, channel);
    selection = kept;
    editOpen = false;
    changed = false;
}

void PianoRoll::runEdit (const std::function<void()>& action)
{
    beginEdit();
    action();
    endEdit();
    repaint();
}

//==============================================================================
void PianoRoll::preview (int pitch, int velocity)
{
    if (onPreviewNote)
        onPreviewNote (channel, pitch, velocity);
}

void PianoRoll::hearNote (int pitch, int velocity)
{
    // Nothing is previewed while the sequences play.
    if (session.getSequences().getMoment().playing)
        return;
    // A pitch already sounding is not struck again, only held longer; dragging to another row ends
    // the old note before the new one starts.
    if (pitch != heardPitch)
    {
        stopHearing();
        preview (pitch, velocity);
        heardPitch = pitch;
    }
    // Counted in timer ticks: 8 at 30 Hz is a little over a quarter of a second, and the count
    // runs only while no drag is on.
    hearHold = 8;
}

void PianoRoll::stopHearing()
{
    // Velocity 0 ends the note. With heardPitch at -1 nothing is sent, so this may be called at
    // any time.
    if (heardPitch >= 0)
        preview (heardPitch, 0);
    heardPitch = -1;
    hearHold = 0;
}

void PianoRoll::cancelGesture()
{
    if (dragMode == DragMode::none)
    {
        stopHearing();
        return;
    }
    stopHearing();
    const auto mode = dragMode;
    // Resizing the lane, playing the keyboard and moving on the ruler change no notes, so they
    // have no edit to close.
    if (mode != DragMode::laneResize && mode != DragMode::keyboardPlay
        && mode != DragMode::rulerSeek && mode != DragMode::rulerScroll)
        endEdit();
    if (autoSelected)
        deselectAll();
    dragMode = DragMode::none;
    grabbedIndex = -1;
    dragStartNotes.clear();
    readout = {};
    repaint();
}

void PianoRoll::visibilityChanged()
{
    if (! isVisible())
        cancelGesture();
}

void PianoRoll::focusLost (FocusChangeType)
{
    // A window that loses focus mid-drag never sees the mouse-up.
    if (! juce::Desktop::getInstance().getMainMouseSource().isDragging())
        cancelGesture();
}

//==============================================================================
void PianoRoll::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    altHeld = e.mods.isAltDown();
    const auto dx = wheel.deltaX, dy = wheel.deltaY;
    if (e.mods.isAltDown())
    {
        // The pitch under the pointer is read before the row height changes, then topNote is set
        // so that the pitch stays there. With topNote 84, rows of 20 and y = 300 it is 74; rows of
        // 22 put topNote at 74 + 9 = 83.
        const auto anchor = yToPitch (e.position.y);
        auto height = (int) std::round (dy > 0 ? rowHeight * 1.12 : rowHeight / 1.12);
        // Small rows would round back to their old height (4 * 1.12 = 4.48, so 4) and the wheel
        // would seem stuck; this forces a step of one pixel.
        if (height == rowHeight)
            height += dy > 0 ? 1 : -1;
        rowHeight = juce::jlimit (3, 240, height);
        topNote = juce::jlimit (0, 127, anchor + (int) ((e.position.y - gridTop) / rowHeight));
    }
    else
    {
        const auto wheelZooms = settings::getBool ("wheel.zooms", false);
        const auto ctrl = e.mods.isCommandDown() || e.mods.isCtrlDown();
        const auto shift = e.mods.isShiftDown();
        // With "wheel.zooms" on, a plain vertical wheel zooms and Ctrl scrolls the pitches
        // instead; with it off, Ctrl zooms. Shift scrolls through time, except when Ctrl zooms.
        const auto zoom = wheelZooms ? (! ctrl && std::abs (dy) >= std::abs (dx) && ! shift) : ctrl;
        if (zoom)
        {
            setPixelsPerBeat (dy > 0 ? pixelsPerBeat * 1.15 : pixelsPerBeat / 1.15);
            // The zoom is already applied; a notification would run the slider's callback and
            // apply it again.
            zoomSlider.setValue (pixelsPerBeat, juce::dontSendNotification);
        }
        else if (! shift && std::abs (dx) <= std::abs (dy))
        {
            if (dy != 0.0f)
                topNote = juce::jlimit (12, 127, topNote + (dy > 0 ? 3 : -3));
        }
        else
        {
            // The stronger axis counts, so Shift with an ordinary vertical wheel scrolls through
            // time too. Dividing by the zoom keeps the step at 160 pixels per unit of wheel
            // movement at any zoom.
            const auto d = std::abs (dx) > std::abs (dy) ? dx : dy;
            scrollBeat = std::max (0.0, scrollBeat - d * 160.0 / pixelsPerBeat);
        }
    }
    updateScrollBars();
    repaint();
}

void PianoRoll::updateScrollBars()
{
    const auto w = std::max (0.0, (double) getWidth() - 80.0);
    const auto visible = w / pixelsPerBeat;
    double length = 0.0;
    const auto& model = session.getModel();
    if (juce::isPositiveAndBelow (model.currentSequence, (int) model.sequences.size()))
        length = model.getSequenceLength (model.currentSequence);
    // The range reaches 8 beats past the sequence's end, or as far as the view is scrolled if that
    // is further. Limits are set before the current range because the bar confines the range to
    // them. Nothing is notified, so scrollBarMoved does not answer the view's own updates.
    timeBar.setRangeLimits (0.0, std::max (scrollBeat + visible, length + 8.0), juce::dontSendNotification);
    timeBar.setCurrentRange (scrollBeat, visible, juce::dontSendNotification);
    pitchBar.setRangeLimits (0.0, 128.0, juce::dontSendNotification);
    // The bar runs downwards while pitches run upwards, so its 0 is note 127: a topNote of 84
    // starts at 43. scrollBarMoved reverses this.
    pitchBar.setCurrentRange (127 - topNote, (double) getGridHeight() / rowHeight, juce::dontSendNotification);
}

void PianoRoll::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == &timeBar)
        scrollBeat = std::max (0.0, newRangeStart);
    else
        topNote = juce::jlimit (0, 127, 127 - (int) std::round (newRangeStart));
    repaint();
}

void PianoRoll::updateTitle()
{
    const auto& model = session.getModel();
    if (! onTitleChange || ! juce::isPositiveAndBelow (channel, (int) model.channels.size()))
        return;
    juce::String sequence;
    if (juce::isPositiveAndBelow (model.currentSequence, (int) model.sequences.size()))
        sequence = model.sequences[(size_t) model.currentSequence].name;
    onTitleChange ("Piano roll  -  " + model.channels[(size_t) channel].name + "  -  " + sequence);
}

void PianoRoll::rulerMove (double x)
{
    const auto beat = std::max (0.0, snapBeat (xToBeat (x)));
    auto& transport = session.getTransport();
    // In pattern mode the playhead counts in the sequence's own beats, so the ruler's beat is used
    // as it is.
    if (transport.getPlayMode() == PlayMode::pattern)
    {
        transport.setPlayheadBeats (beat);
        return;
    }
    const auto& model = session.getModel();
    // Otherwise the beat is translated through the first placement of this sequence that contains
    // it. With start 16, offset 4 and length 8, beat 6 goes to 16 + 6 - 4 = 18; beat 13 lies
    // outside and moves nothing.
    for (auto& p : model.placements)
        if (p.seq == model.currentSequence && p.offset - 1e-9 <= beat && beat < p.offset + p.length)
        {
            transport.setPlayheadBeats (p.start + beat - p.offset);
            return;
        }
}

void PianoRoll::resized()
{
    const auto w = getWidth(), h = getHeight(), g = getGridHeight();
    timeBar.setBounds (keyboardWidth, h - 10, w - 80, 10);
    pitchBar.setBounds (w - 10, gridTop, 10, g);
    layoutToolbar();
    updateScrollBars();
}

//==============================================================================
void PianoRoll::timerCallback()
{
    // A window hidden mid-gesture (its close button, another window taking
    // over) never sends the mouse-up: what the gesture did stays, the note ends.
    if (! isShowing() && (dragMode != DragMode::none || heardPitch >= 0))
        cancelGesture();

    // The count stands still during a drag, so a note held with the mouse sounds until the drag
    // ends or another pitch replaces it.
    if (dragMode == DragMode::none && hearHold > 0 && --hearHold == 0)
        stopHearing();

    const auto cursor = session.getSequences().getSequenceCursor (session.getModel().currentSequence);
    if (cursor != cursorBeat)
    {
        cursorBeat = cursor;
        // Repaints from the ruler down; the title row and toolbar above do not show the cursor.
        repaint (0, 78, getWidth(), getHeight() - 78);
    }

    // A drag holds indices into the shown channel's notes, so the channel must not change under
    // it.
    if (dragMode == DragMode::none)
        followSelectedChannel();

    const auto keys = getSoundingKeys();
    if (keys != soundingKeys)
    {
        soundingKeys = keys;
        repaint (0, gridTop, keyboardWidth, getGridHeight());
    }
}

void PianoRoll::changeListenerCallback (juce::ChangeBroadcaster*)
{
    ++changeCount;
    if (juce::isPositiveAndBelow (channel, (int) session.getModel().channels.size()))
    {
        updateTitle();
        updateScrollBars();
        repaint();
        return;
    }
    // The channel no longer exists: any open gesture is closed and a heard note ended before the
    // window hides.
    cancelGesture();
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setVisible (false);
}

// Joins three sources: unmuted notes under the playhead, keys held on MIDI inputs if this channel
// is among the selected ones, and the previewed pitch.
std::bitset<128> PianoRoll::getSoundingKeys() const
{
    std::bitset<128> keys;
    const auto position = session.getSequences().getSequencePlayhead (session.getModel().currentSequence);
    if (position >= 0.0)
        for (auto& n : getNotes())
            if (! n.muted && n.start - 1e-6 <= position && position < n.start + n.length)
                keys.set ((size_t) juce::jlimit (0, 127, n.note));

    const auto selected = session.getSelectedChannelList();
    if (std::find (selected.begin(), selected.end(), channel) != selected.end())
        keys |= session.getMidiLearn().getKeysHeldOnInputs();
    if (heardPitch >= 0)
        keys.set ((size_t) heardPitch);
    return keys;
}

//==============================================================================
juce::String PianoRoll::beatText (double beat) const
{
    beat = std::max (0.0, std::isfinite (beat) ? beat : 0.0);
    // The small tolerances keep a beat stored a hair too low from showing the beat or tick before
    // it. In bars of 4, beat 5.5 is whole beat 5 and 48 of 96 ticks, shown as 2.2.048.
    const auto whole = (long long) std::floor (beat + 1e-9);
    const auto ticks = juce::jlimit (0, 95, (int) std::floor ((beat - (double) whole) * 96.0 + 1e-6));
    // A bar shorter than one beat (1/8 and the like) counts each beat as a bar of its own.
    const auto perBar = std::max (1LL, (long long) beatsPerBar());
    return juce::String (whole / perBar + 1) + "." + juce::String (whole % perBar + 1) + "."
         + juce::String (ticks).paddedLeft ('0', 3);
}

juce::String PianoRoll::lengthText (double beats)
{
    // Looks for a fraction of a whole note, trying powers of two before triplet divisions: 1.5
    // beats is 0.375 and gives 3/8, a third of a beat gives 1/12. A length that fits none, such as
    // 0.3, is shown as "0.300 b".
    for (int b : { 1, 2, 4, 8, 16, 32, 64, 3, 6, 12, 24, 48 })
    {
        const auto c = beats * 0.25 * b;
        const auto n = std::round (c);
        if (n >= 1.0 && std::abs (c - n) < 1e-6)
        {
            auto num = (int) n, den = b;
            const auto divisor = std::gcd (num, den);
            num /= divisor;
            den /= divisor;
            return den == 1 ? juce::String (num) : juce::String (num) + "/" + juce::String (den);
        }
    }
    return juce::String (beats, 3) + " b";
}

juce::String PianoRoll::noteName (int pitch)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Pitch 60 is C4. The double modulo keeps the table index within 0..11 for a negative pitch as
    // well.
    return juce::String (names[((pitch % 12) + 12) % 12]) + juce::String (pitch / 12 - 1);
}

//==============================================================================
PianoRollWindow::PianoRollWindow (Session& s, int channel)
    : juce::DocumentWindow ("Piano roll", juce::Colour (0xff0b0b0d), juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (700, 420, 10000, 10000);
    auto content = std::make_unique<PianoRoll> (s, channel);
    roll = content.get();
    roll->onTitleChange = [this] (const juce::String& title) { setName (title); };
    // The window takes ownership and fits itself to the content; roll is a plain pointer that is
    // valid as long as this content stays.
    setContentOwned (content.release(), true);
    centreWithSize (roll->getWidth(), roll->getHeight());
    roll->setChannel (channel);
    roll->updateTitle();
}

PianoRoll& PianoRollWindow::showIn (juce::DocumentWindow& window, Session& s, int channel, int tool)
{
    if (auto* shown = dynamic_cast<PianoRoll*> (window.getContentComponent()))
    {
        // A roll already in the window keeps its tool, zoom and scroll position; the tool argument
        // applies only to a new one.
        shown->setChannel (channel);
        return *shown;
    }
    auto content = std::make_unique<PianoRoll> (s, channel);
    auto& roll = *content;
    roll.setTool (tool);
    // The callback holds a pointer that turns null if the window is deleted, so a late title is
    // dropped.
    juce::Component::SafePointer<juce::DocumentWindow> target (&window);
    roll.onTitleChange = [target] (const juce::String& title)
    {
        if (target != nullptr)
            target->setName (title);
    };
    // It takes the size the window's stand-in content had (its saved bounds).
    if (auto* old = window.getContentComponent())
        content->setSize (std::max (old->getWidth(), 700), std::max (old->getHeight(), 420));
    window.setResizeLimits (700, 420, 10000, 10000);
    // This deletes the old content, so its size has to be read before. The roll reference stays
    // valid, as only the ownership moves.
    window.setContentOwned (content.release(), true);
    roll.setChannel (channel);
    return roll;
}
