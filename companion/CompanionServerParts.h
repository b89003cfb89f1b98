#pragma once

// The companion server's inner classes, shared by its source files only.

#include "companion/CompanionServer.h"

#include "engine/util/LevelMeasurer.h"

#include <sys/types.h>

#include <chrono>

/** One accepted connection and its thread: reads requests, answers them and
    keeps the connection for the next request or closes it. Every wait polls
    in short slices so that stop() and a crowded server end it promptly, and
    every write goes out with a send time-out, so that a phone that stops
    reading holds its own thread for a bounded time only. */
class CompanionServer::Connection : public juce::Thread
{
public:
    Connection (CompanionServer&, std::unique_ptr<juce::StreamingSocket>);
    ~Connection() override;

    void run() override;
    /** Wakes every wait of this connection (the thread then sees its exit request). */
    void closeSocket();
    /** Sets the exit request and closes the socket; the waits on stateChanged
        need owner.wakeStateWaiters() besides. Any thread. */
    void askToEnd();

    // --- used by the routes (connection thread) ---------------------------------------
    /** Sends everything, in writes of at most 65536 bytes; false at the first
        write that fails or times out. */
    bool writeAll (const void* data, size_t size);
    bool writeText (const juce::String& text);
    /** 1 readable, 0 time-out, -1 error or closed socket; polls in slices. */
    int waitReadable (int timeoutMs);
    /** Whether the peer has closed its side or the socket failed. */
    bool peerGone();

    enum class Wake { condition, timeout, stopping, gone };
    /** Waits on the server's stateChanged (the lock held by `l`) until `ready`
        (tested under the lock) holds, the deadline passes, the server stops,
        the thread must exit or the peer goes away; a waiting stream sees a
        vanished phone within a quarter of a second this way, without a
        write of its own. */
    template <typename Ready>
    Wake waitForState (std::unique_lock<std::mutex>& l, std::chrono::steady_clock::time_point deadline, Ready ready)
    {
        for (;;)
        {
            if (owner.stopping)
                return Wake::stopping;
            if (threadShouldExit())
                return Wake::gone;
            if (ready())
                return Wake::condition;

            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return Wake::timeout;

            owner.stateChanged.wait_until (l, std::min (deadline, now + std::chrono::milliseconds (250)));

            if (! owner.stopping && ! ready())
            {
                l.unlock();
                const bool gone = peerGone();
                l.lock();
                if (gone)
                    return Wake::gone;
            }
        }
    }

    CompanionServer& owner;
    juce::String peerAddress;
    /** Set by the server (under connectionsLock) while sockets wait for a
        thread this connection could give up: its own address's, or anyone's
        when every thread is busy. An idle or dawdling connection then ends. */
    std::atomic<bool> shouldYield { false };
    /** True while the thread waits for (the rest of) a request head: an idle
        keep-alive or a client that trickles its request. Such a connection
        may be ended to make room for another address (connection thread
        writes, the listener reads). */
    std::atomic<bool> readingHead { true };

private:
    std::unique_ptr<juce::StreamingSocket> socket;
    int fd = -1;
    juce::MemoryBlock leftover;             // bytes that came after the last head
    bool servedOne = false;
    bool writeFailed = false;               // a peer that does not take its answer gets no drain either

    bool handleRequest();
    /** Reads up to one head into `head`; false (nothing to answer) on time-out,
        close or exit; `tooLarge` when the head passed the bound. */
    bool readHead (juce::String& head, bool& tooLarge);
    /** Reads and drops `length` body bytes; false when they did not come. */
    bool skipBody (std::int64_t length);
    void drainAfterClose();

    bool dispatch (const CompanionHttp::Request&);
    bool sendStatic (const juce::String& path);
    bool sendGzipPage();
    void serveEvents();
    void servePicture (const CompanionHttp::Request&);
    bool serveFrame (const juce::StringPairArray& query);
    void serveFrameStream();
    bool serveState();
    bool refuse (const juce::String& status, const juce::String& body);

public:
    /** Whether an answer may be read by a page of another origin. */
    enum class CrossOrigin { open, closed };

    bool writeHeaders (const juce::String& status, const juce::String& type, std::int64_t length, bool cacheable,
                       CrossOrigin = CrossOrigin::open);
    bool writeKeepAlive (const juce::String& type, const juce::String& body, const juce::String& status = "200 OK");
};

/** The JPEG encoder thread: takes the newest picture handed to it (a waiting
    one is replaced, never queued), encodes it at quality 0.72 and publishes it
    with the next frame number. */
class CompanionServer::Encoder : public juce::Thread
{
public:
    explicit Encoder (CompanionServer&);
    ~Encoder() override;

    /** Any thread. */
    void submit (const juce::Image&);
    void run() override;

    /** JPEG of the picture at quality 0..1 (libjpeg-turbo); empty on failure. Any thread. */
    static juce::MemoryBlock encodeJpeg (const juce::Image&, float quality);

private:
    CompanionServer& owner;
    juce::CriticalSection lock;
    juce::Image pendingImage;
    juce::WaitableEvent wakeEvent;
};

/** Finds or makes the small copy of one video that the phone plays itself. */
class CompanionServer::Proxy : public juce::Thread
{
public:
    enum State { Working = 0, Ready = 1, Failed = 2 };

    /** Starts the thread at low priority; never blocks on FFmpeg. `folder`
        empty: the companion folder in the user's application data. */
    Proxy (const CompanionVideo&, const juce::File& source, double fps, const juce::File& folder = {});
    ~Proxy() override;

    void run() override;

    const juce::File source;
    const double fps;
    const juce::String key;
    const juce::File folder;
    std::atomic<int> state { Working };
    std::atomic<double> progress { 0.0 }, aspect { 0.0 }, duration { 0.0 };

    /** The finished file and its type; empty until Ready. Any thread. */
    juce::File getFile() const;
    juce::String getMimeType() const;

    static juce::String makeKey (const juce::File& source, double fps);
    static int gopFor (double fps);
    static juce::File defaultFolder();

private:
    CompanionVideo video;
    juce::CriticalSection lock;
    juce::File file;
    juce::String mimeType;

    void publish (const juce::File&, const juce::String& type);
};

/** A level-meter client registered with one insert's measurer. */
struct CompanionServer::MeterTap
{
    engine::LevelMeasurer* measurer = nullptr;
    engine::LevelMeasurer::Client client;
};

/** The project video's probe and frame reader used for the frames. */
struct CompanionServer::FrameHolder
{
    juce::File file;
    CompanionVideo::MediaInfo info;
    std::unique_ptr<CompanionVideo::FrameReader> reader;
    bool probing = true;
    int lastSentFrame = -2;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

/** The ALSA sequencer port "Tolva Companion": other programs see it
    (`aconnect -l`) and can play into the workstation through it; what they
    send goes the same way as the page's notes, into the held input. Where the
    system has no sequencer the port stays closed and nothing else changes. */
struct CompanionServer::SystemMidiPort : public juce::MidiInputCallback
{
    explicit SystemMidiPort (CompanionServer&);
    ~SystemMidiPort() override;
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    CompanionServer& owner;
    std::unique_ptr<juce::MidiInput> port;
};
