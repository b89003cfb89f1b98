// The engine's services: settings file, built-in type registry, known plug-in
// list kept across runs, temporary folder rules, the built-in click.

#include "EngineTestSupport.h"
#include "tests/support/ScopedVariable.h"

using namespace engine;

namespace
{
// Runs engines on temporary folders and checks the services around them: settings, plug-in types,
// the known plug-in list, the temporary folder, the click sample and the audio formats. Several
// tests destroy an engine and build a second one on the same folder, because what must last is on
// disk by the time the first has gone. The two small plug-in types exist to be registered by name.
// Folders are deleted at the end of a test.
struct TestTypeA : public Plugin
{
    static const char* xmlTypeName;
    using Plugin::Plugin;
    ~TestTypeA() override {}
    juce::String getPluginType() override { return xmlTypeName; }
};
const char* TestTypeA::xmlTypeName = "tolvaArp";

// Static members are not virtual, so the inherited getPluginType would still return the base's
// name. Both the name and the method have to be declared again here.
struct TestTypeB : public TestTypeA
{
    static const char* xmlTypeName;
    using TestTypeA::TestTypeA;
    juce::String getPluginType() override { return xmlTypeName; }
};
const char* TestTypeB::xmlTypeName = "tolvaSampler";

// The engine takes over the storage it is given. The overload below builds that storage for a
// folder and passes it on to this one.
std::unique_ptr<Engine> makeEngine (std::unique_ptr<PropertyStorage> storage)
{
    return std::make_unique<Engine> (std::move (storage), std::make_unique<UIBehaviour>(),
                                     std::make_unique<enginetest::HeadlessBehaviour>());
}

std::unique_ptr<Engine> makeEngine (const juce::File& folder)
{
    return makeEngine (testsupport::engineStorage ("TolvaDAW", folder));
}
} // namespace

TEST (EngineServices, SettingsAreWrittenToSettingsXmlWhenTheEngineGoes)
{
    auto folder = enginetest::makeTempFolder ("prefs");
    {
        // The inner scope matters: the engine is destroyed at its closing brace, and Settings.xml
        // is looked for after that.
        auto e = makeEngine (folder);
        EXPECT_EQ (e->getPropertyStorage().getAppPrefsFolder(), folder);
        e->getPropertyStorage().setProperty (SettingIDs::lastPluginScanPathVST3, "/a;/b");
        e->getPropertyStorage().setProperty ("CaseSensitive", 1);
    }

    auto file = folder.getChildFile ("Settings.xml");
    ASSERT_TRUE (file.existsAsFile());
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);

    // A new engine on the same folder has to get the values from the file, as nothing of the first
    // one is left in memory.
    auto e = makeEngine (folder);
    EXPECT_EQ (e->getPropertyStorage().getProperty (SettingIDs::lastPluginScanPathVST3).toString(), "/a;/b");
    EXPECT_TRUE (e->getPropertyStorage().getProperty ("casesensitive").isVoid());   // keys are case-sensitive
    folder.deleteRecursively();
}

TEST (EngineServices, BuiltInTypesAreKeptInRegistrationOrderAndCreatedByName)
{
    auto folder = enginetest::makeTempFolder ("types");
    auto e = makeEngine (folder);
    auto& pm = e->getPluginManager();
    // The derived type is registered first, so the expected list is neither in alphabetical nor in
    // base-first order and shows that registration order is kept.
    pm.createBuiltInType<TestTypeB>();
    pm.createBuiltInType<TestTypeA>();
    EXPECT_EQ (pm.getBuiltInTypeNames(), juce::StringArray ("tolvaSampler", "tolvaArp"));

    // The name list above holds just the two registered types, while isKnownType also accepts the
    // engine's own.
    for (auto* type : { "volume", "level", "auxsend", "auxreturn", "vst", "tolvaArp" })
        EXPECT_TRUE (pm.isKnownType (type)) << type;

    auto edit = Edit::createEmptyEdit (*e);
    auto arp = edit->getPluginCache().createNewPlugin ("tolvaArp", {});
    ASSERT_NE (arp, nullptr);
    EXPECT_NE (dynamic_cast<TestTypeA*> (arp.get()), nullptr);
    // The cast above would succeed for the derived type as well, so the type text is what proves
    // that the right class was made.
    EXPECT_EQ (arp->state[IDs::type].toString(), "tolvaArp");
    EXPECT_TRUE (arp->itemID.isValid());
    EXPECT_EQ (edit->getPluginCache().createNewPlugin ("noSuchType", {}), nullptr);

    // A state of that type keeps its id when it is made again (undo, recreation).
    auto saved = arp->state.createCopy();
    auto id = arp->itemID;
    arp = nullptr;
    auto again = edit->getPluginCache().getOrCreatePluginFor (saved);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->itemID, id);
    EXPECT_EQ (edit->getPluginCache().getPluginFor (id), again);
    // The plug-in reference goes first, then the Edit, which was built on the engine, then the
    // engine. The folder comes last, since an engine writes its settings there as it goes.
    again = nullptr;
    edit.reset();
    e.reset();
    folder.deleteRecursively();
}

TEST (EngineServices, TheKnownPluginListIsKeptAcrossRuns)
{
    auto folder = enginetest::makeTempFolder ("known");
    juce::PluginDescription d;
    d.name = "Something";
    d.manufacturerName = "Maker";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/Something.vst3";
    d.uniqueId = 0x1234;
    d.isInstrument = true;
    {
        auto e = makeEngine (folder);
        e->getPluginManager().knownPluginList.addType (d);
        e->getPluginManager().knownPluginList.addToBlacklist ("/plugins/Crashes.vst3");
    }
    {
        auto e = makeEngine (folder);
        auto& list = e->getPluginManager().knownPluginList;
        // The blacklisted file is kept in a list of its own and does not count as a type.
        ASSERT_EQ (list.getNumTypes(), 1);
        EXPECT_EQ (list.getTypes()[0].name, "Something");
        EXPECT_TRUE (list.getTypes()[0].isInstrument);
        EXPECT_TRUE (list.getBlacklistedFiles().contains ("/plugins/Crashes.vst3"));
        // The lookup takes both the file and the unique id, so both have to survive the save.
        EXPECT_NE (e->getPluginManager().findDescription ("/plugins/Something.vst3", 0x1234), nullptr);
        EXPECT_NE (e->getPluginManager().getVST3Format(), nullptr);
    }
    folder.deleteRecursively();
}

TEST (EngineServices, TheTemporaryFolderIsNeverASystemFolder)
{
    auto folder = enginetest::makeTempFolder ("temp");
    // The default folder is in the user's cache folder: this test's own, not
    // the one every other test process (and the program) shares.
    testsupport::ScopedVariable cache ("XDG_CACHE_HOME", folder.getChildFile ("cache").getFullPathName());
    auto e = makeEngine (std::make_unique<PropertyStorage> ("TolvaDAW", folder));
    // The variable was set before the engine was made, so the default folder is found below this
    // test's own cache folder.
    auto& tfm = e->getTemporaryFileManager();
    auto defaultDir = tfm.getDefaultTempDir();
    EXPECT_EQ (defaultDir, folder.getChildFile ("cache/TolvaDAW/Temporary"));
    EXPECT_EQ (tfm.getTempDirectory(), defaultDir);
    EXPECT_TRUE (defaultDir.isDirectory());

    // A refused folder must leave nothing behind: the call returns false, the current folder
    // stays, the error names the folder, and the stored setting is cleared so that the next run
    // does not pick it up.
    for (auto bad : { juce::File ("/"), juce::File ("/usr"), juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                      juce::File ("/tmp") })
    {
        EXPECT_FALSE (tfm.setTempDirectory (bad)) << bad.getFullPathName();
        EXPECT_EQ (tfm.getTempDirectory(), defaultDir);
        EXPECT_TRUE (tfm.getLastError().startsWith ("*** ERROR: Temp directory resolved to a system folder: " + bad.getFullPathName()));
        EXPECT_TRUE (e->getPropertyStorage().getProperty (SettingIDs::tempDirectory).isVoid());   // the choice is reset
    }

    auto mine = folder.getChildFile ("my temp");
    // The folder did not exist before this call, so accepting it includes creating it.
    EXPECT_TRUE (tfm.setTempDirectory (mine));
    EXPECT_EQ (tfm.getTempDirectory(), mine);
    EXPECT_TRUE (mine.isDirectory());
    EXPECT_TRUE (tfm.getUniqueFile ("take", ".wav").getParentDirectory() == mine);
    folder.deleteRecursively();
}

TEST (EngineServices, TheBuiltInClickIsAShortWav)
{
    auto& click = Engine::getDefaultClickSample();
    // The size fits a plain 44-byte WAV header and 858 mono samples of 16 bits: 44 + 858 * 2 =
    // 1760.
    EXPECT_EQ (click.getSize(), 1760u);

    juce::WavAudioFormat wav;
    // The stream reads the click's memory without copying it, which works because the sample
    // outlives the reader. The reader owns the stream, and the final true deletes it if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (click, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 858);

    juce::AudioBuffer<float> buffer (1, 858);
    reader->read (&buffer, 0, 858, 0, true, false);
    EXPECT_GT (buffer.getMagnitude (0, 0, 100), 0.5f);                  // a click at the start
    // Samples 800 to 857 are the very end of the sound; a louder tail would be cut off audibly.
    EXPECT_LT (buffer.getMagnitude (0, 800, 58), 0.05f);                // that has died away
}

TEST (EngineServices, AudioFormatsForWritingByExtension)
{
    AudioFileFormatManager afm;
    for (auto* ext : { ".wav", ".aiff", ".flac", ".ogg" })
        EXPECT_NE (afm.getFormatForWriting (ext), nullptr) << ext;

    // A whole file name works as well as a bare extension, and an extension with no writer gives
    // null.
    EXPECT_EQ (afm.getFormatForWriting ("mix.wav"), afm.getWavFormat());
    EXPECT_EQ (afm.getFormatForWriting (".mp3"), nullptr);
}
