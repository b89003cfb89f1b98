// Sequences, placements, the pattern clipboard and the step grid: the records
// each edit leaves with its undo step, what the engine's clips then hold, and
// steps and splits heard in renders.

#include "ChannelTesting.h"

#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "tests/support/Measure.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"

using namespace channeltest;
using Note = SessionRecords::Note;

namespace
{
    juce::String notesText (const std::vector<Note>& notes)
    {
        juce::StringArray parts;
        for (const auto& n : notes)
            parts.add (juce::String (n.note) + "@" + juce::String (n.start, 2));
        return parts.joinIntoString (" ");
    }

    SessionRecords::Placement placement (int seq, double start, double offset, double length)
    {
        SessionRecords::Placement p;
        p.seq = seq;
        p.start = start;
        p.offset = offset;
        p.length = length;
        return p;
    }

    // The pointers belong to the track, so they are asked for again after an edit that may rebuild
    // the clips instead of being kept.
    std::vector<engine::MidiClip*> midiClipsOf (Session& s, int channel)
    {
        std::vector<engine::MidiClip*> clips;
        for (auto* c : s.getModel().channels[(size_t) channel].track->getClips())
            if (auto* m = dynamic_cast<engine::MidiClip*> (c))
                clips.push_back (m);
        return clips;
    }

    // Lists itemIDs rather than contents, so a clip replaced by one with the same notes under a
    // new id still shows. Equal lists before and after a call mean that the call left the clips
    // alone.
    juce::StringArray clipIdsOf (Session& s, int channel)
    {
        juce::StringArray ids;
        for (auto* c : s.getModel().channels[(size_t) channel].track->getClips())
            ids.add (c->itemID.toString());
        return ids;
    }

    /** Where each sound starts after 480 samples of quiet. */
    std::vector<int> onsets (const juce::AudioBuffer<float>& b)
    {
        std::vector<int> found;
        // Starts at the full 480, so that a sound on the very first sample counts as an onset.
        int quiet = 480;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const bool loud = std::abs (b.getSample (0, i)) > 1.0e-7f;
            // The zero crossings inside a tone are quiet too, but far shorter than 480 samples, so
            // they don't split one sound into several. Two notes closer together than that count
            // as one.
            if (loud && quiet >= 480)
                found.push_back (i);
            quiet = loud ? 0 : quiet + 1;
        }
        return found;
    }

    // A beat lasts half a second at this tempo, so beat 1.5 lies at 0.75 * rate. The result is
    // where the note starts; the tests add one sample for where onsets() first finds it above the
    // threshold.
    int beatSample (double beat)   { return (int) std::lround (beat * 0.5 * rate); }   // 120 BPM
}

// Three one-bar sequences over two sine channels whose roots lie two semitones apart, in pattern
// mode on the first sequence. Tests write notes straight into the model through notesOf(), which
// neither rebuilds clips nor adds an undo step, then call an operation of SessionSequences and
// check the model, the undo entries and the engine's clips or a render.
class Sequences : public ChannelTest
{
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The clipboard is static and outlives a session, so what one test copied would otherwise
        // be there for the next to paste.
        SessionSequences::getPatternClipboard() = {};
        s = newSession();
        // Undo reads its time from the fixture, so a test decides by moving `now` whether two
        // edits fall into one run, with no real waiting.
        s->getUndo().setClock ([this] { return now; });
        a = addSineChannel (*s, 60);
        b = addSineChannel (*s, 62);
        auto& model = s->editModel();
        model.channels[(size_t) a].rootNote = 60;
        model.channels[(size_t) b].rootNote = 62;
        model.sequences.resize (3);
        for (int i = 0; i < 3; ++i)
        {
            model.sequences[(size_t) i].name = "Sequence " + juce::String (i + 1);
            // Notes are indexed by channel, so there must be a slot for each channel before
            // notesOf() can hand out a reference. That is why the channels are added first.
            model.sequences[(size_t) i].notes.resize (model.channels.size());
        }
        model.currentSequence = 0;
        s->getPlayback().playMode = PlayMode::pattern;
        s->getChannels().refreshAllChannels();
        // Last of the setup, so that tests count their own steps from zero and see the modified
        // flag change through their own edits alone.
        s->clearUndoHistory();
        s->setModified (false);
    }

    void TearDown() override
    {
        // The session holds a clock that captures this fixture, and it goes before the base class
        // takes down what it set up.
        s.reset();
        SessionSequences::getPatternClipboard() = {};
        ChannelTest::TearDown();
    }

    // The pointer is dereferenced unchecked, so both the sequence and the channel must exist.
    // Changes made through the reference reach the engine when something refreshes the channel.
    std::vector<Note>& notesOf (int channel, int seq = 0)
    {
        return *s->getChannels().getClips().getSequenceNotes (seq, channel);
    }

    // An undo takes its entry off this list, so the count falls back: one edit and one undo give
    // 0.
    int undoSteps() const { return (int) s->getUndo().getUndoEntries().size(); }

    // Stands still unless a test advances it, so edits made without a change here all happen at
    // the same instant.
    juce::uint32 now = 1000000;
    std::unique_ptr<Session> s;
    int a = 0, b = 0;
};

//==============================================================================
TEST_F (Sequences, ChoosingASequencePastTheEndAddsOneAndPatternModeRebuildsOnlyOnAChange)
{
    auto& model = s->editModel();
    auto& sequences = s->getSequences();

    // With three sequences, index 7 adds a single one and lands on it at index 3; the gap up to 7
    // is not filled.
    sequences.selectSequence (7);
    ASSERT_EQ (model.sequences.size(), 4u);
    EXPECT_EQ (model.sequences[3].name, "Sequence 4");
    EXPECT_EQ (model.sequences[3].notes.size(), model.channels.size());
    EXPECT_EQ (model.currentSequence, 3);
    EXPECT_EQ (undoSteps(), 1);
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (model.sequences.size(), 3u);

    // A negative index is clamped to the first sequence. Choosing one that exists is no undo step,
    // in contrast to adding one.
    sequences.selectSequence (-5);
    EXPECT_EQ (model.currentSequence, 0);
    EXPECT_EQ (undoSteps(), 0);

    // Pattern mode: another sequence is heard at once; the same one rebuilds nothing.
    notesOf (a, 1) = { note (60, 0.0, 0.25) };
    const auto before = clipIdsOf (*s, a);
    sequences.selectSequence (0);
    EXPECT_EQ (clipIdsOf (*s, a), before);
    sequences.selectSequence (1);
    EXPECT_NE (clipIdsOf (*s, a), before);
    ASSERT_EQ (midiClipsOf (*s, a).size(), 1u);
    EXPECT_EQ (midiClipsOf (*s, a)[0]->getSequence().getNumNotes(), 1);

    // Song mode: the placements decide what plays, so nothing is rebuilt.
    s->getPlayback().playMode = PlayMode::arrangement;
    // The mode was set directly in the playback state, so the clips must be rebuilt before the ids
    // are taken; otherwise the baseline would still be the pattern's clips.
    s->getChannels().refreshAllChannels();
    const auto song = clipIdsOf (*s, a);
    sequences.selectSequence (2);
    EXPECT_EQ (model.currentSequence, 2);
    EXPECT_EQ (clipIdsOf (*s, a), song);
}

TEST_F (Sequences, RenamingTakesOneStepAndIgnoresEmptyOrUnchangedNames)
{
    auto& model = s->editModel();
    auto& sequences = s->getSequences();
    const auto first = model.sequences[0].name;

    // The cases run in order on one session, each starting from the name the last one left.
    // `steps` is what a case adds to the undo count, so the three that change nothing must leave
    // it at 1.
    const struct { int n; const char* name; const char* expect; int steps; } cases[] = {
        { 0, "  Verse  ", "Verse", 1 },
        { 0, "Verse", "Verse", 0 },      // the name it has
        { 0, "   ", "Verse", 0 },        // empty once trimmed
        { 9, "Nowhere", "Verse", 0 },    // no such sequence
    };
    int expected = 0;
    for (const auto& c : cases)
    {
        sequences.renameSequence (c.n, c.name);
        expected += c.steps;
        EXPECT_EQ (model.sequences[0].name, c.expect) << c.name;
        EXPECT_EQ (undoSteps(), expected) << c.name;
    }
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (model.sequences[0].name, first);
}

TEST_F (Sequences, APlacementOfASharedSequenceGetsACopyUnderTheNextFreeName)
{
    // `names` are the project's sequences, `shared` is the index of the one both placements use,
    // and `copyName` is what its copy must be called.
    struct Case
    {
        std::vector<juce::String> names;
        int shared;
        const char* copyName;
    };
    // A number at the end is taken off together with the spaces before it, and the search for a
    // free name starts at 2: "Drums 2" beside "Drums 3" gives "Drums 4", while "Bass  7" gives
    // "Bass 2", not 8. A name that is a number throughout, such as "808", is kept whole.
    const std::vector<Case> cases {
        { { "Drums" }, 0, "Drums 2" },
        { { "Drums 2", "Drums 3" }, 0, "Drums 4" },
        { { "Drums 2", "Drums 3" }, 1, "Drums 4" },
        { { "808" }, 0, "808 2" },
        { { "Sequence 2", "Sequence 3" }, 1, "Sequence 4" },
        { { "Bass  7" }, 0, "Bass 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.copyName);
        // SetUp and TearDown are called by hand to give each case a fresh project; the first call
        // replaces the session the framework had already set up.
        SetUp();
        auto& model = s->editModel();
        model.sequences.resize (c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            model.sequences[i].name = c.names[i];
        model.sequences[(size_t) c.shared].notes.resize (model.channels.size());
        model.sequences[(size_t) c.shared].notes[(size_t) a] = { note (64, 1.0, 0.5) };
        model.sequences[(size_t) c.shared].controllerLanes[a][7] = { { 0.0, 100 } };
        model.placements = { placement (c.shared, 0.0, 0.0, 4.0), placement (c.shared, 4.0, 0.0, 4.0) };

        const auto copy = s->getSequences().makePlacementUnique (1);
        // The copy is appended, so its index is the old number of sequences and the indices held
        // by other placements stay valid.
        ASSERT_EQ (copy, (int) c.names.size());
        EXPECT_EQ (model.sequences[(size_t) copy].name, c.copyName);
        EXPECT_EQ (notesText (model.sequences[(size_t) copy].notes[(size_t) a]), "64@1.00");
        EXPECT_EQ (model.sequences[(size_t) copy].controllerLanes[a][7].size(), 1u);
        EXPECT_EQ (model.placements[1].seq, copy);
        EXPECT_EQ (model.placements[0].seq, c.shared);
        EXPECT_EQ (undoSteps(), 1);

        // Now it is the only one: nothing more to do.
        EXPECT_EQ (s->getSequences().makePlacementUnique (1), copy);
        EXPECT_EQ (undoSteps(), 1);
        TearDown();
    }

    // The last round of the loop tore the session down, so another is needed here, and the
    // framework's own TearDown will end it. It has no placements, which puts index 0 out of range
    // as well as -1.
    SetUp();
    EXPECT_EQ (s->getSequences().makePlacementUnique (0), -1);
    EXPECT_EQ (s->getSequences().makePlacementUnique (-1), -1);
}

TEST_F (Sequences, ASplitPlacementPlaysWhatTheWholeOneDid)
{
    auto& model = s->editModel();
    // A note sounds at song beat start + note - offset, here note + 3: the notes at 1.5, 2.5, 3.25
    // and 6 are heard at 4.5, 5.5, 6.25 and 9. The one at 0 lies before the window. None of them
    // crosses the later cut at song beat 6, which is beat 3 of the sequence.
    notesOf (a) = { note (60, 0.0, 0.25), note (60, 1.5, 0.25), note (60, 2.5, 0.25), note (60, 3.25, 0.25), note (60, 6.0, 0.25) };
    // The window of beats 1..8: the whole two-bar sequence but its first beat.
    model.placements = { placement (0, 4.0, 1.0, 7.0) };
    s->getPlayback().playMode = PlayMode::arrangement;
    s->getChannels().refreshAllChannels();
    // 6.5 seconds are 13 beats, enough to pass the placement's end at beat 11.
    const auto whole = render (*s, 6.5);

    auto& sequences = s->getSequences();
    // Refused are both edges of the placement, points within a millionth of a beat of them (either
    // would leave a sliver), points outside, and NaN, for which ordinary range comparisons come
    // out false.
    for (double edge : { 4.0, 4.0000005, 11.0, 10.9999995, 2.0, 20.0, std::numeric_limits<double>::quiet_NaN() })
        sequences.splitPlacement (0, edge);
    sequences.splitPlacement (3, 6.0);
    EXPECT_EQ (model.placements.size(), 1u);
    EXPECT_EQ (undoSteps(), 0);

    // The cut is 2 beats in, so the first part keeps length 2, and the second gets offset 1 + 2 =
    // 3 and length 7 - 2 = 5. Moving the offset along with the start keeps the later notes at
    // their song beats.
    sequences.splitPlacement (0, 6.0);
    ASSERT_EQ (model.placements.size(), 2u);
    EXPECT_EQ (model.placements[0].start, 4.0);
    EXPECT_EQ (model.placements[0].offset, 1.0);
    EXPECT_EQ (model.placements[0].length, 2.0);
    EXPECT_EQ (model.placements[1].start, 6.0);
    EXPECT_EQ (model.placements[1].offset, 3.0);
    EXPECT_EQ (model.placements[1].length, 5.0);
    EXPECT_EQ (undoSteps(), 1);

    const auto split = render (*s, 6.5);
    ASSERT_EQ (split.getNumSamples(), whole.getNumSamples());
    float worst = 0.0f;
    for (int i = 0; i < whole.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (split.getSample (0, i) - whole.getSample (0, i)));
    EXPECT_LT (worst, 1.0e-6f);
    EXPECT_EQ (onsets (split), (std::vector<int> { beatSample (4.5) + 1, beatSample (5.5) + 1, beatSample (6.25) + 1,
                                                   beatSample (9.0) + 1 }));
}

//==============================================================================
TEST_F (Sequences, CopyCutAndPasteCarryTheChannelsPattern)
{
    auto& model = s->editModel();
    auto& sequences = s->getSequences();
    auto& sequence = model.sequences[0];
    notesOf (a) = { note (60, 0.0, 0.25), note (127, 1.0, 0.25), note (64, 2.0, 0.5) };
    // Two kinds of lane: 7 is a MIDI controller, while 1000 is a parameter lane that means
    // something only together with its entry in laneTargets. The paste treats them differently.
    sequence.controllerLanes[a][7] = { { 0.0, 90 }, { 2.0, 30 } };
    sequence.controllerLanes[a][1000] = { { 0.0, 64 } };
    sequence.laneTargets[a][1000] = "ch:" + juce::String (a) + ":p:cutoff";

    // An empty clipboard pastes nothing.
    EXPECT_FALSE (sequences.pasteNotesToChannel (b));
    EXPECT_EQ (undoSteps(), 0);

    sequences.copyChannelPattern (a);
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_FALSE (s->isModified());
    // The clipboard is full by now, so this refusal comes from the channel that doesn't exist.
    EXPECT_FALSE (sequences.pasteNotesToChannel (99));

    // Onto the other sample channel (root 62 where the copy's was 60): two
    // semitones up, the top note kept at 127; the controller lane goes with
    // it, the parameter lane (a plug-in of the first track) does not.
    ASSERT_TRUE (sequences.pasteNotesToChannel (b));
    // From root 60 to 62 adds 2: 60 becomes 62 and 64 becomes 66, while 127 would be 129 and is
    // held at the top of the MIDI range.
    EXPECT_EQ (notesText (notesOf (b)), "62@0.00 127@1.00 66@2.00");
    EXPECT_EQ (sequence.controllerLanes[b].size(), 1u);
    EXPECT_EQ (sequence.controllerLanes[b][7].size(), 2u);
    EXPECT_EQ (sequence.laneTargets.count (b), 0u);
    EXPECT_EQ (undoSteps(), 1);
    ASSERT_EQ (midiClipsOf (*s, b).size(), 1u);
    const auto heard = midiClipsOf (*s, b)[0]->getSequence().getNotes();
    ASSERT_EQ (heard.size(), 3u);
    EXPECT_EQ (heard[0].noteNumber, 62);
    EXPECT_EQ (heard[2].noteNumber, 66);
    EXPECT_EQ (heard[2].startBeat, 2.0);

    // Pasting the same again changes nothing.
    ASSERT_TRUE (sequences.pasteNotesToChannel (b));
    EXPECT_EQ (undoSteps(), 1);

    // Cut empties the pattern and keeps it on the clipboard; paste puts it
    // back whole, parameter lane and all, onto its own track.
    sequences.cutChannelPattern (a);
    EXPECT_TRUE (notesOf (a).empty());
    EXPECT_EQ (sequence.controllerLanes.count (a), 0u);
    EXPECT_EQ (sequence.laneTargets.count (a), 0u);
    // Either outcome will do for an emptied pattern: no clip, or a clip without notes.
    EXPECT_TRUE (midiClipsOf (*s, a).empty() || midiClipsOf (*s, a)[0]->getSequence().getNumNotes() == 0);
    EXPECT_EQ (undoSteps(), 2);

    ASSERT_TRUE (sequences.pasteNotesToChannel (a));
    EXPECT_EQ (notesText (notesOf (a)), "60@0.00 127@1.00 64@2.00");
    EXPECT_EQ (sequence.controllerLanes[a][1000].size(), 1u);
    EXPECT_EQ (sequence.laneTargets[a][1000], "ch:" + juce::String (a) + ":p:cutoff");

    // Paste and cut are separate steps: the first undo brings back the emptied pattern, the second
    // the notes and the lane target the cut removed.
    ASSERT_TRUE (s->undo());
    EXPECT_TRUE (notesOf (a).empty());
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (notesText (notesOf (a)), "60@0.00 127@1.00 64@2.00");
    EXPECT_EQ (s->editModel().sequences[0].laneTargets[a][1000], "ch:" + juce::String (a) + ":p:cutoff");

    // Cutting an empty pattern copies it (the clipboard is empty now) and
    // changes nothing in the project.
    auto& now0 = s->editModel().sequences[0];
    now0.notes[(size_t) b].clear();
    now0.controllerLanes.erase (b);
    const auto steps = undoSteps();
    sequences.cutChannelPattern (b);
    EXPECT_EQ (undoSteps(), steps);
    // hasContent is what tells a copied empty pattern from a clipboard nobody has used; an empty
    // note list alone can't.
    EXPECT_TRUE (SessionSequences::getPatternClipboard().hasContent);
    EXPECT_TRUE (SessionSequences::getPatternClipboard().notes.empty());
}

TEST_F (Sequences, ParameterLanesPasteOnlyOntoTheTrackOfTheirOwnProject)
{
    // Track ids are unique within one Edit: another project's track of the
    // same id holds other plug-ins, so it takes the notes and controllers only.
    auto& sequence = s->editModel().sequences[0];
    notesOf (a) = { note (60, 0.0, 0.25) };
    sequence.controllerLanes[a][1000] = { { 0.0, 64 } };
    sequence.controllerLanes[a][7] = { { 0.0, 1 } };
    sequence.laneTargets[a][1000] = "ch:0:p:cutoff";
    s->getSequences().copyChannelPattern (a);

    auto other = newSession();
    const auto c = addSineChannel (*other, 60);
    auto& model = other->editModel();
    ASSERT_FALSE (model.sequences.empty());
    model.currentSequence = 0;
    auto* track = model.channels[(size_t) c].track;
    ASSERT_NE (track, nullptr);
    // The clipboard as copied from a track with this one's id.
    SessionSequences::getPatternClipboard().sourceTrack = track->itemID.toString();

    ASSERT_TRUE (other->getSequences().pasteNotesToChannel (c));
    auto& pasted = model.sequences[0];
    EXPECT_EQ (notesText (pasted.notes[(size_t) c]), "60@0.00");
    EXPECT_EQ (pasted.controllerLanes[c].count (7), 1u);
    EXPECT_EQ (pasted.controllerLanes[c].count (1000), 0u);
    EXPECT_EQ (pasted.laneTargets.count (c), 0u);
}

//==============================================================================
TEST_F (Sequences, FillingStepsReplacesOnlyTheStepGridAtTheRootNote)
{
    auto& sequences = s->getSequences();
    // Off the grid, another pitch, and a step of the second bar (the note at
    // beat 5 makes the sequence two bars long: 32 steps).
    notesOf (a) = { note (60, 0.1, 0.25), note (64, 0.5, 0.25), note (60, 5.0, 0.25) };
    ASSERT_EQ (s->getModel().getCurrentSequenceSteps(), 32);

    // Every 8th step is every 2 beats. The notes that are kept come first, then the new ones.
    // Steps at 4 and 6 appear although the note that made the second bar is removed, so the length
    // has to be read before the old steps go.
    sequences.fillSteps (a, 8);
    EXPECT_EQ (notesText (notesOf (a)), "60@0.10 64@0.50 60@0.00 60@2.00 60@4.00 60@6.00");
    EXPECT_EQ (undoSteps(), 1);
    sequences.fillSteps (a, 8);
    EXPECT_EQ (undoSteps(), 1) << "the same steps again";
    sequences.fillSteps (a, 0);
    sequences.fillSteps (a, -2);
    sequences.fillSteps (99, 4);
    EXPECT_EQ (undoSteps(), 1);

    notesOf (b).clear();
    s->editModel().channels[(size_t) b].rootNote = 62;
    // The channel's own root, 62, is used, and the length is that of the whole sequence: b is
    // empty, yet it gets two bars because of the notes in a.
    sequences.fillSteps (b, 4);
    EXPECT_EQ (notesText (notesOf (b)), "62@0.00 62@1.00 62@2.00 62@3.00 62@4.00 62@5.00 62@6.00 62@7.00");

    // The two fills happened at the same clock time and still undo one by one, unlike a run of
    // single steps.
    ASSERT_TRUE (s->undo());
    EXPECT_TRUE (notesOf (b).empty());
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (notesText (notesOf (a)), "60@0.10 64@0.50 60@5.00");
}

TEST_F (Sequences, StepsSetInARunAreOneUndoStepAndPlayWhereTheyLie)
{
    auto& sequences = s->getSequences();
    // Step n lies at n / 4 beats, so 3, 12 and 6 become 0.75, 3.0 and 1.5, appended in the order
    // they were set. The edits come at most 600 clock units apart, close enough to share one undo
    // step; setting a set step or clearing an unset one adds nothing.
    sequences.setStep (a, 3, true);
    now += 300;
    sequences.setStep (a, 3, true);      // set already
    now += 300;
    sequences.setStep (a, 12, true);
    now += 300;
    sequences.setStep (a, 6, true);
    now += 300;
    sequences.setStep (a, 9, false);     // not set
    sequences.setStep (a, -1, true);
    sequences.setStep (99, 1, true);
    EXPECT_EQ (notesText (notesOf (a)), "60@0.75 60@3.00 60@1.50");
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_TRUE (s->getModel().isStepSet (a, 6));

    // The pattern plays its steps: the engine's clip holds them and they sound.
    ASSERT_EQ (midiClipsOf (*s, a).size(), 1u);
    EXPECT_EQ (midiClipsOf (*s, a)[0]->getSequence().getNumNotes(), 3);
    // 1.9 seconds are 3.8 beats, just short of the one-bar pattern's end at beat 4, so no repeat
    // gets into the list. The onsets come in time order whatever order the notes are stored in.
    EXPECT_EQ (onsets (render (*s, 1.9)), (std::vector<int> { beatSample (0.75) + 1, beatSample (1.5) + 1, beatSample (3.0) + 1 }));

    // A pause this long ends the run, so the next edit gets an undo step of its own.
    now += 5000;
    sequences.setStep (a, 6, false);
    EXPECT_EQ (notesText (notesOf (a)), "60@0.75 60@3.00");
    EXPECT_EQ (undoSteps(), 2);
    EXPECT_EQ (onsets (render (*s, 1.9)), (std::vector<int> { beatSample (0.75) + 1, beatSample (3.0) + 1 }));

    ASSERT_TRUE (s->undo());
    ASSERT_TRUE (s->undo());
    EXPECT_TRUE (notesOf (a).empty());
}

TEST_F (Sequences, ParameterLanesAreFoundOrAddedUpToTen)
{
    auto& sequences = s->getSequences();
    // Lanes are numbered from 1000 in the order their targets are first asked for. Asking for a
    // known target gives its number again, even when the channel's ten lanes are taken; a new one
    // is then refused with -1.
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ (sequences.getOrAddParameterLane (a, "ch:0:p:x" + juce::String (j)), 1000 + j);
    EXPECT_EQ (sequences.getOrAddParameterLane (a, "ch:0:p:x4"), 1004);
    EXPECT_EQ (sequences.getOrAddParameterLane (a, "ch:0:p:more"), -1);
    EXPECT_EQ (sequences.getOrAddParameterLane (a, {}), -1);
    EXPECT_EQ (sequences.getOrAddParameterLane (99, "ch:0:p:x"), -1);
    EXPECT_EQ (sequences.getOrAddParameterLane (b, "ch:0:p:x0"), 1000) << "another channel has lanes of its own";
    EXPECT_EQ (s->editModel().sequences[0].laneTargets[a].size(), 10u);
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (Sequences, TheTransportsPlaceInsideASequence)
{
    using Moment = SessionSequences::Moment;
    auto& sequences = s->getSequences();
    auto& model = s->editModel();
    notesOf (a, 0) = { note (60, 0.0, 0.25) };      // one bar
    notesOf (a, 1) = { note (60, 0.0, 0.25) };

    // Pattern mode, one bar of 4/4, at beat 5.3.
    EXPECT_NEAR (sequences.getSequencePlayhead (0, Moment { 5.3, true }), 1.3, 1.0e-9);
    EXPECT_EQ (sequences.getPlayingStep (0, Moment { 5.3, true }), 5);
    EXPECT_EQ (sequences.getSequencePlayhead (0, Moment { 5.3, false }), -1.0);
    EXPECT_EQ (sequences.getPlayingStep (0, Moment { 5.3, false }), -1);
    EXPECT_EQ (sequences.getSequencePlayhead (1, Moment { 5.3, true }), -1.0) << "not the current sequence";
    EXPECT_NEAR (sequences.getSequenceCursor (0, Moment { 5.3, false }), 1.3, 1.0e-9);
    EXPECT_EQ (sequences.getSequenceCursor (1, Moment { 5.3, false }), -1.0);

    // Song mode: two placements of sequence 1, one of sequence 0.
    s->getPlayback().playMode = PlayMode::arrangement;
    // Inside a window the place is beat - start + offset: beat 5 in the first one gives 5 - 4 +
    // 0.5 = 1.5, step 6. Stopped outside the windows, the cursor rests at the end of the last one
    // passed: at beat 8 that is 0.5 + 2 = 2.5, at beat 30 it is 1 + 2 = 3.
    model.placements = { placement (1, 4.0, 0.5, 2.0), placement (1, 12.0, 1.0, 2.0), placement (0, 20.0, 0.0, 4.0) };
    struct Case { int seq; double beats; bool playing; double playhead, cursor; int step; };
    for (const auto& c : { Case { 1, 5.0, true, 1.5, 1.5, 6 },
                           Case { 1, 8.0, true, -1.0, -1.0, -1 },
                           Case { 1, 8.0, false, -1.0, 2.5, -1 },        // the end of the first window
                           Case { 1, 30.0, false, -1.0, 3.0, -1 },       // after both: the end of the later window
                           Case { 1, 2.0, false, -1.0, 0.5, -1 },        // before both: the earliest offset
                           Case { 0, 21.0, true, 1.0, 1.0, 4 },
                           Case { 2, 5.0, false, -1.0, 1.0, -1 } })      // no placements: the transport modulo its length
    {
        SCOPED_TRACE ("sequence " + std::to_string (c.seq) + " at " + std::to_string (c.beats));
        const Moment m { c.beats, c.playing };
        EXPECT_NEAR (sequences.getSequencePlayhead (c.seq, m), c.playhead, 1.0e-9);
        EXPECT_NEAR (sequences.getSequenceCursor (c.seq, m), c.cursor, 1.0e-9);
        EXPECT_EQ (sequences.getPlayingStep (c.seq, m), c.step);
    }

    // Stopped, the transport's own place is read.
    s->getEdit().getTransport().setPosition (s->getTempo().beatsToTime (13.0));
    EXPECT_NEAR (sequences.getSequenceCursor (1), 2.0, 1.0e-9);
    EXPECT_EQ (sequences.getSequencePlayhead (1), -1.0);
}
