/*
 * Chooses the path an imported file will be used from: the file where it lies, or a name in the
 * project subfolder for its kind.
 */
#include "session/import/MediaPlacement.h"

juce::File MediaPlacement::place (const juce::File& projectFolder, const juce::File& file, int kind, bool copy,
                                  std::set<juce::File>* reserved)
{
    if (projectFolder == juce::File() || ! file.existsAsFile() || ! copy)
        return file;
    if (file.isAChildOf (projectFolder))
        return file;

    const auto folder = projectFolder.getChildFile (kind == video ? "Video" : (kind == sample ? "Samples" : "Audio"));
    auto isReserved = [&] (const juce::File& f) { return reserved != nullptr && reserved->count (f) > 0; };

    auto candidate = folder.getChildFile (file.getFileName());

    // An earlier copy of the same file is used again.
    if (candidate.existsAsFile() && candidate.getSize() == file.getSize() && ! isReserved (candidate))
        return candidate;

    // With "Kick.wav" and "Kick 2.wav" taken this gives "Kick 3.wav"; only the unnumbered name was
    // tested for reuse.
    for (int number = 2; candidate.exists() || isReserved (candidate); ++number)
        candidate = folder.getChildFile (file.getFileNameWithoutExtension() + " " + juce::String (number) + file.getFileExtension());

    // Nothing is copied yet, so the disk alone would not keep the next file of this name off the
    // path.
    if (reserved != nullptr)
        reserved->insert (candidate);
    return candidate;
}
