#pragma once

// "--welcome-test": the welcome screen over the running workstation: the
// recent projects it lists (a gone one kept in the setting, never shown), the
// user's own templates beside the four built-in modes (one named like a mode
// stands for that mode), the built-in templates written out with their
// samples, each way of starting (a mode card, "save it now" into a folder of
// its own, 5.1 Surround, a mode of the user's, the Empty tile, a recent
// project), Ctrl+N and Esc, and the start-up setting. The settings it touches
// are put back and its scratch folder deleted. Runs once per process, with
// the main window. Message thread (it runs the message loop while it waits).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;
class ProjectLife;
class WelcomeStart;
namespace engine { class Engine; }

namespace SelfTest
{
/** What the welcome test drives: the main window's component, its welcome
    screen, the project's life, the engine new projects are made with, and
    the workstation's start-up step of the welcome screen (the one that reads
    "welcome.atStartup"). */
struct WelcomeTestHost
{
    MainComponent& main;
    WelcomeStart& welcome;
    ProjectLife& life;
    engine::Engine& engine;
    std::function<void()> showAtStartup;
};

/** Prints one label-form line per check ("  (detail)" after a failure that
    has one) and "PASS" or "FAIL"; returns the verdict. When TOLVA_WELCOME_PNG
    names a file, the welcome screen is written there as a picture. A second
    call in the same process returns false at once. */
bool welcomeTest (const WelcomeTestHost&);
} // namespace SelfTest
