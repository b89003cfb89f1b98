// Corvane's first second in a host: a fresh instance with no room passes the
// track untouched, and an instance that comes with a room (a loaded project)
// sounds the same on every run and at every block size, its worker running as
// in a host.

#include "plugins/corvane/CorvaneProcessor.h"
#include "tests/corvane/CorvaneTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using namespace corvanetest;
using mockengine::MockEngine;

namespace
{
struct Instance
{
    Folders folders;
    MockEngine mock;
    std::unique_ptr<CorvaneProcessor> p;

    explicit Instance (bool withRoom)
    {
        auto options = optionsFor (folders, mock.port());
        options.startWorker = true;
        options.wait = {};
        p = std::make_unique<CorvaneProcessor> (options);
        if (withRoom)
        {
            auto room = corvane::RoomProfile::initial();
            room.hasRoom = true;
            room.rt60.fill (0.4f);
            room.drr_db = 2.0f;
            p->setProfile (room);
        }
    }

    /** The first second of noise through a freshly prepared instance, in blocks of `block`. */
    juce::AudioBuffer<float> firstSecond (int block)
    {
        p->prepareToPlay (48000.0, block);
        auto out = testsignals::whiteNoise (48000, 0.25f, 2, 21);
        juce::MidiBuffer midi;
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, start, std::min (block, out.getNumSamples() - start));
            p->processBlock (piece, midi);
            juce::Thread::sleep (0); // the worker gets its turns, as in a host
        }
        return out;
    }
};
} // namespace

TEST (CorvaneStart, WithNoRoomTheFirstSecondIsTheInput)
{
    const auto input = testsignals::whiteNoise (48000, 0.25f, 2, 21);
    for (int block : { 64, 512, 4096 })
    {
        Instance fresh (false);
        const auto out = fresh.firstSecond (block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i)) << "block " << block << ", sample " << i;
    }
}

TEST (CorvaneStart, WithARoomTheFirstSecondIsTheSameForEveryRunAndBlockSize)
{
    Instance first (true);
    const auto reference = first.firstSecond (512);
    const auto input = testsignals::whiteNoise (48000, 0.25f, 2, 21);
    ASSERT_GT (std::abs (reference.getSample (0, 4000) - input.getSample (0, 4000)), 0.0f) << "the room is heard";
    for (int run = 0; run < 2; ++run)
        for (int block : { 64, 512, 4096 })
        {
            Instance again (true);
            const auto out = again.firstSecond (block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_NEAR (out.getSample (ch, i), reference.getSample (ch, i), 1.0e-5f)
                        << "run " << run << ", block " << block << ", sample " << i;
        }
}
