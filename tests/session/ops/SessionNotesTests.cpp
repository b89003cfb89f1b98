// The piano roll's note edits as tables of notes before and after: moving and
// transposing inside the note range, the duplicate's shift, the three
// quantises, legato, humanise with a fixed seed, fitting to a scale, slicing
// and stretching; and the scale table they read.

#include "session/ops/SessionNotes.h"

#include <gtest/gtest.h>

namespace
{
using Note = SessionRecords::Note;

// The arguments run pitch, start, length, velocity, with times in beats. Velocity comes last with
// a default because the humanise test is the one whose notes need chosen velocities.
Note note (int pitch, double start, double length, int velocity = 100)
{
    Note n;
    n.note = pitch;
    n.start = start;
    n.length = length;
    n.velocity = velocity;
    return n;
}

// The edits take their targets as indices into the note list, so this builds 0 to size - 1 to aim
// an edit at the whole table.
std::vector<int> all (const std::vector<Note>& notes)
{
    std::vector<int> list;
    for (int i = 0; i < (int) notes.size(); ++i)
        list.push_back (i);
    return list;
}

struct Row { int pitch; double start, length; };

// Compares pitch, start and length by position, so the order of the notes counts as well; velocity
// is not looked at. The size check must come first and must be an ASSERT: it leaves this helper
// before the loop could index past a shorter list. The calling test itself runs on.
void expectNotes (const std::vector<Note>& notes, const std::vector<Row>& rows)
{
    ASSERT_EQ (notes.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (notes[i].note, rows[i].pitch) << "note " << i;
        EXPECT_NEAR (notes[i].start, rows[i].start, 1e-9) << "note " << i;
        EXPECT_NEAR (notes[i].length, rows[i].length, 1e-9) << "note " << i;
    }
}
} // namespace

TEST (NoteEdits, ScalesHoldTheirTones)
{
    const std::vector<int> cMajor { 0, 2, 4, 5, 7, 9, 11 };
    for (int pc = 0; pc < 12; ++pc)
    {
        const auto inMajor = std::find (cMajor.begin(), cMajor.end(), pc) != cMajor.end();
        EXPECT_EQ (NoteEdits::isNoteInScale (60 + pc, 0, 1), inMajor) << pc;
        // Note and root are both raised by 2 from the C major case, so the distance from the root
        // is again pc and the same table of tones must answer.
        EXPECT_EQ (NoteEdits::isNoteInScale (62 + pc, 2, 1), inMajor) << "D major " << pc;
        EXPECT_TRUE (NoteEdits::isNoteInScale (pc, 0, 0));
    }
    EXPECT_TRUE (NoteEdits::isNoteInScale (-12, 0, 1)) << "negative pitches fold";
    // -11 lies one semitone above the C at -12, so it folds to 1, which a major scale lacks. A
    // plain C++ remainder would leave -11 negative and match no tone at all, so the pair with -12
    // checks the folding both ways.
    EXPECT_FALSE (NoteEdits::isNoteInScale (-11, 0, 1));
    EXPECT_TRUE (NoteEdits::isNoteInScale (66, 0, 12)) << "the blues scale holds the flat fifth";
    EXPECT_EQ (NoteEdits::isNoteInScale (61, 0, 99), NoteEdits::isNoteInScale (61, 0, 12)) << "the type is clamped";
}

// One step serves the whole group. If the full step would push a note out of 0..127, it is
// shortened for all of them, which keeps the chord's intervals.
TEST (NoteEdits, TransposeKeepsEveryNoteInRangeAndTheIntervals)
{
    struct Case { std::vector<int> pitches; int step; std::vector<int> expected; };
    // In the first row 120 has room for 7 semitones, so +12 becomes +7 and the result is 67, 71,
    // 127. In the third row 3 can fall by 3, so -12 becomes -3 and 10 lands on 7.
    const Case cases[] = {
        { { 60, 64, 120 }, 12, { 67, 71, 127 } },
        { { 60, 64, 120 }, 1, { 61, 65, 121 } },
        { { 3, 10 }, -12, { 0, 7 } },
        { { 0 }, -1, { 0 } },
        { { 127 }, 5, { 127 } },
    };
    for (auto& c : cases)
    {
        std::vector<Note> notes;
        for (auto p : c.pitches)
            notes.push_back (note (p, 1.0, 1.0));
        // The result is true for the last two rows as well, where the shortened step is 0 and no
        // pitch changes: it says that there were notes to act on, not that they moved.
        EXPECT_TRUE (NoteEdits::moveNotes (notes, all (notes), 0.0, c.step));
        for (size_t i = 0; i < notes.size(); ++i)
            EXPECT_EQ (notes[i].note, c.expected[i]) << "step " << c.step << " note " << i;
    }
}

// Time is treated unlike pitch: a note that reaches beat 0 stops there alone while the others take
// the full nudge, so the spacing between notes may shrink.
TEST (NoteEdits, NudgesClampEachNoteAtZeroByItself)
{
    std::vector<Note> notes { note (60, 0.5, 1), note (62, 3, 1), note (64, 6, 1), note (65, 9, 1) };
    // By -4 beats, 0.5 and 3 would both fall below zero and land on 0, while 6 becomes 2. The
    // fourth note is not among the targets and keeps its start at 9.
    NoteEdits::moveNotes (notes, { 0, 1, 2 }, -4.0, 0);
    expectNotes (notes, { { 60, 0, 1 }, { 62, 0, 1 }, { 64, 2, 1 }, { 65, 9, 1 } });
    std::vector<Note> none;
    EXPECT_FALSE (NoteEdits::moveNotes (none, {}, 1.0, 1));
}

TEST (NoteEdits, DuplicatesMoveByWholeBeatsOrBars)
{
    struct Case { std::vector<std::pair<double, double>> spans; double beatsPerBar, shift; };
    // The span runs from the earliest start to the latest end. Up to one bar it is rounded up to
    // whole beats, beyond that to whole bars. The fifth row spans 1 to 6, which is 5 beats and so
    // two bars of 4; the second spans 0 to 1.5 and gives 2.
    const Case cases[] = {
        { { { 0, 1 } }, 4, 1 },
        { { { 0, 1 }, { 0.5, 1 } }, 4, 2 },          // 1.5 beats
        { { { 0, 4 } }, 4, 4 },
        { { { 0, 4.5 } }, 4, 8 },
        { { { 1, 1 }, { 4, 2 } }, 4, 8 },             // 5 beats in 4/4
        { { { 0, 3 } }, 3, 3 },
    };
    for (auto& c : cases)
    {
        std::vector<Note> notes;
        for (auto [s, l] : c.spans)
            notes.push_back (note (60, s, l));
        EXPECT_DOUBLE_EQ (NoteEdits::duplicateShift (notes, all (notes), c.beatsPerBar), c.shift);
    }
    EXPECT_EQ (NoteEdits::duplicateShift ({}, {}, 4.0), 0.0);
}

TEST (NoteEdits, QuantisesToTheGrid)
{
    juce::Random random (1);
    struct Case { int op; double grid, start, length, newStart, newLength; };
    // Op 1 rounds the start: 0.3 / 0.25 is 1.2, so it goes to 0.25. Op 2 rounds start and end: 0.9
    // goes to 1.0 and the end 1.6 to 1.5, leaving a length of 0.5. In its first row the end 0.12
    // would round to 0, so it is held at 0.1 + 0.25 and the length becomes 0.35. Op 3 goes half
    // way: 0.2 towards 0.25 stops at 0.225.
    const Case cases[] = {
        { 1, 0.25, 0.3, 0.5, 0.25, 0.5 },
        { 1, 0.0, 0.3, 0.5, 0.25, 0.5 },        // snap off: a sixteenth
        { 1, 0.5, 0.26, 0.5, 0.5, 0.5 },
        { 2, 0.25, 0.1, 0.02, 0.0, 0.35 },     // the end stays a grid step past the old start
        { 2, 0.25, 0.9, 0.7, 1.0, 0.5 },
        { 2, 0.25, 0.0, 0.05, 0.0, 0.25 },
        { 3, 0.25, 0.2, 1.0, 0.225, 1.0 },
        { 3, 0.25, 0.5, 1.0, 0.5, 1.0 },
    };
    for (auto& c : cases)
    {
        std::vector<Note> notes { note (60, c.start, c.length) };
        EXPECT_TRUE (NoteEdits::applyOperation (notes, { 0 }, c.op, c.grid, random));
        EXPECT_NEAR (notes[0].start, c.newStart, 1e-9) << "op " << c.op << " at " << c.start;
        EXPECT_NEAR (notes[0].length, c.newLength, 1e-9) << "op " << c.op << " at " << c.start;
    }
}

TEST (NoteEdits, LegatoReachesTheNextStartAmongTheTargets)
{
    juce::Random random (1);
    std::vector<Note> notes { note (60, 0, 0.25), note (64, 0, 0.5), note (67, 1, 0.25), note (72, 3, 0.1), note (50, 1.5, 0.2) };
    // Index 4, the note at 1.5, is left out of the targets on purpose. The note at 1 therefore
    // extends to 3 and not to 1.5. The two notes at 0 skip each other, since an equal start is not
    // a next one, and both reach 1. The last target has no later start and keeps its length.
    EXPECT_TRUE (NoteEdits::applyOperation (notes, { 0, 1, 2, 3 }, 4, 0.25, random));
    expectNotes (notes, { { 60, 0, 1 }, { 64, 0, 1 }, { 67, 1, 2 }, { 72, 3, 0.1 }, { 50, 1.5, 0.2 } });
}

TEST (NoteEdits, HumaniseWithAFixedSeedStaysWithinItsBounds)
{
    // The first three notes sit where the limits bite: starts at 0 and 0.01 can be pushed below
    // zero by a shift of up to 0.02, and velocities 1 and 127 are at the ends of the range.
    std::vector<Note> notes { note (60, 0.0, 1, 1), note (62, 0.01, 1, 127), note (64, 2.0, 1, 64) };
    for (int i = 0; i < 40; ++i)
        notes.push_back (note (60 + i % 12, 1.0 + i * 0.5, 0.5, 100));
    // The copy has to be taken before the edit, which changes the notes in place; the bounds below
    // are measured against it.
    const auto before = notes;
    juce::Random random (1234);
    EXPECT_TRUE (NoteEdits::applyOperation (notes, all (notes), 5, 0.25, random));

    // The same seed gives the same table.
    auto again = before;
    // A second generator is needed because the first has already advanced. Reusing it would give
    // other numbers and the tables would differ.
    juce::Random same (1234);
    NoteEdits::applyOperation (again, all (again), 5, 0.25, same);

    int moved = 0;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_GE (notes[i].start, 0.0);
        EXPECT_LE (std::abs (notes[i].start - before[i].start), 0.02 + 1e-12);
        EXPECT_GE (notes[i].velocity, 1);
        EXPECT_LE (notes[i].velocity, 127);
        EXPECT_LE (std::abs (notes[i].velocity - before[i].velocity), 8);
        EXPECT_EQ (notes[i].note, before[i].note);
        EXPECT_EQ (notes[i], again[i]);
        moved += notes[i].start != before[i].start ? 1 : 0;
    }
    // The bounds above would also hold for an edit that did nothing, so more than 30 of the 43
    // notes must have a new start.
    EXPECT_GT (moved, 30) << "humanise moves the notes";
}

TEST (NoteEdits, OperationsWithoutTargetsTakeNoStep)
{
    juce::Random random (1);
    std::vector<Note> notes { note (60, 0.3, 1) };
    for (int op = 1; op <= 5; ++op)
        EXPECT_FALSE (NoteEdits::applyOperation (notes, { 4 }, op, 0.25, random)) << op;
    EXPECT_DOUBLE_EQ (notes[0].start, 0.3);
}

// A note outside the scale goes to the nearest tone, and to the lower one when both are equally
// near: 61 lies one step from both 60 and 62 and becomes 60. Candidates outside 0..127 don't
// count.
TEST (NoteEdits, FitToScaleMovesDownOnTiesAndStaysInRange)
{
    struct Case { int pitch, root, type, expected; };
    const Case cases[] = {
        { 61, 0, 1, 60 },     // C# -> C
        { 66, 0, 1, 65 },     // F# -> F
        { 62, 0, 1, 62 },     // D stays
        { 63, 2, 1, 62 },     // D# in D major -> D
        { 127, 0, 10, 127 },  // G in C major pentatonic stays
        { 126, 1, 1, 126 },   // F# is a tone of C# major
        { 0, 11, 10, 1 },     // C in B major pentatonic: the B below lies outside 0..127, C# above
        { 127, 1, 10, 125 },  // G in C# major pentatonic: F (125) below, nothing above 127
        { 61, 0, 0, 61 },     // no scale: nothing moves
    };
    for (auto& c : cases)
    {
        std::vector<Note> notes { note (c.pitch, 0, 1) };
        NoteEdits::fitToScale (notes, { 0 }, c.root, c.type);
        EXPECT_EQ (notes[0].note, c.expected) << c.pitch << " root " << c.root << " type " << c.type;
        EXPECT_GE (notes[0].note, 0);
        EXPECT_LE (notes[0].note, 127);
    }
}

TEST (NoteEdits, SlicesCutOnlyNotesThatContainTheBeat)
{
    std::vector<Note> notes { note (60, 0, 2), note (62, 1, 2), note (72, 0, 4), note (61, 1.5, 1) };
    // The pitch bounds are given here with the higher one first, and the cut is at beat 1.5. Pitch
    // 72 contains the beat but lies outside 60..62. Pitch 61 starts exactly on the beat, so there
    // is nothing to its left to cut off.
    const auto added = NoteEdits::sliceNotes (notes, 62, 60, 1.5);
    // The right-hand pieces are appended and their indices returned, so the indices of the notes
    // that were there before still hold. The left-hand pieces stay in place with a shorter length.
    EXPECT_EQ (added, (std::vector<int> { 4, 5 }));
    expectNotes (notes, { { 60, 0, 1.5 }, { 62, 1, 0.5 }, { 72, 0, 4 }, { 61, 1.5, 1 }, { 60, 1.5, 0.5 }, { 62, 1.5, 1.5 } });
}

TEST (NoteEdits, StretchesScaleAboutTheEarliestStart)
{
    const std::vector<Note> saved { note (60, 1, 1), note (62, 2, 2) };
    struct Case { double newEnd, factor; };
    // The saved notes span 1 to 4, which is 3 beats. An end at 7 makes that 6, a factor of 2; an
    // end at 2.5 makes it 1.5, a factor of 0.5. An end at 0 lies before the start, so the new span
    // is held at 0.0625 beats rather than turning negative.
    for (auto c : { Case { 7.0, 2.0 }, Case { 2.5, 0.5 }, Case { 0.0, 0.0625 / 3.0 } })
        EXPECT_NEAR (NoteEdits::stretchFactor (saved, c.newEnd), c.factor, 1e-12) << c.newEnd;

    std::vector<Note> notes = saved;
    // Each target pairs an index with the note as it was saved. The earliest start, 1, is the
    // fixed point: the second note starts at 1 + (2 - 1) * 2 = 3 and its length 2 becomes 4.
    NoteEdits::stretchNotes (notes, { { 0, saved[0] }, { 1, saved[1] } }, 2.0);
    expectNotes (notes, { { 60, 1, 2 }, { 62, 3, 4 } });
    NoteEdits::stretchNotes (notes, { { 0, saved[0] }, { 1, saved[1] } }, 0.001);
    EXPECT_DOUBLE_EQ (notes[0].length, 1.0 / 64.0) << "single notes never shorter than 1/64";
    // A zero-length note has no span to divide by, so the factor is 1 and a stretch would leave it
    // alone.
    EXPECT_DOUBLE_EQ (NoteEdits::stretchFactor ({ note (60, 1, 0) }, 5.0), 1.0);
}
