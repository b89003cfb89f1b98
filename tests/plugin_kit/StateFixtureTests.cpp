// States as every plug-in saved them on the day their processors moved onto the
// kit's shared parts, kept as fixtures: each loads to the parameters it loaded to
// then, and saving it again gives the same state (the version stamp aside, since
// the form of the stamp is what changed). The fixtures were written by the
// disabled test below, with the code of that day; never write them again, they
// stand for the projects saved back then.

#include "tests/plugin_kit/HostedPlugins.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::File fixtureFolder (TOLVA_STATE_FIXTURES_DIR);

juce::File stateFile (const hosted::Bundle& b) { return fixtureFolder.getChildFile (juce::String (b.name) + ".xml"); }
juce::File valuesFile (const hosted::Bundle& b) { return fixtureFolder.getChildFile (juce::String (b.name) + ".values"); }

/** The state's XML without the version stamp, in either of its forms. */
std::unique_ptr<juce::XmlElement> withoutVersion (const juce::XmlElement& state)
{
    auto copy = std::make_unique<juce::XmlElement> (state);
    copy->removeAttribute ("stateVersion");
    copy->removeAttribute ("version");
    return copy;
}

class StateFixtures : public ::testing::TestWithParam<hosted::Bundle> {};
} // namespace

TEST_P (StateFixtures, TodaysStateLoadsToTheSameParametersAndSavesTheSameState)
{
    const auto& bundle = GetParam();
    ASSERT_TRUE (stateFile (bundle).existsAsFile()) << stateFile (bundle).getFullPathName();
    juce::MemoryBlock text;
    ASSERT_TRUE (stateFile (bundle).loadFileAsData (text));
    juce::StringArray lines;
    valuesFile (bundle).readLines (lines);
    lines.removeEmptyStrings();

    auto plugin = hosted::load (bundle);
    ASSERT_NE (plugin, nullptr) << bundle.path;
    hosted::HostState::of (*plugin).loadChunkInto (*plugin, hosted::chunkOf (text.toString()));
    hosted::setAndDeliver (*plugin, *plugin->getParameters()[0], plugin->getParameters()[0]->getValue());

    ASSERT_EQ (lines.size(), plugin->getParameters().size());
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto name = lines[i].fromFirstOccurrenceOf ("\t", false, false);
        const auto expected = lines[i].upToFirstOccurrenceOf ("\t", false, false).getFloatValue();
        auto* param = plugin->getParameters()[i];
        EXPECT_EQ (param->getName (128), name);
        EXPECT_NEAR (param->getValue(), expected, 1.0e-5f) << bundle.name << " \"" << name << "\"";
    }

    const auto saved = hosted::HostState::of (*plugin);
    ASSERT_NE (saved.chunk, nullptr);
    const auto fixture = juce::parseXML (text.toString());
    ASSERT_NE (fixture, nullptr);
    EXPECT_TRUE (withoutVersion (*saved.chunk)->isEquivalentTo (withoutVersion (*fixture).get(), true))
        << "saved now:\n" << saved.chunkText() << "\nfixture:\n" << text.toString();
}

// Writes the fixtures (run with --gtest_also_run_disabled_tests): about every
// third parameter moved away from its default, the state saved, and the values a
// fresh instance holds once it loaded that state.
TEST_P (StateFixtures, DISABLED_WriteTodaysState)
{
    const auto& bundle = GetParam();
    auto plugin = hosted::load (bundle);
    ASSERT_NE (plugin, nullptr) << bundle.path;
    const auto& params = plugin->getParameters();
    for (int i = 1; i < params.size(); i += 3)
    {
        auto* param = params[i];
        if (param->getName (128).containsIgnoreCase ("bypass"))
            continue;
        const float golden = std::fmod ((float) i * 0.618034f, 1.0f);
        float value = 0.15f + 0.7f * golden;
        if (std::abs (value - param->getDefaultValue()) < 0.1f)
            value = param->getDefaultValue() < 0.5f ? 0.9f : 0.1f;
        hosted::setAndDeliver (*plugin, *param, value);
    }
    const auto state = hosted::HostState::of (*plugin);
    ASSERT_NE (state.chunk, nullptr);
    ASSERT_TRUE (fixtureFolder.createDirectory());
    ASSERT_TRUE (stateFile (bundle).replaceWithText (state.chunkText(), false, false, nullptr));

    auto fresh = hosted::load (bundle);
    ASSERT_NE (fresh, nullptr);
    hosted::HostState::of (*fresh).loadChunkInto (*fresh, state.chunkBytes);
    hosted::setAndDeliver (*fresh, *fresh->getParameters()[0], fresh->getParameters()[0]->getValue());
    juce::String values;
    for (auto* param : fresh->getParameters())
        values << juce::String (param->getValue(), 6) << "\t" << param->getName (128) << "\n";
    ASSERT_TRUE (valuesFile (bundle).replaceWithText (values, false, false, "\n"));
}

INSTANTIATE_TEST_SUITE_P (EveryPlugin, StateFixtures, ::testing::ValuesIn (hosted::allBundles),
                          [] (const auto& info) { return std::string (info.param.name); });
