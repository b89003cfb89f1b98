#pragma once

#include "engine/model/Edit.h"

/** Putting the program's built-in plug-in types (arpeggiator, sampler, strip,
    loudness meter ...) on tracks and the master list.

    The types are registered with the engine at start-up; a list whose engine
    does not know a type yet (a test, or a build without the built-in
    instruments) still gets the element in its tree, so the project records
    it and a later run that knows the type makes the plug-in. */
namespace BuiltInPlugins
{
    /** A PLUGIN element of the type with a fresh id of the Edit. */
    juce::ValueTree makeState (engine::Edit&, const juce::String& type);

    /** Inserts before the index-th PLUGIN element of the list (made or not;
        -1 or past the end: last); returns the plug-in when the
        engine made one. */
    engine::Plugin* insert (engine::PluginList&, juce::ValueTree state, int index);

    /** True when the list's tree holds an element of the type. */
    bool holds (const engine::PluginList&, const juce::String& type);

    /** The state element of the first plug-in of the type (made or not). */
    juce::ValueTree findState (const engine::PluginList&, const juce::String& type);
}
