// Note previews as they reach a channel's track (level, MIDI channel, release)
// and the scales' membership, by table.

#include "tests/session/ops/ItemsTestSession.h"

#include "engine/model/InputDeviceInstance.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionPreview.h"

namespace
{
    // The predicate answers true for each message, so the queue is emptied whatever time a message
    // is due. Only the messages are kept; the two other callback arguments are dropped.
    std::vector<juce::MidiMessage> drain (engine::AudioTrack& track)
    {
        std::vector<juce::MidiMessage> result;
        track.getLiveMidiQueue()->popDue ([] (double) { return true; },
                                          [&] (const juce::MidiMessage& m, int, double) { result.push_back (m); });
        return result;
    }
}

class NotePreview : public ItemsTest {};

TEST_F (NotePreview, NotesSoundAtTheHearLevelOnTheChannelsMidiInput)
{
    auto s = newItemsSession();
    ASSERT_EQ (s->getChannels().addKeysChannel (0), "");
    ASSERT_FALSE (s->getModel().channels.empty());
    const int c = (int) s->getModel().channels.size() - 1;
    auto* track = s->getModel().channels[(size_t) c].track;
    ASSERT_NE (track, nullptr);
    // Clears what adding the channel may have queued, so the loop can insist on exactly one
    // message per preview.
    drain (*track);

    struct Case { double hearLevel; int midiIn, velocity; bool on; int sent, channel; };
    // The level is a percentage of the velocity: 50 % of 100 sends 50, and 2 % is lifted to 5 %,
    // which sends 5. At 400 % the result still ends at 127. A MIDI input of 0 is sent on channel
    // 1, and a velocity of 0 or less becomes a note-off.
    for (auto k : { Case { 100, 0, 100, true, 100, 1 },
                    Case { 50, 10, 100, true, 50, 10 },
                    Case { 50, 3, 1, true, 1, 3 },          // round (0.5) is 1: it still sounds
                    Case { 2, 1, 100, true, 5, 1 },         // below 5 % counts as 5 %
                    Case { 400, 1, 127, true, 127, 1 },
                    Case { 100, 1, 0, false, 0, 1 },
                    Case { 100, 16, -4, false, 0, 16 } })
    {
        // Level and input are changed between previews on the same channel, so previewNote has to
        // read both afresh at each call.
        settings["pianoroll.hearLevel"] = k.hearLevel;
        s->editModel().channels[(size_t) c].midiIn = k.midiIn;
        s->getPreview().previewNote (c, 60, k.velocity);

        const auto got = drain (*track);
        ASSERT_EQ (got.size(), 1u) << k.hearLevel << " " << k.velocity;
        EXPECT_EQ (got[0].isNoteOn(), k.on) << k.hearLevel << " " << k.velocity;
        EXPECT_EQ (got[0].isNoteOff(), ! k.on);
        EXPECT_EQ (got[0].getNoteNumber(), 60);
        EXPECT_EQ (got[0].getChannel(), k.channel);
        if (k.on)
            EXPECT_EQ (got[0].getVelocity(), k.sent) << k.hearLevel << " " << k.velocity;
    }

    // Nothing for what is not a channel, or a note that is not one.
    for (auto bad : { -1, c + 1, 1000 })
        s->getPreview().previewNote (bad, 60, 100);
    // 128 and -1 are the first values beyond either end of the MIDI note range.
    s->getPreview().previewNote (c, 128, 100);
    s->getPreview().previewNote (c, -1, 100);
    EXPECT_TRUE (drain (*track).empty());
}

TEST (Scales, MembershipByRootAndType)
{
    struct Case { int note, root, type; bool in; };
    // Only the distance from the root counts, folded into 0..11, so a root may be a full pitch. 61
    // against 62 is -1, which folds to 11, the major seventh, and is in; 63 against 62 is 1 and is
    // not. Type 40 is read as 12 and type -3 as 0.
    for (auto c : { Case { 61, 62, 1, true }, Case { 63, 62, 1, false }, Case { 0, 0, 1, true }, Case { 1, 0, 1, false },
                    Case { 6, 0, 40, true },            // beyond the table: Blues
                    Case { 4, 0, 12, false },
                    Case { 1, 0, -3, true },            // below: every note
                    Case { -11, 1, 2, true },           // d = 0 for a negative note too
                    Case { 66, 60, 7, true }, Case { 65, 60, 7, false },       // Lydian's raised fourth
                    Case { 63, 60, 11, true }, Case { 64, 60, 11, false } })
        EXPECT_EQ (SessionPreview::isNoteInScale (c.note, c.root, c.type), c.in) << c.note << " " << c.root << " " << c.type;

    // Runs past both ends of the MIDI range, since type 0 must let every note through, negative
    // ones included.
    for (int note = -30; note < 140; ++note)
        for (int root = 0; root < 12; ++root)
            ASSERT_TRUE (SessionPreview::isNoteInScale (note, root, 0));

    const auto names = SessionPreview::getScaleNames();
    // The position of a name is its scale type, so 13 names match the types 0 to 12 at which the
    // lookup clamps.
    ASSERT_EQ (names.size(), 13);
    EXPECT_EQ (names[0], "Off (all notes)");
    EXPECT_EQ (names[4], "Melodic minor");
    EXPECT_EQ (names[12], "Blues");
}
