// Every plug-in of ours, loaded from its built bundle as an outside host loads
// it, and the states hosts keep for it: a state in which one parameter's value is
// not a usable number (NaN, an infinity, far outside the range) loads that
// parameter as its default and the sound stays finite; a state saved before
// states carried a version restores every parameter; a state saved now carries
// the one version field, stamped with the plug-in's own version; a state of a
// later version loads every parameter this version knows.

#include "tests/plugin_kit/HostedPlugins.h"
#include "tests/plugin_kit/UnversionedStates.h"
#include "tests/support/Blocks.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using hosted::Bundle;
using hosted::chunkOf;
using hosted::HostState;
using hosted::load;
using hosted::savedIdOf;
using hosted::setAndDeliver;

// The plug-ins whose states from before versions are kept in UnversionedStates.h
// (the others' are among the state fixtures).
const Bundle unversionedBundles[] = {
    { "Tonvar", TOLVA_TONVAR_BUNDLE },
    { "Brukel", TOLVA_BRUKEL_BUNDLE },
    { "Ostrel", TOLVA_OSTREL_BUNDLE },
};

/** A saved value that no parameter can take, and the normalised value the
    parameter holds before the state is loaded: away from the end of the range
    that clamping the bad value would give, so clamping shows as a change. */
struct BadValue
{
    const char* text;
    float before;
};

const BadValue badValues[] = {
    { "nan", 0.75f }, { "inf", 0.25f }, { "-inf", 0.75f }, { "1e9", 0.25f }, { "-1e9", 0.75f },
};

/** Each plug-in's state version, as it stamps the states it saves. */
struct StateVersion
{
    const char* plugin;
    int version;
};

const StateVersion stateVersions[] = {
    { "Ambiro", 1 }, { "Brukel", 1 }, { "Corvane", 1 }, { "Gyrane", 1 }, { "Halvex", 2 }, { "Kelvor", 1 }, { "Meldrin", 1 },
    { "Notaro", 1 }, { "Ostrel", 1 },  { "Patrel", 1 }, { "Quenra", 1 }, { "Rivlet", 1 }, { "Sarolin", 1 }, { "Tonvar", 1 },
};

int stateVersionOf (const Bundle& bundle)
{
    for (const auto& v : stateVersions)
        if (juce::String (v.plugin) == bundle.name)
            return v.version;
    ADD_FAILURE() << "no state version listed for " << bundle.name;
    return -1;
}

class SavedStates : public ::testing::TestWithParam<Bundle> {};
class UnversionedSavedStates : public ::testing::TestWithParam<Bundle> {};
} // namespace

TEST_P (SavedStates, UnusableSavedValueLoadsAsTheDefaultAndTheSoundStaysFinite)
{
    const auto& bundle = GetParam();
    auto plugin = load (bundle);
    ASSERT_NE (plugin, nullptr) << bundle.path;
    const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    const auto noise = testsignals::whiteNoise (8192, 0.5f, channels, 7);

    ASSERT_NE (HostState::of (*plugin).chunk, nullptr) << "the state is not the kit's chunk";
    int checked = 0;
    for (auto* param : plugin->getParameters())
    {
        if (hosted::isWrappersProgramList (*plugin, *param))
            continue;
        const auto name = param->getName (128);
        const auto id = savedIdOf (*plugin, *param);
        ASSERT_TRUE (id.isNotEmpty()) << name << " is not found in the saved state";

        // The default as the plug-in saves it (the host's own copy of a value
        // may differ: it keeps what it last sent until the plug-in reports a
        // change, so the plug-in's saved state is what is compared).
        setAndDeliver (*plugin, *param, param->getDefaultValue());
        const auto savedDefault = HostState::of (*plugin).param (id)->getStringAttribute ("value");

        for (const auto& bad : badValues)
        {
            SCOPED_TRACE (juce::String (bundle.name) + " \"" + name + "\" (" + id + ") saved as " + bad.text);
            setAndDeliver (*plugin, *param, bad.before);
            // The plug-in's own state, loaded back, gives the host the value as
            // the plug-in holds it (snapped to the parameter's steps).
            auto state = HostState::of (*plugin);
            state.loadInto (*plugin);

            state.param (id)->setAttribute ("value", bad.text);
            state.loadInto (*plugin);

            EXPECT_EQ (HostState::of (*plugin).param (id)->getStringAttribute ("value"), savedDefault);
            const auto out = blocks::process (*plugin, noise, 512);
            EXPECT_FALSE (measure::hasNonFinite (out));
            EXPECT_EQ (HostState::of (*plugin).param (id)->getStringAttribute ("value"), savedDefault) << "after processing";
            ++checked;
        }
        setAndDeliver (*plugin, *param, param->getDefaultValue());
    }
    EXPECT_GE (checked, 5 * 7);
}

TEST_P (UnversionedSavedStates, AStateSavedBeforeVersionsRestoresEveryParameter)
{
    const auto& bundle = GetParam();
    const auto* saved = std::find_if (std::begin (unversioned::savedStates), std::end (unversioned::savedStates),
                                      [&] (const auto& s) { return juce::String (s.plugin) == bundle.name; });
    ASSERT_NE (saved, std::end (unversioned::savedStates)) << "no state saved for " << bundle.name;
    juce::String base64;
    for (const auto* line : saved->base64)
        base64 << line;
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (bytes, base64));
    const auto chunk = bytes.getMemoryBlock();

    auto plugin = load (bundle);
    ASSERT_NE (plugin, nullptr) << bundle.path;
    HostState::of (*plugin).loadChunkInto (*plugin, chunk);

    ASSERT_EQ ((size_t) plugin->getParameters().size(), saved->values.size());
    for (const auto& expected : saved->values)
    {
        juce::AudioProcessorParameter* param = nullptr;
        for (auto* p : plugin->getParameters())
            if (p->getName (128) == expected.name)
                param = p;
        ASSERT_NE (param, nullptr) << expected.name;
        EXPECT_NEAR (param->getValue(), expected.normalised, 1.0e-5f) << bundle.name << " \"" << expected.name << "\"";
    }
}

TEST_P (SavedStates, AStateSavedNowCarriesThePluginsOwnVersion)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto state = HostState::of (*plugin);
    ASSERT_NE (state.chunk, nullptr);
    EXPECT_EQ (state.chunk->getIntAttribute ("stateVersion", -1), stateVersionOf (GetParam())) << state.chunkText();
    EXPECT_FALSE (state.chunk->hasAttribute ("version")) << "a second version field: " << state.chunkText();
}

TEST_P (SavedStates, AStateOfALaterVersionLoadsTheParametersItKnows)
{
    // The plug-in's own state with every parameter moved, stamped as a later
    // version would stamp it, with a parameter, a property and a child this
    // version has never heard of: a fresh instance takes every parameter it
    // knows, plays, and saves the state again under its own stamp.
    const auto& bundle = GetParam();
    auto source = load (bundle);
    ASSERT_NE (source, nullptr) << bundle.path;
    const auto& params = source->getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (! hosted::isWrappersProgramList (*source, *params[i]) && ! params[i]->getName (64).containsIgnoreCase ("bypass"))
            params[i]->setValueNotifyingHost (std::fmod (0.3f + 0.618034f * (float) i, 1.0f));
    setAndDeliver (*source, *params[0], params[0]->getValue());
    const auto state = HostState::of (*source);
    ASSERT_NE (state.chunk, nullptr);

    auto later = state.copy();
    later.chunk->setAttribute ("stateVersion", stateVersionOf (bundle) + 1);
    later.chunk->setAttribute ("laterSetting", "kept");
    auto* unknown = later.chunk->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "aParameterOfALaterVersion");
    unknown->setAttribute ("value", "0.5");
    later.chunk->createNewChildElement ("LATER_PART")->setAttribute ("size", 3);

    auto plugin = load (bundle);
    ASSERT_NE (plugin, nullptr);
    later.loadInto (*plugin);
    const auto loaded = HostState::of (*plugin);
    ASSERT_NE (loaded.chunk, nullptr);
    int known = 0;
    for (auto* child : state.chunk->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        ASSERT_NE (loaded.param (id), nullptr) << id;
        EXPECT_EQ (loaded.param (id)->getStringAttribute ("value"), child->getStringAttribute ("value")) << bundle.name << " " << id;
        ++known;
    }
    EXPECT_GE (known, 3);
    EXPECT_EQ (loaded.chunk->getIntAttribute ("stateVersion", -1), stateVersionOf (bundle)) << loaded.chunkText();
    EXPECT_EQ (loaded.chunk->getStringAttribute ("laterSetting"), "kept") << loaded.chunkText();

    const auto noise = testsignals::whiteNoise (8192, 0.5f, hosted::channelsOf (*plugin), 5);
    EXPECT_FALSE (measure::hasNonFinite (blocks::process (*plugin, noise, 512)));
}

TEST_P (SavedStates, AChunkWithADocumentTypeIsRefusedWhereTheSameValuesLoad)
{
    // The plug-in's own state with one value moved, once written plainly and once
    // through an entity of a document type: only the plain one may load.
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    auto* param = plugin->getParameters()[0];
    const auto id = savedIdOf (*plugin, *param);
    ASSERT_TRUE (id.isNotEmpty());
    setAndDeliver (*plugin, *param, 1.0f);
    const auto highValue = HostState::of (*plugin).param (id)->getStringAttribute ("value");
    setAndDeliver (*plugin, *param, 0.0f);
    const auto low = HostState::of (*plugin);
    ASSERT_NE (low.chunk, nullptr);

    const juce::String marker ("VALUE-GOES-HERE");
    low.param (id)->setAttribute ("value", marker);
    const auto body = low.chunk->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
    const auto root = low.chunk->getTagName();

    low.loadChunkInto (*plugin, chunkOf ("<!DOCTYPE " + root + " [<!ENTITY v \"" + highValue + "\">]>"
                                         + body.replace (marker, "&v;")));
    EXPECT_NEAR (param->getValue(), 0.0f, 1.0e-6f) << "the chunk with a document type was read";

    low.loadChunkInto (*plugin, chunkOf (body.replace (marker, highValue)));
    EXPECT_NEAR (param->getValue(), 1.0f, 1.0e-6f) << "the same values written plainly did not load";
}

TEST_P (SavedStates, AValueUnderAnElementOtherThanParamIsNotTaken)
{
    // JUCE's tree took a parameter's value from the last child of any type
    // naming its id, unchecked: a high value or NaN there set the parameter,
    // and the state saved next read back differently. Such a child is dropped.
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    auto* param = plugin->getParameters()[0];
    const auto id = savedIdOf (*plugin, *param);
    ASSERT_TRUE (id.isNotEmpty());
    setAndDeliver (*plugin, *param, 1.0f);
    const auto highValue = HostState::of (*plugin).param (id)->getStringAttribute ("value");
    const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    const auto noise = testsignals::whiteNoise (4096, 0.5f, channels, 3);

    for (const auto& value : { highValue, juce::String ("nan") })
    {
        SCOPED_TRACE (value);
        setAndDeliver (*plugin, *param, 0.0f);
        const auto low = HostState::of (*plugin);
        ASSERT_NE (low.chunk, nullptr);
        auto* other = low.chunk->createNewChildElement ("PAM");
        other->setAttribute ("id", id);
        other->setAttribute ("value", value);
        low.loadInto (*plugin);
        EXPECT_NEAR (param->getValue(), 0.0f, 1.0e-6f);
        EXPECT_FALSE (measure::hasNonFinite (blocks::process (*plugin, noise, 512)));

        const auto saved = HostState::of (*plugin);
        EXPECT_EQ (saved.chunk->getChildByName ("PAM"), nullptr) << saved.chunkText();
        saved.loadInto (*plugin);
        EXPECT_EQ (HostState::of (*plugin).chunkText(), saved.chunkText());
    }
}

TEST (SavedStateFound, OstrelsStateWithAParameterUnderAnotherElementReadsBackAsItSaves)
{
    // The state fuzzer's input: a release value under an element "PAM" after
    // the PARAM one, which JUCE took (and which then moved at every save).
    juce::MemoryBlock found;
    ASSERT_TRUE (juce::File (TOLVA_FUZZ_CORPUS_DIR).getChildFile ("state_ostrel/release-under-another-element.state").loadFileAsData (found));
    auto plugin = load ({ "Ostrel", TOLVA_OSTREL_BUNDLE });
    ASSERT_NE (plugin, nullptr);
    HostState::of (*plugin).loadChunkInto (*plugin, found);
    const auto saved = HostState::of (*plugin);
    ASSERT_NE (saved.chunk, nullptr);
    EXPECT_EQ (saved.chunk->getChildByName ("PAM"), nullptr) << saved.chunkText();
    EXPECT_EQ (saved.param ("release")->getStringAttribute ("value"), "99.99999237060547");
    saved.loadInto (*plugin);
    EXPECT_EQ (HostState::of (*plugin).chunkText(), saved.chunkText());
}

INSTANTIATE_TEST_SUITE_P (EveryPlugin, SavedStates, ::testing::ValuesIn (hosted::allBundles),
                          [] (const auto& info) { return std::string (info.param.name); });
INSTANTIATE_TEST_SUITE_P (SavedBeforeVersions, UnversionedSavedStates, ::testing::ValuesIn (unversionedBundles),
                          [] (const auto& info) { return std::string (info.param.name); });
