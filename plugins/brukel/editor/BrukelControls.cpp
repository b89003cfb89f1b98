/*
 * Builds the character list from its parameter and draws and runs a row of page tabs. A click
 * picks a tab from its x position, stores it, repaints and then reports it through onChange. The
 * tabs hold no page content: whoever sets onChange swaps the pages, and setBadge only changes what
 * the second tab shows.
 */
#include "plugins/brukel/editor/BrukelControls.h"

#include "plugins/brukel/editor/BrukelColours.h"
#include "plugins/brukel/BrukelParameters.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

using namespace brukel::colours;

// ---------------------------------------------------------------- CharacterList

CharacterList::CharacterList (juce::AudioProcessorValueTreeState& tree)
    : tolva::ChoiceList (*tree.getParameter (brukel::ids::character), "CHARACTER", brukel::characterNames(),
                         { tolva::ChoiceList::Rows::raised, 31.0f, 28.0f })
{
}

// ---------------------------------------------------------------- TabBar

TabBar::TabBar (juce::StringArray namesIn) : names (std::move (namesIn)) {}

void TabBar::setBadge (const juce::String& text)
{
    // The editor's timer calls this many times a second, so an unchanged text must not cause a
    // repaint.
    if (text != badge)
    {
        badge = text;
        repaint();
    }
}

void TabBar::paint (juce::Graphics& g)
{
    const float th = (float) getHeight();
    for (int i = 0; i < names.size(); ++i)
    {
        // Tabs are 146 wide at a pitch of 150, leaving a gap of 4; mouseDown divides by the same
        // pitch.
        const float tx = 150.0f * (float) i;
        const bool isCurrent = i == current;
        juce::Path tab;
        // The shape runs 8 below the component, so its bottom edge is clipped away and the tab
        // looks open towards the page beneath.
        tab.addRoundedRectangle (tx, 0.0f, 146.0f, th + 8.0f, 8.0f, 8.0f, true, true, false, false);
        g.setGradientFill (juce::ColourGradient (juce::Colour (isCurrent ? 0xff19191a : 0xff141413), 0.0f, 0.0f,
                                                 juce::Colour (isCurrent ? 0xff131314 : 0xff0b0b0c), 0.0f, th, false));
        g.fillPath (tab);
        if (isCurrent)
        {
            g.setColour (accent.withAlpha (0.14f));
            g.fillRect (juce::Rectangle<float> (tx + 8.0f, 1.0f, 130.0f, 1.0f));
        }
        g.setColour (isCurrent ? accent.withAlpha (0.45f) : juce::Colours::black);
        g.strokePath (tab, juce::PathStrokeType (1.0f));

        g.setFont (tolva::getFont (10.5f, true, 0.16f));
        g.setColour (isCurrent ? brightText : greyText);
        const bool withBadge = i == 1 && badge.isNotEmpty();
        g.drawText (names[i].toUpperCase(), juce::Rectangle<float> (tx, 0.0f, withBadge ? 110.0f : 146.0f, th), juce::Justification::centred, false);
        if (withBadge)
        {
            const juce::Rectangle<float> pill (tx + 108.0f, th / 2.0f - 7.0f, 30.0f, 14.0f);
            tolva::drawAccentPanel (g, pill, 7.0f, false, false, accent);
            g.setFont (tolva::getFont (8.5f, true));
            g.setColour (windowBackground);
            g.drawText (badge, pill, juce::Justification::centred, false);
        }
    }
}

void TabBar::mouseDown (const juce::MouseEvent& e)
{
    // The gap after a tab counts as part of it: x = 148 gives 0, x = 150 gives 1. The inner max
    // keeps the upper limit from going below 0 when there are no names.
    const int index = juce::jlimit (0, std::max (0, names.size() - 1), std::max (0, (int) (e.position.x / 150.0f)));
    if (index != current)
    {
        // Stored before the callback, which may read getCurrent().
        current = index;
        repaint();
        if (onChange)
            onChange (index);
    }
}

