// The faders' records taken back from their volume plug-ins, in one place for
// the loading, the undo steps and the parameter watch that need it.

#include "session/FaderRecords.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionVideoLane.h"

void faderRecordsFollowPlugins (Session& session)
{
    session.getInserts().takeFadersFromPlugins();
    session.getChannels().takeFadersFromPlugins();
    session.getVideoLane().takeVolumeFromPlugin();
}
