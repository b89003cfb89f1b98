/*
 * Fits window bounds into a screen area and runs the opening animation. The placement functions
 * only compute and move no window; likelyFrame yields a border of the kind insideWorkArea takes as
 * its frame. appear makes the window transparent, runs appearStep once and hands the rest to the
 * animation clock, with a step that reports whether the window still moves.
 */
#include "ui/main/WindowPlacement.h"

#include "ui/kit/Anim.h"
#include "ui/kit/WindowKeeper.h"

#include <cmath>

namespace WindowPlacement
{
juce::Rectangle<int> fixedSizeBounds (juce::Rectangle<int> saved, int w, int h, juce::Rectangle<int> a)
{
    // The inner jmax keeps the upper limit from falling below the lower one: a window 1000 wide in
    // an area 800 wide at x 0 gets the range 0 to 0, so it sits at x 0 and is cut to 800.
    const auto x = juce::jlimit (a.getX(), a.getX() + juce::jmax (0, a.getWidth() - w), saved.getX());
    const auto y = juce::jlimit (a.getY(), a.getY() + juce::jmax (0, a.getHeight() - h), saved.getY());
    return { x, y, juce::jmin (w, a.getWidth()), juce::jmin (h, a.getHeight()) };
}

juce::Rectangle<int> insideWorkArea (juce::Rectangle<int> content, juce::BorderSize<int> frame,
                                     juce::Rectangle<int> area, juce::Point<int> minimum)
{
    const auto room = frame.subtractedFrom (area);
    // The minimum is applied last, so it beats the room available: 500 px of room and a minimum of
    // 600 give 600.
    content.setSize (juce::jmax (juce::jmin (content.getWidth(), room.getWidth()), minimum.x),
                     juce::jmax (juce::jmin (content.getHeight(), room.getHeight()), minimum.y));
    auto whole = frame.addedTo (content);
    // Left and up to end inside first, then right and down to start inside:
    // the start (the title bar, the window's buttons) wins when both cannot hold.
    whole.setPosition (juce::jmin (whole.getX(), area.getRight() - whole.getWidth()),
                       juce::jmin (whole.getY(), area.getBottom() - whole.getHeight()));
    whole.setPosition (juce::jmax (whole.getX(), area.getX()), juce::jmax (whole.getY(), area.getY()));
    return frame.subtractedFrom (whole);
}

juce::BorderSize<int> likelyFrame (juce::Component& window, juce::Component* mainWindow)
{
    // A window made again from its saved text (after a restart) gets the
    // frame it had then: a guess that is a few pixels off would move it.
    if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (&window))
        if (const auto frame = WindowKeeper::expectedFrame (*resizable); frame && frame->getTop() > 0)
            return *frame;
    for (auto* w : { &window, mainWindow })
        if (auto* peer = w != nullptr && w->isOnDesktop() ? w->getPeer() : nullptr)
            if (const auto frame = peer->getFrameSizeIfPresent(); frame && frame->getTop() > 0)
                return *frame;
    return { 32, 4, 4, 4 };
}

bool appearStep (juce::ResizableWindow& window, juce::Component* content, double elapsedMs)
{
    // A cubic ease-out: at 65 ms t is 0.5 and e is 0.875, so most of the change comes early.
    const auto t = juce::jlimit (0.0, 1.0, elapsedMs / 130.0);
    const auto e = (float) (1.0 - std::pow (1.0 - t, 3.0));
    window.setAlpha (t >= 1.0 ? 1.0f : 0.15f + 0.85f * e);
    if (content != nullptr)
    {
        const auto centre = content->getLocalBounds().toFloat().getCentre();
        // The last step sets the identity transform, so no scale stays on the content.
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
    // The step outlives this call. Should the window be deleted meanwhile, the pointer reads null
    // and the step returns false.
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
