/*
 * Runs a stereo guitar signal in place through a fixed chain of switchable effects. process()
 * reads the switches, clears tails of stages that are fully off and cuts the block into pieces of
 * at most the prepared size. processPiece() then runs each stage on a copy in the work buffer and
 * crossfades it back, so a stage hears the output of the one before. Cached last-used settings
 * limit filter and reverb updates to real changes, with impossible values meaning "not set yet".
 * prepare() must come first: it creates the oversampler and filter coefficients and sizes the
 * buffers.
 */
#include "builtin/instruments/guitars/GuitarEffects.h"

#include <algorithm>
#include <cmath>

namespace builtin::guitars
{

namespace
{
float dbToGain (float db) noexcept     { return std::pow (10.0f, db / 20.0f); }

/** Output gain of the amp at drive a: piecewise linear through a = 0, 0.5, 1. */
float ampOutputDb (int type, float a) noexcept
{
    // One row per amp type, in dB. Type 0 at a = 0.25 gives -1.6 + (-8.5 * 0.5) = -5.85 dB. The
    // level falls as drive rises, offsetting the larger input gain in amp().
    static constexpr float points[3][3] { { -1.6f, -10.1f, -17.0f }, { -15.0f, -21.5f, -24.4f }, { -23.1f, -25.1f, -25.5f } };
    const auto& p = points[type];
    return a <= 0.5f ? p[0] + (p[1] - p[0]) * a * 2.0f : p[1] + (p[2] - p[1]) * (a - 0.5f) * 2.0f;
}
} // namespace

int GuitarEffects::switchRow (int stage) noexcept
{
    // Indexed by the Stage enum, so both orders must change together; an index out of range is
    // clamped to the first or last stage.
    static constexpr int rows[numStages] { compOnRow, ampOnRow, eqOnRow, chorusOnRow, phaserOnRow, tremOnRow, delayOnRow, reverbOnRow };
    return rows[juce::jlimit (0, numStages - 1, stage)];
}

double GuitarEffects::delayBeats (int k) noexcept
{
    // Not sorted by length: 1/3 follows 0.375 and 2/3 follows 0.75. The position is the stored
    // choice of the delay time row, so reordering would change the meaning of existing settings.
    static constexpr double beats[11] { 0.125, 0.25, 0.375, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 1.5, 2.0, 4.0 };
    return beats[juce::jlimit (0, 10, k)];
}

GuitarEffects::GuitarEffects() = default;

void GuitarEffects::prepare (double rate, int block)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    blockSize = std::max (block, 64);

    // A full fade takes 20 ms at any rate: at 48 kHz the step is 1/960 per sample.
    for (auto& f : fades)
        f.step = (float) (1.0 / (sampleRate * 0.02));

    const juce::dsp::ProcessSpec stereo { sampleRate, (juce::uint32) blockSize, 2 };
    chorus.prepare (stereo);
    chorus.setCentreDelay (7.0f);
    chorus.setFeedback (0.0f);
    phaser.prepare (stereo);
    phaser.setCentreFrequency (1100.0f);
    phaser.setFeedback (0.55f);

    // Two channels at twice the sample rate, because the tanh shaping in amp() creates harmonics
    // that would otherwise alias more strongly.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                     true, false);
    oversampler->initProcessing ((size_t) blockSize);

    const juce::dsp::ProcessSpec mono { sampleRate, (juce::uint32) blockSize, 1 };
    // Both channels' filters point to one coefficient object but keep their own state, and amp()
    // and eq() later overwrite that object's contents instead of replacing it.
    auto design = [&] (std::array<Filter, 2>& pair, const Coefficients::Ptr& c)
    {
        for (auto& f : pair)
        {
            f.coefficients = c;
            f.prepare (mono);
        }
    };

    design (ampHighPass, Coefficients::makeHighPass (sampleRate, 90.0f, 1.0f / std::sqrt (2.0f)));
    design (ampTone, Coefficients::makePeakFilter (sampleRate, 750.0f, 0.8f, 1.0f));
    design (cabinet[0], Coefficients::makeHighPass (sampleRate, 85.0f, 0.7f));
    // The peak gains are linear factors: 10^-0.2 is -4 dB here, and 10^0.175 is +3.5 dB in the
    // next band.
    design (cabinet[1], Coefficients::makePeakFilter (sampleRate, 420.0f, 1.0f, std::pow (10.0f, -0.2f)));
    design (cabinet[2], Coefficients::makePeakFilter (sampleRate, 2000.0f, 1.3f, std::pow (10.0f, 0.175f)));
    design (cabinet[3], Coefficients::makeLowPass (sampleRate, 5200.0f, 0.9f));
    // The cutoff is held below half the sample rate: at 16 kHz it becomes 7200 Hz instead of 7500.
    design (cabinet[4], Coefficients::makeLowPass (sampleRate, (float) std::min (0.45 * sampleRate, 7500.0), 0.7f));
    design (eqLow, Coefficients::makeLowShelf (sampleRate, 120.0f, 0.7f, 1.0f));
    design (eqMid, Coefficients::makePeakFilter (sampleRate, 800.0f, 0.7f, 1.0f));
    design (eqHigh, Coefficients::makeHighShelf (sampleRate, 3200.0f, 0.7f, 1.0f));
    // The filters above were designed flat, so these markers make the first amp() and eq() calls
    // write the real gains.
    lastAmpType = -1;
    lastEqGains = { 99.0f, 99.0f, 99.0f };

    // Room for about 4.2 s. Four beats at 60 bpm (4 s) fit; at 48 bpm (5 s) delay() shortens them
    // to the line's length.
    delayLine.setSize (2, (int) (4.2 * sampleRate) + 8);
    work.setSize (2, blockSize);
    reverb.prepare (sampleRate);
    // Has to follow the sizing, since it also zeroes the newly sized delay line.
    reset();
}

// Clears signal memory only. The fades and switches stay as they are; jumpFades in process() is
// what snaps those.
void GuitarEffects::reset() noexcept
{
    auto clear = [] (std::array<Filter, 2>& pair) { for (auto& f : pair) f.reset(); };
    clear (ampHighPass);
    clear (ampTone);
    for (auto& c : cabinet) clear (c);
    clear (eqLow);
    clear (eqMid);
    clear (eqHigh);

    if (oversampler != nullptr)
        oversampler->reset();

    chorus.reset();
    phaser.reset();
    compEnvelope = 0.0f;
    tremoloPhase = 0.0;
    delayLine.clear();
    delayWrite = 0;
    delaySmoothed = -1.0f;
    delayDamp = { 0.0f, 0.0f };
    reverb.reset();
}

void GuitarEffects::process (const ParameterValues& p, float* left, float* right, int numSamples, double bpm, bool jumpFades) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        auto& f = fades[(size_t) s];
        f.on = p.on (switchRow (s));

        if (jumpFades)
            f.value = f.on ? 1.0f : 0.0f;
    }

    // Off and faded out: a stage that is still fading out has to keep its state, as it is still
    // heard.
    auto fullyOff = [this] (int s) { return ! fades[(size_t) s].on && fades[(size_t) s].value <= 0.0f; };

    // A stage switched off is cleared once, the first block it is fully off
    // (it does not run while off, so it stays clear).
    auto clearOnce = [&] (int stage, auto& effect, bool& played)
    {
        if (! fullyOff (stage))
            played = true;
        else if (played)
        {
            effect.reset();
            played = false;
        }
    };
    clearOnce (chorusStage, chorus, chorusPlayed);
    clearOnce (phaserStage, phaser, phaserPlayed);

    // A negative delaySmoothed doubles as the "already cleared" flag, so the long buffer is wiped
    // once and not in every block. It also makes the next delay() call start directly at its
    // target time.
    if (fullyOff (delayStage) && delaySmoothed >= 0.0f)
    {
        delayLine.clear();
        delaySmoothed = -1.0f;
        delayDamp = { 0.0f, 0.0f };
    }

    // The same scheme for the reverb: -1 marks it as cleared and forces reverbStep() to send its
    // settings again when it next runs.
    if (fullyOff (reverbStage) && lastReverbSize >= 0.0f)
    {
        reverb.reset();
        lastReverbSize = -1.0f;
    }

    for (int done = 0; done < numSamples;)
    {
        // The work buffer and the oversampler hold blockSize samples at most. With 512 prepared, a
        // block of 1200 runs as 512, 512 and 176.
        const auto n = std::min (blockSize, numSamples - done);
        processPiece (p, left + done, right + done, n, bpm);
        done += n;
    }
}

// Minimum and maximum both being zero proves that every sample is zero; even a very quiet signal
// counts as sound.
static bool silent (const float* data, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return range.getStart() == 0.0f && range.getEnd() == 0.0f;
}

void GuitarEffects::processPiece (const ParameterValues& p, float* left, float* right, int n, double bpm) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        auto& f = fades[(size_t) s];

        if (! f.on && f.value <= 0.0f)
            continue;

        // A sleeping reverb turns silence into silence: no copy, no crossfade.
        if (s == reverbStage && f.on && f.value >= 1.0f && reverb.isAsleep() && silent (left, n) && silent (right, n))
            continue;

        auto* wl = work.getWritePointer (0);
        auto* wr = work.getWritePointer (1);
        // left and right keep the dry input while the stage overwrites the copy; the crossfade
        // needs both.
        std::copy (left, left + n, wl);
        std::copy (right, right + n, wr);
        runStage (s, p, wl, wr, n, bpm);

        for (int i = 0; i < n; ++i)
        {
            // Moves per sample and carries over between pieces, so a fade can span several blocks
            // or turn back midway without a jump.
            f.value = juce::jlimit (0.0f, 1.0f, f.value + (f.on ? f.step : -f.step));
            left[i] += (wl[i] - left[i]) * f.value;
            right[i] += (wr[i] - right[i]) * f.value;
        }
    }
}

void GuitarEffects::runStage (int stage, const ParameterValues& p, float* l, float* r, int n, double bpm) noexcept
{
    switch (stage)
    {
        case compStage: comp (p, l, r, n); break;
        case ampStage: amp (p, l, r, n); break;
        case eqStage: eq (p, l, r, n); break;
        case chorusStage:
        case phaserStage:
        {
            float* channels[2] { l, r };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
            juce::dsp::ProcessContextReplacing<float> context (block);

            if (stage == chorusStage)
            {
                chorus.setRate (p[chorusRateRow]);
                // A row value of 100 gives depth 0.65 and, below, mix 0.6; a depth row of 0 still
                // leaves a slight movement of 0.05.
                chorus.setDepth (0.05f + 0.6f * p[chorusDepthRow] / 100.0f);
                chorus.setMix (0.6f * p[chorusMixRow] / 100.0f);
                chorus.process (context);
            }
            else
            {
                phaser.setRate (p[phaserRateRow]);
                phaser.setDepth (p[phaserDepthRow] / 100.0f);
                phaser.setMix (p[phaserMixRow] / 100.0f);
                phaser.process (context);
            }
            break;
        }
        case tremoloStage: tremolo (p, l, r, n); break;
        case delayStage: delay (p, l, r, n, bpm); break;
        case reverbStage: reverbStep (p, l, r, n); break;
        default: break;
    }
}

void GuitarEffects::comp (const ParameterValues& p, float* l, float* r, int n) noexcept
{
    const auto b = p[compAmountRow] / 100.0f;
    const auto threshold = -12.0f - 26.0f * b;
    const auto slope = 1.0f - 1.0f / (2.5f + 5.5f * b);
    // Gives back 55% of the reduction a 0 dB peak would get. At amount 0 that is 12 * 0.6 * 0.55 =
    // 3.96 dB, so a level of -2 dB is cut by 6 dB and ends about 2 dB lower.
    const auto makeUp = dbToGain (-threshold * slope * 0.55f);
    const auto attack = (float) std::exp (-1.0 / (0.004 * sampleRate));
    const auto release = (float) std::exp (-1.0 / (0.16 * sampleRate));

    for (int i = 0; i < n; ++i)
    {
        const auto x = std::max (std::abs (l[i]), std::abs (r[i]));
        // One-pole follower: 4 ms time constant while the peak rises, 160 ms while it falls.
        compEnvelope = x + (compEnvelope - x) * (compEnvelope < x ? attack : release);
        // The floor of -100 dB keeps silence away from log10 of zero.
        const auto level = compEnvelope > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (compEnvelope)) : -100.0f;
        const auto reduction = level > threshold ? (level - threshold) * slope : 0.0f;
        const auto g = dbToGain (-reduction) * makeUp;
        l[i] *= g;
        r[i] *= g;
    }
}

// Filters and boosts the input, shapes it at the doubled rate, then applies the level and the
// optional cabinet. The type is clamped because it indexes several three-entry tables.
void GuitarEffects::amp (const ParameterValues& p, float* l, float* r, int n) noexcept
{
    const auto type = juce::jlimit (0, 2, p.choice (ampTypeRow));
    const auto a = p[ampGainRow] / 100.0f;

    if (type != lastAmpType)
    {
        static constexpr float toneDb[3] { 0.0f, 3.0f, 7.0f };
        // Into the coefficient storage prepare made: nothing allocates here.
        const auto c = Array::makePeakFilter (sampleRate, 750.0f, 0.8f, dbToGain (toneDb[type]));
        for (auto& f : ampTone)
            *f.coefficients = c;
        lastAmpType = type;
    }

    static constexpr float inLo[3] { 2.0f, 14.0f, 22.0f }, inHi[3] { 20.0f, 38.0f, 48.0f };
    // Type 1 at half drive gets 14 + 24 * 0.5 = 26 dB in and, from the table, -21.5 dB out.
    const auto inputGain = dbToGain (inLo[type] + (inHi[type] - inLo[type]) * a);
    const auto outputGain = dbToGain (ampOutputDb (type, a));

    // A real gain is positive, so a negative value means no earlier piece exists to ramp from.
    if (lastAmpGain < 0.0f)
        lastAmpGain = outputGain;

    float* channels[2] { l, r };

    for (int c = 0; c < 2; ++c)
    {
        auto* x = channels[c];

        for (int i = 0; i < n; ++i)
        {
            auto v = x[i];
            if (type != 0)
                v = ampHighPass[(size_t) c].processSample (v);
            x[i] = ampTone[(size_t) c].processSample (v) * inputGain;
        }
    }

    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    auto up = oversampler->processSamplesUp (block);

    for (size_t c = 0; c < up.getNumChannels(); ++c)
    {
        auto* x = up.getChannelPointer (c);

        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const auto v = x[i];
            // Types 1 and 2 add a bias, which clips the two half-waves differently. The subtracted
            // constants are tanh(0.25) and tanh(0.15), so zero input still gives zero output and
            // no DC offset.
            x[i] = type == 0 ? std::tanh (v)
                 : type == 1 ? std::tanh (1.2f * v + 0.25f) - 0.24491866f
                             : std::tanh (3.0f * std::tanh (v) + 0.15f) - 0.14888503f;
        }
    }

    oversampler->processSamplesDown (block);

    const auto cab = p.on (cabOnRow);

    for (int c = 0; c < 2; ++c)
    {
        auto* x = channels[c];

        for (int i = 0; i < n; ++i)
        {
            // Ramps linearly from the previous piece's gain and lands exactly on the new one at
            // the last sample, avoiding a step when drive or type changes.
            const auto g = lastAmpGain + (outputGain - lastAmpGain) * (float) (i + 1) / (float) n;
            auto v = x[i] * g;

            if (cab)
            {
                for (auto& stage : cabinet)
                    v = stage[(size_t) c].processSample (v);
                v *= 1.25f;
            }

            x[i] = v;
        }
    }

    lastAmpGain = outputGain;
}

void GuitarEffects::eq (const ParameterValues& p, float* l, float* r, int n) noexcept
{
    const std::array<float, 3> gains { p[eqLowRow], p[eqMidRow], p[eqHighRow] };

    // Each band is redesigned only if its own gain moved; the filter state is kept, so the sound
    // continues through the change.
    if (gains[0] != lastEqGains[0])
    {
        const auto c = Array::makeLowShelf (sampleRate, 120.0f, 0.7f, dbToGain (gains[0]));
        for (auto& f : eqLow) *f.coefficients = c;
    }

    if (gains[1] != lastEqGains[1])
    {
        const auto c = Array::makePeakFilter (sampleRate, 800.0f, 0.7f, dbToGain (gains[1]));
        for (auto& f : eqMid) *f.coefficients = c;
    }

    if (gains[2] != lastEqGains[2])
    {
        const auto c = Array::makeHighShelf (sampleRate, 3200.0f, 0.7f, dbToGain (gains[2]));
        for (auto& f : eqHigh) *f.coefficients = c;
    }

    lastEqGains = gains;
    float* channels[2] { l, r };

    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] = eqHigh[c].processSample (eqMid[c].processSample (eqLow[c].processSample (channels[c][i])));
}

// The gain swings between 1 and 1 - d along a cosine, starting at full level. With d = 0.4 it is
// 0.6 at phase 0.5. The phase persists between blocks.
void GuitarEffects::tremolo (const ParameterValues& p, float* l, float* r, int n) noexcept
{
    const auto d = p[tremDepthRow] / 100.0f;
    const auto step = (double) p[tremRateRow] / sampleRate;

    for (int i = 0; i < n; ++i)
    {
        const auto g = 1.0f - (0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::twoPi * tremoloPhase)) * d;
        l[i] *= g;
        r[i] *= g;
        tremoloPhase += step;

        if (tremoloPhase >= 1.0)
            tremoloPhase -= 1.0;
    }
}

// Ping-pong delay: the mono sum enters the left line only, and each line feeds the other, so
// repeats alternate left, right, left. The dry signal stays at full level.
void GuitarEffects::delay (const ParameterValues& p, float* l, float* r, int n, double bpm) noexcept
{
    const auto length = delayLine.getNumSamples();
    const auto beats = delayBeats (p.choice (delayTimeRow));
    // 0.75 beats at 120 bpm and 48 kHz are 18000 samples. Tempos under 20 bpm count as 20, and the
    // clamp below keeps the read position behind the write position and within the line.
    auto target = (float) (beats * 60.0 / std::max (bpm, 20.0) * sampleRate);
    target = target < 16.0f ? 16.0f : std::min (target, (float) (length - 4));

    if (delaySmoothed < 0.0f)
        delaySmoothed = target;

    const auto f = p[delayFeedbackRow] / 100.0f;
    const auto m = p[delayMixRow] / 100.0f;
    // Smoothing factor of the feedback low-pass, derived from the sample rate so that the damping
    // sounds alike at any rate.
    const auto c = (float) (1.0 - std::exp (-23876.105 / sampleRate));
    auto* a = delayLine.getWritePointer (0);
    auto* b = delayLine.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        // Glides to a new time, covering about 63% of the distance in 2000 samples; jumping there
        // would click.
        delaySmoothed += (target - delaySmoothed) * 0.0005f;
        auto read = (double) delayWrite - (double) delaySmoothed;
        while (read < 0.0)
            read += length;

        const auto i0 = (int) read;
        const auto i1 = (i0 + 1) % length;
        const auto frac = (float) (read - i0);
        // The delay is rarely a whole number of samples, so the tap interpolates between two
        // neighbours.
        const auto tapA = a[i0] + (a[i1] - a[i0]) * frac;
        const auto tapB = b[i0] + (b[i1] - b[i0]) * frac;
        delayDamp[0] += (tapA - delayDamp[0]) * c;
        delayDamp[1] += (tapB - delayDamp[1]) * c;
        // Only the feedback path is damped: the first echo is heard as played and each later
        // repeat is duller.
        a[delayWrite] = (l[i] + r[i]) * 0.5f + f * delayDamp[1];
        b[delayWrite] = f * delayDamp[0];
        delayWrite = (delayWrite + 1) % length;
        l[i] += tapA * m;
        r[i] += tapB * m;
    }
}

void GuitarEffects::reverbStep (const ParameterValues& p, float* l, float* r, int n) noexcept
{
    const auto size = p[reverbSizeRow] / 100.0f;
    const auto mixAmount = p[reverbMixRow] / 100.0f;

    // Settings go to the reverb only on a change. Size 0 to 100 maps to a room of 0.3 to 0.92;
    // full mix gives wet 0.42 and dry 0.65.
    if (size != lastReverbSize || mixAmount != lastReverbMix)
    {
        RoomReverb::Settings rs;
        rs.roomSize = 0.3f + 0.62f * size;
        rs.damping = 0.45f;
        rs.wetLevel = 0.42f * mixAmount;
        rs.dryGain = 1.0f - 0.35f * mixAmount;
        reverb.setSettings (rs);
        lastReverbSize = size;
        lastReverbMix = mixAmount;
    }

    reverb.process (l, r, n);
}

} // namespace builtin::guitars
