#pragma once

// The surround field of one mixer insert: the speakers of its strip's output
// layout, each lit by the gain the strip's pan law gives it, and the source the
// user drags. It holds no pan state: it reads the insert's strip plug-in on
// every paint and writes the position through the Session. A small one sits in
// a mixer strip, a large one in the surround panner window. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Session;
class TolvaStripPlugin;

class SurroundPad : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    SurroundPad (Session&, int insert, bool inStrip);

    /** Double-click of the small pad. */
    std::function<void()> onOpen;
    /** Right-click. */
    std::function<void (const juce::MouseEvent&)> onMenu;

    juce::Rectangle<float> padArea() const;
    void placeSource (juce::Point<float>);
    /** The pixel position of a field position (x -1..1 left to right, y +1 front to -1 rear). */
    juce::Point<float> toPixel (juce::Point<float> field) const;

    /** The insert's main strip plug-in, or null. */
    TolvaStripPlugin* strip() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    Session& session;
    const int insert;
    const bool inStrip;
};
