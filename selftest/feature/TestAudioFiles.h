#pragma once

// The sounds the feature tests know exactly (tones, an impulse, fading sines,
// broadcast-wave files), written as WAV files for a test to import, and the
// readers that take a file back. Failure shows as a missing or empty file, an
// empty buffer or -1, never as an error. Message thread.

#include <juce_audio_formats/juce_audio_formats.h>

namespace FeatureTests
{
/** The system temporary folder the tests write into. */
juce::File temporaryFolder();

// --- writers ------------------------------------------------------------------
/** Channel 0: 0.4 sin(2 pi 440 j / rate); the others 0.2 sin(2 pi 660 j / rate); float WAV. */
void writeTwoToneWav (double sampleRate, const juce::File&, int channels, double seconds);
/** The buffer as a float WAV at 48000 Hz in the temporary folder (replaced); returns the file. */
juce::File writeTempWav (const juce::String& name, const juce::AudioBuffer<float>&);
/** A 15 kHz tone of 0.5 on two channels, 48000 Hz, 24 bits, in the temporary folder; returns the file. */
juce::File writeHighToneWav (const juce::String& name, double seconds);
/** Channel 0: 0.1 sin(0.05 j), channel 1 silent; 48000 Hz, 24 bits. */
void writeQuietSineWav (const juce::File&, double seconds);
/** No file: a mono buffer of amplitude sin(2 pi f i / 48000). */
juce::AudioBuffer<float> makeSine (double frequencyHz, float amplitude, double seconds);
/** Channel c (from 1): 0.3 sin(0.03 c j) (1 - j / n); 24 bits at the rate. */
void writeDecayingSinesWav (const juce::File&, double seconds, double sampleRate, int channels);
/** 44100 Hz, 24 bits, every channel sin(2 pi f i / 44100) x amplitude (x exp(-3 i / n) when it decays);
    the file's folder is made first. */
void writeToneWav (const juce::File&, double frequencyHz, double seconds, float amplitude, bool decays, int channels);
/** 30 s of amplitude sin(0.05 j) on two channels, 48000 Hz, 24 bits (replaced; folder made). */
void writeLongSineWav (const juce::File&, float amplitude);
/** A 1 kHz tone of 0.5 on two channels at the rate and depth (replaced); with a time
    reference of 0 or more it carries broadcast-wave metadata (description "test",
    originator "Tolva", that time reference). */
void writeBwfTestWav (const juce::File&, double sampleRate, double seconds, int bits, juce::int64 timeReference);
/** One second, mono, 24 bits, silent but sample trunc(rate / 2) = 0.9, in the temporary folder; returns the file. */
juce::File writeImpulseWav (const juce::String& name, double sampleRate);
/** 0.2 sin(2 pi f i / 48000) on two channels, 48000 Hz, 24 bits. */
void writeStereoToneWav (const juce::File&, double seconds, double frequencyHz);
/** The check fixtures' tone: a 1000 Hz sine of the amplitude on every channel,
    48000 Hz, 24 bits, trunc(seconds x 48000) frames, under that name in the
    temporary folder (replaced); returns the file. */
juce::File writeTone (const juce::String& name, int channels, double seconds, float amplitude);

// --- readers ------------------------------------------------------------------
/** The whole file and its rate; an empty buffer and rate 0 when it cannot be read. */
juce::AudioBuffer<float> readAudioFile (const juce::File&, double& sampleRate);
/** RMS of channel 0 over trunc(length x rate) samples from trunc(start x rate); -1 when unreadable. */
float fileRmsAt (const juce::File&, double startSeconds, double lengthSeconds);
} // namespace FeatureTests
