#include "selftest/checks/actions/ActionsCheck.h"
#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/SelfTestConsole.h"
#include "session/Session.h"
#include "ui/timeline/TracksPanel.h"

#include <vector>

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
        actionsPhases::sequencerGestures,
        actionsPhases::trackSelection,
        actionsPhases::midiControls,
        actionsPhases::markers,
        actionsPhases::automationClips,
        actionsPhases::routeToMixer,
        actionsPhases::movingTracks,
        actionsPhases::trackFader,
        actionsPhases::movingMixerTracks,
        actionsPhases::mixerRouting,
        actionsPhases::audioItemClickAndStretch,
        actionsPhases::macros,
        actionsPhases::ripple,
        actionsPhases::pianoRollRulerAndClipboard,
        actionsPhases::pianoRollMouseEdits,
        actionsPhases::sideButtonsAndToolKeys,
        actionsPhases::itemActions,
        actionsPhases::metronomeAndHistory,
        actionsPhases::makeUniqueAndClipboard,
    };

    struct Kept
    {
        std::unique_ptr<Session> project;
        std::unique_ptr<TracksPanel> view;  // goes first: it listens to its project
    };
    std::vector<Kept> kept;
}

namespace actionsPhases
{
void keepUntilTheEnd (std::unique_ptr<Session> project, std::unique_ptr<TracksPanel> view)
{
    kept.push_back ({ std::move (project), std::move (view) });
}
}

bool actions (engine::Engine& engine)
{
    bool pass = true;
    for (auto* phase : phases)
        phase (pass, engine);

    // The verdict covers every line above it, a late failure as much as an early one.
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    // What the phases kept alive goes after the verdict, the last kept first.
    while (! kept.empty())
        kept.pop_back();
    return pass;
}
} // namespace FeatureTests
