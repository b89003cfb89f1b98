// Parameter targets: resolving a text to a parameter, listing the linkable
// parameters, naming a plug-in's parameter, and the key bindings' actions.

#include "session/ops/SessionParameterTargets.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"

#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace
{
    // The floor of the fader law: it pairs with position 0 in both conversions, and volume actions
    // stop here.
    constexpr double silentDb = -100.0;

    // A null plug-in gives null, so a lookup that may find nothing can be nested in the call. The
    // returned pointer holds no reference of its own.
    engine::AutomatableParameter* parameterOf (engine::Plugin* plugin, const juce::String& paramID)
    {
        return plugin != nullptr ? plugin->getAutomatableParameterByID (paramID).get() : nullptr;
    }

    // The decimal number at the start of a field: a sign allowed, reading stops
    // at the first other character, no digits read as 0 ("2:vol" gives 2).
    int leadingInt (const juce::String& text)
    {
        return text.getIntValue();
    }

    bool isChannelIndex (const SessionModel& model, int channel)
    {
        return juce::isPositiveAndBelow (channel, (int) model.channels.size());
    }
}

//==============================================================================
double SessionParameterTargets::dbToFaderPosition (double db)
{
    // The law uses the natural exponent: 6 dB gives exp (0) = 1.0, 0 dB gives exp (-0.3), about
    // 0.741, and 12 dB about 1.35. The curve never reaches 0 by itself, so the floor is a case of
    // its own.
    return db > silentDb ? std::exp ((db - 6.0) / 20.0) : 0.0;
}

double SessionParameterTargets::faderPositionToDb (double position)
{
    // Position 0 is caught first because its logarithm would be minus infinity.
    return position > 0.0 ? 20.0 * std::log (position) + 6.0 : silentDb;
}

bool SessionParameterTargets::isVolumeTarget (const juce::String& target)
{
    // The second test keeps a channel plug-in's parameter out of the dB path even if its id ends
    // in ":vol": "ch:2:p:osc:vol" is no volume, "vca:0:vol" is.
    return target.endsWith (":vol") && ! target.contains (":p:");
}

//==============================================================================
int SessionParameterTargets::getOmniChannel() const
{
    const auto& model = session.getModel();
    const auto& selection = session.getSelection();
    // The range is checked before the flag, so a selection index that names no channel falls
    // through to the next choice.
    auto isControl = [&] (int c) { return isChannelIndex (model, c) && model.channels[(size_t) c].control; };

    if (isControl (selection.selectedChannel))
        return selection.selectedChannel;
    if (isControl (selection.lastSelectedMidiControlChannel))
        return selection.lastSelectedMidiControlChannel;
    for (int c = 0; c < (int) model.channels.size(); ++c)
        if (isControl (c))
            return c;
    return -1;
}

engine::Plugin* SessionParameterTargets::channelPlugin (int channel) const
{
    // The first plug-in that exists answers for the channel; a later one is not tried when the
    // parameter id is missing from it.
    if (auto* p = session.findInstrumentPlugin (channel))
        return p;
    if (auto* p = session.getSamplerPlugin (channel))
        return p;
    return session.findMidiControlPlugin (channel);
}

engine::AutomatableParameter* SessionParameterTargets::resolveParameterTarget (const juce::String& target) const
{
    // The master and effect lookups further down call getEdit() without testing again.
    if (! session.hasEdit())
        return nullptr;

    const auto& model = session.getModel();
    const auto& mixer = session.getMixer();

    if (target.startsWith ("omni:"))
    {
        const auto omni = getOmniChannel();
        return omni < 0 ? nullptr : parameterOf (session.findMidiControlPlugin (omni), target.substring (5));
    }

    if (target.startsWith ("vca:"))
    {
        const auto v = leadingInt (target.substring (4));
        if (! juce::isPositiveAndBelow (v, (int) model.vcas.size()) || model.vcas[(size_t) v].members.empty())
            return nullptr;
        // The level is read from the first member's strip, so a VCA without members has to be
        // refused first: front() needs a non-empty list.
        return parameterOf (mixer.getInsertStripPlugin (model.vcas[(size_t) v].members.front()), "vca");
    }

    // Item effects live outside the Edit's lists, made from their stored state
    // when first asked for; the parameter id is all after the effect's key.
    if (isItemTarget (target))
    {
        // Only the first colon splits, because a parameter id may hold more: "item:1043:eq:gain"
        // gives the key "1043" and the id "eq:gain".
        const auto key = target.substring (5).upToFirstOccurrenceOf (":", false, false);
        const auto paramID = target.substring (5).fromFirstOccurrenceOf (":", false, false);
        return key.isEmpty() || paramID.isEmpty() ? nullptr : parameterOf (itemsPart.getItemEffectPlugin (key), paramID);
    }

    // Up to three fields before the first three colons; the fourth is the rest.
    juce::StringArray fields;
    // "ch:2:p:eq:gain" gives "ch", "2", "p" and the rest "eq:gain", four fields; "mix:3:pan" runs
    // out of colons after two rounds and gives three. The field count then separates plug-in
    // parameters from the faders, pans and strip positions.
    auto rest = target;
    for (int i = 0; i < 3 && rest.containsChar (':'); ++i)
    {
        fields.add (rest.upToFirstOccurrenceOf (":", false, false));
        rest = rest.fromFirstOccurrenceOf (":", false, false);
    }
    fields.add (rest);
    if (fields.size() < 3)
        return nullptr;

    const auto& kind = fields[0];
    const auto number = leadingInt (fields[1]);

    if (fields.size() == 4)
    {
        if (kind == "ch" && fields[2] == "p")
            return isChannelIndex (model, number) ? parameterOf (channelPlugin (number), fields[3]) : nullptr;

        // The effect is found by its item id alone; the effect target in the
        // text only says where it sat when the text was made.
        if (kind == "fx")
        {
            auto plugin = session.getEdit().findPluginForID (engine::EditItemID::fromString (fields[2]));
            // Comparing the text as well refuses a field that parses to the plug-in's id but is
            // not written the way the id prints.
            return plugin != nullptr && plugin->itemID.toString() == fields[2] ? parameterOf (plugin.get(), fields[3]) : nullptr;
        }

        return nullptr;
    }

    engine::VolumeAndPanPlugin* volume = nullptr;
    if (kind == "mix")
    {
        // Inserts count from 1, so a number equal to the size is still valid: with 4 inserts, 4 is
        // the last one and 5 names nothing.
        if (number > (int) model.inserts.size())
            return nullptr;
        if (number > 0)
        {
            auto* track = mixer.getInsertTrack (number);
            volume = track != nullptr ? track->getVolumePlugin() : nullptr;
        }
        else
        {
            volume = session.getEdit().getMasterVolumePlugin();
        }

        if (fields[2] == "px" || fields[2] == "py")
            if (auto* strip = parameterOf (mixer.getInsertStripPlugin (number), fields[2]))
                return strip;
    }
    else if (kind == "ch")
    {
        // A channel can exist without a track; it then has no fader or pan to name.
        if (! isChannelIndex (model, number) || model.channels[(size_t) number].track == nullptr)
            return nullptr;
        volume = model.channels[(size_t) number].track->getVolumePlugin();
    }
    else
    {
        return nullptr;
    }

    if (volume == nullptr)
        return nullptr;
    return fields[2] == "pan" ? volume->panParam.get() : volume->volParam.get();
}

//==============================================================================
juce::String SessionParameterTargets::getParameterTarget (const engine::Plugin& plugin, const juce::String& paramID) const
{
    // The order of the searches fixes the form of the text: a plug-in on a channel is named by
    // channel number, and one found elsewhere by its item id. Channel and mixer plug-ins are
    // matched by address.
    const auto& model = session.getModel();
    for (int c = 0; c < (int) model.channels.size(); ++c)
        if (&plugin == session.findInstrumentPlugin (c) || &plugin == session.getSamplerPlugin (c)
             || &plugin == session.findMidiControlPlugin (c))
            return "ch:" + juce::String (c) + ":p:" + paramID;

    const auto id = plugin.itemID.toString();
    for (int t = 0; t <= (int) model.inserts.size(); ++t)
        for (auto* effect : session.getMixer().getEffects (t))
            if (effect == &plugin)
                return "fx:" + juce::String (t) + ":" + id + ":" + paramID;

    // Items store their effects as id texts, so these are matched by text. A trailing "!" is not
    // part of the id: "1043!" matches 1043.
    for (const auto& item : model.audioItems)
        for (const auto& entry : item.fx)
            if (entry.trimCharactersAtEnd ("!") == id)
                return "item:" + id + ":" + paramID;

    return {};
}

std::vector<SessionParameterTargets::ParameterInfo> SessionParameterTargets::getParameterTargets() const
{
    std::vector<ParameterInfo> list;
    const auto& model = session.getModel();

    // The text comes from getParameterTarget, so the list and single lookups name a parameter
    // alike. A plug-in without a target is left out.
    auto addPluginParameters = [&] (engine::Plugin* plugin, const juce::String& group)
    {
        if (plugin == nullptr)
            return;
        for (auto* parameter : plugin->getAutomatableParameters())
        {
            const auto target = getParameterTarget (*plugin, parameter->paramID);
            if (target.isNotEmpty())
                list.push_back ({ target, plugin->getName() + " " + parameter->getParameterName(), group });
        }
    };

    for (int i = 0; i <= (int) model.inserts.size(); ++i)
    {
        const auto name = model.getInsertName (i);
        const auto group = i == 0 ? juce::String ("Master") : "Mixer " + juce::String (i) + "  " + name;
        list.push_back ({ "mix:" + juce::String (i) + ":vol", name + " volume", group });
        list.push_back ({ "mix:" + juce::String (i) + ":pan", name + " pan", group });
        for (auto* effect : session.getMixer().getEffects (i))
            addPluginParameters (effect, group);
    }

    for (int c = 0; c < (int) model.channels.size(); ++c)
    {
        const auto& name = model.channels[(size_t) c].name;
        // The label counts channels from 1 and the target from 0: the first channel shows as
        // "Channel 1" and is written "ch:0:vol".
        const auto group = "Channel " + juce::String (c + 1) + "  " + name;
        list.push_back ({ "ch:" + juce::String (c) + ":vol", name + " volume", group });
        list.push_back ({ "ch:" + juce::String (c) + ":pan", name + " pan", group });

        // At most one plug-in per channel is listed: each later kind is tried only while none was
        // found.
        auto* plugin = session.findInstrumentPlugin (c);
        if (plugin == nullptr)
            plugin = session.findMidiControlPlugin (c);
        if (plugin == nullptr)
            plugin = session.getSamplerPlugin (c);
        addPluginParameters (plugin, group);
    }
    return list;
}

//==============================================================================
void SessionParameterTargets::applyParameterAction (const juce::String& target, int action, double amount)
{
    auto* parameter = resolveParameterTarget (target);
    if (parameter == nullptr)
        return;

    if (isVolumeTarget (target))
    {
        // A VCA's level reaches higher than a fader's; neither is cut below its own top.
        const auto topDb = std::max (6.0, faderPositionToDb (parameter->getValueRange().end));
        const auto current = faderPositionToDb (parameter->getCurrentValue());
        double db = current;
        switch (action)
        {
            case raise: db = current + amount; break;
            case lower: db = current - amount; break;
            case set:   db = amount; break;
            case reset: db = 0.0; break;
            // Above -59 dB counts as on. From -10 dB this goes to silence; from silence or -70 dB
            // it goes to 0 dB, not to an earlier level.
            default:    db = current > -59.0 ? silentDb : 0.0; break;
        }
        // The limit applies in dB, before converting: on a fader at 5 dB, a raise by 3 gives 8,
        // cut to 6, which is position 1.0.
        parameter->setParameter ((float) dbToFaderPosition (juce::jlimit (silentDb, topDb, db)), juce::sendNotification);
    }
    else
    {
        const auto& range = parameter->getValueRange();
        // Amounts are percent of the whole normalised range, not of the present value: at 0.40, a
        // raise by 5 gives 0.45.
        const double current = range.convertTo0to1 (parameter->getCurrentValue());
        double value = current;
        switch (action)
        {
            case raise: value = current + amount / 100.0; break;
            case lower: value = current - amount / 100.0; break;
            case set:   value = amount / 100.0; break;
            case reset:
                // The default is in the parameter's own unit, so it is limited to the range and
                // then converted. Without one, a pan goes to its middle and other parameters keep
                // their present value.
                if (auto d = parameter->getDefaultValue())
                    value = range.convertTo0to1 (juce::jlimit (range.start, range.end, *d));
                else if (target.endsWith (":pan"))
                    value = 0.5;
                break;
            default:    value = current > 0.5 ? 0.0 : 1.0; break;
        }
        // Steps can leave the range: 0.02 lowered by 5 percent gives -0.03, which becomes 0.
        parameter->setNormalisedParameter ((float) juce::jlimit (0.0, 1.0, value), juce::sendNotification);
    }

    // Feedback and the change message follow even if the value did not move, such as a raise at
    // the top.
    feedback.feedbackDueFor (target);
    session.applyChange (Session::UndoRule::noStep);
}

juce::String SessionParameterTargets::toOmniTarget (const juce::String& target) const
{
    if (! target.startsWith ("ch:"))
        return {};
    // "ch:2:p:cut" becomes "2:p:cut", then channel 2 and the rest "p:cut", giving "omni:cut". The
    // number serves only to check for the plug-in and is then dropped.
    const auto afterCh = target.substring (3);
    if (! afterCh.containsChar (':'))
        return {};
    const auto channel = leadingInt (afterCh.upToFirstOccurrenceOf (":", false, false));
    const auto rest = afterCh.fromFirstOccurrenceOf (":", false, false);
    if (! rest.startsWith ("p:") || session.findMidiControlPlugin (channel) == nullptr)
        return {};
    return "omni:" + rest.substring (2);
}
