// One voice's sound. Modulation (glide, LFO, pitch envelope, filter
// coefficients, gains) is worked out once per control block of 16 samples;
// oscillators, noise, filter and envelopes run per sample, one stage at a time
// over the control block (each oscillator copy, then the noise, the filter,
// the envelopes), which keeps every stage's loop short and its state in
// registers. A voice whose copies all sit in the middle runs one filter for
// both channels.
//
// The oscillators are band-limited by polynomial corrections: the saw and the
// square get a four-sample step correction at each jump (two samples either
// side, from a cubic B-spline), and the triangle (whose corners alias too, if
// far less) a two-sample slope correction at each corner.

#include "builtin/instruments/synth/SynthFilter.h"
#include "builtin/instruments/synth/SynthVoiceCore.h"

#include <algorithm>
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
    std::array<VoiceCore::UnisonCopy, Voice::maxUnison> layout1 {}, layout2 {};

    // Per control block, per voice:
    float lfo = 0.0f, vibrato = 0.0f;
};

namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    /** One sample of a wave (0 sine, 1 triangle, 2 saw, 3 square) at a phase. */
    template <int wave>
    float oscillator (float phase, float increment) noexcept
    {
        if constexpr (wave == 0)
        {
            return std::sin (twoPi * phase);
        }
        else if constexpr (wave == 1)
        {
            float half = phase + 0.5f;
            if (half >= 1.0f)
                half -= 1.0f;
            // Corners: the slope turns by +8 per cycle at phase 0 and by -8 at 0.5.
            return 1.0f - 4.0f * std::abs (phase - 0.5f)
                 + 8.0f * increment * (VoiceCore::polyBlamp (phase, increment) - VoiceCore::polyBlamp (half, increment));
        }
        else if constexpr (wave == 2)
        {
            return 2.0f * phase - 1.0f - VoiceCore::polyBlep4 (phase, increment);
        }
        else
        {
            float half = phase + 0.5f;
            if (half >= 1.0f)
                half -= 1.0f;
            return (phase < 0.5f ? 1.0f : -1.0f) + VoiceCore::polyBlep4 (phase, increment)
                   - VoiceCore::polyBlep4 (half, increment);
        }
    }

    /** One oscillator copy over a control block, added into l (and r unless
        centred) at its gains. syncFrom: where the first copy of oscillator 1
        records the phase it wrapped to (else -1) for oscillator 2 to restart
        from; syncTo: where oscillator 2 reads it, restarting at
        increment x phase / syncDivisor (oscillator 1's increment). */
    template <int wave, bool centred>
    void addCopy (float& phase, float increment, float level, float gainLeft, float gainRight, float* l, float* r, int k,
                  float* syncFrom, const float* syncTo, float syncDivisor) noexcept
    {
        float p = phase;

        for (int i = 0; i < k; ++i)
        {
            if (syncTo != nullptr && syncTo[i] >= 0.0f)
                p = increment * syncTo[i] / syncDivisor;

            const float value = oscillator<wave> (p, increment) * level;
            p += increment;

            if (syncFrom != nullptr)
                syncFrom[i] = -1.0f;

            if (p >= 1.0f)
            {
                p -= 1.0f;
                if (syncFrom != nullptr)
                    syncFrom[i] = p;
            }

            l[i] += value * gainLeft;
            if constexpr (! centred)
                r[i] += value * gainRight;
        }

        phase = p;
    }

    template <bool centred>
    void addCopy (int wave, float& phase, float increment, float level, float gainLeft, float gainRight, float* l, float* r,
                  int k, float* syncFrom, const float* syncTo, float syncDivisor) noexcept
    {
        switch (wave)
        {
            case 0:  addCopy<0, centred> (phase, increment, level, gainLeft, gainRight, l, r, k, syncFrom, syncTo, syncDivisor); break;
            case 1:  addCopy<1, centred> (phase, increment, level, gainLeft, gainRight, l, r, k, syncFrom, syncTo, syncDivisor); break;
            case 2:  addCopy<2, centred> (phase, increment, level, gainLeft, gainRight, l, r, k, syncFrom, syncTo, syncDivisor); break;
            default: addCopy<3, centred> (phase, increment, level, gainLeft, gainRight, l, r, k, syncFrom, syncTo, syncDivisor); break;
        }
    }

    /** One or two filter stages over a control block, in place. */
    template <int type>
    void filterBlock (float* x, int k, SynthFilter::Stage& stage0, SynthFilter::Stage& stage1,
                      const SynthFilter::Coefficients& c1, const SynthFilter::Coefficients& c2, bool steep) noexcept
    {
        // Copies keep the states in registers along the block.
        auto s0 = stage0, s1 = stage1;

        if (steep)
            for (int i = 0; i < k; ++i)
                x[i] = SynthFilter::process<type> (SynthFilter::process<type> (x[i], s0, c1), s1, c2);
        else
            for (int i = 0; i < k; ++i)
                x[i] = SynthFilter::process<type> (x[i], s0, c1);

        stage0 = s0;
        stage1 = s1;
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

void VoiceCore::renderVoices (float* left, float* right, int n, const Params& p, const Inputs& in) noexcept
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

void VoiceCore::renderVoice (Voice& v, float* left, float* right, int k, const BlockSetup& s) noexcept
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
    const double arguments[2] { (base + s.offset1 + p1 - 69.0) / 12.0, (base + s.offset2 + p2 - 69.0) / 12.0 };
    for (int o = 0; o < 2; ++o)
    {
        if (arguments[o] != v.pitchArgument[(size_t) o])
        {
            v.pitchArgument[(size_t) o] = arguments[o];
            v.frequency[(size_t) o] = 440.0 * std::pow (2.0, arguments[o]);
        }
    }
    const double f1 = v.frequency[0], f2 = v.frequency[1];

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

    if (octaves != v.cutoffOctaves || (double) s.fCutoff != v.cutoffBase || s.fs != v.cutoffRate)
    {
        v.cutoffOctaves = octaves;
        v.cutoffBase = s.fCutoff;
        v.cutoffRate = s.fs;
        v.cutoffWarp = SynthFilter::warp (SynthFilter::limitCutoff (s.fCutoff * std::pow (2.0, octaves), s.fs), s.fs);
    }
    const float g = v.cutoffWarp;
    const auto c1 = SynthFilter::coefficients (g, s.k1), c2 = SynthFilter::coefficients (g, s.k2);

    const float tremolo = s.lfoTarget == 2 ? 1.0f - v.lfoFade * s.lfoDepth * 0.5f * (1.0f - s.lfo) : 1.0f;
    const float gain = tremolo * (1.0f - (1.0f - v.velocity * v.velocity) * s.velVol) * 0.4f;

    // A voice whose every sounding copy sits in the middle (one copy an
    // oscillator, the default) feeds both channels' filters the same samples;
    // while their states are the same too, one filter serves both, bit for bit.
    bool centred = v.filterState[0][0] == v.filterState[0][1] && v.filterState[1][0] == v.filterState[1][1];
    if (s.osc1)
        for (int j = 0; j < s.uni1; ++j)
            centred = centred && s.layout1[(size_t) j].left == s.layout1[(size_t) j].right;
    if (s.osc2)
        for (int j = 0; j < s.uni2; ++j)
            centred = centred && s.layout2[(size_t) j].left == s.layout2[(size_t) j].right;

    const SampleLoop loop { inc1, inc2, c1, c2, gain };
    if (centred)
        renderSamples<true> (v, left, right, k, s, loop);
    else
        renderSamples<false> (v, left, right, k, s, loop);
}

template <bool centred>
void VoiceCore::renderSamples (Voice& v, float* left, float* right, int k, const BlockSetup& s, const SampleLoop& loop) noexcept
{
    // Stage after stage over the control block (oscillator copies, noise,
    // filter, envelopes), each sample summed in the order a sample-by-sample
    // loop would: the same sound, with each stage's loop free of the others'
    // branches and state.
    jassert (k <= controlBlock);
    float l[controlBlock], r[controlBlock], wrapped[controlBlock];
    std::fill (l, l + k, 0.0f);
    if constexpr (! centred)
        std::fill (r, r + k, 0.0f);

    const bool sync = s.sync && s.osc1;

    if (s.osc1)
        for (int j = 0; j < s.uni1; ++j)
            addCopy<centred> (s.wave1, v.phase1[(size_t) j], loop.inc1[j], s.level1, s.layout1[(size_t) j].left,
                              s.layout1[(size_t) j].right, l, r, k, j == 0 && sync ? wrapped : nullptr, nullptr, 0.0f);

    // Hard sync: each time oscillator 1's first copy wraps, every copy of
    // oscillator 2 restarts at the same share of its own cycle.
    float lastWrap = -1.0f;
    if (sync)
        for (int i = 0; i < k; ++i)
            if (wrapped[i] >= 0.0f)
                lastWrap = wrapped[i];

    int played2 = 0;
    if (s.osc2)
    {
        played2 = s.uni2;
        for (int j = 0; j < s.uni2; ++j)
            addCopy<centred> (s.wave2, v.phase2[(size_t) j], loop.inc2[j], s.level2, s.layout2[(size_t) j].left,
                              s.layout2[(size_t) j].right, l, r, k, nullptr, lastWrap >= 0.0f ? wrapped : nullptr,
                              loop.inc1[0]);
    }

    // The copies that did not play stand where the last restart put them.
    if (lastWrap >= 0.0f)
        for (int c = played2; c < Voice::maxUnison; ++c)
            v.phase2[(size_t) c] = loop.inc2[c] * lastWrap / loop.inc1[0];

    if (s.noise)
    {
        for (int i = 0; i < k; ++i)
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
            l[i] += v.noiseTone * s.noiseLevel;
            if constexpr (! centred)
                r[i] += v.noiseTone * s.noiseLevel;
        }
    }

    for (int ch = 0; ch < (centred ? 1 : 2); ++ch)
    {
        float* x = ch == 0 ? l : r;
        auto& stage0 = v.filterState[0][ch];
        auto& stage1 = v.filterState[1][ch];

        switch (s.filterType)
        {
            case 0:  filterBlock<0> (x, k, stage0, stage1, loop.c1, loop.c2, s.slope24); break;
            case 1:  filterBlock<1> (x, k, stage0, stage1, loop.c1, loop.c2, s.slope24); break;
            default: filterBlock<2> (x, k, stage0, stage1, loop.c1, loop.c2, s.slope24); break;
        }
    }

    const float* outRight = centred ? l : r;
    const float gain = loop.gain;
    float levels[controlBlock];
    v.amp.run (levels, k);
    v.filter.run (nullptr, k);

    for (int i = 0; i < k; ++i)
    {
        left[i] += l[i] * gain * levels[i];
        right[i] += outRight[i] * gain * levels[i];
    }

    if constexpr (centred)
        for (int stage = 0; stage < 2; ++stage)
            v.filterState[stage][1] = v.filterState[stage][0];
}

} // namespace builtin::synth
