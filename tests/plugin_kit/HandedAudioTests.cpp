// Finished audio handed to the audio thread: the owner reads what it handed
// over at once, the audio thread plays the newest from its next block on and
// keeps it until a newer one comes, and a buffer is freed only on the owner's
// side, once neither side holds it.

#include "plugins/common/HandedAudio.h"

#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

namespace
{
tolva::HandedAudio::Audio filled (float value)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 16);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio->getWritePointer (c), value, 16);
    return audio;
}
} // namespace

TEST (HandedAudio, TheAudioThreadPlaysTheNewestAndFreesNothing)
{
    tolva::HandedAudio handed;
    const juce::AudioBuffer<float>* playing = nullptr;
    const auto block = [&] {
        audiothreadguard::AudioThreadScope audio;
        playing = handed.takeNewest();
    };

    block();
    EXPECT_EQ (playing, nullptr) << "nothing handed over yet";

    auto first = filled (1.0f);
    EXPECT_EQ (handed.handOver (first), nullptr);
    EXPECT_EQ (handed.get(), first.get()) << "the owner reads it at once";
    block();
    ASSERT_NE (playing, nullptr);
    EXPECT_EQ (playing->getSample (1, 15), 1.0f);
    block();
    EXPECT_EQ (playing, first.get()) << "kept while nothing newer comes";

    // Two hand-overs between blocks: only the newest plays.
    EXPECT_EQ (handed.handOver (filled (2.0f)), first);
    auto third = filled (3.0f);
    std::weak_ptr<const juce::AudioBuffer<float>> thirdWatch = third;
    handed.handOver (third).reset();
    block();
    EXPECT_EQ (playing, third.get());
    EXPECT_EQ (playing->getSample (0, 0), 3.0f);

    // Let go everywhere while the audio thread still plays it: the audio
    // thread's letter holds it until the owner collects what it let go.
    EXPECT_EQ (handed.handOver (nullptr), third);
    third.reset();
    EXPECT_FALSE (thirdWatch.expired()) << "the audio thread still plays it";
    block();
    EXPECT_EQ (playing, nullptr);
    EXPECT_FALSE (thirdWatch.expired()) << "let go on the audio thread, not freed there";
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    handed.collect();
    EXPECT_TRUE (thirdWatch.expired()) << "freed on the owner's side";
}
