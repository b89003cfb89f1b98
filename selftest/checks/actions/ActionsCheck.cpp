#include "selftest/checks/actions/ActionsCheck.h"
#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/SelfTestConsole.h"

namespace FeatureTests
{
namespace
{
    // In the check's fixed order; the output is read in it. A new phase is a
    // row here (and its source in this folder).
    constexpr actionsPhases::Phase phases[] {
        actionsPhases::reaperImport,
        actionsPhases::reaperPlugins,
        actionsPhases::synth,
        actionsPhases::videoSound,
        actionsPhases::tempoBox,
        actionsPhases::browserMemory,
        actionsPhases::markers,
        actionsPhases::routeToMixer,
        actionsPhases::movingMixerTracks,
        actionsPhases::audioItemClickAndStretch,
        actionsPhases::macros,
        actionsPhases::ripple,
        actionsPhases::itemActions,
        actionsPhases::metronomeAndHistory,
    };
}

bool actions (engine::Engine& engine)
{
    bool pass = true;
    for (auto* phase : phases)
        phase (pass, engine);

    // The verdict covers every line above it, a late failure as much as an early one.
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
