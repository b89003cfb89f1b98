#pragma once

// The "Plugins" page: how many plug-ins the scans have found, the scan
// window, scanning in a separate process, the folders the scans search besides
// the VST3 standard ones ("plugins.searchPath"), the look for new plug-in files
// at start and now, and the plug-ins a scan blocked, with Unblock. A folder
// added starts a scan of its new files through the crash-safe scanner, where
// a plug-in that crashes takes only the scanner process with it and is
// blocked. Message thread.

#include "ui/settings/SettingsForm.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace engine { class PluginManager; }

// What the page asks of the program's plug-in scan; empty ones do nothing.
struct PluginScanHooks
{
    std::function<void()> showScanner;
    // Starts a scan of the new plug-in files in the search path; returns how many.
    std::function<int()> scanNewFiles;
    // Asks for a folder (title, callback); empty: the desktop's chooser.
    std::function<void (const juce::String&, std::function<void (const juce::File&)>)> askFolder;
};

class BlockedList final : public juce::Component,
                          private juce::ListBoxModel
{
public:
    explicit BlockedList (juce::KnownPluginList&);
    void refresh();

    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getUnblock() noexcept { return unblock; }
    juce::TextButton& getUnblockAll() noexcept { return unblockAll; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    juce::KnownPluginList& known;
    juce::ListBox list;
    juce::TextButton unblock { "Unblock" }, unblockAll { "Unblock all" };

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int) override;
};

class PluginsPage final : public Page
{
public:
    PluginsPage (engine::PluginManager&, PluginScanHooks);

    // The folders the user added to the search ("plugins.searchPath").
    static juce::StringArray addedFolders();
    static void storeAddedFolders (const juce::StringArray&);
    // "<T> plugins found · <I> instruments · <T - I> effects".
    juce::String countLine() const;
    // What "Look now" says after finding n new files.
    static juce::String lookNowText (int n);

    int getPreferredHeight() override;
    void refresh() override;
    juce::StringArray rowTexts() const override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getAddButton() noexcept { return addButton; }
    Switch& getSafeMode() noexcept { return safeMode; }
    const juce::StringArray& getFolders() const noexcept { return folders; }
    juce::TextButton& removeButton (int i) { return *removeButtons[(size_t) i]; }
    BlockedList& getBlocked() noexcept { return blocked; }
    Form& getExtra() noexcept { return extra; }

private:
    engine::PluginManager& plugins;
    PluginScanHooks hooks;
    juce::TextButton scanButton { "Scan for plugins..." }, addButton { "Add a folder..." };
    Switch safeMode;
    juce::StringArray folders, standardFolders;
    std::vector<std::unique_ptr<juce::TextButton>> removeButtons;
    Form extra;
    BlockedList blocked;
    juce::String lookNowStatus;

    int rowCount() const { return standardFolders.size() + folders.size(); }

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginsPage)
};
