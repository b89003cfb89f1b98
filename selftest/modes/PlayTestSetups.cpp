/*
 * Each setup has the session make its channel, takes the last index as that channel's, writes
 * notes and placements straight into the edit model, and refreshes all channels last, once the
 * records are complete. setInstrumentVolume belongs to a later moment, while the note sounds, and
 * needs the index that setUpInstrumentVolume returned.
 */
#include "selftest/modes/PlayTestSetups.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"

#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/SessionWriteAccess.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiControl.h"

#include <algorithm>

namespace SelfTest
{
namespace
{
    SessionRecords::Note noteOf (int pitch, double lengthBeats)
    {
        SessionRecords::Note n;
        n.note = pitch;
        n.start = 0.0;
        n.length = lengthBeats;
        n.velocity = 100;
        return n;
    }

    void addToSequence (SessionModel& model, size_t sequence, int channel, const SessionRecords::Note& note)
    {
        // Note lists are indexed by channel and may stop short of it: with 2 lists and channel 5
        // the vector grows to 6, the new ones empty.
        auto& notes = model.sequences[sequence].notes;
        if ((int) notes.size() <= channel)
            notes.resize ((size_t) channel + 1);
        notes[(size_t) channel].push_back (note);
    }
}

int setUpInstrumentVolume (Session& session)
{
    auto& model = session.editModel();
    model.placements.clear();

    auto& channels = session.getChannels();
    if (const auto error = channels.addOrchestraChannel (0); error.isNotEmpty())
    {
        printLine ("FAIL: no orchestra channel: " + error);
        return -1;
    }
    // Read before the control channels are added, since the last index would then be one of
    // theirs.
    const int orchestra = (int) model.channels.size() - 1;
    channels.setChannelMidiIn (orchestra, 1);

    auto& controls = session.getMidiControl();
    for (int n = 1; n <= 3; ++n)
        if (const auto error = controls.addMidiControlChannel (1, n); error.isNotEmpty())
        {
            printLine ("FAIL: no MIDI control channel " + juce::String (n) + ": " + error);
            return -1;
        }

    if (model.sequences.empty())
        model.sequences.push_back ({});
    // With the orchestra at 4, the control channels follow at 5, 6 and 7, and the note goes to 6,
    // the one made for MIDI channel 2.
    addToSequence (model, 0, orchestra + 2, noteOf (60, 60.0));
    SessionRecords::Placement placement;
    placement.seq = 0;
    placement.lane = 0;
    placement.start = 0.0;
    placement.length = 64.0;
    model.placements.push_back (placement);
    channels.refreshAllChannels();
    return orchestra;
}

void setInstrumentVolume (Session& session, int orchestraChannel)
{
    // Without a loudness plug-in on the master the reading is skipped and the volume is still set.
    if (auto* loudness = dynamic_cast<TolvaLoudnessPlugin*> (session.getMixer().getMasterLoudnessPlugin()))
    {
        loudness->meter.update();
        printLine ("before: M " + juce::String (loudness->meter.momentary, 1));
    }
    const auto value = hookValue ("TOLVA_INSTVOL_DB");
    // Text that is not a number reads as 0 dB, not as the default.
    const float dB = value.isEmpty() ? -20.0f : value.getFloatValue();
    session.getChannels().setChannelVolumeDb (orchestraChannel, dB);
    printLine ("instrument Volume " + juce::String (dB) + " dB");
}

bool setUpSustain (Session& session)
{
    auto& model = session.editModel();
    auto& channels = session.getChannels();
    if (const auto error = channels.addSynthChannel ({}); error.isNotEmpty())
    {
        printLine ("FAIL: no synth channel: " + error);
        return false;
    }
    const int synth = (int) model.channels.size() - 1;
    for (size_t s = 0; s < model.sequences.size(); ++s)
        for (const int pitch : { 48, 55 })
            addToSequence (model, s, synth, noteOf (pitch, 16.0));
    // A shorter placement would end before the 16-beat chord does; longer ones keep their length.
    for (auto& p : model.placements)
        p.length = std::max (p.length, 16.0);
    channels.refreshAllChannels();
    return true;
}
} // namespace SelfTest
