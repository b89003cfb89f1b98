#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>

/** One Sequencer channel kept outside any project: a `TOLVA_PRESET` document
    (.tolvapreset) with the channel's kind, name, colour, level and pan as
    attributes and the state tree of the plug-in that makes its sound as its
    only child. This is the document alone; the Session makes it from a
    channel and a channel from it. */
struct ChannelPreset
{
    static constexpr const char* rootName = "TOLVA_PRESET";
    static constexpr const char* fileSuffix = ".tolvapreset";
    /** A larger file is not read: a preset holds one plug-in's state. */
    static constexpr std::size_t maxFileBytes = (std::size_t) 64 * 1024 * 1024;

    juce::String name;
    juce::String kind = "sample";       // "control", "instrument" or "sample"
    int port = 1, controlChannel = 1;   // MIDI-control channels only
    juce::Colour colour;
    double volumeDb = 0.0;
    double pan = 0.0;
    juce::String plugin;                // instruments only: "builtin:<type>" or an identifier string
    juce::ValueTree pluginState;

    bool isControl() const      { return kind == "control"; }
    bool isInstrument() const   { return kind == "instrument"; }

    juce::ValueTree toTree() const;
    /** Writes through "<file>.saving"; empty on success, else "Could not write <path>". */
    juce::String writeTo (const juce::File&) const;

    /** The preset of a file, or nothing with "<file name> is not an Tolva preset". */
    static std::optional<ChannelPreset> readFrom (const juce::File&, juce::String& error);
    static std::optional<ChannelPreset> fromTree (const juce::ValueTree&);

    /** Every hexadecimal digit in turn, other characters skipped. */
    static juce::Colour parseColour (const juce::String&);
    /** A numeric property of the plug-in state taken to the nearest integer, 0 when missing. */
    int getRoundedStateProperty (const juce::Identifier&) const;
    /** The pan to apply: limited to -1..1, and exactly centre within 0.005 of it. */
    float getAppliedPan() const;
};
