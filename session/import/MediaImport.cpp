#include "session/import/MediaImport.h"

#include "session/Session.h"
#include "platform/SafeFileWriter.h"
#include "session/media/MediaCopy.h"

#include <set>
#include <vector>

juce::Array<juce::File> MediaImport::Brought::usable() const
{
    juce::Array<juce::File> result;
    for (const auto& f : files)
        if (f != juce::File())
            result.add (f);
    return result;
}

bool MediaImport::isUsable (Session& session, const juce::File& file, Kind kind)
{
    if (! file.existsAsFile())
        return false;
    if (kind == MediaPlacement::video)
        return true;
    // The same reader the items play through, so that what is let in plays.
    return session.getItems().getAudio().getSourceLength (file) > 0.0;
}

juce::String MediaImport::copyFileThroughPart (const juce::File& source, const juce::File& destination,
                                               const std::function<bool (juce::int64)>& progress)
{
    return MediaCopy::copyFileThroughPart (source, destination, progress);
}

namespace
{
    struct Job
    {
        juce::File source, destination;
    };

    /** The copies of one call, on their own thread; hands what finished back
        to the message thread, where the Session may be gone. */
    class CopyThread : public juce::Thread
    {
    public:
        CopyThread (std::vector<Job> j, juce::int64 total, std::shared_ptr<MediaImport::Progress> p,
                    std::function<void (std::set<juce::File>)> d)
            : juce::Thread ("Tolva import"), jobs (std::move (j)), totalBytes (juce::jmax ((juce::int64) 1, total)),
              progress (std::move (p)), done (std::move (d)) {}

        void run() override
        {
            juce::int64 copied = 0;
            std::set<juce::File> finished;
            for (const auto& job : jobs)
            {
                if (threadShouldExit() || progress->cancelled)
                    break;
                const auto failure = MediaImport::copyFileThroughPart (job.source, job.destination, [&] (juce::int64 bytes)
                {
                    copied += bytes;
                    progress->fraction = juce::jlimit (0.0, 1.0, (double) copied / (double) totalBytes);
                    return ! threadShouldExit() && ! progress->cancelled;
                });
                if (failure.isEmpty())
                    finished.insert (job.source);
            }
            // The thread object goes with the message that ends it: deleting it
            // there waits for nothing, as run() has returned by then.
            juce::MessageManager::callAsync ([self = this, finished = std::move (finished)]() mutable
            {
                std::unique_ptr<CopyThread> owned (self);
                owned->stopThread (10000);
                owned->done (std::move (finished));
            });
        }

    private:
        std::vector<Job> jobs;
        juce::int64 totalBytes;
        std::shared_ptr<MediaImport::Progress> progress;
        std::function<void (std::set<juce::File>)> done;
    };

    /** Hands the result to the caller inside one edit when anything can be used. */
    void deliver (Session& session, const MediaImport::Brought& brought, const MediaImport::Use& use)
    {
        if (! use)
            return;
        if (brought.usable().isEmpty())
        {
            use (brought);
            return;
        }
        session.applyEdit ({}, [&] (SessionModel&) { use (brought); });
    }
}

std::shared_ptr<MediaImport::Progress> MediaImport::bring (Session& session, const juce::Array<juce::File>& files,
                                                             Kind kind, Use use, juce::int64 threshold)
{
    std::set<juce::File> reserved;
    Brought planned;
    std::vector<Job> jobs;
    juce::int64 total = 0;

    for (const auto& file : files)
    {
        if (! file.existsAsFile())
        {
            planned.files.add ({});
            planned.problems.add ("\"" + file.getFileName() + "\" isn't there.");
            continue;
        }
        // Refused before anything is copied, so no stray copy lands in the project's folder.
        if (! isUsable (session, file, kind))
        {
            planned.files.add ({});
            planned.problems.add ("\"" + file.getFileName() + "\" could not be read as "
                                  + juce::String (kind == MediaPlacement::sample ? "a sample." : "audio."));
            continue;
        }
        const auto destination = placeForImport (session, file, kind, &reserved);
        planned.files.add (destination);
        if (destination != file && ! destination.existsAsFile())
        {
            jobs.push_back ({ file, destination });
            total += file.getSize();
        }
    }

    // A failed copy leaves the project using the input where it lies.
    auto finish = [inputs = files] (Brought result, const std::vector<Job>& ran, const std::set<juce::File>& finished)
    {
        for (const auto& job : ran)
            if (finished.count (job.source) == 0)
            {
                const int index = inputs.indexOf (job.source);
                for (int i = index; i >= 0 && i < inputs.size(); ++i)
                    if (inputs[i] == job.source && result.files[i] == job.destination)
                    {
                        result.files.set (i, job.source);
                        result.problems.add ("\"" + job.source.getFileName() + "\" could not be copied into the project's folder; it is used where it lies.");
                    }
            }
        return result;
    };

    if (jobs.empty())
    {
        deliver (session, planned, use);
        return {};
    }

    if (total < threshold)
    {
        std::set<juce::File> finished;
        for (const auto& job : jobs)
            if (copyFileThroughPart (job.source, job.destination, {}).isEmpty())
                finished.insert (job.source);
        deliver (session, finish (planned, jobs, finished), use);
        return {};
    }

    auto progress = std::make_shared<Progress>();
    const std::weak_ptr<bool> alive = session.alive;
    auto* thread = new CopyThread (jobs, total, progress,
                                   [alive, s = &session, planned, jobs, finish, use] (std::set<juce::File> finished)
    {
        if (alive.expired())
            return;
        deliver (*s, finish (planned, jobs, finished), use);
    });
    thread->startThread();
    return progress;
}
