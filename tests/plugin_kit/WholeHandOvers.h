#pragma once

// The check a plug-in passes that hands finished audio (a restoration, a
// converted line) to its audio thread while the host plays over it: another
// thread hands over audio after audio, each filled with its own number, while
// the audio thread plays; every block must play one of them whole (never one
// being filled, never two), later ones only after earlier ones, and the audio
// thread must neither wait, allocate nor free.

#include "tests/support/AudioThreadGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace wholehandovers
{
/** `handOver` puts a stereo buffer of `length` frames in place, as a finished
    job does; `rewind` moves the host's play head to the region's start and
    `advance` by a block. Blocks before frame 2048 of each pass (the fades in)
    are not looked at. */
inline void check (juce::AudioProcessor& p, int length,
                   const std::function<void (std::shared_ptr<const juce::AudioBuffer<float>>)>& handOver,
                   const std::function<void()>& rewind, const std::function<void (int)>& advance)
{
    constexpr int block = 256, passes = 40, passLength = 24000, fadesIn = 2048;
    std::atomic<bool> done { false };
    std::atomic<int> posted { 0 };
    std::thread worker ([&] {
        for (int k = 1; ! done; ++k)
        {
            auto audio = std::make_shared<juce::AudioBuffer<float>> (2, length);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (audio->getWritePointer (c), (float) k * 0.001f, length);
            handOver (std::move (audio));
            posted = k;
            std::this_thread::yield();
        }
    });
    while (posted.load() == 0)
        std::this_thread::yield();

    juce::MidiBuffer midi;
    float last = -1.0f;
    int distinct = 0;
    std::string problem; // reported once the other thread has stopped
    for (int pass = 0; pass < passes && problem.empty(); ++pass)
    {
        // A pass takes a few milliseconds; on a loaded machine the other
        // thread can sleep through several. Each pass waits (a second at
        // most) until a hand-over newer than the last pass's has come, so
        // that hand-overs keep arriving while the audio thread plays.
        const int postedBefore = posted.load();
        for (int waited = 0; posted.load() == postedBefore && waited < 1000; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        rewind();
        for (int start = 0; start + block <= passLength && problem.empty(); start += block)
        {
            juce::AudioBuffer<float> b (2, block);
            b.clear();
            {
                audiothreadguard::AudioThreadScope audio;
                p.processBlock (b, midi);
            }
            advance (block);
            if (start < fadesIn)
                continue;
            const float v = b.getSample (0, 0);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (b.getSample (c, i) != v && problem.empty())
                        problem = "pass " + std::to_string (pass) + ": the block at " + std::to_string (start) + " plays parts of two hand-overs";
            if (problem.empty() && v != last)
            {
                if (v < last)
                    problem = "an older hand-over came back";
                last = v;
                ++distinct;
            }
        }
    }
    done = true;
    worker.join();
    EXPECT_TRUE (problem.empty()) << problem;
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    EXPECT_GT (distinct, 2) << "the hand-overs never reached the audio thread while it played (" << posted.load() << " posted)";
}
} // namespace wholehandovers
