/*
 * Edits the notes and controller points of the current sequence. The NoteEdits functions do the
 * musical work on a plain list of notes, addressed by index, and know nothing of the model. The
 * SessionNotes methods pass them to editNotes(), which decides whether a change counts and how it
 * is applied. During a gesture changes go straight into the model and the channel is refreshed
 * through endGesture(); otherwise each real change is one edit with its own refresh. The peek
 * methods only read, while notesIn() may grow the sequence's lists.
 */
#include "session/ops/SessionNotes.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace NoteEdits
{
namespace
{
// Index lists can name notes that are not in the list; such entries are skipped by the functions
// below instead of failing the whole edit.
bool valid (const std::vector<Note>& notes, int index) noexcept
{
    return index >= 0 && index < (int) notes.size();
}
} // namespace

bool isNoteInScale (int pitch, int root, int scaleType)
{
    // Pitch classes of each scale type, as bit 0 (the root) .. bit 11.
    static const std::array<int, 13> masks = [] {
        // Sets one bit per step: { 0, 4, 7 } would give 1 + 16 + 128 = 145.
        auto mask = [] (std::initializer_list<int> steps)
        {
            int m = 0;
            for (auto s : steps)
                m |= 1 << s;
            return m;
        };
        return std::array<int, 13> {
            0xfff,
            mask ({ 0, 2, 4, 5, 7, 9, 11 }),    // major
            mask ({ 0, 2, 3, 5, 7, 8, 10 }),    // minor
            mask ({ 0, 2, 3, 5, 7, 8, 11 }),    // harmonic minor
            mask ({ 0, 2, 3, 5, 7, 9, 11 }),    // melodic minor
            mask ({ 0, 2, 3, 5, 7, 9, 10 }),    // dorian
            mask ({ 0, 1, 3, 5, 7, 8, 10 }),    // phrygian
            mask ({ 0, 2, 4, 6, 7, 9, 11 }),    // lydian
            mask ({ 0, 2, 4, 5, 7, 9, 10 }),    // mixolydian
            mask ({ 0, 1, 3, 5, 6, 8, 10 }),    // locrian
            mask ({ 0, 2, 4, 7, 9 }),           // major pentatonic
            mask ({ 0, 3, 5, 7, 10 }),          // minor pentatonic
            mask ({ 0, 3, 5, 6, 7, 10 }),       // blues
        };
    }();

    // A type below 0 becomes type 0, whose mask holds all twelve pitch classes; one above the
    // table becomes the last scale.
    const auto type = juce::jlimit (0, (int) masks.size() - 1, scaleType);
    // The remainder of a negative number is negative in C++, so 12 is added before the second one.
    // Pitch 0 with root 2 gives -2, then 10.
    const auto pitchClass = ((pitch - root) % 12 + 12) % 12;
    return (masks[(size_t) type] >> pitchClass) & 1;
}

double operationGrid (double snapLength) noexcept
{
    // Also keeps the grid above zero, as applyOperation() divides by it.
    return snapLength > 0.0 ? snapLength : 0.25;
}

int limitTransposeStep (const std::vector<Note>& notes, const std::vector<int>& targets, int semitones)
{
    // The step shrinks until every target can take it, so a chord keeps its intervals. Notes 60
    // and 120 asked to rise by 12 both rise by 7, the room left above 120.
    int step = semitones;
    for (auto i : targets)
        if (valid (notes, i))
            step = juce::jlimit (-notes[(size_t) i].note, 127 - notes[(size_t) i].note, step);
    return step;
}

bool moveNotes (std::vector<Note>& notes, const std::vector<int>& targets, double beats, int semitones)
{
    const auto step = limitTransposeStep (notes, targets, semitones);
    bool any = false;
    for (auto i : targets)
    {
        if (! valid (notes, i))
            continue;
        auto& n = notes[(size_t) i];
        // Starts are limited note by note, unlike the pitch step: 0.5 and 2 moved by -1 become 0
        // and 1.
        n.start = std::max (0.0, n.start + beats);
        n.note = juce::jlimit (0, 127, n.note + step);
        any = true;
    }
    // True means that a target existed, not that a value changed.
    return any;
}

double duplicateShift (const std::vector<Note>& notes, const std::vector<int>& targets, double beatsPerBar)
{
    // The extremes start the wrong way round, so without a valid target first stays above last and
    // the shift is 0.
    auto first = std::numeric_limits<double>::max(), last = std::numeric_limits<double>::lowest();
    for (auto i : targets)
        if (valid (notes, i))
        {
            first = std::min (first, notes[(size_t) i].start);
            last = std::max (last, notes[(size_t) i].start + notes[(size_t) i].length);
        }
    if (first > last)
        return 0.0;

    const auto span = last - first;
    // Selections of a bar or more are shifted by whole bars, shorter ones by whole beats. With 4
    // beats per bar, a span of 2.5 gives 3, 4 gives 4 and 5 gives 8. The small tolerances keep
    // rounding errors from choosing the wrong unit or adding one more. A bar length of 0 falls
    // back to beats.
    const auto unit = span >= beatsPerBar - 1e-6 && beatsPerBar > 0.0 ? beatsPerBar : 1.0;
    return std::ceil (span / unit - 1e-9) * unit;
}

bool applyOperation (std::vector<Note>& notes, const std::vector<int>& targets, int operation, double grid,
                     juce::Random& random)
{
    std::vector<int> list;
    for (auto i : targets)
        if (valid (notes, i))
            list.push_back (i);
    if (list.empty())
        return false;

    grid = operationGrid (grid);
    auto toGrid = [grid] (double beat) { return std::round (beat / grid) * grid; };

    // Legato reads the starts before any note changes.
    std::vector<double> starts;
    // Only the targets' starts are collected, so legato ignores notes outside the selection.
    for (auto i : list)
        starts.push_back (notes[(size_t) i].start);

    for (auto i : list)
    {
        auto& n = notes[(size_t) i];
        switch (operation)
        {
            case 1:
                n.start = toGrid (n.start);
                break;
            case 2:
            {
                // Both ends are rounded: at grid 1 a note from 0.9 to 3.1 becomes 1 to 3. The
                // length still needs the old start, so n.start is written last. The outer limit
                // keeps the length at one grid step or more.
                const auto s = toGrid (n.start);
                const auto e = toGrid (n.start + n.length);
                n.length = std::max (std::max (e, n.start + grid) - s, grid);
                n.start = s;
                break;
            }
            case 3:
                // Goes half the way to the grid: at grid 1, 0.6 becomes 0.8. Applying it again
                // halves the remaining distance.
                n.start += (toGrid (n.start) - n.start) * 0.5;
                break;
            case 4:
            {
                // Finds the nearest later start. The tolerance passes over notes of the same
                // chord, so with starts 0, 0 and 2 both first notes get length 2. The last note
                // has no successor and keeps its length.
                auto next = std::numeric_limits<double>::max();
                for (auto s : starts)
                    if (s > n.start + 1e-6)
                        next = std::min (next, s);
                if (next < std::numeric_limits<double>::max())
                    n.length = next - n.start;
                break;
            }
            case 5:
                // Shifts the start by up to 0.02 beats either way. The range's end is exclusive,
                // so the velocity changes by -8 to 8.
                n.start += (random.nextDouble() - 0.5) * 0.04;
                n.velocity = juce::jlimit (1, 127, n.velocity + random.nextInt (juce::Range<int> (-8, 9)));
                break;
            default:
                break;
        }
        // A random shift can take a note near the beginning below zero.
        n.start = std::max (0.0, n.start);
    }
    return true;
}

int fitToScale (std::vector<Note>& notes, const std::vector<int>& targets, int root, int scaleType)
{
    // Type 0 contains every pitch, so there is nothing to fit.
    if (scaleType <= 0)
        return 0;

    int moved = 0;
    for (auto i : targets)
    {
        if (! valid (notes, i))
            continue;
        auto& n = notes[(size_t) i];
        // Searches outwards, starting at the note itself, so a note already in the scale stays and
        // is not counted. At equal distance the lower tone wins: in C major 61 becomes 60. With
        // root 2 in major, pitch 0 has no tone below it and goes up to 1.
        for (int j = 0; j <= 5; ++j)
        {
            // A tone outside the note range is no answer: the other side, or a
            // farther tone, is taken instead.
            const auto down = n.note - j, up = n.note + j;
            const auto target = down >= 0 && isNoteInScale (down, root, scaleType) ? down
                              : up <= 127 && isNoteInScale (up, root, scaleType) ? up : -1;
            if (target >= 0)
            {
                moved += target != n.note ? 1 : 0;
                n.note = target;
                break;
            }
        }
    }
    return moved;
}

std::vector<int> sliceNotes (std::vector<Note>& notes, int lowPitch, int highPitch, double beat)
{
    if (lowPitch > highPitch)
        std::swap (lowPitch, highPitch);

    std::vector<int> added;
    // The count is taken before the loop, as the pieces appended below must not be visited.
    const auto count = notes.size();
    for (size_t i = 0; i < count; ++i)
    {
        // A copy, not a reference: push_back() may move the list's storage.
        auto n = notes[i];
        const auto end = n.start + n.length;
        if (n.note < lowPitch || n.note > highPitch || ! (n.start + 1e-6 < beat && beat < end - 1e-6))
            continue;
        // The left piece keeps its index and the right one goes to the end, so existing indices
        // stay valid. A note at 1 of length 2 cut at 2.5 becomes 1.5 long, with a new note at 2.5
        // of length 0.5. Notes that start or end at the cut are left whole.
        notes[i].length = beat - n.start;
        n.start = beat;
        n.length = end - beat;
        notes.push_back (n);
        added.push_back ((int) notes.size() - 1);
    }
    return added;
}

double stretchFactor (const std::vector<Note>& saved, double newEnd)
{
    if (saved.empty())
        return 1.0;
    auto first = saved.front().start, last = saved.front().start + saved.front().length;
    for (auto& n : saved)
    {
        first = std::min (first, n.start);
        last = std::max (last, n.start + n.length);
    }
    // A selection without extent has no ratio and would divide by zero.
    if (first >= last)
        return 1.0;
    // Notes spanning 2 to 6 with a new end of 8 give 6 / 4 = 1.5. The end is held at least 0.0625
    // beats after the first start, so the factor stays positive however far left it is dragged.
    return (std::max (newEnd, first + 0.0625) - first) / (last - first);
}

void stretchNotes (std::vector<Note>& notes, const std::vector<std::pair<int, Note>>& saved, double factor)
{
    if (saved.empty())
        return;
    // Positions are worked out from the saved notes, not the current ones, so repeated calls
    // during a drag do not compound. The earliest saved start is the fixed point: with 2 as that
    // start and factor 1.5, a note at 4 of length 2 goes to 5 with length 3.
    auto first = saved.front().second.start;
    for (auto& [index, n] : saved)
        first = std::min (first, n.start);

    for (auto& [index, n] : saved)
    {
        if (! valid (notes, index))
            continue;
        auto& target = notes[(size_t) index];
        target.start = (n.start - first) * factor + first;
        // The floor keeps a strongly shrunk note from vanishing.
        target.length = std::max (factor * n.length, 1.0 / 64.0);
    }
}
} // namespace NoteEdits

//==============================================================================
bool SessionNotes::hasChannel (int channel) const
{
    // Both conditions are needed before notesIn(), which indexes a sequence and a channel without
    // checking either.
    const auto& model = session.getModel();
    return juce::isPositiveAndBelow (channel, (int) model.channels.size()) && ! model.sequences.empty();
}

std::vector<SessionRecords::Note>& SessionNotes::notesIn (SessionModel& model, int channel)
{
    // Call only after hasChannel(). A sequence may hold fewer note lists than there are channels;
    // the missing ones are made here, on first write. The resize can invalidate references to
    // other channels' lists.
    auto& sequence = model.sequences[(size_t) juce::jlimit (0, (int) model.sequences.size() - 1, model.currentSequence)];
    if (sequence.notes.size() < model.channels.size())
        sequence.notes.resize (model.channels.size());
    return sequence.notes[(size_t) channel];
}

const std::vector<SessionRecords::Note>& SessionNotes::peekNotes (int channel) const
{
    // A static empty list gives the returned reference something lasting to point to when there
    // are no notes. Otherwise it points into the model and must not be kept across an edit.
    static const std::vector<Note> none;
    const auto& model = session.getModel();
    if (model.sequences.empty())
        return none;
    const auto& sequence = model.sequences[(size_t) juce::jlimit (0, (int) model.sequences.size() - 1, model.currentSequence)];
    return juce::isPositiveAndBelow (channel, (int) sequence.notes.size()) ? sequence.notes[(size_t) channel] : none;
}

const std::vector<SessionRecords::ControllerPoint>& SessionNotes::peekControllerLane (int channel, int laneId) const
{
    static const std::vector<ControllerPoint> none;
    const auto& model = session.getModel();
    if (model.sequences.empty())
        return none;
    const auto& lanes = model.sequences[(size_t) juce::jlimit (0, (int) model.sequences.size() - 1, model.currentSequence)]
                            .controllerLanes;
    // Looks up with find() so that reading a lane that does not exist does not create one.
    const auto ofChannel = lanes.find (channel);
    if (ofChannel == lanes.end())
        return none;
    const auto lane = ofChannel->second.find (laneId);
    return lane == ofChannel->second.end() ? none : lane->second;
}

//==============================================================================
void SessionNotes::beginGesture()
{
    session.beginGesture();
}

void SessionNotes::endGesture (bool changed, int channel)
{
    // The channel is captured by value and checked again when the callback runs, since it may not
    // exist by then.
    session.endGesture (changed, [this, channel]
    {
        if (hasChannel (channel))
            channelsPart.refreshChannel (channel);
    });
}

void SessionNotes::editChannel (int channel, const std::function<void (SessionModel&)>& change)
{
    if (! hasChannel (channel))
        return;
    // No refresh here: during a gesture it is left to endGesture().
    if (session.isGestureActive())
    {
        session.applyGestureEdit (change);
        return;
    }
    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // The change comes first, so that the refresh sees the new state.
        change (model);
        channelsPart.refreshChannel (channel);
    });
}

void SessionNotes::editNotes (int channel, const std::function<void (std::vector<Note>&)>& change)
{
    // For a missing channel the change is never called, so the callers below return their initial
    // false, 0 or empty list.
    if (! hasChannel (channel))
        return;
    if (session.isGestureActive())
    {
        session.applyGestureEdit ([&] (SessionModel& model) { change (notesIn (model, channel)); });
        return;
    }
    // On its own an edit that would change nothing takes no step: it is tried on a copy first.
    auto edited = peekNotes (channel);
    // The change runs once, on the copy, and its result is moved into the model. Running it again
    // there would draw new random numbers, and the indices or counts it reported would come from a
    // different run.
    change (edited);
    if (edited == peekNotes (channel))
        return;
    editChannel (channel, [&] (SessionModel& model) { notesIn (model, channel) = std::move (edited); });
}

void SessionNotes::addNotes (int channel, const std::vector<Note>& added)
{
    if (! added.empty())
        editNotes (channel, [&] (auto& notes) { notes.insert (notes.end(), added.begin(), added.end()); });
}

void SessionNotes::removeNotes (int channel, std::vector<int> indices)
{
    // Sorted, so that erasing from the back leaves the smaller indices valid: for 1 and 3, note 3
    // goes first. A duplicate would otherwise erase the note that moved into the gap.
    std::sort (indices.begin(), indices.end());
    indices.erase (std::unique (indices.begin(), indices.end()), indices.end());
    if (indices.empty())
        return;
    editNotes (channel, [&] (auto& notes)
    {
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
            if (juce::isPositiveAndBelow (*it, (int) notes.size()))
                notes.erase (notes.begin() + *it);
    });
}

void SessionNotes::setNotes (int channel, const std::vector<std::pair<int, Note>>& changes)
{
    if (changes.empty())
        return;
    editNotes (channel, [&] (auto& notes)
    {
        // When an index occurs twice, the later entry wins.
        for (auto& [index, note] : changes)
            if (juce::isPositiveAndBelow (index, (int) notes.size()))
                notes[(size_t) index] = note;
    });
}

bool SessionNotes::moveNotes (int channel, const std::vector<int>& targets, double beats, int semitones)
{
    bool moved = false;
    // The result reports valid targets, so a move by nothing returns true although editNotes()
    // takes no step.
    editNotes (channel, [&] (auto& notes) { moved = NoteEdits::moveNotes (notes, targets, beats, semitones); });
    return moved;
}

bool SessionNotes::applyOperation (int channel, const std::vector<int>& targets, int operation, double grid,
                                   juce::Random& random)
{
    bool applied = false;
    editNotes (channel, [&] (auto& notes) { applied = NoteEdits::applyOperation (notes, targets, operation, grid, random); });
    return applied;
}

int SessionNotes::fitToScale (int channel, const std::vector<int>& targets)
{
    const auto& model = session.getModel();
    if (model.scaleType <= 0)
        return 0;
    const auto root = model.scaleRoot, type = model.scaleType;
    int moved = 0;
    editNotes (channel, [&] (auto& notes) { moved = NoteEdits::fitToScale (notes, targets, root, type); });
    return moved;
}

std::vector<int> SessionNotes::sliceNotes (int channel, int lowPitch, int highPitch, double beat)
{
    std::vector<int> added;
    editNotes (channel, [&] (auto& notes) { added = NoteEdits::sliceNotes (notes, lowPitch, highPitch, beat); });
    return added;
}

void SessionNotes::stretchNotes (int channel, const std::vector<std::pair<int, Note>>& saved, double factor)
{
    editNotes (channel, [&] (auto& notes) { NoteEdits::stretchNotes (notes, saved, factor); });
}

void SessionNotes::setControllerLane (int channel, int laneId, std::vector<ControllerPoint> points)
{
    // Stable, so points on the same beat keep their given order, which matters where the value
    // jumps.
    std::stable_sort (points.begin(), points.end(), [] (auto& a, auto& b) { return a.beat < b.beat; });
    // Compared after sorting, so the same points handed over in another order of beats take no
    // step. During a gesture the lane is written without this check.
    if (! session.isGestureActive() && points == peekControllerLane (channel, laneId))
        return;
    editChannel (channel, [&] (SessionModel& model)
    {
        // Moving the points out makes this good for one call, which is what editChannel() makes on
        // either path.
        model.getControllerLane (model.currentSequence, channel, laneId) = std::move (points);
    });
}
