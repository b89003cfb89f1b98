// Builds the four instrument sample libraries (keys, orchestra, drums, guitars)
// in the manifest-and-pack layout the instruments read, and the loose sounds
// of the pads' built-in kit (808s and claps), from the freely
// licensed SoundFonts Debian packages: MuseScore General and FluidR3 (General
// MIDI sets, MIT licence) and the AVL drum kits (GPL-2+).
//
//   tolva-instrument-libraries <Instruments folder>
//   tolva-instrument-libraries --list <file.sf2>
//
// Every recording is taken from the SoundFont's own sample data with its root
// key, pitch correction and loop points. The orchestra's manifest has no
// tuning field, so its takes carry their tuning in the rate they are written
// at, and the SoundFont's lowpass in their sound. The keys play a sample once
// without a loop, so a looped piano sample is unrolled over its loop under
// the SoundFont's own volume envelope, as a SoundFont player would sound it.

#include "tools/instruments/BuildInstrumentLibraries.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <optional>
#include <set>

namespace
{
const juce::File sf2Folder ("/usr/share/sounds/sf2");
const auto museScore = sf2Folder.getChildFile ("MuseScore_General_Full.sf2");
const auto fluid = sf2Folder.getChildFile ("FluidR3_GM.sf2");

int fail (const juce::String& text)
{
    std::cerr << text << std::endl;
    return 1;
}

//==============================================================================
// Audio out

struct Take
{
    juce::AudioBuffer<float> audio;
    double rate = 44100.0;
    int loopStart = -1, loopEnd = -1;
};

juce::MemoryBlock flacBytes (const Take& t)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> w (flac.createWriterFor (stream, t.rate, (unsigned) t.audio.getNumChannels(),
                                                                          16, {}, 5));
        jassert (w != nullptr);
        w->writeFromAudioSampleBuffer (t.audio, 0, t.audio.getNumSamples());
    }
    return block;
}

double peakDb (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return peak > 0.0f ? 20.0 * std::log10 (peak) : -100.0;
}

//==============================================================================
// Takes out of a SoundFont

/** The zones of a preset with each stereo pair as one: a left sample's zone
    keeps its right sample's zone beside it. A pair is found through the
    sample's link; where the link is missing (FluidR3's pianos mark their
    samples left and right but link none of them) the other half is the zone of
    the opposite side over the same keys, velocities and root. */
struct PairedZone
{
    sf2::Zone zone;
    int right = -1;    // sample index of the right channel, or -1
    int rightPan = 0;  // the right sample's zone's pan (the left's is zone.pan)
};

std::vector<PairedZone> pairZones (const sf2::File& f, const sf2::Preset& p)
{
    std::vector<PairedZone> out;
    std::set<size_t> used;
    const auto& samples = f.getSamples();
    const auto sameSpan = [] (const sf2::Zone& a, const sf2::Zone& b)
    {
        return a.keyLo == b.keyLo && a.keyHi == b.keyHi && a.velLo == b.velLo && a.velHi == b.velHi;
    };

    for (size_t i = 0; i < p.zones.size(); ++i)
    {
        if (used.count (i))
            continue;

        const auto& z = p.zones[i];
        const auto& sh = samples[(size_t) z.sample];
        PairedZone pz { z, -1 };

        if (sh.type == 4 || sh.type == 2)
        {
            const auto otherSide = sh.type == 4 ? 2 : 4;
            std::optional<size_t> half;

            for (size_t j = i + 1; j < p.zones.size() && ! half; ++j)
                if (! used.count (j) && p.zones[j].sample == sh.link && sameSpan (p.zones[j], z))
                    half = j;

            for (size_t j = i + 1; j < p.zones.size() && ! half; ++j)
            {
                const auto& o = p.zones[j];
                const auto& other = samples[(size_t) o.sample];
                if (! used.count (j) && other.type == otherSide && o.sample != z.sample && sameSpan (o, z) && o.root == z.root)
                    half = j;
            }

            if (half)
            {
                const auto& o = p.zones[*half];
                used.insert (*half);
                if (sh.type == 4) { pz.right = o.sample; pz.rightPan = o.pan; }
                else { pz.right = z.sample; pz.rightPan = z.pan; pz.zone = o; }
            }
        }

        out.push_back (pz);
    }

    return out;
}

/** One zone's recording. With `unrollSeconds` above 0 a looped sample is played
    on over its loop under the zone's volume envelope until it falls 60 dB, or for
    that many seconds at most; otherwise the loop points are kept. */
Take takeOf (const sf2::File& f, const PairedZone& pz, double unrollSeconds, double maxSeconds)
{
    const auto& z = pz.zone;
    const auto& sh = f.getSamples()[(size_t) z.sample];
    const std::int64_t start = (std::int64_t) sh.start + z.startOffset, end = (std::int64_t) sh.end + z.endOffset;
    const std::int64_t ls = (std::int64_t) sh.loopStart + z.loopStartOffset - start;
    const std::int64_t le = (std::int64_t) sh.loopEnd + z.loopEndOffset - start;

    std::vector<std::vector<float>> channels { f.read (start, end) };
    if (pz.right >= 0)
    {
        const auto& r = f.getSamples()[(size_t) pz.right];
        channels.push_back (f.read (r.start + z.startOffset, r.start + z.startOffset + (end - start)));
        channels.back().resize (channels[0].size(), 0.0f);
    }

    Take t;
    t.rate = sh.rate > 0 ? sh.rate : 44100.0;
    const auto length = (std::int64_t) channels[0].size();
    const bool loop = z.looped && ls >= 0 && le > ls + 32 && le <= length;

    if (unrollSeconds > 0.0)
    {
        // Falls at 100 dB over the decay time until the sustain level.
        const auto t60 = std::min (unrollSeconds, z.decaySeconds * 0.6);
        const auto frames = (int) (loop ? t60 * t.rate : std::min<double> ((double) length, maxSeconds * t.rate));
        t.audio.setSize ((int) channels.size(), std::max (frames, 1));
        const auto fadeFrames = (int) (0.02 * t.rate);

        for (int c = 0; c < (int) channels.size(); ++c)
        {
            auto* out = t.audio.getWritePointer (c);
            for (int i = 0; i < frames; ++i)
            {
                std::int64_t k = i;
                if (loop && k >= le)
                    k = ls + (k - le) % (le - ls);
                const auto dB = std::max (-100.0 * (i / t.rate) / std::max (z.decaySeconds, 0.001), -z.sustainDb);
                auto g = std::pow (10.0, dB / 20.0);
                if (i > frames - fadeFrames)
                    g *= (double) (frames - i) / fadeFrames;
                out[i] = k < length ? (float) (channels[(size_t) c][(size_t) k] * g) : 0.0f;
            }
        }
    }
    else
    {
        const auto frames = (int) std::min<double> ((double) length, maxSeconds * t.rate);
        t.audio.setSize ((int) channels.size(), std::max (frames, 1));
        t.audio.clear();
        for (int c = 0; c < (int) channels.size(); ++c)
            t.audio.copyFrom (c, 0, channels[(size_t) c].data(), frames);
        if (loop && le <= frames)
        {
            t.loopStart = (int) ls;
            t.loopEnd = (int) le;
        }
    }

    return t;
}

//==============================================================================
// JSON out

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (auto& [k, v] : fields)
        o->setProperty (k, v);
    return juce::var (o);
}

bool writeJson (const juce::File& f, const juce::var& v)
{
    return f.replaceWithText (juce::JSON::toString (v, false) + "\n");
}

struct Pack
{
    juce::ZipFile::Builder builder;
    int count = 0;

    juce::String add (const Take& t, const juce::String& name)
    {
        auto bytes = flacBytes (t);
        builder.addEntry (new juce::MemoryInputStream (std::move (bytes)), 0, name, juce::Time (2024, 0, 1, 0, 0));
        ++count;
        return name;
    }

    bool write (const juce::File& f)
    {
        f.deleteFile();
        juce::FileOutputStream out (f);
        return out.openedOk() && builder.writeToStream (out, nullptr) && (out.flush(), out.getStatus().wasOk());
    }
};

//==============================================================================
// Keys

struct PianoSource
{
    const char* id;
    const char* name;
    const char* subtitle;
    juce::File sf2;
    int bank, program;
};

// A piano note is kept for 8 s at most (or until it has fallen 60 dB): long
// enough for a held chord, and the four pianos stay near 60 MB.
constexpr double keysSeconds = 8.0;

bool buildKeys (const juce::File& out, juce::StringArray& credits)
{
    const PianoSource pianos[] {
        { "grand", "Grand", "MuseScore General grand", museScore, 0, 0 },
        { "steinway-b", "Steinway B", "stand-in: FluidR3 grand", fluid, 0, 0 },
        { "upright", "Upright", "stand-in: MuseScore honky-tonk", museScore, 0, 3 },
        { "knight", "Knight", "stand-in: FluidR3 bright grand", fluid, 0, 1 },
    };

    juce::Array<juce::var> list;
    std::map<juce::String, std::optional<sf2::File>> opened;

    for (const auto& p : pianos)
    {
        auto& f = opened[p.sf2.getFullPathName()];
        if (! f)
            f = sf2::File::open (p.sf2);
        if (! f)
            return false;

        const auto* preset = f->findPreset (p.bank, p.program);
        if (preset == nullptr)
            return false;

        const auto folder = out.getChildFile (p.id);
        folder.createDirectory();
        const auto zones = pairZones (*f, *preset);
        juce::Array<juce::var> zoneList;
        std::set<int> layers;

        // Velocity layers often share one recording: each take is written once.
        std::map<juce::String, std::pair<juce::String, double>> written;

        for (size_t i = 0; i < zones.size(); ++i)
        {
            const auto& z = zones[i].zone;
            const auto key = juce::String (z.sample) + "/" + juce::String (zones[i].right) + "/" + juce::String ((int) z.looped)
                             + "/" + juce::String (z.decaySeconds) + "/" + juce::String (z.sustainDb)
                             + "/" + juce::String (z.startOffset) + "/" + juce::String (z.endOffset);
            auto& file = written[key];
            if (file.first.isEmpty())
            {
                const auto take = takeOf (*f, zones[i], keysSeconds, keysSeconds);
                file = { juce::String (p.id) + "/" + juce::String ((int) written.size() - 1).paddedLeft ('0', 3) + ".flac", take.rate };
                const auto bytes = flacBytes (take);
                out.getChildFile (file.first).replaceWithData (bytes.getData(), bytes.getSize());
            }
            const auto& name = file.first;
            const struct { double rate; } take { file.second };
            layers.insert (z.velLo);
            zoneList.add (object ({ { "file", name }, { "root", z.root }, { "lo", z.keyLo }, { "hi", z.keyHi },
                                    { "vlo", z.velLo }, { "vhi", z.velHi }, { "rate", take.rate },
                                    { "tune", z.tuneCents },
                                    { "gain", std::pow (10.0, -z.attenuationDb / 20.0) } }));
        }

        list.add (object ({ { "id", p.id }, { "name", p.name }, { "subtitle", p.subtitle },
                            { "layers", (int) layers.size() }, { "zones", zoneList } }));
        credits.add (juce::String ("Keys \"") + p.name + "\": preset \"" + preset->name + "\" of " + p.sf2.getFileName()
                     + (juce::String (p.subtitle).startsWith ("stand-in") ? " (a stand-in: no free recording of this piano is packaged)" : ""));
    }

    return writeJson (out.getChildFile ("instruments.json"), object ({ { "instruments", list } }));
}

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

/** A take retuned by the zone's tuning (the sample's pitch correction and the
    coarse and fine tunes, in cents) without touching a frame: it is written at
    the rate that sounds it in tune, as a SoundFont player would play it, so
    loops stay as recorded and the manifest keeps its fields. The rate is a
    whole number of Hz, as FLAC stores it: 0.02 cents at most from the tuning. */
void retune (Take& t, double cents)
{
    t.rate = std::round (t.rate * std::pow (2.0, cents / 1200.0));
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

//==============================================================================
// Drums

struct KeyName { int key; const char* name; const char* shortName; const char* choke; int piece; };

// The kit's drawn pieces and its playable keys (General MIDI drum notes).
// Where each piece stands on the picture's floor plan (x across, z in depth)
// and its size in inches, as a drummer would name it.
const std::vector<std::tuple<const char*, const char*, const char*, float, float, float>> pieceLayout {
    { "kick", "Kick", "kick", 0.0f, 0.0f, 22.0f }, { "snare", "Snare", "snare", -0.35f, 0.3f, 14.0f },
    { "hihat", "Hi-hat", "hihat", -0.65f, 0.35f, 14.0f }, { "tom1", "High tom", "tom", -0.15f, 0.55f, 10.0f },
    { "tom2", "Mid tom", "tom", 0.15f, 0.55f, 12.0f }, { "floortom", "Floor tom", "floortom", 0.45f, 0.3f, 16.0f },
    { "crash", "Crash", "crash", -0.5f, 0.75f, 17.0f }, { "ride", "Ride", "ride", 0.6f, 0.7f, 21.0f },
};

const std::vector<KeyName> keyNames {
    { 35, "Kick 2", "KICK2", "", 0 }, { 36, "Kick", "KICK", "", 0 }, { 37, "Side stick", "STICK", "", 1 },
    { 38, "Snare", "SNARE", "", 1 }, { 40, "Snare rim", "RIM", "", 1 }, { 41, "Floor tom low", "FT LO", "", 5 },
    { 42, "Hi-hat closed", "HH CL", "closed", 2 }, { 43, "Floor tom", "FT", "", 5 }, { 44, "Hi-hat pedal", "HH PD", "closed", 2 },
    { 45, "Tom low", "TOM LO", "", 4 }, { 46, "Hi-hat open", "HH OP", "open", 2 }, { 47, "Tom mid", "TOM MD", "", 4 },
    { 48, "Tom high", "TOM HI", "", 3 }, { 49, "Crash", "CRASH", "", 6 }, { 50, "Tom high 2", "TOM H2", "", 3 },
    { 51, "Ride", "RIDE", "", 7 }, { 52, "China", "CHINA", "", 6 }, { 53, "Ride bell", "BELL", "", 7 },
    { 55, "Splash", "SPLASH", "", 6 }, { 57, "Crash 2", "CRASH2", "", 6 }, { 59, "Ride 2", "RIDE2", "", 7 },
};

constexpr double drumsHeadroomDb = -4.0;

struct KitSource { const char* id; const char* name; const char* blurb; juce::File sf2; int bank, program; };

bool buildDrums (const juce::File& out, juce::StringArray& credits)
{
    const KitSource kits[] {
        { "big-rusty", "Big Rusty", "Stand-in: the AVL Drumkits' Red Zeppelin kit", sf2Folder.getChildFile ("Red_Zeppelin_4_LV2.sf2"), -1, -1 },
        { "swirly", "Swirly", "Stand-in: the AVL Drumkits' Black Pearl kit", sf2Folder.getChildFile ("Black_Pearl_4_LV2.sf2"), -1, -1 },
        { "unruly", "Unruly", "Stand-in: MuseScore General's standard kit", museScore, 128, 0 },
        { "gogodze-phu", "Gogodze Phu", "Stand-in: FluidR3's standard kit", fluid, 128, 0 },
    };

    juce::Array<juce::var> kitList;

    for (const auto& k : kits)
    {
        auto f = sf2::File::open (k.sf2);
        if (! f || f->getPresets().empty())
            return false;

        const auto* preset = k.bank >= 0 ? f->findPreset (k.bank, k.program) : &f->getPresets().front();
        if (preset == nullptr)
            return false;

        Pack pack;
        const auto packName = juce::String (k.id) + ".zip";
        juce::Array<juce::var> pieces, keys, zoneList;
        std::set<int> present;

        for (auto& [id, name, kind, x, z, size] : pieceLayout)
            pieces.add (object ({ { "id", id }, { "name", name }, { "kind", kind }, { "x", x }, { "z", z }, { "size", size } }));

        const auto zones = pairZones (*f, *preset);
        std::map<int, int> takesPerKey;

        for (const auto& kn : keyNames)
        {
            std::vector<const PairedZone*> forKey;
            for (auto& pz : zones)
                if (pz.zone.keyLo <= kn.key && pz.zone.keyHi >= kn.key)
                    forKey.push_back (&pz);
            if (forKey.empty())
                continue;

            keys.add (object ({ { "key", kn.key }, { "name", kn.name }, { "short", kn.shortName }, { "choke", kn.choke },
                                { "piece", kn.piece } }));
            std::set<int> starts;
            for (auto* pz : forKey)
                starts.insert (pz->zone.velLo);

            for (auto* pz : forKey)
            {
                auto take = takeOf (*f, *pz, 0.0, 6.0);
                // The drums play a take at the level it was recorded at, so the
                // take carries what a SoundFont player does to it: the zone's
                // attenuation and the default velocity response (-40 log10
                // (127 / v) dB) at the layer's top velocity. The layers' samples
                // are often normalised, which alone would leave soft hits as
                // loud as hard ones. And 4 dB of headroom: at the plug-in's
                // defaults six pieces struck at once reached +0.6 dBFS.
                const auto velocity = juce::jlimit (1, 127, pz->zone.velHi);
                take.audio.applyGain ((float) juce::Decibels::decibelsToGain (
                    drumsHeadroomDb + 40.0 * std::log10 (velocity / 127.0) - pz->zone.attenuationDb, -200.0));
                // A zone over several keys is pitched per key.
                const auto name = pack.add (take, juce::String (kn.key) + "-" + juce::String (takesPerKey[kn.key]++) + ".flac");
                zoneList.add (object ({ { "key", kn.key }, { "layer", (int) std::distance (starts.begin(), starts.find (pz->zone.velLo)) },
                                        { "vlo", pz->zone.velLo }, { "vhi", pz->zone.velHi }, { "vel", velocity },
                                        { "level", peakDb (take.audio) },
                                        { "pack", packName }, { "file", name } }));
            }
        }

        if (! pack.write (out.getChildFile (packName)))
            return false;
        kitList.add (object ({ { "id", k.id }, { "name", k.name }, { "blurb", k.blurb }, { "rate", 48000 },
                               { "pieces", pieces }, { "keys", keys }, { "zones", zoneList } }));
        credits.add (juce::String ("Drums \"") + k.name + "\" (a stand-in under the kit's name): preset \"" + preset->name
                     + "\" of " + k.sf2.getFileName());
    }

    return writeJson (out.getChildFile ("drums.json"), object ({ { "kits", kitList } }));
}

//==============================================================================
// Sounds for the pad sampler's library

struct LooseSound { int program; int key; const char* file; };

// FluidR3's own drum sets: the TR-808's bass drums and low tom (the pads'
// "808" sounds, their folder names them) and hand claps, which none of the
// drum kits carries.
const LooseSound looseSounds[] {
    { 25, 36, "808/TR-808 Kick" }, { 25, 35, "808/TR-808 Kick Deep" }, { 25, 41, "808/TR-808 Low Tom" },
    { 0, 39, "Claps/Standard Clap" }, { 25, 39, "Claps/Machine Clap" }, { 24, 39, "Claps/Electronic Clap" },
};

/** One FLAC file per sound, in folders whose words the pads' bank filling
    knows: the loudest layer of the key, at the pitch and level the drum set
    plays it (as the drums' takes are made). */
bool buildSounds (const juce::File& out, juce::StringArray& credits)
{
    auto f = sf2::File::open (fluid);
    if (! f)
        return false;

    for (const auto& s : looseSounds)
    {
        const auto* preset = f->findPreset (128, s.program);
        if (preset == nullptr)
            return false;

        const PairedZone* loudest = nullptr;
        const auto zones = pairZones (*f, *preset);
        for (const auto& pz : zones)
            if (pz.zone.keyLo <= s.key && s.key <= pz.zone.keyHi && (loudest == nullptr || pz.zone.velHi > loudest->zone.velHi))
                loudest = &pz;
        if (loudest == nullptr)
            return false;

        auto take = takeOf (*f, *loudest, 0.0, 6.0);
        retune (take, 100.0 * (s.key - loudest->zone.root) + loudest->zone.tuneCents);
        take.audio.applyGain ((float) juce::Decibels::decibelsToGain (drumsHeadroomDb - loudest->zone.attenuationDb, -200.0));

        const auto file = out.getChildFile (juce::String (s.file) + ".flac");
        file.getParentDirectory().createDirectory();
        const auto bytes = flacBytes (take);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
            return false;
        credits.add (juce::String ("Sounds \"") + s.file + "\": key " + juce::String (s.key) + " of the drum set \"" + preset->name
                     + "\" of " + fluid.getFileName());
    }

    return true;
}

//==============================================================================
// Guitars

struct GuitarArticulation { const char* art; int program; };
struct GuitarSource
{
    const char* id; const char* name; const char* blurb; const char* kind;
    std::vector<int> tuning; int frets; int lo, hi; int transpose;
    std::vector<GuitarArticulation> arts;
};

bool buildGuitars (const juce::File& out, const sf2::File& f, juce::StringArray& credits)
{
    const GuitarSource guitars[] {
        { "acoustic", "Acoustic", "Steel-string acoustic (MuseScore General)", "acoustic", { 40, 45, 50, 55, 59, 64 }, 20, 40, 88, 0,
          { { "sustain", 25 }, { "mute", 28 }, { "palm", 28 } } },
        { "electric", "Electric", "Clean electric (MuseScore General)", "electric", { 40, 45, 50, 55, 59, 64 }, 22, 40, 88, 0,
          { { "sustain", 27 }, { "mute", 28 }, { "palm", 28 } } },
        { "ukulele", "Ukulele", "Stand-in: the nylon guitar's upper strings in ukulele tuning", "ukulele", { 67, 60, 64, 69 }, 12, 60, 81, 0,
          { { "sustain", 24 } } },
    };

    juce::Array<juce::var> list;

    for (const auto& g : guitars)
    {
        Pack pack;
        const auto packName = juce::String (g.id) + ".zip";
        juce::Array<juce::var> zoneList;

        for (const auto& a : g.arts)
        {
            const auto* preset = f.findPreset (0, a.program);
            if (preset == nullptr)
                return false;
            credits.add (juce::String ("Guitars \"") + g.name + "\" " + a.art + ": preset \"" + preset->name + "\" of "
                         + museScore.getFileName());

            const auto zones = pairZones (f, *preset);
            for (size_t i = 0; i < zones.size(); ++i)
            {
                const auto& z = zones[i].zone;
                if (z.keyHi < g.lo || z.keyLo > g.hi)
                    continue;

                // Guitar takes are kept as one channel.
                auto take = takeOf (f, zones[i], juce::String (a.art) == "sustain" ? 6.0 : 0.0, 6.0);
                if (take.audio.getNumChannels() > 1)
                {
                    take.audio.addFrom (0, 0, take.audio, 1, 0, take.audio.getNumSamples());
                    take.audio.applyGain (0, 0, take.audio.getNumSamples(), 0.5f);
                    take.audio.setSize (1, take.audio.getNumSamples(), true);
                }

                int string = 0;
                for (int s = 0; s < (int) g.tuning.size(); ++s)
                    if (g.tuning[(size_t) s] <= z.root)
                        string = s;

                // A SoundFont's takes are normalised: its player's velocity curve
                // (960 cB x log10 (127 / v) / 2.4 at velocity v, at the same 0.4
                // scale as the attenuation) is what makes a layer loud or soft.
                // Each take is kept as loud as it plays at the loudest velocity
                // its zone serves, and says so, so the instrument's levels rise
                // with the velocity across the layers (and fall below the softest).
                const auto velocityDb = 0.04 * 400.0 * std::log10 (127.0 / std::max (1, z.velHi));
                take.audio.applyGain (juce::Decibels::decibelsToGain ((float) -velocityDb));
                const auto name = pack.add (take, juce::String (a.art) + "-" + juce::String ((int) i) + ".flac");
                zoneList.add (object ({ { "art", a.art }, { "root", z.root }, { "lo", std::max (z.keyLo, g.lo) },
                                        { "hi", std::min (z.keyHi, g.hi) }, { "vlo", z.velLo }, { "vhi", z.velHi },
                                        { "vel", z.velHi }, { "string", string },
                                        { "level", peakDb (take.audio) - z.attenuationDb }, { "tune", z.tuneCents },
                                        { "pack", packName }, { "file", name } }));
            }
        }

        if (! pack.write (out.getChildFile (packName)))
            return false;

        juce::Array<juce::var> tuning;
        for (auto n : g.tuning)
            tuning.add (n);
        list.add (object ({ { "id", g.id }, { "name", g.name }, { "blurb", g.blurb }, { "kind", g.kind },
                            { "rate", 44100 }, { "frets", g.frets }, { "tuning", tuning }, { "zones", zoneList } }));
    }

    return writeJson (out.getChildFile ("guitars.json"), object ({ { "guitars", list } }));
}

const char* licences = R"(The instrument sample libraries of Tolva DAW

These libraries are made at build time by tools/instruments from freely
licensed SoundFonts that Debian packages. The recordings are the SoundFonts'
own; the tool cuts them into zones, unrolls looped piano samples under their
volume envelope and stores them as 16-bit FLAC.

- MuseScore General (Debian package musescore-general-soundfont-lossless),
  by S. Christian Collins: MIT licence, some samples public domain or CC0
  (/usr/share/doc/musescore-general-soundfont-lossless/copyright).
- FluidR3 GM (Debian package fluid-soundfont-gm), by Frank Wen: MIT licence
  (/usr/share/doc/fluid-soundfont-gm/copyright).
- The AVL Drumkits' Red Zeppelin and Black Pearl kits (Debian package
  avldrums.lv2-soundfont), by Glen MacArthur, packaged by Robin Gareus:
  GPL-2+ as Debian's copyright file states
  (/usr/share/doc/avldrums.lv2-soundfont/copyright).

Where an instrument names a recording no package holds, a stand-in takes its
place and says so in its subtitle or description; the list follows.

)";
} // namespace

namespace instrumentlibraries
{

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

int run (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--list")
    {
        auto f = sf2::File::open (juce::File (argv[2]));
        if (! f)
            return fail ("not a SoundFont");
        for (auto& p : f->getPresets())
        {
            std::set<int> layers, roots;
            for (auto& z : p.zones)
            {
                layers.insert (z.velLo);
                roots.insert (z.root);
            }
            std::cout << p.bank << ":" << p.program << " " << p.name << " zones " << p.zones.size() << " layers "
                      << layers.size() << " roots " << roots.size() << std::endl;
        }
        return 0;
    }

    if (argc != 2)
        return fail ("usage: tolva-instrument-libraries <Instruments folder> | --list <file.sf2>");

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    for (auto& source : { museScore, fluid })
        if (! source.existsAsFile())
            return fail ("missing " + source.getFullPathName() + " (make deps installs it)");

    const auto ms = sf2::File::open (museScore);
    if (! ms)
        return fail ("couldn't read " + museScore.getFullPathName());

    juce::StringArray credits;
    struct Step { const char* folder; std::function<bool (const juce::File&)> build; };
    const Step steps[] {
        { "Keys", [&] (const juce::File& d) { return buildKeys (d, credits); } },
        { "Orchestra", [&] (const juce::File& d) { return buildOrchestra (d, *ms, orchestraSections(), credits); } },
        { "Drums", [&] (const juce::File& d) { return buildDrums (d, credits); } },
        { "Guitars", [&] (const juce::File& d) { return buildGuitars (d, *ms, credits); } },
        { "Sounds", [&] (const juce::File& d) { return buildSounds (d, credits); } },
    };

    for (const auto& s : steps)
    {
        const auto folder = out.getChildFile (s.folder);
        folder.deleteRecursively();
        folder.createDirectory();
        if (! s.build (folder))
            return fail (juce::String ("couldn't build ") + s.folder);
        std::cout << "built " << folder.getFullPathName() << std::endl;
    }

    out.getChildFile ("LICENSES").replaceWithText (juce::String (licences) + "- " + credits.joinIntoString ("\n- ") + "\n");
    return 0;
}

} // namespace instrumentlibraries
