// The orchestra library: each section's articulations as layers of zones
// out of MuseScore General's presets, the takes panned, retuned and filtered
// as the SoundFont plays them, in one zip pack a section.

#include "tools/instruments/BuildInstrumentLibraries.h"
#include "tools/instruments/LibraryWriting.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>

namespace instrumentlibraries
{
namespace
{
//==============================================================================
// Orchestra

/** Where one zone of a preset goes in the orchestra's manifest. */
struct OrchestraPlace
{
    bool kept = false;
    int layer = 0, vlo = 1, vhi = 127;
};

// The orchestra plays dynamics layers 0..7 and ignores zones above them.
constexpr int orchestraLayers = 8;

// The SoundFont's recordings are normalised and a General MIDI player keeps
// its mix under full scale with a gain of its own (fluidsynth's default is
// 0.2, -14 dB). The orchestra's sustained solo recordings stand in for whole
// sections, and at the plug-in's -6 dB a six-note brass chord at full
// dynamics reached +6 dBFS: every take is lowered by 8 dB, so the plug-in's
// default plays the SoundFont at that player's level and the sections keep
// their balance.
constexpr double orchestraHeadroomDb = -8.0;

/** The orchestra's layers for the zones of one preset that an instrument plays
    over keys lo..hi. A SoundFont sounds every zone that holds the key and the
    velocity together; the orchestra plays one zone per layer and crossfades
    its layers along the dynamics (or picks one by velocity). So:
    - in a sustained articulation, an unlooped zone under a looped one is an
      attack laid over the sustain. As a layer of its own it would end the note
      after its onset wherever the dynamics pick it, so it is left out.
    - the velocity ranges are bands, softest first. Zones that share a band and
      a key are recordings the SoundFont mixes by their velocity curves, the
      gentler curve carrying the soft notes (MuseScore's strings sound a soft and
      a loud take this way): they share the band out, the gentler first, each
      on a layer of its own.
    - beyond eight layers, the two neighbouring bands that span the fewest
      velocities together (bands of one recording first) become one band with
      the upper band's zones: the loud end keeps what the SoundFont plays there,
      and where the SoundFont's bands differ only by a filter the two that
      differ least are the narrow ones at the top. */
std::vector<OrchestraPlace> orchestraPlaces (const std::vector<PairedZone>& zones, int lo, int hi, bool sustained)
{
    std::vector<OrchestraPlace> out (zones.size());
    const auto overlaps = [] (const sf2::Zone& a, const sf2::Zone& b)
    {
        return a.keyLo <= b.keyHi && b.keyLo <= a.keyHi && a.velLo <= b.velHi && b.velLo <= a.velHi;
    };

    for (size_t i = 0; i < zones.size(); ++i)
    {
        const auto& z = zones[i].zone;
        out[i].kept = z.keyHi >= lo && z.keyLo <= hi;
        if (sustained && ! z.looped)
            for (const auto& o : zones)
                out[i].kept = out[i].kept && ! (o.zone.looped && overlaps (o.zone, z));
    }

    std::vector<std::pair<int, int>> bands;
    for (size_t i = 0; i < zones.size(); ++i)
        if (out[i].kept)
            bands.emplace_back (zones[i].zone.velLo, zones[i].zone.velHi);
    std::sort (bands.begin(), bands.end());
    bands.erase (std::unique (bands.begin(), bands.end()), bands.end());

    const auto bandOf = [&] (const sf2::Zone& z)
    {
        return (int) std::distance (bands.begin(), std::find (bands.begin(), bands.end(), std::pair { z.velLo, z.velHi }));
    };

    // Each zone's rank among the zones of its band at its lowest key, by
    // velocity curve, and how many there are.
    std::vector<int> rank (zones.size(), 0), count (zones.size(), 1), depth (bands.size(), 0);
    for (size_t i = 0; i < zones.size(); ++i)
    {
        if (! out[i].kept)
            continue;
        const auto& z = zones[i].zone;
        const auto key = std::max (z.keyLo, lo);
        std::vector<size_t> peers;
        for (size_t j = 0; j < zones.size(); ++j)
            if (out[j].kept && bandOf (zones[j].zone) == bandOf (z) && zones[j].zone.keyLo <= key && key <= zones[j].zone.keyHi)
                peers.push_back (j);
        std::stable_sort (peers.begin(), peers.end(), [&] (size_t a, size_t b)
                          { return zones[a].zone.velocityToAttenuationCb < zones[b].zone.velocityToAttenuationCb; });
        rank[i] = (int) std::distance (peers.begin(), std::find (peers.begin(), peers.end(), i));
        count[i] = (int) peers.size();
        depth[(size_t) bandOf (z)] = std::max (depth[(size_t) bandOf (z)], count[i]);
    }

    // Groups of neighbouring bands, each played by the zones of its top band.
    struct Group { int first, last, lo, hi, depth; };
    std::vector<Group> groups;
    for (int b = 0; b < (int) bands.size(); ++b)
        groups.push_back ({ b, b, bands[(size_t) b].first, bands[(size_t) b].second, depth[(size_t) b] });

    const auto layersOf = [&]
    {
        int n = 0;
        for (auto& g : groups)
            n += g.depth;
        return n;
    };

    while (layersOf() > orchestraLayers && groups.size() > 1)
    {
        size_t best = 0;
        std::pair<int, int> bestScore { 2, 1000 };
        for (size_t g = 0; g + 1 < groups.size(); ++g)
        {
            const std::pair score { groups[g].depth > 1 || groups[g + 1].depth > 1 ? 1 : 0, groups[g + 1].hi - groups[g].lo };
            if (score < bestScore)
            {
                best = g;
                bestScore = score;
            }
        }
        groups[best + 1].first = groups[best].first;
        groups[best + 1].lo = groups[best].lo;
        groups.erase (groups.begin() + (std::ptrdiff_t) best);
    }

    int base = 0;
    for (const auto& g : groups)
    {
        for (size_t i = 0; i < zones.size(); ++i)
        {
            if (! out[i].kept)
                continue;
            const auto b = bandOf (zones[i].zone);
            if (b < g.first || b > g.last)
                continue;
            if (b != g.last || base + rank[i] >= orchestraLayers)
            {
                out[i].kept = false;
                continue;
            }
            const auto span = g.hi - g.lo + 1;
            out[i].layer = base + rank[i];
            out[i].vlo = g.lo + span * rank[i] / count[i];
            out[i].vhi = g.lo + span * (rank[i] + 1) / count[i] - 1;
        }
        base += g.depth;
    }

    return out;
}

/** A stereo pair placed as the SoundFont pans its two samples (-500 left to
    500 right, equal power): a pair panned fully apart stays as recorded, one
    panned off centre (MuseScore's basses sit right of centre) leans as it does. */
void panPair (Take& t, int leftPan, int rightPan)
{
    if (t.audio.getNumChannels() < 2 || (leftPan <= -500 && rightPan >= 500))
        return;

    const auto gains = [] (int pan)
    {
        const auto angle = (juce::jlimit (-500, 500, pan) + 500) / 1000.0 * juce::MathConstants<double>::halfPi;
        return std::pair { (float) std::cos (angle), (float) std::sin (angle) };
    };
    const auto [ll, lr] = gains (leftPan);
    const auto [rl, rr] = gains (rightPan);
    auto* L = t.audio.getWritePointer (0);
    auto* R = t.audio.getWritePointer (1);

    for (int i = 0; i < t.audio.getNumSamples(); ++i)
    {
        const auto l = L[i], r = R[i];
        L[i] = l * ll + r * rl;
        R[i] = l * lr + r * rr;
    }
}

/** The SoundFont's lowpass applied to a take: two poles at the cutoff
    `cents` (absolute cents, 6900 = 440 Hz) and a resonance whose peak stands
    `qCb` centibels above the filter's DC gain, while the DC gain itself falls
    by half of that (the SoundFont 2.01 definition; 0 cB is no resonance, the
    Butterworth response, 3 dB down at the cutoff). The analogue response
    1 / (1 + s / (Q w0) + (s / w0)^2) is made digital by the bilinear transform
    warped to meet it at the cutoff, where it matters most. The cutoff is in Hz
    at the rate the take is written at, so the note at the zone's root hears it
    where the SoundFont puts it (other keys move it with their transposition,
    as they move everything else of the recording). 13500 cents and above (the
    definition's 20 kHz), or a cutoff past 0.45 of the rate, leave it open. A
    loop is filtered as the repeating signal it becomes: a first pass over it
    only settles the filter, so its end runs on into its start without a step. */
void lowpass (Take& t, double cents, double qCb)
{
    const auto hz = 8.176 * std::pow (2.0, cents / 1200.0);
    if (cents >= 13500.0 || hz >= 0.45 * t.rate)
        return;

    // The peak of 1 / |1 - x^2 + j x / Q| is Q / sqrt (1 - 1 / (4 Q^2)): solved
    // for Q at the peak's height (at least 1, where Q is 1 / sqrt 2).
    const auto peak = std::pow (10.0, std::max (0.0, qCb) / 200.0);
    const auto q = std::sqrt ((peak * peak + peak * std::sqrt (peak * peak - 1.0)) / 2.0);
    const auto dcGain = std::pow (10.0, -std::max (0.0, qCb) / 400.0);

    const auto w = juce::MathConstants<double>::twoPi * hz / t.rate;
    const auto alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
    const double b0 = dcGain * (1.0 - c) / 2.0 / a0, b1 = 2.0 * b0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    const bool looped = t.loopStart >= 0 && t.loopEnd > t.loopStart;

    for (int ch = 0; ch < t.audio.getNumChannels(); ++ch)
    {
        auto* y = t.audio.getWritePointer (ch);
        const std::vector<float> x (y, y + t.audio.getNumSamples());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        const auto step = [&] (float in)
        {
            const auto out = b0 * in + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = in; y2 = y1; y1 = out;
            return (float) out;
        };

        const auto n = (int) x.size();
        const auto settleFrom = looped ? t.loopStart : n;
        for (int i = 0; i < settleFrom; ++i)
            y[i] = step (x[(size_t) i]);
        if (looped)
        {
            for (int i = t.loopStart; i < t.loopEnd; ++i)
                step (x[(size_t) i]);
            for (int i = t.loopStart; i < n; ++i)
                y[i] = step (x[(size_t) i]);
        }
    }
}

/** A take that starts part-way into its recording (MuseScore's faster
    strings skip the bow's swell, and its attack take, left out above, plays
    the onset there) rises over its first 10 ms instead of starting on a step;
    a loop that begins sooner is left as it is. */
void fadeIn (Take& t)
{
    const auto frames = std::min ((int) (0.01 * t.rate), t.loopStart >= 0 ? t.loopStart : t.audio.getNumSamples());
    if (frames > 1)
        t.audio.applyGainRamp (0, frames, 0.0f, 1.0f);
}

bool buildOrchestraFrom (const juce::File& out, const sf2::File& f,
                         const std::vector<instrumentlibraries::OrchestraSectionSource>& sections, juce::StringArray& credits)
{
    juce::Array<juce::var> sectionList;

    for (const auto& s : sections)
    {
        Pack pack;
        const auto packName = juce::String (s.id) + ".zip";
        juce::Array<juce::var> articulations;

        // Zones that sound one recording the same way (often several velocity
        // bands of one preset) share one file of the pack.
        struct Written { juce::String name; double rate = 44100.0; int loopStart = -1, loopEnd = -1; };
        std::map<juce::String, Written> written;

        for (const auto& a : s.articulations)
        {
            juce::Array<juce::var> instruments, zoneList;

            for (size_t pi = 0; pi < a.parts.size(); ++pi)
            {
                const auto& part = a.parts[pi];
                const auto* preset = f.findPreset (0, part.program);
                if (preset == nullptr)
                    return false;

                instruments.add (object ({ { "name", part.name }, { "lo", part.lo }, { "hi", part.hi } }));
                credits.add (juce::String ("Orchestra ") + s.name + " " + a.name + " " + part.name + ": preset \""
                             + preset->name + "\" of " + museScore.getFileName());
                const auto zones = pairZones (f, *preset);
                const bool isShort = juce::String (a.mode) == "short";
                const auto places = orchestraPlaces (zones, part.lo, part.hi, juce::String (a.mode) == "loop");

                // The SoundFont's cutoff where it plays a zone: its static setting,
                // at the top of the zone's own velocity range (the velocity
                // modulator lowers it for softer notes), and raised by the
                // modulation envelope where it moves the cutoff, by the share of
                // its peak the envelope holds once it has decayed. The tool models
                // no envelope's motion (the cutoff's rise at the onset and its
                // fall through the decay) nor the LFO: the take is filtered at the
                // one cutoff a held note settles at. Without that share the brass
                // and the clarinet would be filtered 1600 to 2300 cents (one and a
                // half to two octaves) darker than the SoundFont holds them.
                const auto cutoffOf = [] (const sf2::Zone& z)
                {
                    return z.filterCents + z.velocityToFilterCents * (1.0 - juce::jlimit (1, 127, z.velHi) / 127.0)
                           + z.modEnvToFilterCents * z.modEnvSustainLevel;
                };

                for (size_t i = 0; i < zones.size(); ++i)
                {
                    const auto& z = zones[i].zone;
                    const auto& place = places[i];
                    if (! place.kept)
                        continue;

                    // The definition's range of cutoffs, 1500 to 13500 cents.
                    const auto cutoff = juce::jlimit (1500.0, 13500.0, cutoffOf (z));
                    const auto key = juce::StringArray { juce::String (z.sample), juce::String (zones[i].right), juce::String ((int) isShort),
                                                         juce::String (z.startOffset), juce::String (z.endOffset), juce::String (z.loopStartOffset),
                                                         juce::String (z.loopEndOffset), juce::String ((int) z.looped), juce::String (z.decaySeconds),
                                                         juce::String (z.sustainDb), juce::String (z.pan), juce::String (zones[i].rightPan),
                                                         juce::String (cutoff, 1), juce::String (z.filterQCb),
                                                         juce::String (z.tuneCents) }.joinIntoString ("/");
                    auto& file = written[key];
                    if (file.name.isEmpty())
                    {
                        auto take = takeOf (f, zones[i], isShort ? 6.0 : 0.0, isShort ? 6.0 : 20.0);
                        panPair (take, z.pan, zones[i].rightPan);
                        retune (take, z.tuneCents);
                        lowpass (take, cutoff, z.filterQCb);
                        if (z.startOffset > 0)
                            fadeIn (take);
                        file = { pack.add (take, juce::String (a.id) + "/" + part.name + "-" + juce::String ((int) i) + ".flac"),
                                 take.rate, take.loopStart, take.loopEnd };
                    }

                    auto zone = object ({ { "pack", packName }, { "file", file.name }, { "root", z.root },
                                          { "lo", std::max (z.keyLo, part.lo) }, { "hi", std::min (z.keyHi, part.hi) },
                                          { "vlo", place.vlo }, { "vhi", place.vhi }, { "layer", place.layer },
                                          { "instrument", (int) pi }, { "rate", file.rate },
                                          { "gain", std::pow (10.0, (orchestraHeadroomDb - z.attenuationDb) / 20.0) } });
                    if (file.loopStart >= 0)
                    {
                        zone.getDynamicObject()->setProperty ("loopStart", file.loopStart);
                        zone.getDynamicObject()->setProperty ("loopEnd", file.loopEnd);
                    }
                    zoneList.add (zone);
                }
            }

            articulations.add (object ({ { "id", a.id }, { "name", a.name }, { "mode", a.mode },
                                         { "instruments", instruments }, { "zones", zoneList } }));
        }

        if (! pack.write (out.getChildFile (packName)))
            return false;
        sectionList.add (object ({ { "id", s.id }, { "name", s.name }, { "articulations", articulations } }));
    }

    return writeJson (out.getChildFile ("orchestra.json"), object ({ { "sections", sectionList } }));
}
} // namespace

const std::vector<OrchestraSectionSource>& orchestraSections()
{
    static const std::vector<OrchestraSectionSource> sections {
        { "strings", "Strings", {
            { "sustain", "Sustain", "loop", { { "Violins", 40, 55, 103 }, { "Violas", 41, 48, 91 }, { "Cellos", 42, 36, 76 }, { "Basses", 43, 28, 60 } } },
            { "ensemble", "Ensemble", "loop", { { "Strings", 48, 28, 103 } } },
            { "tremolo", "Tremolo", "loop", { { "Strings", 44, 28, 103 } } },
            { "pizzicato", "Pizzicato", "short", { { "Strings", 45, 28, 103 } } } } },
        { "brass", "Brass", {
            { "sustain", "Sustain", "loop", { { "Trumpets", 56, 54, 86 }, { "Horns", 60, 34, 77 }, { "Trombones", 57, 34, 72 }, { "Tuba", 58, 26, 58 } } },
            { "section", "Section", "loop", { { "Brass", 61, 26, 86 } } } } },
        { "woodwinds", "Woodwinds", {
            { "sustain", "Sustain", "loop", { { "Flutes", 73, 60, 96 }, { "Oboes", 68, 58, 91 }, { "Clarinets", 71, 50, 91 }, { "Bassoons", 70, 34, 75 } } } } },
        { "percussion", "Percussion", {
            { "timpani", "Timpani", "short", { { "Timpani", 47, 36, 60 } } },
            { "mallets", "Mallets", "short", { { "Glockenspiel", 9, 72, 108 }, { "Xylophone", 13, 60, 96 } } } } },
        { "harp", "Harp", {
            { "pluck", "Pluck", "short", { { "Harp", 46, 24, 103 } } } } },
    };
    return sections;
}

bool buildOrchestra (const juce::File& out, const sf2::File& f, const std::vector<OrchestraSectionSource>& sections,
                     juce::StringArray& credits)
{
    return buildOrchestraFrom (out, f, sections, credits);
}
} // namespace instrumentlibraries
