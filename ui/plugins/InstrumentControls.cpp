/*
 * Binds on-screen controls to a sampled instrument: knobs write its parameter, a keyboard passes
 * notes to callbacks, and a chip and a meter show its state. A knob move goes through the slider's
 * callback to the parameter, while sync and followModWheel bring values back without notifying, so
 * neither direction feeds the other. The keyboard sends mouse clicks and playNote through one
 * shared key state, whose listener calls the behaviour's callbacks. Lit keys, toggle states and
 * meter levels change only when the owner calls in, so it must keep calling sync, refreshLights
 * and follow.
 */
#include "ui/plugins/InstrumentControls.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/plugins/PluginAutomation.h"

#include <cmath>

// The label and the knob read the binding member, not the moved-from argument, which works because
// binding is declared before both. The parameter must not be null, since it is used here without a
// check.
InstrumentKnob::InstrumentKnob (Binding b, int knobSize)
    : binding (std::move (b)), label (binding.name.toUpperCase()), size (knobSize),
      knob (binding.name, binding.range.start, binding.range.end, binding.defaultValue)
{
    juce::NormalisableRange<double> range (binding.range.start, binding.range.end, binding.range.interval,
                                           binding.range.skew, false);
    knob.setNormalisableRange (range);
    knob.setDoubleClickReturnValue (true, binding.defaultValue, juce::ModifierKeys::altModifier);
    knob.textFromValueFunction = [this] (double v) { return binding.toText ((float) v); };
    // Takes the parameter's present value silently, so that building the knob does not write to
    // the parameter.
    knob.setValue (binding.parameter->getCurrentValue(), juce::dontSendNotification);

    knob.onDragStart = [this]
    {
        // Set before the gesture begins, so a sync during the drag cannot pull the knob away from
        // the mouse; it clears only once the gesture has ended.
        dragging = true;
        binding.parameter->parameterChangeGestureBegin();
    };
    knob.onDragEnd = [this]
    {
        binding.parameter->parameterChangeGestureEnd();
        dragging = false;
    };
    knob.onValueChange = [this]
    {
        // A value that came from the parameter or the mod wheel is not written back to it.
        if (! syncing)
            binding.parameter->setParameter ((float) knob.getValue(), juce::sendNotification);
        repaint();
    };

    // Both the hook and the plugin are optional; without either, the knob keeps its default
    // target.
    if (PluginAutomation::parameterTargetHook && binding.plugin != nullptr)
        knob.target = PluginAutomation::parameterTargetHook (*binding.plugin, binding.id);

    addAndMakeVisible (knob);
}

InstrumentKnob::~InstrumentKnob()
{
    // The knob's callbacks write the flags declared after it: a reset running
    // now lands and ends the parameter's gesture while they are there, and a
    // drag under way (the editor closing under the mouse) ends where it stands.
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::land);
    ParamSlider::finishDragsIn (*this);
}

void InstrumentKnob::setValue (double value)
{
    // The synchronous notification runs onValueChange before this returns, so the parameter
    // already holds the new value when the caller goes on.
    knob.setValue (value, juce::sendNotificationSync);
}

void InstrumentKnob::sync()
{
    if (followingWheel)
        return; // the followed value is set by followModWheel
    const auto v = (double) binding.parameter->getCurrentValue();

    // The tolerance scales with the range: over 0 to 100 a difference up to 0.0001 is ignored, so
    // float rounding does not cause a repaint on every call.
    if (! dragging && std::abs (knob.getValue() - v) > (knob.getMaximum() - knob.getMinimum()) * 1e-6)
    {
        syncing = true;
        knob.setValue (v, juce::dontSendNotification);
        syncing = false;
        repaint();
    }
}

void InstrumentKnob::followModWheel (bool follows, double value)
{
    // Nothing to do when the mode is unchanged and, while following, the knob already shows this
    // value within sync's tolerance.
    if (follows == followingWheel && (! follows || std::abs (knob.getValue() - value) <= (knob.getMaximum() - knob.getMinimum()) * 1e-6))
        return;
    // Stored before the sync below, which returns at once while this flag is set and would leave
    // the wheel's last value on the knob.
    followingWheel = follows;
    if (follows && ! dragging)
    {
        syncing = true;
        knob.setValue (value, juce::dontSendNotification);
        syncing = false;
    }
    else if (! follows)
        sync();
    // Needed even when the value stayed the same, because the text colour and the " CC1" suffix
    // depend on the flag.
    repaint();
}

void InstrumentKnob::setCaptionLayout (int gap, int labelH, float valueFont, int valueH)
{
    labelGap = gap;
    labelHeight = labelH;
    valueFontHeight = valueFont;
    valueHeight = valueH;
    repaint();
}

void InstrumentKnob::resized()
{
    const auto side = size + 2;
    // Centred across the width and at the top when there is room. In a shorter component the knob
    // keeps its size and is cut equally above and below: side 42 in height 30 gives y = -6.
    knob.setBounds ((getWidth() - side) / 2, (std::min (getHeight(), side) - side) / 2, side, side);
}

void InstrumentKnob::paint (juce::Graphics& g)
{
    // Both text boxes shrink to the height that is left instead of going negative. With size 40,
    // gap 6 and height 50, the label gets 4 px and the value none.
    auto box = juce::Rectangle<int> (0, size + labelGap, getWidth(), std::max (0, std::min (labelHeight, getHeight() - size - labelGap)));
    g.setColour (juce::Colour (0xff6e6e7c).brighter (0.25f));
    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.drawText (label, box, juce::Justification::centredTop, false);

    const auto valueTop = box.getBottom();
    box = { 0, valueTop, getWidth(), std::max (0, std::min (valueHeight, getHeight() - valueTop)) };
    g.setColour (juce::Colour (followingWheel ? 0xffe8b84a : 0xffe6e6ea));
    g.setFont (Theme::monoFont (valueFontHeight));
    // The text comes from the knob, not the parameter, so a followed wheel value is the one shown.
    g.drawText (binding.toText ((float) knob.getValue()) + (followingWheel ? " CC1" : ""), box,
                juce::Justification::centredTop, false);
}

//==============================================================================
void InstrumentKeyboard::Forwarder::handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity)
{
    if (behaviour.noteOn)
        behaviour.noteOn (note, velocity);
}

void InstrumentKeyboard::Forwarder::handleNoteOff (juce::MidiKeyboardState*, int, int note, float)
{
    if (behaviour.noteOff)
        behaviour.noteOff (note);
}

InstrumentKeyboard::InstrumentKeyboard (Behaviour b)
    : juce::MidiKeyboardComponent (keyState, juce::MidiKeyboardComponent::horizontalKeyboard),
      behaviour (std::move (b))
{
    // The forwarder keeps a reference to the behaviour member, so later changes to its callbacks
    // would take effect without registering again.
    keyState.addListener (&forwarder);
    setAvailableRange (behaviour.lowest, behaviour.highest);
    setScrollButtonsVisible (false);
    // Names note 60 C4, in line with the captions drawn in drawWhiteNote.
    setOctaveForMiddleC (4);
    setVelocity (behaviour.velocity, true);
    setWantsKeyboardFocus (false);
    setColour (keySeparatorLineColourId, juce::Colour (0xff1b1b1f));
    setColour (shadowColourId, juce::Colours::black.withAlpha (0.4f));
}

InstrumentKeyboard::~InstrumentKeyboard()
{
    // The forwarder is a member and dies before the key state in the base class, which must not be
    // left holding a pointer to it.
    keyState.removeListener (&forwarder);
}

void InstrumentKeyboard::playNote (int note, bool down)
{
    // Going through the key state both shows the key as down and reaches the forwarder. Releasing
    // a key that is not down sends nothing.
    if (down)
        keyState.noteOn (1, note, behaviour.playNoteVelocity);
    else
        keyState.noteOff (1, note, 0.0f);
}

bool InstrumentKeyboard::lit (int note) const
{
    return behaviour.isLit && behaviour.isLit (note);
}

bool InstrumentKeyboard::refreshLights()
{
    // One bit per note across two words: note 69 is bit 5 of word 1. The light range must
    // therefore stay within 0 to 127.
    std::uint64_t mask[2] {};
    for (int n = behaviour.lightLow; n <= behaviour.lightHigh; ++n)
        if (lit (n))
            mask[n >> 6] |= std::uint64_t (1) << (n & 63);

    if (mask[0] == litMask[0] && mask[1] == litMask[1])
        return false;

    litMask[0] = mask[0];
    litMask[1] = mask[1];
    repaint();
    return true;
}

void InstrumentKeyboard::resized()
{
    // Set before the base class lays out the keys with it. whiteKeys must not be zero and should
    // match the note range: 21 to 108 has 52 white keys, so a width of 1040 gives 20 px each.
    setKeyWidth ((float) getWidth() / (float) behaviour.whiteKeys);
    juce::MidiKeyboardComponent::resized();
}

void InstrumentKeyboard::drawWhiteNote (int n, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                        juce::Colour, juce::Colour)
{
    // A key lights both while pressed here and while the instrument reports its note.
    const bool on = isDown || lit (n);
    const juce::Rectangle<float> key (area.getX() + 0.5f, area.getY(), std::max (area.getWidth() - 1.0f, 0.0f), area.getHeight());
    // Starts 4 px above the key, so the rounded top corners fall outside it and only the bottom
    // ones show.
    const auto body = key.withTop (key.getY() - 4.0f);

    const auto top = on ? juce::Colour (0xfff3cf78) : juce::Colour (0xffe8e6e1);
    const auto bottom = on ? juce::Colour (0xffe8b84a).darker (0.2f) : juce::Colour (0xffbdbab4);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, body.getY(), bottom, 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle (body, 3.0f);

    if (isOver && ! on)
    {
        g.setColour (juce::Colour (0xffe8b84a).withAlpha (0.18f));
        g.fillRect (key);
    }

    g.setColour (juce::Colour (0xff1b1b1f));
    // Fills the 1 px gap between neighbours, as each key is inset by half a pixel on both sides.
    g.fillRect (juce::Rectangle<float> (area.getRight() - 0.5f, area.getY(), 1.0f, area.getHeight()));

    // Only the Cs are captioned, with middle C in its own colour: note 60 gives 60 / 12 - 1, so
    // "C4".
    if (n % 12 == 0)
    {
        g.setFont (Theme::font (9.0f));
        g.setColour (n == 60 ? juce::Colour (0xffc9a24a).darker (0.3f) : juce::Colour (0xff6a6860));
        const auto h = std::min (area.getHeight(), 14.0f);
        g.drawText ("C" + juce::String (n / 12 - 1), area.withTop (area.getBottom() - h), juce::Justification::centred, false);
    }
}

void InstrumentKeyboard::drawBlackNote (int n, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                        juce::Colour)
{
    const bool on = isDown || lit (n);
    // Extends 3 px above the area to hide the rounded top corners, as for the white keys.
    const juce::Rectangle<float> key (area.getX() + 1.0f, area.getY() - 3.0f, std::max (area.getWidth() - 2.0f, 0.0f),
                                      area.getHeight() + 3.0f);
    const auto top = on ? juce::Colour (0xffe8b84a) : juce::Colour (0xff2a2a30);
    const auto bottom = on ? juce::Colour (0xffe8b84a).darker (0.5f) : juce::Colour (0xff0b0b0d);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, key.getY(), bottom, 0.0f, key.getBottom(), false));
    g.fillRoundedRectangle (key, 2.5f);

    if (isOver && ! on)
    {
        g.setColour (juce::Colour (0xffe8b84a).withAlpha (0.25f));
        g.fillRoundedRectangle (juce::Rectangle<float> (area.getX() + 1.0f, area.getY(), area.getWidth() - 2.0f, area.getHeight()), 2.5f);
    }
}

void InstrumentKeyboard::drawKeyLabel (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text,
                                       juce::Colour colour, float fontHeight)
{
    if (text.isEmpty() || box.getHeight() <= 8.0f || box.getWidth() <= 0.0f)
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    const auto centre = box.getCentre();
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    // Width and height are swapped because the rectangle is turned about its centre: a 20 by 60
    // box gives 52 by 20. The turn brings its right end to the top, so right-justified text ends 4
    // px below the box's top.
    const auto turned = juce::Rectangle<float> (box.getHeight() - 8.0f, box.getWidth()).withCentre (centre);
    g.setColour (colour);
    g.setFont (Theme::font (fontHeight, true).withExtraKerningFactor (0.05f));
    g.drawText (text, turned, juce::Justification::centredRight, true);
}

//==============================================================================
namespace
{
const juce::Colour chipAccent { 0xffe8b84a }, chipText { 0xffe6e6ea }, chipDimText { 0xffa2a2ac },
                   chipMutedText { 0xff6e6e7c }, chipWarmDark { 0xff2a2416 };
} // namespace

InstrumentChip::InstrumentChip (const juce::String& text, int pad) : juce::Button (text), padding (pad)
{
    setClickingTogglesState (false);
}

int InstrumentChip::getIdealWidth() const
{
    // Measured in the unselected font whatever the state, so a chip keeps its width when its
    // choice changes.
    return (int) std::ceil (Theme::font (12.0f).getStringWidthFloat (getButtonText())) + padding;
}

void InstrumentChip::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool selected = getToggleState(), on = selected || down;
    const auto box = getLocalBounds().toFloat().withTrimmedLeft (0.5f).withTrimmedTop (0.5f);
    // Together with the trims above, this insets the face by half a pixel on all four sides; the
    // clamps keep a tiny chip from getting a negative size.
    Theme::fillToggleButton (g, box.withSize (std::max (0.0f, box.getWidth() - 0.5f), std::max (0.0f, box.getHeight() - 0.5f)),
                             7.0f, on, chipWarmDark);
    g.setFont (Theme::font (12.0f, selected));
    // Disabled wins over selected or pressed, which wins over the mouse being over the chip.
    g.setColour (! isEnabled() ? chipMutedText.withAlpha (0.6f) : on ? chipAccent : highlighted ? chipText : chipDimText);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
void InstrumentMeter::follow (float left, float right) noexcept
{
    const float peaks[2] { left, right };
    // The fall is per call, about 1.4 dB each, so its speed depends on the caller's timer: 1.0
    // goes to 0.85, then 0.7225 in silence.
    for (int i = 0; i < 2; ++i)
        levels[i] = peaks[i] > levels[i] ? peaks[i] : levels[i] * 0.85f;
}

void InstrumentMeter::paint (juce::Graphics& g, juce::Rectangle<float> m) const
{
    // Two equal bars with 3 px between them: a width of 13 gives 5 px each.
    const auto barWidth = (m.getWidth() - 3.0f) / 2.0f;

    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> bar (m.getX() + (float) i * (barWidth + 3.0f), m.getY(), barWidth, m.getHeight());
        Theme::fillMeterBackground (g, bar);
        const auto level = levels[i];
        // Silence is handled apart because the logarithm of zero is minus infinity; quieter levels
        // are held at -60 dB, which keeps the fraction from going negative.
        const auto dB = level > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (level)) : -60.0f;
        // The scale spans 66 dB, so -27 dB fills half the bar, and anything above +6 dB stays at
        // full height.
        const auto fraction = std::min (1.0f, (dB + 60.0f) / 66.0f);
        if (fraction > 0.002f)
            Theme::fillMeterBar (g, bar, bar.getBottom() - fraction * bar.getHeight(), bar.getBottom(), chipAccent.darker (0.6f),
                                 dB > 0.0f ? juce::Colour (0xffe0594b) : juce::Colour (0xfff3cf78), 1.0f, false,
                                 bar.getBottom(), bar.getY());
    }
}
