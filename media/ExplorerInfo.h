#pragma once

// The media explorer's information box, as text: what a selected file, folder
// or disk is. A sound file's lines come from its reader (length, rate,
// channels, bits, format, samples, a broadcast-wave time stamp and the other
// metadata, each value cut at 240 characters); a file no reader opens says so.
// Message thread (it opens one reader).

#include "media/ExplorerModel.h"

namespace explorer
{
/** The text for a row of the listing: a disk (its label, size and free space),
    a folder or a file; the last line is the path of the folder it lies in. */
juce::String describe (const Entry&, juce::AudioFormatManager& formats);

/** The same for a file or folder outside a listing (a folder is taken for what it is). */
juce::String describeFile (const juce::File&, juce::AudioFormatManager& formats);
} // namespace explorer
