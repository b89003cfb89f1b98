// The synth editor's effects rack: four slots (drive, chorus, delay, reverb)
// laid out in the order "fxOrder" holds. While a slot is dragged by its name bar
// only the picture changes; the order is written once, on the drop, and only
// when it differs from the parameter's order at that moment, so a drag that
// ends where it began leaves no undo step and no automation point.

#include "ui/plugins/SynthEditor.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <algorithm>

using namespace builtin::synth;

namespace
{
// Lays out four slots from a local copy of the effect order and lets a drag rearrange that copy. A
// slot passes its mouse events to the rack in rack coordinates; the rack updates the order through
// withEffectAt and calls resized, which turns it into positions. The field "dragged" ties it
// together: it holds the effect being moved or -1, steers layout and painting, and keeps refresh
// from replacing the order during a drag.
const juce::Colour accent { 0xffe8b84a }, brightText { 0xffe6e6ea }, midText { 0xffa2a2ac }, dimText { 0xff6e6e7c };

struct EffectRow
{
    const char* name;
    int onIndex;
    std::array<int, 3> knobs;
    std::array<const char*, 3> labels;
};

// The row index is the effect number used in the order and in the slots array, so rows must not be
// rearranged on their own.
const std::array<EffectRow, 4>& effectRows()
{
    static const std::array<EffectRow, 4> rows { {
        { "Drive",  dOn, { dAmount, dTone, dMix },     { "Amount", "Tone", "Mix" } },
        { "Chorus", cOn, { cRate, cDepth, cMix },      { "Rate", "Depth", "Mix" } },
        { "Delay",  yOn, { yTime, yFeedback, yMix },   { "Time", "Feedback", "Mix" } },
        { "Reverb", rOn, { rSize, rDamp, rMix },       { "Size", "Damping", "Mix" } },
    } };
    return rows;
}

// Takes the effect out and puts it back at the position, leaving the other three in their relative
// order. Effect 0 to position 2 turns {0, 1, 2, 3} into {1, 2, 0, 3}; position 9 counts as 3.
FxOrder withEffectAt (FxOrder order, int effect, int position)
{
    auto* found = std::find (order.begin(), order.end(), effect);
    // An order without this effect is returned unchanged. Going on would write four entries into
    // the three places of "rest".
    if (found == order.end())
        return order;

    std::array<int, 3> rest {};
    int n = 0;
    for (auto e : order)
        if (e != effect)
            rest[(size_t) n++] = e;

    const int p = juce::jlimit (0, 3, position);
    FxOrder result {};
    for (int i = 0, r = 0; i < 4; ++i)
        result[(size_t) i] = i == p ? effect : rest[(size_t) r++];
    return result;
}
} // namespace

//==============================================================================
SynthEditor::FxRack::Slot::Slot (FxRack& r, int e) : rack (r), effect (e)
{
    const auto& row = effectRows()[(size_t) effect];
    dot = std::make_unique<Dot> (rack.plugin, row.onIndex);
    addAndMakeVisible (*dot);

    for (size_t i = 0; i < 3; ++i)
    {
        knobs[i] = std::make_unique<Knob> (rack.plugin, row.knobs[i], row.labels[i], 32);
        addAndMakeVisible (*knobs[i]);
    }

    setTitle (row.name);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void SynthEditor::FxRack::Slot::resized()
{
    const int c = std::max (0, getWidth() - 16);
    const int dotWidth = std::min (c, 22), dotHeight = std::max (0, std::min (getHeight() - 12, 22));
    dot->setBounds (c - dotWidth + 8, 6, dotWidth, dotHeight);

    const int knobTop = 6 + dotHeight + std::max (0, std::min (getHeight() - 6 - dotHeight, 6));
    const int third = c / 3;

    for (int i = 0; i < 3; ++i)
    {
        auto& k = *knobs[(size_t) i];
        const int w = k.getPreferredWidth();
        // Centred in its third of the width; a knob wider than the third overhangs equally on both
        // sides.
        k.setBounds (8 + i * third + (third - w) / 2, knobTop, w, k.getPreferredHeight());
    }
}

void SynthEditor::FxRack::Slot::paint (juce::Graphics& g)
{
    const auto& row = effectRows()[(size_t) effect];
    const bool on = rack.plugin.getParameterValue (row.onIndex) >= 0.5f;
    const auto b = getLocalBounds().toFloat().reduced (0.5f);

    if (on)
        Theme::fillColouredPanel (g, b, 8.0f, juce::Colour (0xff141417));
    else
        Theme::fillGlossy (g, b, 8.0f, juce::Colour (0xff0c0c0e));

    if (rack.dragged == effect)
    {
        g.setColour (accent.withAlpha (0.5f));
        g.drawRoundedRectangle (b, 8.0f, 1.2f);
    }

    g.setColour (dimText);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            g.fillEllipse (12.0f + 4.0f * (float) j, 10.0f + 5.0f * (float) i, 2.4f, 2.4f);

    // The number shown is the place in the chain counted from 1, taken from the rack's local
    // order, so it changes during the drag as well.
    const auto* at = std::find (rack.order.begin(), rack.order.end(), effect);
    const int position = at == rack.order.end() ? 1 : (int) (at - rack.order.begin()) + 1;
    g.setFont (Theme::monoFont (10.0f));
    g.drawText (juce::String (position), juce::Rectangle<int> (22, 6, 12, 22), juce::Justification::centredLeft, false);

    g.setFont (Theme::font (12.0f, true));
    g.setColour (on ? brightText : midText.darker (0.2f));
    g.drawText (row.name, juce::Rectangle<int> (36, 6, std::max (0, getWidth() - 70), 22), juce::Justification::centredLeft, true);
}

void SynthEditor::FxRack::Slot::mouseDown (const juce::MouseEvent& e)
{
    // Only the top 28 pixels, the name bar, start a drag. The x is converted to rack coordinates
    // because the slot itself moves under the mouse, which would shift its own coordinates.
    if (e.y < 28)
        rack.startDrag (effect, e.getEventRelativeTo (&rack).x);
}

void SynthEditor::FxRack::Slot::mouseDrag (const juce::MouseEvent& e)
{
    if (rack.dragged == effect)
        rack.dragTo (e.getEventRelativeTo (&rack).x);
}

void SynthEditor::FxRack::Slot::mouseUp (const juce::MouseEvent&)
{
    if (rack.dragged == effect)
        rack.endDrag();
}

//==============================================================================
SynthEditor::FxRack::FxRack (TolvaSynthPlugin& p) : Control (p)
{
    // Slots stay in this array by effect number; where they appear is decided by "order" alone.
    for (int e = 0; e < 4; ++e)
    {
        slots[(size_t) e] = std::make_unique<Slot> (*this, e);
        addAndMakeVisible (*slots[(size_t) e]);
    }
    order = plugin.getFxOrder();
    setTitle ("Effects rack");
}

// Returns null when no knob in the rack has this index, which includes the indices of the on
// switches. The slot keeps ownership of the knob.
SynthEditor::Knob* SynthEditor::FxRack::findKnob (int parameterIndex) const
{
    for (auto& s : slots)
        for (auto& k : s->knobs)
            if (k->getIndex() == parameterIndex)
                return k.get();
    return nullptr;
}

void SynthEditor::FxRack::resized()
{
    const int sw = slotWidth(), h = getHeight();

    for (int k = 0; k < 4; ++k)
    {
        auto& slot = *slots[(size_t) order[(size_t) k]];
        int x = k * (sw + 14);
        // The dragged slot follows the mouse within the rack, while the others sit at the places
        // the current order gives them.
        if (slot.effect == dragged)
            x = std::max (0, std::min (dragX - grabOffset, getWidth() - sw));
        slot.setBounds (x, 0, sw, h);
    }

    if (dragged >= 0)
        slots[(size_t) dragged]->toFront (false);
}

void SynthEditor::FxRack::paint (juce::Graphics& g)
{
    const auto cy = (float) getHeight() / 2.0f;
    g.setColour (dimText);

    for (int k = 1; k <= 3; ++k)
    {
        // The middle of each gap: at width 642 a slot is 150 wide, and the first chevron stands at
        // 157, between 150 and 164.
        const auto cx = (float) (k * ((getWidth() - 42) / 4 + 14) - 7);
        juce::Path chevron;
        chevron.startNewSubPath (cx - 2.5f, cy - 4.0f);
        chevron.lineTo (cx + 1.5f, cy);
        chevron.lineTo (cx - 2.5f, cy + 4.0f);
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void SynthEditor::FxRack::startDrag (int effect, int mouseX)
{
    dragged = effect;
    dragX = mouseX;
    // Remembers where in the slot it was grabbed, so that it does not jump to the mouse.
    grabOffset = dragX - slots[(size_t) effect]->getX();
    resized();
    repaint();
}

void SynthEditor::FxRack::dragTo (int mouseX)
{
    dragX = mouseX;
    const int pitch = slotWidth() + 14;
    const int divisor = pitch < 2 ? 1 : pitch;
    // Half a slot plus the left edge is the slot's centre, and dividing by the pitch gives its
    // place. At width 642 with a pitch of 164, a left edge of 88 gives 163 / 164 = 0, and 89 gives
    // 1.
    const int p = juce::jlimit (0, 3, ((getWidth() - 42) / 8 + dragX - grabOffset) / divisor);
    // Feeding the changed order back in is fine: the other three keep their sequence, so repeated
    // moves do not add up.
    order = withEffectAt (order, dragged, p);
    resized();
    repaint();
}

void SynthEditor::FxRack::endDrag()
{
    // Cleared before the layout below, which would otherwise leave the slot at the mouse instead
    // of moving it to its place.
    dragged = -1;
    if (order != plugin.getFxOrder())
        plugin.setFxOrder (order);
    resized();
    for (auto& s : slots)
        s->repaint();
    repaint();
}

// The move without a drag: it writes the parameter at once. The effect is clamped here and the
// position in withEffectAt.
void SynthEditor::FxRack::moveSlot (int effect, int position)
{
    order = withEffectAt (order, juce::jlimit (0, 3, effect), position);
    plugin.setFxOrder (order);
    resized();
    repaint();
}

void SynthEditor::FxRack::refresh()
{
    // During a drag the plugin's order is ignored, or the slots would jump back under the mouse.
    if (dragged < 0)
        if (const auto current = plugin.getFxOrder(); current != order)
        {
            order = current;
            resized();
            repaint();
        }

    for (auto& s : slots)
    {
        for (auto& k : s->knobs)
            k->refresh();
        s->dot->refresh();

        const int on = plugin.getParameterValue (effectRows()[(size_t) s->effect].onIndex) >= 0.5f ? 1 : 0;
        for (auto& k : s->knobs)
            k->setAlpha (on != 0 ? 1.0f : 0.45f);

        // The slot's own picture is redrawn only when its switch changed since the last refresh.
        if (on != s->shownOn)
        {
            s->shownOn = on;
            s->repaint();
        }
    }
}
