// Draws the product logo and the application icon and writes them as PNG files.
// Runs at build time, so the pictures are ours and come from this code alone.
//
//   tolva_make_art <logo.png> <icon.png>

#include <juce_graphics/juce_graphics.h>

namespace
{
const juce::Colour accent (0xffe8b84a);
const juce::Colour gold (0xffc9a24a);
const juce::Colour night (0xff0b0b0d);

// The mark: a ring broken at the top, a "T" whose stem is a waveform, and
// three short bars on each side like a level meter.
void drawMark (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto size = juce::jmin (area.getWidth(), area.getHeight());
    const auto centre = area.getCentre();
    const auto radius = size * 0.42f;
    const auto stroke = size * 0.055f;

    juce::Path ring;
    ring.addCentredArc (centre.x, centre.y, radius, radius, 0.0f,
                        juce::degreesToRadians (28.0f), juce::degreesToRadians (332.0f), true);
    g.setGradientFill (juce::ColourGradient (accent, centre.x, centre.y - radius,
                                             gold.darker (0.35f), centre.x, centre.y + radius, false));
    g.strokePath (ring, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The T's bar.
    const auto barWidth = radius * 1.05f;
    const auto barTop = centre.y - radius * 0.52f;
    g.setColour (accent);
    g.fillRoundedRectangle (centre.x - barWidth * 0.5f, barTop, barWidth, stroke * 1.1f, stroke * 0.5f);

    // The stem: one period and a half of a decaying sine.
    juce::Path stem;
    const auto stemTop = barTop + stroke * 1.1f;
    const auto stemLength = radius * 1.25f;
    for (int i = 0; i <= 64; ++i)
    {
        const auto t = (float) i / 64.0f;
        const auto x = centre.x + std::sin (t * juce::MathConstants<float>::twoPi * 1.5f) * radius * 0.16f * (1.0f - t);
        const auto y = stemTop + t * stemLength;
        if (i == 0)
            stem.startNewSubPath (x, y);
        else
            stem.lineTo (x, y);
    }
    g.strokePath (stem, juce::PathStrokeType (stroke * 0.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Meter bars either side of the stem.
    for (int side = -1; side <= 1; side += 2)
    {
        for (int i = 0; i < 3; ++i)
        {
            const auto h = radius * (0.34f - 0.09f * (float) i);
            const auto x = centre.x + (float) side * radius * (0.34f + 0.15f * (float) i) - stroke * 0.35f;
            const auto y = centre.y + radius * 0.18f - h * 0.5f;
            g.setColour (accent.withAlpha (0.9f - 0.22f * (float) i));
            g.fillRoundedRectangle (x, y, stroke * 0.7f, h, stroke * 0.35f);
        }
    }
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: tolva_make_art <logo.png> <icon.png>\n");
        return 2;
    }

    // The logo stands on the card's own background: transparent around the mark.
    juce::Image logo (juce::Image::ARGB, 512, 512, true);
    {
        juce::Graphics g (logo);
        drawMark (g, logo.getBounds().toFloat().reduced (16.0f));
    }

    // The icon carries its own dark tile, so it reads on light and dark panels.
    juce::Image icon (juce::Image::ARGB, 512, 512, true);
    {
        juce::Graphics g (icon);
        const auto tile = icon.getBounds().toFloat().reduced (24.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a160c), tile.getX(), tile.getY(),
                                                 night, tile.getX(), tile.getBottom(), false));
        g.fillRoundedRectangle (tile, 96.0f);
        g.setColour (accent.withAlpha (0.25f));
        g.drawRoundedRectangle (tile.reduced (1.5f), 96.0f, 3.0f);
        drawMark (g, tile.reduced (56.0f));
    }

    const auto ok = writePng (logo, juce::File (juce::String (argv[1])))
                 && writePng (icon, juce::File (juce::String (argv[2])));
    return ok ? 0 : 1;
}
