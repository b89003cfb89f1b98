/*
 * Builds the page that manages plug-in scanning, and the list of blocked plug-ins shown inside it.
 * The added folders live in the settings: adding or removing one rewrites the stored path, and
 * refresh() then rebuilds the folder rows and their Remove buttons from it. paint() and resized()
 * place those rows separately in the same 34-pixel steps, so a change to one has to be matched in
 * the other and in getPreferredHeight(). BlockedList keeps no copy of its entries; it asks the
 * known plug-in list when it counts, draws or unblocks.
 */
#include "ui/settings/PluginsPage.h"

#include "engine/hosting/PluginManager.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
void styleButton (juce::TextButton& b, bool accent = false)
{
    b.setColour (juce::TextButton::buttonColourId, accent ? Theme::accent : Theme::button);
    b.setColour (juce::TextButton::textColourOffId, accent ? Theme::bg : Theme::text);
}
} // namespace

//==============================================================================
BlockedList::BlockedList (juce::KnownPluginList& k) : known (k)
{
    list.setModel (this);
    list.setRowHeight (26);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    styleButton (unblock);
    styleButton (unblockAll);
    unblock.onClick = [this]
    {
        // One copy serves both the range check and the lookup. With nothing selected the row is
        // -1, so nothing is removed.
        const auto files = known.getBlacklistedFiles();
        if (const int row = list.getSelectedRow(); juce::isPositiveAndBelow (row, files.size()))
            known.removeFromBlacklist (files[row]);
        refresh();
    };
    unblockAll.onClick = [this]
    {
        known.clearBlacklistedFiles();
        refresh();
    };
    addAndMakeVisible (list);
    addAndMakeVisible (unblock);
    addAndMakeVisible (unblockAll);
    refresh();
}

// Has to follow a change to the blacklist: updateContent() makes the list box ask for the row
// count again, and the buttons are then set from the selection that remains.
void BlockedList::refresh()
{
    list.updateContent();
    list.repaint();
    unblock.setEnabled (juce::isPositiveAndBelow (list.getSelectedRow(), getNumRows()));
    unblockAll.setEnabled (getNumRows() > 0);
    repaint();
}

int BlockedList::getNumRows()
{
    return known.getBlacklistedFiles().size();
}

void BlockedList::selectedRowsChanged (int)
{
    unblock.setEnabled (juce::isPositiveAndBelow (list.getSelectedRow(), getNumRows()));
}

void BlockedList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto files = known.getBlacklistedFiles();
    // A list box may ask for rows past the last entry; those stay blank.
    if (! juce::isPositiveAndBelow (row, files.size()))
        return;
    if (selected)
        g.fillAll (Theme::accentDark);
    const auto entry = files[row];
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.0f));
    // juce::File expects an absolute path, so an entry of another form is shown as it stands.
    g.drawText (juce::File::isAbsolutePath (entry) ? juce::File (entry).getFileName() : entry, 10, 0, 220, height,
                juce::Justification::centredLeft, true);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawText (entry, 236, 0, width - 246, height, juce::Justification::centredLeft, true);
}

void BlockedList::paint (juce::Graphics& g)
{
    Theme::fillGlossy (g, list.getBounds().expanded (1).toFloat(), 8.0f, juce::Colour (0xff070708));
}

// Runs after the list box has painted, which puts the text on top of its empty area.
void BlockedList::paintOverChildren (juce::Graphics& g)
{
    if (getNumRows() > 0)
        return;
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (12.0f));
    const auto b = list.getBounds();
    g.drawText ("None blocked", b.getX() + 12, b.getY(), juce::jmax (0, b.getWidth() - 24), 30,
                juce::Justification::centredLeft, true);
}

// The buttons keep their space first and the list gets what is left. At 400 x 200 they are 120 x
// 30 at x 0 and 128, and the list is 162 high (200 - 30 - 8). At a width of 100, Unblock takes it
// all and Unblock all shrinks to zero; no size goes negative.
void BlockedList::resized()
{
    const int w = getWidth(), h = getHeight(), b = juce::jmin (h, 30);
    const int first = juce::jmin (w, 120), gap = juce::jmin (8, w - first);
    unblock.setBounds (0, h - b, first, b);
    unblockAll.setBounds (first + gap, h - b, juce::jmin (w - first - gap, 120), b);
    list.setBounds (0, 0, w, h - b - juce::jmin (8, h - b));
}

//==============================================================================
juce::StringArray PluginsPage::addedFolders()
{
    const juce::FileSearchPath path (settings::getString ("plugins.searchPath", {}));
    juce::StringArray out;
    for (int i = 0; i < path.getNumPaths(); ++i)
        out.add (path[i].getFullPathName());
    return out;
}

// Packs the folders into one semicolon-separated string that addedFolders() splits again. The
// order is kept, which the Remove buttons rely on, as they delete by index.
void PluginsPage::storeAddedFolders (const juce::StringArray& list)
{
    juce::FileSearchPath path;
    for (const auto& f : list)
        path.add (juce::File (f));
    SettingsValues::store ("plugins.searchPath", path.toString());
}

juce::String PluginsPage::lookNowText (int n)
{
    if (n <= 0)
        return "No new plugin files.";
    return juce::String (n) + (n == 1 ? " new plugin file: scanning it." : " new plugin files: scanning them.");
}

// Whatever is not an instrument counts as an effect: 10 types with 3 instruments give 3
// instruments and 7 effects. The middle dot is not ASCII, hence fromUTF8.
juce::String PluginsPage::countLine() const
{
    const auto types = plugins.knownPluginList.getTypes();
    int instruments = 0;
    for (const auto& t : types)
        instruments += t.isInstrument ? 1 : 0;
    return juce::String (types.size()) + " plugins found" + juce::String::fromUTF8 (" \xc2\xb7 ")
         + juce::String (instruments) + " instruments" + juce::String::fromUTF8 (" \xc2\xb7 ")
         + juce::String (types.size() - instruments) + " effects";
}

PluginsPage::PluginsPage (engine::PluginManager& p, PluginScanHooks h)
    : plugins (p), hooks (std::move (h)), blocked (p.knownPluginList)
{
    styleButton (scanButton, true);
    styleButton (addButton);
    scanButton.onClick = [this] { if (hooks.showScanner) hooks.showScanner(); };
    safeMode.onClick = [this]
    {
        plugins.setUsesSeparateProcessForScanning (safeMode.getToggleState());
        // The program may not allow a separate process: the switch shows what holds.
        safeMode.setToggleState (plugins.usesSeparateProcessForScanning(), juce::dontSendNotification);
    };
    addButton.onClick = [this]
    {
        // The folder can arrive long after the click, when the page may be gone, so the callback
        // holds a weak reference. A cancelled chooser returns an empty file, which is no directory
        // and ends here.
        auto added = [safe = juce::WeakReference<PluginsPage> (this)] (const juce::File& folder)
        {
            if (safe == nullptr || ! folder.isDirectory())
                return;
            auto list = addedFolders();
            list.add (folder.getFullPathName());
            // Stored before the scan starts, because scanNewFiles looks in the stored search path.
            storeAddedFolders (list);
            // A new folder's plug-ins are scanned at once, each in a process of its own.
            if (safe->hooks.scanNewFiles)
                safe->lookNowStatus = lookNowText (safe->hooks.scanNewFiles());
            safe->refresh();
        };
        if (hooks.askFolder)
            return hooks.askFolder ("Add a plugin folder", added);
        // launchAsync() returns at once and the chooser has to outlive it, so it is static; the
        // next click replaces it.
        static std::unique_ptr<juce::FileChooser> chooser;
        chooser = std::make_unique<juce::FileChooser> ("Add a plugin folder");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [added] (const juce::FileChooser& fc) { added (fc.getResult()); });
    };

    extra.section ("Startup", {});
    extra.toggle ("Look for new plugins when Tolva starts",
                  "Plugin files in your folders that aren't scanned yet (or blocked) are scanned in the background",
                  "plugins.scanAtStartup", false);
    extra.button ("Look for new plugins now", {}, "Look now", 120, [this]
    {
        // Without a scan hook the count is 0, which reads as no new files.
        lookNowStatus = lookNowText (hooks.scanNewFiles ? hooks.scanNewFiles() : 0);
        extra.repaint();
    });
    // Belongs to the row added just above, so no other row may come between. The hint reads the
    // status afresh, and a repaint is enough to show a new one.
    extra.lastRow().hintFunction = [this] { return lookNowStatus; };
    extra.section ("Blocked plugins",
                   "A plugin whose scan crashed or failed is blocked: never loaded or scanned again until you unblock it");
    extra.addAndMakeVisible (blocked);
    extra.addRow ({}, {}, &blocked, 0, 200, [this] { blocked.refresh(); });
    extra.refreshAll();

    addAndMakeVisible (scanButton);
    addAndMakeVisible (addButton);
    addAndMakeVisible (safeMode);
    refresh();
}

// Rebuilds the rows from the settings and deletes the old Remove buttons, so it must not be called
// directly from one of their click handlers.
void PluginsPage::refresh()
{
    removeButtons.clear();
    standardFolders.clear();
    folders = addedFolders();
    if (auto* vst3 = plugins.getVST3Format())
    {
        const auto defaults = vst3->getDefaultLocationsToSearch();
        // A standard folder the user has also added is listed once, among the added ones, where it
        // has a Remove button.
        for (int i = 0; i < defaults.getNumPaths(); ++i)
            if (! folders.contains (defaults[i].getFullPathName()))
                standardFolders.add (defaults[i].getFullPathName());
    }
    for (int i = 0; i < folders.size(); ++i)
    {
        auto b = std::make_unique<juce::TextButton> ("Remove");
        styleButton (*b);
        b->onClick = [this, i]
        {
            // The index dates from the last refresh while the list is read anew; if the list has
            // become too short for it, nothing is removed.
            auto list = addedFolders();
            if (i < list.size())
                list.remove (i);
            storeAddedFolders (list);
            // The clicked button goes with the refresh, so it waits for the next message.
            juce::MessageManager::callAsync ([safe = juce::WeakReference<PluginsPage> (this)]
            {
                if (safe != nullptr)
                    safe->refresh();
            });
        };
        addAndMakeVisible (*b);
        removeButtons.push_back (std::move (b));
    }
    safeMode.setToggleState (plugins.usesSeparateProcessForScanning(), juce::dontSendNotification);
    blocked.refresh();
    // The height depends on the folder count, so this waits until both lists are filled. In the
    // constructor there is no parent yet and the size is left alone.
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), getPreferredHeight());
    // setSize() doesn't call resized() when the size stays the same, yet the new buttons still
    // need their bounds.
    resized();
    repaint();
}

// The fixed texts repeat the labels in paint() and on the buttons by hand, so a changed label has
// to be changed here too.
juce::StringArray PluginsPage::rowTexts() const
{
    auto texts = extra.rowTexts();
    texts.addArray ({ "Plugins", "Scan for plugins...", "Safe mode: scan in a separate process", "VST3 folders",
                      "Add a folder..." });
    return texts;
}

int PluginsPage::getPreferredHeight()
{
    return 300 + 34 * rowCount() + extra.getWantedHeight();
}

// With one standard and two added folders, n is 3: the first Remove button is at y 243 (209 + 34),
// 3 pixels into its row at 240, the add button at 316 and the form at 402.
void PluginsPage::resized()
{
    const int w = getWidth(), n = rowCount();
    if (extra.getParentComponent() == nullptr)
        addAndMakeVisible (extra);
    extra.setBounds (0, 300 + 34 * n, w, extra.getWantedHeight());
    scanButton.setBounds (24, 76, 180, 30);
    safeMode.setBounds (w - 64, 116, 40, 28);
    for (size_t i = 0; i < removeButtons.size(); ++i)
        removeButtons[i]->setBounds (w - 104, 209 + 34 * (standardFolders.size() + (int) i), 80, 28);
    // Counts at least one row, leaving room for the line paint() draws when there are no folders.
    addButton.setBounds (24, 214 + 34 * juce::jmax (n, 1), 140, 28);
}

void PluginsPage::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (Theme::bg);
    Theme::drawSectionLabel (g, "Plugins", { 24, 18, 300, 16 });
    g.setColour (Theme::text);
    g.setFont (Theme::font (13.0f));
    g.drawText (countLine(), 24, 44, 600, 24, juce::Justification::centredLeft, true);
    g.setFont (Theme::font (12.5f));
    g.drawText ("Safe mode: scan in a separate process", 24, 116, 420, 28, juce::Justification::centredLeft, true);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.5f));
    g.drawText ("A plugin that crashes while it's being scanned can't take Tolva down; it's skipped.", 24, 140, w - 48,
                20, juce::Justification::centredLeft, true);
    Theme::drawSectionLabel (g, "VST3 folders", { 24, 182, 300, 16 });
    // Standard folders come first, then the added ones, the order resized() assumes for the
    // buttons. The text ends 20 pixels before a Remove button.
    int y = 206;
    // The standard folders are always searched; the user's own can be removed.
    for (const auto& f : standardFolders)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.0f));
        g.drawText (f + "  (standard)", 24, y, w - 148, 34, juce::Justification::centredLeft, true);
        y += 34;
    }
    for (const auto& f : folders)
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f));
        g.drawText (f, 24, y, w - 148, 34, juce::Justification::centredLeft, true);
        y += 34;
    }
    if (rowCount() == 0)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.5f));
        g.drawText ("The standard VST3 folder (scan to set it up)", 24, 206, 400, 30, juce::Justification::centredLeft,
                    true);
    }
}
