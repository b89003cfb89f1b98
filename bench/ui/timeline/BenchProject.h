#pragma once

// The project both Tracks panel benches paint, so that their figures stay
// comparable: 200 lanes of 54 px, 2,000 audio items over 50 files of 10 s
// (ten a lane, each 9 s with a second's overlap, so crossfades everywhere; a
// quarter with an effect envelope), 200 MIDI blocks and 200 automation clips.

#include "session/model/SessionRecords.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <vector>

namespace benchproject
{
constexpr int laneCount = 200, itemCount = 2000, fileCount = 50;
constexpr double fileSeconds = 10.0, rate = 48000.0;

/** Writes the takes into the folder (decaying tones, 16-bit mono); their paths. */
inline std::vector<juce::String> writeTakeFiles (const juce::File& folder)
{
    std::vector<juce::String> files;
    juce::AudioBuffer<float> b (1, (int) (fileSeconds * rate));
    for (int f = 0; f < fileCount; ++f)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, (float) (std::sin (i * 0.002 * (1 + f % 9)) * std::exp (-std::fmod (i / rate, 0.5) * 4.0)));
        const auto file = folder.getChildFile ("take" + juce::String (f) + ".wav");
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        files.push_back (file.getFullPathName());
    }
    return files;
}

/** The audio items over those files, on audio channel `channel`. */
inline std::vector<SessionRecords::AudioItem> makeItems (const std::vector<juce::String>& files, int channel = -1)
{
    std::vector<SessionRecords::AudioItem> items;
    for (int i = 0; i < itemCount; ++i)
    {
        SessionRecords::AudioItem item;
        item.file = files[(size_t) (i % fileCount)];
        item.lane = i % laneCount;
        if (channel >= 0)
            item.channel = channel;
        item.start = (i / laneCount) * 8.0;
        item.length = 9.0;
        item.offset = 0.5;
        item.fadeIn = 0.3;
        item.fadeOut = 0.6;
        item.fadeInType = 1 + i % 4;
        if (i % 4 == 0)
        {
            SessionRecords::Envelope env;
            env.name = "Item filter - Cutoff";
            env.points = { { 1.0, 0.3f }, { 4.0, 0.8f }, { 7.0, 0.5f } };
            item.envelopes = { env };
        }
        items.push_back (item);
    }
    return items;
}

/** The 64 notes every MIDI block plays. */
inline std::vector<SessionRecords::Note> makeChordNotes()
{
    std::vector<SessionRecords::Note> notes;
    for (int n = 0; n < 64; ++n)
        notes.push_back ({ 48 + n % 12, n * 0.25, 0.2 });
    return notes;
}

/** One MIDI block of sequence 0 a lane, from beat 170 on. */
inline std::vector<SessionRecords::Placement> makeBlocks()
{
    std::vector<SessionRecords::Placement> blocks;
    for (int p = 0; p < laneCount; ++p)
    {
        SessionRecords::Placement block;
        block.lane = p;
        block.start = 170.0 + (p % 4) * 4.0;
        block.length = 16.0;
        blocks.push_back (block);
    }
    return blocks;
}

/** One volume automation clip a lane at beat 200. */
inline std::vector<SessionRecords::AutomationClip> makeClips()
{
    std::vector<SessionRecords::AutomationClip> clips;
    for (int p = 0; p < laneCount; ++p)
    {
        SessionRecords::AutomationClip clip;
        clip.name = "Volume";
        clip.lane = p;
        clip.start = 200.0;
        clip.length = 32.0;
        clip.points = { { 0.0, 0.2 }, { 8.0, 0.9 }, { 20.0, 0.4 }, { 30.0, 0.7 } };
        clips.push_back (clip);
    }
    return clips;
}
} // namespace benchproject
