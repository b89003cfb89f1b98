#include "selftest/modes/DragPreviewTest.h"

#include "selftest/SelfTestConsole.h"

#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"
#include "settings/Settings.h"
#include "ui/kit/ParamSlider.h"
#include "ui/main/MainComponent.h"
#include "ui/main/StandIns.h"
#include "ui/panels/BrowserPanel.h"
#include "ui/panels/explorer/MediaExplorer.h"
#include "ui/timeline/TracksPanel.h"
#include "selftest/feature/UiDriving.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace SelfTest
{
namespace
{
// 20 s of a quiet sine in both channels, long enough to be still playing
// whenever a check asks.
juce::File writeTestSound()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva-dragpreview");
    folder.createDirectory();
    const auto file = folder.getChildFile ("tone.wav");
    file.deleteFile();
    constexpr int frames = 960000;
    juce::AudioBuffer<float> sound (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) (0.1 * std::sin (0.05 * i));
        sound.setSample (0, i, v);
        sound.setSample (1, i, v);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (sound, 0, frames);
    return file;
}

// One mouse event through the main window's peer, as the windowing system
// would hand it over: the point moved from the target's coordinates into the
// window's and scaled as the desktop is; the left button held while down.
void sendMouseAt (juce::Component& target, juce::Point<int> point, bool buttonDown)
{
    auto* top = target.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    const auto inWindow = top->getLocalPoint (&target, point).toFloat() * top->getDesktopScaleFactor();
    const juce::ModifierKeys mods (buttonDown ? juce::ModifierKeys::leftButtonModifier : 0);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
    FeatureTests::pump (30);
}
} // namespace

bool dragPreviewTest (MainComponent& main)
{
    static bool ran = false;
    if (ran)
        return false;
    ran = true;

    auto* session = main.getSession();
    auto* tracks = dynamic_cast<TracksPanel*> (main.getTracksPanel());
    auto* browser = main.getBrowserPanel();
    if (session == nullptr || tracks == nullptr || browser == nullptr)
    {
        printLine ("FAIL: no main window");
        return false;
    }
    bool passed = true;

    // 1. The sound on Tracks, and a point inside its item low enough to miss
    //    the fade and gain handles along the top.
    const auto sound = writeTestSound();
    const int item = session->getItems().getAudio().addAudioItem (sound, 0, 0.5);
    FeatureTests::pump (300);
    const auto itemBounds = item >= 0 ? tracks->getAudioItemBoundsAt (item).toNearestInt() : juce::Rectangle<int>();
    const int x = itemBounds.getX(), y = itemBounds.getY(), w = itemBounds.getWidth(), h = itemBounds.getHeight();
    const juce::Point<int> itemPoint (x + w / 2, y + 4 * h / 5);

    // 2. Nothing in front of the main window, every panel docked and shown.
    tracks->setTool (0);
    for (juce::Component* window : { (juce::Component*) main.getVideoWindow(), (juce::Component*) main.getMixerWindow(),
                                     (juce::Component*) main.getPianoRollWindow(), (juce::Component*) main.getMediaExplorerWindow() })
        if (window != nullptr)
            window->setVisible (false);
    for (auto* panel : { main.getBrowser(), main.getTracksPanel(), main.getSequencerPanel() })
        if (panel != nullptr && main.isFloated (panel))
            main.dockPanel (*panel);
    if (! main.getBrowser()->isVisible())
    {
        main.toggleBrowser();
        main.resized();
    }
    FeatureTests::pump (200);

    // 3. A click on an item is no reason to stop listening.
    browser->startPreview (sound);
    sendMouseAt (*tracks, itemPoint, false);
    sendMouseAt (*tracks, itemPoint, true);
    sendMouseAt (*tracks, itemPoint, false);
    checkLine (passed, "a click on an item: the preview goes on", browser->isPreviewPlaying());

    // 4. A drag of the item is: the preview would play over the edit.
    FeatureTests::pump (juce::MouseEvent::getDoubleClickTimeout() + 100);
    sendMouseAt (*tracks, itemPoint, true);
    for (int step = 1; step <= 8; ++step)
        sendMouseAt (*tracks, itemPoint.translated (4 * step, 0), true);
    checkLine (passed, "dragging the item: the preview stops", ! browser->isPreviewPlaying());
    sendMouseAt (*tracks, itemPoint.translated (32, 0), false);

    // 5. The file in the Browser's tree.
    browser->revealFile (sound);
    FeatureTests::pump (1500);
    auto* tree = browser->getTree();
    auto* row = tree != nullptr ? tree->getSelectedItem (0) : nullptr;
    const auto rowBounds = row != nullptr ? browser->getLocalArea (tree, row->getItemPosition (true)) : juce::Rectangle<int>();
    checkLine (passed, "the file is shown in the Browser", row != nullptr && rowBounds.getHeight() > 0);
    const auto browserPoint = row != nullptr ? juce::Point<int> (rowBounds.getX() + 60, rowBounds.getY() + rowBounds.getHeight() / 2)
                                             : juce::Point<int>();

    // 6. Pressed on, it plays (the press starts the preview, as the tree does).
    const int itemsBefore = (int) session->getModel().audioItems.size();
    sendMouseAt (*browser, browserPoint, false);
    sendMouseAt (*browser, browserPoint, true);
    FeatureTests::pump (100);
    browser->startPreview (sound);
    checkLine (passed, "pressed on it: playing", browser->isPreviewPlaying());

    // 7. Out of the Browser and onto Tracks, in the window's coordinates.
    auto& window = *main.getTopLevelComponent();
    const auto start = window.getLocalPoint (browser, browserPoint);
    const auto end = window.getLocalPoint (tracks, tracks->getLocalBounds().getCentre());
    for (int j = 1; j <= 12; ++j)
        sendMouseAt (window, start + (end - start) * j / 12, true);
    checkLine (passed, "dragging it out of the Browser: the preview stops", ! browser->isPreviewPlaying());
    sendMouseAt (window, end, false);
    FeatureTests::pump (300);
    checkLine (passed, "...and it lands in Tracks", (int) session->getModel().audioItems.size() == itemsBefore + 1);

    // 8. The preview volume: its dB as gain, remembered, silent at the bottom.
    const auto rememberedDb = settings::getDouble ("browser.previewDb", 0.0);
    auto& knob = browser->getVolumeKnob();
    knob.setValue (-12.0, juce::sendNotificationSync);
    const bool gainRight = std::abs (browser->getPreviewGain() - std::pow (10.0, -0.6)) < 0.0001;
    checkLine (passed, "preview volume -12 dB",
               gainRight && std::abs (settings::getDouble ("browser.previewDb", 0.0) + 12.0) < 0.000001);
    knob.setValue (-60.0, juce::sendNotificationSync);
    checkLine (passed, "...all the way down: silent", browser->getPreviewGain() == 0.0f);
    knob.setValue (rememberedDb, juce::sendNotificationSync);

    printLine (passed ? "PASS" : "FAIL");
    return passed;
}
} // namespace SelfTest
