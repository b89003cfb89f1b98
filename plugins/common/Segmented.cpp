/*
 * Shows one value as a row of faces and turns a press into a new value. The row keeps the value
 * itself, not a chosen index: painting compares each item's value with it, so a change from the
 * parameter or from setValue needs only a repaint. A press is mapped to an item by position, then
 * goes either through the parameter attachment, whose callback stores the value, or straight into
 * the row and on to the callback of an unbound row.
 */
#include "plugins/common/Segmented.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

namespace tolva
{
namespace
{
std::vector<float> indices (int count)
{
    std::vector<float> v;
    for (int i = 0; i < count; ++i)
        v.push_back ((float) i);
    return v;
}

const juce::Colour hoverFill { 0xff26262c };
} // namespace

Segmented::Segmented (juce::RangedAudioParameter& parameter, juce::StringArray l, std::vector<float> v, Look lookToUse)
    : labels (std::move (l)), values (std::move (v)), look (lookToUse)
{
    // A press picks an item counted from the labels and uses it to index the values, so both lists
    // need the same length.
    jassert ((int) values.size() == labels.size());
    attachment = std::make_unique<juce::ParameterAttachment> (parameter, [this] (float value) {
        current = value;
        repaint();
    });
    // Runs the callback above once, so the row starts on the parameter's value and not on 0.
    attachment->sendInitialUpdate();
}

// The labels are copied, not moved, because the same call also reads their size and the order in
// which arguments are evaluated is not fixed.
Segmented::Segmented (juce::RangedAudioParameter& parameter, juce::StringArray l, Look lookToUse)
    : Segmented (parameter, l, indices (l.size()), lookToUse)
{
}

// Leaves the attachment null, which is how mouseDown recognises an unbound row.
Segmented::Segmented (juce::StringArray l, std::vector<float> v, std::function<void (float)> whenChanged, Look lookToUse)
    : labels (std::move (l)), values (std::move (v)), look (lookToUse), unboundChange (std::move (whenChanged))
{
    jassert ((int) values.size() == labels.size());
}

Segmented::~Segmented() = default;

void Segmented::setValue (float v)
{
    current = v;
    repaint();
}

void Segmented::setCapitals (bool on)
{
    capitals = on;
    repaint();
}

int Segmented::itemAt (float x) const noexcept
{
    const int k = labels.size();
    const float w = (float) std::max (getWidth(), 1);
    // With 3 items across 300 pixels, x = 150 gives 1.5 and so item 1, while x = 300 gives 3 and
    // is held to 2. An empty row also returns 0, which is no valid index there, so callers check
    // for labels first.
    return juce::jlimit (0, std::max (k - 1, 0), (int) ((float) k * x / w));
}

juce::Rectangle<float> Segmented::faceOf (int item) const noexcept
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float s = (w - 1.0f) / (float) std::max (labels.size(), 1);
    // At a width of 301 with 3 items each share is 100, so item 1 starts at 103.5 and is 94 wide,
    // leaving 6 pixels between neighbours.
    return { 0.5f + (float) item * s + 3.0f, 3.5f, std::max (s - 6.0f, 0.0f), std::max (h - 7.0f, 0.0f) };
}

bool Segmented::isChosen (int item) const noexcept
{
    // The tolerance suits values at least 1 apart, where no two items can match at once; a value
    // halfway between two, such as 0.5 between 0 and 1, lights neither.
    return item < (int) values.size() && std::abs (values[(size_t) item] - current) < 0.5f;
}

void Segmented::paintChosenFace (juce::Graphics& g, juce::Rectangle<float> face, bool underMouse) const
{
    const float radius = face.getHeight() / 2.0f;
    const auto accent = palette::accent;
    if (look == Look::lit)
    {
        drawAccentPanel (g, face, radius, false, false, accent);
        return;
    }

    const bool glass = look == Look::glass;
    const auto top = accent.interpolatedWith (juce::Colours::white, glass && underMouse ? 0.32f : 0.22f);
    juce::ColourGradient gradient (top, 0.0f, face.getY(), accent.darker (0.5f), 0.0f, face.getBottom(), false);
    if (glass)
        gradient.addColour (0.5, accent);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (face, radius);
    if (face.getHeight() > 6.0f)
    {
        // The glint along the top edge; the gloss look keeps it a pixel inside.
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        // Shortened by the radius at both ends, so the straight line stays clear of the rounded
        // corners.
        g.fillRect (juce::Rectangle<float> (face.getX() + radius, face.getY() + (glass ? 0.0f : 1.0f),
                                            std::max (face.getWidth() - 2.0f * radius, 0.0f), 1.0f));
    }
    g.setColour (accent.darker (1.2f));
    // A stroke is centred on its path, so the half pixel keeps the gloss outline inside the face.
    g.drawRoundedRectangle (glass ? face : face.reduced (0.5f), radius, 1.0f);
}

void Segmented::paint (juce::Graphics& g)
{
    const float h = (float) getHeight();
    const juce::Rectangle<float> track (0.5f, 0.5f, std::max ((float) getWidth() - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));
    drawTrack (g, track, track.getHeight() / 2.0f, palette::darkWell);

    const bool mouseOverRow = isMouseOver();
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto face = faceOf (i);
        const bool chosen = isChosen (i);
        // The glass look tracks the mouse even on a disabled row; gloss needs the row enabled. For
        // lit the flag changes nothing in either branch below.
        const bool underMouse = i == hovered && (look == Look::glass ? mouseOverRow : isEnabled());
        juce::Colour labelColour = palette::background;
        if (chosen)
            paintChosenFace (g, face, underMouse);
        else
        {
            if (underMouse && look == Look::glass)
                drawRaisedPanel (g, face, face.getHeight() / 2.0f, true, false);
            else if (underMouse && look == Look::gloss)
            {
                g.setColour (hoverFill);
                g.fillRoundedRectangle (face, face.getHeight() / 2.0f);
            }
            if (look == Look::glass)
                labelColour = mouseOverRow ? palette::secondaryText : palette::dim;
            else
                labelColour = isEnabled() ? palette::secondaryText : palette::dim;
        }
        g.setColour (labelColour);
        g.setFont (capitals ? getFont (10.5f, true, 0.16f) : getFont (11.0f, chosen));
        g.drawText (capitals ? labels[i].toUpperCase() : labels[i], face, juce::Justification::centred, look == Look::gloss);
    }
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    const int item = itemAt (e.position.x);
    if (item != hovered)
    {
        hovered = item;
        repaint();
    }
}

void Segmented::mouseExit (const juce::MouseEvent&)
{
    // Matches no item, so no face counts as under the mouse.
    hovered = -1;
    repaint();
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    if (labels.isEmpty() || ! isEnabled())
        return;
    const float value = values[(size_t) itemAt (e.position.x)];
    if (attachment == nullptr)
    {
        // Unlike a bound row, this reports each press, even one on the item already chosen.
        setValue (value);
        if (unboundChange)
            unboundChange (value);
        return;
    }
    const float before = current; // the attachment updates `current` as the value is sent
    attachment->setValueAsCompleteGesture (value);
    if (std::abs (value - before) > 0.001f && onChange)
        onChange (value);
}
} // namespace tolva
