/*
 * Draws an icon button and fades its hover, with the painting itself starting the fade.
 * paintButton notices that the highlight has changed, sets hoverTarget and registers stepHover
 * with the shared Ticker. Each step moves hoverAmount and asks for a repaint, which blends the
 * unlit and lit faces by that amount. The step ends by itself once the amount has reached its
 * target.
 */
#include "ui/kit/IconButton.h"

#include "ui/kit/Anim.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

IconButton::IconButton (const juce::String& name, const juce::Path& iconPath, bool isFilled)
    : juce::Button (name),
      icon (iconPath),
      filled (isFilled),
      iconColour (Theme::textDim),
      onIconColour (Theme::accent),
      backgroundColour (juce::Colours::transparentBlack),
      onBackgroundColour (Theme::accentDark)
{
}

void IconButton::mouseDown (const juce::MouseEvent& e)
{
    // Returning before the base class sees the click keeps a right click from pressing or toggling
    // the button.
    if (e.mods.isPopupMenu() && onRightClick != nullptr)
    {
        onRightClick (e);
        return;
    }

    juce::Button::mouseDown (e);
}

// Returns true to stay registered with the Ticker. From 0 towards 1, a first step of 16 ms brings
// hoverAmount to about 0.41 and another 16 ms to about 0.66.
bool IconButton::stepHover()
{
    const auto now = Anim::nowMs();
    const auto elapsed = Anim::stepElapsedMs (lastStepMs, now);
    lastStepMs = now;

    if (Anim::motionAllowed())
        hoverAmount += Anim::Smoothed::coveredFraction (elapsed, hoverEfoldMs) * (hoverTarget - hoverAmount);
    else
        hoverAmount = hoverTarget;   // motion turned off half-way: land now

    repaint();

    if (std::abs (hoverAmount - hoverTarget) > 0.0005f)
        return true;

    hoverAmount = hoverTarget;
    lastStepMs = 0.0;
    // Must be cleared whenever the step returns false: paintButton registers a new step only while
    // this is false, so a stale true would stop later fades.
    hoverStepRunning = false;
    return false;
}

void IconButton::paintFace (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool lit, bool down) const
{
    const auto on = getToggleState();
    const auto background = on ? onBackgroundColour : backgroundColour;
    const auto transparent = background.isTransparent();

    if (transparent && ! lit)
        return;

    // A bright background is painted in its own colour whether the button is on or off. A dark one
    // shows only while on, as the gradient with an accent outline; otherwise the plain button face
    // is used.
    if (! transparent && background.getPerceivedBrightness() > 0.45f)
    {
        Theme::fillColouredButton (g, r, corner, lit, down, background);
    }
    else if (! on || transparent)
    {
        Theme::fillButton (g, r, corner, lit, down);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient::vertical (background.darker (0.4f), r.getY(),
                                                           background.brighter (0.15f), r.getBottom()));
        g.fillRoundedRectangle (r, corner);
        g.setColour (Theme::accent.withAlpha (lit ? 0.7f : 0.45f));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), corner, 1.0f);
    }
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    const auto corner = juce::jmin ((float) getHeight() * 0.3f, 8.0f);
    const auto target = highlighted ? 1.0f : 0.0f;

    // A press, or motion being off, skips the fade. A step that is still registered then finds no
    // distance left and ends on its next tick.
    if (! Anim::motionAllowed() || down)
    {
        hoverAmount = hoverTarget = target;
    }
    else if (target != hoverTarget)
    {
        hoverTarget = target;

        // One step is enough, as it reads hoverTarget afresh on each tick: a pointer leaving
        // half-way just turns the running fade round.
        if (! hoverStepRunning)
        {
            hoverStepRunning = true;
            Anim::Ticker::instance().add (this, [this] { return stepHover(); });
        }
    }

    const juce::Rectangle<float> face (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f);

    if (hoverAmount >= 0.999f)
    {
        paintFace (g, face, corner, true, down);
    }
    else
    {
        paintFace (g, face, corner, false, down);

        // The lit face goes over the unlit one through a layer of opacity hoverAmount. With a
        // transparent background the unlit face draws nothing, so the lit one fades in from
        // nothing.
        if (hoverAmount > 0.001f)
        {
            g.beginTransparencyLayer (hoverAmount);
            paintFace (g, face, corner, true, down);
            g.endTransparencyLayer();
        }
    }

    const auto square = juce::Rectangle<float> (iconSize, iconSize).withCentre (getLocalBounds().toFloat().getCentre());
    auto path = icon;

    // An empty path has no size to scale from, so it is left untransformed.
    if (! path.isEmpty())
        path.applyTransform (path.getTransformToScaleToFit (square, true));

    // A disabled button keeps its shape but steps back.
    const auto colour = on ? onIconColour : iconColour.brighter (hoverAmount * 0.25f);
    g.setColour (isEnabled() ? colour : colour.withMultipliedAlpha (0.4f));

    if (filled)
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
