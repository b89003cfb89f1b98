/*
 * Ties knob boxes to a parameter tree, then paints knobs into images and counts the pixels near a
 * given colour. A bare processor supplies the parameters, and a change made on one must reach both
 * the box's text and its slider. The painting tests need no processor: they set a plain slider's
 * value, state and properties and judge the pixels that result.
 */
#include "plugins/common/KitKnob.h"
#include "plugins/common/PluginKit.h"
#include "plugins/common/lnf/CorvaneLookAndFeel.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

namespace
{
// Carries three parameters and no editor, and its audio callback leaves the buffer as it was, so
// it serves for parameter tests only.
class RatioProcessor : public tolva::KitProcessor
{
public:
    RatioProcessor()
        : tolva::KitProcessor ("ratio", stereoBuses(), "STATE", 1,
                               { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "ratio", 1 }, "Ratio",
                                                                              juce::NormalisableRange<float> (1.0f, 20.0f, 0.1f), 4.0f,
                                                                              juce::AudioParameterFloatAttributes().withLabel (":1")),
                                 std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                              juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f,
                                                                              juce::AudioParameterFloatAttributes().withLabel ("dB")),
                                 std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false) }),
          tree (getTree())
    {
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // Bound from getTree() once the base class is built, and usable only while this processor
    // lives.
    juce::AudioProcessorValueTreeState& tree;

private:
    Latency prepareProcessing (double, int) override { return {}; }
    void processAudio (juce::AudioBuffer<float>&, int) override {}
};

// The family's ticked knob as the kit paints it, on a size x size image.
juce::Image drawTickedKnob (juce::Slider& slider, int size)
{
    // Cleared to transparent first, so the pixels counted later come from the painting alone.
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    tolva::paintTickedKnob (g, 0, 0, size, size, (float) slider.valueToProportionOfLength (slider.getValue()), slider);
    return image;
}
} // namespace

TEST (KnobBox, ShowsValueTextsTheWayTheParameterAsks)
{
    // Declared before the boxes so that it is destroyed after them: they are attached to its
    // parameters.
    RatioProcessor p;
    KnobBox ratio (p.tree, "ratio", "Ratio", 4.0), gain (p.tree, "gain", "Gain", 0.0);
    EXPECT_EQ (ratio.getValueText(), "4.0 : 1");
    EXPECT_TRUE (ratio.getSlider().getProperties()["small"]);
    EXPECT_EQ (ratio.getSlider().getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    const auto sweep = ratio.getSlider().getRotaryParameters(), standard = tolva::knobRotaryParameters (tolva::KnobSweep::standard);
    EXPECT_FLOAT_EQ (sweep.startAngleRadians, standard.startAngleRadians) << "the kit's own knob turns through its standard sweep";
    EXPECT_FLOAT_EQ (sweep.endAngleRadians, standard.endAngleRadians);

    // The setter takes a value from 0 to 1: -3.5 in a range of -24 to 24 is 20.5 / 48, about
    // 0.427.
    gain.getParameter()->setValueNotifyingHost (gain.getParameter()->convertTo0to1 (-3.5f));
    EXPECT_EQ (gain.getValueText(), "-3.5 dB");
    EXPECT_NEAR (gain.getSlider().getValue(), -3.5, 1.0e-4); // the attachment follows the parameter

    // Only the wording changes here, the parameter stays at -3.5; roundToInt takes that half to
    // the even neighbour, -4.
    gain.setValueToText ([] (float v) { return juce::String (juce::roundToInt (v)) + " decibels"; });
    EXPECT_EQ (gain.getValueText(), "-4 decibels");

    // An id the tree does not hold must still give a box that can be asked for its text.
    KnobBox missing (p.tree, "nothing", "Nothing", 0.0);
    EXPECT_EQ (missing.getValueText(), "");
}

TEST (CorvaneKnob, SmallKnobValueArcFollowsEnabledAndBipolar)
{
    CorvaneLookAndFeel lf;
    juce::Slider slider;
    slider.setRange (-1.0, 1.0);
    slider.getProperties().set ("small", true);
    const auto gold = juce::Colour (0xffe8b84a), dim = juce::Colour (0xff6e6e7c);

    slider.setValue (0.8);
    EXPECT_GT (pixels::countNear (pixels::drawRotary (slider, lf, 60), gold, 20), 20);

    slider.setEnabled (false);
    const auto disabled = pixels::drawRotary (slider, lf, 60);
    EXPECT_EQ (pixels::countNear (disabled, gold, 20), 0);
    // Finding the dim colour shows that the arc was repainted, not merely left out.
    EXPECT_GT (pixels::countNear (disabled, dim, 12), 20);

    // A bipolar knob at its middle draws no value arc at all.
    slider.setEnabled (true);
    // The knob had to be enabled again first: a disabled one shows no gold either, and the zero
    // below would say nothing about the bipolar case.
    slider.getProperties().set ("bipolar", true);
    slider.setValue (0.0);
    EXPECT_EQ (pixels::countNear (pixels::drawRotary (slider, lf, 60), gold, 20), 0);
}

TEST (TickedKnobs, LightTicksUpToTheValue)
{
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    slider.setName ("Amount");
    const auto gold = juce::Colour (0xffe8b84a);

    slider.setValue (0.0);
    const auto first = pixels::countNear (drawTickedKnob (slider, 200), gold, 20, 78.0f, 97.0f);
    slider.setValue (1.0);
    const auto all = pixels::countNear (drawTickedKnob (slider, 200), gold, 20, 78.0f, 97.0f);
    EXPECT_GT (first, 0);          // the first tick is lit at 0
    // With 41 ticks of similar size the count should grow about 41 times, so 20 leaves room for
    // uneven edges. The check above matters here: with a first count of 0, one gold pixel would
    // pass.
    EXPECT_GT (all, 20 * first);   // and all 41 at 1
}
