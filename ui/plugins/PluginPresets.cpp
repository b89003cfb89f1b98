/*
 * Moves a plug-in's settings to and from small XML files, and steps through an outside plug-in's
 * programs. Functions that differ by kind branch on a cast to ExternalPlugin: an outside plug-in
 * is handled through its live instance as one opaque chunk, a built-in one through the properties
 * of its state tree. The identity text ties the parts together: save writes it, presetsFor
 * searches for it and load compares it. Nothing is kept between calls; failures come back as text
 * for the user.
 */
#include "ui/plugins/PluginPresets.h"

#include "engine/hosting/ExternalPlugin.h"
#include "platform/SafeFileWriter.h"
#include "platform/SafeXml.h"
#include "session/Session.h"

namespace PluginPresets
{
namespace
{
const juce::Identifier presetTag ("TOLVA_FX_PRESET");
const juce::Identifier pluginAttr ("plugin"), chunkAttr ("chunk");
const juce::Identifier settingsTag ("SETTINGS");

// A preset is small; anything much larger is not one of ours.
constexpr std::size_t maxPresetBytes = (std::size_t) 64 * 1024 * 1024;

// The attributes of a PLUGIN element that say where and what it is, not how it is set.
bool isPlacement (const juce::Identifier& id)
{
    // Skipped on saving and again on loading, so a preset never replaces the target's own id or
    // moves its window, even if the file carries such attributes.
    return id == engine::IDs::id || id == engine::IDs::type || id == engine::IDs::enabled
        || id == engine::IDs::windowX || id == engine::IDs::windowY;
}
} // namespace

juce::File folder()
{
    return Session::getPresetsFolder().getChildFile ("Effects");
}

// The prefix keeps the two kinds apart: an outside plug-in named Echo with unique id 42 gives
// "vst:Echo:42". Saved files hold this text, so a change to its form makes load refuse them.
juce::String identityOf (engine::Plugin& plugin)
{
    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin))
        return "vst:" + outside->getPluginDescription().name + ":" + juce::String (outside->getPluginDescription().uniqueId);
    return "builtin:" + plugin.getPluginType();
}

juce::String save (engine::Plugin& plugin, const juce::File& file)
{
    juce::XmlElement xml (presetTag.toString());
    // Set before the chunk, which can be very long, so that the identity stays within the head of
    // the file that presetsFor reads.
    xml.setAttribute (pluginAttr, identityOf (plugin));
    xml.setAttribute ("name", plugin.getName());

    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin))
    {
        auto* instance = outside->getAudioPluginInstance();
        if (instance == nullptr)
            return plugin.getName() + " is not loaded, so it has no settings to save.";
        juce::MemoryBlock chunk;
        instance->getStateInformation (chunk);
        xml.setAttribute (chunkAttr, chunk.toBase64Encoding());
    }
    else
    {
        // Brings the state tree up to date first, since the loop below reads only the tree. It
        // copies the tree's own properties as text, not its child trees.
        plugin.flushPluginStateToValueTree();
        auto* settings = xml.createNewChildElement (settingsTag.toString());
        for (int i = 0; i < plugin.state.getNumProperties(); ++i)
        {
            const auto id = plugin.state.getPropertyName (i);
            if (! isPlacement (id))
                settings->setAttribute (id, plugin.state[id].toString());
        }
    }

    if (! platform::SafeFileWriter::writeXml (file, xml))
        return "Couldn't write " + file.getFullPathName() + ".";
    return {};
}

juce::String load (engine::Plugin& plugin, const juce::File& file)
{
    auto read = platform::SafeXml::parseFile (file, platform::SafeXml::Limits().withMaxBytes (maxPresetBytes).withMaxDepth (8));
    if (! read)
        return "Couldn't read " + file.getFileName() + ": " + read.error;

    auto& xml = *read.element;
    if (! xml.hasTagName (presetTag.toString()))
        return file.getFileName() + " is not an effect preset.";
    if (xml.getStringAttribute (pluginAttr) != identityOf (plugin))
        return file.getFileName() + " belongs to " + xml.getStringAttribute ("name", "another plug-in") + ", not to " + plugin.getName() + ".";

    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin))
    {
        auto* instance = outside->getAudioPluginInstance();
        if (instance == nullptr)
            return plugin.getName() + " is not loaded.";
        juce::MemoryBlock chunk;
        // Reads JUCE's own base64 form, as toBase64Encoding wrote it. Malformed and empty chunks
        // are both turned away before the instance is touched.
        if (! chunk.fromBase64Encoding (xml.getStringAttribute (chunkAttr)) || chunk.isEmpty())
            return file.getFileName() + " holds no settings.";
        instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
        plugin.markStateChanged();
        plugin.changed();
        return {};
    }

    auto* settings = xml.getChildByName (settingsTag.toString());
    if (settings == nullptr)
        return file.getFileName() + " holds no settings.";

    // Starting from a copy of the present state means a property the preset lacks keeps its
    // current value, and the placement properties stay this plug-in's own.
    auto restored = plugin.state.createCopy();
    for (int i = 0; i < settings->getNumAttributes(); ++i)
    {
        const juce::Identifier id (settings->getAttributeName (i));
        if (! isPlacement (id))
            restored.setProperty (id, settings->getAttributeValue (i), nullptr);
    }
    plugin.restorePluginStateFromValueTree (restored);
    for (int i = 0; i < restored.getNumProperties(); ++i)
    {
        const auto id = restored.getPropertyName (i);
        // Written to the plug-in's own tree through its undo manager; the edits to the copy above
        // needed none.
        plugin.state.setProperty (id, restored[id], plugin.getUndoManager());
    }
    plugin.changed();
    return {};
}

juce::Array<juce::File> presetsFor (engine::Plugin& plugin, const juce::File& inFolder)
{
    juce::Array<juce::File> result;
    const auto identity = identityOf (plugin);
    for (const auto& entry : juce::RangedDirectoryIterator (inFolder, false, juce::String ("*") + fileSuffix, juce::File::findFiles))
    {
        // Only the head of each file is needed to know its plug-in.
        juce::FileInputStream in (entry.getFile());
        if (! in.openedOk())
            continue;
        // The search is for the identity anywhere in the first 4096 bytes, without parsing; load
        // still makes the exact comparison.
        juce::MemoryBlock block;
        in.readIntoMemoryBlock (block, 4096);
        if (block.toString().contains (identity))
            result.add (entry.getFile());
    }
    // Natural order puts "Lead 2" before "Lead 10".
    std::sort (result.begin(), result.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension()) < 0; });
    return result;
}

juce::StringArray programNames (engine::Plugin& plugin)
{
    juce::StringArray names;
    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin))
        if (auto* instance = outside->getAudioPluginInstance())
        {
            const auto count = instance->getNumPrograms();
            if (count < 2 && instance->getProgramName (0).isEmpty())
                return names;
            for (int i = 0; i < count; ++i)
            {
                auto name = instance->getProgramName (i);
                // A blank name is replaced, not skipped, so list positions stay equal to program
                // indexes: "", "Lead", "" becomes "Program 1", "Lead", "Program 3".
                names.add (name.isNotEmpty() ? name : "Program " + juce::String (i + 1));
            }
        }
    return names;
}

int currentProgram (engine::Plugin& plugin)
{
    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin))
        if (auto* instance = outside->getAudioPluginInstance())
            return instance->getCurrentProgram();
    // No program applies: a built-in plug-in, or an outside one without an instance.
    return -1;
}

bool chooseProgram (engine::Plugin& plugin, int index)
{
    // The index is checked against the instance's present count, so an outdated or negative one
    // changes nothing and returns false.
    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin))
        if (auto* instance = outside->getAudioPluginInstance(); instance != nullptr && index >= 0 && index < instance->getNumPrograms())
        {
            instance->setCurrentProgram (index);
            plugin.markStateChanged();
            plugin.changed();
            return true;
        }
    return false;
}
} // namespace PluginPresets
