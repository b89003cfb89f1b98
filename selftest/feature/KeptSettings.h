#pragma once

// Settings a check changes in the user's store, put back as they were when it
// ends: a value that was there is written again, a key that was missing is
// removed again. For checks that must drive the user's own store (the windows
// they open read it at once); others take a ScopedSettingsStore. Message thread.

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace FeatureTests
{
class KeptSettings
{
public:
    explicit KeptSettings (std::initializer_list<const char*> keys);
    template <size_t n>
    explicit KeptSettings (const char* const (&keys)[n]) : KeptSettings (keys, keys + n) {}
    ~KeptSettings();

    /** Puts the values back now (the destructor does it otherwise) and saves. */
    void putBack();

private:
    KeptSettings (const char* const* first, const char* const* last);

    std::vector<std::pair<juce::String, std::optional<juce::var>>> values;
    bool putBackAlready = false;

    JUCE_DECLARE_NON_COPYABLE (KeptSettings)
};
} // namespace FeatureTests
