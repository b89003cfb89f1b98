/*
 * Runs a stereo block in place through up to four effects in a selectable order, each working on
 * what the one before it left. prepare sizes the buffers and has to come first; process then cuts
 * the block into pieces, reads order and switches for each piece and calls the run methods, whose
 * filter states and delay position carry over between calls.
 */
#include "builtin/instruments/synth/SynthEffects.h"

#include <cmath>

namespace builtin::synth
{

void SynthEffects::prepare (double rate, int block)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    maxBlock = std::max (block, 1);

    chorusFx.prepare ({ sampleRate, (juce::uint32) maxBlock, 2 });
    chorusFx.setCentreDelay (7.0f);
    chorusFx.setFeedback (0.0f);
    reverbFx.prepare (sampleRate);

    // One sample more than four seconds, as a delay may reach length - 1: at 48 kHz, 192001
    // samples allow 192000. An unchanged size keeps its memory; reset() below clears it either
    // way.
    const int length = 1 + (int) std::floor (4.0 * sampleRate);
    if (delayLine.getNumSamples() != length || delayLine.getNumChannels() != 2)
        delayLine.setSize (2, length);

    reset();
}

void SynthEffects::reset() noexcept
{
    chorusFx.reset();
    reverbFx.reset();
    delayLine.clear();
    delayPosition = 0;
    delayFilter[0] = delayFilter[1] = driveFilter[0] = driveFilter[1] = 0.0f;
}

// Beats to seconds to samples: 0.75 beats at 120 bpm and 48 kHz last 0.375 s, 18000 samples. Four
// beats at 20 bpm would need 12 s and are cut to the line's four. The result is at least 1, so
// runDelay never reads the cell it is about to write.
int SynthEffects::delaySamples (int division, double tempo) const noexcept
{
    const double beats = divisionBeats (juce::jlimit (0, numDivisions - 1, division));
    const auto samples = (int) (beats * 60.0 / std::max (tempo, 20.0) * sampleRate);
    return juce::jlimit (1, std::max (1, delayLine.getNumSamples() - 1), samples);
}

void SynthEffects::process (float* left, float* right, int n, const Params& p, double tempo) noexcept
{
    // Until prepare has run maxBlock is 0, and the loop below, stepping by it, would not end.
    if (n <= 0 || maxBlock == 0)
        return;

    // Indexed by effect number, as wasOn is, so this order has to follow the Effect values.
    static constexpr Param switches[4] = { dOn, cOn, yOn, rOn };

    for (int from = 0; from < n; from += maxBlock)
    {
        const int k = std::min (maxBlock, n - from);
        float* l = left + from;
        float* r = right + from;

        for (const int effect : fxOrderAt (roundParam (p[fxOrder])))
        {
            const bool on = p[switches[effect]] >= 0.5f;

            // Switched on: the chorus, delay and reverb start from silence; the
            // drive keeps its tone filter. Switched off, an effect's tail stays as it was.
            if (on && ! wasOn[effect])
            {
                if (effect == Effect::chorus)
                    chorusFx.reset();
                else if (effect == Effect::delay)
                {
                    delayLine.clear();
                    delayFilter[0] = delayFilter[1] = 0.0f;
                }
                else if (effect == Effect::reverb)
                    reverbFx.switchOn();
            }

            wasOn[effect] = on;

            if (! on)
                continue;

            switch (effect)
            {
                case Effect::drive:  runDrive (l, r, k, p); break;
                case Effect::chorus: runChorus (l, r, k, p); break;
                case Effect::delay:  runDelay (l, r, k, p, tempo); break;
                default:             runReverb (l, r, k, p); break;
            }
        }
    }
}

void SynthEffects::runDrive (float* left, float* right, int n, const Params& p) noexcept
{
    const float g = 1.0f + 24.0f * p[dAmount];
    // At full amount g is 25 and norm 0.2: quiet input still gains five times, while the wet peak
    // stays within 0.2.
    const float norm = 1.0f / std::sqrt (g);
    // Tone 0 gives 800 Hz, 0.6 about 5.4 kHz and 1 about 19.4 kHz; the cap only acts at rates
    // below about 43 kHz.
    const double cutoff = std::min (800.0 * std::pow (2.0, 4.6 * p[dTone]), 0.45 * sampleRate);
    const float c = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate));
    const float mix = p[dMix];
    float* channels[2] = { left, right };

    for (int ch = 0; ch < 2; ++ch)
    {
        float s = driveFilter[ch];
        for (int i = 0; i < n; ++i)
        {
            const float x = channels[ch][i];
            s += (std::tanh (g * x) * norm - s) * c;
            channels[ch][i] = (1.0f - mix) * x + mix * s;
        }
        driveFilter[ch] = s;
    }
}

void SynthEffects::runChorus (float* left, float* right, int n, const Params& p) noexcept
{
    chorusFx.setRate (p[cRate]);
    chorusFx.setDepth (p[cDepth]);
    chorusFx.setMix (p[cMix]);

    float* channels[2] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    chorusFx.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void SynthEffects::runDelay (float* left, float* right, int n, const Params& p, double tempo) noexcept
{
    const int length = delayLine.getNumSamples();
    const int delay = delaySamples (roundParam (p[yTime]), tempo);
    const float feedback = p[yFeedback], mix = p[yMix];
    float* lines[2] = { delayLine.getWritePointer (0), delayLine.getWritePointer (1) };
    float* channels[2] = { left, right };

    for (int i = 0; i < n; ++i)
    {
        // One wrap is enough, since delay is below length: position 100 less 18000 in a line of
        // 192001 reads 174101.
        int read = delayPosition - delay;
        if (read < 0)
            read += length;

        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = channels[ch][i];
            const float d = lines[ch][read];
            delayFilter[ch] += 0.35f * (d - delayFilter[ch]);
            // Only the feedback path is low-passed: the first echo returns as bright as it went
            // in, later ones duller.
            lines[ch][delayPosition] = x + feedback * delayFilter[ch];
            channels[ch][i] = x + mix * d;
        }

        if (++delayPosition >= length)
            delayPosition = 0;
    }
}

void SynthEffects::runReverb (float* left, float* right, int n, const Params& p) noexcept
{
    RoomReverb::Settings rs;
    rs.roomSize = p[rSize];
    rs.damping = p[rDamp];
    rs.wetLevel = p[rMix];
    // Full mix still keeps half of the dry signal; a mix of 0.25 leaves 0.875 of it.
    rs.dryGain = 1.0f - 0.5f * p[rMix];
    reverbFx.setSettings (rs);
    reverbFx.process (left, right, n);
}

} // namespace builtin::synth
