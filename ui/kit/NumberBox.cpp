/*
 * Edits a number by press, drag, wheel or typing, and passes each change through snap before
 * storing it. A press records the starting value and which digits it hit; the drag then works from
 * that record and not from the last value shown. Typed text arrives later, through the message
 * queue. paint also feeds the mouse code: it stores where the fraction digits begin, and the press
 * and the wheel read that to choose between whole units and fraction digits.
 */
#include "ui/kit/NumberBox.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

NumberBox::NumberBox (double minimumValue, double maximumValue, double defaultVal, double stepSize)
    : textColour (Theme::accent),
      font (Theme::monoFont (15.0f)),
      minimum (minimumValue),
      maximum (juce::jmax (minimumValue, maximumValue)),
      defaultValue (defaultVal),
      step (stepSize),
      value (defaultVal)
{
    // The cast cuts towards zero, so 2.7 shows as 2 unless the owner sets its own function.
    textFunction = [] (double v) { return juce::String ((int) v); };
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTooltip ("Drag or scroll to change, double-click to reset, click to type");
}

NumberBox::~NumberBox() = default;

// Multiples of the step count from zero, not from the minimum. The limit comes last, so a bound
// off the grid can still be reached: with 0 to 10 and step 4, 10 rounds to 12 and is limited to
// 10.
double NumberBox::snap (double v) const
{
    // A step of 0 (or less) would divide by zero: the value is then only limited.
    if (step > 0.0)
        v = std::round (v / step) * step;

    return juce::jlimit (minimum, maximum, v);
}

void NumberBox::setRange (double newMinimum, double newMaximum)
{
    minimum = newMinimum;
    maximum = juce::jmax (newMinimum, newMaximum);
    setValue (value, false);
}

void NumberBox::setValue (double v, bool notify)
{
    const auto q = snap (v);

    // Also ends the recursion when onChange sets the same value again; the new value is stored
    // before the call for that reason.
    if (q == value)
        return;

    value = q;
    repaint();

    if (notify && onChange != nullptr)
        onChange (q);
}

// With two decimals, 120.99 plus one has whole 120 and frac 99, wraps to 0 and gives 120.00. Off
// the fraction, 120.50 plus one gives 121.50.
double NumberBox::stepDigits (double v, int n, int numDecimals, bool overFractionDigits)
{
    if (! overFractionDigits || numDecimals <= 0)
        return v + n;

    const auto c = std::pow (10.0, numDecimals);
    // Half a last digit is added so that a value stored just under a whole number, such as
    // 119.9999999, counts as 120.
    const auto whole = std::floor (v + 0.5 / c);
    const auto frac = (long long) std::llround ((v - whole) * c);
    const auto ci = (long long) std::llround (c);
    // The remainder of a negative number is negative in C++, hence the added ci: frac 0 minus one
    // gives -1, then 99.
    const auto wrapped = (ci + (frac + n) % ci) % ci;
    return whole + (double) wrapped / c;
}

bool NumberBox::isOverFraction (float x) const noexcept
{
    // fractionX is negative until a paint with decimals has set it. The fraction begins at its
    // dot, with one pixel of slack to the left.
    return decimals > 0 && fractionX >= 0.0f && x >= fractionX - 1.0f;
}

void NumberBox::mouseDown (const juce::MouseEvent& e)
{
    dragStartValue = value;
    moved = false;
    // Fixed for the whole drag, so moving sideways does not switch digits halfway.
    overFraction = isOverFraction (e.position.x);

    if (e.mods.isPopupMenu() && onRightClick != nullptr)
    {
        moved = true;   // never starts typing
        onRightClick();
    }
}

void NumberBox::mouseDrag (const juce::MouseEvent& e)
{
    const auto dy = e.getDistanceFromDragStartY();

    if (std::abs (dy) > 2)
        moved = true;

    if (decimals > 0)
    {
        // Integer division drops the remainder: 3 px up changes nothing, 4 px up is one step.
        // Counting from the start value brings the value back when the mouse returns.
        setValue (stepDigits (dragStartValue, dy / -4, decimals, overFraction), true);
        return;
    }

    const auto range = maximum - minimum;
    const auto stepsInRange = step > 0.0 ? range / step : range;
    // 0 to 100 in steps of 1 takes 400 px, 4 px a step. 1 to 16 would take 60 px and is stretched
    // to 200; 20 to 999 would take 3916 and is held to 600, so one pixel moves more than one step.
    const auto pixels = juce::jlimit (200.0, 600.0, stepsInRange * 4.0);
    const auto newValue = snap (dragStartValue - (double) dy * range / pixels);

    if (newValue != value)
    {
        value = newValue;
        repaint();

        if (onChange != nullptr)
            onChange (value);
    }
}

void NumberBox::mouseUp (const juce::MouseEvent& e)
{
    if (! moved && ! e.mouseWasDraggedSinceMouseDown() && e.getNumberOfClicks() == 1)
        beginTyping();
}

void NumberBox::mouseDoubleClick (const juce::MouseEvent&)
{
    typingField.reset();

    const auto d = snap (defaultValue);

    if (d != value)
    {
        value = d;
        repaint();

        if (onChange != nullptr)
            onChange (value);
    }
}

void NumberBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto delta = wheel.deltaY != 0.0f ? wheel.deltaY : -wheel.deltaX;
    // Only the sign counts: a fast wheel event still moves one step.
    const int direction = delta > 0.0f ? 1 : (delta < 0.0f ? -1 : 0);

    if (direction == 0)
        return;

    if (decimals == 0)
        setValue (value + direction * step, true);
    else
        setValue (stepDigits (value, direction, decimals, isOverFraction (e.position.x)), true);
}

void NumberBox::beginTyping()
{
    typingField = std::make_unique<juce::TextEditor>();
    auto& field = *typingField;
    field.setJustification (juce::Justification::centred);
    field.setFont (font);
    field.setColour (juce::TextEditor::textColourId, textColour);
    // With fraction digits the field holds them too: a click and Return must
    // not round the value to the whole number the text function shows.
    const auto text = decimals > 0 ? juce::String (value, decimals) : textFunction (value);
    // Drops any unit the text function adds, so "4 bars" is edited as "4".
    field.setText (text.retainCharacters ("0123456789.-"), false);
    field.selectAll();
    field.setBounds (getLocalBounds());
    addAndMakeVisible (field);
    field.grabKeyboardFocus();

    field.onReturnKey = [this] { finishTyping (true); };
    field.onFocusLost = [this] { finishTyping (true); };
    field.onEscapeKey = [this] { finishTyping (false); };
}

void NumberBox::finishTyping (bool commit)
{
    // Handled later: the field may not be deleted inside its own callback. The
    // field is named, so a late message (Return, then the focus leaving) acts
    // only on the field it came from, and once.
    juce::WeakReference<NumberBox> self (this);
    juce::Component::SafePointer<juce::TextEditor> field (typingField.get());

    juce::MessageManager::callAsync ([self, field, commit]
    {
        auto* box = self.get();

        if (box == nullptr || field == nullptr || box->typingField.get() != field.getComponent())
            return;

        const auto text = field->getText();
        box->typingField.reset();

        // Text without a digit would read as 0, so an emptied field leaves the value alone.
        if (commit && text.containsAnyOf ("0123456789"))
            box->setValue (text.getDoubleValue(), true);
    });
}

void NumberBox::paint (juce::Graphics& g)
{
    if (drawBackground)
        Theme::fillGlossy (g, { 0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f },
                          juce::jmin (((float) getHeight() - 1.0f) * 0.3f, 6.0f), juce::Colour (0xff070708));

    g.setColour (textColour);

    if (decimals <= 0)
    {
        g.setFont (font);
        g.drawText (textFunction (value), getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    const auto s = juce::String (value, decimals);
    const auto dot = s.indexOfChar ('.');
    const auto wholePart = dot >= 0 ? s.substring (0, dot) : s;
    const auto fractionPart = dot >= 0 ? s.substring (dot) : juce::String();
    const auto fractionFont = font.withHeight (font.getHeight() * fractionScale);

    const auto cw = font.getStringWidthFloat (wholePart);
    const auto fw = fractionFont.getStringWidthFloat (fractionPart);
    const auto startX = ((float) getWidth() - cw - fw) / 2.0f;
    // Both parts share this baseline, centred for the larger font, so the smaller digits stand on
    // the same line.
    const auto baseline = (float) getHeight() / 2.0f + (font.getAscent() - font.getDescent()) / 2.0f;
    fractionX = startX + cw;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, wholePart, startX, baseline);
    glyphs.addLineOfText (fractionFont, fractionPart, fractionX, baseline);
    glyphs.draw (g);
}
