#pragma once

// Reading the settings store's file (settings/SettingsFile.h), which comes
// from outside the running program: read by the reader for outside XML, its
// values checked, and a file that cannot be read set aside at once, with a
// message in the log, so that nothing writes over it and the defaults are used.

#include <juce_core/juce_core.h>

#include <map>

namespace settings::reading
{

/** A file holding more values is taken as damaged: the program's own keys,
    device states and plug-in lists make a few hundred. */
inline constexpr int maxValues = 100000;

struct Values
{
    std::map<juce::String, juce::String> values; // sorted, each name once (the last value given)
    juce::String problem;                        // why the file is not read; empty when it is
};

/** The values of a file of JUCE's properties layout, read as juce::PropertiesFile
    reads them: a value held as an element is that element's text in JUCE's
    single-line form. A value JUCE's single-line writer cannot write (an element
    after text), more than maxValues values, a larger file than maxBytes, or a
    document that is not a settings file make the whole file damaged. */
Values readValues (const juce::File&, std::size_t maxBytes);

/** Moves a damaged file to "<name>.damaged" (numbered when one is there) and
    logs why and where it went; the message. The file stays where it is when it
    cannot be moved. */
juce::String setAside (const juce::File&, const juce::String& problem);

} // namespace settings::reading
