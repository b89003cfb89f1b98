#include "tests/builtin/instruments/orchestra/OrchestraTesting.h"

#include <gtest/gtest.h>

using namespace orchtest;
using builtin::orchestra::Blend;

namespace
{
struct BlendCase
{
    const char* what;
    std::vector<builtin::instruments::OrchestraLibrary::Instrument> ranges;
    int note;
    std::vector<std::pair<int, float>> expected;    // (instrument, gain)
};
} // namespace

TEST (OrchestraVoiceChoice, InstrumentSplitsCrossfadeWithEqualPowerOnlyBetweenWideNeighbours)
{
    const std::vector<builtin::instruments::OrchestraLibrary::Instrument> split { { "Low", 36, 47 }, { "High", 48, 72 } };
    const BlendCase table[] {
        { "away below", split, 42, { { 0, 1.0f } } },
        { "three below", split, 45, { { 0, 0.991f }, { 1, 0.131f } } },
        { "last low", split, 47, { { 0, 0.793f }, { 1, 0.609f } } },
        { "first high", split, 48, { { 0, 0.609f }, { 1, 0.793f } } },
        { "away above", split, 51, { { 1, 1.0f } } },
        { "outside all", split, 80, {} },
        { "five keys wide", { { "A", 36, 41 }, { "B", 42, 60 } }, 41, { { 0, 1.0f } } },
        { "five keys wide, above", { { "A", 36, 41 }, { "B", 42, 60 } }, 42, { { 1, 1.0f } } },
        { "six keys wide", { { "A", 35, 41 }, { "B", 42, 60 } }, 41, { { 0, 0.793f }, { 1, 0.609f } } },
        { "overlapping", { { "A", 36, 50 }, { "B", 45, 60 } }, 47, { { 0, 1.0f }, { 1, 1.0f } } },
        { "a gap", { { "A", 36, 45 }, { "B", 47, 60 } }, 46, {} },
        { "near a split, outside both", split, 34, {} },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.what);
        Articulation a;
        a.instruments = c.ranges;
        Blend out[4];
        const auto n = builtin::orchestra::blendForNote (a, c.note, out);
        ASSERT_EQ (n, (int) c.expected.size());
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (out[i].instrument, c.expected[(size_t) i].first);
            EXPECT_NEAR (out[i].gain, c.expected[(size_t) i].second, 0.001f);
        }
    }

    // Across the whole split the two gains keep the power of one instrument.
    Articulation a;
    a.instruments = split;
    for (int note = 44; note <= 51; ++note)
    {
        Blend out[4];
        const auto n = builtin::orchestra::blendForNote (a, note, out);
        float power = 0.0f;
        for (int i = 0; i < n; ++i)
            power += out[i].gain * out[i].gain;
        EXPECT_NEAR (power, 1.0f, 1e-4f) << note;
    }
}

TEST (OrchestraVoiceChoice, ZonesByLayerAndRoundRobin)
{
    // Layer 0: two takes; layer 1: one; layer 2: takes numbered 3 and 4 (no fit).
    Articulation a = makeArticulation (0, { { "A", 36, 72 } }, {
        { 60, 36, 60, 1, 63, 0, 1, 0, 100.0, 16 },
        { 60, 36, 60, 1, 63, 0, 2, 0, 110.0, 16 },
        { 60, 36, 60, 64, 127, 1, 1, 0, 120.0, 16 },
        { 60, 36, 60, 1, 127, 2, 3, 0, 130.0, 16 },
        { 60, 36, 60, 1, 127, 2, 4, 0, 140.0, 16 },
        { 60, 61, 72, 1, 127, 0, 1, 0, 150.0, 16 },
        { 60, 36, 72, 1, 127, 0, 1, 1, 160.0, 16 },     // another instrument
        { 60, 36, 72, 1, 127, 9, 1, 0, 170.0, 16 },     // layer 9: never played
    });

    struct Case { int note, counter; int layer0, layer1, layer2; };    // zone indices, -1 for none
    const Case table[] {
        { 50, 1, 0, 2, 3 }, { 50, 2, 1, 2, 3 }, { 50, 3, 0, 2, 3 }, { 50, 4, 1, 2, 3 },
        { 65, 1, 5, -1, -1 }, { 65, 2, 5, -1, -1 },
    };

    for (const auto& c : table)
    {
        std::array<const Zone*, 8> zones;
        builtin::orchestra::findZones (a, c.note, c.counter, 0, zones);
        const auto index = [&] (const Zone* z) { return z == nullptr ? -1 : (int) (z - a.zones.data()); };
        EXPECT_EQ (index (zones[0]), c.layer0) << c.note << " " << c.counter;
        EXPECT_EQ (index (zones[1]), c.layer1) << c.note << " " << c.counter;
        EXPECT_EQ (index (zones[2]), c.layer2) << c.note << " " << c.counter;
        for (size_t l = 3; l < 8; ++l)
            EXPECT_EQ (zones[l], nullptr);
    }
}

TEST (OrchestraVoiceChoice, TwoTakesAlternateAcrossNotesAndFixedZonesKeepTheirPitch)
{
    EngineRig rig;
    const auto pizz = rig.with (1);
    const int notes[] { 60, 62, 55, 60 };
    const double expected[] { 600.0, 700.0, 600.0, 700.0 };
    for (int i = 0; i < 4; ++i)
    {
        rig.engine.reset();
        rig.engine.noteOn (notes[i], 127, pizz);
        const auto out = rig.render (0.4);
        // Transposed from the root: the take's frequency times the note's ratio.
        EXPECT_NEAR (measure::peakFrequency (out, rate), expected[i] * std::pow (2.0, (notes[i] - 60) / 12.0), 4.0) << i;
    }

    // The fixed zone sounds at its recording's pitch 22 keys below its root, with
    // the wheel bent and the tune moved.
    rig.engine.reset();
    rig.settings.tuneCents = 50.0f;
    rig.engine.setBend (1.0f);
    rig.engine.noteOn (38, 127, rig.with (3));
    rig.settings.articulation = 3;
    EXPECT_NEAR (measure::peakFrequency (rig.render (0.4), rate), 900.0, 4.0);
}

TEST (OrchestraVoiceChoice, LayersCrossfadeWithEqualPowerAlongTheDynamics)
{
    // Centres of the two layers: 32 and 95.5.
    struct Case { float d, soft, loud; };
    const Case table[] {
        { 10.0f, 1.0f, 0.0f }, { 32.0f, 1.0f, 0.0f }, { 63.75f, 0.7071f, 0.7071f },
        { 80.0f, 0.3741f, 0.9274f }, { 95.5f, 0.0f, 1.0f }, { 127.0f, 0.0f, 1.0f },
    };
    for (const auto& c : table)
    {
        Engine::Voice v;
        v.slotCount = 2;
        v.slots[0].centre = 32.0f;
        v.slots[1].centre = 95.5f;
        v.setLayerGains (c.d);
        EXPECT_NEAR (v.slots[0].layerGain, c.soft, 1e-3f) << c.d;
        EXPECT_NEAR (v.slots[1].layerGain, c.loud, 1e-3f) << c.d;
        EXPECT_NEAR (v.slots[0].layerGain * v.slots[0].layerGain + v.slots[1].layerGain * v.slots[1].layerGain, 1.0f, 1e-4f);
    }

    // Sounded: a held note's two layer tones keep the power of the dynamics gain
    // while the dynamics move across them.
    EngineRig rig;
    rig.engine.noteOn (42, 100, rig.with (0));
    for (float d : { 20.0f, 50.0f, 64.0f, 80.0f, 110.0f })
    {
        rig.engine.smoothedDynamics = d;
        rig.render (0.02);                              // the gain ramp settles within a chunk
        const auto out = rig.render (0.1);
        const auto a = toneAmplitude (out, 200.0), b = toneAmplitude (out, 300.0);
        const auto expected = 0.5 * builtin::orchestra::dynamicsGain (d);
        EXPECT_NEAR (std::sqrt (a * a + b * b) / expected, 1.0, 0.02) << d;
    }
}

TEST (OrchestraVoices, ModesHoldReleaseOrRingAsTheArticulationSays)
{
    struct Case
    {
        const char* what;
        int articulation;
        bool pedal;
        double offAt;
        double soundingAt, silentAt;     // a time the note still sounds at, and one it is gone by (0: none)
    };
    const Case table[] {
        // A loop holds past its sample's end until key-up, then falls 60 dB over 0.4 s.
        { "loop", 0, false, 0.8, 0.75, 1.25 },
        // A short note ignores key-up and rings to its sample's end (0.5 s).
        { "short", 1, false, 0.05, 0.45, 0.52 },
        // Another mode with loop points (a roll) holds while the key is down.
        { "other with a loop", 2, false, 0.6, 0.55, 1.05 },
        // The pedal keeps the roll after key-up.
        { "other, pedal down", 2, true, 0.3, 0.9, 0.0 },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        rig.settings.articulation = c.articulation;
        rig.engine.setPedal (c.pedal);
        rig.engine.noteOn (60, 127, rig.settings);
        auto out = rig.render (c.offAt);
        rig.engine.noteOff (60);
        juce::AudioBuffer<float> rest = rig.render (1.5 - c.offAt);
        juce::AudioBuffer<float> all (2, out.getNumSamples() + rest.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
        {
            all.copyFrom (ch, 0, out, ch, 0, out.getNumSamples());
            all.copyFrom (ch, out.getNumSamples(), rest, ch, 0, rest.getNumSamples());
        }

        EXPECT_GT (rmsDb (slice (all, c.soundingAt - 0.02, c.soundingAt)), -12.0);
        if (c.silentAt > 0.0)
        {
            EXPECT_LT (rmsDb (slice (all, c.silentAt, c.silentAt + 0.02)), -60.0);
        }
        if (c.pedal)
        {
            rig.engine.setPedal (false);
            rig.render (1.0);
            EXPECT_EQ (rig.engine.countActive(), 0);
        }
    }

    // The release falls by 60 dB in "release" seconds.
    EngineRig rig;
    rig.settings.releaseSeconds = 0.5f;
    rig.engine.noteOn (60, 127, rig.with (0));
    const auto held = rmsDb (slice (rig.render (0.3), 0.2, 0.3));
    rig.engine.noteOff (60);
    const auto after = rmsDb (slice (rig.render (0.3), 0.24, 0.26));
    EXPECT_NEAR (held - after, 60.0 * 0.25 / 0.5, 1.0);
}

TEST (OrchestraVoices, NinetySixVoicesAndTheOldestGoFirst)
{
    EngineRig rig;
    rig.settings.overlap = false;       // one voice per note
    auto& e = rig.engine;
    const auto& voices = e.getVoices();
    const auto startedOf = [&] (int note, int state)
    {
        for (const auto& v : voices)
            if (v.note == note && v.state == state)
                return v.started;
        return (juce::int64) -1;
    };

    // Twenty held notes of the loop, ten of them released; then 44 short notes.
    for (int n = 36; n < 56; ++n)
        e.noteOn (n, 127, rig.with (0));
    for (int n = 36; n < 46; ++n)
        e.noteOff (n);
    for (int i = 0; i < 44; ++i)
        e.noteOn (60, 127, rig.with (1));
    ASSERT_EQ (e.countSounding(), 64);
    EXPECT_EQ (e.countActive(), 64);

    // The 65th fades the oldest releasing voice (note 36), the next ten the rest
    // of them, and then the oldest playing one (note 46).
    e.noteOn (61, 127, rig.with (1));
    EXPECT_NE (startedOf (36, Engine::fastFade), -1);
    EXPECT_EQ (e.countSounding(), 64);
    for (int i = 0; i < 9; ++i)
        e.noteOn (61, 127, rig.with (1));
    for (int n = 36; n < 46; ++n)
        EXPECT_NE (startedOf (n, Engine::fastFade), -1) << n;
    EXPECT_NE (startedOf (46, Engine::playing), -1);
    e.noteOn (62, 127, rig.with (1));
    EXPECT_NE (startedOf (46, Engine::fastFade), -1);
    EXPECT_EQ (e.countSounding(), 64);

    // Past 96 the oldest fading voice is cut for the newest note; never more.
    for (int i = 0; i < 60; ++i)
        e.noteOn (63, 127, rig.with (1));
    EXPECT_EQ (e.countActive(), 96);
    EXPECT_EQ (e.countSounding(), 64);

    // The fades last 5 ms.
    rig.render (0.008);
    EXPECT_EQ (e.countActive(), 64);
}

TEST (OrchestraVoices, ARetriggeredHeldNoteFadesOverEightyMilliseconds)
{
    EngineRig rig;
    rig.engine.noteOn (60, 127, rig.with (0));
    rig.render (0.1);
    rig.engine.noteOn (60, 127, rig.with (0));
    EXPECT_EQ (rig.engine.countActive(), 2);
    rig.render (0.07);
    EXPECT_EQ (rig.engine.countActive(), 2);
    rig.render (0.02);
    EXPECT_EQ (rig.engine.countActive(), 1);
}

namespace
{
/** Catmull-Rom from its definition: the cubic through four taps, in doubles;
    the tap before the first frame is zero. */
double catmullRomDefinition (const std::vector<std::int16_t>& y, double position)
{
    const auto idx = (int) position;
    const auto f = position - idx;
    const double ym = idx >= 1 ? y[(size_t) idx - 1] : 0.0, y0 = y[(size_t) idx], y1 = y[(size_t) idx + 1], y2 = y[(size_t) idx + 2];
    return 0.5 * (2.0 * y0 + (y1 - ym) * f + (2.0 * ym - 5.0 * y0 + 4.0 * y1 - y2) * f * f
                  + (3.0 * y0 - ym - 3.0 * y1 + y2) * f * f * f);
}

std::shared_ptr<std::vector<std::int16_t>> noiseArray (int frames, int loopStart, int loopEnd, unsigned seed)
{
    juce::Random random ((juce::int64) seed);
    auto y = std::make_shared<std::vector<std::int16_t>> ((size_t) frames + builtin::instruments::guardSamples, (std::int16_t) 0);
    for (int i = 0; i < frames; ++i)
        (*y)[(size_t) i] = (std::int16_t) (random.nextInt (65536) - 32768);
    if (loopEnd > 0)
        for (int k = 0; k < builtin::instruments::guardSamples; ++k)
            (*y)[(size_t) (loopEnd + k)] = (*y)[(size_t) (loopStart + k)];
    return y;
}

struct ReadCase
{
    const char* what;
    int mode;                   // 0 sustained (looped, by the dynamics), 1 short (by velocity, to its end)
    int note, root, velocity;
    double zoneRate;
    int frames, loopStart, loopEnd;
};
} // namespace

// One voice of one stereo zone of noise, its two sides different, against the
// reading written out: its gain, Catmull-Rom at every step of its pitch, the
// loop's wrap and the sample's end, over blocks of the engine's longest chunk.
TEST (OrchestraVoices, AVoiceReadsItsStereoZoneAsCatmullRomAtItsPitchWritesIt)
{
    const ReadCase cases[] = {
        { "short, a fifth up, from another rate", 1, 67, 60, 100, 44100.0, 12000, -1, -1 },
        { "short, an octave down, at the rate",   1, 48, 60, 127, 48000.0, 6000, -1, -1 },
        { "short, at its root",                   1, 60, 60, 64,  48000.0, 9000, -1, -1 },
        { "sustained, looped, a third up",        0, 64, 60, 100, 44100.0, 8000, 1500, 5321 },
        { "sustained, a loop from frame 0",       0, 57, 60, 100, 48000.0, 4000, 0, 777 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = std::make_shared<Section>();
        s->articulations.push_back (makeArticulation (c.mode, { { "All", 36, 84 } }, {}));
        Zone z;
        z.root = c.root; z.lo = 36; z.hi = 84; z.vlo = 1; z.vhi = 127;
        z.loopStart = c.loopStart; z.loopEnd = c.loopEnd;
        z.rate = c.zoneRate;
        z.gain = 0.8f;
        z.samples.length = c.frames;
        z.samples.leftData = noiseArray (c.frames, c.loopStart, c.loopEnd, 3u);
        z.samples.rightData = noiseArray (c.frames, c.loopStart, c.loopEnd, 5u);
        s->articulations[0].zones.push_back (z);
        s->loaded = true;

        builtin::orchestra::OrchestraReadings readings;
        Engine engine (readings);
        engine.prepare (rate);
        engine.setSection (s.get());
        engine.smoothedDynamics = 127.0f;
        builtin::orchestra::OrchestraSettings settings;
        engine.noteOn (c.note, c.velocity, settings);
        const auto out = renderEngine (engine, settings, 0.4);

        const auto step = std::pow (2.0, (c.note - c.root) / 12.0) * c.zoneRate / rate;
        const auto gain = (c.mode == 0 ? 1.0 : (double) builtin::orchestra::dynamicsGain ((float) c.velocity)) * 0.8 / 32768.0;
        juce::AudioBuffer<float> expected (2, out.getNumSamples());
        expected.clear();
        const auto& zone = s->articulations[0].zones[0];
        double position = 0.0;
        for (int k = 0; k < out.getNumSamples(); ++k, position += step)
        {
            if (c.loopEnd > 0 && position >= c.loopEnd)
                position -= c.loopEnd - c.loopStart;
            if ((int) position >= c.frames)
                break;
            expected.setSample (0, k, (float) (gain * catmullRomDefinition (*zone.samples.leftData, position)));
            expected.setSample (1, k, (float) (gain * catmullRomDefinition (*zone.samples.rightData, position)));
        }

        EXPECT_GT (measure::rms (expected), 0.05f);
        EXPECT_LT (measure::nullTestDb (out, expected), -100.0);
    }
}
