#pragma once

// The light in the video panel's top bar that says whether the film's sound
// is on; a click switches it. Message thread.

#include "ui/panels/video/VideoPanel.h"
#include "ui/kit/ThemePainting.h"

/** The light that says whether the video's sound is on; a click switches it. */
class VideoPanel::MuteLight : public juce::Component, public juce::SettableTooltipClient
{
public:
    MuteLight() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

    void paint (juce::Graphics& g) override
    {
        Theme::drawLed (g, juce::Rectangle<float> (10.0f, 10.0f).withCentre (getLocalBounds().toFloat().getCentre()), lit);
    }

    void mouseDown (const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }

    bool lit = true;
    std::function<void()> onClick;
};

