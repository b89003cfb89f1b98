// The top bar's AI-engine light against the program's engine manager: hidden
// while the service is off and not wanted, red with its state in the tooltip
// when a project wants a service that is not installed here, and a click that
// asks for the engine's settings page.

#include "companion/engine/TolvaEngine.h"
#include "ui/main/TopBar.h"

#include <gtest/gtest.h>

namespace
{
struct ProgramsEngineManager
{
    ProgramsEngineManager()  { TolvaEngine::getInstance(); }
    ~ProgramsEngineManager() { TolvaEngine::shutdownService(); }
};
} // namespace

TEST (EngineLight, ShowsTheEngineOnlyWhileItMattersAndOpensItsPage)
{
    TopBar::EngineLight light;
    light.setSize (20, 34);
    light.timerCallback();
    EXPECT_FALSE (light.isVisible()) << "no manager";

    ProgramsEngineManager manager;
    auto& engine = TolvaEngine::getInstance();
    if (engine.findFolder() != juce::File())
        GTEST_SKIP() << "an engine is installed on this computer (" << engine.findFolder().getFullPathName()
                     << "): the test would start it";
    light.timerCallback();
    EXPECT_FALSE (light.isVisible()) << "off and not wanted";

    // Wanted with no engine folder here: not installed, shown red.
    engine.setWanted (true);
    ASSERT_EQ (engine.getState(), TolvaEngine::notInstalled);
    light.timerCallback();
    EXPECT_TRUE (light.isVisible());
    EXPECT_EQ (light.getShownState(), (int) TolvaEngine::notInstalled);
    EXPECT_EQ (light.getTooltip(), "Tolva Engine (Meldrin, Corvane, Sarolin): Not installed yet. Click for its settings.");
    const auto image = light.createComponentSnapshot (light.getLocalBounds(), false);
    const auto centre = image.getPixelAt (10, 17);
    EXPECT_GT (centre.getRed(), centre.getGreen() + 60) << centre.toDisplayString (true);

    int clicks = 0;
    light.onClick = [&] { ++clicks; };
    light.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 17.0f }, {}, 0.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, &light, &light, juce::Time::getCurrentTime(), { 10.0f, 17.0f },
                                     juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (clicks, 1);
    engine.setWanted (false);
}
