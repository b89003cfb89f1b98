// The effect slots of the strips: the slot, its dry/wet knob, the rack of eight,
// the add and slot menus, the sidechain chooser and dragging effects between
// slots. Message thread.

#include "ui/mixer/MixerComponent.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/catalog/TolvaPlugins.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionSends.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "engine/model/Track.h"

#include <cmath>

namespace
{
// Turns mouse actions on an effect slot into edits of the session's effect chains, and copies the
// state of those chains back into the slots. A slot knows no chain position: it raises callbacks,
// which its rack binds to a target and a slot index, while the knob writes the mix of the plug-in
// it was handed. refresh() pulls name, bypass, mix and sidechain from the session. Menus answer
// later, so their handlers look the effects up again by target and index. Drags between racks go
// up to the mixer, which searches the slots of all strips and VCAs.
const juce::Colour accent (0xffe8b84a), text (0xffe6e6ea), faint (0xff6e6e7c);

juce::String mixTooltip (float mix)
{
    return "Mix " + juce::String ((int) std::round (mix * 100.0f)) + " % (drag, double-click: 100 %)";
}
} // namespace

//==============================================================================
MixKnob::MixKnob (Session& s) : session (s) {}

MixKnob::~MixKnob()
{
    // Only the gestures: the slot that owns the knob is going too, so
    // nothing is repainted or told.
    if (dragging)
        endGestures (dragPlugin.get());
}

void MixKnob::setPlugin (engine::Plugin* p)
{
    // The drag has to end while the old plug-in is still known as its own. After that `dragging`
    // is false, so mouseDrag() ignores the rest of the press and the new plug-in doesn't jump to a
    // mix worked out from the old one. Setting the same plug-in again, as a refresh in mid-drag
    // does, leaves the drag running.
    if (p != plugin.get() && dragging)
        endDrag();
    plugin = p;
}

float MixKnob::getMix() const
{
    // Without a plug-in the knob reads as fully wet, so callers such as FxRack::refresh() and
    // FxSlot::paint() need no null check.
    return plugin != nullptr ? MixerQueries::getEffectMix (plugin.get()) : 1.0f;
}

// The last step of every mix change made here: the tooltip takes the new percentage, the knob is
// redrawn, and onChange lets the owning slot repaint its "Mix" text.
void MixKnob::updateTooltip()
{
    setTooltip (mixTooltip (getMix()));
    repaint();
    if (onChange)
        onChange();
}

void MixKnob::beginGestures (engine::Plugin* p)
{
    // The mix is spread over two parameters, wet and dry gain, so both get a gesture. The cast
    // gives null for a null pointer or another kind of plug-in, and then nothing is begun.
    // endGestures() makes the same tests, which keeps the two calls paired.
    if (auto* e = dynamic_cast<engine::ExternalPlugin*> (p))
        for (auto& param : { e->wetGainParam, e->dryGainParam })
            if (param != nullptr)
                param->parameterChangeGestureBegin();
}

void MixKnob::endGestures (engine::Plugin* p)
{
    if (auto* e = dynamic_cast<engine::ExternalPlugin*> (p))
        for (auto& param : { e->wetGainParam, e->dryGainParam })
            if (param != nullptr)
                param->parameterChangeGestureEnd();
}

void MixKnob::endDrag()
{
    if (! dragging)
        return;
    // Cleared before the gestures end: their listeners may call back into
    // the mixer, and nothing may end them a second time.
    const auto began = std::move (dragPlugin);
    // By now the move has emptied dragPlugin, and the local `began` holds the reference that keeps
    // the plug-in alive until its gestures are closed. A nested call finds `dragging` false and
    // returns at the top.
    dragging = false;
    endGestures (began.get());
    updateTooltip();
}

void MixKnob::mouseDown (const juce::MouseEvent& e)
{
    if (plugin == nullptr || e.mods.isRightButtonDown())
        return;
    // The mix at the press is the base for the whole drag: mouseDrag() adds the total distance to
    // it, so rounding doesn't build up from one event to the next.
    dragStartMix = getMix();
    dragging = true;
    // A second counted reference, apart from `plugin`, so that the gestures end on the plug-in
    // they began on even if the slot is given another one meanwhile.
    dragPlugin = plugin;
    beginGestures (dragPlugin.get());
    updateTooltip();
}

void MixKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (plugin == nullptr || ! dragging)
        return;
    // A full sweep takes 150 px, or 600 px with Shift. Upward movement is negative in y, hence the
    // subtraction: from 0.5, 30 px up gives 0.5 + 30/150 = 0.7, or 0.55 with Shift. Pressing or
    // releasing Shift in mid-drag rescales the whole distance, not just what follows.
    const float divisor = e.mods.isShiftDown() ? 600.0f : 150.0f;
    session.getEffectChains().setPluginMix (plugin.get(), dragStartMix - (float) e.getDistanceFromDragStartY() / divisor);
    updateTooltip();
}

void MixKnob::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void MixKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (plugin == nullptr)
        return;
    // JUCE calls this after the mouseUp of the second click, so the gestures of that press are
    // already closed and the reset to 100 % needs a pair of its own.
    beginGestures (plugin.get());
    session.getEffectChains().setPluginMix (plugin.get(), 1.0f);
    endGestures (plugin.get());
    updateTooltip();
}

void MixKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    if (plugin == nullptr)
        return;
    float step = w.deltaY > 0 ? 0.02f : -0.02f;
    // isReversed means that the system has flipped the scroll direction; flipping the step back
    // ties it to the physical movement of the wheel.
    if (w.isReversed)
        step = -step;
    // Each wheel event is a complete gesture, since a wheel has no release that could close a
    // longer one.
    beginGestures (plugin.get());
    session.getEffectChains().setPluginMix (plugin.get(), getMix() + step);
    endGestures (plugin.get());
    updateTooltip();
}

void MixKnob::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff070708));
    g.fillEllipse (b.reduced (1.0f));
    const auto c = b.getCentre();
    const float radius = (b.getWidth() - 2.0f) / 2.0f - 1.2f;
    // JUCE arc angles run clockwise from twelve o'clock. The scale starts at -135 degrees and
    // spans 270, so a mix of 0 points lower left, 0.5 gives an angle of 0 (straight up) and 1
    // points lower right.
    const float start = -juce::MathConstants<float>::pi * 0.75f;
    const float end = start + getMix() * juce::MathConstants<float>::pi * 1.5f;

    juce::Path track;
    track.addCentredArc (c.x, c.y, radius, radius, 0.0f, start, -start, true);
    g.setColour (juce::Colour (0xff2a2a30));
    g.strokePath (track, juce::PathStrokeType (1.6f));

    juce::Path value;
    value.addCentredArc (c.x, c.y, radius, radius, 0.0f, start, end, true);
    g.setColour ((disabled ? faint : accent).withAlpha (isMouseOver() || dragging ? 1.0f : 0.8f));
    g.strokePath (value, juce::PathStrokeType (1.6f));

    const float length = (b.getWidth() - 2.0f) / 2.0f - 2.6f;
    g.setColour (disabled ? faint : text);
    // With zero at the top and y growing downwards, the tip of the pointer is (sin, -cos) of the
    // angle and not the usual (cos, sin).
    g.drawLine (c.x, c.y, c.x + length * std::sin (end), c.y - length * std::cos (end), 1.2f);
}

//==============================================================================
FxSlot::FxSlot (Session& s) : knob (s)
{
    // Added without being made visible: resized() decides whether the knob shows, since that
    // depends on the plug-in and on the width.
    addChildComponent (knob);
}

void FxSlot::resized()
{
    // The knob leaves 2 px above and below and stops at 15 px: a slot 18 px high gets 14, one of
    // 24 px gets 15. Below a height of 14 it is fixed at 10.
    const int k = getHeight() >= 14 ? juce::jmin (getHeight() - 4, 15) : 10;
    knob.setBounds (getWidth() - k - 3, (getHeight() - k) / 2, k, k);
    // The knob shows for a plug-in it can control and a slot at least 60 px wide. As this depends
    // on more than the bounds, resized() must also run when the plug-in changes, which
    // FxRack::refresh() sees to.
    knob.setVisible (knob.getPlugin() != nullptr && getWidth() > 59);
}

void FxSlot::paint (juce::Graphics& g)
{
    const auto r = juce::Rectangle<float> (0.0f, 1.0f, (float) getWidth(), (float) getHeight() - 2.0f);
    // The `true` counts child components, so the slot stays lit while the mouse is over its knob.
    const bool hover = isMouseOverOrDragging (true);
    if (occupied)
        Theme::fillColouredPanel (g, r, 3.0f, juce::Colour (hover ? 0xff1e1c18 : 0xff151413));
    else
        Theme::fillGlossy (g, r, 3.0f, hover ? juce::Colour (0xff141417).brighter (0.06f) : juce::Colour (0xff0a0a0c));

    if (dropTarget)
    {
        g.setColour (accent);
        g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, 1.5f);
    }
    // What is drawn from here to endTransparencyLayer() is faded as a whole. Both calls hang on
    // the same flag and must stay paired, so don't return from in between.
    if (dragSource)
        g.beginTransparencyLayer (0.4f);

    if (! occupied)
    {
        g.setColour (juce::Colour (0xff222228).brighter (0.1f));
        g.fillRect (juce::Rectangle<float> (10.0f, 1.0f).withCentre (r.getCentre()));
    }
    else
    {
        const juce::Point<float> dot (7.0f, (float) getHeight() / 2.0f);
        if (! bypassed)
        {
            g.setColour (accent.withAlpha (0.25f));
            g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (dot));
            g.setColour (accent);
        }
        else
            g.setColour (juce::Colour (0xff2a2a30));
        const auto d = juce::Rectangle<float> (5.0f, 5.0f).withCentre (dot);
        g.fillEllipse (d);
        g.setColour (juce::Colours::white.withAlpha (bypassed ? 0.08f : 0.6f));
        g.fillEllipse (d.getX(), d.getY(), 2.0f, 2.0f);

        // The text ends 2 px left of a visible knob, or 3 px from the edge without one. With a
        // width of 80 and the knob at x = 63, `right` is 80 - (17 + 2) = 61, and the area runs
        // from 13 to 61.
        float right = (float) getWidth() - (knob.isVisible() ? (float) (getWidth() - knob.getX()) + 2.0f : 3.0f);
        auto area = juce::Rectangle<float> (13.0f, 0.0f, juce::jmax (0.0f, right - 13.0f), (float) getHeight());
        if (sidechained)
        {
            g.setColour (accent);
            g.setFont (Theme::font (8.0f, true));
            // The mark is cut from the right of the area before the name is drawn, so the two
            // can't overlap; on a narrow slot it takes no more than what is left.
            g.drawText ("SC", area.removeFromRight (juce::jmin (15.0f, area.getWidth())), juce::Justification::centred, false);
        }
        g.setFont (Theme::font (10.0f));
        const float mix = knob.getMix();
        // The mix replaces the name during a turn, or on hover when it isn't full. The limit of
        // 0.995 is where the rounded text would reach 100 %, so an untouched knob leaves the name
        // readable.
        if (knob.getPlugin() != nullptr && (knob.dragging || (knob.isMouseOver() && mix < 0.995f)))
        {
            g.setColour (accent);
            g.drawText ("Mix " + juce::String ((int) std::round (mix * 100.0f)) + " %", area, juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour (bypassed ? faint : text);
            g.drawText (name, area, juce::Justification::centredLeft, true);
        }
    }
    if (dragSource)
        g.endTransparencyLayer();
}

void FxSlot::mouseDrag (const juce::MouseEvent& e)
{
    if (occupied && ! e.mods.isRightButtonDown() && e.getDistanceFromDragStart() >= 5 && onDrag)
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        onDrag (e);
    }
}

void FxSlot::mouseUp (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // A release within 4 px of the press counts as a click, as the drag only starts at 5.
    const bool dragged = e.mouseWasDraggedSinceMouseDown() && e.getDistanceFromDragStart() > 4;
    if (! dragged)
    {
        // The order of the tests sets the priority: the menu click wins over Shift, and Shift over
        // Alt. Both modifiers need an effect to act on, so on an empty slot they fall through to
        // the plain click, which offers the add menu.
        if (e.mods.isPopupMenu())
        {
            if (onMenu)
                onMenu();
        }
        else if (occupied && e.mods.isShiftDown())
        {
            if (onBypass)
                onBypass();
        }
        else if (occupied && e.mods.isAltDown())
        {
            if (onRemove)
                onRemove();
        }
        else if (onClick)
            onClick();
        return;
    }
    if (occupied && onDrop)
        onDrop (e);
}

//==============================================================================
MixerComponent::FxRack::FxRack (MixerComponent& o, int t, juce::Component& parent)
    : owner (o), session (o.session), target (t)
{
    for (int i = 0; i < fxSlotCount; ++i)
    {
        auto slot = std::make_unique<FxSlot> (session);
        parent.addAndMakeVisible (*slot);
        auto* slotPtr = slot.get();
        // The slot is captured by its raw address, which stays the same when the unique_ptr moves
        // into `slots`. The other callbacks capture the rack itself, so a rack must not be copied
        // or moved once built.
        slot->knob.onChange = [slotPtr] { slotPtr->repaint(); };
        slot->onClick = [this, i] { slotClicked (i); };
        slot->onMenu = [this, i] { menu (i); };
        slot->onBypass = [this, i]
        {
            auto list = session.getMixer().getEffects (target);
            // The last argument is the wanted bypass state. Passing the present isEnabled() makes
            // this a toggle: an enabled effect becomes bypassed, a bypassed one comes back.
            if (i < (int) list.size())
                session.getEffectChains().setEffectBypassed (target, i, list[(size_t) i]->isEnabled());
        };
        slot->onRemove = [this, i] { session.getEffectChains().removeEffect (target, i); };
        slot->onDrag = [this, i] (const juce::MouseEvent& e) { owner.fxSlotDragged (target, i, e); };
        slot->onDrop = [this, i] (const juce::MouseEvent& e) { owner.fxSlotDropped (target, i, e); };
        slots.push_back (std::move (slot));
    }
}

// Effects fill the slots from the top without gaps: entry i of the chain belongs to slot i, and
// slots past its end are reset to empty.
void MixerComponent::FxRack::refresh()
{
    auto list = session.getMixer().getEffects (target);
    for (int i = 0; i < fxSlotCount; ++i)
    {
        auto& slot = *slots[(size_t) i];
        auto* plugin = i < (int) list.size() ? list[(size_t) i] : nullptr;
        slot.occupied = plugin != nullptr;
        slot.name = plugin != nullptr ? plugin->getName() : juce::String();
        slot.bypassed = plugin != nullptr && ! plugin->isEnabled();
        // Other kinds of plug-in become null here, which hides their knob. This has to come before
        // resized(), which reads the knob's plug-in, and before the tooltip, which reads its mix.
        slot.knob.setPlugin (dynamic_cast<engine::ExternalPlugin*> (plugin));
        slot.knob.disabled = slot.bypassed;
        slot.resized();
        slot.knob.setTooltip (mixTooltip (slot.knob.getMix()));
        const int source = plugin != nullptr ? getSidechainInsert (session, *plugin) : -1;
        // Inserts count from 1 and -1 stands for no source, so a positive number means an insert
        // keys this effect.
        slot.sidechained = source > 0;
        if (plugin != nullptr)
            slot.setTooltip (slot.name + (slot.bypassed ? " - bypassed" : "")
                             + (source > 0 ? " - sidechain from " + session.getModel().getInsertName (source) : juce::String())
                             + " (click: open, Shift+click: bypass, Alt+click: remove, drag: move, right-click: menu)");
        else
            slot.setTooltip ("Click to add an effect");
        slot.setAlpha (slot.bypassed ? 0.4f : 1.0f);
        slot.repaint();
    }
}

void MixerComponent::FxRack::openPlugin (int i)
{
    auto list = session.getMixer().getEffects (target);
    if (i < (int) list.size() && openPluginWindowHook)
        openPluginWindowHook (*list[(size_t) i]);
}

void MixerComponent::FxRack::slotClicked (int i)
{
    const int count = (int) session.getMixer().getEffects (target).size();
    // Clicking any empty slot opens the add menu at the first free one: with 3 effects, a click on
    // slot 6 anchors it at slot 3. The index stays in range because `count` is no greater than `i`
    // in this branch.
    if (i < count)
        openPlugin (i);
    else
        addMenu (*slots[(size_t) juce::jmin (i, count)]);
}

void MixerComponent::FxRack::addMenu (juce::Component& slot)
{
    auto list = TolvaPlugins::listTypes (session.engine.getPluginManager().knownPluginList);
    juce::PopupMenu m;
    // Menu ids: 0 is a dismissed menu, 1 the scan, 2 the greyed note, and from 100 up an index
    // into `list`, so 102 means list[2].
    TolvaPlugins::fillMenu (m, list, 100);
    if (list.empty())
        m.addItem (2, "No effects found yet - scan first", false);
    m.addSeparator();
    m.addItem (1, "Scan for plugins...");

    juce::Component::SafePointer<MixerComponent> safe (&owner);
    const int t = target;
    // The menu returns at once and its answer comes later, when the mixer may be closed or its
    // strips rebuilt. The handler therefore holds a SafePointer and the target number, not the
    // rack, and its own copy of the list, so the ids still match after a new scan.
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&slot), [safe, list, t] (int r)
    {
        if (safe == nullptr)
            return;
        if (r == 1)
        {
            if (safe->onScanForPlugins)
                safe->onScanForPlugins();
        }
        else if (r >= 100 && r - 100 < (int) list.size())
        {
            const auto error = safe->session.getEffectChains().addEffect (t, list[(size_t) (r - 100)]);
            // An empty string means success. The effect just added is then taken to be the last of
            // the chain, and its window is opened if a hook is set.
            if (error.isNotEmpty())
                safe->showMessage ("Effect", error, true);
            else if (auto effects = safe->session.getMixer().getEffects (t); ! effects.empty() && openPluginWindowHook)
                openPluginWindowHook (*effects.back());
        }
    });
}

void MixerComponent::FxRack::menu (int i)
{
    auto list = session.getMixer().getEffects (target);
    if (i >= (int) list.size())
    {
        slotClicked (i);
        return;
    }
    auto& plugin = *list[(size_t) i];
    juce::PopupMenu m;
    m.addItem (1, "Open");
    m.addItem (2, "Bypass", true, ! plugin.isEnabled());
    if (plugin.canSidechain())
    {
        juce::PopupMenu sub;
        buildSidechainMenu (sub, session, plugin, 1000);
        const int source = getSidechainInsert (session, plugin);
        if (source > 0)
            m.addSubMenu ("Sidechain from: " + session.getModel().getInsertName (source), sub, true, nullptr, true);
        else
            m.addSubMenu ("Sidechain from", sub);
    }
    m.addSeparator();
    m.addItem (3, "Remove");

    juce::Component::SafePointer<MixerComponent> safe (&owner);
    const int t = target;
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (slots[(size_t) i].get()), [safe, t, i] (int r)
    {
        if (safe == nullptr || r == 0)
            return;
        // The chain may have changed while the menu was open, so the effect is looked up again by
        // index and a slot that is now empty is ignored. The choice applies to whatever effect
        // sits in slot `i` at this moment.
        auto now = safe->session.getMixer().getEffects (t);
        if (i >= (int) now.size())
            return;
        auto& p = *now[(size_t) i];
        if (r == 1)
        {
            if (openPluginWindowHook)
                openPluginWindowHook (p);
        }
        else if (r == 2)
            safe->session.getEffectChains().setEffectBypassed (t, i, p.isEnabled());
        else if (r == 3)
            safe->session.getEffectChains().removeEffect (t, i);
        else if (r >= 1000)
            applySidechainChoice (safe->session, p, r, 1000);
    });
}

//==============================================================================
int MixerComponent::getSidechainInsert (Session& s, engine::Plugin& plugin)
{
    const auto id = plugin.getSidechainSourceID();
    if (! id.isValid())
        return -1;
    // Maps the stored track ID back to an insert number from 1 to n. The Master isn't searched,
    // and an ID that fits no insert gives -1, just like an effect without a source.
    for (int i = 1; i <= (int) s.getModel().inserts.size(); ++i)
        if (auto* t = s.getMixer().getInsertTrack (i); t != nullptr && t->itemID == id)
            return i;
    return -1;
}

void MixerComponent::buildSidechainMenu (juce::PopupMenu& m, Session& s, engine::Plugin& plugin, int a)
{
    // Item ids are offsets from `a`: `a` itself for none and a + c for insert c, the layout
    // applySidechainChoice() decodes. The two notes take far higher ids and are disabled, so they
    // can't be picked.
    if (! plugin.canSidechain())
    {
        m.addItem (a + 9999, "This plugin has no sidechain input", false);
        return;
    }
    const int b = getSidechainInsert (s, plugin);
    m.addItem (a, "None (its own track)", true, b < 0);
    auto sources = s.getSends().getSidechainSources (plugin);
    if (sources.empty())
    {
        m.addItem (a + 9998, "No Mixer track can key it (they all come after it)", false);
        return;
    }
    m.addSeparator();
    for (int c : sources)
        m.addItem (a + c, juce::String (c) + "  " + s.getModel().getInsertName (c), true, c == b);
}

void MixerComponent::applySidechainChoice (Session& s, engine::Plugin& plugin, int r, int a)
{
    // Undoes the ids of buildSidechainMenu(). With a = 1000 and 4 inserts, 1000 clears the source,
    // 1003 selects insert 3, and 1005 or more does nothing.
    if (r == a)
        s.getSends().setPluginSidechainInsert (plugin, -1);
    else if (r > a && r <= a + (int) s.getModel().inserts.size())
        s.getSends().setPluginSidechainInsert (plugin, r - a);
}

//==============================================================================
std::vector<MixerComponent::FxRack*> MixerComponent::allFxRacks()
{
    // The pointers lead into racks that live inside the strips, so use the list at once and don't
    // keep it past a rebuild.
    std::vector<FxRack*> racks;
    for (auto& s : strips)
        racks.push_back (&s->fxRack);
    for (auto& v : vcaStrips)
        racks.push_back (&v->fxRack);
    return racks;
}

FxSlot* MixerComponent::getFxSlot (int target, int slot)
{
    if (! juce::isPositiveAndBelow (slot, fxSlotCount))
        return nullptr;
    for (auto* rack : allFxRacks())
        if (rack->target == target)
            return rack->slots[(size_t) slot].get();
    return nullptr;
}

std::pair<int, int> MixerComponent::findFxSlotAt (juce::Point<int> screen)
{
    for (auto* rack : allFxRacks())
        for (int i = 0; i < fxSlotCount; ++i)
        {
            auto& slot = *rack->slots[(size_t) i];
            // The racks sit in different parents, so screen coordinates are the common ground.
            // isShowing() also rules out slots whose strip or window is hidden.
            if (slot.isShowing() && slot.getScreenBounds().contains (screen))
                return { rack->target, i };
        }
    return { -1, -1 };
}

void MixerComponent::fxSlotDragged (int target, int slot, const juce::MouseEvent& e)
{
    const auto over = findFxSlotAt (e.getScreenPosition());
    for (auto* rack : allFxRacks())
        for (int i = 0; i < fxSlotCount; ++i)
        {
            auto& s = *rack->slots[(size_t) i];
            const bool isSource = rack->target == target && i == slot;
            // The source slot is never marked as a target as well. Away from any slot `over` is {
            // -1, -1 }, which matches no rack, and so the old target mark is cleared.
            const bool isTarget = ! isSource && rack->target == over.first && i == over.second;
            // This runs for every mouse move over all slots of all racks, so just those whose
            // marks change are repainted.
            if (s.dragSource != isSource || s.dropTarget != isTarget)
            {
                s.dragSource = isSource;
                s.dropTarget = isTarget;
                s.repaint();
            }
        }
}

void MixerComponent::fxSlotDropped (int target, int slot, const juce::MouseEvent& e)
{
    for (auto* rack : allFxRacks())
        for (auto& s : rack->slots)
        {
            // The marks are cleared before anything is decided, so the early return for a drop
            // outside or on the source slot leaves none behind.
            s->dragSource = s->dropTarget = false;
            s->repaint();
        }
    const auto over = findFxSlotAt (e.getScreenPosition());
    if (over.first < 0 || (over.first == target && over.second == slot))
        return;
    if (! session.getEffectChains().moveEffect (target, slot, over.first, over.second))
    {
        // moveEffect() reports failure without a reason, so the text is chosen from the two ends:
        // a VCA at either one (1002 is VCA 2) gets the VCA message, otherwise the strip is
        // reported as full.
        if (target >= vcaTargetBase || over.first >= vcaTargetBase)
            showMessage ("Move effect", "A VCA's effects stay on that VCA (drag within it to reorder).");
        else
            showMessage ("Move effect", "It can't go there: all " + juce::String (fxSlotCount) + " FX slots of that strip are in use.");
    }
}
