/*
 * Builds demo projects in code, shows each in a window that stays open until the user closes it,
 * and paints the shared controls into a PNG. A run function reads its argument and environment
 * variables, calls a builder and gets back a struct that owns the project and its windows. It then
 * hooks the window's hiding to closeProgram and moves the parts into the application's slots,
 * which keep them alive after it returns. Builders fill the project first and create the window
 * last, so the window opens on finished material. The windows and the loudness feed work on the
 * project by reference, so the project has to outlive them.
 */
#include "app/InterfaceModes.h"

#include "app/CommandLineModes.h"
#include "app/TolvaDAWApplication.h"
#include "selftest/feature/OutsidePlugins.h"
#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "platform/SafeFileWriter.h"
#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLoudness.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "session/ops/SessionNotes.h"
#include "settings/Settings.h"
#include "ui/editors/AudioItemWindow.h"
#include "ui/editors/PianoRoll.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/ParamSlider.h"
#include "ui/mixer/MixerComponent.h"
#include "ui/mixer/SurroundPanner.h"
#include "engine/model/Edit.h"

#include <cmath>
#include <optional>
#include <utility>

namespace CommandLineModes::Interface
{
// Looked up when a window hides, not when the watch is set up, so a replacement assigned later
// still takes effect. An empty function makes closing a window do nothing.
std::function<void()> closeProgram = [] { juce::JUCEApplicationBase::quit(); };

namespace
{
juce::Point<int> screenTopLeft()
{
    // The primary display is null when the desktop has none; the origin then serves as the
    // position.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.getTopLeft();
    return {};
}

// A file named on the command line: a relative one is the user's, from the
// folder the program was started in; an empty argument names nothing.
juce::File fileFromArgument (const juce::String& argument)
{
    // getChildFile with an empty name would give the working folder itself, so the blank case
    // returns an empty File that callers can test for. An absolute argument passes through
    // getChildFile unchanged.
    if (argument.trim().isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

// The first plug-in the VST3 format finds in the file, added to the known
// plug-ins; nothing for a file that holds none.
std::optional<juce::PluginDescription> describeEffect (engine::Engine& engine, const juce::String& path)
{
    // The path is tested for being absolute before a File is made of it, because juce::File
    // expects absolute paths. exists() rather than existsAsFile() also admits a VST3 that is a
    // bundle folder.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).exists())
        return {};

    return FeatureTests::knownVst3TypeIn (engine, path);
}

// describeEffect gives the same empty result for "none asked for" and "none found"; the path tells
// them apart here, so a run without the variable prints nothing.
void sayNoEffect (const juce::String& path)
{
    if (path.isNotEmpty())
        print ("TOLVA_TEST_EFFECT: no VST3 plug-in in \"" + path + "\"");
}

// Hides-or-deletes watch of one window; deletes itself with the window.
class HiddenWatch final : private juce::ComponentListener
{
public:
    // Must be created with new and never owned by anyone else, since the watch ends itself with
    // delete this when the window goes.
    HiddenWatch (juce::Component& w, std::function<void()> f) : window (w), onClose (std::move (f))
    {
        window.addComponentListener (this);
    }

private:
    juce::Component& window;
    std::function<void()> onClose;

    void componentVisibilityChanged (juce::Component& c) override
    {
        // The event comes for showing as well as hiding, hence the test. The callback is taken out
        // of the member before it is called, so it runs at most once, even if the window is shown
        // and hidden again. No member is touched after the call, so the callback may delete the
        // window and this watch with it.
        if (! c.isVisible() && onClose != nullptr)
            std::exchange (onClose, nullptr)();
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        // Unregistering comes first, so the window's listener list holds no pointer to the deleted
        // watch. Nothing may use a member after the delete.
        c.removeComponentListener (this);
        delete this;
    }
};

void quitWhenClosed (juce::Component& window)
{
    whenHidden (window, []
    {
        if (closeProgram != nullptr)
            closeProgram();
    });
}

// The controls of the picture, at the places and with the values it shows.
class Controls final : public juce::Component
{
public:
    // Values are set without notification, so building the picture triggers no change callbacks.
    // The six-channel count is set on the second meter before its six levels are shown.
    Controls()
    {
        pan.setValue (-0.35, juce::dontSendNotification);
        send.setValue (0.7, juce::dontSendNotification);
        big.setValue (0.45, juce::dontSendNotification);
        fader.setValue (-4.0, juce::dontSendNotification);
        meter.showLevels (-8.0f, -3.0f, {});
        surround.setChannelCount (6);
        surround.showLevels (-10.0f, -6.0f, { -6.0f, -9.0f, -14.0f, -30.0f, -20.0f, 1.0f });

        pan.setBounds (14, 14, 30, 30);
        send.setBounds (60, 14, 30, 30);
        big.setBounds (110, 6, 50, 50);
        fader.setBounds (20, 70, 56, 270);
        meter.setBounds (80, 87, 8, 236);
        surround.setBounds (100, 87, 23, 236);
        for (auto* c : std::initializer_list<juce::Component*> { &pan, &send, &big, &fader, &meter, &surround })
            addAndMakeVisible (c);
        // paintControls relies on this size: at scale 2 it fills the 600 x 720 image exactly.
        setSize (300, 360);
    }

    Knob pan { "Pan", -1.0, 1.0, 0.0 };
    Knob send { "Send", 0.0, 1.0, 0.0 };
    Knob big { "Big", 0.0, 1.0, 0.0 };
    Fader fader { "Fader" };
    LevelMeter meter, surround;
};

// The mixer window of the picture: while it lives "mixer.fold" is on, and
// the user's own value comes back with it, so a look at the fold leaves the
// user's settings as they were.
class FoldedMixerWindow final : public MixerWindow
{
public:
    // The base window is constructed before the setting changes. On the way out the order is
    // mirrored: the destructor body below puts the setting back before the base window is
    // destroyed.
    FoldedMixerWindow (Session& s, bool fold) : MixerWindow (s, nullptr)
    {
        if (fold && settings::appSettings != nullptr)
        {
            // An absent key leaves the optional empty, which is different from a stored value of
            // any kind: the destructor then removes the key instead of writing something the user
            // never chose.
            if (settings::appSettings->containsKey (foldKey))
                before = settings::appSettings->getValue (foldKey);
            changed = true;
            settings::set (foldKey, true);
        }
    }

    ~FoldedMixerWindow() override
    {
        // Without the fold nothing was touched, so nothing is written back. The settings object is
        // tested again because it may have gone since the constructor ran.
        if (! changed || settings::appSettings == nullptr)
            return;
        if (before.has_value())
            settings::set (foldKey, *before);
        else
        {
            // Removing the key goes straight to the settings object, so the save is asked for here
            // too.
            settings::appSettings->removeValue (foldKey);
            settings::appSettings->saveIfNeeded();
        }
    }

private:
    static constexpr const char* foldKey = "mixer.fold";
    std::optional<juce::String> before;
    bool changed = false;
};

// Null both when there is no such plug-in and when it is of another type; the callers test for it.
TolvaLoudnessPlugin* masterLoudness (Session& session)
{
    return dynamic_cast<TolvaLoudnessPlugin*> (session.getMixer().getMasterLoudnessPlugin());
}

// The piano roll's selection is its own: the short notes are found again by
// their place in the list.
void selectShortNotes (PianoRoll& roll, int first, int count)
{
    // Clearing first leaves only the wanted range selected. With first 12 and count 3 the notes
    // 12, 13 and 14 are selected, fewer if the list ends earlier.
    roll.selectAllNotes (false);
    for (int i = first; i < first + count && i < (int) roll.getNotes().size(); ++i)
        roll.setSelected (i, true);
}
} // namespace

//==============================================================================
int noteHeightFrom (const juce::String& value)
{
    // Only digits pass, so "-5" and "12.5" give 0. The limit of nine characters keeps the value at
    // 999999999 or less, which fits an int. "1" becomes 3, "500" becomes 240, and "0" stays 0,
    // meaning no height was asked for.
    const auto text = value.trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        return 0;
    const int n = text.getIntValue();
    return n > 0 ? juce::jlimit (3, 240, n) : 0;
}

PianoRollPicture buildPianoRoll (engine::Engine& engine, const juce::String& noteHeight)
{
    // Set before the Session is created, so the new project is already made in demo mode.
    DemoMode::set (true);
    PianoRollPicture picture;
    picture.session = std::make_shared<Session> (engine);
    auto& session = *picture.session;
    const int channel = session.getSelection().selectedChannel;

    // Stays -1 when the project has no such channel; no material is added then and the selection
    // step is skipped.
    int firstShort = -1;
    SessionNotes access (session, session.getChannels());
    if (access.hasChannel (channel))
    {
        std::vector<SessionRecords::Note> notes;
        // One row for each bar, three notes each. A chord lasts exactly until the next one starts:
        // the last begins at 12 and ends at 16. The velocities rise with k, 70, 80 and 90.
        static constexpr int chords[4][3] { { 60, 63, 67 }, { 60, 63, 67 }, { 56, 60, 63 }, { 55, 59, 62 } };
        for (int bar = 0; bar < 4; ++bar)
            for (int k = 0; k < 3; ++k)
            {
                SessionRecords::Note n;
                n.note = chords[bar][k];
                n.start = 4.0 * bar;
                n.length = 4.0;
                n.velocity = 70 + 10 * k;
                notes.push_back (n);
            }

        // Taken before the short notes join the batch, so it is the place the first of them will
        // have: the notes already there plus the 12 chord notes. It counts on addNotes keeping the
        // batch in order behind the existing notes; for an empty pattern it is 12.
        firstShort = (int) (access.peekNotes (channel).size() + notes.size());
        for (int i = 0; i < 8; ++i)
        {
            SessionRecords::Note n;
            n.note = i % 2 == 0 ? 72 : 67;
            // Starts at 0.5, 2.5 and so on up to 14.5, with the pitch alternating between 72 and
            // 67.
            n.start = 0.5 + 2.0 * i;
            n.length = 0.5;
            n.velocity = 96;
            notes.push_back (n);
        }

        std::vector<SessionRecords::ControllerPoint> lane;
        // The upper bound is included: point 512 lies at 512 / 32 = 16, the end of the fourth bar.
        for (int i = 0; i <= 512; ++i)
        {
            // The two sines swing by at most 45 around 70, so the values stay between 25 and 115;
            // the clamp guards the 0 to 127 range if the amplitudes are changed.
            const auto v = std::floor (70.0 + 30.0 * std::sin (0.11 * i) + 15.0 * std::sin (0.37 * i));
            lane.push_back ({ i / 32.0, juce::jlimit (0, 127, (int) v) });
        }
        // One step for the picture's material, as a drag would make it.
        access.beginGesture();
        access.addNotes (channel, notes);
        access.setControllerLane (channel, 11, std::move (lane));
        access.endGesture (true, channel);
    }

    picture.window = std::make_unique<PianoRollWindow> (session, channel);
    auto& roll = picture.window->getPianoRoll();
    roll.showControllerLane (11);
    if (const int height = noteHeightFrom (noteHeight); height > 0)
    {
        // rowHeight is a plain field that announces nothing, so the layout and the painting are
        // brought up to date by hand.
        roll.rowHeight = height;
        roll.resized();
        roll.repaint();
    }
    // The selection lives in the roll and not in the project, so this can only happen once the
    // window exists.
    if (firstShort >= 0)
        selectShortNotes (roll, firstShort, 3);

    picture.window->setTopLeftPosition (screenTopLeft());
    picture.window->setVisible (true);
    return picture;
}

//==============================================================================
std::unique_ptr<juce::Component> makeControls()
{
    return std::make_unique<Controls>();
}

juce::Image paintControls()
{
    auto controls = makeControls();
    juce::Image image (juce::Image::ARGB, 600, 720, true);
    juce::Graphics g (image);
    // Controls draws no background of its own, so the image gets one before it is painted.
    g.fillAll (juce::Colour (0xff111114));
    // Scaling the graphics context makes the controls draw themselves at double size, which keeps
    // edges and text sharp; enlarging a finished image would not.
    g.addTransform (juce::AffineTransform::scale (2.0f));
    controls->paintEntireComponent (g, true);
    return image;
}

bool writeControlsPicture (const juce::File& file)
{
    // A missing argument arrives as an empty File and is refused before anything is painted.
    if (file == juce::File())
        return false;
    const auto image = paintControls();
    return platform::SafeFileWriter::write (file, [&image] (juce::OutputStream& out)
    {
        return juce::PNGImageFormat().writeImageToStream (image, out);
    });
}

//==============================================================================
ItemWindow buildItemWindow (engine::Engine& engine, const juce::File& audio, const juce::String& waveDb,
                            const juce::String& effectFile)
{
    ItemWindow result;
    result.session = std::make_shared<Session> (engine);
    auto& session = *result.session;

    // Without a file, or when the file can't be added, the item number is negative and the steps
    // that need an item are skipped. The window is still built.
    if (audio != juce::File())
        result.item = session.getItems().getAudio().addAudioItem (audio, 0, 0.0);
    if (result.item >= 0)
    {
        session.getItems().getEdits().editItem (result.item, {}, [&waveDb] (SessionRecords::AudioItem& item)
        {
            item.lowCut = 80.0f;
            item.declick = 2;
            item.fadeIn = 0.12;
            item.fadeOut = 0.34;
            // Blank text means 0. Otherwise the leading number counts: "-6 dB" gives -6, and text
            // without a number gives 0.
            item.waveVolume = (float) (waveDb.trim().isEmpty() ? 0.0 : waveDb.getDoubleValue());
        });

        // Only looked for when there is an item to carry it, so a missing plug-in is not reported
        // when the audio itself failed. A failed load is printed and the window opens without the
        // effect.
        if (const auto effect = describeEffect (engine, effectFile))
        {
            if (const auto error = session.getItems().getEffects().addItemEffect (result.item, *effect); error.isNotEmpty())
                print ("TOLVA_TEST_EFFECT: " + error);
        }
        else
        {
            sayNoEffect (effectFile);
        }
    }

    result.window = std::make_unique<AudioItemWindow> (session, result.item);
    result.window->setTopLeftPosition (screenTopLeft());
    result.window->setVisible (true);
    return result;
}

//==============================================================================
MixerOptions MixerOptions::from (const juce::String& commandLine, const juce::String& effectFile)
{
    MixerOptions o;
    o.preset1770 = hasOption (commandLine, "--1770-1");
    o.floatLoudness = hasOption (commandLine, "--float-loudness");
    o.fold = hasOption (commandLine, "--fold");
    o.panner = hasOption (commandLine, "--panner");
    o.feed = hasOption (commandLine, "--feed");
    o.effectFile = effectFile;
    return o;
}

// Only a reference is kept: the feed must be destroyed before the session it feeds.
Feed::Feed (Session& s) : session (s) {}

Feed::~Feed()
{
    stopTimer();
}

void Feed::tick()
{
    auto* loudness = masterLoudness (session);
    // Returning before the counter and the phase move on means the tones resume where they stopped
    // once the transport is idle again.
    if (loudness == nullptr || session.getEdit().getTransport().isPlaying())
        return;

    ++ticks;
    static constexpr float gains[6] { 0.5f, 0.45f, 0.6f, 0.2f, 0.18f, 0.15f };
    constexpr double step = 0.02879793265790644;   // 2 pi 220 / 48000
    // 1600 samples at 48000 Hz last 1/30 s, so 30 ticks a second supply the meter in real time.
    for (int s = 0; s < block.getNumSamples(); ++s)
    {
        for (int k = 0; k < 6; ++k)
        {
            // Constant within a block and different for each channel; it moves between 0.2 and
            // 1.0, so channel 2, with gain 0.6, peaks at 0.6.
            const auto swell = 0.4 * std::sin (0.07 * ticks + k) + 0.6;
            // Channel k sounds at 220 Hz times 1 + 0.25 k: 220, 275, 330, 385, 440 and 495 Hz.
            block.setSample (k, s, (float) (swell * gains[k] * std::sin ((1.0 + 0.25 * k) * phase)));
        }
        // Carried over from block to block so the waves join without a jump. It must not be
        // wrapped at 2 pi, where the fractional multiples above would not be at a whole turn.
        phase += step;
    }
    loudness->meter.process (block.getArrayOfReadPointers(), 6, block.getNumSamples());
}

bool feedLoudness (Session& session)
{
    auto* loudness = masterLoudness (session);
    if (loudness == nullptr)
        return false;

    auto& meter = loudness->meter;
    meter.prepare (48000.0, 6);
    meter.reset();

    constexpr double step = 0.130506994817876;      // 2 pi 997 / 48000
    double phase = 0.0;
    juce::AudioBuffer<float> block (6, 4800);
    // Channel 3 is never written below; a new AudioBuffer is not zeroed, so this is what makes it
    // silent.
    block.clear();
    for (int k = 0; k < 400; ++k)
    {
        // A block is 0.1 s. The first 250 give 25 s at a steady 0.07, the other 150 give 15 s that
        // move between -0.01 and 0.05; a negative amplitude only inverts the wave.
        const auto amplitude = k < 250 ? 0.07 : 0.03 * std::sin (0.1 * k) + 0.02;
        for (int s = 0; s < block.getNumSamples(); ++s)
        {
            const auto v = (float) (amplitude * std::sin (phase));
            for (int ch : { 0, 1, 2 })
                block.setSample (ch, s, v);
            for (int ch : { 4, 5 })
                block.setSample (ch, s, 0.5f * v);
            phase += step;
        }
        meter.process (block.getArrayOfReadPointers(), 6, block.getNumSamples());
        // Called after every block because no timer or other message gets a turn while this loop
        // runs.
        meter.update();
    }
    return true;
}

MixerPicture buildMixer (engine::Engine& engine, const MixerOptions& options)
{
    DemoMode::set (true);
    // Members are destroyed in reverse order of declaration, so the feed and both windows go
    // before the session they refer to.
    MixerPicture picture;
    picture.session = std::make_shared<Session> (engine);
    auto& session = *picture.session;
    auto& model = session.getModel();
    auto& inserts = session.getInserts();
    auto& sends = session.getSends();
    auto& vcas = session.getVcas();

    // Counts what the new project already has and adds only what is missing to reach eight.
    while ((int) model.inserts.size() < 8)
        inserts.addInsert();
    const char* names[] { "DX", "DX 2", "MX", "FX", "BG", "DX bus", "Stems", "Verb" };
    for (int i = 0; i < 8; ++i)
        inserts.setInsertName (i + 1, names[i]);

    inserts.setInsertFormat (0, 6);
    inserts.setInsertFormat (6, 6);
    inserts.setInsertFormat (2, 1);
    // Inserts 1 and 2, "DX" and "DX 2", run into 6, "DX bus"; further down 8, "Verb", runs into 7,
    // "Stems".
    sends.setInsertOutput (1, 6);
    sends.setInsertOutput (2, 6);
    inserts.setInsertSurroundPan (1, -0.2f, 0.8f);
    inserts.setInsertSurroundPan (2, 0.5f, 0.3f);
    inserts.setInsertSurroundPan (3, 0.0f, 1.0f);
    inserts.setInsertSurroundPan (4, -0.6f, -0.7f);
    // addVca's result names the new VCA for the level call around it. The list holds the inserts
    // it controls.
    vcas.setVcaLevelDb (vcas.addVca ("DX", { 1, 2, 6 }), -4.5f);
    vcas.setVcaLevelDb (vcas.addVca ("MX", { 3 }), 8.0f);
    inserts.setInsertOn (4, false);
    sends.setInsertOutput (8, 7);

    if (const auto effect = describeEffect (engine, options.effectFile))
    {
        auto& chains = session.getEffectChains();
        // Target 1 comes twice so that insert 1 holds two instances, which the mix and bypass
        // settings below need. One failed load is printed and the others still go ahead.
        for (int target : { SessionRecords::vcaEffectTargetBase, 0, 1, 1 })
            if (const auto error = chains.addEffect (target, *effect); error.isNotEmpty())
                print ("TOLVA_TEST_EFFECT: " + error);
        const auto onFirst = session.getMixer().getEffects (1);
        // Failed loads can leave fewer than two effects, and both places are used below.
        if (onFirst.size() >= 2)
        {
            chains.setPluginMix (onFirst[0], 0.6f);
            chains.setPluginMix (onFirst[1], 0.25f);
            chains.setEffectBypassed (1, 1, true);
        }
    }
    else
    {
        sayNoEffect (options.effectFile);
    }

    inserts.setInsertVolumeDb (1, -6.0f);
    inserts.setInsertVolumeDb (2, -9.0f);
    session.getLoudness().setLoudnessPreset (options.preset1770 ? 3 : 0);
    if (options.floatLoudness)
    {
        // Written into the project's layout before the mixer window is created.
        session.getWindowLayout().loudnessShown = true;
        session.getWindowLayout().loudnessFloating = true;
    }

    if (options.fold)
    {
        // The routes below use inserts 20 and 22, so the list has to grow past them first.
        while ((int) model.inserts.size() < 26)
            inserts.addInsert();
        sends.setInsertOutput (3, 20);
        sends.addInsertSend (3, 8);
        sends.setInsertOutput (22, 5);
    }

    picture.mixer = std::make_unique<FoldedMixerWindow> (session, options.fold);
    picture.mixer->setBounds (0, 0, 1900, 900);
    picture.mixer->setVisible (true);

    if (options.panner)
    {
        picture.panner = std::make_unique<SurroundPannerWindow> (session, 1);
        picture.panner->setTopLeftPosition (1300, 120);
        picture.panner->setVisible (true);
    }

    // Comes before the running feed starts, since it prepares and resets the meter and would
    // discard what a Feed had already put in.
    feedLoudness (session);

    if (options.feed)
    {
        picture.feed = std::make_unique<Feed> (session);
        picture.feed->startTimerHz (30);
    }
    return picture;
}

//==============================================================================
juce::String switchAudioDeviceType (engine::DeviceManager& devices, const juce::String& typeName)
{
    // An unknown type is no error: the device stays as it is and the result is empty, the same as
    // after a successful switch.
    if (! devices.getDeviceTypeNames().contains (typeName))
        return {};

    const auto before = devices.getCurrentDeviceTypeName();
    const auto error = devices.setDeviceType (typeName);
    // Going back makes sense only if something was open before and it was another type. The error
    // returned is that of the wanted type, not of the way back.
    if (error.isNotEmpty() && before.isNotEmpty() && before != typeName)
        devices.setDeviceType (before);
    return error;
}

void whenHidden (juce::Component& window, std::function<void()> onClose)
{
    // No pointer is kept: the watch belongs to the window and deletes itself with it.
    new HiddenWatch (window, std::move (onClose));
}

//==============================================================================
bool runPianoRoll (TolvaDAWApplication& app, const juce::String&)
{
    auto picture = buildPianoRoll (*app.getEngine(), juce::SystemStats::getEnvironmentVariable ("TOLVA_NOTE_H", {}));
    app.testSession = picture.session;
    // Has to come before the move, which leaves picture.window null. The watch stays on the window
    // itself, so it survives the change of owner.
    quitWhenClosed (*picture.window);
    app.pianoRollWindow = std::move (picture.window);
    return true;
}

bool runControlsPicture (TolvaDAWApplication& app, const juce::String& commandLine)
{
    const auto file = fileFromArgument (argumentOf (commandLine, "--widgets-png"));
    const auto ok = writeControlsPicture (file);
    print (ok ? "wrote " + file.getFullPathName() : "FAIL: couldn't write the controls picture to \"" + file.getFullPathName() + "\"");
    // No window stays open in this mode, so it sets the exit code, 1 for a failed write, and quits
    // by itself. The true returned means the mode was handled, not that it succeeded.
    app.setApplicationReturnValue (ok ? 0 : 1);
    juce::JUCEApplicationBase::quit();
    return true;
}

bool runItemWindow (TolvaDAWApplication& app, const juce::String& commandLine)
{
    const auto file = fileFromArgument (argumentOf (commandLine, "--item-ui"));
    auto built = buildItemWindow (*app.getEngine(), file, juce::SystemStats::getEnvironmentVariable ("TOLVA_WAVE_DB", "0"),
                                  juce::SystemStats::getEnvironmentVariable ("TOLVA_TEST_EFFECT", {}));
    // The window opens all the same; the message says why it shows no item.
    if (built.item < 0)
        print ("no audio item: \"" + file.getFullPathName() + "\" is no audio file this build reads");
    app.testSession = built.session;
    quitWhenClosed (*built.window);
    app.itemWindow = std::move (built.window);
    return true;
}

bool runMixer (TolvaDAWApplication& app, const juce::String& commandLine)
{
    auto picture = buildMixer (*app.getEngine(),
                               MixerOptions::from (commandLine, juce::SystemStats::getEnvironmentVariable ("TOLVA_TEST_EFFECT", {})));
    app.testSession = picture.session;
    // Only the mixer window ends the program; the panner can be closed on its own.
    quitWhenClosed (*picture.mixer);
    app.mixerWindow = std::move (picture.mixer);
    app.pannerWindow = std::move (picture.panner);
    app.loudnessFeed = std::move (picture.feed);
    return true;
}

void armJackHook (TolvaDAWApplication& app)
{
    // An unset variable and a missing engine both leave the audio device alone.
    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_JACK", {}).isEmpty() || app.getEngine() == nullptr)
        return;
    if (const auto error = switchAudioDeviceType (app.getEngine()->getDeviceManager(), "JACK"); error.isNotEmpty())
        print ("TOLVA_JACK: " + error + "; the device open before stays");
}
} // namespace CommandLineModes::Interface
