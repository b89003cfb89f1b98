// The projects the phases start from.

#include "selftest/checks/actions/ActionsPhases.h"

#include "session/Session.h"

namespace FeatureTests::actionsPhases
{
std::unique_ptr<Session> newDrumStarterProject (engine::Engine& engine)
{
    // The switch stands for the constructor only: the next project is plain again.
    auto& environment = SessionEnvironment::current();
    const bool was = environment.demoMode;
    environment.demoMode = true;
    auto session = std::make_unique<Session> (engine);
    environment.demoMode = was;
    return session;
}
} // namespace FeatureTests::actionsPhases
