/*
 * Takes a snapshot of each listed key on construction and restores it once, at putBack or
 * destruction, whichever comes first.
 */
#include "selftest/feature/KeptSettings.h"

#include "settings/Settings.h"

namespace FeatureTests
{
KeptSettings::KeptSettings (std::initializer_list<const char*> keys) : KeptSettings (keys.begin(), keys.end()) {}

KeptSettings::KeptSettings (const char* const* first, const char* const* last)
{
    for (auto* key = first; key != last; ++key)
    {
        // Stays empty for an absent key, which putBack must tell apart from a stored empty value.
        std::optional<juce::var> v;
        if (::settings::appSettings != nullptr && ::settings::appSettings->containsKey (*key))
            v = ::settings::appSettings->getValue (*key);
        values.emplace_back (*key, v);
    }
}

KeptSettings::~KeptSettings()
{
    putBack();
}

void KeptSettings::putBack()
{
    if (putBackAlready || ::settings::appSettings == nullptr)
        return;
    // Without a store the flag stays false, so a later call can still restore.
    putBackAlready = true;
    for (const auto& [key, v] : values)
    {
        if (v.has_value())
            ::settings::appSettings->setValue (key, *v);
        else
            ::settings::appSettings->removeValue (key);
    }
    ::settings::appSettings->save();
}
} // namespace FeatureTests
