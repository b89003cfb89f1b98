/*
 * Builds mouse and wheel events and calls the handlers of a component with them, one call after
 * another on the caller's stack. No hit testing takes place, so the target must be the very
 * component whose handler is wanted, with points in its own coordinates. The Tracks and piano roll
 * helpers first ask the component where an item or note is drawn, then aim at it. Handlers have
 * run by the time a helper returns, but timers and posted work need pump afterwards.
 */
#include "selftest/feature/UiDriving.h"
#include "selftest/feature/CheckPictures.h"

#include "session/Session.h"
#include "session/ops/SessionTempo.h"
#include "ui/editors/PianoRoll.h"
#include "ui/timeline/TracksPanel.h"

namespace FeatureTests
{
juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position, int modifiers, float force,
                                 juce::Point<float> downPosition, int clickCount, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // The target is both the event's component and its original one, so no coordinates are
    // converted. Event time and down time are the same, so a press has zero length to a handler
    // that asks. The dragged flag is taken from the caller, not worked out from the distance
    // between the points.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (modifiers),
                             force, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, downPosition, now, clickCount, dragged);
}

juce::Point<float> unpackPoint (juce::int64 packed)
{
    // Going through unsigned types keeps each half's sign and stops one spilling into the other:
    // 0x00000005FFFFFFF6 gives x = -10 and y = 5.
    const auto x = (juce::int32) (juce::uint32) ((juce::uint64) packed & 0xffffffffu);
    const auto y = (juce::int32) (juce::uint32) ((juce::uint64) packed >> 32);
    return { (float) x, (float) y };
}

void pump (int milliseconds)
{
    // Blocks the caller for about this long in real time while messages are handled, so handlers
    // and timers can change the session or the components before it returns.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void clickAt (juce::Component& target, juce::Point<float> p, int modifiers)
{
    // The flags are combined by OR, so a caller that already passes leftButton changes nothing:
    // ctrl gives 2 | 16 = 18.
    const int m = modifiers | leftButton;
    target.mouseDown (makeMouseEvent (target, p, m, 1.0f, p, 1, false));
    target.mouseUp (makeMouseEvent (target, p, m, 1.0f, p, 1, false));
}

void clickRectCentre (juce::Component& target, juce::Rectangle<int> r, int modifiers)
{
    // Halved as integers before the cast, so the point lies on a whole pixel: x 10 with width 5
    // gives 12, not 12.5.
    const juce::Point<float> p ((float) (r.getX() + r.getWidth() / 2), (float) (r.getY() + r.getHeight() / 2));
    const int m = modifiers | leftButton;
    target.mouseDown (makeMouseEvent (target, p, m, 0.0f, p, 1, false));
    target.mouseUp (makeMouseEvent (target, p, m, 0.0f, p, 1, false));
}

void clickWithCtrl (juce::Component& target, float x, float y, bool withCtrl)
{
    const juce::Point<float> p (x, y);
    const int m = leftButton | (withCtrl ? ctrl : 0);
    target.mouseDown (makeMouseEvent (target, p, m, 0.0f, p, 1, false));
    target.mouseUp (makeMouseEvent (target, p, m, 0.0f, p, 1, false));
}

void mouseAction (juce::Component& target, juce::Point<float> p, int modifiers, int kind, juce::Point<float> down, int clickCount)
{
    // The left button is not added here, so the caller's modifiers must name the button. To build
    // one drag from several calls, pass the same down point each time; distances from the press
    // are measured from it.
    const auto e = makeMouseEvent (target, p, modifiers, 0.0f, down, clickCount, kind != 0);
    if (kind == 0)
        target.mouseDown (e);
    else if (kind == 1)
        target.mouseDrag (e);
    else
        target.mouseUp (e);
}

void downOrUp (juce::Component& target, juce::Point<float> p, int modifiers, bool release)
{
    // A release names its own point as the down point, so the handler sees no distance from an
    // earlier press elsewhere.
    const auto e = makeMouseEvent (target, p, modifiers, 1.0f, p, 1, false);
    if (release)
        target.mouseUp (e);
    else
        target.mouseDown (e);
}

void dragInQuarters (juce::Component& target, juce::Point<float> start, float distance, int modifiers)
{
    target.mouseDown (makeMouseEvent (target, start, modifiers, 1.0f, start, 1, false));
    for (int i = 1; i <= 4; ++i)
    {
        // From x = 50 over a distance of 100 the drags land at 75, 100, 125 and 150, and the
        // release is at 150 too. The down point stays at the start throughout, so a handler
        // working from the offset gets the whole move each time.
        const juce::Point<float> p (start.x + (float) i * distance * 0.25f, start.y);
        target.mouseDrag (makeMouseEvent (target, p, modifiers, 1.0f, start, 1, true));
    }
    const juce::Point<float> end (start.x + distance, start.y);
    target.mouseUp (makeMouseEvent (target, end, modifiers, 1.0f, start, 1, true));
}

void dragFirstItem (TracksPanel& panel, float scale, float fraction, float distance)
{
    const auto& items = panel.getSession().getModel().audioItems;
    // Both points are worked out before the first event, so handlers may change the item list
    // during the gesture. With no items the rectangle is empty and the gesture starts at (0, 0).
    const auto r = items.empty() ? juce::Rectangle<float>() : panel.getAudioItemBounds (items.front());
    const juce::Point<float> grab (r.getX() + r.getWidth() * fraction, r.getY() + r.getHeight() / 2.0f);
    const juce::Point<float> to (grab.x + distance * scale, grab.y);
    panel.mouseDown (makeMouseEvent (panel, grab, leftButton, 1.0f, grab, 1, false));
    panel.mouseDrag (makeMouseEvent (panel, to, leftButton, 1.0f, grab, 1, true));
    panel.mouseUp (makeMouseEvent (panel, to, leftButton, 1.0f, grab, 1, true));
}

void dragItemToTime (TracksPanel& panel, int index, double seconds, bool edge)
{
    auto& session = panel.getSession();
    const auto& items = session.getModel().audioItems;
    if (! juce::isPositiveAndBelow (index, (int) items.size()))
        return;
    // Copied, not referenced, so the values stay good whatever the session does to its list later.
    const auto item = items[(size_t) index];
    const auto r = panel.getAudioItemBounds (item);
    // An edge grab lands 2 pixels inside the right end. A move grab lands in the middle of a short
    // item but at most 40 pixels in: width 60 gives 30, width 200 gives 40.
    const juce::Point<float> grab (edge ? r.getX() + r.getWidth() - 2.0f : r.getX() + std::min (r.getWidth() / 2.0f, 40.0f),
                                   r.getY() + r.getHeight() / 2.0f + 8.0f);
    const double reference = edge ? item.start + item.length : item.start;
    // Taken as a difference of two positions, so the view's scroll offset cancels out.
    const double pixelsPerBeat = panel.beatToX (1.0) - panel.beatToX (0.0);
    auto& tempo = session.getTempo();
    // The timeline is spaced in beats, so both times go through the tempo before scaling. At a
    // steady 120 beats a minute and 40 pixels a beat, moving from 1 s to 3 s is 4 beats, or 160
    // pixels.
    const auto delta = (float) ((tempo.timeToBeats (seconds) - tempo.timeToBeats (reference)) * pixelsPerBeat);

    panel.mouseDown (makeMouseEvent (panel, grab, leftButton, 1.0f, grab, 1, false));
    // The halfway step gives the handler an intermediate position before the final one. The
    // dragged flag stays false, so the movement shows only in the position against the down point.
    panel.mouseDrag (makeMouseEvent (panel, { grab.x + delta * 0.5f, grab.y }, leftButton, 1.0f, grab, 1, false));
    panel.mouseDrag (makeMouseEvent (panel, { grab.x + delta, grab.y }, leftButton, 1.0f, grab, 1, false));
    panel.mouseUp (makeMouseEvent (panel, { grab.x + delta, grab.y }, leftButton, 1.0f, grab, 1, false));
}

double clickPianoRollAt (PianoRoll& roll, double pixelsPerBeat, juce::Rectangle<float>& firstNoteBounds, double beat, int modifiers)
{
    const auto before = roll.getNotes().size();
    const double firstStart = before > 0 ? roll.getNotes().front().start : 0.0;
    firstNoteBounds = before > 0 ? roll.getNoteBounds (roll.getNotes().front()) : juce::Rectangle<float>();
    // The first note serves as the ruler: if it starts at beat 1 and is drawn at x = 100, then
    // beat 3 at 40 pixels a beat is x = 180. In an empty roll the click falls at beat x
    // pixelsPerBeat, y = 0.
    const juce::Point<float> p ((float) ((beat - firstStart) * pixelsPerBeat + firstNoteBounds.getX()),
                                firstNoteBounds.getY() + firstNoteBounds.getHeight() / 2.0f);
    const int m = modifiers | leftButton;
    roll.mouseDown (makeMouseEvent (roll, p, m, 1.0f, p, 1, false));
    roll.mouseUp (makeMouseEvent (roll, p, m, 1.0f, p, 1, false));
    const auto& notes = roll.getNotes();
    // A new note is recognised by the list having grown, and is taken to be the last one in it. A
    // click that selects or removes a note gives -1.
    return notes.size() > before ? notes.back().start : -1.0;
}

juce::Rectangle<float> noteBounds (const PianoRoll& roll, int index)
{
    const auto& notes = roll.getNotes();
    return juce::isPositiveAndBelow (index, (int) notes.size()) ? roll.getNoteBounds (notes[(size_t) index]) : juce::Rectangle<float>();
}

juce::Point<float> automationClipPoint (const TracksPanel& panel, int clipIndex)
{
    const auto& clips = panel.getSession().getModel().automationClips;
    if (! juce::isPositiveAndBelow (clipIndex, (int) clips.size()))
        return {};
    const auto r = panel.getAutomationClipBounds (clips[(size_t) clipIndex]);
    // For a clip at x 100, y 20 and width 50 this is (130, 24). An index outside the list gave (0,
    // 0) above.
    return { r.getX() + 0.6f * r.getWidth(), r.getY() + 4.0f };
}

void wheelAt (juce::Component& target, juce::Point<float> p, float deltaY, int modifiers)
{
    // JUCE's wheel struct has no default values, so each field is set before it is passed on.
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    target.mouseWheelMove (makeMouseEvent (target, p, modifiers, 0.0f, p, 0, false), wheel);
}

juce::Image snapshotToPng (juce::Component& component, const juce::String& name, double& milliseconds)
{
    // An image needs at least one pixel each way, so a component without a size still gives a
    // valid picture. The image starts cleared to transparent.
    juce::Image image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()), true);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    {
        // The inner scope ends the drawing context before the clock is read, so the time covers
        // all the painting but neither the making of the image nor the PNG encoding.
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
    }
    milliseconds = juce::Time::getMillisecondCounterHiRes() - began;

    const auto file = pictureFile ("zoom_" + name + ".png");
    // Without a picture file the image and its timing are still returned; just the writing is
    // skipped.
    if (file == juce::File())
        return image;
    // JUCE's output stream would append to an existing file, leaving the old picture first.
    file.deleteFile();
    juce::FileOutputStream out (file, 16384);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}
} // namespace FeatureTests
