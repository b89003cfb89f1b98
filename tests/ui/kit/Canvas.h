#pragma once

// An image to paint into and the few measurements the kit's tests make of it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace canvas
{
/** A w x h ARGB image, cleared to `background` (transparent by default), that
    `paint` has drawn into. */
inline juce::Image paint (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                          juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

inline juce::Colour at (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

/** Pixels whose alpha is above `minAlpha`, optionally only inside `area`. */
inline int inked (const juce::Image& image, int minAlpha = 0, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    area = area.getIntersection (image.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > minAlpha)
                ++n;
    return n;
}

/** Whether two colours are within `tolerance` in each of red, green and blue. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The columns (left to right) holding any pixel with alpha above `minAlpha`. */
inline std::vector<int> inkedColumns (const juce::Image& image, int minAlpha = 0)
{
    std::vector<int> columns;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > minAlpha)
            {
                columns.push_back (x);
                break;
            }
    return columns;
}
} // namespace canvas
