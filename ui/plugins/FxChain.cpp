/*
 * Shows one track's Mixer effects as a reorderable list, beside the known plugins narrowed by
 * maker and by typed words. The effects themselves are not cached: edits go through
 * session.getEffectChains(), then refreshChain (true) reads the chain again and fixes the
 * selection, while a 5 Hz timer calls refreshChain (false) to catch changes made elsewhere. On the
 * plugin side, data runs from catalogue to makers to the list's rows. Those rows are indices into
 * catalogue, so they must be rebuilt whenever catalogue is replaced.
 */
#include "ui/plugins/FxChain.h"

#include "engine/hosting/Plugin.h"
#include "engine/catalog/TolvaPlugins.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/plugins/PluginAutomation.h"
#include "ui/plugins/PluginWindows.h"

namespace
{
const juce::Colour bgColour { 0xff0b0b0d }, listPanel { 0xff08080a };
const juce::Colour selFill { 0xff2a2416 }, selOutline { 0xff4a3d1e };
// Painting and mouse hit tests both divide the lists by these heights, so a row is drawn and
// clicked at the same place only while they share them.
constexpr int chainRow = 32, makerRow = 24;
} // namespace

//==============================================================================
struct FxChainComponent::ChainList final : public juce::Component,
                                           public juce::SettableTooltipClient
{
    explicit ChainList (FxChainComponent& o) : owner (o)
    {
        setTooltip ("Click: open the plugin. The light: on / bypassed. Drag: change the order. Right-click: more");
    }

    FxChainComponent& owner;
    // selected and dragFrom are row numbers, with -1 for none. dragTo is a gap between rows
    // instead: 0 is above the first effect and the chain's size is below the last.
    int selected = -1, dragFrom = -1, dragTo = -1;

    // Reads the effects afresh on each call, and gives an empty vector when the track has no Mixer
    // track. Callers rely on that: a row range check against this size also rules out a missing
    // Mixer track.
    std::vector<engine::Plugin*> chain() const
    {
        const auto m = owner.getMixerTrack();
        return m > 0 ? owner.session.getMixer().getEffects (m) : std::vector<engine::Plugin*>();
    }

    // The click area is the painted light plus 6 pixels on each side. For row 0 in a list at least
    // 30 wide, the light is at x 8, y 9 and 14 square, so the box is at x 2, y 3 and 26 square.
    juce::Rectangle<int> lightBox (int row) const
    {
        return { (juce::jmin (getWidth(), 30) - 14) / 2 - 6, chainRow * row + 3, 26, 26 };
    }

    void paint (juce::Graphics& g) override
    {
        const auto effects = chain();
        const auto w = getWidth(), h = getHeight();
        if (effects.empty())
        {
            g.setColour (Theme::textMuted);
            g.setFont (Theme::font (12.0f));
            g.drawFittedText (owner.getMixerTrack() > 0 ? "No effects yet.\nPick one on the right and press Add\n(or double-click it)."
                                                        : "This Track has no Mixer track.",
                              getLocalBounds().reduced (16), juce::Justification::centred, 4);
            return;
        }

        for (int i = 0; i < (int) effects.size(); ++i)
        {
            auto* p = effects[(size_t) i];
            const auto t = chainRow * i + 1;
            const auto on = p->isEnabled();
            if (i == selected)
            {
                g.setColour (selFill);
                g.fillRoundedRectangle (2.0f, (float) t, (float) w - 4.0f, 30.0f, 6.0f);
                g.setColour (selOutline);
                g.drawRoundedRectangle (2.5f, (float) t + 0.5f, (float) w - 5.0f, 29.0f, 6.0f, 1.0f);
            }
            Theme::drawLed (g, { (float) (juce::jmin (w, 30) - 14) / 2.0f, (float) t + 8.0f, 14.0f, 14.0f }, on);
            g.setColour (Theme::textMuted);
            g.setFont (Theme::monoFont (10.0f));
            g.drawText (juce::String (i + 1), 30, t - 1, juce::jmin (16, w - 30), 32, juce::Justification::centredLeft);
            g.setFont (Theme::font (13.0f, on));
            g.setColour (on ? (i == selected ? Theme::accent : Theme::text) : Theme::textMuted);
            g.drawText (p->getName() + (on ? juce::String() : juce::String ("  (bypassed)")), 48, t - 1, w - 56, 32,
                        juce::Justification::centredLeft, true);
        }

        // The marker is drawn on the gap where the effect would land. The limit of h - 2 keeps it
        // visible when the last gap lies at or below the bottom edge.
        if (dragTo != -1)
        {
            g.setColour (Theme::accent);
            g.fillRect (4, juce::jmin (h - 2, chainRow * dragTo) - 1, w - 8, 2);
        }
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // Negative y is tested first because integer division rounds towards zero: -5 / 32 is 0
        // and would select the first row.
        const auto row = e.y < 0 ? -1 : e.y / chainRow;
        // Cleared before any early return, so that a press on empty space, on the light or for the
        // menu leaves dragFrom at -1 and mouseUp then does nothing.
        dragFrom = dragTo = -1;
        const auto effects = chain();
        if (row < 0 || row >= (int) effects.size())
            return;

        selected = row;
        // Must be forced: the selection is not part of the signature, so an unforced refresh would
        // see no change and leave the buttons and highlight stale.
        owner.refreshChain (true);

        if (e.mods.isPopupMenu())
        {
            juce::PopupMenu menu;
            menu.addItem (1, "Open");
            menu.addItem (2, "Bypass", true, ! effects[(size_t) row]->isEnabled());
            menu.addSeparator();
            menu.addItem (3, "Move up", row > 0);
            menu.addItem (4, "Move down", row < (int) effects.size() - 1);
            menu.addSeparator();
            menu.addItem (5, "Remove");
            // The menu answers later, when this component may already be gone, so the callback
            // holds a weak reference. It captures the row number and not a plugin pointer, and
            // applyRowMenu checks that row again against the chain as it is then.
            juce::WeakReference<FxChainComponent> safe (&owner);
            menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe, row] (int result)
            {
                if (auto* o = safe.get())
                    o->applyRowMenu (row, result);
            });
            return;
        }

        if (lightBox (row).contains (e.getPosition()))
        {
            owner.toggleBypass (row);
            repaint();
            return;
        }
        // Only now is the press a candidate for a click or a drag; mouseUp decides which.
        dragFrom = row;
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        // Movement under 5 pixels still counts as a click, so a slightly shaky press opens the
        // plugin and does not reorder.
        if (dragFrom < 0 || e.getDistanceFromDragStart() < 5)
            return;
        // Adding half a row rounds to the nearest gap. At y 40, (40 + 16) / 32 gives gap 1; at y
        // 50 it gives gap 2. The upper limit is the size itself, not size - 1, because the gap
        // after the last effect is valid.
        dragTo = juce::jlimit (0, (int) chain().size(), (e.y + 16) / chainRow);
        repaint();
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // The drag state is copied and reset first, so the repaint removes the marker whichever
        // way the release ends.
        const auto from = dragFrom, to = dragTo;
        dragFrom = dragTo = -1;
        repaint();
        if (from < 0)
            return;

        if (to >= 0 && e.getDistanceFromDragStart() >= 5)
        {
            // Turns a gap into a final row. Taking the effect out shifts the later ones up by one,
            // so dragging row 0 to gap 3 ends at row 2. The gaps directly above and below the
            // dragged row both give target == from, which is no move.
            const auto target = to > from ? to - 1 : to;
            if (target != from)
            {
                // The move comes before the selection, so the highlight follows the effect to its
                // new row.
                owner.moveEffect (from, target);
                owner.selectRow (target);
            }
        }
        else
            owner.openEffect (from);
    }
};

//==============================================================================
struct FxChainComponent::MakerList final : public juce::Component
{
    explicit MakerList (FxChainComponent& o) : owner (o) {}
    FxChainComponent& owner;
    // Index into owner.makers. 0 is the "All" entry, which applies no maker filter.
    int selected = 0;

    void paint (juce::Graphics& g) override
    {
        const auto w = getWidth();
        for (int i = 0; i < owner.makers.size(); ++i)
        {
            const auto y = makerRow * i;
            const auto sel = i == selected;
            if (sel)
            {
                g.setColour (selFill);
                g.fillRoundedRectangle (2.0f, (float) y + 1.0f, (float) w - 4.0f, 22.0f, 5.0f);
            }
            g.setFont (Theme::font (12.5f, sel));
            g.setColour (sel ? Theme::accent : Theme::textDim);
            g.drawText (owner.makers[i], 10, y, w - 10, makerRow, juce::Justification::centredLeft, true);
        }
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        const auto row = e.y / makerRow;
        if (row >= 0 && row < owner.makers.size())
        {
            selected = row;
            repaint();
            owner.refreshPluginList();
        }
    }
};

//==============================================================================
struct FxChainComponent::PluginList final : public juce::ListBox,
                                            public juce::ListBoxModel
{
    explicit PluginList (FxChainComponent& o) : owner (o)
    {
        setModel (this);
        setRowHeight (24);
        setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
        setColour (juce::ListBox::outlineColourId, juce::Colour (0x00000000));
    }

    FxChainComponent& owner;
    // Indices into owner.catalogue for the entries that pass the filters, in display order. A list
    // row must go through this vector to reach its description.
    std::vector<int> rows;

    int getNumRows() override                               { return (int) rows.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
    {
        // A ListBox can ask for rows beyond the end of the model to fill its visible area, so the
        // index is checked before use.
        if (row < 0 || row >= (int) rows.size())
            return;
        const auto& d = owner.catalogue[(size_t) rows[(size_t) row]];
        if (selected)
        {
            g.setColour (selFill);
            g.fillRoundedRectangle (2.0f, 1.0f, (float) w - 4.0f, (float) h - 2.0f, 5.0f);
        }
        g.setFont (Theme::font (12.5f));
        g.setColour (selected ? Theme::accent : Theme::text);
        g.drawText (d.pluginFormatName + ": " + d.name, 10, 0, w - 130, h, juce::Justification::centredLeft, true);
        g.setFont (Theme::font (10.5f));
        g.setColour (selected ? Theme::accent : Theme::textDim);
        g.drawText (makerOf (d), w - 124, 0, 116, h, juce::Justification::centredRight, true);
    }

    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override   { owner.addFromList (row); }
    void returnKeyPressed (int row) override                                    { owner.addFromList (row); }
    void selectedRowsChanged (int) override                                     { owner.updateAddButton(); }
};

//==============================================================================
FxChainComponent::FxChainComponent (Session& s, int t) : session (s), track (t)
{
    // The three lists come first because the refresh calls, and resized() through setSize,
    // dereference them.
    chainList = std::make_unique<ChainList> (*this);
    makerList = std::make_unique<MakerList> (*this);
    pluginList = std::make_unique<PluginList> (*this);
    addAndMakeVisible (*chainList);
    addAndMakeVisible (*makerList);
    addAndMakeVisible (*pluginList);

    filterBox.setTextToShowWhenEmpty ("Filter: a name or a maker", Theme::textMuted);
    filterBox.setFont (Theme::font (13.0f));
    filterBox.onTextChange = [this] { refreshPluginList(); };
    filterBox.onReturnKey = [this]
    {
        // Return in the filter box adds the selected plugin, or the first one when none is
        // selected, since getSelectedRow() is then -1 and jmax turns it into 0. With no matches it
        // does nothing.
        if (pluginList->getNumRows() > 0)
            addFromList (juce::jmax (0, pluginList->getSelectedRow()));
    };
    addAndMakeVisible (filterBox);

    addButton.setColour (juce::TextButton::buttonColourId, Theme::accent);
    addButton.setColour (juce::TextButton::textColourOffId, Theme::bg);
    addButton.setTooltip ("Put the selected effect at the end of the chain (or double-click it)");
    addButton.onClick = [this] { addFromList (pluginList->getSelectedRow()); };
    removeButton.setTooltip ("Remove the selected effect from the chain (Delete)");
    removeButton.onClick = [this] { removeSelected(); };
    openButton.setTooltip ("Open the selected effect's window");
    openButton.onClick = [this] { openSelected(); };
    scanButton.onClick = [this] { if (onScanRequested) onScanRequested(); };
    for (auto* b : { &addButton, &removeButton, &openButton })
        addAndMakeVisible (*b);
    // Added hidden; refreshCatalogue shows it only while the catalogue is empty.
    addChildComponent (scanButton);

    refreshCatalogue();
    refreshChain (true);
    setSize (780, 440);
    setWantsKeyboardFocus (true);
    startTimerHz (5);
}

FxChainComponent::~FxChainComponent()
{
    // PluginList is both the list box and its model. Base classes are destroyed in reverse order,
    // so its model part goes before its ListBox part; detaching here keeps the list box from
    // holding a pointer to a destroyed model.
    pluginList->setModel (nullptr);
}

juce::ListBox& FxChainComponent::getPluginListBox()
{
    return *pluginList;
}

juce::Component& FxChainComponent::getChainListComponent()
{
    return *chainList;
}

// Returns 0 both for a track index out of range and for a lane without a Mixer track, so callers
// test for a value above 0.
int FxChainComponent::getMixerTrack() const
{
    const auto& lanes = session.getModel().lanes;
    if (track < 0 || track >= (int) lanes.size())
        return 0;
    return juce::jmax (0, lanes[(size_t) track].mixer);
}

bool FxChainComponent::isTrackInRange() const
{
    return track >= 0 && track < (int) session.getModel().lanes.size();
}

juce::String FxChainComponent::getTrackName() const
{
    const auto& lanes = session.getModel().lanes;
    return track >= 0 && track < (int) lanes.size() ? lanes[(size_t) track].name : juce::String();
}

// The old selection means nothing in another chain, so it is dropped. The add button depends on
// the new track having a Mixer track, and the full repaint updates the headline.
void FxChainComponent::setTrack (int t)
{
    track = t;
    chainList->selected = -1;
    refreshChain (true);
    updateAddButton();
    repaint();
}

// Brings the view in line with the session. Without force it returns early if nothing it tracks
// has changed, which keeps the timer cheap. Pass true after changing the selection.
void FxChainComponent::refreshChain (bool force)
{
    juce::String signature;
    const auto effects = chainList->chain();
    // The signature covers order, identity and bypass state. Effects with IDs 7 and 9, the second
    // bypassed, give "|7|9!"; swapping them or enabling the second gives a different text.
    for (auto* p : effects)
        signature << "|" << p->getItemID().toString() << (p->isEnabled() ? "" : "!");

    if (! force && signature == chainSignature)
        return;

    chainSignature = signature;
    // Keeps the selection inside a chain that has become shorter. An empty chain gives -1, which
    // disables both buttons below.
    chainList->selected = juce::jmin (chainList->selected, (int) effects.size() - 1);
    removeButton.setEnabled (chainList->selected >= 0);
    openButton.setEnabled (chainList->selected >= 0);
    chainList->repaint();
    repaint (countArea);
    // There is no parent window while the component is still being constructed, so the result can
    // be null; FxChainWindow sets its first title itself.
    if (auto* window = findParentComponentOfClass<FxChainWindow>())
        window->updateTitle();
}

juce::StringArray FxChainComponent::getChainNames() const
{
    juce::StringArray names;
    for (auto* p : chainList->chain())
        names.add (p->getName() + (p->isEnabled() ? "" : " (bypassed)"));
    return names;
}

int FxChainComponent::getSelectedRow() const
{
    return chainList->selected;
}

// A row past the end is pulled back to the last one by refreshChain, and -1 clears the selection.
void FxChainComponent::selectRow (int row)
{
    chainList->selected = row;
    refreshChain (true);
}

// Both arguments are rows and not gaps: to is the row the effect should end up on. The selection
// is left alone, so callers that want it to follow set it afterwards.
void FxChainComponent::moveEffect (int from, int to)
{
    const auto m = getMixerTrack();
    const auto size = (int) chainList->chain().size();
    if (m <= 0 || from < 0 || to < 0 || from >= size || to >= size || from == to)
        return;
    session.getEffectChains().moveEffect (m, from, m, to);
    refreshChain (true);
}

void FxChainComponent::toggleBypass (int row)
{
    const auto effects = chainList->chain();
    if (row < 0 || row >= (int) effects.size())
        return;
    // The last argument is the wanted bypass state. Passing the current enabled state flips it: an
    // enabled effect becomes bypassed, and a bypassed one becomes enabled.
    session.getEffectChains().setEffectBypassed (getMixerTrack(), row, effects[(size_t) row]->isEnabled());
    refreshChain (true);
}

void FxChainComponent::openEffect (int index)
{
    const auto effects = chainList->chain();
    if (index >= 0 && index < (int) effects.size())
        PluginWindows::open (*effects[(size_t) index]);
}

void FxChainComponent::openSelected()
{
    openEffect (chainList->selected);
}

void FxChainComponent::removeSelected()
{
    const auto row = chainList->selected;
    const auto size = (int) chainList->chain().size();
    if (row < 0 || row >= size)
        return;
    session.getEffectChains().removeEffect (getMixerTrack(), row);
    // The same row number now holds the next effect, so repeated deletes work down the chain.
    // Removing row 2 of three selects row 1, and removing the only effect gives -1.
    chainList->selected = juce::jmin (row, (int) chainList->chain().size() - 1);
    refreshChain (true);
}

// Runs when the asynchronous menu closes. Result 0 means it was dismissed. The row limits are
// tested again because the chain can have changed while the menu was open.
void FxChainComponent::applyRowMenu (int row, int result)
{
    const auto size = (int) chainList->chain().size();
    if (result == 0 || row < 0 || row >= size)
        return;
    switch (result)
    {
        case 1: openEffect (row); break;
        case 2: toggleBypass (row); break;
        // moveEffect refreshes with the old selection, so the row is corrected after it and the
        // refresh at the end of this method shows it.
        case 3: if (row > 0) { moveEffect (row, row - 1); chainList->selected = row - 1; } break;
        case 4: if (row < size - 1) { moveEffect (row, row + 1); chainList->selected = row + 1; } break;
        case 5:
            session.getEffectChains().removeEffect (getMixerTrack(), row);
            chainList->selected = juce::jmin (row, (int) chainList->chain().size() - 1);
            break;
        default: break;
    }
    refreshChain (true);
}

bool FxChainComponent::keyPressed (const juce::KeyPress& key)
{
    // While the filter box or one of its children has the focus, these keys belong to text editing
    // and must not remove an effect.
    if ((key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey) && ! filterBox.hasKeyboardFocus (true))
    {
        removeSelected();
        return true;
    }
    return false;
}

void FxChainComponent::timerCallback()
{
    refreshChain (false);
    const auto known = session.engine.getPluginManager().knownPluginList.getNumTypes();
    // Rebuilding on each tick would keep throwing the list selection back to row 0, so it happens
    // only when the number of known types differs from the last one seen.
    if (known != knownTypeCount)
    {
        knownTypeCount = known;
        refreshCatalogue();
    }
}

//==============================================================================
juce::String FxChainComponent::makerOf (const juce::PluginDescription& d)
{
    // The maker list, the filter and the row painting all use this fallback, so plugins without a
    // manufacturer name form one group that can be selected.
    return d.manufacturerName.isNotEmpty() ? d.manufacturerName : juce::String ("Unknown maker");
}

void FxChainComponent::refreshCatalogue()
{
    catalogue = TolvaPlugins::listTypes (session.engine.getPluginManager().knownPluginList);
    makers.clearQuick();
    // "All" has to stay at index 0, because refreshPluginList takes index 0 as no maker filter.
    makers.add ("All");
    for (const auto& d : catalogue)
        makers.addIfNotAlreadyThere (makerOf (d));
    scanButton.setVisible (catalogue.empty());
    refreshPluginList();
}

// Rebuilds the visible rows from catalogue, the chosen maker and the filter words, then selects
// the first match so that Return or the add button can use it at once.
void FxChainComponent::refreshPluginList()
{
    const auto makerIndex = makerList->selected;
    // An index past the end is treated like "All", so a selection left over from a longer maker
    // list cannot read outside the array.
    const auto maker = makerIndex > 0 && makerIndex < makers.size() ? makers[makerIndex] : juce::String();

    juce::StringArray words;
    words.addTokens (filterBox.getText().toLowerCase(), " ", "\"");

    pluginList->rows.clear();
    for (int i = 0; i < (int) catalogue.size(); ++i)
    {
        const auto& d = catalogue[(size_t) i];
        if (maker.isNotEmpty() && makerOf (d) != maker)
            continue;
        const auto text = (d.name + " " + makerOf (d) + " " + d.category).toLowerCase();
        auto keep = true;
        // Each word must occur somewhere in the name, maker or category, in any order and any
        // case. "spat verb" keeps "Hall Reverb" in the category "Spatial". Empty tokens from
        // repeated spaces are ignored.
        for (const auto& w : words)
            if (w.isNotEmpty() && ! text.contains (w))
                keep = false;
        if (keep)
            pluginList->rows.push_back (i);
    }
    // The list box has to learn the new row count before a row is selected.
    pluginList->updateContent();
    if (! pluginList->rows.empty())
        pluginList->selectRow (0);
    else
        pluginList->deselectAllRows();
    pluginList->repaint();
    // Here the height only grows, to 24 pixels per maker, so that each one has a row; resized()
    // sets it back to the column height first.
    makerList->setSize (makerList->getWidth(), juce::jmax (makerList->getHeight(), makerRow * makers.size()));
    // Called directly because selecting row 0 when it is already selected need not trigger
    // selectedRowsChanged.
    updateAddButton();
}

void FxChainComponent::updateAddButton()
{
    addButton.setEnabled (pluginList->getSelectedRow() >= 0 && getMixerTrack() > 0);
}

juce::StringArray FxChainComponent::getListedPlugins() const
{
    juce::StringArray listed;
    for (auto i : pluginList->rows)
        listed.add (catalogue[(size_t) i].pluginFormatName + ": " + catalogue[(size_t) i].name);
    return listed;
}

void FxChainComponent::selectMaker (int index)
{
    makerList->selected = index;
    refreshPluginList();
}

void FxChainComponent::setFilterText (const juce::String& text)
{
    // The change notification is turned off, so the list is rebuilt once, by the call below.
    filterBox.setText (text, false);
    refreshPluginList();
}

bool FxChainComponent::addFromList (int row)
{
    if (row < 0 || row >= (int) pluginList->rows.size())
        return false;
    const auto before = chainList->chain().size();
    addEffect (catalogue[(size_t) pluginList->rows[(size_t) row]]);
    // addEffect returns nothing, so success is judged by growth of the chain. A full chain, a
    // missing Mixer track or a refused plugin leaves the size unchanged and gives false.
    return chainList->chain().size() > before;
}

void FxChainComponent::addEffect (const juce::PluginDescription& d)
{
    const auto m = getMixerTrack();
    if (m <= 0)
        return;
    if ((int) chainList->chain().size() >= maxEffects)
    {
        PluginAutomation::showMessage (juce::MessageBoxIconType::NoIcon, "FX",
                                                "This Mixer track already has " + juce::String (maxEffects) + " effects (all its slots).");
        return;
    }
    const auto problem = session.getEffectChains().addEffect (m, d);
    // A non-empty result is a message for the user. The method carries on after showing it, so the
    // chain is read again and its last row selected in either case.
    if (problem.isNotEmpty())
        PluginAutomation::showMessage (juce::MessageBoxIconType::WarningIcon, "FX", problem);
    chainList->selected = (int) chainList->chain().size() - 1;
    refreshChain (true);
}

//==============================================================================
void FxChainComponent::resized()
{
    const auto W = getWidth(), H = getHeight();
    headerArea = { 0, 0, W, juce::jmin (H, 44) };
    const auto bodyY = 54, bodyH = juce::jmax (0, H - 64);
    // The chain column is 270 wide until the window gets too narrow. At the default 780, the right
    // column starts at 12 + 270 + 14 = 296 and is 472 wide, ending 12 pixels before the edge.
    const auto L = juce::jmax (0, juce::jmin (W - 24, 270));
    const auto rightX = 12 + L + 14, R = juce::jmax (0, W - 24 - L - 14);

    juce::Rectangle<int> left (12, bodyY, L, bodyH);
    chainLabel = left.removeFromTop (20);
    auto buttons = left.removeFromBottom (30);
    openButton.setBounds (buttons.removeFromLeft (80));
    buttons.removeFromLeft (6);
    removeButton.setBounds (buttons.removeFromLeft (90));
    // What remains beside the two buttons holds the effect count; refreshChain repaints just this
    // area.
    countArea = buttons;
    // 24 pixels are left for the label above and 42 for the gap and buttons below. The 4 pixel
    // inset on each side is filled by the backdrop that paint() draws.
    chainList->setBounds (16, bodyY + 24, juce::jmax (0, L - 8), juce::jmax (0, bodyH - 66));

    juce::Rectangle<int> right (rightX, bodyY, R, bodyH);
    addLabel = right.removeFromTop (20);
    filterBox.setBounds (right.removeFromTop (30));
    right.removeFromTop (8);
    auto bottom = right.removeFromBottom (30);
    addButton.setBounds (bottom.removeFromRight (90));
    scanButton.setBounds (bottom.removeFromLeft (juce::jmin (160, bottom.getWidth())));
    right.removeFromBottom (8);
    makerList->setBounds (right.removeFromLeft (juce::jmin (150, right.getWidth())).reduced (4));
    makerList->setSize (makerList->getWidth(), juce::jmax (makerList->getHeight(), makerRow * makers.size()));
    right.removeFromLeft (8);
    pluginList->setBounds (right.reduced (2));
}

void FxChainComponent::paint (juce::Graphics& g)
{
    g.fillAll (bgColour);
    Theme::fillPanel (g, headerArea.toFloat());

    g.setColour (Theme::accent);
    g.setFont (Theme::font (16.0f, true));
    g.drawText ("FX", 14, 0, 34, juce::jmin (getHeight(), 44), juce::Justification::centredLeft);

    auto headline = getTrackName();
    const auto m = getMixerTrack();
    if (m <= 0)
        headline << "   (no Mixer track)";
    else
    {
        headline << "   " << juce::String::fromUTF8 ("\xe2\x86\x92") << "  Mixer " << m;
        const auto insertName = session.getModel().getInsertName (m);
        // The Mixer track's own name is added only when it tells the reader something the track
        // name does not.
        if (insertName != getTrackName())
            headline << "  " << insertName;
    }
    g.setColour (Theme::text);
    g.setFont (Theme::font (14.0f));
    g.drawText (headline, 48, 0, juce::jmax (0, getWidth() - 48 - 14), juce::jmin (getHeight(), 44), juce::Justification::centredLeft, true);

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.08f));
    g.drawText ("CHAIN", chainLabel, juce::Justification::centredLeft);
    g.drawText ("ADD FX", addLabel, juce::Justification::centredLeft);

    Theme::fillGlossy (g, chainList->getBounds().expanded (4).toFloat(), 8.0f, listPanel);
    // The maker list can be taller than its panel, so the backdrop takes its height from the
    // plugin list.
    Theme::fillGlossy (g, makerList->getBounds().withHeight (pluginList->getHeight()).expanded (4).toFloat(), 8.0f, listPanel);
    Theme::fillGlossy (g, pluginList->getBounds().expanded (2).toFloat(), 8.0f, listPanel);

    g.setColour (Theme::textDim);
    g.setFont (Theme::monoFont (10.5f));
    g.drawText (juce::String ((int) chainList->chain().size()) + " / " + juce::String (maxEffects), countArea, juce::Justification::centredRight);
}

//==============================================================================
FxChainWindow::FxChainWindow (Session& s, int track)
    : juce::DocumentWindow ("FX", bgColour, juce::DocumentWindow::closeButton, true)
{
    component = new FxChainComponent (s, track);
    setUsingNativeTitleBar (true);
    // The window takes ownership of the component, so the raw pointer must not be deleted
    // elsewhere. Passing true fits the window to the component's own size, which centreWithSize
    // then uses.
    setContentOwned (component, true);
    setResizable (true, false);
    setResizeLimits (620, 320, 2000, 1400);
    setAlwaysOnTop (true);
    centreWithSize (getWidth(), getHeight());
    updateTitle();
}

void FxChainWindow::updateTitle()
{
    setName ("FX: " + (component->isTrackInRange() ? component->getTrackName() : juce::String ("Track")));
}
