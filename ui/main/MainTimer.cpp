/*
 * Drives the main window's periodic work from one tick on the message thread. Collaborators come
 * in as functions, and the constructor fills in the Session-based ones left empty. A tick first
 * refreshes the loading card and goes no further while the interface is not built, so the counters
 * behind the slower steps and the autosave stand still until then. After that come the policies,
 * the once-a-second steps, the autosave, the interface's step and last the title, which therefore
 * shows what the earlier steps changed.
 */
#include "ui/main/MainTimer.h"

#include "ui/main/DevicePolicies.h"
#include "ui/main/ProjectLife.h"

#include "companion/engine/TolvaEngine.h"
#include "session/Session.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "settings/Settings.h"

MainTimer::MainTimer (ProjectLife& l, DevicePolicies* p, Parts pa) : life (l), policies (p), parts (std::move (pa))
{
    // Defaults go only into empty slots. Those that need the Session ask life for it at every call
    // rather than keeping a reference from construction.
    if (! parts.autosaveMinutes)
        parts.autosaveMinutes = [] { return settings::getInt ("backup.autosaveMinutes", 2); };
    if (! parts.checkInstrumentOutputs)
        parts.checkInstrumentOutputs = [this] { life.getSession().getInstrumentOutputs().checkInstrumentOutputs(); };
    if (! parts.watchDevice)
        parts.watchDevice = [this]
        {
            auto& session = life.getSession();
            // Without policies only a recording holds the watch off. The edit is checked before
            // the transport is asked.
            const bool holdOff = (policies != nullptr && policies->isReleased())
                              || (session.hasEdit() && session.getTransport().isRecording());
            deviceWatch.step (session.engine.getDeviceManager(), holdOff);
        };
}

MainTimer::~MainTimer()
{
    stopTimer();
}

juce::String MainTimer::titleFor (const Session& session)
{
    const auto& file = session.getProjectFile();
    const auto name = file == juce::File() ? juce::String ("Untitled") : file.getFileNameWithoutExtension();
    return name + (session.isModified() ? "*" : "") + "  -  Tolva DAW";
}

juce::String MainTimer::loadingText (const juce::String& name, float progress, double seconds)
{
    // At 0.97 the card still says "Loading"; from 0.98 it says "Setting up".
    auto text = progress < 0.98f ? "Loading " + name + juce::String::fromUTF8 (" \xe2\x80\x94 tracks, plugins, samples")
                                 : "Setting up " + name;
    if (seconds > 10.0)
        text << "\nTaking longer than usual (" << juce::roundToInt (seconds) << " s): a big plugin or library is loading";
    return text;
}

void MainTimer::tick()
{
    // The loading card, while a project opens; repainted only on a visible change.
    if (life.isLoading() && parts.updateLoadingCard)
    {
        const auto p = life.getLoadingProgress();
        const auto seconds = (parts.nowMs() - life.getLoadingStartMs()) / 1000.0;
        const auto text = loadingText (life.getLoadingName(), p, seconds);
        // The bar never shows less than 3 %, while the text goes by the real progress.
        const auto shown = juce::jmax (p, 0.03f);
        // Past ten seconds the text carries the rounded seconds, so the card still changes about
        // once a second when the progress stands still.
        if (std::abs (shown - lastCardProgress) > 0.002f || text != lastCardText)
        {
            lastCardProgress = shown;
            lastCardText = text;
            parts.updateLoadingCard (shown, text);
        }
    }
    else
    {
        // Shown values start at 0.03, so -1 makes the next loading card draw on its first tick.
        lastCardProgress = -1.0f;
        lastCardText = {};
    }

    if (parts.interfaceBuilt && ! parts.interfaceBuilt())
        return;

    if (++policyTicks % 15 == 0 && policies != nullptr)
        policies->apply();

    // The slower steps are spread over the second's 30 ticks.
    if (policyTicks % 30 == 15)
        parts.checkInstrumentOutputs();
    // The AI engine is wanted while the project holds one of the maker's
    // engine-client plug-ins (the manager starts it when auto-start allows).
    if (policyTicks % 30 == 25)
        if (auto* aiEngine = TolvaEngine::getInstanceIfExists())
        {
            auto& session = life.getSession();
            aiEngine->setWanted (session.readEditState (TolvaEngine::usesEngineClient));
        }
    if (policyTicks % 30 == 20)
    {
        if (parts.guardAudioDevice)
            parts.guardAudioDevice();
        else
            parts.watchDevice();
    }

    // The autosave: the count stands still while switched off, and once reached
    // waits for the transport to stop.
    if (const auto minutes = parts.autosaveMinutes(); minutes >= 1)
    {
        // The count stops at the limit: with 2 minutes it stays at 3600 while the transport is
        // busy, and the first idle tick saves.
        if (autosaveTicks < minutes * ticksPerMinute)
            ++autosaveTicks;
        const bool busy = parts.transportBusy != nullptr && parts.transportBusy();
        if (autosaveTicks >= minutes * ticksPerMinute && ! busy)
        {
            // The count restarts whatever the save comes to, so the next attempt is a full
            // interval away.
            autosaveTicks = 0;
            life.autosaveNow();
        }
    }

    if (parts.interfaceTick)
        parts.interfaceTick();

    if (const auto title = titleFor (life.getSession()); title != lastTitle)
    {
        lastTitle = title;
        if (parts.setTitle)
            parts.setTitle (title);
    }
}
