#pragma once

// The settings store of a test's engine, with the engine's temporary files in
// a folder of the test's own.
//
// By default an engine keeps them in "Temporary" in the user's cache folder
// for its name, which every process of a test program shares; each engine
// deletes at its end the files its list in that folder names, so one test
// process could delete the files another is still using.

#include "engine/util/PropertyStorage.h"

#include <memory>

namespace testsupport
{
/** Settings in `folder`, and the engine's temporary files in its "Temporary". */
inline std::unique_ptr<engine::PropertyStorage> engineStorage (const juce::String& name, const juce::File& folder)
{
    auto storage = std::make_unique<engine::PropertyStorage> (name, folder);
    storage->setProperty (engine::SettingIDs::tempDirectory, folder.getChildFile ("Temporary").getFullPathName());
    return storage;
}
} // namespace testsupport
