/*
 * Writes the plain text that tells what a file, folder or disk is. describe chooses by the entry's
 * kind: a drive is written from the numbers its row already carries, a folder by name and path,
 * and the rest goes to describeFile. That function opens a reader for the facts of the sound and
 * then opens the file again for its broadcast-wave chunk, so it costs disk access on the calling
 * thread. Metadata from both sources passes through one pair of parallel arrays and is trimmed and
 * cut in one place.
 */
#include "media/ExplorerInfo.h"

#include "platform/BroadcastWaveChunk.h"

namespace explorer
{
namespace
{
    // Every label is 13 characters wide, so the values line up in the mono font.
    juce::String line (const char* label, const juce::String& value)
    {
        // paddedRight adds blanks but cuts nothing: "Sample rate" has 11 characters and gets two,
        // while a label over 13 would push its value out of line.
        return juce::String (label).paddedRight (' ', 13) + value + "\n";
    }

    juce::String describeFolder (const juce::File& folder)
    {
        return folder.getFileName() + "\nFolder\n" + folder.getFullPathName();
    }

    std::optional<platform::BroadcastWaveChunk> readBext (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return std::nullopt;
        return platform::readBroadcastWaveChunk (in);
    }
}

juce::String describeFile (const juce::File& file, juce::AudioFormatManager& formats)
{
    if (file.isDirectory())
        return describeFolder (file);

    juce::String text = file.getFileName() + "\n"
                      + formatBytes (file.getSize()) + "  " + file.getLastModificationTime().formatted ("%d %b %Y %H:%M") + "\n\n";
    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
    {
        const auto rate = reader->sampleRate;
        // A rate of zero can't be divided by, so the length is then written as 0:00.000.
        text += line ("Length", formatDuration (rate > 0.0 ? (double) reader->lengthInSamples / rate : 0.0));
        text += line ("Sample rate", juce::String (juce::roundToInt (rate)) + " Hz");
        text += line ("Channels", juce::String ((int) reader->numChannels));
        if (const auto bits = bitDepthOf (file, *reader); bits > 0)
            text += line ("Bits", juce::String (bits) + (reader->usesFloatingPointData ? " (float)" : ""));
        text += line ("Format", reader->getFormatName());
        text += line ("Samples", juce::String (reader->lengthInSamples));

        // The broadcast-wave fields are read by our own bounded reader, not
        // taken from JUCE's (whose strings of a damaged chunk run past their
        // ends); every other value is remade whole before it is looked at.
        const auto bext = readBext (file);
        // The time reference counts samples: 172800000 at 48000 Hz is 3600 seconds, written
        // 1:00:00.000. A time formatDuration refuses comes back empty and gets no line.
        if (bext && bext->timeReference && rate > 0.0)
            if (const auto stamp = formatDuration ((double) *bext->timeReference / rate); stamp.isNotEmpty())
                text += line ("BWF stamp", stamp);

        juce::StringArray keys, values;
        if (bext)
        {
            // Keys and values are paired by index alone, so both lists must keep the same order
            // and length.
            keys.addArray ({ "bwav description", "bwav originator", "bwav originator ref", "bwav origination date",
                             "bwav origination time", "bwav coding history" });
            values.addArray ({ bext->description, bext->originator, bext->originatorReference, bext->originationDate,
                               bext->originationTime, bext->codingHistory });
        }
        const auto& meta = reader->metadataValues;
        for (int i = 0; i < meta.size(); ++i)
        {
            const auto key = platform::wholeText (meta.getAllKeys()[i]);
            if (! key.startsWith ("bwav ") && ! key.startsWith ("MetaDataSource"))
            {
                keys.add (key);
                values.add (platform::wholeText (meta.getAllValues()[i]));
            }
        }

        bool first = true;
        for (int i = 0; i < keys.size(); ++i)
        {
            auto value = values[i].trim();
            if (value.isEmpty())
                continue;
            // The gap is written with the first value that isn't blank, so a file without usable
            // metadata gets none.
            if (first)
                text += "\n";
            first = false;
            if (value.length() > 240)
                value = value.substring (0, 240) + "...";
            text += keys[i] + ": " + value + "\n";
        }
    }
    else
    {
        text += "Can't read this file as sound.";
    }
    return text + "\n" + file.getParentDirectory().getFullPathName();
}

juce::String describe (const Entry& e, juce::AudioFormatManager& formats)
{
    if (e.kind == Entry::driveKind)
    {
        juce::String text = e.shownName() + "\nDisk drive\n\n";
        // A total of 0 leaves out both lines, and jmax keeps a negative freeBytes, such as its
        // default of -1, from being printed.
        if (e.size > 0)
            text += line ("Size", formatBytes (e.size)) + line ("Free", formatBytes (juce::jmax<juce::int64> (0, e.freeBytes)));
        return text + "\n" + e.file.getFullPathName();
    }
    if (e.kind == Entry::folderKind)
        return describeFolder (e.file);
    return describeFile (e.file, formats);
}
} // namespace explorer
