/*
 * Turns an impulse response into a filled outline and labels the time axis beneath it. Callers
 * choose a span with pictureSpan and pass the same span to roomPicturePath and drawTimeLabels,
 * which keeps picture and labels on one scale. timeLabelStep feeds both the label texts and their
 * positions. The functions keep no state between calls.
 */
#include "plugins/ambiro/editor/RoomPicture.h"

#include "plugins/ambiro/editor/AmLookAndFeel.h"
#include "plugins/common/KitFont.h"

#include <cmath>

namespace ambiro
{
juce::Path roomPicturePath (const std::vector<float>& samples, double rate, double seconds, juce::Rectangle<float> area,
                            int first)
{
    // The floor avoids a division by zero for silent or empty input, which then draws as a flat
    // line.
    float peak = 1e-9f;
    for (auto v : samples)
        peak = std::max (peak, std::abs (v));
    const auto centre = area.getY() + area.getHeight() / 2.0f;
    const auto half = area.getHeight() / 2.0f - 2.0f;
    auto columns = (int) area.getWidth();
    if (columns < 3)
        columns = 2;
    // Usually a fraction: 1.5 s at 48 kHz over 520 columns is about 138.5 samples per column.
    const auto perColumn = rate * seconds / columns;
    // Maps -48 dB to 0 and the peak to 1, keeping the sign. Half the peak is about -6 dB and gives
    // 42 / 48, or 0.875. The added 1e-9 keeps the logarithm of a zero sample finite.
    const auto level = [peak] (float v) {
        const auto l = std::max (0.0, (20.0 * std::log10 (std::abs (v) / peak + 1e-9) + 48.0) / 48.0);
        return (float) (v < 0.0f ? -l : l);
    };
    std::vector<float> top ((size_t) columns), bottom ((size_t) columns);
    const auto n = (long long) samples.size();
    for (int j = 0; j < columns; ++j)
    {
        // Both edges are computed from j, so rounding does not build up along the axis. b is at
        // least a + 1, so a column still reads a sample when there are fewer samples than pixels.
        const auto a = (long long) first + (long long) (j * perColumn);
        const auto b = std::max (a + 1, (long long) first + (long long) ((j + 1) * perColumn));
        // Starting from 0 keeps the centre line inside each column, and columns past the end of
        // the response stay flat.
        float hi = 0.0f, lo = 0.0f;
        for (auto i = std::max (a, 0LL); i < std::min (b, n); ++i)
        {
            hi = std::max (hi, samples[(size_t) i]);
            lo = std::min (lo, samples[(size_t) i]);
        }
        top[(size_t) j] = centre - level (hi) * half;
        bottom[(size_t) j] = centre - level (lo) * half;
    }
    juce::Path p;
    p.startNewSubPath (area.getX(), centre);
    for (int j = 0; j < columns; ++j)
        p.lineTo (area.getX() + (float) j, top[(size_t) j]);
    p.lineTo (area.getRight(), centre);
    for (int j = columns - 1; j >= 0; --j)
        p.lineTo (area.getX() + (float) j, bottom[(size_t) j]);
    p.closeSubPath();
    return p;
}

double pictureSpan (double s)
{
    // The small tolerance stops a rounding error from pushing a value that equals an entry up to
    // the next one.
    for (const double v : { 0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0 })
        if (v >= s - 1e-9)
            return v;
    return 8.0;
}

double timeLabelStep (double span)
{
    // A 1.5 s span would need 7.5 steps of 0.2, so it gets 0.25, which gives exactly six.
    for (const double step : { 0.01, 0.02, 0.025, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0 })
        if (span / step <= 6.0 + 1e-9)
            return step;
    return 2.0;
}

juce::StringArray timeLabelTexts (double span)
{
    const auto step = timeLabelStep (span);
    // The small addition stops a quotient just under a whole number from losing the last label.
    const auto count = (int) (span / step + 1e-6);
    juce::StringArray texts;
    for (int j = 0; j <= count; ++j)
    {
        const auto t = j * step;
        juce::String text;
        if (j == 0)
            text = "0";
        else if (span < 1.0)
            text = juce::String (juce::roundToInt (t * 1000.0));
        else
        {
            text = juce::String (t, 2);
            // Trims "0.50" to "0.5" and "1.00" to "1".
            while (text.endsWithChar ('0'))
                text = text.dropLastCharacters (1);
            if (text.endsWithChar ('.'))
                text = text.dropLastCharacters (1);
        }
        // The unit goes on the first label after 0 and on the last one: 0, 0.25 s, 0.5, 0.75, 1,
        // 1.25, 1.5 s.
        if (j == 1 || (j == count && j > 0))
            text << (span < 1.0 ? " ms" : " s");
        texts.add (text);
    }
    return texts;
}

void drawTimeLabels (juce::Graphics& g, juce::Rectangle<float> plot, double span)
{
    const auto step = timeLabelStep (span);
    const auto texts = timeLabelTexts (span);
    g.setColour (AmColours::textFaint);
    g.setFont (tolva::getFont (9.0f));
    const auto y = plot.getBottom() + 6.0f;
    for (int j = 0; j < texts.size(); ++j)
    {
        const auto x = plot.getX() + (float) (j * step / span) * plot.getWidth();
        // The end labels are aligned inwards so that they stay within the width of the plot.
        if (j == 0)
            g.drawText (texts[j], juce::Rectangle<float> (x, y, 60.0f, 12.0f), juce::Justification::centredLeft, false);
        else if (x > plot.getRight() - 30.0f)
            g.drawText (texts[j], juce::Rectangle<float> (x - 60.0f, y, 60.0f, 12.0f), juce::Justification::centredRight, false);
        else
            g.drawText (texts[j], juce::Rectangle<float> (x - 30.0f, y, 60.0f, 12.0f), juce::Justification::centred, false);
    }
}

juce::String sourceTag (const RoomEntry& room)
{
    // A user's room is tagged as such whatever its source says.
    if (room.isUser)
        return "Yours";
    if (room.source == "mit") return "MIT";
    if (room.source == "but") return "BUT";
    if (room.source == "arni") return "Aalto";
    if (room.source == "tolva") return "Tolva";
    return room.source;
}

juce::Font numberFont (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}
} // namespace ambiro
