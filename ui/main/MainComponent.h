#pragma once

// The workstation's main component: the content of the main window. It lays
// out the top bar, the Browser, Tracks and the Sequencer with two splitters,
// slides the docked Browser and Sequencer open and shut, floats a panel into a
// window of its own and docks it back, opens the tool windows and remembers
// where all of them were (in the settings store, and in a project's "UI"
// element). Everything bound to one Session is made by buildUI and removed by
// teardownUI, so that the program can swap the Session:
//
//     main.teardownUI();            // saves the window layout, drops the views
//     oldSession.reset();           // the owner deletes the Session it replaces
//     main.buildUI (*newSession);   // new views around the new Session
//     main.restoreInterfaceLater(); // next turn: the project's "UI" state or
//                                   // the remembered windows
//
// The Session is the program's: it outlives every buildUI/teardownUI pair and
// the component never deletes it. Message thread only.

#include "ui/kit/Anim.h"
#include "ui/kit/Panel.h"
#include "ui/settings/KeyBindings.h"
#include "ui/main/MainLayout.h"
#include "ui/main/TransportSteps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class BrowserPanel;
class MixerComponent;
class RoutingWindow;
class Session;
class ToolWindow;
class MediaExplorerWindow;
class AudioItemWindow;
class ChannelWindow;
class MidiControlWindow;
class FxChainWindow;
class TopBar;
class MetronomePreview;
class SettingsWindow;
struct SettingsHost;
namespace platform { class SideButtons; }

class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      private juce::ChangeListener
{
public:
    // Builds the interface around the Session; the remembered windows are
    // reopened one message-loop turn later. The size starts at 1440 x 900
    // until the window applies its saved bounds.
    explicit MainComponent (Session& session);
    ~MainComponent() override;

    // --- the Session's interface ---------------------------------------------
    // Makes the top bar, Tracks and the Sequencer for the Session (taking down
    // the views of a Session still bound first), wires the
    // splitters and float buttons, re-floats the panels that floated before the
    // last teardown, listens to the Session and installs the program-wide hooks.
    void buildUI (Session& session);
    // The reverse: saves the window layout (unless the component is being
    // deleted), clears the hooks, stops listening to the Session and its
    // transport, and deletes the per-project windows and the three views.
    void teardownUI();
    // One message-loop turn later: the Session's "UI" element when it is a
    // valid tree, else the remembered windows (after a change of project).
    void restoreInterfaceLater();

    // Null between teardownUI and buildUI.
    Session* getSession() const noexcept { return session; }

    // What the program is told about the interface's life (all may be empty):
    // the Session the views are bound to (null when they go), and that the
    // window title may have changed (after building and on every change
    // message of the Session).
    std::function<void (Session*)> onSessionBound;
    std::function<void()> onTitleNeedsUpdate;

    // Steps of buildUI and teardownUI as they run, for tests (empty in the program).
    static std::function<void (const juce::String& step)> stepRecorder;

    // How deferred steps are scheduled: after `ms` milliseconds on the message
    // thread (JUCE's one-shot timer unless a test stands in for the clock).
    static std::function<void (int ms, std::function<void()>)> schedule;

    // How a window's bounds become a settings text and back (the shell's
    // format once the program sets these; JUCE's window state until then).
    static std::function<juce::String (juce::DocumentWindow&)> windowBoundsText;
    static std::function<bool (juce::DocumentWindow&, const juce::String&)> applyWindowBounds;

    // --- panels ---------------------------------------------------------------
    Panel* getBrowser() const noexcept { return browser.get(); }
    BrowserPanel* getBrowserPanel() const noexcept;
    // Shows the file in the Browser (opening the Browser first when it is hidden).
    void revealInBrowser (const juce::File& file);
    // Stops every preview: the Browser's, then the media explorer's through
    // stopExplorerPlayback. Runs after Stop at rest and Panic.
    void stopEveryPreview();
    // The media explorer's own stop (MediaExplorer::stopPlayback of the
    // explorer window, when there is one); called from stopEveryPreview and
    // before the explorer window hides. Tests may put a probe in its place.
    std::function<void()> stopExplorerPlayback;
    // Puts files on Tracks at the playhead, on the lane of the selected item
    // (0 without one), through the project media import: what the media
    // explorer's "put on tracks" calls.
    void putFilesOnTracks (const juce::Array<juce::File>& files);
    Panel* getTracksPanel() const noexcept { return tracksPanel.get(); }
    /** The Tracks panel's part of the main timer's tick, in its order: live
        takes, following the playhead, settings, the playhead display. Nothing
        while no interface is built. Message thread. */
    void tickTracks();
    Panel* getSequencerPanel() const noexcept { return sequencerPanel.get(); }
    TopBar* getTopBar() const noexcept { return topBar.get(); }

    // Floats a docked panel, or docks a floated one.
    void toggleFloat (Panel& panel);
    void floatPanel (Panel& panel);
    void dockPanel (Panel& panel);
    bool isFloated (const Panel* panel) const;
    juce::DocumentWindow* getFloatWindow (const Panel* panel) const;

    // Show or hide the Browser / Sequencer wherever it is.
    void toggleBrowser();
    void toggleSequencer();
    bool isBrowserOpen() const;
    bool isSequencerOpen() const;

    int getBrowserWidth() const noexcept { return browserWidth; }
    int getSequencerHeight() const noexcept { return sequencerHeight; }
    // Writes both sizes into the settings store.
    void saveLayout();
    // The layout of the last resized().
    const MainLayout::Result& getLayout() const noexcept { return layout; }

    // --- the splitters ----------------------------------------------------------
    // A 7 px bar between two areas: the vertical one (between Browser and
    // Tracks) is dragged left and right, the other up and down. A drag reports
    // its distance from where it began; a callback not set is skipped.
    class Splitter final : public juce::Component,
                           public juce::SettableTooltipClient
    {
    public:
        explicit Splitter (bool vertical);

        const bool vertical;
        std::function<void()> onDragStart;
        std::function<void (int distance)> onDrag;
        std::function<void()> onDragEnd;
        std::function<void()> onDoubleClick;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void paint (juce::Graphics&) override;
    };

    Splitter& getBrowserSplitter() noexcept { return browserSplitter; }
    Splitter& getSequencerSplitter() noexcept { return sequencerSplitter; }

    // --- tool windows -----------------------------------------------------------
    void toggleMixer();
    void toggleVideo();
    void toggleMediaExplorer();
    void openPianoRoll (int channel);
    // Points the audio-item window at the item (made on first use) and shows it.
    void openAudioItem (int item);
    AudioItemWindow* getAudioItemWindow() const noexcept { return audioItemWindow.get(); }
    // Points the channel window at the channel (made on first use) and shows it.
    void openChannel (int channel);
    // Points the effects-chain window at the lane's Track (made on first use) and shows it.
    void openFxChain (int lane);
    FxChainWindow* getFxChainWindow() const noexcept { return fxChainWindow.get(); }
    ChannelWindow* getChannelWindow() const noexcept { return channelWindow.get(); }
    MidiControlWindow* getMidiControlWindow() const noexcept { return midiControlWindow.get(); }
    // Opens a channel's own window (the Sequencer's "Channel settings..."); empty: the channel window.
    std::function<void (int channel)> onOpenChannelWindow;
    // Shows the settings window (made on first use, at "window.settings"),
    // optionally on a page named as its sidebar names it.
    void showSettings();
    void showSettings (const juce::String& page);
    ToolWindow* getMixerWindow() const noexcept { return mixerWindow.get(); }
    // Where plug-in windows open: the mixer window's screen area while it shows, else empty.
    juce::Rectangle<int> mixerAnchor() const;
    ToolWindow* getVideoWindow() const noexcept { return videoWindow.get(); }
    MediaExplorerWindow* getMediaExplorerWindow() const noexcept { return mediaExplorerWindow.get(); }
    ToolWindow* getPianoRollWindow() const noexcept { return pianoRollWindow.get(); }
    SettingsWindow* getSettingsWindow() const noexcept { return settingsWindow.get(); }
    // The mixer in the Mixer window, or null before it is first opened.
    MixerComponent* getMixer() const;
    // Shows the routing window of a lane (made on first use, at "window.routing").
    void openRouting (int lane);
    RoutingWindow* getRoutingWindow() const noexcept { return routingWindow.get(); }
    // A lane selected in the Tracks panel: a showing mixer scrolls to its insert.
    void followLaneInMixer (int lane);

    // --- saved interface state ----------------------------------------------------
    // Applies the saved bounds "window.<name>" to a new window (a damaged text
    // leaves the window where it was made).
    void placeWindow (juce::DocumentWindow& window, const juce::String& name);
    // Shrinks and moves a window so that it lies, frame and title bar
    // included, inside its display's work area (placeWindow ends with it).
    void fitInsideWorkArea (juce::DocumentWindow& window);
    // Writes every window's bounds and open state to the settings store and saves it.
    void rememberWindows();
    // Re-floats panels and reopens windows from the settings store (never closes one).
    void reopenWindows();
    // The project's interface state (over a copy of the one the project
    // brought, so that what no view here shows is kept), and bringing the
    // interface to one. Until restoreInterfaceLater has brought the interface
    // to the project's state, that state is what is captured: a project saved
    // at once after it opened keeps the windows it came with.
    juce::ValueTree captureUiState();
    void applyUiState (const juce::ValueTree& ui);

    // --- actions ---------------------------------------------------------------
    // Registers every row of the action table (ActionTable.h) into the key
    // bindings with what it runs, then applies the user's bindings. Called once
    // by the constructor.
    void registerActions();

    // What the File actions ask of the program's project life (set by the
    // program; an empty one does nothing).
    struct ProjectCommands
    {
        std::function<void()> showWelcome, openProject, quit, showAbout;
        std::function<void (bool saveAs)> save;
        std::function<void (const juce::File&)> newFromTemplate;
        // Opens a project file (asking to save the current one first).
        std::function<void (const juce::File&)> openProjectFile;
        // The windows of these come later; a menu entry without one is shown disabled.
        std::function<void()> saveAsTemplate, showRender, importTimeline, importReaper, importMidiFile,
                              showMissingFiles, showPluginScanner, importAudio;
        // Starts a scan of the new plug-in files; returns how many.
        std::function<int()> scanNewPlugins;
    };
    ProjectCommands projectCommands;

    // Record: starts or stops recording, or says why nothing can be recorded.
    void record();
    // Why Record would start nothing (the message it shows), empty when it can record.
    static juce::String whyNothingToRecord (const Session&);
    // Plays the metronome's current click once; the preview's player is
    // detached from the device manager before this component goes.
    void previewMetronome();
    MetronomePreview* getMetronomePreview() const noexcept { return metronomePreview.get(); }
    // Per tick: the notes and controller moves played, and the takes adopted a
    // few ticks after recording ends.
    void tickRecording();
    // One tap of the tap tempo at `nowMs` (a monotonic clock); the tempo it
    // sets from the fourth tap on, else none.
    std::optional<double> tapTempoNow (double nowMs);
    // Asks "Delete channel" for the selected channel and deletes it on "Delete".
    void askToDeleteSelectedChannel();
    // The user's templates folder ("folder.templates", by default "Templates"
    // in the projects folder), and opening it (made first if missing).
    static juce::File templatesFolder();
    void openTemplatesFolder();
    // Opens the user guide's web address (setting "help.userGuide").
    void openUserGuide();

    // The interface's part of the main timer's tick (30 Hz): the top bar's refresh, then Tracks'.
    void interfaceTick();

    // --- keys ----------------------------------------------------------------
    KeyBindings& getKeyBindings() noexcept { return keyBindings; }
    // The tool keys go to the showing piano roll as if it were the active
    // window (a test's X server has no window manager to make it one).
    bool treatPianoRollAsActive = false;
    // The rows of the action table that run nothing yet (their windows are still to come).
    const juce::StringArray& getRowsWithoutAction() const noexcept { return rowsWithoutAction; }
    // The listener other windows add so that keys typed in them run the main
    // window's actions; made on first use.
    juce::KeyListener& getKeyForwarder();
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void parentHierarchyChanged() override;
    // A mouse side button (0 back, 1 forward) pressed or released while one of
    // the program's windows has the focus: a key for the page waiting for one,
    // else the action bound to it (with the modifiers held now).
    void handleSideButton (int button, bool down);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The "Link to controller" alert of the parameter menu's link item: it
    // waits for the controller to move and ends by itself once a link is made
    // (Cancel or Escape ends the learning). Null while it is not open.
    void learnController (const juce::String& target, const juce::String& name);
    juce::AlertWindow* getLearnAlert() const noexcept { return learnAlert.get(); }
    juce::ToggleButton* getLearnOmniToggle() const noexcept { return learnOmniToggle.get(); }
    // The text the alert shows now.
    const juce::String& getLearnText() const noexcept { return learnShown; }

    // The notice shown when Tracks floats and nothing is docked beside it.
    static constexpr const char* tracksFloatedNotice = "Tracks is in its own window. Close that window to dock it back.";

private:
    class FloatWindow;
    class Forwarder;

    Session* session = nullptr;
    KeyBindings keyBindings;
    juce::StringArray rowsWithoutAction;
    TransportSteps::TapTempo tapTempo;
    std::unique_ptr<juce::KeyListener> keyForwarder;
    juce::Component::SafePointer<juce::Component> windowWithForwarder;   // the main window, forwarding to the bindings

    std::unique_ptr<TopBar> topBar;
    std::unique_ptr<MetronomePreview> metronomePreview;
    int ticksSinceRecording = -1;           // -1: no recording waits to be adopted
    std::unique_ptr<Panel> browser;
    std::unique_ptr<Panel> tracksPanel;

    std::unique_ptr<ToolWindow> videoWindow;
    std::unique_ptr<MediaExplorerWindow> mediaExplorerWindow;

    bool browserOpen = true, sequencerOpen = true;
    Anim::Smoothed browserGlide { 1.0f, 1.0f }, sequencerGlide { 1.0f, 1.0f };
    bool panelsAnimating = false;

    Splitter browserSplitter { true };
    Splitter sequencerSplitter { false };
    int browserWidth = MainLayout::defaultBrowserWidth;
    int sequencerHeight = MainLayout::defaultSequencerHeight;
    int dragStartSize = 0;

    std::unique_ptr<Panel> sequencerPanel;
    std::unique_ptr<ToolWindow> pianoRollWindow, mixerWindow;
    std::unique_ptr<SettingsHost> settingsHost;
    std::unique_ptr<SettingsWindow> settingsWindow;
    std::unique_ptr<platform::SideButtons> sideButtons;
    std::unique_ptr<AudioItemWindow> audioItemWindow;
    std::unique_ptr<ChannelWindow> channelWindow;
    std::unique_ptr<MidiControlWindow> midiControlWindow;
    std::unique_ptr<FxChainWindow> fxChainWindow;
    std::unique_ptr<RoutingWindow> routingWindow;
    int pianoRollTool = 1;
    bool restorePending = false;   // restoreInterfaceLater has not run yet

    std::map<Panel*, std::unique_ptr<FloatWindow>> floatWindows;
    bool refloatTracks = false, refloatSequencer = false;
    bool destroying = false;

    std::unique_ptr<juce::AlertWindow> learnAlert;
    std::unique_ptr<juce::ToggleButton> learnOmniToggle;
    juce::String learnMessage, learnShown;
    int learnGeneration = 0;
    struct PollTimer final : juce::Timer
    {
        std::function<void()> callback;
        void timerCallback() override { if (callback) callback(); }
    } learnPoll;

    MainLayout::Result layout;

    static void note (const juce::String& step);
    void setupSplitters();
    std::unique_ptr<Panel> makeSequencerPanel (Session&);
    void installHooks();
    void clearHooks();
    float openFraction (Anim::Smoothed& glide, bool open);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    ToolWindow& makeToolWindow (std::unique_ptr<ToolWindow>& slot, const juce::String& title, const juce::String& name,
                                int width, int height);
    void showWindow (juce::DocumentWindow& window, bool animate);
    int numChannels() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
