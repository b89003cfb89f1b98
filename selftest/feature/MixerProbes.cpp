/*
 * Each probe asks the session's mixer afresh and keeps nothing between calls; stripVcaDb goes
 * through insertStrip, so both agree on what counts as a strip.
 */
#include "selftest/feature/MixerProbes.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "session/MixerQueries.h"
#include "session/Session.h"

namespace FeatureTests
{
float insertVolumeDb (const Session& s, int insert)
{
    return s.getMixer().getInsertVolumeDb (insert);
}

TolvaStripPlugin* insertStrip (const Session& s, int insert)
{
    // Null also when the plug-in returned is of another type.
    return dynamic_cast<TolvaStripPlugin*> (s.getMixer().getInsertStripPlugin (insert));
}

float stripVcaDb (const Session& s, int insert)
{
    auto* p = insertStrip (s, insert);
    return p != nullptr ? p->getVcaDb() : -1000.0f;
}

int effectCount (const Session& s, int target)
{
    return (int) s.getMixer().getEffects (target).size();
}

engine::Plugin* firstEffect (const Session& s, int target)
{
    const auto effects = s.getMixer().getEffects (target);
    // front() on an empty list is undefined, hence the test.
    return effects.empty() ? nullptr : effects.front();
}
} // namespace FeatureTests
