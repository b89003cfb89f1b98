#include "selftest/modes/StartupGaps.h"

#include "selftest/SelfTestConsole.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionNotes.h"
#include "ui/main/ProjectLife.h"
#include "ui/main/Welcome.h"
#include "ui/main/WelcomeStart.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

#include <ctime>
#include <unistd.h>

namespace SelfTest
{
namespace
{
// How long the program must have been in a step's end state before its
// reading is taken: what a start or an open posts for later (windows
// brought back, editors made, settings written) comes within it.
constexpr int quietMs = 2000;
constexpr int pollMs = 50;

// A project as a user's first songs have them: one channel of each built-in
// instrument, each with a bar of notes. Saved, and nothing of it left open.
juce::String makeProject (engine::Engine& engine, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    Session project (engine);
    auto& channels = project.getChannels();
    for (const auto& added : { channels.addKeysChannel (0), channels.addSynthChannel ({}), channels.addDrumsChannel (0),
                               channels.addSamplerChannel ({}), channels.addOrchestraChannel (0), channels.addGuitarsChannel (0) })
        if (added.isNotEmpty())
            return added;
    SessionNotes notes (project, channels);
    for (int c = 0; c < (int) project.getModel().channels.size(); ++c)
    {
        std::vector<SessionRecords::Note> bar;
        for (int i = 0; i < 4; ++i)
        {
            SessionRecords::Note n;
            n.note = 48 + 4 * i;
            n.start = i;
            n.length = 0.5;
            bar.push_back (n);
        }
        notes.addNotes (c, bar);
    }
    return project.getDocument().saveToFile (file);
}

// How long this process has run, from its start as the kernel records it
// (ticks since boot) to now on the same clock; -1 when that cannot be read.
double secondsSinceProcessStart()
{
    const auto stat = juce::File ("/proc/self/stat").loadFileAsString();
    // The fields after the command's closing bracket; the start is the 22nd field.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    timespec now {};
    const auto ticks = sysconf (_SC_CLK_TCK);
    if (fields.size() < 20 || ticks <= 0 || clock_gettime (CLOCK_BOOTTIME, &now) != 0)
        return -1.0;
    const auto started = (double) fields[19].getLargeIntValue() / (double) ticks;
    return (double) now.tv_sec + (double) now.tv_nsec / 1e9 - started;
}

class Run final : private juce::Timer
{
public:
    Run (const StartupGapsHost& h, const juce::File& p, std::function<void (bool)> f)
        : host (h), finish (std::move (f)), project (p)
    {
        steps.push_back ({ "start-up to the welcome screen", {}, [this] { return welcomeShows(); }, 60000 });
        steps.push_back ({ "the welcome screen's Empty to an empty project",
                           [this] { if (auto* w = host.welcome.getWindow()) w->getContent().clickEmpty(); },
                           [this] { return host.welcome.getWindow() == nullptr && ! host.life.isLoading(); }, 60000 });
        steps.push_back ({ "opening the project",
                           [this] { host.openProject (project); },
                           [this] { return opened(); }, 120000 });
        printLine ("START " + juce::String (juce::roundToInt (secondsSinceProcessStart() * 1000.0)) + " ms");
        startTimer (pollMs);
    }

private:
    struct Step
    {
        const char* name;
        std::function<void()> begin;
        std::function<bool()> done;
        int timeoutMs;
    };

    StartupGapsHost host;
    std::function<void (bool)> finish;
    std::vector<Step> steps;
    size_t current = 0;
    bool begun = false;
    juce::uint32 begunAt = 0, doneAt = 0;
    juce::File project;
    juce::String failure;

    bool welcomeShows() const
    {
        auto* w = host.welcome.getWindow();
        return w != nullptr && w->isShowing() && ! host.life.isLoading();
    }

    bool opened() const
    {
        return ! host.life.isLoading() && host.life.getSession().getProjectFile() == project;
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        auto& step = steps[current];
        if (! begun)
        {
            begun = true;
            begunAt = now;
            doneAt = 0;
            if (step.begin)
                step.begin();
        }
        if (failure.isEmpty() && now - begunAt > (juce::uint32) step.timeoutMs)
            failure = juce::String (step.name) + ": did not come about in " + juce::String (step.timeoutMs / 1000) + " s";
        if (failure.isNotEmpty())
            return end (false);

        if (! step.done())
        {
            doneAt = 0;
            return;
        }
        if (doneAt == 0)
            doneAt = now;
        if (now - doneAt < (juce::uint32) quietMs)
            return;

        printLine ("GAP " + juce::String (step.name) + ": " + juce::String (host.takeLongestGapMs()) + " ms");
        begun = false;
        if (++current == steps.size())
            end (true);
    }

    void end (bool passed)
    {
        stopTimer();
        printLine (passed ? juce::String ("GAPS DONE") : "GAPS FAILED: " + failure);
        auto done = std::move (finish);
        juce::MessageManager::callAsync ([this] { delete this; });
        done (passed);
    }
};
} // namespace

void startupGaps (const StartupGapsHost& host, const juce::File& project, std::function<void (bool)> finish)
{
    // It deletes itself once it has ended.
    new Run (host, project, std::move (finish));
}

juce::String makeStartupGapsProject (engine::Engine& engine, const juce::File& file)
{
    return makeProject (engine, file);
}
} // namespace SelfTest
