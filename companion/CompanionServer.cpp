#include "companion/CompanionServerParts.h"

#include "session/Session.h"
#include "session/ops/SessionMidiControl.h"
#include "settings/Settings.h"

#include <fcntl.h>
#include <poll.h>

namespace
{
    CompanionServer* currentInstance = nullptr;
    int constructionCounter = 0;

    std::mutex hooksLock;
    std::function<void (const juce::String&)> logSink;
}

std::function<void (CompanionServer&, Session*)>& tabsTestHook()
{
    static std::function<void (CompanionServer&, Session*)> runner;
    return runner;
}

void CompanionServer::setTabsTestRunner (std::function<void (CompanionServer&, Session*)> runner)
{
    tabsTestHook() = std::move (runner);
}

CompanionServer::ResourceLookup& resourceLookupHook()
{
    static CompanionServer::ResourceLookup lookup;
    return lookup;
}

void CompanionServer::setLogSink (std::function<void (const juce::String&)> sink)
{
    std::lock_guard<std::mutex> l (hooksLock);
    logSink = std::move (sink);
}

void CompanionServer::setResourceLookup (ResourceLookup lookup)
{
    std::lock_guard<std::mutex> l (hooksLock);
    resourceLookupHook() = std::move (lookup);
}

void CompanionServer::log (const juce::String& text)
{
    std::function<void (const juce::String&)> sink;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        sink = logSink;
    }

    if (sink)
        sink (text);
}

//==============================================================================
CompanionServer::CompanionServer (SessionGetter getter, CompanionVideo v)
    : juce::Thread ("Companion srv"),
      sessionGetter (std::move (getter)),
      video (std::move (v))
{
    jassert (sessionGetter != nullptr);
    midiSourceId = ++constructionCounter;
    currentInstance = this;
    aliveFlag = std::make_shared<bool> (true);

    std::weak_ptr<bool> weak = aliveFlag;

    if (auto* app = juce::JUCEApplicationBase::getInstance();
        app != nullptr && app->getCommandLineParameters().contains ("--companion-tabs-test"))
        juce::Timer::callAfterDelay (2000, [this, weak]
        {
            if (! weak.expired() && tabsTestHook())
                tabsTestHook() (*this, sessionGetter());
        });

    // Test hooks of the start-up: a project with a sampler, or with a synth
    // and a MIDI-control channel, for the companion's pages to be looked at.
    const auto env = [] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };

    if (env ("TOLVA_COMPANION_ADD_SAMPLER") == "1")
        juce::Timer::callAfterDelay (3000, [this, weak]
        {
            if (weak.expired())
                return;
            if (auto* s = sessionGetter())
            {
                s->getChannels().addSamplerChannel (juce::File());
                s->getChannels().selectChannel ((int) s->getModel().channels.size() - 1);
            }
        });

    if (env ("TOLVA_COMPANION_ADD_CONTROL") == "1")
        juce::Timer::callAfterDelay (3000, [this, weak]
        {
            if (weak.expired())
                return;
            if (auto* s = sessionGetter())
            {
                s->getChannels().addSynthChannel ({});
                s->getChannels().setChannelMidiIn ((int) s->getModel().channels.size() - 1, 1);
                SessionMidiControl (*s).addMidiControlChannel (1, 1);
                s->getChannels().selectChannel ((int) s->getModel().channels.size() - 1);
            }
        });
}

CompanionServer::~CompanionServer()
{
    stop();
    aliveFlag.reset();

    // A retired tap whose measurer still plays would be written to by the
    // audio thread after it is freed: those still registered with a measurer
    // of the living project let go of it here.
    for (auto& tap : retiredTaps)
        if (tap != nullptr && isLiveMeasurer (tap->measurer))
            tap->measurer->removeClient (tap->client);

    if (currentInstance == this)
        currentInstance = nullptr;

    systemMidiPort.reset();
}

CompanionServer* CompanionServer::getInstance()
{
    return currentInstance;
}

//==============================================================================
void CompanionServer::applySettings()
{
    const bool enabled = settings::getBool ("companion.enabled", false);
    const int wanted = juce::jlimit (1024, 65535, settings::getInt ("companion.port", defaultPort));

    if (enabled)
    {
        if (! running || wanted != port)
        {
            stop();
            start (wanted);
        }
    }
    else if (running)
    {
        stop();
    }
}

bool CompanionServer::start (int newPort)
{
    stop();

    port = newPort;
    lastError = {};

    listener = std::make_unique<juce::StreamingSocket>();

    if (! juce::isPositiveAndBelow (newPort, 65536) || newPort == 0 || ! listener->createListener (newPort, {}))
    {
        lastError = "Port " + juce::String (newPort) + " is in use or blocked";
        listener.reset();
        log ("COMPANION could not listen: " + lastError);
        return false;
    }

    // The listener thread polls before it accepts; a client that went in
    // between must not leave accept() blocking, where stop() could not end it.
    const int fd = listener->getRawSocketHandle();
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL, 0) | O_NONBLOCK);

    {
        std::lock_guard<std::mutex> l (stateMutex);
        stopping = false;
    }

    running = true;
    encoder = std::make_unique<Encoder> (*this);
    encoder->startThread();
    startThread();
    startTimer (timerIntervalMs);
    return true;
}

void CompanionServer::stop()
{
    stopTimer();

    // Every thread here is asked to end, woken from what it waits on and then
    // waited for as long as it takes, never killed: a killed thread would go
    // on in the freed object or leave a lock taken for good. Each of them
    // looks at its exit request at least every half second (a film's probe
    // has a limit of its own), none waits for the message thread, and no lock
    // they take is held while they are waited for.
    if (listener != nullptr)
    {
        // The thread polls in slices of 50 ms: it ends before the socket is
        // closed, so it never polls a closed (or reused) descriptor.
        running = false;
        signalThreadShouldExit();
        stopThread (-1);
        listener->close();
        listener.reset();
    }

    {
        std::lock_guard<std::mutex> l (stateMutex);
        stopping = true;
    }
    stateChanged.notify_all();

    // Taken out under the lock and waited for outside it, all at once rather
    // than one after another.
    std::vector<std::unique_ptr<Connection>> ending;
    {
        const juce::ScopedLock sl (connectionsLock);

        while (! connections.isEmpty())
            ending.emplace_back (connections.removeAndReturn (connections.size() - 1));

        pending.clear();
        crowded = false;
    }

    for (auto& c : ending)
        c->askToEnd();

    wakeStateWaiters();
    ending.clear();

    encoder.reset();
    frameHolder.reset();
    proxy.reset();
    releaseMeterTaps (false);
}

void CompanionServer::wakeStateWaiters()
{
    // Through the lock: a waiter that has just found nothing to do is then
    // either inside its wait (and woken) or sees what changed before it waits.
    {
        std::lock_guard<std::mutex> l (stateMutex);
    }
    stateChanged.notify_all();
}

int CompanionServer::getConnectionCount() const
{
    const juce::ScopedLock sl (connectionsLock);
    int n = 0;
    for (auto* c : connections)
        n += c->isThreadRunning() ? 1 : 0;
    return n;
}

juce::String CompanionServer::getStateJson() const
{
    std::lock_guard<std::mutex> l (stateMutex);
    return stateJson;
}

juce::int64 CompanionServer::getStateVersion() const
{
    std::lock_guard<std::mutex> l (stateMutex);
    return stateVersion;
}

juce::int64 CompanionServer::getFrameNumber() const
{
    std::lock_guard<std::mutex> l (stateMutex);
    return frameNumber;
}

//==============================================================================
void CompanionServer::run()
{
    const int listenFd = listener != nullptr ? listener->getRawSocketHandle() : -1;

    while (! threadShouldExit() && listenFd >= 0)
    {
        {
            const juce::ScopedLock sl (connectionsLock);
            reapConnections();
        }

        pollfd p { listenFd, POLLIN, 0 };
        const int ready = ::poll (&p, 1, 50);

        if (threadShouldExit())
            break;

        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }

        if (ready == 0)
            continue;

        if ((p.revents & (POLLERR | POLLNVAL)) != 0)
            break;

        std::unique_ptr<juce::StreamingSocket> accepted (listener->waitForNextConnection());

        if (accepted == nullptr || threadShouldExit())
        {
            if (threadShouldExit())
                break;
            continue;   // a client that went before it was taken
        }

        const juce::ScopedLock sl (connectionsLock);
        reapConnections();

        if (connections.size() < maxConnections)
            startConnection (std::move (accepted));
        else if ((int) pending.size() < maxPending)
            pending.push_back ({ std::move (accepted), juce::Time::getMillisecondCounter() });
        // else: closed at once, without a byte

        crowded = ! pending.empty();
    }
}

void CompanionServer::startConnection (std::unique_ptr<juce::StreamingSocket> socket)
{
    auto* c = connections.add (new Connection (*this, std::move (socket)));
    c->startThread();
}

void CompanionServer::reapConnections()
{
    for (int i = connections.size(); --i >= 0;)
        if (! connections.getUnchecked (i)->isThreadRunning())
            connections.remove (i);

    if (connections.isEmpty())
        connections.minimiseStorageOverheads();

    // Waiting sockets take the freed threads, oldest first; one that waited
    // too long is closed (its client has most likely given up).
    const auto now = juce::Time::getMillisecondCounter();

    while (! pending.empty() && (connections.size() < maxConnections || now - pending.front().since > (juce::uint32) pendingWaitMs))
    {
        auto p = std::move (pending.front());
        pending.pop_front();

        if (now - p.since <= (juce::uint32) pendingWaitMs)
            startConnection (std::move (p.socket));
    }

    crowded = ! pending.empty();
}

//==============================================================================
void CompanionServer::publishState (const juce::String& text)
{
    {
        std::lock_guard<std::mutex> l (stateMutex);
        stateJson = text;
        ++stateVersion;
    }
    stateChanged.notify_all();
}

void CompanionServer::timerCallback()
{
    {
        const juce::ScopedLock sl (connectionsLock);
        reapConnections();
    }

    auto* s = sessionGetter();

    if (s != currentSession || (s != nullptr && currentSessionAlive.expired()))
    {
        releaseMeterTaps (true);
        frameHolder.reset();
        currentSession = s;
        currentSessionAlive = s != nullptr ? std::weak_ptr<bool> (s->alive) : std::weak_ptr<bool>();
    }

    if (s == nullptr || ! s->hasEdit())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    const auto stateAsked = lastStateRequest.load();
    const bool stateWanted = stateAsked != 0 && now - stateAsked < 3000;

    if (eventStreams.load() > 0 || stateWanted)
        publishState (buildStateJson (*s));
    else if (! meterTaps.empty())
        releaseMeterTaps (false);

    updateProxy (*s);
    ensureMidiInput (*s);

    const auto frameAsked = lastFrameRequest.load();

    if (frameStreams.load() > 0 || (frameAsked != 0 && now - frameAsked < 3000))
    {
        idleTicks = 0;
        updateVideo (*s);
    }
    else if (frameHolder != nullptr)
    {
        if (++idleTicks > 125)
        {
            frameHolder.reset();
            std::lock_guard<std::mutex> l (stateMutex);
            latestFrame.reset();
        }
    }
}

//==============================================================================
juce::StringArray CompanionServer::orderAddresses (const juce::StringArray& ipv4, int port)
{
    juce::StringArray privateOnes, others;

    for (auto& a : ipv4)
    {
        if (a.startsWith ("127.") || a.startsWith ("169.254.") || a == "0.0.0.0")
            continue;

        const auto entry = "http://" + a + ":" + juce::String (port);
        bool isPrivate = a.startsWith ("192.168.") || a.startsWith ("10.");

        if (a.startsWith ("172."))
        {
            const auto second = a.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf (".", false, false);
            const int n = second.containsOnly ("0123456789") && second.isNotEmpty() ? second.getIntValue() : -1;
            isPrivate = n >= 16 && n <= 31;
        }

        (isPrivate ? privateOnes : others).addIfNotAlreadyThere (entry);
    }

    privateOnes.addArray (others);
    return privateOnes;
}

juce::StringArray CompanionServer::getUrl() const
{
    juce::StringArray ipv4;
    for (auto& a : juce::IPAddress::getAllAddresses (false))
        ipv4.add (a.toString());

    return orderAddresses (ipv4, port);
}

juce::StringArray CompanionServer::getOwnAddresses() const
{
    std::lock_guard<std::mutex> l (addressesLock);
    const auto now = juce::Time::getMillisecondCounter();

    // The machine's addresses change with its networks; a few seconds old is
    // new enough for telling the page's own address from another site's.
    if (ownAddresses.isEmpty() || now - ownAddressesTime > 5000)
    {
        ownAddresses.clear();
        for (auto& a : juce::IPAddress::getAllAddresses (false))
            ownAddresses.addIfNotAlreadyThere (a.toString());
        ownAddresses.addIfNotAlreadyThere ("127.0.0.1");
        // The names a phone may open it by on the local network.
        if (const auto name = juce::SystemStats::getComputerName().toLowerCase(); name.isNotEmpty())
        {
            ownAddresses.addIfNotAlreadyThere (name);
            ownAddresses.addIfNotAlreadyThere (name + ".local");
        }
        ownAddressesTime = now;
    }

    return ownAddresses;
}

juce::uint64 CompanionServer::textHash (const juce::String& text)
{
    juce::uint64 h = 0;
    for (auto c : text)
        h = h * 101u + (juce::uint64) (juce::uint32) c;
    return h;
}
