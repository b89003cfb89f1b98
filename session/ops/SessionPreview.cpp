/*
 * Sounds single notes on a channel's track, and holds the scale table with the edits that choose a
 * scale. A preview goes from the channel's record to a live MIDI message on its track, at a level
 * read from the environment. The scale functions share one table built on first use, whose row
 * number is the scale type kept in the model. The setters ignore values out of range, while the
 * scale query limits the type to the table.
 */
#include "session/ops/SessionPreview.h"

#include "session/Session.h"
#include "session/templates/SessionEnvironment.h"
#include "engine/model/Track.h"
#include "engine/util/MidiMessageArray.h"

#include <array>
#include <cmath>

namespace
{
    struct Scale
    {
        const char* name;
        std::array<bool, 12> has;
    };

    const std::array<Scale, SessionPreview::numScales>& scales()
    {
        static const auto table = []
        {
            // The row order gives the scale type its meaning, so moving a row changes the scale of
            // saved projects. The loop below reads numScales rows, so there must be at least that
            // many.
            const std::pair<const char*, std::vector<int>> rows[] = {
                { "Off (all notes)", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
                { "Major", { 0, 2, 4, 5, 7, 9, 11 } },
                { "Minor", { 0, 2, 3, 5, 7, 8, 10 } },
                { "Harmonic minor", { 0, 2, 3, 5, 7, 8, 11 } },
                { "Melodic minor", { 0, 2, 3, 5, 7, 9, 11 } },
                { "Dorian", { 0, 2, 3, 5, 7, 9, 10 } },
                { "Phrygian", { 0, 1, 3, 5, 7, 8, 10 } },
                { "Lydian", { 0, 2, 4, 6, 7, 9, 11 } },
                { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 } },
                { "Locrian", { 0, 1, 3, 5, 6, 8, 10 } },
                { "Major pentatonic", { 0, 2, 4, 7, 9 } },
                { "Minor pentatonic", { 0, 3, 5, 7, 10 } },
                { "Blues", { 0, 3, 5, 6, 7, 10 } },
            };

            std::array<Scale, SessionPreview::numScales> t {};
            for (size_t i = 0; i < t.size(); ++i)
            {
                t[i].name = rows[i].first;
                t[i].has.fill (false);
                for (auto interval : rows[i].second)
                    t[i].has[(size_t) interval] = true;
            }
            return t;
        }();
        return table;
    }

    /** One source for every preview, so the instruments take them as one player. */
    int previewSourceID()
    {
        static const int id = engine::createUniqueMPESourceID();
        return id;
    }
}

void SessionPreview::previewNote (int channel, int note, int velocity)
{
    const auto& channels = session.getModel().channels;
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()))
        return;

    const auto& c = channels[(size_t) channel];
    if (c.track == nullptr || ! juce::isPositiveAndBelow (note, 128))
        return;

    const int midiChannel = juce::jlimit (1, 16, c.midiIn);
    const auto percent = (double) SessionEnvironment::current().get ("pianoroll.hearLevel", 100.0);
    // The level never falls below a twentieth: at 0 percent, velocity 100 still plays at 5.
    const auto level = juce::jlimit (0.05, 1.0, percent / 100.0);
    const auto scaled = (int) std::round ((double) velocity * level);       // halves away from zero

    // A velocity that scales to 0 sends a note-off, so calling with velocity 0 ends the note.
    const auto message = scaled >= 1 ? juce::MidiMessage::noteOn (midiChannel, note, (juce::uint8) juce::jmin (scaled, 127))
                                     : juce::MidiMessage::noteOff (midiChannel, note);
    c.track->injectLiveMidiMessage (message, previewSourceID());
}

bool SessionPreview::isNoteInScale (int note, int root, int scaleType) noexcept
{
    const int type = juce::jlimit (0, numScales - 1, scaleType);
    // In C++ the remainder of a negative number is not positive, hence the added 12: note 1 with
    // root 2 gives -1, then 11, which Major holds.
    const int d = ((note - root) % 12 + 12) % 12;
    return scales()[(size_t) type].has[(size_t) d];
}

juce::StringArray SessionPreview::getScaleNames()
{
    juce::StringArray names;
    for (const auto& s : scales())
        names.add (s.name);
    return names;
}

void SessionPreview::setScaleRoot (int root)
{
    // Choosing the present root again returns here, so it makes no edit.
    if (! juce::isPositiveAndBelow (root, 12) || session.getModel().scaleRoot == root)
        return;
    // The scale is saved but no step of the history: an edit without a step of its own.
    session.continueEdit ([root] (SessionModel& model) { model.scaleRoot = root; });
}

void SessionPreview::setScaleType (int scaleType)
{
    if (! juce::isPositiveAndBelow (scaleType, numScales) || session.getModel().scaleType == scaleType)
        return;
    session.continueEdit ([scaleType] (SessionModel& model) { model.scaleType = scaleType; });
}
