// The project's references to media files: relative companions written on
// save and used on open, the lists of what is in use or missing, the search
// for moved files and the relinking of what was found.

#include "session/media/ProjectMedia.h"

#include "platform/SafeFileWriter.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Track.h"

#include <filesystem>

namespace
{
    // Each of these properties has a companion for the relative path, "file" with "fileRel" for
    // example. Both tree walks below try all three names on every node, whatever the node's type.
    const juce::Identifier mediaAttributes[] { "file", "sample", "source" };

    juce::Identifier relativeFormOf (const juce::Identifier& name)
    {
        return name.toString() + "Rel";
    }

    std::filesystem::path normalised (const juce::String& path)
    {
        return std::filesystem::path (path.toStdString()).lexically_normal();
    }

    // Decided on the text of the paths, after "." and ".." are folded away, so
    // a path like "Audio/../../etc/passwd" counts as outside.
    bool isInsideFolder (const std::filesystem::path& file, const std::filesystem::path& folder)
    {
        // With the folder /p, /p/Audio/a.wav gives "Audio/a.wav" and is inside; /q/a.wav gives
        // "../q/a.wav" and is outside; /p itself gives "." and does not count. The result is empty
        // when no relative path exists, as between two Windows drives, and that test must come
        // first because begin() of an empty path cannot be read.
        const auto relative = file.lexically_relative (folder);
        return ! relative.empty() && relative != "." && *relative.begin() != "..";
    }

    juce::File asFile (const juce::String& path)
    {
        // juce::File expects an absolute path, so empty or relative text becomes the empty File,
        // which callers treat as no file and existsAsFile reports as missing.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    bool existsAsFile (const juce::String& path)
    {
        return asFile (path).existsAsFile();
    }

    juce::String pluginLine (const engine::ExternalPlugin& plugin)
    {
        auto error = plugin.getLoadError();
        return plugin.getPluginDescription().name + " - "
             + (error.isNotEmpty() ? error : juce::String ("not installed, or it failed to load"));
    }

    // A plug-in still being made in the background has not failed (yet).
    template <typename Plugins>
    void addFailedPlugins (juce::StringArray& lines, const juce::String& prefix, const Plugins& plugins)
    {
        // The cast gives null for a null entry and for a plug-in that is not external, so neither
        // is reported.
        for (auto* p : plugins)
            if (auto* external = dynamic_cast<engine::ExternalPlugin*> (p); external != nullptr && external->isMissing())
                lines.add (prefix + pluginLine (*external));
    }
}

//==============================================================================
ProjectMedia::ProjectMedia (SessionModel& m, Project& p)
    : model (m), project (p)
{
}

//==============================================================================
// The two walks below recurse: they run on the project document, which comes
// from the Session itself or from the project reader, whose nesting limit
// (platform/SafeXml.h) keeps them within the stack.
void ProjectMedia::addRelativePaths (juce::ValueTree node, const juce::File& folder)
{
    const auto folderPath = normalised (folder.getFullPathName());
    for (const auto& name : mediaAttributes)
    {
        // Removed before any test, so that a path now empty, relative or outside the folder leaves
        // no old companion behind. With an empty folder the walk therefore only strips companions.
        node.removeProperty (relativeFormOf (name), nullptr);
        const auto path = node.getProperty (name).toString();
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;

        const auto filePath = normalised (path);
        // In the folder /p/Song, "/p/Song/Audio/kick.wav" gets the companion "Audio/kick.wav". The
        // null undo manager keeps these changes out of any undo history.
        if (folder != juce::File() && isInsideFolder (filePath, folderPath))
            node.setProperty (relativeFormOf (name),
                              juce::String (filePath.lexically_relative (folderPath).generic_string())
                                  .replaceCharacter ('\\', '/'),
                              nullptr);
    }

    for (auto child : node)
        addRelativePaths (child, folder);
}

void ProjectMedia::resolveRelativePaths (juce::ValueTree node, const juce::File& folder)
{
    const auto folderPath = normalised (folder.getFullPathName());
    for (const auto& name : mediaAttributes)
    {
        const auto relative = node.getProperty (relativeFormOf (name)).toString();
        if (relative.isEmpty() || folder == juce::File())
            continue;

        const auto path = node.getProperty (name).toString();
        // An absolute path that still works wins, even when the project folder holds a file under
        // the relative form.
        if (path.isNotEmpty() && existsAsFile (path))
            continue;

        // A relative form that climbs out of the project folder (or is an
        // absolute path) would let a later copy of the project's media reach
        // anywhere on the disk; it is not followed.
        const auto candidate = (folderPath / relative.replaceCharacter ('\\', '/').toStdString()).lexically_normal();
        // The path operator / drops folderPath when its right side is absolute, so this one test
        // covers both cases: with the folder /p, "/x/a.wav" stays /x/a.wav and "../a.wav" becomes
        // /a.wav, and both are skipped.
        if (! isInsideFolder (candidate, folderPath))
            continue;

        const juce::File found (juce::String (candidate.string()));
        // When nothing is there either, the old path stays, so the file can still be listed as
        // missing under it.
        if (found.existsAsFile())
            node.setProperty (name, found.getFullPathName(), nullptr);
    }

    for (auto child : node)
        resolveRelativePaths (child, folder);
}

//==============================================================================
juce::Array<juce::File> ProjectMedia::getMediaFiles (bool includeVideo) const
{
    // Items come before samples, so a file used by both keeps its place among the items.
    juce::Array<juce::File> files;
    for (const auto& item : model.audioItems)
        if (auto f = asFile (item.file); f != juce::File())
            files.addIfNotAlreadyThere (f);

    // A channel counts as a sample channel only when it is neither instrument nor control. The
    // missing lists, the relinking and the copy plan below use the same test and have to agree
    // with this one.
    for (const auto& channel : model.channels)
        if (! channel.instrument && ! channel.control && channel.sample.isNotEmpty())
            if (auto f = asFile (channel.sample); f != juce::File())
                files.addIfNotAlreadyThere (f);

    if (includeVideo && model.video.file.isNotEmpty())
        if (auto f = asFile (model.video.file); f != juce::File())
            files.add (f);
    return files;
}

juce::StringArray ProjectMedia::listMissingFiles() const
{
    juce::StringArray lines;

    for (const auto& channel : model.channels)
        if (channel.instrument && ! channel.control && channel.track != nullptr)
            addFailedPlugins (lines, "Instrument of " + channel.name + ": ", channel.track->pluginList);

    for (const auto& channel : model.channels)
        if (! channel.instrument && ! channel.control && channel.sample.isNotEmpty() && ! existsAsFile (channel.sample))
            lines.add ("Sample of " + channel.name + ": " + channel.sample);

    addFailedPlugins (lines, "Effect on Master: ", project.getEffects (0));
    // Effect target 0 is the master, so target n belongs to inserts[n - 1]: target 1 is the first
    // insert.
    for (int n = 1; n <= (int) model.inserts.size(); ++n)
        addFailedPlugins (lines, "Effect on " + model.inserts[(size_t) n - 1].name + ": ", project.getEffects (n));

    // Several items may play one file; it gets a single line, where its first item stands.
    juce::StringArray reportedFiles;
    for (const auto& item : model.audioItems)
        if (! existsAsFile (item.file) && ! reportedFiles.contains (item.file))
        {
            reportedFiles.add (item.file);
            lines.add ("Audio file: " + item.file);
        }

    if (model.video.file.isNotEmpty() && ! existsAsFile (model.video.file))
        lines.add ("Video: " + model.video.file);
    return lines;
}

juce::StringArray ProjectMedia::listMissingPlugins() const
{
    juce::StringArray lines;
    // Plug-in lines are what remains once the other kinds are taken out by their prefix. These
    // texts must match those written in listMissingFiles, and a new kind of media line there needs
    // its prefix here too. Channel and insert names come after the fixed prefix, so they cannot
    // mislead the test.
    for (const auto& line : listMissingFiles())
        if (! line.startsWith ("Audio file: ") && ! line.startsWith ("Video: ") && ! line.startsWith ("Sample of "))
            lines.add (line);
    return lines;
}

std::vector<ProjectMedia::MissingFile> ProjectMedia::findMissingFiles() const
{
    std::vector<MissingFile> entries;
    juce::StringArray listed;
    // The first label given to a path stays: a file that two items and a sample channel use is
    // listed as "2 items", without the channel.
    auto add = [&] (const juce::String& path, const juce::String& label)
    {
        if (listed.contains (path))
            return;
        listed.add (path);
        entries.push_back ({ asFile (path), label });
    };

    // Uses are counted before any label is made, because the label holds the total: items playing
    // a, b, a give "2 items" for a, then "1 item" for b.
    std::vector<std::pair<juce::String, int>> itemFiles;   // in item order, with their use count
    for (const auto& item : model.audioItems)
    {
        if (item.file.isEmpty() || existsAsFile (item.file))
            continue;
        auto found = std::find_if (itemFiles.begin(), itemFiles.end(), [&] (const auto& f) { return f.first == item.file; });
        if (found == itemFiles.end())
            itemFiles.emplace_back (item.file, 1);
        else
            ++found->second;
    }
    for (const auto& [path, uses] : itemFiles)
        add (path, uses == 1 ? juce::String ("1 item") : juce::String (uses) + " items");

    for (const auto& channel : model.channels)
        if (! channel.instrument && ! channel.control && channel.sample.isNotEmpty() && ! existsAsFile (channel.sample))
            add (channel.sample, "Sample of " + channel.name);

    if (model.video.file.isNotEmpty() && ! existsAsFile (model.video.file))
        add (model.video.file, "Video");
    return entries;
}

ProjectMedia::RelinkMap ProjectMedia::findMovedFiles (const juce::Array<juce::File>& missing, const juce::Array<juce::File>& folders,
                                            const std::function<bool()>& shouldStop,
                                            const std::function<void (const juce::File&)>& folderReached)
{
    // Names are compared in lower case, so "Kick.WAV" is found for "kick.wav". Missing files from
    // different folders may share a name, hence a list for each name.
    std::map<juce::String, std::vector<juce::File>> byName;
    for (const auto& m : missing)
        byName[m.getFileName().toLowerCase()].push_back (m);

    RelinkMap found;
    auto everythingFound = [&]
    {
        for (const auto& m : missing)
            if (found.count (m.getFullPathName()) == 0)
                return false;
        return true;
    };

    for (const auto& folder : folders)
    {
        // A folder that is gone or not a directory is passed over without an error.
        if (! folder.isDirectory())
            continue;
        if (folderReached)
            folderReached (folder);

        // The top folder has just been reported; remembering it avoids a second report for the
        // files directly in it. Subfolders are reported through the files met in them, so one
        // without visible files is never named.
        juce::File lastReported = folder;
        // Links are followed, but never round a loop back into a folder already below.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*",
                                                                juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            // Asked for every file, so a stop takes effect within a large folder too. What was
            // found so far is returned, and the caller decides whether to use it.
            if (shouldStop && shouldStop())
                return found;

            const auto file = entry.getFile();
            if (folderReached && file.getParentDirectory() != lastReported)
            {
                lastReported = file.getParentDirectory();
                folderReached (lastReported);
            }

            auto sameName = byName.find (file.getFileName().toLowerCase());
            if (sameName == byName.end())
                continue;

            for (const auto& m : sameName->second)
            {
                // emplace leaves an existing entry alone, so the first file of that name is kept
                // unless the folder test below prefers another.
                auto [choice, isNew] = found.emplace (m.getFullPathName(), file);
                if (isNew)
                    continue;

                // A copy in a folder named like the one the file lay in is the
                // likelier match than one found earlier elsewhere.
                const auto wanted = m.getParentDirectory().getFileName();
                // For a lost /old/Drums/kick.wav, /new/Loops/kick.wav is taken first and then
                // replaced by /new/Drums/kick.wav. A further copy in another "Drums" changes
                // nothing, as the choice already has the wanted folder name.
                if (file.getParentDirectory().getFileName().equalsIgnoreCase (wanted)
                    && ! choice->second.getParentDirectory().getFileName().equalsIgnoreCase (wanted))
                    choice->second = file;
            }
        }

        // Asked only after a whole folder tree is walked, so a better placed copy further on in it
        // can still win. Later folders are searched only while some file has no match.
        if (everythingFound())
            break;
    }
    return found;
}

int ProjectMedia::relinkFiles (const RelinkMap& relink)
{
    // Holds old paths, not references: three items playing one file count as 1 in the result.
    std::set<juce::String> relinked;
    auto target = [&relink] (const juce::String& path) -> std::optional<juce::File>
    {
        // The key is the exact text of the stored path. Existence is checked again here, since a
        // file may have vanished after it was found.
        auto found = relink.find (path);
        if (found == relink.end() || ! found->second.existsAsFile())
            return std::nullopt;
        return found->second;
    };

    bool anyItem = false;
    for (auto& item : model.audioItems)
        if (auto to = target (item.file))
        {
            // The old path is recorded before the next line overwrites it.
            relinked.insert (item.file);
            item.file = to->getFullPathName();
            anyItem = true;
        }

    // Walked by index because getSamplerPlugin asks for the channel's number.
    for (int c = 0; c < (int) model.channels.size(); ++c)
    {
        auto& channel = model.channels[(size_t) c];
        if (channel.instrument || channel.control)
            continue;
        if (auto to = target (channel.sample))
        {
            relinked.insert (channel.sample);
            channel.sample = to->getFullPathName();
            // The path is held twice, in the model and in the sampler's own state, and both must
            // change together. Without a sampler only the model is updated.
            if (auto* sampler = project.getSamplerPlugin (c))
                sampler->state.setProperty ("source", channel.sample, nullptr);
        }
    }

    if (model.video.file.isNotEmpty())
        if (auto to = target (model.video.file))
        {
            relinked.insert (model.video.file);
            model.video.file = to->getFullPathName();
        }

    // One rebuild after the loop serves all items. Samples and video do not need it, so it is left
    // out when only they changed.
    if (anyItem)
        project.rebuildAllAudioItems();
    if (! relinked.empty())
        project.markModified();
    return (int) relinked.size();
}

//==============================================================================
// Save as into a folder of its own: the media come along.
namespace
{
    /** A file name in `folder` that is free: the name itself, then "name 2.ext", "name 3.ext" ... */
    juce::File freeNameIn (const juce::File& folder, const juce::File& source, const std::set<juce::File>& planned)
    {
        auto candidate = folder.getChildFile (source.getFileName());
        // `planned` holds names already given out but not yet on disk: for /a/kick.wav and
        // /b/kick.wav in an empty folder, the first gets "kick.wav" and the second "kick 2.wav".
        for (int n = 2; candidate.exists() || planned.count (candidate) != 0; ++n)
        {
            // A copy made before is used again; a different file of that name is never overwritten.
            if (candidate.existsAsFile() && planned.count (candidate) == 0 && candidate.hasIdenticalContentTo (source))
                return candidate;
            // Built from the source's name each time, so the series runs "kick 2", "kick 3" and
            // not "kick 2 3".
            candidate = folder.getChildFile (source.getFileNameWithoutExtension() + " " + juce::String (n) + source.getFileExtension());
        }
        return candidate;
    }
}

std::map<juce::File, juce::File> ProjectMedia::planMediaCopies (const juce::File& projectFolder) const
{
    std::map<juce::File, juce::File> plan;
    std::set<juce::File> planned;
    auto add = [&] (const juce::String& path, const char* subFolder)
    {
        if (! juce::File::isAbsolutePath (path))
            return;
        const juce::File file (path);
        // Missing files cannot be copied, files already inside the project folder stay where they
        // are, and a file planned for an earlier use keeps that destination.
        if (! file.existsAsFile() || file.isAChildOf (projectFolder) || plan.count (file) != 0)
            return;
        const auto destination = freeNameIn (projectFolder.getChildFile (subFolder), file, planned);
        planned.insert (destination);
        plan[file] = destination;
    };

    // The order decides the subfolder for a file with several uses: one played by an item and also
    // used as a sample goes to "Audio".
    for (const auto& item : model.audioItems)
        add (item.file, "Audio");
    for (const auto& channel : model.channels)
        if (! channel.instrument && ! channel.control)
            add (channel.sample, "Samples");
    // With no video the path is empty, which fails the absolute path test in `add`.
    add (model.video.file, "Video");
    return plan;
}

juce::String ProjectMedia::copyMediaFiles (const std::map<juce::File, juce::File>& plan)
{
    for (const auto& [from, to] : plan)
    {
        // Catches the existing copies that freeNameIn chose to use again, and lets a repeated run
        // pass over files copied before an earlier failure.
        if (to.existsAsFile() && to.hasIdenticalContentTo (from))
            continue;

        // Copied under a temporary name and renamed over the name in one step
        // when whole, so that a failed copy never looks like a good one.
        const auto partial = to.getSiblingFile (to.getFileName() + ".part");
        // Each step needs the one before it: the folder must exist before the copy, and the part
        // must be complete before it replaces the destination. The first failure skips the rest.
        const bool ok = to.getParentDirectory().createDirectory().wasOk()
                     && from.copyFileTo (partial)
                     && platform::SafeFileWriter::replace (partial, to);
        if (! ok)
        {
            // The first failure ends the whole run: only this file's part is removed, copies
            // already finished stay, and later files are not tried.
            partial.deleteFile();
            return "Could not copy " + from.getFullPathName() + " to " + to.getFullPathName();
        }
    }
    return {};
}
