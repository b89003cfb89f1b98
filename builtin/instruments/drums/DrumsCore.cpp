/*
 * Turns hits on a loaded kit into sample playback on a fixed set of voices and mixes their buses
 * into the host's buffer. noteOn chooses a zone, a gain and a voice slot; renderVoices then adds
 * each sounding voice to its part bus, and mixPiece applies gain, width, routing and room. For
 * every piece beginPiece comes first, then renderVoices over consecutive spans between events,
 * then mixPiece; publish ends the block, using and clearing the peaks the voices left.
 * pieceLength, busesWritten and pieceSounds carry the state between these calls, and all of them
 * work in the one scratch buffer that prepare sizes.
 */
#include "builtin/instruments/drums/DrumsCore.h"

#include "builtin/instruments/library/ZoneReader.h"

#include <algorithm>
#include <cmath>

namespace builtin::drums
{

namespace
{
constexpr double chokeSeconds = 0.05, stealSeconds = 0.01, releaseAllSeconds = 0.02;
// A piece this far to one side (metres) is heard on that side alone.
constexpr float halfKitWidth = 1.0f;

/** The (velocity, level) points of a note's layers, sorted by velocity. */
struct LayerCurve
{
    // A fixed array, so building a curve inside noteOn allocates nothing.
    static constexpr int maxPoints = 128;
    std::array<std::pair<int, float>, maxPoints> points {};
    int count = 0;

    void add (int vel, float level) noexcept
    {
        if (count < maxPoints)
            points[(size_t) count++] = { vel, level };
    }

    void sort() noexcept
    {
        // Pairs compare by velocity first, so at() can walk the points upwards.
        std::sort (points.begin(), points.begin() + count);
    }

    /** The level in dB the layers give a velocity: below the softest layer it falls
        6 dB per halving of the velocity; between layers it runs straight in dB;
        above the hardest it stays. */
    float at (int v) const noexcept
    {
        // Needs at least one point; noteOn leaves before calling this when the count is 0.
        const auto& first = points[0];

        // With the softest layer at velocity 40 and -20 dB, velocity 20 gives -20 + 20 log10
        // (0.5), about -26 dB. The floors of 1 keep zero out of the logarithm and the division.
        if (v <= first.first)
            return first.second + 20.0f * std::log10 ((float) std::max (v, 1) / (float) std::max (first.first, 1));

        for (int i = 1; i < count; ++i)
        {
            const auto& [vel, level] = points[(size_t) i];

            if (vel >= v)
            {
                const auto& [vel0, level0] = points[(size_t) i - 1];
                // Between (40, -20 dB) and (80, -8 dB), velocity 60 gives -20 + 20 * 12 / 40 = -14
                // dB.
                return level0 + (float) (v - vel0) * (level - level0) / (float) std::max (1, vel - vel0);
            }
        }

        return points[(size_t) count - 1].second;
    }
};

// Every zone loop in noteOn applies this test, so the layer, the number of takes and the final
// choice come from the same set of zones.
bool hasFrames (const DrumsLibrary::Zone& z) noexcept    { return z.samples.length > 0 && z.samples.leftData != nullptr; }

} // namespace

DrumsCore::DrumsCore (DrumsReadings& r) : readings (r)
{
    // Sizes the scratch buffer at once, so getMaxBlock() is not 0 even before the host prepares;
    // the plug-in advances by that length in its render loop.
    prepare (48000.0, 512);
}

void DrumsCore::prepare (double rate, int maxBlockSamples)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const auto length = std::max (512, maxBlockSamples);

    // The buffer grows but does not shrink, so getMaxBlock() can be larger than the length asked
    // for last.
    if (scratch.getNumChannels() != 15 || scratch.getNumSamples() < length)
        scratch.setSize (15, length, false, true, false);

    scratch.clear();
    busesWritten = 0;
    reverb.prepare (sampleRate);
    // No room amount is near -1, so the next mixPiece with the room on hands its settings to the
    // reverb again.
    lastRoom = -1.0f;
    roomRunning = false;
}

// The kit, the controllers, the round robin positions and the last gain stay as they are; only
// voices and room start afresh.
void DrumsCore::reset() noexcept
{
    reverb.reset();
    roomRunning = false;

    for (auto& v : voices)
        v = Voice();
}

int DrumsCore::busOf (const DrumsKit& k, int piece) noexcept
{
    if (piece < 0 || piece >= (int) k.pieces.size())
        return 5;
    // Classes 1 to 6 become buses 0 to 5, and a class outside that range goes to the nearest end:
    // 0 gives bus 0, 9 gives bus 5.
    return juce::jlimit (0, 5, k.pieces[(size_t) piece].pieceClass - 1);
}

// Sets up a linear fade from the envelope's present level: from 1.0 over 0.05 s at 48000 Hz it
// takes 2400 steps of about 0.00042. The floors keep the step above zero, so a fade ends even from
// a very low level. A second call on a fading voice starts a new fade from where it stands.
void DrumsCore::release (Voice& v, double seconds) noexcept
{
    v.state = releasing;
    v.releaseStep = std::max (0.000001f, std::max (0.01f, v.envelope) / (float) std::max (1.0, sampleRate * seconds));
}

// Fading voices are included and get the new length. A null kit matches nothing, because noteOn
// starts no voice without a kit.
void DrumsCore::releaseVoicesOf (const DrumsKit* old, double seconds) noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice && v.kit == old)
            release (v, seconds);
}

// Resetting the voice also drops its kit and zone pointers, so nothing here reads the old kit
// afterwards.
void DrumsCore::stopVoicesOf (const DrumsKit* old) noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice && v.kit == old)
            v = Voice();
}

// Counts fading voices too, since they still read the kit's samples; the owner asks this before
// letting a kit go.
bool DrumsCore::anyVoiceOf (const DrumsKit* k) const noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice && v.kit == k)
            return true;
    return false;
}

// Leaves out fading voices, so a stolen or choked hit stops counting towards maxPlaying as soon as
// its fade begins.
int DrumsCore::countPlaying() const noexcept
{
    int n = 0;
    for (auto& v : voices)
        n += v.state == playing ? 1 : 0;
    return n;
}

int DrumsCore::countSounding() const noexcept
{
    int n = 0;
    for (auto& v : voices)
        n += v.state != freeVoice ? 1 : 0;
    return n;
}

void DrumsCore::releaseAll() noexcept
{
    for (auto& v : voices)
        if (v.state != freeVoice)
            release (v, releaseAllSeconds);
}

//==============================================================================
void DrumsCore::noteOn (int note, int velocity, const DrumsSettings& s) noexcept
{
    // The note indexes noteMap and roundRobin, so its range is checked before either is touched.
    if (kit == nullptr || velocity <= 0 || note < 0 || note > 127)
        return;

    const auto keyIndex = kit->noteMap[(size_t) note];
    if (keyIndex < 0 || keyIndex >= (int) kit->keys.size())
        return;

    const auto& key = kit->keys[(size_t) keyIndex];

    // A closing sound cuts the open ones of other notes; the same note rings on.
    if (key.choke.isNotEmpty())
        for (auto& v : voices)
            if (v.state == playing && v.open && v.kit == kit && v.note != note)
                release (v, chokeSeconds);

    // The first pass over the zones gathers the note's loudness curve and finds the layer whose
    // velocity range holds this hit.
    LayerCurve curve;
    int layer = -1;

    for (const auto& z : kit->zones)
    {
        if (z.key != note || ! hasFrames (z))
            continue;
        // Only the first take of a layer adds a point, so a layer with several takes counts once.
        if (z.rr == 1)
            curve.add (z.vel, z.level);
        if (z.vlo <= velocity && velocity <= z.vhi)
            layer = z.layer;
    }

    if (curve.count == 0)
        return;

    curve.sort();

    // No range holds this velocity: below the softest point it takes layer 0, otherwise the last
    // one. This relies on layers being numbered from 0 upwards, softest first.
    if (layer < 0)
        layer = velocity < curve.points[0].first ? 0 : curve.count - 1;

    // The highest take number found in the layer is used as its number of takes.
    int takes = 1;
    for (const auto& z : kit->zones)
        if (z.key == note && z.layer == layer && hasFrames (z))
            takes = std::max (takes, z.rr);

    auto& position = roundRobin[(size_t) note];
    // The position is kept per note and shared by its layers, so it may exceed this layer's takes:
    // position 3 with two takes gives take 2.
    const auto target = (position % takes) + 1;
    // With three or more takes, one hit in four on average skips a take, which breaks up the cycle
    // yet cannot repeat the take just played in that layer. With two takes a step of 2 would
    // repeat it, hence the condition.
    position = (position + (takes >= 3 && random.nextInt (4) == 0 ? 2 : 1)) % takes;

    const DrumsLibrary::Zone* zone = nullptr;
    const DrumsLibrary::Zone* firstOfLayer = nullptr;

    for (const auto& z : kit->zones)
    {
        if (z.key != note || z.layer != layer || ! hasFrames (z))
            continue;
        if (firstOfLayer == nullptr)
            firstOfLayer = &z;
        if (z.rr == target)
            zone = &z;
    }

    // A gap in the take numbers falls back on the layer's first zone; a layer without any zone
    // starts no hit.
    if (zone == nullptr)
        zone = firstOfLayer;
    if (zone == nullptr)
        return;

    const auto full = curve.at (127), atVelocity = curve.at (velocity);
    // The zone's own level is subtracted because its samples already carry it. With full at -6 dB
    // and both the velocity's level and the zone at -18 dB, Dynamics 100 % gives 0 dB, 50 % gives
    // +6 dB and 0 % gives +12 dB.
    const auto dB = full + s.dynamics / 100.0f * (atVelocity - full) - zone->level;
    // Up to 40 dB: a soft layer may lie that far below the hardest (a SoundFont's
    // velocity response), and Dynamics 0 % lifts it to the hardest one's level.
    const auto gain = std::min (100.0f, dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f);

    // The oldest hit gives way by fading, not by being cut, and keeps its slot meanwhile; the
    // slots beyond maxPlaying leave room for such tails.
    if (countPlaying() >= maxPlaying)
    {
        Voice* oldest = nullptr;
        for (auto& v : voices)
            if (v.state == playing && (oldest == nullptr || v.order < oldest->order))
                oldest = &v;
        if (oldest != nullptr)
            release (*oldest, stealSeconds);
    }

    Voice* slot = nullptr;
    for (auto& v : voices)
        if (v.state == freeVoice)
        {
            slot = &v;
            break;
        }

    // With no free slot the oldest fading voice is cut off. At most 63 voices are playing here, so
    // one of the 96 slots is either free or fading.
    if (slot == nullptr)
        for (auto& v : voices)
            if (v.state == releasing && (slot == nullptr || v.order < slot->order))
                slot = &v;

    if (slot == nullptr)
        return;

    auto& v = *slot;
    v = Voice();
    v.state = playing;
    v.kit = kit;
    v.zone = zone;
    v.note = note;
    v.piece = key.piece;
    v.bus = busOf (*kit, key.piece);
    v.open = key.choke == "open";
    // Source frames per output sample, 44100 / 48000 = 0.919 for instance. Tune is left out
    // because renderVoices applies it, which lets it move while the hit sounds.
    v.ratio = kit->rate / sampleRate;
    v.gain = gain;
    // A rising number, by which stealing tells the oldest voice.
    v.order = ++counter;

    // A one-channel take has no image of its own: it sounds where its piece
    // stands, as the audience sees the kit (x is the drummer's, metres; the
    // mix mirrors it for the drummer's view and narrows it with Width).
    if (zone->samples.rightData == zone->samples.leftData && juce::isPositiveAndBelow (key.piece, (int) kit->pieces.size()))
    {
        // The near side stays at full level and the far side falls: x = 0.5 gives p = -0.5, so
        // left 1.0 and right 0.5.
        const auto p = juce::jlimit (-1.0f, 1.0f, -kit->pieces[(size_t) key.piece].x / halfKitWidth);
        v.panLeft = std::min (1.0f, 1.0f - p);
        v.panRight = std::min (1.0f, 1.0f + p);
    }

    // The entry is written before the count goes up, so a reader that sees the new count finds its
    // hit in place. Piece 3 at velocity 100 is stored as 3 * 256 + 200 = 968, which getHit turns
    // back into 3 and 200 / 254.
    const auto count = readings.hitCount.load();
    readings.hits[(size_t) (((unsigned) count) % (unsigned) DrumsReadings::logSize)]
        .store (juce::jlimit (0, 255, key.piece) * 256 + juce::jlimit (0, 255, 2 * velocity));
    readings.hitCount.store (count + 1);
}

// A note-on with velocity 0 counts as a note-off in JUCE's isNoteOn and so does nothing here. The
// controllers change only the gain target, which mixPiece reads later.
void DrumsCore::handle (const juce::MidiMessage& m, const DrumsSettings& s) noexcept
{
    if (m.isNoteOn())
    {
        noteOn (m.getNoteNumber(), m.getVelocity(), s);
    }
    else if (m.isController())
    {
        const auto number = m.getControllerNumber(), value = m.getControllerValue();

        if (number == 120)
            releaseAll();
        else if (number == 7)
            volumeController = (float) value / 127.0f;
        else if (number == 11)
            expressionController = (float) value / 127.0f;
        else if (number == 121)
            volumeController = expressionController = 1.0f;
    }
}

//==============================================================================
void DrumsCore::beginPiece (int numSamples) noexcept
{
    // Only the buses a voice wrote since the last clearing hold anything (over
    // at most the last piece's length); the room send and the fold are
    // written by every mix.
    for (int bus = 0; bus < numBuses; ++bus)
        if ((busesWritten & (1 << bus)) != 0)
        {
            scratch.clear (2 * bus, 0, pieceLength);
            scratch.clear (2 * bus + 1, 0, pieceLength);
        }

    // Set after the clearing above, which needs the previous piece's length.
    pieceLength = juce::jlimit (0, scratch.getNumSamples(), numSamples);
    busesWritten = 0;
    pieceSounds = false;

    for (int c = 2 * numBuses; c < scratch.getNumChannels(); ++c)
        scratch.clear (c, 0, pieceLength);
}

void DrumsCore::renderVoices (int first, int count, const DrumsSettings& s) noexcept
{
    // Spans are cut at the end of the piece, beyond which beginPiece cleared nothing.
    count = std::min (count, pieceLength - first);
    if (count <= 0)
        return;

    const auto tuneRatio = std::pow (2.0, (double) s.tune / 12.0);
    const bool decayOn = s.decay < 99.5f;
    // The time in which a hit falls to a thousandth (-60 dB): Decay 50 gives 0.5^2.2 * 3.2 + 0.06,
    // about 0.76 s. The factor is that fall spread evenly over the samples, so it lasts as long at
    // any rate.
    const auto decaySeconds = std::pow (s.decay / 100.0, 2.2) * 3.2 + 0.06;
    const auto factor = decayOn ? (float) std::exp (std::log (0.001) / (decaySeconds * sampleRate)) : 1.0f;
    // Decay starts after 25 ms (1200 samples at 48000 Hz), so the attack keeps its recorded level.
    const auto hold = (juce::int64) (sampleRate * 0.025);
    constexpr float toFloat = 1.0f / 32768.0f;
    constexpr int readChunk = 64;
    int frameAt[readChunk];
    float fractionAt[readChunk], gainAt[readChunk], readLeft[readChunk], readRight[readChunk];

    for (auto& v : voices)
    {
        if (v.state == freeVoice)
            continue;

        // Fading voices count as well, so mixPiece still mixes their tails.
        pieceSounds = true;
        const auto* left = v.zone->samples.left().data();
        const auto* right = v.zone->samples.rightData != nullptr ? v.zone->samples.right().data() : left;
        const auto frames = v.zone->samples.length;
        auto* outL = scratch.getWritePointer (2 * v.bus, first);
        auto* outR = scratch.getWritePointer (2 * v.bus + 1, first);
        const auto step = tuneRatio * v.ratio;
        float peak = 0.0f;
        bool ended = false;
        busesWritten |= 1 << v.bus;

        // A chunk at a time: its read positions and gains first (the end of
        // the sample and of a release stop it), then both channels
        // interpolated together, then the gains and the place in the image.
        for (int done = 0; done < count && ! ended;)
        {
            const auto n = std::min (count - done, readChunk);
            int m = 0;

            for (; m < n; ++m)
            {
                const auto idx = (int) v.position;

                if (idx >= frames)
                {
                    ended = true;
                    break;
                }

                if (v.state == releasing)
                {
                    // Lowered before the sample is taken, so the sample on which the fade reaches
                    // zero is not written.
                    v.envelope -= v.releaseStep;
                    if (v.envelope <= 0.0f)
                    {
                        ended = true;
                        break;
                    }
                }
                else if (decayOn && v.played > hold)
                {
                    v.envelope *= factor;
                }

                frameAt[m] = idx;
                fractionAt[m] = (float) (v.position - idx);
                gainAt[m] = v.gain * toFloat * v.envelope;
                ++v.played;
                v.position += step;
            }

            instruments::interpolateStereo (left, right, frameAt, fractionAt, m, readLeft, readRight);

            for (int k = 0; k < m; ++k)
            {
                const auto l = readLeft[k] * gainAt[k] * v.panLeft;
                const auto r = readRight[k] * gainAt[k] * v.panRight;
                outL[done + k] += l;
                outR[done + k] += r;
                peak = std::max (peak, std::max (std::abs (l), std::abs (r)));
            }

            // A chunk cut short has set ended, which stops the loop, so adding the whole n skips
            // nothing that should sound.
            done += n;
        }

        // Decay multiplies and would not reach zero by itself, so a voice below -80 dB is freed.
        if (ended || v.envelope < 0.0001f)
        {
            v = Voice();
            continue;
        }

        // Peaks are taken before the output gain; publish multiplies it in.
        if (v.piece >= 0 && v.piece < DrumsReadings::maxPieces)
            piecePeaks[(size_t) v.piece] = std::max (piecePeaks[(size_t) v.piece], peak);
    }
}

float DrumsCore::currentGainTarget (const DrumsSettings& s) const noexcept
{
    const auto volume = s.volumeDb > -59.5f ? std::pow (10.0f, s.volumeDb / 20.0f) : 0.0f;
    // Squaring makes the controllers' travel more even to the ear: value 64 gives (64 / 127)^2 =
    // 0.25, about -12 dB.
    return volume * volumeController * volumeController * expressionController * expressionController;
}

void DrumsCore::mixPiece (juce::AudioBuffer<float>& dest, int destStart, int n, const DrumsSettings& s,
                            DrumsRouting routing, float* blockPeaks) noexcept
{
    n = std::min (n, pieceLength);
    if (n <= 0 || dest.getNumChannels() <= 0)
        return;

    const auto target = currentGainTarget (s);
    blockTargetGain = target;

    // The very first piece starts at its target; later ones ramp from where the last one ended, so
    // a gain change makes no step.
    if (! lastGainSet)
    {
        lastGain = target;
        lastGainSet = true;
    }

    const auto startGain = lastGain, gainStep = (target - lastGain) / (float) n;
    lastGain = target;

    const auto w = s.width / 100.0f;
    const auto room = s.room / 100.0f;
    const bool roomOn = room > 0.001f;
    const auto channels = dest.getNumChannels();
    // The room's pair is channels 14 and 15, so own outputs need all sixteen.
    const bool routed = routing.anyRouted && channels >= 16;
    const bool mono = channels == 1;

    auto* temp = scratch.getWritePointer (14);
    if (mono)
        juce::FloatVectorOperations::clear (temp, n);

    // Output 3 with its own track goes to channels 6 and 7, otherwise to the main pair. On a
    // one-channel destination the right side is kept in temp until the fold at the end.
    auto pairOf = [&] (int output) -> std::pair<float*, float*>
    {
        const bool own = routed && (routing.mask & (1 << output)) != 0;
        const auto c = own ? 2 * output : 0;
        return { dest.getWritePointer (c, destStart), mono ? temp : dest.getWritePointer (c + 1, destStart) };
    };

    auto* sendL = scratch.getWritePointer (12);
    auto* sendR = scratch.getWritePointer (13);

    // With no voice in the piece its buses hold silence: nothing to mix.
    for (int bus = 0; bus < (pieceSounds ? numBuses : 0); ++bus)
    {
        if ((busesWritten & (1 << bus)) == 0)
            continue;

        const auto* inL = scratch.getReadPointer (2 * bus);
        const auto* inR = scratch.getReadPointer (2 * bus + 1);
        auto [outL, outR] = pairOf (bus + 1);

        // The view flips the side's sign (exactly); the room's send is its own
        // loop, so neither is a branch a sample.
        const auto sideSign = s.drummerView ? -1.0f : 1.0f;
        // At width 100 % the input comes back unchanged, at 0 % both sides get the middle. With
        // left 1, right 0 and 150 %, mid is 0.5 and side 0.75, giving 1.25 and -0.25. The gain at
        // j = n - 1 lands on the target.
        const auto mixed = [&] (int j, float& l, float& r) noexcept
        {
            const auto gain = startGain + (float) (j + 1) * gainStep;
            const auto mid = (inL[j] + inR[j]) * 0.5f, side = sideSign * ((inL[j] - inR[j]) * 0.5f * w);
            l = (mid + side) * gain;
            r = (mid - side) * gain;
        };

        if (roomOn)
            for (int j = 0; j < n; ++j)
            {
                float l, r;
                mixed (j, l, r);
                outL[j] += l;
                outR[j] += r;
                sendL[j] += l;
                sendR[j] += r;
            }
        else
            for (int j = 0; j < n; ++j)
            {
                float l, r;
                mixed (j, l, r);
                outL[j] += l;
                outR[j] += r;
            }
    }

    // Runs even when no voice sounds: the send is then silent, and the reverb's tail rings out.
    if (roomOn)
    {
        // Clears what was left from before the room was switched off, so an old tail does not
        // return.
        if (! roomRunning)
        {
            reverb.reset();
            roomRunning = true;
        }

        if (std::abs (room - lastRoom) >= 0.0001f)
        {
            lastRoom = room;
            RoomReverb::Settings p;
            p.roomSize = 0.42f;
            p.damping = 0.55f;
            p.wetLevel = 0.42f * room;
            // The dry sound is already in the outputs through the bus loops, so only the wet part
            // is added.
            p.dryGain = 0.0f;
            reverb.setSettings (p);
        }

        reverb.process (sendL, sendR, n);
        auto [outL, outR] = pairOf (roomOutput);
        juce::FloatVectorOperations::add (outL, sendL, n);
        juce::FloatVectorOperations::add (outR, sendR, n);
    }
    else
    {
        roomRunning = false;
    }

    // The peaks of the main pair and of every pair a part has of its own.
    for (int output = 0; output <= roomOutput; ++output)
    {
        // A part without its own pair is already inside the main pair.
        if (output > 0 && ! (routed && (routing.mask & (1 << output)) != 0))
            continue;

        for (int c = 0; c < 2; ++c)
        {
            // Read before the fold below, while left and right are still apart.
            const float* data = mono ? (c == 0 ? dest.getReadPointer (0, destStart) : temp)
                                     : dest.getReadPointer (2 * output + c, destStart);
            blockPeaks[c] = std::max (blockPeaks[c], juce::FloatVectorOperations::findMaximum (data, n));
            blockPeaks[c] = std::max (blockPeaks[c], -juce::FloatVectorOperations::findMinimum (data, n));
        }
    }

    if (mono)
    {
        auto* out = dest.getWritePointer (0, destStart);
        for (int j = 0; j < n; ++j)
            out[j] = (out[j] + temp[j]) * 0.5f;
    }
}

// Meters fall by a factor per call, so this belongs once at the end of a block, not after each
// piece.
void DrumsCore::publish (const float* blockPeaks) noexcept
{
    for (int c = 0; c < 2; ++c)
        readings.peaks[(size_t) c].store (std::max (readings.peaks[(size_t) c].load() * 0.9f, blockPeaks[c]));

    for (int p = 0; p < DrumsReadings::maxPieces; ++p)
    {
        auto& level = readings.pieceLevels[(size_t) p];
        level.store (std::max (level.load() * 0.93f, piecePeaks[(size_t) p] * blockTargetGain));
        piecePeaks[(size_t) p] = 0.0f;
    }

    LitNotes::Builder lit;
    // A note stays lit for its first 150 ms, 7200 samples at 48000 Hz; choking or stealing it puts
    // the light out sooner.
    const auto litSamples = (juce::int64) (sampleRate * 0.15);
    for (auto& v : voices)
        if (v.state == playing && v.played < litSamples)
            lit.add (v.note);
    readings.litNotes.publish (lit);
}

} // namespace builtin::drums
