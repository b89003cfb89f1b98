/*
 * Checks that an instrument channel's volume acts equally on parts reaching it from three MIDI
 * channels. It builds a temporary project with one instrument and three control channels, then
 * replaces the placements with a single one. For each part it solos a note and renders the peak at
 * 0 dB and at -20 dB. The difference between the two peaks decides the result, which is printed
 * and returned.
 */
#include "selftest/checks/InstrumentVolumeTest.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/UiDriving.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiControl.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
// A peak of 0.1 gives -20 dB; zero and very small peaks give -100, so the logarithm never sees
// zero.
double toDb (float peak) { return peak > 0.0f ? std::max (-100.0, 20.0 * std::log10 ((double) peak)) : -100.0; }
} // namespace

bool instrumentVolume (engine::Engine& engine)
{
    bool pass = true;
    {
        Session project (engine);
        auto& channels = project.getChannels();

        // The orchestra listens on MIDI IN 1; the three control parts play into
        // it from MIDI channels 1, 2 and 3 of port 1.
        channels.addOrchestraChannel (0);
        // The index of the channel just added. The loop below addresses the control channels as
        // instrument + 1 to + 3, so they must be added directly after it.
        const int instrument = (int) project.getModel().channels.size() - 1;
        channels.setChannelMidiIn (instrument, 1);
        for (int k = 1; k <= 3; ++k)
            project.getMidiControl().addMidiControlChannel (1, k);
        pump (1500);

        project.applyEdit ({}, [] (SessionModel& m)
        {
            m.placements.clear();
            SessionRecords::Placement placement;
            placement.seq = 0;
            placement.lane = 0;
            placement.start = 0.0;
            placement.offset = 0.0;
            placement.length = 4.0;
            m.placements.push_back (placement);
        });

        for (int k = 1; k <= 3; ++k)
        {
            soloNoteInChannel (project, instrument, instrument + k);
            channels.setChannelVolumeDb (instrument, 0.0f);
            const auto full = renderInstrumentPeak (project, "full" + juce::String (k));
            channels.setChannelVolumeDb (instrument, -20.0f);
            const auto down = renderInstrumentPeak (project, "down" + juce::String (k));
            // Peaks of 0.5 and 0.05 give about -26 - (-6) = -20 dB.
            const auto change = toDb (down) - toDb (full);
            check (pass, "part on MIDI channel " + juce::String (k) + ": instrument Volume -20 dB -> " + juce::String (change, 1) + " dB",
                   full > 0.001f && std::abs (change + 20.0) < 1.5);
        }
        channels.setChannelVolumeDb (instrument, 0.0f);
    }
    std::cout << (pass ? "PASS" : "FAIL") << std::endl;
    return pass;
}
} // namespace FeatureTests
