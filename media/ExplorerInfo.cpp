#include "media/ExplorerInfo.h"

namespace explorer
{
namespace
{
    // Every label is 13 characters wide, so the values line up in the mono font.
    juce::String line (const char* label, const juce::String& value)
    {
        return juce::String (label).paddedRight (' ', 13) + value + "\n";
    }

    juce::String describeFolder (const juce::File& folder)
    {
        return folder.getFileName() + "\nFolder\n" + folder.getFullPathName();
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
        text += line ("Length", formatDuration (rate > 0.0 ? (double) reader->lengthInSamples / rate : 0.0));
        text += line ("Sample rate", juce::String (juce::roundToInt (rate)) + " Hz");
        text += line ("Channels", juce::String ((int) reader->numChannels));
        if (const auto bits = bitDepthOf (file, *reader); bits > 0)
            text += line ("Bits", juce::String (bits) + (reader->usesFloatingPointData ? " (float)" : ""));
        text += line ("Format", reader->getFormatName());
        text += line ("Samples", juce::String (reader->lengthInSamples));

        const auto& meta = reader->metadataValues;
        if (meta.containsKey ("bwav time reference") && rate > 0.0)
            text += line ("BWF stamp", formatDuration ((double) meta["bwav time reference"].getLargeIntValue() / rate));
        bool first = true;
        for (int i = 0; i < meta.size(); ++i)
        {
            const auto key = meta.getAllKeys()[i];
            auto value = meta.getAllValues()[i].trim();
            if (value.isEmpty() || key == "bwav time reference" || key.startsWith ("MetaDataSource"))
                continue;
            if (first)
                text += "\n";
            first = false;
            if (value.length() > 240)
                value = value.substring (0, 240) + "...";
            text += key + ": " + value + "\n";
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
        if (e.size > 0)
            text += line ("Size", formatBytes (e.size)) + line ("Free", formatBytes (juce::jmax<juce::int64> (0, e.freeBytes)));
        return text + "\n" + e.file.getFullPathName();
    }
    if (e.kind == Entry::folderKind)
        return describeFolder (e.file);
    return describeFile (e.file, formats);
}
} // namespace explorer
