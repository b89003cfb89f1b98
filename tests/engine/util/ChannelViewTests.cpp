#include <gtest/gtest.h>
#include "engine/util/ChannelView.h"
#include "tests/support/AudioThreadGuard.h"

using namespace engine;

// A view of channels kept elsewhere, pointed at them block after block without
// allocating, for any count it was prepared for (JUCE's allocate from 32 up).
TEST (ChannelView, RefersToWideChannelsWithoutAllocating)
{
    for (int width : { 2, 31, 32, 40, 130 })
    {
        juce::AudioBuffer<float> source (width, 600);

        for (int ch = 0; ch < width; ++ch)
            for (int i = 0; i < 600; ++i)
                source.setSample (ch, i, (float) (ch * 1000 + i));

        ChannelView view;
        view.prepare (width, 512);

        for (auto [start, length] : { std::pair { 0, 512 }, std::pair { 88, 100 }, std::pair { 7, 1 } })
        {
            juce::AudioBuffer<float>* got = nullptr;
            {
                audiothreadguard::AudioThreadScope audioThread;
                got = &view.refer (source.getArrayOfWritePointers(), width, start, length);
                got->applyGain (2.0f);      // writes reach the channels referred to
            }

            ASSERT_EQ (got->getNumChannels(), width);
            ASSERT_EQ (got->getNumSamples(), length);
            EXPECT_FALSE (got->hasBeenCleared());

            for (int ch : { 0, width - 1 })
            {
                EXPECT_EQ (got->getReadPointer (ch), source.getReadPointer (ch, start)) << width;
                EXPECT_EQ (source.getSample (ch, start), 2.0f * (float) (ch * 1000 + start)) << width;
            }

            source.applyGain (start, length, 0.5f);
        }

        // More than it has room for: as much as it has.
        juce::AudioBuffer<float>* clippedView = nullptr;
        {
            audiothreadguard::AudioThreadScope audioThread;
            clippedView = &view.refer (source.getArrayOfWritePointers(), width + 5, 0, 600);
        }

        auto& clipped = *clippedView;
        EXPECT_EQ (clipped.getNumChannels(), width);
        EXPECT_EQ (clipped.getNumSamples(), 512);
    }
}
