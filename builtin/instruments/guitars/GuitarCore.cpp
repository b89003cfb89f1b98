#include "builtin/instruments/guitars/GuitarCore.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace builtin::guitars
{

namespace
{
constexpr std::array<int, 6> standardTuning { 40, 45, 50, 55, 59, 64 };

enum Counter { deadCounter = 128, chuckCounter = 129, bodyCounter = 130, releaseCounter = 131, hammerCounter = 132, palmCounter = 133 };

/** A stable sort that never allocates (std::stable_sort may take a buffer): the
    lists sorted here hold a chord's or a strum's notes. */
template <typename It, typename Less>
void insertionSort (It first, It last, Less less) noexcept
{
    for (auto i = first; i != last; ++i)
        for (auto j = i; j != first && less (*j, *(j - 1)); --j)
            std::iter_swap (j, j - 1);
}

float dbGain (float db) noexcept        { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }

bool hasFrames (const GuitarsLibrary::Zone& z) noexcept  { return z.samples.length > 0; }
} // namespace

GuitarCore::GuitarCore (GuitarReadings& r) : readings (r) {}

void GuitarCore::prepare (double rate, int blockSize)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    effects.prepare (sampleRate, blockSize);
    resetEffects = true;
    mix.setSize (2, std::max (blockSize, 512), false, true, false);
    strumNotes.reserve (32);
    pendingNotes.reserve (64);
}

void GuitarCore::reset() noexcept
{
    effects.reset();
    strumNotes.clear();
    pendingNotes.clear();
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
    for (auto& s : slots)
        if (s.state != idle && s.guitar == g)
            s = NoteSlot();

    if (retiringGuitar == g)
        retiringGuitar = nullptr;
}

void GuitarCore::switchGuitar (const PlayableGuitar* g) noexcept
{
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
    if (retiringGuitar == nullptr || anySlotPlays (retiringGuitar))
        return false;

    retiringGuitar = nullptr;
    return true;
}

void GuitarCore::beginBlock (const ParameterValues& values) noexcept
{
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
    lastArticulationValue = parameterValue;
}

void GuitarCore::beginMix (int numSamples)
{
    if (mix.getNumSamples() < numSamples)
        mix.setSize (2, numSamples, false, true, false);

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

    int c = 0;
    for (auto i : list)
        if (inRange (zones[(size_t) i]))
            c = std::max (c, zones[(size_t) i].rr);

    auto& r = roundRobin[(size_t) note];
    int wanted = 1, step = 1;

    if (c > 0)
    {
        wanted = r % c + 1;
        step = (c < 3 || random.nextInt (4) != 0) ? 1 : 2;
    }

    r = (r + step) % std::max (c, 1);

    const GuitarsLibrary::Zone* answer = nullptr;

    for (auto i : list)
    {
        const auto& z = zones[(size_t) i];

        if (inRange (z) && (answer == nullptr || z.rr == wanted))
            answer = &z;
    }

    if (answer != nullptr)
        return answer;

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

    auto& c = roundRobin[(size_t) counter];
    const auto& z = guitar->guitar->zones[(size_t) list[(size_t) (c % (int) list.size())]];
    c = (c + 1) % 1000000;
    return hasFrames (z) ? &z : nullptr;
}

//==============================================================================
// Notes

GuitarCore::NoteSlot* GuitarCore::startNote (int key, int pitch, int velocity, int string, int kind) noexcept
{
    if (guitar == nullptr || velocity <= 0)
        return nullptr;

    const auto& index = guitar->index;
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

            const auto* table = index.tableFor (zone->root);
            const auto h = table != nullptr ? table->levelAt ((float) velocity) : zone->level;
            g = dbGain (h - zone->level);
        }
    }
    else if (kind == deadNote)
    {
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

        g = ((float) velocity * 0.55f / 127.0f + 0.45f) * p()[releaseNoiseRow] / 100.0f;
        if (standIn)
            g *= 0.12f;
    }

    if (zone == nullptr || g <= 0.0001f)
        return nullptr;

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

    if (slot == nullptr) slot = oldest ([] (const NoteSlot& s) { return s.state == releasing; });
    if (slot == nullptr) slot = oldest ([] (const NoteSlot& s) { return s.string < 0; });
    if (slot == nullptr) slot = oldest ([] (const NoteSlot&) { return true; });

    auto& s = *slot;
    s = NoteSlot();
    s.state = playing;
    s.guitar = guitar;
    s.zone = zone;
    s.key = key;
    s.pitch = pitch;
    s.string = kind == releaseNoise ? -1 : string;
    s.velocity = velocity;
    s.kind = kind;
    s.heldDown = key >= 0 && kind != chuck && kind != bodyKnock && kind != releaseNoise;
    s.increment = zone->rate / sampleRate;

    if (kind == plain || kind == hammerOn || kind == releaseNoise || deadFromSustain)
        s.pitchOffset = (float) (pitch - zone->root) + zone->tune * 0.01f;

    s.gain = std::min (g, 6.0f) * dbGain (guitar->guitar->gain);
    s.serial = ++serial;

    const auto x = s.string >= 0 ? ((float) s.string - 2.5f) / 2.5f * p()[widthRow] / 100.0f * 0.6f : 0.0f;
    const auto a = (x + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
    s.panLeft = std::cos (a);
    s.panRight = std::sin (a);
    s.specialSample = special;

    if (deadFromSustain)
    {
        applyMute (s, 0.72f);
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
        applyMute (s, palm ? p()[muteDepthRow] / 100.0f * (special ? 0.35f : 1.0f) : modWheel);
    }
    else if (kind == hammerOn)
    {
        applyMute (s, modWheel);
    }

    if (kind == hammerOn && ! special)
    {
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

    if (a < 0.02f)
    {
        s.muteAmount = 0.0f;
        return;
    }

    const auto cutoff = std::exp (std::log (7000.0) + (std::log (250.0) - std::log (7000.0)) * a);
    s.lowpassCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate));
    s.decay = (float) std::exp (std::log (0.001) / ((3.0 * (1.0 - a) * (1.0 - a) + 0.12) * sampleRate));
    s.gain *= 1.0f - 0.3f * a;
}

void GuitarCore::fadeSlot (NoteSlot& s, float seconds) noexcept
{
    if (s.state == idle)
        return;

    s.state = releasing;
    s.releaseStep = std::max (0.000001f, std::max (0.01f, s.envelope) / (float) std::max (1.0, seconds * sampleRate));
}

void GuitarCore::dampString (int string, float seconds) noexcept
{
    for (auto& s : slots)
        if (s.state == playing && s.string == string)
            fadeSlot (s, seconds);
}

void GuitarCore::releaseSlot (NoteSlot& s) noexcept
{
    s.pedalHeld = false;

    if (s.kind == chuck || s.kind == bodyKnock || s.kind == releaseNoise)
        return;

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
    const auto dampAfter = (juce::int64) (0.012 * sampleRate);

    for (auto& s : slots)
    {
        if (s.state == idle)
            continue;

        if (s.releaseTimer >= 0)
        {
            s.releaseTimer -= n;

            if (s.releaseTimer < 0)
                releaseSlot (s);
        }

        if (s.glideRemaining > 0)
        {
            const auto m = std::min (n, s.glideRemaining);
            s.glideRemaining -= m;
            s.pitchOffset += (float) m * s.glideStep;

            if (s.glideRemaining == 0)
                s.pitchOffset = s.glideTarget;
        }

        const auto fixedPitch = s.kind == deadNote || s.kind == chuck || s.kind == bodyKnock;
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

        if (ended || s.envelope < 0.0001f)
        {
            s.state = idle;
            s.peak = 0.0f;
        }
    }
}

//==============================================================================
// Playing

void GuitarCore::publishHand() noexcept
{
    readings.handPosition.exchange ((int) std::lround (handPosition));
}

void GuitarCore::clearDeferred() noexcept
{
    if (deferredNote < 0)
        return;

    const auto d = deferredNote;
    deferredNote = -1;

    if (! held[(size_t) d])
        keyUp (d);
}

void GuitarCore::queuePending (const PendingNote& n) noexcept
{
    pendingNotes.push_back (n);
}

void GuitarCore::assignStrings (const int* notes, int count, bool avoidBusy, int* out) noexcept
{
    const auto numStrings = stringCount();
    const auto frets = fretCount();
    std::array<int, 6> open {};
    std::array<bool, 6> busy {};

    for (int s = 0; s < numStrings; ++s)
        open[(size_t) s] = openNote (s);

    if (avoidBusy)
    {
        for (int s = 0; s < numStrings; ++s)
        {
            const NoteSlot* newest = nullptr;
            for (const auto& slot : slots)
                if (slot.state == playing && slot.string == s && (newest == nullptr || slot.serial > newest->serial))
                    newest = &slot;
            busy[(size_t) s] = newest != nullptr && (newest->heldDown || newest->pedalHeld);
        }
    }

    bool ascending = true;
    for (int s = 1; s < numStrings; ++s)
        if (open[(size_t) s] < open[(size_t) s - 1])
            ascending = false;

    bool found = false;

    if (count >= 1 && count <= numStrings)
    {
        double best = 1e9;
        std::array<int, 6> current {}, bestStrings {};
        std::array<bool, 6> used {};

        auto cost = [&]
        {
            double c = 0.0;
            int lo = 1 << 20, hi = -1, fretted = 0;
            double sum = 0.0;

            for (int i = 0; i < count; ++i)
            {
                const auto s = current[(size_t) i];
                if (busy[(size_t) s]) c += 8.0;
                const auto fret = notes[i] - open[(size_t) s];
                if (fret > 0) { lo = std::min (lo, fret); hi = std::max (hi, fret); sum += fret; ++fretted; }
            }

            if (fretted > 0)
            {
                const auto span = (double) (hi - lo);
                c += std::max (span - 3.0, 0.0) * 12.0 + span * 1.5;
                c += std::abs (sum / fretted - (double) handPosition) * (count == 1 ? 1.0 : 0.4);
            }
            else
            {
                c += 0.5;
            }

            return c;
        };

        auto searchImpl = [&] (auto&& self, int i) -> void
        {
            if (i == count)
            {
                const auto c = cost();
                if (c < best) { best = c; bestStrings = current; found = true; }
                return;
            }

            const auto first = (ascending && i > 0) ? current[(size_t) i - 1] + 1 : 0;

            for (int s = first; s < numStrings; ++s)
            {
                if (used[(size_t) s])
                    continue;

                const auto fret = notes[i] - open[(size_t) s];
                if (fret < 0 || fret > frets)
                    continue;

                used[(size_t) s] = true;
                current[(size_t) i] = s;
                self (self, i + 1);
                used[(size_t) s] = false;
            }
        };
        searchImpl (searchImpl, 0);

        if (found)
            for (int i = 0; i < count; ++i)
                out[i] = bestStrings[(size_t) i];
    }

    if (! found)
    {
        std::array<bool, 6> used {};

        for (int i = 0; i < count; ++i)
        {
            int bestString = -1;
            double bestCost = 0.0;

            for (int s = 0; s < numStrings; ++s)
            {
                if (used[(size_t) s])
                    continue;

                const auto d = notes[i] - open[(size_t) s];
                const auto c = d < 0 ? -3.0 * d : (d > frets ? (double) (d - frets) : std::abs ((double) d - handPosition) * 0.1);

                if (bestString < 0 || c < bestCost)
                {
                    bestString = s;
                    bestCost = c;
                }
            }

            if (bestString >= 0)
                used[(size_t) bestString] = true;
            else
                bestString = std::min (numStrings - 1, i);

            out[i] = bestString;
        }
    }

    double sum = 0.0;
    int fretted = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto fret = notes[i] - open[(size_t) out[i]];
        if (fret > 0) { sum += fret; ++fretted; }
    }

    if (fretted > 0)
        handPosition = juce::jlimit (1.0f, (float) (frets - 3), (float) (sum / fretted - (fretted > 1 ? 1.0 : 0.0)));

    publishHand();
}

void GuitarCore::playChord (const int* notes, const int* velocities, int count) noexcept
{
    std::array<std::pair<int, int>, 128> collected;
    int numCollected = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto n = notes[i];
        const auto solo = n == 24 || n == 25 || n == 26 || n == 36 || n == 37 || velocities[i] < 1
                          || ! guitarLoaded() || p().choice (modeRow) != notesMode;

        if (solo)
            noteOn (n, velocities[i]);
        else if (numCollected < (int) collected.size())
            collected[(size_t) numCollected++] = { n, velocities[i] };
    }

    if (numCollected == 1)
    {
        noteOn (collected[0].first, collected[0].second);
        return;
    }

    if (numCollected < 2)
        return;

    insertionSort (collected.begin(), collected.begin() + numCollected, std::less<std::pair<int, int>>());
    int unique = 0;

    for (int i = 0; i < numCollected; ++i)
        if (unique == 0 || collected[(size_t) unique - 1].first != collected[(size_t) i].first)
            collected[(size_t) unique++] = collected[(size_t) i];

    const auto strings = stringCount();
    const auto first = std::max (0, unique - strings);
    const auto chordSize = unique - first;

    clearDeferred();

    std::array<int, 6> chordNotes {}, chordStrings {};
    for (int i = 0; i < chordSize; ++i)
        chordNotes[(size_t) i] = collected[(size_t) (first + i)].first;

    assignStrings (chordNotes.data(), chordSize, true, chordStrings.data());

    for (int i = 0; i < chordSize; ++i)
    {
        const auto n = chordNotes[(size_t) i];
        held[(size_t) n] = true;
        startNote (n, n, collected[(size_t) (first + i)].second, chordStrings[(size_t) i], frettedKind());
    }

    lastNote = chordNotes[(size_t) chordSize - 1];
}

void GuitarCore::noteOn (int note, int velocity) noexcept
{
    if (velocity <= 0)
    {
        noteOff (note);
        return;
    }

    if (note < 0 || note > 127)
        return;

    if (note >= 24 && note <= 26)
    {
        readings.articulation.exchange (note - 24);
        return;
    }

    if (! guitarLoaded())
        return;

    held[(size_t) note] = true;

    if (note == 36)
    {
        for (int s = 0; s < stringCount(); ++s)
            dampString (s, 0.03f);

        startNote (36, 36, velocity, -1, chuck);
        return;
    }

    if (note == 37)
    {
        startNote (37, 37, velocity, -1, bodyKnock);
        return;
    }

    const auto mode = p().choice (modeRow);

    if (mode == strumMode)
    {
        if (strumNotes.empty())
            strumCountdown = (int) (0.015 * sampleRate);

        strumNotes.push_back ({ note, velocity, false });
        lastNote = note;
        return;
    }

    if (mode == powerChordMode)
    {
        const int chord[3] { note, note + 7, note + 12 };
        int strings[3] {};
        assignStrings (chord, 3, false, strings);
        const auto e = (int) (std::max (1.5f, p()[strumSpeedRow] * 0.35f) * 0.001f * (float) sampleRate);

        for (int i = 0; i < 3; ++i)
            queuePending ({ note, chord[i], (int) ((1.0f - 0.04f * (float) i) * (float) velocity), strings[i], i * e,
                            frettedKind(), false });

        lastNote = note;
        return;
    }

    if (tryLegato (note, velocity))
        return;

    clearDeferred();
    int string = 0;
    assignStrings (&note, 1, true, &string);
    startNote (note, note, velocity, string, frettedKind());
    lastNote = note;
}

bool GuitarCore::tryLegato (int note, int velocity) noexcept
{
    const auto legato = p().choice (legatoRow);

    if (legato == legatoOff || lastNote < 0 || ! (held[(size_t) lastNote] || deferredNote == lastNote)
        || note == lastNote || articulationNow() != sustainArticulation)
        return false;

    NoteSlot* old = nullptr;

    for (auto& s : slots)
        if (s.state == playing && s.key == lastNote && s.heldDown && s.string >= 0
            && (s.kind == plain || s.kind == hammerOn || s.kind == slide)
            && (old == nullptr || s.serial > old->serial))
            old = &s;

    if (old == nullptr)
        return false;

    const auto interval = note - lastNote;

    if (std::abs (interval) > 12)
        return false;

    const auto frets = fretCount();
    const auto fret = note - openNote (old->string);

    if (fret < 0 || fret > frets)
        return false;

    const auto hammer = legato == legatoHammer || (legato == legatoAuto && std::abs (interval) <= 2);

    if (deferredNote == lastNote)
        deferredNote = -1;

    if (hammer)
    {
        old->heldDown = false;
        const auto string = old->string;

        if (auto* s = startNote (note, note, std::min (old->velocity, velocity), string, hammerOn))
            s->heldDown = true;
    }
    else
    {
        old->glideTarget = old->pitchOffset + (float) interval;
        old->glideRemaining = std::max (1, (int) (sampleRate * p()[slideTimeRow] * 0.001));
        old->glideStep = (float) interval / (float) old->glideRemaining;
        old->key = note;
        old->pitch = note;
        old->kind = slide;
        old->heldDown = true;
        readings.log (clock, old->string, note, slide);
    }

    handPosition = juce::jlimit (1.0f, (float) (frets - 3), (float) fret);
    publishHand();
    lastNote = note;
    return true;
}

void GuitarCore::noteOff (int note) noexcept
{
    if (note < 0 || note > 127)
        return;

    held[(size_t) note] = false;

    if (note == lastNote && guitarLoaded() && p().choice (legatoRow) != legatoOff && p().choice (modeRow) == notesMode
        && articulationNow() == sustainArticulation)
    {
        if (deferredNote >= 0 && deferredNote != note)
            clearDeferred();

        deferredNote = note;
        deferredCountdown = std::max (1, (int) (0.06 * sampleRate));
        return;
    }

    keyUp (note);
}

void GuitarCore::keyUp (int note) noexcept
{
    for (auto& s : strumNotes)
        if (s.note == note)
            s.released = true;

    for (auto& n : pendingNotes)
        if (n.key == note)
            n.released = true;

    for (auto& s : slots)
    {
        if (s.state == playing && s.key == note && s.heldDown)
        {
            s.heldDown = false;

            if (sustainPedal)
                s.pedalHeld = true;
            else
                releaseSlot (s);
        }
    }
}

void GuitarCore::flushStrum() noexcept
{
    if (strumNotes.empty())
        return;

    std::array<StrumNote, 128> notes;
    int count = 0;

    for (const auto& n : strumNotes)
        if (count < (int) notes.size())
            notes[(size_t) count++] = n;

    strumNotes.clear();
    insertionSort (notes.begin(), notes.begin() + count, [] (const StrumNote& a, const StrumNote& b) { return a.note < b.note; });

    int unique = 0;
    for (int i = 0; i < count; ++i)
        if (unique == 0 || notes[(size_t) unique - 1].note != notes[(size_t) i].note)
            notes[(size_t) unique++] = notes[(size_t) i];

    const auto size = std::min (unique, stringCount());
    std::array<int, 6> pitches {}, strings {};

    for (int i = 0; i < size; ++i)
        pitches[(size_t) i] = notes[(size_t) i].note;

    assignStrings (pitches.data(), size, false, strings.data());

    const auto dir = p().choice (strumDirRow);
    bool up = false;

    if (dir == strumUpwards)
        up = true;
    else if (dir == strumDown)
        up = false;
    else
    {
        if (clock - lastStrumTime > (juce::int64) sampleRate)
            strumUp = false;

        up = strumUp;
        strumUp = ! strumUp;
    }

    lastStrumTime = clock;
    const auto perString = (int) (p()[strumSpeedRow] * 0.001 * sampleRate);

    std::array<int, 6> order { 0, 1, 2, 3, 4, 5 };
    insertionSort (order.begin(), order.begin() + size, [&] (int a, int b)
    {
        return up ? strings[(size_t) a] > strings[(size_t) b] : strings[(size_t) a] < strings[(size_t) b];
    });

    for (int i = 0; i < size; ++i)
    {
        const auto& n = notes[(size_t) order[(size_t) i]];
        const auto v = juce::jlimit (1, 127, (int) std::lround ((1.0 - 0.035 * i) * n.velocity * (up ? 0.82 : 1.0)));
        auto delay = i * perString;

        if (i >= 1)
            delay += random.nextInt (std::max (1, perString / 5 + 1));

        queuePending ({ n.note, n.note, v, strings[(size_t) order[(size_t) i]], delay, frettedKind(), n.released });
    }
}

void GuitarCore::allNotesOff() noexcept
{
    deferredNote = -1;
    strumNotes.clear();
    pendingNotes.clear();
    held.fill (false);
    sustainPedal = false;

    for (auto& s : slots)
        if (s.state != idle)
            fadeSlot (s, 0.03f);
}

void GuitarCore::handleController (int controller, int value) noexcept
{
    const auto v = (float) value / 127.0f;

    switch (controller)
    {
        case 1:  modWheel = v; break;
        case 7:  volumeCC = v; break;
        case 11: levelCC = v; break;
        case 64:
            if (v >= 0.5f)
                sustainPedal = true;
            else
            {
                sustainPedal = false;
                for (auto& s : slots)
                    if (s.state == playing && s.pedalHeld && ! s.heldDown)
                        releaseSlot (s);
            }
            break;
        case 121: levelCC = 1.0f; volumeCC = 1.0f; pitchBend = 0.0f; modWheel = 0.0f; break;
        default: break;
    }
}

void GuitarCore::handle (const juce::MidiMessage& m, int* chordNotes, int* chordVelocities, int& chordCount) noexcept
{
    if (m.isNoteOn() && m.getVelocity() > 0)
    {
        if (chordCount < 128)
        {
            chordNotes[chordCount] = m.getNoteNumber();
            chordVelocities[chordCount] = m.getVelocity();
            ++chordCount;
        }
        return;
    }

    if (chordCount > 0)
    {
        playChord (chordNotes, chordVelocities, chordCount);
        chordCount = 0;
    }

    if (m.isNoteOff() || m.isNoteOn())
        noteOff (m.getNoteNumber());
    else if (m.isPitchWheel())
        pitchBend = (float) (m.getPitchWheelValue() - 8192) / 8192.0f * 2.0f;
    else if (m.isAllNotesOff() || m.isAllSoundOff())
        allNotesOff();
    else if (m.isController())
        handleController (m.getControllerNumber(), m.getControllerValue());
}

void GuitarCore::processEvents (const GuitarEvent* events, int numEvents, int numSamples, const ParameterValues& values) noexcept
{
    params = &values;
    int chordNotes[128], chordVelocities[128];
    int next = 0, pos = 0;

    while (pos < numSamples)
    {
        int chordCount = 0;

        while (next < numEvents && events[next].sample <= pos)
            handle (events[next++].message, chordNotes, chordVelocities, chordCount);

        if (chordCount > 0)
            playChord (chordNotes, chordVelocities, chordCount);

        auto end = std::min (pos + maxStretch, numSamples);

        if (next < numEvents)
            end = std::min (end, std::max (pos + 1, events[next].sample));

        const auto n = end - pos;

        if (deferredNote >= 0)
        {
            deferredCountdown -= n;

            if (deferredCountdown <= 0)
            {
                const auto d = deferredNote;
                deferredNote = -1;

                if (! held[(size_t) d])
                    keyUp (d);
            }
        }

        if (! strumNotes.empty())
        {
            strumCountdown -= n;

            if (strumCountdown <= 0)
                flushStrum();
        }

        for (size_t i = 0; i < pendingNotes.size();)
        {
            auto& q = pendingNotes[i];

            if (q.delay > 0)
            {
                q.delay -= n;
                ++i;
                continue;
            }

            const auto entry = q;
            pendingNotes.erase (pendingNotes.begin() + (std::ptrdiff_t) i);

            if (auto* s = startNote (entry.key, entry.pitch, entry.velocity, entry.string, entry.kind))
            {
                if (entry.released || ! held[(size_t) juce::jlimit (0, 127, entry.key)])
                {
                    s->heldDown = false;

                    if (sustainPedal)
                        s->pedalHeld = true;
                    else
                        s->releaseTimer = (int) (0.08 * sampleRate);
                }
            }
        }

        renderSlots (mix.getWritePointer (0, pos), mix.getWritePointer (1, pos), n);
        clock += n;
        pos = end;
    }

    // Events at or after the end of the block (none normally) still count.
    int chordCount = 0;
    while (next < numEvents)
        handle (events[next++].message, chordNotes, chordVelocities, chordCount);
    if (chordCount > 0)
        playChord (chordNotes, chordVelocities, chordCount);

    params = nullptr;
}

void GuitarCore::publish (float gain) noexcept
{
    std::array<float, 6> level {};
    std::array<int, 6> fret { -1, -1, -1, -1, -1, -1 };
    LitNotes::Builder lit;
    const auto young = (juce::int64) (0.12 * sampleRate);

    for (const auto& s : slots)
    {
        if (s.state == idle)
            continue;

        if (s.string >= 0 && s.string < 6)
        {
            const auto l = gain * s.peak;

            if (l >= level[(size_t) s.string])
            {
                level[(size_t) s.string] = l;
                fret[(size_t) s.string] = s.kind == deadNote ? 0
                    : std::max (0, (int) std::lround ((float) s.zone->root + s.pitchOffset) - openNote (s.string));
            }
        }

        if (s.state == playing && (s.heldDown || s.pedalHeld || s.age < young))
            lit.add (s.key);
    }

    for (size_t s = 0; s < 6; ++s)
    {
        const auto updated = std::max (readings.stringLevel[s].load() * 0.9f, level[s]);
        readings.stringLevel[s].exchange (updated);

        if (level[s] > 0.0001f)
            readings.stringFret[s].exchange (fret[s]);
        else if (updated <= 0.002f)
            readings.stringFret[s].exchange (-1);
    }

    readings.litNotes.publish (lit);
}

} // namespace builtin::guitars
