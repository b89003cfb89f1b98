// Tempo conversions, the arpeggiator of a channel, parameter targets and the
// live value a controller link shows, and the controller table the MIDI input
// consults.

#include "session/Session.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

namespace
{
    engine::AutomatableParameter* volumeParameter (engine::VolumeAndPanPlugin* v, const juce::String& which)
    {
        if (v == nullptr)
            return nullptr;
        if (which == "vol") return v->volParam.get();
        if (which == "pan") return v->panParam.get();
        return nullptr;
    }

    engine::AutomatableParameter* parameterOf (engine::Plugin* plugin, const juce::String& paramID)
    {
        return plugin != nullptr ? plugin->getAutomatableParameterByID (paramID).get() : nullptr;
    }
}

//==============================================================================
double Session::beatsToTime (double beats) const     { return edit->tempoSequence.toTime (beats); }
double Session::timeToBeats (double seconds) const   { return edit->tempoSequence.toBeats (seconds); }
double Session::getTempo() const                     { return edit->tempoSequence.getTempo (0).bpm; }
double Session::getTempoAt (double beats) const      { return edit->tempoSequence.getBpmAtTime (beatsToTime (beats)); }

engine::Plugin* Session::getArpPlugin (int channel) const
{
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()))
        return nullptr;
    return findPluginOfType (channels[(size_t) channel].track, "tolvaArp");
}

//==============================================================================
engine::AutomatableParameter* Session::resolveParameterTarget (const juce::String& target) const
{
    if (edit == nullptr)
        return nullptr;

    if (target.startsWith ("omni:"))
        return resolveParameterTarget (target.fromFirstOccurrenceOf ("omni:", false, false));

    const auto parts = juce::StringArray::fromTokens (target, ":", "");
    if (parts.size() < 3)
        return nullptr;

    const auto& kind = parts[0];
    if (kind == "mix")
    {
        const auto insert = parts[1].getIntValue();
        if (insert > (int) inserts.size() || insert < 0)
            return nullptr;
        // Surround pan X and Y belong to the channel strip plug-in.
        if (parts[2] == "px" || parts[2] == "py")
            return parameterOf (getMixer().getInsertStripPlugin (insert), parts[2]);
        auto* v = insert == 0 ? edit->getMasterVolumePlugin() : getMixer().getInsertTrack (insert) != nullptr ? getMixer().getInsertTrack (insert)->getVolumePlugin() : nullptr;
        return volumeParameter (v, parts[2]);
    }

    if (kind == "vca")
    {
        const auto v = parts[1].getIntValue();
        if (! juce::isPositiveAndBelow (v, (int) vcas.size()) || vcas[(size_t) v].members.empty() || parts[2] != "vol")
            return nullptr;
        // A VCA's level lives as the VCA parameter of its members' strips.
        return parameterOf (getMixer().getInsertStripPlugin (vcas[(size_t) v].members.front()), "vca");
    }

    if (kind == "ch")
    {
        const auto c = parts[1].getIntValue();
        if (! juce::isPositiveAndBelow (c, (int) channels.size()) || channels[(size_t) c].track == nullptr)
            return nullptr;
        if (parts[2] == "p" && parts.size() >= 4)
            return parameterOf (findInstrumentPlugin (c), target.fromFirstOccurrenceOf (":p:", false, false));
        return volumeParameter (channels[(size_t) c].track->getVolumePlugin(), parts[2]);
    }

    if (kind == "fx" && parts.size() >= 4)
    {
        auto* list = getMixer().getEffectTargetPluginList (parts[1].getIntValue());
        if (list == nullptr)
            return nullptr;
        const auto paramID = target.fromFirstOccurrenceOf (parts[0] + ":" + parts[1] + ":" + parts[2] + ":", false, false);
        for (auto* p : *list)
            if (p->itemID.toString() == parts[2])
                return parameterOf (p, paramID);
        return nullptr;
    }

    if (kind == "item")
    {
        const auto key = parts[1];
        const auto paramID = target.fromFirstOccurrenceOf ("item:" + key + ":", false, false);
        return parameterOf (const_cast<Session*> (this)->getItemEffectPlugin (key), paramID);
    }

    return nullptr;
}

std::optional<double> Session::findControllerLink (const juce::String& target) const
{
    auto* parameter = resolveParameterTarget (target);
    if (parameter == nullptr)
        return std::nullopt;

    const bool linked = std::any_of (controllerLinks.begin(), controllerLinks.end(),
                                     [&target] (const ControllerLink& l) { return l.target == target; });
    if (! linked && ! parameter->isAutomationActive())
        return std::nullopt;

    const double value = parameter->getCurrentValue();
    if (target.endsWith (":vol") && ! target.contains (":p:"))
        return (double) faderPositionToDb (value);
    return value;
}

//==============================================================================
void Session::updateControllerTable()
{
    liveMidi.setLinks (controllerLinks);
}
