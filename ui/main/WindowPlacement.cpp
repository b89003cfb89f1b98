#include "ui/main/WindowPlacement.h"

#include "ui/kit/Anim.h"

#include <cmath>

namespace WindowPlacement
{
juce::Rectangle<int> fixedSizeBounds (juce::Rectangle<int> saved, int w, int h, juce::Rectangle<int> a)
{
    const auto x = juce::jlimit (a.getX(), a.getX() + juce::jmax (0, a.getWidth() - w), saved.getX());
    const auto y = juce::jlimit (a.getY(), a.getY() + juce::jmax (0, a.getHeight() - h), saved.getY());
    return { x, y, juce::jmin (w, a.getWidth()), juce::jmin (h, a.getHeight()) };
}

bool appearStep (juce::ResizableWindow& window, juce::Component* content, double elapsedMs)
{
    const auto t = juce::jlimit (0.0, 1.0, elapsedMs / 130.0);
    const auto e = (float) (1.0 - std::pow (1.0 - t, 3.0));
    window.setAlpha (t >= 1.0 ? 1.0f : 0.15f + 0.85f * e);
    if (content != nullptr)
    {
        const auto centre = content->getLocalBounds().toFloat().getCentre();
        content->setTransform (t >= 1.0 ? juce::AffineTransform()
                                        : juce::AffineTransform::scale (0.97f + 0.03f * e, 0.97f + 0.03f * e,
                                                                        centre.x, centre.y));
    }
    return t < 1.0;
}

void appear (juce::ResizableWindow& window)
{
    if (! Anim::motionAllowed() || ! window.isOnDesktop())
        return;

    window.setAlpha (0.0f);
    const auto start = Anim::nowMs();
    juce::Component::SafePointer<juce::ResizableWindow> w (&window);
    juce::Component::SafePointer<juce::Component> content (window.getContentComponent());
    auto step = [w, content, start]
    {
        if (auto* theWindow = w.getComponent())
            return appearStep (*theWindow, content.getComponent(), Anim::nowMs() - start);
        return false;
    };
    if (step())
        Anim::openWindow (window, step);
}
} // namespace WindowPlacement
