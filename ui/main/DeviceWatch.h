#pragma once

// Watching the audio device the user chose. The engine's device manager
// reopens its chosen device by itself when it stops without being asked to,
// and JUCE's own manager may meanwhile play through another device; what the
// user needs beyond that is to be told when the device stays away. The watch
// takes the device that plays as the chosen one; when another takes its
// place while the chosen one is no longer listed (unplugged, its driver
// gone), or none plays, that is a drop: it is logged at once, the user is told
// once after twelve seconds what plays instead, and the return is logged. A
// device the user switches to (the old one still listed) simply becomes the
// chosen one. The main timer runs one step a second. Message thread.

#include <juce_core/juce_core.h>

#include <functional>

namespace engine { class DeviceManager; }

class DeviceWatch
{
public:
    /** What one step sees of the devices. */
    struct Seen
    {
        juce::String type, name;      // the open device; empty name: none is open
        double rate = 0.0;
        // Whether a device type still lists a device of that name.
        std::function<bool (const juce::String& type, const juce::String& name)> listed;
    };
    static Seen see (engine::DeviceManager&);

    /** How long a drop lasts before the user is told (seconds). */
    static constexpr double noticeAfterSeconds = 12.0;

    /** Shows the notice to the user (default: a warning box "Audio device"). */
    std::function<void (const juce::String& text)> onNotice;
    /** Where the log lines go (default: the performance log). */
    std::function<void (const juce::String& line)> log;
    std::function<double()> nowSeconds = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

    DeviceWatch();

    /** One step. holdOff: the program keeps the device closed itself (released
        in the background) or records: a missing device then is no drop, and
        the device that plays is not taken as the chosen one. */
    void step (const Seen&, bool holdOff);
    void step (engine::DeviceManager& devices, bool holdOff) { step (see (devices), holdOff); }

    bool isInDrop() const noexcept                    { return droppedAt > 0.0; }
    const juce::String& getChosenName() const noexcept { return chosenName; }

    /** "<type> / <name> at <rate> Hz", or "no device". */
    static juce::String describe (const Seen&);

private:
    juce::String chosenType, chosenName;
    double droppedAt = 0.0;
    bool noticeShown = false;
};
