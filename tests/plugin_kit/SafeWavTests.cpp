// The WAV files the engine-client plug-ins write: what is read back is what was
// written, across the writer's blocks and at both sample sizes they use, and a
// write that fails leaves the file before it whole and no temporary behind.

#include "plugins/common/SafeWav.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> readBack (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return audio;
}

/** Frame i of channel c holds a value no other frame does. */
juce::AudioBuffer<float> staircase (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, ((float) (i % 4096) / 4096.0f - 0.5f) * (c == 0 ? 1.0f : -0.5f) + (float) (i / 4096) * 1.0e-3f);
    return audio;
}
} // namespace

TEST (SafeWav, WhatIsReadBackIsWhatWasWritten)
{
    struct Case
    {
        int channels, bits, frames;
        float tolerance;
    };
    // 40,000 frames take three of the writer's blocks; 24 bits round.
    for (const auto& c : { Case { 2, 32, 40000, 0.0f }, Case { 1, 24, 40000, 1.0f / 8388608.0f }, Case { 2, 32, 0, 0.0f } })
    {
        juce::TemporaryFile target (".wav");
        const auto audio = staircase (c.channels, c.frames);
        ASSERT_TRUE (tolva::writeWavSafely (target.getFile(), 44100.0, c.bits, audio)) << c.bits;
        double rate = 0.0;
        const auto back = readBack (target.getFile(), rate);
        EXPECT_EQ (rate, 44100.0);
        ASSERT_EQ (back.getNumChannels(), c.channels);
        ASSERT_EQ (back.getNumSamples(), c.frames);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.frames; ++i)
                ASSERT_NEAR (back.getSample (ch, i), audio.getSample (ch, i), c.tolerance) << ch << " " << i;
        EXPECT_FALSE (target.getFile().getSiblingFile (target.getFile().getFileName() + ".saving").exists());
    }
}

TEST (SafeWav, TheBlockWriterAsksForEachFrameOnce)
{
    juce::TemporaryFile target (".wav");
    std::vector<int> starts;
    int asked = 0;
    ASSERT_TRUE (tolva::writeWavSafely (target.getFile(), 48000.0, 2, 32, 40000, [&] (int start, int n, juce::AudioBuffer<float>& block) {
        starts.push_back (start);
        asked += n;
        block.clear();
    }));
    EXPECT_EQ (asked, 40000);
    EXPECT_EQ (starts, (std::vector<int> { 0, 16384, 32768 }));
}

TEST (SafeWav, AFailedWriteLeavesTheOldFileWhole)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto target = folder.getFile().getChildFile ("kept.wav");
    const auto old = staircase (2, 1000);
    ASSERT_TRUE (tolva::writeWavSafely (target, 48000.0, 32, old));
    juce::MemoryBlock before, after;
    ASSERT_TRUE (target.loadFileAsData (before));

    // The temporary's place is taken by a folder that cannot be replaced.
    const auto blocked = target.getSiblingFile ("kept.wav.saving");
    ASSERT_TRUE (blocked.getChildFile ("inside").create());
    EXPECT_FALSE (tolva::writeWavSafely (target, 48000.0, 32, staircase (2, 5000)));
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, before);

    // A folder that is not there.
    EXPECT_FALSE (tolva::writeWavSafely (folder.getFile().getChildFile ("missing").getChildFile ("x.wav"), 48000.0, 32, old));
    EXPECT_FALSE (folder.getFile().getChildFile ("missing").exists());
    blocked.deleteRecursively();
    folder.getFile().deleteRecursively();
}
