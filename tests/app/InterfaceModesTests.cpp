// The interface and picture modes of the command line. Built in-process on an
// engine made as the program makes it (its behaviours and built-in types, its
// settings store), each window is checked on the project it was given and on
// its components, and pictured under <build>/snapshots/mode-*.png; the
// loudness meter's reading after the mixer's feed is measured against what a
// 997 Hz sine of that level must read. Run as the real program, the controls
// picture is read back pixel by pixel, and every interface mode stays up with
// its window on the display until it is ended.

#include "app/Behaviours.h"
#include "app/BuiltInPluginTypes.h"
#include "app/CommandLineModes.h"
#include "app/InterfaceModes.h"
#include "app/WindowModes.h"
#include "app/StartupParts.h"
#include "app/TolvaDAWApplication.h"
#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "engine/devices/NullAudioDevice.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "session/SessionWriteAccess.h"
#include "session/ops/SessionNotes.h"
#include "session/templates/SessionEnvironment.h"
#include "settings/Settings.h"
#include "ui/editors/AudioItemWindow.h"
#include "ui/editors/PianoRoll.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/ParamSlider.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "ui/main/DevicePolicies.h"
#include "ui/main/ImportTimelineWindow.h"
#include "ui/main/RenderWindow.h"
#include "ui/mixer/MixerComponent.h"
#include "ui/mixer/SurroundPanner.h"
#include "ui/panels/video/VideoPanel.h"

#include "tests/support/EngineStorage.h"
#include "tests/support/ProgramHome.h"
#include "engine/model/Edit.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using namespace CommandLineModes::Interface;

// Lets timers, repaints and posted messages happen for that long. It has to be called on the
// message thread, the one the tests run on.
void runMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

void snapshot (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    const auto dir = juce::File (TOLVA_SNAPSHOT_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    // A FileOutputStream on an existing file writes on from its end, so the picture of an earlier
    // run is deleted first; the new one would otherwise be added behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Writes a stereo 24-bit WAV at 48 kHz with the same tone on both channels: 0.05 radians a sample
// is about 382 Hz, at a quarter of full scale. One second gives 48000 frames. False means the
// stream, the writer or the writing failed.
bool writeTone (const juce::File& file, double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (48000 * seconds));
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, (float) (0.25 * std::sin (0.05 * i)));
    juce::WavAudioFormat wav;
    auto out = file.createOutputStream();
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (out.get(), 48000.0, 2, 24, {}, 0));
    if (w == nullptr)
        return false;
    // Ownership passes to the writer once there is one; on the early return above the unique_ptr
    // still deletes the stream.
    out.release();
    return w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

// An engine as the program makes it, its settings store the program's, in a
// folder of the tests' own; one for the whole suite.
class InterfaceModes : public ::testing::Test
{
protected:
    // Shared by the tests of this suite and made once. What a test changes in the engine's
    // settings is seen by the next one, so each has to put back what it stored.
    static inline juce::File folder;
    static inline std::unique_ptr<engine::Engine> programEngine;
    static inline std::unique_ptr<Theme::LookAndFeel> look;

    // The order matters: the look is the default before any window is built, the built-in plug-in
    // types are registered before a session asks for one, and the settings pointer is set last
    // because it points into the engine's storage.
    static void SetUpTestSuite()
    {
        // createTempFile only thinks up a free name, so the folder still has to be made.
        folder = juce::File::createTempFile ("tolva-interface-modes");
        folder.createDirectory();
        look = std::make_unique<Theme::LookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        programEngine = std::make_unique<engine::Engine> (
            testsupport::engineStorage ("TolvaInterfaceModesTests", folder.getChildFile ("engine")),
            std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
        BuiltInPluginTypes::registerAll (programEngine->getPluginManager());
        settings::appSettings = &programEngine->getPropertyStorage().getPropertiesFile();
    }

    // Takes things down in reverse. The settings pointer is cleared before the engine that owns
    // the store goes, and the default look is unset before it is deleted, so neither is left
    // pointing at freed memory.
    static void TearDownTestSuite()
    {
        settings::appSettings = nullptr;
        programEngine.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        look.reset();
        folder.deleteRecursively();
    }

    void SetUp() override
    {
        // A reference, so the assignments below change the environment that sessions read. It is
        // emptied first and given folders under the suite's own, which keeps the samples and
        // templates of the machine out of the tests.
        auto& env = SessionEnvironment::current();
        env = {};
        env.demoSamplesFolder = folder.getChildFile ("Samples");
        env.builtInTemplatesFolder = folder.getChildFile ("Built-in templates");
        env.metronomeFolder = folder.getChildFile ("Metronome");
    }

    void TearDown() override
    {
        SessionEnvironment::current() = {};
    }

    static engine::Engine& engine() { return *programEngine; }

    // An empty string when the plug-in isn't built, which the builders take as no effect file.
    // Tests that need it check for that first.
    static juce::String gainFixture()
    {
        const juce::File f (TOLVA_GAIN_FIXTURE_PATH);
        return f.exists() ? f.getFullPathName() : juce::String();
    }
};

//==============================================================================
TEST_F (InterfaceModes, ThePianoRollShowsTheChordsTheSelectedShortNotesAndControllerLaneEleven)
{
    auto picture = buildPianoRoll (engine(), {});
    ASSERT_NE (picture.window, nullptr);
    auto& session = *picture.session;
    auto& roll = picture.window->getPianoRoll();
    EXPECT_TRUE (DemoMode::isOn());
    EXPECT_EQ (session.getModel().channels.size(), 4u) << "the demo beat's four drum channels";

    const int channel = session.getSelection().selectedChannel;
    EXPECT_EQ (roll.getChannel(), channel);
    const auto& notes = SessionNotes (session, session.getChannels()).peekNotes (channel);
    ASSERT_GE (notes.size(), 20u);
    // The mode adds its 20 notes behind those of the demo: twelve chord notes and then eight short
    // ones.
    const auto first = (int) notes.size() - 20;   // after the demo's own notes

    struct Expected { int pitch; double start, length; int velocity; };
    std::vector<Expected> expected;
    const int chords[4][3] { { 60, 63, 67 }, { 60, 63, 67 }, { 56, 60, 63 }, { 55, 59, 62 } };
    // Four bars of three held notes, each four beats long, starting at beats 0, 4, 8 and 12.
    // Within a chord the velocities climb 70, 80, 90 from the lowest note up.
    for (int bar = 0; bar < 4; ++bar)
        for (int k = 0; k < 3; ++k)
            expected.push_back ({ chords[bar][k], 4.0 * bar, 4.0, 70 + 10 * k });
    // The short notes take turns between 72 and 67, two beats apart: 0.5, 2.5, 4.5 and on to 14.5.
    for (int i = 0; i < 8; ++i)
        expected.push_back ({ i % 2 == 0 ? 72 : 67, 0.5 + 2 * i, 0.5, 96 });
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& n = notes[(size_t) first + i];
        EXPECT_EQ (n.note, expected[i].pitch) << i;
        EXPECT_DOUBLE_EQ (n.start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ (n.length, expected[i].length) << i;
        EXPECT_EQ (n.velocity, expected[i].velocity) << i;
    }
    // Twelve chord notes come before them, so the first short note is at first + 12.
    EXPECT_EQ (roll.getSelectedIndices(), (std::vector<int> { first + 12, first + 13, first + 14 }))
        << "the first three short notes";

    auto& model = session.editModel();
    const auto& lane = model.getControllerLane (model.currentSequence, channel, 11);
    // 32 points a beat over the 16 beats of the four bars, plus the one at the end: 16 * 32 + 1 =
    // 513.
    ASSERT_EQ (lane.size(), 513u);
    // Samples of the curve by index: its first two points, index 100 at beat 3.125, and the last
    // at beat 16. The loop after them holds each value to the 0 to 127 of a MIDI controller.
    const std::pair<int, int> values[] { { 0, 70 }, { 1, 78 }, { 100, 30 }, { 512, 75 } };
    for (auto [i, value] : values)
    {
        EXPECT_DOUBLE_EQ (lane[(size_t) i].beat, i / 32.0) << i;
        EXPECT_EQ (lane[(size_t) i].value, value) << i;
    }
    for (const auto& p : lane)
        EXPECT_TRUE (p.value >= 0 && p.value <= 127);
    EXPECT_TRUE (roll.laneIsController);
    EXPECT_EQ (roll.controller, 11);

    EXPECT_TRUE (picture.window->isVisible());
    EXPECT_EQ (picture.window->getPosition(), juce::Point<int> (0, 0)) << "the top left of the screen";
    EXPECT_TRUE (picture.window->getName().startsWith ("Piano roll")) << picture.window->getName();
    runMessages (200);
    snapshot (*picture.window->getContentComponent(), "mode-pianoroll");
    // The window goes while the picture still holds the session it shows.
    picture.window.reset();
}

TEST_F (InterfaceModes, TheNoteHeightIsAPositiveWholeNumberClampedToItsRange)
{
    // 0 means no height was given. Spaces around the number are ignored and whole positive numbers
    // are brought into 3 to 240. Zero, a negative, a fraction, stray letters and a number too
    // large for an int give 0 instead of being clamped.
    const std::pair<const char*, int> cases[] { { "", 0 }, { "16", 16 }, { " 16 ", 16 }, { "1", 3 }, { "3", 3 },
                                                { "240", 240 }, { "999", 240 }, { "0", 0 }, { "-4", 0 },
                                                { "12.5", 0 }, { "x7", 0 }, { "7x", 0 }, { "99999999999", 0 } };
    for (auto [text, height] : cases)
        EXPECT_EQ (noteHeightFrom (text), height) << "\"" << text << "\"";

    // The piano roll takes it (and keeps its own row height without one).
    const std::pair<const char*, int> rows[] { { "1", 3 }, { "999", 240 }, { "16", 16 }, { "-4", 20 } };
    // The same texts through the window itself. "-4" reads as 0, so the roll stays at its own 20.
    for (auto [text, height] : rows)
    {
        auto picture = buildPianoRoll (engine(), text);
        EXPECT_EQ (picture.window->getPianoRoll().rowHeight, height) << text;
    }
}

//==============================================================================
TEST_F (InterfaceModes, TheItemWindowShowsTheItemWithItsFieldsAndEffect)
{
    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (writeTone (wav, 1.0));
    ASSERT_TRUE (gainFixture().isNotEmpty()) << "the gain fixture is built with the tests";

    // The wave volume arrives as text, as it does from an environment variable, and the last
    // argument is the effect file to put on the item.
    auto built = buildItemWindow (engine(), wav, "-3.5", gainFixture());
    ASSERT_EQ (built.item, 0);
    auto& session = *built.session;
    const auto& item = session.getModel().audioItems.at (0);
    EXPECT_EQ (juce::File (item.file), wav);
    EXPECT_EQ (item.lane, 0);
    EXPECT_DOUBLE_EQ (item.start, 0.0);
    // These come from the mode itself rather than from the arguments: values away from the
    // defaults give the window's fields something to show.
    EXPECT_FLOAT_EQ (item.lowCut, 80.0f);
    EXPECT_EQ (item.declick, 2);
    EXPECT_DOUBLE_EQ (item.fadeIn, 0.12);
    EXPECT_DOUBLE_EQ (item.fadeOut, 0.34);
    EXPECT_FLOAT_EQ (item.waveVolume, -3.5f);
    EXPECT_EQ (session.getItems().getEffects().getItemEffects (0).size(), 1u) << "the effect file's plug-in";

    auto& component = built.window->getComponent();
    EXPECT_EQ (component.getItemIndex(), 0);
    EXPECT_DOUBLE_EQ (component.lowCutBox.getValue(), 80.0) << "the window shows the item's low cut";
    EXPECT_TRUE (built.window->isVisible());
    EXPECT_EQ (built.window->getPosition(), juce::Point<int> (0, 0));
    runMessages (300);
    snapshot (*built.window->getContentComponent(), "mode-item");

    // Without TOLVA_WAVE_DB the wave volume is 0 dB.
    auto plain = buildItemWindow (engine(), wav, {}, {});
    // An empty text is read as 0 dB, and an empty effect file is accepted as well.
    EXPECT_FLOAT_EQ (plain.session->getModel().audioItems.at (0).waveVolume, 0.0f);
}

TEST_F (InterfaceModes, AMissingAudioFileGivesAnEmptyWindowThatStays)
{
    auto built = buildItemWindow (engine(), folder.getChildFile ("gone.wav"), "0", {});
    // An index of -1 says that no item was made. The window is built all the same, and has to cope
    // with a session without items while messages run.
    EXPECT_EQ (built.item, -1);
    EXPECT_TRUE (built.session->getModel().audioItems.empty());
    ASSERT_NE (built.window, nullptr);
    runMessages (500);
    EXPECT_TRUE (built.window->isVisible());
    EXPECT_FALSE (built.window->getComponent().hasItem());
    snapshot (*built.window->getContentComponent(), "mode-item-empty");
}

//==============================================================================
// What the meter must read of the feed, from the definition: per 100-ms block
// the channels' weighted mean squares (a sine's is half its amplitude
// squared; the K-weighting's gain at 997 Hz is what -0.691 takes back), the
// 400-ms gating blocks every 100 ms, the absolute and relative gates.
struct SineReading
{
    // Momentary is the loudness of the last 400 ms, integrated the gated mean over the whole feed.
    double momentary = 0.0, integrated = 0.0;
};

SineReading readingOfTheFeed()
{
    std::vector<double> z;
    // 400 blocks of 100 ms are the 40 seconds the meter is fed.
    for (int k = 0; k < 400; ++k)
    {
        // The first 25 seconds hold an amplitude of 0.07. After them it swings between -0.01 and
        // 0.05; a negative one only turns the sine over, and squaring drops the sign.
        const auto a = k < 250 ? 0.07 : 0.03 * std::sin (0.1 * k) + 0.02;
        // The three front channels weigh 1 each. The two surrounds weigh 1.41 each and carry a
        // quarter of the energy, as a sine of half the amplitude does. Together that is 3 + 0.705
        // = 3.705. For 0.07 it makes 0.00245 * 3.705 = 0.00908, or about -20.4 LUFS.
        z.push_back (a * a / 2.0 * (3.0 + 2.0 * 1.41 * 0.25));
    }
    // No -0.691 here: at 997 Hz it and the gain of the K-weighting cancel, so neither is applied.
    auto loudness = [] (double energy) { return 10.0 * std::log10 (energy); };
    std::vector<double> blocks;
    // Windows of four blocks that move on by one, so they overlap by three quarters. The condition
    // keeps to whole windows: 400 blocks give 397.
    for (size_t j = 0; j + 4 <= z.size(); ++j)
        blocks.push_back ((z[j] + z[j + 1] + z[j + 2] + z[j + 3]) / 4.0);

    // The mean is taken over energies and turned into decibels by the caller; averaging the
    // decibels would give another figure. Without a block above the gate it returns 0 rather than
    // dividing by zero.
    auto meanAbove = [&] (double gate)
    {
        double sum = 0.0;
        int n = 0;
        for (auto e : blocks)
            if (loudness (e) > gate)
            {
                sum += e;
                ++n;
            }
        return n > 0 ? sum / n : 0.0;
    };
    // Two passes: the mean of what lies above -70 sets the relative gate 10 below itself, and the
    // integrated loudness is the mean of what lies above that gate.
    const auto relative = loudness (meanAbove (-70.0)) - 10.0;
    return { loudness (blocks.back()), loudness (meanAbove (relative)) };
}

TEST_F (InterfaceModes, TheMixerShowsTheNamedInsertsTheirRoutingTheVcasAndTheFold)
{
    // The end of this test checks that a fold setting the user never had is removed again, which
    // proves nothing if an earlier test left one behind.
    const auto previous = settings::appSettings->containsKey ("mixer.fold");
    ASSERT_FALSE (previous);

    MixerOptions options;
    options.preset1770 = options.floatLoudness = options.fold = options.panner = options.feed = true;
    options.effectFile = gainFixture();
    auto picture = buildMixer (engine(), options);
    auto& session = *picture.session;
    auto& model = session.editModel();
    const auto& mixer = session.getMixer();

    // The loudness meter after 40 s of the sine, against the definition
    // (read before the message loop lets the feed's timer add to it).
    auto* loudness = dynamic_cast<TolvaLoudnessPlugin*> (mixer.getMasterLoudnessPlugin());
    ASSERT_NE (loudness, nullptr);
    const auto expected = readingOfTheFeed();
    // The meter's seconds count the audio it was fed, not the time that has passed: the mode
    // pushes 40 seconds through it while building the picture.
    EXPECT_NEAR (loudness->meter.seconds, 40.0, 0.01);
    EXPECT_NEAR (loudness->meter.momentary, expected.momentary, 0.1);
    EXPECT_NEAR (loudness->meter.integrated, expected.integrated, 0.1);

    // The names belong to inserts 1 to 8, hence the i + 1.
    const juce::StringArray names { "DX", "DX 2", "MX", "FX", "BG", "DX bus", "Stems", "Verb" };
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (model.getInsertName (i + 1), names[i]) << i + 1;
    EXPECT_EQ ((int) model.inserts.size(), 26) << "the fold adds inserts up to 26";

    const std::pair<int, int> formats[] { { 0, 6 }, { 6, 6 }, { 2, 1 }, { 1, 2 } };
    for (auto [insert, channels] : formats)
        EXPECT_EQ (model.getInsertFormat (insert), channels) << insert;
    // Pairs of an insert and where it goes. By the names above, both DX inserts (1 and 2) go into
    // the DX bus (6), and Verb (8) goes into Stems (7).
    const std::pair<int, int> outputs[] { { 1, 6 }, { 2, 6 }, { 8, 7 }, { 3, 20 }, { 22, 5 }, { 4, 0 } };
    for (auto [insert, destination] : outputs)
        EXPECT_EQ (mixer.getInsertDestination (insert), destination) << insert;
    // Insert 3 may have other sends too; one that reaches insert 8 is enough.
    bool sendToVerb = false;
    for (auto [to, gain] : mixer.getInsertSends (3))
        sendToVerb = sendToVerb || to == 8;
    EXPECT_TRUE (sendToVerb) << "insert 3 sends to insert 8";

    ASSERT_EQ (model.vcas.size(), 2u);
    EXPECT_EQ (model.vcas[0].name, "DX");
    // The members are insert numbers: DX, DX 2 and the DX bus. The second VCA has MX alone.
    EXPECT_EQ (model.vcas[0].members, (std::vector<int> { 1, 2, 6 }));
    EXPECT_NEAR (session.getVcas().getVcaLevelDb (0), -4.5f, 0.05f);
    EXPECT_EQ (model.vcas[1].name, "MX");
    EXPECT_EQ (model.vcas[1].members, (std::vector<int> { 3 }));
    EXPECT_NEAR (session.getVcas().getVcaLevelDb (1), 8.0f, 0.05f);

    EXPECT_FALSE (session.getInserts().isInsertOn (4));
    for (int on : { 1, 2, 3, 5, 8 })
        EXPECT_TRUE (session.getInserts().isInsertOn (on)) << on;
    EXPECT_NEAR (mixer.getInsertVolumeDb (1), -6.0f, 0.05f);
    EXPECT_NEAR (mixer.getInsertVolumeDb (2), -9.0f, 0.05f);
    EXPECT_EQ (model.loudnessPreset, 3);

    ASSERT_TRUE (options.effectFile.isNotEmpty()) << "the gain fixture is built with the tests";
    {
        // Effects are looked up by a target number: inserts use their own, VCAs start at
        // vcaEffectTargetBase, so the base itself is the first VCA.
        EXPECT_EQ (mixer.getEffects (SessionRecords::vcaEffectTargetBase).size(), 1u);
        EXPECT_EQ (mixer.getEffects (0).size(), 1u);
        const auto onFirst = mixer.getEffects (1);
        ASSERT_EQ (onFirst.size(), 2u);
        // The two effects of insert 1 differ in mix, and the second is bypassed, so the picture
        // shows both states in one strip.
        EXPECT_NEAR (MixerQueries::getEffectMix (onFirst[0]), 0.6f, 0.01f);
        EXPECT_NEAR (MixerQueries::getEffectMix (onFirst[1]), 0.25f, 0.01f);
        EXPECT_TRUE (onFirst[0]->isEnabled());
        EXPECT_FALSE (onFirst[1]->isEnabled()) << "insert 1's second effect is bypassed";
    }

    // The window, the panner, the floating loudness panel and the fold.
    ASSERT_NE (picture.mixer, nullptr);
    EXPECT_EQ (picture.mixer->getBounds(), juce::Rectangle<int> (0, 0, 1900, 900));
    EXPECT_TRUE (picture.mixer->isVisible());
    ASSERT_NE (picture.panner, nullptr);
    EXPECT_EQ (picture.panner->getPosition(), juce::Point<int> (1300, 120));
    EXPECT_EQ (picture.panner->insert, 1);
    EXPECT_TRUE (picture.panner->isVisible());
    runMessages (300);
    auto& component = picture.mixer->getMixer();
    // The fold is the user's stored setting. The mode switches it on for the picture, which is why
    // it has to be put back at the end.
    EXPECT_TRUE (settings::getBool ("mixer.fold", false));
    EXPECT_TRUE (component.isFolded());
    EXPECT_NE (component.getLoudnessWindow(), nullptr) << "the loudness panel floats";
    EXPECT_GE (component.getNumStrips(), 26);
    snapshot (component, "mode-mixer");
    snapshot (*picture.panner->getContentComponent(), "mode-mixer-panner");
    if (auto* floating = component.getLoudnessWindow(); floating != nullptr && floating->getContentComponent() != nullptr)
        snapshot (*floating->getContentComponent(), "mode-mixer-loudness");

    // The feed runs at 30 ticks a second and moves the reading.
    ASSERT_NE (picture.feed, nullptr);
    EXPECT_TRUE (picture.feed->isTimerRunning());
    // 1000 / 30 in whole milliseconds.
    EXPECT_EQ (picture.feed->getTimerInterval(), 33);
    // From here on ticks come from the loops below alone. Were the timer still running, the exact
    // counts could be off by one of its own.
    picture.feed->stopTimer();
    const auto before = picture.feed->getTicks();
    for (int i = 0; i < 30; ++i)
        picture.feed->tick();
    EXPECT_EQ (picture.feed->getTicks(), before + 30);
    loudness->meter.update();
    // 30 ticks add about a second of audio to the 40 of the sine. The limit of 40.9 leaves some
    // room for rounding.
    EXPECT_GT (loudness->meter.seconds, 40.9);
    EXPECT_GT (std::abs (loudness->meter.momentary - expected.momentary), 1.0) << "the feed's tones, not the sine";

    // While the transport plays the meter is the audio thread's: the feed waits.
    session.getEdit().getTransport().play (false);
    ASSERT_TRUE (session.getEdit().getTransport().isPlaying());
    // A tick while playing has to leave the count where it was, which shows that it fed nothing:
    // the meter would otherwise be written from two threads.
    const auto playingFrom = picture.feed->getTicks();
    picture.feed->tick();
    EXPECT_EQ (picture.feed->getTicks(), playingFrom);
    session.getEdit().getTransport().stop (false, false);

    // The user's own fold setting comes back with the picture's end.
    picture.feed.reset();
    // The picture is taken apart piece by piece, the feed first, so that nothing ticks while the
    // windows go.
    picture.panner.reset();
    picture.mixer.reset();
    EXPECT_FALSE (settings::appSettings->containsKey ("mixer.fold")) << "the user had none";
    // The second round starts from a stored value. The first must end without a key, this one with
    // the key back at false.
    settings::set ("mixer.fold", false);
    {
        auto again = buildMixer (engine(), options);
        EXPECT_TRUE (settings::getBool ("mixer.fold", true));
    }
    EXPECT_TRUE (settings::appSettings->containsKey ("mixer.fold"));
    // The default passed is true, so an answer of false can only come from the store.
    EXPECT_FALSE (settings::getBool ("mixer.fold", true)) << "the user's own value, false, is back";
    // Leaves the shared settings as they were found; the next test expects no fold key.
    settings::appSettings->removeValue ("mixer.fold");
}

TEST_F (InterfaceModes, WithoutOptionsTheMixerUsesTheFirstPresetAndNoFold)
{
    // from() takes the command line and the path of the effect file, here with no sub-option and
    // no effect.
    auto picture = buildMixer (engine(), MixerOptions::from ("--mixer-ui", {}));
    EXPECT_EQ (picture.session->getModel().loudnessPreset, 0);
    EXPECT_EQ ((int) picture.session->getModel().inserts.size(), 16) << "a new project's sixteen inserts";
    EXPECT_EQ (picture.panner, nullptr);
    EXPECT_EQ (picture.feed, nullptr);
    EXPECT_FALSE (settings::appSettings->containsKey ("mixer.fold"));
    EXPECT_TRUE (picture.session->getMixer().getEffects (1).empty());

    // The sub-options count on either side of the mode's own name. "x--1770-1" is one word and
    // switches nothing on, the same whole-word rule as for the modes.
    const auto options = MixerOptions::from ("--feed --mixer-ui --fold --panner x--1770-1", "/x.vst3");
    EXPECT_TRUE (options.feed && options.fold && options.panner);
    EXPECT_FALSE (options.preset1770) << "a sub-option is a word of its own";
    EXPECT_FALSE (options.floatLoudness);
    EXPECT_EQ (options.effectFile, "/x.vst3");
}

//==============================================================================
TEST_F (InterfaceModes, AModeWindowReportsOnceWhenItIsClosed)
{
    auto picture = buildPianoRoll (engine(), {});
    int closed = 0;
    whenHidden (*picture.window, [&closed] { ++closed; });
    // As long as the window is open, passing messages must not cause a report.
    runMessages (50);
    EXPECT_EQ (closed, 0);
    picture.window->closeButtonPressed();
    // The report comes inside the call that hides the window; no message loop runs between the two
    // lines.
    EXPECT_EQ (closed, 1);
    // Showing and hiding the window once more must not count again: the program quits on this
    // report and should be asked to once.
    picture.window->setVisible (true);
    picture.window->setVisible (false);
    EXPECT_EQ (closed, 1) << "once";
    picture.window.reset();   // the watch goes with the window
}

//==============================================================================
// A device type of a given name whose devices open, or none of which does.
class NamedType final : public juce::AudioIODeviceType
{
public:
    NamedType (const juce::String& name, bool opens) : juce::AudioIODeviceType (name), opens (opens) {}
    void scanForDevices() override {}
    // One output named after its type and no inputs, so the two test types can't be confused by
    // their device names.
    juce::StringArray getDeviceNames (bool input) const override
    {
        return input ? juce::StringArray() : juce::StringArray (getTypeName() + " out");
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool input) const override { return input ? -1 : 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String&) override
    {
        // Returning null is how a type says that a device can't be opened. The dead type does so
        // for each name, any type does without an output name. The caller owns what it gets.
        return opens && out.isNotEmpty() ? new Device (out, getTypeName()) : nullptr;
    }

private:
    const bool opens;

    // A device without hardware that says which type made it.
    struct Device final : engine::graph::NullAudioDevice
    {
        // Set in the body, after the base constructor, so that the device reports the type that
        // made it and not the one its base gave.
        Device (const juce::String& name, const juce::String& type) : NullAudioDevice (name, 2, 0) { juce::AudioIODevice::typeName = type; }
    };
};

TEST_F (InterfaceModes, TheDeviceTypeSwitchNeverLeavesTheProgramWithoutADevice)
{
    // An engine of this test's own: the types added and the device switched here don't reach the
    // one the suite shares.
    engine::Engine own (testsupport::engineStorage ("TolvaInterfaceModesDevices", folder.getChildFile ("devices")),
                        std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
    auto& devices = own.getDeviceManager();
    devices.addDeviceType (std::make_unique<NamedType> ("Test switch", true));
    devices.addDeviceType (std::make_unique<NamedType> ("Test dead", false));
    // The start device opens off the message thread; the loop runs until it has settled.
    bool settled = false;
    DevicePolicies::openStartDevice (devices, 0, 2, [&settled] (const juce::String&) { settled = true; });
    // At most 3000 turns of 20 ms, about a minute, and it stops as soon as the callback has come.
    for (int i = 0; i < 3000 && ! settled; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (settled);
    const auto start = devices.getCurrentDeviceTypeName();
    ASSERT_TRUE (start.isNotEmpty());
    ASSERT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr);

    // A null in "after" stands for the type that was open at the start.
    struct Case { const char* type; bool error; const char* after; };
    const Case cases[] {
        { "No such type", false, nullptr },   // no effect
        { "Test dead", true, nullptr },       // the one open before is open again
        { "Test switch", false, "Test switch" },
    };
    // The order counts. The first two cases must end on the start type, so the one switch that
    // succeeds comes last.
    for (const auto& c : cases)
    {
        // Gives the error as text, empty when there is none. An unknown type is no error and
        // changes nothing; a type that can't open is one, and the earlier device has to be open
        // again.
        const auto error = switchAudioDeviceType (devices, c.type);
        EXPECT_EQ (error.isNotEmpty(), c.error) << c.type << ": " << error;
        EXPECT_EQ (devices.getCurrentDeviceTypeName(), c.after != nullptr ? juce::String (c.after) : start) << c.type;
        EXPECT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr) << c.type << ": a device is open";
    }
}

//==============================================================================
// The modes inside the application object itself, as start-up runs them: each
// fills its slots, closing its window quits the program, and shutdown empties
// every slot.
TEST (InterfaceModesInTheApplication, FillTheSlotsQuitWhenTheWindowClosesAndGoAtShutdown)
{
    using testsupport::ScopedVariable;
    juce::TemporaryFile root;
    root.getFile().createDirectory();
    const auto home = root.getFile().getChildFile ("home");
    home.createDirectory();
    // Set before an application object is made, so its settings and data are looked up in the
    // test's home.
    ScopedVariable homeVariable ("HOME", home.getFullPathName());
    ScopedVariable config ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
    ScopedVariable data ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName());

    // The start-up parts and closeProgram are global. Both are saved here and put back at the end,
    // since other tests in this process use them too.
    const auto savedParts = startupParts();
    startupParts() = defaultStartupParts();
    // No loopback device and no refresh of the makers' plug-ins: the test is about the windows and
    // needs neither.
    startupParts().makeLoopbackType = [] { return std::unique_ptr<juce::AudioIODeviceType>(); };
    startupParts().refreshMakersPlugins = [] (engine::Engine&) { return 0; };
    const auto savedClose = closeProgram;
    int closes = 0;
    closeProgram = [&closes] { ++closes; };

    struct Case
    {
        const char* commandLine;
        // A pointer to a member, so one loop can look into a different slot of the application for
        // each mode.
        std::unique_ptr<juce::Component> TolvaDAWApplication::* slot;
    };
    const Case cases[] {
        { "--pianoroll-ui", &TolvaDAWApplication::pianoRollWindow },
        { "--item-ui /nowhere/gone.wav", &TolvaDAWApplication::itemWindow },
        { "--mixer-ui --feed --panner", &TolvaDAWApplication::mixerWindow },
    };
    int run = 0;
    for (const auto& c : cases)
    {
        const auto runtime = root.getFile().getChildFile ("runtime" + juce::String (++run));
        runtime.createDirectory();
        ScopedVariable runtimeVariable ("XDG_RUNTIME_DIR", runtime.getFullPathName());
        closes = 0;
        {
            // In a block of its own, so each application is gone before the next is made.
            TolvaDAWApplication app;
            app.initialise (c.commandLine);
            EXPECT_EQ (app.getMainWindow(), nullptr) << c.commandLine << ": no normal start";
            EXPECT_NE (app.testSession, nullptr) << c.commandLine;
            auto* window = dynamic_cast<juce::DocumentWindow*> ((app.*c.slot).get());
            ASSERT_NE (window, nullptr) << c.commandLine;
            EXPECT_TRUE (window->isVisible()) << c.commandLine;
            if (juce::String (c.commandLine).contains ("--feed"))
            {
                EXPECT_NE (app.loudnessFeed, nullptr);
                EXPECT_NE (app.pannerWindow, nullptr);
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            // Nothing may ask to quit before the window is closed; the next lines then expect
            // exactly one request.
            EXPECT_EQ (closes, 0) << c.commandLine;
            window->closeButtonPressed();
            EXPECT_EQ (closes, 1) << c.commandLine << ": closing the window quits";

            // Shutdown has to empty the slots itself. They are looked at while the object still
            // exists, so its destructor can't be what cleared them.
            app.shutdown();
            EXPECT_EQ (app.*c.slot, nullptr);
            EXPECT_EQ (app.pannerWindow, nullptr);
            EXPECT_EQ (app.loudnessFeed, nullptr);
            EXPECT_EQ (app.testSession, nullptr);
            EXPECT_EQ (app.getEngine(), nullptr);
        }
    }

    closeProgram = savedClose;
    startupParts() = savedParts;
    // The piano roll mode switches the demo on for the whole process.
    DemoMode::set (false);
}

//==============================================================================
// The modes as the real program, under the test's display with a home of
// its own.
class InterfaceModesAsTheProgram : public testsupport::ProgramHome
{
protected:
    InterfaceModesAsTheProgram() : ProgramHome ("tolva-interface-program") {}

    static juce::String runTool (const juce::StringArray& command)
    {
        juce::ChildProcess x;
        // A tool that can't be started gives an empty string, so a window then counts as not shown
        // rather than the test stopping.
        return x.start (command) ? x.readAllProcessOutput() : juce::String();
    }

    // A top-level window of that title mapped on the display.
    static bool windowIsViewable (const juce::String& title)
    {
        for (const auto& line : juce::StringArray::fromLines (runTool ({ "xwininfo", "-root", "-tree" })))
            if (line.contains ("\"" + title + "\":"))
            {
                // A line of the tree begins with the window's id, followed by its title in quotes
                // and a colon. Searching with quotes and colon makes the title exact: "Audio item"
                // doesn't match "Audio item - tone".
                const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
                // The tree lists unmapped windows too, so the state is asked for by id. The loop
                // goes on after a window that isn't viewable, as another may have the same title.
                if (runTool ({ "xwininfo", "-id", id }).contains ("Map State: IsViewable"))
                    return true;
            }
        return false;
    }

    struct Outcome
    {
        bool shown = false, stayedUp = false;
        juce::String output;
    };

    // Starts the program, waits for its window to be on the display, lets it
    // stay a few seconds, checks it has not ended, then ends it.
    Outcome runUntilShown (const juce::StringArray& arguments, const juce::String& title)
    {
        Outcome o;
        // A runtime folder of its own, so no run meets the channel of another.
        const auto runtime = root.getChildFile ("runtime").getChildFile (juce::String (++runs));
        runtime.createDirectory();
        setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        juce::ChildProcess p;
        juce::StringArray args { TOLVA_DAW_BINARY };
        args.addArray (arguments);
        if (! p.start (args))
            return o;
        // Looks up to 600 times with 100 ms between, so at least a minute for a slow start. It
        // gives up early when the program has ended, since no window can come any more.
        for (int i = 0; i < 600 && ! o.shown && p.isRunning(); ++i)
        {
            o.shown = windowIsViewable (title);
            if (! o.shown)
                juce::Thread::sleep (100);
        }
        if (o.shown)
            juce::Thread::sleep (3000);
        // Seen once, still running and still on the display after the three seconds; a program
        // that lost its window but lives on doesn't count.
        o.stayedUp = o.shown && p.isRunning() && windowIsViewable (title);
        // Killed before its output is read: reading goes on until the output is closed, and a
        // program that stays up would never close it.
        p.kill();
        o.output = p.readAllProcessOutput();
        return o;
    }

    // Numbers the runtime folders, as one test may start the program several times.
    int runs = 0;
};

TEST_F (InterfaceModesAsTheProgram, TheControlsPictureIsWrittenOverAnExistingFile)
{
    const auto png = root.getChildFile ("controls.png");
    ASSERT_TRUE (png.replaceWithText ("not a picture"));
    juce::ChildProcess p;
    ASSERT_TRUE (p.start (juce::StringArray { TOLVA_DAW_BINARY, "--widgets-png", png.getFullPathName() }));
    const auto output = p.readAllProcessOutput();
    ASSERT_TRUE (p.waitForProcessToFinish (60000));
    EXPECT_EQ (p.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("wrote " + png.getFullPathName())) << output;

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid()) << "the old file was replaced by the picture";
    // The picture is drawn at twice its size: 300 by 360 logical pixels. The corners below are in
    // real pixels, the rectangles after them in logical ones.
    ASSERT_EQ (image.getWidth(), 600);
    ASSERT_EQ (image.getHeight(), 720);
    const auto background = juce::Colour (0xff111114);
    for (auto corner : { juce::Point<int> (590, 10), juce::Point<int> (590, 710), juce::Point<int> (5, 710) })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), background) << corner.toString();

    // Scale 2: the fader's column (20..76), the meters' (80..88 and 100..123),
    // the big knob (110..160 by 6..56) stand out from the background.
    auto differs = [&] (juce::Rectangle<int> logical)
    {
        // From logical to real pixels. The result is the share of pixels that differ from the
        // background, 0 to 1, which allows for a few blended ones at the edges.
        const auto r = logical * 2;
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += image.getPixelAt (x, y) != background ? 1 : 0;
        return (double) n / (r.getWidth() * r.getHeight());
    };
    // The rectangles lie a little inside the controls they test. The fader's column runs from 20
    // to 76, so its track is looked for around the middle, 47 to 49.
    EXPECT_GT (differs ({ 47, 90, 2, 230 }), 0.95) << "the fader's track";
    EXPECT_GT (differs ({ 81, 88, 6, 234 }), 0.95) << "the level meter";
    EXPECT_GT (differs ({ 101, 88, 21, 234 }), 0.95) << "the six-channel meter";
    EXPECT_GT (differs ({ 125, 21, 20, 20 }), 0.9) << "the big knob";
    EXPECT_LT (differs ({ 170, 100, 120, 240 }), 0.01) << "nothing right of the meters";

    // The levels: a bar is lit below its level and dark above its peak.
    auto brightness = [&] (int logicalX, float dB)
    {
        // The bars begin at 87 and are 236 high, with high levels at the top. A position of 1 is y
        // 87, 0 is y 323, and a half is y 205, or row 410 of the doubled picture.
        const auto y = 87.0f + 236.0f * (1.0f - LevelMeter::positionOfDb (dB, 0));
        return image.getPixelAt (logicalX * 2 + 1, (int) (y * 2.0f)).getBrightness();
    };
    // Columns inside the bars: the six channels stand four logical pixels apart.
    const int meterX = 83, surroundX[] { 101, 105, 109, 113, 117, 121 };
    // Each check compares two spots and wants a clear gap of 0.2, so it doesn't depend on the
    // exact colours of the meter.
    EXPECT_GT (brightness (meterX, -20.0f), brightness (meterX, 3.0f) + 0.2f) << "level -8 dB, peak -3 dB";
    EXPECT_GT (brightness (surroundX[0], -20.0f), brightness (surroundX[3], -20.0f) + 0.2f)
        << "channel 1 at -6 dB is lit at -20 dB, channel 4 at -30 dB is not";
    EXPECT_GT (brightness (surroundX[5], -3.0f), brightness (surroundX[4], -3.0f) + 0.2f)
        << "channel 6 at +1 dB against channel 5 at -20 dB";

    const auto shot = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("mode-controls.png");
    shot.getParentDirectory().createDirectory();
    // The old snapshot is removed first, so what lies there after a failed copy is no picture of
    // an earlier run.
    shot.deleteFile();
    png.copyFileTo (shot);
}

TEST_F (InterfaceModesAsTheProgram, TheControlsPictureWithoutAFileSaysSoAndExitsWithOne)
{
    juce::ChildProcess p;
    ASSERT_TRUE (p.start (juce::StringArray { TOLVA_DAW_BINARY, "--widgets-png" }));
    const auto output = p.readAllProcessOutput();
    ASSERT_TRUE (p.waitForProcessToFinish (60000));
    EXPECT_EQ (p.getExitCode(), 1u) << output;
    EXPECT_TRUE (output.contains ("FAIL: couldn't write the controls picture")) << output;
}

TEST_F (InterfaceModesAsTheProgram, EveryInterfaceModeStaysUpWithItsWindow)
{
    const auto wav = root.getChildFile ("tone.wav");
    ASSERT_TRUE (writeTone (wav, 1.0));
    // The title is matched whole, so it also shows what the window was opened on. The piano roll
    // names its channel and the item window its file; with a file that isn't there the title is
    // just "Audio item".
    struct Case { juce::StringArray arguments; juce::String title; };
    const Case cases[] {
        { { "--pianoroll-ui" }, "Piano roll  -  Kick  -  Drums" },
        { { "--item-ui", wav.getFullPathName() }, "Audio item - tone" },
        { { "--item-ui", root.getChildFile ("gone.wav").getFullPathName() }, "Audio item" },
        { { "--mixer-ui", "--fold", "--panner", "--feed", "--float-loudness" }, "Mixer" },
        { { "--render-ui", wav.getFullPathName() }, "Render" },
        { { "--import-ui", root.getChildFile ("gone.edl").getFullPathName() }, "Import EDL / AAF / OMF" },
    };
    for (const auto& c : cases)
    {
        const auto o = runUntilShown (c.arguments, c.title);
        EXPECT_TRUE (o.shown) << c.arguments.joinIntoString (" ") << "\n" << o.output;
        EXPECT_TRUE (o.stayedUp) << c.arguments.joinIntoString (" ") << "\n" << o.output;
        EXPECT_FALSE (o.output.contains ("not available in this build")) << o.output;
    }
}
// The video window on a film, stepping through it and playing it.
TEST_F (InterfaceModesAsTheProgram, TheVideoModeStaysUpWithItsWindowOnAFilmStoppedAndPlaying)
{
    if (! juce::File ("/usr/bin/ffmpeg").existsAsFile())
        GTEST_SKIP() << "the film is made with ffmpeg";
    const auto film = root.getChildFile ("film.mp4");
    // Four seconds of a moving test pattern at 25 frames a second, so 100 frames of 320 by 180.
    // The tool's result isn't looked at; the check for the file below is what tells whether it
    // worked.
    runTool ({ "/usr/bin/ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=4",
               "-c:v", "libx264", "-pix_fmt", "yuv420p", film.getFullPathName() });
    ASSERT_TRUE (film.existsAsFile()) << "ffmpeg wrote no film";
    // Once stopped and once playing. Both runs last longer than the three seconds they are
    // watched, because the window has to stay until it is ended.
    for (const auto& arguments : { juce::StringArray { "--video-ui", film.getFullPathName() },
                                   juce::StringArray { "--video-ui", film.getFullPathName(), "--play" } })
    {
        const auto o = runUntilShown (arguments, "Video");
        EXPECT_TRUE (o.shown) << arguments.joinIntoString (" ") << "\n" << o.output;
        EXPECT_TRUE (o.stayedUp) << arguments.joinIntoString (" ") << "\n" << o.output;
        EXPECT_FALSE (o.output.contains ("not available in this build")) << o.output;
    }
}

// A normal start with TOLVA_SETTINGS_PAGE opens Settings on the page it
// names (letter case ignored), and says so; a name of no page is told, not
// taken for the first page.
TEST_F (InterfaceModesAsTheProgram, TheSettingsPageHookOpensThePageItNames)
{
    // With the welcome screen off, the start goes straight to the main window and the hook can
    // act.
    remember ("TOLVA_NO_WELCOME", "1");
    struct Case { const char* value; const char* said; };
    const Case cases[] {
        { "midi", "TOLVA_SETTINGS_PAGE: Settings shows MIDI" },
        { "Key binds", "TOLVA_SETTINGS_PAGE: Settings shows Key binds" },
        { "Video", "TOLVA_SETTINGS_PAGE: Settings shows Video" },
        { "Nowhere", "TOLVA_SETTINGS_PAGE: no page is called \"Nowhere\"" },
    };
    for (const auto& c : cases)
    {
        // The trace adds the page's name to each failure in this round.
        SCOPED_TRACE (c.value);
        remember ("TOLVA_SETTINGS_PAGE", c.value);
        // Its window comes 1.5 s after the start; the line with it.
        const auto o = runUntilShown ({}, "Settings");
        // The window is expected for the unknown page as well: Settings opens, and the message
        // alone says that the name was no page.
        EXPECT_TRUE (o.shown) << o.output;
        EXPECT_TRUE (o.output.contains (c.said)) << o.output;
    }
}

// The start-up gap hook (what bench/app reads): "make:" writes its project
// of six instrument channels; a start given that project goes through the
// welcome screen's Empty and the project's opening and reads the watchdog
// once a step; a project that is not there is said, with exit code 1. The
// figures themselves are the bench's.
TEST_F (InterfaceModesAsTheProgram, TheStartupGapsHookReadsTheWatchdogOnceAStepOfAStart)
{
    // Starts the program with the given value and returns what it printed. If it doesn't start,
    // the exit code is left untouched, so the caller's 99 stays.
    const auto run = [this] (const juce::String& value, juce::uint32& exitCode)
    {
        remember ("TOLVA_STARTUP_GAPS", value);
        juce::ChildProcess p;
        if (! p.start (juce::StringArray { TOLVA_DAW_BINARY }))
            return juce::String ("(not started)");
        // Reading lasts until the program closes its output; the wait after it collects the exit
        // code and must come before getExitCode.
        const auto output = p.readAllProcessOutput();
        p.waitForProcessToFinish (120000);
        exitCode = p.getExitCode();
        return output;
    };
    const auto project = root.getChildFile ("gaps/Six instruments.tlv");
    juce::uint32 code = 99;
    // The first run makes the project that the second one opens, so without it there is no point
    // in going on.
    auto output = run ("make:" + project.getFullPathName(), code);
    ASSERT_TRUE (output.contains ("GAPS MADE")) << output;
    EXPECT_EQ (code, 0u);
    ASSERT_TRUE (project.existsAsFile());

    output = run (project.getFullPathName(), code);
    EXPECT_EQ (code, 0u) << output;
    EXPECT_TRUE (output.contains ("GAPS DONE")) << output;
    EXPECT_TRUE (output.contains ("START ")) << output;
    for (const auto* step : { "GAP start-up to the welcome screen: ", "GAP the welcome screen's Empty to an empty project: ",
                              "GAP opening the project: " })
    {
        // What follows the step's name on its line must be something like "37 ms": the number at
        // its start is read and has to be above 0. A step that was not printed leaves an empty
        // string, which fails too.
        const auto line = output.fromFirstOccurrenceOf (step, false, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (line.endsWith (" ms") && line.getIntValue() > 0) << step << "\n" << output;
    }

    output = run (root.getChildFile ("gaps/none.tlv").getFullPathName(), code);
    EXPECT_EQ (code, 1u) << output;
    EXPECT_TRUE (output.contains ("GAPS FAILED: no project ")) << output;
}

TEST_F (InterfaceModesAsTheProgram, TheJackHookLeavesTheNormalStartRunning)
{
    // Whether or not this machine has a JACK server, the program goes on with
    // a device: switched, or the one it had, saying why.
    remember ("TOLVA_JACK", "1");
    remember ("TOLVA_NO_WELCOME", "1");
    // Bounds the run: the start-up test ends the program by itself, and so its output can be read
    // to the end.
    remember ("TOLVA_STARTUP_TEST_MS", "5000");
    const auto runtime = root.getChildFile ("runtime").getChildFile ("jack");
    runtime.createDirectory();
    setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess p;
    ASSERT_TRUE (p.start (juce::StringArray { TOLVA_DAW_BINARY, "--startup-test" }));
    const auto output = p.readAllProcessOutput();
    ASSERT_TRUE (p.waitForProcessToFinish (60000));
    EXPECT_EQ (p.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("STARTUP PASS")) << output;
    // The hook's line is not demanded, as it depends on the machine. Where it is there, it must
    // say that the earlier device stays, and the start has to pass in both cases.
    if (output.contains ("TOLVA_JACK: "))
    {
        EXPECT_TRUE (output.contains ("the device open before stays")) << output;
    }
}
} // namespace

//==============================================================================
TEST_F (InterfaceModes, TheRenderWindowOpensOnThreeInsertsASixChannelMasterAndTheFileOnBothLanes)
{
    const auto tone = folder.getChildFile ("render-tone.wav");
    ASSERT_TRUE (writeTone (tone, 1.0));
    // The third argument is the film, here a path where none is.
    auto built = buildRenderWindow (engine(), tone, folder.getChildFile ("no-film.mp4"));
    ASSERT_NE (built.window, nullptr);
    const auto& model = built.session->getModel();

    EXPECT_GE (model.inserts.size(), 3u) << "added until there are three (a new project may have more)";
    EXPECT_EQ (model.masterFormat, 6);
    ASSERT_GE (model.lanes.size(), 2u);
    // The two lanes go to different inserts and hold the same file, so the render window has more
    // than one source to offer.
    EXPECT_EQ (model.lanes[0].mixer, 1);
    EXPECT_EQ (model.lanes[1].mixer, 2);
    ASSERT_EQ (model.audioItems.size(), 2u);
    EXPECT_EQ (model.audioItems[0].lane, 0);
    EXPECT_EQ (model.audioItems[1].lane, 1);
    EXPECT_TRUE (model.video.file.isEmpty()) << "a film that isn't there is not linked";
    EXPECT_TRUE (built.window->isVisible());
    // Compared with the top left of the usable area, not with 0, 0: a panel on the display may
    // take up the screen's edge.
    EXPECT_EQ (built.window->getPosition(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getTopLeft());
    snapshot (*built.window, "mode-render");
    built.window.reset();
}

TEST_F (InterfaceModes, TheImportAndVideoWindowsOpenOnTheirFilesAtTheTopLeft)
{
    const auto edl = folder.getChildFile ("cut.edl");
    // One cut of two seconds on an audio track, with source and record times alike; enough for the
    // window to have a row to show.
    ASSERT_TRUE (edl.replaceWithText ("TITLE: cut\nFCM: NON-DROP FRAME\n\n"
                                      "001  dx       A     C        01:00:00:00 01:00:02:00 01:00:00:00 01:00:02:00\n"));
    auto import = buildImportWindow (engine(), edl);
    ASSERT_NE (import.window, nullptr);
    EXPECT_TRUE (import.window->isVisible());
    // Opening the window may read the list but has to leave the session alone.
    EXPECT_TRUE (import.session->getModel().audioItems.empty()) << "nothing is imported before the user says so";
    snapshot (*import.window, "mode-import");
    import.window.reset();

    // The argument is passed on as the user wrote it, "--play" after the file included.
    const juce::String film = folder.getChildFile ("film.mp4").getFullPathName() + " --play";
    auto video = buildVideoWindow (engine(), film);
    ASSERT_NE (video.window, nullptr);
    const auto& link = video.session->getModel().video;
    // The whole text becomes the file of the link, "--play" included, and it is kept although
    // there is no such file here. The render mode differs: it doesn't link a film it can't find.
    EXPECT_EQ (link.file, film);
    EXPECT_TRUE (link.overlays[0] && link.overlays[1] && link.overlays[2] && link.overlays[3]);
    EXPECT_TRUE (video.window->isVisible());
    video.window.reset();
    // Rising times, the steps the video mode goes through.
    EXPECT_EQ (videoSteps(), (std::vector<double> { 6.2, 8.4, 9.0, 14.0, 40.0 }));
}

TEST_F (InterfaceModes, TheSynthPicturesShowTheEditorWithAndWithoutItsPresetBrowser)
{
    const auto file = folder.getChildFile ("synth.png");
    // The second picture's name is made from the first: "-presets" goes in before the extension,
    // in the same folder.
    const auto presets = folder.getChildFile ("synth-presets.png");
    ASSERT_TRUE (writeSynthPictures (engine(), file, "Warm saw lead"));
    const auto plain = juce::ImageFileFormat::loadFrom (file), browsing = juce::ImageFileFormat::loadFrom (presets);
    ASSERT_TRUE (plain.isValid() && browsing.isValid());
    // The same size is needed for the comparison below, which reads both pictures at the same
    // points.
    EXPECT_EQ (plain.getBounds(), browsing.getBounds());
    EXPECT_GE (plain.getWidth(), 1000);

    // The browser changes what is drawn over a good part of the picture.
    int differing = 0, total = 0;
    // Every eighth pixel both ways is enough to judge by. The total counts the points looked at,
    // not the pixels of the picture.
    for (int y = 0; y < plain.getHeight(); y += 8)
        for (int x = 0; x < plain.getWidth(); x += 8, ++total)
            differing += plain.getPixelAt (x, y) != browsing.getPixelAt (x, y) ? 1 : 0;
    // More than one point in twenty must differ, so a browser that failed to open, or a mere
    // change in a button, isn't enough.
    EXPECT_GT (differing, total / 20) << differing << " of " << total;

    EXPECT_FALSE (writeSynthPictures (engine(), {}, "Warm saw lead")) << "no file, no picture";
}

