// A channel's clips: what they play (rendered, and as events), which clips a
// rebuild keeps, and the notes it releases while the transport plays.

#include "ChannelTesting.h"

#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "engine/playback/EditPlaybackContext.h"
#include "tests/support/Measure.h"
#include "session/ops/SessionChannelClips.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionTransport.h"

#include <cstring>

using namespace channeltest;
using Events = std::vector<SessionChannelClips::ClipEvent>;

namespace
{
    // The sample counts from the start of the rendered buffer. The same type carries what a test
    // expects, where it is the nominal onset before expectHeard adds its one sample.
    struct Heard { int sample; double hz; };

    /** Where each sound starts, with its pitch: an onset is the first sample
        that is not silence after 480 samples of silence. A note's first
        sample is the zero of its sine under the sampler's 0.5 ms attack, so
        sound is heard from the note's second sample. */
    std::vector<Heard> listen (const juce::AudioBuffer<float>& b)
    {
        std::vector<Heard> heard;
        // Starts as if 480 samples of silence had already passed, so a sound at the very start of
        // the buffer counts as an onset.
        int quiet = 480;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const bool loud = std::abs (b.getSample (0, i)) > 1.0e-7f;
            // The pitch is read from 2048 samples beginning 100 samples after the onset, which
            // leaves the 0.5 ms attack out of the measurement.
            if (loud && quiet >= 480)
                heard.push_back ({ i, measure::peakFrequency (slice (b, i + 100, 2048), rate) });
            // A sine's zero crossing adds one to the count and the next loud sample clears it, so
            // a sounding note is not split. A note that starts while another sounds, or within 480
            // samples of its end, is not listed; the rendered tests space their notes for this.
            quiet = loud ? 0 : quiet + 1;
        }
        return heard;
    }

    // The count is asserted first because the loop indexes both lists by the same number. The
    // assertion leaves only this helper, and the calling test goes on, marked as failed.
    void expectHeard (const std::vector<Heard>& heard, const std::vector<Heard>& expected)
    {
        ASSERT_EQ (heard.size(), expected.size());
        for (size_t i = 0; i < heard.size(); ++i)
        {
            EXPECT_EQ (heard[i].sample, expected[i].sample + 1) << "onset " << i;
            // Compared as a ratio, so the tolerance is 0.5 percent at any pitch. A semitone is
            // about 6 percent, so a neighbouring note cannot pass.
            EXPECT_NEAR (heard[i].hz / expected[i].hz, 1.0, 0.005) << "pitch " << i << ": " << heard[i].hz;
        }
    }

    // At 120 BPM a beat lasts half a second: beat 1.5 is 0.75 s, or 0.75 * rate samples. Rounding
    // avoids landing a sample early when the product falls just below a whole number.
    int beatSample (double beat)   { return (int) std::lround (beat * 0.5 * rate); }   // 120 BPM

    // Leaves out clips of other kinds, so its size can be smaller than the track's clip count. The
    // pointers belong to the track and are fetched anew after a rebuild, which may remove clips.
    std::vector<engine::MidiClip*> midiClipsOf (Session& s, int channel)
    {
        std::vector<engine::MidiClip*> clips;
        for (auto* c : s.getModel().channels[(size_t) channel].track->getClips())
            if (auto* m = dynamic_cast<engine::MidiClip*> (c))
                clips.push_back (m);
        return clips;
    }

    // One entry per clip of any kind: its item ID, a space, then its stored signature. Equal lists
    // before and after a rebuild mean that the same clips stayed, in the same order, since a clip
    // made anew could match in signature but not in ID.
    juce::StringArray clipIdsOf (Session& s, int channel)
    {
        juce::StringArray ids;
        for (auto* c : s.getModel().channels[(size_t) channel].track->getClips())
            ids.add (c->itemID.toString() + " " + c->state.getProperty ("tolvaSig").toString());
        return ids;
    }

    // Start, offset and length are in beats, and the offset counts from the beginning of the
    // sequence. With start 4, offset 1 and length 2, beats 1 to 3 of the sequence play at beats 4
    // to 6 of the song.
    SessionRecords::Placement placement (int seq, int lane, double start, double offset, double length, bool muted = false)
    {
        SessionRecords::Placement p;
        p.seq = seq;
        p.lane = lane;
        p.start = start;
        p.offset = offset;
        p.length = length;
        p.muted = muted;
        return p;
    }

    /** Plays the Edit block by block as a device would, on this thread. */
    struct Player
    {
        explicit Player (Session& s) : context (s.getEdit())
        {
            // The block size given here has to agree with the buffer below and with the count
            // passed to process in run.
            context.setAudioFormat (rate, 512, 2);
        }
        // Moves the playback on by blocks * 512 samples. Each block is written over the one
        // before, so tests that use this look at the recorder's events and not at the audio.
        void run (int blocks)
        {
            for (int i = 0; i < blocks; ++i)
                context.process (out.getArrayOfWritePointers(), 2, 512);
        }
        engine::graph::EditPlaybackContext context;
        juce::AudioBuffer<float> out { 2, 512 };
    };

    // Returns a pointer to a plug-in that the track's list keeps, or null if the cast fails. The
    // tests call it before they build a Player, whose context is made from the Edit as it stands.
    NoteRecorder* addRecorder (Session& s, int channel)
    {
        auto& list = s.editModel().channels[(size_t) channel].track->pluginList;
        auto plugin = s.getEdit().getPluginCache().createNewPlugin (engine::Plugin::create (NoteRecorder::xmlTypeName));
        list.insertPlugin (plugin, 1);    // behind the arpeggiator
        return dynamic_cast<NoteRecorder*> (plugin.get());
    }
}

// Gives each test a session of its own, opened after the base fixture is set up and released
// before the base is torn down. A test may release the session earlier itself; resetting the empty
// pointer again does no harm.
class ChannelClips : public ChannelTest
{
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        s = newSession();
    }

    void TearDown() override
    {
        s.reset();
        ChannelTest::TearDown();
    }

    // Dereferences without a check, and getSequenceNotes returns null for a sequence or channel
    // that does not exist, so the channel has to be added first.
    std::vector<SessionRecords::Note>& notesOf (int seq, int channel)
    {
        return *s->getChannels().getClips().getSequenceNotes (seq, channel);
    }

    // Clips are built from the model as it is at this moment. Notes, placements and the current
    // sequence are therefore set before this call, and a later change needs another rebuild to be
    // heard.
    void playMode (PlayMode mode)
    {
        s->getPlayback().playMode = mode;
        s->getChannels().refreshAllChannels();
    }

    std::unique_ptr<Session> s;
};

//==============================================================================
TEST_F (ChannelClips, PatternModePlaysTheCurrentSequenceOnEachChannelsSample)
{
    const auto a = addSineChannel (*s, 69, 0, 0.2);
    const auto b = addSineChannel (*s, 57, 0, 0.2);
    s->editModel().currentSequence = 1;
    notesOf (1, a) = { note (69, 0.0, 0.25), note (72, 1.0, 0.25), note (76, 2.5, 0.25), note (64, 3.0, 0.25) };
    notesOf (1, b) = { note (57, 1.5, 0.25) };
    notesOf (0, a) = { note (60, 0.5, 0.25) };     // another sequence: not heard
    playMode (PlayMode::pattern);

    // 2.2 s is 4.4 beats, enough for the four beats of the pattern. Note 57 on the channel made
    // with 57 is expected at 440 Hz, just as 69 is on the channel made with 69, so the pitch
    // follows the distance from each channel's own root.
    expectHeard (listen (render (*s, 2.2)), {
        { beatSample (0.0), pitchHz (69, 69) }, { beatSample (1.0), pitchHz (72, 69) }, { beatSample (1.5), 440.0 },
        { beatSample (2.5), pitchHz (76, 69) }, { beatSample (3.0), pitchHz (64, 69) } });
}

TEST_F (ChannelClips, SongModePlaysEachPlacementsWindowOfItsSequence)
{
    const auto a = addSineChannel (*s, 69, 0, 0.2);
    const auto b = addSineChannel (*s, 57, 0, 0.2);
    auto& model = s->editModel();
    // The test uses lane index 2 below, both to mute it and to place a clip on it.
    ASSERT_GE (model.lanes.size(), 3u);
    model.lanes[2].mute = true;

    notesOf (0, a) = { note (69, 0.0, 0.25), note (81, 2.0, 0.25) };
    notesOf (1, b) = { note (57, 0.5, 0.25), note (64, 1.5, 0.25), note (62, 2.5, 0.25), note (57, 3.5, 0.25) };
    // The second placement shows the window: beat 1.5 of the sequence lands at 4 + (1.5 - 1) = 4.5
    // and beat 2.5 at 5.5, while 0.5 and 3.5 fall outside beats 1 to 3.
    model.placements = { placement (0, 0, 0.0, 0.0, 4.0),
                         placement (1, 1, 4.0, 1.0, 2.0),          // only 1.5 and 2.5 of the sequence
                         placement (0, 0, 8.0, 0.0, 4.0, true),    // muted
                         placement (0, 2, 10.0, 0.0, 4.0),         // on a muted lane
                         placement (99, 0, 12.0, 0.0, 4.0) };      // of a sequence that does not exist
    playMode (PlayMode::arrangement);

    // 7 s is 14 beats, so the render runs past the starts at beats 8, 10 and 12, and a sound from
    // any of those three placements would add an onset and fail the count.
    expectHeard (listen (render (*s, 7.0)), {
        { beatSample (0.0), 440.0 }, { beatSample (2.0), 880.0 },
        { beatSample (4.5), pitchHz (64, 57) }, { beatSample (5.5), pitchHz (62, 57) } });
}

TEST_F (ChannelClips, AChannelWhoseInstrumentIsMissingStaysSilent)
{
    ASSERT_EQ (s->getChannels().addSynthChannel ({}), "");
    notesOf (0, 0) = { note (60, 0.0, 1.0), note (64, 1.0, 1.0) };
    playMode (PlayMode::pattern);

    // The missing instrument does not keep the clip from being built; only the sound is absent,
    // and getMissingInstrument has a message for it.
    ASSERT_EQ (midiClipsOf (*s, 0).size(), 1u);
    EXPECT_NE (s->getChannels().getMissingInstrument (0), "");
    const auto out = render (*s, 1.5);
    EXPECT_EQ (measure::peak (out), 0.0f);
}

//==============================================================================
TEST_F (ChannelClips, ControllerLanesStartEveryClipOnADefinedValue)
{
    SessionRecords::Channel instrument;
    instrument.instrument = true;
    SessionRecords::Sequence seq;
    seq.notes.resize (1);
    seq.notes[0] = { note (60, 0.5, 0.25), note (62, 3.5, 2.0), note (64, 1.25, 0.25) };
    // The outer key is the channel and the inner key the lane, each lane holding pairs of beat and
    // value. Lanes 7 and 20 keep their number in the events, 1003 comes out as 113 and 128 as
    // 4101, while 1010 yields no event at all.
    seq.controllerLanes[0][7] = { { 1.0, 90 } };
    seq.controllerLanes[0][20] = { { 1.5, 33 } };
    seq.controllerLanes[0][128] = { { 2.0, 1000 } };
    seq.controllerLanes[0][1003] = { { 0.5, 70 } };
    seq.controllerLanes[0][1010] = { { 0.5, 70 } };

    // Kind 1 is a note and kind 0 a controller, whose length is 0. Controller values are
    // multiplied by 128, so 90 becomes 11520; number 4101 is the exception and passes 1000 on
    // unchanged.
    auto ev = [] (juce::uint8 kind, double t, double len, int number, int value) { return SessionChannelClips::ClipEvent { kind, t, len, number, value }; };

    struct Case { double offset, length; Events expected; };
    // In the first window the note at 3.5 is cut from 2 beats to 0.5, where the window ends. A
    // lane with nothing at or before the window's start still gets an event at 0: lane 7 gets 100,
    // number 4101 gets 8192, and the other two take their own first value. Notes come first in
    // stored order, unsorted, then the lanes by ascending key.
    const Case cases[] {
        { 0.0, 4.0, { ev (1, 0.5, 0.25, 60, 100), ev (1, 3.5, 0.5, 62, 100), ev (1, 1.25, 0.25, 64, 100),
                      ev (0, 0.0, 0, 7, 100 * 128), ev (0, 1.0, 0, 7, 90 * 128),
                      ev (0, 0.0, 0, 20, 33 * 128), ev (0, 1.5, 0, 20, 33 * 128),
                      ev (0, 0.0, 0, 4101, 8192), ev (0, 2.0, 0, 4101, 1000),
                      ev (0, 0.0, 0, 113, 70 * 128), ev (0, 0.5, 0, 113, 70 * 128) } },
        // Starting inside the sequence: the note before the window is left out,
        // and each lane starts with its last value before the window.
        { 1.2, 2.0, { ev (1, 0.05, 0.25, 64, 100),
                      ev (0, 0.0, 0, 7, 90 * 128),
                      ev (0, 0.0, 0, 20, 33 * 128), ev (0, 0.3, 0, 20, 33 * 128),
                      ev (0, 0.0, 0, 4101, 8192), ev (0, 0.8, 0, 4101, 1000),
                      ev (0, 0.0, 0, 113, 70 * 128) } },
    };

    for (const auto& c : cases)
    {
        // The placement starts at beat 8, yet the expected times begin at 0: events are timed from
        // the start of their clip. In the second case the note at 1.25 becomes 1.25 - 1.2 = 0.05.
        const auto events = SessionChannelClips::buildClipEvents (instrument, seq, 0, placement (0, 0, 8.0, c.offset, c.length), 1, nullptr);
        ASSERT_EQ (events.size(), c.expected.size()) << c.offset;
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (events[i].kind, c.expected[i].kind) << c.offset << " " << i;
            // Subtracting an offset such as 1.2 is not exact in binary, so times are compared with
            // a tolerance, while kinds, numbers and values have to be equal.
            EXPECT_NEAR (events[i].time, c.expected[i].time, 1e-12) << c.offset << " " << i;
            EXPECT_NEAR (events[i].length, c.expected[i].length, 1e-12) << c.offset << " " << i;
            EXPECT_EQ (events[i].number, c.expected[i].number) << c.offset << " " << i;
            EXPECT_EQ (events[i].value, c.expected[i].value) << c.offset << " " << i;
        }
    }
}

TEST_F (ChannelClips, SampleChannelNotesWithTheirOwnSettingsAreSpreadAndEndTogether)
{
    SessionRecords::Sequence seq;
    seq.notes.resize (1);
    for (int pitch : { 60, 64, 67 })
    {
        auto n = note (pitch, 1.0, 0.5);
        // A pan away from the centre is enough to give a note settings of its own; its other
        // fields stay as the helper made them.
        n.pan = 0.5f;
        seq.notes[0].push_back (n);
    }

    SessionRecords::Channel sampleChannel, instrument;
    instrument.instrument = true;
    const auto p = placement (0, 0, 0.0, 0.0, 4.0);

    const auto spread = SessionChannelClips::buildClipEvents (sampleChannel, seq, 0, p, 1, nullptr);
    // Three notes, each with five controller events followed by the note itself.
    ASSERT_EQ (spread.size(), 18u);
    // Pairs of controller number and value, in the order they are sent. Only the first, number 10
    // with 95 * 128, reflects the pan set above.
    const int settings[] { 10, 95 * 128, 72, 64 * 128, 74, 127 * 128, 71, 0, 102, 64 * 128 };
    for (int q = 0; q < 3; ++q)
    {
        const auto* e = &spread[(size_t) q * 6];
        // Controllers act on a whole MIDI channel, so each note's settings must arrive after the
        // previous onset and before its own. With onsets at 1.0 and 1.0003, the second note's
        // settings come at 1.0002.
        const auto onset = 1.0 + q * 0.0003;
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ (e[k].kind, 0);
            EXPECT_NEAR (e[k].time, onset - 0.0001, 1e-12);
            EXPECT_EQ (e[k].number, settings[k * 2]);
            EXPECT_EQ (e[k].value, settings[k * 2 + 1]);
        }
        EXPECT_EQ (e[5].kind, 1);
        EXPECT_NEAR (e[5].time, onset, 1e-12);
        // A later onset shortens the note instead of moving its end: the third starts at 1.0006
        // and lasts 0.4994 beats, so the chord still stops together at 1.5.
        EXPECT_NEAR (e[5].time + e[5].length, 1.5, 1e-12);
    }

    // The same notes on an instrument channel get no settings and no spreading, and their times
    // are passed through untouched, so exact comparison holds.
    const auto plain = SessionChannelClips::buildClipEvents (instrument, seq, 0, p, 1, nullptr);
    ASSERT_EQ (plain.size(), 3u);
    for (const auto& e : plain)
    {
        EXPECT_EQ (e.kind, 1);
        EXPECT_EQ (e.time, 1.0);
        EXPECT_EQ (e.length, 0.5);
    }
}

TEST_F (ChannelClips, TheClipSignatureIsFnv1aOfItsBytesFromTheProgramsStartValue)
{
    // The bytes as the saved format lays them out, gathered here by hand.
    std::vector<juce::uint8> bytes { 'S', 0xc3, 0xa9, 'q' };
    // Writes the lowest n bytes of the value, least significant first, whatever the byte order of
    // the machine: 3 in four bytes is 3, 0, 0, 0.
    auto put = [&bytes] (juce::uint64 v, int n) { for (int i = 0; i < n; ++i) bytes.push_back ((juce::uint8) (v >> (8 * i))); };
    // Takes the double's bit pattern, not its value, so two times that differ in the last bit give
    // different signatures.
    auto putDouble = [&put] (double d) { juce::uint64 bits; std::memcpy (&bits, &d, 8); put (bits, 8); };
    putDouble (0.5);
    putDouble (2.25);
    put (3, 4);
    bytes.push_back (1); putDouble (0.0); putDouble (1.5); put (64, 4); put (100, 4);
    // An event is one byte of kind, two doubles for time and length, then number and value in four
    // bytes each. The value -1 is widened first and cut to four bytes of 0xff.
    bytes.push_back (0); putDouble (0.25); putDouble (0.0); put (4101, 4); put ((juce::uint64) -1, 4);

    // Signatures are stored with the clips in a project, so the start value and the order of xor
    // before multiply belong to the saved format. Changing either would make saved clips fail to
    // match and be built again.
    juce::uint64 h = 1469598103934665603ULL;
    for (auto b : bytes)
        h = (h ^ b) * 1099511628211ULL;

    const auto text = SessionChannelClips::computeClipSignature (juce::CharPointer_UTF8 ("S\xc3\xa9q"), 0.5, 2.25, 3,
                                                                 { { 1, 0.0, 1.5, 64, 100 }, { 0, 0.25, 0.0, 4101, -1 } });
    EXPECT_EQ (text, juce::String::toHexString ((juce::int64) h).toLowerCase());
    // The hexadecimal text is not padded to 16 digits.
    EXPECT_FALSE (text.startsWith ("0"));
    EXPECT_NE (text, SessionChannelClips::computeClipSignature ("Seq", 0.5, 2.25, 3, {}));
}

//==============================================================================
TEST_F (ChannelClips, ARebuildKeepsTheClipsThatStillPlayTheirPart)
{
    const auto c = addSineChannel (*s, 69);
    notesOf (0, c) = { note (60, 0.0, 1.0) };
    notesOf (1, c) = { note (62, 0.0, 1.0) };
    s->editModel().placements = { placement (0, 0, 0.0, 0.0, 4.0), placement (1, 0, 4.0, 0.0, 4.0), placement (1, 0, 8.0, 0.0, 4.0) };
    playMode (PlayMode::arrangement);

    const auto first = clipIdsOf (*s, c);
    ASSERT_EQ (first.size(), 3);
    // Both clips play the same window of the same sequence and differ only in their start, beat 4
    // against beat 8, so the position has to be part of the signature.
    EXPECT_NE (first[1].fromFirstOccurrenceOf (" ", false, false), first[2].fromFirstOccurrenceOf (" ", false, false));
    s->getChannels().refreshAllChannels();
    EXPECT_EQ (clipIdsOf (*s, c), first);

    // One sequence changes: the other's clip is not touched, its own are refilled.
    auto* untouched = midiClipsOf (*s, c)[0];
    // Copying a ValueTree shares the underlying data, and comparing two of them asks whether they
    // refer to the same data, not whether the contents are alike. The check further down would
    // fail even if the notes were replaced by equal ones.
    const auto untouchedList = untouched->getSequence().state;
    notesOf (1, c)[0].note = 64;
    s->getChannels().rebuildChannelClips (c);
    auto now = clipIdsOf (*s, c);
    EXPECT_EQ (now[0], first[0]);
    EXPECT_TRUE (midiClipsOf (*s, c)[0]->getSequence().state == untouchedList);
    EXPECT_EQ (midiClipsOf (*s, c)[1]->getSequence().getNotes()[0].noteNumber, 64);
    EXPECT_EQ (now.size(), 3);

    // A clip taken away by hand comes back; a clip that is no MIDI clip goes.
    midiClipsOf (*s, c)[0]->removeFromParent();
    s->getChannels().rebuildChannelClips (c);
    EXPECT_EQ ((int) midiClipsOf (*s, c).size(), 3);
    auto* track = s->getModel().channels[(size_t) c].track;
    // Placed at 20 to 21 s, far from the placements, so it is removed for being no MIDI clip and
    // not for overlapping one.
    track->insertWaveClip ("stray", writeSine ("stray.wav", 100.0, 0.1), { { 20.0, 21.0 }, 0.0 });
    s->getChannels().rebuildChannelClips (c);
    EXPECT_EQ ((int) midiClipsOf (*s, c).size(), 3);
    // The MIDI count alone would not notice the wave clip; the track's full count shows that it is
    // gone.
    EXPECT_EQ (track->getNumClips(), 3);

    // Pattern mode on a sequence without notes: no clip at all.
    s->editModel().currentSequence = 5;
    playMode (PlayMode::pattern);
    EXPECT_EQ (track->getNumClips(), 0);
}

TEST_F (ChannelClips, AReopenedProjectKeepsTheClipsWhoseSignaturesMatch)
{
    const auto c = addSineChannel (*s, 69);
    notesOf (0, c) = { note (60, 0.0, 1.0), note (67, 2.0, 0.5) };
    s->editModel().placements = { placement (0, 0, 0.0, 0.0, 4.0), placement (0, 1, 8.0, 1.0, 3.0) };
    playMode (PlayMode::arrangement);
    const auto saved = clipIdsOf (*s, c);
    ASSERT_EQ (saved.size(), 2);

    const auto file = scratch.getFile().getChildFile ("kept.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (file), "");
    // The first session is closed before the file is opened in a second one.
    s.reset();

    auto reopened = std::make_unique<Session> (getEngine(), file);
    ASSERT_EQ (reopened->getLoadError(), "");
    // Set before the refresh, because a rebuild in pattern mode lays out the current sequence and
    // would not keep the placements' clips.
    reopened->getPlayback().playMode = PlayMode::arrangement;
    reopened->getChannels().refreshAllChannels();
    // Matching IDs show that the clips read from the file were kept, not replaced by new ones with
    // the same content.
    EXPECT_EQ (clipIdsOf (*reopened, c), saved);
}

//==============================================================================
TEST_F (ChannelClips, ALoopedPatternReleasesItsNotesAtEveryPass)
{
    const auto c = addSineChannel (*s, 69, 1, 3.0);
    notesOf (0, c) = { note (69, 3.5, 0.5), note (72, 1.0, 3.0) };   // both end where the pattern does
    playMode (PlayMode::pattern);
    ASSERT_EQ (s->getModel().getSequenceLength (0), 4.0);
    auto* recorder = addRecorder (*s, c);
    ASSERT_NE (recorder, nullptr);

    Player player (*s);
    const auto loop = s->getEdit().getTransport().getLoopRange();
    EXPECT_NEAR (loop.getEnd(), 2.0, 1e-9);
    player.context.setLoop (true, loop);
    player.context.play (0.0);
    // Passes last 2 s, so the third starts at 4 s and its notes at 4.5 s and 5.75 s. Playing 5.8 s
    // reaches both starts but not the end of the pass at 6 s.
    player.run ((int) (2.9 * 2.0 * rate / 512));      // into the third pass past both notes' starts

    // Every pass: each note on, then off before the pass ends.
    for (int pitch : { 69, 72 })
    {
        int ons = 0, offs = 0;
        bool sounding = false;
        for (const auto& e : recorder->events)
        {
            if (e.note != pitch)
                continue;
            // Ons and offs have to alternate: a second on while the note sounds fails here, and so
            // does an off while it is silent.
            EXPECT_NE (e.on, sounding) << pitch << " at " << e.sample;
            // Event positions are places in the Edit, not time played. They stay within the 2 s
            // loop although almost three passes have run.
            EXPECT_LE (e.sample, (juce::int64) (2.0 * rate)) << pitch;
            sounding = e.on;
            (e.on ? ons : offs)++;
        }
        EXPECT_EQ (ons, 3) << pitch;
        // The third pass is still under way when playing stops, so its offs are not required.
        EXPECT_GE (offs, 2) << pitch;
    }
    player.context.stop();
}

TEST_F (ChannelClips, ARebuildDuringPlaybackReleasesTheNotesItTookAway)
{
    const auto c = addSineChannel (*s, 69, 1, 3.0);
    notesOf (0, c) = { note (69, 0.0, 4.0), note (72, 0.0, 4.0) };
    s->editModel().placements = { placement (0, 0, 0.0, 0.0, 8.0) };
    playMode (PlayMode::arrangement);
    auto* recorder = addRecorder (*s, c);
    ASSERT_NE (recorder, nullptr);

    Player player (*s);
    player.context.play (0.0);
    player.run (47);                                  // to about 0.5 s, both notes sounding
    // Just the two note-ons: the notes last 4 beats, until 2 s, so an off by now would be wrong.
    ASSERT_EQ (recorder->events.size(), 2u);

    // The Player drives a context of its own, which does not move the Edit's transport. The
    // transport is set playing at the same place so that the rebuild finds it running and releases
    // notes.
    auto& transport = s->getEdit().getTransport();
    transport.setPosition (0.5);
    transport.play (false);

    notesOf (0, c).erase (notesOf (0, c).begin());    // 69 goes while it sounds
    s->getChannels().rebuildChannelClips (c);
    player.run (1);                                   // the graph still plays the clip as it was

    ASSERT_EQ (recorder->events.size(), 3u);
    EXPECT_EQ (recorder->events[2].note, 69);
    EXPECT_FALSE (recorder->events[2].on);
    // The release comes at the first sample of the block after the rebuild. Note 72 is still in
    // the sequence and gets no off, which the count of three confirms.
    EXPECT_EQ (recorder->events[2].sample, 47 * 512);

    // Rebuilding again while nothing else changed releases nothing more.
    s->getChannels().refreshAllChannels();
    player.run (1);
    EXPECT_EQ (recorder->events.size(), 3u);

    transport.stop (false, false);
    player.context.stop();
}

TEST_F (ChannelClips, AParameterLaneMovesItsTargetThroughTheArpeggiator)
{
    const auto c = addSineChannel (*s, 69, 1, 3.0);
    notesOf (0, c) = { note (69, 0.0, 4.0) };
    auto& seq = s->editModel().sequences[0];
    // The lane's number is only a key; what it moves is named by the target text stored under the
    // same channel and lane.
    seq.laneTargets[c][1000] = "ch:" + juce::String (c) + ":vol";
    seq.controllerLanes[c][1000] = { { 0.0, 127 }, { 2.0, 0 } };      // the fader from the top to the bottom
    playMode (PlayMode::pattern);

    auto out = render (*s, 2.0);
    // The lane drops at beat 2, which is 1 s. Both measured stretches, 0.1 to 0.9 s and 1.2 to 1.9
    // s, keep clear of that step.
    EXPECT_GT (measure::rms (slice (out, (int) (0.1 * rate), (int) (0.8 * rate))), 0.1);
    EXPECT_LT (measure::rms (slice (out, (int) (1.2 * rate), (int) (0.7 * rate))), 1.0e-4);

    // Without its target the lane moves nothing: the fader, put back, stays.
    seq.laneTargets[c].clear();
    s->getChannels().refreshAllChannels();
    // The first render left the fader where the lane put it, at the bottom. It has to be raised
    // again, or the second render would be silent with or without the lane.
    s->getChannels().setChannelVolumeDb (c, 0.0f);
    out = render (*s, 2.0);
    EXPECT_GT (measure::rms (slice (out, (int) (1.2 * rate), (int) (0.7 * rate))), 0.1);
}

TEST_F (ChannelClips, AWindowOfOnlyMutedNotesStillGetsItsClip)
{
    const auto c = addSineChannel (*s, 69);
    auto muted = note (60, 1.0, 1.0);
    muted.muted = true;
    notesOf (0, c) = { muted };
    notesOf (1, c) = {};
    s->editModel().placements = { placement (0, 0, 0.0, 0.0, 4.0), placement (1, 0, 4.0, 0.0, 4.0) };
    playMode (PlayMode::arrangement);

    const auto clips = midiClipsOf (*s, c);
    // Muted notes count when deciding whether a window gets a clip, but they are not written into
    // it. The second placement's sequence has no notes at all and gets none.
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (clips[0]->getSequence().getNumNotes(), 0);
    EXPECT_EQ (clips[0]->getName(), s->getModel().sequences[0].name);
    EXPECT_NEAR (clips[0]->getPosition().getEnd(), 2.0, 1e-9);
    EXPECT_EQ (measure::peak (render (*s, 2.0)), 0.0f);
}

TEST_F (ChannelClips, AMidiControlChannelsTakenNoteIsReleasedOnTheInstrumentItPlays)
{
    const auto control = addSineChannel (*s, 69);
    const auto instrument = addSineChannel (*s, 69, 1, 3.0);
    auto& model = s->editModel();
    model.channels[(size_t) control].control = true;
    model.channels[(size_t) control].port = 3;
    model.channels[(size_t) control].controlChannel = 2;
    model.channels[(size_t) instrument].midiIn = 3;
    // The link rests on the control channel's port matching the instrument's MIDI input, both 3
    // here. The controlChannel of 2 becomes the MIDI channel of the clip.
    ASSERT_EQ (model.findControlledChannel (control), instrument);

    notesOf (0, control) = { note (65, 0.0, 4.0) };
    model.placements = { placement (0, 0, 0.0, 0.0, 8.0) };
    playMode (PlayMode::arrangement);
    ASSERT_EQ (midiClipsOf (*s, control)[0]->getMidiChannel(), 2);
    // Placed on the instrument's track although the clip lies on the control channel's, because
    // the release is expected where the note is played.
    auto* recorder = addRecorder (*s, instrument);

    Player player (*s);
    player.context.play (0.0);
    player.run (20);
    auto& transport = s->getEdit().getTransport();
    transport.setPosition (0.2);
    transport.play (false);

    notesOf (0, control).clear();
    s->getChannels().rebuildChannelClips (control);
    player.run (1);

    // The note-on does not pass this recorder, so the single event is the release that the rebuild
    // of the control channel sent, at the start of block 20.
    ASSERT_EQ (recorder->events.size(), 1u);
    EXPECT_EQ (recorder->events[0].note, 65);
    EXPECT_FALSE (recorder->events[0].on);
    EXPECT_EQ (recorder->events[0].sample, 20 * 512);

    transport.stop (false, false);
    player.context.stop();
}
