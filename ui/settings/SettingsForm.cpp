/*
 * Ties each stored row's control to its settings key in both directions. A user's change runs the
 * control's callback, which stores the value and then calls the page's onChange; refreshAll()
 * carries stored values back into the controls. Layout and painting each walk the same rows from
 * the same starting offset and step by rowHeight(), so a change to a row's spacing has to be made
 * in all three places.
 */
#include "ui/settings/SettingsForm.h"

#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace SettingsValues
{
void store (const juce::String& key, const juce::var& value)
{
    settings::set (key, value);
}

juce::var number (double value)
{
    // The 2.0e9 bound keeps the cast inside int's range. 3.0000000001 is within 1e-9 of 3 and
    // becomes the integer 3; 2.5 stays a double, and so does 3e9 though it is whole.
    const auto whole = std::round (value);
    if (std::abs (value - whole) <= 1e-9 && std::abs (whole) < 2.0e9)
        return juce::var ((int) whole);
    return juce::var (value);
}
} // namespace SettingsValues

//==============================================================================
template <typename C>
C& Form::own (std::unique_ptr<C> control)
{
    // The reference is taken before the move empties the pointer. The control lives on the heap,
    // so the reference stays valid when the vector grows, which the callbacks and refresh lambdas
    // rely on.
    auto& c = *control;
    addAndMakeVisible (c);
    controls.push_back (std::move (control));
    return c;
}

// The returned reference points into the rows vector and holds only until the next row is added.
// refresh is kept but not run here, so a control shows its stored value once refreshAll() has run.
Form::Row& Form::addRow (const juce::String& label, const juce::String& hint, juce::Component* control, int width,
                         int height, std::function<void()> refresh)
{
    Row row;
    row.label = label;
    row.hint = hint;
    row.control = control;
    row.width = width;
    row.height = height;
    row.refresh = std::move (refresh);
    rows.push_back (std::move (row));
    resized();
    return rows.back();
}

void Form::section (const juce::String& label, const juce::String& hint)
{
    // The flag is set after addRow() has laid the rows out. No control is misplaced by that: a
    // section has none, and the next layout measures each row again.
    addRow (label, hint, nullptr, 0, 30, {}).isSection = true;
}

void Form::note (std::function<juce::String()> text)
{
    addRow ({}, {}, nullptr, 0, 30, {}).hintFunction = std::move (text);
}

Segmented& Form::choice (const juce::String& label, const juce::String& hint, const juce::String& key,
                         const juce::StringArray& items, std::vector<double> values, double defaultValue, int width,
                         std::function<void()> onChange)
{
    if (values.empty())
        for (int i = 0; i < items.size(); ++i)
            values.push_back ((double) i);

    auto& seg = own (std::make_unique<Segmented>());
    seg.onChange = [key, values, onChange] (int i)
    {
        SettingsValues::store (key, SettingsValues::number (values[(size_t) juce::jlimit (0, (int) values.size() - 1, i)]));
        if (onChange != nullptr)
            onChange();
    };
    addRow (label, hint, &seg, width, 30, [&seg, key, items, values, defaultValue]
    {
        const auto stored = settings::getDouble (key, defaultValue);
        // Moves on only for a strictly nearer value, so a tie keeps the earlier segment: with
        // values 0.5, 1 and 2, a stored 1.5 lights the segment for 1. The store keeps its 1.5
        // until the user picks a segment.
        int best = 0;
        for (int i = 1; i < (int) values.size(); ++i)
            if (std::abs (values[(size_t) i] - stored) < std::abs (values[(size_t) best] - stored))
                best = i;
        seg.setItems (items, best);
    });
    return seg;
}

NumberBox& Form::number (const juce::String& label, const juce::String& hint, const juce::String& key, double minimum,
                         double maximum, double defaultValue, double step, Formatter text,
                         std::function<void()> onChange)
{
    auto& box = own (std::make_unique<NumberBox> (minimum, maximum, defaultValue, step));
    if (text != nullptr)
        box.textFunction = std::move (text);
    box.onChange = [key, step, onChange] (double v)
    {
        // A step of 1 turns 47.6 into the integer 48; a step of 0.5 stores the double as it comes,
        // even when it is whole.
        SettingsValues::store (key, step >= 1.0 ? juce::var ((int) std::round (v)) : juce::var (v));
        if (onChange != nullptr)
            onChange();
    };
    addRow (label, hint, &box, 110, 30, [&box, key, defaultValue]
    {
        box.setValue (settings::getDouble (key, defaultValue), false);
    });
    return box;
}

Switch& Form::toggle (const juce::String& label, const juce::String& hint, const juce::String& key, bool defaultValue,
                      std::function<void()> onChange)
{
    auto& sw = own (std::make_unique<Switch>());
    sw.onClick = [&sw, key, onChange]
    {
        SettingsValues::store (key, sw.getToggleState());
        if (onChange != nullptr)
            onChange();
    };
    addRow (label, hint, &sw, 40, 30, [&sw, key, defaultValue]
    {
        // With a notification the change would run onClick and write the key that is only being
        // read.
        sw.setToggleState (settings::getBool (key, defaultValue), juce::dontSendNotification);
    });
    return sw;
}

juce::TextButton& Form::button (const juce::String& label, const juce::String& hint, const juce::String& buttonText,
                                int width, std::function<void()> onClick)
{
    auto& b = own (std::make_unique<juce::TextButton> (buttonText));
    b.setColour (juce::TextButton::buttonColourId, Theme::button);
    b.setColour (juce::TextButton::textColourOffId, Theme::text);
    b.onClick = std::move (onClick);
    addRow (label, hint, &b, width, 28, {});
    return b;
}

void Form::refreshAll()
{
    for (auto& row : rows)
        if (row.refresh != nullptr)
            row.refresh();
    // Computed hints are worked out in paint(), so they need this repaint to show new text.
    repaint();
}

juce::StringArray Form::rowTexts() const
{
    juce::StringArray texts;
    for (const auto& row : rows)
        for (const auto& t : { row.label, row.hint })
            if (t.isNotEmpty())
                texts.add (t);
    return texts;
}

int Form::rowHeight (const Row& row)
{
    const bool hasHint = row.hint.isNotEmpty() || row.hintFunction != nullptr;
    if (row.isSection)
        return row.hint.isNotEmpty() ? 64 : 46;
    if (row.label.isEmpty() && row.control == nullptr)
        return 24;
    // 38 is the 26 above the control, where the label goes, plus 12 below it: a control 30 high
    // makes a row of 68.
    if (row.control != nullptr && row.width == 0)
        return row.height + 38;
    return hasHint ? 56 : 42;
}

int Form::getWantedHeight() const
{
    int h = 8;
    for (const auto& row : rows)
        h += rowHeight (row);
    return h + 16;
}

void Form::resized()
{
    const int W = getWidth();
    int y = 8;
    for (const auto& row : rows)
    {
        const int rh = rowHeight (row);
        if (row.control != nullptr)
        {
            // In a form 600 wide, a box of 110 by 30 in a row of 56 sits at x = 466, 13 below the
            // row's top.
            if (row.width == 0)
                row.control->setBounds (24, y + 26, juce::jmax (0, W - 48), row.height);
            else
                row.control->setBounds (W - row.width - 24, y + (rh - row.height) / 2, row.width, row.height);
        }
        y += rh;
    }
}

void Form::paint (juce::Graphics& g)
{
    const int W = getWidth();
    int y = 8;
    for (const auto& row : rows)
    {
        const int rh = rowHeight (row);
        const auto hint = row.hintFunction != nullptr ? row.hintFunction() : row.hint;
        if (row.isSection)
        {
            Theme::drawSectionLabel (g, row.label, { 24, y + 18, W - 48, 16 });
            if (hint.isNotEmpty())
            {
                g.setColour (Theme::textMuted);
                g.setFont (Theme::font (11.5f));
                g.drawText (hint, 24, y + 38, W - 48, 18, juce::Justification::centredLeft, true);
            }
        }
        else if (row.label.isNotEmpty() || row.control != nullptr)
        {
            // w is 0 for a spanning control too: its label gets the full width and its hint is not
            // drawn, as the control takes that place. With W = 600 and w = 110 the text is 418
            // wide and ends 24 short of the control.
            const int w = row.control != nullptr ? row.width : 0;
            const int textWidth = W - 48 - (w > 0 ? w + 24 : 0);
            g.setColour (Theme::text);
            g.setFont (Theme::font (13.0f));
            g.drawText (row.label, 24, y + 6, textWidth, 20, juce::Justification::centredLeft, true);
            if (hint.isNotEmpty() && w > 0)
            {
                g.setColour (Theme::textMuted);
                g.setFont (Theme::font (11.0f));
                g.drawText (hint, 24, y + 26, textWidth, 18, juce::Justification::centredLeft, true);
            }
        }
        else
        {
            g.setColour (Theme::textMuted);
            g.setFont (Theme::font (11.5f));
            g.drawText (hint, 24, y + 2, W - 48, 20, juce::Justification::centredLeft, true);
        }
        y += rh;
    }
}

//==============================================================================
FormPage::FormPage()
{
    addAndMakeVisible (form);
}

void FormPage::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
}
