// The mixer itself: building the strips, the layout (scrolling row, two-row
// fold, docked strips, Master area, VCA area, loudness panel), selection, the
// strip drag, the send knobs and the window. Message thread.

#include "ui/mixer/MixerComponent.h"

#include "engine/hosting/Plugin.h"
#include "session/ActivityLabel.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"
#include "settings/Settings.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

std::function<void (engine::Plugin&)> MixerComponent::openPluginWindowHook;
// Static, so one hook serves all mixers. When set, showMessage passes it the title and text and
// opens no alert box.
std::function<void (const juce::String&, const juce::String&)> MixerComponent::messageHook;

MixerComponent::MixerComponent (Session& s)
    : session (s),
      loudnessPanel (s),
      addButton ("Add an insert", Icons::plus(), false)
{
    scrollingView.setViewedComponent (&content, false);
    scrollingView.setScrollBarsShown (false, true);
    scrollingView.setScrollBarThickness (8);
    // Cable ends are held at the edges of the visible row, so they change as it scrolls. The
    // pointer is null until the constructor makes the cables below.
    scrollingView.onVisibleAreaChanged = [this] { if (cables != nullptr) cables->repaint(); };
    addAndMakeVisible (scrollingView);
    addChildComponent (dockArea);
    addChildComponent (masterArea);
    addChildComponent (vcaArea);
    addChildComponent (loudnessPanel);

    // Must exist before rebuild, which adds the cables as a child.
    cables = std::make_unique<Cables> (*this);

    loudnessPanel.onFloatClicked = [this] { setLoudnessWindowShown (! session.getWindowLayout().loudnessFloating, true); };

    addButton.iconColour = juce::Colour (0xffe8b84a);
    addButton.iconSize = 12.0f;
    addButton.setTooltip ("Add an insert");
    addButton.onClick = [this] { session.getInserts().addInsert(); };

    session.addChangeListener (this);
    // Runs a first layout while the mixer still has no size, which the limits in resized allow
    // for; setSize then lays it out again.
    rebuild();
    setSize (1300, 800);
    startTimerHz (15);

    if (session.getWindowLayout().loudnessFloating)
    {
        // The floating window opens a turn later, once the constructor has returned. By then the
        // mixer may be gone or the setting changed, so both are checked again.
        juce::Component::SafePointer<MixerComponent> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr && safe->session.getWindowLayout().loudnessFloating)
                safe->setLoudnessWindowShown (true, false);
        });
    }
}

MixerComponent::~MixerComponent()
{
    // Comes first, so that no change message reaches strips that are being destroyed.
    session.removeChangeListener (this);
    if (loudnessWindow != nullptr)
    {
        loudnessWindow->clearContentComponent();
        loudnessWindow.reset();
    }
    sendKnobs.clear();
    strips.clear();
    vcaStrips.clear();
}

//==============================================================================
void MixerComponent::rebuild()
{
    ActivityLabel label ("building the Mixer");

    sendKnobs.clear();
    strips.clear();
    vcaStrips.clear();

    // Strip 0 is the Master and the inserts count from 1, so three inserts make four strips. A
    // strip's index in the vector equals its insert number, and getStrip relies on that.
    const int count = (int) session.getModel().inserts.size();
    for (int i = 0; i <= count; ++i)
    {
        auto strip = std::make_unique<Strip> (*this, i);
        // The docked test comes first because the Master can be docked too. The parent chosen here
        // is what resized and the other methods later read to tell where a strip belongs.
        if (session.getWindowLayout().isInsertDocked (i))
            dockArea.addAndMakeVisible (*strip);
        else if (i > 0)
            content.addAndMakeVisible (*strip);
        else
            masterArea.addAndMakeVisible (*strip);
        strips.push_back (std::move (strip));
    }
    for (int j = 0; j < (int) session.getModel().vcas.size(); ++j)
    {
        auto strip = std::make_unique<VcaStrip> (*this, j);
        vcaArea.addAndMakeVisible (*strip);
        vcaStrips.push_back (std::move (strip));
    }

    content.addAndMakeVisible (addButton);
    addAndMakeVisible (*cables);
    resized();
    layoutSendKnobs();
}

int MixerComponent::visibleFxSlotCount() const
{
    // Counts only the strips in the scrolling row. The fullest one decides, plus one empty slot: 3
    // effects give 4 slots, up to fxSlotCount. With no effects at all there are 2.
    int most = 0;
    for (auto& s : strips)
        if (s->getParentComponent() == &content)
            most = juce::jmax (most, (int) session.getMixer().getEffects (s->insert).size());
    return most > 0 ? juce::jmin (most + 1, fxSlotCount) : 2;
}

void MixerComponent::resized()
{
    // The areas are cut off in turn: VCAs and docked strips from the right, loudness panel and
    // Master from the left. The scrolling row gets what is left. The jmin calls keep a small
    // window from giving negative sizes.
    auto area = getLocalBounds().reduced (juce::jmin (10, getWidth() / 2), juce::jmin (10, getHeight() / 2));
    const auto& layout = session.getWindowLayout();
    const bool masterDocked = layout.isInsertDocked (0);

    int docked = 0;
    for (auto& s : strips)
        if (s->getParentComponent() == &dockArea)
            ++docked;

    const int vcaCount = (int) vcaStrips.size();
    vcaArea.setVisible (vcaCount > 0);
    if (vcaCount > 0)
    {
        const int w = juce::jmin (area.getWidth(), vcaCount * stripPitch - 4);
        const int h = juce::jmax (200, area.getHeight() - 94);
        vcaArea.setBounds (area.getRight() - w, area.getY(), w, h);
        for (int j = 0; j < vcaCount; ++j)
            vcaStrips[(size_t) j]->setBounds (j * stripPitch, 0, stripWidth, h);
        area.removeFromRight (w);
        area.removeFromRight (juce::jmin (area.getWidth(), 14));
    }

    dockArea.setVisible (docked > 0);
    if (docked > 0)
    {
        // A docked Master is placed with its own width and pitch, so the dock is 18 px wider than
        // for the same number of insert strips: 14 added instead of 4 taken off.
        const int w = juce::jmin (area.getWidth(), masterDocked ? docked * stripPitch + 14 : docked * stripPitch - 4);
        dockArea.setBounds (area.getRight() - w, area.getY(), w, juce::jmax (0, area.getHeight() - 10));
        area.removeFromRight (w);
        area.removeFromRight (juce::jmin (area.getWidth(), 20));
    }

    // While the panel floats, its bounds and visibility are left alone here and it takes no room
    // in the mixer.
    if (! layout.loudnessFloating)
    {
        loudnessPanel.setVisible (layout.loudnessShown);
        if (layout.loudnessShown)
        {
            const int w = juce::jmin (area.getWidth(), 172);
            loudnessPanel.setBounds (area.getX(), area.getY(), w, juce::jmax (200, area.getHeight() - 86));
            area.removeFromLeft (w);
            area.removeFromLeft (juce::jmin (area.getWidth(), 10));
        }
    }

    masterArea.setVisible (! masterDocked);
    if (! masterDocked)
    {
        const int w = juce::jmin (area.getWidth(), masterWidth);
        masterArea.setBounds (area.getX(), area.getY(), w, area.getHeight() - 10);
        area.removeFromLeft (w);
        area.removeFromLeft (juce::jmin (area.getWidth(), 14));
    }

    scrollingView.setBounds (area);

    // Remembered so that timerCallback can tell when the setting has changed since this layout.
    foldSetting = settings::getBool ("mixer.fold", false);
    int inContent = 0;
    for (auto& s : strips)
        if (s->getParentComponent() == &content)
            ++inContent;
    // Folding needs at least two strips in the scrolling row; with fewer, the setting has no
    // effect.
    folded = foldSetting && inContent > 1;
    visibleFxSlots = visibleFxSlotCount();

    const int A = scrollingView.getHeight();
    // The 86 px below the strips leave room for the send knobs, which start 4 px under a strip and
    // are 30 px high, and for the sagging cables.
    int rowHeight = A - 86;
    int firstRow = inContent;
    foldedRowsHeight = 0;
    if (folded)
    {
        // A view 690 high gives two rows of 300 with 4 px between them, 604 in all, and again 86
        // px below. Of 7 strips the upper row takes 4, as the odd one goes there.
        rowHeight = (A - 90) / 2;
        foldedRowsHeight = 2 * rowHeight + 4;
        firstRow = (inContent + 1) / 2;
    }

    int dockX = 0, x = 0, row = 0, placed = 0, widest = 0;
    for (auto& s : strips)
    {
        s->folded = false;
        auto* parent = s->getParentComponent();
        if (parent == &masterArea)
        {
            s->setBounds (0, 0, masterWidth, A - 86);
        }
        else if (parent == &dockArea)
        {
            const bool isMaster = s->insert == 0;
            s->setBounds (dockX, 0, isMaster ? masterWidth : stripWidth, A - 86);
            dockX += isMaster ? masterPitch : stripPitch;
        }
        else if (parent == &content)
        {
            // placed counts only strips of the scrolling row, so docked ones do not shift the
            // point where the second row starts.
            if (folded && placed == firstRow)
            {
                row = 1;
                x = 0;
            }
            s->folded = folded;
            s->setBounds (x, row * (rowHeight + 4), stripWidth, rowHeight);
            // Called directly because setBounds does not lay a strip out again when its size stays
            // the same, although the fold or the number of effect slots may have changed.
            s->resized();
            x += stripPitch;
            widest = juce::jmax (widest, x);
            ++placed;
        }
    }
    // Follows the last strip of the last row. The button ends 34 px after that strip's pitch,
    // within the 40 px added to the content's width.
    addButton.setBounds (x + 6, row * (rowHeight + 4) + rowHeight / 2 - 14, 28, 28);
    content.setSize (widest + 40, juce::jmax (0, A - 10));

    cables->setBounds (getLocalBounds());
    // The order matters: the cables go above the strips first, then layoutSendKnobs brings the
    // knobs to the front of their own parents, using the strip bounds set above.
    cables->toFront (false);
    layoutSendKnobs();
    repaint();
}

void MixerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));
    if (! dockArea.isVisible())
        return;

    // The frame reaches 6 px beyond the dock on each side and is painted by the mixer itself, so
    // it lies behind the docked strips.
    const auto frame = dockArea.getBounds().expanded (6).toFloat();
    g.setColour (juce::Colour (0xff0f0f12));
    g.fillRoundedRectangle (frame, 8.0f);
    g.setColour (juce::Colour (0xffe8b84a).withAlpha (0.35f));
    g.fillRect (frame.getX() - 1.0f, frame.getY() + 8.0f, 2.0f, juce::jmax (0.0f, frame.getHeight() - 16.0f));
    auto font = Theme::font (9.5f, true);
    font.setExtraKerningFactor (0.1f);
    g.setFont (font);
    g.setColour (juce::Colour (0xff6e6e7c));
    g.drawText ("DOCKED", juce::Rectangle<float> (frame.getX(), frame.getBottom() - 16.0f, frame.getWidth(), 12.0f),
                juce::Justification::centred, false);
}

//==============================================================================
void MixerComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A different number of strips means that inserts or VCAs came or went, and the strips must be
    // made anew. One is added for the Master. With equal numbers the existing strips are only
    // refreshed.
    if ((int) strips.size() != (int) session.getModel().inserts.size() + 1
        || (int) vcaStrips.size() != (int) session.getModel().vcas.size())
    {
        rebuild();
        return;
    }
    // The fullest strip sets the slot count for the whole scrolling row, so one added effect can
    // change the layout of all folded strips.
    if (folded && visibleFxSlots != visibleFxSlotCount())
        resized();

    for (auto& s : strips)
    {
        s->refreshRouteButton();
        s->fxRack.refresh();
        s->powerLight.repaint();
        const bool surround = s->insert > 0 && session.getInserts().isInsertSurroundPanned (s->insert);
        const int format = session.getMixer().getInsertEffectiveFormat (s->insert);
        // Formats below 3 count as 0 channels here and those above 8 as 8. refreshFormat runs only
        // when this or the surround state differs from what the strip shows.
        const int channels = format >= 3 ? juce::jmin (format, 8) : 0;
        if (surround != s->surroundPad.isVisible() || s->meter.getChannelCount() != channels)
            s->refreshFormat();
        s->repaint();
    }
    for (auto& v : vcaStrips)
    {
        v->fxRack.refresh();
        v->light.repaint();
        // The button follows the session here; without notification this does not count as a
        // click.
        if (juce::isPositiveAndBelow (v->vca, (int) session.getModel().vcas.size()))
            v->link.setToggleState (session.getModel().vcas[(size_t) v->vca].link, juce::dontSendNotification);
        v->link.repaint();
        v->repaint();
    }
    layoutSendKnobs();
}

void MixerComponent::timerCallback()
{
    // The fold setting is polled, so a change made elsewhere takes effect at the next tick,
    // without any message.
    if (settings::getBool ("mixer.fold", false) != foldSetting)
        resized();

    for (auto& s : strips)
    {
        // A fader held with the mouse is left alone, or the timer would pull it away from the
        // user's hand. Otherwise it follows the session, and differences up to 0.05 dB cause no
        // repaint.
        if (! s->fader.isMouseButtonDown())
        {
            const double db = session.getMixer().getInsertVolumeDb (s->insert);
            if (std::abs (s->fader.getValue() - db) > 0.05)
            {
                s->fader.setValue (db, juce::dontSendNotification);
                s->repaint();
            }
        }
        if (s->surroundPad.isVisible())
            s->surroundPad.repaint();
    }
    for (auto& v : vcaStrips)
    {
        if (v->fader.isMouseButtonDown())
            continue;
        const double db = session.getVcas().getVcaLevelDb (v->vca);
        if (std::abs (v->fader.getValue() - db) > 0.05)
        {
            v->fader.setValue (db, juce::dontSendNotification);
            v->repaint();
            // A moved VCA level redraws all strips, not just the VCA's own.
            repaintStrips();
        }
    }
}

//==============================================================================
MixerComponent::Strip* MixerComponent::getStrip (int insert) const
{
    // The range check also covers -1, the value for no selection, so callers can pass
    // selectedStrip unchecked and get null.
    return juce::isPositiveAndBelow (insert, (int) strips.size()) ? strips[(size_t) insert].get() : nullptr;
}

MixerComponent::VcaStrip* MixerComponent::getVcaStrip (int vca) const
{
    return juce::isPositiveAndBelow (vca, (int) vcaStrips.size()) ? vcaStrips[(size_t) vca].get() : nullptr;
}

void MixerComponent::repaintStrips()
{
    for (auto& s : strips)
        s->repaint();
    for (auto& v : vcaStrips)
        v->repaint();
}

void MixerComponent::selectStrip (int insert)
{
    // A plain selection ends a multiple one.
    if (! multiSelection.empty())
    {
        multiSelection.clear();
        repaintStrips();
    }
    // Works as a toggle: selecting the selected strip again leaves none selected. Callers that
    // must end with a selection have to allow for this, as scrollToStrip does.
    selectedStrip = insert == selectedStrip ? -1 : insert;
    for (auto& s : strips)
    {
        s->refreshRouteButton();
        s->repaint();
    }
    layoutSendKnobs();
}

void MixerComponent::toggleInMultiSelection (int insert)
{
    // The set starts with the strip already selected: with 2 selected, toggling 5 gives 2 and 5,
    // and toggling 5 again leaves 2. Toggling 2 itself first adds it here and then removes it
    // below, so the set ends empty.
    if (multiSelection.empty() && selectedStrip >= 0)
        multiSelection.insert (selectedStrip);
    if (! multiSelection.insert (insert).second)
        multiSelection.erase (insert);
    repaintStrips();
}

void MixerComponent::setHoveredStrip (int insert)
{
    hoveredStrip = insert;
    for (auto& s : strips)
        s->refreshRouteButton();
}

void MixerComponent::scrollToStrip (int insert)
{
    auto* strip = getStrip (insert);
    if (strip == nullptr)
        return;
    // Only a strip that is not selected yet is selected: selecting the lane of
    // the selected strip in the Tracks panel must not deselect it.
    if (insert != selectedStrip)
        selectStrip (insert);
    else if (! multiSelection.empty())
    {
        multiSelection.clear();
        repaintStrips();
    }

    if (strip->getParentComponent() == &content)
    {
        const auto view = scrollingView.getViewArea();
        const auto b = strip->getBounds();
        // Each axis moves only when the strip is not fully in view, and sideways the strip ends up
        // 43 px inside the edge. In a view 500 wide at x 0, a strip ending at 620 gives x = 620 -
        // 500 + 43 = 163.
        int x = view.getX(), y = view.getY();
        if (b.getX() <= view.getX() + 4)
            x = b.getX() - 43;
        else if (b.getRight() > view.getRight() - 4)
            x = b.getRight() - view.getWidth() + 43;
        if (b.getY() < view.getY())
            y = b.getY();
        else if (b.getBottom() > view.getBottom())
            y = b.getBottom() - view.getHeight();
        scrollingView.setViewPosition (juce::jmax (0, x), juce::jmax (0, y));
    }
    strip->repaint();
}

//==============================================================================
int MixerComponent::findDropPosition (juce::Point<int> p, juce::Rectangle<int>& dropRect) const
{
    // The result is the number of the insert after which the dragged strip would land: 0 for
    // before the first insert, -1 for no place. The Master is not a candidate, so nothing can be
    // dropped relative to it. Bounds are in the mixer's coordinates, which makes docked and
    // scrolling strips comparable.
    struct Candidate { int insert; juce::Rectangle<int> bounds; };
    std::vector<Candidate> visible;
    for (auto& s : strips)
        if (s->insert > 0 && s->isShowing())
            visible.push_back ({ s->insert, getLocalArea (s->getParentComponent(), s->getBounds()) });
    if (visible.empty())
        return -1;

    // Finds a strip in the row meant by the pointer, by the distance to its vertical centre or
    // because the pointer is within its height. Only its row matters; the horizontal position is
    // judged below.
    const Candidate* reference = nullptr;
    for (auto& c : visible)
    {
        if (reference == nullptr
            || std::abs (c.bounds.getCentreY() - p.y) < std::abs (reference->bounds.getCentreY() - p.y)
            || (p.y >= c.bounds.getY() && p.y < c.bounds.getBottom()))
            reference = &c;
    }

    std::vector<Candidate> row;
    for (auto& c : visible)
        if (c.bounds.getY() == reference->bounds.getY() && c.bounds.getX() >= reference->bounds.getX() - 4000)
            row.push_back (c);
    std::sort (row.begin(), row.end(), [] (auto& a, auto& b) { return a.bounds.getX() < b.bounds.getX(); });
    if (row.empty())
        return -1;

    // The first strip whose middle lies right of the pointer takes the drop on its left: over the
    // left half of insert 4 the result is 3. This needs the row sorted by x. Past the last middle,
    // the drop goes after the last strip.
    for (auto& c : row)
        if (p.x < c.bounds.getX() + c.bounds.getWidth() / 2)
        {
            dropRect = { c.bounds.getX() - 4, c.bounds.getY(), 6, c.bounds.getHeight() };
            return c.insert - 1;
        }
    const auto& last = row.back();
    dropRect = { last.bounds.getRight() - 2, last.bounds.getY(), 6, last.bounds.getHeight() };
    return last.insert;
}

void MixerComponent::stripDragged (int insert, juce::Point<int> p)
{
    if (dropLine == nullptr)
    {
        dropLine = std::make_unique<DropLine>();
        dropLine->setInterceptsMouseClicks (false, false);
        addChildComponent (*dropLine);
    }
    juce::Rectangle<int> r;
    const int position = findDropPosition (p, r);
    dropLine->setBounds (r);
    // No line is shown where the drop would change nothing: for insert 4, position 4 is behind
    // itself and position 3 is where it already stands. stripDropped takes a hidden line to mean
    // that there is no move.
    dropLine->setVisible (position >= 0 && position != insert && position != insert - 1);
    dropLine->toFront (false);
    const auto inView = scrollingView.getLocalPoint (this, p);
    // Scrolls while the pointer is within 40 px of the view's edge, by at most 14 px a call, so a
    // strip can be dragged to places out of view.
    scrollingView.autoScroll (inView.x, inView.y, 40, 14);
}

void MixerComponent::stripDropped (int insert, juce::Point<int> p)
{
    int position = -1;
    if (dropLine != nullptr && dropLine->isVisible())
    {
        dropLine->setVisible (false);
        juce::Rectangle<int> r;
        position = findDropPosition (p, r);
    }
    std::vector<int> moved;
    // Dragging a strip of the multiple selection moves the whole selection, without the Master.
    // Dragging any other strip moves that one alone.
    if (multiSelection.count (insert) > 0)
    {
        for (int i : multiSelection)
            if (i > 0)
                moved.push_back (i);
    }
    else
        moved.push_back (insert);

    // rebuild deletes all strips, the dragged one included, so the move waits until the current
    // mouse event is over. The numbers are copied into the callback, as the selection may change
    // before it runs.
    juce::Component::SafePointer<MixerComponent> safe (this);
    juce::MessageManager::callAsync ([safe, moved, position]
    {
        if (safe == nullptr || position < 0)
            return;
        auto numbers = safe->session.getInserts().moveInserts (moved, position);
        safe->multiSelection.clear();
        safe->rebuild();
        // Must be reset before selectStrip, which toggles: if the moved strip's new number
        // equalled the old selection, it would be deselected.
        safe->selectedStrip = -1;
        if (! numbers.empty())
            safe->selectStrip (numbers.front());
    });
}

//==============================================================================
void MixerComponent::layoutSendKnobs()
{
    std::vector<std::pair<int, float>> sends;
    if (selectedStrip >= 0)
        sends = session.getMixer().getInsertSends (selectedStrip);

    // Knobs are made anew only when the number of sends changes. Otherwise they are reused, so a
    // refresh does not delete a knob that is being dragged.
    if (sends.size() != sendKnobs.size())
    {
        sendKnobs.clear();
        for (size_t i = 0; i < sends.size(); ++i)
        {
            auto knob = std::make_unique<Knob> ("Send level", -60.0, 6.0, 0.0);
            knob->setTextValueSuffix (" dB");
            sendKnobs.push_back (std::move (knob));
        }
    }

    auto* strip = getStrip (selectedStrip);
    const int n = (int) sends.size();
    sendTargets.clear();
    for (int i = 0; i < n; ++i)
    {
        auto& knob = *sendKnobs[(size_t) i];
        const int target = sends[(size_t) i].first;
        sendTargets.push_back (target);
        // A reused knob still carries its previous callback at this point. Without notification,
        // the new value is not written to the previous target.
        knob.setValue (sends[(size_t) i].second, juce::dontSendNotification);
        const int from = selectedStrip;
        // Set at each layout, since a reused knob may now stand for another strip or target.
        knob.onValueChange = [this, from, target, k = &knob]
        {
            session.getSends().setInsertSendGain (from, target, (float) k->getValue());
        };
        knob.setTooltip ("Send to " + session.getModel().getInsertName (target) + " (double-click: 0 dB)");
        if (strip != nullptr)
        {
            // The knob becomes a sibling of the strip, so it scrolls with it and shares its
            // coordinates.
            strip->getParentComponent()->addAndMakeVisible (knob);
            const auto b = strip->getBounds();
            // Centres the row of knobs under the strip, 34 px apart. One knob starts 15 px left of
            // the centre; two start at -32 and +2, so they span from -32 to +32.
            const int x = b.getX() + b.getWidth() / 2 - 15 + 17 - 17 * n + 34 * i;
            int y = b.getBottom() + 4;
            // Under an upper-row strip the knobs would cover the lower row, so they go below both
            // rows.
            if (folded && strip->getParentComponent() == &content)
                y = juce::jmax (b.getBottom(), foldedRowsHeight) + 4;
            knob.setBounds (x, y, 30, 30);
            knob.toFront (false);
        }
    }
    if (cables != nullptr)
        cables->repaint();
}

//==============================================================================
const juce::Image& MixerComponent::stripBackground (juce::Rectangle<int> bounds, juce::Rectangle<int> well, bool warm, float scale)
{
    scale = juce::jlimit (0.25f, 8.0f, scale);
    // Everything that affects the picture is in the key, so strips of the same size, well, tint
    // and scale share one image.
    const auto key = bounds.toString() + "|" + well.toString() + "|" + juce::String ((int) warm) + "|" + juce::String (scale);
    auto found = backgrounds.find (key);
    if (found != backgrounds.end())
        return found->second;
    // Clearing the cache keeps a window being resized from piling up images. It also ends the life
    // of references returned earlier, so a caller should draw with the image before asking for
    // another.
    if (backgrounds.size() > 16)
        backgrounds.clear();

    // The image has the size in real pixels: 100 wide at scale 1.5 gives 150, and at least 1 for
    // empty bounds. The transform below lets the drawing keep to unscaled coordinates.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * scale)), true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        Theme::fillCard (g, bounds.withZeroOrigin().toFloat(), 8.0f, warm);
        if (well.getWidth() > 0 && well.getHeight() > 0)
            Theme::fillGlossy (g, well.toFloat(), 5.0f, juce::Colour (0xff050506));
    }
    return backgrounds.emplace (key, image).first->second;
}

void MixerComponent::showMessage (const juce::String& title, const juce::String& text, bool warning)
{
    // Kept whether the hook or an alert box shows the message.
    lastMessage = title + ": " + text;
    if (messageHook)
    {
        messageHook (title, text);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::NoIcon,
                                            title, text);
}

SurroundPannerWindow* MixerComponent::findSurroundPanner (int insert) const
{
    for (auto& w : surroundPanners)
        if (w->insert == insert)
            return w.get();
    return nullptr;
}

void MixerComponent::openSurroundPanner (int insert)
{
    // Each insert has at most one panner window. It stays in the list, so opening it again finds
    // the same one and brings it to the front.
    auto* window = findSurroundPanner (insert);
    if (window == nullptr)
    {
        surroundPanners.push_back (std::make_unique<SurroundPannerWindow> (session, insert));
        window = surroundPanners.back().get();
    }
    // Set at each opening, so a renamed insert shows its current name.
    window->setName ("Surround panner: " + (insert > 0 ? session.getModel().getInsertName (insert) : juce::String ("Master")));

    juce::Point<int> centre;
    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
        centre = top->getScreenBounds().getCentre();
    else
        centre = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                     ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre()
                     : juce::Point<int>();
    // Centred on the window that holds the mixer, or on the primary display when the mixer is not
    // on the desktop, and then moved inside the user area of that display.
    auto bounds = window->getBounds().withCentre (centre);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre))
        bounds = bounds.constrainedWithin (display->userArea);
    window->setBounds (bounds);
    window->setVisible (true);
    window->toFront (true);
}

//==============================================================================
bool MixerComponent::clickFxSlot (int target, int slot, juce::ModifierKeys modifiers)
{
    auto* s = getFxSlot (target, slot);
    if (s == nullptr)
        return false;
    const auto centre = s->getLocalBounds().getCentre().toFloat();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Modifier keys such as Shift are kept, but the mouse button is always the left one. The event
    // goes straight to the slot's mouseUp with the position at its centre; the real pointer does
    // not move.
    const auto mods = modifiers.withoutMouseButtons().withFlags (juce::ModifierKeys::leftButtonModifier);
    juce::MouseEvent e (source, centre, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, s, s, juce::Time::getCurrentTime(),
                        centre, juce::Time::getCurrentTime(), 1, false);
    s->mouseUp (e);
    return true;
}

bool MixerComponent::clickVcaLight (int vca, bool right)
{
    auto* v = getVcaStrip (vca);
    if (v == nullptr)
        return false;
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (5.0f, 5.0f);
    juce::MouseEvent e (source, at, juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier),
                        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &v->light, &v->light, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    // Runs the light's mouseDown directly with the chosen button. The result tells only whether
    // the VCA exists, not what the click did.
    v->light.mouseDown (e);
    return true;
}

std::vector<engine::LevelMeasurer*> MixerComponent::getVcaMeterSources (int vca) const
{
    // A number without a VCA strip gives an empty list, and isVcaGroupOff likewise answers false.
    if (auto* v = getVcaStrip (vca))
        return v->meterSources();
    return {};
}

bool MixerComponent::isVcaGroupOff (int vca) const
{
    auto* v = getVcaStrip (vca);
    return v != nullptr && v->isGroupOff();
}

//==============================================================================
MixerWindow::MixerWindow (Session& s, std::function<void()> scanCallback)
    : juce::DocumentWindow ("Mixer", juce::Colour (0xff0b0b0d), juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    // A plain pointer, because setContentOwned below gives the component to the window, which
    // deletes it. The pointer must not be used once the window has dropped its content.
    mixer = new MixerComponent (s);
    mixer->onScanForPlugins = std::move (scanCallback);
    // With true, the window takes its size from the content, which the mixer's constructor set to
    // 1300 by 800; the next line centres the window at that size.
    setContentOwned (mixer, true);
    centreWithSize (getWidth(), getHeight());
}
