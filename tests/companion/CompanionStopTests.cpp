#include "tests/companion/CompanionFixture.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

using namespace companiontest;

// stop() while connection threads are busy anywhere: it must end every one of
// them, wait for each (however long it takes), kill none, and leave no thread
// of the server behind.

namespace
{
    /** The names of this process's threads (as the system keeps them: cut at 15 characters). */
    juce::StringArray threadNames()
    {
        juce::StringArray names;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());

        return names;
    }

    /** The server's threads alive in this process: its listener, connections,
        picture encoder and proxy maker ("Companion ..."). Other threads
        (JUCE's timer, the test's own, whatever the machine's libraries start
        on their own) come and go as they will and are not the server's to end. */
    int serverThreadsAlive()
    {
        int count = 0;

        for (const auto& name : threadNames())
            count += name.startsWith ("Companion ") ? 1 : 0;

        return count;
    }

    bool threadAlive (long tid)
    {
        return juce::File ("/proc/self/task/" + juce::String ((juce::int64) tid)).isDirectory();
    }

    /** What a connection thread held inside the log sink saw. */
    struct Hold
    {
        std::mutex lock;
        std::condition_variable changed;
        bool inside = false, released = false, stopEntered = false, stopReturned = false;
        bool askedToEnd = false;
        int connectionsSeen = -1;
        long tid = 0;
    };
}

TEST_F (CompanionFixture, StoppingEndsEveryConnectionWhereverItWaitsAndLeavesNoThread)
{
    // Rounds of the places a connection thread spends its time: an event
    // stream and a frame stream waiting for a change, a frame request
    // waiting for a picture, a head half sent, an idle keep-alive, an answer
    // the peer does not read, and a connection draining after its answer.


    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        startServer();

        Connection events (port), video (port), frame (port), halfHead (port), idle (port), draining (port);
        Connection notReading (port, 5000, 4096);
        ASSERT_TRUE (events.sendGet ("/events"));
        ASSERT_EQ (events.readReply().status, 200);
        ASSERT_TRUE (video.sendGet ("/video"));
        ASSERT_TRUE (frame.sendGet ("/frame?after=0"));
        ASSERT_TRUE (halfHead.send ("GET /manifest.json HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n"));
        ASSERT_TRUE (idle.sendGet ("/cmd?do=stop"));
        ASSERT_EQ (idle.readReply().status, 200);
        ASSERT_TRUE (notReading.sendGet ("/"));
        ASSERT_TRUE (draining.sendGet ("/sw.js"));
        ASSERT_EQ (draining.readReply().status, 200);

        // (A half head or a drain may already have ended on a slow machine.)
        ASSERT_TRUE (runUntil ([this] { return server->getEventStreamCount() == 1 && server->getConnectionCount() >= 5; }))
            << server->getConnectionCount();
        ASSERT_GE (serverThreadsAlive(), 6) << threadNames().joinIntoString (", ");

        server->stop();

        EXPECT_EQ (server->getConnectionCount(), 0);
        EXPECT_FALSE (server->isRunning());
        // A thread that was waited for is gone from the system a moment after
        // it ended; one that was let go while it ran stays.
        EXPECT_TRUE (runUntil ([&] { return serverThreadsAlive() == 0; }, 20000)) << threadNames().joinIntoString (", ");

        for (auto* c : { &events, &video, &frame, &halfHead, &idle, &draining })
            EXPECT_TRUE (c->closedByPeer (10000));

        server.reset();
    }
}

TEST_F (CompanionFixture, AConnectionHeldInsideARequestIsWaitedForAndNeverKilled)
{
    // The log sink holds the connection thread of one request. Once asked to
    // end it asks the server for its connections (the lock stop() must not
    // hold while it waits) and then stays until a releaser lets it go, well
    // after the time a stop would once give a thread before killing it.
    auto hold = std::make_shared<Hold>();
    CompanionServer* serverSeen = nullptr;

    CompanionServer::setLogSink ([hold, &serverSeen] (const juce::String& line)
    {
        if (! line.contains ("hold-here"))
            return;

        // A killed thread would unwind through this wait; kept from that,
        // what shows the fault is a stop() that returns while it is in here.
        int cancelState = 0;
        ::pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &cancelState);

        std::unique_lock<std::mutex> l (hold->lock);
        hold->inside = true;
        hold->tid = (long) ::syscall (SYS_gettid);
        hold->changed.notify_all();

        while (! juce::Thread::currentThreadShouldExit() && ! hold->stopReturned)
            hold->changed.wait_for (l, std::chrono::milliseconds (20));
        hold->askedToEnd = juce::Thread::currentThreadShouldExit();

        l.unlock();
        const int seen = serverSeen->getConnectionCount();
        l.lock();
        hold->connectionsSeen = seen;

        hold->changed.wait (l, [&] { return hold->released || hold->stopReturned; });

        if (! hold->released)
        {
            // Let go by the server while still in here: it stays parked
            // rather than go on in a connection that has been freed.
            hold->changed.wait (l, [] { return false; });
        }

        hold->inside = false;
        hold->changed.notify_all();
        l.unlock();
        ::pthread_setcancelstate (cancelState, nullptr);
    });

    startServer();
    serverSeen = server.get();
    Connection held (port), events (port);
    ASSERT_TRUE (events.sendGet ("/events"));
    ASSERT_EQ (events.readReply().status, 200);
    ASSERT_TRUE (held.sendGet ("/cmd?do=log&msg=hold-here"));
    {
        std::unique_lock<std::mutex> l (hold->lock);
        ASSERT_TRUE (hold->changed.wait_for (l, std::chrono::seconds (60), [&] { return hold->inside; }));
    }

    // Lets the thread go 4.5 s after stop() began.
    std::thread releaser ([hold]
    {
        std::unique_lock<std::mutex> l (hold->lock);
        hold->changed.wait (l, [&] { return hold->stopEntered; });
        hold->changed.wait_for (l, std::chrono::milliseconds (4500), [&] { return hold->stopReturned; });
        hold->released = true;
        hold->changed.notify_all();
    });

    {
        std::lock_guard<std::mutex> l (hold->lock);
        hold->stopEntered = true;
        hold->changed.notify_all();
    }
    server->stop();

    bool insideAfterStop = false;
    {
        std::lock_guard<std::mutex> l (hold->lock);
        insideAfterStop = hold->inside;
        hold->stopReturned = true;
        hold->changed.notify_all();
    }
    releaser.join();

    EXPECT_FALSE (insideAfterStop) << "stop() returned while a connection thread was still running";
    {
        std::lock_guard<std::mutex> l (hold->lock);
        EXPECT_TRUE (hold->askedToEnd);
        EXPECT_EQ (hold->connectionsSeen, 0) << "the held thread asked for the connections while stop() waited";
    }
    EXPECT_EQ (server->getConnectionCount(), 0);
    EXPECT_TRUE (runUntil ([&] { return ! threadAlive (hold->tid); }, 20000)) << "the held thread is still there";
    EXPECT_TRUE (events.closedByPeer (10000));
    EXPECT_TRUE (held.closedByPeer (10000));
}
