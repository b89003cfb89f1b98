/*
 * Stores the open audio device as text and, when that device is no longer the one playing, works
 * step by step towards reopening it. Each call to reopenChosenAudioDevice() checks the present
 * state, returns as soon as there is nothing more to do and makes at most one attempt. What must
 * last between calls, such as the time of the drop and the number of tries, is kept in the
 * AudioDeviceGuard passed in.
 */
#include "ui/settings/AudioDeviceGuard.h"

#include "settings/Settings.h"

namespace
{
juce::String channelText (bool useDefault, const juce::BigInteger& channels)
{
    if (useDefault)
        return "default";
    // Base 2 puts channel 0 rightmost: channels 0 and 1 give "11", channel 2 alone gives "100". An
    // empty set is written as "0" so that its line is never blank.
    const auto text = channels.toString (2);
    return text.isEmpty() ? "0" : text;
}

juce::AudioIODeviceType* findType (juce::AudioDeviceManager& devices, const juce::String& name)
{
    juce::AudioIODeviceType* found = nullptr;
    // The manager owns the type that is returned; nullptr means no driver type has that name.
    for (auto* t : devices.getAvailableDeviceTypes())
        if (t->getTypeName() == name)
            found = t;  // the last one of that name
    return found;
}

void log (AudioDeviceGuard& guard, const juce::String& text)
{
    if (guard.onLog)
        guard.onLog ("Audio device: " + text);
}

void notice (AudioDeviceGuard& guard, juce::AudioDeviceManager& devices, const juce::StringArray& chosen,
             double now, const juce::String& reason)
{
    if (guard.noticeShown || now - guard.droppedAt <= 12.0)
        return;
    // Set even when there is no handler, so one drop uses up its notice either way.
    guard.noticeShown = true;
    if (! guard.onNotice)
        return;
    guard.onNotice (chosen[1] + " (" + chosen[0] + ") stopped" + (reason.isNotEmpty() ? " (" + reason + ")" : "")
                    + ", so Tolva is playing through " + describeCurrentAudioDevice (devices)
                    + " for now.\n\nTolva switches back by itself as soon as it opens again. Check that it's plugged "
                      "in and that no other app is using it, or pick another device in Settings > Audio.");
}
} // namespace

juce::String chosenAudioDeviceText (juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return {};
    const auto setup = devices.getAudioDeviceSetup();
    // reopenChosenAudioDevice() reads these lines by index, 0 for the type up to 5 for the output
    // channels, so their order is a storage format.
    return juce::StringArray { device->getTypeName(), device->getName(), setup.inputDeviceName,
                               juce::String (device->getCurrentSampleRate()),
                               channelText (setup.useDefaultInputChannels, setup.inputChannels),
                               channelText (setup.useDefaultOutputChannels, setup.outputChannels) }
        .joinIntoString ("\n");
}

void rememberChosenAudioDevice (juce::AudioDeviceManager& devices)
{
    const auto text = chosenAudioDeviceText (devices);
    // The guard calls this on every step while the chosen device plays; the comparison avoids
    // storing the same text each time.
    if (text.isNotEmpty() && settings::appSettings != nullptr && text != settings::getString ("audio.chosen", {}))
        settings::set ("audio.chosen", text);
}

juce::String describeCurrentAudioDevice (juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return "no device";
    return device->getTypeName() + " / " + device->getName() + " at "
         + juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz";
}

int storedAudioBufferSize (const juce::String& typeName)
{
    return settings::getInt ("audio.buffer." + typeName, typeName == "DirectSound" ? 960 : 0);
}

void reopenChosenAudioDevice (AudioDeviceGuard& guard, juce::AudioDeviceManager& devices, bool busy)
{
    const auto chosen = juce::StringArray::fromLines (settings::getString ("audio.chosen", {}));
    auto* device = devices.getCurrentAudioDevice();
    // With no complete choice stored, the device that is open now becomes the choice, unless the
    // caller is busy.
    if (chosen.size() < 6)
    {
        if (device != nullptr && ! busy)
            rememberChosenAudioDevice (devices);
        return;
    }

    // Read once, so that every time comparison in this step uses the same moment.
    const double now = guard.clock();

    // A device that is open but no longer runs (its server went away) has
    // stopped as surely as one the manager closed.
    if (device != nullptr && device->isPlaying() && device->getTypeName() == chosen[0] && device->getName() == chosen[1])
    {
        if (guard.droppedAt > 0)
            log (guard, chosen[0] + " / " + chosen[1] + " is back (" + describeCurrentAudioDevice (devices) + ")");
        guard.droppedAt = 0;
        // Only type and name were compared, so a new sample rate or channel set on the same device
        // is picked up here.
        rememberChosenAudioDevice (devices);
        return;
    }

    // A busy caller may have closed the device itself, which must not count as a drop. If another
    // device is open, the drop is still recorded below, but nothing is reopened until the caller
    // is free.
    if (busy && device == nullptr)
        return;

    // droppedAt doubles as the "in a drop" flag, so this block runs once per drop and the clock
    // has to read above 0.
    if (guard.droppedAt <= 0)
    {
        guard.droppedAt = now;
        guard.nextTry = now + 1;
        guard.tries = 0;
        guard.noticeShown = false;
        log (guard, chosen[0] + " / " + chosen[1] + " (the one you chose) stopped; now playing through "
                        + describeCurrentAudioDevice (devices) + ". Trying to open yours again.");
    }

    if (busy || now < guard.nextTry)
        return;

    // Counted before the driver and the name are looked up, so those failures also lengthen the
    // wait. For a drop at 100 s, tries are due at 101, 103, 105, 107, 109 and 111, and then at
    // 141.
    ++guard.tries;
    guard.nextTry = now + (guard.tries > 5 ? 30 : 2);

    auto* type = findType (devices, chosen[0]);
    if (type == nullptr)
        return notice (guard, devices, chosen, now, "its driver isn't there");

    // The type's list dates from its last scan, so without a new one a device that was plugged
    // back in might not appear. The argument false asks for output names.
    type->scanForDevices();
    if (! type->getDeviceNames (false).contains (chosen[1]))
    {
        log (guard, chosen[1] + " isn't listed by " + chosen[0] + " right now");
        return notice (guard, devices, chosen, now, "it isn't listed");
    }

    // A device left open but dead is closed first: the manager takes a setup
    // equal to the one it holds as already applied.
    const bool wasOpen = device != nullptr && device->isPlaying();
    if (device != nullptr && ! wasOpen)
        devices.closeAudioDevice();
    // Taken before the type is switched, because that changes both; a failed try uses them to go
    // back.
    const auto keptType = devices.getCurrentAudioDeviceType();
    const auto keptSetup = devices.getAudioDeviceSetup();

    // The type comes first, so the setup read next belongs to it and the stored choice is laid
    // over that.
    devices.setCurrentAudioDeviceType (chosen[0], true);
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = chosen[1];
    setup.inputDeviceName = chosen[2];
    setup.sampleRate = chosen[3].getDoubleValue();
    // A size of 0 asks for the device's default.
    setup.bufferSize = storedAudioBufferSize (chosen[0]);
    setup.useDefaultInputChannels = chosen[4] == "default";
    setup.useDefaultOutputChannels = chosen[5] == "default";
    // Reverses channelText(): "11" switches on channels 0 and 1.
    if (! setup.useDefaultInputChannels)
        setup.inputChannels.parseString (chosen[4], 2);
    if (! setup.useDefaultOutputChannels)
        setup.outputChannels.parseString (chosen[5], 2);
    const auto error = devices.setAudioDeviceSetup (setup, true);

    // Fetched again, since the pointer from the top of the function may no longer be valid after
    // closing or switching.
    auto* opened = devices.getCurrentAudioDevice();
    // A device that opens on the device manager's thread is open but not yet
    // playing: the next step sees whether it came back.
    if (error.isEmpty() && opened != nullptr && opened->isOpen() && ! opened->isPlaying() && opened->getName() == chosen[1])
    {
        log (guard, chosen[1] + " is opening again (try " + juce::String (guard.tries) + ")");
        // The drop stays on record, so a later step either finds the device playing and ends it,
        // or tries again.
        return;
    }
    if (error.isEmpty() && opened != nullptr && opened->isPlaying() && opened->getName() == chosen[1])
    {
        log (guard, chosen[1] + " opened again (try " + juce::String (guard.tries) + "): "
                        + describeCurrentAudioDevice (devices));
        guard.droppedAt = 0;
        return;
    }

    log (guard, chosen[1] + " wouldn't open (try " + juce::String (guard.tries) + ")"
                    + (error.isNotEmpty() ? ": " + error : juce::String()));
    // Puts back the device that was playing before the try, so a failed attempt doesn't leave the
    // user in silence. If none was playing, there is nothing to restore.
    if (wasOpen)
    {
        devices.setCurrentAudioDeviceType (keptType, true);
        devices.setAudioDeviceSetup (keptSetup, true);
    }
    notice (guard, devices, chosen, now, error);
}
