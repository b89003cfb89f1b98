#pragma once

// The parts of start-up and shutdown that other folders of the program provide
// (the theme, the loopback device type, the built-in plug-in types, the
// AI-engine manager, the maker's plug-in upkeep, the command-line modes, the
// late test hooks, the main content). Start-up calls each in its fixed place;
// each starts with the shell's own version, and the folder that builds the real
// piece puts its function here. Tests replace them to watch start-up.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace engine { class Engine; }
class TolvaDAWApplication;

struct StartupParts
{
    // The default look-and-feel of every component (the theme's).
    std::function<std::unique_ptr<juce::LookAndFeel>()> makeLookAndFeel;

    // The engine, made with the application name "TolvaDAW" and the program's
    // two behaviour objects.
    std::function<std::unique_ptr<engine::Engine>()> makeEngine;

    // The system-sound capture device type, added last; null when it cannot be made.
    std::function<std::unique_ptr<juce::AudioIODeviceType>()> makeLoopbackType;

    // Registers the built-in plug-in types with the engine, in their fixed order.
    std::function<void (engine::Engine&)> registerBuiltInPluginTypes;

    // Creates the AI-engine manager (its status thread starts) and publishes
    // the engine's folder in TOLVA_ENGINE_DIR.
    std::function<void()> startAiEngineManager;

    // Deletes the AI-engine manager and stops the service.
    std::function<void()> shutdownAiEngineService;

    // Brings the list of the maker's own plug-ins up to date; returns a count.
    std::function<int (engine::Engine&)> refreshMakersPlugins;

    // Runs the command-line mode the command line asks for; true when one ran
    // (start-up then returns without a main window).
    std::function<bool (TolvaDAWApplication&, const juce::String& commandLine)> runCommandLineMode;

    // Arms the late test hooks of the normal path.
    std::function<void (TolvaDAWApplication&, const juce::String& commandLine)> armLateHooks;

    // The main window's content for the engine (implements MainContent).
    std::function<std::unique_ptr<juce::Component> (engine::Engine&)> makeMainContent;
};

// The process-wide parts, filled with the shell's defaults on first use.
StartupParts& startupParts();

// The shell's own defaults (for tests that replace only some parts).
StartupParts defaultStartupParts();
