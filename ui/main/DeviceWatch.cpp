/*
 * Compares snapshots of the open audio device, one step at a time, with the type and name
 * remembered as chosen. see() builds the snapshot from JUCE's device manager, and step() either
 * adopts a device, ends a drop, or starts and reports one. droppedAt holds the state between
 * steps: above zero means a drop is running. The early returns in step() depend on their order, as
 * each rules out a case for the code after it.
 */
#include "ui/main/DeviceWatch.h"

#include "ui/main/PerformanceMonitor.h"

#include "engine/devices/DeviceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

DeviceWatch::DeviceWatch()
{
    onNotice = [] (const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Audio device", text);
    };
    log = [] (const juce::String& line) { PerfMonitor::log (line); };
}

DeviceWatch::Seen DeviceWatch::see (engine::DeviceManager& devices)
{
    Seen seen;
    auto& manager = devices.deviceManager;
    if (auto* device = manager.getCurrentAudioDevice(); device != nullptr && device->isOpen())
    {
        seen.type = device->getTypeName();
        seen.name = device->getName();
        seen.rate = device->getCurrentSampleRate();
    }
    // The types' lists as JUCE keeps them (it scans again when devices come and go).
    seen.listed = [&manager] (const juce::String& type, const juce::String& name)
    {
        // Runs later than see() and through a reference, so a Seen must not be used after its
        // device manager is gone.
        for (auto* t : manager.getAvailableDeviceTypes())
            if (t != nullptr && t->getTypeName() == type)
                return t->getDeviceNames (false).contains (name);
        return false;
    };
    return seen;
}

juce::String DeviceWatch::describe (const Seen& seen)
{
    if (seen.name.isEmpty())
        return "no device";
    return seen.type + " / " + seen.name + " at " + juce::String (juce::roundToInt (seen.rate)) + " Hz";
}

void DeviceWatch::step (const Seen& seen, bool holdOff)
{
    const bool open = seen.name.isNotEmpty();
    // With nothing chosen yet there is nothing to lose, so this branch can't start a drop.
    if (chosenName.isEmpty())
    {
        if (open && ! holdOff)
        {
            chosenType = seen.type;
            chosenName = seen.name;
        }
        return;
    }

    const auto chosen = chosenType + " / " + chosenName;
    if (open && seen.type == chosenType && seen.name == chosenName)
    {
        // A steady device passes here on each step and logs nothing; only a running drop gets the
        // line.
        if (isInDrop() && log)
            log ("Audio device: " + chosen + " is back (" + describe (seen) + ")");
        droppedAt = 0.0;
        return;
    }

    // A device the program keeps closed stays closed: no drop.
    if (holdOff && ! open)
        return;

    // Another device plays while the chosen one is still there: the user
    // switched to it.
    if (! isInDrop() && open && ! holdOff && seen.listed && seen.listed (chosenType, chosenName))
    {
        chosenType = seen.type;
        chosenName = seen.name;
        return;
    }

    const auto now = nowSeconds();
    if (! isInDrop())
    {
        droppedAt = now;
        noticeShown = false;
        if (log)
            log ("Audio device: " + chosen + " (the one you chose) stopped; now playing through " + describe (seen)
                 + ". Trying to open yours again.");
    }

    // A drop first seen at 100.0 s stays quiet up to 112.0 s; the first step after that tells the
    // user, and noticeShown blocks repeats until another drop starts.
    if (! noticeShown && now - droppedAt > noticeAfterSeconds)
    {
        noticeShown = true;
        if (onNotice)
            onNotice (chosenName + " (" + chosenType + ") stopped, so Tolva is playing through " + describe (seen)
                      + " for now.\n\nTolva switches back by itself as soon as it opens again. Check that it's plugged in"
                        " and that no other app is using it, or pick another device in Settings > Audio.");
    }
}
