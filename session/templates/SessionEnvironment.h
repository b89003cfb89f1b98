#pragma once

#include "session/templates/NewProjectSettings.h"

#include <juce_core/juce_core.h>

#include <functional>

/** What a Session takes from the application around it: the settings store,
    the demo switch and the folders it writes into.

    The application shell fills this in at start-up; tests set what they need.
    Nothing here is per Session: it is the process's environment. Message
    thread only. */
struct SessionEnvironment
{
    /** Reads one setting of the settings store; unset: every key takes its default. */
    NewProjectSettings::Reader setting;

    /** Writes one setting into the settings store; unset: nothing is kept. */
    std::function<void (const juce::String& key, const juce::var& value)> storeSetting;

    /** Where the rendered metronome sounds are kept; empty: the default folder
        ("Tolva/TolvaDAW/Metronome" in the user's application data). */
    juce::File metronomeFolder;

    /** The demo beat replaces the empty new project (the "--demo" option). */
    bool demoMode = false;

    /** Where the demo's drum samples are kept; empty: the default folder. */
    juce::File demoSamplesFolder;

    /** Where the written-out built-in templates go; empty: the default folder. */
    juce::File builtInTemplatesFolder;

    /** The user's own templates (the remembered "templates" folder); may be empty. */
    juce::File userTemplatesFolder;

    /** A folder the user chose and the program remembers ("projects",
        "presets", "recordings" ...), or the given default; unset: the default. */
    std::function<juce::File (const juce::String& key, const juce::File& defaultFolder)> rememberedFolder;

    juce::File remembered (const juce::String& key, const juce::File& defaultFolder) const
    {
        return rememberedFolder ? rememberedFolder (key, defaultFolder) : defaultFolder;
    }

    /** The remembered projects folder, by default "Tolva DAW Projects" in the documents folder. */
    juce::File projectsFolder() const
    {
        return remembered ("projects", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                           .getChildFile ("Tolva DAW Projects"));
    }

    juce::var get (const juce::String& key, const juce::var& defaultValue) const
    {
        return setting ? setting (key, defaultValue) : defaultValue;
    }

    void put (const juce::String& key, const juce::var& value) const
    {
        if (storeSetting)
            storeSetting (key, value);
    }

    static SessionEnvironment& current()
    {
        static SessionEnvironment environment;
        return environment;
    }
};
