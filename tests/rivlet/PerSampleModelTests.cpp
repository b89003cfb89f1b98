// The processor against a model of its sound written one sample at a time
// from the delay line's own reads, filters and writes: at settings that stay
// put (set before it is prepared), in every bus pairing, with and without
// ping-pong, ducking, either cut and saturating feedback, at fractional and
// whole delays and at delays shorter than the processor's runs, in blocks of
// several sizes. The two must agree to the bit: however the processor groups
// its work, each sample is the same arithmetic in the same order.

#include "plugins/rivlet/RivletParameters.h"
#include "plugins/rivlet/RivletProcessor.h"
#include "plugins/rivlet/dsp/RivletDucking.h"
#include "tests/support/Blocks.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using kittest::setParam;
using kittest::value;
namespace ids = rivlet::ids;

constexpr double rate = 48000.0;

// One set-up for both the processor and the model. Parameters not listed in the settings keep
// their defaults, and the model reads those from the processor too.
struct Case
{
    const char* name;
    int inputs, outputs;
    std::vector<std::pair<const char*, float>> settings;
    float level = 0.5f; // the input noise's peak
};

// The coefficient g / (1 + g) with g = tan (pi f / rate); 150 Hz gives about 0.00972. The limits
// keep f below half the sample rate, where the tangent has its pole. The sum is done in double and
// rounded to float once, since another rounding could change the last bit.
float onePole (float hz)
{
    const double f = juce::jlimit (5.0, 0.49 * rate, (double) hz);
    const double g = std::tan (juce::MathConstants<double>::pi * f / rate);
    return (float) (g / (1.0 + g));
}

/** The delay's sound sample by sample, from the processor's settings. */
juce::AudioBuffer<float> model (RivletProcessor& p, const Case& c, const juce::AudioBuffer<float>& input)
{
    // Flushing denormals changes the smallest values in a decaying tail, so it belongs to the
    // arithmetic being compared.
    juce::ScopedNoDenormals noDenormals;
    std::array<rivlet::DelayLine, 2> lines;
    const float lowHz = value (p, ids::lowCut), highHz = value (p, ids::highCut);
    for (auto& line : lines)
    {
        line.prepare ((int) std::ceil (6.0 * rate) + 8);
        line.setCoefficients (onePole (lowHz), onePole (highHz));
    }
    const bool lowCut = rivlet::lowCutActive (lowHz), highCut = rivlet::highCutActive (highHz);
    // Taken from the processor, so a synced note is already turned into a time here.
    const double delay = p.getDelayMs() * 0.001 * rate;

    const float m = value (p, ids::mix) / 100.0f;
    const float feedback = std::min (1.0f, value (p, ids::feedback) / 100.0f) * 0.995f;
    // Equal parts at 50 %, both at full level. At 30 % the dry gain is 1 and the wet 0.6; at 70 %
    // it is the other way round.
    const float dry = std::min (1.0f, 2.0f * (1.0f - m)), wetLevel = std::min (1.0f, 2.0f * m);
    const float gain = std::pow (10.0f, value (p, ids::output) / 20.0f), width = value (p, ids::width) / 100.0f;
    const bool pingPong = value (p, ids::pingPong) > 0.5f;
    const float depth = value (p, ids::duck) / 100.0f;
    const float attack = (float) std::exp (-1.0 / (0.005 * rate));
    const float release = (float) std::exp (-1.0 / (value (p, ids::duckRelease) * 0.001 * rate));
    const float smoothing = (float) std::exp (-1.0 / (0.01 * rate));
    const rivlet::Ducking ducking (depth, rivlet::Ducking::findEnds());
    const float scale = (c.inputs == 1 && c.outputs == 2) ? 0.70710677f : 1.0f;

    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
    out.clear();
    float envelope = 0.0f, ducked = 1.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const float l = input.getSample (0, i) * scale, r = input.getSample (c.inputs == 2 ? 1 : 0, i) * scale;
        // Both taps are read before either line is written: with ping-pong each line is fed from
        // the other, and must get this sample's tap.
        const float a = lines[0].read (delay), b = lines[1].read (delay);
        // The filtered taps go back into the lines, while the output below uses a and b. The first
        // repeat is therefore unfiltered, and each later one has been through the filters once
        // more.
        const float fc = lines[0].filter (a, lowCut, highCut), fe = lines[1].filter (b, lowCut, highCut);
        const float level = std::max (std::abs (l), std::abs (r));
        if (pingPong)
        {
            // The input enters the first line alone, as the average of both sides. The second line
            // gets what comes round from the first, so repeats start on the left and alternate.
            lines[0].write ((l + r) * 0.5f + fe * feedback);
            lines[1].write (fc * feedback);
        }
        else
        {
            lines[0].write (l + fc * feedback);
            lines[1].write (r + fe * feedback);
        }
        envelope = level + (envelope - level) * (level > envelope ? attack : release);
        // (The ducking's curve is measured against its formula on its own.)
        const float target = depth > 0.0f ? ducking.target (envelope) : 1.0f;
        // Starts at 1, meaning no ducking, and moves towards the target with a 10 ms time
        // constant.
        ducked = target + (ducked - target) * smoothing;
        const float wet = wetLevel * ducked;
        const float mid = (a + b) * 0.5f, side = (a - b) * 0.5f * width;
        // The grouping matters: multiplying the gain into wet and dry beforehand would round
        // differently and break the match to the bit.
        const float left = ((mid + side) * wet + dry * l) * gain, right = ((mid - side) * wet + dry * r) * gain;
        if (c.outputs == 2)
        {
            out.setSample (0, i, left);
            out.setSample (1, i, right);
        }
        else
        {
            out.setSample (0, i, (left + right) * 0.5f);
        }
    }
    return out;
}

const std::vector<std::pair<const char*, float>> cuts = { { ids::time, 500.0f }, { ids::feedback, 35.0f }, { ids::mix, 30.0f },
                                                         { ids::lowCut, 150.0f }, { ids::highCut, 6000.0f } };

// With no play head set, the synced case runs at 120 BPM: 24000 samples exactly. The 1 ms case is
// 48 samples, shorter than the 64 and 512 sample blocks, so a block must read back what it has
// itself just written.
const Case cases[] = {
    { "cuts, 500 ms", 2, 2, cuts },
    { "cuts, 500 ms, mono in", 1, 2, cuts },
    { "cuts, 500 ms, mono out", 2, 1, cuts },
    { "cuts, 500 ms, mono", 1, 1, cuts },
    { "a quarter at 120 (a whole delay)", 2, 2, { { ids::sync, 1.0f }, { ids::division, 8.0f }, { ids::lowCut, 300.0f } } },
    { "low cut only, 83.3 ms", 2, 2, { { ids::time, 83.3f }, { ids::lowCut, 400.0f }, { ids::feedback, 60.0f } } },
    { "high cut only, 1 ms", 2, 2, { { ids::time, 1.0f }, { ids::highCut, 3000.0f }, { ids::feedback, 60.0f } } },
    { "no cut, 8 ms, saturating", 2, 2, { { ids::time, 8.0f }, { ids::feedback, 100.0f }, { ids::mix, 100.0f } }, 1.5f },
    { "ping-pong, ducking, width", 2, 2,
      { { ids::time, 212.5f }, { ids::pingPong, 1.0f }, { ids::duck, 60.0f }, { ids::duckRelease, 120.0f }, { ids::width, 40.0f },
        { ids::feedback, 90.0f }, { ids::mix, 70.0f }, { ids::output, -4.5f }, { ids::lowCut, 90.0f }, { ids::highCut, 9000.0f } }, 1.2f },
    { "ping-pong, mono in, saturating", 1, 2, { { ids::time, 40.0f }, { ids::pingPong, 1.0f }, { ids::feedback, 100.0f } }, 1.8f },
};
} // namespace

TEST (RivletProcessor, SteadySettingsGiveThePerSampleModelsOutputToTheBit)
{
    const int n = (int) (1.3 * rate);
    for (const auto& c : cases)
    {
        auto noise = testsignals::whiteNoise (n, c.level, 2, 11);
        // A pause: the repeats alone, then the filters and ducking settle.
        for (int ch = 0; ch < 2; ++ch)
            noise.clear (ch, n / 2, n / 8);
        // A fresh processor for each size, so no echoes or filter state carry over. 37 does not
        // divide evenly into the other sizes, and 1 leaves nothing to group.
        for (int blockSize : { 64, 512, 37, 1 })
        {
            RivletProcessor p;
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.inputs));
            layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.outputs));
            ASSERT_TRUE (p.setBusesLayout (layout)) << c.name;
            for (const auto& [id, v] : c.settings)
                setParam (p, id, v);
            // The settings come before this call, so the processor starts on them; the model has
            // no ramps between settings.
            p.prepareToPlay (rate, blockSize);

            const auto expected = model (p, c, noise);
            const auto out = blocks::process (p, noise, blockSize);
            int differ = 0, first = -1;
            for (int ch = 0; ch < c.outputs; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float x = out.getSample (ch, i), y = expected.getSample (ch, i);
                    // Compares bit patterns, which a float comparison would not: 0.0 and -0.0
                    // count as different here.
                    if (std::memcmp (&x, &y, sizeof x) != 0)
                    {
                        if (differ++ == 0)
                            first = i;
                    }
                }
            EXPECT_EQ (differ, 0) << c.name << " in blocks of " << blockSize << ": first at sample " << first;
            // Looks at the silent stretch of the input, where any level has to come from repeats.
            // Two silent outputs would otherwise agree and prove nothing.
            EXPECT_GT (expected.getMagnitude (0, n / 2, n / 8), 1.0e-3f) << c.name << ": no repeats to compare";
        }
    }
}
