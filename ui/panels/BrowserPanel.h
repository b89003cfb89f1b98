#pragma once

// The Browser: the side panel of the main window. Four tabs show the user's
// sample folders as a file tree (with a chooser of root folders), the project
// files, the plug-ins that can be dragged onto the Sequencer, and the undo
// history with one-click jumps; a search box filters whichever tab shows.
//
// Files leave by drag and drop. The tree's drags say only "tolva-browser":
// every drop target reads the file from the tree's selection when the drag
// lands (fileFromDragDescription, the same reader as DraggedFile in ui/kit).
//
// Clicking an audio file previews it through the engine's audio device beside
// whatever the engine plays (BrowserPreview.cpp): an AudioSourcePlayer that
// the panel adds to the device manager for its whole life and removes before
// it goes, so the device's thread never reaches a deleted player. With
// "In tempo" on, a file that looks like a loop is first stretched to the
// project's tempo with its pitch kept.
//
// Directory scanning runs on the panel's "Browser" thread; everything else on
// the message thread.

#include "media/PeakCache.h"
#include "media/PeakSource.h"
#include "ui/kit/Panel.h"
#include "ui/kit/ParamSlider.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Session;
namespace engine { class Engine; }

class BrowserPanel : public Panel,
                     public juce::FileBrowserListener,
                     public juce::ChangeListener,
                     private juce::Timer
{
public:
    explicit BrowserPanel (engine::Engine&);
    ~BrowserPanel() override;

    // --- set by the main window (all may be empty) ----------------------------------
    std::function<void (const juce::File&)> onOpenProject;
    /** The project tempo for previews in tempo; none or 0: unknown. */
    std::function<double()> getTempo;
    /** The current project, for the history tab. */
    std::function<Session*()> getSession;

    // --- used by the main window and the drop targets ---------------------------------
    /** The file a drag carries: the tree's first selected file for "tolva-browser"
        from a file tree, the named file for "tolva-file:<path>", else none. */
    static juce::File fileFromDragDescription (const juce::DragAndDropTarget::SourceDetails&);
    /** Shows the file in the tree of the Samples tab (its folder as the root
        shown), selected and in the preview strip a moment later. */
    void revealFile (const juce::File&);

    // --- tabs ----------------------------------------------------------------------------
    enum Tab { samples = 0, projects = 1, plugins = 2, history = 3 };
    void setTab (int tab);
    int getTab() const noexcept                             { return tab; }

    // --- the preview (BrowserPreview.cpp) --------------------------------------------------
    /** Plays the file from its start (stretched when "In tempo" takes it for a loop). */
    void startPreview (const juce::File&);
    /** Stops and releases the preview. */
    void stopPreview();
    /** The loop's tempo in BPM from its name or its length, or 0 when the file
        is not taken for a loop. Pure. */
    static double guessLoopTempo (const juce::File&, double seconds, double projectTempo);
    /** The audio stretched by `ratio` (loop tempo / project tempo) with its
        pitch kept, as a new buffer (at most two channels). Pure. */
    static juce::AudioBuffer<float> stretchLoop (const juce::AudioBuffer<float>&, double sampleRate, double ratio);
    /** Applies the volume knob's value to the preview (and its tooltip). */
    void updatePreviewVolume();

    /** The preview is on: playing, or a loop's stretched sound on its way
        (a drag stops either, a click of "In tempo" starts either again). */
    bool isPreviewPlaying() const                           { return transport.isPlaying() || preparingPreview; }
    /** True from a click on a loop "In tempo" until its stretched sound starts. */
    bool isPreviewPreparing() const noexcept                { return preparingPreview; }
    /** "100 → 120 bpm" while a stretched preview plays; empty otherwise. */
    const juce::String& getTempoText() const noexcept       { return tempoText; }
    const juce::File& getShownFile() const noexcept         { return shownFile; }
    /** The transport's gain (0 when silenced). */
    float getPreviewGain() const                            { return transport.getGain(); }
    /** The length in frames of the stretched source, 0 when a file plays as it is. */
    juce::int64 getStretchedLength() const;
    juce::AudioTransportSource& getTransport() noexcept     { return transport; }

    // --- the roots -------------------------------------------------------------------------
    const juce::StringArray& getRoots() const noexcept      { return roots; }
    /** The folder the tree lists now. */
    juce::File getShownFolder() const;

    // --- parts, for the tests and the main window's self-test ---------------------------------
    class PluginList;
    class HistoryList;
    juce::TextEditor& getSearchBox() noexcept               { return search; }
    juce::TextButton& getTabButton (int i)                  { return *tabButtons[juce::jlimit (0, 3, i)]; }
    juce::ComboBox& getRootChooser() noexcept               { return rootChooser; }
    juce::FileTreeComponent* getTree() const noexcept       { return tree.get(); }
    juce::DirectoryContentsList* getDirectoryList() const noexcept { return list.get(); }
    juce::ToggleButton& getPreviewToggle() noexcept         { return previewToggle; }
    juce::ToggleButton& getInTempoToggle() noexcept         { return inTempoToggle; }
    Knob& getVolumeKnob() noexcept                          { return volumeKnob; }
    PluginList& getPluginList() noexcept                    { return *pluginList; }
    HistoryList& getHistoryList() noexcept                  { return *historyList; }
    /** Chooses a chooser entry as the user would (ids: root i + 1, 10000 add, 10001 remove). */
    void rootChosen (int id);
    /** What watches the tree's mouse for drags of the file being previewed. */
    juce::MouseListener& getDragWatcher() noexcept          { return *dragWatcher; }
    /** How "Add folder..." asks for a folder (an asynchronous chooser by default). */
    std::function<void (std::function<void (const juce::File&)>)> chooseFolder;

    // --- component and listeners --------------------------------------------------------------
    void paint (juce::Graphics&) override;
    void resized() override;
    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override;
    void fileDoubleClicked (const juce::File&) override {}
    void browserRootChanged (const juce::File&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The extensions the Samples tab lists, and those a click previews. */
    static constexpr const char* listedExtensions = "wav;aif;aiff;flac;ogg;mp3;mid";
    static constexpr const char* previewExtensions = "wav;aif;aiff;flac;ogg;mp3";
    static constexpr int previewHeight = 86;

private:
    /** Stops the preview when a previewed file is dragged out of the tree. */
    struct DragWatcher final : juce::MouseListener
    {
        explicit DragWatcher (BrowserPanel& p) : panel (p) {}
        void mouseDrag (const juce::MouseEvent&) override;
        BrowserPanel& panel;
    };
    struct Ticker final : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { if (tick) tick(); }
    };

    engine::Engine& engine;
    int tab = 0;
    std::unique_ptr<juce::TextButton> tabButtons[4];
    juce::TextEditor search;
    juce::ComboBox rootChooser;
    std::unique_ptr<PluginList> pluginList;
    std::unique_ptr<HistoryList> historyList;

    juce::TimeSliceThread scanThread { "Browser" };
    std::unique_ptr<juce::WildcardFileFilter> filter;
    std::unique_ptr<juce::DirectoryContentsList> list;
    std::unique_ptr<juce::FileTreeComponent> tree;
    std::unique_ptr<DragWatcher> dragWatcher;

    juce::StringArray roots, openFolders, pendingFolders;
    juce::File shownRootFolder;
    int ticks = 0;
    Ticker folderTicker;

    // The preview.
    juce::ToggleButton previewToggle { "Preview" }, inTempoToggle { "In tempo" };
    Knob volumeKnob { "Preview volume", -60.0, 6.0, 0.0 };
    juce::AudioFormatManager formats;
    media::PeakCache peakCache { 8, "512" };
    juce::AudioThumbnail thumbnail { 512, formats, peakCache };
    juce::File shownFile;
    juce::AudioTransportSource transport;
    juce::AudioSourcePlayer player;
    juce::AudioDeviceManager& deviceManager;
    std::unique_ptr<juce::AudioFormatReaderSource> fileSource;
    std::unique_ptr<juce::MemoryAudioSource> stretchedSource;
    juce::String tempoText;
    /** Reads a previewed file ahead of the device's thread, which must not wait for the disk. */
    juce::TimeSliceThread previewReadAhead { "Preview read" };
    /** Reads and stretches a loop for "In tempo" away from the message thread. */
    juce::ThreadPool previewWorker { 1 };
    /** Counts the previews asked for (message thread): a stretch finished for an
        earlier one is dropped. */
    int previewRequest = 0;
    bool preparingPreview = false;
    class StretchJob;
    void startStretchedPreview (std::unique_ptr<juce::AudioFormatReader>, double loopTempo, double projectTempo);
    void takeStretchedPreview (int request, juce::AudioBuffer<float> stretched, double rate, juce::String tempoLine);

    void layoutTabs (juce::Rectangle<int> row);
    void loadRoots();
    void saveRoots();
    void rebuildRootMenu();
    void selectRoot (int index);
    void showFolder (const juce::File& folder);
    void applySearch();
    void followOpenFolders();
    void saveOpenFolders();
    void showInStrip (const juce::File&);
    juce::Rectangle<int> listArea() const;
    void paintPreviewStrip (juce::Graphics&);
    void timerCallback() override;
    void setUpPreviewControls();

    JUCE_DECLARE_WEAK_REFERENCEABLE (BrowserPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserPanel)
};

/** The plug-ins that can be dragged onto the Sequencer: instruments first
    (by name), then the effects as the effect menus order them. A row's drag
    says "tolva-plugin:" and the plug-in's identifier. */
class BrowserPanel::PluginList final : public juce::ListBox,
                                       private juce::ListBoxModel
{
public:
    explicit PluginList (engine::Engine&);
    void refresh (const juce::String& searchText);
    const juce::Array<juce::PluginDescription>& getRows() const noexcept { return rows; }

    int getNumRows() override                               { return rows.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

private:
    engine::Engine& engine;
    juce::Array<juce::PluginDescription> rows;
};

/** The project's undo history, oldest first; clicking a step goes back (or
    forward) to it. Follows the Session's history on a 250 ms timer. */
class BrowserPanel::HistoryList final : public juce::ListBox,
                                        private juce::ListBoxModel,
                                        private juce::Timer
{
public:
    explicit HistoryList (std::function<Session*()>& sessionSource);
    void refresh();
    void setFilter (const juce::String&);
    const juce::Array<int>& getRows() const noexcept        { return rows; }
    int getCurrentStep() const noexcept                     { return current; }
    /** What the empty list says. */
    static constexpr const char* emptyText = "Your edits show up here, oldest first. Click one to go back to it; "
                                             "the steps after it stay until you change something.";

    int getNumRows() override                               { return rows.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void timerCallback() override;

private:
    struct Entry
    {
        juce::String label;
        juce::int64 time = 0;
    };
    std::function<Session*()>& sessionSource;
    std::vector<Entry> entries;
    juce::Array<int> rows;
    juce::String filterText;
    int current = 0;
    Session* readFrom = nullptr;
    int readVersion = -1;
};
