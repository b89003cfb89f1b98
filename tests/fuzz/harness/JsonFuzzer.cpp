// Every reader of outside JSON: the reader itself with its default limits and
// with the engine client's, the engine client's reply reading, and Corvane's
// room profile taken from what it read (room files and saved states).

#include "platform/SafeJson.h"
#include "plugins/corvane/dsp/RoomProfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    namespace SafeJson = platform::SafeJson;
    if (auto read = SafeJson::parse (data, size))
    {
        // What callers do with a value: write it, and read a profile from it.
        const auto text = juce::JSON::toString (read.value, true);
        SafeJson::parse (text);
        corvane::RoomProfile::fromVar (read.value);
        if (auto* list = read.value.getArray())
            for (const auto& item : *list)
                corvane::RoomProfile::fromVar (item);
    }
    SafeJson::parse (data, size, SafeJson::Limits().withMaxBytes (1u << 20).withMaxDepth (64));
    return 0;
}
