#pragma once

// The last seconds of the limiter's work: input and output levels, the limited
// region between them (hatched), the ceiling and, in the expanded form, the
// short-term loudness and the target.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelProcessor;

class HistoryView : public juce::Component
{
public:
    explicit HistoryView (OstrelProcessor&);

    void setExpanded (bool shouldBeExpanded);

    void paint (juce::Graphics&) override;

private:
    OstrelProcessor& processor;
    bool expanded = false;
};
