#include "session/templates/DemoDrums.h"

#include "platform/SafeFileWriter.h"

#include <mutex>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    int samplesFor (double seconds)
    {
        return (int) (seconds * DemoDrums::sampleRate);
    }
}

const std::array<DemoDrums::Row, 4>& DemoDrums::rows()
{
    static const std::array<Row, 4> table { {
        { "Kick", "1000100010001010", -7.0f },
        { "Snare", "0000100000001000", -7.0f },
        { "Hat", "1010101010111010", -7.0f },
        { "Clap", "0000100000001001", -7.0f },
    } };
    return table;
}

juce::AudioBuffer<float> DemoDrums::renderKick()
{
    juce::AudioBuffer<float> buffer (1, samplesFor (0.6));
    auto* out = buffer.getWritePointer (0);
    double phase = 0.0;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        const auto frequency = 110.0 * std::exp (-28.0 * t) + 45.0;
        // The phase steps before the sample is computed, so no sample sits at phase 0.
        phase += twoPi * frequency / sampleRate;
        const auto body = std::exp (-7.0 * t) * std::min (2000.0 * t, 1.0) * std::sin (phase);
        const auto click = 0.35 * std::exp (-900.0 * t);
        out[i] = (float) (0.95 * (body + click));
    }
    return buffer;
}

juce::AudioBuffer<float> DemoDrums::renderClap()
{
    auto buffer = renderNoiseDrum (0.35, 18.0f, 0.0f, 0.0f, 0.85f);
    auto* out = buffer.getWritePointer (0);

    // Three quick bursts in the first 30 ms give the clap its flutter.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        if (t >= 0.03)
            break;
        if (std::fmod (t, 0.01) >= 0.004)
            out[i] *= 0.15f;
    }
    return buffer;
}

juce::AudioBuffer<float> DemoDrums::render (int rowIndex)
{
    switch (rowIndex)
    {
        case 0:  return renderKick();
        case 1:  return renderNoiseDrum (0.3, 22.0f, 0.55f, 190.0f, 0.92f);
        case 2:  return renderNoiseDrum (0.09, 60.0f, 0.0f, 0.0f, 0.55f);
        case 3:  return renderClap();
        default: return {};
    }
}

juce::File DemoDrums::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolva").getChildFile ("TolvaDAW").getChildFile ("Samples");
}

juce::Array<juce::File> DemoDrums::makeSamples (const juce::File& folder)
{
    // The program makes the samples on a thread of its own at start-up; a
    // template opened meanwhile waits here rather than write the same files
    // (the safe writer's temporary file has one name per target).
    static std::mutex writing;
    const std::lock_guard<std::mutex> lock (writing);

    // JUCE makes a folder's missing parents one mkdir at a time and gives up
    // when one of them was made by someone else meanwhile (mkdir's "exists"):
    // at start-up the program makes the same folders for its icons and
    // settings while this runs on its own thread. Each try gets further.
    for (int attempt = 0; attempt < 8 && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();

    juce::Array<juce::File> files;
    for (int i = 0; i < (int) rows().size(); ++i)
    {
        auto file = folder.getChildFile (juce::String (rows()[(size_t) i].name) + ".wav");
        if (! file.exists())
            writeMonoWav (file, render (i));
        files.add (file);
    }
    return files;
}

//==============================================================================
juce::AudioBuffer<float> renderNoiseDrum (double seconds, float decay, float toneAmount, float toneHz, float coefficient)
{
    juce::AudioBuffer<float> buffer (1, samplesFor (seconds));
    auto* out = buffer.getWritePointer (0);

    // A fresh generator per sound: every noise drum starts from the same noise.
    juce::Random random (1234);
    float h = 0.0f, previousX = 0.0f;
    double tonePhase = 0.0;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = i / DemoDrums::sampleRate;
        const float x = 2.0f * random.nextFloat() - 1.0f;
        h = coefficient * (h + x - previousX);
        previousX = x;

        tonePhase += twoPi * toneHz / DemoDrums::sampleRate;
        const auto tone = std::exp (-1.6 * decay * t) * std::sin (tonePhase) * toneAmount;
        const auto noise = std::exp (-decay * t) * std::min (3000.0 * t, 1.0) * h;
        out[i] = (float) (0.8 * (tone + noise));
    }
    return buffer;
}

void writeMonoWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    // The sound is made in memory (the WAV writer goes back to fill in its
    // header) and then replaces the file in one rename: a failure keeps the
    // sample that was there.
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                              DemoDrums::sampleRate, 1, 24, {}, 0));
        if (writer == nullptr)
            return;

        if (buffer.getNumChannels() > 0)
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    platform::SafeFileWriter::write (file, [&bytes] (juce::OutputStream& out)
    {
        return out.write (bytes.getData(), bytes.getSize());
    });
}

juce::Array<juce::File> makeDemoDrumSamples()
{
    return DemoDrums::makeSamples (DemoDrums::defaultFolder());
}
