/*
 * Fills the page's controls from the settings store in refresh() and writes a user's change back
 * as soon as a control reports it. The interval is stored in minutes but shown as a segment index,
 * so the two are mapped both ways: intervalMinutes when storing, intervalIndexFor() when showing.
 * The folder buttons take a folder from the host, or a default one, and give it to the host to
 * open. Painted texts and control bounds are fixed pixel positions, so paint() and resized() have
 * to be changed together.
 */
#include "ui/settings/BackupPage.h"

#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/settings/SettingsWindow.h"

namespace
{
// Entry i of the labels belongs to entry i of the minutes, and intervalIndexFor() returns
// positions in the same order. A new step has to go into all three and raise the upper limit in
// the constructor's clamp.
const juce::StringArray intervalItems { "Off", "1 min", "2 min", "5 min", "10 min" };
constexpr int intervalMinutes[] = { 0, 1, 2, 5, 10 };
} // namespace

int BackupPage::intervalIndexFor (int minutes)
{
    // A stored value between two steps takes the next one up: 4 gives index 3, "5 min". Anything
    // above 5, such as 30, gives the last index.
    if (minutes <= 0) return 0;
    if (minutes == 1) return 1;
    if (minutes == 2) return 2;
    if (minutes <= 5) return 3;
    return 4;
}

BackupPage::BackupPage (SettingsHost& h) : host (h)
{
    keep.textFunction = [] (double v) { return v < 1.0 ? juce::String ("Off") : juce::String ((int) v); };
    // The clamp keeps the lookup inside the five entries: an index of 7 would store 10 minutes, -1
    // would store 0.
    interval.onChange = [] (int i) { SettingsValues::store ("backup.autosaveMinutes", intervalMinutes[juce::jlimit (0, 4, i)]); };
    keep.onChange = [] (double v) { SettingsValues::store ("backup.keep", juce::roundToInt (v)); };

    for (auto* b : { &showAutosaves, &showBackups })
    {
        b->setColour (juce::TextButton::buttonColourId, Theme::button);
        b->setColour (juce::TextButton::textColourOffId, Theme::text);
    }
    // The click looks the folder up again, while the tooltips below keep the path found when the
    // page was built.
    showAutosaves.onClick = [this] { open (autosaveFolder()); };
    showBackups.onClick = [this] { open (backupsFolder()); };

    // The folders as this system names them, where the user can read them.
    showAutosaves.setTooltip (autosaveFolder().getFullPathName());
    showBackups.setTooltip (backupsFolder().getFullPathName());

    for (auto* c : std::initializer_list<juce::Component*> { &interval, &keep, &showAutosaves, &showBackups })
        addAndMakeVisible (c);
    refresh();
}

juce::File BackupPage::autosaveFolder() const
{
    return host.autosaveFolder != nullptr ? host.autosaveFolder()
                                          : settings::folders::programData().getChildFile ("Autosave");
}

juce::File BackupPage::backupsFolder() const
{
    return host.backupsFolder != nullptr ? host.backupsFolder() : settings::folders::projects().getChildFile ("Backups");
}

void BackupPage::open (const juce::File& folder)
{
    // A folder that cannot be made is still handed over: the file manager says what is wrong.
    folder.createDirectory();
    if (host.openFolder != nullptr)
        host.openFolder (folder);
}

void BackupPage::refresh()
{
    // With nothing stored yet the page shows 2 minutes and 3 versions.
    interval.setItems (intervalItems, intervalIndexFor (settings::getInt ("backup.autosaveMinutes", 2)));
    keep.setValue (settings::getInt ("backup.keep", 3), false);
}

void BackupPage::paint (juce::Graphics& g)
{
    const int W = getWidth();
    g.fillAll (Theme::bg);
    // One group: its heading at y, its row's text beside the control, its hint below.
    const auto group = [&g, W] (const char* heading, const char* row, int rowWidth, const char* hint, int y)
    {
        Theme::drawSectionLabel (g, heading, { 24, y, 300, 16 });
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.5f));
        g.drawText (row, 24, y + 24, rowWidth, 32, juce::Justification::centredLeft, true);
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.5f));
        g.drawText (hint, 24, y + 58, W - 48, 20, juce::Justification::centredLeft, true);
    };
    group ("Autosave", "Save a safety copy every", 300,
           "Only when there are unsaved changes; your project file isn't touched. After a crash Tolva offers the newest one.",
           18);
    group ("Backups when you save", "Keep this many older versions of each project", 360,
           "Before saving over a project, its previous version is copied to the Backups folder (next to your projects).",
           128);
}

void BackupPage::resized()
{
    const int W = getWidth();
    // Both controls end 24 pixels from the right edge (W - 354 + 330 and W - 94 + 70) and start 24
    // below their group's y in paint(): 18 + 24 = 42 and 128 + 24 = 152.
    interval.setBounds (W - 354, 42, 330, 32);
    keep.setBounds (W - 94, 152, 70, 32);
    showAutosaves.setBounds (24, 226, 170, 28);
    showBackups.setBounds (204, 226, 170, 28);
}
