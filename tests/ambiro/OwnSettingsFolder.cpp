// Every Ambiro test process keeps the rooms and settings the plug-in reads and
// writes in a folder of its own: without it the room library would read the
// real user's "Your rooms" and favourites (so a test would depend on who runs
// it) and write into them. A fixture that wants a folder of its own sets the
// variable over this one and gives it back afterwards.

#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace
{
class OwnSettingsFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory().wasOk()) << folder.getFullPathName();
        variable = std::make_unique<testsupport::ScopedVariable> ("AMBIRO_SETTINGS_DIR", folder.getFullPathName());
    }

    void TearDown() override
    {
        variable.reset();
        folder.deleteRecursively();
    }

private:
    const juce::File folder = juce::File::createTempFile ("ambiro-settings");
    std::unique_ptr<testsupport::ScopedVariable> variable;
};

// Registered before main runs the tests; GoogleTest owns it from here.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new OwnSettingsFolder);
} // namespace
