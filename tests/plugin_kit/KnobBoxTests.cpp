#include "plugins/common/PluginKit.h"

#include <gtest/gtest.h>

namespace
{
class RatioProcessor : public juce::AudioProcessor
{
public:
    RatioProcessor()
        : tree (*this, nullptr, "STATE",
                { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "ratio", 1 }, "Ratio",
                                                               juce::NormalisableRange<float> (1.0f, 20.0f, 0.1f), 4.0f,
                                                               juce::AudioParameterFloatAttributes().withLabel (":1")),
                  std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                               juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f,
                                                               juce::AudioParameterFloatAttributes().withLabel ("dB")) })
    {
    }
    const juce::String getName() const override { return "ratio"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;
};

// Pixels near a colour, optionally only within a ring around the centre.
int countNear (const juce::Image& image, juce::Colour colour, int tolerance, float innerRadius = 0.0f, float outerRadius = 1.0e9f)
{
    int n = 0;
    const auto c = image.getBounds().toFloat().getCentre();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (c);
            if (d < innerRadius || d > outerRadius)
                continue;
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() > 200 && std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

juce::Image drawKnob (juce::Slider& slider, juce::LookAndFeel& lf, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    lf.drawRotarySlider (g, 0, 0, size, size, (float) slider.valueToProportionOfLength (slider.getValue()),
                         -2.3561945f, 2.3561945f, slider);
    return image;
}
} // namespace

TEST (KnobBox, ShowsValueTextsTheWayTheParameterAsks)
{
    RatioProcessor p;
    KnobBox ratio (p.tree, "ratio", "Ratio", 4.0), gain (p.tree, "gain", "Gain", 0.0);
    EXPECT_EQ (ratio.getValueText(), "4.0 : 1");
    EXPECT_TRUE (ratio.getSlider().getProperties()["small"]);
    EXPECT_EQ (ratio.getSlider().getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);

    gain.getParameter()->setValueNotifyingHost (gain.getParameter()->convertTo0to1 (-3.5f));
    EXPECT_EQ (gain.getValueText(), "-3.5 dB");
    EXPECT_NEAR (gain.getSlider().getValue(), -3.5, 1.0e-4); // the attachment follows the parameter

    gain.setValueToText ([] (float v) { return juce::String (juce::roundToInt (v)) + " decibels"; });
    EXPECT_EQ (gain.getValueText(), "-4 decibels");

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
    EXPECT_GT (countNear (drawKnob (slider, lf, 60), gold, 20), 20);

    slider.setEnabled (false);
    const auto disabled = drawKnob (slider, lf, 60);
    EXPECT_EQ (countNear (disabled, gold, 20), 0);
    EXPECT_GT (countNear (disabled, dim, 12), 20);

    // A bipolar knob at its middle draws no value arc at all.
    slider.setEnabled (true);
    slider.getProperties().set ("bipolar", true);
    slider.setValue (0.0);
    EXPECT_EQ (countNear (drawKnob (slider, lf, 60), gold, 20), 0);
}

TEST (TickedKnobs, LightTicksUpToTheValue)
{
    OstrelLookAndFeel ostrel;
    TvLookAndFeel tv;
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    slider.setName ("Amount");
    const auto gold = juce::Colour (0xffe8b84a);

    slider.setValue (0.0);
    const auto first = countNear (drawKnob (slider, ostrel, 200), gold, 20, 78.0f, 97.0f);
    slider.setValue (1.0);
    const auto all = countNear (drawKnob (slider, ostrel, 200), gold, 20, 78.0f, 97.0f);
    EXPECT_GT (first, 0);          // the first tick is lit at 0
    EXPECT_GT (all, 20 * first);   // and all 41 at 1

    // The equaliser's gain knob lights from its centre: at the middle only the middle tick.
    slider.getProperties().set ("bipolar", true);
    slider.setValue (0.5);
    const auto middle = countNear (drawKnob (slider, tv, 100), gold, 20, 38.0f, 48.0f);
    slider.setValue (1.0);
    const auto upper = countNear (drawKnob (slider, tv, 100), gold, 20, 38.0f, 48.0f);
    EXPECT_GT (middle, 0);
    EXPECT_GT (upper, 4 * middle); // 16 ticks against one

    // Disabled: no tick lit.
    slider.setEnabled (false);
    EXPECT_EQ (countNear (drawKnob (slider, tv, 100), gold, 20, 38.0f, 48.0f), 0);
}
