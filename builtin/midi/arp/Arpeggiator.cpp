#include "builtin/midi/arp/Arpeggiator.h"

#include <algorithm>
#include <cmath>

namespace builtin
{

void moveMessages (engine::MidiMessageArray& from, engine::MidiMessageArray& to) noexcept
{
    to.messages.clearQuick();

    for (auto& m : from)
    {
        if (to.hasRoom())
            to.messages.add (std::move (m));
        else
            engine::MidiMessageArray::noteDropped();
    }

    from.messages.clearQuick();
}

double Arpeggiator::Block::beatsPerSecond() const noexcept
{
    return std::max (seconds > 0.0 ? (endBeat - startBeat) / seconds : 0.0, 0.000001);
}

double Arpeggiator::rateBeats (int index) noexcept
{
    static constexpr double steps[] = { 1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0, 1.0 / 6.0, 1.0 / 8.0 };
    return index < 0 ? 1.0 : steps[std::min (index, 5)];
}

void Arpeggiator::prepare (int maxMessagesPerBlock)
{
    // Every message of the block may move over, and each step adds a note-on and a
    // note-off; a block rarely holds more than a few dozen steps.
    output.reserve (maxMessagesPerBlock + 1024);
}

void Arpeggiator::reset() noexcept
{
    clearHeld();
    soundingNote = -1;
    noteOffBeat = -1.0;
    lastStepBeat = -1.0;
    stepCounter = 0;
}

void Arpeggiator::removeHeld (int note) noexcept
{
    int kept = 0;

    for (int i = 0; i < numHeld; ++i)
        if (held[(size_t) i].note != note)
            held[(size_t) kept++] = held[(size_t) i];

    numHeld = kept;
}

double Arpeggiator::timeStampFor (double beat, const Block& block) const noexcept
{
    auto t = std::clamp ((beat - block.startBeat) / block.beatsPerSecond(), 0.0, block.seconds);

    // On whole samples: a note-off a rounding error after the next step's note-on
    // would otherwise follow it onto the same sample and cut the new note to nothing
    // (a gate of one step, or a held note repeated).
    if (block.sampleRate > 0.0)
        t = std::round ((t + block.midiOffset) * block.sampleRate) / block.sampleRate - block.midiOffset;
    else
        t -= block.midiOffset;

    return t < 0.0 ? 0.0 : t;
}

void Arpeggiator::add (const juce::MidiMessage& m, double timeStamp) noexcept
{
    output.addMidiMessage (m, timeStamp, lastSource);
}

void Arpeggiator::addMoved (engine::MidiMessageArray::MidiMessageWithSource&& m) noexcept
{
    if (output.hasRoom())
        output.messages.add (std::move (m));
    else
        engine::MidiMessageArray::noteDropped();
}

void Arpeggiator::endSoundingNote (double timeStamp) noexcept
{
    if (soundingNote < 0)
        return;

    add (juce::MidiMessage::noteOff (soundingChannel, soundingNote, (juce::uint8) 0), timeStamp);
    soundingNote = -1;
    noteOffBeat = -1.0;
}

void Arpeggiator::playStep (double beat, const Block& block, const Settings& settings) noexcept
{
    endSoundingNote (timeStampFor (beat, block));

    // The held notes by pitch (by arrival when played as played), once per octave.
    std::array<int, maxHeldNotes> order {};
    for (int i = 0; i < numHeld; ++i)
        order[(size_t) i] = i;

    const bool byArrival = settings.mode == asPlayed;
    std::sort (order.begin(), order.begin() + numHeld, [this, byArrival] (int a, int b)
    {
        auto& x = held[(size_t) a];
        auto& y = held[(size_t) b];

        if (! byArrival && x.note != y.note)
            return x.note < y.note;

        return x.arrival < y.arrival;
    });

    const int range = std::clamp (settings.octaves, 1, 4);
    int n = 0;

    for (int o = 0; o < range; ++o)
        for (int i = 0; i < numHeld; ++i)
            if (auto note = held[(size_t) order[(size_t) i]].note + 12 * o; note < 128)
                candidates[(size_t) n++] = note;

    if (n == 0)
        return;

    int index = 0;

    switch (settings.mode)
    {
        case down:
            index = n - 1 - (stepCounter % n);
            ++stepCounter;
            break;

        case upAndDown:
            if (n > 1)
            {
                auto k = stepCounter % (2 * n - 2);
                index = k < n ? k : 2 * n - 2 - k;
                ++stepCounter;
            }
            break;

        case random:
            index = randomSteps.nextInt (n);
            break;

        default:
            index = stepCounter % n;
            ++stepCounter;
            break;
    }

    const int note = candidates[(size_t) index];

    // The velocity of the note as it was played: the earliest held entry an octave
    // (or several) away counts as the same note.
    int velocity = 100;
    int earliest = -1;

    for (int i = 0; i < numHeld; ++i)
    {
        auto& h = held[(size_t) i];

        if ((note - h.note) % 12 == 0 && (earliest < 0 || h.arrival < earliest))
        {
            earliest = h.arrival;
            velocity = h.velocity;
        }
    }

    add (juce::MidiMessage::noteOn (lastNoteOnChannel, note, (juce::uint8) std::clamp (velocity, 0, 127)),
         timeStampFor (beat, block));
    soundingNote = note;
    soundingChannel = lastNoteOnChannel;
    noteOffBeat = beat + std::clamp (settings.gate, 0.05f, 1.0f) * rateBeats (std::clamp (settings.rateIndex, 0, 5));
    lastStepBeat = beat;
}

void Arpeggiator::sortOutput() noexcept
{
    // Insertion sort: stable, in place and without the scratch buffer that
    // std::stable_sort may ask the heap for. The list is nearly in order already.
    // At one time a note-off goes before a note-on, so a note ended and started
    // again on one sample sounds again.
    auto before = [] (const juce::MidiMessage& a, const juce::MidiMessage& b)
    {
        if (a.getTimeStamp() != b.getTimeStamp())
            return a.getTimeStamp() < b.getTimeStamp();

        return a.isNoteOff() && b.isNoteOn();
    };

    auto* m = output.messages.begin();
    const int size = output.size();

    for (int i = 1; i < size; ++i)
        for (int j = i; j > 0 && before (m[j], m[j - 1]); --j)
            std::swap (m[j], m[j - 1]);
}

void Arpeggiator::process (engine::MidiMessageArray& midi, const Block& block, const Settings& settings) noexcept
{
    output.messages.clearQuick();

    if (! midi.isEmpty())
        lastSource = midi[0].mpeSourceID;

    if (settings.mode == off)
    {
        clearHeld();

        if (soundingNote < 0)
            return;

        endSoundingNote (0.0);

        for (auto& m : midi)
            addMoved (std::move (m));

        moveMessages (output, midi);
        return;
    }

    const double step = rateBeats (std::clamp (settings.rateIndex, 0, 5));
    const double bps = block.beatsPerSecond();

    // The engine has silenced whatever sounded before this block (a stop, a jump):
    // forget it before the block's own notes, which are new. Taken after them, a
    // chord that starts where playback starts would be dropped as soon as it came.
    if (midi.isAllNotesOff)
    {
        clearHeld();
        soundingNote = -1;
        noteOffBeat = -1.0;
    }

    for (auto& m : midi)
    {
        const double beat = (block.midiOffset + m.getTimeStamp()) * bps + block.startBeat;

        if (m.isNoteOn())
        {
            const bool wasEmpty = numHeld == 0;
            lastSource = m.mpeSourceID;

            if (numHeld < maxHeldNotes)
                held[(size_t) numHeld++] = { m.getNoteNumber(), (int) m.getVelocity(), arrivals };

            ++arrivals;
            lastNoteOnChannel = m.getChannel();

            if (wasEmpty)
            {
                stepCounter = 0;
                playStep (beat, block, settings);
            }
        }
        else if (m.isNoteOff())
        {
            removeHeld (m.getNoteNumber());

            if (numHeld == 0 && soundingNote >= 0)
                endSoundingNote (m.getTimeStamp());
        }
        else
        {
            if (m.isAllNotesOff() || m.isAllSoundOff())
                clearHeld();

            addMoved (std::move (m));
        }
    }

    if (soundingNote >= 0 && noteOffBeat >= block.startBeat && noteOffBeat < block.endBeat)
        endSoundingNote (timeStampFor (noteOffBeat, block));

    if (numHeld > 0)
    {
        for (double b = std::ceil (block.startBeat / step - 0.000000001) * step; b < block.endBeat; b += step)
        {
            if (lastStepBeat >= 0.0 && b < lastStepBeat + step / 2.0)
                continue;

            playStep (b, block, settings);

            if (soundingNote >= 0 && noteOffBeat < block.endBeat)
                endSoundingNote (timeStampFor (noteOffBeat, block));
        }
    }

    sortOutput();
    moveMessages (output, midi);
}

} // namespace builtin
