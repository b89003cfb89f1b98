/*
 * Fills pop-up menus from the Session, the project commands or the top bar, and pairs each with a
 * handler that receives the number of the chosen item. The numbers are the only link between the
 * two halves: single commands have small fixed numbers, list entries are a base plus their index,
 * and rows that are not choices are negative. Handlers run after the build has returned, so they
 * hold SafePointers, fetch the Session again and copy the lists their numbers count into. Changes
 * go through the Session's parts or the TopBar; where more input is needed, a file chooser or
 * tempo question finishes the job later.
 */
#include "ui/main/TopBarMenus.h"

#include "ui/kit/Theme.h"
#include "ui/main/MainComponent.h"
#include "ui/panels/explorer/MediaExplorer.h"
#include "ui/main/StandIns.h"
#include "ui/main/TopBar.h"

#include "engine/model/Edit.h"
#include "session/Session.h"
#include "session/ops/SessionMetronome.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

#include <cmath>

namespace TopBarMenus
{
namespace
{
// A number with two decimals, trailing zeros and then a trailing point removed.
juce::String twoDecimalsTrimmed (double value)
{
    // Two decimals are written first and trimmed after: 120.00 loses its zeros to become "120."
    // and then its point, 90.50 becomes "90.5". The point stops the first trim, so the zero that
    // belongs to 120 itself stays.
    auto text = juce::String (value, 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}
} // namespace

juce::Array<juce::File> listTemplates (const juce::File& folder)
{
    // Stays empty when the folder is missing, which mainMenu shows as a disabled "No templates
    // yet" line.
    juce::Array<juce::File> files;
    if (! folder.isDirectory())
        return files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.tlv", juce::File::findFiles))
        files.add (entry.getFile());

    // A directory is read in no promised order. Sorting before the cut below makes the same files
    // survive it each time and gives the menu a steady order.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compare (b.getFullPathName()) < 0;
    });
    // Drops from the end, so of 203 files the last three by path go. Template numbers in mainMenu
    // then run from 100 to 299 at most.
    while (files.size() > 200)
        files.removeLast();
    return files;
}

//==============================================================================
Menu mainMenu (MainComponent& main, const juce::Array<juce::File>& templates)
{
    // This menu is built even without a Session: the pointer may be null here, and then just Undo
    // and Redo are greyed for it.
    Menu m;
    auto* session = main.getSession();
    const auto& project = main.projectCommands;

    juce::PopupMenu templatesMenu;
    templatesMenu.addSectionHeader ("New project from");
    // The index is carried in the item number, so the third template is 102. The fixed commands
    // stay below 100 to keep clear of this range.
    for (int i = 0; i < templates.size(); ++i)
        templatesMenu.addItem (100 + i, templates[i].getFileNameWithoutExtension());
    // A disabled caption rather than an empty submenu; being disabled it cannot be chosen, so the
    // handler needs no case for -2.
    if (templates.isEmpty())
        templatesMenu.addItem (-2, "No templates yet: Save as > Template", false);
    templatesMenu.addSeparator();
    templatesMenu.addItem (30, "Save this project as a template...", (bool) project.saveAsTemplate);
    templatesMenu.addItem (31, "Open the templates folder");

    // The casts to bool test whether a command's std::function has been set. An item whose command
    // is empty is greyed, and the handler tests again before calling it.
    auto& p = m.menu;
    p.addItem (1, "New project", (bool) project.showWelcome);
    p.addItem (2, "Open...", (bool) project.openProject);
    p.addItem (3, "Save", (bool) project.save);
    // Save and Save as share one command; the handler tells them apart by the bool it passes,
    // false for 3 and true for 4.
    p.addItem (4, "Save as...", (bool) project.save);
    p.addSubMenu ("Templates", templatesMenu);
    p.addItem (10, "Render...", (bool) project.showRender);
    p.addItem (11, "Video...");
    // The tick follows the window's visibility. A window not created yet counts as closed, hence
    // the null test before isVisible().
    p.addItem (15, "Media Explorer", true, main.getMediaExplorerWindow() != nullptr && main.getMediaExplorerWindow()->isVisible());
    p.addItem (12, "Import EDL / AAF / OMF...", (bool) project.importTimeline);
    p.addItem (13, "Import REAPER project (.rpp)...", (bool) project.importReaper);
    p.addItem (16, "Import MIDI file into the Piano roll...", (bool) project.importMidiFile);
    p.addItem (14, "Missing files...", (bool) project.showMissingFiles);
    p.addSeparator();
    p.addItem (8, "Undo", session != nullptr && session->canUndo());
    p.addItem (9, "Redo", session != nullptr && ! session->getUndo().getRedoEntries().empty());
    p.addSeparator();
    p.addItem (5, "Plugins...", (bool) project.showPluginScanner);
    p.addItem (6, "Settings...");
    p.addItem (18, "Help: the user guide (F1)");
    p.addItem (17, "About Tolva DAW...", (bool) project.showAbout);
    p.addSeparator();
    p.addItem (7, "Quit", (bool) project.quit);

    // The pointer turns null when the MainComponent is deleted, so a result that arrives after
    // that is dropped instead of reaching a dead object.
    juce::Component::SafePointer<MainComponent> safe (&main);
    // The template list is captured by value because the number is an index into exactly the list
    // that was shown. Listing the folder again here could give another file the same index.
    m.handle = [safe, templates] (int result)
    {
        if (safe == nullptr || result == 0)
            return;
        auto& main = *safe;
        const auto& project = main.projectCommands;
        auto call = [] (const std::function<void()>& f) { if (f) f(); };

        // With three templates 100 to 102 are taken here; 103 would fall through to the switch and
        // end in its default.
        if (result >= 100 && result - 100 < templates.size())
        {
            const auto file = templates[result - 100];
            // The file can vanish between opening the menu and choosing from it, so its existence
            // is tested now and not at build time.
            if (file.existsAsFile() && project.newFromTemplate)
                project.newFromTemplate (file);
            return;
        }

        switch (result)
        {
            case 1:  call (project.showWelcome); break;
            case 2:  call (project.openProject); break;
            case 3:  if (project.save) project.save (false); break;
            case 4:  if (project.save) project.save (true); break;
            case 30: call (project.saveAsTemplate); break;
            case 31: main.openTemplatesFolder(); break;
            case 10: call (project.showRender); break;
            case 11: main.toggleVideo(); break;
            case 15: main.toggleMediaExplorer(); break;
            case 12: call (project.importTimeline); break;
            case 13: call (project.importReaper); break;
            case 16: call (project.importMidiFile); break;
            case 14: call (project.showMissingFiles); break;
            // The Session is looked up at the moment of the choice, since the one seen while
            // building may be gone or replaced.
            case 8:  if (auto* s = main.getSession()) s->undo(); break;
            case 9:  if (auto* s = main.getSession()) s->redo(); break;
            case 5:  call (project.showPluginScanner); break;
            case 6:  main.showSettings(); break;
            case 18: main.openUserGuide(); break;
            case 17: call (project.showAbout); break;
            case 7:  call (project.quit); break;
            default: break;
        }
    };
    return m;
}

//==============================================================================
juce::String metronomeVolumeText (double dB)
{
    if (dB <= -59.9)
        return "off";
    // Up to half a step of the one decimal shown, the plus sign is left out, so 0.04 reads "0.0
    // dB" and not "+0.0 dB", while 3 reads "+3.0 dB".
    return (dB > 0.05 ? "+" : "") + juce::String (dB, 1) + " dB";
}

// The false given to CustomComponent stops a click on the row from counting as a choice, which
// would close the menu as soon as the slider is touched. The Session is held by reference and must
// outlive the row.
MetronomeVolume::MetronomeVolume (Session& s)
    : juce::PopupMenu::CustomComponent (false), session (s)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (-60.0, 6.0, 0.1);
    // Without the skew the middle of the travel would be -27 dB, half-way between -60 and +6,
    // leaving little room for the louder values.
    slider.setSkewFactorFromMidPoint (-12.0);
    slider.setDoubleClickReturnValue (true, 0.0);
    slider.setTooltip ("Metronome volume (double-click: 0 dB)");
    slider.setColour (juce::Slider::thumbColourId, Theme::accent);
    slider.setColour (juce::Slider::trackColourId, Theme::accent);
    slider.setColour (juce::Slider::backgroundColourId, Theme::button);
    // The start value is set without notification and before the callback exists, so merely
    // opening the menu writes nothing back to the metronome.
    slider.setValue (session.getMetronomeDb(), juce::dontSendNotification);
    // The gain is written on each change, so the click can be heard to follow the drag. The
    // repaint is needed because the number is drawn by this row; the slider's own text box is off.
    slider.onValueChange = [this]
    {
        session.getMetronome().setMetronomeGainDb ((float) slider.getValue());
        repaint();
    };
    addAndMakeVisible (slider);
}

void MetronomeVolume::getIdealSize (int& width, int& height)
{
    width = 280;
    height = 44;
}

void MetronomeVolume::resized()
{
    // Leaves 68 pixels on the left for the label and 64 on the right for the number: at the ideal
    // 280 by 44 the slider is 148 by 28. The lower limit of 0 avoids negative sizes when the row
    // is smaller.
    slider.setBounds (68, 8, std::max (getWidth() - 132, 0), std::max (getHeight() - 16, 0));
}

void MetronomeVolume::paint (juce::Graphics& g)
{
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (12.0f));
    g.drawText ("Volume", 12, 0, 52, getHeight(), juce::Justification::centredLeft, false);
    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (11.5f));
    // The text comes from the slider and not from the Session, so it agrees with the thumb. Its 50
    // pixels start 4 to the right of the slider's end.
    g.drawText (metronomeVolumeText (slider.getValue()), getWidth() - 60, 0, 50, getHeight(), juce::Justification::centredRight, false);
}

Menu metronomeMenu (MainComponent& main)
{
    // Without a Session the Menu is returned with no items and an empty `handle`; calling that
    // std::function would throw, so it has to be tested first.
    Menu m;
    if (main.getSession() == nullptr)
        return m;
    auto& session = *main.getSession();
    const auto& metronome = session.getMetronome();
    auto& p = m.menu;
    p.addSectionHeader ("METRONOME");
    p.addItem (1, "On", true, metronome.isClickEnabled());
    // The menu takes ownership of the row. Its number, -1, is covered by the handler's test for
    // results of 0 and below.
    p.addCustomItem (-1, std::make_unique<MetronomeVolume> (session), nullptr, "Volume");
    p.addSeparator();
    // A sound is an index from 0 up; a negative value stands for the user's own file.
    const auto sound = SessionMetronome::getMetronomeSound();
    // Built-in sounds are numbered from 10 and the own file is 20, so there is room for ten of
    // them before the numbers collide.
    for (int i = 0; i < SessionMetronome::numSounds; ++i)
        p.addItem (10 + i, SessionMetronome::getSoundName (i), true, sound == i);
    const auto own = SessionMetronome::getMetronomeOwnFile();
    // The file's name appears just while that file is in use and still on disk; otherwise the item
    // reads as an invitation to choose one. The tick depends on the sound alone, so it stays even
    // if the file has gone.
    p.addItem (20, sound < 0 && own.existsAsFile() ? "Your own: " + own.getFileName() : juce::String ("Your own sound..."),
               true, sound < 0);
    p.addSeparator();
    p.addItem (30, "Accent beat 1 of each bar", true, metronome.isMetronomeAccentOn());
    p.addItem (31, "Only while recording", true, metronome.isMetronomeRecordingOnly());

    juce::Component::SafePointer<MainComponent> safe (&main);
    m.handle = [safe, own] (int result)
    {
        auto* s = safe != nullptr ? safe->getSession() : nullptr;
        if (s == nullptr || result <= 0)
            return;
        auto& metronome = s->getMetronome();
        // The switches are flipped from their state now, not from the tick shown when the menu was
        // built.
        if (result == 1)  metronome.setClickEnabled (! metronome.isClickEnabled());
        if (result == 30) metronome.setMetronomeAccent (! metronome.isMetronomeAccentOn());
        if (result == 31) metronome.setMetronomeRecordingOnly (! metronome.isMetronomeRecordingOnly());

        if (result >= 10 && result < 10 + SessionMetronome::numSounds)
        {
            // A built-in sound is passed with an empty File, the reverse of the own file below,
            // which goes with the index -1. The preview comes after the change so that it plays
            // the new sound.
            s->getMetronome().setMetronomeSound (result - 10, {});
            safe->previewMetronome();
        }

        if (result == 20)
        {
            // The dialog outlives this handler. Its callback holds a copy of the shared pointer,
            // which keeps the chooser alive until the user answers; with a local object the dialog
            // would be destroyed on return.
            auto chooser = std::make_shared<juce::FileChooser> ("A metronome sound", own, "*.wav;*.aif;*.aiff;*.flac");
            chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [safe, chooser] (const juce::FileChooser& fc)
                                  {
                                      // A cancelled dialog gives an empty File, which fails the
                                      // existsAsFile test below and leaves the sound as it was.
                                      const auto file = fc.getResult();
                                      auto* session = safe != nullptr ? safe->getSession() : nullptr;
                                      if (session == nullptr || ! file.existsAsFile())
                                          return;
                                      session->getMetronome().setMetronomeSound (-1, file);
                                      safe->previewMetronome();
                                  });
        }
    };
    return m;
}

Menu recordMenu (MainComponent& main, std::function<void()> reopen)
{
    // As in the metronome menu, no Session means no items and an empty `handle`.
    Menu m;
    if (main.getSession() == nullptr)
        return m;
    const auto& options = main.getSession()->getRecording();
    auto& p = m.menu;
    p.addSectionHeader ("RECORD");
    p.addItem (1, "Audio", true, options.recordAudio);
    p.addItem (2, "MIDI", true, options.recordMidi);
    p.addItem (3, "Automation", true, options.recordAutomation);

    juce::Component::SafePointer<MainComponent> safe (&main);
    m.handle = [safe, reopen] (int result)
    {
        auto* s = safe != nullptr ? safe->getSession() : nullptr;
        if (s == nullptr || result < 1 || result > 3)
            return;
        auto& o = s->getRecording();
        // A reference, so the flip below changes the Session's own flag. The range test above has
        // left 1, 2 or 3, which is why the last branch needs no test.
        auto& flag = result == 1 ? o.recordAudio : result == 2 ? o.recordMidi : o.recordAutomation;
        flag = ! flag;
        // The flags are plain members that tell nobody of a change, so the listeners are notified
        // by hand. This comes before `reopen`, whose new menu reads the flags afresh.
        s->sendChangeMessage();
        if (reopen)
            reopen();
    };
    return m;
}

//==============================================================================
Menu timeFormatMenu (TopBar& bar)
{
    Menu m;
    const auto names = SessionTransport::getTimeFormatNames();
    const int mainFormat = bar.getMainFormat(), second = bar.getSecondFormat();
    // "Off" is stored as the index one past the last format: with five formats, 0 to 4 name a
    // format and 5 means no second line.
    const bool secondOff = second >= names.size();

    auto& p = m.menu;
    p.addSectionHeader ("Main display");
    for (int i = 0; i < names.size(); ++i)
        p.addItem (100 + i, names[i], true, i == mainFormat);
    p.addSeparator();
    juce::PopupMenu secondMenu;
    for (int i = 0; i < names.size(); ++i)
        secondMenu.addItem (200 + i, names[i], true, i == second);
    secondMenu.addSeparator();
    secondMenu.addItem (200 + names.size(), "Off", true, secondOff);
    p.addSubMenu ("Second line", secondMenu);
    // Greyed while the second line is off, because a swap would hand the main display the index
    // that means "off".
    p.addItem (1, "Swap lines", ! secondOff);

    juce::Component::SafePointer<TopBar> safe (&bar);
    m.handle = [safe] (int result)
    {
        if (safe == nullptr || result == 0)
            return;
        int newMain = safe->getMainFormat(), newSecond = safe->getSecondFormat();
        // The higher range is tested first, since 203 is also above 100: 203 sets the second line
        // to format 3, 103 sets the main one to it. This numbering holds for fewer than 100
        // formats.
        if (result >= 200)
            newSecond = result - 200;
        else if (result >= 100)
            newMain = result - 100;
        else if (result == 1)
            std::swap (newMain, newSecond);
        // Both lines are set in one call, the untouched one with its present value.
        safe->setTimeFormats (newMain, newSecond);
    };
    return m;
}

Menu timeSignatureMenu (MainComponent& main, std::function<void()> askOther)
{
    Menu m;
    if (main.getSession() == nullptr)
        return m;
    auto& session = *main.getSession();
    // Static, so the handler can use the list without capturing it, and the numbers 1 to 9 mean
    // the same texts in both places.
    static const juce::StringArray texts { "2/4", "3/4", "4/4", "5/4", "6/4", "6/8", "7/8", "9/8", "12/8" };
    // Compared as text. A signature outside the list, such as 11/8, leaves every entry unticked.
    const auto current = session.getTempo().getTimeSignatureText();

    auto& p = m.menu;
    p.addSectionHeader ("Time signature");
    for (int i = 0; i < texts.size(); ++i)
        p.addItem (1 + i, texts[i], true, texts[i] == current);
    p.addSeparator();
    p.addItem (100, "Other...");

    juce::Component::SafePointer<MainComponent> safe (&main);
    m.handle = [safe, askOther] (int result)
    {
        auto* s = safe != nullptr ? safe->getSession() : nullptr;
        if (s == nullptr || result == 0)
            return;
        if (result == 100)
        {
            // "Other..." leaves the question to the caller, who may have passed no function.
            if (askOther)
                askOther();
            return;
        }
        if (result >= 1 && result <= texts.size())
        {
            const auto& text = texts[result - 1];
            // The two halves around the slash become numbers, so "7/8" sets 7 and 8.
            s->getTempo().setTimeSignature (text.upToFirstOccurrenceOf ("/", false, false).getIntValue(),
                                            text.fromFirstOccurrenceOf ("/", false, false).getIntValue());
        }
    };
    return m;
}

//==============================================================================
juce::String barText (double beat, double beatsPerBar)
{
    // A bar length of zero or less would break the division, so such a value counts as four beats,
    // here and in nearestBarLine.
    const double bar = beatsPerBar > 0.0 ? beatsPerBar : 4.0;
    // Beats count from 0 and bars from 1: with three beats to the bar, beat 6 is 6 / 3 + 1, shown
    // as "3".
    return twoDecimalsTrimmed (beat / bar + 1.0);
}

double nearestBarLine (double beats, double beatsPerBar)
{
    const double bar = beatsPerBar > 0.0 ? beatsPerBar : 4.0;
    // In bars of four, beat 9 is 2.25 bars and goes back to beat 8; beat 10 is exactly 2.5 and
    // std::round takes halves away from zero, so it goes on to beat 12.
    return std::round (beats / bar) * bar;
}

Menu tempoMenu (MainComponent& main, TopBar& bar)
{
    Menu m;
    auto* session = main.getSession();
    if (session == nullptr)
        return m;

    // The changes as the menu lists them: every tempo point after the first.
    struct Change { double beat, bpm; };
    std::vector<Change> changes;
    // The order is kept as delivered, because a change's position in this list is the index later
    // given to setTempoChangeBpm and deleteTempoChange.
    for (const auto& [beat, bpm] : session->getTempoChanges())
        changes.push_back ({ beat, bpm });
    const double beatsPerBar = session->getModel().beatsPerBar;

    auto& p = m.menu;
    p.addItem (3, "Tap tempo...");
    p.addSeparator();
    p.addSectionHeader ("Tempo changes");
    p.addItem (1, "Add tempo change at the playhead...");
    // Ten numbers are set aside for each change and the last digit is the action, so the third
    // change has 1021 for its tempo and 1022 for deleting it.
    for (int i = 0; i < (int) changes.size(); ++i)
    {
        juce::PopupMenu change;
        change.addItem (1001 + 10 * i, "Change tempo...");
        change.addItem (1002 + 10 * i, "Delete");
        p.addSubMenu ("Bar " + barText (changes[(size_t) i].beat, beatsPerBar) + ":  " + juce::String (changes[(size_t) i].bpm, 1) + " bpm", change);
    }
    if (! changes.empty())
    {
        p.addSeparator();
        p.addItem (2, "Remove all tempo changes");
    }
    p.addSeparator();
    p.addItem (-3, "Markers on the Tracks ruler: drag to move, double-click to change", false);

    juce::Component::SafePointer<MainComponent> safeMain (&main);
    juce::Component::SafePointer<TopBar> safeBar (&bar);
    m.handle = [safeMain, safeBar, changes] (int result)
    {
        auto* s = safeMain != nullptr ? safeMain->getSession() : nullptr;
        if (s == nullptr || safeBar == nullptr || result == 0)
            return;
        auto& tempo = s->getTempo();
        // The same fallback to four beats as in nearestBarLine, so that the bar number in the
        // question agrees with the beat it is placed on.
        const double bpb = s->getModel().beatsPerBar > 0.0 ? s->getModel().beatsPerBar : 4.0;

        if (result == 3)
        {
            safeBar->showTapTempo();
        }
        else if (result == 1)
        {
            // The beat is fixed when the question opens, so a playhead that runs on meanwhile does
            // not move the change. With four beats to the bar, a playhead at 9 gives beat 8, and
            // the title says bar 3.
            const double beat = nearestBarLine (s->getPlayheadBeats(), bpb);
            safeBar->askTempo ("Tempo change at bar " + juce::String ((int) (beat / bpb) + 1), tempo.getBpmAt (beat),
                               [safeMain, beat] (double bpm)
                               {
                                   if (safeMain != nullptr)
                                       if (auto* session = safeMain->getSession())
                                           session->getTempo().addTempoChange (beat, bpm);
                               });
        }
        else if (result == 2)
        {
            // Runs from the last change to the first: each deletion moves the later ones down by
            // one, so counting upwards would skip every second change.
            for (int i = (int) changes.size(); --i >= 0;)
                tempo.deleteTempoChange (i);
        }
        else if (result >= 1000)
        {
            // Undoes the numbering above: 1022 less 1000 is 22, which is change 2 and action 2,
            // the deletion of the third change.
            const int i = (result - 1000) / 10, action = (result - 1000) % 10;
            if (i >= (int) changes.size())
                return;
            if (action == 1)
                safeBar->askTempo ("Tempo change", changes[(size_t) i].bpm, [safeMain, i] (double bpm)
                {
                    if (safeMain != nullptr)
                        if (auto* session = safeMain->getSession())
                            session->getTempo().setTempoChangeBpm (i, bpm);
                });
            else if (action == 2)
                tempo.deleteTempoChange (i);
        }
    };
    return m;
}

Menu sequenceMenu (MainComponent& main, TopBar& bar)
{
    Menu m;
    auto* session = main.getSession();
    if (session == nullptr)
        return m;

    const auto& model = session->getModel();
    const int count = (int) model.sequences.size();
    auto& p = m.menu;
    // Names are shown with a number counted from 1, while the item number keeps the index from 0.
    for (int i = 0; i < count; ++i)
        p.addItem (100 + i, juce::String (i + 1) + "  " + model.sequences[(size_t) i].name, true, i == model.currentSequence);
    p.addSeparator();
    p.addItem (1, "New sequence");
    p.addItem (2, "Rename...  (double-click)");

    juce::Component::SafePointer<MainComponent> safeMain (&main);
    juce::Component::SafePointer<TopBar> safeBar (&bar);
    m.handle = [safeMain, safeBar, count] (int result)
    {
        auto* s = safeMain != nullptr ? safeMain->getSession() : nullptr;
        if (s == nullptr || result == 0)
            return;
        // An existing sequence is accepted within the count the menu was built with. "New
        // sequence" instead selects the index just past the last one, taken from the model as it
        // is now.
        if (result >= 100 && result - 100 < count)
            s->getSequences().selectSequence (result - 100);
        else if (result == 1)
            s->getSequences().selectSequence ((int) s->getModel().sequences.size());
        else if (result == 2 && safeBar != nullptr)
            safeBar->renameSequenceInPlace();
    };
    return m;
}

//==============================================================================
juce::String bpmText (double bpm)
{
    return twoDecimalsTrimmed (bpm);
}

std::optional<double> parseTempo (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Text without a digit is turned away before conversion, as getDoubleValue would make it 0.
    // Words after the number are ignored, so "120 bpm" gives 120.
    if (! trimmed.containsAnyOf ("0123456789"))
        return std::nullopt;
    const double value = trimmed.getDoubleValue();
    // The finite test is needed because a NaN compares false with both limits and would otherwise
    // be accepted.
    if (! std::isfinite (value) || value < 20.0 || value > 400.0)
        return std::nullopt;
    return value;
}
} // namespace TopBarMenus
