#pragma once

#include "session/model/SessionModel.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace engine { class Plugin; }

/** The project's media: the files its audio items, sample channels and video
    use, what of them (and of its plug-ins) is missing, the search for moved
    files and relinking, the relative paths a project folder carries, and the
    copies a project makes of its media when it moves into a folder of its own.

    It reads and relinks the records of the project's model and asks the
    project (the Session) through `Project` for what lives in the Edit.
    Message thread, but for the static helpers, which touch no project. */
class ProjectMedia
{
public:
    /** What the media part asks of the project it belongs to; message thread. */
    class Project
    {
    public:
        virtual ~Project() = default;
        /** The effects of the master (0) or of an insert (1...). */
        virtual std::vector<engine::Plugin*> getEffects (int effectTarget) const = 0;
        /** The sampler of a sample channel, or null. */
        virtual engine::Plugin* getSamplerPlugin (int channel) const = 0;
        virtual void rebuildAllAudioItems() = 0;
        virtual void markModified() = 0;
    };

    ProjectMedia (SessionModel&, Project&);

    /** Beside each "file", "sample" and "source" naming a file inside `folder`,
        the path relative to it with "/" ("fileRel" ...); stale ones removed. */
    static void addRelativePaths (juce::ValueTree tree, const juce::File& folder);
    /** Replaces a path that is empty, relative or names a missing file by the
        file its relative form names inside `folder`, when that exists. A
        relative form that leads out of the folder is ignored. */
    static void resolveRelativePaths (juce::ValueTree tree, const juce::File& folder);

    struct MissingFile
    {
        juce::File file;
        juce::String label;
    };
    /** Old path (as text) -> the file found for it. */
    using RelinkMap = std::map<juce::String, juce::File>;

    /** Every media file in use, once each, existing or not. */
    juce::Array<juce::File> getMediaFiles (bool includeVideo) const;
    /** What failed to load or is missing, one line each, for the report after opening. */
    juce::StringArray listMissingFiles() const;
    /** The lines of listMissingFiles about plug-ins. */
    juce::StringArray listMissingPlugins() const;
    /** The missing media files, each once, for the missing-files window. */
    std::vector<MissingFile> findMissingFiles() const;
    /** Looks for moved files by name in `folders`; touches no project, so it
        may run on a background thread. */
    static RelinkMap findMovedFiles (const juce::Array<juce::File>& missing, const juce::Array<juce::File>& folders,
                                     const std::function<bool()>& shouldStop,
                                     const std::function<void (const juce::File&)>& folderReached);
    /** Points the references at the found files; the number of old paths relinked. */
    int relinkFiles (const RelinkMap& found);

    /** Where each media file outside `projectFolder` goes when the project
        moves into that folder of its own ("Audio", "Samples", "Video"). */
    std::map<juce::File, juce::File> planMediaCopies (const juce::File& projectFolder) const;
    /** Copies the planned files; empty on success, else what failed. Touches no project. */
    static juce::String copyMediaFiles (const std::map<juce::File, juce::File>& plan);

private:
    SessionModel& model;
    Project& project;

    JUCE_DECLARE_NON_COPYABLE (ProjectMedia)
};
