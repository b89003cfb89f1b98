// Mixer inserts and where tracks play to. The full routing rebuild (lane buses,
// sends, instrument outputs, monitor outputs) is built with the routing work;
// what is here keeps every channel, audio channel and lane bus pointed at its
// insert, which is what a new or opened project needs to play.

#include "session/ops/SessionRouting.h"
#include "session/Session.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

void SessionRouting::createInsert (const juce::String& name, juce::Colour colour)
{
    // Inserts are made by the inserts part; this stays for the callers that still use it.
    session.getInserts().appendInsert (name, colour);
}

void SessionRouting::routeTrackToInsert (engine::AudioTrack& track, int insert)
{
    auto* destination = session.getMixer().getInsertTrack (insert);
    if (destination != nullptr && destination != &track)
        track.getOutput().setOutputToTrack (destination);
    else
        track.getOutput().setOutputToDefaultDevice (false);
}

void SessionRouting::makeTrackLean (engine::AudioTrack& track)
{
    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_NO_LEAN", {}).isNotEmpty())
        return;

    // Tracks that only carry audio to a bus need neither fader nor meter.
    for (int i = track.pluginList.size(); --i >= 0;)
    {
        auto* p = track.pluginList[i];
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (p) != nullptr || dynamic_cast<engine::LevelMeterPlugin*> (p) != nullptr)
            p->deleteFromParent();
    }
    track.state.setProperty ("tolvaStereoOut", true, nullptr);
}

void SessionRouting::rebuildRouting()
{
    const auto& model = session.getModel();
    for (const auto& channel : model.channels)
        if (channel.track != nullptr && ! channel.control)
            routeTrackToInsert (*channel.track, channel.mixer);

    for (const auto& a : model.audioChannels)
        if (a.track != nullptr)
            routeTrackToInsert (*a.track, a.mixer);

    for (const auto& lane : model.lanes)
        if (lane.bus != nullptr)
            routeTrackToInsert (*lane.bus, model.routeToMixer ? lane.mixer : 0);
}

void SessionRouting::rebuildMonitorRouting()
{
    // Monitor outputs follow monitorMode and monitorDevices; they are made by
    // the monitor routing of the mixer work.
}
