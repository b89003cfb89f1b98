// The guitars' playing model (GuitarCore.h): the fretting hand, the string and
// fret of every note, chords, strums, power chords, hammer-ons and slides, key
// switches, the pedal and the controllers, and the block's events in order
// between stretches of the slots' render (GuitarCore.cpp). Audio thread.

#include "builtin/instruments/guitars/GuitarCore.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace builtin::guitars
{

namespace
{
/** A stable sort that never allocates (std::stable_sort may take a buffer): the
    lists sorted here hold a chord's or a strum's notes. */
template <typename It, typename Less>
void insertionSort (It first, It last, Less less) noexcept
{
    // An element moves back only past strictly greater ones, so equal elements keep their order.
    for (auto i = first; i != last; ++i)
        for (auto j = i; j != first && less (*j, *(j - 1)); --j)
            std::iter_swap (j, j - 1);
}
} // namespace

void GuitarCore::publishHand() noexcept
{
    readings.handPosition.exchange ((int) std::lround (handPosition));
}

// Ends the wait that noteOff() began. The note is forgotten first and released only if its key is
// still up; a key struck again in the meantime is left alone.
void GuitarCore::clearDeferred() noexcept
{
    if (deferredNote < 0)
        return;

    const auto d = deferredNote;
    deferredNote = -1;

    if (! held[(size_t) d])
        keyUp (d);
}

void GuitarCore::queuePending (const PendingNote& n) noexcept
{
    pendingNotes.push_back (n);
}

// Picks a string for each note, writes it to out and moves the hand there. The search keeps the
// cheapest placement that fits the fretboard; if there is none, a greedy pass takes the least bad
// strings. Chords must come in ascending order, because on an ascending tuning the search only
// moves to higher string numbers.
void GuitarCore::assignStrings (const int* notes, int count, bool avoidBusy, int* out) noexcept
{
    const auto numStrings = stringCount();
    const auto frets = fretCount();
    std::array<int, 6> open {};
    std::array<bool, 6> busy {};

    for (int s = 0; s < numStrings; ++s)
        open[(size_t) s] = openNote (s);

    if (avoidBusy)
    {
        for (int s = 0; s < numStrings; ++s)
        {
            // A string can carry several slots at once, so the one with the highest serial
            // decides. A note ringing on without key or pedal leaves its string free.
            const NoteSlot* newest = nullptr;
            for (const auto& slot : slots)
                if (slot.state == playing && slot.string == s && (newest == nullptr || slot.serial > newest->serial))
                    newest = &slot;
            busy[(size_t) s] = newest != nullptr && (newest->heldDown || newest->pedalHeld);
        }
    }

    // If a string is tuned below the one before it, as in re-entrant tunings, the order of the
    // notes no longer gives the order of the strings, and the search has to try them all.
    bool ascending = true;
    for (int s = 1; s < numStrings; ++s)
        if (open[(size_t) s] < open[(size_t) s - 1])
            ascending = false;

    bool found = false;

    if (count >= 1 && count <= numStrings)
    {
        double best = 1e9;
        std::array<int, 6> current {}, bestStrings {};
        std::array<bool, 6> used {};

        // Lower is better: 8 for a busy string, 1.5 per fret of span and 12 more for each fret
        // beyond 3. Frets 2, 3 and 6 with the hand at 3 cost 12 + 6 for the span and 0.4 * 0.67
        // for the distance, about 18.3.
        auto cost = [&]
        {
            double c = 0.0;
            int lo = 1 << 20, hi = -1, fretted = 0;
            double sum = 0.0;

            for (int i = 0; i < count; ++i)
            {
                const auto s = current[(size_t) i];
                if (busy[(size_t) s]) c += 8.0;
                const auto fret = notes[i] - open[(size_t) s];
                if (fret > 0) { lo = std::min (lo, fret); hi = std::max (hi, fret); sum += fret; ++fretted; }
            }

            if (fretted > 0)
            {
                const auto span = (double) (hi - lo);
                c += std::max (span - 3.0, 0.0) * 12.0 + span * 1.5;
                c += std::abs (sum / fretted - (double) handPosition) * (count == 1 ? 1.0 : 0.4);
            }
            else
            {
                // Nothing is fretted. A single open note therefore loses only to a note less than
                // half a fret from the hand, as long as neither string is busy.
                c += 0.5;
            }

            return c;
        };

        // Depth first, one note per level; the lambda is passed to itself so that it can recurse.
        // The used flag is cleared after the deeper call, so the next string is tried from the
        // same state.
        auto searchImpl = [&] (auto&& self, int i) -> void
        {
            if (i == count)
            {
                const auto c = cost();
                if (c < best) { best = c; bestStrings = current; found = true; }
                return;
            }

            const auto first = (ascending && i > 0) ? current[(size_t) i - 1] + 1 : 0;

            for (int s = first; s < numStrings; ++s)
            {
                if (used[(size_t) s])
                    continue;

                const auto fret = notes[i] - open[(size_t) s];
                if (fret < 0 || fret > frets)
                    continue;

                used[(size_t) s] = true;
                current[(size_t) i] = s;
                self (self, i + 1);
                used[(size_t) s] = false;
            }
        };
        searchImpl (searchImpl, 0);

        if (found)
            for (int i = 0; i < count; ++i)
                out[i] = bestStrings[(size_t) i];
    }

    // Reached when a note has no playable fret or there are more notes than strings. Two semitones
    // below the open string cost 6, two above the last fret cost 2, and a playable fret costs 0.1
    // per fret of distance from the hand.
    if (! found)
    {
        std::array<bool, 6> used {};

        for (int i = 0; i < count; ++i)
        {
            int bestString = -1;
            double bestCost = 0.0;

            for (int s = 0; s < numStrings; ++s)
            {
                if (used[(size_t) s])
                    continue;

                const auto d = notes[i] - open[(size_t) s];
                const auto c = d < 0 ? -3.0 * d : (d > frets ? (double) (d - frets) : std::abs ((double) d - handPosition) * 0.1);

                if (bestString < 0 || c < bestCost)
                {
                    bestString = s;
                    bestCost = c;
                }
            }

            // Once all strings are taken, the remaining notes share one, capped at the last
            // string.
            if (bestString >= 0)
                used[(size_t) bestString] = true;
            else
                bestString = std::min (numStrings - 1, i);

            out[i] = bestString;
        }
    }

    double sum = 0.0;
    int fretted = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto fret = notes[i] - open[(size_t) out[i]];
        if (fret > 0) { sum += fret; ++fretted; }
    }

    // A single note puts the hand on its fret, a chord one fret below the average: frets 5, 7 and
    // 7 give 5.33. With open strings alone the hand stays where it was.
    if (fretted > 0)
        handPosition = juce::jlimit (1.0f, (float) (frets - 3), (float) (sum / fretted - (fretted > 1 ? 1.0 : 0.0)));

    publishHand();
}

// Plays the note-ons that arrived together. A lone note goes through noteOn() so that legato can
// still join it, as do key switches and everything outside notes mode; two or more notes get their
// strings in one assignment.
void GuitarCore::playChord (const int* notes, const int* velocities, int count) noexcept
{
    std::array<std::pair<int, int>, 128> collected;
    int numCollected = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto n = notes[i];
        const auto solo = n == 24 || n == 25 || n == 26 || n == 36 || n == 37 || velocities[i] < 1
                          || ! guitarLoaded() || p().choice (modeRow) != notesMode;

        if (solo)
            noteOn (n, velocities[i]);
        else if (numCollected < (int) collected.size())
            collected[(size_t) numCollected++] = { n, velocities[i] };
    }

    if (numCollected == 1)
    {
        noteOn (collected[0].first, collected[0].second);
        return;
    }

    if (numCollected < 2)
        return;

    // Pairs sort by note and then by velocity, so the pass below keeps the softest of any
    // duplicates.
    insertionSort (collected.begin(), collected.begin() + numCollected, std::less<std::pair<int, int>>());
    int unique = 0;

    for (int i = 0; i < numCollected; ++i)
        if (unique == 0 || collected[(size_t) unique - 1].first != collected[(size_t) i].first)
            collected[(size_t) unique++] = collected[(size_t) i];

    const auto strings = stringCount();
    // With too many notes the highest are kept: eight notes on six strings give first = 2, and the
    // two lowest stay silent.
    const auto first = std::max (0, unique - strings);
    const auto chordSize = unique - first;

    clearDeferred();

    std::array<int, 6> chordNotes {}, chordStrings {};
    for (int i = 0; i < chordSize; ++i)
        chordNotes[(size_t) i] = collected[(size_t) (first + i)].first;

    assignStrings (chordNotes.data(), chordSize, true, chordStrings.data());

    for (int i = 0; i < chordSize; ++i)
    {
        const auto n = chordNotes[(size_t) i];
        // These notes bypass noteOn(), so their keys have to be marked as held here.
        held[(size_t) n] = true;
        startNote (n, n, collected[(size_t) (first + i)].second, chordStrings[(size_t) i], frettedKind());
    }

    lastNote = chordNotes[(size_t) chordSize - 1];
}

void GuitarCore::noteOn (int note, int velocity) noexcept
{
    if (velocity <= 0)
    {
        noteOff (note);
        return;
    }

    if (note < 0 || note > 127)
        return;

    // Notes 24, 25 and 26 become 0, 1 and 2, in the order of the Articulation enum. This comes
    // before the guitar test and before held is set, so the switches work with no guitar loaded.
    if (note >= 24 && note <= 26)
    {
        readings.articulation.exchange (note - 24);
        return;
    }

    if (! guitarLoaded())
        return;

    held[(size_t) note] = true;

    // Note 36 damps the strings before it sounds, while 37 lets them ring. Neither is given a
    // string, and neither becomes lastNote, so a legato line can continue past them.
    if (note == 36)
    {
        for (int s = 0; s < stringCount(); ++s)
            dampString (s, 0.03f);

        startNote (36, 36, velocity, -1, chuck);
        return;
    }

    if (note == 37)
    {
        startNote (37, 37, velocity, -1, bodyKnock);
        return;
    }

    const auto mode = p().choice (modeRow);

    if (mode == strumMode)
    {
        // Only the first key starts the 15 ms wait, 720 samples at 48 kHz; later keys join the
        // strum without putting it off.
        if (strumNotes.empty())
            strumCountdown = (int) (0.015 * sampleRate);

        strumNotes.push_back ({ note, velocity, false });
        lastNote = note;
        return;
    }

    if (mode == powerChordMode)
    {
        // Root, fifth and octave share the played note as their key, so one key-up releases all
        // three. At a strum speed of 12 they start 4.2 ms apart, 201 samples at 48 kHz.
        const int chord[3] { note, note + 7, note + 12 };
        int strings[3] {};
        assignStrings (chord, 3, false, strings);
        const auto e = (int) (std::max (1.5f, p()[strumSpeedRow] * 0.35f) * 0.001f * (float) sampleRate);

        for (int i = 0; i < 3; ++i)
            queuePending ({ note, chord[i], (int) ((1.0f - 0.04f * (float) i) * (float) velocity), strings[i], i * e,
                            frettedKind(), false });

        lastNote = note;
        return;
    }

    // This must come before clearDeferred(), which would release the very note that the new one
    // may join.
    if (tryLegato (note, velocity))
        return;

    clearDeferred();
    int string = 0;
    assignStrings (&note, 1, true, &string);
    startNote (note, note, velocity, string, frettedKind());
    lastNote = note;
}

// Joins the note to the last one and returns true, or returns false with nothing changed, so that
// noteOn() can start an ordinary note. The last note must be held or still in the wait that
// noteOff() gives it.
bool GuitarCore::tryLegato (int note, int velocity) noexcept
{
    const auto legato = p().choice (legatoRow);

    if (legato == legatoOff || lastNote < 0 || ! (held[(size_t) lastNote] || deferredNote == lastNote)
        || note == lastNote || articulationNow() != sustainArticulation)
        return false;

    NoteSlot* old = nullptr;

    for (auto& s : slots)
        if (s.state == playing && s.key == lastNote && s.heldDown && s.string >= 0
            && (s.kind == plain || s.kind == hammerOn || s.kind == slide)
            && (old == nullptr || s.serial > old->serial))
            old = &s;

    if (old == nullptr)
        return false;

    const auto interval = note - lastNote;

    if (std::abs (interval) > 12)
        return false;

    // The join stays on the old note's string: with an open note of 40, a move from 45 to 47 lands
    // on fret 7.
    const auto frets = fretCount();
    const auto fret = note - openNote (old->string);

    if (fret < 0 || fret > frets)
        return false;

    const auto hammer = legato == legatoHammer || (legato == legatoAuto && std::abs (interval) <= 2);

    // The waiting release is dropped without keyUp(), since the old slot is handed over below.
    if (deferredNote == lastNote)
        deferredNote = -1;

    if (hammer)
    {
        // The old key may still be down; with this flag cleared, letting it go later releases
        // nothing.
        old->heldDown = false;
        const auto string = old->string;

        if (auto* s = startNote (note, note, std::min (old->velocity, velocity), string, hammerOn))
            s->heldDown = true;
    }
    else
    {
        // No new slot is started: the sounding one glides and answers to the new key from now on.
        // Five semitones in 110 ms at 48 kHz are 5280 steps of about 0.00095.
        old->glideTarget = old->pitchOffset + (float) interval;
        old->glideRemaining = std::max (1, (int) (sampleRate * p()[slideTimeRow] * 0.001));
        old->glideStep = (float) interval / (float) old->glideRemaining;
        old->key = note;
        old->pitch = note;
        old->kind = slide;
        old->heldDown = true;
        readings.log (clock, old->string, note, slide);
    }

    handPosition = juce::jlimit (1.0f, (float) (frets - 3), (float) fret);
    publishHand();
    lastNote = note;
    return true;
}

void GuitarCore::noteOff (int note) noexcept
{
    if (note < 0 || note > 127)
        return;

    held[(size_t) note] = false;

    // The release waits 60 ms, 2880 samples at 48 kHz, so that the next note can still join this
    // one. The tests match the conditions under which legato is possible.
    if (note == lastNote && guitarLoaded() && p().choice (legatoRow) != legatoOff && p().choice (modeRow) == notesMode
        && articulationNow() == sustainArticulation)
    {
        // Only one note can wait at a time, so an earlier one is settled first.
        if (deferredNote >= 0 && deferredNote != note)
            clearDeferred();

        deferredNote = note;
        deferredCountdown = std::max (1, (int) (0.06 * sampleRate));
        return;
    }

    keyUp (note);
}

// A key can come up before its note has sounded. Notes still in the strum or the queue are only
// marked, and processEvents() starts them with a short ring.
void GuitarCore::keyUp (int note) noexcept
{
    for (auto& s : strumNotes)
        if (s.note == note)
            s.released = true;

    for (auto& n : pendingNotes)
        if (n.key == note)
            n.released = true;

    for (auto& s : slots)
    {
        if (s.state == playing && s.key == note && s.heldDown)
        {
            s.heldDown = false;

            if (sustainPedal)
                s.pedalHeld = true;
            else
                releaseSlot (s);
        }
    }
}

void GuitarCore::flushStrum() noexcept
{
    if (strumNotes.empty())
        return;

    std::array<StrumNote, 128> notes;
    int count = 0;

    for (const auto& n : strumNotes)
        if (count < (int) notes.size())
            notes[(size_t) count++] = n;

    strumNotes.clear();
    // The sort is stable, so the first struck of any duplicate keys is the one that stays.
    insertionSort (notes.begin(), notes.begin() + count, [] (const StrumNote& a, const StrumNote& b) { return a.note < b.note; });

    int unique = 0;
    for (int i = 0; i < count; ++i)
        if (unique == 0 || notes[(size_t) unique - 1].note != notes[(size_t) i].note)
            notes[(size_t) unique++] = notes[(size_t) i];

    // The notes are ascending, so with more keys than strings the lowest are kept.
    const auto size = std::min (unique, stringCount());
    std::array<int, 6> pitches {}, strings {};

    for (int i = 0; i < size; ++i)
        pitches[(size_t) i] = notes[(size_t) i].note;

    assignStrings (pitches.data(), size, false, strings.data());

    const auto dir = p().choice (strumDirRow);
    bool up = false;

    if (dir == strumUpwards)
        up = true;
    else if (dir == strumDown)
        up = false;
    else
    {
        // After more than a second without a strum, alternation begins again with a downstroke.
        if (clock - lastStrumTime > (juce::int64) sampleRate)
            strumUp = false;

        up = strumUp;
        strumUp = ! strumUp;
    }

    lastStrumTime = clock;
    const auto perString = (int) (p()[strumSpeedRow] * 0.001 * sampleRate);

    // Holds note indices sorted by their strings, so a downstroke crosses from string 0 upwards
    // and an upstroke comes back the other way.
    std::array<int, 6> order { 0, 1, 2, 3, 4, 5 };
    insertionSort (order.begin(), order.begin() + size, [&] (int a, int b)
    {
        return up ? strings[(size_t) a] > strings[(size_t) b] : strings[(size_t) a] < strings[(size_t) b];
    });

    for (int i = 0; i < size; ++i)
    {
        const auto& n = notes[(size_t) order[(size_t) i]];
        // Each further string is 3.5% softer: at velocity 100 the third one struck gets 93 on a
        // downstroke and 76 on an upstroke.
        const auto v = juce::jlimit (1, 127, (int) std::lround ((1.0 - 0.035 * i) * n.velocity * (up ? 0.82 : 1.0)));
        auto delay = i * perString;

        // The first string is exact, the others are a little late at random. With 576 samples per
        // string, the third starts after 1152 plus 0 to 115.
        if (i >= 1)
            delay += random.nextInt (std::max (1, perString / 5 + 1));

        queuePending ({ n.note, n.note, v, strings[(size_t) order[(size_t) i]], delay, frettedKind(), n.released });
    }
}

// Keys and queues are emptied as well as the slots faded, or a queued note would still start
// afterwards. lastNote can stay, since tryLegato() wants it held or waiting.
void GuitarCore::allNotesOff() noexcept
{
    deferredNote = -1;
    strumNotes.clear();
    pendingNotes.clear();
    held.fill (false);
    sustainPedal = false;

    for (auto& s : slots)
        if (s.state != idle)
            fadeSlot (s, 0.03f);
}

void GuitarCore::handleController (int controller, int value) noexcept
{
    const auto v = (float) value / 127.0f;

    switch (controller)
    {
        case 1:  modWheel = v; break;
        case 7:  volumeCC = v; break;
        case 11: levelCC = v; break;
        // Values from 64 up press the pedal. Lifting it releases only the slots whose keys are
        // already up.
        case 64:
            if (v >= 0.5f)
                sustainPedal = true;
            else
            {
                sustainPedal = false;
                for (auto& s : slots)
                    if (s.state == playing && s.pedalHeld && ! s.heldDown)
                        releaseSlot (s);
            }
            break;
        case 121: levelCC = 1.0f; volumeCC = 1.0f; pitchBend = 0.0f; modWheel = 0.0f; break;
        default: break;
    }
}

void GuitarCore::handle (const juce::MidiMessage& m, int* chordNotes, int* chordVelocities, int& chordCount) noexcept
{
    if (m.isNoteOn() && m.getVelocity() > 0)
    {
        if (chordCount < 128)
        {
            chordNotes[chordCount] = m.getNoteNumber();
            chordVelocities[chordCount] = m.getVelocity();
            ++chordCount;
        }
        return;
    }

    // Any other message ends the chord being gathered, so a note-off cannot overtake the note-on
    // before it.
    if (chordCount > 0)
    {
        playChord (chordNotes, chordVelocities, chordCount);
        chordCount = 0;
    }

    // All-notes-off and all-sound-off are controllers too, so they are tested before the general
    // controller case.
    if (m.isNoteOff() || m.isNoteOn())
        noteOff (m.getNoteNumber());
    else if (m.isPitchWheel())
        pitchBend = (float) (m.getPitchWheelValue() - 8192) / 8192.0f * 2.0f;
    else if (m.isAllNotesOff() || m.isAllSoundOff())
        allNotesOff();
    else if (m.isController())
        handleController (m.getControllerNumber(), m.getControllerValue());
}

// Cuts the block at each event and at maxStretch, and runs the timers before each stretch is
// rendered. Events must be in ascending sample order; those due at the same position are gathered
// into one chord.
void GuitarCore::processEvents (const GuitarEvent* events, int numEvents, int numSamples, const ParameterValues& values) noexcept
{
    params = &values;
    int chordNotes[128], chordVelocities[128];
    int next = 0, pos = 0;

    while (pos < numSamples)
    {
        int chordCount = 0;

        while (next < numEvents && events[next].sample <= pos)
            handle (events[next++].message, chordNotes, chordVelocities, chordCount);

        if (chordCount > 0)
            playChord (chordNotes, chordVelocities, chordCount);

        auto end = std::min (pos + maxStretch, numSamples);

        // The end is at least one sample ahead, so the loop always moves on.
        if (next < numEvents)
            end = std::min (end, std::max (pos + 1, events[next].sample));

        const auto n = end - pos;

        if (deferredNote >= 0)
        {
            deferredCountdown -= n;

            if (deferredCountdown <= 0)
            {
                const auto d = deferredNote;
                deferredNote = -1;

                if (! held[(size_t) d])
                    keyUp (d);
            }
        }

        if (! strumNotes.empty())
        {
            strumCountdown -= n;

            if (strumCountdown <= 0)
                flushStrum();
        }

        // Delays count down by whole stretches: with stretches of 64, a delay of 201 goes to 137,
        // 73, 9 and -55, and the note starts with the fifth.
        for (size_t i = 0; i < pendingNotes.size();)
        {
            auto& q = pendingNotes[i];

            if (q.delay > 0)
            {
                q.delay -= n;
                ++i;
                continue;
            }

            // Copied because erase() invalidates the reference; the index stays, as the next entry
            // moves into its place.
            const auto entry = q;
            pendingNotes.erase (pendingNotes.begin() + (std::ptrdiff_t) i);

            if (auto* s = startNote (entry.key, entry.pitch, entry.velocity, entry.string, entry.kind))
            {
                // The key came up before the note began, so it rings for 80 ms, or until the pedal
                // lifts.
                if (entry.released || ! held[(size_t) juce::jlimit (0, 127, entry.key)])
                {
                    s->heldDown = false;

                    if (sustainPedal)
                        s->pedalHeld = true;
                    else
                        s->releaseTimer = (int) (0.08 * sampleRate);
                }
            }
        }

        renderSlots (mix.getWritePointer (0, pos), mix.getWritePointer (1, pos), n);
        clock += n;
        pos = end;
    }

    // Events at or after the end of the block (none normally) still count.
    int chordCount = 0;
    while (next < numEvents)
        handle (events[next++].message, chordNotes, chordVelocities, chordCount);
    if (chordCount > 0)
        playChord (chordNotes, chordVelocities, chordCount);

    // The values belong to the caller, so the pointer is kept only for this call.
    params = nullptr;
}

// Reports each string's loudest slot and the lit keys. Very short notes stay lit for their first
// 120 ms, so they can be seen.
void GuitarCore::publish (float gain) noexcept
{
    std::array<float, 6> level {};
    std::array<int, 6> fret { -1, -1, -1, -1, -1, -1 };
    LitNotes::Builder lit;
    const auto young = (juce::int64) (0.12 * sampleRate);

    for (const auto& s : slots)
    {
        if (s.state == idle)
            continue;

        if (s.string >= 0 && s.string < 6)
        {
            const auto l = gain * s.peak;

            if (l >= level[(size_t) s.string])
            {
                level[(size_t) s.string] = l;
                fret[(size_t) s.string] = s.kind == deadNote ? 0
                    : std::max (0, (int) std::lround ((float) s.zone->root + s.pitchOffset) - openNote (s.string));
            }
        }

        if (s.state == playing && (s.heldDown || s.pedalHeld || s.age < young))
            lit.add (s.key);
    }

    for (size_t s = 0; s < 6; ++s)
    {
        // Levels fall by a tenth per call at most. The fret stays until the level reaches 0.002,
        // about 59 calls from full level, so it does not vanish before the string's display has
        // died down.
        const auto updated = std::max (readings.stringLevel[s].load() * 0.9f, level[s]);
        readings.stringLevel[s].exchange (updated);

        if (level[s] > 0.0001f)
            readings.stringFret[s].exchange (fret[s]);
        else if (updated <= 0.002f)
            readings.stringFret[s].exchange (-1);
    }

    readings.litNotes.publish (lit);
}

} // namespace builtin::guitars
