#pragma once

// An environment variable set for a test's lifetime and given back as it was.
//
// "As it was" includes "not set at all": a variable that was absent is removed
// again, never left as an empty string. An empty TMPDIR makes JUCE's temporary
// folder the root folder and an empty XDG_RUNTIME_DIR sends PulseAudio to
// "/pulse"; as root both go unnoticed, as an ordinary user every later test of
// the program fails to write its files.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

namespace testsupport
{
class ScopedVariable
{
public:
    ScopedVariable (const juce::String& variableName, const juce::String& value) : name (variableName)
    {
        if (const char* old = std::getenv (name.toRawUTF8()))
            previous = juce::String::fromUTF8 (old);
        setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
    }

    ~ScopedVariable()
    {
        if (previous.has_value())
            setenv (name.toRawUTF8(), previous->toRawUTF8(), 1);
        else
            unsetenv (name.toRawUTF8());
    }

    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    const juce::String name;
    std::optional<juce::String> previous;
};
} // namespace testsupport
