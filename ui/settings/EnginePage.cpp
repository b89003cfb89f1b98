/*
 * Shows the engine's state and passes button clicks on to it. Engine change messages and a timer
 * both lead to refresh(), which sets the button texts and enabled states and asks for a repaint;
 * paint() then reads the state, the texts and the plug-in files afresh, so the page keeps no copy
 * that could go stale. The constructor registers the page with the engine as listener and watcher,
 * and the destructor has to undo both.
 */
#include "ui/settings/EnginePage.h"

#include "companion/engine/TolvaEngine.h"
#include "engine/catalog/TolvaPlugins.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace
{
const juce::Colour offDot { 0xff2a2a2e };

void line (juce::Graphics& g, const juce::String& text, juce::Colour colour, float height, juce::Rectangle<int> area)
{
    g.setColour (colour);
    g.setFont (Theme::font (height));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}
} // namespace

EnginePage::EnginePage (TolvaEngine& e, std::function<void (const juce::File&)> opener)
    : engine (e), open (std::move (opener))
{
    startButton.setColour (juce::TextButton::buttonColourId, Theme::accent);
    startButton.setColour (juce::TextButton::textColourOffId, Theme::bg);
    for (auto* b : { &installButton, &setupButton, &logButton, &pluginsButton })
    {
        b->setColour (juce::TextButton::buttonColourId, Theme::button);
        b->setColour (juce::TextButton::textColourOffId, Theme::text);
    }

    startButton.onClick = [this]
    {
        // Only a process this program started is stopped here. refresh() uses the same test for
        // the button's text, so the two have to stay in step for "Stop" to mean stop.
        if (engine.isProcessRunning())
            engine.stop();
        else
            engine.start();
        // Updates the buttons at once, without waiting up to half a second for the next tick.
        refresh();
    };
    installButton.onClick = [this] { engine.startInWindow(); };
    setupButton.onClick = [this] { engine.runSarolinSetup(); };
    logButton.onClick = [this]
    {
        // Before the engine has written a log there is no file to open, so its home folder is made
        // if need be and shown in its place.
        const auto log = engine.getHome().getChildFile ("engine.log");
        if (log.existsAsFile())
        {
            if (open) open (log);
            return;
        }
        engine.getHome().createDirectory();
        if (open) open (engine.getHome());
    };
    pluginsButton.onClick = [this]
    {
        const auto folder = TolvaPlugins::bundledFolder();
        folder.createDirectory();
        if (open) open (folder);
    };
    autoStart.setToggleState (TolvaEngine::isAutoStartOn(), juce::dontSendNotification);
    autoStart.onClick = [this] { TolvaEngine::setAutoStart (autoStart.getToggleState()); };

    for (auto* c : std::initializer_list<juce::Component*> { &startButton, &installButton, &setupButton, &logButton,
                                                             &pluginsButton, &autoStart })
        addAndMakeVisible (c);

    engine.addChangeListener (this);
    // Each call here needs its counterpart in the destructor; a watcher left behind would count a
    // page that is gone.
    engine.addPageWatcher();
    startTimerHz (2);
    refresh();
}

EnginePage::~EnginePage()
{
    // The page only holds a reference to the engine, which can outlive it. Without the removal
    // below, a later change message would call a destroyed page.
    engine.removePageWatcher();
    engine.removeChangeListener (this);
    stopTimer();
}

void EnginePage::refresh()
{
    const bool ownProcess = engine.isProcessRunning();
    const bool folderFound = engine.findFolder() != juce::File();
    const bool installed = engine.isInstalled();
    const auto state = engine.getState();

    startButton.setButtonText (ownProcess ? "Stop" : "Start");
    // An own process can be stopped in any state. Otherwise a start needs the engine's folder and
    // a state other than first start or running: an engine already running from outside leaves a
    // disabled "Start", while one that stopped unexpectedly can be started again.
    startButton.setEnabled (ownProcess || (state != TolvaEngine::firstStart && state != TolvaEngine::running && folderFound));
    installButton.setButtonText (installed ? "Repair in a window..." : "Install...");
    installButton.setEnabled (folderFound);
    setupButton.setEnabled (folderFound && installed);
    repaint();
}

juce::StringArray EnginePage::rowTexts() const
{
    return { "Tolva Engine", "Start it by itself when Meldrin, Corvane or Sarolin is used", "Show the log",
             "Set up Sarolin...", "Tolva plugins", "Show the Plugins folder" };
}

juce::String EnginePage::detailText() const
{
    // The order of the tests matters. An engine started here can be in the running state too, so
    // the own process is checked first; otherwise the next test would say it was started outside.
    // The installation is looked at only when nothing runs and the folder exists.
    if (engine.isProcessRunning())
        return "Started by Tolva DAW in the background: it stops when you close Tolva DAW.";
    if (engine.getState() == TolvaEngine::running)
        return "Started outside Tolva DAW (its own window): Tolva leaves it running.";
    if (engine.findFolder() == juce::File())
        return "Its files aren't here: the engine is not part of this build.";
    if (engine.isInstalled())
        return "Installed. It starts when Meldrin, Corvane or Sarolin is used.";
    return "Its first start installs Python, PyTorch and the AI models (about 3.5 GB, 10-20 minutes).";
}

juce::String EnginePage::scriptsText() const
{
    const auto folder = engine.findFolder();
    return folder != juce::File() ? "Scripts: " + folder.getFullPathName() : juce::String ("Scripts: not found (they go in /opt/tolva/engine or in Engine next to Tolva DAW)");
}

juce::String EnginePage::pluginsNote() const
{
    // Looks only at whether the folder exists, so an empty one still gets the first text; the dots
    // in the grid tell which plug-ins are really there.
    return TolvaPlugins::bundledFolder().isDirectory()
             ? "They come with Tolva DAW (the Plugins folder next to the program) and are listed first in every Add effect menu."
             : "Not built yet: build Tolva DAW (the build puts them in the Plugins folder next to the program).";
}

bool EnginePage::isPresent (int index)
{
    // The index has to be a valid position in names(). exists() accepts a folder as well as a
    // file, which matters because a .vst3 can be a bundle folder.
    return TolvaPlugins::bundledFolder().getChildFile (TolvaPlugins::names()[index] + ".vst3").exists();
}

juce::Rectangle<int> EnginePage::cellFor (int index, int width)
{
    // Four columns share the width inside the margins, at most 180 pixels each. At a width of 700,
    // c is 652 / 4 = 163, so index 5 lies in the second column of the second row at x = 24 + 163 =
    // 187, y = 332 + 26 = 358.
    const int c = juce::jmin ((width - 48) / 4, 180);
    return { 24 + c * (index % 4), 332 + 26 * (index / 4), juce::jmax (0, c), 24 };
}

void EnginePage::resized()
{
    const int w = getWidth();
    // The 84 is twice the page margin of 24 plus twice an 18 pixel inset within the card. At a
    // width of 700, inner is 616 and row 300, so the buttons run from x0 = 358 to 658, 18 short of
    // the card's right edge.
    const int inner = juce::jmax (0, w - 84);
    const int row = juce::jmin (inner, 300);
    const int x0 = 42 + inner - row;

    const int startWidth = juce::jmin (row, 96);
    // The first button keeps its width the longest; the gap and then the second button take what
    // remains. A row of 300 splits into 96 + 8 + 196, a row of 100 into 96 + 4 + 0.
    const int gap1 = juce::jmax (0, juce::jmin (8, row - 96));
    startButton.setBounds (x0, 80, startWidth, 30);
    installButton.setBounds (x0 + startWidth + gap1, 80, juce::jmax (0, row - startWidth - gap1), 30);

    const int setupWidth = juce::jmin (row, 146);
    const int gap2 = juce::jmax (0, juce::jmin (8, row - 146));
    setupButton.setBounds (x0, 118, setupWidth, 30);
    logButton.setBounds (x0 + setupWidth + gap2, 118, juce::jmax (0, row - setupWidth - gap2), 30);

    autoStart.setBounds (w - 64, 200, 40, 28);
    // Adding 3 rounds the division up, so a partly filled last row counts: 14 names make 4 rows.
    // The button then sits at 342 + 104 = 446, 10 pixels below the grid, which starts at 332 in
    // cellFor().
    const int rows = (TolvaPlugins::names().size() + 3) / 4;
    pluginsButton.setBounds (24, 342 + 26 * rows, 190, 28);
}

void EnginePage::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int inner = juce::jmax (0, w - 84);
    g.fillAll (Theme::bg);

    Theme::drawSectionLabel (g, "Tolva Engine", { 24, 18, 300, 16 });
    line (g, "The local GPU service behind Meldrin, Corvane and Sarolin. It only listens on this computer (127.0.0.1).",
          Theme::textMuted, 11.5f, { 24, 38, w - 48, 20 });

    Theme::fillCard (g, { 24.0f, 66.0f, (float) (w - 48), 112.0f }, 10.0f, false);

    const auto state = engine.getState();
    const auto light = state == TolvaEngine::running ? Theme::green
                     : (state == TolvaEngine::starting || state == TolvaEngine::firstStart) ? Theme::accent
                     : (state == TolvaEngine::notInstalled || state == TolvaEngine::stoppedUnexpectedly) ? Theme::red
                     : offDot;
    // A faint halo and a solid dot around the same centre: 39 + 9 and 42 + 6 both give x = 48, and
    // 83 + 9 and 86 + 6 both give y = 92.
    g.setColour (light.withAlpha (0.25f));
    g.fillEllipse (39.0f, 83.0f, 18.0f, 18.0f);
    g.setColour (light);
    g.fillEllipse (42.0f, 86.0f, 12.0f, 12.0f);

    // The 340 keeps the text clear of the buttons: it ends at w - 360, and a full 300 pixel button
    // row starts at w - 342.
    line (g, engine.statusText(), Theme::text, 14.0f, { 64, 80, inner - 340, 24 });
    line (g, detailText(), Theme::textDim, 12.0f, { 64, 106, inner - 340, 20 });
    line (g, scriptsText(), Theme::textMuted, 11.5f, { 64, 128, inner - 200, 20 });
    line (g, "Python, models and trained voices: " + engine.getHome().getFullPathName(), Theme::textMuted, 11.5f,
          { 64, 148, inner - 200, 20 });

    line (g, "Start it by itself when Meldrin, Corvane or Sarolin is used", Theme::text, 12.5f, { 24, 200, w - 108, 24 });
    line (g, "In the background, without a window. An engine you started yourself (start_engine.sh) is left alone.",
          Theme::textMuted, 11.5f, { 24, 222, w - 108, 20 });

    Theme::drawSectionLabel (g, "Tolva plugins", { 24, 282, 300, 16 });
    line (g, pluginsNote(), Theme::textMuted, 11.5f, { 24, 302, w - 48, 20 });

    const auto& names = TolvaPlugins::names();
    for (int i = 0; i < names.size(); ++i)
    {
        const auto cell = cellFor (i, w);
        // Checked on disk at every paint, so a plug-in that is added or removed shows after the
        // next timer refresh.
        const bool present = isPresent (i);
        g.setColour (present ? Theme::accent : Theme::textMuted.withAlpha (0.5f));
        g.fillEllipse ((float) cell.getX() + 1.5f, (float) cell.getY() + 8.5f, 7.0f, 7.0f);
        // A copy, since the suffix added below must not end up in the shared list of names, which
        // isPresent() uses to build file names.
        auto label = names[i];
        if (TolvaPlugins::isEngineClientName (label))
            label << juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7 engine"));
        line (g, label, present ? Theme::text : Theme::textMuted, 12.5f,
              { cell.getX() + 16, cell.getY(), juce::jmax (0, cell.getWidth() - 16), 24 });
    }
}
