// Room matching's measure of a clip: clips that can't be measured say why.
// (A clip recorded in a library room finding that room is the match view's
// test, where the rooms are listed.)

#include "plugins/ambiro/AmbiroRoomMatch.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> bufferOf (const ambiro::Samples& x)
{
    juce::AudioBuffer<float> b (1, (int) x.size());
    b.copyFrom (0, 0, x.data(), (int) x.size());
    return b;
}
} // namespace

TEST (AmbiroRoomMatch, ClipsThatCannotBeMeasuredSayWhy)
{
    std::mt19937 random (4);
    std::normal_distribution<float> n;
    ambiro::Samples steady ((size_t) (5 * rate));
    for (auto& v : steady)
        v = 0.1f * n (random);
    struct Case { ambiro::Samples clip; const char* message; };
    const Case cases[] = {
        { ambiro::Samples ((size_t) (0.5 * rate), 0.1f), "The clip is too short (at least a second is needed)." },
        { steady, "Not enough level changes in the clip to hear the room (it needs pauses)." },
    };
    for (const auto& c : cases)
    {
        const auto m = ambiro::measureClip (bufferOf (c.clip), rate);
        EXPECT_FALSE (m.ok);
        EXPECT_EQ (m.message, c.message);
    }
    const auto missing = ambiro::readClip (juce::File ("/nonexistent/clip.wav"));
    EXPECT_FALSE (missing.ok);
    EXPECT_EQ (missing.message, "Couldn't read clip.wav.");
}
