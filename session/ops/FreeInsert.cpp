/*
 * Finds a mixer insert for a new track by checking, from the lowest number up, whether a lane,
 * channel, audio channel or insert routes into it, and appends an insert when none is free.
 */
#include "session/ops/FreeInsert.h"

#include "session/Session.h"
#include "session/ops/SessionInserts.h"

bool isInsertInUse (const Session& session, int insert)
{
    const auto& model = session.getModel();
    const auto& mixer = session.getMixer();

    for (const auto& lane : model.lanes)
        if (lane.mixer == insert)
            return true;

    for (const auto& channel : model.channels)
    {
        if (channel.mixer == insert)
            return true;
        for (const auto& [bus, to] : channel.outputChannels)
            if (to == insert)
                return true;
    }

    for (const auto& audioChannel : model.audioChannels)
        if (audioChannel.mixer == insert)
            return true;

    for (int other = 1; other <= (int) model.inserts.size(); ++other)
    {
        // An insert's own destination is skipped, since it says where the insert plays and not
        // what plays into it.
        if (other != insert && mixer.getInsertDestination (other) == insert)
            return true;
        for (const auto& [to, gain] : mixer.getInsertSends (other))
            if (to == insert)
                return true;
    }
    return false;
}

int takeFreeInsert (Session& session, SessionInserts& inserts)
{
    const auto count = (int) session.getModel().inserts.size();
    for (int n = 1; n <= count; ++n)
        if (session.getMixer().getInsertTrack (n) != nullptr && ! isInsertInUse (session, n))
            return n;

    inserts.addInsert();
    // The size tells whether an insert was really added: with 5 before, success gives number 6.
    return (int) session.getModel().inserts.size() > count ? count + 1 : 0;
}
