#pragma once

// What a check reads of the mixer: an insert's fader, its channel strip and
// the strip's VCA level, the effects on an effect target. They read and
// change nothing. Message thread.

class Session;
class TolvaStripPlugin;
namespace engine { class Plugin; }

namespace FeatureTests
{
/** The fader of an insert in dB (0 and below: the master's). */
float insertVolumeDb (const Session&, int insert);
/** The insert's channel strip, or null. */
TolvaStripPlugin* insertStrip (const Session&, int insert);
/** The VCA level the insert's strip plays at; -1000 when it has no strip. */
float stripVcaDb (const Session&, int insert);
/** The outside effects on an effect target (the master, an insert, a VCA bus). */
int effectCount (const Session&, int target);
engine::Plugin* firstEffect (const Session&, int target);
} // namespace FeatureTests
