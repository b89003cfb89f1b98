/*
 * Renders a stretch of the open Session to a WAV file and reduces what is read back to a few
 * numbers. The named renders go through renderMaster to renderBetween, which sets the options and
 * calls FeatureTests::renderAudio; renderRange goes to renderBetween directly. Failure travels as
 * emptiness: no files, then an empty buffer, then a level of 0 or an empty list, so callers need
 * no separate error path.
 */
#include "selftest/modes/ModeRenders.h"

#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace SelfTest
{
namespace
{
juce::Array<juce::File> renderBetween (Session& session, int insert, const juce::File& file, double start, double end, int resampling)
{
    file.deleteFile();
    FeatureTests::RenderOptions options;
    options.start = start;
    options.end = end;
    options.sampleRate = 48000.0;
    options.bitDepth = 24;
    options.resamplingQuality = resampling;
    // renderAudio is a hook that may not be set. An unset hook gives no files, just like a render
    // that wrote nothing.
    return FeatureTests::renderAudio ? FeatureTests::renderAudio (session, insert, file, options) : juce::Array<juce::File>();
}

juce::Array<juce::File> renderMaster (Session& session, const juce::String& name, double seconds, int resampling)
{
    return renderBetween (session, -1, FeatureTests::temporaryFolder().getChildFile (name), 0.0, seconds, resampling);
}

// Only the first file is measured, even if the render wrote several.
float peakOfFirstFile (const juce::Array<juce::File>& files)
{
    return files.isEmpty() ? 0.0f : peakOfFirstTwo (readWholeFile (files.getFirst()));
}
} // namespace

juce::AudioBuffer<float> renderRange (Session& session, int insert, const juce::File& file, double start, double end)
{
    const auto files = renderBetween (session, insert, file, start, end, 0);
    return files.isEmpty() ? juce::AudioBuffer<float>() : readWholeFile (files.getFirst());
}

juce::AudioBuffer<float> readWholeFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    // The cap is 28,800,000 samples, ten minutes at 48000 Hz. It keeps the buffer's size bounded
    // and the cast of the length to int within range.
    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples <= 0
        || reader->lengthInSamples > (juce::int64) 48000 * 600)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        return {};
    return buffer;
}

float peakOfFirstTwo (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    // A mono buffer is measured on its one channel, and a buffer without channels leaves the peak
    // at 0.
    for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    return peak;
}

float renderMidiControl (Session& session, const juce::String& tag)
{
    return peakOfFirstFile (renderMaster (session, "tolva_mc_" + tag + ".wav", 2.0, 0));
}

float renderRouting (Session& session, const juce::String& tag)
{
    return peakOfFirstFile (renderMaster (session, "tolva_routing_" + tag + ".wav", 1.5, 0));
}

std::vector<float> renderSurroundFx (Session& session, const juce::String& tag)
{
    const auto files = renderMaster (session, "tolva_sfx_" + tag + ".wav", 3.0, 3);
    if (files.isEmpty())
        return {};
    const auto buffer = readWholeFile (files.getFirst());
    std::vector<float> levels;
    // One level per channel in the file, so the list's size also tells the caller how many
    // channels were rendered.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        levels.push_back (buffer.getRMSLevel (c, 0, buffer.getNumSamples()));
    return levels;
}
} // namespace SelfTest
