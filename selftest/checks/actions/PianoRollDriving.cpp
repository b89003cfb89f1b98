/*
 * Prepares a channel's notes for the piano-roll checks, reads them back and opens the roll on
 * them. Writing and reading both go to the current sequence's list for the channel, so what is
 * written can be read back as long as that sequence stays current.
 */
#include "selftest/checks/actions/PianoRollDriving.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "ui/editors/PianoRoll.h"

namespace FeatureTests::actionsPhases
{
Note makeRollNote (int key, double start, double length, int velocity)
{
    Note n;
    n.note = key;
    n.start = start;
    n.length = length;
    n.velocity = velocity;
    return n;
}

void setChannelNotes (Session& session, int channel, const std::vector<Note>& notes)
{
    session.applyEdit ({}, [channel, &notes] (SessionModel& m)
    {
        if (! juce::isPositiveAndBelow (m.currentSequence, (int) m.sequences.size()))
            return;
        auto& lists = m.sequences[(size_t) m.currentSequence].notes;
        // Grows the lists only when the channel has none yet: with one list and channel 2 there
        // are then three, list 1 being empty.
        if ((int) lists.size() <= channel)
            lists.resize ((size_t) channel + 1);
        lists[(size_t) channel] = notes;
    });
    // Comes after the edit, so that the channel is refreshed from the new notes.
    session.getChannels().refreshChannel (channel);
}

// The reference points into the model, so a caller that edits the notes while still using it must
// take a copy.
const std::vector<Note>& channelNotes (const Session& session, int channel)
{
    static const std::vector<Note> none;
    const auto& m = session.getModel();
    if (! juce::isPositiveAndBelow (m.currentSequence, (int) m.sequences.size()))
        return none;
    const auto& lists = m.sequences[(size_t) m.currentSequence].notes;
    return juce::isPositiveAndBelow (channel, (int) lists.size()) ? lists[(size_t) channel] : none;
}

std::unique_ptr<PianoRoll> openRoll (Session& session, int channel, bool sized, bool zoomed)
{
    auto roll = std::make_unique<PianoRoll> (session, channel);
    if (sized)
        roll->setSize (1400, 700);
    // The synchronous notification runs the slider's listeners before the roll is returned, as
    // callers measure note positions right away.
    if (zoomed)
        roll->zoomSlider.setValue (120.0, juce::sendNotificationSync);
    return roll;
}
} // namespace FeatureTests::actionsPhases
