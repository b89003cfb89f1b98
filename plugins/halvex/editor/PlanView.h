#pragma once

// The room seen from above, the front wall at the top: the source and the
// listener are dragged to place them, the right and front edges to make the
// room wider or longer. It also shows the grid, the first-order reflection
// paths, the 5.1 speakers around the listener and a read-out while dragging.
// Message thread.

#include "plugins/halvex/HalvexProcessor.h"
#include "plugins/halvex/editor/RoomView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvex
{
class PlanView : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Handle { none = 0, source = 1, listener = 2, rightEdge = 3, frontEdge = 4 };

    explicit PlanView (HalvexProcessor&);

    /** The room on screen for an effective width and length, in metres. */
    juce::Rectangle<float> roomRect (double width, double length) const;
    /** The handle under a position (the listener wins over the source); none for a plate. */
    int handleAt (juce::Point<float>) const;
    /** The grid step in metres for an effective room size. */
    static double gridStep (double width, double length) noexcept;
    /** The read-out bubble's text while a handle is dragged (empty otherwise). */
    juce::String readOut() const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** The rings and flash it draws come from the room view (none when null). */
    void setRoomView (const RoomView* view) noexcept { roomView = view; }

    int getHovered() const noexcept { return hovered; }
    int getDragged() const noexcept { return dragged; }

private:
    juce::Array<juce::RangedAudioParameter*> parametersOf (int handle) const;
    void write (const char* id, float plainValue);

    const RoomView* roomView = nullptr;
    HalvexProcessor& processor;
    int hovered = none, dragged = none;
    juce::Rectangle<float> dragRoom;
    float pixelsPerMetre = 1.0f, sizeScale = 1.0f;
};
} // namespace halvex
