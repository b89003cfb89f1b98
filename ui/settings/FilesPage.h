#pragma once

// The "Files & folders" page: the four working folders (projects, recordings,
// channel presets, renders), whether imported audio and video are copied into
// a project's own folder, and below, the import rate conversion, the cache
// folder, the waveform cache's size limit and a clean-up of the caches with a
// live summary of their sizes. It only stores the keys; the project, the
// recorder, render, the browser and the media import read them when they next
// need them. Message thread.

#include "ui/settings/SettingsForm.h"

#include <functional>

// Asks the user for a folder (title, where to start) and hands the chosen
// folder on; the desktop's folder chooser unless a test puts its own.
using FolderAsker = std::function<void (const juce::String& title, const juce::File& start,
                                        std::function<void (const juce::File&)> chosen)>;

class FilesExtra final : public Form
{
public:
    FilesExtra (FolderAsker ask, std::function<void (const juce::File&)> openFolder);

    // The cache folder ("cache.folder" when absolute, else the program's data folder)
    // and its four sub-folders with their labels.
    static juce::File cacheFolder();
    static juce::StringArray cacheSubfolders();
    // "Now <total>: waveform overviews <size>, reversed <size>, de-clicked <size>, converted <size>."
    static juce::String cacheSummary();
    // Deletes the files directly in the four sub-folders; keeps folders and other files.
    static void clearCaches();

private:
    FolderAsker ask;
};

class FilesPage final : public Page
{
public:
    struct FolderRow
    {
        juce::String key, label, hint;
        std::function<juce::File()> current;
    };

    // openFolder: shows a folder in the desktop's file manager.
    FilesPage (FolderAsker ask, std::function<void (const juce::File&)> openFolder);

    static FolderAsker desktopFolderAsker();

    int getPreferredHeight() override;
    juce::StringArray rowTexts() const override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<FolderRow>& getRows() const noexcept { return rows; }
    // The three buttons of row i: "Change...", "Show", "Default".
    juce::TextButton& rowButton (int row, int which) { return *buttons[(size_t) (row * 3 + which)]; }
    Switch& getAudioCopy() noexcept { return copyAudio; }
    Switch& getVideoCopy() noexcept { return copyVideo; }
    FilesExtra& getExtra() noexcept { return extra; }

private:
    FolderAsker ask;
    std::function<void (const juce::File&)> openFolder;
    Switch copyAudio, copyVideo;
    juce::TextButton appData { "Show the app data folder" };
    FilesExtra extra;
    std::vector<FolderRow> rows;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
};
