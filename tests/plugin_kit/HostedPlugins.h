#pragma once

// Every plug-in of ours as an outside host holds it: loaded from its built
// bundle, its state opened up into the host's wrapper and the plug-in's own
// chunk, and a parameter set the way a host sets one (then a block, so that
// plug-ins that read their settings per block have seen it).

#include "tests/support/Blocks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>
#include <ostream>

namespace hosted
{
struct Bundle
{
    const char* name;
    const char* path;
};

inline void PrintTo (const Bundle& b, std::ostream* os) { *os << b.name; }

inline const Bundle allBundles[] = {
    { "Ambiro", TOLVA_AMBIRO_BUNDLE },   { "Brukel", TOLVA_BRUKEL_BUNDLE },   { "Corvane", TOLVA_CORVANE_BUNDLE },
    { "Gyrane", TOLVA_GYRANE_BUNDLE },   { "Halvex", TOLVA_HALVEX_BUNDLE },   { "Kelvor", TOLVA_KELVOR_BUNDLE },
    { "Meldrin", TOLVA_MELDRIN_BUNDLE }, { "Notaro", TOLVA_NOTARO_BUNDLE },   { "Ostrel", TOLVA_OSTREL_BUNDLE },
    { "Patrel", TOLVA_PATREL_BUNDLE },   { "Quenra", TOLVA_QUENRA_BUNDLE },   { "Rivlet", TOLVA_RIVLET_BUNDLE },
    { "Sarolin", TOLVA_SAROLIN_BUNDLE }, { "Tonvar", TOLVA_TONVAR_BUNDLE },
};

/** The plug-in's chunk as AudioProcessor::copyXmlToBinary lays it out around a text. */
inline juce::MemoryBlock chunkOf (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** The host's saved state, opened up: its XML holds the component's bytes, and
    those start with the plug-in's own chunk (the VST3 wrapper appends a trailer). */
struct HostState
{
    std::unique_ptr<juce::XmlElement> host;
    std::unique_ptr<juce::XmlElement> chunk;
    juce::MemoryBlock chunkBytes;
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
        {
            s.chunkBytes = juce::MemoryBlock (componentBytes.getData(), chunkSize);
            s.trailer = juce::MemoryBlock (static_cast<const char*> (componentBytes.getData()) + chunkSize,
                                           componentBytes.getSize() - chunkSize);
        }
        return s;
    }

    /** The chunk's text: the XML the plug-in wrote, byte for byte. */
    juce::String chunkText() const
    {
        if (chunkBytes.getSize() < 9)
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (chunkBytes.getData()) + 8, (int) chunkBytes.getSize() - 9);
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

    /** The same capture, to edit: not a second capture, since a plug-in may
        still be answering the host's last moves (Notaro rewrites its note
        toggles for a new key or scale on its message thread). */
    HostState copy() const
    {
        HostState s;
        if (host != nullptr)
            s.host = std::make_unique<juce::XmlElement> (*host);
        if (chunk != nullptr)
            s.chunk = std::make_unique<juce::XmlElement> (*chunk);
        s.chunkBytes = chunkBytes;
        s.trailer = trailer;
        return s;
    }

    /** Loads the host's state with the plug-in's chunk replaced by these bytes. */
    void loadChunkInto (juce::AudioPluginInstance& p, const juce::MemoryBlock& bytesOfChunk) const
    {
        auto componentBytes = bytesOfChunk;
        componentBytes.append (trailer.getData(), trailer.getSize());
        juce::XmlElement edited (*host);
        edited.getChildByName ("IComponent")->deleteAllTextElements();
        edited.getChildByName ("IComponent")->addTextElement (componentBytes.toBase64Encoding());
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (edited, bytes);
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }
};

/** The program list JUCE's VST3 wrapper shows a host as one more parameter
    ("Program") for a plug-in with programs: no parameter of the plug-in's own,
    and none its state saves. */
inline bool isWrappersProgramList (juce::AudioPluginInstance& p, juce::AudioProcessorParameter& param)
{
    return p.getNumPrograms() > 1 && param.getName (64) == "Program";
}

inline int channelsOf (juce::AudioPluginInstance& p)
{
    return std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
}

inline void setAndDeliver (juce::AudioPluginInstance& p, juce::AudioProcessorParameter& param, float normalised)
{
    param.setValueNotifyingHost (normalised);
    juce::AudioBuffer<float> block (channelsOf (p), 64);
    block.clear();
    blocks::process (p, block, 64);
}

/** The id under which the state saves a hosted parameter: the one PARAM whose
    value follows the parameter when only it moves; where the plug-in moves
    others with it (Notaro's key and scale rewrite its note toggles), the one
    of those named as the parameter is. */
inline juce::String savedIdOf (juce::AudioPluginInstance& p, juce::AudioProcessorParameter& param)
{
    const float was = param.getValue();
    setAndDeliver (p, param, 0.0f);
    const auto low = HostState::of (p);
    setAndDeliver (p, param, 1.0f);
    const auto high = HostState::of (p);
    setAndDeliver (p, param, was);
    juce::StringArray moved;
    if (low.chunk == nullptr || high.chunk == nullptr)
        return {};
    for (auto* child : low.chunk->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        if (auto* other = high.param (id); other != nullptr && other->getStringAttribute ("value") != child->getStringAttribute ("value"))
            moved.add (id);
    }
    if (moved.size() == 1)
        return moved[0];
    const auto named = param.getName (128).removeCharacters (" ");
    for (const auto& id : moved)
        if (id.equalsIgnoreCase (named))
            return id;
    return {};
}

inline std::unique_ptr<juce::AudioPluginInstance> load (const Bundle& bundle, double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.path);
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (plugin != nullptr)
    {
        plugin->enableAllBuses();
        plugin->prepareToPlay (sampleRate, blockSize);
    }
    return plugin;
}
} // namespace hosted
