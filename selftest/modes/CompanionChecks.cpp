/*
 * Talks to the companion server over real HTTP connections and judges it both by its replies and
 * by what the session's transport does in answer. companionTest picks a port first and keeps it in
 * testPort, which the request helpers read, so no request may go out before that. Each path gets
 * the server's key from keyed, and work that would hold up the message thread runs on detached
 * threads that share their result through a shared_ptr and an atomic flag. The film checks run
 * only with a test video and FFmpeg present, and they stop and restart the server before the
 * closing checks. companionServe uses the same server without checking anything and leaves it
 * running for a phone.
 */
#include "selftest/modes/CompanionChecks.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestHttp.h"
#include "selftest/SelfTestOptions.h"
#include "selftest/SelfTestWaiting.h"

#include "companion/CompanionServer.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/model/TransportControl.h"
#include "session/Session.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVideoLane.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "platform/ffmpeg/MediaProbe.h"

#include <atomic>
#include <memory>
#include <thread>

namespace SelfTest
{
namespace
{
// The check's own port, unless another program holds it when the check
// starts (another test run on this machine): then the one it was given.
constexpr int preferredTestPort = 47931;
// Set once by companionTest before any thread is started. readFrameResponse takes its key and Host
// line from here as well, so the socket handed to it has to be connected to this same port.
int testPort = preferredTestPort;

// A request on a thread of its own; the caller spins the message loop until
// it is done (or its time is up) and reads the reply. Owned jointly, so a
// reply that comes late writes into a living buffer.
struct Background
{
    // Stored last by the worker: once it reads true, reply and flag are fully written and the
    // worker no longer touches them. Reading them earlier would race with the thread.
    std::atomic<bool> done { false };
    juce::String reply;
    bool flag = false;

    static std::shared_ptr<Background> start (std::function<void (Background&)> work)
    {
        auto b = std::make_shared<Background>();
        std::thread ([b, work] { work (*b); b->done.store (true); }).detach();
        return b;
    }

    bool wait (int timeoutMs) { return spinUntil ([this] { return done.load(); }, timeoutMs); }
};

juce::String textOf (const juce::MemoryBlock& bytes)
{
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

// The path with this start's pass, as the page sends it.
juce::String keyed (int port, const juce::String& path)
{
    // "/frame?after=3" already has a query and gets "&key=...", while "/events" gets "?key=...".
    return path + (path.containsChar ('?') ? "&" : "?") + "key=" + CompanionServer::keyForPort (port);
}

// (path, most bytes, time-out) on a background thread; the reply as text.
juce::String request (const juce::String& path, int maxBytes, int timeoutMs)
{
    return fetch (testPort, keyed (testPort, path), maxBytes, timeoutMs);
}

// Checks the condition every 20 ms with the message loop running, for at most that long.
void conditionWait (const std::function<bool()>& condition, int ms)
{
    // The outcome of the wait is dropped, so a caller that needs it looks at the condition again
    // afterwards; a time-out then shows up as a failed check.
    spinUntil (condition, ms);
}

// Reads the number that follows the first match of the name, ignoring case, and stops at the first
// character that is no digit: "X-Frame: 42" and a line end give 42. A missing name gives 0, the
// same as a real 0.
juce::int64 numberAfter (const juce::String& text, const juce::String& name)
{
    const int at = text.indexOfIgnoreCase (name);
    return at < 0 ? 0 : text.substring (at + name.length()).getLargeIntValue();
}

// The raw GET with a Range header for the first 1024 bytes: everything the
// server sends while more arrives within 2000 ms, as bytes.
juce::MemoryBlock rangeRequest (int port, const juce::String& path)
{
    juce::MemoryBlock received;
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 2000))
        return received;
    const auto head = "GET " + keyed (port, path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\nRange: bytes=0-1023\r\n\r\n";
    socket.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
    char piece[4096];
    // Content-Length is not looked at here: reading goes on until the server closes or is silent
    // for 2000 ms. Bytes sent beyond the asked range therefore end up in the buffer too, where
    // rangeAnswerIsRight notices them by the size.
    while (socket.waitUntilReady (true, 2000) == 1)
    {
        const int n = socket.read (piece, (int) sizeof (piece), false);
        if (n <= 0)
            break;
        received.append (piece, (size_t) n);
    }
    return received;
}

// Finds the blank line that ends the headers at h, so the body starts at h + 4. The range 0-1023
// includes both ends, which makes exactly 1024 body bytes.
bool rangeAnswerIsRight (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();
    int h = -1;
    for (int i = 0; i + 3 < size && h < 0; ++i)
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            h = i;
    if (h <= 0)
        return false;
    const auto head = juce::String::fromUTF8 (data, h);
    const auto* body = data + h + 4;
    // The order matters: the size is compared before the body is read, so a short reply never
    // leads to a read past its end. An MP4 opens with a four-byte box size and then the box type,
    // hence "ftyp" at body + 4.
    return head.startsWith ("HTTP/1.1 206") && head.contains ("Content-Range: bytes 0-1023/") && size == h + 4 + 1024
        && juce::String::fromUTF8 (body + 4, 4) == "ftyp";
}

// Blocks the message thread for a while now and then, so that the web app's
// behaviour with a stalled workstation can be watched. Lives until the end.
struct Hiccup : juce::Timer
{
    juce::Random random;
    void timerCallback() override
    {
        // Sleeps 200 to 699 ms on the message thread, then sets a new interval of 2000 to 2999 ms,
        // so that the stalls don't fall into a fixed rhythm.
        juce::Thread::sleep (200 + random.nextInt (500));
        startTimer (2000 + random.nextInt (1000));
    }
};

void chooseJackWhenAsked (engine::Engine& engine, const juce::String& commandLine)
{
    if (hasOption (commandLine, "--jack"))
        engine.getDeviceManager().setDeviceType ("JACK");
}
} // namespace

//==============================================================================
int startOnTestPort (CompanionServer& server, int preferred)
{
    if (server.start (preferred))
        return preferred;

    // A port the system has free at this moment; another program may take it
    // before the server does, so a few are tried.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        int port = 0;
        {
            // Port 0 lets the system choose. The probe sits in a block of its own so that its
            // socket is closed before the server tries the port; still open, it would hold the
            // very port it found.
            juce::StreamingSocket probe;
            if (probe.createListener (0, "127.0.0.1"))
                port = probe.getBoundPort();
        }
        if (port > 0 && server.start (port))
        {
            printLine ("companion test port " + juce::String (preferred) + " is taken: using " + juce::String (port));
            return port;
        }
    }
    // 0 stands for "no port" and is what the callers test for.
    return 0;
}

// Collects pieces until the headers and the whole body they announce are there, so the next
// request on the same connection starts with an empty line of bytes. A piece may end anywhere,
// even inside the blank line, which is why the search starts over on the whole buffer each time.
bool readFrameResponse (juce::StreamingSocket& socket, juce::int64& lastGood, std::vector<FrameRecord>& records, int delayMs)
{
    // The pause comes before the clock is started, so the record's ms holds the server's answer
    // time alone.
    if (delayMs > 0)
        juce::Thread::sleep (delayMs);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto head = "GET " + keyed (testPort, "/frame?after=" + juce::String (lastGood)) + " HTTP/1.1\r\nHost: 127.0.0.1:"
                      + juce::String (testPort) + "\r\n\r\n";
    if (socket.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8()) <= 0)
        return false;

    juce::MemoryBlock received;
    char piece[8192];
    for (;;)
    {
        // The 4000 ms count anew for each piece; they don't limit the whole answer.
        if (socket.waitUntilReady (true, 4000) != 1)
            return false;
        const int n = socket.read (piece, (int) sizeof (piece), false);
        if (n <= 0)
            return false;
        received.append (piece, (size_t) n);

        const auto* data = static_cast<const char*> (received.getData());
        const auto size = (juce::int64) received.getSize();
        juce::int64 h = -1;
        for (juce::int64 i = 0; i + 3 < size && h < 0; ++i)
            if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
                h = i;
        if (h < 0)
            continue;

        const auto headers = juce::String::fromUTF8 (data, (int) h);
        // An answer without a Content-Length counts as length 0 and is complete as soon as its
        // headers are, as with a 204.
        const auto length = numberAfter (headers, "Content-Length: ");
        if (size < h + 4 + length)
            continue;

        FrameRecord record;
        // From "HTTP/1.1 200 OK" the text after the first space is "200 OK", which reads as 200.
        record.status = headers.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        record.length = length;
        record.frame = numberAfter (headers, "X-Frame: ");
        // A JPEG starts with the bytes ff d8. The length is tested first, so that an empty body
        // isn't read.
        record.jpeg = length > 2 && (unsigned char) data[h + 4] == 0xff && (unsigned char) data[h + 5] == 0xd8;
        record.ms = juce::Time::getMillisecondCounterHiRes() - started;
        records.push_back (record);
        // Any other status leaves lastGood alone, and the next request asks again for what follows
        // the same frame.
        if (record.status == 200)
            lastGood = record.frame;
        return true;
    }
}

// Learns the newest number by asking after 0, then asks for what comes after that one. If the
// newest is 14, the last request is "after=14" and has to bring a 204. This only holds while the
// picture stands still, so the transport must be stopped before the call.
bool fetchFrame (int port, juce::int64 lastSeen)
{
    juce::Thread::sleep (600);
    httpGet (port, keyed (port, "/frame?after=" + juce::String (lastSeen + 1000000)), 2000, 3000);
    // The reply is mostly JPEG data turned into text; only the header in front of it is used.
    const auto newest = numberAfter (textOf (httpGet (port, keyed (port, "/frame?after=0"), 400000, 3000)), "X-Frame: ");
    return textOf (httpGet (port, keyed (port, "/frame?after=" + juce::String (newest)), 2000, 3000)).startsWith ("HTTP/1.1 204");
}

//==============================================================================
bool companionTest (engine::Engine& engine, Session* session, const juce::String& commandLine)
{
    auto* server = CompanionServer::getInstance();
    if (session == nullptr || server == nullptr)
    {
        printLine ("COMPANION FAIL: no session");
        return false;
    }

    chooseJackWhenAsked (engine, commandLine);
    auto& transport = session->getEdit().getTransport();
    const auto position = [&transport] { return transport.getPosition(); };

    const juce::File video (juce::SystemStats::getEnvironmentVariable ("TOLVA_TEST_VIDEO", {}));
    const bool hasVideo = video.getFullPathName().isNotEmpty() && video.existsAsFile();
    if (hasVideo)
    {
        auto link = session->getModel().video;
        link.file = video.getFullPathName();
        // The later checks count on this rate: the one-frame step and the "fps" in the published
        // state.
        link.fps = 25.0;
        session->getVideoLane().setVideoLink (link);
    }

    // report counts the failed checks here; the test goes on after a failure, so that one run
    // shows them all.
    int failures = 0;
    testPort = startOnTestPort (*server, preferredTestPort);
    report (failures, testPort != 0, "listening on port " + juce::String (testPort));

    const auto page = request ("/", 1048576, 1500);
    report (failures, page.startsWith ("HTTP/1.1 200") && page.contains ("Tolva Companion"),
            "the page (" + juce::String (page.length()) + " bytes)");

    const auto events = request ("/events", 6000, 1500);
    report (failures, events.contains ("data: {") && events.contains ("\"tc\"") && events.contains ("\"mixer\""),
            "live state: timecode, Mixer");

    // The reply to a command isn't looked at. What counts is that the transport follows, which
    // needs the message loop to run, hence the wait before each check.
    request ("/cmd?do=seek&t=10", 200, 500);
    conditionWait ([&] { return std::abs (position() - 10.0) <= 0.01; }, 1500);
    report (failures, std::abs (position() - 10.0) <= 0.01, "seek to 10 s: " + juce::String (position(), 3));

    request ("/cmd?do=frame&n=1", 200, 500);
    // At 25 frames a second a frame is 0.04 s and a quarter of one 0.01 s, so a step from 10.0
    // lands on 10.05. The wait ends only above 10.02, which the seek's own tolerance of 0.01 can't
    // reach.
    conditionWait ([&] { return position() > 10.02; }, 1500);
    report (failures, std::abs (position() - 10.05) <= 0.005, "one frame on (a quarter frame in): " + juce::String (position(), 3));

    request ("/cmd?do=play", 200, 500);
    conditionWait ([&] { return transport.isPlaying(); }, 2000);
    report (failures, transport.isPlaying(), "Play");

    const auto playingState = request ("/events", 4000, 800);
    report (failures, playingState.contains ("\"playing\": true"), "...the phone sees it playing");
    // Lets the playhead get well past the start at 10.05. Otherwise the check after the stop,
    // above 10.1, couldn't tell a pause from a return to the start.
    conditionWait ([&] { return position() > 10.3; }, 4000);

    request ("/cmd?do=play", 200, 500);
    conditionWait ([&] { return ! transport.isPlaying(); }, 2000);
    report (failures, ! transport.isPlaying(), "Play again: stops");
    report (failures, position() > 10.1, "...where it is (pauses, doesn't go back): " + juce::String (position(), 3));

    request ("/cmd?do=record", 200, 500);
    conditionWait ([&] { return transport.isRecording(); }, 2000);
    report (failures, transport.isRecording(), "Record");
    request ("/cmd?do=record", 200, 500);
    conditionWait ([&] { return ! transport.isRecording(); }, 2000);
    report (failures, ! transport.isRecording(), "...again: stops recording");

    if (hasVideo && FFmpeg::isAvailable())
    {
        const auto stream = fetch (testPort, keyed (testPort, "/video"), 400000, 6000);
        report (failures, stream.contains ("multipart/x-mixed-replace") && stream.contains ("Content-Type: image/jpeg"),
                "the picture: JPEG frames");

        // Six frames on one connection, the last three asked for slowly while the film plays.
        struct Frames
        {
            std::atomic<bool> done { false };
            std::vector<FrameRecord> records;
        };
        // Shared with the thread, which may still be running when the wait below gives up.
        auto frames = std::make_shared<Frames>();
        std::thread ([frames]
        {
            juce::StreamingSocket socket;
            juce::int64 lastGood = 0;
            if (socket.connect ("127.0.0.1", testPort, 2000))
                for (int i = 0; i < 6; ++i)
                    if (! readFrameResponse (socket, lastGood, frames->records, i < 3 ? 0 : 400))
                        break;
            frames->done.store (true);
        }).detach();
        // The playhead is set in beats, so the film's second 1.0 goes through the tempo first.
        session->getTransport().setPlayheadBeats (session->getTempo().timeToBeats (1.0));
        transport.play (false);
        spinUntil ([&] { return frames->done.load(); }, 15000);
        transport.stop (false, false);

        // Read only once the thread is done with them.
        static const std::vector<FrameRecord> none;
        const auto& records = frames->done.load() ? frames->records : none;
        // Without records the loop below proves nothing, so each flag starts false when the list
        // is empty.
        bool allJpeg = records.size() == 6, newer = ! records.empty(), quick = records.size() == 6;
        for (size_t i = 0; i < records.size(); ++i)
        {
            allJpeg = allJpeg && records[i].status == 200 && records[i].jpeg;
            newer = newer && (i == 0 || records[i].frame > records[i - 1].frame);
            // Only the three slow requests are timed. During each 400 ms pause a film at 25 frames
            // a second moves on by ten frames; an answer within 150 ms shows that the reader isn't
            // made to wait for them.
            quick = quick && (i < 3 || records[i].ms < 150.0);
        }
        report (failures, allJpeg, "/frame: " + juce::String ((int) records.size()) + " JPEGs on one connection");
        report (failures, newer, "...each one newer than the last");
        report (failures, quick, "...a slow reader gets the newest straight away (no queue)");

        const auto last = records.empty() ? (juce::int64) 0 : records.back().frame;
        // The number is captured by value, since the thread may outlast this block.
        auto nothingNewer = Background::start ([last] (Background& b) { b.flag = fetchFrame (testPort, last); });
        conditionWait ([&] { return nothingNewer->done.load(); }, 9000);
        report (failures, nothingNewer->done.load() && nothingNewer->flag, "/frame stopped, nothing newer: 204 (ask again)");

        // The proxy is made while a phone watches: an event stream stays open.
        auto eventsOpen = std::make_shared<std::atomic<bool>> (true);
        // The limits, 1 GiB and 60 s, are wide enough to keep the stream open through the proxy
        // checks. eventsOpen turns false once the request has returned.
        std::thread ([eventsOpen] { httpGet (testPort, keyed (testPort, "/events"), 1073741824, 60000); eventsOpen->store (false); }).detach();
        const auto proxyPath = [server]
        {
            auto state = juce::JSON::parse (server->getStateJson());
            return state.getProperty ("proxy", {}).toString();
        };
        spinUntil ([&] { return proxyPath().isNotEmpty(); }, 60000);
        const auto proxy = proxyPath();
        report (failures, proxy.startsWith ("/picture?k="), "smooth picture made: " + proxy);

        const auto state = juce::JSON::parse (server->getStateJson());
        const auto pmap = state.getProperty ("pmap", {});
        // The fallback values are ones that fail the comparison: a missing "pull" reads as -1 and
        // a missing length as 0.
        report (failures, pmap.isObject() && (int) pmap.getProperty ("pull", -1) == 1 && (double) pmap.getProperty ("fps", 0) == 25.0
                              && state.hasProperty ("ms") && (double) state.getProperty ("videoDuration", 0.0) > 0.0,
                "...the clock, how session time maps onto it, the film's length");

        struct Range
        {
            std::atomic<bool> done { false };
            juce::MemoryBlock bytes;
        };
        auto range = std::make_shared<Range>();
        std::thread ([range, proxy] { range->bytes = rangeRequest (testPort, proxy); range->done.store (true); }).detach();
        conditionWait ([&] { return range->done.load(); }, 6000);
        report (failures, range->done.load() && rangeAnswerIsRight (range->bytes), "...served in byte ranges (206, an MP4)");

        // Stopping ends the open event stream, and its thread gets up to 3 s to finish. The server
        // then starts again on the same port, because the 404 check below still needs it.
        server->stop();
        conditionWait ([&] { return ! eventsOpen->load(); }, 3000);
        server->start (testPort);
    }

    const auto unknown = request ("/nothing", 500, 500);
    report (failures, unknown.startsWith ("HTTP/1.1 404"), "an unknown address: 404");

    server->stop();
    report (failures, ! server->isRunning(), "stopped");

    printLine (verdictLine ("COMPANION", failures == 0));
    return failures == 0;
}

//==============================================================================
void companionServe (engine::Engine& engine, Session* session, const juce::String& commandLine)
{
    auto* server = CompanionServer::getInstance();
    if (session == nullptr || server == nullptr)
        return;

    chooseJackWhenAsked (engine, commandLine);

    const auto token = tokenAfter (commandLine, "--companion-serve");
    // With "--companion-serve --jack" the next token is another option, not a film, so it is
    // passed over. A relative name is looked up from the working directory.
    const auto film = token.isEmpty() || token.startsWith ("--") ? juce::File()
                                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (token);
    if (film.existsAsFile())
    {
        // Unlike in companionTest, the rate and the length come from the film itself.
        const auto info = FFmpeg::probe (film);
        auto link = session->getModel().video;
        link.file = film.getFullPathName();
        link.fps = info.fps;
        link.duration = info.duration;
        link.startTimecode = 3600.0;
        session->getVideoLane().setVideoLink (link);
    }

    session->getMarkers().addMarker (4.0, "Scene 12");
    session->getMarkers().addRegion (12.0, 20.0, "Reel 2");

    const int port = juce::SystemStats::getEnvironmentVariable ("TOLVA_COMPANION_PORT", "47830").getIntValue();
    const bool started = server->start (port);
    // The key is printed only after a successful start; otherwise the server's error takes the
    // place of the addresses.
    printLine ("companion: " + (started ? "serving " + server->getUrl().joinIntoString (" ") : server->getLastError()) + " (port "
               + juce::String (port) + (started ? ", key " + server->getAccessKey() : juce::String()) + ")");

    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_COMPANION_PLAY", {}) == "1")
    {
        session->setLoopEnabled (true);
        session->getEdit().getTransport().play (false);
    }

    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_COMPANION_HICCUP", {}) == "1")
        (new Hiccup())->startTimer (2500);
}
} // namespace SelfTest
