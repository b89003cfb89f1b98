#pragma once

// The check every plug-in's processor passes: a host block longer than the one
// announced in prepareToPlay sounds exactly as the announced blocks would have,
// and the audio thread allocates, locks and opens nothing for it. Run on the
// processor itself (a bundle cannot be asked this: JUCE's VST3 wrapper keeps
// buffers of the announced size of its own).

#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace longerblocks
{
inline juce::AudioBuffer<float> run (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize, bool guarded)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start,
                                        std::min (blockSize, out.getNumSamples() - start));
        if (guarded)
        {
            audiothreadguard::AudioThreadScope audio;
            p.processBlock (block, midi);
        }
        else
            p.processBlock (block, midi);
    }
    return out;
}

/** Two fresh processors from `make`, both prepared for 256-sample blocks at
    48 kHz: one is fed 256-sample blocks, the other 2048-sample ones (on a
    guarded audio thread); their outputs must be the same. */
inline void check (const std::function<std::unique_ptr<juce::AudioProcessor>()>& make)
{
    constexpr int announced = 256, longer = announced * 8;
    auto inAnnounced = make();
    auto inLonger = make();
    for (auto* p : { inAnnounced.get(), inLonger.get() })
    {
        p->enableAllBuses();
        p->setRateAndBufferSizeDetails (48000.0, announced);
        p->prepareToPlay (48000.0, announced);
    }
    const int channels = std::max (inAnnounced->getTotalNumInputChannels(), inAnnounced->getTotalNumOutputChannels());
    const auto input = testsignals::whiteNoise (longer * 3, 0.3f, channels, 11);

    // The first long block is the one that would have grown buffers.
    const auto reference = run (*inAnnounced, input, announced, false);
    const auto got = run (*inLonger, input, longer, true);

    EXPECT_FALSE (measure::hasNonFinite (got));
    ASSERT_GT (measure::rms (reference), 1.0e-4) << "the processor passed nothing: the comparison would prove nothing";
    for (int ch = 0; ch < got.getNumChannels(); ++ch)
        for (int i = 0; i < got.getNumSamples(); ++i)
            if (std::abs (got.getSample (ch, i) - reference.getSample (ch, i)) > 1.0e-6f)
            {
                ADD_FAILURE() << "channel " << ch << " sample " << i << " is " << got.getSample (ch, i)
                              << " in long blocks, " << reference.getSample (ch, i) << " in announced ones";
                return;
            }
}
} // namespace longerblocks
