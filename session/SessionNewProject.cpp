// A new project: sixteen inserts, the chosen number of lanes, twenty empty
// sequences, and the tempo, time signature, frame rate, loudness target and
// loop switch from the user's new-project settings; in demo mode a one-bar
// beat of four drum sounds made by code instead of the empty sequences.

#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/templates/DemoDrums.h"
#include "engine/model/Edit.h"

// Appends to the inserts, lanes and sequences without emptying them first, so it expects a session
// that has none. The records are filled before tempo, routing and transport are set up from them.
void Session::initialiseNewProject()
{
    const auto& env = SessionEnvironment::current();
    const auto settings = NewProjectSettings::read (env.setting, loudnessPresetCount);
    const bool demo = env.demoMode;

    // Has to come before the frame rate is stored below, or the reset would wipe it.
    video = {};

    for (int n = 1; n <= 16; ++n)
        getInserts().appendInsert ("Insert " + juce::String (n), getInsertHueColour (n));

    for (int n = 1; n <= settings.tracks; ++n)
    {
        Lane lane;
        lane.name = demo && n == 1 ? juce::String ("Drums") : "Track " + juce::String (n);
        lane.colour = getLaneColour (n);
        lanes.push_back (std::move (lane));
    }

    video.fps = settings.fps;
    loudnessPreset = settings.loudnessPreset;

    // Made in both modes, so index 0 exists for the demo's notes and placements.
    Sequence first;
    first.name = demo ? "Drums" : "Sequence 1";
    sequences.push_back (std::move (first));

    if (! demo)
    {
        for (int n = 2; n <= 20; ++n)
        {
            Sequence s;
            s.name = "Sequence " + juce::String (n);
            sequences.push_back (std::move (s));
        }
    }
    else
    {
        const auto folder = env.demoSamplesFolder != juce::File() ? env.demoSamplesFolder : DemoDrums::defaultFolder();
        const auto files = DemoDrums::makeSamples (folder);
        const auto& rows = DemoDrums::rows();

        for (size_t r = 0; r < rows.size(); ++r)
        {
            const auto& file = files[(int) r];
            const auto firstChannel = channels.size();
            // If the sample file couldn't be made, the channel is still added with its name but
            // with no sample.
            getChannels().addSampleChannel (file.existsAsFile() ? file : juce::File(), rows[r].name);
            // An unchanged count means no channel was added. Going on would put this row's level
            // and notes on the channel before it, or index an empty list.
            if (channels.size() == firstChannel)
                continue;

            const auto channelIndex = channels.size() - 1;
            getChannels().setChannelVolumeDb ((int) channelIndex, rows[r].levelDb);
            auto& notes = sequences[0].notes;
            // One note list per channel is needed before notes[channelIndex] is used.
            notes.resize (channels.size());
            for (int step = 0; step < 16; ++step)
            {
                if (rows[r].pattern[step] != '1')
                    continue;
                Note note;
                note.note = channels[channelIndex].rootNote;
                // Sixteen steps of a quarter beat fill four beats: step 6 starts at beat 1.5.
                note.start = step * 0.25;
                note.length = 0.25;
                note.velocity = 100;
                notes[channelIndex].push_back (note);
            }
        }

        for (int bar = 0; bar < 4; ++bar)
        {
            Placement p;
            p.seq = 0;
            p.lane = 0;
            // With four beats to a bar, the four copies start at beats 0, 4, 8 and 12 and join
            // without gaps.
            p.start = bar * beatsPerBar;
            p.length = beatsPerBar;
            placements.push_back (p);
        }
    }

    getTempo().setTempo (settings.tempo);

    if (auto sig = settings.timeSignatureToApply())
    {
        getTempo().setTimeSignature (sig->first, sig->second);
        // Leaves no undo step that could take back the new project's time signature.
        clearUndoHistory();
    }

    getAutomation().updateControllerTable();
    getRouting().rebuildRouting();
    // Follows the tempo and time signature, because the playback range is worked out from beats
    // and bar length.
    getChannels().refreshAllChannels();

    // The demo always loops, whatever the user's setting. The flag must be set before
    // applyLoopState hands it on to the transport.
    playback.loopEnabled = demo || settings.loop;
    auto& transport = edit->getTransport();
    getTransport().applyLoopState();
    transport.setPosition (0.0);
    transport.ensureContextAllocated();
}
