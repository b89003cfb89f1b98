/*
 * Browses folders, searches them and previews their sound files before they are put on tracks.
 * Moves between places go through setFolder, which updates the history, the settings and the path
 * box and then asks the listing for rows. Those rows come back through onListed (rowsReplaced)
 * when a list is complete and through onChange (listingChanged) while it changes. A 30 Hz timer
 * starts a typed search once the typing pauses and repaints whatever moves during a search or
 * playback. An empty currentFolder stands for the "My Computer" view throughout. The window at the
 * end holds the explorer as a member and hides on close, so the place and history stay.
 */
#include "ui/panels/explorer/MediaExplorerViews.h"

#include "media/ExplorerInfo.h"
#include "media/PeakSource.h"
#include "platform/DesktopOpener.h"
#include "settings/Settings.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
    constexpr const char* placesKey = "mediaExplorer.places";
    constexpr const char* folderKey = "mediaExplorer.folder";
    constexpr const char* loopKey = "mediaExplorer.loop";
    constexpr const char* autoPlayKey = "mediaExplorer.autoPlay";
    constexpr const char* volumeKey = "mediaExplorer.volume";
    // Saved in place of a path when the computer view is open. It isn't an absolute path, so it
    // can't be mistaken for a folder.
    constexpr const char* computerValue = "::computer";

    juce::Path svg (const char* path) { return juce::Drawable::parseSVGPath (path); }

    void saveSettings()
    {
        // There may be no settings file open, and then nothing is written. Here setFolder and
        // savePlaces ask for a save; the volume, loop and auto-play setters only set their values.
        if (settings::appSettings != nullptr)
            settings::appSettings->saveInBackground();
    }

    void setUp (IconButton& b, const juce::String& tooltip, std::function<void()> action)
    {
        b.iconSize = 13.0f;
        b.setTooltip (tooltip);
        b.onClick = std::move (action);
    }

    const juce::Colour dimLine { 0xff222228 };
}

//==============================================================================
MediaExplorer::MediaExplorer (juce::AudioDeviceManager& devices)
    : thumbnail (256, listing.getFormats(), peakCache),
      player (listing.getFormats(), devices),
      backButton ("Back", svg ("M10 3 5 8l5 5"), false),
      forwardButton ("Forward", svg ("m6 3 5 5-5 5"), false),
      upButton ("Up one folder", svg ("M8 13V3M3.5 7.5 8 3l4.5 4.5"), false),
      refreshButton ("Look again", svg ("M13 8a5 5 0 1 1-1.5-3.6M13 2.5v3h-3"), false),
      toStartButton ("To the start", Icons::toStart(), false),
      playButton ("Play", Icons::play(), true),
      stopButton ("Stop", Icons::stop(), true),
      loopButton ("Loop", svg ("M3 5h9l-2-2M13 9H4l2 2"), false),
      autoPlayButton ("Auto-play", svg ("M2 3h3v10H2zM7 3l7 5-7 5z"), false)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // 1. What plays and what is listed.
    thumbnail.addChangeListener (this);
    player.getTransportBroadcaster().addChangeListener (this);
    // The public callback is looked up when playback starts and not copied here, so the owner can
    // set it after construction.
    player.onPlaybackStarting = [this]
    {
        if (onPlaybackStarting)
            onPlaybackStarting();
    };
    listing.onChange = [this] { listingChanged(); };
    listing.onListed = [this] { rowsReplaced(); };

    // 2. Places: the saved list, else the defaults (not written until changed).
    if (settings::getString (placesKey, {}).isNotEmpty())
    {
        // An empty saved text doesn't get here, so it means the defaults just as a missing one
        // does.
        for (const auto& line : juce::StringArray::fromLines (settings::getString (placesKey, {})))
            if (line.trim().isNotEmpty())
                places.add (line);
    }
    else
    {
        places = explorer::defaultPlaces ([this] (const juce::String& n) { return userDir (n); },
                                          juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                          settings::folders::projects());
    }

    // 3. The preview's settings.
    loopPreview = settings::getBool (loopKey, false);
    autoPlay = settings::getBool (autoPlayKey, true);
    // The saved values go straight to the player and, further down, silently to the buttons. Going
    // through setLoopPreview and setAutoPlay would write back what has just been read.
    player.setLooping (loopPreview);
    player.setVolumeDb ((float) settings::getDouble (volumeKey, 0.0));

    // 4. Toolbar.
    for (auto* b : { &backButton, &forwardButton, &upButton, &refreshButton })
    {
        b->strokeWidth = 1.7f;
        addAndMakeVisible (*b);
    }
    setUp (backButton, "Back (Alt+Left)", [this] { goBack(); });
    setUp (forwardButton, "Forward (Alt+Right)", [this] { goForward(); });
    setUp (upButton, "Up one folder (Backspace)", [this] { goUp(); });
    // Listing the current folder again leaves the history alone. It also ends a search, as any
    // setFolder does.
    setUp (refreshButton, "Look again", [this] { setFolder (currentFolder, false); });

    // 5. Path and search boxes.
    for (auto* box : { &pathBox, &searchBox })
    {
        box->setFont (Theme::monoFont (12.5f));
        box->setSelectAllWhenFocused (true);
        addAndMakeVisible (*box);
    }
    pathBox.setTooltip ("Type a folder and press Enter");
    pathBox.onReturnKey = [this] { openTypedPath(); };
    // Throws away what was typed and shows the present location again.
    pathBox.onEscapeKey = [this] { pathBox.setText (locationText(), false); };

    // Replaces the monospaced font that the loop above gave to both boxes.
    searchBox.setFont (Theme::font (13.0f));
    searchBox.setTextToShowWhenEmpty ("Search this folder and its subfolders", juce::Colour (0xff6e6e7c));
    searchBox.setTooltip ("Search this folder and every folder in it (Enter: now, Esc: clear)");
    // Each change moves the deadline 280 ms ahead, and timerCallback searches once it has passed,
    // so a quickly typed word causes one search and not one for each letter. A deadline of 0 means
    // that none is waiting.
    searchBox.onTextChange = [this] { searchDeadline = juce::Time::getMillisecondCounterHiRes() + 280.0; };
    searchBox.onReturnKey = [this]
    {
        // Drops the waiting search, which would otherwise follow this one.
        searchDeadline = 0.0;
        setSearchText (searchBox.getText());
    };
    searchBox.onEscapeKey = [this]
    {
        searchDeadline = 0.0;
        setSearchText ({});
    };

    // 6. The views, the transport row and the information box.
    table = std::make_unique<Table> (*this);
    // The views have to exist before setFolder and setSize below, which use the table, the places
    // and the waveform without checking them.
    placesList = std::make_unique<Places> (*this);
    wave = std::make_unique<Wave> (*this);
    addAndMakeVisible (*table);
    addAndMakeVisible (*placesList);
    addAndMakeVisible (*wave);

    setUp (toStartButton, "Back to the start", [this]
    {
        player.rewind();
        // The timer repaints the waveform only during playback, so a rewind while stopped has to
        // do it here.
        wave->repaint();
    });
    setUp (playButton, "Play / pause (Space)", [this] { togglePlay(); });
    setUp (stopButton, "Stop", [this] { stopPlayback(); });
    // The click has already switched the button when this runs, so its toggle state is the new
    // setting.
    setUp (loopButton, "Loop", [this] { setLoopPreview (loopButton.getToggleState()); });
    setUp (autoPlayButton, "Auto-play: a click on a file plays it", [this] { setAutoPlay (autoPlayButton.getToggleState()); });
    playButton.iconColour = Theme::bg;
    playButton.onIconColour = Theme::bg;
    playButton.backgroundColour = Theme::accent;
    playButton.onBackgroundColour = Theme::accent;
    loopButton.setClickingTogglesState (true);
    autoPlayButton.setClickingTogglesState (true);
    loopButton.setToggleState (loopPreview, juce::dontSendNotification);
    autoPlayButton.setToggleState (autoPlay, juce::dontSendNotification);
    for (auto* b : { &toStartButton, &playButton, &stopButton, &loopButton, &autoPlayButton })
        addAndMakeVisible (*b);

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setRange (-60.0, 12.0, 0.1);
    // Puts -12 dB in the middle of the travel, which gives the upper 24 dB as much room as the
    // lower 48.
    volumeSlider.setSkewFactorFromMidPoint (-12.0);
    volumeSlider.setDoubleClickReturnValue (true, 0.0);
    volumeSlider.setTooltip ("Preview volume (double-click: 0 dB)");
    // Set without a notification and before onValueChange exists, so loading the volume doesn't
    // save it again.
    volumeSlider.setValue (player.getVolumeDb(), juce::dontSendNotification);
    volumeSlider.onValueChange = [this] { setVolumeDb ((float) volumeSlider.getValue()); };
    addAndMakeVisible (volumeSlider);

    infoBox.setMultiLine (true, true);
    infoBox.setReadOnly (true);
    infoBox.setCaretVisible (false);
    infoBox.setScrollbarsShown (true);
    infoBox.setFont (Theme::monoFont (11.5f));
    infoBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff08080a));
    infoBox.setColour (juce::TextEditor::textColourId, Theme::textDim);
    infoBox.setColour (juce::TextEditor::outlineColourId, dimLine);
    infoBox.setColour (juce::TextEditor::focusedOutlineColourId, dimLine);
    addAndMakeVisible (infoBox);

    // 7. Where it opens: the remembered folder, else the first place, else home.
    const auto remembered = settings::getString (folderKey, {});
    // Stays empty when the computer view was open last, which makes setFolder open that view.
    juce::File start;
    if (remembered != computerValue)
    {
        // The remembered folder may have been deleted or its drive unplugged, so it is tested
        // before use, and so is the first place.
        if (juce::File::isAbsolutePath (remembered) && juce::File (remembered).isDirectory())
            start = juce::File (remembered);
        else if (! places.isEmpty() && juce::File (places[0]).isDirectory())
            start = juce::File (places[0]);
        else
            start = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
    // No history entry, so Back is disabled when the explorer opens.
    setFolder (start, false);

    // 8.
    updateButtons();
    startTimerHz (30);
    setSize (1100, 700);
}

MediaExplorer::~MediaExplorer()
{
    stopTimer();
    // The listing's jobs stop first (the details at their next file, the
    // search within its wait); nothing of theirs reaches this component after.
    listing.onChange = nullptr;
    listing.onListed = nullptr;
    listing.stopSearch();
    player.onPlaybackStarting = nullptr;
    // Both broadcasters are members that are still alive here. The listener is taken off them
    // before they and the views it repaints are destroyed.
    player.getTransportBroadcaster().removeChangeListener (this);
    thumbnail.removeChangeListener (this);
    thumbnail.setSource (nullptr);
}

// Looks a name up on its first use and keeps the answer, whatever it is. The default places and
// each listing of the computer view ask through here, so going back there doesn't run the lookup
// again.
juce::String MediaExplorer::userDir (const juce::String& name)
{
    auto found = userDirs.find (name);
    if (found == userDirs.end())
        found = userDirs.emplace (name, explorer::runXdgUserDir (name)).first;
    return found->second;
}

//==============================================================================
void MediaExplorer::setFolder (const juce::File& folder, bool addToHistory)
{
    // An empty File is let through because it means "My Computer". Any other path that isn't a
    // folder leaves everything as it was.
    if (folder != juce::File() && ! folder.isDirectory())
        return;
    // hasLocation keeps the constructor's first call out of the history, and looking at the same
    // folder again adds nothing. With A and B behind and C open, Back leads to B with C ahead;
    // opening D then makes the back list A, B and clears C.
    if (addToHistory && hasLocation && folder != currentFolder)
    {
        backStack.add (currentFolder);
        forwardStack.clear();
    }
    hasLocation = true;
    currentFolder = folder;

    // Noted now because the lines below clear the text, while the layout can only be redone after
    // listFolder.
    const bool endsSearch = searchText.isNotEmpty() || listing.isSearchMode();
    if (endsSearch)
    {
        stopSearch();
        searchText.clear();
        // The text goes without a notification, which would set a new deadline. It has to be
        // cleared before listFolder, which filters the computer view by searchText.
        searchBox.setText ({}, false);
        searchDeadline = 0.0;
    }

    settings::set (folderKey, folder == juce::File() ? juce::String (computerValue) : folder.getFullPathName());
    saveSettings();
    pathBox.setText (locationText(), false);
    listFolder();
    if (endsSearch)
    {
        // The listing has left its search mode now: the status strip goes.
        resized();
        repaint();
    }
    placesList->repaint();
    updateButtons();
}

juce::String MediaExplorer::locationText() const
{
    // openTypedPath accepts this same name, so the text in the path box can be entered again as it
    // stands.
    return isShowingComputer() ? juce::String ("My Computer") : currentFolder.getFullPathName();
}

void MediaExplorer::goBack()
{
    if (backStack.isEmpty())
        return;
    // setFolder without history leaves both stacks alone, so the current folder is put on the
    // other stack here, before currentFolder changes. The target is taken off its stack before
    // setFolder runs, so updateButtons sees the final stacks.
    forwardStack.add (currentFolder);
    setFolder (backStack.removeAndReturn (backStack.size() - 1), false);
}

void MediaExplorer::goForward()
{
    if (forwardStack.isEmpty())
        return;
    backStack.add (currentFolder);
    setFolder (forwardStack.removeAndReturn (forwardStack.size() - 1), false);
}

void MediaExplorer::goUp()
{
    if (isShowingComputer())
        return;
    // Kept so that the folder just left is selected in its parent's list.
    const auto left = currentFolder;
    const auto parent = currentFolder.getParentDirectory();
    // The root of the file system, or a folder whose parent can't be shown, goes up to "My Computer".
    setFolder (parent == currentFolder || ! parent.isDirectory() ? juce::File() : parent, true);
    // Set after setFolder, since the computer view is filled inside that call and rowsReplaced
    // clears this field. If the rows are there already, rowsReplaced runs again to select;
    // otherwise it follows when the listing reports.
    selectWhenListed = left;
    if (! listing.isListing())
        rowsReplaced();
}

bool MediaExplorer::navigateHistory (bool forward)
{
    if (forward)
        goForward();
    else
        goBack();
    // True even with nothing to go back or forward to.
    return true;
}

bool MediaExplorer::containsScreenPoint (juce::Point<int> p) const
{
    auto* window = getTopLevelComponent();
    if (window == nullptr || ! window->isShowing() || ! window->getScreenBounds().contains (p))
        return false;
    // Lying inside the window's bounds isn't enough, because another window of the program may
    // cover that point. The component found there must belong to this window.
    auto* under = juce::Desktop::getInstance().findComponentAt (p);
    return under != nullptr && under->getTopLevelComponent() == window;
}

void MediaExplorer::openTypedPath()
{
    const auto text = pathBox.getText().trim();
    if (text.equalsIgnoreCase ("My Computer") || text.equalsIgnoreCase ("This PC"))
        return setFolder ({}, true);
    // "~/Music" becomes the home folder's path followed by "/Music".
    const auto path = text.startsWith ("~") ? juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + text.substring (1)
                                            : text;
    if (juce::File::isAbsolutePath (path))
    {
        const juce::File f (path);
        if (f.isDirectory())
            return setFolder (f, true);
        if (f.existsAsFile())
        {
            // A typed file opens its folder and plays at once, whether or not auto-play is on.
            setFolder (f.getParentDirectory(), true);
            playFile (f);
            return;
        }
    }
    // Reached when the text names neither a folder nor a file; the box shows the current location
    // again.
    pathBox.setText (locationText(), false);
}

//==============================================================================
void MediaExplorer::choosePlace()
{
    auto* top = getTopLevelComponent();
    // The explorer's window stays above others and could cover the file chooser, so it gives that
    // up while the chooser is open. The old state is kept for the callback.
    const bool wasOnTop = top != nullptr && top->isAlwaysOnTop();
    if (wasOnTop)
        top->setAlwaysOnTop (false);
    fileChooser = std::make_unique<juce::FileChooser> ("Add a folder to the Media Explorer",
                                                       isShowingComputer() ? juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                                           : currentFolder);
    // The chooser answers later, when the window or this component may have gone. They are checked
    // separately.
    juce::Component::SafePointer<juce::Component> safeTop (top);
    juce::Component::SafePointer<MediaExplorer> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [self, safeTop, wasOnTop] (const juce::FileChooser& chooser)
    {
        // Comes before the early returns, so the window is on top again after a cancelled choice
        // as well.
        if (wasOnTop && safeTop != nullptr)
            safeTop->setAlwaysOnTop (true);
        if (self == nullptr)
            return;
        const auto folder = chooser.getResult();
        // A cancelled chooser gives an empty File and ends here.
        if (! folder.isDirectory())
            return;
        if (! self->places.contains (folder.getFullPathName()))
        {
            self->places.add (folder.getFullPathName());
            self->savePlaces();
        }
        // Runs for a folder that was already among the places too: choosing it again just opens
        // it.
        self->setFolder (folder, true);
    });
}

void MediaExplorer::addPlace (const juce::File& folder)
{
    if (folder.isDirectory() && ! places.contains (folder.getFullPathName()))
    {
        places.add (folder.getFullPathName());
        savePlaces();
    }
}

void MediaExplorer::removePlace (int index)
{
    // The index was taken when the menu opened and the list may have become shorter since, so it
    // is checked.
    if (juce::isPositiveAndBelow (index, places.size()))
    {
        places.remove (index);
        savePlaces();
    }
}

// Has to follow each change to `places`: it stores them one to a line, as the constructor reads
// them, and rebuilds the list on screen. The defaults are first written when one of these changes
// happens.
void MediaExplorer::savePlaces()
{
    settings::set (placesKey, places.joinIntoString ("\n"));
    saveSettings();
    placesList->rebuild();
}

void MediaExplorer::showMenuForPlace (int kind, const juce::File& file, int placeIndex)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Open");
    menu.addItem (2, "Show in the file manager");
    // Only entries the user can edit offer removal; the others have no index in `places`.
    if (kind == Places::Item::place)
    {
        menu.addSeparator();
        menu.addItem (3, "Remove from this list");
    }
    juce::Component::SafePointer<MediaExplorer> self (this);
    // The menu returns at once and answers later, so the file and the index are copied into the
    // callback. A dismissed menu gives 0, which matches no branch.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (placesList.get()), [self, file, placeIndex] (int result)
    {
        if (self == nullptr)
            return;
        if (result == 1)
            self->setFolder (file, true);
        else if (result == 2)
            platform::DesktopOpener::openFile (file);
        else if (result == 3)
            self->removePlace (placeIndex);
    });
}

//==============================================================================
void MediaExplorer::listFolder()
{
    // Read before the listing changes, because a row number means nothing afterwards. When the
    // same folder is listed again, rowsReplaced uses it to bring the selection back.
    reselectFile = fileForRow (getSelectedRow());
    table->deselectAllRows();
    if (isShowingComputer())
    {
        // These entries are ready at once, so rowsReplaced is called directly. The drives come
        // from the mount table Linux keeps for the process.
        listing.showEntries (explorer::listComputer ([this] (const juce::String& n) { return userDir (n); },
                                                     juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                     juce::File ("/proc/self/mounts").loadFileAsString()),
                             searchText);
        rowsReplaced();
        return;
    }
    // The folder's rows come back from the info thread (rowsReplaced).
    listing.showFolder (currentFolder);
    table->updateContent();
    table->repaint();
}

void MediaExplorer::rowsReplaced()
{
    // The table must know the new number of rows before one of them can be selected.
    table->updateContent();
    if (const int row = listing.rowOf (selectWhenListed); row >= 0)
        selectRow (row);
    else if (const int kept = listing.rowOf (reselectFile); kept >= 0)
        table->keepSelection (kept);
    // Both wishes hold for one listing only. Left standing, they would move the selection when
    // some later list arrives.
    selectWhenListed = juce::File();
    reselectFile = juce::File();
    table->repaint();
}

void MediaExplorer::listingChanged()
{
    // Found rows are merged in sorted: the selected file may have moved down.
    const auto selected = table->getSelectedFile();
    // The table selects by number, so the file was noted before this update. If three matches are
    // sorted in above row 4, the file is found again at row 7 and the selection follows it.
    table->updateContent();
    if (selected != juce::File())
        if (const int row = listing.rowOf (selected); row >= 0 && row != getSelectedRow())
            table->keepSelection (row);
    table->repaint();
    if (! searchStatusArea.isEmpty())
        repaint (searchStatusArea);
}

int MediaExplorer::getNumRows() const                   { return listing.getNumRows(); }
int MediaExplorer::getSelectedRow() const               { return table->getSelectedRow(); }

juce::File MediaExplorer::fileForRow (int row) const
{
    const auto* e = listing.getRow (row);
    // With no such row, as when nothing is selected, the result is an empty File, and callers test
    // for that instead of checking the row first.
    return e != nullptr ? e->file : juce::File();
}

bool MediaExplorer::isFolderRow (int row) const
{
    const auto* e = listing.getRow (row);
    return e != nullptr && e->isFolder;
}

double MediaExplorer::lengthOfRow (int row) const
{
    const auto* e = listing.getRow (row);
    // -1 stands for no row; 0 could be a real length.
    return e != nullptr ? e->lengthSeconds : -1.0;
}

juce::String MediaExplorer::subTextOfRow (int row) const
{
    const auto* e = listing.getRow (row);
    return e != nullptr ? e->subText : juce::String();
}

void MediaExplorer::selectRow (int row)
{
    // The check comes first because callers may pass a row from a list that has become shorter.
    // The call scrolls to the row and deselects the others.
    if (juce::isPositiveAndBelow (row, getNumRows()))
        table->selectRow (row, false, true);
}

juce::var MediaExplorer::dragDescriptionForRow (int row) const
{
    return listing.dragDescription (row);
}

void MediaExplorer::openRow (int row)
{
    const auto* e = listing.getRow (row);
    if (e == nullptr)
        return;
    // Folders are entered. A file is tested again, since it may have been deleted after it was
    // listed, and is then handed to the owner's callback.
    if (e->isFolder)
        setFolder (e->file, true);
    else if (e->file.existsAsFile() && onPutOnTracks)
        onPutOnTracks (e->file);
}

//==============================================================================
void MediaExplorer::setSearchText (const juce::String& text)
{
    const auto t = text.trim();
    // Compared untrimmed, so a space just typed stays in the box and the caret isn't disturbed.
    // Without a notification the change can't set off another search.
    if (searchBox.getText() != text)
        searchBox.setText (text, false);
    // Nothing to do when this search is already shown, or when there was no text and there is
    // still none.
    if (t == searchText && (listing.isSearchMode() || t.isEmpty()))
        return;
    searchText = t;
    if (isShowingComputer())
    {
        // The computer view has no folder to search through, so the text only filters its entries.
        listing.setFilter (searchText);
        table->updateContent();
        table->repaint();
        return;
    }
    if (t.isNotEmpty())
        return startSearch();

    // Asked before the search is stopped. Only a search has replaced the folder's rows, so only
    // then are they listed again.
    const bool wasSearching = listing.isSearchMode();
    stopSearch();
    if (wasSearching)
        listFolder();
    resized();
    repaint();
}

void MediaExplorer::startSearch()
{
    table->deselectAllRows();
    // Must come before resized(), which makes room for the status strip only when the listing is
    // in search mode.
    listing.startSearch (currentFolder, searchText);
    table->updateContent();
    resized();
    repaint();
}

void MediaExplorer::stopSearch()
{
    listing.stopSearch();
}

juce::String MediaExplorer::searchStatusText() const
{
    const auto& root = listing.getSearchRoot();
    // The root of the file system has no file name, so its full path is shown.
    const auto rootName = root.getFileName().isNotEmpty() ? root.getFileName() : root.getFullPathName();
    const int done = listing.getFoldersDone(), found = listing.getMatches();
    if (listing.isSearching())
        return "Searching \"" + searchText + "\" in " + rootName + " and its subfolders...   "
             + juce::String (done) + (done == 1 ? " folder" : " folders") + ", " + juce::String (found) + " found";
    // The count of finished folders includes the one the search began in. With 5 done and 1 found
    // the text reads "1 match", then "and 4 subfolders"; 2 done makes "1 subfolder".
    const int subfolders = juce::jmax (0, done - 1);
    return juce::String (found) + (found == 1 ? " match" : " matches") + " for \"" + searchText + "\" in " + rootName
         + " and " + juce::String (subfolders) + (done == 2 ? " subfolder" : " subfolders")
         + (listing.reachedCap() ? "  (stopped at 20,000)" : "");
}

//==============================================================================
void MediaExplorer::playFile (const juce::File& file)
{
    // Taken before playFile changes it. Playing the same file again keeps the waveform already
    // read, and a file that can't be played clears it. The thumbnail takes ownership of the new
    // PeakSource.
    const auto before = player.getLoadedFile();
    const bool playing = player.playFile (file);
    if (! playing)
        thumbnail.setSource (nullptr);
    else if (player.getLoadedFile() != before)
        thumbnail.setSource (new media::PeakSource (file));
    updateButtons();
    wave->repaint();
    table->repaint();
    repaint (transportArea);
}

void MediaExplorer::togglePlay()
{
    // The player answers false when it had nothing to start or pause; the selected row is then
    // played, unless it is a folder.
    if (! player.togglePlay())
        if (const int row = getSelectedRow(); row >= 0 && ! isFolderRow (row))
            playFile (fileForRow (row));
    updateButtons();
}

void MediaExplorer::stopPlayback()
{
    player.stop();
    updateButtons();
    wave->repaint();
    table->repaint();
}

void MediaExplorer::showInfo (int row)
{
    const auto* e = listing.getRow (row);
    // A row that is gone leaves the text of the last one in the box.
    if (e == nullptr)
        return;
    infoBox.setText (explorer::describe (*e, listing.getFormats()), false);
    // Brings a long text back to its first line.
    infoBox.setCaretPosition (0);
}

void MediaExplorer::setVolumeDb (float dB)
{
    player.setVolumeDb (dB);
    // The slider itself calls this, so it is moved only when the value came from elsewhere. The
    // margin ignores the tiny difference between float and double, and the missing notification
    // prevents a loop.
    if (std::abs (volumeSlider.getValue() - dB) > 0.01)
        volumeSlider.setValue (dB, juce::dontSendNotification);
    // Stores what the player now reports, not the argument.
    settings::set (volumeKey, (double) player.getVolumeDb());
    repaint (volumeArea);
}

void MediaExplorer::setLoopPreview (bool shouldLoop)
{
    loopPreview = shouldLoop;
    loopButton.setToggleState (shouldLoop, juce::dontSendNotification);
    settings::set (loopKey, shouldLoop);
    // The button, the setting and the player are changed together here, so they agree whether the
    // call comes from a click or from other code.
    player.setLooping (shouldLoop);
}

void MediaExplorer::setAutoPlay (bool shouldPlay)
{
    autoPlay = shouldPlay;
    autoPlayButton.setToggleState (shouldPlay, juce::dontSendNotification);
    settings::set (autoPlayKey, shouldPlay);
}

// To be called after any change to the history, the folder or the playing state, as none of the
// buttons follows these by itself.
void MediaExplorer::updateButtons()
{
    backButton.setEnabled (! backStack.isEmpty());
    forwardButton.setEnabled (! forwardStack.isEmpty());
    upButton.setEnabled (! isShowingComputer());
    playButton.setIcon (player.isPlaying() ? svg ("M3 2h3.5v12H3zM9.5 2H13v12H9.5z") : Icons::play());
}

void MediaExplorer::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&)
{
    // The file goes somewhere else now; its preview would only sound over the drop.
    stopPlayback();
}

void MediaExplorer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &thumbnail)
        wave->repaint();
    else
        updateButtons();
}

void MediaExplorer::timerCallback()
{
    if (searchDeadline > 0.0 && juce::Time::getMillisecondCounterHiRes() >= searchDeadline)
    {
        // Cleared first, so the search starts once. At 30 ticks a second it begins at most about
        // 33 ms after the deadline on a free message thread.
        searchDeadline = 0.0;
        setSearchText (searchBox.getText());
    }
    // While searching the bar moves; when the search ends its line changes once more.
    const bool searching = listing.isSearching();
    if ((searching || searching != lastSearching) && ! searchStatusArea.isEmpty())
        repaint (searchStatusArea);
    lastSearching = searching;

    const bool playing = player.isPlaying();
    // The extra pass when the state changes draws the final position. It also catches a preview
    // that ends by itself, with no click to update the play button.
    if (playing || playing != lastPlaying)
    {
        wave->repaint();
        repaint (timeArea);
        if (playing != lastPlaying)
        {
            lastPlaying = playing;
            updateButtons();
            table->repaint();
        }
    }
}

bool MediaExplorer::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Keys arrive here only when the focused child hasn't used them, so a space or Backspace typed
    // in the search box edits its text.
    if (key == juce::KeyPress::spaceKey)
        return togglePlay(), true;
    if (key.getKeyCode() == juce::KeyPress::backspaceKey && ! mods.isAnyModifierKeyDown())
        return goUp(), true;
    if (mods.isAltDown() && key.getKeyCode() == juce::KeyPress::leftKey)
        return goBack(), true;
    if (mods.isAltDown() && key.getKeyCode() == juce::KeyPress::rightKey)
        return goForward(), true;
    // Lets the key go on to the parent components.
    return false;
}

//==============================================================================
void MediaExplorer::resized()
{
    // Each slice is limited to the space that is left, so a very small window gives empty areas
    // and not negative sizes.
    auto area = getLocalBounds();
    const int w = area.getWidth();

    // 1. Toolbar.
    toolbarArea = area.removeFromTop (juce::jmin (area.getHeight(), 46));
    {
        const int buttonSize = juce::jmax (0, toolbarArea.getHeight() - 16);
        int x = 10;
        for (auto* b : { &backButton, &forwardButton, &upButton, &refreshButton })
        {
            const int bw = juce::jmax (0, juce::jmin (30, w - x));
            b->setBounds (x, 8, bw, buttonSize);
            x += bw + 4;
        }
        x += 6;
        // At a width of 1100 the buttons end at x = 152, the search box takes its full 240 from
        // 850, and the path box gets the 690 between them with gaps of 8. In a narrow window the
        // search box takes half the space that is left.
        const int searchWidth = juce::jlimit (0, 240, (w - x - 10) / 2);
        searchBox.setBounds (w - 10 - searchWidth, 8, searchWidth, buttonSize);
        pathBox.setBounds (x, 8, juce::jmax (0, searchBox.getX() - 8 - x), buttonSize);
    }

    // 2. Bottom panel: a gap, the transport row, the waveform and the information box.
    auto bottom = area.removeFromBottom (juce::jmin (area.getHeight(), 226)).reduced (10, 0);
    bottom.removeFromTop (juce::jmin (bottom.getHeight(), 10));
    transportArea = bottom.removeFromTop (juce::jmin (bottom.getHeight(), 40));
    layoutTransport (transportArea);
    // At 1100 the panel is 1080 wide: 280 for the information, a gap of 10 and 790 for the
    // waveform. The box never takes more than half.
    const int infoWidth = juce::jmin (280, juce::jmax (0, (bottom.getWidth() - 10) / 2));
    infoBox.setBounds (bottom.removeFromRight (infoWidth));
    bottom.removeFromRight (juce::jmin (10, bottom.getWidth()));
    wave->setBounds (bottom);

    // 3. Middle: places and the table, with the search strip over the table while searching.
    placesList->setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 210)));
    // An empty area means "no strip" to the painting and the timer. So resized() has to run
    // whenever the listing enters or leaves search mode.
    searchStatusArea = listing.isSearchMode() ? area.removeFromTop (juce::jmin (30, area.getHeight())) : juce::Rectangle<int>();
    table->setBounds (area);
}

void MediaExplorer::layoutTransport (juce::Rectangle<int> row)
{
    // Cuts from the left of `row` and shrinks it, so the order of the calls is the order on
    // screen, and a call whose result is dropped leaves a gap. The fixed parts add up to 516
    // pixels; a 1080 wide row leaves 564 for the time and file name.
    auto take = [&row] (int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };
    auto button = [] (juce::Rectangle<int> r) { return r.withTrimmedTop (5).withHeight (30); };
    toStartButton.setBounds (button (take (30)));   take (4);
    playButton.setBounds (button (take (40)));      take (4);
    stopButton.setBounds (button (take (30)));      take (4);
    take (8);
    loopButton.setBounds (button (take (30)));      take (4);
    autoPlayButton.setBounds (button (take (30)));
    take (16);
    volumeArea = take (120);
    volumeSlider.setBounds (take (180).withTrimmedTop (9).withHeight (22));
    take (16);
    timeArea = row;
}

void MediaExplorer::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    Theme::fillPanel (g, toolbarArea.toFloat());
    paintSearchStatus (g);
    paintReadouts (g);
}

void MediaExplorer::paintSearchStatus (juce::Graphics& g)
{
    if (searchStatusArea.isEmpty())
        return;
    const auto strip = searchStatusArea;
    g.setColour (Theme::deep);
    g.fillRect (strip);
    g.setColour (dimLine);
    g.fillRect (strip.getX(), strip.getBottom() - 1, strip.getWidth(), 1);

    const int inner = juce::jmax (0, strip.getWidth() - 20);
    // The bar's region gets a third of the strip, at most 260. For a strip 890 wide, inner is 870
    // and right is 260; after a gap of 12 the text has 598, and the bar is 203 wide, centred in
    // its region.
    const int right = juce::jmin (inner / 3, 260);
    const int textWidth = inner - right - juce::jmin (inner - right, 12);
    const bool searching = listing.isSearching();
    if (searching)
    {
        const float barWidth = (float) juce::jmin ((inner - right) / 3, 260);
        const float regionX = (float) (strip.getX() + 10 + inner - right);
        const juce::Rectangle<float> bar (regionX + ((float) right - barWidth) * 0.5f, (float) strip.getCentreY() - 4.0f, barWidth, 8.0f);
        Theme::fillGlossy (g, bar, 4.0f, juce::Colour (0xff08080a));
        // At least 6 wide, so the rounded ends still have a shape when the search has just begun.
        const auto fill = juce::Rectangle<float> (bar.getX() + 1.0f, bar.getY() + 1.0f,
                                                  juce::jmax (6.0f, (barWidth - 2.0f) * (float) searchProgress()), 6.0f);
        g.setGradientFill (juce::ColourGradient (Theme::accentMid, fill.getX(), 0.0f, Theme::accentLight, fill.getRight(), 0.0f, false));
        g.fillRoundedRectangle (fill, 3.0f);
        // Runs from 0 to 1 every 900 ms by the clock, so the highlight keeps its speed however
        // often the strip is painted. The timer supplies the repaints.
        const auto phase = std::fmod (juce::Time::getMillisecondCounterHiRes() / 900.0, 1.0);
        const float sheenX = fill.getX() + (float) phase * fill.getWidth();
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.0f), sheenX - 24.0f, 0.0f,
                                    juce::Colours::white.withAlpha (0.0f), sheenX + 24.0f, 0.0f, false);
        sheen.addColour (0.5, juce::Colours::white.withAlpha (0.45f));
        g.saveState();
        // The highlight is 48 wide and starts and ends half outside the filled part; the clip cuts
        // that off. The saved state removes the clip again before the text is drawn.
        g.reduceClipRegion (fill.toNearestInt());
        g.setGradientFill (sheen);
        g.fillRect (juce::Rectangle<float> (sheenX - 24.0f, fill.getY(), 48.0f, fill.getHeight()));
        g.restoreState();
    }
    g.setFont (Theme::font (12.5f));
    g.setColour (searching ? Theme::accent : Theme::textDim);
    g.drawText (searchStatusText(), juce::Rectangle<int> (strip.getX() + 10, strip.getY(), textWidth, strip.getHeight()),
                juce::Justification::centredLeft, true);
}

void MediaExplorer::paintReadouts (juce::Graphics& g)
{
    g.setColour (dimLine);
    // Lies at the top of the 10 pixel gap that resized() leaves above the transport row.
    g.fillRect (10, transportArea.getY() - 10, juce::jmax (0, getWidth() - 20), 1);

    // Volume.
    auto volume = volumeArea;
    g.setColour (Theme::textMuted);
    auto labelFont = Theme::font (10.0f);
    labelFont.setExtraKerningFactor (0.08f);
    g.setFont (labelFont);
    g.drawText ("VOLUME", volume.removeFromLeft (juce::jmin (54, volume.getWidth())), juce::Justification::centredLeft, false);
    const float dB = player.getVolumeDb();
    // The slider's lower end of -60 reads "-inf", 3 reads "+3.0 dB", and 0 has no sign.
    const juce::String value = dB <= -59.9f ? juce::String ("-inf") : (dB > 0.04f ? "+" : "") + juce::String (dB, 1) + " dB";
    g.setColour (std::abs (dB) < 0.05f ? Theme::textDim : Theme::accent);
    g.setFont (Theme::monoFont (11.5f));
    g.drawText (value, volume.withTrimmedRight (8), juce::Justification::centredRight, false);

    // Time and the loaded file.
    if (player.getLoadedFile() == juce::File())
        return;
    const auto time = explorer::formatDuration (player.getPosition()) + " / " + explorer::formatDuration (player.getLoadedLength());
    auto area = timeArea;
    const auto mono = Theme::monoFont (12.5f);
    // The 16 pixels added separate the time from the file name, which gets the rest and is
    // shortened if it doesn't fit.
    const int timeWidth = juce::jmin (mono.getStringWidth (time) + 16, area.getWidth());
    g.setFont (mono);
    g.setColour (player.isPlaying() ? Theme::accent : Theme::text);
    g.drawText (time, area.removeFromLeft (timeWidth), juce::Justification::centredLeft, false);
    g.setFont (Theme::font (13.0f, true));
    g.setColour (Theme::textDim);
    g.drawText (player.getLoadedFile().getFileName(), area, juce::Justification::centredLeft, true);
}

//==============================================================================
MediaExplorerWindow::MediaExplorerWindow (juce::AudioDeviceManager& devices)
    : juce::DocumentWindow ("Media Explorer", Theme::bg, juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true),
      explorer (devices)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (760, 460, 10000, 10000);
    setAlwaysOnTop (true);
    // The explorer is a member, so the window must not delete it. The window takes its size from
    // it.
    setContentNonOwned (&explorer, true);
    centreWithSize (1100, 700);
}

MediaExplorerWindow::~MediaExplorerWindow()
{
    // Members are destroyed before the base class, so the window has to let go of the explorer
    // here or it would be left pointing at a destroyed component.
    clearContentComponent();
}

void MediaExplorerWindow::closeButtonPressed()
{
    // Hiding the window doesn't stop the player, so a preview would go on sounding with no button
    // in sight.
    explorer.stopPlayback();
    setVisible (false);
}
