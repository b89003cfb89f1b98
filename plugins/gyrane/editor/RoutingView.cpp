/*
 * Draws a level bar, a number and a speaker name for each of the first eight output channels. The
 * routing is read afresh from the processor by each method that needs it, while the levels are
 * written from outside into the public array. The processor's table runs from slot to channel, so
 * slotsByChannel turns it round before anything is drawn or named.
 */
#include "plugins/gyrane/editor/RoutingView.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/gyrane/GyraneProcessor.h"

namespace
{
using namespace gyrane;
const juce::Colour viewFill (0xff0d0d0f);

/** For each output channel, the slot it carries (-1 for none). */
std::array<int, 16> slotsByChannel (const GyraneProcessor::RoutingTable& table)
{
    std::array<int, 16> slots;
    slots.fill (-1);
    for (int s = 0; s < numSlots; ++s)
    {
        const int c = table.channel[(size_t) s];
        if (c >= 0 && c < 16)
            slots[(size_t) c] = s;
    }
    return slots;
}

GyraneProcessor::RoutingTable currentTable (GyraneProcessor& p)
{
    return p.copyRoutingTable();
}
} // namespace

RoutingView::RoutingView (GyraneProcessor& p) : processor (p) {}

// At least one column is reported even for zero outputs; paint uses the same limits, which keeps
// its division by the column count valid.
int RoutingView::columnCount() const { return juce::jlimit (1, 8, currentTable (processor).outputCount); }

juce::String RoutingView::overflowNote() const
{
    const int n = currentTable (processor).outputCount;
    return n > 8 ? "first 8 of " + juce::String (n) : juce::String();
}

juce::StringArray RoutingView::channelNames() const
{
    const auto table = currentTable (processor);
    const auto slots = slotsByChannel (table);
    juce::StringArray names;
    for (int i = 0; i < juce::jlimit (1, 8, table.outputCount); ++i)
        names.add (slots[(size_t) i] >= 0 ? slotName (slots[(size_t) i]) : "-");
    return names;
}

void RoutingView::paint (juce::Graphics& g)
{
    using namespace tolva;
    const float x0 = 0.0f, y0 = 0.0f, W = (float) getWidth(), H = (float) getHeight();
    drawTrack (g, { x0, y0, W, H }, 10.0f, viewFill);

    const auto table = currentTable (processor);
    const auto slots = slotsByChannel (table);

    g.setColour (palette::mutedText);
    g.setFont (getFont (10.0f, true, 0.18f));
    g.drawText ("OUTPUTS", juce::Rectangle<float> (x0 + 14.0f, y0 + 9.0f, 120.0f, 12.0f), juce::Justification::centredLeft, false);

    const int columns = juce::jlimit (1, 8, table.outputCount);
    if (table.outputCount > 8)
    {
        g.setFont (getFont (9.5f));
        g.drawText ("first 8 of " + juce::String (table.outputCount), juce::Rectangle<float> (x0 + W - 120.0f, y0 + 9.0f, 106.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // Each column is b wide and its bar takes the middle 40 percent. At a width of 320 with 8
    // columns, b is 36.5 and a bar 14.6.
    const float b = std::max (W - 28.0f, 0.0f) / (float) columns;
    // The 62 pixels held back are 30 above the bars for the title and 32 below for the number and
    // the name.
    const float h = std::max (H - 62.0f, 0.0f), top = y0 + 30.0f, bottom = top + h;
    for (int i = 0; i < columns; ++i)
    {
        const juce::Rectangle<float> bar (x0 + 14.0f + (float) i * b + 0.3f * b, top, 0.4f * b, h);
        drawTrack (g, bar, 2.0f, palette::darkWell);

        const float level = levels[(size_t) i];
        // Silence is handled apart because the logarithm of zero is minus infinity. The bar shows
        // -60 to 0 dB: a level of 0.5 is about -6 dB and fills 0.9 of the height.
        const float db = level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
        const float f = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
        if (f > 0.0f)
        {
            // The warning colour starts above -1 dB, a linear level of about 0.89, so it shows
            // before full scale is reached.
            g.setColour (db > -1.0f ? palette::warning : palette::accent);
            g.fillRoundedRectangle (bar.withTop (bottom - f * h), 2.0f);
        }

        const float mid = bar.getCentreX();
        g.setColour (palette::mutedText);
        g.setFont (getFont (9.0f));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (mid - 14.0f, bottom + 4.0f, 28.0f, 11.0f), juce::Justification::centred, false);

        const int slot = slots[(size_t) i];
        g.setColour (slot >= 0 ? palette::brightText : palette::dim);
        g.setFont (getFont (9.5f, slot >= 0));
        g.drawText (slot >= 0 ? slotName (slot) : "-", juce::Rectangle<float> (mid - 16.0f, bottom + 16.0f, 32.0f, 12.0f),
                    juce::Justification::centred, false);
    }
}
