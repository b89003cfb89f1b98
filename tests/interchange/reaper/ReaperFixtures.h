#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>

/** Builders for the binary pieces of REAPER project fixtures. */
namespace reaperfixtures
{
    struct Bytes
    {
        juce::MemoryBlock data;
        Bytes& u32 (juce::uint32 v)
        {
            const juce::uint8 b[] { (juce::uint8) v, (juce::uint8) (v >> 8), (juce::uint8) (v >> 16), (juce::uint8) (v >> 24) };
            data.append (b, 4);
            return *this;
        }
        Bytes& f64 (double d)
        {
            juce::uint64 bits;
            std::memcpy (&bits, &d, 8);
            return u32 ((juce::uint32) bits).u32 ((juce::uint32) (bits >> 32));
        }
        Bytes& raw (const juce::MemoryBlock& m)     { data.append (m.getData(), m.getSize()); return *this; }
        Bytes& text (const char* t)                 { data.append (t, std::strlen (t)); return *this; }
    };

    /** The record REAPER writes around a plug-in chunk: id, magic, two input
        and two output pins, chunk size (or a made-up one), 8 unused, chunk. */
    inline juce::MemoryBlock vstRecord (const juce::MemoryBlock& chunk, std::optional<juce::uint32> sizeField = {})
    {
        Bytes b;
        b.u32 (0x12345678);
        const juce::uint8 magic[] { 0xee, 0x5e, 0xed, 0xfe };
        b.data.append (magic, 4);
        b.u32 (2).u32 (1).u32 (0).u32 (2).u32 (0);
        b.u32 (2).u32 (1).u32 (0).u32 (2).u32 (0);
        b.u32 (sizeField.value_or ((juce::uint32) chunk.getSize())).u32 (1).u32 (0);
        return b.raw (chunk).data;
    }

    /** The record as base64 lines of a plug-in block, 96 bytes a line. */
    inline juce::String base64Lines (const juce::MemoryBlock& bytes, const juce::String& indent = "      ")
    {
        juce::String lines;
        for (size_t pos = 0; pos < bytes.getSize(); pos += 96)
            lines << indent << juce::Base64::toBase64 (static_cast<const char*> (bytes.getData()) + pos,
                                                       std::min<size_t> (96, bytes.getSize() - pos)) << "\n";
        return lines;
    }

    /** A ReaEQ chunk: bands of (type, enabled, frequency, linear gain, bandwidth) and an output level. */
    struct EqBand { juce::uint32 type; int enabled; double frequency, gain, bandwidth; };
    inline juce::MemoryBlock reaEqChunk (std::initializer_list<EqBand> bands, std::optional<double> output = {})
    {
        Bytes b;
        b.u32 (32).u32 ((juce::uint32) bands.size());
        for (const auto& band : bands)
            b.u32 (band.type).u32 ((juce::uint32) band.enabled).f64 (band.frequency).f64 (band.gain).f64 (band.bandwidth);
        if (output)
            b.u32 (0).u32 (0).f64 (*output);
        return b.data;
    }

    inline juce::MemoryBlock vintageVerbChunk (const char* attributes)
    {
        Bytes b;
        b.text ("\x01\x02\x03\x04 junk before <ValhallaVintageVerb pluginVersion=\"2\" ").text (attributes).text ("/> after");
        return b.data;
    }
}
