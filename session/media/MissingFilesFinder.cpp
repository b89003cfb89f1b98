/*
 * Missing media are collected into rows once, when the finder is built, and rows are marked found
 * as matches come in. A search hands copies of the missing paths and the folders to a background
 * Job, which shares only the mutex-guarded current folder with the message thread and posts
 * progress and result back as messages. A result goes through applyMatches, which marks rows and
 * relinks the project in one edit, and then through finishSearch, which ends the job. A file
 * picked by hand takes the same applyMatches path before its folder is searched.
 */
#include "session/media/MissingFilesFinder.h"

#include "session/Session.h"

/** One search: runs the project media's name search over the folders and
    posts what it found, unless it was told to stop. */
class MissingFilesFinder::Job : public juce::Thread
{
public:
    Job (std::weak_ptr<MissingFilesFinder*> f, std::shared_ptr<Shared> s, int n,
         juce::Array<juce::File> m, juce::Array<juce::File> d)
        : juce::Thread ("Tolva missing files"), finder (std::move (f)), shared (std::move (s)), number (n),
          missing (std::move (m)), folders (std::move (d)) {}

    ~Job() override { stopThread (5000); }

    void run() override
    {
        // Starting 1000 ms in the past lets the first folder pass the 150 ms test below, so it is
        // posted at once.
        auto lastPost = juce::Time::getMillisecondCounter() - 1000;
        auto found = ProjectMedia::findMovedFiles (missing, folders, [this] { return threadShouldExit(); },
                                                   [this, &lastPost] (const juce::File& folder)
        {
            {
                const std::lock_guard<std::mutex> hold (shared->lock);
                shared->folder = folder;
            }
            const auto now = juce::Time::getMillisecondCounter();
            if (now - lastPost >= 150)
            {
                lastPost = now;
                juce::MessageManager::callAsync ([f = finder, n = number]
                {
                    // The weak pointer covers a finder that is gone, the job test a stopped
                    // search, and the number a replaced one: after search 2 starts, a late message
                    // of search 1 still carries n = 1 and does nothing.
                    if (auto owner = f.lock(); owner != nullptr && (*owner)->job != nullptr && (*owner)->jobNumber == n
                                               && (*owner)->onChange)
                        (*owner)->onChange();
                });
            }
        });
        if (threadShouldExit())
            return;
        juce::MessageManager::callAsync ([f = finder, n = number, found = std::move (found)]
        {
            auto owner = f.lock();
            if (owner == nullptr)
                return;
            auto& me = **owner;
            // A result of a search that was replaced or stopped is dropped.
            if (me.job == nullptr || me.jobNumber != n)
                return;
            // applyMatches runs while the job still exists, so onChange fires twice here: once
            // with isSearching() true, once after finishSearch.
            me.applyMatches (found);
            me.finishSearch();
        });
    }

private:
    std::weak_ptr<MissingFilesFinder*> finder;
    std::shared_ptr<Shared> shared;
    int number;
    juce::Array<juce::File> missing, folders;
};

MissingFilesFinder::MissingFilesFinder (Session& s) : session (s)
{
    for (const auto& m : session.getMedia().findMissingFiles())
        rows.push_back ({ m.file, m.label, {} });
}

MissingFilesFinder::~MissingFilesFinder()
{
    self.reset();
    job.reset();
}

int MissingFilesFinder::countMissing() const
{
    int n = 0;
    for (const auto& r : rows)
        n += r.isMissing() ? 1 : 0;
    return n;
}

juce::File MissingFilesFinder::getSearchedFolder() const
{
    if (job == nullptr)
        return {};
    const std::lock_guard<std::mutex> hold (shared->lock);
    return shared->folder;
}

void MissingFilesFinder::search (const juce::Array<juce::File>& folders)
{
    juce::Array<juce::File> missing;
    for (const auto& r : rows)
        if (r.isMissing())
            missing.add (r.file);
    if (missing.isEmpty())
        return;

    // The old thread has to end before the folder is set below, or it could overwrite it with one
    // of its own.
    job.reset();
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        shared->folder = folders.isEmpty() ? juce::File() : folders.getFirst();
    }
    job = std::make_unique<Job> (self, shared, ++jobNumber, missing, folders);
    job->startThread (juce::Thread::Priority::background);
    if (onChange)
        onChange();
}

void MissingFilesFinder::stop()
{
    if (job == nullptr)
        return;
    finishSearch();
}

void MissingFilesFinder::finishSearch()
{
    // The job goes first, for its thread may write the folder until it ends.
    job.reset();
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        shared->folder = juce::File();
    }
    if (onChange)
        onChange();
}

void MissingFilesFinder::locate (int row, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || ! file.existsAsFile())
        return;
    // The row's old path is the key, so this map of one entry is handled like a search result.
    applyMatches ({ { rows[(size_t) row].file.getFullPathName(), file } });
    if (countMissing() > 0)
        search ({ file.getParentDirectory() });
}

int MissingFilesFinder::applyMatches (const ProjectMedia::RelinkMap& found)
{
    ProjectMedia::RelinkMap relink;
    int count = 0;
    for (auto& r : rows)
    {
        if (! r.isMissing())
            continue;
        auto match = found.find (r.file.getFullPathName());
        if (match == found.end() || ! match->second.existsAsFile())
            continue;
        r.found = match->second;
        relink[match->first] = match->second;
        ++count;
    }
    // Without a match there is no edit, yet onChange is still called.
    if (! relink.empty())
        session.applyEdit ({}, [this, &relink] (SessionModel&) { session.getMedia().relinkFiles (relink); });
    if (onChange)
        onChange();
    return count;
}
