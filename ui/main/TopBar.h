#pragma once

// The strip across the top of the main window: the menu button and the
// product lettering, the master volume and three small meters, the engine
// service's light, the time display, the transport (play mode, play, stop,
// record, loop), metronome and pre-count, tempo, time signature and the
// current Sequence, five window buttons and a CPU / RAM readout.
//
// The main component owns one, gives it the top 56 px, calls update() from
// its 30 Hz timer and syncFromSession() whenever the Session broadcasts. The
// bar repaints as little as it can: the whole bar only when its status key
// changes (or while recording), else just the time display or the readout.
// Message thread only.

#include "ui/kit/IconButton.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/ParamSlider.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "ui/main/TopBarLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;
class Session;

// The two-way switch of what Play plays: SEQ (upper half, the current
// Sequence looped) or TRACKS (lower half, the arrangement).
class PlayModeSwitch final : public juce::Component,
                             public juce::SettableTooltipClient
{
public:
    explicit PlayModeSwitch (Session&);
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    Session& session;
};

class TopBar final : public juce::Component
{
public:
    TopBar (Session&, MainComponent&);
    ~TopBar() override;

    // The per-tick refresh (30 Hz), and after a time-format change.
    void update();
    // Follows the Session's tempo and Sequences.
    void syncFromSession();
    // The light sweep over the lettering after a successful save.
    void savedFlash();
    // When the last one began, on the animation clock (long ago when never).
    double getSavedFlashStart() const noexcept { return flashMs; }

    // The time formats: main 0..8 ("timeFormatMain"), second line 0..9
    // ("timeFormatSecond"), 9 meaning off.
    int getMainFormat() const noexcept { return mainFormat; }
    int getSecondFormat() const noexcept { return secondFormat; }
    void setTimeFormats (int main, int second);
    const juce::String& getMainTimeText() const noexcept { return mainText; }
    const juce::String& getSecondTimeText() const noexcept { return secondText; }

    // How many times the whole bar, the time display and the readout were
    // asked to repaint (the refresh's economy shows in these).
    struct RepaintCounts { int whole = 0, time = 0, readout = 0; };
    const RepaintCounts& getRepaintCounts() const noexcept { return repaints; }

    const TopBarLayout::Areas& getAreas() const noexcept { return areas; }

    // What the bar's buttons and areas open (the record menu stays empty until
    // the recording switches exist).
    struct Menus
    {
        std::function<void()> main, metronome, record, sequence, tempo, timeFormat, timeSignature, tapTempo;
    };
    Menus menus;

    // The menus built so far, shown at their buttons or areas.
    void showMainMenu();
    void showMetronomeMenu();
    // The Record button's menu: what Record records; it opens again after each choice.
    void showRecordMenu();
    void showTimeFormatMenu();
    void showTimeSigMenu();
    void showTempoMenu();
    void showSequenceMenu();
    // The tempo question: a tempo of 20..400 typed and confirmed goes to onOk.
    void askTempo (const juce::String& title, double bpm, std::function<void (double)> onOk);
    // Renaming the current Sequence in place over its name.
    void renameSequenceInPlace();
    // The "Other..." question of the time-signature menu.
    void askTimeSignature();
    // The tap-tempo call-out over the tempo area.
    void showTapTempo();

    // The icon of the play button as painted now (pause while playing).
    bool showsPauseIcon() const noexcept { return pauseShown; }

    // The controls, for the main component and tests.
    IconButton menuButton { "Menu", juce::Path(), false };
    Knob masterVolume { "Master volume", -60.0, 6.0, 0.0 };
    IconButton playButton { "Play / pause (space)", juce::Path(), true };
    IconButton stopButton { "Stop", juce::Path(), true };
    IconButton recordButton { "Record", juce::Path(), true };
    IconButton loopButton { "Loop", juce::Path(), false };
    IconButton metronomeButton { "Metronome", juce::Path(), false };
    IconButton precountButton { "Pre-count", juce::Path(), true };
    IconButton browserButton { "Browser", juce::Path(), false };
    IconButton sequencerButton { "Sequencer", juce::Path(), false };
    IconButton pianoRollButton { "Piano roll", juce::Path(), false };
    IconButton mixerButton { "Mixer", juce::Path(), false };
    IconButton videoButton { "Video", juce::Path(), false };
    NumberBox tempoBox { 20.0, 400.0, 120.0, 0.01 };
    LevelMeter masterMeter, inputMeter;

    // The MIDI input's light: rises at once, falls 0.06 a tick (30 Hz).
    class MidiMeter final : public juce::Component,
                            public juce::SettableTooltipClient,
                            public juce::Timer
    {
    public:
        MidiMeter();
        std::function<float()> levelSource;
        float getShown() const noexcept { return shown; }
        void timerCallback() override;
        void paint (juce::Graphics&) override;

    private:
        float shown = 0.0f;
    };
    MidiMeter midiMeter;

    // The AI engine's light: shown while the engine manager's service is
    // wanted, starting or running, or not installed or stopped unexpectedly;
    // blinks while it starts. Its 4 Hz timer reads the manager; a click opens
    // the engine's settings page.
    class EngineLight final : public juce::Component,
                              public juce::SettableTooltipClient,
                              public juce::Timer
    {
    public:
        EngineLight();
        std::function<void()> onClick;
        int getShownState() const noexcept { return lastState; }
        void timerCallback() override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        int lastState = -1;
        int ticks = 0;
    };
    EngineLight engineLight;

    // The top-bar menus' look: the popup-menu font at 15 px.
    class MainMenuLook final : public Theme::LookAndFeel
    {
    public:
        juce::Font getPopupMenuFont() override;
    };

    PlayModeSwitch playModeSwitch;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // One labelled meter row of the readout: label, bar and value text.
    static void drawMeterRow (juce::Graphics&, juce::Rectangle<float> area, const juce::String& label,
                              float fraction, juce::Colour barColour, const juce::String& value);

private:
    Session& session;
    MainComponent& main;

    TopBarLayout::Areas areas;
    juce::String mainText, secondText, lastMainText, lastSecondText, lastStatusKey, lastReadoutKey;
    int mainFormat = 0, secondFormat = 5;
    float cpuLoad = 0.0f;
    double ramGiB = 0.0;
    bool sequenceHover = false, lastPlaying = false, pauseShown = false;
    double playChangeMs = -1.0e9, flashMs = -1.0e9;
    int sequenceClicks = 0;
    float wheelSum = 0.0f;
    RepaintCounts repaints;
    MainMenuLook menuLook;

    int logoWidth() const;
    void clickPianoRoll();
    void sequenceClicked (const juce::MouseEvent&);
    juce::String sequenceName() const;
    int sequenceCount() const;
    void paintRecordGlow (juce::Graphics&);
    void paintRecordLamp (juce::Graphics&);
    void paintPlayFlash (juce::Graphics&);
    float beatPulse() const;

    JUCE_DECLARE_NON_COPYABLE (TopBar)
};
