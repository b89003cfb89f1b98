// The graph options the Session writes on the Edit's tracks and plug-ins.

#include "session/ops/SessionGraphOptions.h"

#include "engine/graph/GraphBuilder.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"

#include <cstdlib>
#include <vector>

namespace ids = engine::graph::GraphOptionIDs;

void SessionGraphOptions::makeLeanStereo (engine::AudioTrack& track)
{
    // Defined at all, even empty, switches it off (getenv tells an empty value from none).
    if (std::getenv ("TOLVA_NO_LEAN") != nullptr)
        return;

    // Collected first and deleted after, since deleting while walking the plug-in list would
    // change it under the loop; the counted pointers keep each plug-in alive until its deletion is
    // done.
    std::vector<engine::Plugin::Ptr> doomed;
    for (auto* p : track.pluginList)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (p) != nullptr || dynamic_cast<engine::LevelMeterPlugin*> (p) != nullptr)
            doomed.emplace_back (p);

    for (auto& p : doomed)
        p->deleteFromParent();

    // Reached even when there was no fader or meter to take off; a repeated call finds the option
    // set and writes nothing.
    if (! track.getBoolProperty (ids::tolvaStereoOut))
        track.state.setProperty (ids::tolvaStereoOut, true, nullptr);
}

void SessionGraphOptions::setKeyOnly (engine::Track& track, bool keyOnly)
{
    if (keyOnly)
    {
        if (! track.getBoolProperty (ids::tolvaKeyOnly))
            track.state.setProperty (ids::tolvaKeyOnly, true, nullptr);
    }
    else
    {
        track.state.removeProperty (ids::tolvaKeyOnly, nullptr);
    }
}

// hadIt is read before the option is set. With two nested scopes on one track, the inner one finds
// the option there and leaves it, and the outer one takes it off.
SessionGraphOptions::ScopedKeyOnly::ScopedKeyOnly (engine::Track& t)
    : track (t), hadIt (t.state.hasProperty (ids::tolvaKeyOnly))
{
    setKeyOnly (track, true);
}

SessionGraphOptions::ScopedKeyOnly::~ScopedKeyOnly()
{
    if (! hadIt)
        setKeyOnly (track, false);
}
