/*
 * Builds each icon's outline afresh, from SVG path data or from shapes added in code. Icons such
 * as plus and mixer are bare lines without area, so they show only when stroked, while closed ones
 * such as play can also be filled.
 */
#include "ui/kit/Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace Icons
{
namespace
{
juce::Path fromSvg (const char* data)
{
    return juce::Drawable::parseSVGPath (data);
}
} // namespace

juce::Path folder()
{
    return fromSvg ("M1.5 3.2c0-.9.7-1.6 1.6-1.6h3.1l1.6 1.8h5.1c.9 0 1.6.7 1.6 1.6v6.3c0 .9-.7 1.6-1.6 1.6H3.1c-.9 0-1.6-.7-1.6-1.6z");
}

juce::Path swap()           { return fromSvg ("M3 5h9l-2-2M13 9H4l2 2"); }
juce::Path magnet()         { return fromSvg ("M4 3v6a5 5 0 0 0 10 0V3h-3.2v6a1.8 1.8 0 0 1-3.6 0V3zM4 6h3.2M10.8 6H14"); }
juce::Path chevronDown()    { return fromSvg ("M3 6L8 11L13 6"); }
juce::Path mixer()          { return fromSvg ("M4 2v14M9 2v14M14 2v14M2 11h4M7 6h4M12 9h4"); }
juce::Path play()           { return fromSvg ("M4 2l8 5-8 5z"); }
juce::Path plus()           { return fromSvg ("M7 1v12M1 7h12"); }
juce::Path triangleDown()   { return fromSvg ("M2 4h10l-5 7z"); }
juce::Path toStart()        { return fromSvg ("M3 2v10M12 2 5 7l7 5z"); }
juce::Path floatOut()       { return fromSvg ("M8 2h4v4M12 2 7 7M10 8v4H2V4h4"); }
juce::Path dockBack()       { return fromSvg ("M12 2 7 7M7 3v4h4M10 8v4H2V4h4"); }

juce::Path record()
{
    juce::Path p;
    p.addEllipse (1.0f, 1.0f, 10.0f, 10.0f);
    return p;
}

juce::Path stop()
{
    juce::Path p;
    p.addRoundedRectangle (1.5f, 1.5f, 9.0f, 9.0f, 1.5f);
    return p;
}

juce::Path gear()
{
    // Eight teeth, each two of the 32 points wide, around a round hole.
    juce::Path p;
    constexpr int points = 32;

    for (int i = 0; i < points; ++i)
    {
        // Points lie 11.25 degrees apart, clockwise from the top; the half step puts points 0 and
        // 1 evenly on either side of it.
        const auto angle = ((float) i - 0.5f) * juce::MathConstants<float>::twoPi / (float) points;
        // Bit 1 of i - 1 changes every two points: 1 and 2 lie on the outer radius, 3 and 4 on the
        // inner one, 5 and 6 on the outer again.
        const auto radius = ((i - 1) & 2) != 0 ? 5.4f : 7.2f;
        const juce::Point<float> pt (8.0f + radius * std::sin (angle), 8.0f - radius * std::cos (angle));

        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }

    p.closeSubPath();
    p.addEllipse (5.8f, 5.8f, 4.4f, 4.4f);
    // With the even-odd rule the circle inside the outline becomes a hole whichever way the two
    // were drawn.
    p.setUsingNonZeroWinding (false);
    return p;
}
} // namespace Icons
