// The synth as a plug-in: identity, defaults, restoring a saved state, the
// keyboard's note queue and the sounding-note set, MIDI at its sample position,
// the output gain and a one-channel destination, all rendered under the
// audio-thread guard.

#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "tests/builtin/BuiltInTesting.h"

#include <gtest/gtest.h>

using namespace builtin::synth;

namespace
{
// Each test makes its own plug-in through the host, prepares it at 48 kHz with blocks of 64, and
// feeds it with render(), which cuts a stretch of samples into blocks and hands over each block's
// MIDI. The plug-in keeps its state between render() calls, so a second call continues the sound
// of the first while its sample positions count from 0 again. Tests that compare two renders
// therefore make a new plug-in for each. Parameters are set between renders, and applyToBuffer
// runs inside the audio-thread scope, whose violation counts some tests read afterwards.
struct SynthPlugin : public ::testing::Test
{
    builtintest::Host host;

    void SetUp() override   { host.registerTypes<TolvaSynthPlugin>(); }

    juce::ReferenceCountedObjectPtr<TolvaSynthPlugin> make (const juce::ValueTree& saved = {})
    {
        auto p = host.make<TolvaSynthPlugin> (saved);
        // A null result is passed on unprepared, so that a test can report it with an assertion
        // instead of crashing here.
        if (p != nullptr)
            p->baseClassInitialise ({ 0.0, 48000.0, 64 });
        return p;
    }

    /** Blocks of 64 at 48 kHz; MIDI by absolute sample. */
    juce::AudioBuffer<float> render (TolvaSynthPlugin& p, int numSamples, std::vector<std::pair<int, juce::MidiMessage>> midi,
                                     int channels = 2)
    {
        // One buffer holds the whole render; each block writes its own slice of it, given by
        // bufferStartSample and bufferNumSamples.
        juce::AudioBuffer<float> out (channels, numSamples);
        out.clear();
        engine::MidiMessageArray messages;
        messages.reserve (64);

        for (int start = 0; start < numSamples; start += 64)
        {
            // The last block may be short: 2400 samples make 37 blocks of 64 and one of 32.
            const int n = std::min (64, numSamples - start);
            messages.clear();
            // The half-open range puts each event in exactly one block, and the list need not be
            // sorted by time across blocks. Time stamps are seconds from the block's start: sample
            // 1000 falls in the block at 960, 40 / 48000 s in. An event at or past numSamples is
            // not sent.
            for (auto& [at, m] : midi)
                if (at >= start && at < start + n)
                    messages.addMidiMessage (m, (at - start) / 48000.0, 0);

            engine::PluginRenderContext rc;
            rc.destBuffer = &out;
            rc.bufferStartSample = start;
            rc.bufferNumSamples = n;
            rc.bufferForMidiMessages = &messages;
            rc.isPlaying = true;

            // Opened only after the messages are filled in, so the test's own list handling stays
            // outside the guarded stretch.
            audiothreadguard::AudioThreadScope audio;
            p.applyToBuffer (rc);
        }
        return out;
    }
};

// The cast selects JUCE's integer velocity (0 to 127); a plain int would be ambiguous between that
// overload and the float one.
juce::MidiMessage on (int note, int velocity = 100)    { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
juce::MidiMessage off (int note)                       { return juce::MidiMessage::noteOff (1, note); }
}

TEST_F (SynthPlugin, IdentityAndDefaults)
{
    auto p = make();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Tolva Synth");
    EXPECT_EQ (p->getSelectableDescription(), "Tolva Synth");
    EXPECT_EQ (p->getShortName (3), "Synth");
    EXPECT_EQ (p->getPluginType(), "tolvaSynth");
    EXPECT_TRUE (p->isSynth());
    EXPECT_TRUE (p->takesMidiInput());
    EXPECT_FALSE (p->takesAudioInput());
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (0), 2);
    // Asserted rather than expected, because the loop below indexes the table by these 70 rows.
    ASSERT_EQ (p->getNumTableParameters(), 70);
    EXPECT_EQ (p->presetName.get(), "Init");

    for (int i = 0; i < 70; ++i)
        EXPECT_EQ (p->getParameterValue (i), TolvaSynthPlugin::parameterTable()[(size_t) i].spec.defaultValue) << i;

}

TEST_F (SynthPlugin, TextsReadBackInTheParametersUnit)
{
    // Values are held as a fraction for rMix, milliseconds for aR, hertz for fCutoff and decibels
    // for volume, so "2.5 s" scales by 1000 while "250 ms" reads as it stands.
    EXPECT_FLOAT_EQ (TolvaSynthPlugin::textToValue (Param::rMix, "25%"), 0.25f);
    EXPECT_FLOAT_EQ (TolvaSynthPlugin::textToValue (Param::aR, "2.5 s"), 2500.0f);
    EXPECT_FLOAT_EQ (TolvaSynthPlugin::textToValue (Param::aR, "250 ms"), 250.0f);
    EXPECT_FLOAT_EQ (TolvaSynthPlugin::textToValue (Param::fCutoff, "1.2 kHz"), 1200.0f);
    EXPECT_FLOAT_EQ (TolvaSynthPlugin::textToValue (Param::volume, "-6.0 dB"), -6.0f);
}

TEST_F (SynthPlugin, RestoringAPartialStateChangesOnlyItsRows)
{
    auto p = make();
    juce::ValueTree saved ("PLUGIN");
    saved.setProperty ("fCutoff", 440.0f, nullptr);
    saved.setProperty ("voiceMode", 1.0f, nullptr);
    saved.setProperty ("presetName", "Bass", nullptr);
    // A property that matches no parameter must not keep the others from being restored.
    saved.setProperty ("notARow", 3.0f, nullptr);
    p->restorePluginStateFromValueTree (saved);

    EXPECT_EQ (p->getParameterValue (Param::fCutoff), 440.0f);
    EXPECT_EQ (p->getParameterValue (Param::voiceMode), 1.0f);
    // aR is absent from the saved tree, so it keeps the value it had before the restore.
    EXPECT_EQ (p->getParameterValue (Param::aR), 200.0f);
    EXPECT_EQ (p->presetName.get(), "Bass");
}

TEST_F (SynthPlugin, FxOrderIsOneGesture)
{
    auto p = make();
    p->setFxOrder ({ reverb, delay, chorus, drive });
    // The whole order travels as one parameter value: four effects have 4! = 24 orders, and 23 is
    // the last of them counted from 0.
    EXPECT_EQ (p->getParameterValue (Param::fxOrder), 23.0f);
    EXPECT_EQ (p->getFxOrder(), (FxOrder { reverb, delay, chorus, drive }));
}

TEST_F (SynthPlugin, MidiSoundsAtItsSamplePositionAndLightsTheNote)
{
    auto p = make();
    const auto out = render (*p, 4800, { { 1000, on (69) } });

    EXPECT_FALSE (measure::hasNonFinite (out));
    float before = 0.0f;
    for (int i = 0; i < 1000; ++i)
        before = std::max (before, std::abs (out.getSample (0, i)));
    EXPECT_EQ (before, 0.0f) << "nothing before the note's sample";
    // Sample 1000 itself is in neither check, so a sound that rises from zero there passes.
    EXPECT_NE (out.getSample (0, 1001) + out.getSample (0, 1002) + out.getSample (0, 1003), 0.0f);
    EXPECT_GT (measure::rms (out, 0), 0.01);
    EXPECT_TRUE (p->isNoteLit (69));
    EXPECT_FALSE (p->isNoteLit (70));
    // -1 and 128 lie just outside the MIDI note range and must answer false.
    EXPECT_FALSE (p->isNoteLit (-1));
    EXPECT_FALSE (p->isNoteLit (128));
    EXPECT_GT (p->meterLevels[0].load(), 0.0f);

    render (*p, 64, { { 0, off (69) } });
    EXPECT_FALSE (p->isNoteLit (69)) << "a released voice is not lit";
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

TEST_F (SynthPlugin, KeyboardNotesArriveThroughTheQueue)
{
    auto p = make();
    // Out-of-range input is limited on its way in: the note to 127, and a velocity of 0 to 1/127,
    // since a MIDI note-on with velocity 0 means note-off.
    p->queueNote (200, true, 0.0f);
    // With no MIDI in the block, only the queue can have started the note.
    render (*p, 64, {});
    EXPECT_TRUE (p->isNoteLit (127)) << "note 200 is queued as 127";
    EXPECT_NEAR (p->getVoiceCore().getVoice (0).velocity, 1.0f / 127.0f, 1e-6f);

    p->queueNote (127, false, 0.5f);
    render (*p, 64, {});
    EXPECT_FALSE (p->isNoteLit (127));
}

TEST_F (SynthPlugin, VolumeAndOneChannelFold)
{
    auto p = make();
    const auto stereo = render (*p, 2400, { { 0, on (60) } });

    auto q = make();
    const auto mono = render (*q, 2400, { { 0, on (60) } }, 1);
    juce::AudioBuffer<float> folded (1, 2400);
    folded.clear();
    folded.addFrom (0, 0, stereo, 0, 0, 2400, 0.5f);
    folded.addFrom (0, 0, stereo, 1, 0, 2400, 0.5f);
    EXPECT_LT (measure::nullTestDb (mono, folded), -100.0) << "one channel receives (left + right) / 2";

    auto r = make();
    // Taken literally, -59.5 dB would be a gain of about 0.001, so an exact zero peak shows that
    // this end of the range is treated as silence.
    r->setParameter (Param::volume, -59.5f);
    const auto quiet = render (*r, 2400, { { 0, on (60) } });
    EXPECT_EQ (measure::peak (quiet), 0.0f)
        << "-59.5 dB is silence from the first sample: a note after silence starts on the gain, with no ramp from before";
}

// The first 19 ms of a note, before the reverb's first echo (25 ms): with the
// reverb on the dry sound keeps its level with it off times 1 - 0.5 x mix.
TEST_F (SynthPlugin, TheReverbKeepsTheDrySoundAtItsDryFactor)
{
    const auto onsetDb = [&] (bool reverb, float mix)
    {
        auto p = make();
        p->setParameter (Param::rOn, reverb ? 1.0f : 0.0f);
        p->setParameter (Param::rMix, mix);
        // Sample 960 is 15 whole blocks in, so the note starts on a block boundary 20 ms after the
        // settings were made.
        const auto out = render (*p, 4800, { { 960, on (60) } });
        // 912 samples are 19 ms; the first echo would come 1200 samples after the note starts.
        juce::AudioBuffer<float> onset (2, 912);
        for (int c = 0; c < 2; ++c)
            onset.copyFrom (c, 0, out, c, 960, 912);
        return std::pair { measure::toDecibels (measure::rms (onset, 0)), measure::toDecibels (measure::rms (onset, 1)) };
    };

    const auto off = onsetDb (false, 0.0f);
    ASSERT_GT (off.first, -40.0) << "the note sounds from its start";
    for (const float mix : { 0.0f, 0.01f, 0.2f, 1.0f })
    {
        SCOPED_TRACE (mix);
        // A mix of 0.2 gives 20 log10 (0.9), about -0.92 dB, and a mix of 1 gives about -6.02 dB.
        const auto expected = 20.0 * std::log10 (1.0 - 0.5 * mix);
        const auto on = onsetDb (true, mix);
        EXPECT_NEAR (on.first - off.first, expected, 0.1);
        EXPECT_NEAR (on.second - off.second, expected, 0.1);
    }
}

// Every factory sound at its settings: a six-note chord at velocity 100, low,
// in the middle and high, held for 2 s and let ring, stays under 0 dBFS.
TEST_F (SynthPlugin, ASixNoteChordOfEveryFactorySoundStaysUnderFullScale)
{
    for (const auto& preset : TolvaSynthPlugin::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        for (const int root : { 48, 60, 72 })
        {
            SCOPED_TRACE (root);
            // A new plug-in for each chord keeps one chord's tail from adding to the next one's
            // peak.
            auto p = make();
            p->applyPreset (preset);
            std::vector<std::pair<int, juce::MidiMessage>> chord;
            for (const int offset : { -12, -8, -5, 0, 4, 7 })
            {
                chord.push_back ({ 0, on (root + offset, 100) });
                // The release at 96000 (2 s) leaves one second of the 144000 samples for the tail.
                chord.push_back ({ 96000, off (root + offset) });
            }
            const auto peakDb = measure::toDecibels (measure::peak (render (*p, 144000, chord)));
            EXPECT_LT (peakDb, 0.0);
        }
    }
}

// The Init saw held at every C from C2 to C8: its strongest partial away from
// the harmonics (an alias, folded back from above the Nyquist frequency),
// against the fundamental in a Blackman-Harris window of 65536 samples, lies
// below amsynth's in the same measure: -65.8 dB at C6 (the bound up to C6, as
// aliases only grow with the pitch) and -40.5 dB at C8 (the bound above).
TEST_F (SynthPlugin, TheInitSawsAliasesStayBelowAmsynthsAtEveryOctave)
{
    // Must stay 2 to the power of the FFT order 16 below. The transform also needs room for twice
    // as many floats, hence the doubled vector.
    constexpr int size = 65536;
    const auto worstInharmonicDb = [] (const float* x, double f0)
    {
        juce::dsp::FFT fft (16);
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const auto a = juce::MathConstants<double>::twoPi * i / (size - 1);
            data[(size_t) i] = (float) (x[i] * (0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a)));
        }
        fft.performFrequencyOnlyForwardTransform (data.data());
        double strongest = 0.0, worst = 0.0;
        for (int k = 1; k < size / 2; ++k)
        {
            const double hz = k * 48000.0 / size, m = data[(size_t) k];
            strongest = std::max (strongest, m);
            // Bins within 6 Hz (about 8 bins of 0.73 Hz) of the nearest harmonic belong to that
            // harmonic's window lobe and are skipped, as is everything up to half the fundamental.
            // At C6 (1046.5 Hz) the 23rd partial, 24069.5 Hz, folds to 23930.5 Hz, 139 Hz from the
            // nearest harmonic, and is counted.
            if (std::abs (hz - std::max (1.0, std::round (hz / f0)) * f0) > 6.0 && hz > 0.5 * f0)
                worst = std::max (worst, m);
        }
        // The floor avoids the logarithm of zero. A silent render divides by zero and gives
        // infinity, so it fails the bound.
        return 20.0 * std::log10 (std::max (worst, 1.0e-12) / strongest);
    };

    struct Case { int note; double amsynthDb; };
    const Case table[] { { 36, -65.8 }, { 48, -65.8 }, { 60, -65.8 }, { 72, -65.8 }, { 84, -65.8 },
                         { 96, -40.5 }, { 108, -40.5 } };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.note);
        auto p = make();
        p->initPreset();
        // Twice the window is rendered and only the second half measured, which keeps the note's
        // onset out of the spectrum.
        const auto out = render (*p, 2 * size, { { 0, on (c.note) } });
        EXPECT_LT (worstInharmonicDb (out.getReadPointer (0, size), 440.0 * std::pow (2.0, (c.note - 69) / 12.0)), c.amsynthDb);
    }
}

TEST_F (SynthPlugin, ResetSilencesAtOnce)
{
    auto p = make();
    render (*p, 1024, { { 0, on (60) }, { 0, on (64) } });
    p->reset();
    // No note-off was sent, so exact silence here shows that reset() cut both the held voices and
    // whatever was still ringing.
    const auto after = render (*p, 256, {});
    EXPECT_EQ (measure::peak (after), 0.0f);
    EXPECT_FALSE (p->isNoteLit (60));
}

TEST_F (SynthPlugin, ARackForANewRateIsHandedOverWithoutTheAudioThreadAllocating)
{
    auto p = make();
    // All four effects are switched on, so the change of rate has to carry over a rack with each
    // of them running.
    p->setParameter (Param::yOn, 1.0f);
    p->setParameter (Param::rOn, 1.0f);
    p->setParameter (Param::cOn, 1.0f);
    p->setParameter (Param::dOn, 1.0f);
    render (*p, 4096, { { 0, on (60) } });

    p->baseClassInitialise ({ 0.0, 96000.0, 64 });
    // The first block after the new preparation already runs under the guard, so a rack built
    // there would be counted. render() still places MIDI at 48 kHz, which makes no difference for
    // a note at sample 0.
    const auto out = render (*p, 4096, { { 0, on (64) } });

    EXPECT_FALSE (measure::hasNonFinite (out));
    EXPECT_GT (measure::rms (out, 0), 0.01);
    EXPECT_LT (measure::peak (out), 2.0f);
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

// Prepared again by the playback context at other rates while another thread
// plays it: the block places its MIDI by the rate its voices run at, never by
// one the preparing thread is writing (under ThreadSanitizer, a read of the
// rate the preparation writes is reported).
TEST_F (SynthPlugin, PreparedAgainWhileAnotherThreadPlaysIt)
{
    auto p = make();
    const auto played = builtintest::playWhilePrepared (*p, 69);
    // The first two checks give the third its meaning: with no blocks played or nothing heard, a
    // count of zero non-finite samples would prove nothing.
    EXPECT_GE (played.blocks, 150);
    EXPECT_GT (played.heard, 0);
    EXPECT_EQ (played.notFinite, 0);
}
