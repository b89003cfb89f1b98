// Parameter targets and the live value a controller link shows, the
// controller table the MIDI input consults, and the automation curves.

#include "session/ops/SessionAutomation.h"
#include "session/Session.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionParameterTargets.h"

#include "builtin/midi/arp/LinkedControllers.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"

#include <map>

namespace
{
    // The controller a link listens to, clamped as the project file reads it.
    engine::WithheldControllers::Controller controllerOf (const SessionRecords::ControllerLink& link)
    {
        return { juce::jlimit (1, 16, link.channel),
                 link.type == 2 ? engine::WithheldControllers::pitchBend : juce::jlimit (0, 127, link.number) };
    }

    // Which Session's links the arpeggiators' table holds (message thread).
    const SessionAutomation* linkedControllersOwner = nullptr;
}

SessionAutomation::~SessionAutomation()
{
    if (linkedControllersOwner == this)
    {
        builtin::LinkedControllers::global().clear();
        linkedControllersOwner = nullptr;
    }
}

//==============================================================================
engine::AutomatableParameter* SessionAutomation::resolveParameterTarget (const juce::String& target) const
{
    return targetsPart.resolveParameterTarget (target);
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

    // Every channel's arpeggiator drops what this table holds from the MIDI that
    // reaches it (live and from the channel's clips), so that a linked control
    // does not also play into the instrument. The table is the program's: the
    // Session that rebuilt it last fills it.
    auto& arpTable = builtin::LinkedControllers::global();
    arpTable.clear();
    for (const auto& link : links)
    {
        const auto c = controllerOf (link);
        arpTable.set (c.midiChannel, link.type == 2 ? builtin::LinkedControllers::pitchWheel : c.number, true);
    }
    linkedControllersOwner = this;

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
    automationClipsPart.rebuildAutomationCurves();
}
