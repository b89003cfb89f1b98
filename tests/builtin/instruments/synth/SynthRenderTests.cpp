// One voice's sound, measured: its pitch by spectrum against note and tune, the
// state-variable filter against its analogue response (and the response it
// gives out for the editor), the envelope times on the output, and the
// oscillators' aliasing against naive waves.

#include "builtin/instruments/synth/SynthFilter.h"
#include "builtin/instruments/synth/SynthVoiceCore.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace builtin::synth;

namespace
{
constexpr double fs = 48000.0;

Params plainSine()
{
    auto p = defaultParams();
    p[o1Wave] = 0.0f;
    p[aA] = 0.0f;
    p[aS] = 1.0f;
    p[fKey] = 0.0f;
    return p;
}

/** One note held for `samples` (left channel), rendered in blocks of 64 under
    the audio-thread guard; `afterOn` samples in, the note is released. */
juce::AudioBuffer<float> play (const Params& p, int note, int samples, int releaseAt = -1, float velocity = 1.0f)
{
    VoiceCore engine;
    engine.prepare (fs);
    juce::AudioBuffer<float> out (2, samples);
    out.clear();
    VoiceCore::Inputs in;

    audiothreadguard::AudioThreadScope audio;
    engine.noteOn (note, velocity, p);

    for (int start = 0; start < samples; start += 64)
    {
        const int n = std::min (64, samples - start);
        if (releaseAt >= start && releaseAt < start + n)
        {
            engine.renderVoices (out.getWritePointer (0, start), out.getWritePointer (1, start), releaseAt - start, p, in);
            engine.noteOff (note, p);
            engine.renderVoices (out.getWritePointer (0, releaseAt), out.getWritePointer (1, releaseAt), start + n - releaseAt, p, in);
        }
        else
        {
            engine.renderVoices (out.getWritePointer (0, start), out.getWritePointer (1, start), n, p, in);
        }
    }
    return out;
}

double rmsOf (const juce::AudioBuffer<float>& b, int from, int length)
{
    double sum = 0.0;
    const float* x = b.getReadPointer (0);
    for (int i = from; i < from + length; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / length);
}

juce::AudioBuffer<float> tail (const juce::AudioBuffer<float>& b, int from)
{
    juce::AudioBuffer<float> t (1, b.getNumSamples() - from);
    t.copyFrom (0, 0, b, 0, from, t.getNumSamples());
    return t;
}
}

TEST (SynthRender, PitchFollowsNoteOctaveAndFine)
{
    struct Case { int note, octave; float fine; double hz; };
    const Case cases[] = {
        { 69, 0, 0, 440.0 }, { 69, 1, 0, 880.0 }, { 69, -2, 0, 110.0 },
        { 69, 0, 100, 440.0 * std::pow (2.0, 1.0 / 12.0) }, { 60, 0, -50, 261.6256 * std::pow (2.0, -0.5 / 12.0) },
        { 81, 0, 7, 880.0 * std::pow (2.0, 0.07 / 12.0) },
    };

    for (const auto& c : cases)
    {
        auto p = plainSine();
        p[o1Oct] = (float) c.octave;
        p[o1Fine] = c.fine;
        const auto out = play (p, c.note, 65536 + 4096);
        EXPECT_NEAR (measure::peakFrequency (tail (out, 4096), fs), c.hz, c.hz * 0.001)
            << "note " << c.note << " octave " << c.octave << " fine " << c.fine;
    }
}

TEST (SynthRender, FilterMatchesItsAnalogueResponse)
{
    // The filter is a trapezoidal state-variable filter: its response is the
    // analogue prototype's at the pre-warped frequency w = tan(pi f/fs) / tan(pi fc/fs).
    auto response = [] (int type, bool slope24, double f, double fc, float res)
    {
        const double w = std::tan (juce::MathConstants<double>::pi * f / fs) / std::tan (juce::MathConstants<double>::pi * fc / fs);
        auto stage = [&] (double k)
        {
            const double d = std::sqrt ((1.0 - w * w) * (1.0 - w * w) + k * k * w * w);
            return type == 0 ? 1.0 / d : type == 1 ? w / d : w * w / d;
        };
        const double k1 = std::max (1.414 - 1.36 * res, 0.05), k2 = std::max (1.414 - 0.6 * res, 0.4);
        return stage (k1) * (slope24 ? stage (k2) : 1.0);
    };

    struct Case { int type; bool slope24; double f, fc; float res; };
    const Case cases[] = {
        { 0, false, 440.0, 1000.0, 0.1f }, { 0, false, 2000.0, 1000.0, 0.1f }, { 0, true, 2000.0, 1000.0, 0.5f },
        { 0, true, 1000.0, 1000.0, 0.8f }, { 1, false, 440.0, 880.0, 0.3f }, { 2, false, 440.0, 2000.0, 0.1f },
        { 2, true, 3000.0, 1500.0, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto p = plainSine();
        p[fType] = (float) c.type;
        p[fSlope] = c.slope24 ? 1.0f : 0.0f;
        p[fRes] = c.res;
        p[fCutoff] = (float) c.fc;

        const int note = (int) std::lround (69.0 + 12.0 * std::log2 (c.f / 440.0));
        const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        const auto out = play (p, note, 24000);

        // A full-scale sine, after the voice gain of 0.4 and the centre gain of 1.
        const double measured = rmsOf (out, 12000, 12000) * std::sqrt (2.0) / 0.4;
        const double expected = response (c.type, c.slope24, f, c.fc, c.res);
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expected), 0.1)
            << "type " << c.type << (c.slope24 ? " 24 dB" : " 12 dB") << " at " << f << " Hz, cutoff " << c.fc;

        // The response the filter gives out (the editor's picture) is the same.
        const double told = SynthFilter::magnitude (c.type, c.slope24, c.res, c.fc, f, fs);
        EXPECT_NEAR (20.0 * std::log10 (told), 20.0 * std::log10 (measured), 0.1)
            << "told: type " << c.type << (c.slope24 ? " 24 dB" : " 12 dB") << " at " << f << " Hz, cutoff " << c.fc;
    }
}

TEST (SynthRender, EnvelopeTimesOnTheOutput)
{
    auto p = plainSine();
    p[aA] = 100.0f;
    p[aD] = 200.0f;
    p[aS] = 0.5f;
    p[aR] = 400.0f;
    p[fCutoff] = 20000.0f;

    const int releaseAt = 24000;
    const auto out = play (p, 69, 48000, releaseAt);
    // Levels over windows of whole cycles of the 440 Hz note (11 cycles in 25 ms),
    // centred on the time asked for; the release's steep fall takes 5 ms ones.
    auto level = [&] (int atSample, int w = 1200) { return rmsOf (out, atSample - w / 2, w); };

    // Full scale: the same note held at a sustain of 1 without an attack.
    auto unitParams = plainSine();
    unitParams[aS] = 1.0f;
    const double full = rmsOf (play (unitParams, 69, 9600), 4800, 4800);
    EXPECT_NEAR (level (2400) / full, 0.5, 0.01) << "the attack rises linearly over its time";
    // The decay reaches the sustain to within 1% of the way in its time.
    const double sustain = level (20000);
    EXPECT_NEAR (sustain / full, 0.5, 0.002);
    EXPECT_NEAR ((level (4800 + 9600) / full - 0.5) / 0.5, 0.01, 0.003);
    // The release falls by 80 dB over its time, so by 40 dB at half of it.
    EXPECT_NEAR (20.0 * std::log10 (level (releaseAt + 9600, 240) / sustain), -40.0, 1.0);
}

TEST (SynthRender, SustainZeroEndsTheVoiceAfterItsDecay)
{
    VoiceCore engine;
    engine.prepare (fs);
    auto p = plainSine();
    p[aS] = 0.0f;
    p[aD] = 50.0f;
    std::vector<float> l (48000), r (48000);
    VoiceCore::Inputs in;
    engine.noteOn (60, 1.0f, p);
    engine.renderVoices (l.data(), r.data(), 48000, p, in);
    EXPECT_FALSE (engine.getVoice (0).active);
}

TEST (SynthRender, OscillatorsAliasFarLessThanNaiveWaves)
{
    // Non-harmonic energy of a high note: what lies away from the multiples of
    // the fundamental is aliasing.
    const double f0 = 440.0 * std::pow (2.0, (100 - 69) / 12.0);   // note 100, 2637 Hz
    auto aliasDb = [&] (const juce::AudioBuffer<float>& b)
    {
        int size = 0;
        const auto mags = measure::magnitudeSpectrum (b, 0, size);
        double harmonic = 0.0, other = 0.0;
        for (size_t k = 1; k < mags.size(); ++k)
        {
            const double hz = (double) k * fs / size;
            const double h = hz / f0;
            const double e = (double) mags[k] * mags[k];
            (std::abs (h - std::round (h)) * f0 < 30.0 ? harmonic : other) += e;
        }
        return 10.0 * std::log10 (other / harmonic);
    };

    auto naive = [&] (std::function<double (double)> wave)
    {
        juce::AudioBuffer<float> b (1, 32768);
        double phase = 0.0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            b.setSample (0, i, (float) wave (phase));
            phase += f0 / fs;
            phase -= std::floor (phase);
        }
        return b;
    };

    struct Case { int wave; std::function<double (double)> naiveWave; double betterBy; };
    const Case cases[] = {
        { 2, [] (double ph) { return 2.0 * ph - 1.0; }, 10.0 },
        { 3, [] (double ph) { return ph < 0.5 ? 1.0 : -1.0; }, 10.0 },
        { 1, [] (double ph) { return 1.0 - 4.0 * std::abs (ph - 0.5); }, 6.0 },
    };

    for (const auto& c : cases)
    {
        auto p = plainSine();
        p[o1Wave] = (float) c.wave;
        p[fCutoff] = 20000.0f;
        const auto ours = tail (play (p, 100, 32768 + 2048), 2048);
        const double oursDb = aliasDb (ours), naiveDb = aliasDb (naive (c.naiveWave));
        EXPECT_LT (oursDb, naiveDb - c.betterBy) << "wave " << c.wave << ": ours " << oursDb << " dB, naive " << naiveDb << " dB";
        EXPECT_FALSE (measure::hasNonFinite (ours));
    }
}

TEST (SynthRender, NoiseOnlyStillPassesFilterAndEnvelope)
{
    auto p = plainSine();
    p[o1On] = 0.0f;
    p[nOn] = 1.0f;
    p[nColour] = 1.0f;
    const auto out = play (p, 60, 9600, 4800);
    EXPECT_GT (rmsOf (out, 2000, 2000), 0.005);
    EXPECT_FALSE (measure::hasNonFinite (out));
    EXPECT_LT (rmsOf (out, 9000, 600), rmsOf (out, 2000, 2000) * 0.5) << "the release still applies";
}
