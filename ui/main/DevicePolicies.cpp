#include "ui/main/DevicePolicies.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/NullAudioDevice.h"
#include "session/ActivityLabel.h"
#include "settings/Settings.h"

DevicePolicies::BufferDecision DevicePolicies::decideBuffer (const BufferInputs& in)
{
    BufferDecision decision;
    const bool big = in.biggerBuffer && ! in.anyLaneArmed;
    const auto n = in.current;

    // The size the device runs at is the user's unless this policy set it.
    auto stored = in.stored;
    if (! stored.has_value() || (n != *stored && (! in.lastSetByPolicy.has_value() || n != *in.lastSetByPolicy)))
    {
        decision.store = n;
        stored = n;
    }

    auto wanted = *stored;
    if (big && wanted < bigBufferSize)
        wanted = bigBufferSize;

    if (! in.available.contains (wanted))
        for (auto size : in.available)
            if (size >= wanted)
            {
                wanted = size;
                break;
            }

    if (n != wanted && in.available.contains (wanted))
        decision.apply = wanted;
    return decision;
}

DevicePolicies::DevicePolicies (juce::AudioDeviceManager& d, Context c) : devices (d), context (std::move (c)) {}

DevicePolicies::Context DevicePolicies::settingsContext (std::function<bool()> transportBusy,
                                                         std::function<bool()> anyLaneArmed)
{
    Context c;
    c.transportBusy = std::move (transportBusy);
    c.anyLaneArmed = std::move (anyLaneArmed);
    c.getBool = [] (const juce::String& key, bool def) { return settings::getBool (key, def); };
    c.getStoredInt = [] (const juce::String& key) -> std::optional<int>
    {
        if (settings::appSettings == nullptr || ! settings::appSettings->containsKey (key))
            return std::nullopt;
        return settings::getInt (key, 0);
    };
    c.storeInt = [] (const juce::String& key, int value) { settings::set (key, value); };
    return c;
}

void DevicePolicies::apply()
{
    const ActivityLabel activity ("audio device policies (background / buffer)");

    const bool busy = context.transportBusy != nullptr && context.transportBusy();
    auto* device = devices.getCurrentAudioDevice();

    // Background release.
    const bool foreground = context.inForeground == nullptr || context.inForeground();
    if (context.getBool ("audio.releaseInBackground", false) && ! foreground && ! busy)
    {
        if (released)
            return;
        if (device != nullptr)
        {
            devices.closeAudioDevice();
            released = true;
            return;
        }
    }
    else if (released && foreground)
    {
        devices.restartLastAudioDevice();
        released = false;
        device = devices.getCurrentAudioDevice();
    }

    // Bigger buffer.
    if (device == nullptr || busy)
        return;

    const auto typeName = devices.getCurrentAudioDeviceType();
    const auto deviceKey = typeName + "|" + device->getName() + "|" + juce::String (device->getCurrentSampleRate());
    if (deviceKey != lastDeviceKey)
    {
        lastDeviceKey = deviceKey;
        lastSetByPolicy.reset();
        refusedSize.reset();
    }

    BufferInputs in;
    in.biggerBuffer = context.getBool ("audio.biggerBuffer", false);
    in.anyLaneArmed = context.anyLaneArmed != nullptr && context.anyLaneArmed();
    in.current = device->getCurrentBufferSizeSamples();
    const auto key = "audio.buffer." + typeName;
    in.stored = context.getStoredInt (key);
    in.lastSetByPolicy = lastSetByPolicy;
    in.available = device->getAvailableBufferSizes();

    const auto decision = decideBuffer (in);
    if (decision.store)
        context.storeInt (key, *decision.store);

    if (! decision.apply || decision.apply == refusedSize)
        return;

    auto setup = devices.getAudioDeviceSetup();
    setup.bufferSize = *decision.apply;
    if (context.applySetup)
        context.applySetup (setup);
    else
        devices.setAudioDeviceSetup (setup, true);

    auto* now = devices.getCurrentAudioDevice();
    if (now != nullptr && now->getCurrentBufferSizeSamples() == *decision.apply)
    {
        lastSetByPolicy = *decision.apply;
        refusedSize.reset();
    }
    else
    {
        // Asked once; the device keeps its own size (JACK) or failed: no retries.
        refusedSize = *decision.apply;
        if (now != nullptr)
            lastSetByPolicy = now->getCurrentBufferSizeSamples();
    }
}

juce::String DevicePolicies::openStartDevice (engine::DeviceManager& devices, int defaultInputs, int defaultOutputs)
{
    devices.initialise (defaultInputs, defaultOutputs);

    // A default that lists a device but cannot open it (busy, unplugged): the
    // other types are tried in their order, the null device last of all.
    if (devices.deviceManager.getCurrentAudioDevice() == nullptr)
    {
        auto names = devices.getDeviceTypeNames();
        names.removeString (engine::graph::NullAudioDevice::typeName);
        names.add (engine::graph::NullAudioDevice::typeName);
        for (const auto& name : names)
            if (devices.setDeviceType (name).isEmpty())
                break;
    }

    if (devices.getCurrentDeviceTypeName() != engine::graph::NullAudioDevice::typeName)
        return {};

    return "No audio device could be opened (no sound card, and no JACK server running): "
           "Tolva DAW runs on the null device, which plays nothing you can hear.";
}
