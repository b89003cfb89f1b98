#pragma once

// A settings store of the check's own in place of the user's: the operations a
// check drives save settings of their own (key bindings, the ripple mode, the
// metronome, the browser's folders), and none of that may reach the user's file. While it lives every
// setting goes to a temporary file, which it deletes when it puts the user's
// store back. Message thread.

#include "settings/Settings.h"

#include <memory>

namespace FeatureTests
{
class ScopedSettingsStore
{
public:
    ScopedSettingsStore()
        : userStore (settings::appSettings),
          file (juce::File::createTempFile (".xml")),
          store (std::make_unique<settings::SettingsFile> (file, 0))
    {
        settings::appSettings = store.get();
    }

    // The store writes its file once more as it closes: it goes before the file.
    ~ScopedSettingsStore()
    {
        settings::appSettings = userStore;
        store.reset();
        file.deleteFile();
    }

private:
    settings::SettingsFile* userStore;
    juce::File file;
    std::unique_ptr<settings::SettingsFile> store;

    JUCE_DECLARE_NON_COPYABLE (ScopedSettingsStore)
};
} // namespace FeatureTests
