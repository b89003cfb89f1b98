// A render keeps every sample on every thread: a master of each channel layout,
// listened to in each monitor mode (folded down, on speakers with the monitor
// tracks the master's send feeds, neither), renders on two and on eight threads
// exactly as on one, each time; a freeze and playback do the same.

#include "tests/render/RenderTesting.h"

#include "engine/playback/EditPlaybackContext.h"
#include "engine/render/FreezeRender.h"
#include "session/ops/SessionMonitorRouting.h"
#include "tests/support/Measure.h"

namespace
{
class RenderThreadsTest : public RenderTest
{
protected:
    /** Longer than the renderer's helpers run ahead of it (16 blocks of 2048):
        a job that overtakes its reader by a whole ring shows in the file. */
    static constexpr double seconds = 1.5;
    static constexpr int layouts[] = { 1, 2, 6, 8 };
    static constexpr int threadCounts[] = { 2, 8 };
    /** Renders on each thread count: a fault of the order the threads happen to
        run in shows in some runs and not in others. */
    static constexpr int timesEach = 4;

    static int numSamples()     { return (int) std::llround (seconds * rate); }

    /** A project whose master and Mixer track 1 are `layout` wide, listened to
        in `monitorMode`, with two items of as many channels of noise through
        the track, on audio channels of their own (so that the track's sum
        waits for two jobs, frozen too). */
    std::unique_ptr<Session> project (int layout, int monitorMode)
    {
        auto s = makeSession (2, 1);
        s->getInserts().setInsertFormat (0, layout);
        s->getInserts().setInsertFormat (1, layout);
        s->getMonitorRouting().setMonitorMode (monitorMode);
        const auto name = "noise" + juce::String (layout);
        addItem (*s, writeWav (name + "a", noise (layout, seconds, 0.3f, 10 + layout)), 0, 0.0, 1);
        addItem (*s, writeWav (name + "b", noise (layout, seconds - 0.25, 0.1f, 20 + layout)), 1, 0.25, 1);
        return s;
    }

    static juce::String describe (int layout, int monitorMode)
    {
        return juce::String (layout) + " channels, monitor mode " + juce::String (monitorMode);
    }

    /** The master rendered as the render window renders it (float WAV, no
        device) on this many threads, read back. */
    juce::AudioBuffer<float> renderOn (Session& s, int threads)
    {
        audioThreads = threads;
        juce::String error;
        const auto files = RenderJob::renderAudio (s, -1, out().getChildFile ("Master.wav"), options (s, 0.0, seconds), error);
        audioThreads = 1;
        EXPECT_EQ (files.size(), 1) << error;
        return files.isEmpty() ? juce::AudioBuffer<float>() : read (files[0]);
    }

    /** Mixer track 1 frozen on this many threads: its freeze file, read back
        (the track is unfrozen again). */
    juce::AudioBuffer<float> freezeOn (Session& s, int threads)
    {
        auto* track = s.getMixer().getInsertTrack (1);
        EXPECT_NE (track, nullptr);
        if (track == nullptr)
            return {};
        audioThreads = threads;
        const auto refused = track->setFrozen (true, engine::AudioTrack::FreezeType::individualFreeze);
        audioThreads = 1;
        EXPECT_TRUE (refused.isEmpty()) << refused;
        double fileRate = 0.0;
        auto frozen = track->isFrozen (engine::AudioTrack::FreezeType::individualFreeze) ? read (track->getFreezeFile(), &fileRate)
                                                                                        : juce::AudioBuffer<float>();
        EXPECT_GE (frozen.getNumSamples(), (int) (seconds * fileRate)) << "the whole item, at the freeze's rate";
        track->setFrozen (false, engine::AudioTrack::FreezeType::individualFreeze);
        return frozen;
    }

    /** The project's first second played in blocks of 512 with this many
        threads, every channel of the master. The start is read before playing
        starts, so this plays as fast as it can without waiting for the disk. */
    static juce::AudioBuffer<float> playOn (Session& s, int threads, int channels)
    {
        audioThreads = threads;
        engine::graph::EditPlaybackContext context (s.getEdit());
        constexpr int blockSize = 512;
        const auto length = (int) rate;
        context.setAudioFormat (rate, blockSize, channels);
        context.play (0.0);
        juce::AudioBuffer<float> played (channels, length), block (channels, blockSize);
        for (int done = 0; done < length; done += blockSize)
        {
            context.process (block.getArrayOfWritePointers(), channels, blockSize);
            const auto n = std::min (blockSize, length - done);
            for (int ch = 0; ch < channels; ++ch)
                played.copyFrom (ch, done, block, ch, 0, n);
        }
        context.stop();
        audioThreads = 1;
        return played;
    }

    static void expectSounding (const juce::AudioBuffer<float>& b, int channels, const juce::String& what)
    {
        ASSERT_EQ (b.getNumChannels(), channels) << what;
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_GT (b.getRMSLevel (ch, 0, b.getNumSamples()), 0.05f) << what << ", channel " << ch + 1;
    }
};
}

//==============================================================================
TEST_F (RenderThreadsTest, EveryLayoutInEveryMonitorModeRendersOnAnyNumberOfThreadsAsOnOne)
{
    for (const int layout : layouts)
    {
        for (const int mode : { 0, 1, 2 })
        {
            const auto what = describe (layout, mode);
            auto s = project (layout, mode);
            const int monitorTracks = layout > 2 && mode == 1 ? layout / 2 - 1 : 0;
            EXPECT_EQ (s->getMonitorRouting().getMonitorTracks().size(), monitorTracks) << what;

            const auto reference = renderOn (*s, 1);
            ASSERT_EQ (reference.getNumSamples(), numSamples()) << what;
            expectSounding (reference, layout, what);

            for (const int threads : threadCounts)
            {
                for (int k = 1; k <= timesEach; ++k)
                {
                    const auto rendered = renderOn (*s, threads);
                    EXPECT_TRUE (measure::sameToTheBit (rendered, reference))
                        << what << ", " << threads << " threads, render " << k << ": null "
                        << measure::nullTestDb (rendered, reference) << " dB against one thread";
                }
            }
        }
    }
}

TEST_F (RenderThreadsTest, AFreezeOfEveryLayoutIsTheSameOnAnyNumberOfThreads)
{
    engine::installFreezeRenderer();

    for (const int layout : layouts)
    {
        const auto what = describe (layout, 1);
        auto s = project (layout, 1);
        // (A mono track freezes as the stereo it plays into the master as.)
        const auto reference = freezeOn (*s, 1);
        expectSounding (reference, std::max (2, layout), what);

        for (const int threads : threadCounts)
        {
            const auto frozen = freezeOn (*s, threads);
            EXPECT_TRUE (measure::sameToTheBit (frozen, reference))
                << what << ", " << threads << " threads: null " << measure::nullTestDb (frozen, reference) << " dB";
        }
    }
}

TEST_F (RenderThreadsTest, PlaybackOfEveryLayoutIsTheSameOnAnyNumberOfThreads)
{
    for (const int layout : layouts)
    {
        const auto what = describe (layout, 1);
        auto s = project (layout, 1);
        const auto reference = playOn (*s, 1, layout);
        expectSounding (reference, layout, what);

        for (const int threads : threadCounts)
        {
            const auto played = playOn (*s, threads, layout);
            EXPECT_TRUE (measure::sameToTheBit (played, reference))
                << what << ", " << threads << " threads: null " << measure::nullTestDb (played, reference) << " dB";
        }
    }
}
