#include "session/templates/DemoDrums.h"
#include "tests/support/Measure.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& b, double fromSeconds, double toSeconds)
    {
        const auto from = (int) (fromSeconds * DemoDrums::sampleRate);
        const auto to = std::min (b.getNumSamples(), (int) (toSeconds * DemoDrums::sampleRate));
        juce::AudioBuffer<float> s (1, to - from);
        s.copyFrom (0, 0, b, 0, from, to - from);
        return s;
    }
}

TEST (DemoDrums, SoundsHaveTheirLengthsAndAreTheSameEveryRun)
{
    const int lengths[] { 28800, 14400, 4320, 16800 };
    for (int i = 0; i < 4; ++i)
    {
        auto a = DemoDrums::render (i);
        EXPECT_EQ (a.getNumSamples(), lengths[i]) << i;
        EXPECT_FALSE (measure::hasNonFinite (a));
        EXPECT_LE (measure::peak (a), 1.2f); // kick and snare pass full scale briefly, as their formulas make them
        EXPECT_GT (measure::peak (a), 0.05f);
        EXPECT_LT (measure::nullTestDb (DemoDrums::render (i), a), -250.0) << i;
    }
}

TEST (DemoDrums, KickStartsWithItsClickAndSweepsDownToItsBody)
{
    auto kick = DemoDrums::renderKick();
    EXPECT_FLOAT_EQ (kick.getSample (0, 0), 0.3325f);

    // The body fades in over half a millisecond; its sine is taken after the
    // phase step, so the second sample already carries some of it.
    const auto click1 = 0.95 * 0.35 * std::exp (-900.0 / 48000.0);
    EXPECT_GT (kick.getSample (0, 1) - click1, 0.0);

    EXPECT_GT (measure::peakFrequency (slice (kick, 0.0, 0.03), 48000.0), 90.0);
    EXPECT_NEAR (measure::peakFrequency (slice (kick, 0.2, 0.6), 48000.0), 46.0, 4.0);
}

TEST (DemoDrums, SnareCarriesItsToneAndTheHatIsBright)
{
    auto snare = DemoDrums::render (1);
    EXPECT_GT (measure::bandEnergyFraction (slice (snare, 0.0, 0.3), 48000.0, 150.0, 230.0), 0.1);
    auto hat = DemoDrums::render (2);
    EXPECT_GT (measure::bandEnergyFraction (hat, 48000.0, 4000.0, 24000.0), 0.6);
    EXPECT_EQ (hat.getSample (0, 0), 0.0f); // the noise fades in from zero
}

TEST (DemoDrums, ClapIsGatedIntoBurstsDuringItsFirst30Ms)
{
    auto clap = DemoDrums::renderClap();
    auto ungated = renderNoiseDrum (0.35, 18.0f, 0.0f, 0.0f, 0.85f);
    for (int i = 0; i < clap.getNumSamples(); ++i)
    {
        const auto t = i / 48000.0;
        const auto gain = t < 0.03 && std::fmod (t, 0.01) >= 0.004 ? 0.15f : 1.0f;
        ASSERT_FLOAT_EQ (clap.getSample (0, i), ungated.getSample (0, i) * gain) << i;
    }
}

TEST (DemoDrums, SamplesAreWrittenOnceAndUserFilesAreKept)
{
    juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    auto files = DemoDrums::makeSamples (folder);
    ASSERT_EQ (files.size(), 4);
    EXPECT_EQ (files[0].getFileName(), "Kick.wav");
    EXPECT_EQ (files[3].getFileName(), "Clap.wav");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (files[1].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 14400);
    juce::AudioBuffer<float> read (1, 14400);
    reader->read (&read, 0, 14400, 0, true, false);
    // A 24-bit file holds full scale at most: the snare's few louder attack samples are clipped.
    auto expected = DemoDrums::render (1);
    for (int i = 0; i < expected.getNumSamples(); ++i)
        expected.setSample (0, i, juce::jlimit (-1.0f, 1.0f, expected.getSample (0, i)));
    EXPECT_LT (measure::nullTestDb (read, expected), -120.0);
    reader.reset();

    files[0].replaceWithText ("my own kick");
    DemoDrums::makeSamples (folder);
    EXPECT_EQ (files[0].loadFileAsString(), "my own kick");
    folder.deleteRecursively();
}

// At start-up the samples are made on a thread of their own while the program
// makes the same folders for its icons and settings: a folder made by the
// other at the same moment must not leave the samples unwritten.
TEST (DemoDrums, SamplesAreWrittenWhileAnotherThreadMakesTheSameFolders)
{
    juce::TemporaryFile tempFolder;
    const auto root = tempFolder.getFile();
    int missing = 0;
    for (int round = 0; round < 60; ++round)
    {
        const auto programFolder = root.getChildFile (juce::String (round)).getChildFile ("config/Tolva/TolvaDAW");
        std::atomic<int> ready { 0 };
        std::thread other ([&]
        {
            ++ready;
            while (ready.load() < 2) {}
            programFolder.getChildFile ("Icons").createDirectory();
        });
        ++ready;
        while (ready.load() < 2) {}
        const auto files = DemoDrums::makeSamples (programFolder.getChildFile ("Samples"));
        other.join();
        for (const auto& f : files)
            missing += f.getSize() > 1000 ? 0 : 1;
    }
    EXPECT_EQ (missing, 0) << "samples left unwritten in 60 rounds";
    root.deleteRecursively();
}
