/*
 * Picks a glyph from a file's extension and paints a small icon around it with plain vector
 * shapes. drawFileIcon fixes one size for the icon, then hands over to the folder or to the page,
 * and the page in turn calls drawGlyph for the mark inside it. The shapes are mostly fractions of
 * that size, so they shrink together in a low row, while strokes and a few corners keep a fixed
 * pixel width. Nothing is cached between calls except the list of audio extensions.
 */
#include "ui/kit/ThemeFileIcon.h"

#include "ui/kit/Theme.h"

namespace Theme
{
// Compares the name only and never opens the file. The extension comes with its dot, so the
// entries carry one too, and a file without an extension falls through to other.
FileGlyph fileGlyphFor (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    // Built once, on the first call. The lookup is case-sensitive, which is why the extension is
    // lower-cased first: "Take.WAV" becomes ".wav" and matches.
    static const juce::StringArray audio { ".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac", ".mp3",
                                           ".ogg", ".opus", ".m4a", ".caf",  ".bwf",  ".w64", ".wv" };
    if (audio.contains (extension))
        return FileGlyph::audio;
    if (extension == ".tlv")
        return FileGlyph::project;
    if (extension == ".tolvapreset" || extension == ".tolvasynth")
        return FileGlyph::preset;
    if (extension == ".mid" || extension == ".midi")
        return FileGlyph::midi;
    return FileGlyph::other;
}

namespace
{
// Paints a darker back with a tab, then a lighter front panel over it that starts 0.32 s lower, so
// the tab and a strip of the back stay visible. With s = 18 the folder is 21.24 px wide and the
// front begins 5.76 px below the top.
void drawFolder (juce::Graphics& g, float centreX, float top, float bottom, float s)
{
    const auto width = 1.18f * s;
    const auto left = centreX - width / 2.0f;
    const auto right = left + width;
    const auto l = 0.1f * s;
    const auto tabEnd = left + 0.42f * width;
    const auto shoulder = top + 0.16f * s;

    juce::Path back;
    back.startNewSubPath (left + l, top);
    back.lineTo (tabEnd - l, top);
    back.lineTo (tabEnd + 0.096f * s, shoulder);
    back.lineTo (right - l, shoulder);
    back.quadraticTo (right, shoulder, right, shoulder + l);
    back.lineTo (right, bottom - l);
    back.quadraticTo (right, bottom, right - l, bottom);
    back.lineTo (left + l, bottom);
    back.quadraticTo (left, bottom, left, bottom - l);
    back.lineTo (left, top + l);
    back.quadraticTo (left, top, left + l, top);
    back.closeSubPath();
    g.setColour (juce::Colour (0xffa9842f));
    g.fillPath (back);

    const juce::Rectangle<float> front (left, top + 0.32f * s, width, bottom - top - 0.32f * s);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff3cf78), 0.0f, front.getY(), juce::Colour (0xffd2a640),
                                             0.0f, front.getBottom(), false));
    g.fillRoundedRectangle (front, l);
    g.setColour (juce::Colour (0xfffbe3a6).withAlpha (0.8f));
    g.fillRect (juce::Rectangle<float> (left + l, front.getY(), juce::jmax (0.0f, width - 2.0f * l), 1.0f));
}

// Each case works in fractions of the box and sets its own colours before it fills. There is no
// default case, so a new FileGlyph value needs its own case here or its page stays blank.
void drawGlyph (juce::Graphics& g, FileGlyph glyph, juce::Rectangle<float> box)
{
    const auto gw = box.getWidth(), b = box.getHeight();
    switch (glyph)
    {
        case FileGlyph::audio:
        {
            // Five bars and the four gaps between them make nine equal units, so bar i starts at
            // unit 2 * i and the last one ends at the right edge.
            const auto bar = gw / 9.0f;
            const float heights[] = { 0.35f, 0.7f, 1.0f, 0.55f, 0.3f };
            g.setColour (juce::Colour (0xffc8c8d0));
            for (int i = 0; i < 5; ++i)
            {
                // The floor of 1.5 px keeps the shortest bars visible when the icon is small.
                const auto h = juce::jmax (heights[i] * b, 1.5f);
                g.fillRoundedRectangle (box.getX() + (float) (2 * i) * bar, box.getCentreY() - h / 2.0f, bar, h, bar / 2.0f);
            }
            break;
        }
        case FileGlyph::project:
        {
            // Three rows and two gaps share the height in fifths, at offsets 0, 2 and 4.
            const auto row = b / 5.0f;
            g.setColour (juce::Colour (0xff8a8a96));
            g.fillRoundedRectangle (box.getX(), box.getY(), 0.7f * gw, row, row / 2.0f);
            g.fillRoundedRectangle (box.getX(), box.getY() + 4.0f * row, 0.7f * gw, row, row / 2.0f);
            g.setColour (accent);
            g.fillRoundedRectangle (box.getX(), box.getY() + 2.0f * row, gw, row, row / 2.0f);
            break;
        }
        case FileGlyph::preset:
        {
            // The ring is a tenth larger than the shorter side of the box and so reaches slightly
            // beyond it. The pointer runs 0.3 d both right and up, about 0.42 d long, which stays
            // within the radius of 0.5 d.
            const auto d = 1.1f * juce::jmin (b, gw);
            const auto c = box.getCentre();
            g.setColour (accent);
            g.drawEllipse (juce::Rectangle<float> (d, d).withCentre (c), 1.2f);
            g.drawLine (c.x, c.y, c.x + 0.3f * d, c.y - 0.3f * d, 1.2f);
            break;
        }
        case FileGlyph::midi:
        {
            // The bars climb from bottom left to top right and overlap sideways: they span 0 to
            // 0.45, 0.3 to 0.75 and 0.55 to 1 of the width.
            const auto w = 0.45f * gw, h = b / 4.0f;
            g.setColour (textDim);
            g.fillRoundedRectangle (box.getX(), box.getBottom() - h, w, h, 1.0f);
            g.fillRoundedRectangle (box.getX() + 0.3f * gw, box.getCentreY() - h / 2.0f, w, h, 1.0f);
            g.fillRoundedRectangle (box.getRight() - w, box.getY(), w, h, 1.0f);
            break;
        }
        case FileGlyph::other:
            g.setColour (textMuted);
            g.fillRect (juce::Rectangle<float> (box.getX(), box.getY() + 0.2f * b, gw, 1.2f));
            g.fillRect (juce::Rectangle<float> (box.getX(), box.getY() + 0.6f * b, 0.7f * gw, 1.2f));
            break;
    }
}

void drawPage (juce::Graphics& g, FileGlyph glyph, float centreX, float top, float bottom, float s)
{
    const auto c = 0.8f * s;
    const auto f = centreX - c / 2.0f;
    // The cut corner reaches 0.32 * 0.8 s = 0.256 s down, and the glyph box starts at 0.3 s, so
    // the glyph stays below the fold.
    const auto fold = 0.32f * c;
    const auto r = 1.6f;

    juce::Path page;
    page.startNewSubPath (f + r, top);
    page.lineTo (f + c - fold, top);
    page.lineTo (f + c, top + fold);
    page.lineTo (f + c, bottom - r);
    page.quadraticTo (f + c, bottom, f + c - r, bottom);
    page.lineTo (f + r, bottom);
    page.quadraticTo (f, bottom, f, bottom - r);
    page.lineTo (f, top + r);
    page.quadraticTo (f, top, f + r, top);
    page.closeSubPath();
    g.setColour (juce::Colour (0xff1c1c21));
    g.fillPath (page);
    g.setColour (textMuted);
    g.strokePath (page, juce::PathStrokeType (1.1f));

    // An open path, stroked in the colour still set from the page outline, so only the two inner
    // edges of the fold are added.
    juce::Path ear;
    ear.startNewSubPath (f + c - fold, top);
    ear.lineTo (f + c - fold, top + fold);
    ear.lineTo (f + c, top + fold);
    g.strokePath (ear, juce::PathStrokeType (1.0f));

    drawGlyph (g, glyph, { f + 0.16f * c, top + 0.3f * s, 0.68f * c, 0.58f * s });
}
} // namespace

void drawFileIcon (juce::Graphics& g, juce::Rectangle<float> area, const juce::File& file, bool isDirectory)
{
    // Only the height limits the size. A 30 px high area gives s = 18 with 6 px above and below.
    // At that size the folder is wider than it is high, so a caller must leave at least 21.24 px
    // across.
    const auto s = juce::jmin (area.getHeight(), 18.0f);
    if (s <= 0.0f)
        return;
    const auto centreX = area.getCentreX();
    const auto top = area.getY() + (area.getHeight() - s) / 2.0f;
    // The directory flag is decided first, so a folder named "loops.wav" is still drawn as a
    // folder.
    if (isDirectory)
        drawFolder (g, centreX, top, top + s, s);
    else
        drawPage (g, fileGlyphFor (file), centreX, top, top + s, s);
}
} // namespace Theme
