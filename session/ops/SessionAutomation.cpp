// Parameter targets and the live value a controller link shows, the
// controller table the MIDI input consults, and the automation curves.

#include "session/ops/SessionAutomation.h"
#include "session/Session.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <map>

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

    // The controller a link listens to, clamped as the project file reads it.
    engine::WithheldControllers::Controller controllerOf (const SessionRecords::ControllerLink& link)
    {
        return { juce::jlimit (1, 16, link.channel),
                 link.type == 2 ? engine::WithheldControllers::pitchBend : juce::jlimit (0, 127, link.number) };
    }
}

//==============================================================================
engine::AutomatableParameter* SessionAutomation::resolveParameterTarget (const juce::String& target) const
{
    if (! session.hasEdit())
        return nullptr;

    const auto& model = session.getModel();
    const auto& mixer = session.getMixer();

    if (target.startsWith ("omni:"))
        return resolveParameterTarget (target.fromFirstOccurrenceOf ("omni:", false, false));

    const auto parts = juce::StringArray::fromTokens (target, ":", "");
    if (parts.size() < 3)
        return nullptr;

    const auto& kind = parts[0];
    if (kind == "mix")
    {
        const auto insert = parts[1].getIntValue();
        if (insert > (int) model.inserts.size() || insert < 0)
            return nullptr;
        // Surround pan X and Y belong to the channel strip plug-in.
        if (parts[2] == "px" || parts[2] == "py")
            return parameterOf (mixer.getInsertStripPlugin (insert), parts[2]);
        auto* v = insert == 0 ? session.getEdit().getMasterVolumePlugin() : mixer.getInsertTrack (insert) != nullptr ? mixer.getInsertTrack (insert)->getVolumePlugin() : nullptr;
        return volumeParameter (v, parts[2]);
    }

    if (kind == "vca")
    {
        const auto v = parts[1].getIntValue();
        const auto& vcas = model.vcas;
        if (! juce::isPositiveAndBelow (v, (int) vcas.size()) || vcas[(size_t) v].members.empty() || parts[2] != "vol")
            return nullptr;
        // A VCA's level lives as the VCA parameter of its members' strips.
        return parameterOf (mixer.getInsertStripPlugin (vcas[(size_t) v].members.front()), "vca");
    }

    if (kind == "ch")
    {
        const auto c = parts[1].getIntValue();
        const auto& channels = model.channels;
        if (! juce::isPositiveAndBelow (c, (int) channels.size()) || channels[(size_t) c].track == nullptr)
            return nullptr;
        if (parts[2] == "p" && parts.size() >= 4)
            return parameterOf (session.findInstrumentPlugin (c), target.fromFirstOccurrenceOf (":p:", false, false));
        return volumeParameter (channels[(size_t) c].track->getVolumePlugin(), parts[2]);
    }

    if (kind == "fx" && parts.size() >= 4)
    {
        auto* list = mixer.getEffectTargetPluginList (parts[1].getIntValue());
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
        return parameterOf (session.getItems().getItemEffectPlugin (key), paramID);
    }

    return nullptr;
}

std::optional<double> SessionAutomation::findControllerLink (const juce::String& target) const
{
    auto* parameter = resolveParameterTarget (target);
    if (parameter == nullptr)
        return std::nullopt;

    const auto& controllerLinks = session.getModel().controllerLinks;
    const bool linked = std::any_of (controllerLinks.begin(), controllerLinks.end(),
                                     [&target] (const SessionRecords::ControllerLink& l) { return l.target == target; });
    if (! linked && ! parameter->isAutomationActive())
        return std::nullopt;

    const double value = parameter->getCurrentValue();
    if (target.endsWith (":vol") && ! target.contains (":p:"))
        return (double) faderPositionToDb (value);
    return value;
}

//==============================================================================
void SessionAutomation::updateControllerTable()
{
    const auto& links = session.getModel().controllerLinks;
    session.getLiveMidi().setLinks (links);

    // What the links consume is withheld from the instruments too. A link that
    // names an input of the Edit withholds from that input alone, and from "All
    // MIDI Ins", which passes that input's messages on under its own name; any
    // other link (no device, or one not plugged in now) from every input.
    auto& inputs = session.getEdit().getEditInputDevices();
    const auto instances = inputs.getAllInputDevices();
    const auto* allMidiIns = session.engine.getDeviceManager().getAllMidiInsDevice();
    engine::InputDeviceInstance* allMidiInsInstance = nullptr;
    for (auto* instance : instances)
        if (allMidiIns != nullptr && &instance->getInputDevice() == allMidiIns)
            allMidiInsInstance = instance;

    std::vector<engine::WithheldControllers::Controller> everyInput;
    std::map<engine::InputDeviceInstance*, std::vector<engine::WithheldControllers::Controller>> byInput;
    for (auto* instance : instances)
        byInput[instance];

    for (const auto& link : links)
    {
        engine::InputDeviceInstance* named = nullptr;
        if (link.device.isNotEmpty())
            for (auto* instance : instances)
                if (instance->isMidi() && instance->getInputDevice().getName() == link.device)
                    named = instance;

        if (named == nullptr)
        {
            everyInput.push_back (controllerOf (link));
            continue;
        }

        byInput[named].push_back (controllerOf (link));
        if (allMidiInsInstance != nullptr && allMidiInsInstance != named)
            byInput[allMidiInsInstance].push_back (controllerOf (link));
    }

    inputs.getWithheldControllers().set (everyInput);
    for (auto& [instance, controllers] : byInput)
        instance->getWithheldControllers().set (controllers);
}

void SessionAutomation::rebuildAutomationCurves()
{
    session.setModified (true);
}
