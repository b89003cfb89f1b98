/*
 * Drives a running companion server through real HTTP requests to "/cmd" and "/midi" and checks
 * what they do to a live session. The route answers a command before the message thread has run
 * it, so the tests post a message of their own behind it and read the session only once that
 * message has arrived. Accepted commands are checked by their effect, and refused ones by the
 * error sentence and by a text snapshot of the project that must not differ. Two plain tests call
 * the number and MIDI token parsers directly, without a server. The remaining ones cover
 * lifetimes: a command or start-up hook that outlives its server, and a MIDI input that is made
 * only when it is first asked for.
 */
#include "tests/companion/CompanionFixture.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/hosting/AutomatableParameter.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSolo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "engine/model/Edit.h"

using namespace companiontest;

namespace
{
    // Counts the gesture callbacks of one parameter, so a test can tell that a touch was begun or
    // ended even where the value stays the same. Curve changes are not counted.
    struct ParameterGestures : engine::AutomatableParameter::Listener
    {
        int begun = 0, ended = 0;
        void parameterChangeGestureBegin (engine::AutomatableParameter&) override { ++begun; }
        void parameterChangeGestureEnd (engine::AutomatableParameter&) override   { ++ended; }
        void curveHasChanged (engine::AutomatableParameter&) override {}
    };
}

/** A project with two inserts in a VCA, two sample channels and a
    MIDI-control channel, steered through "/cmd" over the network. */
class CompanionCommands : public CompanionFixture
{
protected:
    // Index into the model's channels, set by SetUp once the MIDI-control channel exists; the
    // queries send it as c.
    int controlChannel = -1;

    void SetUp() override
    {
        CompanionFixture::SetUp();
        auto& s = *session;
        s.getInserts().addInsert();
        s.getInserts().addInsert();
        ASSERT_GE ((int) s.getModel().inserts.size(), 2);
        // Insert numbers start at 1, because 0 stands for the master in the commands, so { 1, 2 }
        // is both new inserts. The 0 that comes back is the VCA's index, the g of the vca and
        // vcamute commands, which counts from 0.
        ASSERT_EQ (s.getVcas().addVca ("Dialogue", { 1, 2 }), 0);
        ASSERT_EQ (s.getChannels().addSampleChannel ({}, "A"), juce::String());
        ASSERT_EQ (s.getChannels().addSampleChannel ({}, "B"), juce::String());
        ASSERT_EQ (s.getMidiControl().addMidiControlChannel (1, 1), juce::String());
        // The channel just added is the last one, so its index is the size less one. This has to
        // be read before anything else adds a channel.
        controlChannel = (int) s.getModel().channels.size() - 1;
        ASSERT_NE (s.findMidiControlPlugin (controlChannel), nullptr);
        // Starts from channel 0, so that the later "select c=1" is a real change and not the state
        // the test began in.
        s.getChannels().selectChannel (0);
        // The server starts last, when the project is complete, so no request can meet a
        // half-built one.
        startServer();
    }

    /** Sends the command over the network and waits until the message thread has run it. */
    void command (const juce::String& query)
    {
        // A fatal assertion in here ends only this helper, not the test that called it; the caller
        // goes on to its own checks.
        const auto before = session->getChangeMessageCount();
        const auto r = get (port, "/cmd?" + query);
        ASSERT_EQ (r.status, 200) << query;
        ASSERT_EQ (r.text(), "{\"ok\":true}");
        juce::ignoreUnused (before);
        // The command is posted after the answer; one more posted message
        // behind it shows that it has run.
        std::atomic<bool> after { false };
        // Posted messages run in the order they were posted, so when this one sets the flag the
        // command ahead of it is done. The lambda holds a reference to a local, which is why the
        // function waits for it before returning.
        juce::MessageManager::callAsync ([&after] { after = true; });
        ASSERT_TRUE (runUntil ([&] { return after.load(); }));
    }

    double position() const { return session->getEdit().getTransport().getPosition(); }
    // k counts from 0. The value is on the controller scale that ends at 127, and it keeps
    // fractions such as 64.4.
    float controlValue (int k) const
    {
        auto* control = dynamic_cast<TolvaMidiControlPlugin*> (session->findMidiControlPlugin (controlChannel));
        return control->getControlParameter (k).getCurrentValue();
    }
};

// The rows share one session and run from top to bottom, so many depend on the row before. The
// seek to -5 proves something because the position was 12.5, and the three play rows give playing,
// paused, playing because the transport starts out stopped. Moving, adding or removing a row can
// change what a later one should expect.
TEST_F (CompanionCommands, EachCommandChangesTheSessionAsItSays)
{
    auto& s = *session;
    const auto& model = s.getModel();
    auto& transport = s.getEdit().getTransport();

    struct Case
    {
        juce::String query;
        // Evaluated after the command has run. The lambdas capture by reference, so they read the
        // session as it is then and not as it was when the table was built.
        std::function<bool()> holds;
        const char* says;
    };

    // Taken before the first command. The check at the end asks only that the list has grown, not
    // that each command adds one entry, since rows such as seek and play are not mixer changes.
    const int undoBefore = (int) s.getUndo().getUndoEntries().size();

    // Out-of-range numbers are brought to the nearest limit here, not refused: root 14 becomes 11,
    // type 99 becomes 12 and type -3 becomes 0, +20 dB becomes +6 on the master but +12 on a VCA,
    // and pan 7 becomes 1. Insert 2 is switched back on just before the solo rows, because soloing
    // insert 1 must be seen to turn it off and the second solo to bring it back.
    const Case cases[] = {
        { "do=seek&t=12.5",         [&] { return std::abs (position() - 12.5) < 1e-6; }, "seek" },
        { "do=seek&t=-5",           [&] { return position() == 0.0; }, "seek below 0 goes to 0" },
        { "do=select&c=1",          [&] { return s.getSelection().selectedChannel == 1; }, "select" },
        { "do=scale&root=14&type=99", [&] { return model.scaleRoot == 11 && model.scaleType == 12; }, "scale clamps" },
        { "do=scale&root=3&type=-3", [&] { return model.scaleRoot == 3 && model.scaleType == 0; }, "scale clamps below" },
        { "do=vol&i=0&db=20",       [&] { return std::abs (s.getMixer().getInsertVolumeDb (0) - 6.0f) < 0.01f; }, "master at most +6" },
        { "do=vol&i=0&db=-500",     [&] { return s.getMixer().getInsertVolumeDb (0) <= -99.9f; }, "-100 at least" },
        { "do=seek&t=1e30",         [&] { return std::abs (position() - (60.0 + CompanionServer::seekMarginSeconds)) < 1e-6; }, "a time far past the end stops a minute after it" },
        { "do=seek&t=3",            [&] { return std::abs (position() - 3.0) < 1e-6; }, "back" },
        { "do=vol&i=0&db=-3",       [&] { return std::abs (s.getMixer().getInsertVolumeDb (0) + 3.0f) < 0.01f; }, "master" },
        { "do=vol&i=1&db=-6",       [&] { return std::abs (s.getMixer().getInsertVolumeDb (1) + 6.0f) < 0.01f; }, "an insert's fader" },
        { "do=pan&i=2&v=-0.5",      [&] { return std::abs (s.getMixer().getInsertPan (2) + 0.5f) < 0.01f; }, "pan" },
        { "do=pan&i=0&v=7",         [&] { return std::abs (s.getMixer().getInsertPan (0) - 1.0f) < 0.01f; }, "pan clamps" },
        { "do=on&i=2&v=0",          [&] { return ! s.getInserts().isInsertOn (2); }, "switch off" },
        { "do=on&i=2&v=1",          [&] { return s.getInserts().isInsertOn (2); }, "switch on" },
        { "do=solo&i=1",            [&] { return s.getSolo().isInsertSoloed (1) && ! s.getInserts().isInsertOn (2); }, "exclusive solo" },
        { "do=solo&i=1",            [&] { return s.getInserts().isInsertOn (2); }, "solo again: all back on" },
        { "do=vca&g=0&db=20",       [&] { return std::abs (s.getVcas().getVcaLevelDb (0) - 12.0f) < 0.01f; }, "VCA at most +12" },
        { "do=vca&g=0&db=-4.5",     [&] { return std::abs (s.getVcas().getVcaLevelDb (0) + 4.5f) < 0.01f; }, "VCA level" },
        { "do=vcamute&g=0&v=1",     [&] { return model.vcas[0].mute; }, "VCA mute" },
        { "do=vcamute&g=0&v=0",     [&] { return ! model.vcas[0].mute; }, "VCA unmute" },
        { "do=ctl&c=" + juce::String (controlChannel) + "&k=1&v=300", [&] { return controlValue (1) == 127.0f; }, "control clamps to 127" },
        { "do=ctl&c=" + juce::String (controlChannel) + "&k=2&v=64.4", [&] { return std::abs (controlValue (2) - 64.4f) < 0.01f; }, "control value" },
        { "DO=play",                [&] { return transport.isPlaying(); }, "keys ignore case" },
        { "do=play",                [&] { return ! transport.isPlaying(); }, "play while playing pauses" },
        { "do=play",                [&] { return transport.isPlaying(); }, "play while stopped starts" },
        { "do=stop",                [&] { return ! transport.isPlaying(); }, "stop" },
    };

    for (const auto& c : cases)
    {
        // Names the row in a failure, including one raised inside command(), which otherwise would
        // not show which case it belongs to.
        SCOPED_TRACE (c.says);
        command (c.query);
        EXPECT_TRUE (c.holds()) << c.query;
    }

    EXPECT_GT ((int) s.getUndo().getUndoEntries().size(), undoBefore) << "the mixer commands are undo steps";
}

// What a page of another kind, or a hand-made request, may send: each is
// refused with 400 and a sentence, and the project is as it was.
TEST_F (CompanionCommands, HostileValuesAreRefusedWith400AndChangeNothing)
{
    auto& s = *session;
    const auto cc = juce::String (controlChannel);

    // Writes the state the commands can reach into one string, so a single comparison covers it
    // all and a failure prints both versions side by side.
    auto snapshot = [&]
    {
        const auto& model = s.getModel();
        juce::String t;
        t << "pos " << position() << " playing " << (int) s.getEdit().getTransport().isPlaying()
          << " sel " << s.getSelection().selectedChannel << " scale " << model.scaleRoot << "/" << model.scaleType;
        // Runs up to and including the insert count because 0 is the master: with two inserts it
        // visits 0, 1 and 2.
        for (int i = 0; i <= (int) model.inserts.size(); ++i)
            t << " | " << i << ": " << s.getMixer().getInsertVolumeDb (i) << " " << s.getMixer().getInsertPan (i)
              << " " << (int) s.getInserts().isInsertOn (i) << " " << (int) s.getSolo().isInsertSoloed (i);
        for (int g = 0; g < (int) model.vcas.size(); ++g)
            t << " | vca " << s.getVcas().getVcaLevelDb (g) << " " << (int) model.vcas[(size_t) g].mute;
        for (int k = 0; k < TolvaMidiControlPlugin::numControls; ++k)
            t << " | ctl " << controlValue (k);
        return t;
    };

    // Gives the project values that differ from the ones the refused requests carry. If -33 were
    // applied to the master, or nan were read as 0 dB, the snapshot would no longer show -3.
    command ("do=seek&t=4");
    command ("do=vol&i=0&db=-3");
    command ("do=vol&i=1&db=-6");
    const auto before = snapshot();

    // error is the exact sentence expected in the JSON reply, so rewording a message in the server
    // means changing it here too.
    struct Case { juce::String query; const char* error; };
    // The sentences tell three stages apart. An absent key is "missing"; a value that cannot be
    // read is "not a whole number" or "not a finite number"; a readable index with nothing behind
    // it "names nothing". So 999 names nothing, while 99999999999 is too long to be read as an
    // index at all. An empty db counts as unreadable, but an empty do counts as missing. Channel 0
    // exists and is of the wrong kind, which has a sentence of its own.
    const Case cases[] = {
        { "do=vol&i=-1&db=-33",         "i names nothing" },            // any i <= 0 was the master
        { "do=vol&i=abc&db=-33",        "i is not a whole number" },
        { "do=vol&i=999&db=-33",        "i names nothing" },
        { "do=vol&i=1.5&db=-33",        "i is not a whole number" },
        { "do=vol&i=99999999999&db=-33", "i is not a whole number" },
        { "do=vol&i=0&db=nan",          "db is not a finite number" },   // read as 0 dB, full level
        { "do=vol&i=0&db=-1e309",       "db is not a finite number" },
        { "do=vol&i=1&db=inf",          "db is not a finite number" },
        { "do=vol&i=1&db=",             "db is not a finite number" },
        { "do=vol&i=1&db=-6x",          "db is not a finite number" },
        { "do=vol&i=1",                 "missing db" },
        { "do=vol&db=0",                "missing i" },
        { "do=pan&i=-1&v=0.5",          "i names nothing" },
        { "do=pan&i=1&v=nan",           "v is not a finite number" },
        { "do=on&i=999&v=0",              "i names nothing" },
        { "do=on&i=1&v=off",            "v is not a whole number" },
        { "do=solo&i=0",                "i names nothing" },            // the master has no solo
        { "do=solo&i=999",              "i names nothing" },
        { "do=vca&g=1&db=0",            "g names nothing" },            // one VCA
        { "do=vca&g=-1&db=0",           "g names nothing" },
        { "do=vca&g=0&db=1e400",        "db is not a finite number" },
        { "do=vcamute&g=5&v=1",         "g names nothing" },
        { "do=select&c=-1",             "c names nothing" },
        { "do=select&c=99",             "c names nothing" },
        { "do=select&c=one",            "c is not a whole number" },
        { "do=seek&t=nan",              "t is not a finite number" },
        { "do=seek&t=1e309",            "t is not a finite number" },
        { "do=seek&t=banana",           "t is not a finite number" },
        { "do=seek",                    "missing t" },
        { "do=scale&root=abc&type=1",   "root is not a whole number" },
        { "do=ctl&c=" + cc + "&k=6&v=10", "k names nothing" },
        { "do=ctl&c=" + cc + "&k=-1&v=10", "k names nothing" },
        { "do=ctl&c=" + cc + "&k=1&v=nan", "v is not a finite number" },
        { "do=ctl&c=0&k=1&v=10",        "c is not a MIDI-control channel" },
        { "do=ctl&c=9&k=1&v=10",        "c names nothing" },
        { "do=touch&c=" + cc + "&k=9&v=1", "k names nothing" },
        { "do=frame&n=abc",             "n is not a whole number" },
        { "do=nonsense&i=1",            "unknown command" },
        { "do=",                        "missing do" },
        { "i=1&db=0",                   "missing do" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query.toStdString());
        const auto r = get (port, "/cmd?" + c.query);
        EXPECT_EQ (r.status, 400);
        // A refusal must leave the connection open for the next request; it is an answer, not a
        // reason to hang up.
        EXPECT_EQ (r.header ("Connection"), "keep-alive");
        const auto reply = juce::JSON::parse (r.text());
        EXPECT_EQ (reply["ok"], juce::var (false));
        EXPECT_EQ (reply["error"].toString(), juce::String (c.error));

        // Nothing was posted; a message posted now runs after anything that was.
        std::atomic<bool> after { false };
        // The same barrier as in command(): without it the snapshot could be taken before a
        // wrongly posted command had run, and the test would pass for nothing.
        juce::MessageManager::callAsync ([&after] { after = true; });
        ASSERT_TRUE (runUntil ([&] { return after.load(); }));
        EXPECT_EQ (snapshot(), before);
    }

    // The message thread checks again, against the project as it is when
    // the command runs (it may have changed since the connection looked).
    for (auto* query : { "do=vol&i=-1&db=-40", "do=vol&i=999&db=-40", "do=vca&g=1&db=-40", "do=seek&t=nan" })
    {
        SCOPED_TRACE (query);
        // Calls the second stage directly, past the check made by the "/cmd" route, and needs no
        // wait because the call has returned before the snapshot is taken.
        server->runCommand (CompanionServer::parseQuery (query));
        EXPECT_EQ (snapshot(), before);
    }
}

// The whole text must be the number: blanks before or after, hex, a lone sign or trailing letters
// give no value. The index limit is on digits, not on the range of int: 1234567890 would fit in 32
// bits but has ten digits, so it reads only as a number. 1e309 is beyond the largest double and is
// refused, while 1e-400 rounds to 0 and is accepted.
TEST (CompanionCommandValues, StrictReadingsOfWholeAndFiniteNumbers)
{
    // An empty optional means the text is refused for that reading, which keeps a refusal apart
    // from a genuine 0.
    struct Case { const char* text; std::optional<int> integer; std::optional<double> number; };
    const Case cases[] = {
        { "0",          0,      0.0 },
        { "-12",        -12,    -12.0 },
        { "+7",         7,      7.0 },
        { "123456789",  123456789, 123456789.0 },
        { "1234567890", {},     1234567890.0 },     // past 9 digits is no index
        { "1.5",        {},     1.5 },
        { "-1e3",       {},     -1000.0 },
        { "1e-400",     {},     0.0 },              // underflow is still a number
        { "1e309",      {},     {} },
        { "-1e309",     {},     {} },
        { "nan",        {},     {} },
        { "inf",        {},     {} },
        { "",           {},     {} },
        { "-",          {},     {} },
        { " 3",         {},     {} },
        { "3 ",         {},     {} },
        { "0x10",       {},     {} },
        { "12abc",      {},     {} },
        { "--1",        {},     {} },
        { "1e",         {},     {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (CompanionHttp::strictInteger (c.text), c.integer);
        EXPECT_EQ (CompanionHttp::strictNumber (c.text), c.number);
    }
}

// v=1 begins a gesture on the control and v=0 ends it. The frame steps are then worked out from
// the position the previous command left, so their order matters.
TEST_F (CompanionCommands, TouchHoldsAControlAsAHandWouldAndFrameStepsByVideoFrames)
{
    auto* control = dynamic_cast<TolvaMidiControlPlugin*> (session->findMidiControlPlugin (controlChannel));
    ASSERT_NE (control, nullptr);
    ParameterGestures gestures;
    control->getControlParameter (3).addListener (&gestures);

    command ("do=touch&c=" + juce::String (controlChannel) + "&k=3&v=1");
    EXPECT_EQ (gestures.begun, 1);
    command ("do=touch&c=" + juce::String (controlChannel) + "&k=3&v=0");
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (get (port, "/cmd?do=touch&c=" + juce::String (controlChannel) + "&k=-1&v=1").status, 400);
    // Dispatches for a moment so that a gesture wrongly posted by the refused request would have
    // run and shown up in the count below.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (gestures.begun, 1);
    // The listener is a local of this test, so it has to be taken off the parameter, which lives
    // on in the session, before the scope ends.
    control->getControlParameter (3).removeListener (&gestures);

    // At 25 frames a second, from video time 2.0 s: one frame on is 2.05 s
    // (frame 51 and a quarter); n is limited to 100.
    {
        session->applyEdit ({}, [] (SessionModel& m) { m.video.fps = 25.0; m.video.offset = 0.0; m.video.pull = 0; });
    }
    // 2 s at 25 frames a second is frame 50, the start for the steps below.
    command ("do=seek&t=2");
    command ("do=frame&n=1");
    EXPECT_NEAR (position(), 51.25 / 25.0, 1e-6);
    // 500 is cut to 100, so frame 51 goes to 151 and the position is 151.25 / 25 = 6.05 s.
    command ("do=frame&n=500");
    EXPECT_NEAR (position(), (51 + 100 + 0.25) / 25.0, 1e-6);
    // The limit holds backwards as well: -1000 becomes -100, and frame 151 goes back to 51, which
    // is 2.05 s again.
    command ("do=frame&n=-1000");
    EXPECT_NEAR (position(), (151 - 100 + 0.25) / 25.0, 1e-6);

    // With an offset, video time 0 plays at timeline 10 s.
    session->applyEdit ({}, [] (SessionModel& m) { m.video.offset = 10.0; });
    // Timeline 10 s is now video frame 0. Two frames on is 2.25 / 25 = 0.09 s of video, so the
    // position must be 10.09 s; leaving the offset out in either direction of the conversion would
    // miss it.
    command ("do=seek&t=10");
    command ("do=frame&n=2");
    EXPECT_NEAR (position(), 10.0 + 2.25 / 25.0, 1e-6);
}

TEST_F (CompanionCommands, ACommandForAServerThatWentIsDropped)
{
    // Posted, then the server deleted before the message thread runs it.
    Connection c (port);
    // Uses a bare connection and not command(), because command() waits until the message has run,
    // and here the server has to go before that.
    c.sendGet ("/cmd?do=seek&t=7");
    ASSERT_EQ (c.readReply().status, 200);
    server.reset();
    // Gives the orphaned command time to be dispatched. Had it still been carried out, the
    // position would be 7 and not 0.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (position(), 0.0);
}

// Tokens are separated by dots and read as pairs of hex digits, with blanks inside a token ignored
// and either letter case accepted. The status byte sets the length: c and d take one data byte,
// the other channel messages two. A bad token is dropped by itself, so "..903c64..zz." still gives
// its one note.
TEST (CompanionMidiTokens, TheEValueDecodesToChannelMessagesAndBadTokensAreSkipped)
{
    // The outer list holds the expected messages in order, the inner ones their raw bytes; an
    // empty outer list means that nothing in the text is playable.
    struct Case { const char* e; std::vector<std::vector<int>> messages; };
    const Case cases[] = {
        { "903c64.803c00",      { { 0x90, 0x3c, 0x64 }, { 0x80, 0x3c, 0x00 } } },
        { "c005",               { { 0xc0, 0x05 } } },
        { "90 3c 64",           { { 0x90, 0x3c, 0x64 } } },
        { "9A3C64",             { { 0x9a, 0x3c, 0x64 } } },
        { "903",                {} },                                   // odd count
        { "f8",                 {} },                                   // system
        { "f0437f",             {} },
        { "903c",               {} },                                   // 2 bytes for a 3-byte message
        { "903c64ff",           {} },                                   // 8 digits
        { "c00501",             { { 0xc0, 0x05 } } },                   // the extra byte is ignored
        { "d07f",               { { 0xd0, 0x7f } } },
        { "b04000.e00040",      { { 0xb0, 0x40, 0x00 }, { 0xe0, 0x00, 0x40 } } },
        { "3c64",               {} },                                   // no running status
        { "90ff64",             {} },                                   // a data byte above 127
        { "",                   {} },
        { "..903c64..zz.",      { { 0x90, 0x3c, 0x64 } } },
    };

    for (const auto& c : cases)
    {
        const auto decoded = CompanionServer::decodeMidiTokens (c.e);
        // Fatal, because the loop below indexes the expected list by the decoded one; the size
        // check on each message guards the byte loop in the same way.
        ASSERT_EQ (decoded.size(), c.messages.size()) << c.e;
        for (size_t i = 0; i < decoded.size(); ++i)
        {
            const auto& m = decoded[i];
            ASSERT_EQ (m.getRawDataSize(), (int) c.messages[i].size()) << c.e;
            for (size_t b = 0; b < c.messages[i].size(); ++b)
                EXPECT_EQ ((int) m.getRawData()[b], c.messages[i][b]) << c.e << " message " << i << " byte " << b;
        }
    }
}

TEST_F (CompanionCommands, TheVirtualInputIsMadeOnFirstUseAndPlaysWhatTheMidiRouteSends)
{
    auto& devices = session->engine.getDeviceManager();
    // The engine outlives a test here, so the input may be left from another
    // test in this process; a fresh one has none until the page plays.
    const bool existed = devices.findMidiInDevice ("Tolva Companion") != nullptr;
    // Lets whatever the server may have posted at start-up run first, so the next checks cannot
    // pass merely because they came too early.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_FALSE (server->holdsMidiInput()) << "nothing is held before the page plays";
    if (! existed)
        EXPECT_EQ (devices.findMidiInDevice ("Tolva Companion"), nullptr) << "nothing is made before the page plays";

    // The empty e asks for the input without playing anything, so the request can be repeated
    // while waiting and leaves no note sounding.
    EXPECT_EQ (get (port, "/midi?e=").text(), "{\"ok\":false}") << "the first request only asks for the input";
    // Repeats the request until the answer turns to true, the sign that the input is there and
    // notes sent from now on will be taken.
    ASSERT_TRUE (runUntil ([&] { return get (port, "/midi?e=").text() == "{\"ok\":true}"; }));

    auto device = devices.findMidiInDevice ("Tolva Companion");
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isEnabled());
    EXPECT_TRUE (server->holdsMidiInput());

    EXPECT_EQ (get (port, "/midi?e=903c64.b04000").text(), "{\"ok\":true}");
    // 90 3c 64 is a note-on on channel 1 for key 0x3c, which is 60. The key state is read straight
    // after the reply, so the route is held to having delivered the notes by the time it answers.
    EXPECT_TRUE (device->keyboardState.isNoteOn (1, 60));
    EXPECT_EQ (get (port, "/midi?e=803c00").text(), "{\"ok\":true}");
    EXPECT_FALSE (device->keyboardState.isNoteOn (1, 60));

    // The state says it holds the input.
    Connection events (port);
    events.sendGet ("/events");
    // A state that is not an object yet counts as "not there", so the wait goes on until one
    // arrives with midiIn set.
    ASSERT_TRUE (waitForState ([] (const juce::var& s) { return s.isObject() && (bool) s["midiIn"]; }));

    // Where the system has no ALSA sequencer the port for other programs
    // stays closed, and nothing above depended on it.
    if (! juce::File ("/dev/snd/seq").exists())
        EXPECT_FALSE (server->hasSystemMidiPort());

}

TEST_F (CompanionCommands, OtherProgramsSeeTheInputAsAnAlsaSequencerPort)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing): the port other programs play into cannot be "
                        "opened; the server carries on without it (the page's MIDI is checked by the test before)";

    get (port, "/midi?e=");
    ASSERT_TRUE (runUntil ([&] { return get (port, "/midi?e=").text() == "{\"ok\":true}"; }));
    // Checked before the listing is tried, so the port is still tested on a machine without
    // aconnect.
    EXPECT_TRUE (server->hasSystemMidiPort());

    juce::ChildProcess aconnect;
    // Runs as a process of its own, and so sees the port the way another program would, not
    // through the server's own word for it.
    if (! aconnect.start ("aconnect -l"))
        GTEST_SKIP() << "aconnect is not installed";
    const auto listing = aconnect.readAllProcessOutput();
    EXPECT_TRUE (listing.contains ("Tolva Companion")) << listing;
}

// Built on the base fixture, so no MIDI-control channel is there beforehand and the test makes its
// servers itself.
TEST_F (CompanionFixture, TheStartUpHookAddsAControlChannelUnlessTheServerWentFirst)
{
    ::setenv ("TOLVA_COMPANION_ADD_CONTROL", "1", 1);
    // The hook is judged by growth from this count, so the test does not depend on how many
    // channels the project starts with.
    const auto channelsBefore = session->getModel().channels.size();

    // A server deleted before its hook fires: nothing happens.
    server = std::make_unique<CompanionServer> ([this] { return session.get(); });
    // Deleted before any message is dispatched, so the hook cannot have run yet; the long dispatch
    // that follows gives it the chance to fire with its server gone.
    server.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3500);
    EXPECT_EQ (session->getModel().channels.size(), channelsBefore);

    // The session is handed over as a function that looks it up on each call. The variable is
    // cleared right after construction and the channel is still expected, so the setting has to be
    // read in the constructor and not when the hook fires.
    server = std::make_unique<CompanionServer> ([this] { return session.get(); });
    ::unsetenv ("TOLVA_COMPANION_ADD_CONTROL");
    ASSERT_TRUE (runUntil ([&] { return session->getModel().channels.size() > channelsBefore; }, 20000));
    // The wait above has shown that the list grew, so it is not empty and the last index is valid.
    const int last = (int) session->getModel().channels.size() - 1;
    EXPECT_TRUE (session->getModel().channels[(size_t) last].control) << "a MIDI-control channel, last";
    EXPECT_EQ (session->getSelection().selectedChannel, last) << "and selected";
}
