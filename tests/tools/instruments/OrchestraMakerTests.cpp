// The orchestra's maker over SoundFonts made here, its library read back and
// played through the voice core: a zone sounds in tune whatever the
// SoundFont's tunings of it (the sample's pitch correction, the coarse and
// fine tunes), and a zone with a lowpass comes out with the SoundFont's
// filter response at the cutoff it plays the zone at.

#include "tests/builtin/instruments/orchestra/OrchestraTesting.h"
#include "tests/tools/instruments/Sf2Fixture.h"
#include "tools/instruments/BuildInstrumentLibraries.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
using namespace orchtest;
using Library = builtin::instruments::OrchestraLibrary;
namespace fx = sf2fixture;
namespace il = instrumentlibraries;

std::vector<float> sines (const std::vector<double>& hz, float level, double seconds)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
        for (auto f : hz)
            out[i] += level * (float) std::sin (juce::MathConstants<double>::twoPi * f * (double) i / rate);
    return out;
}

/** Makes the orchestra out of a SoundFont of `presets` (each played as one
    short articulation of one section, in order) and loads its section. */
struct MadeOrchestra
{
    librarytest::TempFolder t;
    std::unique_ptr<Library> library;
    std::shared_ptr<Section> section;
    builtin::orchestra::OrchestraReadings readings;
    Engine engine { readings };
    builtin::orchestra::OrchestraSettings settings;

    MadeOrchestra (const std::vector<fx::Sample>& samples, const std::vector<fx::Preset>& presets)
    {
        const auto sf2 = t.folder.getChildFile ("fixture.sf2");
        const auto bytes = fx::bytes (samples, presets);
        sf2.replaceWithData (bytes.getData(), bytes.getSize());
        const auto file = sf2::File::open (sf2);
        if (! file)
        {
            ADD_FAILURE() << "the fixture is no SoundFont to the reader";
            return;
        }

        // The section table names its articulations by text that must outlive it.
        static const char* const ids[] { "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11" };
        il::OrchestraSectionSource source { "test", "Test", {} };
        for (size_t p = 0; p < presets.size() && p < std::size (ids); ++p)
            source.articulations.push_back ({ ids[p], ids[p], "short", { { "Part", presets[p].program, 21, 108 } } });

        juce::StringArray credits;
        const auto folder = t.folder.getChildFile ("Orchestra");
        folder.createDirectory();
        EXPECT_TRUE (il::buildOrchestra (folder, *file, { source }, credits));

        library = std::make_unique<Library> (folder);
        section = library->get (0);
        // Loading waits for the pool on a loaded machine: a generous limit.
        for (int waited = 0; section != nullptr && ! section->loaded && ! section->failed && waited < 120000; waited += 10)
            juce::Thread::sleep (10);
        EXPECT_TRUE (section != nullptr && section->loaded);

        engine.prepare (rate);
        engine.setSection (section != nullptr && section->loaded ? section.get() : nullptr);
    }

    juce::AudioBuffer<float> note (int articulation, int n, int velocity, double seconds)
    {
        settings.articulation = articulation;
        engine.reset();
        engine.noteOn (n, velocity, settings);
        return renderEngine (engine, settings, seconds);
    }
};

/** The frequency of a steady tone in channel 0 between two times, from its
    upward zero crossings (each placed between its two samples). */
double crossingsHz (const juce::AudioBuffer<float>& b, double from, double to)
{
    const auto* x = b.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int cycles = -1;
    for (int i = (int) (from * rate); i < (int) (to * rate) && i + 1 < b.getNumSamples(); ++i)
        if (x[i] <= 0.0f && x[i + 1] > 0.0f)
        {
            last = i + x[i] / (double) (x[i] - x[i + 1]);
            first = first < 0.0 ? last : first;
            ++cycles;
        }
    return cycles > 0 ? cycles * rate / (last - first) : 0.0;
}

double equalTempered (int note)    { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

//==============================================================================
struct TuneCase
{
    const char* what;
    int sample;              // of the samples below
    int rootOverride;        // -1: the sample's own root
    int coarse, fine;        // semitones, cents
};

// Recordings off their keys, each with a pitch correction, and zones whose
// coarse and fine tunes (and roots) bring each onto its key. The first two
// zones share one recording with different tunings.
const fx::Sample tuneSamples[] {
    { {}, 48000, 69, 12 },      // 12 cents flat, as MuseScore's top violins are
    { {}, 48000, 69, -34 },     // 34 cents sharp
    { {}, 48000, 62, -20 },     // 50 cents flat: the zones' tunes make up the rest
};
const double recordedCents[] { -12.0, 34.0, -50.0 };    // each sample's offset from its root key

const TuneCase tuneCases[] {
    { "pitch correction", 0, -1, 0, 0 },
    { "the same recording on the key above, a semitone up", 0, 70, 1, 0 },
    { "a correction down", 1, -1, 0, 0 },
    { "correction, coarse and fine together", 2, -1, 1, -30 },
    { "a root a semitone below, reached by the fine tune", 2, 61, 0, -30 },
};

TEST (OrchestraMaker, EveryZonePlaysInTuneWhateverItsSoundFontTunings)
{
    std::vector<fx::Sample> samples (std::begin (tuneSamples), std::end (tuneSamples));
    for (size_t s = 0; s < samples.size(); ++s)
        samples[s].frames = sines ({ equalTempered (samples[s].root) * std::pow (2.0, recordedCents[s] / 1200.0) }, 0.5f, 1.5);

    std::vector<fx::Preset> presets;
    for (size_t c = 0; c < std::size (tuneCases); ++c)
    {
        const auto& tc = tuneCases[c];
        fx::Zone z { tc.sample };
        if (tc.rootOverride >= 0)
            z.generators.push_back ({ fx::overridingRootKey, (std::int16_t) tc.rootOverride });
        z.generators.push_back ({ fx::coarseTune, (std::int16_t) tc.coarse });
        z.generators.push_back ({ fx::fineTune, (std::int16_t) tc.fine });
        presets.push_back ({ tc.what, (int) c, { z } });
    }

    // The fixture itself: where the SoundFont sounds each zone's recording on
    // the zone's root key (the recording's pitch raised by the correction and
    // the tunes) is that key's equal-tempered pitch.
    const auto rootOf = [&] (const TuneCase& tc) { return tc.rootOverride >= 0 ? tc.rootOverride : tuneSamples[tc.sample].root; };
    for (const auto& tc : tuneCases)
    {
        const auto& s = tuneSamples[tc.sample];
        const auto cents = recordedCents[tc.sample] + s.pitchCorrection + 100.0 * tc.coarse + tc.fine;
        ASSERT_NEAR (equalTempered (s.root) * std::pow (2.0, cents / 1200.0), equalTempered (rootOf (tc)), 1.0e-9) << tc.what;
    }

    MadeOrchestra made (samples, presets);
    ASSERT_NE (made.engine.getSection(), nullptr);

    for (size_t c = 0; c < std::size (tuneCases); ++c)
        for (int offset : { 0, 5 })
        {
            const auto& tc = tuneCases[c];
            const auto n = rootOf (tc) + offset;
            SCOPED_TRACE (juce::String (tc.what) + ", note " + juce::String (n));
            const auto out = made.note ((int) c, n, 100, 1.0);
            const auto hz = crossingsHz (out, 0.1, 0.9);
            ASSERT_GT (hz, 0.0);
            EXPECT_NEAR (1200.0 * std::log2 (hz / equalTempered (n)), 0.0, 1.0) << hz << " Hz";
        }
}

//==============================================================================
struct FilterCase
{
    const char* what;
    int filterCents, qCb;
    int velocityToFilterCents;           // a note-on velocity modulator's amount, 0 for none
    int modEnvToFilterCents, modEnvSustain;   // the modulation envelope's depth and its sustain (0.1 % below its peak)
    double cutoffCents;                  // where the SoundFont plays the zone, worked by hand
};

// Every zone covers velocities 0..63: the velocity modulator (falling,
// linear, to the cutoff) lowers its cutoff by its amount times 1 - 63 / 127.
// A modulation envelope that holds 60 % of its peak raises the cutoff by 0.6
// of its depth once the note has settled.
const FilterCase filterCases[] {
    { "a lowpass without resonance", 9600, 0, 0, 0, 0, 9600.0 },
    { "a resonant lowpass", 9000, 100, 0, 0, 0, 9000.0 },
    { "the cutoff at the zone's velocity", 9000, 0, 2400, 0, 0, 9000.0 + 2400.0 * (1.0 - 63.0 / 127.0) },
    { "a velocity modulator that darkens", 10800, 0, -2400, 0, 0, 10800.0 - 2400.0 * (1.0 - 63.0 / 127.0) },
    { "the modulation envelope's sustain", 8400, 60, 0, 1800, 400, 8400.0 + 0.6 * 1800.0 },
};

/** The SoundFont's lowpass as its definition gives it: two poles at the
    cutoff, the resonance's peak qCb centibels above the DC gain, and the DC
    gain down by half that. Q is found as the one whose peak stands that high
    (1 / sqrt 2, Butterworth, without resonance). */
double definedResponse (double hz, double cutoffHz, double qCb)
{
    const auto peakOf = [] (double q)
    {
        double peak = 0.0;
        for (double x = 0.0; x < 2.0; x += 1.0e-4)
            peak = std::max (peak, 1.0 / std::abs (std::complex<double> (1.0 - x * x, x / q)));
        return peak;
    };
    double lo = std::sqrt (0.5), hi = 50.0;
    const auto wanted = std::pow (10.0, qCb / 200.0);
    for (int i = 0; i < 40 && qCb > 0; ++i)
        (peakOf (0.5 * (lo + hi)) < wanted ? lo : hi) = 0.5 * (lo + hi);
    const auto q = qCb > 0 ? 0.5 * (lo + hi) : std::sqrt (0.5);
    const auto x = hz / cutoffHz;
    return std::pow (10.0, -qCb / 400.0) / std::abs (std::complex<double> (1.0 - x * x, x / q));
}

double centsToHz (double cents)    { return 8.176 * std::pow (2.0, cents / 1200.0); }

TEST (OrchestraMaker, ZonesWithALowpassSoundThroughTheSoundFontsFilterAtTheirCutoff)
{
    // Each case is a recording of steady tones around its cutoff (whole hertz,
    // so that a second of them holds whole cycles of each), played by two
    // zones: one with the case's filter, one with none.
    const double ratios[] { 0.25, 0.5, 0.8, 1.0, 1.25, 2.0 };
    std::vector<fx::Sample> samples;
    std::vector<fx::Preset> presets;
    std::vector<std::vector<double>> tones;

    for (size_t c = 0; c < std::size (filterCases); ++c)
    {
        const auto& fc = filterCases[c];
        std::vector<double> hz;
        for (auto r : ratios)
            hz.push_back (std::round (r * centsToHz (fc.cutoffCents)));
        tones.push_back (hz);
        samples.push_back ({ sines (hz, 0.12f, 1.5), 48000, 69, 0 });

        fx::Zone filtered { (int) c, 0, 127, 0, 63 };
        filtered.generators = { { fx::initialFilterFc, (std::int16_t) fc.filterCents }, { fx::initialFilterQ, (std::int16_t) fc.qCb } };
        if (fc.modEnvToFilterCents != 0)
            filtered.generators.insert (filtered.generators.end(), { { fx::modEnvToFilterFc, (std::int16_t) fc.modEnvToFilterCents },
                                                                      { fx::sustainModEnv, (std::int16_t) fc.modEnvSustain } });
        if (fc.velocityToFilterCents != 0)
            filtered.modulators.push_back ({ 0x0102, fx::initialFilterFc, (std::int16_t) fc.velocityToFilterCents });

        presets.push_back ({ juce::String ("open ") + juce::String ((int) c), (int) (2 * c), { fx::Zone { (int) c, 0, 127, 0, 63 } } });
        presets.push_back ({ fc.what, (int) (2 * c + 1), { filtered } });
    }

    MadeOrchestra made (samples, presets);
    ASSERT_NE (made.engine.getSection(), nullptr);

    for (size_t c = 0; c < std::size (filterCases); ++c)
    {
        const auto& fc = filterCases[c];
        SCOPED_TRACE (fc.what);

        // A second of each once the filter has settled, at the zones' root.
        const auto open = slice (made.note ((int) (2 * c), 69, 60, 1.2), 0.1, 1.1);
        const auto filtered = slice (made.note ((int) (2 * c + 1), 69, 60, 1.2), 0.1, 1.1);
        ASSERT_EQ (open.getNumSamples(), (int) rate);

        // (the maker lowers every take by its 8 dB of headroom)
        const auto openLevel = toneAmplitude (open, tones[c][0]);
        ASSERT_GT (openLevel, 0.004);
        for (auto hz : tones[c])
        {
            SCOPED_TRACE (juce::String (hz) + " Hz");
            // The zone without a filter plays its recording as it is.
            EXPECT_NEAR (measure::toDecibels (toneAmplitude (open, hz) / openLevel), 0.0, 0.1);
            const auto measured = measure::toDecibels (toneAmplitude (filtered, hz) / toneAmplitude (open, hz));
            EXPECT_NEAR (measured, measure::toDecibels (definedResponse (hz, centsToHz (fc.cutoffCents), fc.qCb)), 1.0);
        }
    }
}

} // namespace
