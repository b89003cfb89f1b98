/*
 * Works out which media files a project folder still lacks, and copies a file so that its final
 * name appears once the copy is complete. planFor touches no files: it returns the copies to make,
 * the new path for each file concerned and the totals. copyFileThroughPart copies one file and can
 * be cancelled between blocks, and sizeText words a byte count for display.
 */
#include "session/media/MediaCopy.h"

#include "platform/SafeFileWriter.h"
#include "session/Session.h"

#include <set>

juce::String MediaCopy::copyFileThroughPart (const juce::File& source, const juce::File& destination,
                                             const std::function<bool (juce::int64)>& progress)
{
    const auto part = destination.getSiblingFile (destination.getFileName() + ".part");
    const auto failure = "Could not copy " + source.getFullPathName() + " to " + destination.getParentDirectory().getFullPathName();
    if (! destination.getParentDirectory().createDirectory().wasOk())
        return failure;
    // A JUCE file output stream appends to an existing file, so an old part file would end up in
    // front of the new data.
    part.deleteFile();

    bool cancelled = false, ok = false;
    {
        // The inner scope closes both streams before the part file is renamed or deleted.
        juce::FileInputStream in (source);
        if (in.openedOk())
        {
            juce::FileOutputStream out (part, 16384);
            if (out.openedOk())
            {
                constexpr int blockBytes = 1024 * 1024;
                juce::HeapBlock<char> block (blockBytes);
                ok = true;
                while (ok && ! in.isExhausted())
                {
                    const int read = in.read (block, blockBytes);
                    if (read <= 0)
                    {
                        ok = read == 0;
                        break;
                    }
                    ok = out.write (block, (size_t) read);
                    // The callback gets the bytes of this block, not the running total; returning
                    // false cancels the copy.
                    if (ok && progress && ! progress (read))
                    {
                        cancelled = true;
                        break;
                    }
                }
                out.flush();
                // The whole source, or it is no copy.
                ok = ok && ! cancelled && out.getStatus().wasOk() && out.getPosition() == in.getTotalLength();
            }
        }
    }

    if (ok && platform::SafeFileWriter::replace (part, destination))
        return {};
    part.deleteFile();
    return cancelled ? juce::String ("Cancelled") : failure;
}

MediaCopy::Plan MediaCopy::planFor (const Session& session, const juce::File& projectFolder)
{
    Plan plan;
    const auto& model = session.getModel();
    // Relative paths are left out, as a juce::File needs an absolute one.
    std::set<juce::File> audioFiles;
    for (const auto& item : model.audioItems)
        if (juce::File::isAbsolutePath (item.file))
            audioFiles.insert (juce::File (item.file));
    const auto video = juce::File::isAbsolutePath (model.video.file) ? juce::File (model.video.file) : juce::File();

    // Destinations already given out in this plan. They may not exist on disk yet, so checking the
    // disk alone could give two sources one name.
    std::set<juce::File> taken;
    for (const auto& f : session.getMedia().getMediaFiles (true))
    {
        juce::String kind = "Audio";
        const bool isVideo = video != juce::File() && f == video;
        if (isVideo)
        {
            plan.hasVideo = true;
            kind = "Video";
        }
        else
        {
            ++plan.fileCount;
            // A file that no audio item uses goes under Samples.
            if (audioFiles.count (f) == 0)
            {
                ++plan.sampleCount;
                kind = "Samples";
            }
        }

        if (! f.existsAsFile())
        {
            if (! isVideo)
                ++plan.missingCount;
            continue;
        }
        // Already in the project folder: it stays where it is and needs no new path.
        if (f.isAChildOf (projectFolder))
        {
            if (! isVideo)
                ++plan.insideCount;
            continue;
        }

        // A file of the same name and size is taken as the copy made before,
        // numbered names included, so that saving again copies nothing.
        const auto sub = projectFolder.getChildFile (kind);
        auto dest = sub.getChildFile (f.getFileName());
        auto isEarlierCopy = [&] (const juce::File& d)
        {
            return d.existsAsFile() && d.getSize() == f.getSize() && taken.count (d) == 0;
        };
        // Stops at an earlier copy or a free name: if Audio/loop.wav has another size, "loop
        // 2.wav" is tried next, then "loop 3.wav".
        for (int n = 2; ! isEarlierCopy (dest) && (dest.exists() || taken.count (dest) != 0); ++n)
            dest = sub.getChildFile (f.getFileNameWithoutExtension() + " " + juce::String (n) + f.getFileExtension());
        if (isEarlierCopy (dest))
        {
            // The earlier copy is pointed to without adding to the copies or the bytes.
            plan.relink[f] = dest;
            taken.insert (dest);
            continue;
        }

        taken.insert (dest);
        plan.relink[f] = dest;
        plan.copies.emplace_back (f, dest);
        plan.bytesToCopy += f.getSize();
    }
    return plan;
}

// 1610612736 bytes give "1.5 GB" and 500 bytes give "1 KB", as anything smaller than a kilobyte,
// even 0, shows as 1. Kilobytes are cut down to whole numbers, megabytes are rounded.
juce::String MediaCopy::sizeText (juce::int64 bytes)
{
    if (bytes >= 1073741824)
        return juce::String ((double) bytes / 1073741824.0, 1) + " GB";
    if (bytes < 1048576)
        return juce::String (std::max<juce::int64> (1, bytes / 1024)) + " KB";
    return juce::String (juce::roundToInt ((double) bytes / 1048576.0)) + " MB";
}
