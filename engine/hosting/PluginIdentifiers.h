#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The element and attribute names a plug-in's state uses: its PLUGIN element,
// the automation curves and side-chain wires inside it, and the attributes every
// item of the Edit shares (id, name, type). engine/model/Identifiers.h adds the
// rest of the EDIT tree; engine/model/FORMAT.md describes the layout. These names
// are part of the saved project format, so they never change.
namespace engine::IDs
{
#define ENGINE_DECLARE_ID(name) inline const juce::Identifier name { #name };

    // Elements
    ENGINE_DECLARE_ID (PLUGIN)
    ENGINE_DECLARE_ID (AUTOMATIONCURVE)
    ENGINE_DECLARE_ID (POINT)
    ENGINE_DECLARE_ID (SIDECHAINWIRE)

    // Common attributes
    ENGINE_DECLARE_ID (id)
    ENGINE_DECLARE_ID (name)
    ENGINE_DECLARE_ID (type)
    ENGINE_DECLARE_ID (enabled)
    ENGINE_DECLARE_ID (process)

    // Levels (plug-ins and clips)
    ENGINE_DECLARE_ID (gain)
    ENGINE_DECLARE_ID (pan)

    // Plug-ins
    ENGINE_DECLARE_ID (sidechainSource)
    ENGINE_DECLARE_ID (src)
    ENGINE_DECLARE_ID (dst)
    ENGINE_DECLARE_ID (paramID)
    ENGINE_DECLARE_ID (volume)
    ENGINE_DECLARE_ID (busNum)
    ENGINE_DECLARE_ID (manufacturer)
    ENGINE_DECLARE_ID (filename)
    ENGINE_DECLARE_ID (uniqueId)
    ENGINE_DECLARE_ID (uid)
    ENGINE_DECLARE_ID (format)
    ENGINE_DECLARE_ID (state)
    ENGINE_DECLARE_ID (wetGain)
    ENGINE_DECLARE_ID (dryGain)
    ENGINE_DECLARE_ID (layoutIn)
    ENGINE_DECLARE_ID (layoutOut)
    ENGINE_DECLARE_ID (windowX)
    ENGINE_DECLARE_ID (windowY)

    // Track modifiers and what they modulate
    ENGINE_DECLARE_ID (MODIFIERS)
    ENGINE_DECLARE_ID (MODIFIERASSIGNMENT)
    ENGINE_DECLARE_ID (modifier)
    ENGINE_DECLARE_ID (amount)
    ENGINE_DECLARE_ID (values)

    // Automation points (the value and curve attributes are shared with MIDI)
    ENGINE_DECLARE_ID (t)
    ENGINE_DECLARE_ID (v)
    ENGINE_DECLARE_ID (c)

#undef ENGINE_DECLARE_ID
}
