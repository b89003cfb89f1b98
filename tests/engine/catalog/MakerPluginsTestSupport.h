#pragma once

#include <gtest/gtest.h>

#include "engine/catalog/TolvaPlugins.h"
#include "engine/model/Engine.h"

namespace makerplugins
{
/** A made-up description; files are absolute paths unless given otherwise. */
juce::PluginDescription describe (const juce::String& name, const juce::String& maker,
                                  const juce::String& file, bool instrument = false, int uid = 0);

/** A fresh folder under the temporary folder, deleted with the object. */
struct TempFolder
{
    explicit TempFolder (const juce::String& name);
    ~TempFolder();
    juce::File folder;
};

/** An engine with its settings in a private folder and the program's plug-in
    folder moved to a private "Plugins" folder (which exists, empty). */
struct MakerPluginsFixture : public ::testing::Test
{
    MakerPluginsFixture();
    ~MakerPluginsFixture() override;

    juce::KnownPluginList& known()      { return engine->getPluginManager().knownPluginList; }
    juce::File pluginsFolder() const    { return root.folder.getChildFile ("Plugins"); }

    /** Copies a bundle into the private Plugins folder; false when there is no such bundle. */
    bool install (const juce::File& bundle);

    /** Sets the modification time of the bundle and of every file inside it. */
    static void stampBundle (const juce::File& bundle, juce::Time);

    TempFolder root { "makerplugins" };
    std::unique_ptr<engine::Engine> engine;
};

/** The real bundles that are built: our own Plugins folder's and the faulty ones. */
juce::File builtBundle (const juce::String& name);
juce::File faultyBundle (const juce::String& name);
} // namespace makerplugins
