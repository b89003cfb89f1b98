#pragma once

// A plug-in's sound kept as a file: a fixed noise fed through the processor at
// fixed settings, with bypass switched on and off again on the way (so both
// crossfades are in it), and the output compared sample by sample with the one
// stored when the print was written. A change of how the processor is built
// (its base class, its bypass, its hand-overs) must leave the print as it is.
//
// Prints are written, on purpose only, by running the test with the
// environment variable TOLVA_WRITE_SOUND_PRINTS=1: the test then stores what it
// hears and passes. Header only, for the plug-ins' own JUCE.

#include "tests/support/ProcessorDriving.h"
#include "tests/support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace soundprint
{
struct Scenario
{
    const char* name;
    int inputs = 2, outputs = 2;
    /** Settings moved before the first block (parameter id, value in its own units). */
    std::vector<std::pair<const char*, float>> settings;
    int frames = 8192, block = 512;
    int bypassOn = 2048, bypassOff = 5120; // host-block starts, multiples of `block`
    /** Called once the settings are made, before the first block. */
    std::function<void (juce::AudioProcessor&)> beforeFirstBlock = {};
};

inline void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

/** The scenario's output: the processor is prepared for the layout at 48 kHz,
    given the settings, then fed a fixed stereo noise. */
inline juce::AudioBuffer<float> render (juce::AudioProcessor& p, const Scenario& s)
{
    processortest::prepare (p, s.inputs, s.outputs, 48000.0, s.block);
    for (const auto& [id, value] : s.settings)
        processortest::setParam (p, id, value);
    if (s.beforeFirstBlock)
        s.beforeFirstBlock (p);
    const auto input = testsignals::whiteNoise (s.frames, 0.25f, 2, 1234);
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> out (p.getTotalNumOutputChannels(), s.frames);
    juce::AudioBuffer<float> work (channels, s.block);
    juce::MidiBuffer midi;
    for (int start = 0; start < s.frames; start += s.block)
    {
        if (start == s.bypassOn || start == s.bypassOff)
            processortest::setParam (p, "bypass", start == s.bypassOn ? 1.0f : 0.0f);
        const int n = std::min (s.block, s.frames - start);
        work.setSize (channels, n, false, false, true);
        work.clear();
        for (int ch = 0; ch < p.getTotalNumInputChannels(); ++ch)
            work.copyFrom (ch, 0, input, std::min (ch, 1), start, n);
        p.processBlock (work, midi);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.copyFrom (ch, start, work, ch, 0, n);
    }
    return out;
}

/** Renders the scenario and compares it with its print in `folder`: no sample
    may differ by more than `tolerance`. Returns the largest difference. */
inline float check (juce::AudioProcessor& p, const Scenario& s, const juce::File& folder, float tolerance)
{
    const auto got = render (p, s);
    const auto file = folder.getChildFile (juce::String (s.name) + ".f32");
    if (std::getenv ("TOLVA_WRITE_SOUND_PRINTS") != nullptr)
    {
        juce::MemoryOutputStream bytes;
        for (int ch = 0; ch < got.getNumChannels(); ++ch)
            for (int i = 0; i < got.getNumSamples(); ++i)
                bytes.writeFloat (got.getSample (ch, i));
        folder.createDirectory();
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize())) << file.getFullPathName();
        return 0.0f;
    }

    juce::MemoryBlock stored;
    if (! file.loadFileAsData (stored))
    {
        ADD_FAILURE() << "no sound print " << file.getFullPathName();
        return 1.0f;
    }
    const auto expectedBytes = (size_t) got.getNumChannels() * (size_t) got.getNumSamples() * sizeof (float);
    if (stored.getSize() != expectedBytes)
    {
        ADD_FAILURE() << s.name << ": the print holds " << stored.getSize() << " bytes, the output " << expectedBytes;
        return 1.0f;
    }
    juce::MemoryInputStream in (stored, false);
    float largest = 0.0f, level = 0.0f;
    int where = -1, channel = -1;
    for (int ch = 0; ch < got.getNumChannels(); ++ch)
        for (int i = 0; i < got.getNumSamples(); ++i)
        {
            const float expected = in.readFloat();
            level = std::max (level, std::abs (expected));
            const float difference = std::abs (got.getSample (ch, i) - expected);
            if (! (difference <= largest))
            {
                largest = std::isfinite (difference) ? difference : 1.0e30f;
                where = i;
                channel = ch;
            }
        }
    EXPECT_GT (level, 1.0e-3f) << s.name << ": the print is silent, the comparison would prove nothing";
    EXPECT_LE (largest, tolerance) << s.name << ": channel " << channel << " sample " << where << " differs by " << largest;
    return largest;
}
/** The test every plug-in's prints run: a fresh processor of the type plays
    the scenario against its print in `folder`; the largest difference is
    recorded with the test's result. */
template <typename Processor>
void expectPrint (const Scenario& s, const char* folder, float tolerance = 1.0e-6f)
{
    Processor p;
    const float difference = check (p, s, juce::File (folder), tolerance);
    ::testing::Test::RecordProperty ("largestDifference", juce::String (difference, 10).toStdString());
}

/** Names a case of a table of scenarios after its scenario. */
inline std::string nameOf (const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; }
} // namespace soundprint
