#pragma once

#include "interchange/reaper/ReaperPluginState.h"

#include <optional>
#include <vector>

/** One plug-in of a REAPER chain, as REAPER describes it. */
struct ReaperPlugin
{
    juce::String kind;          // "VST", "VST3", "AU", "JS", "CLAP", "DX", "LV2" or whatever REAPER wrote
    juce::String name;          // without maker and architecture suffix
    juce::String maker;         // from the description's last parentheses; may be empty
    juce::String description;   // after the kind prefix, as written (used in messages)
    juce::String file;          // as REAPER wrote it, e.g. "reaeq.dll"
    bool bypassed = false, offline = false;
    juce::MemoryBlock state;            // for VST3 the component state
    juce::MemoryBlock controllerState;  // VST3 only
    juce::String stateProblem;          // why the settings were not kept whole; empty when fine
};

namespace ReaperPlugins
{
    /** The plug-ins of a chain block (FXCHAIN, MASTERFXLIST) in chain order.
        A BYPASS line applies to the one plug-in block after it. */
    std::vector<ReaperPlugin> readChain (const ReaperProject::Node& chain);

    /** How well two plug-in names and makers match: 0 (no match), 1 (one name
        holds the other), 3 (same name), plus 2 for makers that agree. */
    int matchScore (const juce::String& nameA, const juce::String& makerA,
                    const juce::String& nameB, const juce::String& makerB);

    /** The outside plug-ins that are replaced by the maker's own. */
    enum class Replacement { none, ambiro, halvex, tonvar };
    Replacement replacementFor (const ReaperPlugin&);
    /** The name the user knows the replacement by (in notes and reasons). */
    juce::String replacementName (Replacement);

    /** The installed plug-in a replacement is looked up as (name and maker).
        At start-up our own, ("Tonvar", "Tolva") and so on; a caller may point
        one elsewhere, as the workstation's own checks do to stand an installed
        test plug-in in, and puts it back. Message thread. */
    struct ReplacementTarget
    {
        juce::String name, maker;
    };
    ReplacementTarget& replacementTarget (Replacement);
    /** REAPER's own effects (and JS effects), which cannot run outside REAPER. */
    bool isReapersOwn (const ReaperPlugin&);

    struct ConvertedState
    {
        juce::MemoryBlock state;    // in JUCE's binary XML form
        int bandsLeftOut = 0;
    };

    /** A ReaEQ chunk as Tonvar settings; nothing when the chunk is not one. */
    std::optional<ConvertedState> convertReaEqState (const juce::MemoryBlock& chunk);
    /** A ValhallaVintageVerb chunk as Halvex settings; nothing when unreadable. */
    std::optional<ConvertedState> convertVintageVerbState (const juce::MemoryBlock& chunk);

    /** JUCE's binary XML form of an element (what AudioProcessor writes as its state). */
    juce::MemoryBlock toBinaryXml (const juce::XmlElement&);
}
