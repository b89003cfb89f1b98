#pragma once

// A number field that is dragged, scrolled or typed: the tempo, the time
// signature, lengths and counts all over the workstation.
//
// Dragging moves the value 4 px a step (at least 200 and at most 600 px for the
// whole range); the wheel moves one step; a click opens a typing field; a
// double-click goes back to the default. With decimals the fraction digits are
// drawn smaller and, under the mouse, step on their own and wrap within the
// same whole number (x.99 plus one gives x.00). Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class NumberBox : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    NumberBox (double minimum, double maximum, double defaultValue, double step);
    ~NumberBox() override;

    /** Shows the whole-number value and fills the typing field. */
    std::function<juce::String (double)> textFunction;
    std::function<void (double)> onChange;
    std::function<void()> onRightClick;

    juce::Colour textColour;
    juce::Font font;
    bool drawBackground = true;
    /** Fraction digits shown and stepped on their own; 0: whole numbers. */
    int decimals = 0;
    /** Size of the fraction digits relative to the font. */
    float fractionScale = 0.68f;

    double getValue() const noexcept                        { return value; }
    /** Rounds to the step and limits to the range; tells onChange when asked and
        the value changed. */
    void setValue (double v, bool notify);
    /** A new range (the maximum at least the minimum); the value is limited
        into it without telling onChange. */
    void setRange (double newMinimum, double newMaximum);
    double getMinimum() const noexcept                      { return minimum; }
    double getMaximum() const noexcept                      { return maximum; }

    /** Opens the typing field over the box. Return or a click elsewhere commits
        (when the text holds a digit), Escape cancels. */
    void beginTyping();
    bool isTyping() const noexcept                          { return typingField != nullptr; }
    juce::TextEditor* getTypingField() const noexcept       { return typingField.get(); }

    /** The value after n steps of the digits: over the fraction they wrap inside
        the whole number, elsewhere they are whole units. */
    static double stepDigits (double value, int n, int decimals, bool overFraction);

    /** Where the fraction digits begin (-1 until painted). */
    float getFractionX() const noexcept                     { return fractionX; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    double minimum, maximum;
    const double defaultValue, step;
    double value;
    double dragStartValue = 0.0;
    bool moved = false, overFraction = false;
    float fractionX = -1.0f;
    std::unique_ptr<juce::TextEditor> typingField;

    double snap (double v) const;
    bool isOverFraction (float x) const noexcept;
    void finishTyping (bool commit);

    JUCE_DECLARE_WEAK_REFERENCEABLE (NumberBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberBox)
};
