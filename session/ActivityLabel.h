#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Names a long task of the message thread (opening, saving, an undo
    snapshot) for the freeze reports, for as long as it lives.

    The session knows nothing of the program's hang watchdog: the shell plugs
    it in through `startActivity`, which returns the watchdog's own scope
    marker. Without one, labelling costs nothing. Message thread only; scopes
    end in the reverse order of their start. */
class ActivityLabel
{
public:
    using Starter = std::function<std::shared_ptr<void> (const juce::String& label)>;

    explicit ActivityLabel (const juce::String& label)
        : held (starter() != nullptr ? starter() (label) : nullptr) {}

    static Starter& starter()
    {
        static Starter s;
        return s;
    }

private:
    std::shared_ptr<void> held;
    JUCE_DECLARE_NON_COPYABLE (ActivityLabel)
};
