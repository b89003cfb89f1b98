/*
 * Noise, wobble, tape, digital, space and device each work on one stereo sample at a time, in
 * place, while the drive takes a whole block through an oversampler. Each prepare sizes or clears
 * the state for a sample rate. Filters that depend on a control are designed again only when that
 * control differs from its cached value. Noise, space and device do this in setType, which has to
 * come before process; tape, digital and drive check inside process.
 */
#include "plugins/patrel/dsp/PatrelModules.h"

#include "plugins/patrel/dsp/PatrelTanh.h"

#include <algorithm>
#include <cmath>

namespace patrel
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float twoPiF = 6.2831853f;

/** Moves a value toward a target by a fraction that depends on the direction. */
inline float follow (float value, float target, float up, float down) noexcept
{
    // With up 0.01 and down 0.0005, a value at 0 with target 1 moves to 0.01 in one call, while a
    // value at 1 with target 0 only falls to 0.9995.
    return value + (target - value) * (target > value ? up : down);
}
} // namespace

//==============================================================================
void Noise::prepare (double fs) noexcept
{
    sampleRate = fs;
    for (auto* filters : { &toneLowPass, &colourHighPass, &bandPass })
        for (auto& f : *filters)
            f.reset();
    phase = 0.0;
    // No type is numbered -1, so the first setType after prepare designs the filters instead of
    // returning early.
    cachedType = -1;
    cachedTone = -1.0f;
    random = {};
    pink = {};
    click = {};
    clickDecay = {};
    envelope = 0.0f;
}

void Noise::setType (int type, float tone) noexcept
{
    if (type == cachedType && tone == cachedTone)
        return;
    cachedType = type;
    cachedTone = tone;

    const double colour = type == vinyl ? 300.0 : (type == hum ? 30.0 : 120.0);
    const double band = type == film ? 3500.0 : 2000.0;
    for (int c = 0; c < 2; ++c)
    {
        // The corner moves by ratio, so equal steps of tone sound alike: tone 0 gives 1500 Hz, 0.5
        // about 5196 Hz and 1 gives 18000 Hz.
        toneLowPass[(size_t) c].setLowPass (sampleRate, 1500.0 * std::pow (12.0, (double) tone), 0.7);
        // These two are held only at the top, as their designs ask.
        colourHighPass[(size_t) c].setHighPass (sampleRate, std::min (colour, 0.49 * sampleRate), 0.7);
        bandPass[(size_t) c].setBandPass (sampleRate, std::min (band, 0.49 * sampleRate), 0.8);
    }
}

void Noise::process (float& left, float& right, float level, float followAmount, float envelopeIn) noexcept
{
    // The quick rise and slow fall bring the noise up with the sound and let it linger afterwards.
    envelope = follow (envelope, envelopeIn, 0.01f, 0.0005f);
    // At followAmount 0 the level is used as it stands; at 1 it scales with the envelope and is
    // full from 0.25 up. With followAmount 0.5 and an envelope of 0.125 the factor is 0.5 + 0.5 *
    // 0.5, or 0.75.
    const float d = level * (1.0f - followAmount + followAmount * std::clamp (4.0f * envelope, 0.0f, 1.0f));
    const float fs = (float) sampleRate;
    const int type = std::max (0, cachedType);

    float y[2] {};
    for (int c = 0; c < 2; ++c)
    {
        const auto ch = (size_t) c;
        const float w = random.u();
        float x = 0.0f;
        // Three one-pole low-passes of different speeds are summed with some of the white input,
        // so the low end is stronger than the top. Each channel keeps its own three states.
        auto pinkOf = [this, ch] (float white)
        {
            auto& s = pink[ch];
            s[0] = 0.997f * s[0] + 0.029591f * white;
            s[1] = 0.985f * s[1] + 0.032534f * white;
            s[2] = 0.95f * s[2] + 0.048056f * white;
            return s[0] + s[1] + s[2] + 0.1848f * white;
        };

        switch (type)
        {
            case hiss:
                x = 0.6f * w;
                break;
            case vinyl:
            {
                // Dividing by the rate makes the threshold smaller where the test runs more often
                // in a second: 6 / 48000 is 0.000125. A hit replaces whatever click is still
                // sounding.
                if (random.p() < 6.0f / fs)
                {
                    const float value = random.u();
                    const float amplitude = 1.5f * random.p() + 0.5f;
                    click[ch] = amplitude * value;
                    clickDecay[ch] = 0.35f * random.p() + 0.6f;
                }
                if (random.p() < 40.0f / fs)
                {
                    // This smaller tick is added to a click still sounding, and its decay then
                    // governs both: 0.4 goes on to 0.2, 0.1 and 0.05.
                    click[ch] += 0.4f * random.u();
                    clickDecay[ch] = 0.5f;
                }
                x = 0.08f * pinkOf (w) + click[ch];
                click[ch] *= clickDecay[ch];
                break;
            }
            case hum:
            {
                // Both channels share the phase, so only the first one advances it; advancing it
                // in both would double the pitch.
                if (c == 0)
                    phase = std::fmod (phase + 50.0 / sampleRate, 1.0);
                const float t = (float) (twoPi * phase);
                // Every term has the same value at both ends of the phase cycle, the halved angle
                // because of its absolute value, so the wrap from 1 to 0 makes no step.
                x = 0.05f * std::abs (std::sin (t / 2.0f)) * w + 0.5f * std::sin (t) + 0.25f * std::sin (2.0f * t + 0.3f)
                    + 0.18f * std::sin (3.0f * t + 0.7f) + 0.1f * std::sin (5.0f * t) + 0.06f * std::sin (7.0f * t);
                break;
            }
            case tape:
                x = 0.35f * pinkOf (w) + 0.15f * w;
                break;
            case film:
            default:
            {
                if (c == 0)
                    phase = std::fmod (phase + 96.0 / sampleRate, 1.0);
                const float m = random.p() < 20.0f / fs ? 0.6f * random.u() : 0.0f;
                x = 0.08f * std::sin (twoPiF * (float) phase) + 1.6f * bandPass[ch].process (w) + m;
                break;
            }
        }
        y[c] = toneLowPass[ch].process (colourHighPass[ch].process (x)) * d;
    }

    left += y[0];
    // The hum goes to both sides alike, since the second channel's own random part would otherwise
    // make the two differ.
    right += type == hum ? y[0] : y[1];
}

//==============================================================================
void Wobble::prepare (double fs)
{
    sampleRate = fs;
    // At 48000 Hz the base delay is 480 samples and the line holds 968, so a sweep of up to one
    // base delay either way stays inside the line.
    baseDelay = (int) std::lround (0.01 * fs);
    for (auto& line : lines)
        line.assign ((size_t) (2 * baseDelay + 8), 0.0f);
    position = 0;
    random = {};
    flutterPhase = wowPhase = 0.0;
    drift = {};
    jitter = {};
}

void Wobble::process (float& left, float& right, float amount, float balance, float rate) noexcept
{
    const int size = (int) lines[0].size();
    lines[0][(size_t) position] = left;
    lines[1][(size_t) position] = right;

    // Rate 0 to 1 takes the flutter from 6 to 14 Hz and the wow from 0.35 to 2.55 Hz. The floor
    // below keeps both phases within one cycle.
    flutterPhase += (8.0 * rate + 6.0) / sampleRate;
    wowPhase += (2.2 * rate + 0.35) / sampleRate;
    flutterPhase -= std::floor (flutterPhase);
    wowPhase -= std::floor (wowPhase);

    // Balance trades slow, deep wow (a depth of 4 ms at balance 0) for fast, shallow flutter (0.15
    // ms at balance 1).
    const double wowDepth = (1.0 - balance) * 0.004;
    const double flutterDepth = balance * 0.00015;

    float* out[2] { &left, &right };
    for (int c = 0; c < 2; ++c)
    {
        const auto ch = (size_t) c;
        // The right channel runs 0.23 of a cycle ahead in the wow and twice that in the flutter,
        // so the two sides do not bend in step.
        const double o = 0.23 * c;
        auto& slow = drift[ch];
        // A new random target is drawn about every 0.7 seconds and approached by a tiny fraction
        // per sample, which gives a drift without jumps. The jitter below works the same way, only
        // faster.
        if (--slow.countdown <= 0)
        {
            slow.countdown = (int) std::floor (0.7 * sampleRate);
            slow.target = random.u();
        }
        slow.value += (slow.target - slow.value) * 0.00002f;

        auto& fast = jitter[ch];
        if (--fast.countdown <= 0)
        {
            fast.countdown = (int) std::floor (0.05 * sampleRate);
            fast.target = random.u();
        }
        fast.value += (fast.target - fast.value) * 0.002f;

        // At amount 0 the sweep is exactly the base delay (the chain runs the
        // wobble then too), so the four sines are not worked out.
        const double delay = amount == 0.0f ? (double) baseDelay : ((0.7 * std::sin (twoPi * (2.0 * o + flutterPhase)) + 0.4 * fast.value) * flutterDepth
                              + (0.75 * std::sin (twoPi * (o + wowPhase)) + 0.5 * slow.value) * wowDepth)
                                 * amount * sampleRate
                             + baseDelay;

        double readPos = position - delay;
        while (readPos < 0.0)
            readPos += size;
        // A tiny negative position plus the size can round to the size itself, one past the end.
        // The limit then gives the last slot with a fraction of 1, which reads slot 0, the right
        // neighbour.
        const int i = std::min ((int) readPos, size - 1);
        const float frac = (float) (readPos - i);
        const auto& line = lines[ch];
        const int next = i + 1 == size ? 0 : i + 1;
        *out[c] = line[(size_t) i] * (1.0f - frac) + line[(size_t) next] * frac;
    }

    if (++position >= size)
        position = 0;
}

//==============================================================================
void Tape::prepare (double fs) noexcept
{
    sampleRate = fs;
    for (auto* filters : { &ageLowPass1, &ageLowPass2, &bump })
        for (auto& f : *filters)
            f.reset();
    dropGain = dropTarget = 1.0f;
    cachedAge = cachedBump = -1.0f;
    random = {};
    countdown = 0;
}

void Tape::process (float& left, float& right, float a, float drop, float bumpAmount) noexcept
{
    if (a != cachedAge)
    {
        // Age 0 puts the corner at 20000 Hz, 0.5 at about 6928 Hz and 1 at 2400 Hz. The second
        // filter sits 1.3 times higher, and heldFrequency limits it where that passes the usable
        // range.
        const double fc = 20000.0 * std::pow (0.12, (double) a);
        for (int c = 0; c < 2; ++c)
        {
            ageLowPass1[(size_t) c].setLowPass (sampleRate, fc, 0.6);
            ageLowPass2[(size_t) c].setLowPass (sampleRate, 1.3 * fc, 0.55);
        }
        cachedAge = a;
    }
    if (bumpAmount != cachedBump)
    {
        for (auto& b : bump)
            b.setPeak (sampleRate, std::min (75.0, 0.49 * sampleRate), 6.0 * bumpAmount, 0.9);
        cachedBump = bumpAmount;
    }

    // Each time the countdown ends, either a short dip or a stretch at full level is chosen. More
    // drop raises the threshold for a dip and also shortens the full stretches, through the factor
    // 1.1 - drop.
    if (--countdown <= 0)
    {
        if (random.p() < 0.6f * drop)
        {
            dropTarget = 0.55f * random.p() + 0.25f;
            countdown = (int) std::floor ((0.22 * random.p() + 0.03) * sampleRate);
        }
        else
        {
            dropTarget = 1.0f;
            countdown = (int) std::floor ((1.5 * random.p() * (1.1 - drop) + 0.2) * sampleRate);
        }
    }
    // The gain glides to its target over some 500 samples, so a dropout starts and ends without a
    // click.
    dropGain += (dropTarget - dropGain) * 0.002f;

    const float k = 1.0f + 1.5f * a;
    float* io[2] { &left, &right };
    for (size_t c = 0; c < 2; ++c)
    {
        float y = bump[c].process (*io[c]);
        // Dividing by k keeps quiet sound at its level and lowers only the ceiling to 1 / k: at
        // age 0 that is 1, at age 1 k is 2.5 and the ceiling 0.4.
        y = std::tanh (k * y) / k;
        y = ageLowPass2[c].process (ageLowPass1[c].process (y));
        *io[c] = y * dropGain;
    }
}

//==============================================================================
void Digital::prepare (double fs) noexcept
{
    sampleRate = fs;
    holdPhase = 0.0;
    heldLeft = heldRight = 0.0f;
    for (auto& f : smoothing)
        f.reset();
    cachedRate = -1.0f;
}

void Digital::process (float& left, float& right, float a, float bits, float rate) noexcept
{
    if (rate != cachedRate)
    {
        // The corner stays below half the held rate, softening the steps of the hold: a rate of
        // 8000 gives 3600 Hz.
        for (auto& f : smoothing)
            f.setLowPass (sampleRate, 0.45 * rate, 0.7);
        cachedRate = rate;
    }

    // The phase counts held samples: 12000 at a sample rate of 48000 adds 0.25, so a new input is
    // taken on every fourth call. At or above the sample rate every input is taken, and the floor
    // removes however many whole steps have passed.
    holdPhase += rate / sampleRate;
    if (holdPhase >= 1.0)
    {
        holdPhase -= std::floor (holdPhase);
        heldLeft = left;
        heldRight = right;
    }

    // This is the number of steps per unit of level, and bits may be fractional. With 8 bits it is
    // 128, so 0.3 becomes 38.4, rounds to 38 and comes out as 0.296875.
    const float q = std::exp2 (bits - 1.0f);
    const float l = smoothing[0].process (std::round (q * heldLeft) / q);
    const float r = smoothing[1].process (std::round (q * heldRight) / q);
    left = (l - left) * a + left;
    right = (r - right) * a + right;
}

//==============================================================================
float Space::sizeFactor (int type) noexcept
{
    static constexpr float factors[] { 0.35f, 0.7f, 0.55f, 0.6f, 1.6f };
    return factors[std::clamp (type, 0, 4)];
}

float Space::dampingFor (int type) noexcept
{
    static constexpr float amounts[] { 0.35f, 0.35f, 0.45f, 0.12f, 0.3f };
    return amounts[std::clamp (type, 0, 4)];
}

void Space::prepare (double fs)
{
    sampleRate = fs;
    preDelay.assign ((size_t) std::floor (0.25 * fs) + 2, 0.0f);
    preDelayPosition = 0;
    for (auto& line : lines)
    {
        // The least size of 52 leaves room for the shortest loop of 50 samples that setType
        // allows, so its clamp has valid bounds at any rate.
        line.samples.assign ((size_t) std::max (52.0, std::floor (0.2 * fs)), 0.0f);
        line.position = 0;
        line.damped = 0.0f;
    }
    for (auto& d : diffusers)
    {
        d.samples.assign ((size_t) std::max (2.0, std::floor (0.02 * fs)), 0.0f);
        d.position = 0;
    }
    for (auto& f : colour)
        f.reset();
    cachedType = -1;
    cachedDecay = -1.0f;
    // A negative value marks the pre-delay as not started, so the first process call takes its
    // target at once instead of gliding there.
    preDelayNow = -1.0;
    preDelayFollow = 1.0 - std::exp (-1.0 / (0.05 * fs));
    gainFollow = (float) (1.0 - std::exp (-1.0 / (0.02 * fs)));
}

void Space::setType (int type, float decay) noexcept
{
    type = std::clamp (type, 0, 4);
    if (type == cachedType && decay == cachedDecay)
        return;
    const bool newType = type != cachedType;
    if (newType)
    {
        const double k = sizeFactor (type);
        for (size_t i = 0; i < lines.size(); ++i)
        {
            auto& line = lines[i];
            const int size = (int) line.samples.size();
            line.length = std::clamp ((int) std::floor (k * baseLengths[i] * sampleRate / 48000.0), 50, size - 1);
            // A line loops over only the first length samples of its buffer, so the position
            // restarts inside the new loop.
            line.position = 0;
        }
    }
    for (auto& line : lines)
    {
        // This gain per pass brings the loop down by 60 dB in decay seconds. For a length of 2400
        // at 48000 Hz and a decay of 1 second it is about 0.708, and twenty passes of it make
        // 0.001.
        line.gainTarget = (float) std::pow (10.0, -3.0 * line.length / ((double) decay * sampleRate));
        // A new type takes its gains at once, while a change of decay alone leaves process to
        // glide to them.
        if (newType)
            line.gain = line.gainTarget;
    }
    cachedDecay = decay;
    if (! newType)
        return;
    damping = dampingFor (type);
    for (auto& f : colour)
    {
        if (type == small)
            f.setPeak (sampleRate, std::min (900.0, 0.49 * sampleRate), 2.0, 0.8);
        else if (type == spring)
            f.setPeak (sampleRate, std::min (2200.0, 0.49 * sampleRate), 5.0, 1.2);
        else
            f.setPassThrough();
    }
    cachedType = type;
}

void Space::process (float& left, float& right, float a, float preMs) noexcept
{
    const int preSize = (int) preDelay.size();
    const double target = std::clamp (std::floor (preMs * 0.001 * sampleRate), 0.0, (double) preSize - 2.0);
    preDelayNow = preDelayNow < 0.0 ? target : preDelayNow + (target - preDelayNow) * preDelayFollow;
    if (std::abs (target - preDelayNow) < 1.0e-4)
        preDelayNow = target;
    // The input is written before the read, so a pre-delay of 0 returns the current sample.
    preDelay[(size_t) preDelayPosition] = (left + right) * 0.5f;
    const int whole = (int) preDelayNow;
    const float part = (float) (preDelayNow - whole);
    int readAt = preDelayPosition - whole;
    if (readAt < 0)
        readAt += preSize;
    const int before = readAt == 0 ? preSize - 1 : readAt - 1;
    // The fraction leans toward the older neighbour: a delay of 10.25 takes three quarters of the
    // sample ten back and one quarter of the one eleven back.
    float x = preDelay[(size_t) readAt] + (preDelay[(size_t) before] - preDelay[(size_t) readAt]) * part;
    if (++preDelayPosition >= preSize)
        preDelayPosition = 0;

    auto allpass = [] (Diffuser& stage, int delay, float gain, float in)
    {
        const int size = (int) stage.samples.size();
        delay = std::clamp (delay, 1, size - 1);
        int r = stage.position - delay;
        if (r < 0)
            r += size;
        // This is an all-pass stage: it smears a sound in time but leaves the level of each steady
        // frequency alone. With gain 0.6 an input of 1 gives -0.6 now and stores 0.64, which comes
        // out after the delay.
        const float y = stage.samples[(size_t) r] - gain * in;
        stage.samples[(size_t) stage.position] = in + gain * y;
        if (++stage.position >= size)
            stage.position = 0;
        return y;
    };

    const int type = std::max (0, cachedType);
    if (type == spring)
    {
        static constexpr int springDelays[] { 12, 19, 26, 33, 40, 47 };
        for (size_t s = 0; s < 6; ++s)
            x = allpass (diffusers[s], springDelays[s], 0.65f, x);
    }
    else
    {
        const float gain = type == plate ? 0.72f : 0.6f;
        const double fs = sampleRate;
        const int delays[] { (int) std::floor (0.0031 * fs), (int) std::floor (0.0054 * fs), (int) std::floor (0.0077 * fs),
                             (int) std::floor (0.01 * fs) };
        for (size_t s = 0; s < 4; ++s)
            x = allpass (diffusers[s], delays[s], gain, x);
    }

    std::array<float, numLines> v {};
    float sum = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        auto& line = lines[i];
        // The slot read here is the one the second loop overwrites, which makes the delay exactly
        // length samples. All lines are read before any is written, because each one's new input
        // needs the sum of them all.
        const float y = line.samples[(size_t) line.position];
        line.damped += (y - line.damped) * (1.0f - damping);
        line.gain += (line.gainTarget - line.gain) * (float) gainFollow;
        v[i] = line.gain * line.damped;
        sum += v[i];
    }
    // With eight lines, taking a quarter of the sum from each mixes them without changing the
    // total energy, so only the gains and the damping decide the decay. A lone 1 becomes 0.75 in
    // its own line and -0.25 in the other seven, whose squares still add up to 1.
    const float f = 0.25f * sum;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        auto& line = lines[i];
        line.samples[(size_t) line.position] = v[i] - f + 0.35f * x;
        if (++line.position >= line.length)
            line.position = 0;
    }

    const float wetLeft = colour[0].process (v[0] + v[2] + v[4] + v[6]);
    const float wetRight = colour[1].process (v[1] + v[3] + v[5] + v[7]);
    // The dry sound only falls to half at full amount, so the space is laid over it rather than
    // replacing it.
    left = 0.6f * a * wetLeft + (1.0f - 0.5f * a) * left;
    right = 0.6f * a * wetRight + (1.0f - 0.5f * a) * right;
}

//==============================================================================
const std::array<DeviceProfile, 7>& deviceProfiles() noexcept
{
    // A row's place is the type number that setType and process look up, so the order matters, and
    // their clamps to 6 have to match the number of rows.
    static const std::array<DeviceProfile, 7> profiles { {
        { 320, 3400, 1500, 5, 1.2, 600, -3, 0.8, 1.6, true },   // Phone
        { 180, 4600, 1100, 4, 0.9, 3000, 2, 1.5, 1.3, true },   // AM Radio
        { 160, 7000, 2600, 5, 1.1, 420, 3, 1.5, 1.2, true },    // Old TV
        { 420, 13000, 1200, 6, 1.4, 4500, 3, 2.0, 1.1, false }, // Laptop
        { 550, 5200, 2100, 9, 2.0, 900, 3, 1.2, 2.6, true },    // PA Horn
        { 420, 2900, 1700, 6, 1.5, 800, 2, 1.2, 3.2, true },    // Walkie
        { 90, 5500, 3200, 3, 1.0, 200, -2, 0.7, 1.15, true },   // Optical
    } };
    return profiles;
}

void Device::prepare (double fs) noexcept
{
    sampleRate = fs;
    cachedType = -1;
    for (auto* filters : { &highPass1, &highPass2, &lowPass1, &lowPass2, &peak1, &peak2, &tonePeak })
        for (auto& f : *filters)
            f.reset();
    smoothedGain = 1.0f;
    envelope = 0.0f;
    cachedTone = -1.0f;
}

void Device::setType (int type, float tone) noexcept
{
    if (type == cachedType && tone == cachedTone)
        return;
    type = std::clamp (type, 0, 6);
    const auto& p = deviceProfiles()[(size_t) type];
    for (size_t c = 0; c < 2; ++c)
    {
        // Two sections with slightly different corners at each end make the band edges steeper
        // than one section would.
        highPass1[c].setHighPass (sampleRate, p.highPass, 0.75);
        highPass2[c].setHighPass (sampleRate, 1.1 * p.highPass, 0.6);
        lowPass1[c].setLowPass (sampleRate, p.lowPass, 0.75);
        lowPass2[c].setLowPass (sampleRate, 0.95 * p.lowPass, 0.6);
        peak1[c].setPeak (sampleRate, p.peak1Frequency, p.peak1Gain, p.peak1Q);
        peak2[c].setPeak (sampleRate, p.peak2Frequency, p.peak2Gain, p.peak2Q);
        // The tone peak sits at the geometric middle of the band, 800 Hz for edges at 400 and
        // 1600, and runs from -5 dB at tone 0 through flat at 0.5 to +5 dB at 1.
        tonePeak[c].setPeak (sampleRate, std::sqrt (p.highPass * p.lowPass), (tone - 0.5) * 10.0, 0.5);
    }
    cachedType = type;
    cachedTone = tone;
}

void Device::process (float& left, float& right, float a, float breakup) noexcept
{
    const auto& p = deviceProfiles()[(size_t) std::clamp (cachedType, 0, 6)];
    float l = left, r = right;
    if (p.mono)
        l = r = (l + r) * 0.5f;

    // The louder side drives one gain for both, so the stereo balance holds while the level is
    // pulled down.
    const float e = std::max (std::abs (l), std::abs (r));
    envelope = follow (envelope, e, 0.01f, 0.0003f);
    // Levels up to 0.25 pass unchanged; an envelope of 1 asks for a gain of about 0.435.
    const float t = envelope > 0.25f ? std::pow (0.25f / envelope, 0.6f) : 1.0f;
    smoothedGain += (t - smoothedGain) * 0.002f;

    const float h = (float) p.drive * (1.0f + 6.0f * breakup);
    // Dividing by this power makes up part of the drive. With h at 2, quiet sound still gains
    // about 1.32 times, while the ceiling drops to about 0.66.
    const float n = std::pow (h, 0.6f);

    float io[2] { l, r };
    for (size_t c = 0; c < 2; ++c)
    {
        float x = io[c] * smoothedGain;
        x = peak2[c].process (peak1[c].process (highPass2[c].process (highPass1[c].process (x))));
        x = std::tanh (h * x) / n;
        // The low-passes come after the tanh so that they also dull the harmonics it adds above
        // the band.
        x = tonePeak[c].process (lowPass2[c].process (lowPass1[c].process (x)));
        io[c] = x * 1.4f;
    }
    left = (io[0] - left) * a + left;
    right = (io[1] - right) * a + right;
}

//==============================================================================
void Drive::prepare (double fs, int blockSize)
{
    sampleRate = fs;
    preparedBlockSize = std::max (1, blockSize);
    oversampler.prepare (preparedBlockSize);

    // The oversampler is prepared first because its latency sets the ring's size; the extra slot
    // lets a sample be written before the one latency samples older is read.
    const auto ringSize = (size_t) getLatencySamples() + 1;
    for (auto& ring : dryRings)
        ring.assign (ringSize, 0.0f);
    dryPositions = {};
    dryScratch.setSize (2, preparedBlockSize, false, true, false);
    dryScratch.clear();
    for (auto& t : tone)
        t.reset();
    previousIn = {};
    previousOut = {};
    cachedTone = -1.0f;
}

int Drive::getLatencySamples() const noexcept
{
    return oversampler.getLatencySamples();
}

namespace
{
template <int type>
inline float curve (float v) noexcept
{
    if constexpr (type == Drive::tube)
        return tanhOf (v + 0.25f) - tanhQuarter;
    else if constexpr (type == Drive::tapeType)
        return 1.05f * tanhOf (0.9f * v);
    else if constexpr (type == Drive::transistor)
        return v / std::pow (1.0f + std::pow (std::abs (v), 2.5f), 0.4f);
    else
    {
        // The bias makes the clipping uneven, with limits of 0.85 and -1.15. Silence comes out as
        // 0.225 - 0.15, or 0.075, and the last loop of Drive::process takes such a constant offset
        // away.
        const float a = 1.5f * (v + 0.15f);
        return a < -1.0f ? -1.15f : std::min (a, 1.0f) - 0.15f;
    }
}

/** x[i] = curve (g x[i]) k over the fast samples, a loop for each type so that
    the curves vectorise. Built for AVX2 beside plain x86-64, without FMA. */
__attribute__ ((target_clones ("avx2", "default")))
void shapeRun (int type, float* x, int n, float g, float k) noexcept
{
    switch (type)
    {
        case Drive::tube:
            for (int i = 0; i < n; ++i)
                x[i] = curve<Drive::tube> (g * x[i]) * k;
            break;
        case Drive::tapeType:
            for (int i = 0; i < n; ++i)
                x[i] = curve<Drive::tapeType> (g * x[i]) * k;
            break;
        case Drive::transistor:
            for (int i = 0; i < n; ++i)
                x[i] = curve<Drive::transistor> (g * x[i]) * k;
            break;
        default:
            for (int i = 0; i < n; ++i)
                x[i] = curve<Drive::fuzz> (g * x[i]) * k;
            break;
    }
}
} // namespace

float Drive::shape (int type, float v) noexcept
{
    switch (type)
    {
        case tube: return curve<tube> (v);
        case tapeType: return curve<tapeType> (v);
        case transistor: return curve<transistor> (v);
        case fuzz:
        default: return curve<fuzz> (v);
    }
}

void Drive::process (juce::dsp::AudioBlock<float> block, int type, float amount, float toneAmount, float mix, bool on) noexcept
{
    // The scratch buffer and the oversampler are sized for the prepared block, so samples beyond
    // it are left as they were.
    const int n = std::min ((int) block.getNumSamples(), preparedBlockSize);
    const int channels = std::min ((int) block.getNumChannels(), 2);
    if (n <= 0 || channels <= 0)
        return;
    block = block.getSubBlock (0, (size_t) n);

    if (toneAmount != cachedTone)
    {
        for (auto& t : tone)
            t.setHighShelf (sampleRate, std::min (2500.0, 0.49 * sampleRate), (toneAmount - 0.5) * 18.0);
        cachedTone = toneAmount;
    }

    type = std::clamp (type, 0, 3);
    const float gainDb = (type == fuzz ? 42.0f : 30.0f) * amount;
    const float g = std::pow (10.0f, gainDb / 20.0f);
    // This makes up most of the gain. At amount 1 a type other than fuzz has g of about 31.6 and k
    // of about 0.089, so quiet sound rises about 2.8 times before the curve's own slope.
    const float k = 1.0f / std::pow (g, type == fuzz ? 0.85f : 0.7f);

    for (int c = 0; c < channels; ++c)
    {
        auto& ring = dryRings[(size_t) c];
        const int size = (int) ring.size();
        int pos = dryPositions[(size_t) c];
        const float* in = block.getChannelPointer ((size_t) c);
        float* dry = dryScratch.getWritePointer (c);
        // After the step forward the position is on the oldest sample, exactly the latency back.
        // This has to run before the oversampler overwrites the block with its result.
        for (int i = 0; i < n; ++i)
        {
            ring[(size_t) pos] = in[i];
            pos = pos + 1 == size ? 0 : pos + 1;
            dry[i] = ring[(size_t) pos];
        }
        dryPositions[(size_t) c] = pos;
    }

    // When off, the output is still the delayed dry signal, so the latency stays the same and the
    // sound keeps its place in time.
    if (! on)
    {
        for (int c = 0; c < channels; ++c)
            block.getSingleChannelBlock ((size_t) c).copyFrom (
                juce::dsp::AudioBlock<float> (dryScratch).getSingleChannelBlock ((size_t) c).getSubBlock (0, (size_t) n));
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        float* x = oversampler.up (c, block.getChannelPointer ((size_t) c), n);
        // The oversampled run holds two samples for each one of the block, hence 2 * n.
        shapeRun (type, x, 2 * n, g, k);
        oversampler.down (c, block.getChannelPointer ((size_t) c), n);
    }

    for (int c = 0; c < channels; ++c)
    {
        const auto ch = (size_t) c;
        float* x = block.getChannelPointer (ch);
        const float* dry = dryScratch.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const float t = tone[ch].process (x[i]);
            // This high-pass lets a constant level die away by 0.995 per sample, removing the
            // offset the uneven curves leave. Its corner is near 38 Hz at 48000 Hz.
            const float y = t - previousIn[ch] + 0.995f * previousOut[ch];
            previousIn[ch] = t;
            previousOut[ch] = y;
            // The dry sample has the same delay as the driven one, so a partial mix does not
            // comb-filter the sound.
            x[i] = (y - dry[i]) * mix + dry[i];
        }
    }
}
} // namespace patrel
