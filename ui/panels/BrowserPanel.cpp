// The Browser's tabs, tree, roots, search, layout and lists. The preview lives
// in BrowserPreview.cpp.

#include "ui/panels/BrowserPanel.h"

#include "engine/hosting/PluginManager.h"
#include "engine/catalog/TolvaPlugins.h"
#include "engine/model/Engine.h"
#include "platform/Mpg123AudioFormat.h"
#include "session/Session.h"
#include "settings/Settings.h"
#include "ui/kit/DraggedFile.h"
#include "ui/kit/Theme.h"

#include <algorithm>

namespace
{
juce::File projectsRoot()       { return settings::folders::projects(); }

juce::StringArray defaultRoots()
{
    // The order matters: the first entry is shown when no stored root matches.
    return { projectsRoot().getFullPathName(),
             settings::folders::programData().getChildFile ("Samples").getFullPathName(),
             juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName(),
             juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName() };
}

juce::StringArray nonEmptyLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    // Trimming comes first, so that lines holding nothing but spaces are dropped as well.
    lines.trim();
    lines.removeEmptyStrings();
    return lines;
}

void collectOpen (juce::TreeViewItem* item, juce::StringArray& into)
{
    if (item == nullptr)
        return;
    // Descends through open folders only, so an open folder below a closed one is not collected.
    // The item passed in is not added itself.
    for (int i = 0; i < item->getNumSubItems(); ++i)
        if (auto* sub = item->getSubItem (i); sub != nullptr && sub->isOpen())
        {
            into.add (sub->getUniqueName());
            collectOpen (sub, into);
        }
}

bool insideFolder (const juce::String& path, const juce::File& folder)
{
    // The folder counts as inside itself, which isAChildOf alone would deny.
    return juce::File (path) == folder || juce::File (path).isAChildOf (folder);
}
} // namespace

//==============================================================================
BrowserPanel::BrowserPanel (engine::Engine& e)
    : Panel ("Browser"), engine (e), deviceManager (e.getDeviceManager().deviceManager)
{
    platform::registerReadFormats (formats);

    search.setTextToShowWhenEmpty ("Search samples, plugins...", Theme::textMuted);
    search.setFont (Theme::font (13.0f));
    search.onTextChange = [this] { applySearch(); };
    addAndMakeVisible (search);

    const char* labels[] = { "Samples", "Projects", "Plugins", "Undo History" };
    for (int i = 0; i < 4; ++i)
    {
        tabButtons[i] = std::make_unique<juce::TextButton> (labels[i]);
        // The pressed look is set by setTab alone; otherwise a click on the current tab would
        // switch its button off.
        tabButtons[i]->setClickingTogglesState (false);
        tabButtons[i]->onClick = [this, i] { setTab (i); };
        addAndMakeVisible (*tabButtons[i]);
    }
    tabButtons[3]->setTooltip ("Undo History: every edit, click one to go back to it");

    setUpPreviewControls();
    // Has to exist before the first root is selected, since showFolder attaches it to each tree it
    // builds.
    dragWatcher = std::make_unique<DragWatcher> (*this);

    pluginList = std::make_unique<PluginList> (engine);
    pluginList->refresh ({});
    addChildComponent (*pluginList);
    historyList = std::make_unique<HistoryList> (getSession);
    addChildComponent (*historyList);

    rootChooser.onChange = [this] { rootChosen (rootChooser.getSelectedId()); };
    addAndMakeVisible (rootChooser);

    chooseFolder = [this] (std::function<void (const juce::File&)> chosen)
    {
        // The dialog runs asynchronously, so its callback holds a share of the chooser and keeps
        // it alive until the answer has come.
        auto chooser = std::make_shared<juce::FileChooser> ("Add a folder to the Browser", getShownFolder());
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [chooser, chosen] (const juce::FileChooser& c) { chosen (c.getResult()); });
    };

    thumbnail.addChangeListener (this);
    // Runs the folder scans of the lists that showFolder creates.
    scanThread.startThread (juce::Thread::Priority::low);
    deviceManager.addAudioCallback (&player);

    loadRoots();
    rebuildRootMenu();
    // Read before the first selectRoot, because showFolder picks from this list the folders it has
    // to reopen.
    openFolders = nonEmptyLines (settings::getString ("browser.openFolders", {}));
    const auto lastRoot = settings::getString ("browser.root", {});
    // A stored root that is no longer in the list gives -1, which becomes the first root.
    selectRoot (juce::jmax (0, roots.indexOf (lastRoot)));

    folderTicker.tick = [this] { followOpenFolders(); };
    folderTicker.startTimer (250);
    setTab (samples);
}

BrowserPanel::~BrowserPanel()
{
    // Both timers stop first, so that no tick meets a half-dismantled panel.
    folderTicker.stopTimer();
    stopTimer();
    // Walks the tree, so it has to run while the tree still exists.
    saveOpenFolders();
    // Before the player goes: the device's thread must not call it again.
    deviceManager.removeAudioCallback (&player);
    stopPreview();
    thumbnail.removeChangeListener (this);
    if (tree != nullptr)
    {
        tree->removeListener (this);
        tree->removeMouseListener (dragWatcher.get());
    }
    // The tree refers to the list and the list uses the scan thread, so they go in that order and
    // the thread is stopped last, with up to two seconds to finish.
    tree.reset();
    list.reset();
    scanThread.stopThread (2000);
}

juce::File BrowserPanel::fileFromDragDescription (const juce::DragAndDropTarget::SourceDetails& details)
{
    return DraggedFile::of (details);
}

//==============================================================================
void BrowserPanel::loadRoots()
{
    roots = nonEmptyLines (settings::getString ("tolvaBrowserRoots", {}));
    // An empty list is replaced by the defaults and stored at once. Removing every folder
    // therefore brings the defaults back the next time the roots are loaded.
    if (roots.isEmpty())
    {
        roots = defaultRoots();
        saveRoots();
    }
}

void BrowserPanel::saveRoots()
{
    settings::set ("tolvaBrowserRoots", roots.joinIntoString ("\n"));
}

void BrowserPanel::rebuildRootMenu()
{
    rootChooser.clear (juce::dontSendNotification);
    // Item ids are the root's index plus 1, since a ComboBox uses 0 for "nothing selected". The
    // two commands have ids far above, which holds as long as there are fewer than 10000 roots.
    for (int i = 0; i < roots.size(); ++i)
        rootChooser.addItem (juce::File (roots[i]).getFileName(), i + 1);
    rootChooser.addSeparator();
    rootChooser.addItem ("Add folder...", 10000);
    rootChooser.addItem ("Remove this folder", 10001);
}

void BrowserPanel::rootChosen (int id)
{
    if (id == 10000)
    {
        // The answer may come after the panel has been deleted, so the callback holds a weak
        // reference and checks it.
        juce::WeakReference<BrowserPanel> self (this);
        chooseFolder ([self] (const juce::File& folder)
        {
            auto* b = self.get();
            if (b == nullptr)
                return;
            if (folder.isDirectory() && ! b->roots.contains (folder.getFullPathName()))
            {
                b->roots.add (folder.getFullPathName());
                b->saveRoots();
            }
            // Done after a cancelled dialog too, because the box would otherwise go on showing
            // "Add folder...". A cancelled dialog yields a path that is not in the list, so the
            // first root is selected.
            b->rebuildRootMenu();
            b->selectRoot (juce::jmax (0, b->roots.indexOf (folder.getFullPathName())));
        });
        return;
    }
    if (id == 10001)
    {
        const auto shown = getShownFolder().getFullPathName();
        // The shown folder need not be a root, for example after revealFile; then the list of
        // roots stays as it is and only the selection changes.
        if (roots.contains (shown))
        {
            roots.removeString (shown);
            saveRoots();
        }
        rebuildRootMenu();
        selectRoot (0);
        return;
    }
    // Id 0, no selection, is ignored.
    if (id > 0)
        selectRoot (id - 1);
}

void BrowserPanel::selectRoot (int index)
{
    // Also covers an empty list of roots, where even index 0 is refused and the current tree
    // stays.
    if (! juce::isPositiveAndBelow (index, roots.size()))
        return;
    // Sent without a notification, or the box would call rootChosen and come back here.
    rootChooser.setSelectedId (index + 1, juce::dontSendNotification);
    settings::set ("browser.root", roots[index]);
    showFolder (juce::File (roots[index]));
}

juce::File BrowserPanel::getShownFolder() const
{
    return list != nullptr ? list->getDirectory() : shownRootFolder;
}

void BrowserPanel::showFolder (const juce::File& folder)
{
    stopPreview();
    // Comes before pendingFolders is cleared and before the old tree goes, since it saves from
    // both.
    saveOpenFolders();
    pendingFolders.clear();
    // Picks the remembered open folders that belong to the new root; followOpenFolders opens them
    // once the scan has listed them. The others stay in openFolders for their own root.
    for (const auto& f : openFolders)
        if (insideFolder (f, folder))
            pendingFolders.add (f);

    // The listeners leave the old tree before it and its list go.
    if (tree != nullptr)
    {
        tree->removeListener (this);
        tree->removeMouseListener (dragWatcher.get());
    }
    // The tree goes first because it refers to the list.
    tree.reset();
    list.reset();

    // A root that does not exist yet is created, so a default folder can be shown before anything
    // has been put in it.
    if (! folder.isDirectory())
        folder.createDirectory();
    shownRootFolder = folder;
    // A first filter, so that the list has one from the start; applySearch replaces it with the
    // patterns of the current tab.
    if (filter == nullptr)
        filter = std::make_unique<juce::WildcardFileFilter> ("*.wav", "*", "Audio");
    list = std::make_unique<juce::DirectoryContentsList> (filter.get(), scanThread);
    // The two flags ask for folders as well as files.
    list->setDirectory (folder, true, true);

    tree = std::make_unique<juce::FileTreeComponent> (*list);
    tree->setDragAndDropDescription (DraggedFile::browserTree);
    tree->setItemHeight (24);
    tree->setIndentSize (14);
    tree->setColour (juce::TreeView::backgroundColourId, Theme::deep);
    tree->setColour (juce::DirectoryContentsDisplayComponent::textColourId, Theme::text);
    tree->setColour (juce::TreeView::selectedItemBackgroundColourId, Theme::accentDark);
    tree->setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, Theme::accentDark);
    tree->setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, Theme::accent);
    tree->addListener (this);
    // The second argument makes the watcher hear the mouse events of the tree's rows too, not just
    // those of the tree itself.
    tree->addMouseListener (dragWatcher.get(), true);
    addAndMakeVisible (*tree);
    // Gives the new tree its bounds, and hides it when the current tab does not show it.
    resized();
}

void BrowserPanel::followOpenFolders()
{
    if (tree == nullptr)
        return;
    // Rows appear only when the scan thread has delivered them, so this is tried again on each
    // tick. With A and A/B pending, one tick opens A, and B is found once the contents of A have
    // been listed.
    if (! pendingFolders.isEmpty())
    {
        std::function<void (juce::TreeViewItem*)> walk = [&] (juce::TreeViewItem* item)
        {
            for (int i = 0; item != nullptr && i < item->getNumSubItems(); ++i)
                if (auto* sub = item->getSubItem (i))
                {
                    if (pendingFolders.contains (sub->getUniqueName()))
                    {
                        // Struck off as soon as it is found, so a folder that the user closes
                        // afterwards is not forced open again.
                        pendingFolders.removeString (sub->getUniqueName());
                        if (! sub->isOpen())
                            sub->setOpen (true);
                    }
                    if (sub->isOpen())
                        walk (sub);
                }
        };
        walk (tree->getRootItem());
    }
    // With the constructor's 250 ms timer, every eighth tick saves about every two seconds.
    if (++ticks % 8 == 0)
        saveOpenFolders();
}

void BrowserPanel::saveOpenFolders()
{
    // Without a tree nothing is known about open folders, and the stored list must not be
    // overwritten.
    if (tree == nullptr)
        return;
    juce::StringArray open;
    collectOpen (tree->getRootItem(), open);

    // The new list has three parts: remembered folders outside the shown root, folders open now,
    // and folders still waiting to be opened. Without the last part, a save during a slow scan
    // would forget them. A folder below the shown root that is in neither of the last two has been
    // closed and drops out.
    juce::StringArray kept;
    for (const auto& f : openFolders)
        if (! insideFolder (f, shownRootFolder))
            kept.add (f);
    kept.addArray (open);
    kept.addArray (pendingFolders);
    kept.removeDuplicates (false);
    // Compared first, because this runs on a timer and would otherwise write the setting at each
    // save.
    if (kept != openFolders)
    {
        openFolders = kept;
        settings::set ("browser.openFolders", openFolders.joinIntoString ("\n"));
    }
}

//==============================================================================
void BrowserPanel::setTab (int newTab)
{
    tab = juce::jlimit (0, 3, newTab);
    for (int i = 0; i < 4; ++i)
        tabButtons[i]->setToggleState (i == tab, juce::dontSendNotification);
    stopPreview();
    if (tab == projects)
    {
        // Falls back to the first root when the user has removed the projects folder from the
        // list.
        const int index = roots.indexOf (projectsRoot().getFullPathName());
        if (index >= 0)
            showFolder (juce::File (roots[index]));
        else if (! roots.isEmpty())
            showFolder (juce::File (roots[0]));
    }
    else if (tab == samples)
    {
        // Undoes the plus 1 of the item ids. After revealFile has shown a folder that is no root,
        // no id is selected, the index is -1 and the first root is used.
        const int index = rootChooser.getSelectedId() - 1;
        if (juce::isPositiveAndBelow (index, roots.size()))
            showFolder (juce::File (roots[index]));
        else if (! roots.isEmpty())
            showFolder (juce::File (roots[0]));
    }
    else if (tab == history)
    {
        historyList->refresh();
    }
    // Runs after the folder is shown, because the file patterns depend on the tab and have to
    // reach the new list.
    applySearch();
    resized();
    repaint();
}

void BrowserPanel::applySearch()
{
    const auto text = search.getText().trim();
    if (tab == plugins)
    {
        pluginList->refresh (text);
        return;
    }
    if (tab == history)
    {
        historyList->setFilter (text);
        return;
    }

    juce::StringArray patterns;
    const auto extensions = tab == projects ? juce::StringArray { "tlv" } : juce::StringArray::fromTokens (listedExtensions, ";", {});
    // Typing "kick" with the extension wav gives *kick*.wav, and an empty search gives *.wav.
    // Folders pass whatever is typed, through the separate "*" pattern of the filter.
    for (const auto& extension : extensions)
        patterns.add (text.isEmpty() ? "*." + extension : "*" + text + "*." + extension);

    // The scan reads the filter: the list takes the new one (and its refresh
    // stops a running scan) before the old one goes.
    auto next = std::make_unique<juce::WildcardFileFilter> (patterns.joinIntoString (";"), "*", "Audio");
    if (list != nullptr)
    {
        list->setFileFilter (next.get());
        list->refresh();
    }
    filter = std::move (next);
}

//==============================================================================
void BrowserPanel::fileClicked (const juce::File& file, const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || tree == nullptr)
        return;
    if (file.hasFileExtension ("tlv"))
    {
        // A single click on a project only selects it; a second one opens it.
        if (e.getNumberOfClicks() >= 2 && onOpenProject != nullptr)
            onOpenProject (file);
        return;
    }
    if (file.isDirectory())
    {
        // The callback names a file and not a tree item, so the item to toggle is found through
        // the selection.
        for (int i = 0; i < tree->getNumSelectedItems(); ++i)
            if (auto* item = tree->getSelectedItem (i))
                item->setOpen (! item->isOpen());
        return;
    }
    if (file.existsAsFile() && file.hasFileExtension (previewExtensions))
    {
        // With the preview switched off, the click still shows the file in the strip but does not
        // play it.
        if (previewToggle.getToggleState())
            startPreview (file);
        else
            showInStrip (file);
    }
}

void BrowserPanel::revealFile (const juce::File& file)
{
    // Sets the tab directly and then takes the steps that setTab takes for the samples tab.
    tab = samples;
    for (int i = 0; i < 4; ++i)
        tabButtons[i]->setToggleState (i == tab, juce::dontSendNotification);
    stopPreview();
    const int selected = rootChooser.getSelectedId() - 1;
    if (juce::isPositiveAndBelow (selected, roots.size()))
        showFolder (juce::File (roots[selected]));
    // Brings back the sample patterns before the target folder is shown, since showFolder reuses
    // the current filter.
    applySearch();
    resized();
    repaint();

    const auto folder = file.getParentDirectory();
    const int root = roots.indexOf (folder.getFullPathName());
    // A parent folder that is a root is selected as one. Any other folder is shown with its name
    // as the box's text and does not become a root.
    if (root >= 0)
        selectRoot (root);
    else
    {
        rootChooser.setText (folder.getFileName(), juce::dontSendNotification);
        showFolder (folder);
    }

    // The tree lists the folder on its thread: the file is selected a moment later.
    juce::WeakReference<BrowserPanel> self (this);
    juce::Timer::callAfterDelay (400, [self, file]
    {
        auto* b = self.get();
        // In the meantime the panel may have been deleted, hence the weak reference.
        if (b == nullptr || b->tree == nullptr)
            return;
        b->tree->setSelectedFile (file);
        b->showInStrip (file);
    });
}

void BrowserPanel::showInStrip (const juce::File& file)
{
    shownFile = file;
    thumbnail.setSource (new media::PeakSource (file));
    repaint();
}

void BrowserPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Sent by the thumbnail that the constructor registered with; the repaint shows the waveform
    // as far as it has been read.
    repaint();
}

//==============================================================================
void BrowserPanel::layoutTabs (juce::Rectangle<int> row)
{
    auto measure = [] (const juce::String& label) { return Theme::font (12.0f).getStringWidth (label); };
    juce::String labels[] = { "Samples", "Projects", "Plugins", "Undo History" };
    int total = 0;
    for (auto& l : labels)
        total += measure (l);
    int spare = row.getWidth() - total;
    // Below 14 px of padding per tab, the longest label is shortened and the widths are measured
    // again. The labels start out long on each call, so the full text returns when the panel is
    // widened.
    if (spare < 56)
    {
        labels[3] = "History";
        total = 0;
        for (auto& l : labels)
            total += measure (l);
        spare = row.getWidth() - total;
    }
    tabButtons[3]->setButtonText (labels[3]);
    int x = row.getX();
    for (int i = 0; i < 4; ++i)
    {
        // The first three tabs get a quarter of the spare width each, and the last one runs to the
        // right edge and takes up the rounding. With 61 px to spare that is 15, 15, 15 and 16.
        const int width = i < 3 ? measure (labels[i]) + spare / 4 : row.getRight() - x;
        tabButtons[i]->setBounds (juce::Rectangle<int> (x, row.getY(), width, row.getHeight()).reduced (1, 0));
        x += width;
    }
}

juce::Rectangle<int> BrowserPanel::listArea() const
{
    const auto b = getLocalBounds();
    // Repeats the heights that resized uses, so the two must change together: 42 above the search
    // field, the field itself, 28 for the tabs and a gap of 4. At a height of 400 the field is 40
    // - 12 = 28 and the list starts at 102.
    const int top = b.getY() + 42 + juce::jmin (b.getHeight() - 36, 40) - 12 + 28 + 4;
    // The history has no preview strip below it, so its list reaches the bottom.
    const int bottom = tab == history ? b.getBottom() : b.getBottom() - previewHeight;
    return { b.getX() + 4, top, b.getWidth() - 8, juce::jmax (0, bottom - top) };
}

void BrowserPanel::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const int searchHeight = juce::jmax (0, juce::jmin (h - 36, 40) - 12);
    search.setBounds (x + 10, y + 42, w - 20, searchHeight);
    layoutTabs ({ x + 10, y + 42 + searchHeight, w - 20, 28 });

    auto area = listArea();
    rootChooser.setVisible (tab == samples);
    if (tree != nullptr)
        tree->setVisible (tab == samples || tab == projects);
    pluginList->setVisible (tab == plugins);
    historyList->setVisible (tab == history);
    if (tab == samples)
    {
        rootChooser.setBounds (area.getX() + 10, area.getY() + 5, area.getWidth() - 20, 28);
        // The 28 px of the root box with 5 px above and below; the other tabs keep this space for
        // their list.
        area.removeFromTop (38);
    }
    if (tree != nullptr)
        tree->setBounds (area);
    pluginList->setBounds (area);
    historyList->setBounds (area);

    const bool previewShows = tab != history;
    for (juce::Component* c : { (juce::Component*) &previewToggle, (juce::Component*) &inTempoToggle, (juce::Component*) &volumeKnob })
        c->setVisible (previewShows);
    const int rowY = y + h - 28;
    const int previewWidth = juce::jmin (w - 20, 100);
    previewToggle.setBounds (x + 10, rowY, previewWidth, 26);
    // Takes what the first toggle and the 30 px kept for the knob leave, up to 100: a panel 200 px
    // wide gives 200 - 20 - 100 - 30 = 50.
    inTempoToggle.setBounds (x + 10 + previewWidth, rowY, juce::jmax (0, juce::jmin (w - 20 - previewWidth - 30, 100)), 26);
    volumeKnob.setBounds (x + w - 10 - 26, rowY + 1, 26, 26);
}

//==============================================================================
BrowserPanel::PluginList::PluginList (engine::Engine& e) : engine (e)
{
    setModel (this);
    setRowHeight (24);
    setColour (juce::ListBox::backgroundColourId, Theme::deep);
}

void BrowserPanel::PluginList::refresh (const juce::String& text)
{
    rows.clearQuick();
    auto matches = [&] (const juce::PluginDescription& d)
    {
        // An empty text matches everything; otherwise the name or the maker has to contain it, in
        // either case.
        return text.isEmpty() || d.name.containsIgnoreCase (text) || d.manufacturerName.containsIgnoreCase (text);
    };
    auto& known = engine.getPluginManager().knownPluginList;

    std::vector<juce::PluginDescription> instruments;
    for (const auto& d : known.getTypes())
        if (d.isInstrument && matches (d))
            instruments.push_back (d);
    std::stable_sort (instruments.begin(), instruments.end(),
                      [] (const auto& a, const auto& b) { return a.name.compareIgnoreCase (b.name) < 0; });

    std::vector<juce::PluginDescription> effects;
    for (const auto& d : TolvaPlugins::listTypes (known))
        if (matches (d))
            effects.push_back (d);
    auto key = [] (const juce::PluginDescription& d)
    {
        // The application's own effects rank by their place in names(), and all others share 1000
        // and follow them. The maker is compared too, so a foreign plug-in with the same name is
        // not moved up.
        const int own = TolvaPlugins::names().indexOf (d.name);
        return d.manufacturerName == TolvaPlugins::manufacturer && own >= 0 ? own : 1000;
    };
    std::stable_sort (effects.begin(), effects.end(), [&] (const auto& a, const auto& b)
    {
        // Effects of equal rank, which includes all foreign ones, are ordered by name.
        if (key (a) != key (b))
            return key (a) < key (b);
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    for (auto& d : instruments)
        rows.add (d);
    for (auto& d : effects)
        rows.add (d);
    // Makes the list box ask for the number of rows again. The repaint is for a search that
    // changes the rows but not their number.
    updateContent();
    repaint();
}

void BrowserPanel::PluginList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;
    const auto& d = rows.getReference (row);
    if (selected)
        g.fillAll (Theme::accentDark);
    g.setColour (d.isInstrument ? juce::Colour (0xff8fa8d8) : Theme::textMuted);
    g.fillEllipse (12.0f, (float) height * 0.5f - 3.0f, 6.0f, 6.0f);
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.0f));
    g.drawText (d.name, 26, 0, width - 100, height, juce::Justification::centredLeft, true);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (10.0f));
    g.drawText (d.isInstrument ? "Instrument" : "Effect", width - 80, 0, 70, height, juce::Justification::centredRight, false);
}

juce::var BrowserPanel::PluginList::getDragSourceDescription (const juce::SparseSet<int>& selected)
{
    // An empty value tells the list box not to start a drag. With several rows selected, the first
    // one is dragged.
    if (selected.isEmpty() || ! juce::isPositiveAndBelow (selected[0], rows.size()))
        return {};
    return "tolva-plugin:" + rows.getReference (selected[0]).createIdentifierString();
}

//==============================================================================
BrowserPanel::HistoryList::HistoryList (std::function<Session*()>& source) : sessionSource (source)
{
    setModel (this);
    setRowHeight (26);
    setTooltip ("Click a step to go back to it (or forward again)");
    setColour (juce::ListBox::backgroundColourId, Theme::deep);
    startTimer (250);
}

void BrowserPanel::HistoryList::refresh()
{
    auto* s = sessionSource != nullptr ? sessionSource() : nullptr;
    // Without a session the list keeps the rows it has.
    if (s == nullptr)
        return;
    // Session and version are remembered together, so the timer can tell whether the rows are out
    // of date.
    readFrom = s;
    readVersion = s->getUndo().getVersion();
    int step = 0;
    entries.clear();
    // getEntries also sets step to the current position. Label and time are copied, so filtering
    // and painting need no further access to the undo history.
    for (const auto& e : s->getUndo().getEntries (step))
        entries.push_back ({ e.label, e.time });
    current = step;
    // Has to follow the new entries and the new current step: the rows are indices into the one,
    // and the selection follows the other.
    setFilter (filterText);
}

void BrowserPanel::HistoryList::setFilter (const juce::String& text)
{
    filterText = text;
    // Maps list rows to entry indices. If the filter matches entries 2 and 5, rows holds { 2, 5 },
    // and a click on row 1 means step 5.
    rows.clearQuick();
    for (int i = 0; i < (int) entries.size(); ++i)
        if (filterText.isEmpty() || entries[(size_t) i].label.containsIgnoreCase (filterText))
            rows.add (i);
    updateContent();
    // The selection marks the current step, without scrolling to it; when the filter hides that
    // step, nothing is selected.
    const int row = rows.indexOf (current);
    if (row >= 0)
        selectRow (row, true, true);
    else
        deselectAllRows();
    repaint();
}

void BrowserPanel::HistoryList::timerCallback()
{
    auto* s = sessionSource != nullptr ? sessionSource() : nullptr;
    // The session is compared as well as the version, since another session may happen to have the
    // same version number. A hidden list does no work and catches up at the first tick after it is
    // shown.
    if (isShowing() && s != nullptr && (s != readFrom || s->getUndo().getVersion() != readVersion))
        refresh();
}

void BrowserPanel::HistoryList::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    auto* s = sessionSource != nullptr ? sessionSource() : nullptr;
    if (s == nullptr || ! juce::isPositiveAndBelow (row, rows.size()))
        return;
    // The row is translated to its entry index first, as the filter may have left entries out. The
    // refresh then shows the new position without waiting for the timer.
    s->getUndo().goToStep (rows[row]);
    refresh();
}

void BrowserPanel::HistoryList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;
    const int entry = rows[row];
    const auto& e = entries[(size_t) entry];
    // Entries after the current one are undone steps: with step 3 current, step 4 gets a hollow
    // dot and muted text.
    const bool isCurrent = entry == current, undone = entry > current;
    const juce::Rectangle<float> dot (12.0f, (float) height * 0.5f - 3.0f, 6.0f, 6.0f);
    if (isCurrent)
    {
        g.fillAll (Theme::accentDark);
        g.setColour (Theme::accent);
        g.fillRect (0, 0, 2, height);
        g.fillEllipse (dot);
    }
    else if (undone)
    {
        g.setColour (Theme::textMuted);
        g.drawEllipse (dot.reduced (0.5f), 1.0f);
    }
    else
    {
        g.setColour (Theme::textDim);
        g.fillEllipse (dot);
    }
    g.setColour (isCurrent ? Theme::accent : (undone ? Theme::textMuted : Theme::text));
    g.setFont (Theme::font (12.0f, isCurrent));
    g.drawText (e.label, 26, 0, width - 90, height, juce::Justification::centredLeft, true);
    // An entry with time 0 gets no clock text.
    if (e.time > 0)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::monoFont (10.0f));
        g.drawText (juce::Time (e.time).formatted ("%H:%M:%S"), width - 62, 0, 54, height, juce::Justification::centredRight, false);
    }
}

void BrowserPanel::HistoryList::paintOverChildren (juce::Graphics& g)
{
    // The hint needs an empty filter, so a search without hits is not taken for an empty history.
    // A single entry still counts as empty.
    if (entries.size() < 2 && filterText.isEmpty())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.5f));
        g.drawFittedText (emptyText, 14, 40, getWidth() - 28, 60, juce::Justification::centredTop, 4);
    }
}
