#include "tests/builtin/instruments/keys/KeysTesting.h"

#include <gtest/gtest.h>

using builtin::instruments::LoadState;

using namespace keystest;
using builtin::instruments::KeysPiano;
using Plugin = TolvaKeysPlugin;

namespace
{
constexpr double rate = 48000.0;

// Piano 0: a soft layer (440 Hz at 44.1 kHz) and a hard one (550 Hz recorded at
// 32 kHz), both rooted at A4. Piano 1: one zone tuned +50 cents. Piano 2: a
// quiet 220 Hz note for the loudness checks.
struct KeysFixture : ::testing::Test
{
    librarytest::TempFolder t;
    std::unique_ptr<testsupport::ScopedVariable> dir;
    builtintest::Host host;

    void SetUp() override
    {
        librarytest::writeWav (t.folder.getChildFile ("soft.wav"), 4 * 44100, 44100.0, 1, 440.0, 0.5f);
        librarytest::writeWav (t.folder.getChildFile ("hard.wav"), 4 * 32000, 32000.0, 2, 550.0, 0.5f);
        librarytest::writeWav (t.folder.getChildFile ("tuned.wav"), 4 * 48000, 48000.0, 1, 440.0, 0.5f);
        t.write ("instruments.json", R"({"instruments":[
            {"id":"a","name":"Layers","subtitle":"two","layers":2,"zones":[
               {"file":"soft.wav","root":69,"lo":0,"hi":127,"vlo":1,"vhi":64},
               {"file":"hard.wav","root":69,"lo":0,"hi":127,"vlo":65,"vhi":127,"rate":12345}]},
            {"id":"b","name":"Tuned","zones":[{"file":"tuned.wav","root":69,"lo":0,"hi":127,"vlo":1,"vhi":127,"tune":50}]},
            {"id":"c","name":"Quiet","zones":[{"file":"tuned.wav","root":69,"lo":0,"hi":127,"vlo":1,"vhi":127,"gain":0.5}]}]})");
        dir = std::make_unique<testsupport::ScopedVariable> ("TOLVA_KEYS_DIR", t.folder.getFullPathName());
        host.registerTypes<Plugin>();
    }

    juce::ReferenceCountedObjectPtr<Plugin> make (int piano = 0)
    {
        auto p = host.make<Plugin>();
        p->setParameter (Plugin::pianoIndex, (float) piano);
        EXPECT_TRUE (p->waitUntilLoaded (20000));
        return p;
    }
};

double levelDb (const juce::AudioBuffer<float>& b, int channel = 0)   { return measure::toDecibels (measure::rms (b, channel)); }
} // namespace

TEST (KeysValues, TextsAndVelocityCurve)
{
    struct Text { int index; float value; const char* text; };
    const Text texts[] {
        { 0, 0.0f, "Grand" }, { 0, 1.4f, "Steinway B" }, { 0, 7.0f, "Knight" },
        { 1, -60.0f, "-inf dB" }, { 1, -59.5f, "-inf dB" }, { 1, 3.5f, "+3.5 dB" }, { 1, 0.04f, "0.0 dB" }, { 1, -6.0f, "-6.0 dB" },
        { 2, -30.0f, "Dark 30%" }, { 2, 0.4f, "Neutral" }, { 2, 55.0f, "Bright 55%" },
        { 3, 99.6f, "100%" }, { 5, 150.0f, "150%" },
        { 4, 0.3f, "300 ms" }, { 4, 1.25f, "1.25 s" },
        { 6, 12.0f, "+12.0 ct" }, { 6, -3.0f, "-3.0 ct" },
        { 7, 0.4f, "Off" }, { 7, 50.0f, "50%" }, { 9, 1.234f, "1.23" },
    };
    for (const auto& c : texts)
        EXPECT_EQ (Plugin::parameterToText (c.index, c.value), c.text) << c.index << " " << c.value;

    struct Curve { float velocity, amount, dB; };
    const Curve curve[] {
        { 127, 1, 0.0f }, { 64, 1, -15.0f }, { 30, 1, -27.4f }, { 120, 1, -0.7f }, { 1, 1, -39.6f },
        { 30, 0, -15.0f }, { 120, 0, -15.0f }, { 120, 0.5f, -7.8f },
    };
    for (const auto& c : curve)
        EXPECT_NEAR (Plugin::velocityGainDb (c.velocity, c.amount), c.dB, 0.06) << c.velocity << " " << c.amount;

    // The volume range puts -12 dB and the release 0.4 s at the middle of the travel.
    EXPECT_NEAR (Plugin::makeRange (Plugin::volumeIndex).convertFrom0to1 (0.5f), -12.0f, 1e-3);
    EXPECT_NEAR (Plugin::makeRange (Plugin::releaseIndex).convertFrom0to1 (0.5f), 0.4f, 1e-4);
    EXPECT_EQ (Plugin::pianoNames(), juce::StringArray ({ "Grand", "Steinway B", "Upright", "Knight" }));
}

TEST_F (KeysFixture, PitchFollowsRootTuneRateTuneParameterAndBend)
{
    struct Case { int piano, note, velocity; float tune; int bend; double hz; };
    const Case table[] {
        { 0, 69, 30, 0, 8192, 440.0 },
        { 0, 81, 30, 0, 8192, 880.0 },
        { 0, 57, 30, 0, 8192, 220.0 },
        { 0, 69, 120, 0, 8192, 550.0 },            // the hard layer, recorded at 32 kHz (not the manifest's 12345)
        { 0, 64, 120, 0, 8192, 550.0 * std::pow (2.0, -5.0 / 12.0) },
        { 1, 69, 100, 0, 8192, 440.0 * std::pow (2.0, 0.5 / 12.0) },   // the zone's +50 cents
        { 2, 69, 100, 50, 16383, 440.0 * std::pow (2.0, (0.5 + 2.0 * 8191.0 / 8192.0) / 12.0) },  // Tune and the wheel up: about 2.5 semitones
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE ("piano " + juce::String (c.piano) + " note " + juce::String (c.note));
        auto p = make (c.piano);
        p->setParameter (Plugin::tuneIndex, c.tune);
        const auto out = play (*p, 1.2, { { 0.0, juce::MidiMessage::pitchWheel (1, c.bend) }, { 0.0, on (c.note, c.velocity) } });
        EXPECT_NEAR (measure::peakFrequency (slice (out, 0.1, 1.1), rate), c.hz, c.hz * 0.002);
    }
}

TEST_F (KeysFixture, VelocityLayersAndSensitivity)
{
    auto p = make (0);
    const auto soft = play (*p, 0.5, { { 0.0, on (69, 30) } });
    p->reset();
    const auto hard = play (*p, 0.5, { { 0.0, on (69, 120) } });
    EXPECT_NEAR (measure::peakFrequency (slice (soft, 0.05, 0.45), rate), 440.0, 2.0);
    EXPECT_NEAR (measure::peakFrequency (slice (hard, 0.05, 0.45), rate), 550.0, 2.0);
    // Both recordings have the same level: the curve alone sets them 26.7 dB apart.
    EXPECT_NEAR (levelDb (slice (hard, 0.05, 0.45)) - levelDb (slice (soft, 0.05, 0.45)), 26.7, 0.3);

    p->setParameter (Plugin::velocityIndex, 0.0f);
    p->reset();
    const auto flatSoft = play (*p, 0.5, { { 0.0, on (69, 30) } });
    p->reset();
    const auto flatHard = play (*p, 0.5, { { 0.0, on (69, 120) } });
    EXPECT_NEAR (levelDb (slice (flatHard, 0.05, 0.45)), levelDb (slice (flatSoft, 0.05, 0.45)), 0.3);
    EXPECT_NEAR (measure::peakFrequency (slice (flatHard, 0.05, 0.45), rate), 550.0, 2.0);   // still the hard layer
}

TEST_F (KeysFixture, SustainPedalHoldsUntilItComesUp)
{
    auto p = make (1);
    p->setParameter (Plugin::releaseIndex, 0.1f);
    const auto free = play (*p, 1.5, { { 0.0, on (69, 100) }, { 0.2, off (69) } });
    EXPECT_LT (measure::peak (slice (free, 0.5, 1.5)), 1e-4f);

    p->reset();
    const auto held = play (*p, 2.0, { { 0.0, cc (64, 127) }, { 0.0, on (69, 100) }, { 0.2, off (69) }, { 1.2, cc (64, 0) } });
    EXPECT_GT (measure::peak (slice (held, 0.8, 1.1)), 0.05f);
    EXPECT_LT (measure::peak (slice (held, 1.6, 2.0)), 1e-4f);
}

TEST_F (KeysFixture, NinetySixVoicesAtMostAndTheOldestGivesWay)
{
    auto p = make (1);
    std::vector<Midi> midi;
    for (int i = 0; i < 64; ++i)
        midi.push_back ({ 0.001 * i, on (30 + i, 100) });
    play (*p, 0.1, midi);

    const auto& voices = p->getCore().getVoices();
    auto stateOfNote = [&] (int note)
    {
        for (auto& v : voices)
            if (v.note == note && v.state != builtin::keys::KeysCore::freeVoice)
                return v.state;
        return 0;
    };
    EXPECT_EQ (p->getCore().countActive(), 64);

    // A 65th note while 64 are held: the oldest held one fades over 5 ms.
    play (*p, 0.002, { { 0.0, on (100, 100) } }, 2, rate, 256, false, false);
    EXPECT_EQ (stateOfNote (30), builtin::keys::KeysCore::fading);
    play (*p, 0.02, {}, 2, rate, 256, false, false);
    EXPECT_EQ (stateOfNote (30), 0);
    EXPECT_EQ (stateOfNote (31), builtin::keys::KeysCore::held);

    // With some released, the oldest released one goes first.
    play (*p, 0.01, { { 0.0, off (40) }, { 0.0, off (41) }, { 0.005, on (101, 100) } }, 2, rate, 256, false, false);
    EXPECT_EQ (stateOfNote (40), builtin::keys::KeysCore::fading);
    EXPECT_EQ (stateOfNote (31), builtin::keys::KeysCore::held);

    // A flood of notes never takes more than the 96 voices.
    std::vector<Midi> flood;
    for (int i = 0; i < 400; ++i)
        flood.push_back ({ 0.0, on (i % 120, 100) });
    p->reset();
    play (*p, 0.001, flood, 2, rate, 256, false, false);
    EXPECT_LE (p->getCore().countActive(), 96);
    EXPECT_GE (p->getCore().countActive(), 64);

    // Striking the same note again fades the first instead of stacking it.
    p->reset();
    play (*p, 0.01, { { 0.0, on (60, 100) }, { 0.005, on (60, 100) } });
    int sixty = 0, fadingSixty = 0;
    for (auto& v : voices)
        if (v.note == 60 && v.state != 0)
        {
            ++sixty;
            fadingSixty += v.state == builtin::keys::KeysCore::fading ? 1 : 0;
        }
    EXPECT_EQ (sixty, 2);
    EXPECT_EQ (fadingSixty, 1);
}

TEST_F (KeysFixture, VolumeWidthReverbAndOneChannel)
{
    auto p = make (1);
    const auto loud = play (*p, 0.5, { { 0.0, on (69, 127) } });
    p->reset();
    p->setParameter (Plugin::volumeIndex, -18.0f);
    const auto quiet = play (*p, 0.5, { { 0.0, on (69, 127) } });
    EXPECT_NEAR (levelDb (slice (loud, 0.1, 0.5)) - levelDb (slice (quiet, 0.1, 0.5)), 12.0, 0.1);

    // A stereo zone at width 0: both sides the same.
    auto q = make (0);
    q->setParameter (Plugin::widthIndex, 0.0f);
    const auto narrow = play (*q, 0.3, { { 0.0, on (69, 120) } });
    EXPECT_LT (measure::nullTestDb (builtintest::channel (narrow, 0), builtintest::channel (narrow, 1)), -100.0);
    q->setParameter (Plugin::widthIndex, 100.0f);
    q->reset();
    const auto wide = play (*q, 0.3, { { 0.0, on (69, 120) } });
    EXPECT_NEAR (levelDb (slice (wide, 0.05, 0.3), 0) - levelDb (slice (wide, 0.05, 0.3), 1), 6.02, 0.1);
    // One channel: the mean of the two sides.
    q->reset();
    const auto mono = play (*q, 0.3, { { 0.0, on (69, 120) } }, 1);
    juce::AudioBuffer<float> mean (1, wide.getNumSamples());
    mean.clear();
    mean.addFrom (0, 0, wide, 0, 0, wide.getNumSamples(), 0.5f);
    mean.addFrom (0, 0, wide, 1, 0, wide.getNumSamples(), 0.5f);
    EXPECT_LT (measure::nullTestDb (mono, mean), -90.0);

    // Reverb leaves a tail after the note ends; without it there is none.
    p->setParameter (Plugin::volumeIndex, -6.0f);
    p->setParameter (Plugin::releaseIndex, 0.05f);
    p->reset();
    const auto dry = play (*p, 1.5, { { 0.0, on (69, 100) }, { 0.2, off (69) } });
    p->setParameter (Plugin::reverbIndex, 50.0f);
    p->reset();
    const auto wet = play (*p, 1.5, { { 0.0, on (69, 100) }, { 0.2, off (69) } });
    EXPECT_LT (measure::peak (slice (dry, 0.8, 1.0)), 1e-5f);
    EXPECT_GT (measure::peak (slice (wet, 0.8, 1.0)), 1e-3f);
}

// The first 19 ms of a note, before the reverb's first echo (25 ms): switching
// the reverb on leaves the dry sound at its level with the reverb off times the
// dry factor 1 - 0.35 x amount, and nothing louder.
TEST_F (KeysFixture, TheReverbKeepsTheDrySoundAtItsDryFactor)
{
    auto p = make (1);
    const auto onsetDb = [&] (float reverb)
    {
        p->setParameter (Plugin::reverbIndex, reverb);
        p->reset();
        const auto out = play (*p, 0.1, { { 0.02, on (69, 100) } });
        return std::pair { levelDb (slice (out, 0.02, 0.039), 0), levelDb (slice (out, 0.02, 0.039), 1) };
    };

    const auto off = onsetDb (0.0f);
    ASSERT_GT (off.first, -40.0) << "the note sounds from its start";
    for (const float amount : { 1.0f, 20.0f, 100.0f })
    {
        SCOPED_TRACE (amount);
        const auto expected = 20.0 * std::log10 (1.0 - 0.35 * amount / 100.0);
        const auto on = onsetDb (amount);
        EXPECT_NEAR (on.first - off.first, expected, 0.1);
        EXPECT_NEAR (on.second - off.second, expected, 0.1);
    }
}

TEST_F (KeysFixture, InstancesShareAPianoSwitchingFreesTheOldAndTheLastInstanceFreesAll)
{
    const auto before = KeysPiano::live();
    auto a = make (0);
    auto b = make (0);
    EXPECT_EQ (a->getCurrentPiano(), b->getCurrentPiano());
    EXPECT_EQ (KeysPiano::live(), before + 1);

    // A note of piano 0 sounds; a switch to piano 1 fades it and, once it has
    // faded and the timer has run, only piano 1 is kept.
    play (*a, 0.05, { { 0.0, on (69, 100) } });
    std::weak_ptr<KeysPiano> first = a->getCurrentPiano();
    a->setParameter (Plugin::pianoIndex, 1.0f);
    b->setParameter (Plugin::pianoIndex, 1.0f);
    ASSERT_TRUE (a->waitUntilLoaded (20000));
    ASSERT_TRUE (b->waitUntilLoaded (20000));
    play (*a, 0.1, {}, 2, rate, 256, false, false);
    play (*b, 0.1, {}, 2, rate, 256, false, false);
    a->pruneLoaded();
    b->pruneLoaded();
    EXPECT_EQ (a->getNumPianosKept(), 1);
    EXPECT_EQ (b->getNumPianosKept(), 1);
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (KeysPiano::live(), before + 1);

    a = nullptr;
    b = nullptr;
    EXPECT_EQ (KeysPiano::live(), before);
}

TEST_F (KeysFixture, OfflineRenderWaitsForANewPianoAndLiveKeepsTheOld)
{
    auto p = make (0);
    play (*p, 0.01, {});
    p->setParameter (Plugin::pianoIndex, 2.0f);
    p->updatePiano();
    // Offline, the first block waits for piano 2 and plays it.
    const auto out = play (*p, 0.5, { { 0.0, on (69, 100) } }, 2, rate, 256, true, false);
    EXPECT_EQ (p->getCore().getVoices()[0].piano, p->getCurrentPiano().get());
    EXPECT_GT (measure::peak (out), 0.01f);
    EXPECT_EQ (p->getLoadState(), LoadState::loaded);

    // A choice the library lacks: nothing current, the old piano plays on.
    p->setParameter (Plugin::pianoIndex, 3.0f);
    EXPECT_FALSE (p->waitUntilLoaded (100));
    juce::String error = "x";
    EXPECT_EQ (p->getLoadState (nullptr, &error), LoadState::failed);
    EXPECT_EQ (error, "");
    p->reset();
    const auto still = play (*p, 0.3, { { 0.0, on (69, 100) } }, 2, rate, 256, false, false);
    EXPECT_GT (measure::peak (still), 0.01f);
}

TEST (KeysLibraryMissing, SilentWithTheNotFoundText)
{
    librarytest::TempFolder t;
    testsupport::ScopedVariable v ("TOLVA_KEYS_DIR", t.folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();

    // The program's folder (build/tests) has no Instruments beside it either,
    // unless the build made them: then the variable's empty folder still loses.
    if (builtin::instruments::findLibraryFolder (builtin::instruments::LibraryKind::keys) != juce::File())
        GTEST_SKIP() << "a keys library lies above the test program";

    EXPECT_FALSE (p->waitUntilLoaded (1000));
    juce::String error;
    EXPECT_EQ (p->getLoadState (nullptr, &error), LoadState::failed);
    EXPECT_EQ (error, "The piano samples weren't found (Instruments/Keys next to TolvaDAW)");
    const auto out = play (*p, 0.2, { { 0.0, on (60, 100) } });
    EXPECT_EQ (measure::peak (out), 0.0f);
}

// The library the build made from the SoundFonts, read back with the library's
// own reader and played: every piano loads, and A4 of the first sounds at 440 Hz.
TEST (KeysBuiltLibrary, TheToolsPianosLoadAndPlayInTune)
{
    const juce::File folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Keys");
    if (! folder.getChildFile ("instruments.json").existsAsFile())
        GTEST_SKIP() << "the instrument libraries were not made (their SoundFonts are not installed)";

    testsupport::ScopedVariable v ("TOLVA_KEYS_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();
    ASSERT_EQ (p->getLibrary().getInfos().size(), 4u);

    for (int piano = 0; piano < 4; ++piano)
    {
        SCOPED_TRACE (p->getLibrary().getInfos()[(size_t) piano].name);
        p->setParameter (Plugin::pianoIndex, (float) piano);
        ASSERT_TRUE (p->waitUntilLoaded (60000));
        EXPECT_GT (p->getCurrentPiano()->memory, 0);
        p->reset();
        const auto out = play (*p, 1.0, { { 0.0, on (69, 100) } });
        const auto hz = measure::peakFrequency (slice (out, 0.05, 0.95), rate);
        EXPECT_NEAR (hz, 440.0, 440.0 * 0.01);
        EXPECT_FALSE (measure::hasNonFinite (out));
    }
}

// A piano still loading: live playback keeps the old one sounding and switches in
// the first block after the load has finished.
TEST (KeysSwitching, APianoStillLoadingLeavesTheOldOneSounding)
{
    librarytest::TempFolder t;
    librarytest::writeWav (t.folder.getChildFile ("a.wav"), 4 * 48000, 48000.0, 1, 440.0, 0.5f);
    juce::String many;
    for (int i = 0; i < 150; ++i)
    {
        librarytest::writeWav (t.folder.getChildFile ("b" + juce::String (i) + ".wav"), 48000, 48000.0, 1, 660.0, 0.5f);
        many << (i > 0 ? "," : "") << "{\"file\":\"b" << i << ".wav\",\"root\":69,\"lo\":0,\"hi\":127,\"vlo\":1,\"vhi\":127}";
    }
    t.write ("instruments.json", "{\"instruments\":[{\"zones\":[{\"file\":\"a.wav\",\"root\":69,\"lo\":0,\"hi\":127,\"vlo\":1,\"vhi\":127}]},"
                                 "{\"zones\":[" + many + "]}]}");
    testsupport::ScopedVariable v ("TOLVA_KEYS_DIR", t.folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();
    ASSERT_TRUE (p->waitUntilLoaded (20000));
    play (*p, 0.01, {});

    p->setParameter (Plugin::pianoIndex, 1.0f);
    p->updatePiano();
    ASSERT_EQ (p->getLoadState(), LoadState::loading);   // 150 files: still loading
    const auto meanwhile = play (*p, 0.3, { { 0.0, on (69, 100) } }, 2, rate, 256, false, false);
    EXPECT_NEAR (measure::peakFrequency (slice (meanwhile, 0.02, 0.3), rate), 440.0, 3.0);

    ASSERT_TRUE (p->waitUntilLoaded (60000));
    p->reset();
    const auto after = play (*p, 0.3, { { 0.0, on (69, 100) } }, 2, rate, 256, false, false);
    EXPECT_NEAR (measure::peakFrequency (slice (after, 0.02, 0.3), rate), 660.0, 3.0);
}

// Every piano the tool made, at the plug-in's defaults: a six-note chord at
// velocity 100, low, in the middle and high, held for 2 s and let ring, stays
// under 0 dBFS.
TEST (KeysBuiltLibrary, ASixNoteChordAtTheDefaultsStaysUnderFullScale)
{
    const juce::File folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Keys");
    if (! folder.getChildFile ("instruments.json").existsAsFile())
        GTEST_SKIP() << "the instrument libraries were not made (their SoundFonts are not installed)";

    testsupport::ScopedVariable v ("TOLVA_KEYS_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();

    for (int piano = 0; piano < (int) p->getLibrary().getInfos().size(); ++piano)
    {
        SCOPED_TRACE (p->getLibrary().getInfos()[(size_t) piano].name);
        p->setParameter (Plugin::pianoIndex, (float) piano);
        ASSERT_TRUE (p->waitUntilLoaded (60000));

        for (const int root : { 48, 60, 72 })
        {
            SCOPED_TRACE (root);
            std::vector<Midi> chord;
            for (const int offset : { -12, -8, -5, 0, 4, 7 })
                chord.push_back ({ 0.0, on (root + offset, 100) });
            for (const int offset : { -12, -8, -5, 0, 4, 7 })
                chord.push_back ({ 2.0, off (root + offset) });
            p->reset();
            const auto peakDb = measure::toDecibels (measure::peak (play (*p, 3.0, chord)));
            EXPECT_LT (peakDb, 0.0);
        }
    }
}

// Every piano the tool made is stereo: the left and right of a held note are
// two recordings, not one sent to both sides (FluidR3's pianos link none of
// their halves; a mono piano correlates at 1). A real pair's high notes may
// correlate at 0.97; over five octaves they stay well apart.
TEST (KeysBuiltLibrary, EveryPianoPlaysItsTwoSidesApart)
{
    const juce::File folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Keys");
    if (! folder.getChildFile ("instruments.json").existsAsFile())
        GTEST_SKIP() << "the instrument libraries were not made (their SoundFonts are not installed)";

    testsupport::ScopedVariable v ("TOLVA_KEYS_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();

    for (int piano = 0; piano < (int) p->getLibrary().getInfos().size(); ++piano)
    {
        SCOPED_TRACE (p->getLibrary().getInfos()[(size_t) piano].name);
        p->setParameter (Plugin::pianoIndex, (float) piano);
        ASSERT_TRUE (p->waitUntilLoaded (60000));

        double sum = 0.0;
        for (const int note : { 36, 48, 60, 72, 84 })
        {
            SCOPED_TRACE (note);
            p->reset();
            const auto out = slice (play (*p, 1.0, { { 0.0, on (note, 100) } }), 0.02, 1.0);
            double lr = 0.0, ll = 0.0, rr = 0.0;
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const double l = out.getSample (0, i), r = out.getSample (1, i);
                lr += l * r;
                ll += l * l;
                rr += r * r;
            }
            ASSERT_GT (ll * rr, 0.0);
            const auto correlation = lr / std::sqrt (ll * rr);
            EXPECT_LT (correlation, 0.99);
            sum += correlation;
        }
        EXPECT_LT (sum / 5.0, 0.7);
    }
}

// Prepared again by the playback context while it plays (another owner prepared
// it meanwhile): the reverb's lines are remade outside any running block.
TEST_F (KeysFixture, PreparedAgainWhileAnotherThreadPlaysIt)
{
    auto p = make();
    p->setParameter (Plugin::reverbIndex, 60.0f);
    const auto played = builtintest::playWhilePrepared (*p, 69);
    EXPECT_GE (played.blocks, 150);
    EXPECT_GT (played.heard, 0);
    EXPECT_EQ (played.notFinite, 0);
}
