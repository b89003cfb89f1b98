#include "session/model/VideoLink.h"

double VideoLink::speedFactor() const
{
    if (pull == 1) return 1.001;
    if (pull == 2) return 1.0 / 1.001;
    return 1.0;
}

double VideoLink::toVideoTime (double v) const     { return offset + v / speedFactor(); }
double VideoLink::fromVideoTime (double t) const   { return speedFactor() * (t - offset); }

int VideoLink::shotIndexAt (double t) const
{
    // A time within a microsecond before a cut already counts as past it, so a
    // playhead parked on a cut that was rounded on the way shows the new shot.
    int count = 0;
    for (auto c : cuts)
        if (t + 0.000001 >= c)
            ++count;
    return count;
}

juce::String VideoLink::shotName (int i) const
{
    if (juce::isPositiveAndBelow (i, shotNames.size()) && shotNames[i].isNotEmpty())
        return shotNames[i];

    return "Shot " + juce::String (i + 1).paddedLeft ('0', 2);
}

juce::String VideoLink::overlaysText() const
{
    juce::String s;
    for (auto on : overlays)
        s << (on ? "1" : "0");
    return s;
}

void VideoLink::setOverlaysFromText (const juce::String& text)
{
    for (int i = 0; i < 4; ++i)
        overlays[(size_t) i] = i < text.length() && text[i] == '1';
}
