/*
 * Lays out the Sequencer's rows, one per channel, and keeps them in step with the Session, scrolls
 * the steps sideways and handles a row's clicks, step painting and dragging. Changes go one way: a
 * click or knob calls an operation of the Session, whose change message comes back to the panel
 * and refreshes the rows, or remakes them when the number of channels differs. Rows are stored by
 * channel index but placed in display order. They share the panel's stepWidth and scrollOffset, so
 * resized must have run before steps are drawn or hit. A 60 Hz timer feeds the playhead to the
 * rows and glides the scroll bar to scrollTarget.
 */
#include "ui/timeline/SequencerPanel.h"

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/hosting/Plugin.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionMidiControl.h"
#include "settings/Settings.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

#include <cmath>
#include <set>

namespace
{
// Fixed, so that the steps of all rows line up whatever a row shows on its left.
constexpr int stepsLeft = 256;          // where the steps area begins in a row
constexpr int rowHeight = 38, controlRowHeight = 28;
// Pitch is height plus a 3 px gap.
constexpr int rowPitch = 41, controlRowPitch = 31;

// Rounds to the nearest pixel, halves away from zero, so 2.5 gives 3.
int r (double v) { return (int) std::lround (v); }

bool reduceMotion()
{
    // Without a settings object the answer is false and motion stays on.
    return settings::appSettings != nullptr && settings::appSettings->getBoolValue ("ui.reduceMotion", false);
}

bool validChannel (const Session& s, int channel)
{
    return juce::isPositiveAndBelow (channel, (int) s.getModel().channels.size());
}
} // namespace

//==============================================================================
SequencerPanel::SequencerPanel (Session& s)
    : Panel ("Sequencer"),
      session (s),
      addButton ("Add", Icons::plus(), false)
{
    // The false leaves ownership of `content` with the panel, where it is a member; the viewport
    // must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    stepScrollBar.setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff141417));
    stepScrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffc9a24a).withAlpha (0.7f));
    stepScrollBar.setAutoHide (false);
    // Added hidden: updateScrollBar shows it once the steps are wider than the room for them.
    addChildComponent (stepScrollBar);
    stepScrollBar.addListener (this);

    addButton.setTooltip ("Add a sample or an instrument");
    addButton.iconColour = Theme::accent;
    addButton.iconSize = 12.0f;
    addButton.onClick = [this] { showAddMenu(); };
    content.addAndMakeVisible (addButton);

    session.addChangeListener (this);
    // Rows are made before the timer starts, and making them runs resized, so the first tick finds
    // a finished layout.
    rebuildRows();
    startTimerHz (60);
}

SequencerPanel::~SequencerPanel()
{
    // Listener and timer go first so that neither calls into a panel that is being taken apart.
    // The rows are cleared here by hand because their destructors still reach the session and
    // finish slider gestures through their callbacks.
    session.removeChangeListener (this);
    stopTimer();
    stepScrollBar.removeListener (this);
    presetDialog.reset();
    dropLine.reset();
    rows.clear();
}

std::vector<int> SequencerPanel::getChannelDisplayOrder() const
{
    return session.getModel().getChannelDisplayOrder();
}

SequencerPanel::Row* SequencerPanel::getRow (int channel) const
{
    return juce::isPositiveAndBelow (channel, (int) rows.size()) ? rows[(size_t) channel].get() : nullptr;
}

// Makes the rows in model order, so rows[i] shows channel i; getRow depends on that. Where a row
// stands on screen is settled afterwards in resized.
void SequencerPanel::rebuildRows()
{
    rows.clear();
    for (int i = 0; i < (int) session.getModel().channels.size(); ++i)
    {
        rows.push_back (std::make_unique<Row> (*this, i));
        content.addAndMakeVisible (*rows.back());
    }
    resized();
}

// Left edge of step `i`, counted from the unscrolled start of the steps. Steps are 2 px apart with
// 4 px more before each group of four: at a stepWidth of 10, step 3 starts at 36, step 4 at 52 and
// step 5 at 64.
int SequencerPanel::stepX (int i) const
{
    return r ((stepWidth + 2.0) * i + 4.0 * std::floor (i / 4.0));
}

//==============================================================================
void SequencerPanel::resized()
{
    const auto b = getLocalBounds();
    viewport.setBounds (b.getX() + 12, b.getY() + 42, std::max (0, b.getWidth() - 24), std::max (0, b.getHeight() - 48));

    const auto& channels = session.getModel().channels;
    // Estimates the height of the rows plus the add button's strip. If the viewport is shorter, 10
    // px are kept free on the right for its vertical scroll bar, which is 8 px thick.
    int needed = 34;
    for (const auto& row : rows)
        needed += row->isControlRow() ? controlRowPitch : rowPitch;
    int g = viewport.getWidth();
    if (viewport.getHeight() < needed)
        g -= 10;

    // While the rows do not yet match the model the order is left empty, so no row is placed by an
    // index that may not fit.
    displayOrder = rows.size() == channels.size() ? getChannelDisplayOrder() : std::vector<int>();

    int y = 0;
    bool first = true;
    for (int c : displayOrder)
    {
        auto* row = getRow (c);
        if (row == nullptr)
            continue;
        // A control row moves 2 px closer to the row above. After an ordinary row at 0 a control
        // stands at 39 instead of 41, and the next row starts at 70.
        if (row->isControlRow() && ! first)
            y -= 2;
        row->setBounds (0, y, g, row->isControlRow() ? controlRowHeight : rowHeight);
        y += row->isControlRow() ? controlRowPitch : rowPitch;
        first = false;
    }

    addButton.setBounds (157, y + 2, 28, 26);
    content.setSize (std::max (0, g), y + 34);

    contentWidth = g;
    inResize = true;
    // Fits 48 steps into the width right of the left part: their gaps take 47 times 2, which is
    // 94, and the eleven group gaps 44. A `g` of 1000 leaves 606 and a step width of 12.625. Below
    // 10 px the steps stop shrinking and the scroll bar takes over.
    stepWidth = std::max (10.0, (g - 256 - 94 - 44) / 48.0);
    // updateScrollBar calls resized when the bar appears or goes. With inResize set it leaves that
    // out, which keeps the two from calling each other without end; the bar is placed just below.
    updateScrollBar();
    inResize = false;

    if (stepScrollBar.isVisible())
    {
        // Under the rows when there is room, else under a viewport made 14 px shorter.
        int top = viewport.getY() + content.getHeight() + 4;
        if (viewport.getBottom() - top < 10)
        {
            viewport.setSize (viewport.getWidth(), std::max (0, b.getHeight() - 48 - 14));
            top = viewport.getBottom() + 4;
        }
        // 268 is the viewport's 12 px inset plus the 256 px left of the steps, so the bar lies
        // right under them.
        stepScrollBar.setBounds (b.getX() + 268, top, std::max (0, g - 256), 10);
    }

    // JUCE calls a component's resized just when its size changes. The rows also read the model
    // there, such as midiIn for the badge, so they are called outright.
    for (auto& row : rows)
        row->resized();
}

void SequencerPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Equal counts keep the rows and just refresh them, which lets a drag or an open editor go on.
    // A different count remakes them, because channel indices may have shifted.
    if (rows.size() == session.getModel().channels.size())
    {
        for (auto& row : rows)
            row->refresh();
        // The order can change without the count changing, after a move or a new port for a
        // control; the rows then need placing again.
        if (getChannelDisplayOrder() != displayOrder)
            resized();
    }
    else
    {
        rebuildRows();
    }
    // The sequence's length may have changed too, and that decides how far the steps can scroll.
    updateScrollBar();
    repaint();
}

//==============================================================================
void SequencerPanel::updateScrollBar()
{
    const auto& model = session.getModel();
    const int a = std::max (1, contentWidth - 256);
    const int b = r (model.beatsPerBar * 4.0);
    const int steps = model.getCurrentSequenceSteps();
    const int d = steps + (b >= 2 ? b - 1 : 0);
    const int f = stepX (d) + std::max (4, r (stepWidth)) + 4;

    if ((a < f) != stepScrollBar.isVisible())
    {
        stepScrollBar.setVisible (a < f);
        if (! inResize)
        {
            // The bar's coming or going changes the layout. resized runs this method again with
            // inResize set, so the rest is already done on return.
            resized();
            return;
        }
    }

    stepScrollBar.setRangeLimits (0.0, (double) std::max (f, a), juce::dontSendNotification);
    stepScrollBar.setCurrentRange (stepScrollBar.getCurrentRangeStart(), (double) a, juce::dontSendNotification);
    // One click on an arrow moves by a group of four steps: 52 px at a stepWidth of 10.
    stepScrollBar.setSingleStepSize ((double) r ((stepWidth + 2.0) * 4.0 + 4.0));

    // When everything fits, an old offset would leave the first steps hidden with no bar to bring
    // them back, so the view returns to the start and a running glide is dropped.
    if (a >= f && scrollOffset != 0)
    {
        scrollTarget = -1.0;
        stepScrollBar.setCurrentRangeStart (0.0, juce::dontSendNotification);
    }
    // A count larger than the last one glides to the end, where the added steps are. Changing to a
    // longer sequence does the same, since just the counts are compared.
    if (lastStepCount > 0 && lastStepCount < steps && a < f)
        setScrollTarget (f - a);
    lastStepCount = steps;
    // The setters above send no notification, so the listener is called by hand to bring
    // scrollOffset and the rows up to date.
    scrollBarMoved (&stepScrollBar, stepScrollBar.getCurrentRangeStart());
}

// Starts a glide that timerCallback carries out. A negative scrollTarget means no glide is
// running, so values below zero are raised to 0 here: with a range end of 414 and a visible size
// of 300, 500 becomes 114 and -20 becomes 0. Stopping a glide is done by setting the member to -1
// directly.
void SequencerPanel::setScrollTarget (double t)
{
    const auto range = stepScrollBar.getRangeLimit();
    const double maxStart = std::max (0.0, range.getEnd() - stepScrollBar.getCurrentRangeSize());
    scrollTarget = t < 0.0 ? 0.0 : std::min (t, maxStart);
}

void SequencerPanel::scrollBarMoved (juce::ScrollBar* bar, double start)
{
    if (bar != &stepScrollBar)
        return;
    // A user who drags the bar takes over from a running glide; otherwise the next tick would pull
    // the thumb away from the hand.
    if (juce::Desktop::getInstance().getMainMouseSource().isDragging()
        && stepScrollBar.isMouseButtonDown())
        scrollTarget = -1.0;
    // Rows draw at whole pixels, so movements too small to change the rounded offset cause no
    // repaint.
    if (r (start) != scrollOffset)
    {
        scrollOffset = r (start);
        for (auto& row : rows)
            row->repaint();
    }
}

void SequencerPanel::timerCallback()
{
    auto& model = session.getModel();
    const int q = model.currentSequence;
    const int step = session.getSequences().getPlayingStep (q);
    const double beat = session.getSequences().getSequencePlayhead (q);
    for (auto& row : rows)
        row->setPlayhead (step, beat);

    // Follows the playhead, but looks just when the step changes, so between steps the user's own
    // scrolling is not fought over.
    if (stepScrollBar.isVisible() && step >= 0 && step != lastPlayStep)
    {
        const int visible = (int) stepScrollBar.getCurrentRangeSize();
        if (stepX (step) < scrollOffset || stepX (step) + std::max (4, r (stepWidth)) > visible + scrollOffset)
        {
            // Aims at the start of the group of four holding the step: step 18 gives 16, and 16 *
            // 12 + 16 is 208 at a stepWidth of 10, the same as stepX (16).
            const double g = 4.0 * std::floor (step / 4.0);
            const double maxStart = std::max (0.0, stepScrollBar.getRangeLimit().getEnd() - stepScrollBar.getCurrentRangeSize());
            scrollTarget = juce::jlimit (0.0, maxStart, (double) r (g * (stepWidth + 2.0) + g));
        }
    }
    lastPlayStep = step;

    if (scrollTarget >= 0.0)
    {
        // Covers a fifth of the remaining way per tick: towards 100 from 0 it passes 20, 36 and
        // 48.8. Such steps never quite arrive, so under 0.75 px it jumps to the target and clears
        // it.
        const double s = stepScrollBar.getCurrentRangeStart();
        double next = s + (scrollTarget - s) * 0.2;
        if (std::abs (scrollTarget - next) < 0.75)
        {
            next = scrollTarget;
            scrollTarget = -1.0;
        }
        stepScrollBar.setCurrentRangeStart (next, juce::dontSendNotification);
        scrollBarMoved (&stepScrollBar, stepScrollBar.getCurrentRangeStart());
    }
}

//==============================================================================
// Row reordering: the colour strip drags a row among its peers.
juce::Range<int> SequencerPanel::getGroupSpan (int channel) const
{
    auto* row = getRow (channel);
    if (row == nullptr)
        return {};
    juce::Range<int> span (row->getY(), row->getBottom());
    const auto& model = session.getModel();
    const bool boundControl = model.channels[(size_t) channel].control && model.findControlledChannel (channel) >= 0;
    if (! boundControl)
        for (int c = 0; c < (int) model.channels.size(); ++c)
            if (c != channel && model.channels[(size_t) c].control && model.findControlledChannel (c) == channel)
                if (auto* other = getRow (c))
                    span = span.getUnionWith (juce::Range<int> (other->getY(), other->getBottom()));
    return span;
}

// Finds the gap among the row's peers into which `point` would drop it, 0 being before the first.
// With peers at 0 to 38 and 41 to 79, y 10 gives 0, y 25 gives 1 with the line at 39, and y 70
// gives 2 with the line at 80. On -1, lineY is not written.
int SequencerPanel::findDropIndex (int channel, juce::Point<int> point, int& lineY) const
{
    const auto peers = session.getChannels().getLinkedChannels (channel);
    if (peers.empty() || rows.size() != session.getModel().channels.size())
        return -1;
    for (size_t k = 0; k < peers.size(); ++k)
    {
        const auto span = getGroupSpan (peers[k]);
        if (point.y < span.getStart() + span.getLength() / 2)
        {
            lineY = span.getStart() - 2;
            return (int) k;
        }
    }
    lineY = getGroupSpan (peers.back()).getEnd() + 1;
    return (int) peers.size();
}

int SequencerPanel::positionAmongPeers (int channel) const
{
    const auto peers = session.getChannels().getLinkedChannels (channel);
    const auto found = std::find (peers.begin(), peers.end(), channel);
    // Not found gives the peer count, one past the last place, which channelDropped reads as
    // nothing to move.
    return found == peers.end() ? (int) peers.size() : (int) (found - peers.begin());
}

// `point` is in the coordinates of `content`, which the rows are placed in too. Whether the line
// is visible also serves as memory: channelDropped moves nothing when it finds the line hidden.
void SequencerPanel::rowDragMoved (int channel, juce::Point<int> point)
{
    lastDragPoint = point;
    int lineY = 0;
    const int d = findDropIndex (channel, point, lineY);
    const int e = positionAmongPeers (channel);
    // The gaps right above and right below the row itself, `e` and `e + 1`, would leave it where
    // it is, so no line is shown for them.
    const bool show = d >= 0 && d != e && d != e + 1;

    if (dropLine == nullptr)
    {
        dropLine = std::make_unique<DropLine>();
        content.addChildComponent (*dropLine);
    }
    dropLine->setBounds (0, lineY < 2 ? 0 : lineY - 1, content.getWidth(), 3);
    dropLine->setVisible (show);
    dropLine->toFront (false);
    // Near the viewport's edge this scrolls, so a row can be taken to places out of view; the
    // position has to be converted to the viewport's coordinates first.
    viewport.autoScroll (viewport.getLocalPoint (&content, point).x, viewport.getLocalPoint (&content, point).y, 24, 8);
}

void SequencerPanel::channelDropped (int channel)
{
    if (dropLine == nullptr)
        return;
    const bool wasShown = dropLine->isVisible();
    dropLine->setVisible (false);
    if (! wasShown)
        return;

    // Where the last drag event was: the release happens there.
    const auto point = lastDragPoint;
    int lineY = 0;
    const int d = findDropIndex (channel, point, lineY);
    const int e = positionAmongPeers (channel);
    const int peerCount = (int) session.getChannels().getLinkedChannels (channel).size();
    if (d < 0 || e >= peerCount)
        return;
    // Gaps are counted with the dragged row still in place, so going down counts one too many:
    // from place 1 to gap 3 is a move by 1, from place 2 to gap 0 a move by -2.
    const int n = d - e - (e < d ? 1 : 0);
    juce::WeakReference<SequencerPanel> self (this);
    // Posted so that the move happens after the name button's mouse-up has returned. The panel and
    // the channel are checked again when it runs.
    juce::MessageManager::callAsync ([self, channel, n]
    {
        if (auto* p = self.get(); p != nullptr && validChannel (p->session, channel))
            p->session.getChannels().moveChannelBy (channel, n);
    });
}

//==============================================================================
void SequencerPanel::showPlugin (engine::Plugin* plugin)
{
    if (plugin == nullptr)
        return;
    // A host that sets onShowPlugin decides how the window is shown; without one the plug-in opens
    // its own.
    if (onShowPlugin != nullptr)
        onShowPlugin (*plugin);
    else
        plugin->showWindowExplicitly();
}

//==============================================================================
// Rows
SequencerPanel::Row::Row (SequencerPanel& p, int c)
    : panel (p), session (p.session), channel (c)
{
    auto& model = session.getModel();
    const auto& record = model.channels[(size_t) channel];
    // Settled once for the row's lifetime. A control channel whose MIDI control plug-in cannot be
    // found is treated as an ordinary row, with the mixer's fader and route.
    controlRow = record.instrument && record.control && session.findMidiControlPlugin (channel) != nullptr;

    addAndMakeVisible (volumeKnob);
    addAndMakeVisible (routeBox);
    addAndMakeVisible (nameButton);

    if (controlRow)
    {
        if (auto* plugin = session.getMidiControl().getPlugin (channel))
        {
            // The knob works on the control that sends CC 7; if the search gives a negative
            // number, control 0 is used. The parameter's id is stored, not its pointer.
            const int control = std::max (0, plugin->findControlByCc (7));
            volumeParamId = TolvaMidiControlPlugin::controlKey (control);
        }
        // Text that names what the knob moves, built from the channel index: for channel 3 it
        // begins "ch:3:p:" here, and an ordinary row uses "ch:3:vol".
        volumeKnob.target = "ch:" + juce::String (channel) + ":p:" + volumeParamId;
        volumeKnob.setRange (0.0, 127.0, 1.0);
        volumeKnob.setDoubleClickReturnValue (true, 100.0);
        if (auto* param = getControlVolume())
            volumeKnob.setValue (param->getCurrentValue(), juce::dontSendNotification);
        volumeKnob.setTooltip ("Volume of this part in the instrument (CC 7 on its MIDI channel), before the mixer. Double-click: 100.");
        volumeKnob.onValueChange = [this]
        {
            if (auto* param = getControlVolume())
                param->setParameter ((float) volumeKnob.getValue(), juce::sendNotification);
        };
        // Runs in control rows alone: their parameter can also be moved from elsewhere, and
        // timerCallback brings the knob after it.
        startTimerHz (15);

        routeBox.setRange (1.0, 16.0);
        routeBox.textFunction = [] (double v) { return "P" + juce::String (juce::roundToInt (v)); };
        routeBox.setTooltip ("Port: plays the instrument channel whose MIDI IN has this number. Scroll or drag to change.");
        routeBox.onChange = [this] (double v) { session.getMidiControl().setMidiControlPort (channel, juce::roundToInt (v)); };
        routeBox.font = Theme::monoFont (11.0f);
    }
    else
    {
        volumeKnob.target = "ch:" + juce::String (channel) + ":vol";
        volumeKnob.setValue (session.getMixer().getChannelVolumeDb (channel), juce::dontSendNotification);
        volumeKnob.setTextValueSuffix (" dB");
        // A drag, a wheel step and the animated reset are one hand on the
        // channel's fader: the Session makes their moves one undo step, taken
        // at the release.
        volumeKnob.onDragStart = [this] { session.getFaderGestures().begin (FaderControl::channelLevel (channel)); };
        volumeKnob.onDragEnd = [this] { session.getFaderGestures().end (FaderControl::channelLevel (channel)); };
        volumeKnob.onValueChange = [this] { session.getFaderGestures().move (FaderControl::channelLevel (channel), (float) volumeKnob.getValue()); };

        // Value 0 stands for the Master and is shown as M; higher values are the mixer tracks by
        // number.
        routeBox.textFunction = [] (double v) { return v < 1.0 ? juce::String ("M") : juce::String (juce::roundToInt (v)); };
        routeBox.setTooltip ("Mixer track (M = Master). Scroll or drag to change, double-click for Master.");
        routeBox.onChange = [this] (double v) { session.getSends().setChannelInsert (channel, juce::roundToInt (v)); };
        routeBox.font = Theme::monoFont (12.0f);
    }
    volumeKnob.setName (record.name + " volume");

    nameButton.onClick = [this] { nameClicked(); };
    nameButton.onStripDown = [this] { session.getChannels().selectChannel (channel); };
    nameButton.onStripDrag = [this] (const juce::MouseEvent& e)
    {
        // The event is relative to the name button, while rowDragMoved compares with row
        // positions, so it is converted to `content` first.
        panel.rowDragMoved (channel, e.getEventRelativeTo (&panel.content).getPosition());
    };
    nameButton.onStripUp = [this] { panel.channelDropped (channel); };
    refresh();
}

SequencerPanel::Row::~Row()
{
    stopTimer();
    // A reset running now ends its gesture while the row is whole. It stops
    // where it stands: rows are remade when channels came or went, and this
    // row's number may name another channel by now.
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::stop);
    // A drag under way ends now too, through its callbacks, where it was left.
    ParamSlider::finishDragsIn (*this);
    // And the fader is let go of whatever still holds it (its parameter undo
    // would wait for it for good); ending a gesture not held does nothing.
    if (! controlRow)
        session.getFaderGestures().end (FaderControl::channelLevel (channel));
}

bool SequencerPanel::Row::isSampleRow() const
{
    return validChannel (session, channel) && ! session.getModel().channels[(size_t) channel].instrument;
}

// Looked up afresh at each use, so no pointer is left over when the plug-in goes. Null when the
// channel has no MIDI control plug-in, which the callers test for.
engine::AutomatableParameter* SequencerPanel::Row::getControlVolume() const
{
    if (auto* plugin = session.findMidiControlPlugin (channel))
        return plugin->getAutomatableParameterByID (volumeParamId).get();
    return nullptr;
}

void SequencerPanel::Row::refresh()
{
    if (! validChannel (session, channel))
        return;
    auto& model = session.getModel();
    const auto& record = model.channels[(size_t) channel];

    if (controlRow)
    {
        routeBox.setValue (record.port, false);
        // Red warns that no channel answers to this port, so the control plays nothing.
        routeBox.textColour = model.findControlledChannel (channel) < 0 ? juce::Colour (0xffe0594b) : Theme::accent;
    }
    else
    {
        routeBox.setRange (0.0, (double) model.inserts.size());
        // A stored track beyond the present number is shown as the last one: 12 with 8 inserts
        // shows 8. The record itself is left alone, as the box is set without reporting a change.
        routeBox.setValue (juce::jlimit (0, (int) model.inserts.size(), record.mixer), false);
        routeBox.textColour = routeBox.getValue() < 1.0 ? juce::Colour (0xff6e6e7c) : Theme::accent;
    }
    routeBox.repaint();

    nameButton.setButtonText (record.name);
    nameButton.colour = record.colour;
    nameButton.enabled = record.enabled;
    if (controlRow)
        nameButton.setTooltip ("MIDI control: plays " + session.getMidiControl().getControlTargetText (channel)
                               + ". Click: its window, and play it from your MIDI keyboard. Colour part: drag to move it. Right-click: more.");
    else if (record.instrument)
        nameButton.setTooltip ("Click: show the plugin and play it from your MIDI keyboard. Colour part: click to select it, drag to move it. Right-click: more.");
    else
        nameButton.setTooltip ("Click: channel settings, and play it from your MIDI keyboard. Colour part: click to select it, drag to move it. Right-click: more.");
    repaint();
}

void SequencerPanel::Row::resized()
{
    const int W = getWidth(), h = getHeight();
    auto centreIn = [h] (juce::Component& c, int slotX, int slotW, int w, int ch)
    {
        // Narrows the component to its slot but leaves the height: a 20 px knob in the 26 px slot
        // at 26 lands at 29.
        w = std::min (w, std::max (0, slotW));
        c.setBounds (slotX + (slotW - w) / 2, (h - ch) / 2, w, ch);
    };
    const int knob = controlRow ? 20 : 26;
    centreIn (volumeKnob, 26, std::min (26, std::max (0, W - 26)), knob, knob);
    if (controlRow)
        routeBox.setBounds (61, (h - 18) / 2, std::min (26, std::max (0, W - 61)), 18);
    else
        routeBox.setBounds (60, (h - 22) / 2, std::min (28, std::max (0, W - 60)), 22);
    if (controlRow)
        nameButton.setBounds (110, (h - 24) / 2, std::min (136, std::max (0, W - 110)), 24);
    else
        nameButton.setBounds (96, (h - 34) / 2, std::min (150, std::max (0, W - 96)), 34);

    nameButton.isControl = controlRow;
    const bool hasMidiIn = validChannel (session, channel) && session.getModel().channels[(size_t) channel].midiIn >= 1;
    // Keeps 26 px of the name button free for a badge on controls and on channels that have a MIDI
    // input number.
    nameButton.badgeWidth = controlRow || hasMidiIn ? 26.0f : 0.0f;
    stepsArea = { stepsLeft, 0, std::max (0, W - stepsLeft), h };
}

// How many steps are drawn and can be hit: the sequence plus one bar, or as many as fill the view,
// whichever is more. The second is counted in fours, so a 606 px view at offset 0 and a stepWidth
// of 12.625 gives 40. The loop ends because stepX grows with `v`.
int SequencerPanel::Row::getShownStepCount() const
{
    const auto& model = session.getModel();
    int v = 0;
    while (panel.stepX (v) < panel.scrollOffset + stepsArea.getWidth())
        v += 4;
    const int b = r (model.beatsPerBar * 4.0);
    const int n = std::max (b, 1) + model.getCurrentSequenceSteps();
    return std::max (n, v);
}

// In the row's coordinates with the scroll taken off, so a step scrolled out lies left of
// stepsArea. Cells are 28 px high in an ordinary row and 22 in a control row.
juce::Rectangle<int> SequencerPanel::Row::getStepBounds (int i) const
{
    const int x = stepsArea.getX() + panel.stepX (i) - panel.scrollOffset;
    const int w = std::max (4, r (panel.stepWidth));
    const int extra = controlRow ? 0 : 2;
    return { x, stepsArea.getY() + 3 + extra, w, stepsArea.getHeight() - 6 - 2 * extra };
}

// Cells are hit over a wider area than they are drawn, 1 px more to each side, so a stroke does
// not fall between neighbours. At a stepWidth of 10, step 1 is drawn from 12 and hit from 11 up to
// 23. The wider gap between groups of four still has a strip that gives -1.
int SequencerPanel::Row::stepAt (juce::Point<int> p) const
{
    if (p.x < stepsArea.getX() || p.x > stepsArea.getRight())
        return -1;
    const int cell = r (panel.stepWidth);
    const int hitW = cell < 5 ? 6 : cell + 2;
    const int extra = controlRow ? 0 : 2;
    const int top = stepsArea.getY() - 1 + extra;
    const int height = stepsArea.getHeight() + 2 - 2 * extra;
    const int shown = getShownStepCount();
    for (int i = 0; i < shown; ++i)
    {
        const int x = stepsArea.getX() + panel.stepX (i) - panel.scrollOffset - 1;
        // Steps run from left to right, so once one starts beyond the point none of the later ones
        // can hold it.
        if (juce::Rectangle<int> (x, top, hitW, height).contains (p))
            return i;
        if (x > p.x)
            break;
    }
    return -1;
}

void SequencerPanel::Row::mouseDown (const juce::MouseEvent& e)
{
    if (! validChannel (session, channel))
        return;
    const int h = getHeight();
    const int c = controlRow ? 9 : 12;
    // The clickable square is 4 px larger on each side than the light, which is just 12 px or 9 px
    // wide.
    const juce::Rectangle<int> led (8 - c / 2 - 4, h / 2 - c / 2 - 4, c + 8, c + 8);
    if (led.contains (e.getPosition()))
    {
        if (e.mods.isRightButtonDown())
            session.getChannels().soloChannel (channel);
        else
            session.getChannels().setChannelEnabled (channel, ! session.getModel().channels[(size_t) channel].enabled);
        return;
    }

    // Instrument and control rows show a preview of their notes instead of steps, and a click on
    // it opens the piano roll.
    if (! isSampleRow())
    {
        const int extra = controlRow ? 0 : 2;
        const int top = stepsArea.getY() + 3 + extra;
        const int bottom = stepsArea.getBottom() - 3 - extra;
        const juce::Rectangle<int> preview (stepsArea.getX(), top, std::max (8, stepsArea.getWidth() - 4), bottom - top);
        if (preview.contains (e.getPosition()) && panel.onOpenPianoRoll != nullptr)
            panel.onOpenPianoRoll (channel);
        return;
    }

    const int i = stepAt (e.getPosition());
    if (i >= 0)
    {
        // The first cell sets the value for the whole stroke: starting on an empty step fills,
        // starting on a set one clears, and the right button clears in both cases. mouseDrag reads
        // it from paintValue.
        const bool v = e.mods.isRightButtonDown() ? false : ! session.getModel().isStepSet (channel, i);
        paintValue = v;
        session.getSequences().setStep (channel, i, v);
    }
}

void SequencerPanel::Row::mouseDrag (const juce::MouseEvent& e)
{
    if (! isSampleRow())
        return;
    const int i = stepAt (e.getPosition());
    // Cells that already have the value are passed over, so holding the mouse still over a cell
    // does not send the same change again and again.
    if (i >= 0 && session.getModel().isStepSet (channel, i) != paintValue)
        session.getSequences().setStep (channel, i, paintValue);
}

void SequencerPanel::Row::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    auto& bar = panel.stepScrollBar;
    if (bar.isVisible() && (e.mods.isShiftDown() || std::abs (w.deltaX) > std::abs (w.deltaY)))
    {
        // Counts on from a glide's target if one is running, so quick wheel moves add up instead
        // of starting over from a half-way position. A delta of 0.1 moves 30 px.
        double t = panel.scrollTarget >= 0.0 ? panel.scrollTarget : bar.getCurrentRangeStart();
        const float delta = std::abs (w.deltaX) > std::abs (w.deltaY) ? w.deltaX : w.deltaY;
        t -= delta * 300.0;
        panel.setScrollTarget (t);
        return;
    }
    // Plain vertical wheel moves go on to the parent, which lets the viewport scroll the rows.
    juce::Component::mouseWheelMove (e, w);
}

// Called on every tick of the panel's timer, so it repaints as little as it can. The light counts
// as lit during the first 0.2 beats of a note, or its whole length if shorter: a note at beat 1
// lasting 0.5 lights it from 1.0 up to 1.2.
void SequencerPanel::Row::setPlayhead (int step, double beat)
{
    bool lit = false;
    if (beat >= 0.0)
        if (auto* notes = session.getChannels().getClips().getSequenceNotes (session.getModel().currentSequence, channel))
            for (const auto& n : *notes)
                if (n.start <= beat && beat < n.start + std::min (0.2, n.length))
                {
                    lit = true;
                    break;
                }
    // The flash starts when the light goes from dark to lit, not on each tick it stays lit;
    // getLedFlash fades from this moment.
    if (lit && ! noteLit)
        flashStart = Anim::nowMs();

    // A new step or a change of the light redraws the whole row. Rows with a note preview are
    // redrawn on each call, as their playhead moves between steps too.
    if (step != playStep || lit != noteLit || ! isSampleRow())
    {
        playBeat = beat;
        playStep = step;
        noteLit = lit;
        repaint();
        return;
    }

    if (! Anim::motionAllowed())
        return;
    playBeat = beat;
    if (beat >= 0.0)
    {
        // Just the current step and the two before it can still be changing, so those alone are
        // repainted if set: beat 2.3 is step 9, so 7 to 9. The extra 6 px cover what is drawn
        // around a cell.
        const int now = (int) std::floor (4.0 * beat);
        const int steps = session.getModel().getCurrentSequenceSteps();
        for (int i = std::max (0, now - 2); i <= now; ++i)
            if (i < steps && session.getModel().isStepSet (channel, i))
                repaint (getStepBounds (i).expanded (6));
    }
    if (getLedFlash() > 0.01f)
    {
        const int a = controlRow ? 9 : 12;
        repaint (juce::Rectangle<int> (8 - a / 2, getHeight() / 2 - a / 2, a, a).expanded (5));
    }
}

float SequencerPanel::Row::getLedFlash() const
{
    if (reduceMotion())
        return noteLit ? 1.0f : 0.0f;
    // Fades from 1 at the start to about 0.37 after 120 ms. It falls below the 0.01 that
    // setPlayhead tests after roughly 550 ms, and the repaints for the light end there.
    return (float) std::exp (-(Anim::nowMs() - flashStart) / 120.0);
}

void SequencerPanel::Row::timerCallback()
{
    if (auto* param = getControlVolume())
        if (! volumeKnob.isMouseButtonDown() && std::abs (volumeKnob.getValue() - param->getCurrentValue()) > 0.5)
            volumeKnob.setValue (param->getCurrentValue(), juce::dontSendNotification);
}

void SequencerPanel::Row::nameClicked()
{
    if (! validChannel (session, channel))
        return;
    session.getChannels().selectChannel (channel);
    const auto& record = session.getModel().channels[(size_t) channel];
    // The flag is set by the name button's mouseDown. It covers a right button that is already up
    // again when the live state is read here, and it is cleared so the next left click is not
    // taken for a right one.
    if (juce::ModifierKeys::getCurrentModifiersRealtime().isRightButtonDown() || rightClickPending)
    {
        rightClickPending = false;
        showMenu();
    }
    else if (! record.instrument || record.control)
    {
        if (panel.onOpenChannel != nullptr)
            panel.onOpenChannel (channel);
    }
    else
    {
        panel.showPlugin (session.findInstrumentPlugin (channel));
    }
}

//==============================================================================
void SequencerPanel::Row::NameButton::mouseMove (const juce::MouseEvent& e)
{
    // The strip's grip reaches 2 px past its drawn width; mouseDown uses the same limit, so the
    // cursor tells truly where a drag can start.
    setMouseCursor (e.x < stripWidth + 2.0f ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void SequencerPanel::Row::NameButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // Expects the button to sit directly in its Row. The flag has to be set before onClick,
        // which leads to nameClicked and reads it.
        if (auto* row = dynamic_cast<Row*> (getParentComponent()))
            row->rightClickPending = true;
        if (onClick != nullptr)
            onClick();
        return;
    }
    // Decides who handles the whole press. In the strip, TextButton is not told about it, so
    // letting go there does not count as a click on the name.
    downInStrip = e.x < stripWidth + 2.0f;
    dragging = false;
    if (downInStrip)
    {
        if (onStripDown != nullptr)
            onStripDown();
        return;
    }
    juce::TextButton::mouseDown (e);
}

void SequencerPanel::Row::NameButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! downInStrip)
    {
        juce::TextButton::mouseDrag (e);
        return;
    }
    // The first 3 px do not count, so a shaky click on the strip stays a selection. Once begun,
    // the drag goes on even if the pointer returns to its start.
    if (! dragging && e.getDistanceFromDragStart() <= 3)
        return;
    dragging = true;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    if (onStripDrag != nullptr)
        onStripDrag (e);
}

void SequencerPanel::Row::NameButton::mouseUp (const juce::MouseEvent& e)
{
    if (! downInStrip)
    {
        juce::TextButton::mouseUp (e);
        return;
    }
    downInStrip = false;
    setState (juce::Button::buttonNormal);
    // onStripUp is reported after a real drag alone; a mere press on the strip has already done
    // its work in onStripDown.
    if (dragging)
    {
        dragging = false;
        if (onStripUp != nullptr)
            onStripUp();
    }
}
