// The companion server with 20 phones at once: how many "/state" answers a
// second it gives (goal 5,000), and how many pictures a second each "/frame"
// client gets while a 25 fps film plays (goal: all 25 to every client); what
// one 640 x 360 JPEG costs with libjpeg-turbo and with JUCE's writer; and,
// while 500 slow connections from five other addresses are held, the longest
// wait between two states on the page's stream and the slowest "/state" poll
// (goal: both within 100 ms).

#include "bench/session/ItemBenchEngine.h"
#include "companion/CompanionServerParts.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionTransport.h"
#include "tests/companion/HttpClient.h"
#include "engine/model/Edit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
    // Each client is a thread with one request under way at a time, so at most 20 requests are in
    // flight.
    constexpr int clients = 20;
    constexpr double secondsPerRun = 3.0;

    // Draws its pictures instead of decoding a file, so the frame benchmark carries no video
    // decoder's cost.
    struct Film : CompanionVideo::FrameReader
    {
        double getFrameRate() const override    { return 25.0; }
        // 100000 frames at 25 fps last 4000 s, the duration that filmServices reports; the two
        // must agree.
        int getFrameCount() const override      { return 100000; }
        int getWidth() const override           { return 640; }
        int getHeight() const override          { return 360; }
        void setTarget (int, bool) override     {}
        void checkStalled() override            {}
        juce::Image frameAtOrBefore (int frame, int& found) override
        {
            found = frame;
            juce::Image image (juce::Image::RGB, 640, 360, false);
            juce::Graphics g (image);
            // The product wraps at 32 bits, which sets the colours of neighbouring frames far
            // apart, and the OR forces full opacity. Frame 1 gives 0xff3779b1 and frame 2 gives
            // 0xff6ef362.
            g.fillAll (juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) (frame * 2654435761u))));
            g.setColour (juce::Colours::white);
            g.drawText (juce::String (frame), image.getBounds(), juce::Justification::centred);
            return image;
        }
    };

    CompanionVideo filmServices()
    {
        CompanionVideo v;
        v.isAvailable = [] { return true; };
        // Neither the probe nor the reader looks at the file they are given, so any file passes as
        // a 640 x 360 film.
        v.probe = [] (const juce::File&)
        {
            CompanionVideo::MediaInfo info;
            info.ok = true;
            info.width = 640;
            info.height = 360;
            info.duration = 4000.0;
            return info;
        };
        v.makeFrameReader = [] (const juce::File&, const CompanionVideo::MediaInfo&, int, int) { return std::make_unique<Film>(); };
        return v;
    }

    struct Running
    {
        // Members are destroyed in reverse order: the server goes first, while the session its
        // callback reads still exists. Keep the session declared above it.
        std::unique_ptr<Session> session;
        std::unique_ptr<CompanionServer> server;
        int port = 0;
        juce::File film;

        explicit Running (CompanionVideo video)
        {
            session = std::make_unique<Session> (itembench::getEngine ({ "TolvaCompanionBench" }));
            for (int i = 0; i < 8; ++i)
                session->getInserts().addInsert();

            film = itembench::folder().getChildFile ("film.mov");
            // The content is only the word "film"; filmServices does not open it.
            film.replaceWithText ("film");
            session->applyEdit ({}, [this] (SessionModel& m) { m.video.file = film.getFullPathName(); m.video.fps = 25.0; });

            server = std::make_unique<CompanionServer> ([this] { return session.get(); }, std::move (video));
            // When a start fails, the next attempt asks for another port. The first success ends
            // the loop; after 20 failures the port stays 0.
            for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
            {
                const int p = companiontest::freePort();
                if (server->start (p))
                    port = p;
            }
        }
    };

    /** Runs the message loop for the time, calling `tick` every 40 ms. */
    void pump (double seconds, const std::function<void()>& tick = {})
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            // Short 5 ms slices let the loop notice the end time and a due tick soon after they
            // come.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            if (tick && juce::Time::getMillisecondCounterHiRes() >= next)
            {
                tick();
                // Steps from the planned time, not from now, so a late tick does not delay those
                // after it. A tick due at 40 ms that runs at 47 ms still leaves the next due at 80
                // ms, which keeps the average at 25 a second.
                next += 40.0;
            }
        }
    }

    void BM_StateRequestsWith20Clients (benchmark::State& state)
    {
        Running r ({});
        // Warm: the first answer waits for the first published state.
        companiontest::get (r.port, "/state");

        for (auto _ : state)
        {
            std::atomic<bool> go { true };
            std::atomic<juce::int64> answers { 0 }, failures { 0 };
            std::vector<std::thread> threads;

            for (int c = 0; c < clients; ++c)
                threads.emplace_back ([&]
                {
                    // Made once per thread and used for the whole loop; the next request goes out
                    // only after the last reply has been read.
                    companiontest::Connection connection (r.port);
                    while (go)
                    {
                        connection.sendGet ("/state");
                        const auto reply = connection.readReply();
                        // A reply that was cut short counts as a failure even with status 200.
                        if (reply.status == 200 && reply.whole)
                            ++answers;
                        else
                            ++failures;
                    }
                });

            pump (secondsPerRun);
            // A thread looks at the flag only between requests, so the join waits for the reply
            // each client is still reading.
            go = false;
            for (auto& t : threads)
                t.join();

            // The goal of 5,000 a second means 15,000 answers in the 3 s run.
            state.counters["requests_per_second"] = (double) answers.load() / secondsPerRun;
            state.counters["failures"] = (double) failures.load();
            state.counters["state_bytes"] = (double) r.server->getStateJson().getNumBytesAsUTF8();
        }
    }

    void BM_FramePicturesWith20Clients (benchmark::State& state)
    {
        Running r (filmServices());
        // 10 s is frame 250 at 25 fps, far from the film's end.
        r.session->getEdit().getTransport().setPosition (10.0);

        for (auto _ : state)
        {
            std::atomic<bool> go { true };
            // Sized once and not grown, since atomics cannot be moved. Each client adds to its own
            // slot, and this thread resets and reads them.
            std::vector<std::atomic<int>> pictures (clients);
            std::vector<std::thread> threads;

            for (int c = 0; c < clients; ++c)
                threads.emplace_back ([&, c]
                {
                    companiontest::Connection connection (r.port);
                    juce::int64 after = 0;
                    while (go)
                    {
                        connection.sendGet ("/frame?after=" + juce::String (after));
                        const auto reply = connection.readReply();
                        if (reply.status == 200 && reply.whole)
                        {
                            // The number of the picture just received goes into the next request,
                            // which so asks for a later one. After a failed reply it stays as it
                            // was and the same request is repeated.
                            after = reply.header ("X-Frame").getLargeIntValue();
                            ++pictures[(size_t) c];
                        }
                    }
                });

            // The film plays: the playhead moves one frame every 40 ms tick.
            auto& transport = r.session->getEdit().getTransport();
            // Half a second of play before the counts are zeroed keeps connecting and the first
            // pictures out of the result.
            pump (0.5, [&] { transport.setPosition (transport.getPosition() + 0.04); });
            for (auto& p : pictures)
                p = 0;
            pump (secondsPerRun, [&] { transport.setPosition (transport.getPosition() + 0.04); });
            go = false;
            for (auto& t : threads)
                t.join();

            int lowest = std::numeric_limits<int>::max(), total = 0;
            for (auto& p : pictures)
            {
                lowest = std::min (lowest, p.load());
                total += p.load();
            }
            // A client that gets every picture counts about 75 in 3 s, which gives 25 here.
            state.counters["pictures_per_second_slowest_client"] = lowest / secondsPerRun;
            state.counters["pictures_per_second_all_clients"] = total / secondsPerRun;
        }
    }

    void BM_PageUnderAFloodOf500SlowConnections (benchmark::State& state)
    {
        Running r ({});
        companiontest::get (r.port, "/state");
        // Ends after the Host line without the empty line that closes an HTTP header, so the
        // server has a request that is still incomplete.
        const auto head = "GET /state?key=" + r.server->getAccessKey() + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (r.port) + "\r\n";

        for (auto _ : state)
        {
            std::atomic<bool> go { true }, measuring { false };
            std::atomic<double> longestGap { 0.0 };
            std::atomic<int> events { 0 };
            std::thread stream ([&]
            {
                companiontest::Connection c (r.port);
                c.sendGet ("/events");
                juce::MemoryBlock seen;
                double last = 0.0;
                // The loop also ends when readUntil returns false; from then on no states or gaps
                // are counted.
                while (go && c.readUntil (seen, "\n\n", 3000))
                {
                    // A chunk without a data field is no state: it is not counted and does not
                    // restart the gap's clock.
                    if (! seen.toString().contains ("data: "))
                        continue;
                    seen.reset();
                    const auto now = juce::Time::getMillisecondCounterHiRes();
                    // Only this thread writes the value, so a separate load and store are enough.
                    // States at 1000, 1040 and 1130 ms give gaps of 40 and 90, and 90 is kept.
                    if (last > 0.0 && measuring)
                        longestGap = std::max (longestGap.load(), now - last);
                    last = now;
                    ++events;
                }
            });
            pump (0.5);

            // Half a request each, then nothing: the slow connections, made
            // on a thread of their own while the message loop turns.
            std::vector<std::unique_ptr<companiontest::Connection>> flood;
            std::atomic<bool> flooded { false };
            std::thread flooder ([&]
            {
                for (int i = 0; i < 500; ++i)
                {
                    // Five loopback addresses take turns, 100 connections each; i = 7 gives the
                    // one ending in 22.
                    const auto from = "127.0.0." + juce::String (20 + i % 5);
                    // The vector keeps each connection open until the iteration ends, so the flood
                    // lasts through all the measuring.
                    flood.push_back (std::make_unique<companiontest::Connection> (r.port, 2000, 0, from.toRawUTF8()));
                    flood.back()->send (head);
                }
                flooded = true;
            });
            while (! flooded)
                pump (0.05);
            // Only after this join may the message thread read the vector that the flooder filled.
            flooder.join();
            pump (0.5);
            // Gaps count from here on, so the burst of 500 connects is left out.
            measuring = true;

            std::vector<double> polls;
            std::atomic<int> failures { 0 };
            std::thread poller ([&]
            {
                while (go)
                {
                    // The clock starts before connecting, and each poll opens a new connection, so
                    // the time includes being accepted beside the flood.
                    const auto start = juce::Time::getMillisecondCounterHiRes();
                    companiontest::Connection c (r.port, 20000);
                    c.sendGet ("/state");
                    const auto reply = c.readReply (20000);
                    // Only whole answers enter the times; failed polls are counted apart and do
                    // not show in the slowest or the median.
                    if (reply.status == 200 && reply.whole)
                        polls.push_back (juce::Time::getMillisecondCounterHiRes() - start);
                    else
                        ++failures;
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
            });

            pump (secondsPerRun * 2);
            go = false;
            poller.join();
            // Read while the flood is still open, so the slow connections the server holds are in
            // the count.
            const auto held = (double) r.server->getConnectionCount();
            state.counters["server_threads_during_flood"] = held;
            stream.join();

            std::sort (polls.begin(), polls.end());
            state.counters["stream_longest_gap_ms"] = longestGap.load();
            state.counters["state_poll_slowest_ms"] = polls.empty() ? -1.0 : polls.back();
            // Needs the sorted list. With an even count it takes the upper of the middle two: 60
            // polls give index 30. With no good poll it reports -1.
            state.counters["state_poll_median_ms"] = polls.empty() ? -1.0 : polls[polls.size() / 2];
            state.counters["state_polls"] = (double) polls.size();
            state.counters["state_poll_failures"] = (double) failures.load();
            state.counters["stream_states"] = (double) events.load();
            state.counters["flood_connections"] = (double) flood.size();
        }
    }

    juce::Image benchPicture()
    {
        int found = 0;
        // Both JPEG benchmarks encode this same frame at quality 0.72, so their times compare
        // directly.
        return Film().frameAtOrBefore (1234, found);
    }

    void BM_JpegTurbo640x360 (benchmark::State& state)
    {
        const auto picture = benchPicture();
        for (auto _ : state)
            benchmark::DoNotOptimize (CompanionServer::Encoder::encodeJpeg (picture, 0.72f));
    }

    void BM_JpegJuce640x360 (benchmark::State& state)
    {
        const auto picture = benchPicture();
        juce::JPEGImageFormat format;
        format.setQuality (0.72f);
        for (auto _ : state)
        {
            // A new stream for every picture, so its memory growth is part of the time.
            juce::MemoryOutputStream out;
            format.writeImageToStream (picture, out);
            benchmark::DoNotOptimize (out.getDataSize());
        }
    }

    // The body sets its own length and the work is on other threads, so one iteration in
    // wall-clock time is what counts.
    BENCHMARK (BM_StateRequestsWith20Clients)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
    BENCHMARK (BM_FramePicturesWith20Clients)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
    BENCHMARK (BM_PageUnderAFloodOf500SlowConnections)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
    BENCHMARK (BM_JpegTurbo640x360)->Unit (benchmark::kMicrosecond);
    BENCHMARK (BM_JpegJuce640x360)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    // Lives until main returns, so JUCE and its message loop are up before the first session and
    // still there when the engine is released.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    itembench::releaseEngine();
    return 0;
}
