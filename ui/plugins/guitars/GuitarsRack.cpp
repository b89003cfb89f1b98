/*
 * Implements one pedal of the effects rack: its knobs, its footswitch and, on the amp, a cabinet
 * chip. A click writes the switch to the plug-in and changes nothing in the pedal itself; sync,
 * called from the editor's timer, reads the state back into the flag that paint uses. The knobs
 * are kept in the order of the stage's parameters, and lookups depend on that.
 */
#include "ui/plugins/guitars/GuitarsRack.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
const juce::Colour accent { 0xffe8b84a }, dimText { 0xffa2a2ac };
} // namespace

GuitarsEditor::Pedal::Pedal (TolvaGuitarsPlugin& p, const TolvaGuitarsPlugin::Pedal& stage)
    : plugin (p), name (stage.name), switchParameter (stage.onParam), parameters (stage.params)
{
    for (auto row : parameters)
    {
        knobs.push_back (makeKnob (plugin, row, 32));
        addAndMakeVisible (*knobs.back());
    }

    // Only the amp's pedal has this chip. It stays null on the others, hence the checks in sync
    // and resized.
    if (switchParameter == builtin::guitars::ampOnRow)
    {
        cabinetChip = std::make_unique<Chip> ("CAB", builtin::guitars::cabOnRow, 1);
        cabinetChip->setTooltip ("The speaker cabinet after the amp (off: the amp's sound straight)");
        cabinetChip->onClick = [this]
        {
            // Toggles from the plug-in's current state, not the chip's, which may be a tick
            // behind.
            plugin.setParameter (builtin::guitars::cabOnRow, plugin.isSwitchOn (builtin::guitars::cabOnRow) ? 0.0f : 1.0f);
        };
        addAndMakeVisible (*cabinetChip);
    }

    setTooltip (name + ": click the footswitch to switch it on or off");
}

GuitarsEditor::Knob* GuitarsEditor::Pedal::findKnob (int parameter) const
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i] == parameter)
            return knobs[i].get();
    return nullptr;
}

void GuitarsEditor::Pedal::toggle()
{
    plugin.setParameter (switchParameter, plugin.isSwitchOn (switchParameter) ? 0.0f : 1.0f);
}

bool GuitarsEditor::Pedal::isSwitchArea (juce::Point<int> p) const noexcept
{
    const auto w = getWidth(), h = getHeight();
    // The first box is the 26 px footswitch drawn by paint with 6 px added on each side. The last
    // test makes the whole title strip, the top 28 px, clickable as well.
    return juce::Rectangle<int> (w / 2 - 19, h - 39, 38, 38).contains (p) || juce::Rectangle<int> (w - 26, 4, 21, 21).contains (p)
        || p.y < 28;
}

void GuitarsEditor::Pedal::mouseUp (const juce::MouseEvent& e)
{
    // Acts on release, and a press that turned into a drag is ignored.
    if (! e.mouseWasDraggedSinceMouseDown() && isSwitchArea (e.getPosition()))
        toggle();
}

void GuitarsEditor::Pedal::sync()
{
    for (auto& k : knobs)
        k->sync();

    if (cabinetChip != nullptr)
        cabinetChip->setToggleState (plugin.isSwitchOn (builtin::guitars::cabOnRow), juce::dontSendNotification);

    // Repaints only on a change, since this runs on each timer tick.
    if (const auto now = plugin.isSwitchOn (switchParameter); now != on)
    {
        on = now;
        repaint();
    }
}

void GuitarsEditor::Pedal::resized()
{
    const auto w = getWidth(), h = std::max (0, getHeight());
    const auto n = (int) knobs.size();
    const auto inner = std::max (w - 12, 0);
    // Knobs share the inner width, at most 46 px each, and are centred as a group. On a 142 px
    // pedal, three get 130 / 3 = 43 each, starting at x = 6; a single one gets 46, starting at x =
    // 48.
    const auto k = std::min (inner / std::max (n, 1), 46);
    const auto knobHeight = std::min (h - std::min (h, 30), 62);
    for (int i = 0; i < n; ++i)
        knobs[(size_t) i]->setBounds ((inner - n * k) / 2 + 6 + i * k, 30, k, knobHeight);

    if (cabinetChip != nullptr)
        cabinetChip->setBounds (w / 2 + 20, h - 30, 40, 20);
}

void GuitarsEditor::Pedal::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    Theme::fillCard (g, getLocalBounds().toFloat().reduced (2.0f), 10.0f, on);

    g.setFont (Theme::font (12.5f, true).withExtraKerningFactor (0.08f));
    g.setColour (on ? accent : dimText);
    g.drawText (name.toUpperCase(), juce::Rectangle<int> (12, 6, std::max (w - 4, 0) - 34, 18), juce::Justification::centredLeft, false);

    Theme::drawLed (g, juce::Rectangle<float> ((float) w - 20.0f, 10.0f, 9.0f, 9.0f), on);

    const auto gx = (float) (w / 2 - 13), gy = (float) (h - 33);
    Theme::fillGlossy (g, { gx - 3.0f, gy - 3.0f, 32.0f, 32.0f }, 16.0f, juce::Colour (0xff08080a));
    Theme::fillButton (g, { gx, gy, 26.0f, 26.0f }, 13.0f, false, on);
    if (on)
    {
        g.setColour (accent.withAlpha (0.8f));
        g.drawEllipse (gx + 1.0f, gy + 1.0f, 24.0f, 24.0f, 1.2f);
    }
}
