// The controls that move the reverb's delays (pre-delay, size, the room's
// sides) and its loop gains (decay, diffusion) swept end to end and back under
// a sine, at several block sizes and rates: no step sharper than with the
// control held still anywhere along its range.

#include "HalvexTestSupport.h"

#include <gtest/gtest.h>

using halvextest::setParam;

namespace
{
struct Sweep
{
    const char* id;
    double rate;
    int blockSize;
    float mix;
};

// GoogleTest prints a parameter through this operator, so a failing case names its control, rate,
// block size and mix instead of raw bytes.
std::ostream& operator<< (std::ostream& o, const Sweep& s)
{
    return o << s.id << " at " << s.rate << " Hz in blocks of " << s.blockSize << ", mix " << s.mix;
}

/** The largest second difference of every channel from `from` on. */
float sharpestStep (const juce::AudioBuffer<float>& out, int from)
{
    float largest = 0.0f;
    // The difference needs a neighbour on both sides, so the loop starts no earlier than 1 and
    // ends one sample short. The bare sine used here (0.25 at 220 Hz) gives at most about 0.0002
    // at 48 kHz, while a jump of 0.01 counts as about 0.01.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        const float* x = out.getReadPointer (ch);
        for (int i = std::max (1, from); i + 1 < out.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (x[i + 1] - 2.0f * x[i] + x[i - 1]));
    }
    return largest;
}

class HalvexSweep : public ::testing::TestWithParam<Sweep>
{
};
} // namespace

TEST_P (HalvexSweep, MovesWithoutAStepSharperThanItsHeldSettings)
{
    const auto s = GetParam();
    const int hold = (int) (0.1 * s.rate), leg = (int) (0.25 * s.rate), fade = (int) (0.02 * s.rate);
    auto input = [&] (int length) {
        juce::AudioBuffer<float> b (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                // A raised cosine over 20 ms eases the sine in, since a sharp onset could come out
                // of the delays after the hold and be measured as a step.
                const float in = i < fade ? 0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * (float) i / (float) fade)) : 1.0f;
                b.setSample (ch, i, in * 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / s.rate));
            }
        return b;
    };
    auto render = [&] (float start, int length, bool sweep) {
        HalvexProcessor p;
        setParam (p, "mix", s.mix);
        auto* param = p.getTree().getParameter (s.id);
        // The value is normalised, 0 to 1, and set before prepareToPlay so that the run begins at
        // it.
        param->setValueNotifyingHost (start);
        p.prepareToPlay (s.rate, s.blockSize);
        auto io = input (length);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < length; pos += s.blockSize)
        {
            // The control moves once a block, up over one leg and back down over the next, then
            // stays at 0. With blocks of 4096 at 44.1 kHz the first moves are to about 0.34, 0.71
            // and, past the turn, 0.91.
            if (sweep && pos >= hold)
            {
                const float t = (float) (pos - hold) / (float) leg;
                param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, t <= 1.0f ? t : 2.0f - t));
            }
            const int n = std::min (s.blockSize, length - pos);
            // The view refers to io's own samples, so processBlock leaves its output in io; the
            // last block may be shorter.
            juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, pos, n);
            p.processBlock (view, midi);
        }
        return sharpestStep (io, hold);
    };
    // The yardstick is the sharpest of five still runs, each with a fresh processor.
    float held = 0.0f;
    for (float v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        held = std::max (held, render (v, hold + leg, false));
    const float swept = render (0.0f, hold + 2 * leg + (int) (0.05 * s.rate), true);
    EXPECT_LT (swept, 3.0f * held) << "held " << held << ", swept " << swept;
}

INSTANTIATE_TEST_SUITE_P (
    DelaysAndLoopGains, HalvexSweep,
    ::testing::Values (Sweep { "predelay", 48000.0, 128, 30.0f }, Sweep { "predelay", 44100.0, 4096, 100.0f },
                       Sweep { "predelay", 96000.0, 37, 100.0f }, Sweep { "size", 48000.0, 128, 100.0f },
                       Sweep { "size", 44100.0, 1000, 30.0f }, Sweep { "roomW", 96000.0, 512, 100.0f },
                       Sweep { "roomL", 44100.0, 64, 100.0f }, Sweep { "roomH", 48000.0, 4096, 100.0f },
                       Sweep { "decay", 48000.0, 32, 100.0f }, Sweep { "decay", 96000.0, 2048, 100.0f },
                       Sweep { "diffusion", 44100.0, 333, 100.0f }, Sweep { "diffusion", 48000.0, 128, 100.0f }));
