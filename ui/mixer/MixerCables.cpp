// The cables of the selected strip and the drop line of a strip drag. Message thread.

#include "ui/mixer/MixerComponent.h"

#include "session/Session.h"
#include "ui/kit/Anim.h"

#include <cmath>

MixerComponent::Cables::Cables (MixerComponent& o) : owner (o)
{
    // The cables cover the whole mixer and lie above the strips, so they must let clicks through
    // to them.
    setInterceptsMouseClicks (false, false);
}

juce::Point<float> MixerComponent::jackPoint (int insert) const
{
    // The point where cables meet a strip, in the mixer's own coordinates. A strip that does not
    // exist or has no parent gives the origin.
    auto* s = getStrip (insert);
    if (s == nullptr || s->getParentComponent() == nullptr)
        return {};
    const auto b = s->getBounds();
    juce::Point<float> p;
    const bool inContent = s->getParentComponent() == &content;
    // An upper-row strip has another strip below it, so its jack moves to the gap on its right,
    // under both rows. With rows 300 high, foldedRowsHeight is 604: an upper strip ends at 300 and
    // gets y 606, while a lower one ends at 604 and reaches the same 606 from its own centre.
    if (folded && inContent && b.getBottom() < foldedRowsHeight - 1)
        p = { (float) b.getRight() + 2.0f, (float) foldedRowsHeight + 2.0f };
    else
        p = { (float) b.getX() + (float) b.getWidth() / 2.0f, (float) b.getBottom() + 2.0f };
    p = getLocalPoint (s->getParentComponent(), p);
    if (inContent)
    {
        // A strip scrolled out of view gets its jack at the edge of the view, so the cable still
        // shows which way it lies.
        const auto view = scrollingView.getBounds().toFloat();
        p.x = juce::jlimit (view.getX(), view.getRight(), p.x);
    }
    return p;
}

juce::Path MixerComponent::foldHookPath (int insert) const
{
    // The line from an upper-row strip down the gap to its jack. The path stays empty when the
    // strip needs none: not folded, in the lower row, or outside the scrolling row.
    juce::Path path;
    auto* s = getStrip (insert);
    if (s == nullptr || ! folded || s->getParentComponent() != &content || s->getBottom() >= foldedRowsHeight - 1)
        return path;
    const auto b = s->getBounds();
    const auto start = getLocalPoint (&content, juce::Point<float> ((float) b.getRight() - 10.0f, (float) b.getBottom() - 12.0f));
    const float corner = getLocalPoint (&content, juce::Point<float> ((float) b.getRight() + 2.0f, 0.0f)).x;
    const auto jack = jackPoint (insert);
    // jackPoint moves x when the strip is scrolled out of view. The two then differ, and a hook
    // would run slanted to the edge, so none is drawn.
    if (std::abs (corner - jack.x) > 0.5f)
        return path;
    path.startNewSubPath (start);
    path.lineTo (corner - 2.0f, start.y);
    path.quadraticTo (corner, start.y, corner, start.y + 2.0f);
    path.lineTo (jack);
    return path;
}

float MixerComponent::Cables::cableProgress (const juce::String& key)
{
    // Noted before the early return, so that pruneCables also knows of cables drawn without
    // motion.
    drawn.insert (key);
    if (! Anim::motionAllowed())
        return 1.0f;
    const double now = Anim::nowMs();
    auto found = born.find (key);
    if (found == born.end())
    {
        found = born.emplace (key, now).first;
        if (! animating)
        {
            animating = true;
            // One ticker entry serves all cables and runs until the youngest is 260 ms old. That
            // is longer than the 240 ms of growth below, which leaves time for a repaint with the
            // cable complete.
            Anim::Ticker::instance().add (this, [this]
            {
                repaint();
                const double t = Anim::nowMs();
                for (auto& [k, birth] : born)
                    if (t - birth < 260.0)
                        return true;
                animating = false;
                return false;
            });
        }
    }
    const double x = juce::jlimit (0.0, 1.0, (now - found->second) / 240.0);
    return (float) (1.0 - std::pow (1.0 - x, 3.0));
}

void MixerComponent::Cables::drawCable (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Colour colour,
                                        float width, const juce::String& key)
{
    const float p = cableProgress (key);
    // The sag grows with the horizontal distance and stops at 62 px: ends 200 px apart give 12 +
    // 18 = 30.
    const float sag = juce::jmin (std::abs (b.x - a.x) * 0.06f + 18.0f, 62.0f);
    juce::Path path;
    path.startNewSubPath (a);
    path.cubicTo (a.x, a.y + sag, b.x, b.y + sag, b.x, b.y);
    const juce::PathStrokeType stroke (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    if (p >= 1.0f)
    {
        g.setColour (colour);
        g.strokePath (path, stroke);
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (b));
        return;
    }
    // While it grows, the cable is the first part of the full curve, drawn as 32 straight pieces,
    // so the finished shape does not shift as it lengthens.
    const float length = path.getLength (juce::AffineTransform(), 0.6f) * p;
    juce::Path partial;
    partial.startNewSubPath (a);
    for (int k = 1; k <= 32; ++k)
        partial.lineTo (path.getPointAlongPath (length * (float) k / 32.0f, juce::AffineTransform(), 0.6f));
    g.setColour (colour.withMultipliedAlpha (0.35f + 0.65f * p));
    g.strokePath (partial, stroke);
    g.setColour (juce::Colour (0xfff3cf78).withAlpha ((1.0f - p) * 0.6f));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (path.getPointAlongPath (length, juce::AffineTransform(), 0.6f)));
}

void MixerComponent::Cables::drawFoldHook (juce::Graphics& g, int insert, juce::Colour colour, float width)
{
    auto hook = owner.foldHookPath (insert);
    if (hook.isEmpty())
        return;
    g.setColour (colour);
    g.strokePath (hook, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MixerComponent::Cables::pruneCables()
{
    // Forgets cables that this paint did not draw, so one that returns later grows again. It must
    // run after the drawing, which fills the set.
    for (auto it = born.begin(); it != born.end();)
        it = drawn.count (it->first) > 0 ? std::next (it) : born.erase (it);
}

void MixerComponent::Cables::paint (juce::Graphics& g)
{
    const int s = owner.getSelectedStrip();
    // The keys name only the target, not the strip a cable starts from. Without this reset, a
    // cable from a newly selected strip to the same target would count as already grown.
    if (s != lastSelected)
    {
        born.clear();
        lastSelected = s;
    }
    drawn.clear();

    const juce::Colour out (0xffe8b84a), send = juce::Colour (0xffc9a24a).withAlpha (0.85f);
    if (s > 0)
    {
        const int d = owner.session.getMixer().getInsertDestination (s);
        // Destination 0 is the Master and gets a cable like any other; -1 means there is none to
        // draw.
        if (d != -1)
        {
            drawFoldHook (g, s, out, 1.6f);
            drawFoldHook (g, d, out, 1.6f);
            drawCable (g, owner.jackPoint (s), owner.jackPoint (d), out, 1.6f, "out" + juce::String (d));
        }
    }
    if (s >= 0)
    {
        const auto& knobs = owner.getSendKnobs();
        const auto& targets = owner.getSendTargets();
        for (size_t i = 0; i < knobs.size() && i < targets.size(); ++i)
        {
            // A knob that was not placed beside a strip has no position to start a cable from.
            if (knobs[i]->getParentComponent() == nullptr)
                continue;
            const auto b = knobs[i]->getBounds();
            const auto start = getLocalPoint (knobs[i]->getParentComponent(), juce::Point<float> ((float) b.getCentreX(), (float) b.getBottom()));
            drawFoldHook (g, targets[i], send, 1.1f);
            drawCable (g, start, owner.jackPoint (targets[i]), send, 1.1f, "send" + juce::String (targets[i]));
        }
    }
    pruneCables();
}

void MixerComponent::DropLine::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xffe8b84a).withAlpha (0.25f));
    g.fillRoundedRectangle (b, 3.0f);
    g.setColour (juce::Colour (0xffe8b84a));
    // The bounds are 6 px wide as findDropPosition gives them: a 2 px line in the middle of a
    // faint band.
    g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, b.getHeight()).withCentre (b.getCentre()), 1.0f);
}
