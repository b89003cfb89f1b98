#include "session/import/ChannelPreset.h"

#include "platform/SafeFileWriter.h"
#include "platform/SafeXml.h"
#include "engine/util/ValueTreeUtils.h"

juce::ValueTree ChannelPreset::toTree() const
{
    juce::ValueTree t (rootName);
    t.setProperty ("version", 1, nullptr);
    t.setProperty ("name", name, nullptr);
    t.setProperty ("kind", kind, nullptr);
    if (isControl())
    {
        t.setProperty ("port", port, nullptr);
        t.setProperty ("controlChannel", controlChannel, nullptr);
    }
    t.setProperty ("colour", colour.toString(), nullptr);
    t.setProperty ("volume", volumeDb, nullptr);
    t.setProperty ("pan", pan, nullptr);
    if (isInstrument() && plugin.isNotEmpty())
        t.setProperty ("plugin", plugin, nullptr);
    if (pluginState.isValid())
        t.appendChild (pluginState.createCopy(), nullptr);
    return t;
}

juce::String ChannelPreset::writeTo (const juce::File& file) const
{
    const auto failed = "Could not write " + file.getFullPathName();
    auto xml = toTree().createXml();
    if (xml == nullptr)
        return failed;

    // Written beside the target and renamed over it, so a failed write never
    // leaves half a preset nor costs the one that was there.
    if (! platform::SafeFileWriter::writeText (file, xml->toString(), "\n"))
        return failed;
    return {};
}

std::optional<ChannelPreset> ChannelPreset::fromTree (const juce::ValueTree& t)
{
    if (! t.hasType (rootName) || t.getNumChildren() == 0)
        return {};

    ChannelPreset p;
    p.name = t["name"].toString();
    p.kind = t["kind"].toString();
    if (p.kind != "control" && p.kind != "instrument")
        p.kind = "sample";
    if (p.isControl())
    {
        p.port = engine::getInt (t, "port", 1);
        p.controlChannel = engine::getInt (t, "controlChannel", 1);
    }
    p.colour = parseColour (t["colour"].toString());
    // Our own number reading: JUCE's overflows on an exponent of many digits.
    p.volumeDb = engine::getDouble (t, "volume", 0.0);
    p.pan = engine::getDouble (t, "pan", 0.0);
    if (p.isInstrument())
        p.plugin = t["plugin"].toString();
    p.pluginState = t.getChild (0).createCopy();
    return p;
}

std::optional<ChannelPreset> ChannelPreset::readFrom (const juce::File& file, juce::String& error)
{
    // A preset may come from anywhere: read as outside input. One holds a
    // plug-in's state, which can be large, but far less than a project.
    std::optional<ChannelPreset> preset;
    if (auto read = platform::SafeXml::parseTreeFromFile (file, platform::SafeXml::Limits().withMaxBytes (maxFileBytes)))
        preset = fromTree (read.tree);

    if (! preset)
        error = file.getFileName() + " is not an Tolva preset";
    return preset;
}

juce::Colour ChannelPreset::parseColour (const juce::String& text)
{
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

int ChannelPreset::getRoundedStateProperty (const juce::Identifier& id) const
{
    const double v = engine::getDouble (pluginState, id, 0.0);
    return juce::roundToInt (juce::jlimit (-1.0e9, 1.0e9, v));
}

float ChannelPreset::getAppliedPan() const
{
    const auto p = juce::jlimit (-1.0, 1.0, pan);
    return std::abs (p) < 0.005 ? 0.0f : (float) p;
}
