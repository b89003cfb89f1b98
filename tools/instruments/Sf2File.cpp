/*
 * Loads a SoundFont into memory and flattens its nested preset and instrument records into plain
 * zones. File::open finds the sample and preset lists, indexes their sub-chunks by id, and decodes
 * the sample headers before the presets, because each zone checks its sample index against that
 * list. For each preset, bagsOf runs once over the preset's bags and then again over the bags of
 * each instrument they name. The chunk views point into the loaded bytes, which last only as long
 * as open runs, so the 16-bit data is copied into the File, where read converts it on demand.
 */
#include "tools/instruments/Sf2File.h"

#include <array>
#include <cmath>
#include <map>

namespace sf2
{

namespace
{
    // Numbers are put together byte by byte, low byte first, so the result depends neither on the
    // host's byte order nor on the pointer's alignment. Each byte is widened before its shift so
    // that the top one cannot overflow a signed int.
    std::uint32_t u32 (const std::uint8_t* p)   { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
    std::uint16_t u16 (const std::uint8_t* p)   { return (std::uint16_t) (p[0] | (p[1] << 8)); }
    std::int16_t s16 (const std::uint8_t* p)    { return (std::int16_t) u16 (p); }

    juce::String name20 (const std::uint8_t* p)
    {
        // The extra zeroed byte ends the string even when the name fills all 20 bytes.
        char n[21] {};
        std::memcpy (n, p, 20);
        return juce::String (n).trim();
    }

    // A view that owns nothing: it is valid only while the buffer it points into lives. The
    // default, null with size 0, stands for a chunk that was not found.
    struct Chunk { const std::uint8_t* data = nullptr; std::uint32_t size = 0; };

    // The sub-chunks of a LIST body, by four-character id.
    std::map<juce::String, Chunk> subChunks (const std::uint8_t* p, std::uint32_t size)
    {
        // When an id occurs twice, the later chunk replaces the earlier one. A chunk that runs
        // past the end stops the walk, and those found before it are kept.
        std::map<juce::String, Chunk> found;
        std::uint32_t at = 0;
        while (at + 8 <= size)
        {
            const juce::String id (reinterpret_cast<const char*> (p + at), 4);
            const auto len = u32 (p + at + 4);
            // The sum is taken in 64 bits because a very large length would wrap around in 32 and
            // pass the check.
            if ((std::uint64_t) at + 8 + len > size)
                break;
            found[id] = { p + at + 8, len };
            // Chunks start on even offsets, so an odd length is followed by a pad byte: a length
            // of 5 moves on by 8 + 5 + 1 = 14.
            at += 8 + len + (len & 1);
        }
        return found;
    }

    // Generator numbers of the SoundFont 2.01 specification.
    enum Gen
    {
        startAddrsOffset = 0, endAddrsOffset = 1, startloopAddrsOffset = 2, endloopAddrsOffset = 3,
        startAddrsCoarseOffset = 4, initialFilterFc = 8, initialFilterQ = 9, modEnvToFilterFc = 11, endAddrsCoarseOffset = 12, pan = 17, sustainModEnv = 29,
        decayVolEnv = 36, sustainVolEnv = 37, releaseVolEnv = 38, instrument = 41, keyRange = 43, velRange = 44, startloopAddrsCoarseOffset = 45,
        initialAttenuation = 48, endloopAddrsCoarseOffset = 50, coarseTune = 51, fineTune = 52, sampleID = 53,
        sampleModes = 54, overridingRootKey = 58
    };

    // A modulator by what makes two of them the same one (source, destination,
    // amount source, transform), so that a local one replaces a global or
    // default one of the same identity.
    using ModKey = std::array<std::uint16_t, 4>;

    // The two velocity modulators a zone's take depends on: note-on velocity,
    // falling, concave, to the attenuation (the SoundFont default's identity),
    // and falling, linear, to the filter cutoff.
    constexpr ModKey velocityToAttenuation { 0x0502, 48, 0, 0 };
    constexpr ModKey velocityToFilter { 0x0102, 8, 0, 0 };

    // The generators and modulators in force for one bag. Generator values are kept as raw 16-bit
    // words, since the generator's number decides how to read them: s takes a signed amount, lo
    // and hi the two bytes of a range. A range word of 0x7f3c gives lo 60 and hi 127.
    struct GenSet
    {
        std::map<int, std::uint16_t> values;
        std::map<ModKey, int> mods;       // identity -> amount
        int mod (const ModKey& k, int fallback) const  { auto f = mods.find (k); return f == mods.end() ? fallback : f->second; }
        bool has (int g) const                  { return values.count (g) > 0; }
        int s (int g, int fallback) const       { auto f = values.find (g); return f == values.end() ? fallback : (int) (std::int16_t) f->second; }
        int lo (int g, int fallback) const      { auto f = values.find (g); return f == values.end() ? fallback : (int) (f->second & 0xff); }
        int hi (int g, int fallback) const      { auto f = values.find (g); return f == values.end() ? fallback : (int) (f->second >> 8); }
    };

    // The generator lists of the bags of one preset or instrument: each bag's
    // generators over the global bag's (the first bag, when it names no
    // instrument or sample).
    std::vector<GenSet> bagsOf (int firstBag, int endBag, const Chunk& bag, const Chunk& gen, const Chunk& mod, int terminal)
    {
        std::vector<GenSet> sets;
        // A chunk that is absent has size 0 and so a count of 0, which keeps the loops below from
        // touching its null data.
        const auto numBags = (int) (bag.size / 4), numGens = (int) (gen.size / 4), numMods = (int) (mod.size / 10);
        GenSet global;

        // A bag stores only where its lists begin; they end where the next bag's begin, hence the
        // need for b + 1. With starts of 10 and 14, the bag owns generators 10 to 13.
        for (int b = firstBag; b < endBag && b + 1 < numBags; ++b)
        {
            const auto g0 = u16 (bag.data + b * 4), g1 = u16 (bag.data + (b + 1) * 4);
            const auto m0 = u16 (bag.data + b * 4 + 2), m1 = u16 (bag.data + (b + 1) * 4 + 2);
            GenSet set;
            for (int g = g0; g < g1 && g < numGens; ++g)
                set.values[u16 (gen.data + g * 4)] = u16 (gen.data + g * 4 + 2);
            for (int m = m0; m < m1 && m < numMods; ++m)
            {
                const auto* r = mod.data + m * 10;
                // The amount at offset 4 is the value and not part of the key, so two modulators
                // that differ only in amount count as the same one.
                set.mods[{ u16 (r), u16 (r + 2), u16 (r + 6), u16 (r + 8) }] = s16 (r + 4);
            }

            // Only the first bag can become the global one. A later bag without the terminal
            // generator is dropped.
            if (! set.has (terminal))
            {
                if (b == firstBag)
                    global = set;
                continue;
            }

            // emplace leaves an existing key alone, so the bag's own values win over the global
            // ones.
            for (auto& [k, v] : global.values)
                set.values.emplace (k, v);
            for (auto& [k, v] : global.mods)
                set.mods.emplace (k, v);
            sets.push_back (set);
        }
        return sets;
    }

    // 1200 timecents double the time: 0 is 1 s, 1200 is 2 s, and -12000 is about 1 ms.
    double timecentsToSeconds (int tc)   { return std::pow (2.0, tc / 1200.0); }
}

std::optional<File> File::open (const juce::File& path)
{
    juce::MemoryBlock bytes;
    if (! path.loadFileAsData (bytes) || bytes.getSize() < 12)
        return {};

    const auto* p = static_cast<const std::uint8_t*> (bytes.getData());
    if (std::memcmp (p, "RIFF", 4) != 0 || std::memcmp (p + 8, "sfbk", 4) != 0)
        return {};

    // The stated size is capped at what was really loaded, so a file cut short is walked only to
    // its last byte.
    const auto riffSize = std::min<std::uint64_t> (u32 (p + 4), bytes.getSize() - 8);
    Chunk sdta, pdta;
    std::uint32_t at = 12;
    while (at + 12 <= riffSize + 8)
    {
        const auto len = u32 (p + at + 4);
        if ((std::uint64_t) at + 8 + len > riffSize + 8)
            break;
        if (std::memcmp (p + at, "LIST", 4) == 0)
        {
            const juce::String type (reinterpret_cast<const char*> (p + at + 8), 4);
            if (type == "sdta") sdta = { p + at + 12, len - 4 };
            if (type == "pdta") pdta = { p + at + 12, len - 4 };
        }
        at += 8 + len + (len & 1);
    }

    if (sdta.data == nullptr || pdta.data == nullptr)
        return {};

    auto s = subChunks (sdta.data, sdta.size);
    auto d = subChunks (pdta.data, pdta.size);
    // The bag, generator and modulator chunks are not required here: looking up a missing one in
    // the map yields an empty Chunk, and bagsOf then finds nothing in it.
    if (! s.count ("smpl") || ! d.count ("shdr") || ! d.count ("phdr") || ! d.count ("inst"))
        return {};

    File f;
    f.data.append (s["smpl"].data, s["smpl"].size);

    const auto& shdr = d["shdr"];
    for (std::uint32_t i = 0; i + 46 <= shdr.size; i += 46)
    {
        const auto* h = shdr.data + i;
        SampleHeader sh;
        sh.name = name20 (h);
        sh.start = u32 (h + 20); sh.end = u32 (h + 24);
        sh.loopStart = u32 (h + 28); sh.loopEnd = u32 (h + 32);
        sh.rate = u32 (h + 36);
        sh.originalPitch = h[40];
        sh.pitchCorrection = (std::int8_t) h[41];
        sh.link = u16 (h + 42); sh.type = u16 (h + 44);
        f.samples.push_back (sh);
    }
    if (! f.samples.empty())
        f.samples.pop_back();    // the terminal "EOS" record

    const auto& inst = d["inst"];
    const auto numInst = (int) (inst.size / 22) - 1;
    const auto& phdr = d["phdr"];
    // The last record is a terminal one, left out of the count but still read: a preset's bags end
    // where the next record's begin. The instruments above follow the same scheme.
    const auto numPresets = (int) (phdr.size / 38) - 1;

    for (int pi = 0; pi < numPresets; ++pi)
    {
        const auto* h = phdr.data + pi * 38;
        Preset preset;
        preset.name = name20 (h);
        preset.program = u16 (h + 20);
        preset.bank = u16 (h + 22);
        const int bag0 = u16 (h + 24), bag1 = u16 (h + 38 + 24);

        for (const auto& pz : bagsOf (bag0, bag1, d["pbag"], d["pgen"], d["pmod"], instrument))
        {
            // s sign-extends, so the mask restores the unsigned index: 40000 comes back as -25536
            // and is 40000 again after it.
            const auto ii = pz.s (instrument, -1) & 0xffff;
            if (ii >= numInst)
                continue;

            const auto* ih = inst.data + ii * 22;
            const int ib0 = u16 (ih + 20), ib1 = u16 (ih + 22 + 20);

            for (const auto& iz : bagsOf (ib0, ib1, d["ibag"], d["igen"], d["imod"], sampleID))
            {
                const auto si = iz.s (sampleID, -1) & 0xffff;
                if (si >= (int) f.samples.size())
                    continue;

                const auto& sh = f.samples[(size_t) si];
                Zone z;
                z.sample = si;
                // A zone sounds only where the instrument's and the preset's ranges overlap.
                // Preset keys 0 to 59 against instrument keys 60 to 127 give 60 > 59, and the zone
                // is dropped below. Velocity starts at 1 because a MIDI note-on with velocity 0 is
                // a note-off.
                z.keyLo = std::max (iz.lo (keyRange, 0), pz.lo (keyRange, 0));
                z.keyHi = std::min (iz.hi (keyRange, 127), pz.hi (keyRange, 127));
                z.velLo = std::max ({ 1, iz.lo (velRange, 0), pz.lo (velRange, 0) });
                z.velHi = std::min (iz.hi (velRange, 127), pz.hi (velRange, 127));
                if (z.keyLo > z.keyHi || z.velLo > z.velHi)
                    continue;

                const auto rootKey = iz.s (overridingRootKey, -1);
                // An absent override reads as -1, and that or a value above 127 falls back to the
                // sample header's pitch.
                z.root = rootKey >= 0 && rootKey <= 127 ? rootKey : sh.originalPitch;
                // Everything is summed in cents: a correction of -5, a coarse tune of 1 semitone
                // and a fine tune of 20 give 115.
                z.tuneCents = sh.pitchCorrection + 100.0 * (iz.s (coarseTune, 0) + pz.s (coarseTune, 0))
                              + iz.s (fineTune, 0) + pz.s (fineTune, 0);
                // The attenuation generator is in centibels; players commonly
                // apply it at 0.4 of its nominal size, as here.
                z.attenuationDb = 0.04 * (iz.s (initialAttenuation, 0) + pz.s (initialAttenuation, 0));
                z.looped = (iz.s (sampleModes, 0) & 1) != 0;
                // Here and below, the instrument's value is absolute and falls back to the
                // generator's default, while the preset's is an offset and falls back to 0. As
                // timecents are logarithmic, adding an offset scales the time: a preset's 1200
                // doubles the decay.
                z.decaySeconds = timecentsToSeconds (iz.s (decayVolEnv, -12000) + pz.s (decayVolEnv, 0));
                z.sustainDb = 0.1 * juce::jlimit (0, 1440, iz.s (sustainVolEnv, 0) + pz.s (sustainVolEnv, 0));
                z.releaseSeconds = timecentsToSeconds (iz.s (releaseVolEnv, -12000) + pz.s (releaseVolEnv, 0));
                z.pan = iz.s (pan, 0) + pz.s (pan, 0);
                z.filterCents = iz.s (initialFilterFc, 13500) + pz.s (initialFilterFc, 0);
                z.filterQCb = iz.s (initialFilterQ, 0) + pz.s (initialFilterQ, 0);
                z.modEnvToFilterCents = iz.s (modEnvToFilterFc, 0) + pz.s (modEnvToFilterFc, 0);
                // The sustain generator is the fall below the peak in 0.1 %.
                z.modEnvSustainLevel = 1.0 - 0.001 * juce::jlimit (0, 1000, iz.s (sustainModEnv, 0) + pz.s (sustainModEnv, 0));
                // An instrument's modulator replaces the default of its identity;
                // a preset's adds to what the instrument gives.
                z.velocityToAttenuationCb = iz.mod (velocityToAttenuation, 960) + pz.mod (velocityToAttenuation, 0);
                z.velocityToFilterCents = iz.mod (velocityToFilter, 0) + pz.mod (velocityToFilter, 0);
                // The coarse offset counts steps of 32768 frames: a fine 100 with a coarse 2 gives
                // 65636. The 64-bit constant keeps the product from overflowing. These offsets are
                // taken from the instrument alone.
                z.startOffset = iz.s (startAddrsOffset, 0) + 32768LL * iz.s (startAddrsCoarseOffset, 0);
                z.endOffset = iz.s (endAddrsOffset, 0) + 32768LL * iz.s (endAddrsCoarseOffset, 0);
                z.loopStartOffset = iz.s (startloopAddrsOffset, 0) + 32768LL * iz.s (startloopAddrsCoarseOffset, 0);
                z.loopEndOffset = iz.s (endloopAddrsOffset, 0) + 32768LL * iz.s (endloopAddrsCoarseOffset, 0);
                preset.zones.push_back (z);
            }
        }

        f.presets.push_back (std::move (preset));
    }

    return f;
}

// The first match in file order wins. The pointer leads into this File's own list, so it must not
// outlive the File.
const Preset* File::findPreset (int bank, int program) const
{
    for (auto& p : presets)
        if (p.bank == bank && p.program == program)
            return &p;
    return nullptr;
}

const Preset* File::findPreset (const juce::String& name) const
{
    for (auto& p : presets)
        if (p.name == name)
            return &p;
    return nullptr;
}

std::vector<float> File::read (std::int64_t from, std::int64_t to) const
{
    const auto total = (std::int64_t) (data.getSize() / 2);
    // from is limited first and then serves as the lower bound for to, so a reversed or outlying
    // range gives an empty result, never a negative size. The result can thus be shorter than the
    // span asked for.
    from = juce::jlimit<std::int64_t> (0, total, from);
    to = juce::jlimit<std::int64_t> (from, total, to);

    std::vector<float> out ((size_t) (to - from));
    const auto* p = static_cast<const std::uint8_t*> (data.getData());
    // Dividing by 32768 maps -32768 to exactly -1.0 and keeps the highest value, 32767, just below
    // 1.0.
    for (std::int64_t i = from; i < to; ++i)
        out[(size_t) (i - from)] = (float) s16 (p + i * 2) / 32768.0f;
    return out;
}

} // namespace sf2
