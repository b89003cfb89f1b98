/*
 * Turns requests for notes into sounding slots and adds those slots to the mix. startNote picks a
 * recording through the zone pickers, fades whatever rings on the same string, claims a slot and
 * fixes its speed, gain, pan and muting, so prepare has to set the sample rate first. renderSlots
 * then advances the slots, and an expiring release timer leads through releaseSlot back into
 * startNote for the noise of the fingers. Slots hold bare pointers to their guitar, so a replaced
 * guitar stays in use until retiredGuitarDone returns true or stopSlotsOf has cleared its slots.
 */
#include "builtin/instruments/guitars/GuitarCore.h"

#include <algorithm>
#include <cmath>

namespace builtin::guitars
{

namespace
{
// MIDI notes of the open strings E A D G B E, string 0 being the lowest, used while no guitar is
// set.
constexpr std::array<int, 6> standardTuning { 40, 45, 50, 55, 59, 64 };

// Indices into roundRobin above the 128 that pickSustainZone uses for its notes. The array has 134
// entries, so a further counter needs a larger array.
enum Counter { deadCounter = 128, chuckCounter = 129, bodyCounter = 130, releaseCounter = 131, hammerCounter = 132, palmCounter = 133 };

float dbGain (float db) noexcept        { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }

// The pickers treat a zone without frames as absent.
bool hasFrames (const GuitarsLibrary::Zone& z) noexcept  { return z.samples.length > 0; }
} // namespace

GuitarCore::GuitarCore (GuitarReadings& r) : readings (r) {}

void GuitarCore::prepare (double rate, int blockSize)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    effects.prepare (sampleRate, blockSize);
    resetEffects = true;
    // The mix gets at least 512 samples, and the two queues below their capacity, here, where
    // allocating is allowed.
    mix.setSize (2, std::max (blockSize, 512), false, true, false);
    strumNotes.reserve (32);
    pendingNotes.reserve (64);
}

void GuitarCore::reset() noexcept
{
    effects.reset();
    strumNotes.clear();
    pendingNotes.clear();
    // With the counters rewound and the seed restored, the same notes choose the same takes after
    // every reset.
    roundRobin.fill (0);
    random.setSeed (1);

    for (auto& s : slots)
        s = NoteSlot();
}

//==============================================================================
int GuitarCore::openNote (int s) const noexcept
{
    const auto& t = guitar != nullptr ? guitar->guitar->tuning : standardTuning;
    return t[(size_t) juce::jlimit (0, 5, s)];
}

int GuitarCore::countActive() const noexcept
{
    return (int) std::count_if (slots.begin(), slots.end(), [] (const NoteSlot& s) { return s.state != idle; });
}

bool GuitarCore::anySlotPlays (const PlayableGuitar* g) const noexcept
{
    return std::any_of (slots.begin(), slots.end(), [g] (const NoteSlot& s) { return s.state != idle && s.guitar == g; });
}

void GuitarCore::stopSlotsOf (const PlayableGuitar* g) noexcept
{
    // These slots are cut without a fade because their guitar and zone pointers are about to
    // become invalid.
    for (auto& s : slots)
        if (s.state != idle && s.guitar == g)
            s = NoteSlot();

    if (retiringGuitar == g)
        retiringGuitar = nullptr;
}

void GuitarCore::switchGuitar (const PlayableGuitar* g) noexcept
{
    // This has to run before guitar is reassigned, since the test compares each slot with the
    // outgoing guitar.
    for (auto& s : slots)
        if (s.state != idle && s.guitar == guitar)
            fadeSlot (s, 0.05f);

    strumNotes.clear();
    pendingNotes.clear();
    retiringGuitar = guitar;
    guitar = g;
}

bool GuitarCore::retiredGuitarDone() noexcept
{
    // Returns true once per retired guitar. It is false both while notes still sound and when
    // nothing is retiring.
    if (retiringGuitar == nullptr || anySlotPlays (retiringGuitar))
        return false;

    retiringGuitar = nullptr;
    return true;
}

void GuitarCore::beginBlock (const ParameterValues& values) noexcept
{
    // Comparing with the last value seen, not with the current articulation, lets a key switch
    // hold until the parameter itself moves.
    if (values[articulationRow] != lastArticulationValue)
    {
        lastArticulationValue = values[articulationRow];
        readings.articulation.exchange (juce::jlimit (0, 2, values.choice (articulationRow)));
    }

    const auto mode = values.choice (modeRow);

    if (mode != lastMode)
    {
        if (lastMode >= 0)
        {
            // flushStrum runs outside processEvents here, so p() would otherwise read the idle
            // values. The pointer is cleared again because it refers to the caller's values.
            params = &values;
            flushStrum();
            params = nullptr;
        }

        lastMode = mode;
    }
}

void GuitarCore::setArticulation (int a, float parameterValue) noexcept
{
    readings.articulation.exchange (juce::jlimit (0, 2, a));
    // Remembering the parameter's present value keeps the next beginBlock from seeing a change and
    // undoing the switch.
    lastArticulationValue = parameterValue;
}

void GuitarCore::beginMix (int numSamples)
{
    if (mix.getNumSamples() < numSamples)
        mix.setSize (2, numSamples, false, true, false);

    // renderSlots adds to what is there, so the mix must start from silence.
    mix.clear (0, numSamples);
}

//==============================================================================
// Zones

const GuitarsLibrary::Zone* GuitarCore::pickSustainZone (int note, int velocity) noexcept
{
    if (guitar == nullptr || ! juce::isPositiveAndBelow (note, 128))
        return nullptr;

    const auto& list = guitar->index.byNote[GuitarsLibrary::sustain][(size_t) note];
    const auto& zones = guitar->guitar->zones;

    if (list.empty())
        return nullptr;

    auto inRange = [velocity] (const GuitarsLibrary::Zone& z) { return hasFrames (z) && z.vlo <= velocity && velocity <= z.vhi; };

    // c becomes the highest take number among the zones whose velocity range covers this note, or
    // 0 when none does.
    int c = 0;
    for (auto i : list)
        if (inRange (zones[(size_t) i]))
            c = std::max (c, zones[(size_t) i].rr);

    auto& r = roundRobin[(size_t) note];
    int wanted = 1, step = 1;

    if (c > 0)
    {
        wanted = r % c + 1;
        // With three or more takes, one step in four skips a take so that the cycle doesn't repeat
        // audibly. With c = 3 and r = 1, take 2 plays and r becomes 2, or 0 after a skip.
        step = (c < 3 || random.nextInt (4) != 0) ? 1 : 2;
    }

    r = (r + step) % std::max (c, 1);

    const GuitarsLibrary::Zone* answer = nullptr;

    for (auto i : list)
    {
        const auto& z = zones[(size_t) i];

        // The first zone in range is kept as a fallback in case the wanted take number doesn't
        // exist; a matching take replaces it.
        if (inRange (z) && (answer == nullptr || z.rr == wanted))
            answer = &z;
    }

    if (answer != nullptr)
        return answer;

    // No layer covers the velocity, so the nearest one plays: at velocity 50, a zone with vel 40
    // beats one with vel 90. A tie keeps the earlier zone.
    for (auto i : list)
    {
        const auto& z = zones[(size_t) i];

        if (hasFrames (z) && (answer == nullptr || std::abs (z.vel - velocity) < std::abs (answer->vel - velocity)))
            answer = &z;
    }

    return answer;
}

const GuitarsLibrary::Zone* GuitarCore::pickRoundRobin (const std::vector<int>& list, int counter) noexcept
{
    if (guitar == nullptr || list.empty())
        return nullptr;

    // Several lists can share a counter, so it is reduced by the list's size at each use: 7 in a
    // list of three gives entry 1.
    auto& c = roundRobin[(size_t) counter];
    const auto& z = guitar->guitar->zones[(size_t) list[(size_t) (c % (int) list.size())]];
    c = (c + 1) % 1000000;
    // The counter has already moved on, so an empty take fails this call but doesn't block the
    // next.
    return hasFrames (z) ? &z : nullptr;
}

//==============================================================================
// Notes

GuitarCore::NoteSlot* GuitarCore::startNote (int key, int pitch, int velocity, int string, int kind) noexcept
{
    if (guitar == nullptr || velocity <= 0)
        return nullptr;

    const auto& index = guitar->index;
    // Velocity 110 gives 1 and 55 gives about 0.33. Pitched notes replace this below when the
    // library supplies levels.
    auto g = std::pow ((float) velocity / 110.0f, 1.6f);
    const GuitarsLibrary::Zone* zone = nullptr;
    bool special = false, deadFromSustain = false, standIn = false;
    const auto palm = articulationNow() == palmMuteArticulation;
    const auto inNotes = juce::isPositiveAndBelow (pitch, 128);

    // A library without recordings of the hand's noises (the chuck, the body
    // knock, the fingers leaving a string: no General MIDI set has them) gets a
    // choked string in their place, the lowest string's dead note or else its
    // sustain take, muted and cut short below, so those keys are never silent.
    const auto mutedStandIn = [&] (int counter) -> const GuitarsLibrary::Zone*
    {
        for (const auto& muted : index.muteByString)
            if (const auto* z = pickRoundRobin (muted, counter))
            {
                standIn = true;
                return z;
            }
        // The fixed velocity selects the layer; the loudness still comes from g.
        const auto* z = pickSustainZone (openNote (0), 100);
        standIn = z != nullptr;
        return z;
    };

    if (kind == plain || kind == hammerOn)
    {
        if ((kind == plain && palm) || kind == hammerOn)
        {
            const auto art = kind == hammerOn ? GuitarsLibrary::hammer : GuitarsLibrary::palm;

            if (inNotes && ! index.byNote[(size_t) art][(size_t) pitch].empty())
            {
                zone = pickRoundRobin (index.byNote[(size_t) art][(size_t) pitch], kind == hammerOn ? hammerCounter : palmCounter);

                if (zone == nullptr)
                    return nullptr;

                // These takes borrow their dynamics from the sustain level table, relative to
                // velocity 127: a level 12 dB lower there gives a gain of about 0.25. The lookup
                // also advances this note's sustain round robin.
                if (const auto* s = pickSustainZone (pitch, velocity))
                {
                    if (const auto* table = index.tableFor (s->root))
                    {
                        const auto d = table->levelAt ((float) velocity) - table->levelAt (127.0f);
                        g = dbGain (d);
                    }
                }

                special = true;
            }
        }

        if (! special)
        {
            zone = pickSustainZone (pitch, velocity);

            if (zone == nullptr)
                return nullptr;

            // The gain makes up the difference between the level wanted at this velocity and the
            // level of the chosen zone, which evens out the steps between layers. Wanting -18 dB
            // from a zone at -12 dB gives -6 dB, about 0.5. Without a table the gain is 1.
            const auto* table = index.tableFor (zone->root);
            const auto h = table != nullptr ? table->levelAt ((float) velocity) : zone->level;
            g = dbGain (h - zone->level);
        }
    }
    else if (kind == deadNote)
    {
        // Strings 0 to 5 map to entries 1 to 6, and an unknown string (-1) uses entry 1.
        zone = pickRoundRobin (index.muteByString[(size_t) std::min (std::max (string + 1, 1), 6)], deadCounter);

        if (zone == nullptr)
        {
            zone = pickSustainZone (pitch, velocity);
            g *= 0.8f;
            deadFromSustain = true;
        }

        if (zone == nullptr)
            return nullptr;
    }
    else if (kind == chuck)
    {
        zone = pickRoundRobin (index.chucks, chuckCounter);
        if (zone == nullptr)
            zone = mutedStandIn (chuckCounter);
    }
    else if (kind == bodyKnock)
    {
        zone = pickRoundRobin (index.bodies, bodyCounter);
        if (zone == nullptr)
            zone = mutedStandIn (bodyCounter);
        g *= 1.4f;
    }
    else if (kind == releaseNoise)
    {
        if (inNotes)
            zone = pickRoundRobin (index.byNote[GuitarsLibrary::release][(size_t) pitch], releaseCounter);
        if (zone == nullptr && inNotes)
            zone = mutedStandIn (releaseCounter);

        // Velocity 127 gives 1 and 64 about 0.73, scaled by the percentage parameter. At 0 percent
        // the check below drops the noise.
        g = ((float) velocity * 0.55f / 127.0f + 0.45f) * p()[releaseNoiseRow] / 100.0f;
        if (standIn)
            g *= 0.12f;
    }

    // Leaving here, before any string is damped or slot claimed, means a note that won't sound
    // disturbs nothing.
    if (zone == nullptr || g <= 0.0001f)
        return nullptr;

    // A string carries one note at a time. The old one is faded before the new slot is filled, so
    // the new note can't be damped by its own start.
    if (string >= 0 && kind != releaseNoise)
        dampString (string, 0.008f);

    NoteSlot* slot = nullptr;

    for (auto& s : slots)
        if (s.state == idle) { slot = &s; break; }

    auto oldest = [this] (auto&& which) -> NoteSlot*
    {
        NoteSlot* best = nullptr;
        for (auto& s : slots)
            if (which (s) && (best == nullptr || s.serial < best->serial))
                best = &s;
        return best;
    };

    // With no idle slot, the least missed note is taken: the oldest that is fading, then the
    // oldest without a string, then the oldest of all. The last search always finds one.
    if (slot == nullptr) slot = oldest ([] (const NoteSlot& s) { return s.state == releasing; });
    if (slot == nullptr) slot = oldest ([] (const NoteSlot& s) { return s.string < 0; });
    if (slot == nullptr) slot = oldest ([] (const NoteSlot&) { return true; });

    auto& s = *slot;
    // Clears what the previous note left behind, as several fields are set below for some kinds
    // only.
    s = NoteSlot();
    s.state = playing;
    s.guitar = guitar;
    s.zone = zone;
    s.key = key;
    s.pitch = pitch;
    // Without a string, the noise sits in the centre and later notes on that string don't damp it.
    s.string = kind == releaseNoise ? -1 : string;
    s.velocity = velocity;
    s.kind = kind;
    s.heldDown = key >= 0 && kind != chuck && kind != bodyKnock && kind != releaseNoise;
    // Frames per output sample: a 44100 Hz zone at 48000 Hz advances by 0.91875.
    s.increment = zone->rate / sampleRate;

    if (kind == plain || kind == hammerOn || kind == releaseNoise || deadFromSustain)
        s.pitchOffset = (float) (pitch - zone->root) + zone->tune * 0.01f;

    s.gain = std::min (g, 6.0f) * dbGain (guitar->guitar->gain);
    s.serial = ++serial;

    // Constant-power pan: at full width string 0 gives x = -0.6, so left is about 0.95 and right
    // 0.31. No string gives 0.71 on both sides.
    const auto x = s.string >= 0 ? ((float) s.string - 2.5f) / 2.5f * p()[widthRow] / 100.0f * 0.6f : 0.0f;
    const auto a = (x + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
    s.panLeft = std::cos (a);
    s.panRight = std::sin (a);
    s.specialSample = special;

    if (deadFromSustain)
    {
        applyMute (s, 0.72f);
        // Falls 60 dB (a factor of 0.001) in 0.08 s. It has to follow applyMute, which may set a
        // slower decay of its own.
        s.decay = (float) std::exp (std::log (0.001) / (0.08 * sampleRate));
    }
    else if (kind == deadNote)
    {
        // A muted recording may still ring like a palm-muted note (libraries
        // built from General MIDI sets have no dead notes): the fretting hand
        // chokes it within 0.12 s whatever the take.
        s.decay = std::min (s.decay, (float) std::exp (std::log (0.001) / (0.12 * sampleRate)));
    }
    else if (standIn)
    {
        // Falls 60 dB within the stand-in's length: a thud, a knock, a squeak.
        const auto [mute, seconds] = kind == bodyKnock ? std::pair (0.95f, 0.06)
                                   : kind == chuck     ? std::pair (0.85f, 0.08)
                                                       : std::pair (0.6f, 0.04);
        applyMute (s, mute);
        s.decay = (float) std::exp (std::log (0.001) / (seconds * sampleRate));
    }
    else if (kind == plain)
    {
        // A palm-mute recording is already damped, so it gets about a third of the depth: 60
        // percent becomes 0.21. Outside palm mute the modulation wheel sets the muting.
        applyMute (s, palm ? p()[muteDepthRow] / 100.0f * (special ? 0.35f : 1.0f) : modWheel);
    }
    else if (kind == hammerOn)
    {
        applyMute (s, modWheel);
    }

    if (kind == hammerOn && ! special)
    {
        // A sustain take standing in for a hammer-on starts 35 ms in, past the pick's attack, but
        // at most halfway through a short sample. The 4 ms fade-in avoids a click from starting
        // mid-wave.
        s.fadeIn = 0.0f;
        s.gain *= 0.75f;
        s.position = std::min (zone->rate * 0.035, (double) zone->samples.length * 0.5);
        s.fadeInStep = (float) (1.0 / (sampleRate * 0.004));
    }

    readings.log (clock, s.string, pitch, kind);
    return &s;
}

void GuitarCore::applyMute (NoteSlot& s, float amount) noexcept
{
    const auto a = juce::jlimit (0.0f, 1.0f, amount);
    s.muteAmount = a;

    // Below 2 percent the note counts as unmuted, and a zero amount makes renderSlots bypass the
    // low-pass.
    if (a < 0.02f)
    {
        s.muteAmount = 0.0f;
        return;
    }

    // The cutoff moves evenly in pitch from 7000 Hz down to 250 Hz, and the time to fall 60 dB
    // shrinks from 3.12 s to 0.12 s. An amount of 0.5 gives about 1323 Hz and 0.87 s.
    const auto cutoff = std::exp (std::log (7000.0) + (std::log (250.0) - std::log (7000.0)) * a);
    s.lowpassCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate));
    s.decay = (float) std::exp (std::log (0.001) / ((3.0 * (1.0 - a) * (1.0 - a) + 0.12) * sampleRate));
    // Scales the gain in place, so it must be set beforehand, and a second call would lower it
    // again.
    s.gain *= 1.0f - 0.3f * a;
}

void GuitarCore::fadeSlot (NoteSlot& s, float seconds) noexcept
{
    if (s.state == idle)
        return;

    s.state = releasing;
    // A linear fade from the present envelope: 0.5 over 0.05 s at 48000 Hz falls by about 0.0002 a
    // sample. The lower limits keep the step above zero, so every fade ends.
    s.releaseStep = std::max (0.000001f, std::max (0.01f, s.envelope) / (float) std::max (1.0, seconds * sampleRate));
}

void GuitarCore::dampString (int string, float seconds) noexcept
{
    // Slots already releasing are left alone, as another fadeSlot would replace the fade they
    // have.
    for (auto& s : slots)
        if (s.state == playing && s.string == string)
            fadeSlot (s, seconds);
}

void GuitarCore::releaseSlot (NoteSlot& s) noexcept
{
    s.pedalHeld = false;

    // These sounds have no sustained part to let go of, so they play to their own end.
    if (s.kind == chuck || s.kind == bodyKnock || s.kind == releaseNoise)
        return;

    // When every slot is busy, the noise started below may steal this one. Serials are unique, so
    // a changed one reveals that, and the new noise isn't faded by mistake.
    const auto mySerial = s.serial;

    if (s.kind == plain || s.kind == hammerOn || s.kind == slide)
        if (s.age > (juce::int64) (0.03 * sampleRate) && s.muteAmount < 0.5f && (! s.specialSample || s.kind != plain))
            startNote (-1, (int) std::lround ((float) s.zone->root + s.pitchOffset), s.velocity, -1, releaseNoise);

    if (s.serial != mySerial)     // the noise took this very slot
        return;

    const auto seconds = (s.kind == deadNote || s.muteAmount > 0.0f) ? 0.05f
                       : (guitar != nullptr && guitar->electric ? 0.09f : 0.12f);
    fadeSlot (s, seconds);
}

void GuitarCore::renderSlots (float* left, float* right, int n) noexcept
{
    // Muted and dead notes keep their first 12 ms at full level, so the attack stays clear before
    // the decay sets in.
    const auto dampAfter = (juce::int64) (0.012 * sampleRate);

    for (auto& s : slots)
    {
        if (s.state == idle)
            continue;

        if (s.releaseTimer >= 0)
        {
            s.releaseTimer -= n;

            // The release falls at the start of the stretch in which the timer runs out: 20
            // samples left in a stretch of 32 releases now. A timer of -1 is off.
            if (s.releaseTimer < 0)
                releaseSlot (s);
        }

        if (s.glideRemaining > 0)
        {
            const auto m = std::min (n, s.glideRemaining);
            s.glideRemaining -= m;
            s.pitchOffset += (float) m * s.glideStep;

            // Landing exactly on the target removes the rounding error gathered over the steps.
            if (s.glideRemaining == 0)
                s.pitchOffset = s.glideTarget;
        }

        const auto fixedPitch = s.kind == deadNote || s.kind == chuck || s.kind == bodyKnock;
        // Twelve semitones double the speed; an offset of 2 with a bend of 1 gives about 1.19.
        const auto ratio = fixedPitch ? 1.0 : std::pow (2.0, (double) (s.pitchOffset + pitchBend) / 12.0);
        const auto step = ratio * s.increment;
        const auto scale = s.gain / 32768.0f;
        const auto& data = s.zone->samples.left();
        const auto frames = s.zone->samples.length;
        float peak = 0.0f;
        bool ended = false;

        for (int i = 0; i < n; ++i)
        {
            const auto i0 = (int) s.position;

            if (i0 >= frames)
            {
                ended = true;
                break;
            }

            if (s.state == releasing)
            {
                s.envelope -= s.releaseStep;

                if (s.envelope <= 0.0f)
                {
                    ended = true;
                    break;
                }
            }
            else if ((s.muteAmount > 0.0f || s.kind == deadNote) && s.age > dampAfter)
            {
                s.envelope *= s.decay;
            }

            // Cubic interpolation through four neighbouring frames, which returns x0 exactly when
            // f is 0. As i0 can reach the last frame, the data must extend two entries past
            // length.
            const auto f = (float) (s.position - i0);
            const auto xm = i0 > 0 ? (float) data[(size_t) (i0 - 1)] : 0.0f;
            const auto x0 = (float) data[(size_t) i0];
            const auto x1 = (float) data[(size_t) (i0 + 1)];
            const auto x2 = (float) data[(size_t) (i0 + 2)];
            const auto c1 = (x1 - xm) * 0.5f;
            const auto c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const auto c3 = (x2 - xm) * 0.5f + 1.5f * (x0 - x1);
            auto y = ((c3 * f + c2) * f + c1) * f + x0;

            if (s.muteAmount > 0.0f)
            {
                // Two one-pole filters in series give a slope of 12 dB per octave.
                s.lowpass1 += (y - s.lowpass1) * s.lowpassCoefficient;
                s.lowpass2 += (s.lowpass1 - s.lowpass2) * s.lowpassCoefficient;
                y = s.lowpass2;
            }

            if (s.fadeIn < 1.0f)
                s.fadeIn = std::min (1.0f, s.fadeIn + s.fadeInStep);

            const auto out = y * scale * s.envelope * s.fadeIn;
            left[i] += out * s.panLeft;
            right[i] += out * s.panRight;
            peak = std::max (peak, std::abs (out));
            s.position += step;
            ++s.age;
        }

        s.peak = peak;

        // A decaying envelope only approaches zero, so -80 dB counts as the end and frees the
        // slot.
        if (ended || s.envelope < 0.0001f)
        {
            s.state = idle;
            s.peak = 0.0f;
        }
    }
}

} // namespace builtin::guitars
