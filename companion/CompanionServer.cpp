#include "companion/CompanionServerParts.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiControl.h"
#include "settings/Settings.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>

namespace
{
    CompanionServer* currentInstance = nullptr;
    int constructionCounter = 0;

    std::mutex hooksLock;
    std::function<void (const juce::String&)> logSink;

    // The passes of the servers of this process by port, for the self-check's helpers.
    std::mutex keysLock;
    std::map<int, juce::String> keysByPort;

    /** 26 characters of 5 random bits each from the system's generator, in
        an alphabet without the look-alikes (l, o, 0, 1) for whoever types it. */
    juce::String makeAccessKey()
    {
        static constexpr const char* alphabet = "abcdefghijkmnpqrstuvwxyz23456789";
        unsigned char bytes[26] {};
        size_t got = 0;

        while (got < sizeof (bytes))
        {
            const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);
            if (n > 0)
                got += (size_t) n;
            else if (errno != EINTR)
                break;
        }

        // Without the system's generator there is no pass to trust: the
        // routes then refuse everyone rather than take a guessable one.
        if (got < sizeof (bytes))
            return {};

        juce::String key;
        for (auto b : bytes)
            key += alphabet[b & 31];
        return key;
    }
}

juce::String CompanionServer::keyForPort (int p)
{
    std::lock_guard<std::mutex> l (keysLock);
    auto found = keysByPort.find (p);
    return found != keysByPort.end() ? found->second : juce::String();
}

juce::String CompanionServer::getAccessKey() const
{
    return running ? accessKey : juce::String();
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

void CompanionServer::logPageReport (const juce::String& peer, const juce::String& message)
{
    const int left = pageReportsLeft.fetch_sub (1);
    if (left <= 0)
        return;

    // One line each, whatever the page sent: no control character may start
    // a line of its own in the log.
    juce::String line;
    for (auto c : message.substring (0, maxPageReportLength))
        line += juce::String::charToString (c < 0x20 || c == 0x7f ? juce::juce_wchar (' ') : c);

    log ("COMPANION page at " + peer + " didn't start: " + line);
    if (left == 1)
        log ("COMPANION further reports of pages are not logged until the companion starts again");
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
                s->getMidiControl().addMidiControlChannel (1, 1);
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

    accessKey = makeAccessKey();
    pageReportsLeft = pageReportsPerStart;

    // Commands that come before the first tick are checked against the project as it is now.
    {
        auto* s = sessionGetter();
        auto limits = s != nullptr && s->hasEdit() ? limitsOf (*s) : CommandLimits();
        std::lock_guard<std::mutex> l (stateMutex);
        publishedLimits = std::move (limits);
    }
    {
        std::lock_guard<std::mutex> l (keysLock);
        keysByPort[port] = accessKey;
    }

    // A test of the whole program finds the pass here, as a user reads it
    // off the settings page (the file is the user's own, like the settings).
    if (const auto keyFile = juce::SystemStats::getEnvironmentVariable ("TOLVA_COMPANION_KEY_FILE", {}); keyFile.isNotEmpty()
        && juce::File::isAbsolutePath (keyFile))
        if (! juce::File (keyFile).replaceWithText (accessKey))
            log ("COMPANION could not write its pass to " + keyFile);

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

    // No thread is left that reads the pass.
    if (accessKey.isNotEmpty())
    {
        std::lock_guard<std::mutex> l (keysLock);
        if (auto found = keysByPort.find (port); found != keysByPort.end() && found->second == accessKey)
            keysByPort.erase (found);
    }
    accessKey = {};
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

CompanionServer::CommandLimits CompanionServer::getPublishedLimits() const
{
    std::lock_guard<std::mutex> l (stateMutex);
    return publishedLimits;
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

        const auto peer = accepted->getHostName();
        const juce::ScopedLock sl (connectionsLock);
        reapConnections();

        if (connections.size() < maxConnections && threadsOf (peer) < maxConnectionsPerPeer)
        {
            startConnection (std::move (accepted), peer);
        }
        else if ((int) pending.size() < maxPending)
        {
            int waiting = 0;
            for (auto& p : pending)
                waiting += p.peer == peer ? 1 : 0;

            if (waiting < maxPendingPerPeer)
            {
                pending.push_back ({ std::move (accepted), juce::Time::getMillisecondCounter(), peer });
                if (connections.size() >= maxConnections)
                    makeRoomFor (peer);
            }
            // else: closed at once, without a byte
        }

        updateCrowding();
    }
}

void CompanionServer::startConnection (std::unique_ptr<juce::StreamingSocket> socket, const juce::String& peer)
{
    auto* c = connections.add (new Connection (*this, std::move (socket)));
    c->peerAddress = peer;
    c->startThread();
}

int CompanionServer::threadsOf (const juce::String& peer) const
{
    int n = 0;
    for (auto* c : connections)
        n += c->peerAddress == peer ? 1 : 0;
    return n;
}

void CompanionServer::makeRoomFor (const juce::String& peer)
{
    // Every thread is taken: the address that holds the most of them gives
    // one up, the first of its connections that is only waiting for a
    // request (an idle keep-alive, a head that trickles in). A stream or an
    // answer on its way is never cut. The freed thread goes to the address
    // holding the fewest (reapConnections), so a phone that comes while
    // another address floods the server is served at once.
    std::map<juce::String, int> held;
    for (auto* c : connections)
        if (! c->threadShouldExit())
            ++held[c->peerAddress];

    juce::String most;
    int mostHeld = held[peer] + 1;
    for (auto& [address, n] : held)
        if (n > mostHeld)
        {
            most = address;
            mostHeld = n;
        }

    if (most.isEmpty())
        return;

    for (auto* c : connections)
        if (c->peerAddress == most && c->readingHead.load() && ! c->threadShouldExit())
        {
            c->askToEnd();
            return;
        }
}

void CompanionServer::updateCrowding()
{
    const bool full = connections.size() >= maxConnections && ! pending.empty();
    crowded = full;

    juce::StringArray waitingPeers;
    for (auto& p : pending)
        waitingPeers.addIfNotAlreadyThere (p.peer);

    for (auto* c : connections)
        c->shouldYield = full || waitingPeers.contains (c->peerAddress);
}

void CompanionServer::reapConnections()
{
    for (int i = connections.size(); --i >= 0;)
        if (! connections.getUnchecked (i)->isThreadRunning())
            connections.remove (i);

    if (connections.isEmpty())
        connections.minimiseStorageOverheads();

    // One that waited too long is closed (its client has most likely given up).
    const auto now = juce::Time::getMillisecondCounter();
    pending.erase (std::remove_if (pending.begin(), pending.end(),
                                   [now] (const PendingSocket& p) { return now - p.since > (juce::uint32) pendingWaitMs; }),
                   pending.end());

    // Freed threads go to the address that holds the fewest (the oldest
    // socket of it first), within each address's share: a phone that comes
    // while another address floods the server is next, not behind the flood.
    if (! pending.empty() && connections.size() < maxConnections)
    {
        std::map<juce::String, int> held;
        for (auto* c : connections)
            ++held[c->peerAddress];

        while (connections.size() < maxConnections)
        {
            auto best = pending.end();
            int fewest = maxConnectionsPerPeer;

            for (auto p = pending.begin(); p != pending.end(); ++p)
                if (const int n = held[p->peer]; n < fewest)
                {
                    fewest = n;
                    best = p;
                }

            if (best == pending.end())
                break;

            ++held[best->peer];
            startConnection (std::move (best->socket), best->peer);
            pending.erase (best);
        }
    }

    updateCrowding();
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

    {
        // Commands are checked on their connection against these, before
        // they are posted (and again when they run).
        auto limits = s != nullptr && s->hasEdit() ? limitsOf (*s) : CommandLimits();
        std::lock_guard<std::mutex> l (stateMutex);
        publishedLimits = std::move (limits);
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
    const auto key = getAccessKey();
    if (key.isEmpty())
        return {};

    juce::StringArray ipv4;
    for (auto& a : juce::IPAddress::getAllAddresses (false))
        ipv4.add (a.toString());

    auto urls = orderAddresses (ipv4, port);
    for (auto& u : urls)
        u << "/?key=" << key;
    return urls;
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
