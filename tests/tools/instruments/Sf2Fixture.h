/*
 * Serialises samples and presets into a complete SoundFont 2 image in memory. bytes() fills one
 * stream per record table while running counters supply the indices that link presets to zones and
 * zones to generators and modulators. The detail helpers write the primitive fields and wrap the
 * finished tables in chunks, then lists, then the outer RIFF. Values and indices are written as
 * given, so callers keep them in range.
 */
#pragma once

// Small SoundFonts written by the tests: the chunks a SoundFont 2 file is
// made of, with one instrument per preset, each zone a sample with its own
// generators and modulators.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace sf2fixture
{

struct Sample
{
    // Full scale is -1 to 1; values beyond that are clamped when written.
    std::vector<float> frames;
    int rate = 48000;
    int root = 60;
    // Stored as one signed byte, so it must stay within -128 to 127.
    int pitchCorrection = 0;     // cents
};

struct Modulator { std::uint16_t source, destination; std::int16_t amount; std::uint16_t amountSource = 0, transform = 0; };

struct Zone
{
    // Index into the samples vector passed to bytes().
    int sample = 0;
    int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    // Written in this order, after the key and velocity ranges and before the sample ID.
    std::vector<std::pair<std::uint16_t, std::int16_t>> generators;   // (generator number, amount)
    std::vector<Modulator> modulators;
};

struct Preset
{
    juce::String name;
    int program = 0;
    std::vector<Zone> zones;
};

// Generator numbers of the SoundFont 2.01 specification.
enum : std::uint16_t
{
    initialFilterFc = 8, initialFilterQ = 9, modEnvToFilterFc = 11, sustainModEnv = 29, instrumentGen = 41,
    keyRange = 43, velRange = 44, coarseTune = 51, fineTune = 52, sampleID = 53, overridingRootKey = 58
};

namespace detail
{
    // Keeps the low 16 bits, so signed amounts and unsigned numbers share one writer; JUCE writes
    // them little-endian, as RIFF requires.
    inline void u16 (juce::MemoryOutputStream& o, int v)    { o.writeShort ((short) v); }
    inline void u32 (juce::MemoryOutputStream& o, std::uint32_t v)   { o.writeInt ((int) v); }

    inline void name20 (juce::MemoryOutputStream& o, const juce::String& n)
    {
        // The zero fill pads short names; the copy reserves room for a terminator, leaving 19
        // bytes of text.
        char bytes[20] {};
        n.copyToUTF8 (bytes, 20);
        o.write (bytes, 20);
    }

    inline void chunk (juce::MemoryOutputStream& o, const char* id, const juce::MemoryBlock& body)
    {
        o.write (id, 4);
        u32 (o, (std::uint32_t) body.getSize());
        o.write (body.getData(), body.getSize());
        // RIFF chunks start on even offsets. The pad byte is not counted in the size field: a
        // 5-byte body stores 5 but occupies 6.
        if (body.getSize() & 1)
            o.writeByte (0);
    }

    inline juce::MemoryBlock list (const char* type, const std::vector<std::pair<const char*, juce::MemoryBlock>>& chunks)
    {
        juce::MemoryOutputStream o;
        o.write (type, 4);
        for (auto& [id, body] : chunks)
            chunk (o, id, body);
        return o.getMemoryBlock();
    }

    inline void generator (juce::MemoryOutputStream& o, std::uint16_t g, std::int16_t amount)
    {
        u16 (o, g);
        u16 (o, amount);
    }

    // A range packs two bytes into the amount, low bound first.
    inline void range (juce::MemoryOutputStream& o, std::uint16_t g, int lo, int hi)
    {
        u16 (o, g);
        o.writeByte ((char) lo);
        o.writeByte ((char) hi);
    }
} // namespace detail

/** The bytes of a SoundFont holding `samples` (16-bit, each followed by the
    46 zero frames the format asks for) and `presets` (bank 0). */
inline juce::MemoryBlock bytes (const std::vector<Sample>& samples, const std::vector<Preset>& presets)
{
    using namespace detail;
    juce::MemoryOutputStream smpl, shdr, phdr, pbag, pmod, pgen, inst, ibag, imod, igen;

    // Counts frames, not bytes, across the shared sample pool. With samples of 100 and 50 frames,
    // the first spans 0 to 100 and the second 146 to 196.
    std::uint32_t at = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto& s = samples[i];
        for (auto f : s.frames)
            u16 (smpl, (int) juce::jlimit (-32768.0f, 32767.0f, std::round (f * 32767.0f)));
        for (int i46 = 0; i46 < 46; ++i46)
            u16 (smpl, 0);

        name20 (shdr, "sample" + juce::String ((int) i));
        const auto end = at + (std::uint32_t) s.frames.size();
        // Start, end, loop start and loop end: the loop covers the whole sample.
        u32 (shdr, at); u32 (shdr, end); u32 (shdr, at); u32 (shdr, end);
        u32 (shdr, (std::uint32_t) s.rate);
        shdr.writeByte ((char) s.root);
        shdr.writeByte ((char) s.pitchCorrection);
        u16 (shdr, 0);
        u16 (shdr, 1);     // mono
        at = end + 46;
    }
    name20 (shdr, "EOS");
    for (int i = 0; i < 26; ++i)
        shdr.writeByte (0);

    // Each record stores the index of its first child, and its range ends where the next record's
    // begins, so the counters are written before they advance. If a first zone has two extra
    // generators, it takes five records and the second zone starts at 5.
    int pBags = 0, pGens = 0, iBags = 0, iGens = 0, iMods = 0;
    for (size_t p = 0; p < presets.size(); ++p)
    {
        name20 (phdr, presets[p].name);
        u16 (phdr, presets[p].program);
        u16 (phdr, 0);
        u16 (phdr, pBags);
        u32 (phdr, 0); u32 (phdr, 0); u32 (phdr, 0);
        u16 (pbag, pGens);
        u16 (pbag, 0);
        // Instrument p is written in this same pass, so preset and instrument indices match.
        generator (pgen, instrumentGen, (std::int16_t) p);
        ++pBags;
        ++pGens;

        name20 (inst, presets[p].name);
        u16 (inst, iBags);
        for (const auto& z : presets[p].zones)
        {
            u16 (ibag, iGens);
            u16 (ibag, iMods);
            // The format wants the key range first, velocity range next and sample ID last;
            // readers ignore generators after the sample ID.
            range (igen, keyRange, z.keyLo, z.keyHi);
            range (igen, velRange, z.velLo, z.velHi);
            iGens += 2;
            for (auto [g, amount] : z.generators)
            {
                generator (igen, g, amount);
                ++iGens;
            }
            generator (igen, sampleID, (std::int16_t) z.sample);
            ++iGens;
            for (const auto& m : z.modulators)
            {
                u16 (imod, m.source); u16 (imod, m.destination); u16 (imod, m.amount);
                u16 (imod, m.amountSource); u16 (imod, m.transform);
                ++iMods;
            }
            ++iBags;
        }
    }

    // The terminal records.
    name20 (phdr, "EOP");
    // Carries the final bag count, which closes the last preset's zone range.
    u16 (phdr, 0); u16 (phdr, 0); u16 (phdr, pBags);
    u32 (phdr, 0); u32 (phdr, 0); u32 (phdr, 0);
    u16 (pbag, pGens); u16 (pbag, 0);
    generator (pgen, 0, 0);
    // One all-zero modulator record of five 16-bit fields; presets have no modulators of their
    // own.
    for (int i = 0; i < 10; ++i)
        pmod.writeByte (0);
    name20 (inst, "EOI");
    u16 (inst, iBags);
    u16 (ibag, iGens); u16 (ibag, iMods);
    generator (igen, 0, 0);
    for (int i = 0; i < 10; ++i)
        imod.writeByte (0);

    juce::MemoryOutputStream ifil;
    u16 (ifil, 2);
    u16 (ifil, 1);

    juce::MemoryOutputStream body;
    body.write ("sfbk", 4);
    chunk (body, "LIST", list ("INFO", { { "ifil", ifil.getMemoryBlock() } }));
    chunk (body, "LIST", list ("sdta", { { "smpl", smpl.getMemoryBlock() } }));
    // The format fixes the order of these nine tables.
    chunk (body, "LIST", list ("pdta", { { "phdr", phdr.getMemoryBlock() }, { "pbag", pbag.getMemoryBlock() },
                                         { "pmod", pmod.getMemoryBlock() }, { "pgen", pgen.getMemoryBlock() },
                                         { "inst", inst.getMemoryBlock() }, { "ibag", ibag.getMemoryBlock() },
                                         { "imod", imod.getMemoryBlock() }, { "igen", igen.getMemoryBlock() },
                                         { "shdr", shdr.getMemoryBlock() } }));

    juce::MemoryOutputStream file;
    chunk (file, "RIFF", body.getMemoryBlock());
    return file.getMemoryBlock();
}

} // namespace sf2fixture
