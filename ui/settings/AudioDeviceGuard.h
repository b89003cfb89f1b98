#pragma once

// Keeps the audio device the user chose and comes back to it by itself.
//
// The Audio page writes the device it opens to "audio.chosen" (six lines:
// type, device, input device, sample rate, input channels, output channels;
// a channel set is "default" or written in base 2). When that device stops
// (unplugged, taken by another program, its server gone) the device manager
// may carry on through another device; the guard, run about once a second,
// notices, logs it, tries the chosen device again 1 s after the drop, then
// every 2 s up to the sixth try and every 30 s after that, tells the user
// once when it is still away after 12 s, and stops when it plays again.
// The buffer size is not part of the choice: it is "audio.buffer.<type>".
// Message thread.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

struct AudioDeviceGuard
{
    // Shows the long notice to the user; may be empty.
    std::function<void (const juce::String&)> onNotice;
    // Writes a line to the performance log; may be empty.
    std::function<void (const juce::String&)> onLog;
    // Seconds on a steady clock (the high-resolution millisecond counter / 1000);
    // tests step it by hand.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

    double droppedAt = 0;   // when the chosen device was found missing; 0 or less: no drop
    double nextTry = 0;     // earliest time of the next attempt
    int tries = 0;          // attempts in this drop
    bool noticeShown = false;
};

// The six lines of the open device, or empty when none is open.
juce::String chosenAudioDeviceText (juce::AudioDeviceManager&);
// Stores chosenAudioDeviceText in "audio.chosen" when it is not empty and differs.
void rememberChosenAudioDevice (juce::AudioDeviceManager&);
// "<type> / <device> at <rate> Hz", or "no device".
juce::String describeCurrentAudioDevice (juce::AudioDeviceManager&);
// The buffer size stored for a type: "audio.buffer.<type>", 960 for DirectSound, else 0.
int storedAudioBufferSize (const juce::String& typeName);
// One step of the guard. Busy: the caller wants no reopening now (it closed the
// device itself, or the transport records).
void reopenChosenAudioDevice (AudioDeviceGuard&, juce::AudioDeviceManager&, bool busy);
