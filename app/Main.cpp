// Entry point of the workstation: for now a main window that opens and closes
// cleanly. The application's real start-up sequence grows here.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class MainWindow final : public juce::DocumentWindow
{
public:
    MainWindow()
        : juce::DocumentWindow ("Tolva DAW",
                                juce::Colour (0xff1b1d22),
                                juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, true);
        centreWithSize (1280, 800);
        setVisible (true);
    }

    void closeButtonPressed() override
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }
};
} // namespace

class TolvaDAWApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tolva DAW"; }
    const juce::String getApplicationVersion() override { return TOLVA_VERSION; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override
    {
        mainWindow = std::make_unique<MainWindow>();

        // "--startup-test": open the window, let it paint, then quit. Used by
        // the tests to prove the program starts and shuts down cleanly.
        if (commandLine.contains ("--startup-test"))
            juce::Timer::callAfterDelay (500, [] { juce::JUCEApplication::quit(); });
    }

    void shutdown() override { mainWindow.reset(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (TolvaDAWApplication)
