/*
 * Applies two device rules each time apply() runs: closing the device while the program is in the
 * background, and raising its buffer size. decideBuffer() is a pure calculation on values that
 * apply() gathers, and apply() then stores or sets what it decided and remembers the outcome for
 * the next run. Separately, openStartDevice() tries device types one after another until one
 * opens, with the null device as the last resort.
 */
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
    // Example: 256 is stored and the policy set 1024. A device running at 1024 changes nothing,
    // but one found at 512 was changed by someone else, so 512 becomes the stored size.
    if (! stored.has_value() || (n != *stored && (! in.lastSetByPolicy.has_value() || n != *in.lastSetByPolicy)))
    {
        decision.store = n;
        stored = n;
    }

    auto wanted = *stored;
    if (big && wanted < bigBufferSize)
        wanted = bigBufferSize;

    // Takes the first listed size that is large enough: 1024 wanted from 480, 960, 1920 gives
    // 1920. If none is, wanted stays unavailable and nothing is applied below.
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

// The foreground, opening and setup callbacks are not filled in here. apply() accepts each of them
// empty: it then assumes the foreground, no opening in progress, and sets the device up directly.
DevicePolicies::Context DevicePolicies::settingsContext (std::function<bool()> transportBusy,
                                                         std::function<bool()> anyLaneArmed)
{
    Context c;
    c.transportBusy = std::move (transportBusy);
    c.anyLaneArmed = std::move (anyLaneArmed);
    c.getBool = [] (const juce::String& key, bool def) { return settings::getBool (key, def); };
    c.getStoredInt = [] (const juce::String& key) -> std::optional<int>
    {
        // A missing key must differ from a stored 0: no value makes decideBuffer() adopt the
        // running size as the user's.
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

    // A device still opening is neither released nor sized: it is seen again
    // once it has opened.
    if (context.deviceOpening != nullptr && context.deviceOpening())
        return;

    const bool busy = context.transportBusy != nullptr && context.transportBusy();
    auto* device = devices.getCurrentAudioDevice();

    // Background release.
    const bool foreground = context.inForeground == nullptr || context.inForeground();
    // A busy transport keeps the device open in the background. Reopening needs the foreground and
    // a release made here, so a device that is absent for another reason is not restarted.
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
    // The remembered sizes hold for one type, device and sample rate; when any of these changes, a
    // size refused earlier may be tried again. The stored size is kept per type only.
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

    // An empty refusedSize equals no requested size, so only a size this device has already turned
    // down is skipped.
    if (! decision.apply || decision.apply == refusedSize)
        return;

    auto setup = devices.getAudioDeviceSetup();
    setup.bufferSize = *decision.apply;
    if (context.applySetup)
        context.applySetup (setup);
    else
        devices.setAudioDeviceSetup (setup, true);

    // Fetched again because applying a setup can replace the device object or leave none.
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
        // Recording the size the device settled on keeps the next run from storing it as the
        // user's choice.
        if (now != nullptr)
            lastSetByPolicy = now->getCurrentBufferSizeSamples();
    }
}

namespace
{
// The types still to try at start, in their order, the null device last.
struct StartDevice : std::enable_shared_from_this<StartDevice>
{
    engine::DeviceManager& devices;
    juce::StringArray untried;
    std::function<void (const juce::String&)> settled;

    StartDevice (engine::DeviceManager& d, std::function<void (const juce::String&)> s) : devices (d), settled (std::move (s))
    {
        untried = devices.getDeviceTypeNames();
        // Removing the name before adding it puts the null device last, and once, wherever it was
        // listed.
        untried.removeString (engine::graph::NullAudioDevice::typeName);
        untried.add (engine::graph::NullAudioDevice::typeName);
    }

    // After each open: done on a device that opened, else the next type. A
    // default that lists a device but cannot open it (busy, unplugged, a
    // server that is not there) is followed by the other types.
    void openEnded()
    {
        if (devices.deviceManager.getCurrentAudioDevice() != nullptr)
            return finish();

        // Each type is taken off the list before it is tried, so the sequence ends even if every
        // one fails. A type refused at once is passed over here; an accepted one leaves the loop
        // and is judged when its opening has ended.
        while (! untried.isEmpty())
        {
            const auto name = untried[0];
            untried.remove (0);
            if (devices.setDeviceType (name).isEmpty())
            {
                // The callback's shared pointer keeps this object alive until the opening ends, as
                // nothing else holds it. That is why it must be created with make_shared.
                devices.afterOpening ([self = shared_from_this()] (const juce::String&) { self->openEnded(); });
                return;
            }
        }
        finish();
    }

    void finish()
    {
        if (settled == nullptr)
            return;
        // Also reached when nothing opened, so the text depends on the current type's name and not
        // on a device being there. An empty text means a real type is selected.
        const bool onNull = devices.getCurrentDeviceTypeName() == engine::graph::NullAudioDevice::typeName;
        settled (onNull ? juce::String ("No audio device could be opened (no sound card, and no JACK server running): "
                                        "Tolva DAW runs on the null device, which plays nothing you can hear.")
                        : juce::String());
    }
};
} // namespace

void DevicePolicies::openStartDevice (engine::DeviceManager& devices, int defaultInputs, int defaultOutputs,
                                      std::function<void (const juce::String&)> settled)
{
    // Opening the default comes first; the other types are tried only if it ends without a device.
    devices.initialise (defaultInputs, defaultOutputs);
    auto start = std::make_shared<StartDevice> (devices, std::move (settled));
    devices.afterOpening ([start] (const juce::String&) { start->openEnded(); });
}
