#include "selftest/modes/DeviceGuardTest.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestWaiting.h"

#include "engine/model/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/settings/AudioDeviceGuard.h"

namespace SelfTest
{
namespace
{
bool isOpenOn (juce::AudioDeviceManager& devices, const juce::String& type)
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->getTypeName() == type;
}

// The guard's step every 100 ms for that long, the message loop running in between.
void runGuard (AudioDeviceGuard& guard, juce::AudioDeviceManager& devices, bool busy, int milliseconds)
{
    waitInSteps ([&guard, &devices, busy]
    {
        reopenChosenAudioDevice (guard, devices, busy);
        return false;
    }, milliseconds, 100);
}
} // namespace

bool deviceGuardTest (engine::Engine& engine)
{
    auto& engineDevices = engine.getDeviceManager();
    auto& devices = engineDevices.deviceManager;
    AudioDeviceGuard guard;
    juce::String noticeText;
    guard.onNotice = [&noticeText] (const juce::String& text) { noticeText = text; };

    bool running = true;

    // 1. JACK as the user's choice.
    engineDevices.setDeviceType ("JACK");
    const bool jackOpen = isOpenOn (devices, "JACK");
    checkLine (running, "JACK open", jackOpen);

    // 2.-3. With nothing remembered, the guard remembers the device it finds.
    settings::set ("audio.chosen", juce::String());
    if (settings::appSettings != nullptr)
        settings::appSettings->save();
    reopenChosenAudioDevice (guard, devices, false);
    checkLine (running, "the device you're on is remembered", settings::getString ("audio.chosen", {}).startsWith ("JACK\n"));

    // 4. Closed on purpose while the caller is busy: it stays closed.
    engineDevices.closeAudioDevice();
    runGuard (guard, devices, true, 2500);
    checkLine (running, "closed on purpose: left closed", devices.getCurrentAudioDevice() == nullptr);

    // 5. Closed again, and the caller no longer busy: a drop the guard mends
    // by itself (the engine's own reopening leaves a device closed on purpose
    // alone, so the guard is the only one that can bring it back).
    engineDevices.closeAudioDevice();
    runGuard (guard, devices, false, 4000);
    auto* device = devices.getCurrentAudioDevice();
    const bool back = isOpenOn (devices, "JACK") && guard.droppedAt <= 0;
    printLine ("dropped: opened again (" + (device != nullptr ? device->getTypeName() : juce::String ("none")) + "): "
               + (back ? "ok" : "WRONG"));
    running = running && back;

    // 6. Another driver with an output takes over.
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        if (type->getTypeName() == "JACK")
            continue;
        type->scanForDevices();
        if (type->getDeviceNames (false).isEmpty())
            continue;
        devices.setCurrentAudioDeviceType (type->getTypeName(), true);
        printLine ("switched to " + type->getTypeName() + " (" + (devices.getCurrentAudioDevice() != nullptr ? "open" : "not open") + ")");
        break;
    }

    // 7. The guard goes back to the chosen driver.
    runGuard (guard, devices, false, 4000);
    checkLine (running, "another driver: back to JACK", isOpenOn (devices, "JACK"));

    // 8. Everything came back by itself, with nothing to tell the user.
    const bool passed = running && noticeText.isEmpty();
    if (noticeText.isNotEmpty())
        printLine ("told the user: " + noticeText);
    printLine (verdictLine ("DEVICE GUARD", passed));
    return passed;
}
} // namespace SelfTest
