// The windows the main component opens beside itself: the tool windows
// (mixer, routing, video, the media explorer), the editors of a channel, an
// audio item, a piano roll and an effect chain, the settings; where each is
// placed on the desktop, which are open again at the next start, and the
// interface state saved with the project. Message thread.

#include "ui/main/MainComponent.h"

#include "session/Session.h"
#include "session/ops/SessionRecordingMidi.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "ui/editors/ChannelWindow.h"
#include "ui/editors/InstrumentBar.h"
#include "ui/editors/MidiControlWindow.h"
#include "ui/editors/PianoRoll.h"
#include "ui/kit/Theme.h"
#include "ui/kit/WindowKeeper.h"
#include "ui/main/SavedState.h"
#include "ui/main/StandIns.h"
#include "ui/main/WindowPlacement.h"
#include "ui/main/Backups.h"
#include "ui/main/ImportCommands.h"
#include "ui/panels/BrowserPanel.h"
#include "session/import/MediaImport.h"
#include "engine/model/Edit.h"
#include "ui/settings/SettingsWindow.h"
#include "platform/DesktopOpener.h"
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

//==============================================================================
ToolWindow& MainComponent::makeToolWindow (std::unique_ptr<ToolWindow>& slot, const juce::String& title,
                                           const juce::String& name, int width, int height)
{
    if (slot == nullptr)
    {
        slot = std::make_unique<ToolWindow> (title, name, width, height);
        slot->centreWithSize (slot->getWidth(), slot->getHeight());
        placeWindow (*slot, name);
    }
    return *slot;
}

juce::Rectangle<int> MainComponent::mixerAnchor() const
{
    if (mixerWindow == nullptr || ! mixerWindow->isShowing())
        return {};
    return mixerWindow->getScreenBounds();
}

void MainComponent::showWindow (juce::DocumentWindow& window, bool animate)
{
    window.setVisible (true);
    if (animate)
        WindowPlacement::appear (window);
    window.toFront (true);
}

void MainComponent::toggleMixer()
{
    if (mixerWindow != nullptr && mixerWindow->isShowing())
    {
        mixerWindow->setVisible (false);
        return;
    }
    const bool made = mixerWindow == nullptr;
    auto& window = makeToolWindow (mixerWindow, "Mixer", "mixer", 1300, 800);
    if (made && session != nullptr)
    {
        // The mixer fills the window the main window keeps (its bounds and open state).
        auto* mixer = new MixerComponent (*session);
        mixer->onScanForPlugins = projectCommands.showPluginScanner;
        MixerComponent::openPluginWindowHook = [] (engine::Plugin& p) { PluginWindows::open (p); };
        window.setContentOwned (mixer, false);
    }
    showWindow (window, true);
}

MixerComponent* MainComponent::getMixer() const
{
    return mixerWindow != nullptr ? dynamic_cast<MixerComponent*> (mixerWindow->getContentComponent()) : nullptr;
}

void MainComponent::openRouting (int lane)
{
    if (session == nullptr)
        return;
    if (routingWindow == nullptr)
    {
        routingWindow = std::make_unique<RoutingWindow> (*session, lane);
        placeWindow (*routingWindow, "routing");
    }
    else
        routingWindow->getRouting().setLane (lane);
    showWindow (*routingWindow, false);
}

void MainComponent::followLaneInMixer (int lane)
{
    auto* mixer = getMixer();
    if (mixer == nullptr || session == nullptr || ! mixerWindow->isVisible())
        return;
    const int insert = session->getModel().getLaneInsert (lane);
    if (insert > 0)
        mixer->scrollToStrip (insert);
}

void MainComponent::toggleVideo()
{
    if (videoWindow != nullptr && videoWindow->isShowing())
    {
        videoWindow->setVisible (false);
        return;
    }
    const bool made = videoWindow == nullptr;
    auto& window = makeToolWindow (videoWindow, "Video", "video", 1280, 736);
    if (made && session != nullptr)
    {
        // The video panel fills the window the main window keeps (its bounds
        // and open state); it goes with the window when the project changes.
        window.setContentOwned (new VideoPanel (*session), false);
        window.setResizeLimits (760, 480, 10000, 10000);
    }
    showWindow (window, false);
}

BrowserPanel* MainComponent::getBrowserPanel() const noexcept
{
    return dynamic_cast<BrowserPanel*> (browser.get());
}

void MainComponent::revealInBrowser (const juce::File& file)
{
    if (! isBrowserOpen())
        toggleBrowser();
    if (auto* b = getBrowserPanel())
        b->revealFile (file);
}

void MainComponent::stopEveryPreview()
{
    if (auto* b = getBrowserPanel())
    {
        b->stopPreview();
        b->repaint();
    }
    if (stopExplorerPlayback != nullptr)
        stopExplorerPlayback();
}

void MainComponent::putFilesOnTracks (const juce::Array<juce::File>& files)
{
    if (session == nullptr || files.isEmpty())
        return;
    auto* tracks = dynamic_cast<TracksPanel*> (tracksPanel.get());
    const int lane = tracks != nullptr ? juce::jmax (0, tracks->getSelectedItemLane()) : 0;
    ImportCommands::placeAudioFiles (*session, files, lane, session->getTransport().getPositionSeconds(),
                                     ImportCommands::alertMessage (this));
}

void MainComponent::toggleMediaExplorer()
{
    // One preview sounds at a time: the Browser's stops whichever way the explorer goes.
    if (auto* b = getBrowserPanel())
    {
        b->stopPreview();
        b->repaint();
    }
    if (mediaExplorerWindow != nullptr && mediaExplorerWindow->isShowing())
    {
        if (stopExplorerPlayback != nullptr)
            stopExplorerPlayback();
        mediaExplorerWindow->setVisible (false);
        return;
    }
    if (mediaExplorerWindow == nullptr)
    {
        // Made once, on the engine's devices (it outlives every Session); it
        // lives until this component goes.
        if (session == nullptr)
            return;
        mediaExplorerWindow = std::make_unique<MediaExplorerWindow> (session->engine.getDeviceManager().deviceManager);
        placeWindow (*mediaExplorerWindow, "mediaexplorer");
        auto& explorer = mediaExplorerWindow->getExplorer();
        explorer.onPutOnTracks = [this] (const juce::File& file) { putFilesOnTracks ({ file }); };
        // One preview sounds at a time: the explorer's start stops the Browser's.
        explorer.onPlaybackStarting = [this]
        {
            if (auto* b = getBrowserPanel())
            {
                b->stopPreview();
                b->repaint();
            }
        };
    }
    showWindow (*mediaExplorerWindow, false);
}

void MainComponent::openPianoRoll (int channel)
{
    const auto isNew = pianoRollWindow == nullptr;
    auto& w = makeToolWindow (pianoRollWindow, "Piano roll", "pianoroll", 1180, 720);
    if (isNew)
        w.tool = juce::jlimit (0, 5, pianoRollTool);
    w.channel = channel;
    if (session != nullptr)
        PianoRollWindow::showIn (w, *session, channel, w.tool).onViewChange = [&w] (int c, int t) { w.channel = c; w.tool = t; };
    showWindow (w, ! w.isVisible());
}

std::unique_ptr<Panel> MainComponent::makeSequencerPanel (Session& s)
{
    auto panel = std::make_unique<SequencerPanel> (s);
    panel->onOpenPianoRoll = [this] (int channel) { openPianoRoll (channel); };
    panel->onOpenChannel = [this] (int channel)
    {
        if (onOpenChannelWindow != nullptr)
            onOpenChannelWindow (channel);
        else
            openChannel (channel);
    };
    panel->onScanPlugins = [this] { if (projectCommands.showPluginScanner != nullptr) projectCommands.showPluginScanner(); };
    return panel;
}

void MainComponent::openAudioItem (int item)
{
    if (session == nullptr || ! juce::isPositiveAndBelow (item, (int) session->getModel().audioItems.size()))
        return;
    if (audioItemWindow == nullptr)
    {
        audioItemWindow = std::make_unique<AudioItemWindow> (*session, item);
        // The window is this component's: it never outlives it.
        audioItemWindow->getComponent().onShowInBrowser = [this] (const juce::File& file) { revealInBrowser (file); };
        placeWindow (*audioItemWindow, "audioitem");
    }
    else
    {
        audioItemWindow->getComponent().setItem (item);
    }
    showWindow (*audioItemWindow, ! audioItemWindow->isVisible());
}

void MainComponent::openChannel (int channel)
{
    if (session == nullptr || ! juce::isPositiveAndBelow (channel, (int) session->getModel().channels.size()))
        return;
    // A MIDI-control channel has its own editor: one window, retargeted.
    if (session->findMidiControlPlugin (channel) != nullptr)
    {
        if (midiControlWindow == nullptr)
        {
            midiControlWindow = std::make_unique<MidiControlWindow> (*session, channel);
            midiControlWindow->getContent().onPianoRoll = [this] (int c) { openPianoRoll (c); };
            placeWindow (*midiControlWindow, "midicontrol");
        }
        else
        {
            midiControlWindow->getContent().setChannel (channel);
        }
        showWindow (*midiControlWindow, ! midiControlWindow->isVisible());
        return;
    }
    if (channelWindow == nullptr)
    {
        channelWindow = std::make_unique<ChannelWindow> (*session, channel);
        placeWindow (*channelWindow, "channel");
    }
    else
    {
        channelWindow->getComponent().setChannel (channel);
    }
    showWindow (*channelWindow, ! channelWindow->isVisible());
}

void MainComponent::openFxChain (int lane)
{
    if (session == nullptr || ! juce::isPositiveAndBelow (lane, (int) session->getModel().lanes.size()))
        return;
    if (fxChainWindow == nullptr)
    {
        fxChainWindow = std::make_unique<FxChainWindow> (*session, lane);
        placeWindow (*fxChainWindow, "fxchain");
    }
    else
    {
        fxChainWindow->getComponent().setTrack (lane);
    }
    showWindow (*fxChainWindow, ! fxChainWindow->isVisible());
}

void MainComponent::showSettings()
{
    if (settingsWindow == nullptr)
    {
        settingsHost = std::make_unique<SettingsHost> (SettingsHost { keyBindings });
        settingsHost->session = [this] { return session; };
        settingsHost->showPluginScanner = [this] { if (projectCommands.showPluginScanner) projectCommands.showPluginScanner(); };
        settingsHost->scanNewPlugins = [this] { return projectCommands.scanNewPlugins ? projectCommands.scanNewPlugins() : 0; };
        settingsHost->engine = [this] { return session != nullptr ? &session->engine : nullptr; };
        settingsHost->openFolder = [] (const juce::File& folder) { platform::DesktopOpener::openFile (folder); };
        settingsHost->autosaveFolder = [] { return settings::folders::programData().getChildFile ("Autosave"); };
        settingsHost->backupsFolder = []
        {
            // A remembered projects folder that has gone is not made again here.
            auto projects = settings::folders::projects();
            if (! projects.isDirectory())
                projects = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Tolva DAW Projects");
            return Backups::folderIn (projects);
        };
        settingsWindow = std::make_unique<SettingsWindow> (*settingsHost);
        placeWindow (*settingsWindow, "settings");
        // Closing brings the MIDI settings into the open project's live inputs.
        settingsWindow->onClose = [this]
        {
            if (session != nullptr)
                session->getMidiRecording().rebuildLiveMidiInputs();
        };
    }
    showWindow (*settingsWindow, ! settingsWindow->isVisible());
}

void MainComponent::showSettings (const juce::String& page)
{
    showSettings();
    settingsWindow->showPage (page);
}

void MainComponent::handleSideButton (int button, bool down)
{
    const juce::KeyPress key (KeyBindings::backButtonCode + juce::jlimit (0, 1, button),
                              juce::ModifierKeys::getCurrentModifiersRealtime().withoutMouseButtons(), 0);
    if (! down)
    {
        keyBindings.mouseButtonUp (button);
        return;
    }
    if (keyCaptureHook != nullptr)
    {
        auto hook = keyCaptureHook; // the capture clears it when it goes
        hook (key);
        return;
    }
    // Over the media explorer, and without modifiers, the side buttons move
    // through its history; posted, since this comes from the mouse hook.
    if (mediaExplorerWindow != nullptr && ! key.getModifiers().isAnyModifierKeyDown()
        && mediaExplorerWindow->getExplorer().containsScreenPoint (juce::Desktop::getMousePosition()))
    {
        juce::Component::SafePointer<MediaExplorerWindow> window (mediaExplorerWindow.get());
        const bool forward = button == 1;
        juce::MessageManager::callAsync ([window, forward]
        {
            if (window != nullptr)
                window->getExplorer().navigateHistory (forward);
        });
        return;
    }
    if (keyBindings.actionForKey (key).isNotEmpty())
        keyBindings.keyPressed (key);
}

int MainComponent::numChannels() const
{
    return session != nullptr ? (int) session->getModel().channels.size() : 0;
}

//==============================================================================
void MainComponent::placeWindow (juce::DocumentWindow& window, const juce::String& name)
{
    // Every placed window is kept where the user leaves it (see WindowKeeper).
    // An empty or damaged text leaves the window where it was made; a text from
    // a display that has gone is moved onto one.
    WindowKeeper::keep (window);
    // Space, F9 and the other global keys work in every window the program
    // opens; keys a control of the window takes (typing in a field, a key
    // being bound) never reach the forwarder.
    window.addKeyListener (&getKeyForwarder());
    const auto w = window.getWidth(), h = window.getHeight();
    const auto text = settings::getString ("window." + name, {});
    if (text.isNotEmpty() && applyWindowBounds (window, text)
        && ! window.isResizable() && (window.getWidth() != w || window.getHeight() != h))
    {
        // A window of a fixed size keeps its own size; only the saved position
        // is used, kept inside its display.
        const auto saved = window.getBounds();
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (saved.withSize (juce::jmax (0, w), juce::jmax (0, h)));
        window.setBounds (display != nullptr ? WindowPlacement::fixedSizeBounds (saved, w, h, display->userArea)
                                             : saved.withSize (w, h));
    }
    fitInsideWorkArea (window);
}

void MainComponent::fitInsideWorkArea (juce::DocumentWindow& window)
{
    // Made or saved for a larger screen (the mixer's 1300 x 800 on a 1280 x
    // 720 one), a window would open with its title bar off the top of the
    // screen or over the top bar: it shrinks as far as its minimum allows and
    // moves inside the work area, frame and all.
    if (window.isFullScreen() || window.isMinimised())
        return;
    const auto bounds = window.getBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
    if (display == nullptr)
        return;
    juce::Point<int> least (bounds.getWidth(), bounds.getHeight());
    if (window.isResizable())
    {
        const auto content = WindowKeeper::contentMinimum (window);
        least = { content.getWidth(), content.getHeight() };
    }
    const auto fitted = WindowPlacement::insideWorkArea (bounds, WindowPlacement::likelyFrame (window, getTopLevelComponent()),
                                                         display->userArea, least);
    if (fitted != bounds)
    {
        window.setBounds (fitted);
        if (WindowKeeper::isKept (window))
            WindowKeeper::restore (window, WindowKeeper::format ({ fitted }));
    }
}

void MainComponent::reopenWindows()
{
    for (auto* p : { browser.get(), tracksPanel.get(), sequencerPanel.get() })
        if (p != nullptr && SavedState::readBool ("float." + p->title, false) && ! isFloated (p))
            floatPanel (*p);

    if (browser != nullptr && isBrowserOpen() != SavedState::readBool ("open.browser", true))
        toggleBrowser();
    if (sequencerPanel != nullptr && isSequencerOpen() != SavedState::readBool ("open.sequencer", true))
        toggleSequencer();

    auto showing = [] (const std::unique_ptr<ToolWindow>& w) { return w != nullptr && w->isShowing(); };
    if (SavedState::readBool ("open.mixer", false) && ! showing (mixerWindow))
        toggleMixer();
    if (SavedState::readBool ("open.video", false) && ! showing (videoWindow))
        toggleVideo();
    if (SavedState::readBool ("open.mediaExplorer", false) && (mediaExplorerWindow == nullptr || ! mediaExplorerWindow->isShowing()))
        toggleMediaExplorer();
    if (SavedState::readBool ("open.pianoroll", false) && ! showing (pianoRollWindow) && numChannels() > 0)
        openPianoRoll (juce::jlimit (0, numChannels() - 1, SavedState::readInt ("open.pianorollChannel", 0)));

    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
        top->toFront (false);
}

juce::ValueTree MainComponent::captureUiState()
{
    // Over a copy of what the project brought: attributes this interface does
    // not show (the edit tools of views not built yet, those of a later
    // version) are saved again as they came rather than dropped.
    juce::ValueTree ui ("UI");
    if (session != nullptr && session->getWindowLayout().panels.hasType ("UI"))
    {
        ui.copyPropertiesFrom (session->getWindowLayout().panels, nullptr);
        // The windows have not been brought to the project's state yet: what
        // shows now is the last project's (or nothing), not this one's.
        if (restorePending)
            return ui;
    }
    auto showing = [] (const std::unique_ptr<ToolWindow>& w) { return w != nullptr && w->isShowing(); };
    ui.setProperty ("browser", isBrowserOpen(), nullptr);
    ui.setProperty ("sequencer", isSequencerOpen(), nullptr);
    ui.setProperty ("mixer", showing (mixerWindow), nullptr);
    ui.setProperty ("video", showing (videoWindow), nullptr);
    ui.setProperty ("pianoroll", showing (pianoRollWindow), nullptr);
    if (pianoRollWindow != nullptr)
    {
        ui.setProperty ("pianorollChannel", pianoRollWindow->channel, nullptr);
        pianoRollTool = pianoRollWindow->tool;
    }
    ui.setProperty ("pianoRollTool", pianoRollTool, nullptr);
    for (auto* p : { browser.get(), tracksPanel.get(), sequencerPanel.get() })
        if (p != nullptr)
            ui.setProperty ("float_" + p->title, isFloated (p), nullptr);
    return ui;
}

void MainComponent::applyUiState (const juce::ValueTree& ui)
{
    pianoRollTool = juce::jlimit (0, 5, SavedState::uiInt (ui, "pianoRollTool", 1));
    if (pianoRollWindow != nullptr)
        pianoRollWindow->tool = pianoRollTool;

    for (auto* p : { browser.get(), tracksPanel.get(), sequencerPanel.get() })
        if (p != nullptr && SavedState::uiBool (ui, "float_" + p->title, false) != isFloated (p))
            toggleFloat (*p);

    if (SavedState::uiBool (ui, "browser", true) != isBrowserOpen())
        toggleBrowser();
    if (SavedState::uiBool (ui, "sequencer", true) != isSequencerOpen())
        toggleSequencer();

    auto showing = [] (const std::unique_ptr<ToolWindow>& w) { return w != nullptr && w->isShowing(); };
    if (SavedState::uiBool (ui, "mixer", false) != showing (mixerWindow))
        toggleMixer();
    if (SavedState::uiBool (ui, "video", false) != showing (videoWindow))
        toggleVideo();

    if (SavedState::uiBool (ui, "pianoroll", false) && numChannels() > 0)
        openPianoRoll (juce::jlimit (0, numChannels() - 1, SavedState::uiInt (ui, "pianorollChannel", 0)));
    else if (showing (pianoRollWindow))
        pianoRollWindow->setVisible (false);

    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
        top->toFront (false);
}
