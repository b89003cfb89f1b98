// The tempo box: the wheel over the whole number steps it by one, over the
// decimals steps the hundredths, which wrap inside the same whole number
// (no borrow going down past .00, no carry going up past .99). The wheel
// events go to the box's own handler, so what is checked is what a user gets.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/UiDriving.h"

#include "ui/kit/NumberBox.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    /** Where the box's decimals begin counts as on them from one pixel before
        (the box learns the place when it paints; unknown, nothing is). */
    bool isOnDecimals (const NumberBox& box, float x)
    {
        return box.decimals > 0 && box.getFractionX() >= 0.0f && x >= box.getFractionX() - 1.0f;
    }

    /** n wheel notches (up when positive) at x, halfway down the box. */
    double stepAt (NumberBox& box, float x, int n)
    {
        for (int i = 0; i < std::abs (n); ++i)
            wheelAt (box, { x, (float) box.getHeight() * 0.5f }, n > 0 ? 1.0f : -1.0f, 0);
        return box.getValue();
    }
}

void tempoBox (bool& pass, engine::Engine&)
{
    NumberBox box (20.0, 400.0, 120.0, 0.01);
    box.decimals = 2;
    box.setSize (90, 30);
    box.setValue (80.0, false);
    {
        juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics g (image);
        box.paintEntireComponent (g, false);
    }

    check (pass, "tempo box: the whole part and the decimals are told apart",
           ! isOnDecimals (box, 20.0f) && isOnDecimals (box, 70.0f));

    const double first = stepAt (box, 20.0f, 1);
    const double second = stepAt (box, 70.0f, 2);
    const double third = stepAt (box, 70.0f, -3);
    box.setValue (80.99, false);
    const double fourth = stepAt (box, 70.0f, 1);

    auto same = [] (double a, double b) { return std::abs (a - b) < 1e-9; };
    check (pass, "...whole: 80 -> 81; decimals: 81.00 -> 81.02, back past .00 to 81.99 (stays 81); 80.99 up -> 80.00",
           same (first, 81.0) && same (second, 81.02) && same (third, 81.99) && same (fourth, 80.0),
           juce::String (first, 2) + " " + juce::String (second, 2) + " " + juce::String (third, 2) + " " + juce::String (fourth, 2));
}
} // namespace FeatureTests::actionsPhases
