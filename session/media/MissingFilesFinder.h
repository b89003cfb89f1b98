#pragma once

#include "session/media/ProjectMedia.h"

#include <memory>
#include <mutex>
#include <vector>

class Session;

/** The search for the project's missing media behind the missing-files
    window: the rows of what is missing, a search of folders (and all their
    subfolders) on a thread of its own, locating a file by hand, and relinking
    what was found through the Session, one undo step per batch found.

    Message thread, but for the search itself, which touches no project and
    reaches back only through posted messages that a gone finder drops. A
    stopped (cancelled) search applies nothing, so the project stays as it was. */
class MissingFilesFinder
{
public:
    struct Row
    {
        juce::File file;            // where it was
        juce::String label;         // what uses it: "1 item", "3 items", "Sample of Kick", "Video"
        juce::File found;           // none while still missing
        bool isMissing() const      { return found == juce::File(); }
    };

    explicit MissingFilesFinder (Session&);
    /** Stops a running search (its thread gets 5000 ms). */
    ~MissingFilesFinder();

    const std::vector<Row>& getRows() const noexcept    { return rows; }
    int countMissing() const;

    /** Searches `folders` for the rows still missing, replacing a running
        search; nothing happens when nothing is missing. Found files are
        relinked when the search ends. */
    void search (const juce::Array<juce::File>& folders);
    /** Stops the running search; nothing it found is used. */
    void stop();
    bool isSearching() const noexcept                   { return job != nullptr; }
    /** The folder the search last reported entering (empty when none runs). */
    juce::File getSearchedFolder() const;

    /** Uses `file` for a row, then searches the file's folder for the others
        still missing, so that files that lay together are found together. */
    void locate (int row, const juce::File& file);
    /** Relinks every missing row whose path is a key of `found` to a file that
        exists, through one edit of the Session; the number of rows relinked. */
    int applyMatches (const ProjectMedia::RelinkMap& found);

    /** Called on the message thread after a result, at most every 150 ms while
        a search reports folders, and when a search ends. */
    std::function<void()> onChange;

private:
    class Job;
    struct Shared
    {
        std::mutex lock;
        juce::File folder;
    };

    void finishSearch();

    Session& session;
    std::vector<Row> rows;
    std::unique_ptr<Job> job;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::shared_ptr<MissingFilesFinder*> self = std::make_shared<MissingFilesFinder*> (this);
    int jobNumber = 0;

    JUCE_DECLARE_NON_COPYABLE (MissingFilesFinder)
};
