/*
 * Plays sampled orchestra notes: noteOn picks instruments and zones, startVoice fills a voice from
 * a fixed pool, and renderVoices mixes the voices that are not free into the caller's buffers. A
 * voice moves from playing to releasing or fastFade, and goes back to free when its envelope or
 * its samples end. Zone pointers in a voice's slots point into the section that was current at its
 * start, so that section must outlive the voice or be stopped first. Voices, pedal, counters and
 * cached factors are plain shared state without locks, so calls must not overlap.
 */
#include "builtin/instruments/orchestra/OrchestraCore.h"

#include "builtin/instruments/library/ZoneReader.h"

#include <cmath>

namespace builtin::orchestra
{

namespace
{
    constexpr float halfPi = juce::MathConstants<float>::halfPi;

    // A missing zone and one not loaded yet both count as 0 frames, so callers need a single test
    // for "can be played".
    int framesOf (const Zone* z) noexcept      { return z != nullptr ? z->samples.length : 0; }

    bool sounding (int state) noexcept          { return state == OrchestraCore::playing || state == OrchestraCore::releasing; }
}

// Gives the instruments that play note n, with their gains. Where two ranges of at least seven
// notes meet, they cross-fade with equal power over the three notes on either side. With J ending
// at 59 and K starting at 60, note 59 has x = -0.5, so J gets cos(37.5°) = 0.79 and K gets
// sin(37.5°) = 0.61, whose squares add up to 1.
int blendForNote (const Articulation& a, int n, Blend* out) noexcept
{
    int count = 0;
    const auto& instruments = a.instruments;

    // The limit of four matches the array noteOn passes in; further instruments are dropped.
    for (size_t j = 0; j < instruments.size() && count < 4; ++j)
    {
        const auto& J = instruments[j];
        float d = (J.lo <= n && n <= J.hi) ? 1.0f : 0.0f;

        for (size_t k = 0; k < instruments.size(); ++k)
        {
            const auto& K = instruments[k];

            if (k == j || J.hi - J.lo < 6 || K.hi - K.lo < 6)
                continue;
            if (! ((J.lo <= n && n <= J.hi) || (K.lo <= n && n <= K.hi)))
                continue;

            if (K.lo == J.hi + 1)
            {
                const auto x = (float) n - ((float) J.hi + 0.5f);
                if (std::abs (x) < 3.0f)
                    d = std::cos ((x + 3.0f) / 6.0f * halfPi);
            }
            else if (K.hi == J.lo - 1)
            {
                const auto x = (float) n - ((float) J.lo - 0.5f);
                if (std::abs (x) < 3.0f)
                    d = std::sin ((x + 3.0f) / 6.0f * halfPi);
            }
        }

        if (d > 0.001f)
            out[count++] = { (int) j, d };
    }

    return count;
}

// Fills one slot per layer with a zone for note m, taking turns among the alternatives as c counts
// up. The first pass counts each layer's candidates, since the turn depends on that number.
void findZones (const Articulation& a, int m, int c, int instrument, std::array<const Zone*, 8>& out) noexcept
{
    out.fill (nullptr);
    std::array<int, 8> count {};

    const auto plays = [&] (const Zone& z) { return z.lo <= m && m <= z.hi && z.layer >= 0 && z.layer < 8 && z.instrument == instrument; };

    for (const auto& z : a.zones)
        if (plays (z))
            ++count[(size_t) z.layer];

    for (const auto& z : a.zones)
    {
        if (! plays (z))
            continue;

        auto& slot = out[(size_t) z.layer];
        // Turns run from 1 to the count: with 3 candidates, c = 5 gives turn 2. Adding the count
        // before the second remainder keeps the result positive for a negative c.
        const auto turn = ((c - 1) % std::max (count[(size_t) z.layer], 1) + std::max (count[(size_t) z.layer], 1))
                              % std::max (count[(size_t) z.layer], 1) + 1;

        // The first candidate stands in until one with the right turn replaces it, so a gap in the
        // rr numbers still gives a zone.
        if (slot == nullptr || z.rr == turn)
            slot = &z;
    }
}

// Maps 1..127 to a gain on a curve in decibels: 127 gives 1.0, and 64 gives about -13.5 dB, or
// 0.21.
float dynamicsGain (float v) noexcept
{
    const auto x = 1.0f - juce::jlimit (1.0f, 127.0f, v) / 127.0f;
    return std::pow (10.0f, -36.0f * std::pow (x, 1.4f) / 20.0f);
}

//==============================================================================
void OrchestraCore::Voice::setLayerGains (float d) noexcept
{
    int below = -1, above = -1;

    for (int i = 0; i < slotCount; ++i)
    {
        const auto c = slots[(size_t) i].centre;
        if (c <= d && (below < 0 || c > slots[(size_t) below].centre))
            below = i;
        if (c >= d && (above < 0 || c < slots[(size_t) above].centre))
            above = i;
    }

    for (int i = 0; i < slotCount; ++i)
        slots[(size_t) i].layerGain = 0.0f;

    if (below >= 0 && above >= 0 && below != above)
    {
        const auto cb = slots[(size_t) below].centre, ca = slots[(size_t) above].centre;
        const auto t = (d - cb) / std::max (ca - cb, 1.0f) * halfPi;
        slots[(size_t) below].layerGain = std::cos (t);
        slots[(size_t) above].layerGain = std::sin (t);
    }
    else if (below >= 0 || above >= 0)
    {
        slots[(size_t) (below >= 0 ? below : above)].layerGain = 1.0f;
    }
}

//==============================================================================
OrchestraCore::OrchestraCore (OrchestraReadings& r) : readings (r) {}

void OrchestraCore::reset() noexcept
{
    for (auto& v : voices)
    {
        v.state = freeVoice;
        v.note = -1;
        v.section = nullptr;
    }
    pedal = false;
}

// Ramps linearly from the present level: at 48 kHz, 0.08 s from level 1 takes 3840 steps. The
// floor of 0.01 makes a nearly silent voice finish sooner than asked.
void OrchestraCore::fade (Voice& v, double seconds) noexcept
{
    v.state = fastFade;
    v.releaseStep = std::max (v.level, 0.01f) / (float) std::max (seconds * sampleRate, 1.0);
}

void OrchestraCore::fadeVoicesOf (const OrchestraSection* s, double seconds) noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice && v.state != fastFade && v.section == s)
            fade (v, seconds);
}

// Cuts without a ramp, fading voices included. Once it returns, rendering reads none of the
// section's zones, because free voices are skipped.
void OrchestraCore::stopVoicesOf (const OrchestraSection* s) noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice && v.section == s)
        {
            v.state = freeVoice;
            v.note = -1;
        }
}

bool OrchestraCore::anyVoiceOf (const OrchestraSection* s) const noexcept
{
    // Fading voices count as well, as their slots still read the section's samples.
    for (const auto& v : voices)
        if (v.state != freeVoice && v.section == s)
            return true;
    return false;
}

int OrchestraCore::countSounding() const noexcept
{
    int n = 0;
    for (const auto& v : voices)
        n += sounding (v.state) ? 1 : 0;
    return n;
}

int OrchestraCore::countActive() const noexcept
{
    int n = 0;
    for (const auto& v : voices)
        n += v.state != freeVoice ? 1 : 0;
    return n;
}

//==============================================================================
void OrchestraCore::noteOn (int n, int velocity, const OrchestraSettings& s) noexcept
{
    if (current == nullptr || velocity <= 0 || s.articulation < 0 || s.articulation >= (int) current->articulations.size())
        return;

    const auto& a = current->articulations[(size_t) s.articulation];

    // A repeated key fades its earlier held voices, while one-shot voices of the same note ring
    // on.
    for (auto& v : voices)
        if (v.note == n && v.holds && sounding (v.state))
            fade (v, 0.08);

    Blend pairs[4];
    int count = 0;

    if (s.overlap)
    {
        count = blendForNote (a, n, pairs);
    }
    else
    {
        for (size_t i = 0; i < a.instruments.size(); ++i)
            if (a.instruments[i].lo <= n && n <= a.instruments[i].hi)
            {
                pairs[0] = { (int) i, 1.0f };
                count = 1;
                break;
            }
    }

    // Raised once per note, not per voice, so blended instruments and all layers of a note share
    // the same count for their turns.
    ++noteCounter;

    for (int p = 0; p < count; ++p)
    {
        const auto& range = a.instruments[(size_t) pairs[p].instrument];
        std::array<const Zone*, 8> zones;
        // A blended note can lie outside the instrument's range, so zones are looked up at the
        // nearest edge: for a range ending at 59, note 61 uses the zones of 59. startVoice still
        // gets the real note and tunes to it.
        findZones (a, juce::jlimit (range.lo, std::max (range.lo, range.hi), n), noteCounter, pairs[p].instrument, zones);
        startVoice (n, velocity, zones, a.mode == 0, pairs[p].gain, s);
    }
}

void OrchestraCore::startVoice (int n, int velocity, const std::array<const Zone*, 8>& zones, bool loop,
                                  float blendGain, const OrchestraSettings& s) noexcept
{
    // Ends up as the loaded zone of the highest layer. With none loaded the function returns
    // before it steals, so an unloaded note costs no other voice.
    const Zone* fallback = nullptr;
    for (auto* z : zones)
        if (framesOf (z) > 0)
            fallback = z;

    if (fallback == nullptr)
        return;

    // Stealing: the oldest releasing voice, else the oldest playing one.
    if (countSounding() >= maxSounding)
    {
        Voice* victim = nullptr;
        for (int pass = 0; pass < 2 && victim == nullptr; ++pass)
            for (auto& v : voices)
                if (v.state == (pass == 0 ? releasing : playing) && (victim == nullptr || v.started < victim->started))
                    victim = &v;

        // The victim needs a few milliseconds to fade and keeps its place in the pool, but no
        // longer counts as sounding, so the new voice takes another place.
        if (victim != nullptr)
            fade (*victim, 0.005);
    }

    Voice* voice = nullptr;
    for (auto& v : voices)
        if (v.state == freeVoice)
        {
            voice = &v;
            break;
        }

    // With no place free, the oldest fading voice is overwritten, cutting off the rest of its
    // fade.
    if (voice == nullptr)
        for (auto& v : voices)
            if (v.state == fastFade && (voice == nullptr || v.started < voice->started))
                voice = &v;

    if (voice == nullptr)
        return;

    auto& v = *voice;
    v.slots.fill (Slot());
    v.slotCount = 0;
    v.keyDown = true;
    v.heldByPedal = false;
    v.state = playing;
    v.section = current;
    v.note = n;
    v.age = 0;
    // Decides whether letting go of the key ends the voice. One looped zone among the loaded ones
    // is enough, as a loop would otherwise never end.
    v.holds = loop;
    for (auto* z : zones)
        if (framesOf (z) > 0 && z->loopEnd > 0)
            v.holds = true;
    v.instrument = fallback->instrument;
    v.started = ++startCounter;
    v.blendGain = blendGain;

    const auto setUp = [&] (Slot& slot, const Zone* z)
    {
        // One octave above the root doubles the speed; a 44100 Hz zone played so at 48000 Hz steps
        // 1.8375 frames per output sample. Fixed zones keep their recorded pitch.
        const auto ratio = z->fixed ? 1.0 : std::pow (2.0, (n - z->root) / 12.0);
        slot.zone = z;
        slot.position = 0.0;
        slot.step = ratio * z->rate / sampleRate;
        slot.centre = (float) (z->vlo + z->vhi) * 0.5f;
        slot.layerGain = 0.0f;
        slot.done = false;
    };

    // A layered voice runs its loaded layers side by side, so that later changes in dynamics can
    // cross-fade them. Any other voice picks one zone by velocity and keeps it.
    v.layered = loop && ! s.dynamicsByVelocity;

    if (v.layered)
    {
        for (auto* z : zones)
            if (framesOf (z) > 0)
                setUp (v.slots[(size_t) v.slotCount++], z);

        // A smoothed value of 0 is taken as not set yet, so the setting decides the first balance.
        v.setLayerGains (smoothedDynamics > 0.0f ? smoothedDynamics : s.dynamics);
        v.velocityGain = 1.0f;
    }
    else
    {
        const Zone* chosen = nullptr;
        for (auto* z : zones)
            if (framesOf (z) > 0 && z->vlo <= velocity && velocity <= z->vhi)
                chosen = z;

        setUp (v.slots[0], chosen != nullptr ? chosen : fallback);
        v.slots[0].layerGain = 1.0f;
        v.slotCount = 1;
        v.velocityGain = dynamicsGain ((float) velocity);
    }

    // Attacks under half a millisecond start at full level; 10 ms at 48 kHz rises in 480 steps.
    if (s.attackMs < 0.5f)
    {
        v.level = 1.0f;
        v.attackStep = 1.0f;
    }
    else
    {
        v.level = 0.0f;
        v.attackStep = 1.0f / (float) std::max (s.attackMs * 0.001 * sampleRate, 1.0);
    }

    const auto intensity = v.layered ? juce::jlimit (0.1f, 1.0f, (smoothedDynamics > 0.0f ? smoothedDynamics : 100.0f) / 127.0f)
                                     : (float) velocity / 127.0f;
    // Packs the instrument above eight bits of strength: instrument 3 at full strength gives 3 *
    // 256 + 255 = 1023.
    const auto entry = juce::jlimit (0, 255, v.instrument) * 256 + juce::jlimit (0, 255, juce::roundToInt (intensity * blendGain * 255.0f));
    const auto count = readings.noteEventCount.load();
    readings.noteEvents[(size_t) (((unsigned) count) % (unsigned) OrchestraReadings::logSize)].store (entry);
    // The count goes up after the entry is stored, so whoever reads up to the count finds the
    // entry in place.
    readings.noteEventCount.store (count + 1);
}

void OrchestraCore::noteOff (int n) noexcept
{
    for (auto& v : voices)
    {
        if (v.note != n || v.state == freeVoice)
            continue;

        // Cleared for one-shot voices too, which otherwise play on to their end; collectLit reads
        // it.
        v.keyDown = false;

        if (v.state == playing && v.holds)
        {
            if (pedal)
                v.heldByPedal = true;
            else
                v.state = releasing;
        }
    }
}

void OrchestraCore::releasePedal() noexcept
{
    for (auto& v : voices)
        if (v.state == playing && v.heldByPedal)
            v.state = releasing;
}

void OrchestraCore::setPedal (bool down) noexcept
{
    const auto wasDown = pedal;
    // Stored first, but only the change from down to up releases voices, so repeated equal values
    // do nothing.
    pedal = down;

    if (wasDown && ! down)
        releasePedal();
}

void OrchestraCore::releaseAll() noexcept
{
    pedal = false;

    for (auto& v : voices)
    {
        v.keyDown = false;
        // Voices held by the pedal are still in the playing state, so this also ends them, without
        // a call to releasePedal.
        if (v.state == playing && v.holds)
            v.state = releasing;
    }
}

//==============================================================================
namespace
{
    using Slot = OrchestraCore::Slot;
    using Voice = OrchestraCore::Voice;

    /** The voice's envelope over the block into `levels`. Its state holds for
        the block: one loop per envelope stage. */
    void fillEnvelope (Voice& v, float release, int n, float* levels) noexcept
    {
        auto level = v.level;
        // Tested before the attack, so a key let go early falls from the level reached instead of
        // rising on to 1.
        if (v.state == OrchestraCore::releasing)
            for (int k = 0; k < n; ++k)
                levels[k] = (level *= release);
        else if (v.state == OrchestraCore::fastFade)
            for (int k = 0; k < n; ++k)
                levels[k] = (level = std::max (level - v.releaseStep, 0.0f));
        else if (level < 1.0f)
            for (int k = 0; k < n; ++k)
                levels[k] = (level = std::min (level + v.attackStep, 1.0f));
        else
            std::fill (levels, levels + n, level);
        v.level = level;
    }

    /** A layer the dynamics hold at nothing only moves on (most of a voice's
        eight are): to where the sample loop would take it. */
    void skipSlot (Slot& slot, const Zone& z, double step, int n) noexcept
    {
        const auto frames = z.samples.length;
        const auto loopLength = z.loopEnd > 0 ? (double) (z.loopEnd - z.loopStart) : 0.0;
        auto position = slot.position;
        const auto last = position + step * (double) (n - 1);
        if (loopLength <= 0.0 && (int) last >= frames)
            slot.done = true;
        position += step * (double) n;
        // Takes off as many whole loops as needed in one go: with a loop from 1000 to 3000,
        // position 7500 loses 3 * 2000 and lands on 1500.
        if (loopLength > 0.0 && position >= (double) z.loopEnd)
            position -= loopLength * std::floor ((position - (double) z.loopEnd) / loopLength + 1.0);
        slot.position = position;
    }

    /** The block's read positions of a slot (the loop's wraps and the
        sample's end decide them), moving the slot on: how many it reads
        before its sample ends. Most blocks stay clear of the loop's end and
        the sample's: their positions are the start plus k steps, with no
        chain from one to the next and no check. */
    int readPositions (Slot& slot, const Zone& z, double step, int n, int* frameAt, float* fractionAt) noexcept
    {
        const auto frames = z.samples.length;
        const auto loopLength = z.loopEnd > 0 ? (double) (z.loopEnd - z.loopStart) : 0.0;
        auto position = slot.position;
        int m = 0;
        // Tests the last position of the block, as positions only grow. A start already past the
        // loop's end also fails the test, so a wrap left over from the previous block is done in
        // the loop below.
        if (const auto last = position + step * (double) (n - 1);
            (int) last < frames && (loopLength <= 0.0 || last < (double) z.loopEnd))
        {
            for (int k = 0; k < n; ++k)
            {
                const auto p = position + step * (double) k;
                const auto idx = (int) p;
                frameAt[k] = idx;
                fractionAt[k] = (float) (p - idx);
            }
            m = n;
            position += step * (double) n;
        }

        for (; m < n; ++m)
        {
            if (loopLength > 0.0 && position >= (double) z.loopEnd)
                position -= loopLength;

            const auto idx = (int) position;
            if (idx >= frames)
            {
                slot.done = true;
                break;
            }

            frameAt[m] = idx;
            fractionAt[m] = (float) (position - idx);
            position += step;
        }

        slot.position = position;
        return m;
    }
}

void OrchestraCore::updateFactors (const OrchestraSettings& s) noexcept
{
    // The powers and the exponential are worked out again only when an input differs. A new input
    // to the formulas below must join both the comparison and the copies, or its changes go
    // unnoticed.
    auto& f = factors;
    if (bend == f.bend && s.tuneCents == f.tuneCents && s.releaseSeconds == f.releaseSeconds
        && smoothedDynamics == f.dynamics && sampleRate == f.rate)
        return;

    f.bend = bend;
    f.tuneCents = s.tuneCents;
    f.releaseSeconds = s.releaseSeconds;
    f.dynamics = smoothedDynamics;
    f.rate = sampleRate;
    // A bend of 1 is two semitones: together with 100 cents it gives 2^(3/12), about 1.19.
    f.ratio = std::pow (2.0, (2.0 * bend + s.tuneCents / 100.0) / 12.0);
    // The factor per sample that brings the level down to a thousandth (-60 dB) in releaseSeconds.
    // The floor of 0.01 s keeps the divisor above zero.
    f.release = (float) std::exp (std::log (0.001) / (std::max (s.releaseSeconds, 0.01f) * sampleRate));
    f.dynamicsGain = dynamicsGain (smoothedDynamics);
}

bool OrchestraCore::renderSlot (Slot& slot, float oldGain, float amp, float* left, float* right, int n,
                                VoiceScratch& scratch) noexcept
{
    const auto& z = *slot.zone;
    const auto& L = z.samples.left();
    // Without a right array both sides read the left one, and interpolateStereo then sees equal
    // pointers and copies its result.
    const auto& R = z.samples.right().empty() ? L : z.samples.right();
    const auto step = slot.step * (z.fixed ? 1.0 : factors.ratio);
    const auto g0 = oldGain, g1 = slot.layerGain;

    // Both ends of the ramp must be silent to skip the reading. The position still moves on, so
    // the layer is in step with the others when the dynamics bring it back.
    if (g0 < 0.0001f && g1 < 0.0001f)
    {
        skipSlot (slot, z, step, n);
        return ! slot.done;
    }

    // The read positions first, then both channels interpolated together,
    // then the layer's ramp and the envelope applied.
    const auto m = readPositions (slot, z, step, n, scratch.frameAt, scratch.fractionAt);
    instruments::interpolateStereo (L.data(), R.data(), scratch.frameAt, scratch.fractionAt, m,
                                    scratch.readLeft, scratch.readRight);

    const auto zoneAmp = amp * z.gain;
    // Spread over n, even if the sample ends after m frames. Using k + 1 makes the last frame land
    // on g1, where the next block starts: 0 to 1 over four frames gives 0.25, 0.5, 0.75, 1.
    const auto gainStep = (g1 - g0) / (float) n;
    for (int k = 0; k < m; ++k)
    {
        const auto g = zoneAmp * (g0 + gainStep * (float) (k + 1)) * scratch.levels[k];
        left[k] += scratch.readLeft[k] * g;
        right[k] += scratch.readRight[k] * g;
    }

    return ! slot.done;
}

void OrchestraCore::renderVoice (Voice& v, float* left, float* right, int n, VoiceScratch& scratch,
                                 float* activity) noexcept
{
    const auto D = factors.dynamicsGain;
    fillEnvelope (v, factors.release, n, scratch.levels);

    // Saved before setLayerGains overwrites them, as renderSlot ramps from the old gain to the
    // new; without the copy, moving dynamics would step at block edges.
    float oldGains[maxSlots];
    for (int i = 0; i < v.slotCount; ++i)
        oldGains[i] = v.slots[(size_t) i].layerGain;
    if (v.layered)
        v.setLayerGains (smoothedDynamics);

    // Dividing by 32768 brings the interpolated 16-bit units to about -1..1.
    const auto amp = (v.layered ? D : v.velocityGain) * v.blendGain / 32768.0f;
    bool anyPlaying = false;
    float gainSum = 0.0f;

    for (int i = 0; i < v.slotCount; ++i)
    {
        auto& slot = v.slots[(size_t) i];
        gainSum += slot.layerGain;

        if (slot.done || slot.zone == nullptr)
            continue;

        const bool playing = renderSlot (slot, oldGains[i], amp, left, right, n, scratch);
        anyPlaying = anyPlaying || playing;
    }

    v.age += n;

    // Checked after mixing, so the final block is heard. A release ends at -80 dB, which from full
    // level takes about 1.33 times releaseSeconds.
    if (! anyPlaying || (v.state == releasing && v.level < 0.0001f) || (v.state == fastFade && v.level <= 0.0f))
    {
        v.state = freeVoice;
        v.note = -1;
        return;
    }

    // Keeps the loudest value per instrument on top of what the array already holds; clearing it
    // is up to the caller. The sum is limited because two cross-fading layers can add up to 1.41.
    if (v.instrument >= 0 && v.instrument < OrchestraReadings::numInstruments)
        activity[v.instrument] = std::max (activity[v.instrument], std::min (gainSum, 1.0f) * v.level
                                               * (v.layered ? D : v.velocityGain) * v.blendGain);
}

void OrchestraCore::renderVoices (float* left, float* right, int n, const OrchestraSettings& s, float* activity) noexcept
{
    // Renders at most maxChunk frames, so longer blocks must come in pieces. Leaving on 0 also
    // avoids the division by n in renderSlot.
    n = juce::jlimit (0, maxChunk, n);
    if (n == 0)
        return;

    updateFactors (s);

    // The voices that sound, found first in a loop of their own: most of the
    // 96 are free, and the render loop then visits only the others.
    int busy[numVoices];
    int numBusy = 0;
    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t) i].state != freeVoice)
            busy[numBusy++] = i;

    VoiceScratch scratch;
    for (int b = 0; b < numBusy; ++b)
        renderVoice (voices[(size_t) busy[b]], left, right, n, scratch, activity);
}

void OrchestraCore::collectLit (std::uint64_t (&words)[2]) const noexcept
{
    words[0] = words[1] = 0;
    const auto recent = (juce::int64) (0.15 * sampleRate);

    // Lights keys still down, and for 0.15 s from its start a note whose key is already up, so
    // short taps stay visible. Note 70 sets bit 6 of word 1.
    for (const auto& v : voices)
        if (v.state == playing && v.note >= 0 && v.note < 128 && (v.keyDown || v.age < recent))
            words[v.note >> 6] |= std::uint64_t (1) << (v.note & 63);
}

} // namespace builtin::orchestra
