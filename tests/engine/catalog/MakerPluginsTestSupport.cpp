/*
 * Gives the plug-in tests made-up descriptions, throwaway folders and an engine whose plug-in
 * folder lies inside such a folder. The fixture points the shared TolvaPlugins settings at its own
 * folder and the test scanner before it creates the engine, and its destructor undoes this the
 * other way round. Tests then copy built bundles into that folder and scan them.
 */
#include "tests/engine/catalog/MakerPluginsTestSupport.h"
#include "tests/support/EngineStorage.h"

#include <unistd.h>

namespace makerplugins
{
namespace
{
struct HeadlessBehaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
};
} // namespace

juce::PluginDescription describe (const juce::String& name, const juce::String& maker,
                                  const juce::String& file, bool instrument, int uid)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = file;
    d.isInstrument = instrument;
    // An id of 0 asks for one derived from name and path, so two copies of a plug-in at different
    // paths normally count as different types.
    d.uniqueId = uid != 0 ? uid : (name + file).hashCode();
    // Differs from uniqueId in every case, since the mask is not zero: 0x7e57 gives 0x240d.
    d.deprecatedUid = d.uniqueId ^ 0x5a5a;
    return d;
}

TempFolder::TempFolder (const juce::String& name)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("tolva-" + name + "-" + juce::String ((int) getpid()) + "-"
                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

MakerPluginsFixture::MakerPluginsFixture()
{
    pluginsFolder().createDirectory();
    TolvaPlugins::setBundledFolder (pluginsFolder());
    TolvaPlugins::setScannerProgram (juce::File (TOLVA_TEST_SCANNER));
    // Set for each fixture, so a test that shortens the allowance does not pass it on to the next
    // one.
    TolvaPlugins::setScanTimeoutMs (30000);

    engine = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaPluginTests", root.folder.getChildFile ("settings")),
                                               std::make_unique<engine::UIBehaviour>(),
                                               std::make_unique<HeadlessBehaviour>());
}

MakerPluginsFixture::~MakerPluginsFixture()
{
    // The engine goes first, while the folders it was set up with still stand; root deletes them
    // after this body.
    engine.reset();
    TolvaPlugins::setBundledFolder ({});
    TolvaPlugins::setScannerProgram ({});
}

bool MakerPluginsFixture::install (const juce::File& bundle)
{
    return bundle.isDirectory() && bundle.copyDirectoryTo (pluginsFolder().getChildFile (bundle.getFileName()));
}

void MakerPluginsFixture::stampBundle (const juce::File& bundle, juce::Time t)
{
    for (const auto& f : bundle.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        f.setLastModificationTime (t);
    bundle.setLastModificationTime (t);
}

juce::File builtBundle (const juce::String& name)
{
    return juce::File (TOLVA_TEST_PLUGINS_DIR).getChildFile (name + ".vst3");
}

juce::File faultyBundle (const juce::String& name)
{
    return juce::File (TOLVA_TEST_FAULTY_DIR).getChildFile (name + ".vst3");
}
} // namespace makerplugins
