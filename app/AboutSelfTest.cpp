/*
 * Checks in two steps that the licence notices carry the right names and that the About window can
 * be shown and drawn. run judges the text at once, asks the main content for the window and hands
 * a copy of its Verdict to checkWindow through a delayed call. checkWindow finds the window on the
 * desktop, saves a picture of its content and judges both. The two ways out meet in finish, which
 * prints the final line, sets the exit code and asks for the quit.
 */
#include "app/AboutSelfTest.h"

#include "app/shell/AboutWindow.h"
#include "app/shell/Later.h"
#include "app/shell/MainContent.h"
#include "app/TolvaDAWApplication.h"

#include <iostream>

namespace AboutSelfTest
{
const juce::StringArray& expectedNames()
{
    // The framework, the stretcher, the video's programs, the plug-in SDK, the
    // fonts' licence, and the sample sets the drums and the guitars are made
    // from; the engine is the program's own and has no notice of its own.
    static const juce::StringArray names { "JUCE 7.0.5", "Rubber Band Library", "FFmpeg", "VST 3 SDK",
                                           "SIL Open Font License", "AVL Drumkits", "MuseScore General SoundFont" };
    return names;
}

const juce::StringArray& absentNames()
{
    static const juce::StringArray names { "Signalsmith", "Tracktion", "JUCE 9" };
    return names;
}

namespace
{
// Passed on by value: the delayed call keeps its own copy, because the local in run is gone by the
// time the second half starts.
struct Verdict
{
    bool allPassed = true;

    void report (const juce::String& what, bool ok)
    {
        std::cout << (ok ? "  ok    " : "  FAIL  ") << what << std::endl;
        allPassed = allPassed && ok;
    }
};

void finish (TolvaDAWApplication& app, const Verdict& verdict)
{
    std::cout << (verdict.allPassed ? "ABOUT PASS" : "ABOUT FAIL") << std::endl;
    app.setApplicationReturnValue (verdict.allPassed ? 0 : 1);
    juce::JUCEApplication::quit();
}

juce::File pictureFile (const juce::String& commandLine)
{
    // The path ends at the first space after the option, so "--png out/a.png --x" gives out/a.png,
    // which is then taken from the working directory.
    const auto path = commandLine.contains ("--png ")
        ? commandLine.fromFirstOccurrenceOf ("--png ", false, false).upToFirstOccurrenceOf (" ", false, false).unquoted()
        : juce::String ("/tmp/about.png");
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The second half, 600 ms after the window was asked for (a later call rather
// than a nested message loop, which would sit inside the timer that runs us).
void checkWindow (TolvaDAWApplication& app, const juce::String& commandLine, Verdict verdict)
{
    juce::Component* about = nullptr;
    // The window is known here by its name alone; if several had that name, the last in the
    // desktop's order would be used.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c->getName() == "About Tolva DAW")
            about = c;
    verdict.report ("the About window opens", about != nullptr && about->isVisible());

    if (auto* document = dynamic_cast<juce::DocumentWindow*> (about))
    {
        const auto picture = pictureFile (commandLine);
        if (auto* shown = document->getContentComponent())
        {
            const auto image = shown->createComponentSnapshot (shown->getLocalBounds(), true, 1.0f);
            // FileOutputStream opens an existing file at its end, so an old picture has to go
            // first or the new data would be appended to it.
            picture.deleteFile();
            juce::FileOutputStream out (picture);
            juce::PNGImageFormat png;
            if (out.openedOk())
                png.writeImageToStream (image, out);
        }
        verdict.report ("picture: " + picture.getFullPathName(), picture.existsAsFile());
    }

    finish (app, verdict);
}
} // namespace

void run (TolvaDAWApplication& app, const juce::String& commandLine)
{
    Verdict verdict;
    const auto notices = AboutComponent::noticesText();
    // The length counts characters and the limit is strict: 50001 passes and prints as 48 KB,
    // since the division drops the remainder.
    verdict.report ("the notices are in the app (" + juce::String (notices.length() / 1024) + " KB)", notices.length() > 50000);

    for (auto& name : expectedNames())
        verdict.report ("...they name " + name, notices.contains (name));
    verdict.report ("...and no SoundTouch (not built in any more)", ! notices.containsIgnoreCase ("soundtouch"));
    for (auto& name : absentNames())
        verdict.report ("...and no " + name + " (not in this build)", ! notices.containsIgnoreCase (name));

    auto* window = app.getMainWindow();
    auto* content = window != nullptr ? dynamic_cast<MainContent*> (window->getContentComponent()) : nullptr;
    if (content == nullptr)
    {
        finish (app, verdict);
        return;
    }

    content->showAbout();
    Later::call (600, [&app, commandLine, verdict] { checkWindow (app, commandLine, verdict); });
}
} // namespace AboutSelfTest
