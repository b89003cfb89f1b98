/*
 * Saves one channel to a preset file and builds a new channel from such a file. Saving flushes the
 * channel's plug-in, then puts its state into a ChannelPreset together with the channel's name,
 * colour, level and pan. Loading goes the other way: it adds a channel of the saved kind, puts the
 * saved state on its plug-in and then sets name, colour, level and pan. Both report a failure as a
 * message in the returned string.
 */
#include "session/import/SessionChannelPresets.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/SessionWriteAccess.h"
#include "session/BuiltInPlugins.h"
#include "session/ops/SessionMidiControl.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"

namespace
{
    // The control flag is tested before the instrument flag, and saveChannelPreset names the kind
    // in the same order, so the two agree. The index must be valid, as it is not checked here. The
    // result can be null.
    engine::Plugin* presetPluginOf (Session& s, int channel)
    {
        const auto& c = s.getModel().channels[(size_t) channel];
        if (c.control)    return s.findMidiControlPlugin (channel);
        if (c.instrument) return s.findInstrumentPlugin (channel);
        return s.getSamplerPlugin (channel);
    }

    /** A built-in plug-in keeps every setting in its state tree, so the
        preset's properties and children become its own (its id stays); an
        outside plug-in takes its instance's state through its own restore. */
    void restoreState (engine::Plugin& plugin, const juce::ValueTree& saved)
    {
        if (dynamic_cast<engine::ExternalPlugin*> (&plugin) == nullptr)
        {
            for (int i = 0; i < saved.getNumProperties(); ++i)
            {
                const auto name = saved.getPropertyName (i);
                // The id and type belong to the plug-in already in place; taking the saved id
                // would give two plug-ins the same one when a preset is loaded twice.
                if (name != engine::IDs::id && name != engine::IDs::type)
                    plugin.state.setProperty (name, saved[name], nullptr);
            }
            plugin.state.removeAllChildren (nullptr);
            // A ValueTree node can have only one parent, so the children are copied and the
            // preset's tree stays whole.
            for (const auto& child : saved)
                plugin.state.appendChild (child.createCopy(), nullptr);
        }
        plugin.restorePluginStateFromValueTree (saved);
    }

    // addInstrumentChannel handles the same six names, so a new built-in instrument has to be
    // added in both places.
    bool isBuiltInInstrumentType (const juce::String& type)
    {
        for (auto* t : { "tolvaSynth", "tolvaKeys", "tolvaOrchestra", "tolvaDrums", "tolvaGuitars", "tolvaPads" })
            if (type == t)
                return true;
        return false;
    }
}

juce::String saveChannelPreset (Session& s, int channel, const juce::File& destination)
{
    if (! juce::isPositiveAndBelow (channel, (int) s.getModel().channels.size()))
        return "No such channel";

    auto* plugin = presetPluginOf (s, channel);
    if (plugin == nullptr)
        return "This channel has nothing to save";

    // The state tree is only as current as the last flush, so this has to come before the tree is
    // put into the preset.
    plugin->flushPluginStateToValueTree();

    const auto& c = s.getModel().channels[(size_t) channel];
    ChannelPreset preset;
    preset.name = c.name;
    preset.kind = c.control ? "control" : (c.instrument ? "instrument" : "sample");
    preset.port = c.port;
    preset.controlChannel = c.controlChannel;
    preset.colour = c.colour;
    preset.volumeDb = s.getMixer().getChannelVolumeDb (channel);
    preset.pan = s.getMixer().getChannelPan (channel);

    // An outside plug-in is named by its identifier, a built-in by its type with a prefix, as in
    // "builtin:tolvaKeys". Loading tells the two apart by that prefix.
    if (c.instrument)
    {
        if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin))
            preset.plugin = external->getIdentifierString();
        else if (isBuiltInInstrumentType (plugin->getPluginType()))
            preset.plugin = "builtin:" + plugin->getPluginType();
    }

    preset.pluginState = plugin->state;
    return preset.writeTo (destination);
}

namespace
{
    std::optional<juce::PluginDescription> findKnownPlugin (Session& s, const juce::String& identifier)
    {
        for (const auto& d : s.engine.getPluginManager().knownPluginList.getTypes())
            if (d.createIdentifierString() == identifier)
                return d;
        return std::nullopt;
    }

    /** Adds the instrument channel a preset names through the Session's own
        adding call for its kind; the built-in's first setting comes from the
        preset's state, so the instrument starts on it. */
    juce::String addInstrumentChannel (Session& s, const ChannelPreset& preset)
    {
        auto& channels = s.getChannels();
        const auto type = preset.plugin.fromFirstOccurrenceOf ("builtin:", false, false);

        // Without the prefix the whole string is an identifier to look up in the known plug-in
        // list; with it, "builtin:tolvaKeys" has given the type "tolvaKeys".
        if (! preset.plugin.startsWith ("builtin:"))
        {
            if (auto description = findKnownPlugin (s, preset.plugin))
                return channels.addPluginChannel (*description);
            return "The plugin of this preset isn't installed (or not scanned yet): " + preset.plugin;
        }

        if (type == "tolvaSynth")     return channels.addSynthChannel ({});
        if (type == "tolvaKeys")      return channels.addKeysChannel (preset.getRoundedStateProperty ("piano"));
        if (type == "tolvaOrchestra") return channels.addOrchestraChannel (preset.getRoundedStateProperty ("section"));
        if (type == "tolvaDrums")     return channels.addDrumsChannel (preset.getRoundedStateProperty ("kit"));
        if (type == "tolvaGuitars")   return channels.addGuitarsChannel (preset.getRoundedStateProperty ("guitar"));
        if (type == "tolvaPads")      return channels.addSamplerChannel ({});
        return "The instrument of this preset is unknown: " + preset.plugin;
    }

    /** A built-in this build cannot make keeps the preset's settings in its
        element, so that a build that has it plays the channel as saved. */
    void restoreKeptElement (Session& s, int channel, const ChannelPreset& preset)
    {
        auto* track = s.getModel().channels[(size_t) channel].track;
        if (track == nullptr)
            return;
        auto element = BuiltInPlugins::findState (track->pluginList, preset.plugin.fromFirstOccurrenceOf ("builtin:", false, false));
        if (! element.isValid())
            return;
        for (int i = 0; i < preset.pluginState.getNumProperties(); ++i)
        {
            const auto name = preset.pluginState.getPropertyName (i);
            if (name != engine::IDs::id && name != engine::IDs::type)
                element.setProperty (name, preset.pluginState[name], nullptr);
        }
        element.removeAllChildren (nullptr);
        for (const auto& child : preset.pluginState)
            element.appendChild (child.createCopy(), nullptr);
    }
}

juce::String loadChannelPreset (Session& s, const juce::File& file)
{
    juce::String error;
    const auto preset = ChannelPreset::readFrom (file, error);
    if (! preset)
        return error;

    if (preset->isControl())
        error = s.getMidiControl().addMidiControlChannel (preset->port, preset->controlChannel);
    else if (preset->isInstrument())
        error = addInstrumentChannel (s, *preset);
    else
        error = s.getChannels().addSampleChannel (juce::File (preset->pluginState["source"].toString()), preset->name);

    // Only the adding call has run so far, so a failure ends here before any settings are put on a
    // channel.
    if (error.isNotEmpty())
        return error;

    // Relies on the adding calls putting the new channel at the end: with 5 channels its index is
    // 4.
    const int channel = (int) s.getModel().channels.size() - 1;
    if (auto* plugin = presetPluginOf (s, channel))
        restoreState (*plugin, preset->pluginState);

    // The record says which MIDI channel the controls leave on, whatever the state held.
    if (preset->isControl())
        s.getMidiControl().setMidiControlChannel (channel, preset->controlChannel);
    else if (preset->isInstrument())
        restoreKeptElement (s, channel, *preset);

    // c refers into the channel list, so nothing up to its last use may add or remove a channel.
    auto& c = s.editModel().channels.back();
    // A preset without a name takes the file's: "Warm Bass.preset" gives "Warm Bass".
    c.name = preset->name.isNotEmpty() ? preset->name : file.getFileNameWithoutExtension();
    if (c.track != nullptr)
        c.track->setName (c.name);

    s.applyEdit ({}, [&] (SessionModel&)
    {
        c.colour = preset->colour;
        if (c.track != nullptr)
            s.getChannels().setTrackColour (*c.track, c.colour);
    });

    // Level and pan go through the channel operations and not the channel record, as saving read
    // them from the mixer.
    s.getChannels().setChannelVolumeDb (channel, (float) preset->volumeDb);
    s.getChannels().setChannelPan (channel, preset->getAppliedPan());
    s.applyChange (Session::UndoRule::noStep);
    return {};
}
