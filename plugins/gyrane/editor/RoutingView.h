#pragma once

// Which speaker feeds each output channel of the track, with a level bar per
// channel (the first eight when there are more). Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class GyraneProcessor;

class RoutingView : public juce::Component
{
public:
    explicit RoutingView (GyraneProcessor&);

    /** The displayed peak of each output channel (linear), from the editor's timer. */
    std::array<float, 16> levels {};

    /** The speaker name each output channel shows ("-" for none), for the
        channels the view has columns for. */
    juce::StringArray channelNames() const;

    /** How many columns the view draws, and the note beside its title. */
    int columnCount() const;
    juce::String overflowNote() const;

    void paint (juce::Graphics&) override;

private:
    GyraneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingView)
};
