/*
 * Runs the bar of the main window: its controls send clicks and drags to the Session or the main
 * component, and the state they show comes back by polling, not from the clicks. update() re-reads
 * the transport, the toggles and the machine load, then repaints the whole bar or just the part
 * whose text changed. resized() fills `areas`, which painting, mouse handling and menu placement
 * share. Painting has two layers, paint() below the child controls and paintOverChildren() above
 * them. Short animations run on a shared ticker that asks for repaints until their time is up.
 */
#include "ui/main/TopBar.h"
#include "ui/main/TopBarMenus.h"

#include "ui/kit/Anim.h"
#include "ui/kit/Icons.h"
#include "ui/kit/InlineRename.h"
#include "ui/kit/TapTempoComponent.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/main/MainComponent.h"
#include "ui/main/StandIns.h"

#include "companion/engine/TolvaEngine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionMetronome.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

#include <cmath>
#include <fstream>
#include <unistd.h>

namespace
{
const juce::Colour recordRed { 0xffff1408 };

juce::Path pathOf (const char* svg)
{
    return juce::Drawable::parseSVGPath (svg);
}

juce::Path pauseIcon()
{
    juce::Path p;
    p.addRoundedRectangle (3.0f, 2.0f, 3.0f, 10.0f, 1.0f);
    p.addRoundedRectangle (8.0f, 2.0f, 3.0f, 10.0f, 1.0f);
    return p;
}

// The resident size of this process in GiB (0 when it cannot be read).
double residentGiB()
{
    // The second field of statm counts resident pages, so it is scaled by the page size: 262144
    // pages of 4096 bytes give 1.0.
    std::ifstream statm ("/proc/self/statm");
    long long pages = 0, resident = 0;
    if (! (statm >> pages >> resident))
        return 0.0;
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0 * 1024.0);
}

double nowMs() { return Anim::nowMs(); }

// One half of the play-mode switch.
void drawModeSegment (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool active)
{
    if (active)
    {
        auto fill = r.reduced (1.0f);
        g.setGradientFill (juce::ColourGradient::vertical (Theme::accentDark.darker (0.4f), fill.getY(),
                                                           Theme::accentDark.brighter (0.2f), fill.getBottom()));
        g.fillRoundedRectangle (fill, 4.0f);
        g.setColour (Theme::accent.withAlpha (0.4f));
        g.drawRoundedRectangle (r.reduced (1.5f), 4.0f, 1.0f);
    }
    g.setColour (active ? Theme::accent : Theme::textMuted);
    g.setFont (Theme::font (9.5f, active).withExtraKerningFactor (0.08f));
    g.drawFittedText (text, r.toNearestInt(), juce::Justification::centred, 1, 1.0f);
}
} // namespace

//==============================================================================
PlayModeSwitch::PlayModeSwitch (Session& s) : session (s)
{
    setTooltip ("What Play plays: SEQ = only the current Sequence, looped. TRACKS = the arrangement. (L)");
}

void PlayModeSwitch::mouseDown (const juce::MouseEvent& e)
{
    // The split must match paint(), which draws SEQ in the upper half: at a height of 44, y 21
    // picks the pattern and y 22 the arrangement.
    session.getTransport().setPlayMode (e.y >= getHeight() / 2 ? PlayMode::arrangement : PlayMode::pattern);
    repaint();
}

void PlayModeSwitch::paint (juce::Graphics& g)
{
    auto r = getLocalBounds().toFloat();
    const bool seq = session.getTransport().getPlayMode() == PlayMode::pattern;
    drawModeSegment (g, r.removeFromTop (r.getHeight() / 2.0f), "SEQ", seq);
    drawModeSegment (g, r, "TRACKS", ! seq);
}

//==============================================================================
TopBar::MidiMeter::MidiMeter()
{
    setTooltip ("MIDI input: lights up when notes or controls come in from your MIDI devices");
    startTimerHz (30);
}

void TopBar::MidiMeter::timerCallback()
{
    // No source counts as silence, and the clamp keeps the bar inside the meter when a source
    // returns more than 1.
    const float level = levelSource ? juce::jlimit (0.0f, 1.0f, levelSource()) : 0.0f;
    // A rise shows at once and a fall is limited to 0.06 a tick, so at 30 ticks a second a full
    // bar takes 17 ticks, a little over half a second, to empty.
    const float next = std::max (level, shown - 0.06f);
    // A steady level costs no repaint, so an idle meter resting at 0 is not painted again and
    // again.
    if (std::abs (next - shown) > 0.002f)
    {
        shown = next;
        repaint();
    }
    else
    {
        shown = next;
    }
}

void TopBar::MidiMeter::paint (juce::Graphics& g)
{
    auto r = getLocalBounds().toFloat();
    g.setColour (Theme::surface);
    g.fillRoundedRectangle (r, 2.0f);
    if (shown <= 0.01f)
        return;

    const juce::Colour green { 0xff6bac8b };
    auto bar = r.withTop (r.getBottom() - r.getHeight() * shown);
    // The gradient spans the full meter, not the bar, so a given height keeps its colour as the
    // level moves.
    g.setGradientFill (juce::ColourGradient::vertical (green.brighter (0.25f), r.getY(), green.darker (0.6f), r.getBottom()));
    g.fillRoundedRectangle (bar, 2.0f);
    g.setColour (green.brighter (0.5f));
    g.fillRect (bar.withHeight (1.5f));
}

TopBar::EngineLight::EngineLight()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    startTimerHz (4);
    // Sets the visibility and the tooltip now instead of at the first tick, 250 ms later.
    timerCallback();
}

void TopBar::EngineLight::timerCallback()
{
    // Looks for an engine without creating one; with none the state counts as off and the light
    // hides.
    auto* engine = TolvaEngine::getInstanceIfExists();
    const int s = engine != nullptr ? (int) engine->getState() : TolvaEngine::off;
    // The two failure states keep the light up even when the engine is not active, so that the red
    // dot can be seen and clicked.
    setVisible (engine != nullptr && (engine->isActive() || s == TolvaEngine::notInstalled || s == TolvaEngine::stoppedUnexpectedly));
    if (engine != nullptr)
        setTooltip ("Tolva Engine (Meldrin, Corvane, Sarolin): " + engine->statusText()
                    + (engine->isProcessRunning() ? " - stops when Tolva DAW closes" : "") + ". Click for its settings.");
    ++ticks;
    // While the engine starts, a repaint is needed at every tick though the state stays the same,
    // because the blink in paint() is driven by `ticks`.
    if (s != lastState || s == TolvaEngine::starting || s == TolvaEngine::firstStart)
        repaint();
    lastState = s;
}

void TopBar::EngineLight::mouseUp (const juce::MouseEvent& e)
{
    // A press dragged off the light and released elsewhere does not count as a click.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

void TopBar::EngineLight::paint (juce::Graphics& g)
{
    const auto well = getLocalBounds().toFloat().withSizeKeepingCentre (18.0f, 18.0f);
    Theme::fillGlossy (g, well, 9.0f, juce::Colour (0xff070708));
    const juce::Rectangle<float> dot (well.getX() + 4.5f, well.getY() + 4.5f, 9.0f, 9.0f);
    // Dividing by two holds a phase for two ticks: at ticks 4 and 5 the dot is lit, at 6 and 7 it
    // is dark, half a second each at 4 Hz.
    const bool blinkingOff = (lastState == TolvaEngine::starting || lastState == TolvaEngine::firstStart) && (ticks / 2) % 2 != 0;
    const auto colour = lastState == TolvaEngine::running ? Theme::green
                      : (lastState == TolvaEngine::starting || lastState == TolvaEngine::firstStart) ? Theme::accent
                      : (lastState == TolvaEngine::notInstalled || lastState == TolvaEngine::stoppedUnexpectedly) ? Theme::red
                      : juce::Colour (0xff2a2a2e);
    // The dark dot gets no halo, so it returns before the glow that belongs to the lit states.
    if (lastState <= TolvaEngine::off || blinkingOff)
    {
        g.setColour (juce::Colour (0xff2a2a2e));
        g.fillEllipse (dot);
        return;
    }
    g.setColour (colour.withAlpha (0.28f));
    g.fillEllipse (dot.getX() - 3.0f, dot.getY() - 3.0f, 15.0f, 15.0f);
    g.setGradientFill (juce::ColourGradient::vertical (colour.brighter (0.6f), dot.getY(), colour.darker (0.3f), dot.getBottom()));
    g.fillEllipse (dot);
}

juce::Font TopBar::MainMenuLook::getPopupMenuFont()
{
    return Theme::font (15.0f);
}

//==============================================================================
TopBar::TopBar (Session& s, MainComponent& m)
    : playModeSwitch (s), session (s), main (m)
{
    setOpaque (true);
    // The callbacks below capture this pointer and test it, since a menu, timer or dialog may call
    // back after the bar is deleted.
    juce::Component::SafePointer<TopBar> safe (this);

    menuButton.setIcon (Icons::chevronDown());
    menuButton.iconColour = Theme::text;
    menuButton.iconSize = 11.25f;
    menuButton.strokeWidth = 2.0f;
    menuButton.setTooltip ("Menu");
    menuButton.onClick = [safe] { if (safe != nullptr && safe->menus.main) safe->menus.main(); };

    masterVolume.target = "mix:0:vol";
    masterVolume.setTextValueSuffix (" dB");
    // Set before onValueChange is assigned and without notification, so loading the level is not
    // taken as a move of the fader.
    masterVolume.setValue (session.getMixer().getMasterVolumeDb(), juce::dontSendNotification);
    // A drag, a wheel step and the animated reset are one hand on the master's
    // fader, as the mixer's: the Session makes their moves one undo step, taken
    // at the release.
    masterVolume.onDragStart = [safe] { if (safe != nullptr) safe->session.getFaderGestures().begin (FaderControl::insertLevel (0)); };
    masterVolume.onDragEnd = [safe] { if (safe != nullptr) safe->session.getFaderGestures().end (FaderControl::insertLevel (0)); };
    masterVolume.onValueChange = [safe]
    {
        // The move names the same control as begin() and end(), so that the three make one
        // gesture.
        if (safe != nullptr)
            safe->session.getFaderGestures().move (FaderControl::insertLevel (0), (float) safe->masterVolume.getValue());
    };

    playButton.setIcon (Icons::play());
    playButton.iconColour = Theme::bg;
    playButton.backgroundColour = Theme::accent;
    playButton.iconSize = 13.0f;
    playButton.setTooltip ("Play / pause (space)");
    playButton.onClick = [safe] { if (safe != nullptr) safe->session.getTransport().togglePlayback(); };
    // A right-click (meant for a menu) must not start or stop the transport.
    for (auto* b : { &playButton, &stopButton })
        b->onRightClick = [] (const juce::MouseEvent&) {};

    stopButton.setIcon (Icons::stop());
    stopButton.iconSize = 11.0f;
    stopButton.setTooltip ("Stop (press again to go back to the start)");
    stopButton.onClick = [safe] { if (safe != nullptr) safe->session.getTransport().stop(); };

    recordButton.setIcon (Icons::record());
    recordButton.iconColour = Theme::red;
    recordButton.iconSize = 11.0f;
    recordButton.setTooltip ("Record armed tracks (right-click to choose what to record)");
    recordButton.onClick = [safe] { if (safe != nullptr) safe->main.record(); };
    recordButton.onRightClick = [safe] (const juce::MouseEvent&) { if (safe != nullptr && safe->menus.record) safe->menus.record(); };

    loopButton.setIcon (Icons::swap());
    loopButton.iconColour = Theme::textMuted;
    // The lit state follows the Session through update(); a button that toggled itself could
    // disagree with a loop switched elsewhere.
    loopButton.setClickingTogglesState (false);
    loopButton.onClick = [safe]
    {
        if (safe != nullptr)
            safe->session.getTransport().setLoopEnabled (! safe->session.getPlayback().loopEnabled);
    };

    metronomeButton.setIcon (pathOf ("M6 2h4l3 12H3zM8 10l4-6"));
    metronomeButton.setTooltip ("Metronome (right-click: sound, volume, accent)");
    metronomeButton.onClick = [safe]
    {
        if (safe == nullptr)
            return;
        safe->session.getMetronome().setClickEnabled (! safe->session.getMetronome().isClickEnabled());
    };
    metronomeButton.onRightClick = [safe] (const juce::MouseEvent&) { if (safe != nullptr && safe->menus.metronome) safe->menus.metronome(); };

    precountButton.setIcon (pathOf ("M0.1 8a2.1 2.1 0 1 0 4.2 0a2.1 2.1 0 1 0-4.2 0zM4.9 8a1.7 1.7 0 1 0 3.4 0a1.7 1.7 0 1 0-3.4 0z"
                                    "M8.9 8a1.7 1.7 0 1 0 3.4 0a1.7 1.7 0 1 0-3.4 0zM12.9 8a1.7 1.7 0 1 0 3.4 0a1.7 1.7 0 1 0-3.4 0z"
                                    "M17.9 2h1.8v12h-1.8z"));
    precountButton.iconSize = 20.0f;
    precountButton.setTooltip ("Pre-count: Record plays one bar of metronome first, then records");
    precountButton.onClick = [safe]
    {
        if (safe != nullptr)
            safe->session.getRecording().setPrecountEnabled (! SessionRecording::isPrecountEnabled());
    };

    tempoBox.decimals = 2;
    tempoBox.textFunction = [] (double v) { return juce::String (v, 2); };
    tempoBox.font = Theme::monoFont (16.0f);
    tempoBox.textColour = Theme::text;
    tempoBox.drawBackground = false;
    tempoBox.setTooltip ("Tempo at the start. Scroll or drag the whole number or the decimals (each on its own), or click to type. Right-click: tempo changes.");
    tempoBox.setValue (session.getTempo().getBpm(), false);
    tempoBox.onChange = [safe] (double bpm) { if (safe != nullptr) safe->session.getTempo().setTempo (bpm); };
    tempoBox.onRightClick = [safe] { if (safe != nullptr && safe->menus.tempo) safe->menus.tempo(); };

    browserButton.setIcon (pathOf ("M2 5h5l1.5 2H16v8H2z"));
    browserButton.setTooltip ("Browser");
    browserButton.onClick = [safe] { if (safe != nullptr) safe->main.toggleBrowser(); };
    sequencerButton.setIcon (pathOf ("M2 2h4v4H2zM7 2h4v4H7zM12 2h4v4h-4zM2 7h4v4H2zM12 7h4v4h-4zM7 12h4v4H7z"));
    sequencerButton.setTooltip ("Sequencer");
    sequencerButton.onClick = [safe] { if (safe != nullptr) safe->main.toggleSequencer(); };
    pianoRollButton.setIcon (pathOf ("M2 3h14v12H2zM6 3v7M10 3v7M14 3v7"));
    pianoRollButton.setTooltip ("Piano roll");
    pianoRollButton.onClick = [safe] { if (safe != nullptr) safe->clickPianoRoll(); };
    mixerButton.setIcon (Icons::mixer());
    mixerButton.setTooltip ("Mixer (F9)");
    mixerButton.onClick = [safe] { if (safe != nullptr) safe->main.toggleMixer(); };
    videoButton.setIcon (pathOf ("M2 4h10v10H2zM12 8l4-2.5v7L12 10"));
    videoButton.setTooltip ("Video (F8)");
    videoButton.onClick = [safe] { if (safe != nullptr) safe->main.toggleVideo(); };

    // These follow update() too: a click on the piano roll button, for one, opens no window when
    // there are no channels, so it must not light up by itself.
    for (auto* b : { &browserButton, &sequencerButton, &pianoRollButton, &mixerButton, &videoButton, &metronomeButton })
        b->setClickingTogglesState (false);

    masterMeter.setTooltip ("Master level");
    masterMeter.setSource (session.getMixer().getMasterLevelMeasurer());
    inputMeter.setTooltip ("Input level: lights up when audio comes in (armed tracks' inputs, or all inputs)");
    inputMeter.redScheme = true;
    midiMeter.levelSource = [safe] { return safe != nullptr ? safe->session.getMidiActivityLevel() : 0.0f; };
    engineLight.onClick = [safe] { if (safe != nullptr) safe->main.showSettings ("Tolva Engine"); };

    for (auto* c : std::initializer_list<juce::Component*> { &menuButton, &masterVolume, &masterMeter, &inputMeter, &midiMeter,
                                                             &playModeSwitch, &playButton, &stopButton, &recordButton, &loopButton,
                                                             &tempoBox, &metronomeButton, &precountButton, &browserButton,
                                                             &sequencerButton, &pianoRollButton, &videoButton, &mixerButton })
        addAndMakeVisible (*c);
    // Hidden until its timer finds the engine in use.
    addChildComponent (engineLight);
    engineLight.timerCallback();

    const int formats = SessionTransport::getTimeFormatNames().size();
    mainFormat = juce::jlimit (0, formats - 1, settings::getInt ("timeFormatMain", 0));
    // The upper limit is `formats` itself, one past the last index, and stands for no second line:
    // with six formats, 0 to 5 would pick one and 6 would turn the line off. The clamps catch a
    // saved index outside the range.
    secondFormat = juce::jlimit (0, formats, settings::getInt ("timeFormatSecond", 5));

    // Clicks go through these functions, which the handlers look up at click time and skip when
    // empty, so an entry can be replaced after construction.
    menus.main = [safe] { if (safe != nullptr) safe->showMainMenu(); };
    menus.metronome = [safe] { if (safe != nullptr) safe->showMetronomeMenu(); };
    menus.record = [safe] { if (safe != nullptr) safe->showRecordMenu(); };
    menus.timeFormat = [safe] { if (safe != nullptr) safe->showTimeFormatMenu(); };
    menus.timeSignature = [safe] { if (safe != nullptr) safe->showTimeSigMenu(); };
    menus.tapTempo = [safe] { if (safe != nullptr) safe->showTapTempo(); };
    menus.tempo = [safe] { if (safe != nullptr) safe->showTempoMenu(); };
    menus.sequence = [safe] { if (safe != nullptr) safe->showSequenceMenu(); };

    // Both run before the first paint, so the tempo, the fader and the time texts start from the
    // Session's state.
    syncFromSession();
    update();
}

// Runs while the child controls and the safe pointers are still valid, so callbacks triggered here
// reach the Session, which must outlive the bar. The last end() comes after the two finishing
// calls because those may still send moves of the fader.
TopBar::~TopBar()
{
    // A reset running now lands and ends its gesture while the bar is whole.
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::land);
    // A drag under way ends now too, through its callbacks, where it was left.
    ParamSlider::finishDragsIn (*this);
    // And the fader is let go of whatever still holds it (its parameter undo
    // would wait for it for good).
    session.getFaderGestures().end (FaderControl::insertLevel (0));
}

int TopBar::logoWidth() const
{
    // Rounded up so the last letter is not cut. The text and the font must stay the ones paint()
    // draws with, as the layout is computed from this width.
    return (int) std::ceil (Theme::logoFont (58.0f).getStringWidthFloat ("Tolva"));
}

void TopBar::setTimeFormats (int newMain, int newSecond)
{
    const int formats = SessionTransport::getTimeFormatNames().size();
    // The clamped values are the ones stored, so the settings hold a valid pair. Passing the
    // number of formats as newSecond turns the second line off.
    mainFormat = juce::jlimit (0, formats - 1, newMain);
    secondFormat = juce::jlimit (0, formats, newSecond);
    settings::set ("timeFormatMain", mainFormat);
    settings::set ("timeFormatSecond", secondFormat);
    // Builds the texts in the new formats first, so the repaint has them to show.
    update();
    repaint();
}

juce::String TopBar::sequenceName() const
{
    const auto& model = session.getModel();
    // An index outside the list, such as -1 or any index into an empty list, gives an empty name
    // instead of a read out of range.
    if (juce::isPositiveAndBelow (model.currentSequence, (int) model.sequences.size()))
        return model.sequences[(size_t) model.currentSequence].name;
    return {};
}

int TopBar::sequenceCount() const
{
    return (int) session.getModel().sequences.size();
}

//==============================================================================
void TopBar::syncFromSession()
{
    const double bpm = session.getTempo().getBpm();
    // A sync that changes nothing leaves the box untouched, for instance after the box itself has
    // set the tempo.
    if (! juce::approximatelyEqual (tempoBox.getValue(), bpm))
        tempoBox.setValue (bpm, false);

    // With a notification the new level would come back through onValueChange as if a hand had
    // moved the fader.
    masterVolume.setValue (session.getMixer().getMasterVolumeDb(), juce::dontSendNotification);
    repaint();
}

// Pulls the transport, toggle and load state, then picks the cheapest repaint that covers the
// difference. The texts and numbers are stored first because paint() draws the time and the load
// from these fields and does not ask for them itself.
void TopBar::update()
{
    auto& transport = session.getTransport();
    mainText = transport.getPositionText (mainFormat);
    secondText = secondFormat < SessionTransport::getTimeFormatNames().size() ? transport.getPositionText (secondFormat) : juce::String();

    cpuLoad = (float) session.engine.getDeviceManager().getCpuUsage();
    ramGiB = residentGiB();

    const bool playing = session.getTransport().isPlaying();
    if (playing != pauseShown)
    {
        pauseShown = playing;
        playButton.setIcon (playing ? pauseIcon() : Icons::play());
    }

    if (playing != lastPlaying)
    {
        lastPlaying = playing;
        // A start and a stop both restart the flash; paintPlayFlash() reads lastPlaying to tell
        // which of its two looks to draw.
        playChangeMs = nowMs();
        if (Anim::motionAllowed())
        {
            juce::Component::SafePointer<TopBar> safe (this);
            Anim::Ticker::instance().add (this, [safe]
            {
                if (safe == nullptr)
                    return false;
                // The margin of 30 covers the flash, whose ring grows to 16 pixels outside the
                // button. The repaint comes before the time test, so the last call, past 420 ms,
                // clears what is left of it.
                safe->repaint (safe->playButton.getBounds().expanded (30));
                return nowMs() - safe->playChangeMs < 420.0;
            });
        }
    }

    // The toggles mirror state that is already set, so no change message goes out that could act
    // on it again.
    loopButton.setToggleState (session.getPlayback().loopEnabled, juce::dontSendNotification);
    // A window that has not been made is null and counts as closed.
    auto windowShown = [] (juce::Component* w) { return w != nullptr && w->isVisible(); };
    mixerButton.setToggleState (windowShown (main.getMixerWindow()), juce::dontSendNotification);
    videoButton.setToggleState (windowShown (main.getVideoWindow()), juce::dontSendNotification);
    pianoRollButton.setToggleState (windowShown (main.getPianoRollWindow()), juce::dontSendNotification);
    browserButton.setToggleState (main.isBrowserOpen(), juce::dontSendNotification);
    sequencerButton.setToggleState (main.isSequencerOpen(), juce::dontSendNotification);
    metronomeButton.setToggleState (session.getMetronome().isClickEnabled(), juce::dontSendNotification);
    precountButton.setToggleState (SessionRecording::isPrecountEnabled(), juce::dontSendNotification);
    playModeSwitch.repaint();

    const bool recording = session.getTransport().isRecording();
    recordButton.backgroundColour = juce::Colours::transparentBlack;
    // While recording, the button's own icon is hidden because paintRecordLamp() draws a lit face
    // over it. Otherwise full red says that a lane is armed and paler red that none is.
    recordButton.iconColour = recording ? juce::Colours::transparentBlack
                                        : session.getModel().isAnyLaneArmed() ? Theme::red : Theme::red.withAlpha (0.55f);
    loopButton.iconColour = Theme::textMuted;

    // Joins what a full repaint depends on into one text to compare with the last one. An armed
    // lane, the Sequence "Intro", 4/4, no tempo changes and formats 0 (main) and 5 (second) give
    // "AIntro|4/4|050", so arming, renaming or another format changes it. Something new that
    // paint() draws from the Session outside the time and load areas belongs in here too, or it
    // would show late.
    const auto statusKey = juce::String (recording ? "R" : "") + (session.getModel().isAnyLaneArmed() ? "A" : "") + sequenceName() + "|" + session.getTempo().getTimeSignatureText()
                           + "|" + juce::String (session.getTempo().getNumTempoChanges()) + juce::String (secondFormat)
                           + juce::String (mainFormat);
    // A recording repaints the whole bar on each call, as the glow around the button pulses with
    // the beat.
    if (recording || statusKey != lastStatusKey)
    {
        lastStatusKey = statusKey;
        ++repaints.whole;
        repaint();
        recordButton.repaint();
    }
    else
    {
        // Outside a full repaint the time is redrawn when one of its texts has changed, which
        // leaves the display of a stopped transport alone.
        if (mainText != lastMainText || secondText != lastSecondText)
        {
            ++repaints.time;
            repaint (areas.time);
        }
        // Compares the load at the precision it is drawn with. The last part follows the bar's
        // length: with an area 120 wide, loads of 0.268 and 0.274 both read 27%, but round to 32
        // and 33 pixels, so the bar still moves.
        const auto readoutKey = juce::String (juce::roundToInt (cpuLoad * 100.0f)) + juce::String (ramGiB, 1)
                                + juce::String (juce::roundToInt ((float) areas.cpuRam.getWidth() * cpuLoad));
        if (readoutKey != lastReadoutKey)
        {
            lastReadoutKey = readoutKey;
            ++repaints.readout;
            repaint (areas.cpuRam);
        }
    }

    // Stored after both branches, since a full repaint has shown the new texts as well.
    lastMainText = mainText;
    lastSecondText = secondText;
}

void TopBar::savedFlash()
{
    // Noted even when motion is off; paint() tests motionAllowed() itself before it draws the
    // band.
    flashMs = nowMs();
    if (! Anim::motionAllowed())
        return;
    juce::Component::SafePointer<TopBar> safe (this);
    Anim::Ticker::instance().add (this, [safe]
    {
        if (safe == nullptr)
            return false;
        safe->repaint (safe->areas.logo.expanded (6));
        // Goes on 10 ms longer than the 650 ms of the band in paint(), so the last repaint draws
        // the logo without it.
        return nowMs() - safe->flashMs < 660.0;
    });
}

void TopBar::clickPianoRoll()
{
    // A piano roll needs a channel to show, so with none the click explains what to do and stops
    // before it looks at the window.
    if (session.getModel().channels.empty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Piano roll",
                                                "Add a channel in the Sequencer first (the + under the rows).", "OK", this);
        return;
    }
    // Goes by the window's real visibility, not the button's lit state, which can lag behind until
    // the next update().
    if (auto* window = main.getPianoRollWindow(); window != nullptr && window->isVisible())
        window->setVisible (false);
    else
        main.openPianoRoll (session.getSelection().selectedChannel);
}

//==============================================================================
void TopBar::resized()
{
    // The layout needs the measured width of the lettering. The result is kept because paint() and
    // the mouse handlers use the same rectangles for the parts that have no component of their
    // own, such as the logo, the time, the time signature and the Sequence.
    areas = TopBarLayout::compute (getWidth(), getHeight(), logoWidth());
    menuButton.setBounds (areas.menu);
    masterVolume.setBounds (areas.masterVolume);
    masterMeter.setBounds (areas.masterMeter);
    inputMeter.setBounds (areas.inputMeter);
    midiMeter.setBounds (areas.midiMeter);
    engineLight.setBounds (areas.engineLight);
    playModeSwitch.setBounds (areas.playMode);
    playButton.setBounds (areas.play);
    stopButton.setBounds (areas.stop);
    recordButton.setBounds (areas.record);
    loopButton.setBounds (areas.loop);
    metronomeButton.setBounds (areas.metronome);
    precountButton.setBounds (areas.precount);
    tempoBox.setBounds (areas.tempoBox);
    browserButton.setBounds (areas.browser);
    sequencerButton.setBounds (areas.sequencer);
    pianoRollButton.setBounds (areas.pianoRoll);
    mixerButton.setBounds (areas.mixer);
    videoButton.setBounds (areas.video);
}

//==============================================================================
void TopBar::mouseMove (const juce::MouseEvent& e)
{
    const bool over = areas.sequence.contains (e.getPosition());
    // Mouse moves arrive in streams, so a repaint is asked for just when the pointer crosses the
    // area's edge.
    if (over != sequenceHover)
    {
        sequenceHover = over;
        repaint (areas.sequence.expanded (2));
    }
}

void TopBar::mouseExit (const juce::MouseEvent&)
{
    // Clears the flag and tests its old value in one step, so leaving the bar from some other part
    // repaints nothing.
    if (std::exchange (sequenceHover, false))
        repaint (areas.sequence.expanded (2));
}

// Handles the parts drawn straight on the bar; the child controls get their own clicks. The areas
// are tested in turn and a match returns, so one press opens at most one menu.
void TopBar::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (areas.sequence.contains (p))
    {
        sequenceClicked (e);
        return;
    }
    if (areas.timeSignature.contains (p))
    {
        if (menus.timeSignature)
            menus.timeSignature();
        return;
    }
    // The top 16 pixels of the tempo well, where the label sits, give the same menu as a
    // right-click on the tempo box. A plain click there is not taken here.
    if (areas.tempo.withHeight (16).contains (p) && e.mods.isPopupMenu())
    {
        if (menus.tempo)
            menus.tempo();
        return;
    }
    // Six pixels above and below the display count too. A single plain click does nothing: the
    // menu wants a right-click or a double-click.
    if (areas.time.expanded (0, 6).contains (p) && (e.mods.isPopupMenu() || e.getNumberOfClicks() >= 2))
        if (menus.timeFormat)
            menus.timeFormat();
}

// Tells a click from a double-click by waiting: a plain click opens the menu after the
// double-click time, unless another press has moved the counter on. Say the first press makes it 5
// and the second 6: the second one renames, and the timer of the first finds 6 instead of 5 and
// does nothing. A right-click moves the counter as well, so it drops a menu still pending and
// opens its own at once.
void TopBar::sequenceClicked (const juce::MouseEvent& e)
{
    const int click = ++sequenceClicks;
    if (e.mods.isPopupMenu())
    {
        if (menus.sequence)
            menus.sequence();
        return;
    }
    if (e.getNumberOfClicks() >= 2)
    {
        renameSequenceInPlace();
        return;
    }

    juce::Component::SafePointer<TopBar> safe (this);
    // Without the delay the menu would open on the first press and could take the second one away
    // from the rename.
    juce::Timer::callAfterDelay (juce::MouseEvent::getDoubleClickTimeout(), [safe, click]
    {
        if (safe != nullptr && safe->sequenceClicks == click && safe->menus.sequence)
            safe->menus.sequence();
    });
}

void TopBar::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! areas.sequence.contains (e.getPosition()))
        return;

    // The stronger axis counts, with the sideways one reversed. Small trackpad steps add up until
    // they reach 0.1: three of 0.04 make 0.12 and move on by one, after which the sum starts again
    // from 0.
    wheelSum += std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (std::abs (wheelSum) < 0.1f)
        return;

    const int current = session.getModel().currentSequence;
    // Moves by one Sequence however large the step, and stays inside the list: with three
    // Sequences and the last one current, 3 is cut back to 2 and nothing is selected. The std::max
    // keeps the range valid for an empty list.
    const int target = juce::jlimit (0, std::max (0, sequenceCount() - 1), current + (wheelSum > 0.0f ? 1 : -1));
    wheelSum = 0.0f;
    // The wheel never makes a new Sequence.
    if (target != current)
        session.getSequences().selectSequence (target);
}

//==============================================================================
float TopBar::beatPulse() const
{
    // Gives 1 on the beat and falls towards 0 just before the next one, squared so that the light
    // drops fast at first: at beat 3.5, n is 0.5 and the pulse 0.25.
    const double b = session.getPlayheadBeats();
    const double n = 1.0 - (b - std::floor (b));
    return (float) (n * n);
}

void TopBar::drawMeterRow (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, float fraction,
                           juce::Colour barColour, const juce::String& value)
{
    // The label and the value take their widths first and the bar gets what is left: a row 120
    // wide leaves it 38. In a narrower row the std::min calls shrink the bar to nothing and then
    // the value, with no negative width.
    auto labelArea = area.removeFromLeft (std::min (area.getWidth(), 30.0f));
    auto valueArea = area.removeFromRight (std::min (area.getWidth(), 52.0f));

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (10.0f));
    g.drawText (label, labelArea, juce::Justification::centredLeft, false);

    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (11.0f));
    g.drawText (value, valueArea, juce::Justification::centredRight, false);

    auto bar = area.withY (area.getY() + (area.getHeight() - 4.0f) / 2.0f).withHeight (4.0f);
    g.setColour (Theme::track);
    g.fillRoundedRectangle (bar, 2.0f);
    g.setColour (barColour);
    // Clamped because the memory fraction passes 1 above 16 GiB, and the bar would run into the
    // value.
    g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, fraction)), 2.0f);
}

// Draws from back to front, so the order matters: the transport card has to be down before the
// record glow, and the wells painted after the glow cover what it spills onto them. The buttons
// follow as children, on top of it all.
void TopBar::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    Theme::fillPanel (g, getLocalBounds().toFloat());

    // The lettering, and the save flash's light band across it.
    const auto logo = areas.logo.toFloat();
    g.setFont (Theme::logoFont (58.0f));
    g.setColour (Theme::accent);
    if (! logo.isEmpty())
        g.drawText ("Tolva", logo, juce::Justification::centredLeft, false);

    const double u = (nowMs() - flashMs) / 650.0;
    if (u >= 0.0 && u < 1.0 && Anim::motionAllowed() && ! logo.isEmpty())
    {
        // Cubic easing, slow at both ends: a u of 0.25 gives 0.0625, 0.5 gives 0.5 and 0.75 gives
        // 0.9375.
        const double p = u < 0.5 ? 4.0 * u * u * u : 1.0 - std::pow (2.0 - 2.0 * u, 3.0) / 2.0;
        // The centre of the band travels from 30 pixels left of the logo to 30 right of it: for a
        // logo 160 wide at x 50, cx goes from 20 to 240.
        const float cx = (float) ((logo.getWidth() + 60.0) * p + (logo.getX() - 30.0));
        juce::ColourGradient band (juce::Colours::white.withAlpha (0.0f), cx - 28.0f, logo.getY(),
                                   juce::Colours::white.withAlpha (0.0f), cx + 28.0f, logo.getBottom(), false);
        band.addColour (0.5, juce::Colour (0xfffffaee));
        g.setGradientFill (band);
        // The same letters are drawn again with the gradient as their fill, so the light falls on
        // the lettering and not on the panel around it.
        g.drawText ("Tolva", logo, juce::Justification::centredLeft, false);
    }

    // The time display: one line, or two with the second format.
    const auto time = areas.time.toFloat();
    const bool twoLines = secondFormat < SessionTransport::getTimeFormatNames().size();
    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (20.0f));
    g.drawText (mainText, twoLines ? time.withHeight (26.0f) : time, juce::Justification::centredRight, false);
    if (twoLines)
    {
        g.setColour (Theme::accent);
        g.setFont (Theme::monoFont (13.0f));
        g.drawText (secondText, time.withTrimmedTop (26.0f), juce::Justification::centredRight, false);
    }

    Theme::fillCard (g, areas.transport.toFloat(), 12.0f, false);
    if (session.getTransport().isRecording())
        paintRecordGlow (g);

    Theme::fillGlossy (g, areas.tempo.toFloat(), 9.0f, juce::Colour (0xff060607));
    Theme::fillGlossy (g, areas.timeSignature.toFloat(), 9.0f, juce::Colour (0xff060607));

    // The sequence area: a lit well with an amber inner glow.
    const auto seq = areas.sequence.toFloat();
    Theme::fillGlossy (g, seq, 9.0f, juce::Colour (sequenceHover && isMouseOver() ? 0xff17171a : 0xff111113));
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path well;
        well.addRoundedRectangle (seq, 9.0f);
        g.reduceClipRegion (well);
        // The glow is the shadow of a frame around the well: a large rectangle with the well cut
        // out, which the even-odd rule turns into a hole. The clip set above keeps the part of the
        // shadow that falls inwards and drops the frame's outside.
        juce::Path ring;
        ring.addRectangle (seq.expanded (30.0f));
        ring.addRoundedRectangle (seq, 9.0f);
        ring.setUsingNonZeroWinding (false);
        juce::DropShadow (Theme::accent.withAlpha (0.3f), 16, { 0, -2 }).drawForPath (g, ring);
    }
    g.setColour (Theme::accent.withAlpha (0.18f));
    g.drawRoundedRectangle (seq.reduced (0.5f), 9.0f, 1.0f);

    auto label = [&g] (const juce::String& text, juce::Rectangle<int> area)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (9.5f).withExtraKerningFactor (0.08f));
        g.drawText (text, area.getX(), area.getY() + 5, area.getWidth(), 14, juce::Justification::centred, false);
    };
    // Once there are tempo changes, the label adds that the box holds the tempo at the start.
    label (session.getTempo().getNumTempoChanges() == 0 ? juce::String ("TEMPO") : juce::String::fromUTF8 ("TEMPO \xe2\x80\xa2 START"),
           areas.tempo);
    label ("TIME", areas.timeSignature);

    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (16.0f));
    g.drawText (session.getTempo().getTimeSignatureText(), areas.timeSignature.withTrimmedTop (16), juce::Justification::centred, false);

    // The Sequence's name and its menu arrow, shrunk a pixel at a time down
    // to 12 px to fit.
    const auto name = sequenceName();
    // Leaves a margin of 12 pixels on both sides.
    const float room = (float) areas.sequence.getWidth() - 24.0f;
    auto font = Theme::font (18.0f, true);
    // The extra 0.75 of the font's height holds the arrow, 0.45 of it wide, and a gap of 0.3
    // before it: at 18 pixels that is 8.1 and 5.4.
    auto widthAt = [&name] (const juce::Font& f) { return f.getStringWidthFloat (name) + f.getHeight() * 0.75f; };
    // Stops at 12 even if a long name is still too wide, so the text stays readable.
    while (font.getHeight() > 12.0f && widthAt (font) > room)
        font = font.withHeight (font.getHeight() - 1.0f);
    {
        const float arrow = font.getHeight() * 0.45f;
        const float total = widthAt (font);
        // Name, gap and arrow are centred as one block, so the name alone sits a little left of
        // the middle.
        const float x = (float) areas.sequence.getX() + 12.0f + (room - total) / 2.0f;
        const float midY = (float) areas.sequence.getCentreY();
        g.setFont (font);
        g.setColour (Theme::text);
        g.drawText (name, juce::Rectangle<float> (x, (float) areas.sequence.getY(), font.getStringWidthFloat (name), 44.0f),
                    juce::Justification::centredLeft, false);
        juce::Path triangle;
        const float ax = x + total - arrow;
        triangle.addTriangle (ax, midY - arrow * 0.3f, ax + arrow, midY - arrow * 0.3f, ax + arrow * 0.5f, midY + arrow * 0.45f);
        g.fillPath (triangle);
    }

    // CPU and memory, unless a narrow bar has no room for them.
    const auto readout = areas.cpuRam.toFloat();
    // The readout has to stay the last thing painted here, since this return skips whatever
    // follows it.
    if (readout.isEmpty())
        return;
    Theme::fillGlossy (g, readout, 9.0f, juce::Colour (0xff060607));
    auto rows = readout.reduced (10.0f, 8.0f);
    auto cpuRow = rows.removeFromTop (rows.getHeight() / 2.0f);
    drawMeterRow (g, cpuRow, "CPU", cpuLoad, Theme::accent, juce::String (juce::roundToInt (cpuLoad * 100.0f)) + "%");
    // A full bar stands for 16 GiB, so 4 GiB fills a quarter of it; above 16 the bar stays full
    // and the text still shows the size.
    drawMeterRow (g, rows, "RAM", (float) (ramGiB / 16.0), Theme::textMuted, juce::String (ramGiB, 1) + " GB");
}

// Paints the light around the record button on the bar itself, because it reaches well past the
// button's bounds, where the button's own painting would be cut off.
void TopBar::paintRecordGlow (juce::Graphics& g)
{
    const auto b = recordButton.getBounds().toFloat();
    // The rectangle must match the one in paintRecordLamp(), which puts the lit face on the same
    // place. The std::max covers a button with no size yet, where the width would come out as -1.
    const float w1 = std::max (b.getWidth() - 1.0f, 0.0f), h1 = std::max (b.getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> r (b.getX() + 0.5f, b.getY() + 0.5f, w1, h1);
    const float corner = std::min (0.28f * h1, 8.0f);
    const float n = beatPulse();
    // On the beat the glow grows from 1.6 to 1.8 button widths: for a button 32 wide, w1 is 31 and
    // the radius goes from 49.6 to 55.8.
    const float radius = (1.6f + 0.2f * n) * w1;
    const auto centre = r.getCentre();

    juce::ColourGradient glow (recordRed.withAlpha (0.75f + 0.2f * n), centre.x, centre.y,
                               recordRed.withAlpha (0.0f), centre.x + radius, centre.y, true);
    // The stops in between make the light fall off in a curve, where two colours alone would give
    // a straight ramp. The one at 0.8 does not follow the beat, so the outer edge stays calm.
    glow.addColour (0.3, recordRed.withAlpha (0.5f + 0.15f * n));
    glow.addColour (0.55, recordRed.withAlpha (0.2f + 0.08f * n));
    glow.addColour (0.8, recordRed.withAlpha (0.05f));
    g.setGradientFill (glow);
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));

    juce::Path button;
    button.addRoundedRectangle (r, corner);
    juce::DropShadow (recordRed.withAlpha (0.95f), 9, {}).drawForPath (g, button);
}

// Runs after the children are painted, so the flash and the lamp lie on top of the buttons, which
// paint() could not do.
void TopBar::paintOverChildren (juce::Graphics& g)
{
    paintPlayFlash (g);
    if (session.getTransport().isRecording())
        paintRecordLamp (g);
}

void TopBar::paintPlayFlash (juce::Graphics& g)
{
    if (! Anim::motionAllowed())
        return;
    // The 420 ms must match the ticker in update(), which asks for the repaints: a longer flash
    // here would freeze before it ends.
    const double t = (nowMs() - playChangeMs) / 420.0;
    if (t < 0.0 || t >= 1.0)
        return;

    const auto b = playButton.getBounds().toFloat();
    const juce::Rectangle<float> r (b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f), std::max (b.getHeight() - 1.0f, 0.0f));
    const float corner = std::min (0.28f * r.getHeight(), 8.0f);
    const float a = (float) (1.0 - t);
    const float fade = std::pow (a, 1.6f);

    if (lastPlaying)
    {
        // On a start a ring moves outwards and thins as it fades. Halfway, a is 0.5 and e is
        // 0.875, so the ring is 14.25 pixels out and 0.95 thick, with fade at about 0.33.
        const float e = 1.0f - a * a * a;
        g.setColour (Theme::accentLight.withAlpha (0.75f * fade));
        g.drawRoundedRectangle (r.expanded (2.0f + 14.0f * e), corner + 8.0f * e, 2.0f - 1.2f * e);
        g.setColour (juce::Colours::white.withAlpha (0.28f * fade));
        g.fillRoundedRectangle (r, corner);
    }
    else
    {
        // On a stop or pause the button gets a soft glow that fades in place, with no ring.
        juce::Path button;
        button.addRoundedRectangle (r, corner);
        juce::DropShadow (Theme::accent.withAlpha (0.6f * fade), 12, {}).drawForPath (g, button);
    }
}

// Covers the record button with a lit face while recording, from the dark rim inwards to the black
// dot and then the highlights. The button underneath still takes the clicks, as this is paint and
// not a component.
void TopBar::paintRecordLamp (juce::Graphics& g)
{
    const auto b = recordButton.getBounds().toFloat();
    const float w1 = std::max (b.getWidth() - 1.0f, 0.0f), h1 = std::max (b.getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> r (b.getX() + 0.5f, b.getY() + 0.5f, w1, h1);
    const float c = std::min (0.28f * h1, 8.0f);
    const float n = beatPulse();
    // The face hides the button's own hover look, so the hover is shown here as a slight
    // brightening.
    const float h = recordButton.isMouseOver() ? 0.08f : 0.0f;

    g.setColour (juce::Colour (0xff6a0905));
    g.fillRoundedRectangle (r, c);
    g.setColour (juce::Colour (0xff3c0403));
    g.drawRoundedRectangle (r.reduced (0.5f), c, 0.8f);

    const auto inner = r.reduced (1.5f);
    // The corner shrinks by the same 1.5 as the rectangle, which keeps the rim even in width, and
    // does not go below 1.
    const float ic = std::max (c - 1.5f, 1.0f);
    const auto centre = inner.getCentre();
    juce::ColourGradient body (juce::Colour (0xffff2414).brighter (h), centre.x, centre.y,
                               juce::Colour (0xffb80a04).brighter (h), inner.getRight(), inner.getBottom(), true);
    body.addColour (0.45, juce::Colour (0xffe8140a).brighter (h));
    g.setGradientFill (body);
    g.fillRoundedRectangle (inner, ic);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.0f), inner.getX(), inner.getBottom(),
                                             juce::Colours::black.withAlpha (0.22f), inner.getRight(), inner.getY(), false));
    g.fillRoundedRectangle (inner, ic);

    // The dot and its halo scale with the face: a button 32 wide has an inner width of 28 and a q
    // of 7, so the halo is 25.9 across and the dot 14. On the beat the halo's gradient reaches
    // 1.85 q, which is the radius of its ellipse; between beats it fades out a little sooner.
    const float q = inner.getWidth() / 4.0f;
    juce::ColourGradient halo (juce::Colour (0xffff5a3c).withAlpha (0.95f), centre.x, centre.y,
                               juce::Colour (0xffff2414).withAlpha (0.0f), centre.x + (1.75f + 0.1f * n) * q, centre.y, true);
    halo.addColour (0.55, juce::Colour (0xffff4a30).withAlpha (0.9f));
    g.setGradientFill (halo);
    g.fillEllipse (juce::Rectangle<float> (3.7f * q, 3.7f * q).withCentre (centre));
    g.setGradientFill (juce::ColourGradient (juce::Colours::black, centre.x, centre.y - 0.2f * q,
                                             juce::Colour (0xff160202), centre.x + q, centre.y, true));
    g.fillEllipse (juce::Rectangle<float> (2.0f * q, 2.0f * q).withCentre (centre));

    // Three highlights suggest light from the upper left: a white edge there, a warm one at the
    // opposite corner and a faint sheen that ends at the centre. They come last because they lie
    // over the halo and the dot.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.85f), inner.getX(), inner.getY(),
                                             juce::Colours::white.withAlpha (0.0f), inner.getX() + 0.45f * inner.getWidth(),
                                             inner.getY() + 0.45f * inner.getHeight(), false));
    g.drawRoundedRectangle (inner.reduced (0.6f), ic, 1.1f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffb0a0).withAlpha (0.0f), inner.getX() + 0.55f * inner.getWidth(),
                                             inner.getY() + 0.55f * inner.getHeight(),
                                             juce::Colour (0xffffb0a0).withAlpha (0.6f), inner.getRight(), inner.getBottom(), false));
    g.drawRoundedRectangle (inner.reduced (0.6f), ic, 0.9f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.16f), inner.getX(), inner.getY(),
                                             juce::Colours::white.withAlpha (0.0f), centre.x, centre.y, false));
    g.fillRoundedRectangle (inner, ic);
}

//==============================================================================
namespace
{
// Opens a built menu without blocking. `built` is gone when this returns, while the menu is still
// open, so its handler goes into the callback and lives as long as that does. JUCE passes 0 for a
// menu closed without a choice, and that reaches the handler too.
void showAt (TopBarMenus::Menu built, const juce::PopupMenu::Options& options, juce::LookAndFeel* look = nullptr)
{
    if (look != nullptr)
        built.menu.setLookAndFeel (look);
    auto handle = std::move (built.handle);
    built.menu.showMenuAsync (options, [handle] (int result) { if (handle) handle (result); });
}

juce::Rectangle<int> onScreen (juce::Component& c, juce::Rectangle<int> area)
{
    return c.localAreaToGlobal (area);
}
} // namespace

void TopBar::showMainMenu()
{
    // The templates are listed anew on each opening, so one saved in the meantime shows up.
    showAt (TopBarMenus::mainMenu (main, TopBarMenus::listTemplates (MainComponent::templatesFolder())),
            juce::PopupMenu::Options().withTargetComponent (&menuButton), &menuLook);
}

void TopBar::showRecordMenu()
{
    juce::Component::SafePointer<TopBar> safe (this);
    // The menu is given a function that opens it again, built afresh from the state at that
    // moment.
    showAt (TopBarMenus::recordMenu (main, [safe] { if (safe != nullptr) safe->showRecordMenu(); }),
            juce::PopupMenu::Options().withTargetComponent (&recordButton));
}

void TopBar::showMetronomeMenu()
{
    auto built = TopBarMenus::metronomeMenu (main);
    juce::Component::SafePointer<TopBar> safe (this);
    // Copied out before built.handle is replaced, since the new function has to call the old one.
    // The repaint comes after that call, so the bar shows the choice just made.
    auto handle = built.handle;
    built.handle = [safe, handle] (int result)
    {
        if (handle) handle (result);
        if (safe != nullptr) safe->repaint();
    };
    showAt (std::move (built), juce::PopupMenu::Options().withTargetComponent (&metronomeButton));
}

void TopBar::showTimeFormatMenu()
{
    // The time display has no component, so its area is passed instead. withTargetComponent() also
    // sets the target area to the component's bounds, hence withTargetScreenArea() has to come
    // second, or the menu would open from the whole bar. The other menus placed by area keep the
    // same order.
    showAt (TopBarMenus::timeFormatMenu (*this),
            juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (onScreen (*this, areas.time)));
}

void TopBar::showTimeSigMenu()
{
    juce::Component::SafePointer<TopBar> safe (this);
    showAt (TopBarMenus::timeSignatureMenu (main, [safe] { if (safe != nullptr) safe->askTimeSignature(); }),
            juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (onScreen (*this, areas.timeSignature)));
}

void TopBar::askTimeSignature()
{
    auto* box = new juce::AlertWindow ("Time signature", "Beats per bar / note value (2, 4, 8 or 16), e.g. 11/8",
                                       juce::MessageBoxIconType::NoIcon, this);
    box->addTextEditor ("sig", session.getTempo().getTimeSignatureText());
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<TopBar> safe (this);
    // The closing `true` has JUCE delete the box after this callback has run, so its text can
    // still be read here and `box` must not be kept for later.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([safe, box] (int result)
    {
        const auto text = box->getTextEditorContents ("sig");
        // Cancel, a deleted bar or a text without a slash leaves the time signature as it is.
        if (result != 1 || safe == nullptr || ! text.containsChar ('/'))
            return;
        // Splits at the first slash: "11/8" gives 11 and 8.
        safe->session.getTempo().setTimeSignature (text.upToFirstOccurrenceOf ("/", false, false).getIntValue(),
                                                   text.fromFirstOccurrenceOf ("/", false, false).getIntValue());
    }), true);
}

void TopBar::showTapTempo()
{
    auto tap = std::make_unique<TapTempoComponent> (session.getTempo().getBpm());
    juce::Component::SafePointer<TopBar> safe (this);
    tap->onTempo = [safe] (double bpm) { if (safe != nullptr) safe->session.getTempo().setTempo (bpm); };
    // The call-out takes over the component. It gets no parent and so becomes a desktop window,
    // which is why the area is in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (tap), onScreen (*this, areas.tempo), nullptr);
}

void TopBar::showTempoMenu()
{
    showAt (TopBarMenus::tempoMenu (main, *this),
            juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (onScreen (*this, areas.tempo)));
}

void TopBar::showSequenceMenu()
{
    showAt (TopBarMenus::sequenceMenu (main, *this),
            juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (onScreen (*this, areas.sequence)));
}

void TopBar::askTempo (const juce::String& title, double bpm, std::function<void (double)> onOk)
{
    auto* box = new juce::AlertWindow (title, "Tempo in bpm", juce::MessageBoxIconType::NoIcon, this);
    box->addTextEditor ("bpm", TopBarMenus::bpmText (bpm));
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Nothing here tests whether the bar still exists, so onOk has to guard what it captures. The
    // box itself is deleted after this callback, as in askTimeSignature().
    box->enterModalState (true, juce::ModalCallbackFunction::create ([box, onOk] (int result)
    {
        if (result != 1 || ! onOk)
            return;
        // A text that parseTempo() gives nothing for closes the dialog with no change.
        if (auto typed = TopBarMenus::parseTempo (box->getTextEditorContents ("bpm")))
            onOk (*typed);
    }), true);
}

void TopBar::renameSequenceInPlace()
{
    juce::Component::SafePointer<TopBar> safe (this);
    // Taken when the editor opens, so the name goes to the index that was current then, even if
    // another Sequence is selected before the typing ends.
    const int index = session.getModel().currentSequence;
    // With 8 pixels above it and a height of 28, the field is centred in a well 44 high. The
    // std::max keeps its width from going negative in a well narrower than 20.
    InlineRename::show (*this, { areas.sequence.getX() + 10, areas.sequence.getY() + 8, std::max (areas.sequence.getWidth() - 20, 0), 28 },
                        sequenceName(), [safe, index] (const juce::String& name)
                        {
                            if (safe != nullptr)
                                safe->session.getSequences().renameSequence (index, name);
                        },
                        juce::Justification::centred, 15.0f);
}
