/*
 * Draws one choice parameter as rows and turns a click into a new parameter value. A click never
 * changes `selected` itself: it goes to the attachment, whose callback stores the value and
 * repaints, so a change from the host and one from the user take the same path. Hit testing and
 * painting both place rows through rowTop, so what is hit is what is drawn. The hovered row is a
 * matter of painting alone.
 */
#include "plugins/common/ChoiceList.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

namespace tolva
{
namespace
{
constexpr float rowHeight = 26.0f;
} // namespace

ChoiceList::ChoiceList (juce::RangedAudioParameter& choice, const juce::String& titleText, juce::StringArray choiceNames,
                        Look lookToUse)
    : title (titleText),
      names (std::move (choiceNames)),
      look (lookToUse),
      attachment (choice, [this] (float v) {
          selected = juce::roundToInt (v);
          repaint();
      })
{
    // Runs the callback above once with the parameter's present value; without it the first row
    // would look chosen until the parameter next moved.
    attachment.sendInitialUpdate();
}

int ChoiceList::rowAt (float y) const
{
    if (getWidth() <= 4)
        return -1;
    // At the default pitch of 31, row 0 covers 20 up to 46 and row 1 starts at 51, so a height of
    // 48 falls in the gap and gives -1.
    for (int i = 0; i < names.size(); ++i)
        if (y >= rowTop (i) && y < rowTop (i) + rowHeight)
            return i;
    return -1;
}

void ChoiceList::paintRow (juce::Graphics& g, juce::Rectangle<float> r, bool isSelected, bool isHovered) const
{
    if (look.rows == Rows::raised)
    {
        drawSelectablePanel (g, r, rowHeight / 2.0f, isSelected, isHovered);
        return;
    }
    g.setColour (isSelected ? palette::panel : isHovered ? palette::panel.withAlpha (0.6f) : palette::background);
    g.fillRoundedRectangle (r, rowHeight / 2.0f);
    g.setColour (isSelected ? palette::accent.withAlpha (0.55f) : palette::outline);
    // The half-pixel inset keeps the 1 px stroke inside the row's bounds.
    g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f }, rowHeight / 2.0f, 1.0f);
}

void ChoiceList::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    g.setFont (getFont (10.0f, true, 0.18f));
    g.setColour (palette::mutedText);
    g.drawText (title, juce::Rectangle<float> (2.0f, 0.0f, juce::jmax (0.0f, w - 2.0f), 14.0f), juce::Justification::centredLeft, false);

    for (int i = 0; i < names.size(); ++i)
    {
        const float top = rowTop (i);
        const bool isSelected = i == selected;
        paintRow (g, { 0.0f, top, w, rowHeight }, isSelected, i == hover);

        if (isSelected)
        {
            g.setColour (palette::accent.withAlpha (0.3f));
            g.fillEllipse (9.0f, top + 6.0f, 14.0f, 14.0f);
            g.setColour (palette::accent);
            g.fillEllipse (12.0f, top + 9.0f, 8.0f, 8.0f);
        }
        else
        {
            g.setColour (palette::dim);
            g.drawEllipse (12.0f, top + 9.0f, 8.0f, 8.0f, 1.2f);
        }
        g.setFont (getFont (12.0f, isSelected));
        g.setColour (isSelected ? palette::brightText : palette::secondaryText);
        g.drawText (names[i], juce::Rectangle<float> (look.textLeft, top, w - look.textLeft, rowHeight),
                    juce::Justification::centredLeft, false);
    }
}

void ChoiceList::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position.y);
    // Repaints only when the pointer crosses into another row or a gap, not at each move.
    if (row != hover)
    {
        hover = row;
        repaint();
    }
}

void ChoiceList::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void ChoiceList::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position.y);
    // A click on the title or in a gap gives -1, which must not reach the parameter.
    if (row >= 0)
        attachment.setValueAsCompleteGesture ((float) row);
}
} // namespace tolva
