// Every plug-in of ours, loaded from its built bundle as an outside host loads
// it, and the states hosts keep for it: a state in which one parameter's value is
// not a usable number (NaN, an infinity, far outside the range) leaves that
// parameter as it was and the sound finite; a state saved before states carried
// a version restores every parameter; a state saved now carries the version.

#include "tests/plugin_kit/UnversionedStates.h"
#include "tests/support/Blocks.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
struct Bundle
{
    const char* name;
    const char* path;
};

void PrintTo (const Bundle& b, std::ostream* os) { *os << b.name; }

const Bundle bundles[] = {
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

/** The host's saved state, opened up: its XML holds the component's bytes, and
    those start with the plug-in's own chunk (the VST3 wrapper appends a trailer). */
struct HostState
{
    std::unique_ptr<juce::XmlElement> host;
    std::unique_ptr<juce::XmlElement> chunk;
    juce::MemoryBlock trailer;

    static HostState of (juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock bytes;
        p.getStateInformation (bytes);
        HostState s;
        s.host = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        if (s.host == nullptr)
            return s;
        auto* component = s.host->getChildByName ("IComponent");
        juce::MemoryBlock componentBytes;
        if (component == nullptr || ! componentBytes.fromBase64Encoding (component->getAllSubText()) || componentBytes.getSize() < 9)
            return s;
        s.chunk = juce::AudioProcessor::getXmlFromBinary (componentBytes.getData(), (int) componentBytes.getSize());
        const auto chunkSize = 8 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (componentBytes.getData()) + 4) + 1;
        if (chunkSize <= componentBytes.getSize())
            s.trailer = juce::MemoryBlock (static_cast<const char*> (componentBytes.getData()) + chunkSize,
                                           componentBytes.getSize() - chunkSize);
        return s;
    }

    juce::XmlElement* param (const juce::String& id) const
    {
        for (auto* child : chunk->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                return child;
        return nullptr;
    }

    void loadInto (juce::AudioPluginInstance& p) const
    {
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (*chunk, bytes);
        loadChunkInto (p, bytes);
    }

    /** Loads the host's state with the plug-in's chunk replaced by these bytes. */
    void loadChunkInto (juce::AudioPluginInstance& p, const juce::MemoryBlock& chunkBytes) const
    {
        auto componentBytes = chunkBytes;
        componentBytes.append (trailer.getData(), trailer.getSize());
        juce::XmlElement edited (*host);
        edited.getChildByName ("IComponent")->deleteAllTextElements();
        edited.getChildByName ("IComponent")->addTextElement (componentBytes.toBase64Encoding());
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (edited, bytes);
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }
};

void setAndDeliver (juce::AudioPluginInstance& p, juce::AudioProcessorParameter& param, float normalised)
{
    param.setValueNotifyingHost (normalised);
    juce::AudioBuffer<float> block (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 64);
    block.clear();
    blocks::process (p, block, 64);
}

/** The id under which the state saves a hosted parameter: the one PARAM whose
    value follows the parameter when only it moves. */
juce::String savedIdOf (juce::AudioPluginInstance& p, juce::AudioProcessorParameter& param)
{
    setAndDeliver (p, param, 0.0f);
    const auto low = HostState::of (p);
    setAndDeliver (p, param, 1.0f);
    const auto high = HostState::of (p);
    juce::StringArray moved;
    for (auto* child : low.chunk->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        if (auto* other = high.param (id); other != nullptr && other->getStringAttribute ("value") != child->getStringAttribute ("value"))
            moved.add (id);
    }
    return moved.size() == 1 ? moved[0] : juce::String();
}

std::unique_ptr<juce::AudioPluginInstance> load (const Bundle& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.path);
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (plugin != nullptr)
    {
        plugin->enableAllBuses();
        plugin->prepareToPlay (48000.0, 512);
    }
    return plugin;
}

class SavedStates : public ::testing::TestWithParam<Bundle> {};
} // namespace

TEST_P (SavedStates, UnusableSavedValueKeepsTheParameterAndTheSoundFinite)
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
        const auto name = param->getName (128);
        const auto id = savedIdOf (*plugin, *param);
        ASSERT_TRUE (id.isNotEmpty()) << name << " is not found in the saved state";

        for (const auto& bad : badValues)
        {
            SCOPED_TRACE (juce::String (bundle.name) + " \"" + name + "\" (" + id + ") saved as " + bad.text);
            setAndDeliver (*plugin, *param, bad.before);
            // The plug-in's own state, loaded back, gives the host the value as
            // the plug-in holds it (snapped to the parameter's steps).
            auto state = HostState::of (*plugin);
            state.loadInto (*plugin);
            const float before = param->getValue();

            state.param (id)->setAttribute ("value", bad.text);
            state.loadInto (*plugin);

            EXPECT_NEAR (param->getValue(), before, 1.0e-6f);
            const auto out = blocks::process (*plugin, noise, 512);
            EXPECT_FALSE (measure::hasNonFinite (out));
            EXPECT_NEAR (param->getValue(), before, 1.0e-6f) << "after processing";
            ++checked;
        }
        setAndDeliver (*plugin, *param, param->getDefaultValue());
    }
    EXPECT_GE (checked, 5 * 7);
}

TEST_P (SavedStates, AStateSavedBeforeVersionsRestoresEveryParameter)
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

TEST_P (SavedStates, AStateSavedNowCarriesTheVersion)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto state = HostState::of (*plugin);
    ASSERT_NE (state.chunk, nullptr);
    EXPECT_EQ (state.chunk->getIntAttribute ("stateVersion", -1), 1);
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

    const auto chunkOf = [] (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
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

INSTANTIATE_TEST_SUITE_P (EveryPlugin, SavedStates, ::testing::ValuesIn (bundles),
                          [] (const auto& info) { return std::string (info.param.name); });
