#include "builtin/instruments/library/EntryLibrary.h"

#include "platform/Mpg123AudioFormat.h"

namespace builtin::instruments
{

void runLoad (EntryLoadState& state, int numZones, const std::atomic<bool>& stop, bool progressOverAtLeastOne,
              const std::function<juce::int64 (int, juce::String&)>& readZone)
{
    if (numZones <= 0)
    {
        state.memory = 0;
        state.loaded.exchange (true);
        return;
    }

    juce::int64 total = 0;
    const auto divisor = (float) (progressOverAtLeastOne ? std::max (1, numZones) : numZones);

    for (int i = 0; i < numZones; ++i)
    {
        if (stop.load())
            return;

        juce::String error;
        const auto bytes = readZone (i, error);

        if (bytes < 0)
        {
            state.error = error;
            state.failed.exchange (true);
            return;
        }

        total += bytes;
        state.progress.store ((float) (i + 1) / divisor);
    }

    state.memory = total;
    state.loaded.exchange (true);
}

std::unique_ptr<juce::AudioFormatManager> makeFormatManager()
{
    auto formats = std::make_unique<juce::AudioFormatManager>();
    // The formats every reader of outside audio registers: a pack is a file
    // from outside, and JUCE's own WAV and AIFF readers act on claims in their
    // headers before anything checks them.
    platform::registerReadFormats (*formats);
    return formats;
}

} // namespace builtin::instruments
