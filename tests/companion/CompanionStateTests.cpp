/*
 * Checks the JSON state that the companion server hands to its pages: which keys it holds, in
 * which order, and how their values follow the session. Most tests change the session, let an
 * unstarted server build the document directly, parse it and compare. The last one starts the
 * server and listens on "/events", because level taps depend on a page being connected. Session,
 * server and scratch folder come from the fixture. The server remembers things from one build to
 * the next, so the number and order of builds within a test matter.
 */
#include "tests/companion/CompanionFixture.h"

#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "session/ops/SessionVideoLane.h"
#include "engine/model/Edit.h"

namespace
{
    // Fills in isAvailable alone. That is enough for hasVideo to turn true in these tests, which
    // build the document without starting the server or encoding anything.
    CompanionVideo videoThere()
    {
        CompanionVideo v;
        v.isAvailable = [] { return true; };
        return v;
    }

    // Gives the property names in the order they stand in the document, so one string comparison
    // checks order, missing keys and surplus keys together. Anything that is not an object gives
    // an empty list.
    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* o = object.getDynamicObject())
            for (auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }
}

class CompanionState : public CompanionFixture
{
protected:
    // Builds on the calling thread, without HTTP. Each call counts as one build for the server, so
    // an extra call in a test that counts builds moves its result.
    juce::var build()
    {
        const auto text = server->buildStateJson (*session);
        EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line: it travels as one event";
        return juce::JSON::parse (text);
    }

    // Makes a server without starting it. The session is fetched through the lambda at the time of
    // use, and a server from an earlier call is replaced together with what it remembered. The
    // default CompanionVideo has no services set, which stands for a machine without FFmpeg.
    void makeServer (CompanionVideo v = {})
    {
        server = std::make_unique<CompanionServer> ([this] { return session.get(); }, std::move (v));
    }
};

TEST_F (CompanionState, ANewProjectGivesTheDocumentInItsOrderWithoutTheKeysItLacks)
{
    makeServer();
    const auto state = build();

    // Optional keys must be absent rather than null: loopS and loopE while the loop is off, and
    // the film's keys while there is no film. Any of them turning up here breaks the comparison.
    EXPECT_EQ (keysOf (state).joinIntoString (","),
               "project,playing,recording,loop,pos,tc,bars,bpm,scale,sig,end,fps,hasVideo,ms,markers,mixer,vcas,channels,sel,controls,omni,midiIn");
    EXPECT_EQ (state["project"].toString(), "Untitled");
    EXPECT_FALSE ((bool) state["playing"]);
    // An empty project still has a length of 60 s; in the next test a region reaching 130 s moves
    // the end there.
    EXPECT_EQ ((double) state["end"], 60.0);
    EXPECT_EQ (state["bars"].toString(), "1.1.000");
    EXPECT_EQ (state["tc"].toString(), "00:00:00:00");
    EXPECT_EQ (keysOf (state["scale"]).joinIntoString (","), "r,t");
    EXPECT_EQ ((int) state["omni"], -1);
    EXPECT_EQ (state["controls"].size(), 0);
    EXPECT_FALSE ((bool) state["midiIn"]);
    EXPECT_FALSE ((bool) state["hasVideo"]);

    const auto& master = state["mixer"][0];
    EXPECT_EQ (keysOf (master).joinIntoString (","), "i,name,colour,db,pan,on,solo,sp,level");
    EXPECT_EQ ((int) master["i"], 0);
    EXPECT_EQ (master["name"].toString(), "Master");
    EXPECT_EQ (master["colour"].toString(), "#e8b84a");
    // The master takes index 0 and is not one of the model's inserts, hence the one extra strip.
    EXPECT_EQ (state["mixer"].size(), (int) session->getModel().inserts.size() + 1);
}

TEST_F (CompanionState, TheNameTheEndTheTransportAndTheControls)
{
    makeServer();
    session->setProjectFile (scratch.getFile().getChildFile ("Reel 2.tlv"));
    session->getMarkers().addRegion (100.0, 130.0, "Scene");
    session->getMarkers().addMarker (20.0, "Cue");

    ASSERT_EQ (session->getMidiControl().addMidiControlChannel (1, 1), juce::String());
    // The new channel is the last in the model, so its index is the size less one. Both "c" and
    // "omni" must give this index, where "omni" is -1 without a control channel.
    const int control = (int) session->getModel().channels.size() - 1;
    session->getVcas().addVca ("Empty", {});

    auto state = build();
    EXPECT_EQ (state["project"].toString(), "Reel 2");
    EXPECT_EQ ((double) state["end"], 130.0) << "the region's end";
    // The region was added first, yet the marker at 20 s must come before the region at 100 s.
    ASSERT_EQ (state["markers"].size(), 2);
    EXPECT_EQ (keysOf (state["markers"][0]).joinIntoString (","), "t,n") << "a marker has no end";
    EXPECT_EQ (keysOf (state["markers"][1]).joinIntoString (","), "t,e,n");

    ASSERT_EQ (state["controls"].size(), 1);
    const auto& c = state["controls"][0];
    EXPECT_EQ ((int) c["c"], control);
    EXPECT_EQ (c["v"].size(), 6);
    EXPECT_EQ (c["cc"].size(), 6);
    EXPECT_TRUE (c["cc"][0].toString() == "No CC" || c["cc"][0].toString().startsWith ("CC "));
    EXPECT_EQ ((int) state["omni"], control);
    EXPECT_EQ (state["channels"][state["channels"].size() - 1]["k"].toString(), "c");

    const auto& vca = state["vcas"][state["vcas"].size() - 1];
    EXPECT_TRUE ((bool) vca["on"]) << "a VCA without members counts as on unless muted";
    EXPECT_EQ ((int) vca["tracks"], 0);

    session->setLoopEnabled (true);
    state = build();
    EXPECT_TRUE ((bool) state["loop"]);
    EXPECT_TRUE (state.hasProperty ("loopS"));
    // Equality is allowed, since the test sets no loop range of its own.
    EXPECT_LE ((double) state["loopS"], (double) state["loopE"]);
}

TEST_F (CompanionState, TheVideoKeysFollowTheFilmItsPullAndItsShots)
{
    makeServer (videoThere());
    const auto film = scratch.getFile().getChildFile ("Reel 3.mov");
    // Plain text will do as a film: these builds look at whether the file exists and never decode
    // it.
    film.replaceWithText ("film");

    session->applyEdit ({}, [&] (SessionModel& m)
    {
        m.video.file = film.getFullPathName();
        m.video.fps = 25.0;
        m.video.offset = 0.0;
        m.video.pull = 2;
        // Two cuts make three shots: up to 5 s, from 5 to 12.3 s, and from 12.3 s on. Only the
        // first has a name, so the others fall back to their number.
        m.video.cuts = { 5.0, 12.3 };
        m.video.shotNames = { "Opening" };
    });

    // Takes a time within the film, moves the transport to the matching position and builds. The
    // conversion uses the pull and offset the model holds at that moment, so the same v lands
    // elsewhere after an edit.
    auto atVideoTime = [&] (double v)
    {
        session->getEdit().getTransport().setPosition (session->getModel().video.toVideoTime (v));
        return build();
    };

    // 12.3 s lies exactly on the second cut, and a time on a cut belongs to the shot that begins
    // there.
    auto state = atVideoTime (12.3);
    EXPECT_TRUE ((bool) state["hasVideo"]);
    EXPECT_EQ (state["videoName"].toString(), "Reel 3.mov");
    EXPECT_EQ (state["shot"].toString(), "Shot 03") << "two cuts passed, shot 2 has no name";
    // 12.3 * 25 is 307.5, so frame 307. The small addition keeps a product that falls a hair below
    // a whole number from losing a frame.
    EXPECT_EQ ((juce::int64) state["frame"], (juce::int64) std::floor (12.3 * 25.0 + 0.000001));
    // This is 1000/1001, compared exactly: the number has to survive being written as text and
    // parsed again without rounding.
    EXPECT_EQ ((double) state["pmap"]["pull"], 0.9990009990009991);
    EXPECT_FALSE ((bool) state["pmap"]["edit"]);
    EXPECT_EQ (keysOf (state["pmap"]).joinIntoString (","), "offset,pull,fps,edit");
    EXPECT_EQ (atVideoTime (1.0)["shot"].toString(), "Opening");
    EXPECT_EQ (atVideoTime (6.0)["shot"].toString(), "Shot 02");

    session->applyEdit ({}, [] (SessionModel& m) { m.video.pull = 0; m.video.offset = 50.0; });
    // Two seconds before the film's start. At 25 frames a second that is frame -50, so the frame
    // number goes negative instead of stopping at 0.
    state = atVideoTime (-2.0);
    EXPECT_EQ ((double) state["pmap"]["pull"], 1.0);
    EXPECT_FALSE (state.hasProperty ("shot")) << "before the film starts";
    EXPECT_LT ((juce::int64) state["frame"], 0);

    // The film deleted: none of its keys.
    film.deleteFile();
    // The model still names the film; the missing file on disk is what takes the keys away.
    state = build();
    EXPECT_FALSE ((bool) state["hasVideo"]);
    for (auto* key : { "videoName", "videoDuration", "frame", "shot", "pmap", "proxy" })
        EXPECT_FALSE (state.hasProperty (key)) << key;

    // A film without FFmpeg: shown, but no video for the page.
    film.replaceWithText ("film");
    makeServer();
    state = build();
    EXPECT_FALSE ((bool) state["hasVideo"]);
    EXPECT_TRUE (state.hasProperty ("videoName"));
}

TEST_F (CompanionState, UnchangedPiecesGoOutOnceInTwentyFiveBuildsAndAChangeAtOnce)
{
    makeServer (videoThere());
    const auto film = scratch.getFile().getChildFile ("Cut.mov");
    film.replaceWithText ("film");
    session->applyEdit ({}, [&] (SessionModel& m)
    {
        m.video.file = film.getFullPathName();
        m.video.fps = 25.0;
        m.video.duration = 20.0;
    });
    ASSERT_TRUE (session->getVideoLane().addVideoLane());

    std::vector<bool> carried;
    juce::String id;
    // The first build carries the pieces, the next 24 only their id, and the 26th, at index 25,
    // carries them again.
    for (int i = 0; i < 26; ++i)
    {
        const auto state = build();
        carried.push_back (state["pmap"].hasProperty ("pieces"));
        if (i == 0)
        {
            id = state["pmap"]["piecesId"].toString();
            ASSERT_EQ (state["pmap"]["pieces"].size(), 1);
            const auto& piece = state["pmap"]["pieces"][0];
            EXPECT_EQ (piece.size(), 5);
            // A piece starts with its beginning and end in seconds, so their difference is the
            // film's 20 s.
            EXPECT_NEAR ((double) piece[1] - (double) piece[0], 20.0, 1e-6);
        }
        EXPECT_EQ (state["pmap"]["piecesId"].toString(), id);
    }

    EXPECT_TRUE (carried[0]);
    for (int i = 1; i < 25; ++i)
        EXPECT_FALSE (carried[(size_t) i]) << "build " << i + 1;
    EXPECT_TRUE (carried[25]) << "the 26th build carries them again";

    // The picture edited: the next build carries the new pieces at once.
    session->applyEdit ({}, [] (SessionModel& m)
    {
        for (auto& item : m.audioItems)
            item.start += 1.0;
    });
    // This build comes right after one that carried the pieces, so the repeat cannot be due yet:
    // pieces found here can only come from the edit.
    const auto changed = build();
    ASSERT_TRUE (changed["pmap"].hasProperty ("pieces"));
    EXPECT_NE (changed["pmap"]["piecesId"].toString(), id);
    EXPECT_NEAR ((double) changed["pmap"]["pieces"][0][0], 1.0, 1e-6);
}

TEST_F (CompanionState, LevelTapsAreMadeOnceWhilePagesListenAndLetGoAfterwards)
{
    auto* master = session->getMixer().getMasterLevelMeasurer();
    if (master == nullptr)
        GTEST_SKIP() << "this engine's master has no level meter";

    // The meter may have other listeners already, so the counts below are compared with this
    // number and not with 0.
    const int before = master->getNumClients();
    startServer();
    {
        // The block ends the connection's life: its closing is what the last check waits for.
        companiontest::Connection events (port);
        events.sendGet ("/events");
        ASSERT_TRUE (waitForState ([] (const juce::var& s) { return s.isObject(); }));
        const auto state = juce::JSON::parse (server->getStateJson());
        ASSERT_EQ (state["mixer"][0]["level"].size(), 2) << "no channel read yet: two readings";
        EXPECT_EQ ((double) state["mixer"][0]["level"][0], -100.0);
        EXPECT_EQ (master->getNumClients(), before + 1);

        // More than five further versions show that several builds have run since the tap was
        // counted.
        const auto version = server->getStateVersion();
        ASSERT_TRUE (companiontest::runUntil ([&] { return server->getStateVersion() > version + 5; }));
        EXPECT_EQ (master->getNumClients(), before + 1) << "the tap is reused from build to build";
    }

    // The page went: the next ticks find no stream and let the tap go.
    EXPECT_TRUE (companiontest::runUntil ([&] { return master->getNumClients() == before; }));
}
