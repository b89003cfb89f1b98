#pragma once

// A plug-in's program loads as its host hears of them: each load, whoever
// makes it (the host's setCurrentProgram, the plug-in's own editor), tells
// the host once that the program changed, and the program reported then is
// the one loaded. JUCE's VST3 wrapper, told while a program loads, sets the
// host's program parameter to the loaded program's own value; a load it is
// not told of leaves the host naming the program from before.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace hostprograms
{
struct Load
{
    const char* what;
    std::function<void()> load;
    int expectedProgram;
};

/** Makes each load in turn and expects one program change told of for it,
    with the program it loads reported afterwards. */
inline void expectEachLoadAnnounced (juce::AudioProcessor& processor, const std::vector<Load>& loads)
{
    struct Counter : juce::AudioProcessorListener
    {
        int count = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            count += details.programChanged ? 1 : 0;
        }
    } changes;

    processor.addListener (&changes);
    for (const auto& l : loads)
    {
        SCOPED_TRACE (l.what);
        const int before = changes.count;
        l.load();
        EXPECT_EQ (changes.count - before, 1);
        EXPECT_EQ (processor.getCurrentProgram(), l.expectedProgram);
    }
    processor.removeListener (&changes);
}
} // namespace hostprograms
