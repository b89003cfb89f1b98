#pragma once

// The media explorer: a window of its own for finding sound files on disk and
// trying them out before they go into the project. Places on the left (the
// user's folders and the mounted disks), the sortable table of the current
// folder's folders and sound files in the middle, and at the bottom a mini
// player with a waveform and an information box. The search box searches the
// folder and every folder below it by name.
//
// What it shows and plays is below the window, in media/: the listing with its
// background details and search (explorer::Listing), the player on the
// engine's device manager (explorer::Player) and the information text. This
// component holds the location and its history, the places, the settings and
// the layout, and wires the three together. Message thread throughout; the
// listing's jobs reach it only through the listing's change callback.
//
// Files leave the explorer by drag and drop ("tolva-file:" and the path) or
// through onPutOnTracks, which the main window sets.

#include "media/ExplorerModel.h"
#include "media/ExplorerPlayer.h"
#include "media/PeakCache.h"
#include "ui/kit/IconButton.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MediaExplorer final : public juce::Component,
                            public juce::DragAndDropContainer,
                            private juce::Timer,
                            private juce::ChangeListener
{
public:
    /** Plays its preview on `devices` (the engine's), as one more callback. */
    explicit MediaExplorer (juce::AudioDeviceManager& devices);
    ~MediaExplorer() override;

    // --- hooks the main window sets -------------------------------------------
    /** Each time the preview starts: the main window stops the other preview. */
    std::function<void()> onPlaybackStarting;
    /** Puts a file on the Tracks view at the playhead; empty disables that. */
    std::function<void (const juce::File&)> onPutOnTracks;

    // --- navigation ------------------------------------------------------------
    /** Shows a folder, or the "My Computer" view for the empty File; a path
        that is not an existing folder is ignored. */
    void setFolder (const juce::File& folder, bool addToHistory);
    void goBack();
    void goForward();
    void goUp();
    void goToComputer()                         { setFolder ({}, true); }
    /** The mouse's side buttons: forward or back; always true. */
    bool navigateHistory (bool forward);
    /** Whether the explorer's window shows and is the topmost window at that screen point. */
    bool containsScreenPoint (juce::Point<int> screenPoint) const;
    bool isShowingComputer() const noexcept     { return currentFolder == juce::File(); }
    const juce::File& getCurrentFolder() const noexcept { return currentFolder; }
    const juce::Array<juce::File>& getBackStack() const noexcept    { return backStack; }
    const juce::Array<juce::File>& getForwardStack() const noexcept { return forwardStack; }
    /** Enter in the path box. */
    void openTypedPath();
    juce::TextEditor& getPathBox() noexcept     { return pathBox; }

    // --- places ------------------------------------------------------------------
    void choosePlace();
    void addPlace (const juce::File& folder);
    void removePlace (int index);
    void savePlaces();
    const juce::StringArray& getPlaces() const noexcept { return places; }

    // --- the table -----------------------------------------------------------------
    int getNumRows() const;
    juce::File fileForRow (int row) const;
    bool isFolderRow (int row) const;
    double lengthOfRow (int row) const;
    juce::String subTextOfRow (int row) const;
    void selectRow (int row);
    int getSelectedRow() const;
    juce::var dragDescriptionForRow (int row) const;
    /** Opens a folder or disk; puts a file on Tracks (when the hook is set). */
    void openRow (int row);
    explorer::Listing& getListing() noexcept    { return listing; }

    // --- search ---------------------------------------------------------------------
    /** Applies a text from the search box: searches below the folder, or
        filters the "My Computer" view; an empty text ends the search. */
    void setSearchText (const juce::String& text);
    void stopSearch();
    double searchProgress() const               { return listing.getSearchProgress(); }
    bool isSearchMode() const noexcept          { return listing.isSearchMode(); }
    /** The line of the search status bar. */
    juce::String searchStatusText() const;
    juce::TextEditor& getSearchBox() noexcept   { return searchBox; }

    // --- preview ----------------------------------------------------------------------
    void playFile (const juce::File& file);
    void togglePlay();
    /** Stops and rewinds (the main window calls it before hiding the window). */
    void stopPlayback();
    bool isPlaying() const                      { return player.isPlaying(); }
    explorer::Player& getPlayer() noexcept      { return player; }
    void showInfo (int row);
    juce::String getInfoText() const            { return infoBox.getText(); }
    void setVolumeDb (float dB);
    void setLoopPreview (bool);
    void setAutoPlay (bool);
    bool isAutoPlay() const noexcept            { return autoPlay; }
    /** The play button's icon follows the transport; Back, Forward and Up their use. */
    void updateButtons();

    // --- component ---------------------------------------------------------------------
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;

    class Table;
    class Places;
    class Wave;

    Table& getTable() noexcept                  { return *table; }
    Places& getPlacesList() noexcept            { return *placesList; }
    IconButton& getBackButton() noexcept        { return backButton; }
    IconButton& getForwardButton() noexcept     { return forwardButton; }
    IconButton& getUpButton() noexcept          { return upButton; }

    // used by the nested views
    juce::AudioThumbnail& getThumbnail() noexcept { return thumbnail; }
    /** The file loaded and playing (the table marks its row). */
    bool isPlayingFile (const juce::File& f) const { return f != juce::File() && f == player.getLoadedFile() && player.isPlaying(); }
    void showMenuForPlace (int kind, const juce::File& file, int placeIndex);

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void listFolder();
    void listingChanged();
    void rowsReplaced();
    void startSearch();
    juce::String locationText() const;
    /** The XDG user folder lookups, asked of xdg-user-dir once per explorer. */
    juce::String userDir (const juce::String& name);

    void paintSearchStatus (juce::Graphics&);
    void paintReadouts (juce::Graphics&);
    void layoutTransport (juce::Rectangle<int> row);

    explorer::Listing listing;
    juce::File currentFolder;
    bool hasLocation = false;
    juce::Array<juce::File> backStack, forwardStack;
    juce::String searchText;
    double searchDeadline = 0.0;
    juce::StringArray places;
    std::map<juce::String, juce::String> userDirs;
    juce::File reselectFile;        // selected before the rows were replaced
    juce::File selectWhenListed;    // to select (and show) once the folder's rows are in

    media::PeakCache peakCache { 8, "256" };
    juce::AudioThumbnail thumbnail;
    explorer::Player player;
    bool loopPreview = false, autoPlay = true, lastPlaying = false, lastSearching = false;

    std::unique_ptr<juce::FileChooser> fileChooser;

    IconButton backButton, forwardButton, upButton, refreshButton;
    juce::TextEditor pathBox, searchBox, infoBox;
    std::unique_ptr<Table> table;
    std::unique_ptr<Places> placesList;
    std::unique_ptr<Wave> wave;
    IconButton toStartButton, playButton, stopButton, loopButton, autoPlayButton;
    juce::Slider volumeSlider;

    juce::Rectangle<int> toolbarArea, transportArea, timeArea, volumeArea, searchStatusArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MediaExplorer)
};

/** The explorer's window: always on top, resizable by its border, its close
    button stops the preview and hides it (nothing is destroyed). */
class MediaExplorerWindow final : public juce::DocumentWindow
{
public:
    explicit MediaExplorerWindow (juce::AudioDeviceManager& devices);
    ~MediaExplorerWindow() override;

    MediaExplorer& getExplorer() noexcept       { return explorer; }
    void closeButtonPressed() override;

private:
    MediaExplorer explorer;
};
