#pragma once

// Looking at what a painter drew: counting pixels of a colour, and drawing a
// rotary slider with a look-and-feel into an image of its own.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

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

/** The relative luminance of an opaque colour (sRGB, as contrast is measured for the web). */
inline double luminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v)
    {
        const auto s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

/** The contrast ratio of two opaque colours, 1 (none) to 21 (black on white). */
inline double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

/** The pixel of `area` that stands out most from `background`: the ink of a
    text drawn there over that background. */
inline juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    auto best = background;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto p = image.getPixelAt (x, y); contrast (p, background) > contrast (best, background))
                best = p;
    return best;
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
