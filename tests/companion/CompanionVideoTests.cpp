// The picture routes and the proxy against stand-in FFmpeg services: a frame
// reader whose pictures say their frame index in their colour, and an
// "ffmpeg" that writes the file it is asked for.

#include "tests/companion/CompanionFixture.h"

#include "companion/CompanionServerParts.h"

#include <future>
#include <set>

using namespace companiontest;

namespace
{
    /** The colour of frame i: red rises by 5 a frame, green falls. */
    juce::Colour frameColour (int i)
    {
        // Frame 0 is (0, 255, 40) and frame 50 is (250, 5, 40), far apart for any comparison. Red
        // wraps after frame 51, so frame 52 looks almost like frame 0; tests should compare frames
        // within the first 51.
        const auto r = (juce::uint8) ((i * 5) % 256);
        return juce::Colour (r, (juce::uint8) (255 - r), (juce::uint8) 40);
    }

    // A film of 250 frames at 25 a second, which agrees with the 10 s that the fake probe reports.
    // Pictures are made on request, so setTarget and checkStalled have nothing to do.
    struct FakeReader : CompanionVideo::FrameReader
    {
        double getFrameRate() const override    { return 25.0; }
        int getFrameCount() const override      { return 250; }
        int getWidth() const override           { return 64; }
        int getHeight() const override          { return 36; }
        void setTarget (int, bool) override     {}
        void checkStalled() override            {}

        // Requests outside the film are clamped to 0..249. The colour follows the clamped index,
        // so picture and `found` agree.
        juce::Image frameAtOrBefore (int frame, int& found) override
        {
            found = juce::jlimit (0, 249, frame);
            juce::Image image (juce::Image::RGB, 64, 36, false);
            image.clear (image.getBounds(), frameColour (found));
            return image;
        }
    };

    // Stands in for the FFmpeg services and records how it was run. The lambdas from services()
    // keep a pointer to this object, so it must outlive whatever uses them, and later changes to
    // its fields take effect through services already handed out. The encoding thread reads
    // encoders, failing, waitForStop and proxyBytes without the lock: set them before a proxy
    // starts or once it has finished.
    struct FakeFfmpeg
    {
        std::set<juce::String> encoders { "libx264" };
        std::set<juce::String> failing;
        std::atomic<int> runs { 0 };
        juce::StringArray lastArgs;
        std::mutex lock;
        bool waitForStop = false;
        size_t proxyBytes = 1000;
        std::atomic<bool> stopped { false };

        CompanionVideo services()
        {
            CompanionVideo v;
            v.isAvailable = [] { return true; };
            v.hasEncoder = [this] (const juce::String& e) { return encoders.count (e) > 0; };
            // Only the file's existence decides whether the probe succeeds; size, rate and
            // duration are the same for any film.
            v.probe = [] (const juce::File& f)
            {
                CompanionVideo::MediaInfo info;
                info.ok = f.existsAsFile();
                info.width = 640;
                info.height = 360;
                info.frameRate = 25.0;
                info.duration = 10.0;
                return info;
            };
            // Returns an empty string for success and an error text otherwise. It counts as a run
            // even when it fails or is cancelled, which lets tests see how many encoders were
            // tried.
            v.runWithProgress = [this] (const juce::StringArray& args, std::function<void (double)> progress,
                                        std::function<bool()> stop, double) -> juce::String
            {
                ++runs;
                {
                    std::lock_guard<std::mutex> l (lock);
                    lastArgs = args;
                }
                // Relies on the shape of the command line: the encoder follows "-c:v" and the
                // output file is the last argument.
                const auto encoder = args[args.indexOf ("-c:v") + 1];
                juce::File part (args[args.size() - 1]);
                // An unfinished file is written before the outcome is decided, so a failed or
                // cancelled run leaves something behind that the proxy has to remove.
                part.replaceWithText (juce::String::repeatedString ("p", 400));
                // Five of the probe's ten seconds, which the proxy turns into a progress of 0.5.
                progress (5.0);

                // Stays in the run until the caller's stop function says yes. `stopped` is set
                // just before returning, so it proves that the request arrived here and was
                // obeyed.
                if (waitForStop)
                {
                    while (! stop())
                        juce::Thread::sleep (5);
                    stopped = true;
                    return "Cancelled.";
                }
                if (failing.count (encoder) > 0)
                    return "Unknown encoder " + encoder;

                // A whole proxy, each byte its position modulo 251.
                juce::MemoryBlock bytes (proxyBytes);
                // 251 is prime and so shares no factor with the usual block sizes: data shifted by
                // 256 or 4096 bytes shows up as wrong values, where a pattern of 256 would hide
                // it.
                for (size_t i = 0; i < proxyBytes; ++i)
                    static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) (i % 251);
                part.replaceWithData (bytes.getData(), bytes.getSize());
                return {};
            };
            v.makeFrameReader = [] (const juce::File&, const CompanionVideo::MediaInfo&, int, int)
            {
                return std::make_unique<FakeReader>();
            };
            return v;
        }

        // Hands out a copy taken under the lock, since an encoding thread may be replacing the
        // list.
        juce::StringArray args()
        {
            std::lock_guard<std::mutex> l (lock);
            return lastArgs;
        }
    };

    // The fake pictures are one flat colour, so a single pixel in the middle identifies the frame.
    juce::Colour centreOf (const juce::MemoryBlock& jpeg)
    {
        auto image = juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getSize());
        return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) : juce::Colours::transparentBlack;
    }

    // JPEG does not keep colours exactly, hence a tolerance of 8 per channel. Neighbouring frames
    // differ by 5, so a match for frame 50 also accepts 49 and 51, but not 48, which is 10 away.
    bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 8 && std::abs (a.getGreen() - b.getGreen()) <= 8
               && std::abs (a.getBlue() - b.getBlue()) <= 8;
    }
}

// Gives each test a session with a film linked at 25 frames a second and offset 0, so timeline
// second t shows frame t * 25. The tests start the server themselves, after setting up the fake
// FFmpeg.
class CompanionVideoLink : public CompanionFixture
{
protected:
    FakeFfmpeg ffmpeg;
    juce::File film;

    void SetUp() override
    {
        // The base comes first: it provides the scratch folder and the session used below. The
        // film's duration is left unset on purpose of the proxy test, which expects it from the
        // probe.
        CompanionFixture::SetUp();
        film = scratch.getFile().getChildFile ("Reel 1.mov");
        film.replaceWithText ("a film");
        session->applyEdit ({}, [this] (SessionModel& m)
        {
            m.video.file = film.getFullPathName();
            m.video.fps = 25.0;
            m.video.offset = 0.0;
        });
    }

    /** A "/frame" poll on a background thread while the message loop runs. */
    Reply poll (juce::int64 after)
    {
        // The request blocks its thread until the reply comes, up to about a second. Made on this
        // thread it would hold up the message loop for that time, so the test thread keeps
        // dispatching instead.
        auto f = std::async (std::launch::async, [this, after] { return get (port, "/frame?after=" + juce::String (after)); });
        while (f.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return f.get();
    }

    /** Polls until a picture newer than `after` comes. */
    Reply nextPicture (juce::int64 after)
    {
        // An empty poll lasts about a second, so this gives up after roughly 30 s. The default
        // Reply returned then fails the caller's check for status 200.
        for (int i = 0; i < 30; ++i)
        {
            auto r = poll (after);
            if (r.status == 200)
                return r;
        }
        return {};
    }

    // Sends a command and returns once it has taken effect. The marker is posted after the request
    // was answered, and the message queue runs in order, so when the marker has run, whatever the
    // request had posted before it has run too.
    void command (const juce::String& query)
    {
        get (port, "/cmd?" + query);
        std::atomic<bool> ran { false };
        juce::MessageManager::callAsync ([&ran] { ran = true; });
        runUntil ([&] { return ran.load(); });
    }
};

TEST_F (CompanionVideoLink, AFramePollWithoutAPictureWaitsASecondAndAnswersNoContent)
{
    session->applyEdit ({}, [] (SessionModel& m) { m.video.file = {}; });
    startServer (ffmpeg.services());

    // The counter is unsigned, so the difference below stays right even if it wraps. The limit of
    // 900 ms leaves some slack below the full second.
    const auto start = juce::Time::getMillisecondCounter();
    const auto r = poll (0);
    EXPECT_EQ (r.status, 204);
    EXPECT_EQ (r.header ("Connection"), "keep-alive");
    EXPECT_EQ (r.header ("Cache-Control"), "no-cache, no-store");
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 900u);
}

TEST_F (CompanionVideoLink, FramePollsGiveThePlayheadsPictureInOrderAndNeverTheSameTwice)
{
    startServer (ffmpeg.services());

    auto first = nextPicture (0);
    ASSERT_EQ (first.status, 200);
    EXPECT_EQ (first.header ("Content-Type"), "image/jpeg");
    EXPECT_EQ (first.header ("Connection"), "keep-alive");
    EXPECT_TRUE (near (centreOf (first.body), frameColour (0))) << centreOf (first.body).toDisplayString (false);
    // X-Frame numbers the pictures sent, not the frames of the film: this one shows frame 0 yet
    // has a number of at least 1. That leaves 0 free for a client that has no picture yet.
    const auto n1 = first.header ("X-Frame").getLargeIntValue();
    EXPECT_GE (n1, 1);

    // Nothing moves: the same picture is not sent again.
    EXPECT_EQ (poll (n1).status, 204);

    // A new playhead, a new picture, a larger number.
    command ("do=seek&t=2");
    // Two seconds at 25 frames a second is frame 50.
    auto second = nextPicture (n1);
    ASSERT_EQ (second.status, 200);
    const auto n2 = second.header ("X-Frame").getLargeIntValue();
    EXPECT_GT (n2, n1);
    EXPECT_TRUE (near (centreOf (second.body), frameColour (50))) << centreOf (second.body).toDisplayString (false);

    // A number the client does not have gives the current picture at once.
    // (No new picture comes while the playhead stands, so a 200 here is the
    // current one, not one waited for.)
    const auto again = poll (n2 + 100);
    EXPECT_EQ (again.status, 200);
    EXPECT_EQ (again.header ("X-Frame").getLargeIntValue(), n2);

    // Before the video starts: one black picture.
    session->applyEdit ({}, [] (SessionModel& m) { m.video.offset = 30.0; });
    // The film now begins at 30 s while the playhead still stands at 2 s. The black picture takes
    // the next number like any other, so a client that polls with n2 receives it.
    auto black = nextPicture (n2);
    ASSERT_EQ (black.status, 200);
    EXPECT_TRUE (near (centreOf (black.body), juce::Colours::black));
    EXPECT_GT (black.header ("X-Frame").getLargeIntValue(), n2);
    EXPECT_EQ (poll (black.header ("X-Frame").getLargeIntValue()).status, 204) << "one black picture per stretch outside";
}

TEST_F (CompanionVideoLink, TheVideoStreamSendsEachNewPictureAndRepeatsTheLastWhilePaused)
{
    startServer (ffmpeg.services());

    std::atomic<bool> sawFrame50 { false };
    std::atomic<int> parts { 0 };
    // Reads the stream on its own thread while this one runs the message loop. The lambda returns
    // a value, which rules out ASSERT macros inside it, so it reports a failure as text and
    // success as an empty string.
    auto reader = std::async (std::launch::async, [&]
    {
        Connection c (port);
        c.sendGet ("/video");
        const auto head = c.readReply();
        if (head.status != 200 || head.header ("Content-Type") != "multipart/x-mixed-replace; boundary=tolvaframe")
            return juce::String ("head: ") + head.statusLine;
        juce::MemoryBlock boundary;
        // The opening boundary is read once, ahead of the loop; from then on each pass reads a
        // head, a picture and the boundary that closes it.
        if (! c.readUntil (boundary, "--tolvaframe\r\n"))
            return juce::String ("no boundary");

        while (! sawFrame50)
        {
            juce::MemoryBlock partHead, picture, end;
            if (! c.readUntil (partHead, "\r\n\r\n", 20000))
                return juce::String ("part cut short");
            const auto text = juce::String::fromUTF8 ((const char*) partHead.getData(), (int) partHead.getSize());
            if (! text.startsWith ("Content-Type: image/jpeg\r\nContent-Length: "))
                return "part head " + text;
            // The picture is read by its stated length, not by searching for the boundary, whose
            // bytes could in principle occur in JPEG data.
            const auto length = (size_t) text.fromFirstOccurrenceOf ("Content-Length: ", false, false).getLargeIntValue();
            if (! c.readBytes (picture, length) || ! c.readBytes (end, 16))
                return juce::String ("picture cut short");
            // Exactly 16 bytes: a line break, two dashes, the ten letters of the name and another
            // line break. The server must send them right behind the picture and not hold them
            // until the next one, or a paused page would wait to show it.
            if (juce::String::fromUTF8 ((const char*) end.getData(), 16) != "\r\n--tolvaframe\r\n")
                return juce::String ("no boundary after a picture");
            ++parts;
            if (near (centreOf (picture), frameColour (50)))
                sawFrame50 = true;
        }
        return juce::String();
    });

    // Paused on frame 0: the picture at once, again after 150 ms and 300 ms,
    // then once a second.
    ASSERT_TRUE (runUntil ([&] { return parts.load() >= 3; }, 20000)) << "the picture and two repeats";
    // The two quick repeats are over, so at most one of the slower ones can fall into these 600
    // ms.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    EXPECT_LE (parts.load(), 4) << "then no more than once a second";

    command ("do=seek&t=2");
    // The message loop has to run until the reader has seen frame 50. Only then may get() block
    // this thread, because the reader is about to finish by itself.
    EXPECT_TRUE (runUntil ([&] { return sawFrame50.load(); }));
    EXPECT_EQ (reader.get(), "");
}

TEST_F (CompanionVideoLink, TheProxyIsMadeWhileThePageListensAndServedWithByteRanges)
{
    // With VP9 as the only encoder the proxy becomes a WebM file, which shows in the type, the
    // arguments and the file name below.
    ffmpeg.encoders = { "libvpx-vp9" };
    startServer (ffmpeg.services());

    Connection events (port);
    // The open event stream is what sets the proxy going; the "proxy" key appears once it can be
    // fetched.
    events.sendGet ("/events");
    ASSERT_TRUE (waitForState ([] (const juce::var& s) { return s.isObject() && s.hasProperty ("proxy"); }));

    const auto state = juce::JSON::parse (server->getStateJson());
    const auto key = CompanionServer::Proxy::makeKey (film, 25.0);
    EXPECT_EQ (state["proxy"].toString(), "/picture?k=" + key);
    EXPECT_EQ (state["proxyType"].toString(), "video/webm");
    EXPECT_TRUE ((bool) state["hasVideo"]);
    EXPECT_EQ (state["videoName"].toString(), "Reel 1.mov");
    EXPECT_EQ ((double) state["videoDuration"], 10.0) << "from the proxy's probe, as the link stores none";
    EXPECT_NEAR ((double) state["aspect"], 640.0 / 360.0, 1e-9);

    const auto args = ffmpeg.args();
    // The whole command line in order. The min() terms keep a small film from being enlarged, and
    // the sizes are made even as yuv420p needs. The key frame distance of 12 is what gopFor gives
    // for 25 frames a second. FFmpeg writes to a ".part" file, whose ending says nothing about the
    // format, so "-f webm" has to; the finished file is then found under ".webm".
    const juce::StringArray expectedArgs { "-i", film.getFullPathName(), "-an", "-sn", "-dn", "-vf",
                                           "fps=25.000000,scale=w='min(960,iw)':h='min(540,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2,format=yuv420p",
                                           "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v", "2000k",
                                           "-g", "12", "-keyint_min", "12", "-threads", "2", "-f", "webm",
                                           CompanionServer::Proxy::defaultFolder().getChildFile (key + ".part").getFullPathName() };
    EXPECT_EQ (args.joinIntoString ("|"), expectedArgs.joinIntoString ("|"));
    EXPECT_TRUE (CompanionServer::Proxy::defaultFolder().getChildFile (key + ".webm").existsAsFile());

    auto bodyAt = [] (const Reply& r, int i) { return (int) static_cast<const juce::uint8*> (r.body.getData())[i]; };

    // One request and its expected answer. A null range sends no Range header, a null contentRange
    // means the answer must not have that header, and first and length describe the bytes of the
    // proxy that come back.
    struct Case { const char* range; int status; const char* contentRange; int first, length; };
    // The proxy has 1000 bytes. "-100" asks for the last hundred, so 900 to 999; an end of 5000 is
    // cut back to 999; a start of 1000 lies just past the last byte and gets 416 with the size
    // alone.
    const Case cases[] = {
        { nullptr,          200, nullptr,                0,   1000 },
        { "bytes=0-",       206, "bytes 0-999/1000",     0,   1000 },
        { "bytes=-100",     206, "bytes 900-999/1000",   900, 100 },
        { "bytes=0-5000",   206, "bytes 0-999/1000",     0,   1000 },
        { "bytes=250-259",  206, "bytes 250-259/1000",   250, 10 },
        { "bytes=500-200",  416, "bytes */1000",         0,   0 },
        { "bytes=1000-",    416, "bytes */1000",         0,   0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range != nullptr ? c.range : "no range");
        const auto r = get (port, "/picture?k=" + key, c.range != nullptr ? juce::String ("Range: ") + c.range + "\r\n" : juce::String());
        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.header ("Connection"), "close");
        EXPECT_EQ (r.header ("Content-Range"), c.contentRange != nullptr ? juce::String (c.contentRange) : juce::String());
        // A refused range has no part of the film to check.
        if (c.status == 416)
            continue;
        EXPECT_EQ (r.header ("Content-Type"), "video/webm");
        EXPECT_EQ (r.header ("Accept-Ranges"), "bytes");
        EXPECT_EQ (r.header ("Cache-Control"), "max-age=86400");
        ASSERT_EQ ((int) r.body.getSize(), c.length);
        // First and last byte show that the right stretch was sent. For 250-259 they are 250 and
        // 259 % 251 = 8, for the last hundred 147 and 246.
        EXPECT_EQ (bodyAt (r, 0), c.first % 251);
        EXPECT_EQ (bodyAt (r, c.length - 1), (c.first + c.length - 1) % 251);
    }
}

TEST (CompanionProxy, KeysGopsAndEncoderArguments)
{
    juce::TemporaryFile temp (".mov");
    temp.getFile().replaceWithText ("film");
    const auto& f = temp.getFile();

    const auto key = CompanionServer::Proxy::makeKey (f, 25.0);
    EXPECT_EQ (key.length(), 16);
    EXPECT_TRUE (key.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (key, CompanionServer::Proxy::makeKey (f, 25.0));
    EXPECT_NE (key, CompanionServer::Proxy::makeKey (f, 24.0)) << "another rate is another proxy";
    f.appendText ("more");
    EXPECT_NE (key, CompanionServer::Proxy::makeKey (f, 25.0)) << "an edited file is another proxy";

    // Half a second of frames, rounded: 29.97 gives 14.985 and so 15. The tie at 25, 12.5, goes
    // down to 12. Rates of 1 and below would round to 0 and are held at 1.
    const std::pair<double, int> gops[] = { { 29.97, 15 }, { 23.976, 12 }, { 25.0, 12 }, { 30.0, 15 }, { 59.94, 30 }, { 1.0, 1 }, { 0.5, 1 } };
    for (auto [fps, gop] : gops)
        EXPECT_EQ (CompanionServer::Proxy::gopFor (fps), gop) << fps;

    // libx264 is steered by quality (crf), the others by a bit rate.
    EXPECT_EQ (CompanionServer::proxyEncoderArgs ("libx264").joinIntoString (" "), "-c:v libx264 -preset veryfast -crf 23");
    EXPECT_EQ (CompanionServer::proxyEncoderArgs ("h264_nvenc").joinIntoString (" "), "-c:v h264_nvenc -preset p4 -b:v 2500k");
    EXPECT_EQ (CompanionServer::proxyEncoderArgs ("h264_mf").joinIntoString (" "), "-c:v h264_mf -b:v 2500k");
    EXPECT_EQ (CompanionServer::proxyEncoderArgs ("libvpx").joinIntoString (" "), "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 2500k");

    // The hash of the key text: h = h * 101 + code point, from 0.
    EXPECT_EQ (CompanionServer::textHash ("ab"), (juce::uint64) ('a' * 101 + 'b'));
}

TEST (CompanionProxy, EncodersAreTriedInOrderAProxyIsReusedAndOnlyFourAreKept)
{
    juce::TemporaryFile folderHolder;
    // The temporary name serves as a folder for both the films and a "proxies" subfolder.
    const auto folder = folderHolder.getFile();
    folder.createDirectory();
    FakeFfmpeg ffmpeg;
    ffmpeg.encoders = { "libx264", "h264_nvenc", "libvpx" };
    // libx264 is reported as present but fails when run, so the proxy has to move on to the next
    // encoder after a real attempt and not just after asking what exists.
    ffmpeg.failing = { "libx264" };
    auto services = ffmpeg.services();

    // The films are written once: a film written again is another film to the proxy.
    std::vector<juce::File> films;
    for (int i = 0; i < 10; ++i)
    {
        films.push_back (folder.getChildFile ("film" + juce::String (i) + ".mov"));
        films.back().replaceWithText ("film " + juce::String (i));
    }
    // Only looks the film up, despite its name; writing it here would change its key and spoil the
    // reuse checks.
    auto makeFilm = [&] (int i) { return films[(size_t) i]; };

    // Waits at most about 10 s. The proxy works on a thread of its own, so sleeping is enough and
    // no message loop is needed. If time runs out the result is still Working, which fails the
    // caller's comparison.
    auto waitDone = [] (CompanionServer::Proxy& p)
    {
        for (int i = 0; i < 2000 && p.state.load() == CompanionServer::Proxy::Working; ++i)
            juce::Thread::sleep (5);
        return p.state.load();
    };

    {
        CompanionServer::Proxy proxy (services, makeFilm (0), 25.0, folder.getChildFile ("proxies"));
        ASSERT_EQ (waitDone (proxy), CompanionServer::Proxy::Ready);
        EXPECT_EQ (ffmpeg.runs.load(), 2) << "libx264 failed, h264_nvenc made it";
        EXPECT_TRUE (ffmpeg.args().joinIntoString (" ").contains ("-c:v h264_nvenc -preset p4 -b:v 2500k"));
        EXPECT_EQ (proxy.getMimeType(), "video/mp4");
        EXPECT_EQ (proxy.getFile().getFileName(), proxy.key + ".mp4");
        // The failed libx264 run and the good one both wrote this file, and neither may leave it
        // behind.
        EXPECT_FALSE (proxy.folder.getChildFile (proxy.key + ".part").exists());
        // The fake reports once, at 5 of 10 s, and finishing does not raise the value to 1.
        EXPECT_DOUBLE_EQ (proxy.progress.load(), 0.5);
    }

    {
        // Dated back an hour so that a renewed date stands out clearly even with whole-second file
        // times.
        const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
        folder.getChildFile ("proxies").getChildFile (CompanionServer::Proxy::makeKey (makeFilm (0), 25.0) + ".mp4").setLastModificationTime (old);
        CompanionServer::Proxy again (services, makeFilm (0), 25.0, folder.getChildFile ("proxies"));
        ASSERT_EQ (waitDone (again), CompanionServer::Proxy::Ready);
        EXPECT_EQ (ffmpeg.runs.load(), 2) << "the same film at the same rate: no FFmpeg run";
        EXPECT_GT (again.getFile().getLastModificationTime(), old + juce::RelativeTime::minutes (30)) << "touched as recently used";
    }

    // Five more films: the oldest proxies go, four stay. File times have whole
    // seconds here, so each proxy is dated a minute after the one before.
    ffmpeg.failing = {};
    const auto base = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    folder.getChildFile ("proxies").getChildFile (CompanionServer::Proxy::makeKey (makeFilm (0), 25.0) + ".mp4").setLastModificationTime (base);
    // A new proxy carries the current time until it is dated here, so it is the newest when old
    // ones are cleared. Making film 4 brings the count to five and film 0 goes; making film 5 does
    // the same to film 1. Films 2 to 5 remain.
    for (int i = 1; i <= 5; ++i)
    {
        CompanionServer::Proxy p (services, makeFilm (i), 25.0, folder.getChildFile ("proxies"));
        ASSERT_EQ (waitDone (p), CompanionServer::Proxy::Ready);
        p.getFile().setLastModificationTime (base + juce::RelativeTime::minutes (i));
    }
    EXPECT_EQ (folder.getChildFile ("proxies").findChildFiles (juce::File::findFiles, false, "*.mp4;*.webm").size(), 4);
    for (int gone : { 0, 1 })
        EXPECT_FALSE (folder.getChildFile ("proxies").getChildFile (CompanionServer::Proxy::makeKey (makeFilm (gone), 25.0) + ".mp4").exists()) << gone;
    // Film 2 is the oldest survivor, which shows that no more were removed than needed.
    EXPECT_TRUE (folder.getChildFile ("proxies").getChildFile (CompanionServer::Proxy::makeKey (makeFilm (2), 25.0) + ".mp4").exists());

    // No encoder at all, or a film the probe cannot read: failed.
    ffmpeg.encoders = {};
    // Film 9 has no proxy yet. One of films 2 to 5 would be found ready in the folder and never
    // get as far as choosing an encoder.
    CompanionServer::Proxy none (services, makeFilm (9), 25.0, folder.getChildFile ("proxies"));
    EXPECT_EQ (waitDone (none), CompanionServer::Proxy::Failed);
    // An encoder is available again, so the failure below can only come from the film that does
    // not exist.
    ffmpeg.encoders = { "libx264" };
    CompanionServer::Proxy missing (services, folder.getChildFile ("never written.mov"), 25.0, folder.getChildFile ("proxies"));
    EXPECT_EQ (waitDone (missing), CompanionServer::Proxy::Failed);
}

TEST (CompanionProxy, DeletingAProxyWhileItEncodesStopsFfmpegAndLeavesNoFile)
{
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    folder.createDirectory();
    auto film = folder.getChildFile ("film.mov");
    film.replaceWithText ("film");

    FakeFfmpeg ffmpeg;
    // Keeps the run going until it is told to stop, so the proxy is certain to be deleted in the
    // middle of encoding.
    ffmpeg.waitForStop = true;
    auto services = ffmpeg.services();

    // Declared outside the block because the file names are checked after the proxy is gone.
    juce::String key;
    {
        CompanionServer::Proxy proxy (services, film, 0.0, folder);
        key = proxy.key;
        EXPECT_EQ (proxy.fps, 25.0) << "a rate of 0 is taken as 25";
        // Waits for the run to begin. Without this the proxy could be deleted before FFmpeg had
        // started, and nothing would be stopped.
        for (int i = 0; i < 2000 && ffmpeg.runs.load() == 0; ++i)
            juce::Thread::sleep (5);
        ASSERT_EQ (ffmpeg.runs.load(), 1);
    }

    // Checked straight after the block with no waiting: the proxy's destructor must not return
    // before the run has ended. The fake had written 400 bytes to the ".part" file by then, so its
    // absence means that the proxy removed it.
    EXPECT_TRUE (ffmpeg.stopped.load());
    EXPECT_FALSE (folder.getChildFile (key + ".part").exists());
    EXPECT_FALSE (folder.getChildFile (key + ".mp4").exists());
}

TEST_F (CompanionVideoLink, APhoneThatStopsReadingTheFilmIsLetGoAndTheOthersAreServed)
{
    // 64 MiB is far more than the socket buffers take in, so the server's write really comes to a
    // halt when the peer does not read.
    ffmpeg.proxyBytes = 64 * 1024 * 1024;
    startServer (ffmpeg.services());
    Connection events (port);
    events.sendGet ("/events");
    ASSERT_TRUE (waitForState ([] (const juce::var& s) { return s.isObject() && s.hasProperty ("proxy"); }, 60000));
    const auto key = CompanionServer::Proxy::makeKey (film, 25.0);
    // Counted with the event stream open and before the stalled request, which therefore adds
    // exactly one. The test ends when the count is back at this number with the event stream still
    // connected.
    const int baseline = server->getConnectionCount();

    // Asks for the whole film and never reads a byte of it.
    Connection stalled (port, 5000, 4096);
    ASSERT_TRUE (stalled.sendGet ("/picture?k=" + key));
    // Makes sure the server has taken on the stalled connection before the other requests are
    // sent; otherwise they might be served ahead of it and prove nothing.
    ASSERT_TRUE (runUntil ([&] { return server->getConnectionCount() == baseline + 1; }));

    for (int i = 0; i < 20; ++i)
        ASSERT_EQ (get (port, "/sw.js").status, 200) << "served while the stalled answer waits";

    // The write that the peer does not take times out and ends its connection.
    EXPECT_TRUE (runUntil ([&] { return server->getConnectionCount() == baseline; }, 60000));
}
