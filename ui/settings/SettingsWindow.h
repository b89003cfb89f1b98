#pragma once

// The settings window: a header with a search field, a sidebar of the
// fourteen page names and, beside it, the current page in a scrolling view.
// Only the page shown exists; choosing another deletes it and builds the new
// one from the settings store. Closing hides the window, which keeps its page.
// The window does not pass keys on to the main window's bindings, so typing in
// it never runs an action. Message thread.

#include "ui/settings/SettingsForm.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KeyBindings;
class Session;
namespace engine { class Engine; }

// What the pages reach of the main window: its key bindings, the project open
// now (null when none), and the desktop's folder opener. The main window fills
// it; tests fill it with their own.
struct SettingsHost
{
    KeyBindings& keys;
    std::function<Session*()> session = [] { return static_cast<Session*> (nullptr); };
    // Shows a folder in the desktop's file manager (xdg-open, no shell).
    std::function<void (const juce::File&)> openFolder;
    std::function<juce::File()> autosaveFolder, backupsFolder;
    // Asks the user for a folder (title, start, what to do with it); empty: the desktop's chooser.
    std::function<void (const juce::String&, const juce::File&, std::function<void (const juce::File&)>)> askFolder;
    // The plug-in scan window, and a scan of the new plug-in files (returns how many).
    std::function<void()> showPluginScanner;
    std::function<int()> scanNewPlugins;
    // The engine whose devices and plug-ins the Audio page edits (null: none).
    std::function<engine::Engine*()> engine = [] { return static_cast<engine::Engine*> (nullptr); };

    Session* currentSession() const { return session != nullptr ? session() : nullptr; }
};

class SettingsContent : public juce::Component
{
public:
    explicit SettingsContent (SettingsHost& host);
    ~SettingsContent() override;

    static const juce::StringArray& pageNames();
    // The words the search matches for each page, in page order.
    static const juce::StringArray& pageKeywords();

    // Builds and shows the page (index clamped to the list).
    void showPage (int index);
    // The search field's change: the first page whose words or name hold the
    // text, else the first page with a row that holds it; nothing otherwise.
    void search();

    int getCurrentIndex() const noexcept { return current; }
    Page* getCurrentPage() const noexcept { return page.get(); }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    SettingsHost& host;
    juce::TextEditor searchField;
    juce::Viewport viewport;
    std::unique_ptr<Page> page;
    int current = 0;
    int hover = -1;

    std::unique_ptr<Page> makePage (int index);
    static int entryAt (juce::Point<int> p);
};

class SettingsWindow : public juce::DocumentWindow
{
public:
    explicit SettingsWindow (SettingsHost& host);
    ~SettingsWindow() override;

    // Called after the close button has hidden the window.
    std::function<void()> onClose;

    // Shows the page of that name (letter case ignored); an unknown name does nothing.
    void showPage (const juce::String& name);
    SettingsContent& getContent() noexcept { return *content; }

    void closeButtonPressed() override;

private:
    SettingsContent* content;
};
