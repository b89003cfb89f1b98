/*
 * Draws two controls, a row of segments and a switch, whose highlight glides to a new state. Both
 * notice the change while painting: paint compares the state with the glide's target and, if they
 * differ, starts a glide on the shared ticker, which repaints until it settles. The first paint
 * jumps straight to the state, as does a paint when motion is off.
 */
#include "ui/settings/SettingsControls.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
const juce::Colour well { 0xff070708 };

// Starts a glide of `glide` towards its target on the shared clock, once.
void startGlide (juce::Component& c, Anim::Smoothed& glide, bool& animating, float tauMs)
{
    // A glide already running reads the target by reference, so it follows a new one without a
    // second callback.
    if (animating)
        return;
    animating = true;
    juce::Component::SafePointer<juce::Component> safe (&c);
    Anim::Ticker::instance().add (&c, [safe, &glide, &animating, tauMs]
    {
        // The glide and the flag are members of the component, so this check has to come before
        // they are touched.
        if (safe == nullptr)
            return false;
        const bool moving = glide.step (tauMs);
        safe->repaint();
        animating = moving;
        return moving;
    });
}
} // namespace

//==============================================================================
void Segmented::setItems (const juce::StringArray& newItems, int newSelected)
{
    items = newItems;
    selected = newSelected;
    repaint();
}

void Segmented::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    Theme::fillGlossy (g, area, 9.0f, well);
    const int n = items.size();
    if (n == 0)
        return;

    // At a width of 306 with three items a segment is 100 wide, and a glide halfway from 0 to 1
    // draws the highlight at x 53.
    const float c = (area.getWidth() - 6.0f) / (float) n;
    const bool inside = selected >= 0 && selected < n;
    if (! painted || ! Anim::motionAllowed() || ! inside)
    {
        glide.current = glide.target = (float) selected;
        glide.lastStepMs = 0.0;
    }
    else if ((float) selected != glide.target)
    {
        glide.target = (float) selected;
        startGlide (*this, glide, animating, 130.0f);
    }
    painted = true;

    const float h = area.getHeight();
    if (inside)
    {
        g.setColour (Theme::accent);
        g.fillRoundedRectangle (3.0f + glide.current * c, 3.0f, c, h - 6.0f, 6.0f);
    }
    for (int i = 0; i < n; ++i)
    {
        const bool on = i == selected;
        g.setFont (Theme::font (12.0f, on));
        g.setColour (on ? Theme::bg : Theme::textDim);
        g.drawText (items[i], juce::Rectangle<float> (3.0f + (float) i * c, 3.0f, c, h - 6.0f),
                    juce::Justification::centred, true);
    }
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    const int n = items.size();
    if (n == 0)
        return;
    const float c = ((float) getWidth() - 6.0f) / (float) n;
    // At that width x 210 gives 2; x 305 gives 3, which is limited to the last item, 2.
    const int i = juce::jlimit (0, n - 1, c > 0.0f ? (int) ((e.position.x - 3.0f) / c) : 0);
    if (i == selected)
        return;
    // Set before onChange, so the handler finds the new selection in place.
    selected = i;
    repaint();
    if (onChange != nullptr)
        onChange (i);
}

//==============================================================================
Switch::Switch() : juce::Button ({})
{
    // The state flips before onClick runs, so handlers can read the new one.
    setClickingTogglesState (true);
}

void Switch::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const float on = getToggleState() ? 1.0f : 0.0f;
    if (! painted || ! Anim::motionAllowed())
    {
        glide.current = glide.target = on;
        glide.lastStepMs = 0.0;
    }
    else if (on != glide.target)
    {
        glide.target = on;
        startGlide (*this, glide, animating, 110.0f);
    }
    painted = true;

    const float w = (float) getWidth(), h = (float) getHeight();
    const float e = juce::jlimit (0.0f, 1.0f, glide.current);
    auto trackColour = Theme::outline.interpolatedWith (Theme::accent, e);
    if (isMouseOver)
        trackColour = trackColour.brighter (0.08f);
    g.setColour (trackColour);
    g.fillRoundedRectangle (w - 32.0f, (h - 18.0f) / 2.0f, 32.0f, 18.0f, 9.0f);

    g.setColour (Theme::textDim.interpolatedWith (Theme::bg, e));
    // In a switch 40 wide the knob moves from x 10 to 24, staying 2 pixels inside the track at
    // both ends.
    g.fillEllipse (w - 30.0f + 14.0f * e, (h - 18.0f) / 2.0f + 2.0f, 14.0f, 14.0f);
}
