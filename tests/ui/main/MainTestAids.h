#pragma once

// What the main window's tests make and wait for: a test tone written as a WAV
// file, and a project opened to the end. Message thread only.

#include "ui/main/ProjectLife.h"
#include "session/Session.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace MainTestAids
{
/** A 48 kHz 24-bit stereo WAV of 0.1 sin (0.05 n) in both channels. */
inline bool writeTestTone (const juce::File& file, double seconds)
{
    const int length = juce::jmax (0, (int) (seconds * 48000.0));
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto v = (float) (0.1 * std::sin (0.05 * i));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    file.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! out->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, length);
}

/** Opens the project (not as a recovered copy, not as a template) and runs
    the message loop in rounds of 250 ms, at most 60, until it is open; then
    `settleMs` more. True when the project that is open is that file. */
inline bool openAndWait (ProjectLife& life, const juce::File& file, int settleMs = 2500)
{
    life.openProjectAsync (file, false, false);
    for (int round = 0; round < 60; ++round)
    {
        if (! life.isLoading() && life.getSession().getProjectFile() == file)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    }
    if (settleMs > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMs);
    return ! life.isLoading() && life.getSession().getProjectFile() == file;
}
} // namespace MainTestAids
