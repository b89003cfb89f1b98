// The sections the library tool made from the SoundFonts, read as a manifest
// and played through the voice core: the core can play every velocity of
// every key, the loudest velocities play the SoundFont's loudest band,
// sustains hold at every dynamics, and the strings' stereo recordings come out
// on both channels with their balance, the same on every repeat.

#include "tests/builtin/instruments/orchestra/OrchestraTesting.h"

namespace
{
using namespace orchtest;
using Library = builtin::instruments::OrchestraLibrary;
using Settings = builtin::orchestra::OrchestraSettings;

juce::File builtFolder()    { return juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Orchestra"); }

#define SKIP_WITHOUT_BUILT_LIBRARY() \
    if (! builtFolder().getChildFile ("orchestra.json").existsAsFile()) \
        GTEST_SKIP() << "the build made no orchestra library"

/** One section of the built library with its audio, through the engine. */
struct BuiltRig
{
    Library library { builtFolder() };
    std::shared_ptr<Section> section;
    builtin::orchestra::OrchestraReadings readings;
    Engine engine { readings };
    Settings settings;

    explicit BuiltRig (const juce::String& sectionId)
    {
        for (int i = 0; i < (int) library.getInfos().size(); ++i)
            if (library.getInfos()[(size_t) i].id == sectionId)
                section = library.get (i);

        // Loading waits for the pool on a loaded machine: a generous limit.
        for (int waited = 0; section != nullptr && ! section->loaded && ! section->failed && waited < 120000; waited += 10)
            juce::Thread::sleep (10);

        engine.prepare (rate);
        engine.setSection (section != nullptr && section->loaded ? section.get() : nullptr);
    }

    int articulation (const juce::String& id) const
    {
        for (size_t a = 0; a < section->articulations.size(); ++a)
            if (section->articulations[a].id == id)
                return (int) a;
        return -1;
    }

    juce::AudioBuffer<float> render (double seconds) { return renderEngine (engine, settings, seconds); }

    /** A note from silence: held for `held` seconds of `seconds` rendered. */
    juce::AudioBuffer<float> note (int n, int velocity, double held, double seconds)
    {
        engine.reset();
        engine.noteOn (n, velocity, settings);
        auto out = render (held);
        engine.noteOff (n);
        if (seconds > held)
        {
            const auto rest = render (seconds - held);
            juce::AudioBuffer<float> whole (2, out.getNumSamples() + rest.getNumSamples());
            for (int c = 0; c < 2; ++c)
            {
                whole.copyFrom (c, 0, out, c, 0, out.getNumSamples());
                whole.copyFrom (c, out.getNumSamples(), rest, c, 0, rest.getNumSamples());
            }
            return whole;
        }
        return out;
    }
};

double channelDb (const juce::AudioBuffer<float>& b, int channel)    { return measure::toDecibels (measure::rms (b, channel)); }

//==============================================================================
TEST (OrchestraBuiltLibrary, EveryKeyAndVelocityHasOneZoneOnTheLayersTheEnginePlays)
{
    SKIP_WITHOUT_BUILT_LIBRARY();

    const auto manifest = Library::parse (juce::JSON::parse (builtFolder().getChildFile ("orchestra.json"))
                                              .getProperty ("sections", {}));
    ASSERT_EQ (manifest.sections.size(), 5u);

    for (const auto& s : manifest.sections)
        for (const auto& a : s.articulations)
        {
            SCOPED_TRACE (s.name + " " + a.name);
            EXPECT_LE (a.layers, 8);

            for (int i = 0; i < (int) a.instruments.size(); ++i)
                for (int key = a.instruments[(size_t) i].lo; key <= a.instruments[(size_t) i].hi; ++key)
                {
                    std::vector<const Zone*> here;
                    for (const auto& z : a.zones)
                        if (z.instrument == i && z.lo <= key && key <= z.hi)
                            here.push_back (&z);
                    if (here.empty())
                        continue;

                    // Zones that share a key and a layer are round robins: each
                    // its own number, so none of them is a part of a sound that
                    // the engine would play on alternate notes.
                    for (size_t x = 0; x < here.size(); ++x)
                        for (size_t y = x + 1; y < here.size(); ++y)
                            EXPECT_FALSE (here[x]->layer == here[y]->layer && here[x]->rr == here[y]->rr)
                                << "key " << key << ": " << here[x]->file << " and " << here[y]->file;

                    for (int v = 1; v <= 127; ++v)
                    {
                        int layersHolding = 0;
                        for (auto* z : here)
                            layersHolding += z->vlo <= v && v <= z->vhi && z->layer >= 0 && z->layer < 8 ? 1 : 0;
                        EXPECT_GE (layersHolding, 1) << "key " << key << " velocity " << v;
                    }
                }
        }
}

//==============================================================================
struct BandCase
{
    const char* articulation;
    int note;
};

// The timpani's and the mallets' bands are one recording each, darker the
// softer (the SoundFont's lowpass falls with the band); their top band, 121..127,
// lay beyond the engine's layers.
const BandCase bandCases[] {
    { "timpani", 45 },
    { "mallets", 84 },     // glockenspiel
    { "mallets", 66 },     // xylophone
};

TEST (OrchestraBuiltLibrary, TheLoudestVelocitiesPlayTheSoundFontsBrightestBand)
{
    SKIP_WITHOUT_BUILT_LIBRARY();
    BuiltRig rig ("percussion");
    ASSERT_NE (rig.engine.getSection(), nullptr);

    for (const auto& c : bandCases)
    {
        SCOPED_TRACE (juce::String (c.articulation) + " " + juce::String (c.note));
        rig.settings.articulation = rig.articulation (c.articulation);
        ASSERT_GE (rig.settings.articulation, 0);

        // Brightness: the share of the strike's energy above 6 kHz, which a
        // level change leaves alone (the bands also decay at their own rates,
        // so only the first 0.1 s is compared).
        const auto brightness = [&] (int velocity)
        {
            const auto out = rig.note (c.note, velocity, 0.1, 0.1);
            EXPECT_GT (channelDb (out, 0), -60.0) << "velocity " << velocity;
            return measure::bandEnergyFraction (out, rate, 6000.0, 20000.0, 0);
        };

        const int velocities[] { 40, 70, 90, 116, 127 };
        double previous = 0.0, soft = 0.0;
        for (auto v : velocities)
        {
            const auto b = brightness (v);
            EXPECT_GE (b, previous * 0.98) << "velocity " << v << " darker than the one below";
            soft = v == velocities[0] ? b : soft;
            previous = b;
        }
        EXPECT_GT (previous, 3.0 * soft) << "the top velocity is no brighter than velocity 40";
    }
}

//==============================================================================
struct HoldCase
{
    const char* articulation;
    int note;
    bool byVelocity;
    int dynamics;
};

// Notes on the dynamics' and velocities' whole travel, including where the
// SoundFonts lay a short bow attack over the sustain (the cello's bands from 69
// up, the ensemble's attack takes).
const HoldCase holdCases[] {
    { "sustain", 45, false, 20 },  { "sustain", 45, false, 73 },  { "sustain", 45, false, 92 },
    { "sustain", 45, false, 111 }, { "sustain", 45, false, 124 }, { "sustain", 45, true, 30 },
    { "sustain", 45, true, 72 },   { "sustain", 45, true, 100 },  { "sustain", 45, true, 112 },
    { "sustain", 45, true, 127 },  { "ensemble", 45, false, 30 }, { "ensemble", 45, false, 120 },
    { "ensemble", 70, false, 60 }, { "ensemble", 70, true, 110 }, { "ensemble", 30, true, 50 },
    { "tremolo", 70, false, 100 },
};

TEST (OrchestraBuiltLibrary, HeldStringNotesSustainAtEveryDynamics)
{
    SKIP_WITHOUT_BUILT_LIBRARY();
    BuiltRig rig ("strings");
    ASSERT_NE (rig.engine.getSection(), nullptr);
    rig.settings.overlap = false;     // the first instrument that holds the note: the cellos on 45

    for (const auto& c : holdCases)
    {
        SCOPED_TRACE (juce::String (c.articulation) + " " + juce::String (c.note) + (c.byVelocity ? " velocity " : " dynamics ")
                      + juce::String (c.dynamics));
        rig.settings.articulation = rig.articulation (c.articulation);
        rig.settings.dynamicsByVelocity = c.byVelocity;
        rig.engine.smoothedDynamics = c.byVelocity ? 100.0f : (float) c.dynamics;
        ASSERT_GE (rig.settings.articulation, 0);

        const auto out = rig.note (c.note, c.byVelocity ? c.dynamics : 100, 2.0, 2.0);
        const auto onset = channelDb (slice (out, 0.1, 0.4), 0), held = channelDb (slice (out, 1.5, 2.0), 0);
        EXPECT_GT (held, -60.0);
        EXPECT_GT (held, onset - 12.0) << onset << " dB at the onset";
        EXPECT_FALSE (measure::hasNonFinite (out));
    }
}

TEST (OrchestraBuiltLibrary, StringNotesRiseFromSilenceWhereTheirTakeStartsPartWayIn)
{
    SKIP_WITHOUT_BUILT_LIBRARY();
    BuiltRig rig ("strings");
    ASSERT_NE (rig.engine.getSection(), nullptr);

    // The ensemble's takes mostly start part-way into their recordings (past
    // the bow's swell): each key on either layer starts below its level a
    // few milliseconds on, not on a step.
    rig.settings.articulation = rig.articulation ("ensemble");
    for (auto dynamics : { 30.0f, 120.0f })
        for (int note = 28; note <= 103; note += 3)
        {
            rig.engine.smoothedDynamics = dynamics;
            const auto out = rig.note (note, 100, 0.05, 0.05);
            const auto first = measure::peak (slice (out, 0.0, 0.0005)), later = measure::peak (slice (out, 0.01, 0.03));
            EXPECT_LT (first, 0.5f * later) << "note " << note << " dynamics " << dynamics;
        }
}

//==============================================================================
struct StereoCase
{
    const char* articulation;
    int note;
    double rightOverLeftDb;     // the balance the SoundFont's pans give
    double toleranceDb;
};

// The strings' ensembles are stereo recordings that the SoundFont pans fully
// apart (the recordings' own balance stays within a few dB), except the
// basses, whose left sample it places left of centre and whose right sample
// hard right: they lean right. Half a pair alone would leave one channel
// silent, some 40 dB or more below the other.
const StereoCase stereoCases[] {
    { "ensemble", 45, 0.0, 6.0 },  { "ensemble", 70, 0.0, 6.0 },  { "ensemble", 30, 4.0, 3.0 },
    { "tremolo", 45, 0.0, 6.0 },   { "tremolo", 70, 0.0, 6.0 },   { "tremolo", 30, 4.0, 3.0 },
    { "pizzicato", 45, 0.0, 6.0 }, { "pizzicato", 70, 0.0, 6.0 }, { "pizzicato", 30, 4.0, 3.0 },
};

TEST (OrchestraBuiltLibrary, StringEnsemblesPlayBothChannelsTheSameOnEveryRepeat)
{
    SKIP_WITHOUT_BUILT_LIBRARY();
    BuiltRig rig ("strings");
    ASSERT_NE (rig.engine.getSection(), nullptr);

    for (const auto& c : stereoCases)
    {
        SCOPED_TRACE (juce::String (c.articulation) + " " + juce::String (c.note));
        rig.settings.articulation = rig.articulation (c.articulation);
        rig.engine.smoothedDynamics = 100.0f;
        ASSERT_GE (rig.settings.articulation, 0);

        const auto first = rig.note (c.note, 100, 0.8, 0.8);
        const auto left = channelDb (first, 0), right = channelDb (first, 1);
        EXPECT_GT (left, -50.0);
        EXPECT_GT (right, -50.0);
        EXPECT_NEAR (right - left, c.rightOverLeftDb, c.toleranceDb);

        for (int repeat = 0; repeat < 2; ++repeat)
        {
            const auto again = rig.note (c.note, 100, 0.8, 0.8);
            float diff = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < first.getNumSamples(); ++i)
                    diff = std::max (diff, std::abs (first.getSample (ch, i) - again.getSample (ch, i)));
            EXPECT_LT (diff, 1.0e-6f) << "repeat " << repeat + 1;
        }
    }
}

} // namespace
