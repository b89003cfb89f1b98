/*
 * Draws a row of faces for one parameter and turns a click into that parameter's value. The
 * attachment is the link in both directions: a click sends through it, and its callback stores the
 * value in current and repaints, so host changes and clicks light a face by the same path. The
 * texts and values are parallel lists, matched by index.
 */
#include "plugins/gyrane/editor/Segmented.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

Segmented::Segmented (juce::RangedAudioParameter& choice, juce::StringArray itemTexts, std::vector<float> itemValues)
    : texts (std::move (itemTexts)),
      values (std::move (itemValues)),
      attachment (choice, [this] (float v) { current = v; repaint(); })
{
    jassert ((int) values.size() == texts.size());
    // Without this, current would stay 0 until the parameter next changes. It belongs in the body
    // because current and hovered are declared after the attachment and are not yet initialised
    // while it is being built.
    attachment.sendInitialUpdate();
}

int Segmented::itemAt (float x) const noexcept
{
    const int k = texts.size();
    const float w = (float) std::max (getWidth(), 1);
    // The whole width is divided evenly, so the gaps between faces count too. With 4 items in 200
    // pixels, x = 130 gives 2.6 and so item 2; x = 200 gives 4 and is held to 3. An empty row also
    // gives 0, so callers must check before indexing.
    return juce::jlimit (0, std::max (k - 1, 0), (int) ((float) k * x / w));
}

juce::Rectangle<float> Segmented::faceOf (int item) const noexcept
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Each item gets an equal share with 3 pixels taken off at both sides. With 4 items in 201
    // pixels the share is 50, and the faces are 44 wide, starting at 3.5, 53.5 and so on.
    const float s = (w - 1.0f) / (float) std::max (texts.size(), 1);
    return { 0.5f + (float) item * s + 3.0f, 3.5f, std::max (s - 6.0f, 0.0f), std::max (h - 7.0f, 0.0f) };
}

void Segmented::paint (juce::Graphics& g)
{
    using namespace tolva;
    const float h = (float) getHeight();
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) getWidth() - 1.0f, h - 1.0f);
    drawTrack (g, area, (h - 1.0f) / 2.0f, palette::darkWell);

    const bool over = isMouseOver();
    for (int i = 0; i < texts.size(); ++i)
    {
        const auto face = faceOf (i);
        const float radius = face.getHeight() / 2.0f;
        // The tolerance of half a step suits values that lie at least 1 apart; closer ones could
        // light two faces.
        const bool selected = std::abs (values[(size_t) i] - current) < 0.5f;
        const bool hot = over && hovered == i;
        if (selected)
        {
            const auto top = palette::accent.interpolatedWith (juce::Colours::white, hot ? 0.32f : 0.22f);
            juce::ColourGradient gradient (top, 0.0f, face.getY(), palette::accent.darker (0.5f), 0.0f, face.getBottom(), false);
            gradient.addColour (0.5, palette::accent);
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (face, radius);
            if (face.getHeight() > 6.0f)
            {
                g.setColour (juce::Colours::white.withAlpha (0.45f));
                g.fillRect (juce::Rectangle<float> (face.getX() + radius, face.getY(), std::max (face.getWidth() - 2.0f * radius, 0.0f), 1.0f));
            }
            g.setColour (palette::accent.darker (1.2f));
            g.drawRoundedRectangle (face, radius, 1.0f);
            g.setColour (palette::background);
            g.setFont (getFont (11.0f, true));
        }
        else
        {
            if (hot)
                drawRaisedPanel (g, face, radius, true, false);
            g.setColour (over ? palette::secondaryText : palette::dim);
            g.setFont (getFont (11.0f));
        }
        g.drawText (texts[i], face, juce::Justification::centred, false);
    }
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    const int item = itemAt (e.position.x);
    // Moves within one item need no repaint; leaving the control resets hovered to -1, which
    // matches no item.
    if (item != hovered)
    {
        hovered = item;
        repaint();
    }
}

void Segmented::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    if (texts.isEmpty())
        return;
    const float value = values[(size_t) itemAt (e.position.x)];
    const float before = current; // the attachment updates `current` as the value is sent
    attachment.setValueAsCompleteGesture (value);
    // Pressing the item that is already lit does not call onChange. The comparison needs the value
    // from before the send, as current already holds the new one here.
    if (std::abs (value - before) > 0.001f && onChange)
        onChange (value);
}
