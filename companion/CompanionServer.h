#pragma once

#include "companion/CompanionVideo.h"
#include "companion/HttpRequest.h"

#include "engine/util/LevelMeasurer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class Session;
namespace engine { class MidiInputDevice; }

/** The workstation's built-in HTTP/1.1 server for the companion web app: a
    phone or tablet on the same network opens the page and uses it as a
    transport remote, mixer, picture viewer and MIDI keyboard for the project
    open in the workstation.

    Threads and what each may touch:
    - the message thread: construction, settings, start and stop, the 25 Hz
      timer that samples the project (the only code here that reads the
      Session), the commands posted by connections;
    - the listener thread ("Companion srv") accepts connections;
    - up to maxConnections connection threads ("Companion conn")
      read requests and write answers; they see only copies published under
      stateMutex (the state text, the newest JPEG, the proxy file) and reach
      the project only by posting to the message thread, so a slow phone or a
      hostile client can never stall the interface or the audio;
    - the JPEG encoder ("Companion JPEG") and the proxy maker
      ("Companion proxy", low priority). The names stay within the 15
      characters the system keeps for a thread (a longer one is refused and
      the thread left unnamed in a debugger's list).

    No code path holds two of connectionsLock, stateMutex and midiLock at once.
    No thread of the server waits for the message thread, and stop() waits
    for each of them to end (never killing one) while it holds none of them.

    The server stays off until the user turns it on ("companion.enabled");
    a port in use leaves it off with a sentence in getLastError() and the
    workstation carries on. */
class CompanionServer : private juce::Thread,
                        private juce::Timer
{
public:
    using SessionGetter = std::function<Session*()>;

    /** A stopped server; nothing listens until start(). `video` gives the
        FFmpeg services for the picture routes (empty: no video). Message thread. */
    explicit CompanionServer (SessionGetter, CompanionVideo video = {});
    ~CompanionServer() override;

    /** The most recently constructed server that still exists, or null. Message thread. */
    static CompanionServer* getInstance();

    // --- used by the main window and the Companion settings page (message thread)
    /** Reads "companion.enabled" and "companion.port" and starts, restarts or stops. */
    void applySettings();
    /** Stops, then listens on the port on every IPv4 interface; false (with
        getLastError()) when the port is in use or not allowed. */
    bool start (int port);
    /** Ends every connection and stream, the encoder, frame holder and proxy. */
    void stop();
    /** The addresses a device can open, the private networks' first, each
        with this start's pass ("http://a:port/?key=..."); empty while stopped. */
    juce::StringArray getUrl() const;
    /** This start's pass: 26 random letters and digits (130 bits), new at
        every start, empty while stopped. Every route that reads or steers the
        project refuses a request that does not carry it (401), so a page of
        another site, which cannot know it, can do neither. */
    juce::String getAccessKey() const;
    bool isRunning() const noexcept                 { return running.load(); }
    juce::String getLastError() const               { return lastError; }
    int getEventStreamCount() const noexcept        { return eventStreams.load(); }
    int getPort() const noexcept                    { return port; }
    /** Live connection threads (any thread). */
    int getConnectionCount() const;

    /** The last published state text (any thread). */
    juce::String getStateJson() const;
    juce::int64 getStateVersion() const;

    // --- hooks the program sets (message thread, before servers are made) ---------
    /** Where the companion's lines for the performance log go; none: nowhere. */
    static void setLogSink (std::function<void (const juce::String&)>);
    /** The program's embedded resources by name (fonts, icon); a resource
        that is not there answers 404. The page itself is the library's own. */
    using ResourceLookup = std::function<const void* (const char* name, int& size)>;
    static void setResourceLookup (ResourceLookup);

    /** The companion tabs self-check, run 2000 ms after a server is made when
        "--companion-tabs-test" is on the command line, with the server and
        its project (null when there is none); the self-test modes set it; it
        uses the helpers below. Message thread. */
    static void setTabsTestRunner (std::function<void (CompanionServer&, Session*)>);
    /** Expires when this server is deleted (for calls posted on its behalf). */
    std::weak_ptr<bool> getAliveToken() const       { return aliveFlag; }

    // --- pure helpers, public for tests ---------------------------------------------
    /** The address list of getUrl() from the machine's IPv4 addresses in system order. */
    static juce::StringArray orderAddresses (const juce::StringArray& ipv4, int port);
    static juce::StringPairArray parseQuery (const juce::String& query) { return CompanionHttp::parseQuery (query); }
    /** One "/midi" e value as the channel messages it holds, in order (bad tokens skipped). */
    static std::vector<juce::MidiMessage> decodeMidiTokens (const juce::String& e);
    /** The video-codec arguments of one proxy encoder. */
    static juce::StringArray proxyEncoderArgs (const juce::String& encoder);
    /** The 64-bit text hash the proxy key and the pieces use (h = h * 101 + code point). */
    static juce::uint64 textHash (const juce::String&);
    /** The web app's page as "/" answers it (embedded in the library). */
    static juce::String webPage();

    static constexpr int defaultPort = 47830;
    static constexpr int maxConnections = 48;
    /** One address holds at most this many threads: a phone's browser opens
        six connections to a server, so a client flooding from one address
        leaves the other threads to everyone else. */
    static constexpr int maxConnectionsPerPeer = 16;
    /** A page that did not start says so into the performance log (do=log),
        a line of up to maxPageReportLength characters; a client on the
        network must not fill the log, so a start takes this many. */
    static constexpr int pageReportsPerStart = 8, maxPageReportLength = 400;
    /** Sockets accepted while every connection thread is busy (or their
        address holds its share) wait here for one (up to pendingWaitMs)
        instead of being dropped: a burst of phones or tabs is served in turn.
        Past either bound a socket is closed at once. */
    static constexpr int maxPending = 512;
    static constexpr int maxPendingPerPeer = 448;     // the rest stay for other addresses
    static constexpr int pendingWaitMs = 30000;
    /** While sockets wait, a connection that has spent this long on one
        request head gives its thread up (a client that trickles its request). */
    static constexpr int crowdedHeadGraceMs = 2000;
    static constexpr int timerIntervalMs = 40;
    static constexpr int frameBoxWidth = 640, frameBoxHeight = 360;

    // --- commands and MIDI (message thread unless said) -------------------------------
    /** What a command's values are checked against: the project's sizes as
        the timer last saw them (on a connection thread) or as they are (on
        the message thread, just before the command runs). */
    struct CommandLimits
    {
        bool hasProject = false;
        int inserts = 0;                    // mixer inserts besides the master: i is 0..inserts
        int vcas = 0, channels = 0;
        std::vector<int> controlChannels;   // channels with a MIDI-control plug-in
        double endSeconds = 60.0;           // the length the page's timeline covers
    };
    /** How far past the end a seek may go (the page's strip ends there; a
        little more lets a user place the playhead after the last item). */
    static constexpr double seekMarginSeconds = 60.0;
    /** Why the command cannot be taken (empty: it can): an unknown "do", a
        missing or malformed value, a number that is not finite, an index
        that names nothing. Numbers in range are clamped later. Any thread. */
    static juce::String checkCommand (const juce::StringPairArray& command, const CommandLimits&);
    /** The limits of a Session (which must have an Edit). Message thread. */
    static CommandLimits limitsOf (Session&);
    /** The limits the timer last published (any thread). */
    CommandLimits getPublishedLimits() const;
    /** Performs one "/cmd" on the current Session, when it passes checkCommand
        against the Session as it is now. */
    void runCommand (const juce::StringPairArray& command);
    /** Plays an "e" value into the held virtual input; false while none is held. Any thread. */
    bool decodeMidi (const juce::String& e);
    /** Creates, enables and attaches the "Tolva Companion" input while "/midi" is in use. */
    void ensureMidiInput (Session&);
    /** Whether the virtual input "Tolva Companion" is held (any thread). */
    bool holdsMidiInput() const;
    /** Whether the ALSA sequencer port "Tolva Companion" was opened (other
        programs can then play into the workstation through it). */
    bool hasSystemMidiPort() const;

    /** The state document of the Session (which must have an Edit). */
    juce::String buildStateJson (Session&);

    // --- the self-check's helpers (the companion tabs check) ---------------------------
    /** A raw loopback GET of the path (with its query) on the port: the whole
        answer as text, read until the announced body is there, the peer closes
        or 3000 ms pass without a byte; empty when nothing answered. Blocking,
        any thread but the message thread. */
    static juce::String testGet (int port, const juce::String& path);
    /** The pass of a server of this process that listens on the port (empty
        when none does): testGet and testEventStream carry it, as the page does. */
    static juce::String keyForPort (int port);
    /** testGet on a background thread while the message loop runs (up to 500
        slices of 20 ms: a loaded machine may be slow to answer); empty when
        it did not finish. Message thread. */
    static juce::String testFetch (int port, const juce::String& path);
    /** Keeps one "/events" stream open on a background thread until the
        server closes it; clears `open` when it ends. */
    static void testEventStream (int port, std::shared_ptr<std::atomic<bool>> open);
    /** The highest level in dB that channel 0 of the client read during ms
        milliseconds of the message loop (in slices of 25 ms); -100 for none. */
    static float testPeakDb (engine::LevelMeasurer::Client&, int ms);
    /** Prints "text: ok" or "text: WRONG" and keeps the result in `passed`. */
    static void testCheck (const juce::String& text, bool passed, bool& allPassed);
    /** Prints "COMPANION TABS PASS" or "... FAIL", sets the exit code and quits. */
    static void testFinish (bool allPassed);

    class Encoder;
    class Connection;
    class Proxy;
    struct MeterTap;
    struct FrameHolder;

private:
    friend class Connection;
    friend class Encoder;
    friend class Proxy;
    friend struct SystemMidiPort;

    SessionGetter sessionGetter;
    CompanionVideo video;
    std::shared_ptr<bool> aliveFlag;
    std::unique_ptr<juce::StreamingSocket> listener;
    std::atomic<bool> running { false };
    int port = defaultPort;
    juce::String lastError;

    juce::String accessKey;                     // written by start() and stop() while no thread runs

    juce::CriticalSection connectionsLock;
    juce::OwnedArray<Connection> connections;
    struct PendingSocket { std::unique_ptr<juce::StreamingSocket> socket; juce::uint32 since = 0; juce::String peer; };
    std::deque<PendingSocket> pending;          // under connectionsLock
    std::atomic<bool> crowded { false };        // every thread busy and sockets wait: idle keep-alives give way

    std::atomic<int> eventStreams { 0 }, frameStreams { 0 };

    /** How many more lines pages may write into the performance log in this
        start (do=log). Reset by start(); any thread. */
    std::atomic<int> pageReportsLeft { pageReportsPerStart };
    void logPageReport (const juce::String& peer, const juce::String& message);
    std::atomic<juce::uint32> lastFrameRequest { 0 }, lastStateRequest { 0 };

    mutable std::mutex stateMutex;
    std::condition_variable stateChanged;
    juce::String stateJson;
    juce::int64 stateVersion = 0;
    std::shared_ptr<const juce::MemoryBlock> latestFrame;
    juce::int64 frameNumber = 0;
    bool stopping = false;
    juce::File proxyFile;
    juce::String proxyMimeType;
    CommandLimits publishedLimits;

    Session* currentSession = nullptr;
    std::weak_ptr<bool> currentSessionAlive;

    std::map<int, std::unique_ptr<MeterTap>> meterTaps;
    std::vector<std::unique_ptr<MeterTap>> retiredTaps;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<FrameHolder> frameHolder;
    std::unique_ptr<Proxy> proxy;
    juce::uint64 piecesHash = 0;
    int piecesRepeats = 0;
    int idleTicks = 0;

    mutable std::mutex midiLock;
    std::shared_ptr<engine::MidiInputDevice> midiInput;
    Session* midiInputSession = nullptr;
    bool midiInputRequested = false;
    std::atomic<juce::uint32> lastMidiUse { 0 };
    int midiSourceId = 0;
    struct SystemMidiPort;
    std::unique_ptr<SystemMidiPort> systemMidiPort;

    // Own addresses for the same-site check, refreshed now and then (any thread).
    mutable std::mutex addressesLock;
    mutable juce::StringArray ownAddresses;
    mutable juce::uint32 ownAddressesTime = 0;
    juce::StringArray getOwnAddresses() const;

    void run() override;                        // the listener thread
    void timerCallback() override;              // the 25 Hz tick
    void reapConnections();                     // under connectionsLock
    void startConnection (std::unique_ptr<juce::StreamingSocket>, const juce::String& peer);  // under connectionsLock
    int threadsOf (const juce::String& peer) const;                 // under connectionsLock
    void updateCrowding();                                          // under connectionsLock
    void makeRoomFor (const juce::String& peer);                    // under connectionsLock
    void publishState (const juce::String&);
    /** Wakes every wait on stateChanged so that it looks at its thread's exit
        request and `stopping` again. Takes stateMutex for a moment. */
    void wakeStateWaiters();
    void releaseMeterTaps (bool sessionGone);
    /** Whether the measurer is the master's or an insert's of the current, living Session. */
    bool isLiveMeasurer (const engine::LevelMeasurer*) const;
    void updateProxy (Session&);
    void updateVideo (Session&);
    void postCommand (const juce::StringPairArray&);

    static void log (const juce::String&);

    JUCE_DECLARE_NON_COPYABLE (CompanionServer)
};
