#include "builtin/instruments/synth/SynthPresetFiles.h"

#include "platform/DesktopIntegration.h"
#include "platform/SafeFileWriter.h"
#include "platform/SafeXml.h"

namespace builtin::synth::PresetFiles
{

const char* const extension = ".tolvasynth";

juce::File userFolder()
{
    return platform::DesktopIntegration::dataHome().getChildFile ("Tolva").getChildFile ("Synth Presets");
}

juce::File fileFor (const juce::File& folder, const juce::String& name)
{
    // Without the "~"s at the start, which JUCE takes for a home folder (so
    // for an absolute path outside the folder).
    auto legal = juce::File::createLegalFileName (name.trim()).trimCharactersAtStart ("~").trim();

    // A name of dots alone would name the folder or its parent.
    if (legal.isEmpty() || legal.containsOnly ("."))
        legal = "Preset";

    return folder.getChildFile (legal + extension);
}

juce::Array<juce::File> list (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

ReadResult read (const juce::File& file)
{
    ReadResult result;
    const auto name = "\"" + file.getFileName() + "\"";

    if (! file.existsAsFile())
    {
        result.error = name + " is no longer there.";
        return result;
    }

    if (file.getSize() == 0)
    {
        result.error = name + " is empty: it holds no sound.";
        return result;
    }

    // Nesting beyond the preset's one element is refused early: a preset has
    // no children, so a deep document is damage or mischief.
    const auto limits = platform::SafeXml::Limits().withMaxBytes (maxFileBytes).withMaxDepth (8);
    auto parsed = platform::SafeXml::parseTreeFromFile (file, limits);

    if (! parsed)
    {
        if (file.getSize() > (juce::int64) maxFileBytes)
            result.error = name + " is too large to be a synth preset ("
                           + juce::File::descriptionOfSizeInBytes (file.getSize()) + ").";
        else
            result.error = name + " is damaged and cannot be read (" + parsed.error + ").";
        return result;
    }

    if (! parsed.tree.hasType (presetTreeType))
    {
        result.error = name + " is not a Tolva Synth preset.";
        return result;
    }

    result.tree = parsed.tree;
    return result;
}

bool write (const juce::File& file, const juce::ValueTree& tree)
{
    if (! file.getParentDirectory().createDirectory())
        return false;

    const auto xml = platform::SafeXml::toXml (tree);
    return xml != nullptr && platform::SafeFileWriter::writeXml (file, *xml);
}

} // namespace builtin::synth::PresetFiles
