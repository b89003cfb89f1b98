#pragma once

#include "interchange/reaper/ReaperProject.h"

namespace ReaperProject
{
    /** The settings a REAPER plug-in block carries, decoded from its base64
        lines. Sizes in the record are unsigned 32-bit values from outside the
        program: every bound is computed in 64 bits, and nothing is kept
        unless it was decoded whole, so a plug-in is never handed a
        truncated or made-up state. */
    struct PluginState
    {
        juce::MemoryBlock component;    // the whole chunk for kinds other than VST3
        juce::MemoryBlock controller;   // VST3 only; may be empty
        juce::String problem;           // why nothing (or only part) was kept; empty when all was read

        bool isEmpty() const noexcept   { return component.isEmpty(); }
    };

    /** Decodes the state record of a block named VST (other blocks carry none).
        `kind` is the prefix of the block's description ("VST", "VST3", ...). */
    PluginState readPluginState (const Node& pluginBlock, const juce::String& kind);

    /** Strict base64 of one line: false for bad characters or a cut-off group. */
    bool decodeBase64Line (const juce::String& text, juce::MemoryBlock& appendTo);
}
