#pragma once

// Driving a Tonvar processor in tests: setting parameters as a host would,
// processing signals in host-sized blocks, and waiting for the linear-phase
// filter, which a background thread designs and the audio thread fades in.

#include "plugins/tonvar/TonvarProcessor.h"
#include "plugins/tonvar/dsp/TonvarFir.h"
#include "tests/support/Blocks.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace tonvartest
{
inline void setParam (juce::AudioProcessor& p, const juce::String& id, float plainValue)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID() == id)
            {
                ranged->beginChangeGesture();
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
                ranged->endChangeGesture();
                return;
            }
    ADD_FAILURE() << "no parameter " << id;
}

/** All bands off, auto gain off: the equaliser passes the signal unchanged. */
inline void flatten (juce::AudioProcessor& p)
{
    for (int b = 1; b <= 5; ++b)
        setParam (p, "b" + juce::String (b) + "_on", 0.0f);
    setParam (p, "autogain", 0.0f);
}

/** One band on with the given settings, the others off. */
inline void soloBand (juce::AudioProcessor& p, int band, int type, float freq, float gain, float q, int slope = 0)
{
    flatten (p);
    const auto pre = "b" + juce::String (band) + "_";
    setParam (p, pre + "type", (float) type);
    setParam (p, pre + "freq", freq);
    setParam (p, pre + "gain", gain);
    setParam (p, pre + "q", q);
    setParam (p, pre + "slope", (float) slope);
    setParam (p, pre + "on", 1.0f);
}

/** Processes a signal in blocks of the given size and returns the output. */
inline juce::AudioBuffer<float> run (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    return blocks::process (p, input, blockSize);
}

inline juce::AudioBuffer<float> silence (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    return b;
}

/** Waits until the processor's linear-phase output for an impulse is the
    given FIR (the engine has taken the design over and finished its fade).
    Returns false after about five seconds. */
inline bool waitForFir (juce::AudioProcessor& p, const juce::AudioBuffer<float>& fir, int channels, int blockSize)
{
    const auto taps = fir.getNumSamples();
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        // Let the loader thread work and flush the old filter's tail.
        for (int i = 0; i < 8; ++i)
        {
            run (p, silence (channels, taps + 4096), blockSize);
            juce::Thread::sleep (10);
        }
        auto probe = silence (channels, taps + blockSize);
        for (int c = 0; c < channels; ++c)
            probe.setSample (c, 0, 1.0f);
        const auto out = run (p, probe, blockSize);
        double err = 0.0, ref = 0.0;
        for (int i = 0; i < taps; ++i)
        {
            const auto d = (double) out.getSample (0, i) - fir.getSample (0, i);
            err += d * d;
            ref += (double) fir.getSample (0, i) * fir.getSample (0, i);
        }
        if (err <= ref * 1.0e-8)
        {
            run (p, silence (channels, taps + 4096), blockSize);
            return true;
        }
    }
    return false;
}

/** Runs the message loop, as a host's message thread goes on running, until
    the processor has told its host the latency given; false if it never does.
    (The linear phase's convolver is made on a thread of low priority: the
    deadline, far beyond any design on a loaded machine, only stops a test
    that would hang.) */
inline bool waitForToldLatency (juce::AudioProcessor& p, int samples)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (p.getLatencySamples() != samples && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return p.getLatencySamples() == samples;
}

/** The FIR the processor designs for its current settings. */
inline juce::AudioBuffer<float> expectedFir (TonvarProcessor& p, double sampleRate)
{
    const auto N = tonvar::firLengthFor (sampleRate);
    return tonvar::designFir (p.getBands(), sampleRate, p.getTree().getRawParameterValue ("scale")->load() / 100.0,
                                       N, tonvar::measureInverseFftScale (juce::roundToInt (std::log2 (N))));
}

/** Gain in dB of a sine through the processor, measured after it settled. */
inline double sineGainDb (juce::AudioProcessor& p, double freq, double sampleRate, int blockSize, int latency = 0)
{
    const int settle = (int) (0.2 * sampleRate) + latency;
    const int measureLength = (int) sampleRate; // whole cycles for the test frequencies
    const auto in = testsignals::sine (freq, sampleRate, settle + measureLength, 0.25f, p.getTotalNumInputChannels());
    const auto out = run (p, in, blockSize);
    double sIn = 0.0, sOut = 0.0;
    for (int i = 0; i < measureLength; ++i)
    {
        sIn += (double) in.getSample (0, settle - latency + i) * in.getSample (0, settle - latency + i);
        sOut += (double) out.getSample (0, settle + i) * out.getSample (0, settle + i);
    }
    return 10.0 * std::log10 (sOut / sIn);
}

/** The analytic response in dB of the processor's bands (cookbook biquads). */
inline double analyticDb (TonvarProcessor& p, double freq, double sampleRate)
{
    const auto stages = tonvar::bandBiquads (p.getBands(), sampleRate,
                                                      p.getTree().getRawParameterValue ("scale")->load() / 100.0);
    double power = 1.0;
    for (const auto& s : stages)
        power *= tonvar::powerResponse (s, 2.0 * juce::MathConstants<double>::pi * freq / sampleRate);
    return 10.0 * std::log10 (power);
}

/** Response in dB of FIR taps at a frequency (their DFT's magnitude). */
inline double firGainDb (const juce::AudioBuffer<float>& fir, double freq, double sampleRate)
{
    double re = 0.0, im = 0.0;
    const auto w = 2.0 * juce::MathConstants<double>::pi * freq / sampleRate;
    for (int n = 0; n < fir.getNumSamples(); ++n)
    {
        re += fir.getSample (0, n) * std::cos (w * n);
        im -= fir.getSample (0, n) * std::sin (w * n);
    }
    return 10.0 * std::log10 (re * re + im * im);
}
} // namespace tonvartest
