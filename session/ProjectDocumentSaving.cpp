// Storing the project as a file: plain Save, Save as (own-folder projects,
// templates, relocated media) and the autosave copy. All three write through
// the safe writer, so a failed save never costs the version already on disk.

#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/SessionWriteAccess.h"
#include "platform/SafeFileWriter.h"
#include "session/ActivityLabel.h"

namespace
{
    // Turns the Session into a project file in three ways that share one path: build the tree,
    // adapt it to the target, write it, then report the result as text that is empty on success.
    // Relocation and template stripping work on the built tree, and the records, project file and
    // modified flag follow only after a successful write. The autosave copy changes none of those
    // three.
    const juce::String couldNotWriteProject { "Could not write the project." };

    enum class WriteResult { written, noDocument, writeFailed };

    WriteResult writeProjectTree (const juce::ValueTree& tree, const juce::File& target)
    {
        // An invalid tree gives no XML, and the target is then left untouched.
        auto xml = tree.createXml();
        if (xml == nullptr)
            return WriteResult::noDocument;
        return platform::SafeFileWriter::writeXml (target, *xml) ? WriteResult::written : WriteResult::writeFailed;
    }

    juce::String saveErrorText (WriteResult result, const juce::File& target)
    {
        switch (result)
        {
            case WriteResult::written:     return {};
            case WriteResult::noDocument:  return couldNotWriteProject;
            case WriteResult::writeFailed: break;
        }
        return "Could not save to " + target.getFullPathName();
    }

    // These names are checked on every node whatever its type, so a media path stored under
    // another name would not be relocated.
    const juce::Identifier mediaAttributes[] { "file", "sample", "source" };

    // Points every media reference of the document, EDIT included, at the
    // place the caller copied that file to. Recursive: the document is the
    // Session's own, whose nesting the project reader bounds.
    void relocateMediaPaths (juce::ValueTree node, const std::map<juce::String, juce::String>& moved)
    {
        // Only a value equal to a whole old path is replaced. With "/a/kick.wav" mapped to
        // "/p/kick.wav", "/a/kick.wav" changes and "kick.wav" stays. The node is a handle on
        // shared data, so the edits reach the caller's tree.
        for (const auto& name : mediaAttributes)
            if (node.hasProperty (name))
                if (auto found = moved.find (node.getProperty (name).toString()); found != moved.end())
                    node.setProperty (name, found->second, nullptr);

        for (auto child : node)
            relocateMediaPaths (child, moved);
    }
}

juce::String ProjectDocument::saveToFile (const juce::File& target)
{
    auto tree = buildProjectTree (true);
    // Opening resolves relative paths against the file's own folder, so they are made from the
    // target's folder, not that of the previous file.
    ProjectMedia::addRelativePaths (tree, target.getParentDirectory());

    if (auto error = saveErrorText (writeProjectTree (tree, target), target); error.isNotEmpty())
        return error;

    session.setProjectFile (target);
    session.setModified (false);
    session.sendChangeMessage();
    return {};
}

juce::String ProjectDocument::saveProject (const juce::File& target, const SaveOptions& options)
{
    const ActivityLabel activity ("saving the project");
    auto tree = buildProjectTree (true);

    auto& model = session.editModel();
    // With ownFolder -1 the model's flag decides, 1 gives true and 0 gives false; withoutMedia
    // gives false in all three cases.
    const bool savedOwnFolder = ! options.withoutMedia
                             && (options.ownFolder < 0 ? model.ownFolder : options.ownFolder == 1);
    // Set on the tree because the model keeps its old flag until the write has succeeded.
    tree.setProperty ("ownFolder", savedOwnFolder, nullptr);

    if (options.withoutMedia)
    {
        tree.getChildWithName ("AUDIOITEMS").removeAllChildren (nullptr);
        // Setting a property needs a valid tree, whereas removing children from a missing
        // AUDIOITEMS does nothing.
        if (auto videoTree = tree.getChildWithName ("VIDEO"); videoTree.isValid())
            videoTree.setProperty ("file", juce::String(), nullptr);
    }

    // A project saved into a folder of its own takes its media along, unless
    // the caller copied them already.
    auto relocated = options.relocated;
    if (savedOwnFolder && relocated.empty())
    {
        relocated = session.getMedia().planMediaCopies (target.getParentDirectory());
        // Copying comes before writing, so a failed copy returns with the project file not yet
        // touched.
        if (auto error = ProjectMedia::copyMediaFiles (relocated); error.isNotEmpty())
            return error;
    }

    std::map<juce::String, juce::String> moved;
    for (const auto& [from, to] : relocated)
        moved[from.getFullPathName()] = to.getFullPathName();
    if (! moved.empty())
        relocateMediaPaths (tree, moved);

    // Must follow the relocation, so that the relative paths describe the new places of the media.
    ProjectMedia::addRelativePaths (tree, target.getParentDirectory());

    // A folder that cannot be made shows as a failed write.
    target.getParentDirectory().createDirectory();

    if (auto error = saveErrorText (writeProjectTree (tree, target), target); error.isNotEmpty())
        return error;

    // Without adopt the Session keeps its file, media paths and modified flag, as when a template
    // is written.
    if (! options.adopt)
        return {};

    auto movedTo = [&moved] (const juce::String& path) -> std::optional<juce::String>
    {
        auto found = moved.find (path);
        // A file mapped to itself counts as not moved, which spares a needless rebuild of the
        // items.
        if (found == moved.end() || found->second == path)
            return std::nullopt;
        return found->second;
    };

    bool anyItemMoved = false;
    // Relocation edited the tree; the Session's own records still hold the old paths and are
    // brought in line here.
    for (auto& item : model.audioItems)
        if (auto to = movedTo (item.file))
        {
            item.file = *to;
            anyItemMoved = true;
        }

    for (int c = 0; c < (int) model.channels.size(); ++c)
    {
        auto& channel = model.channels[(size_t) c];
        if (channel.instrument || channel.control)
            continue;
        if (auto to = movedTo (channel.sample))
        {
            channel.sample = *to;
            // The sampler keeps the path in its own state as well, so both are changed together.
            if (auto* sampler = session.getSamplerPlugin (c))
                sampler->state.setProperty ("source", *to, nullptr);
        }
    }

    if (auto to = movedTo (model.video.file))
        model.video.file = *to;

    // One rebuild after the loop serves all moved items.
    if (anyItemMoved)
        session.getItems().rebuildAllAudioItems();

    session.setProjectFile (target);
    model.ownFolder = savedOwnFolder;
    session.setModified (false);
    // Sent last, so that listeners find the new file, folder flag and cleared modified flag in
    // place.
    session.sendChangeMessage();
    return {};
}

juce::String ProjectDocument::writeAutosaveCopy (const juce::File& target)
{
    auto tree = buildProjectTree (false);
    const auto& projectFile = session.getProjectFile();
    // Keeps the path of the project this copy belongs to; empty text marks a project that has no
    // file yet.
    tree.setProperty ("originalFile", projectFile == juce::File() ? juce::String() : projectFile.getFullPathName(), nullptr);

    if (writeProjectTree (tree, target) == WriteResult::written)
        return {};
    return "Could not write " + target.getFullPathName();
}
