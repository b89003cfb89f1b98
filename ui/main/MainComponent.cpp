/*
 * Binds one Session at a time to the main window. buildUI() makes the views for it and calls
 * installHooks(); teardownUI() undoes both before another Session is bound, while the Browser, the
 * settings window and the media explorer live on. Sizes, glide fractions and float states meet in
 * resized(), which hands them to MainLayout::compute() and places the panels by its answer. A
 * panel is either a child of this component or the content of a window in floatWindows, and that
 * map decides which. Work posted for a later turn reaches this component through weak references,
 * since it may be gone by then.
 */
#include "ui/main/MainComponent.h"
#include "ui/main/MetronomePreview.h"

#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionRecordingMidi.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSyncSettings.h"
#include "session/ops/SessionSystemSound.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "ui/editors/ChannelWindow.h"
#include "ui/editors/InstrumentBar.h"
#include "ui/editors/MidiControlWindow.h"
#include "ui/editors/PianoRoll.h"
#include "ui/kit/ParamSlider.h"
#include "ui/kit/Theme.h"
#include "ui/kit/WindowKeeper.h"
#include "ui/kit/XEventFlow.h"
#include "ui/main/SavedState.h"
#include "ui/main/StandIns.h"
#include "ui/main/TopBar.h"
#include "ui/main/WindowPlacement.h"
#include "ui/main/Backups.h"
#include "ui/main/ImportCommands.h"
#include "ui/panels/BrowserPanel.h"
#include "session/import/MediaImport.h"
#include "engine/model/Edit.h"
#include "ui/settings/SettingsWindow.h"
#include "platform/DesktopOpener.h"
#include "platform/ShellSupport.h"
#include "platform/SideButtons.h"
#include "ui/editors/AudioItemWindow.h"
#include "ui/timeline/SequencerPanel.h"
#include "ui/mixer/MixerComponent.h"
#include "ui/mixer/RoutingComponent.h"
#include "ui/panels/video/VideoPanel.h"
#include "ui/plugins/FxChain.h"
#include "ui/plugins/PluginAutomation.h"
#include "ui/plugins/PluginWindows.h"
#include "ui/timeline/TracksPanel.h"
#include "ui/panels/explorer/MediaExplorer.h"
#include "session/import/MediaImport.h"

// Empty until someone sets it. note() then hands it the name of each finished step, such as "views
// made", so it can tell how far a build or teardown got.
std::function<void (const juce::String&)> MainComponent::stepRecorder;

std::function<void (int, std::function<void()>)> MainComponent::schedule = [] (int ms, std::function<void()> fn)
{
    // A delay of 0 or less becomes 1 ms, so fn runs from a timer on a later turn and not inside
    // the call to schedule.
    juce::Timer::callAfterDelay (juce::jmax (1, ms), std::move (fn));
};

// The window places saved in this code go through this function, so a replacement changes what the
// "window." settings hold. applyWindowBounds below reads such text back; replace the two together.
std::function<juce::String (juce::DocumentWindow&)> MainComponent::windowBoundsText = [] (juce::DocumentWindow& w)
{
    return WindowKeeper::stateText (w);
};

std::function<bool (juce::DocumentWindow&, const juce::String&)> MainComponent::applyWindowBounds =
    [] (juce::DocumentWindow& w, const juce::String& text)
{
    return WindowKeeper::restore (w, text);
};

void MainComponent::note (const juce::String& step)
{
    if (stepRecorder != nullptr)
        stepRecorder (step);
}

//==============================================================================
// A panel in a window of its own. The panel stays the main component's; the
// window only shows it. Keys typed in it run the main window's actions.
class MainComponent::FloatWindow final : public juce::DocumentWindow,
                                         public juce::DragAndDropContainer
{
public:
    FloatWindow (MainComponent& o, Panel& p)
        : juce::DocumentWindow (p.title, Theme::bg, juce::DocumentWindow::allButtons, true),
          owner (o), panel (p)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);
        setResizeLimits (240, 160, 8000, 6000);
        // The panel is shown, not owned, so closing the window does not delete it. The true fits
        // the window to the panel's present size, which is why floatPanel() corrects a tiny panel
        // before it makes the window.
        setContentNonOwned (&panel, true);
    }

    // Lets go of the panel before the base class is taken down. The panel is then free to be added
    // to the main component again.
    ~FloatWindow() override { clearContentComponent(); }

    bool keyPressed (const juce::KeyPress& key) override { return owner.keyPressed (key); }

    // Docks on the next turn: the window deletes itself by docking.
    void closeButtonPressed() override
    {
        // Both are held weakly because either can be deleted before the posted call runs, for
        // instance the panel when its project is closed. If the panel was docked in the meantime,
        // dockPanel() finds no window for it and returns.
        juce::WeakReference<MainComponent> main (&owner);
        juce::Component::SafePointer<Panel> p (&panel);
        juce::MessageManager::callAsync ([main, p]
        {
            if (auto* m = main.get())
                if (auto* thePanel = p.getComponent())
                    m->dockPanel (*thePanel);
        });
    }

    MainComponent& owner;
    Panel& panel;
};

// Passes keys typed in other windows to the main window's actions.
class MainComponent::Forwarder final : public juce::KeyListener
{
public:
    explicit Forwarder (KeyBindings& k) : keys (k) {}

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return keys.keyPressed (key); }
    // Returns false so that the other listeners still see the key change; it is used here only to
    // end actions whose keys are no longer held.
    bool keyStateChanged (bool, juce::Component*) override
    {
        keys.releaseKeysNotDown();
        return false;
    }

private:
    // Refers to the main component's bindings, so this listener has to be removed from a window
    // that outlives the main component.
    KeyBindings& keys;
};

//==============================================================================
MainComponent::Splitter::Splitter (bool isVertical) : vertical (isVertical)
{
    // "Vertical" describes the bar, not the movement: an upright bar is dragged sideways, so it
    // gets the left-right cursor and reports x distances.
    setMouseCursor (vertical ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
    setRepaintsOnMouseActivity (false);
}

void MainComponent::Splitter::mouseDown (const juce::MouseEvent&)
{
    if (onDragStart != nullptr)
        onDragStart();
}

void MainComponent::Splitter::mouseDrag (const juce::MouseEvent& e)
{
    // Reports the whole distance since the press, not the step since the last event. The handlers
    // therefore start from the size kept at onDragStart: reports of 40 and then 50 mean 50 pixels
    // in all, not 90.
    if (onDrag != nullptr)
        onDrag (vertical ? e.getDistanceFromDragStartX() : e.getDistanceFromDragStartY());
}

void MainComponent::Splitter::mouseUp (const juce::MouseEvent&)
{
    if (onDragEnd != nullptr)
        onDragEnd();
    // A drag can end with the pointer away from the bar, and the accent line has to disappear
    // then.
    repaint();
}

void MainComponent::Splitter::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick != nullptr)
        onDoubleClick();
}

void MainComponent::Splitter::paint (juce::Graphics& g)
{
    if (! isMouseOverOrDragging())
        return;

    g.setColour (Theme::accent.withAlpha (0.6f));
    if (vertical)
        g.fillRect ((float) (getWidth() - 2) / 2.0f, 0.0f, 2.0f, (float) getHeight());
    else
        g.fillRect (0.0f, (float) (getHeight() - 2) / 2.0f, (float) getWidth(), 2.0f);
}

//==============================================================================
MainComponent::MainComponent (Session& s)
{
    // Promises JUCE that the whole area gets painted, so nothing behind is drawn. paint() keeps
    // the promise by filling the background before anything else.
    setOpaque (true);
    // A click that reached the program while one of its calls waited for the
    // X server is handled at once rather than at the next event.
    XEventFlow::start();

    stopExplorerPlayback = [this]
    {
        if (mediaExplorerWindow != nullptr)
            mediaExplorerWindow->getExplorer().stopPlayback();
    };

    // The Browser outlives every Session: it reads the current one when it needs it.
    auto browserPanel = std::make_unique<BrowserPanel> (s.engine);
    browserPanel->onOpenProject = [this] (const juce::File& f)
    {
        if (projectCommands.openProjectFile != nullptr)
            projectCommands.openProjectFile (f);
    };
    // Between two Sessions the pointer is null: the Browser then gets a tempo of 120, and
    // getSession hands it nullptr.
    browserPanel->getTempo = [this] { return session != nullptr ? session->getTempo().getBpm() : 120.0; };
    browserPanel->getSession = [this] { return session; };
    browser = std::move (browserPanel);
    browser->setFloatable ([this] { toggleFloat (*browser); });
    addAndMakeVisible (*browser);

    buildUI (s);
    registerActions();

    juce::WeakReference<MainComponent> self (this);
    // The system's side-button hook first (it counts the buttons from 1). Under
    // X11 it is never in place, since JUCE drops buttons 8 and 9, so they are
    // read from X itself.
    const auto hooked = platform::ShellSupport::setMessageHook ([self] (int button, bool down, bool, bool, bool)
    {
        auto* m = self.get();
        // Takes 1 off the hook's count, so its button 4 arrives in handleSideButton() as 3. The
        // numbers from SideButtons below are passed on unchanged.
        if (m != nullptr)
            m->handleSideButton (button - 1, down);
        return m != nullptr;
    });
    if (! hooked)
        sideButtons = platform::SideButtons::start ([self] (int button, bool down)
        {
            if (auto* m = self.get())
                m->handleSideButton (button, down);
        });
    // Posted so that the windows open after the constructor has returned and whoever made this
    // component has had the chance to put it in its window.
    juce::MessageManager::callAsync ([self]
    {
        if (auto* m = self.get())
            m->reopenWindows();
    });

    setWantsKeyboardFocus (true);
    // Gives the first layout with a real size. The resized() at the end of buildUI() ran while
    // this component was still 0 by 0.
    setSize (1440, 900);
}

MainComponent::~MainComponent()
{
    // Removed first, so that no side button arrives during the teardown. The window's key listener
    // goes next, because the window may outlive the forwarder, which is deleted with this
    // component.
    platform::ShellSupport::setMessageHook ({});
    if (auto* window = windowWithForwarder.getComponent())
        window->removeKeyListener (&getKeyForwarder());
    // The audio thread must not reach the preview's player once it goes.
    metronomePreview.reset();
    // Has to run while the panels and their windows exist. Setting destroying afterwards keeps
    // teardownUI() from storing a second time, when floatWindows is already empty and Tracks and
    // the Sequencer would be saved as docked.
    rememberWindows();
    note ("windows remembered");
    destroying = true;

    // The windows let go of the panels and are deleted before the panels themselves, because
    // floatWindows is keyed by panel pointers and each window holds a reference to its panel.
    for (auto& [panel, window] : floatWindows)
        window->clearContentComponent();
    floatWindows.clear();
    browser.reset();
    note ("browser deleted");

    teardownUI();
    settingsWindow.reset();
    mediaExplorerWindow.reset();
}

//==============================================================================
void MainComponent::buildUI (Session& s)
{
    // Views of a Session still bound go first (and stop listening to it).
    if (session != nullptr || topBar != nullptr)
        teardownUI();

    // Set before the views are made, so the callbacks that read session find the new one from the
    // start. An older Session has been released by teardownUI() above.
    session = &s;

    s.getMidiRecording().rebuildLiveMidiInputs();
    // The synchronisation and velocity settings act on the MIDI devices, so
    // they are applied for every project the window shows.
    s.getSyncSettings().applySyncSettings();
    SessionSyncSettings::applyMidiVelocitySettings();
    s.getSystemSound().onMessage = [] (const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Record", text);
    };
    topBar = std::make_unique<TopBar> (s, *this);
    tracksPanel = std::make_unique<TracksPanel> (s);
    sequencerPanel = makeSequencerPanel (s);
    // tracksPanel is held by its base type, so the cast is needed to reach the callbacks that only
    // TracksPanel has. The same cast is used wherever they are set.
    if (auto* tracks = dynamic_cast<TracksPanel*> (tracksPanel.get()))
        tracks->onOpenAudioItem = [this] (int item) { openAudioItem (item); };
    note ("views made");

    addAndMakeVisible (*topBar);
    addAndMakeVisible (*tracksPanel);
    addAndMakeVisible (*sequencerPanel);
    setupSplitters();
    note ("splitters set up");

    // Looks the panel up at the time of the click instead of capturing it, because each new
    // Session brings a new panel object.
    tracksPanel->setFloatable ([this] { if (tracksPanel != nullptr) toggleFloat (*tracksPanel); });
    if (auto* tracks = dynamic_cast<TracksPanel*> (tracksPanel.get()))
    {
        tracks->onOpenRouting = [this] (int lane) { openRouting (lane); };
        tracks->onOpenFxChain = [this] (int lane) { openFxChain (lane); };
        tracks->onLaneSelected = [this] (int lane) { followLaneInMixer (lane); };
    }
    sequencerPanel->setFloatable ([this] { if (sequencerPanel != nullptr) toggleFloat (*sequencerPanel); });
    note ("float buttons set");

    // The new panels float again where the old ones floated (their windows are
    // made anew at the remembered bounds).
    juce::WeakReference<MainComponent> self (this);
    // teardownUI() set these flags. Floating waits a turn so that the layout at the end of this
    // method has given the panel a size and a place to start from. Something else may have floated
    // it by then, hence the second check.
    if (refloatTracks)
        juce::MessageManager::callAsync ([self]
        {
            if (auto* m = self.get())
                if (m->tracksPanel != nullptr && ! m->isFloated (m->tracksPanel.get()))
                    m->floatPanel (*m->tracksPanel);
        });
    if (refloatSequencer)
        juce::MessageManager::callAsync ([self]
        {
            if (auto* m = self.get())
                if (m->sequencerPanel != nullptr && ! m->isFloated (m->sequencerPanel.get()))
                    m->floatPanel (*m->sequencerPanel);
        });
    note ("refloats posted");

    session->addChangeListener (this);
    note ("listening to the session");

    if (onSessionBound != nullptr)
        onSessionBound (session);
    note ("session bound");

    installHooks();
    note ("hooks installed");

    if (onTitleNeedsUpdate != nullptr)
        onTitleNeedsUpdate();
    // Called by hand because JUCE calls it only when the component's size changes, and new views
    // in a window of the same size would stay without bounds.
    resized();
    note ("laid out");
}

void MainComponent::tickTracks()
{
    // The cast gives null when there is no panel, so ticks that arrive between two Sessions do
    // nothing here.
    if (auto* tracks = dynamic_cast<TracksPanel*> (tracksPanel.get()))
    {
        tracks->updateRecording();
        tracks->followPlayhead();
        tracks->refreshSettings();
        tracks->updatePlayheadDisplay();
    }
}

// Undoes buildUI() in a fixed order: store the windows, cut the hooks, release the Session, delete
// the project's windows, then the views. It copes with nothing being bound. The Session belongs to
// someone else, who must keep it alive until this returns.
void MainComponent::teardownUI()
{
    if (! destroying)
    {
        rememberWindows();
        note ("windows remembered");
    }

    // Needs session to be set still: it cancels a running controller learn and removes onStopAll
    // from the Session's transport. It also comes before stop() below, so that stopping here
    // cannot call back into this component.
    clearHooks();
    if (onSessionBound != nullptr)
        onSessionBound (nullptr);
    note ("hooks cleared");

    if (session != nullptr)
    {
        // Stops listening before the transport is stopped, so that a change announced by stop() no
        // longer reaches the top bar or the title.
        session->removeChangeListener (this);
        session->getTransport().stop();
        session = nullptr;
    }
    note ("session released");

    // Tracks and the Sequencer come back floated with the next views; the
    // Browser keeps its window throughout.
    refloatTracks = isFloated (tracksPanel.get());
    // Both flags are read before the loop below drops the windows; afterwards isFloated() would
    // answer false and the next views would come back docked.
    refloatSequencer = isFloated (sequencerPanel.get());
    for (auto* p : { tracksPanel.get(), sequencerPanel.get() })
    {
        auto found = floatWindows.find (p);
        if (found != floatWindows.end())
        {
            found->second->clearContentComponent();
            floatWindows.erase (found);
        }
    }
    note ("float windows dropped");

    // rememberWindows() does not store the places of the audio item, channel, MIDI control and
    // effect chain windows, so they are saved here just before each window goes. The mixer, piano
    // roll and video windows rely on rememberWindows() alone.
    if (audioItemWindow != nullptr)
        settings::set ("window.audioitem", windowBoundsText (*audioItemWindow));
    audioItemWindow.reset();
    if (channelWindow != nullptr)
        settings::set ("window.channel", windowBoundsText (*channelWindow));
    channelWindow.reset();
    if (midiControlWindow != nullptr)
        settings::set ("window.midicontrol", windowBoundsText (*midiControlWindow));
    midiControlWindow.reset();
    if (fxChainWindow != nullptr)
        settings::set ("window.fxchain", windowBoundsText (*fxChainWindow));
    fxChainWindow.reset();
    if (routingWindow != nullptr)
        settings::set ("window.routing", windowBoundsText (*routingWindow));
    routingWindow.reset();
    mixerWindow.reset();
    pianoRollWindow.reset();
    pianoRollTool = 1;
    videoWindow.reset();
    note ("project windows deleted");

    // The views go last, after the windows that were opened from them and after the Session
    // stopped calling this component.
    topBar.reset();
    tracksPanel.reset();
    sequencerPanel.reset();
    note ("views deleted");
}

// Waits a turn, then takes the window layout kept in the project if it is a valid "UI" tree, and
// otherwise falls back on reopenWindows(). restorePending stays true in between.
void MainComponent::restoreInterfaceLater()
{
    restorePending = true;
    juce::WeakReference<MainComponent> self (this);
    juce::MessageManager::callAsync ([self]
    {
        auto* m = self.get();
        if (m == nullptr)
            return;
        // Cleared before the check for a Session, so that the flag does not stay set when the
        // project was closed in the meantime.
        m->restorePending = false;
        if (m->session == nullptr)
            return;
        const auto ui = m->session->getWindowLayout().panels;
        if (ui.isValid() && ui.hasType ("UI"))
            m->applyUiState (ui);
        else
            m->reopenWindows();
    });
}

void MainComponent::installHooks()
{
    // Each hook reads the current Session when it runs: one installed for an
    // older Session never reaches a deleted one.
    juce::WeakReference<MainComponent> self (this);
    // Most of these hooks are static and outlive the views, so a hook added here also needs a line
    // in clearHooks(). Being static, they serve one main component at a time.
    PluginAutomation::attachSession (session);
    PluginAutomation::channelBarFactory = [] (engine::Plugin& p) { return InstrumentBar::create (p); };
    PluginAutomation::channelSettingsFactory = [] (engine::Plugin& p) -> std::unique_ptr<juce::Component> { return ChannelComponent::create (p); };
    // Plug-in windows run the workstation's keys and open over the mixer while it shows.
    PluginAutomation::keyListener = &getKeyForwarder();
    PluginAutomation::windowAnchorHook = [self] (engine::Plugin&) -> juce::Rectangle<int>
    {
        auto* m = self.get();
        return m != nullptr ? m->mixerAnchor() : juce::Rectangle<int>();
    };

    // Gives a slider the value of the controller link on its target. No value means that there is
    // no link, or no Session to ask.
    ParamSlider::valueHook = [self] (const juce::String& target) -> std::optional<float>
    {
        auto* m = self.get();
        if (m == nullptr || m->session == nullptr)
            return std::nullopt;
        if (auto v = m->session->getAutomation().findControllerLink (target))
            return (float) *v;
        return std::nullopt;
    };

    ParameterMenu::createAutomationHook = [self] (const juce::String& target, const juce::String& name)
    {
        auto* m = self.get();
        if (m == nullptr || m->session == nullptr)
            return;
        // An audio item's effect parameters are automated by envelopes on the
        // item, which cannot be drawn yet.
        const auto isItem = target.startsWith ("item:");
        // The order matters: for an "item:" target the right side is not evaluated, so no clip is
        // attempted. For other targets a negative result means that no clip was made, and the
        // message says which of the two cases it was.
        if (isItem || m->session->getAutomationClips().addAutomationClip (target, name) < 0)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Automation",
                                                    isItem ? "This parameter can't be automated."
                                                           : "This control can't be automated yet.");
    };

    ParameterMenu::linkControllerHook = [self] (const juce::String& target, const juce::String& name)
    {
        if (auto* m = self.get())
            m->learnController (target, name);
    };

    ParameterMenu::linkTextHook = [self] (const juce::String& target) -> juce::String
    {
        auto* m = self.get();
        return m != nullptr && m->session != nullptr ? m->session->getMidiLearn().getControllerLinkText (target) : juce::String();
    };

    ParameterMenu::removeLinkHook = [self] (const juce::String& target)
    {
        if (auto* m = self.get(); m != nullptr && m->session != nullptr)
            m->session->getMidiLearn().removeControllerLink (target);
    };

    // Stop at rest and Panic silence the previews too.
    if (session != nullptr)
        session->getTransport().onStopAll = [self] { if (auto* m = self.get()) m->stopEveryPreview(); };
    // Media brought in behind the scenes shows its progress in a window of its own.
    MediaImport::showProgress = [] (std::shared_ptr<MediaImport::Progress> p) { ImportCommands::ImportProgressWindow::show (std::move (p)); };
    if (auto* tracks = dynamic_cast<TracksPanel*> (tracksPanel.get()))
    {
        // Dragging an item silences the Browser's preview.
        tracks->onItemDragStart = [self]
        {
            if (auto* m = self.get(); m != nullptr && m->getBrowserPanel() != nullptr)
            {
                m->getBrowserPanel()->stopPreview();
                m->getBrowserPanel()->repaint();
            }
        };
        tracks->getMouse().onOpenProject = [self] (const juce::File& f)
        {
            if (auto* m = self.get(); m != nullptr && m->projectCommands.openProjectFile != nullptr)
                m->projectCommands.openProjectFile (f);
        };
    }
}

// Starts learning in the Session, opens a modal alert and lets learnPoll check 30 times a second
// for a link. The alert ends with 0 for Cancel or Escape and with 1 once a link is made, and both
// ways pass through the one modal callback. Without a Session, or if the target is refused, no
// alert opens.
void MainComponent::learnController (const juce::String& target, const juce::String& name)
{
    if (session == nullptr || ! session->getMidiLearn().startControllerLearn (target))
        return;

    auto* owner = juce::TopLevelWindow::getActiveTopLevelWindow();
    // The window that was active before the alert, for example a plug-in's, or this component if
    // there was none. The alert is placed by it and it is brought to the front again afterwards;
    // it may close in between, hence the SafePointer.
    juce::Component::SafePointer<juce::Component> ownerWindow (owner != nullptr ? static_cast<juce::Component*> (owner) : this);

    learnOmniToggle.reset();
    learnMessage = "Move a knob, fader or wheel on your MIDI controller to link it to\n" + name + ".";
    learnShown = learnMessage;
    learnAlert = std::make_unique<juce::AlertWindow> ("Link to controller", learnMessage,
                                                      juce::MessageBoxIconType::NoIcon, ownerWindow.getComponent());

    // The toggle is offered only if the target has an omni counterpart. For other targets
    // learnOmniToggle stays null, which the click handler checks for.
    if (session->getTargets().toOmniTarget (target).isNotEmpty())
    {
        learnOmniToggle = std::make_unique<juce::ToggleButton> ("Omni: every MIDI control (moves the selected one)");
        // An alert draws a custom component's name above it, which would show the label twice.
        // Clearing the name leaves the button's own text as it is.
        learnOmniToggle->setName ({});
        learnOmniToggle->setTooltip ("On: the same knob or fader on your controller plays e.g. Dynamics of Bass, and of Cello when you select Cello.");
        learnOmniToggle->setSize (400, 26);
        learnOmniToggle->setToggleState (settings::getBool ("controller.omni", true), juce::dontSendNotification);
        // The state above was set without a notification, so onClick did not run and the Session
        // has to be told the starting choice here.
        session->getMidiLearn().setControllerLearnOmni (learnOmniToggle->getToggleState());
        juce::WeakReference<MainComponent> self (this);
        learnOmniToggle->onClick = [self]
        {
            auto* m = self.get();
            if (m == nullptr || m->learnOmniToggle == nullptr)
                return;
            const auto on = m->learnOmniToggle->getToggleState();
            settings::set ("controller.omni", on);
            if (m->session != nullptr)
                m->session->getMidiLearn().setControllerLearnOmni (on);
        };
        // The alert does not take ownership of a custom component, so learnOmniToggle has to last
        // as long as the alert. It is deleted after the alert for that reason.
        learnAlert->addCustomComponent (learnOmniToggle.get());
    }

    learnAlert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<MainComponent> self (this);
    // Which alert a late callback belongs to (a new alert may sit at the old one's address).
    const auto alert = ++learnGeneration;
    // The closing false keeps JUCE from deleting the alert when it is dismissed, since learnAlert
    // owns it.
    learnAlert->enterModalState (true, juce::ModalCallbackFunction::create ([self, ownerWindow, alert] (int result)
    {
        auto* m = self.get();
        // If a callback made for alert 3 runs when learnGeneration is already 4, going on would
        // stop the poll and cancel the learning that belong to the newer alert.
        if (m == nullptr || m->learnAlert == nullptr || m->learnGeneration != alert)
            return; // taken down with the views, or replaced by a newer one
        m->learnPoll.stopTimer();
        if (result == 0 && m->session != nullptr)
            m->session->getMidiLearn().cancelControllerLearn();

        // The alert is deleted a turn later, never inside its own callback.
        juce::MessageManager::callAsync ([self, ownerWindow, alert]
        {
            // Checked again because a new learn can begin before this posted call runs; the
            // pointers then hold the new alert and have to be left alone. The earlier window is
            // still brought forward if it is on screen.
            if (auto* main = self.get(); main != nullptr && main->learnGeneration == alert)
            {
                main->learnAlert.reset();
                main->learnOmniToggle.reset();
            }
            if (auto* w = ownerWindow.getComponent(); w != nullptr && w->isShowing())
                w->toFront (true);
        });
    }), false);

    // While it is open: what the controller sends so far, and the end once a
    // link has been made.
    learnPoll.callback = [self]
    {
        auto* m = self.get();
        if (m == nullptr || m->learnAlert == nullptr || m->session == nullptr)
            return;
        auto& learn = m->session->getMidiLearn();
        const auto heard = learn.getControllerLearnText();
        const auto text = heard.isEmpty() ? m->learnMessage : m->learnMessage + "\n\n" + heard;
        // The poll runs 30 times a second but the text seldom changes, so the alert is updated
        // only when it differs from what is shown.
        if (text != m->learnShown)
        {
            m->learnShown = text;
            m->learnAlert->setMessage (text);
        }
        // Only ends the modal state. Stopping the poll and deleting the alert are left to the
        // modal callback, where 1 means that the link is made and there is nothing to cancel.
        if (learn.completeControllerLearn())
            m->learnAlert->exitModalState (1);
    };
    learnPoll.startTimerHz (30);
}

void MainComponent::clearHooks()
{
    // The poll stops before the alert it writes to is deleted. A modal callback that comes later
    // finds learnAlert null and returns.
    learnPoll.stopTimer();
    if (session != nullptr && learnAlert != nullptr)
        session->getMidiLearn().cancelControllerLearn();
    learnAlert.reset();
    learnOmniToggle.reset();

    PluginAutomation::attachSession (nullptr);
    PluginAutomation::channelBarFactory = nullptr;
    PluginAutomation::channelSettingsFactory = nullptr;
    PluginAutomation::keyListener = nullptr;
    PluginAutomation::windowAnchorHook = nullptr;
    ParamSlider::valueHook = nullptr;
    ParameterMenu::createAutomationHook = nullptr;
    ParameterMenu::linkControllerHook = nullptr;
    ParameterMenu::linkTextHook = nullptr;
    ParameterMenu::removeLinkHook = nullptr;
    MediaImport::showProgress = nullptr;
    if (session != nullptr)
        session->getTransport().onStopAll = nullptr;
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The message does not say what changed, so the top bar reads the Session afresh and the title
    // is refreshed each time.
    if (topBar != nullptr)
        topBar->syncFromSession();
    if (onTitleNeedsUpdate != nullptr)
        onTitleNeedsUpdate();
}

//==============================================================================
void MainComponent::setupSplitters()
{
    // Runs again for every new set of views, so the sizes are read back from the keys that
    // saveLayout() writes. The splitters themselves are kept, and only their callbacks are set
    // anew.
    browserWidth = SavedState::readInt ("layout.browserWidth", MainLayout::defaultBrowserWidth);
    sequencerHeight = SavedState::readInt ("layout.sequencerHeight", MainLayout::defaultSequencerHeight);

    // dragStartSize is shared by both splitters, and each one sets it at the start of its own
    // drag. The size is saved when the drag ends, not at each movement.
    browserSplitter.onDragStart = [this] { dragStartSize = browserWidth; };
    browserSplitter.onDrag = [this] (int d)
    {
        browserWidth = MainLayout::browserWidthAfterDrag (dragStartSize, d, getWidth());
        resized();
    };
    browserSplitter.onDragEnd = [this] { saveLayout(); };
    browserSplitter.onDoubleClick = [this]
    {
        browserWidth = MainLayout::defaultBrowserWidth;
        resized();
        saveLayout();
    };
    browserSplitter.setTooltip ("Drag to resize the Browser (double-click: default size)");

    sequencerSplitter.onDragStart = [this] { dragStartSize = sequencerHeight; };
    sequencerSplitter.onDrag = [this] (int d)
    {
        sequencerHeight = MainLayout::sequencerHeightAfterDrag (dragStartSize, d, getHeight());
        resized();
    };
    sequencerSplitter.onDragEnd = [this] { saveLayout(); };
    sequencerSplitter.onDoubleClick = [this]
    {
        sequencerHeight = MainLayout::defaultSequencerHeight;
        resized();
        saveLayout();
    };
    sequencerSplitter.setTooltip ("Drag to resize the Sequencer and Tracks (double-click: default size)");

    addAndMakeVisible (browserSplitter);
    addAndMakeVisible (sequencerSplitter);
}

void MainComponent::saveLayout()
{
    settings::set ("layout.browserWidth", browserWidth);
    settings::set ("layout.sequencerHeight", sequencerHeight);
}

// Returns how far open a panel is, from 0 to 1, and starts the glide when open has changed. The
// animation calls resized(), which comes back here; the target is then unchanged, so the call only
// reads the current value.
float MainComponent::openFraction (Anim::Smoothed& glide, bool open)
{
    const auto wanted = open ? 1.0f : 0.0f;
    if (glide.target != wanted)
    {
        glide.target = wanted;
        // Without motion, or while nothing is on screen, the panel jumps to its end state and no
        // ticker is started.
        if (! Anim::motionAllowed() || ! isShowing())
        {
            glide.current = wanted;
            glide.lastStepMs = 0.0;
        }
        else if (! panelsAnimating)
        {
            // One ticker callback moves both glides. If the Sequencer is toggled while the Browser
            // still slides, its new target is picked up by the callback already running, and this
            // flag prevents a second one.
            panelsAnimating = true;
            Anim::Ticker::instance().add (this, [this]
            {
                const auto b = browserGlide.step (110.0f);
                const auto s = sequencerGlide.step (110.0f);
                // Both steps are taken into variables first. Written as one expression with ||,
                // the second glide would stand still for as long as the first was moving.
                panelsAnimating = b || s;
                resized();
                return panelsAnimating;
            });
        }
    }
    return juce::jlimit (0.0f, 1.0f, glide.current);
}

void MainComponent::resized()
{
    // Reached without views when the size changes before they are built or after teardownUI(), and
    // there is nothing to place then.
    if (topBar == nullptr)
        return;

    MainLayout::Input in;
    in.bounds = getLocalBounds();
    in.browserWidth = browserWidth;
    in.sequencerHeight = sequencerHeight;
    // Not a plain read: when browserOpen has changed since the last layout, this call starts the
    // slide. That is why the toggles only flip the flag and call resized().
    in.browserOpen = openFraction (browserGlide, browserOpen);
    in.sequencerOpen = openFraction (sequencerGlide, sequencerOpen);
    in.browserFloated = isFloated (browser.get());
    in.tracksFloated = isFloated (tracksPanel.get());
    in.sequencerFloated = isFloated (sequencerPanel.get());
    layout = MainLayout::compute (in);

    topBar->setBounds (layout.topBar);

    // A floated panel is left alone here, because its own window decides its size and visibility.
    // A hidden panel keeps its last bounds.
    if (browser != nullptr && ! in.browserFloated)
    {
        browser->setVisible (layout.browserVisible);
        if (layout.browserVisible)
            browser->setBounds (layout.browser);
    }
    if (sequencerPanel != nullptr && ! in.sequencerFloated)
    {
        sequencerPanel->setVisible (layout.sequencerVisible);
        if (layout.sequencerVisible)
            sequencerPanel->setBounds (layout.sequencer);
    }
    if (tracksPanel != nullptr && ! in.tracksFloated)
        tracksPanel->setBounds (layout.tracks);

    browserSplitter.setVisible (layout.browserSplitterVisible);
    browserSplitter.setBounds (layout.browserSplitter);
    sequencerSplitter.setVisible (layout.sequencerSplitterVisible);
    sequencerSplitter.setBounds (layout.sequencerSplitter);
    // The bars go above the panels so that they can be grabbed where they overlap; false leaves
    // the keyboard focus where it is.
    browserSplitter.toFront (false);
    sequencerSplitter.toFront (false);
    repaint();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);

    if (tracksPanel == nullptr || ! isFloated (tracksPanel.get()))
        return;
    // The notice that Tracks has floated away is drawn only while no docked Sequencer is open.
    const auto sequencerOnScreen = sequencerPanel != nullptr && ! isFloated (sequencerPanel.get()) && sequencerOpen;
    if (sequencerOnScreen)
        return;

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (13.0f, false));
    auto area = getLocalBounds();
    area = area.withTrimmedTop (juce::jmin (MainLayout::topBarHeight, area.getHeight()));
    g.drawText (tracksFloatedNotice, area, juce::Justification::centred, false);
}

//==============================================================================
bool MainComponent::isFloated (const Panel* panel) const
{
    // The map's keys are non-const pointers. The cast serves the lookup alone, and nothing is
    // changed through it. A null panel counts as docked.
    return panel != nullptr && floatWindows.count (const_cast<Panel*> (panel)) > 0;
}

juce::DocumentWindow* MainComponent::getFloatWindow (const Panel* panel) const
{
    auto found = floatWindows.find (const_cast<Panel*> (panel));
    return found != floatWindows.end() ? found->second.get() : nullptr;
}

void MainComponent::toggleFloat (Panel& panel)
{
    if (isFloated (&panel))
        dockPanel (panel);
    else
        floatPanel (panel);
}

void MainComponent::floatPanel (Panel& panel)
{
    if (isFloated (&panel))
        return;

    // Read before the panel leaves its parent, because after that it no longer counts as showing.
    // A panel that is hidden, such as a closed Sequencer, starts from the main component's place
    // instead.
    const auto wasOnScreen = panel.isShowing() ? panel.getScreenBounds() : getScreenBounds().withSize (panel.getWidth(), panel.getHeight());
    removeChildComponent (&panel);
    // A panel below the window's smallest size, 240 by 160, is brought up to at least 640 by 400.
    // One of 200 by 700 becomes 640 by 700: only the side that falls short grows.
    if (panel.getWidth() < 240 || panel.getHeight() < 160)
        panel.setSize (juce::jmax (panel.getWidth(), 640), juce::jmax (panel.getHeight(), 400));

    auto window = std::make_unique<FloatWindow> (*this, panel);
    // Starts a little down and to the right of where the panel was. It is set before
    // placeWindow(), so that a place given there wins.
    window->setTopLeftPosition (wasOnScreen.getX() + 24, wasOnScreen.getY() + 24);
    placeWindow (*window, "float." + panel.title);
    window->setVisible (true);
    panel.setFloating (true);
    panel.setVisible (true);

    // The entry has to be in the map before resized() runs, or the panel would be laid out as if
    // it were still docked.
    floatWindows[&panel] = std::move (window);
    resized();
}

void MainComponent::dockPanel (Panel& panel)
{
    auto found = floatWindows.find (&panel);
    if (found == floatWindows.end())
        return;

    // The place is stored while the window still exists, and the content is detached before
    // erase() deletes the window, so that the panel survives to be docked.
    settings::set ("window.float." + panel.title, windowBoundsText (*found->second));
    found->second->clearContentComponent();
    floatWindows.erase (found);

    addAndMakeVisible (panel);
    panel.setFloating (false);
    // A docked panel comes back open, even if it was closed when it was floated. Tracks has no
    // such flag, since resized() places it whenever it is docked.
    if (&panel == browser.get())
        browserOpen = true;
    if (&panel == sequencerPanel.get())
        sequencerOpen = true;
    resized();
}

void MainComponent::toggleBrowser()
{
    // While floated, the Browser is toggled by hiding or showing its window, and browserOpen is
    // left as it was. The Sequencer follows the same rule.
    if (auto* w = getFloatWindow (browser.get()))
        w->setVisible (! w->isVisible());
    else
        browserOpen = ! browserOpen;
    resized();
}

void MainComponent::toggleSequencer()
{
    if (auto* w = getFloatWindow (sequencerPanel.get()))
        w->setVisible (! w->isVisible());
    else
        sequencerOpen = ! sequencerOpen;
    resized();
}

bool MainComponent::isBrowserOpen() const
{
    // Asks isVisible() and not isShowing(), so a floated window that is merely minimised still
    // counts as open.
    if (auto* w = getFloatWindow (browser.get()))
        return w->isVisible();
    return browserOpen;
}

bool MainComponent::isSequencerOpen() const
{
    if (auto* w = getFloatWindow (sequencerPanel.get()))
        return w->isVisible();
    return sequencerOpen;
}

//==============================================================================
// Which windows are open and where, kept in the settings (here, beside the
// floated panels, whose windows it keeps too).
void MainComponent::rememberWindows()
{
    for (auto* w : { mixerWindow.get(), videoWindow.get(), pianoRollWindow.get() })
        if (w != nullptr)
            settings::set ("window." + w->name, windowBoundsText (*w));
    if (mediaExplorerWindow != nullptr)
        settings::set ("window.mediaexplorer", windowBoundsText (*mediaExplorerWindow));
    if (settingsWindow != nullptr)
        settings::set ("window.settings", windowBoundsText (*settingsWindow));

    for (auto& [panel, window] : floatWindows)
        settings::set ("window.float." + panel->title, windowBoundsText (*window));
    if (routingWindow != nullptr)
        settings::set ("window.routing", windowBoundsText (*routingWindow));

    // Uses isShowing(), so a window that exists but is hidden or minimised is stored as not open.
    auto showing = [] (const std::unique_ptr<ToolWindow>& w) { return w != nullptr && w->isShowing(); };
    settings::set ("open.mixer", showing (mixerWindow));
    settings::set ("open.video", showing (videoWindow));
    settings::set ("open.mediaExplorer", mediaExplorerWindow != nullptr && mediaExplorerWindow->isShowing());
    // Written only while the panel exists, so that a call without it leaves the stored answer as
    // it was. The piano roll's channel below is treated the same way.
    if (browser != nullptr)
        settings::set ("open.browser", isBrowserOpen());
    if (sequencerPanel != nullptr)
        settings::set ("open.sequencer", isSequencerOpen());
    settings::set ("open.pianoroll", showing (pianoRollWindow));
    if (pianoRollWindow != nullptr)
        settings::set ("open.pianorollChannel", pianoRollWindow->channel);

    // "float." plus the title stores whether a panel is floated, while "window.float." plus the
    // title, written above, stores where its window is.
    for (auto* p : { browser.get(), tracksPanel.get(), sequencerPanel.get() })
        if (p != nullptr)
            settings::set ("float." + p->title, isFloated (p));

    if (settings::appSettings != nullptr)
        settings::appSettings->saveInBackground();
}

//==============================================================================
juce::KeyListener& MainComponent::getKeyForwarder()
{
    // Made on first use and then kept, because removeKeyListener() has to be given the same object
    // that was added to the window.
    if (keyForwarder == nullptr)
        keyForwarder = std::make_unique<Forwarder> (keyBindings);
    return *keyForwarder;
}

void MainComponent::parentHierarchyChanged()
{
    // The window around this component takes the keys too. When the welcome
    // window (or any window in front) closes, the window manager hands the
    // keyboard to the main window itself, and the focus JUCE then gives it can
    // rest on the window rather than on anything inside: Space and F9 would
    // do nothing until a click.
    auto* top = getTopLevelComponent();
    // A component outside any window is its own top level, and it needs no forwarder on itself. If
    // the window has not changed, the listener is already there.
    if (top == this || top == windowWithForwarder.getComponent())
        return;
    // Taken off the old window first, if that still exists, so that keys typed there no longer run
    // these actions.
    if (auto* old = windowWithForwarder.getComponent())
        old->removeKeyListener (&getKeyForwarder());
    windowWithForwarder = top;
    top->addKeyListener (&getKeyForwarder());
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    return keyBindings.keyPressed (key);
}

bool MainComponent::keyStateChanged (bool)
{
    keyBindings.releaseKeysNotDown();
    return false;
}

//==============================================================================
void MainComponent::interfaceTick()
{
    // Can be called at any time, even between two Sessions: the top bar is null then, and
    // tickTracks() finds no panel.
    if (topBar != nullptr)
        topBar->update();
    tickTracks();
    tickRecording();
}
