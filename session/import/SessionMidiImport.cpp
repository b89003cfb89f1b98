/*
 * Reads a MIDI file's notes first and opens an edit only once the reading has succeeded, so a
 * failed import never touches the model.
 */
#include "session/import/MidiImport.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionTempo.h"
#include "session/SessionWriteAccess.h"

MidiImportResult importMidiFile (Session& session, const juce::File& file, int channel, int sequence, double atBeat)
{
    MidiImportResult result;

    // Both indices count from 0; with no channels or no sequences even 0 is refused.
    if (! juce::isPositiveAndBelow (channel, (int) session.getModel().channels.size())
        || ! juce::isPositiveAndBelow (sequence, (int) session.getModel().sequences.size()))
    {
        result.error = "No channel to put it on";
        return result;
    }

    const auto found = readMidiFileNotes (file, atBeat, session.getTempo().getBpm(), result);
    if (result.error.isNotEmpty())
        return result;

    session.applyEdit ("midiImport", [&] (SessionModel& model)
    {
        // One undo step of its own: a second import right after must not merge into it.
        session.getUndo().endMerging();

        addMidiFileNotes (model, found, channel, sequence, atBeat, result);

        // Follows addMidiFileNotes, so the channel's clips are rebuilt with the new notes in the
        // model.
        session.getChannels().rebuildChannelClips (channel);
        session.updatePlaybackRange();
    });
    return result;
}
