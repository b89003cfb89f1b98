// Documents made to hurt the reader: a project, a channel preset or a plug-in
// scan result that would make JUCE's XML reader loop forever, overflow the
// stack, read past its buffer, expand entities without end or read a device.
// Each is refused promptly with the message a damaged file gets; a hang
// shows as this target's short CTest timeout.
#include "tests/session/SessionTestEngine.h"

#include "session/import/ChannelPreset.h"
#include "engine/catalog/PluginScanProcess.h"
#include "platform/SafeXml.h"

#include <filesystem>
#include <string>

namespace
{
    using namespace std::string_literals;

    std::string nested (int levels)
    {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<UI>";
        for (int i = 0; i < levels; ++i) s += "</UI>";
        return s;
    }

    // 10^10 copies of "lol" once expanded.
    std::string entityBomb (const std::string& root)
    {
        std::string s = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n<!ENTITY e0 \"lol\">\n";
        for (int i = 1; i <= 10; ++i)
        {
            s += "<!ENTITY e" + std::to_string (i) + " \"";
            for (int k = 0; k < 10; ++k)
                s += "&e" + std::to_string (i - 1) + ";";
            s += "\">\n";
        }
        return s + "]>\n";
    }

    std::string outsideEntity (const std::string& root)
    {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [<!ENTITY z SYSTEM \"/dev/zero\">]>\n";
    }

    struct Hostile
    {
        const char* name;
        std::string bytes;
    };

    // The same hostile forms, for a document whose root element is `root` (with
    // `attributes`) and whose first child, if it needs one, is `inner`.
    std::vector<Hostile> hostileDocuments (const std::string& root, const std::string& attributes, const std::string& inner)
    {
        const auto open = "<" + root + attributes + ">" + inner, close = "</" + root + ">";
        return {
            { "an instruction in content, then text", open + "<UI><?x?>t</UI>" + close },
            { "a truncated character", "<5\xfa"s },
            { "30000 nested elements", open + nested (30000) + close },
            { "an entity bomb", entityBomb (root) + open + "<UI a=\"&e10;\">&e10;</UI>" + close },
            { "an outside entity naming /dev/zero", outsideEntity (root) + open + "<UI>&z;</UI>" + close },
        };
    }
}

class HostileFile : public SessionTest
{
protected:
    std::unique_ptr<Session> openInBackground (const juce::File& file)
    {
        std::unique_ptr<Session> result;
        auto handle = Session::loadAsync (getEngine(), file, [&] (std::unique_ptr<Session> s) { result = std::move (s); });
        for (int i = 0; i < 2000 && result == nullptr; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return result;
    }

    void expectOpensAsDamaged (const juce::File& file)
    {
        const auto before = file.getSize();
        for (int way = 0; way < 2; ++way)
        {
            SCOPED_TRACE (way == 0 ? "opened" : "opened in the background");
            auto s = way == 0 ? open (file) : openInBackground (file);
            ASSERT_NE (s, nullptr);
            EXPECT_EQ (s->getLoadError(), "Could not open " + file.getFileName() + ". It is not an Tolva DAW project, or it is damaged.");
            EXPECT_EQ (s->getModel().inserts.size(), 16u) << "a usable new project";
            EXPECT_EQ (s->getProjectFile(), juce::File()) << "a later Save never writes over the file";
        }
        EXPECT_EQ (file.getSize(), before) << "the file stays for recovery";
    }
};

TEST_F (HostileFile, AHostileProjectOpensAsANewProjectWithTheDamagedMessage)
{
    auto cases = hostileDocuments ("TOLVA_PROJECT", "", "<EDIT/>");
    // The 53-byte project that hangs JUCE's reader.
    ASSERT_EQ (cases[0].bytes, "<TOLVA_PROJECT><EDIT/><UI><?x?>t</UI></TOLVA_PROJECT>");
    ASSERT_EQ (cases[0].bytes.size(), 53u);
    ASSERT_EQ (cases[1].bytes.size(), 3u);

    const auto file = scratch.getFile().getChildFile ("Hostile.tlv");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        expectOpensAsDamaged (file);
        juce::MemoryBlock after;
        EXPECT_TRUE (file.loadFileAsData (after) && after == juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
    }
}

TEST_F (HostileFile, AProjectLargerThanTheLimitIsNotRead)
{
    // A real project followed by zeros up to one byte past the limit: without
    // the limit its start would open. (Sparse: the zeros take no disk.)
    auto good = newSession();
    const auto file = scratch.getFile().getChildFile ("Huge.tlv");
    ASSERT_EQ (good->getDocument().saveToFile (file), "");
    ASSERT_TRUE (open (file)->getLoadError().isEmpty());

    std::error_code ec;
    std::filesystem::resize_file (file.getFullPathName().toStdString(), platform::SafeXml::Limits::defaultMaxBytes + 1, ec);
    ASSERT_FALSE (ec) << ec.message();
    expectOpensAsDamaged (file);
}

TEST_F (HostileFile, AProjectAsDeepAsTheLimitAllowsOpensAndOneLevelMoreDoesNot)
{
    // The project's own nesting plus the added levels: the limit counts every level.
    auto good = newSession();
    const auto file = scratch.getFile().getChildFile ("Deep.tlv");
    ASSERT_EQ (good->getDocument().saveToFile (file), "");
    const auto text = file.loadFileAsString().toStdString();
    const auto at = text.rfind ("</TOLVA_PROJECT>");
    ASSERT_NE (at, std::string::npos);

    // The root is level 1; the added elements sit under it.
    const auto withLevels = [&] (int levels) { return text.substr (0, at) + nested (levels) + text.substr (at); };
    const auto deepest = withLevels (platform::SafeXml::Limits::defaultMaxDepth - 1);
    ASSERT_TRUE (file.replaceWithData (deepest.data(), deepest.size()));
    auto opened = open (file);
    EXPECT_TRUE (opened->getLoadError().isEmpty()) << opened->getLoadError();

    const auto tooDeep = withLevels (platform::SafeXml::Limits::defaultMaxDepth);
    ASSERT_TRUE (file.replaceWithData (tooDeep.data(), tooDeep.size()));
    expectOpensAsDamaged (file);
}

TEST_F (HostileFile, AHostilePresetIsNotAPreset)
{
    auto cases = hostileDocuments (ChannelPreset::rootName, "", "<STATE/>");
    // The 35-byte preset: an instruction then text, in the root itself.
    cases.push_back ({ "an instruction in the root's content", "<TOLVA_PRESET><?x?>t</TOLVA_PRESET>" });
    ASSERT_EQ (cases.back().bytes.size(), 35u);

    const auto file = scratch.getFile().getChildFile ("Hostile.tolvapreset");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        juce::String error;
        EXPECT_FALSE (ChannelPreset::readFrom (file, error).has_value());
        EXPECT_EQ (error, "Hostile.tolvapreset is not an Tolva preset");
    }

    // A real one still reads.
    ChannelPreset preset;
    preset.name = "Lead";
    preset.pluginState = juce::ValueTree ("STATE").setProperty ("x", 1, nullptr);
    ASSERT_EQ (preset.writeTo (file), "");
    juce::String error;
    const auto read = ChannelPreset::readFrom (file, error);
    ASSERT_TRUE (read.has_value()) << error;
    EXPECT_EQ (read->name, "Lead");
    EXPECT_TRUE (read->pluginState.isEquivalentTo (preset.pluginState));
}

TEST_F (HostileFile, AHostileScanResultCountsAsNoResult)
{
    const auto file = scratch.getFile().getChildFile ("scan.xml");

    juce::OwnedArray<juce::PluginDescription> written;
    auto* d = written.add (new juce::PluginDescription());
    d->name = "Gain";
    d->pluginFormatName = "VST3";
    d->fileOrIdentifier = "/fake/Gain.vst3";
    ASSERT_TRUE (TolvaPlugins::scanning::writeResult (file, written));
    std::vector<juce::PluginDescription> found;
    ASSERT_TRUE (TolvaPlugins::scanning::readResult (file, found));
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].name, "Gain");

    for (const auto& c : hostileDocuments ("TOLVAPLUGINSCAN", " complete=\"1\"", "<PLUGIN name=\"x\"/>"))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE (TolvaPlugins::scanning::readResult (file, found));
        EXPECT_TRUE (found.empty());
    }
}
