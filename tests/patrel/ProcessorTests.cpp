// Patrel as a host drives it: layouts, latency (reported and measured), the
// bypass level in every layout, scenes, saved state, the noise floor and the
// chain's edges.

#include "plugins/patrel/PatrelParameters.h"
#include "plugins/patrel/PatrelProcessor.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Blocks.h"
#include "tests/support/Measure.h"
#include "tests/support/ProgramAnnouncements.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace
{
// Each test builds its own processors, moves parameters by plain value through set, and pushes the
// mix from material through run, which hands it over block by block. The output is then compared
// with the input, shifted by the reported latency, or with another render. Most tests set their
// parameters before prepareToPlay, and the latency is read only after it. Tests share no
// processor, just the sample rate below and the helpers. Several call material again instead of
// keeping a buffer, so equal arguments must give equal samples.
constexpr double fs = 48000.0;

// The host-facing setter takes a normalised value, so the plain one goes through the parameter's
// own range first. An unknown id fails the test, but ASSERT_NE only leaves this helper: the caller
// carries on with nothing set.
void set (PatrelProcessor& p, const char* id, float plain)
{
    auto* param = p.getTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Reads back the plain value, not the normalised one. The id must belong to the tree, as the
// returned pointer is used at once.
float get (PatrelProcessor& p, const char* id) { return p.getTree().getRawParameterValue (id)->load(); }

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

/** A buffer with `channels` channels of a little program-like material. */
juce::AudioBuffer<float> material (int channels, int numSamples)
{
    // The noise gives the cross-correlation one clear peak. The tone alone would match itself
    // again about every 109 samples (48000 / 440), so a delay could not be told from its repeats.
    auto noise = testsignals::whiteNoise (numSamples, 0.2f, channels, 7);
    auto tone = testsignals::sine (440.0, fs, numSamples, 0.3f, channels);
    for (int c = 0; c < channels; ++c)
        noise.addFrom (c, 0, tone, c, 0, numSamples);
    return noise;
}

/** Runs the processor on the input, padded to the processor's channel count. */
juce::AudioBuffer<float> run (PatrelProcessor& p, const juce::AudioBuffer<float>& input, int blockSize = 256)
{
    // processBlock works in place, so one buffer has to hold the larger of the two channel counts.
    // Mono to stereo gets a silent second channel; stereo to mono returns two channels, of which a
    // caller should measure only the first.
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> padded (channels, input.getNumSamples());
    padded.clear();
    for (int c = 0; c < std::min (channels, input.getNumChannels()); ++c)
        padded.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    return blocks::process (p, padded, blockSize);
}
} // namespace

TEST (PatrelProcessor, RegistrationAndLayouts)
{
    PatrelProcessor p;
    EXPECT_EQ (p.getName(), "Patrel");
    EXPECT_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_EQ (p.getBypassParameter(), p.getTree().getParameter (patrel::ids::bypass));
    // Pins the number of parameters and the first slot, so adding or removing one, or putting
    // another ahead of magnitude, fails here.
    EXPECT_EQ (p.getParameters().size(), 40);
    EXPECT_EQ (p.getParameters()[0], p.getTree().getParameter ("magnitude"));

    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();
    struct Case { juce::AudioChannelSet in, out; bool accepted; };
    // Any pairing of mono and stereo is taken. A surround set on either side, or a disabled input,
    // is refused.
    for (const auto& c : { Case { mono, stereo, true }, Case { stereo, mono, true }, Case { mono, mono, true },
                           Case { stereo, stereo, true }, Case { stereo, surround, false }, Case { surround, stereo, false },
                           Case { juce::AudioChannelSet::disabled(), stereo, false } })
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (PatrelProcessor, ParameterTexts)
{
    PatrelProcessor p;
    auto text = [&] (const char* id, float v)
    {
        auto* q = p.getTree().getParameter (id);
        return q->getText (q->convertTo0to1 (v), 32);
    };
    EXPECT_EQ (text ("lowcut", 150.0f), "150");
    EXPECT_EQ (text ("highcut", 1500.0f), "1.5k");
    // -3.25 lies halfway between -3.2 and -3.3, so this also pins which way the tie goes after the
    // trip through the normalised value.
    EXPECT_EQ (text ("input", -3.25f), "-3.2");
    // The decay shows two decimals at 0.5 but one at 3.2, so its text depends on the size of the
    // value.
    EXPECT_EQ (text ("sp_decay", 0.5f), "0.50");
    EXPECT_EQ (text ("sp_decay", 3.2f), "3.2");
    EXPECT_EQ (text ("dev_type", 4.0f), "PA Horn");
    EXPECT_EQ (text ("mix", 33.4f), "33");
    // A frequency's own text reads back as the same frequency.
    for (auto [id, v] : { std::pair { "lowcut", 1000.0f }, std::pair { "highcut", 5000.0f }, std::pair { "dig_rate", 22300.0f },
                          std::pair { "lowcut", 150.0f } })
    {
        // getValueForText gives a normalised value, which is turned back to hertz before
        // comparing. The reading side must therefore understand the k that the writing side puts
        // on thousands, or 5000 Hz would come back as about 5.
        auto* q = p.getTree().getParameter (id);
        EXPECT_NEAR (q->convertFrom0to1 (q->getValueForText (text (id, v))), v, 1.0f) << id << " " << v;
    }
    // The ranges are skewed so that these values sit at half travel. Another skew would give every
    // stored normalised value, such as a host's automation, a different meaning.
    EXPECT_NEAR (p.getTree().getParameterRange ("lowcut").convertTo0to1 (150.0f), 0.5f, 1.0e-4f);
    EXPECT_NEAR (p.getTree().getParameterRange ("dig_rate").convertTo0to1 (8000.0f), 0.5f, 1.0e-4f);
    EXPECT_NEAR (p.getTree().getParameterRange ("sp_decay").convertTo0to1 (1.2f), 0.5f, 1.0e-4f);
}

TEST (PatrelProcessor, ReportedLatencyIsTheMeasuredDelay)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        PatrelProcessor p;
        p.prepareToPlay (rate, 256);
        patrel::Drive drive;
        drive.prepare (rate, 256);
        const int latency = p.getLatencySamples();
        // A separate drive, prepared alike, supplies its share, and 10 ms are added: 441 samples
        // at 44.1 kHz, 480 at 48 kHz and 960 at 96 kHz. The sum is due even though the drive is
        // switched off here.
        EXPECT_EQ (latency, drive.getLatencySamples() + (int) std::lround (0.01 * rate));

        // Every module off: the output is the input, later by exactly the latency.
        const auto in = material (2, 8192);
        // Blocks of 200 are smaller than the prepared 256 and do not divide 8192 evenly, so the
        // delay must not depend on full or equal blocks.
        const auto out = run (p, in, 200);
        EXPECT_EQ (measure::latencyByCrossCorrelation (in.getReadPointer (0), out.getReadPointer (0), 8192, 2000), latency);
        // The correlation finds only where the two line up best; the null test shows that the
        // samples there are also the same.
        EXPECT_LT (measure::nullTestDb (out, in, latency), -120.0);
    }
}

TEST (PatrelProcessor, MixAtZeroIsTheGainedInputDelayed)
{
    PatrelProcessor p;
    // The modules are switched on so that any of their sound leaking through at mix 0 would spoil
    // the null test.
    for (const char* on : { "drv_on", "dev_on", "sp_on", "tape_on", "dig_on", "wob_on" })
        set (p, on, 1.0f);
    set (p, "drv_amt", 100.0f);
    set (p, "mix", 0.0f);
    set (p, "input", 6.0f);
    set (p, "output", -12.0f);
    p.prepareToPlay (fs, 512);
    const auto in = material (2, 6000);
    auto out = run (p, in, 512);
    // The gains add up in decibels: 6 - 12 = -6 dB, a factor of about 0.501. Dividing the output
    // by it brings the level back to that of the input before the two are subtracted.
    const float g = std::pow (10.0f, -6.0f / 20.0f);
    out.applyGain (1.0f / g);
    EXPECT_LT (measure::nullTestDb (out, in, p.getLatencySamples()), -100.0);
}

TEST (PatrelProcessor, BypassKeepsTheLevelInEveryLayout)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Case { juce::AudioChannelSet in, out; };
    for (const auto& c : { Case { stereo, stereo }, Case { mono, stereo }, Case { stereo, mono }, Case { mono, mono } })
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        auto levels = [&] (bool bypassed)
        {
            PatrelProcessor p;
            // The layout has to be chosen before prepareToPlay, and run reads the channel counts
            // that result from it.
            EXPECT_TRUE (p.setBusesLayout (layout (c.in, c.out)));
            set (p, "bypass", bypassed ? 1.0f : 0.0f);
            p.prepareToPlay (fs, 256);
            const auto out = run (p, material (c.in.size(), 24000));
            std::vector<double> rms;
            for (int ch = 0; ch < c.out.size(); ++ch)
            {
                // Only the second half, samples 12000 to 23999, is measured. The silent lead-in of
                // the latency and any settling at the start would otherwise weigh on a comparison
                // held to 0.01 dB.
                juce::AudioBuffer<float> tail (1, 12000);
                tail.copyFrom (0, 0, out, ch, 12000, 12000);
                rms.push_back (measure::toDecibels (measure::rms (tail)));
            }
            return rms;
        };
        // With mono in and stereo out, a bypass that passed channels straight through would leave
        // the second output silent, because run pads it with zeros; the comparison with the
        // processed level covers that case.
        const auto processed = levels (false), bypassed = levels (true);
        ASSERT_EQ (processed.size(), bypassed.size());
        for (size_t ch = 0; ch < processed.size(); ++ch)
            EXPECT_NEAR (bypassed[ch], processed[ch], 0.01) << "channel " << ch;
    }
}

TEST (PatrelProcessor, ScenesSetTheirTableValuesOverDefaults)
{
    PatrelProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 13);
    const auto& scenes = patrel::scenes();
    const juce::StringArray names { "Clean", "Warm Vinyl", "Cassette", "VHS", "Lo-fi Beat", "Old Film 1930s", "Phone Call",
                                    "AM Radio", "Next-room TV", "Stadium PA", "Walkie-talkie", "Laptop Speaker", "Spring Tank" };
    // These three are set once, ahead of the loop, and must survive all thirteen loads.
    set (p, "magnitude", 60.0f);
    set (p, "input", -4.0f);
    set (p, "output", 3.0f);

    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (p.getProgramName (i), names[i]);
        // Bypass and mix are moved again before each load, so a scene that left them where the
        // user had them would not pass unnoticed.
        set (p, "bypass", 1.0f);
        set (p, "mix", 20.0f);
        const int changes = p.sceneChangeCount.load();
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), i);
        // One load counts as one change, however many parameters it moves.
        EXPECT_EQ (p.sceneChangeCount.load(), changes + 1);

        for (auto* param : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            const auto id = ranged->getParameterID();
            // The expected value is built in layers: the default, then the three levels the user
            // keeps, then the scene's own table. The table comes last, so a scene that lists a
            // parameter wins over both.
            float expected = ranged->convertFrom0to1 (ranged->getDefaultValue());
            if (id == "magnitude")
                expected = 60.0f;
            else if (id == "input")
                expected = -4.0f;
            else if (id == "output")
                expected = 3.0f;
            for (const auto& s : scenes[(size_t) i].settings)
                if (id == s.id)
                    expected = s.value;
            // Values pass through a normalised float, so the tolerance grows with them: 0.001 up
            // to 1, but 5 for a value of 5000.
            EXPECT_NEAR (get (p, id.toRawUTF8()), expected, 1.0e-3f * std::max (1.0f, std::abs (expected))) << id;
        }
    }
    EXPECT_EQ (p.getProgramName (13), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    // Out-of-range program numbers are held to the list.
    p.setCurrentProgram (20);
    EXPECT_EQ (p.getCurrentProgram(), 12);
    // The clamped number must also load its scene: this value shows that the settings of scene 12
    // arrived, not just its index.
    EXPECT_EQ (get (p, "sp_type"), 2.0f);
    p.setCurrentProgram (-3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (get (p, "sp_on"), 0.0f);
}

TEST (PatrelProcessor, StateRoundTripKeepsParametersAndScene)
{
    // The first processor is gone before the second loads, so whatever the second knows comes from
    // these bytes.
    juce::MemoryBlock saved;
    {
        PatrelProcessor p;
        p.setCurrentProgram (9);
        // These edits come after the scene was loaded. Restoring must bring them back and not lay
        // the plain scene 9 over them.
        set (p, "magnitude", 42.0f);
        set (p, "sp_decay", 2.75f);
        set (p, "dev_type", 5.0f);
        p.getStateInformation (saved);
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PATREL");
    // The fallback of -1 tells a missing attribute apart from scene 0.
    EXPECT_EQ (xml->getIntAttribute ("scene", -1), 9);

    PatrelProcessor q;
    const int changes = q.sceneChangeCount.load();
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (q.getCurrentProgram(), 9);
    // Restoring a state counts as a single scene change, like loading a scene.
    EXPECT_EQ (q.sceneChangeCount.load(), changes + 1);
    EXPECT_NEAR (get (q, "magnitude"), 42.0f, 1.0e-4f);
    EXPECT_NEAR (get (q, "sp_decay"), 2.75f, 1.0e-4f);
    EXPECT_EQ (get (q, "dev_type"), 5.0f);
    EXPECT_EQ (get (q, "sp_pre"), 90.0f);

    // Saving again gives the same bytes.
    juce::MemoryBlock again;
    q.getStateInformation (again);
    // Equal bytes mean that a load and save cycle does not drift: no value is rounded a little
    // further each time.
    EXPECT_EQ (again, saved);

    // Another plug-in's state changes nothing.
    juce::MemoryBlock foreign;
    // The container itself is well formed, so the refusal has to rest on the root tag.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OSTREL"), foreign);
    q.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (q.getCurrentProgram(), 9);
    EXPECT_NEAR (get (q, "magnitude"), 42.0f, 1.0e-4f);
}

TEST (PatrelProcessor, ALoadedSceneOutsideTheListIsHeldToIt)
{
    struct Case { const char* scene; int expected; };
    // "1e300" must end at 12, so the number has to be limited before it becomes an int: reading
    // only its leading digits would give 1, and no int can hold the full value. Text that is no
    // number counts as 0.
    for (const auto& c : { Case { "20", 12 }, Case { "-4", 0 }, Case { "7", 7 }, Case { "1e300", 12 }, Case { "nonsense", 0 } })
    {
        SCOPED_TRACE (c.scene);
        PatrelProcessor p;
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // Starting from a real saved state and changing one attribute keeps everything else valid,
        // so only the scene number is on trial.
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        xml->setAttribute ("scene", c.scene);
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        p.setStateInformation (edited.getData(), (int) edited.getSize());
        EXPECT_EQ (p.getCurrentProgram(), c.expected);
        EXPECT_GE (p.getCurrentProgram(), 0);
        EXPECT_LT (p.getCurrentProgram(), p.getNumPrograms());
    }
}

TEST (PatrelProcessor, NoiseFloorLevels)
{
    // Hiss at full amount and magnitude: -18 dB times the type's 0.6 on white
    // noise of RMS 1/sqrt(3), through the 120 Hz colour and the 18 kHz tone filters.
    auto noiseOut = [] (int type, float amount, float follow, const juce::AudioBuffer<float>& in)
    {
        PatrelProcessor p;
        set (p, "noise_on", 1.0f);
        set (p, "noise_type", (float) type);
        set (p, "noise_amt", amount);
        set (p, "noise_tone", 100.0f);
        set (p, "noise_follow", follow);
        p.prepareToPlay (fs, 512);
        return run (p, in, 512);
    };
    juce::AudioBuffer<float> silence (2, 96000);
    silence.clear();

    const auto hiss = noiseOut (0, 100.0f, 0.0f, silence);
    patrel::ModuleFilter hp, lp;
    hp.setHighPass (fs, 120.0, 0.7);
    lp.setLowPass (fs, 18000.0, 0.7);
    double mean = 0.0;
    constexpr int steps = 4800;
    for (int k = 1; k < steps; ++k)
    {
        const double f = k * 0.5 * fs / steps;
        // White noise has equal power at every frequency, so the filters' effect on it is the mean
        // of their squared gain. The points lie 5 Hz apart, from 5 to 23995 Hz, and the two gains
        // multiply because the filters run in series.
        mean += std::pow (hp.magnitudeAt (fs, f) * lp.magnitudeAt (fs, f), 2.0) / steps;
    }
    // Before the filters this is -18 dB, -4.4 dB for the 0.6 and -4.8 dB for the 1/sqrt(3), about
    // -27.2 dB. The square root turns the mean power back into an amplitude.
    const double expected = measure::toDecibels (std::pow (10.0, -18.0 / 20.0) * 0.6 / std::sqrt (3.0) * std::sqrt (mean));
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (measure::toDecibels (measure::rms (hiss, ch)), expected, 0.3);
    // Left and right are independent noise.
    std::vector<float> difference ((size_t) hiss.getNumSamples());
    for (int i = 0; i < hiss.getNumSamples(); ++i)
        difference[(size_t) i] = hiss.getSample (0, i) - hiss.getSample (1, i);
    // One noise feeding both sides would make every difference zero.
    EXPECT_GT (*std::max_element (difference.begin(), difference.end()), 0.01f);

    // Hum is mono.
    const auto hum = noiseOut (2, 100.0f, 0.0f, silence);
    EXPECT_GT (measure::rms (hum, 0), 0.01);
    // Every 37th sample is compared, and exactly: both sides must carry the same value, not two
    // renderings of it. ASSERT stops at the first mismatch instead of printing thousands.
    for (int i = 0; i < hum.getNumSamples(); i += 37)
        ASSERT_EQ (hum.getSample (0, i), hum.getSample (1, i));

    // Amount 0 adds nothing; full follow in silence adds nothing.
    EXPECT_EQ (measure::peak (noiseOut (0, 0.0f, 0.0f, silence)), 0.0f);
    EXPECT_EQ (measure::peak (noiseOut (1, 100.0f, 100.0f, silence)), 0.0f);

    // Follow 0: the noise bed is the same with or without a signal underneath.
    const auto withSignal = noiseOut (0, 100.0f, 0.0f, material (2, 96000));
    juce::AudioBuffer<float> residue (withSignal);
    // The same signal through a processor at its defaults. Both renders have the same delay, so
    // subtracting this one leaves the noise bed alone, which must measure the same as it did over
    // silence.
    const auto signalAlone = [&]
    {
        PatrelProcessor p;
        p.prepareToPlay (fs, 512);
        return run (p, material (2, 96000), 512);
    }();
    for (int ch = 0; ch < 2; ++ch)
        residue.addFrom (ch, 0, signalAlone, ch, 0, residue.getNumSamples(), -1.0f);
    EXPECT_NEAR (measure::toDecibels (measure::rms (residue, 0)), expected, 0.3);
}

TEST (PatrelProcessor, FreshInstancesSoundTheSame)
{
    auto render = []
    {
        PatrelProcessor p;
        p.setCurrentProgram (2); // tape noise, wobble, drive, tape with dropouts
        p.prepareToPlay (fs, 512);
        return run (p, material (2, 48000), 512);
    };
    const auto a = render(), b = render();
    // Two silent renders would also be equal, so there has to be sound before the comparison means
    // anything. Whatever is random or modulated in the scene must start alike in each new
    // instance.
    EXPECT_GT (measure::rms (a), 0.01);
    EXPECT_EQ (measure::nullTestDb (a, b), -300.0);
}

TEST (PatrelProcessor, WidthCutsAndNonFiniteSamples)
{
    {
        PatrelProcessor p;
        set (p, "width", 0.0f);
        p.prepareToPlay (fs, 512);
        const auto out = run (p, material (2, 4800), 512);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (0, i), out.getSample (1, i), 1.0e-6f); // the mix's rounding
    }
    // 22 Hz and 19899 Hz already filter; 21 and 19900 pass untouched (above).
    for (auto [id, v] : { std::pair { "lowcut", 22.0f }, std::pair { "highcut", 19899.0f } })
    {
        PatrelProcessor p;
        set (p, id, v);
        p.prepareToPlay (fs, 512);
        const auto in = material (2, 4800);
        // The comparison is turned round: a residue above -120 dB, the limit the untouched signal
        // stays under in the latency test, shows that the cut is at work.
        EXPECT_GT (measure::nullTestDb (run (p, in, 512), in, p.getLatencySamples()), -120.0) << id;
    }
    // A non-finite input sample is silenced on both sides, and the sound goes
    // on after it, with the drive and the cuts (whose states it would ruin) running.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        PatrelProcessor p;
        set (p, "drv_on", 1.0f);
        set (p, "drv_mix", 0.0f);
        set (p, "lowcut", 80.0f);
        p.prepareToPlay (fs, 512);
        auto in = material (2, 8192);
        in.setSample (0, 100, bad);
        const auto out = run (p, in, 512);
        EXPECT_FALSE (measure::hasNonFinite (out));
        // Samples 6000 to 8047 lie long after the bad one at 100. A filter that feeds back its own
        // output would still carry the damage there, and a chain that had gone mute would fail the
        // level check.
        juce::AudioBuffer<float> tail (2, 2048);
        for (int ch = 0; ch < 2; ++ch)
            tail.copyFrom (ch, 0, out, ch, 6000, 2048);
        EXPECT_GT (measure::rms (tail), 0.1);
    }
    {
        // With nothing on, that one sample is silent and its neighbours pass.
        PatrelProcessor p;
        p.prepareToPlay (fs, 512);
        auto in = material (2, 2048);
        in.setSample (1, 100, std::numeric_limits<float>::quiet_NaN());
        const auto out = run (p, in, 512);
        // Output positions are input positions plus the latency. The bad sample is on the right
        // only, yet the left must be silent at this place too.
        const int at = 100 + p.getLatencySamples();
        EXPECT_EQ (out.getSample (0, at), 0.0f);
        EXPECT_EQ (out.getSample (1, at), 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (0, at + 1), in.getSample (0, 101));
        EXPECT_FLOAT_EQ (out.getSample (1, at - 1), in.getSample (1, 99));
    }
}

TEST (PatrelProcessor, ALongBlockRunsTheDriveInPieces)
{
    auto render = [] (int blockSize)
    {
        PatrelProcessor p;
        set (p, "drv_on", 1.0f);
        set (p, "drv_amt", 80.0f);
        // Both renders prepare for 256 and differ only in the block size they are run with, so at
        // 1024 whatever was sized in prepareToPlay is asked to serve four times as much.
        p.prepareToPlay (fs, 256);
        return run (p, material (2, 8192), blockSize);
    };
    // Blocks four times the prepared size give the same sound as prepared ones.
    EXPECT_LT (measure::nullTestDb (render (1024), render (256)), -120.0);
}

TEST (PatrelProcessor, TheAudioThreadNeitherAllocatesNorLocks)
{
    // Every scene and then every module at once, each block run as the host's
    // audio thread runs it; the guard fails the test on any heap call or lock.
    PatrelProcessor p;
    // This is the only prepareToPlay. Scenes and modules are switched on afterwards without
    // another, so the memory any of them needs must already be in place.
    p.prepareToPlay (fs, 256);
    auto source = material (2, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    auto runBlocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            // processBlock overwrites the block, so it is refilled each time. That happens before
            // the guard's scope opens, which leaves only the processing under watch.
            block.makeCopyOf (source, true);
            audiothreadguard::AudioThreadScope audioThread;
            p.processBlock (block, midi);
        }
    };
    for (int scene = 0; scene < p.getNumPrograms(); ++scene)
    {
        // The load itself stays outside the guard: a host changes programs away from the audio
        // callback. The 20 blocks after it, about 107 ms, also cover work that starts only some
        // blocks later.
        p.setCurrentProgram (scene);
        runBlocks (20);
    }
    // The modules go on top of the last scene, whose other settings stay. Bypass is on as well, so
    // its path is run under the guard too.
    for (const char* on : { "noise_on", "wob_on", "drv_on", "tape_on", "dig_on", "sp_on", "dev_on", "bypass" })
        set (p, on, 1.0f);
    runBlocks (20);
    EXPECT_FALSE (measure::hasNonFinite (block));
}

TEST (PatrelProcessor, EveryLoadOfASceneIsToldToTheHost)
{
    PatrelProcessor p;
    // The helper calls the loads itself through lambdas that hold the processor by reference. Each
    // entry gives a label, the load and the program number that goes with it.
    hostprograms::expectEachLoadAnnounced (p, {
        { "scene 3", [&] { p.setCurrentProgram (3); }, 3 },
        { "scene 5", [&] { p.setCurrentProgram (5); }, 5 },
    });
}
