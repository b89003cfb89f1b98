#pragma once

// The "Backup" page: how often an autosave of the open project is written
// and how many older versions of a project are kept when it is saved over;
// two buttons show the autosave and backup folders in the desktop's file
// manager. The main window's timer and save path do the work. Message thread.

#include "ui/settings/SettingsForm.h"

struct SettingsHost;

class BackupPage final : public Page
{
public:
    explicit BackupPage (SettingsHost& host);

    // The segment shown for stored minutes: 0 or less Off, 1, 2, 3..5 "5 min", more "10 min".
    static int intervalIndexFor (int minutes);

    Segmented interval;
    NumberBox keep { 0, 50, 3, 1 };
    juce::TextButton showAutosaves { "Show autosaves" }, showBackups { "Show backups" };

    void refresh() override;
    juce::StringArray rowTexts() const override
    {
        return { "Save a safety copy every", "Keep this many older versions of each project", "Show autosaves",
                 "Show backups" };
    }
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SettingsHost& host;
    void open (const juce::File& folder);
    juce::File autosaveFolder() const;
    juce::File backupsFolder() const;
};
