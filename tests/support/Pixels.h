#pragma once

// Looking at what a painter drew: counting pixels of a colour, and drawing a
// rotary slider with a look-and-feel into an image of its own.

#include <juce_gui_basics/juce_gui_basics.h>

namespace pixels
{
/** Opaque pixels (alpha over 200) within `tolerance` of a colour in each
    channel, optionally only within a ring around the image's centre. */
inline int countNear (const juce::Image& image, juce::Colour colour, int tolerance, float innerRadius = 0.0f,
                      float outerRadius = 1.0e9f)
{
    int n = 0;
    const auto c = image.getBounds().toFloat().getCentre();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (c);
            if (d < innerRadius || d > outerRadius)
                continue;
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() > 200 && std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

/** The slider as the look-and-feel draws a rotary one, on a size x size image. */
inline juce::Image drawRotary (juce::Slider& slider, juce::LookAndFeel& lf, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    lf.drawRotarySlider (g, 0, 0, size, size, (float) slider.valueToProportionOfLength (slider.getValue()),
                         -2.3561945f, 2.3561945f, slider);
    return image;
}
} // namespace pixels
