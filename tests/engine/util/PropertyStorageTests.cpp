// The engine's property storage: its Settings.xml in the folder it is given,
// values and XML documents kept across a reopening.
#include "engine/util/PropertyStorage.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

using namespace engine;

TEST (PropertyStorage, KeepsItsSettingsInTheStore)
{
    const auto folder = juce::File::createTempFile ("property-storage");
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };

    juce::XmlElement list ("KNOWNPLUGINS");
    auto* plugin = list.createNewChildElement ("PLUGIN");
    plugin->setAttribute ("name", juce::String::fromUTF8 ("Caf\xc3\xa9"));
    plugin->setAttribute ("file", "/some/where.vst3");
    {
        PropertyStorage storage ("Tests", folder);
        storage.setXmlProperty ("list", list);
        storage.setProperty ("key", 3);
    }

    PropertyStorage storage ("Tests", folder);
    EXPECT_EQ ((int) storage.getProperty ("key"), 3);
    auto xml = storage.getXmlProperty ("list");
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->isEquivalentTo (&list, false));
    EXPECT_EQ (storage.getPropertiesFile().getFile(), folder.getChildFile ("Settings.xml"));
}

// Caches and temporary files belong to the user: the folder follows
// $XDG_CACHE_HOME (else ~/.cache), never a fixed folder in the shared /tmp that
// the first user to run the program would own.
TEST (PropertyStorage, KeepsItsCacheInTheUsersCacheFolder)
{
    const auto cache = juce::File::createTempFile ("xdg-cache");
    const juce::ScopeGuard removeCache { [&] { cache.deleteRecursively(); } };
    const auto settingsFolder = cache.getSiblingFile (cache.getFileName() + "-settings");
    const juce::ScopeGuard removeSettings { [&] { settingsFolder.deleteRecursively(); } };

    {
        testsupport::ScopedVariable xdg ("XDG_CACHE_HOME", cache.getFullPathName());
        PropertyStorage storage ("Tests", settingsFolder);
        EXPECT_EQ (storage.getAppCacheFolder(), cache.getChildFile ("Tests"));
        EXPECT_TRUE (cache.getChildFile ("Tests").isDirectory());
    }
    {
        testsupport::ScopedVariable home ("HOME", cache.getFullPathName());
        testsupport::ScopedVariable relative ("XDG_CACHE_HOME", "not/absolute");
        PropertyStorage storage ("Tests", settingsFolder);
        EXPECT_EQ (storage.getAppCacheFolder(), cache.getChildFile (".cache").getChildFile ("Tests"));
    }
}
