// One voice's sound. Modulation (glide, LFO, pitch envelope, filter
// coefficients, gains) is worked out once per control block of 16 samples;
// oscillators, noise, filter and envelopes run per sample.
//
// The oscillators are band-limited by polynomial corrections: the saw and the
// square get a four-sample step correction at each jump (two samples either
// side, from a cubic B-spline), and the triangle (whose corners alias too, if
// far less) a two-sample slope correction at each corner.

#include "builtin/instruments/synth/SynthFilter.h"
#include "builtin/instruments/synth/SynthVoiceEngine.h"

#include <cmath>

namespace builtin::synth
{

struct BlockSetup
{
    double fs = 44100.0;
    bool osc1 = true, osc2 = false, noise = false, pitchEnv = false, sync = false;
    int wave1 = 2, wave2 = 2, uni1 = 1, uni2 = 1;
    float offset1 = 0.0f, offset2 = 0.0f, level1 = 1.0f, level2 = 0.7f;
    int filterType = 0;
    bool slope24 = true;
    float k1 = 1.0f, k2 = 1.0f;
    float peAmount = 0.0f, peTau = 0.001f;
    int peTarget = 2;
    bool pink = false;
    float noiseCoefficient = 1.0f, noiseLevel = 0.25f;
    float bend = 0.0f, mod = 0.0f;
    float lfoDepth = 0.0f;
    int lfoShape = 0, lfoTarget = 1, modTarget = 0;
    float lfoRate = 4.0f;
    float glideMs = 0.0f;
    float fCutoff = 20000.0f, fEnvAmount = 0.0f, fKey = 0.5f, velCut = 0.0f, velVol = 0.7f;
    std::array<VoiceEngine::UnisonCopy, Voice::maxUnison> layout1 {}, layout2 {};

    // Per control block, per voice:
    float lfo = 0.0f, vibrato = 0.0f;
};

namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    float oscillator (int wave, float phase, float increment) noexcept
    {
        switch (wave)
        {
            case 0:
                return std::sin (twoPi * phase);
            case 1:
            {
                float half = phase + 0.5f;
                if (half >= 1.0f)
                    half -= 1.0f;
                // Corners: the slope turns by +8 per cycle at phase 0 and by -8 at 0.5.
                return 1.0f - 4.0f * std::abs (phase - 0.5f)
                     + 8.0f * increment * (VoiceEngine::polyBlamp (phase, increment) - VoiceEngine::polyBlamp (half, increment));
            }
            case 2:
                return 2.0f * phase - 1.0f - VoiceEngine::polyBlep4 (phase, increment);
            default:
            {
                float half = phase + 0.5f;
                if (half >= 1.0f)
                    half -= 1.0f;
                return (phase < 0.5f ? 1.0f : -1.0f) + VoiceEngine::polyBlep4 (phase, increment)
                       - VoiceEngine::polyBlep4 (half, increment);
            }
        }
    }

    std::uint32_t xorshift (std::uint32_t& x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    float toBipolar (std::uint32_t x) noexcept  { return (float) (x & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f; }
}

void VoiceEngine::renderVoices (float* left, float* right, int n, const Params& p, const Inputs& in) noexcept
{
    if (n <= 0)
        return;

    BlockSetup s;
    s.fs = sampleRate;
    s.osc1 = p[o1On] >= 0.5f;
    s.osc2 = p[o2On] >= 0.5f;
    s.noise = p[nOn] >= 0.5f;
    s.pitchEnv = p[peOn] >= 0.5f;
    s.sync = p[o2Sync] >= 0.5f;
    s.wave1 = roundParam (p[o1Wave]);
    s.wave2 = roundParam (p[o2Wave]);
    s.uni1 = juce::jlimit (1, Voice::maxUnison, roundParam (p[o1Uni]));
    s.uni2 = juce::jlimit (1, Voice::maxUnison, roundParam (p[o2Uni]));
    s.offset1 = (float) roundParam (p[o1Oct]) * 12.0f + p[o1Fine] / 100.0f;
    s.offset2 = (float) roundParam (p[o2Oct]) * 12.0f + p[o2Fine] / 100.0f;
    s.level1 = p[o1Level];
    s.level2 = p[o2Level];
    s.filterType = roundParam (p[fType]);
    s.slope24 = roundParam (p[fSlope]) == 1;
    s.k1 = SynthFilter::firstDamping (p[fRes]);
    s.k2 = SynthFilter::secondDamping (p[fRes]);
    s.peAmount = (float) roundParam (p[peAmount]);
    s.peTau = std::max (p[peTime] * 0.001f / 4.6f, 0.001f);
    s.peTarget = roundParam (p[peTarget]);
    s.pink = roundParam (p[nColour]) == 1;
    const double noiseCutoff = 300.0 + 19700.0 * (double) p[nTone] * (double) p[nTone];
    s.noiseCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * noiseCutoff / s.fs));
    s.noiseLevel = p[nLevel];
    s.bend = (float) roundParam (p[bendRange]) * juce::jlimit (-1.0f, 1.0f, in.editorBend + pitchBend);
    s.mod = effectiveModWheel (modWheel, in);
    s.modTarget = roundParam (p[modTarget]);
    s.lfoDepth = s.modTarget == 2 ? std::min (s.mod + p[lDepth], 1.0f) : p[lDepth];
    s.lfoShape = roundParam (p[lShape]);
    s.lfoTarget = roundParam (p[lTarget]);
    s.lfoRate = p[lSync] >= 0.5f ? (float) ((in.tempo / 60.0) / divisionBeats (juce::jlimit (0, 12, roundParam (p[lDiv]))))
                                 : p[lRate];
    s.glideMs = p[glide];
    s.fCutoff = p[fCutoff];
    s.fEnvAmount = p[fEnv];
    s.fKey = p[fKey];
    s.velCut = p[velCut];
    s.velVol = p[velVol];
    s.layout1 = unisonLayout (s.uni1, p[o1Spread]);
    s.layout2 = unisonLayout (s.uni2, p[o2Spread]);

    for (auto& v : voices)
    {
        if (! v.active)
            continue;

        v.amp.set (p[aA], p[aD], p[aS], p[aR], s.fs);
        v.filter.set (p[feA], p[feD], p[feS], p[feR], s.fs);
    }

    for (int start = 0; start < n; start += controlBlock)
    {
        const int k = std::min (controlBlock, n - start);

        lfoPhase += (float) (k * s.lfoRate / s.fs);
        if (lfoPhase >= 1.0f)
        {
            lfoPhase -= std::floor (lfoPhase);
            lfoRandom = toBipolar (nextRandom());
        }

        switch (s.lfoShape)
        {
            case 0:  s.lfo = std::sin (twoPi * lfoPhase); break;
            case 1:  s.lfo = 1.0f - 4.0f * std::abs (lfoPhase - 0.5f); break;
            case 2:  s.lfo = 2.0f * lfoPhase - 1.0f; break;
            case 3:  s.lfo = lfoPhase < 0.5f ? 1.0f : -1.0f; break;
            default: s.lfo = lfoRandom; break;
        }

        vibratoPhase = std::fmod (vibratoPhase + (float) (k * 5.5 / s.fs), 1.0f);
        s.vibrato = s.modTarget == 0 ? std::sin (twoPi * vibratoPhase) * s.mod * 0.5f : 0.0f;

        for (auto& v : voices)
        {
            if (! v.active)
                continue;

            renderVoice (v, left + start, right + start, k, s);

            if (v.amp.stage == Envelope::idle || (v.amp.stage == Envelope::sustain && v.amp.sustainLevel < 0.0001f))
            {
                v.active = false;
                v.amp.stage = Envelope::idle;
                v.amp.level = 0.0f;
            }
        }
    }
}

void VoiceEngine::renderVoice (Voice& v, float* left, float* right, int k, const BlockSetup& s) noexcept
{
    if (s.glideMs > 0.5f)
        v.currentPitch = v.targetPitch + (v.currentPitch - v.targetPitch)
                                                         * std::exp (-4.6 * k / (s.glideMs * 0.001 * s.fs));
    else
        v.currentPitch = v.targetPitch;

    const float fadeBefore = v.lfoFade;
    v.lfoFade = std::min (fadeBefore + (float) k * v.lfoFadeIncrement, 1.0f);
    const float a = s.lfo * s.lfoDepth * fadeBefore;

    const float pe = s.pitchEnv ? s.peAmount * std::exp (-v.time / s.peTau) : 0.0f;
    v.time += (float) (k / s.fs);

    double base = v.currentPitch + s.bend + s.vibrato;
    if (s.lfoTarget == 0)
        base += a * s.lfoDepth * 12.0f;

    const double p1 = s.peTarget == 1 ? 0.0 : pe, p2 = s.peTarget == 0 ? 0.0 : pe;
    const double f1 = 440.0 * std::pow (2.0, (base + s.offset1 + p1 - 69.0) / 12.0);
    const double f2 = 440.0 * std::pow (2.0, (base + s.offset2 + p2 - 69.0) / 12.0);

    float inc1[Voice::maxUnison], inc2[Voice::maxUnison];
    for (int j = 0; j < Voice::maxUnison; ++j)
    {
        inc1[j] = (float) std::min (f1 * s.layout1[(size_t) j].ratio / s.fs, 0.49);
        inc2[j] = (float) std::min (f2 * s.layout2[(size_t) j].ratio / s.fs, 0.49);
    }

    double octaves = s.fEnvAmount * 7.0 * v.filter.level + (v.currentPitch - 60.0) * s.fKey / 12.0
                   - (1.0 - v.velocity) * s.velCut * 3.0;
    if (s.lfoTarget == 1)
        octaves += a * 4.0;
    if (s.modTarget == 1)
        octaves += s.mod * 4.0;

    const double cutoff = SynthFilter::limitCutoff (s.fCutoff * std::pow (2.0, octaves), s.fs);
    const float g = SynthFilter::warp (cutoff, s.fs);
    const auto c1 = SynthFilter::coefficients (g, s.k1), c2 = SynthFilter::coefficients (g, s.k2);

    const float tremolo = s.lfoTarget == 2 ? 1.0f - v.lfoFade * s.lfoDepth * 0.5f * (1.0f - s.lfo) : 1.0f;
    const float gain = tremolo * (1.0f - (1.0f - v.velocity * v.velocity) * s.velVol) * 0.4f;

    for (int i = 0; i < k; ++i)
    {
        float l = 0.0f, r = 0.0f;

        if (s.osc1)
        {
            for (int j = 0; j < s.uni1; ++j)
            {
                float& phase = v.phase1[(size_t) j];
                const float value = oscillator (s.wave1, phase, inc1[j]) * s.level1;
                phase += inc1[j];

                if (phase >= 1.0f)
                {
                    phase -= 1.0f;

                    if (j == 0 && s.sync)
                        for (int c = 0; c < Voice::maxUnison; ++c)
                            v.phase2[(size_t) c] = inc2[c] * phase / inc1[0];
                }

                l += value * s.layout1[(size_t) j].left;
                r += value * s.layout1[(size_t) j].right;
            }
        }

        if (s.osc2)
        {
            for (int j = 0; j < s.uni2; ++j)
            {
                float& phase = v.phase2[(size_t) j];
                const float value = oscillator (s.wave2, phase, inc2[j]) * s.level2;
                phase += inc2[j];
                if (phase >= 1.0f)
                    phase -= 1.0f;

                l += value * s.layout2[(size_t) j].left;
                r += value * s.layout2[(size_t) j].right;
            }
        }

        if (s.noise)
        {
            const float w = toBipolar (xorshift (v.noiseState));
            float noise = w;

            if (s.pink)
            {
                float* b = v.pink;
                b[0] = 0.99886f * b[0] + 0.0555179f * w;
                b[1] = 0.99332f * b[1] + 0.0750759f * w;
                b[2] = 0.969f * b[2] + 0.153852f * w;
                b[3] = 0.8665f * b[3] + 0.3104856f * w;
                b[4] = 0.55f * b[4] + 0.5329522f * w;
                b[5] = -0.7616f * b[5] - 0.016898f * w;
                noise = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w) * 0.11f;
                b[6] = 0.115926f * w;
            }

            v.noiseTone += (noise - v.noiseTone) * s.noiseCoefficient;
            l += v.noiseTone * s.noiseLevel;
            r += v.noiseTone * s.noiseLevel;
        }

        float out[2] = { l, r };
        for (int ch = 0; ch < 2; ++ch)
        {
            out[ch] = SynthFilter::process (out[ch], v.filterState[0][ch], c1, s.k1, s.filterType);
            if (s.slope24)
                out[ch] = SynthFilter::process (out[ch], v.filterState[1][ch], c2, s.k2, s.filterType);
        }

        v.filter.step();
        const float level = v.amp.step();

        left[i] += out[0] * gain * level;
        right[i] += out[1] * gain * level;
    }
}

} // namespace builtin::synth
