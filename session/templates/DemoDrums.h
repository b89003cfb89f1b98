#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>

/** The four drum sounds of the demo beat, made by code so that the demo needs
    no sample files shipped with the program. Everything is rendered at
    48 kHz, one channel, and is the same on every run (the noise comes from a
    fixed seed). */
namespace DemoDrums
{
    constexpr double sampleRate = 48000.0;

    struct Row
    {
        const char* name;      // channel and file name (with ".wav")
        const char* pattern;   // sixteen steps, "1" is a hit
        /** The channel's fader: the four fall on the same steps (2 and 4 of
            the bar) and their sounds peak near full scale each, so the beat
            is mixed down to play on the master below 0 dBFS. */
        float levelDb;
    };

    /** Kick, Snare, Hat and Clap, in the order the demo adds them. */
    const std::array<Row, 4>& rows();

    juce::AudioBuffer<float> renderKick();
    juce::AudioBuffer<float> renderClap();
    juce::AudioBuffer<float> render (int rowIndex);

    /** The folder "Samples" inside "TolvaDAW" inside "Tolva" in the user's
        application-data folder. */
    juce::File defaultFolder();

    /** The four files in table order inside the folder, writing only those
        that do not exist yet (a user may replace them with sounds of their
        own). A failure to write leaves the file missing and is not reported. */
    juce::Array<juce::File> makeSamples (const juce::File& folder);
}

/** One noise drum: high-passed noise from a generator seeded with 1234 under
    an exponential decay, plus an optional decaying sine tone. */
juce::AudioBuffer<float> renderNoiseDrum (double seconds, float decay, float toneAmount, float toneHz, float highPassCoefficient);

/** Writes the first channel as a 48 kHz, one-channel, 24-bit WAV file. */
void writeMonoWav (const juce::File& file, const juce::AudioBuffer<float>& buffer);

/** The demo samples in the default folder (DemoDrums::makeSamples). */
juce::Array<juce::File> makeDemoDrumSamples();
