// With "True peak" on, the limiter's output stays under the ceiling as a
// loudness meter reads true peaks: libebur128's meter is the judge, on hard
// clipped programme and clipped noise (material whose content reaches half the
// sample rate, where inter-sample peaks are largest), at every sample rate the
// meter oversamples differently, in every mode.

#include "plugins/ostrel/OstrelParameters.h"
#include "plugins/ostrel/OstrelProcessor.h"
#include "dsp/TruePeakMeter.h"
#include "tests/ostrel/TruePeak.h"
#include "tests/support/Blocks.h"
#include "tests/support/Measure.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
struct Ebur128Deleter
{
    void operator() (ebur128_state* s) const { ebur128_destroy (&s); }
};

/** libebur128's true peak of a stereo buffer, the larger channel, in dBTP. */
double libebur128TruePeakDb (const juce::AudioBuffer<float>& audio, double fs)
{
    std::unique_ptr<ebur128_state, Ebur128Deleter> meter (ebur128_init (2, (unsigned long) fs, EBUR128_MODE_TRUE_PEAK));
    std::vector<float> interleaved ((size_t) audio.getNumSamples() * 2);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) (2 * i + ch)] = audio.getSample (std::min (ch, audio.getNumChannels() - 1), i);
    ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) audio.getNumSamples());
    double peak = 0.0;
    for (unsigned int ch = 0; ch < 2; ++ch)
    {
        double p = 0.0;
        ebur128_true_peak (meter.get(), ch, &p);
        peak = std::max (peak, p);
    }
    return 20.0 * std::log10 (std::max (peak, 1.0e-12));
}

float clip (double v) { return (float) juce::jlimit (-1.0, 1.0, v); }

/** A dense master crushed into a hard clip: bass, a chord of bright saws, a kick,
    a snare and hats, driven 12 dB over full scale and clipped at 0 dBFS. */
juce::AudioBuffer<float> clippedProgramme (double fs, int n)
{
    juce::AudioBuffer<float> b (2, n);
    std::mt19937 rng (17);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    const double twoPi = juce::MathConstants<double>::twoPi;
    const int beat = (int) (0.25 * fs);
    double hatState = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        const double sinceBeat = (i % beat) / fs;
        const bool backBeat = (i / beat) % 2 == 1;

        double chord = 0.0;
        for (const double f : { 220.0, 277.2, 329.6, 440.0 })
            for (int h = 1; f * h < 0.45 * fs; ++h) // saws up to the top of the band
                chord += std::sin (twoPi * f * h * t) / h;
        const double bass = std::sin (twoPi * 55.0 * t);
        const double kick = std::sin (twoPi * (50.0 + 150.0 * std::exp (-sinceBeat * 40.0)) * sinceBeat) * std::exp (-sinceBeat * 9.0);
        const double white = noise (rng);
        const double snare = backBeat ? white * std::exp (-sinceBeat * 20.0) : 0.0;
        const double hat = white - hatState; // a first difference: bright
        hatState = white;

        const double mix = 0.25 * chord + 0.5 * bass + kick + 0.8 * snare + 0.3 * hat * std::exp (-std::fmod (t, 0.125) * 60.0);
        b.setSample (0, i, clip (4.0 * mix));
        b.setSample (1, i, clip (4.0 * (mix + 0.2 * chord - 0.3 * snare)));
    }
    return b;
}

/** Gaussian noise of the given RMS level, clipped at full scale: at 0.5 about
    one sample in twenty sits on the clip, at 0.3 only the tallest peaks do. */
juce::AudioBuffer<float> clippedNoise (int n, double rms, unsigned int seed)
{
    juce::AudioBuffer<float> b (2, n);
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, rms);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, clip (noise (rng)));
    return b;
}

struct Material
{
    const char* name;
    juce::AudioBuffer<float> (*make) (double fs, int n);
};

const Material materials[] = {
    { "clipped programme", clippedProgramme },
    { "clipped noise", [] (double, int n) { return clippedNoise (n, 0.5, 29); } },
    { "noise clipped at its peaks", [] (double, int n) { return clippedNoise (n, 0.3, 31); } },
};

struct TruePeakCase
{
    double sampleRate;
    int material;
    double ceilingDb;
};

constexpr double inputGainDb = 3.0;

void setParam (juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    auto* param = tree.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

juce::AudioBuffer<float> limitThroughTheProcessor (const juce::AudioBuffer<float>& input, const TruePeakCase& c, int mode)
{
    OstrelProcessor p;
    auto& tree = p.getTree();
    setParam (tree, ostrel::ids::gain, (float) inputGainDb);
    setParam (tree, ostrel::ids::ceiling, (float) c.ceilingDb);
    setParam (tree, ostrel::ids::mode, (float) mode);
    setParam (tree, ostrel::ids::truePeak, 1.0f);
    p.prepareToPlay (c.sampleRate, 512);
    return blocks::process (p, input, 512);
}

/** The peak of the band-limited waveform a buffer stands for, found by 32-times
    oversampling: a Kaiser-windowed sinc (beta 10, 128 taps a phase, flat far
    closer to half the rate than a meter's filter). Every interval between two
    samples whose 4-times reading (the same kernel's phases 8, 16 and 24) comes
    within 1 dB of `near` is read at all 31 points between its samples; 4-times
    points lie close enough that no peak hides more than 0.7 dB above them.
    Points whose kernel would reach past the buffer's ends are skipped. In dB. */
double thirtyTwoTimesPeakDb (const juce::AudioBuffer<float>& audio, double nearDb)
{
    constexpr int factor = 32, half = 64;
    static const auto kernels = truepeak::kaiserSincPhases<factor, half> (10.0);
    const double near = std::pow (10.0, (nearDb - 1.0) / 20.0);
    double peak = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* x = audio.getReadPointer (ch);
        const int n = audio.getNumSamples();
        const auto at = [&] (int i, int p) {
            double sum = 0.0;
            for (int m = 0; m < 2 * half; ++m)
                sum += kernels[(size_t) p][(size_t) m] * x[i + m - (half - 1)];
            return std::abs (sum);
        };
        for (int i = 0; i < n; ++i)
        {
            peak = std::max (peak, (double) std::abs (x[i]));
            if (i < half - 1 || i + half >= n)
                continue;
            if (std::max ({ (double) std::abs (x[i]), (double) std::abs (x[i + 1]), at (i, 8), at (i, 16), at (i, 24) }) < near)
                continue;
            for (int p = 1; p < factor; ++p)
                peak = std::max (peak, at (i, p));
        }
    }
    return 20.0 * std::log10 (std::max (peak, 1.0e-12));
}

class TruePeakCeiling : public ::testing::TestWithParam<TruePeakCase> {};
} // namespace

TEST_P (TruePeakCeiling, AThirtyTwoTimesReconstructionFindsNoPeakOverTheCeiling)
{
    // A finer reconstruction than any meter's: the waveform itself stays under
    // the ceiling, to 0.05 dB.
    const auto& c = GetParam();
    const auto& material = materials[c.material];
    const auto input = material.make (c.sampleRate, (int) (2.0 * c.sampleRate));
    for (int mode = 0; mode < (int) ostrel::modeNames().size(); ++mode)
    {
        const auto out = limitThroughTheProcessor (input, c, mode);
        const double peak = thirtyTwoTimesPeakDb (out, c.ceilingDb);
        std::printf ("%s at %.0f Hz, ceiling %.1f, mode %s: 32x peak %+.3f dB re the ceiling\n", material.name, c.sampleRate,
                     c.ceilingDb, ostrel::modeNames()[mode].toRawUTF8(), peak - c.ceilingDb);
        EXPECT_LE (peak, c.ceilingDb + 0.05) << material.name << " at " << c.sampleRate << " Hz, mode "
                                             << ostrel::modeNames()[mode] << ": " << peak - c.ceilingDb << " dB over the ceiling";
    }
}

TEST_P (TruePeakCeiling, Libebur128ReadsNoTruePeakOverTheCeiling)
{
    const auto& c = GetParam();
    const auto& material = materials[c.material];
    const auto input = material.make (c.sampleRate, (int) (2.0 * c.sampleRate));
    ASSERT_GT (libebur128TruePeakDb (input, c.sampleRate) + inputGainDb, c.ceilingDb + 3.0) << "the material must need limiting";

    for (int mode = 0; mode < (int) ostrel::modeNames().size(); ++mode)
    {
        const auto out = limitThroughTheProcessor (input, c, mode);
        ASSERT_FALSE (measure::hasNonFinite (out));
        const double truePeak = libebur128TruePeakDb (out, c.sampleRate);
        EXPECT_LE (truePeak, c.ceilingDb) << material.name << " at " << c.sampleRate << " Hz, mode "
                                          << ostrel::modeNames()[mode] << ": " << truePeak - c.ceilingDb
                                          << " dB over the ceiling";
    }
}

namespace
{
std::vector<TruePeakCase> truePeakCases()
{
    std::vector<TruePeakCase> cases;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (int material = 0; material < (int) std::size (materials); ++material)
            for (const double ceiling : { -0.1, -1.0, -3.0 })
                cases.push_back ({ rate, material, ceiling });
    return cases;
}

std::string caseName (const ::testing::TestParamInfo<TruePeakCase>& info)
{
    const auto& c = info.param;
    static const char* const names[] = { "programme", "noise", "peaks" };
    return std::to_string ((int) c.sampleRate) + "Hz_" + names[c.material] + "_ceiling"
           + std::to_string ((int) std::lround (-c.ceilingDb * 10));
}

void PrintTo (const TruePeakCase& c, std::ostream* os)
{
    *os << materials[c.material].name << " at " << c.sampleRate << " Hz, ceiling " << c.ceilingDb << " dB";
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Limiter, TruePeakCeiling, ::testing::ValuesIn (truePeakCases()), caseName);

// Fast transients, where a gain that must move quickly under a peak between
// samples is most likely to overshoot: bursts switched on at full level out of
// silence, at every rate, in blocks of every kind of length; read both by the
// 32-times reconstruction and by the shared true-peak meter. The tones reach
// 0.49 of the rate, where a switched-on tone's waveform rises between its
// samples further over them than anywhere lower in the band.
namespace
{
juce::AudioBuffer<float> gated (double fs, int n, double (*wave) (double fs, int i))
{
    juce::AudioBuffer<float> b (2, n);
    const int period = (int) (0.05 * fs);
    for (int i = 0; i < n; ++i)
    {
        const bool on = (i / period) % 2 == 1;
        const float v = on ? (float) wave (fs, i) : 0.0f;
        b.setSample (0, i, v);
        b.setSample (1, i, -v);
    }
    return b;
}

const Material transients[] = {
    { "a tone at 0.45 of the rate, gated", [] (double fs, int n) {
         return gated (fs, n, [] (double, int i) { return std::sin (0.45 * juce::MathConstants<double>::twoPi * i + 0.7); });
     } },
    { "a tone at 0.48 of the rate, gated", [] (double fs, int n) {
         return gated (fs, n, [] (double, int i) { return std::sin (0.48 * juce::MathConstants<double>::twoPi * i + 0.7); });
     } },
    { "a tone at 0.49 of the rate, gated", [] (double fs, int n) {
         return gated (fs, n, [] (double, int i) { return std::sin (0.49 * juce::MathConstants<double>::twoPi * i + 0.7); });
     } },
    { "a square wave, gated", [] (double fs, int n) {
         return gated (fs, n, [] (double rate, int i) { return std::fmod (i * 3000.0 / rate, 1.0) < 0.5 ? 1.0 : -1.0; });
     } },
    { "pairs of opposite full-scale samples", [] (double fs, int n) {
         juce::AudioBuffer<float> b (2, n);
         b.clear();
         for (int i = (int) (0.02 * fs); i + 1 < n; i += (int) (0.013 * fs))
             for (int ch = 0; ch < 2; ++ch)
             {
                 b.setSample (ch, i, 1.0f);
                 b.setSample (ch, i + 1, -1.0f);
             }
         return b;
     } },
    { "bass under a bright tone", [] (double fs, int n) {
         juce::AudioBuffer<float> b (2, n);
         for (int i = 0; i < n; ++i)
         {
             const double t = i / fs, twoPi = juce::MathConstants<double>::twoPi;
             const float v = (float) (0.8 * std::sin (twoPi * 41.0 * t) + 0.3 * std::sin (twoPi * 0.41 * fs * t));
             b.setSample (0, i, v);
             b.setSample (1, i, v);
         }
         return b;
     } },
    { "clipped noise out of silence", [] (double fs, int n) {
         auto b = clippedNoise (n, 0.5, 37);
         for (int ch = 0; ch < 2; ++ch)
             for (int i = 0; i < n; ++i)
                 if ((i / (int) (0.1 * fs)) % 2 == 0)
                     b.setSample (ch, i, 0.0f);
         return b;
     } },
};

struct TransientCase
{
    double sampleRate;
    int material;
};

double sharedMeterPeakDb (const juce::AudioBuffer<float>& audio, double fs)
{
    tolva::dsp::TruePeakMeter meter;
    meter.prepare ({ fs, audio.getNumSamples(), audio.getNumChannels() });
    meter.process (audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples());
    return 20.0 * std::log10 (std::max (meter.getPeak(), 1.0e-12f));
}

class TruePeakTransients : public ::testing::TestWithParam<TransientCase> {};
} // namespace

TEST_P (TruePeakTransients, NoOvershootAtAnyBlockLengthInAnyMode)
{
    const auto& c = GetParam();
    const auto& material = transients[c.material];
    const auto input = material.make (c.sampleRate, (int) (0.6 * c.sampleRate));
    for (const double ceilingDb : { -0.1, -1.0 })
        for (int mode = 0; mode < (int) ostrel::modeNames().size(); ++mode)
            for (const int block : { 1, 33, 512, 4096 })
            {
                OstrelProcessor p;
                auto& tree = p.getTree();
                setParam (tree, ostrel::ids::gain, (float) inputGainDb);
                setParam (tree, ostrel::ids::ceiling, (float) ceilingDb);
                setParam (tree, ostrel::ids::mode, (float) mode);
                setParam (tree, ostrel::ids::truePeak, 1.0f);
                p.prepareToPlay (c.sampleRate, block);
                const auto out = blocks::process (p, input, block);
                const double fine = thirtyTwoTimesPeakDb (out, ceilingDb) - ceilingDb;
                const double metered = sharedMeterPeakDb (out, c.sampleRate) - ceilingDb;
                std::printf ("%s at %.0f Hz, ceiling %.1f, mode %d, blocks of %d: 32x %+.3f dB, meter %+.3f dB re the ceiling\n",
                             material.name, c.sampleRate, ceilingDb, mode, block, fine, metered);
                EXPECT_LE (fine, 0.05) << material.name << ", mode " << mode << ", blocks of " << block;
                EXPECT_LE (metered, 0.05) << material.name << ", mode " << mode << ", blocks of " << block;
            }
}

namespace
{
std::vector<TransientCase> transientCases()
{
    std::vector<TransientCase> cases;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (int material = 0; material < (int) std::size (transients); ++material)
            cases.push_back ({ rate, material });
    return cases;
}

std::string transientName (const ::testing::TestParamInfo<TransientCase>& info)
{
    static const char* const names[] = { "tone45", "tone48", "tone49", "square", "pairs", "bass", "noise" };
    return std::to_string ((int) info.param.sampleRate) + "Hz_" + names[info.param.material];
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Limiter, TruePeakTransients, ::testing::ValuesIn (transientCases()), transientName);
