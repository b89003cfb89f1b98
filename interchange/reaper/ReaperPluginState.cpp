/*
 * Decodes the base64 lines of a plug-in block into the binary state the plug-in had saved. The
 * record is a header of varying length followed by a chunk, and both are pulled line by line
 * through one shared position in the block, so the header has to be read first. Each field is read
 * only after enough bytes have been decoded to hold it. A failure ends the reading with a sentence
 * in the result instead of an exception.
 */
#include "interchange/reaper/ReaperPluginState.h"

#include <cstring>

namespace ReaperProject
{
namespace
{
    constexpr juce::uint8 magicA[] { 0xee, 0x5e, 0xed, 0xfe };
    constexpr juce::uint8 magicB[] { 0xef, 0x5e, 0xed, 0xfe };
    // Limits how much header is decoded: with 255 pins each way it ends at byte 4108.
    constexpr juce::uint64 maxPins = 255;
    // Far more than any plug-in stores; a larger size is a damaged file, and
    // trusting it would let one line make the reader reserve gigabytes.
    constexpr juce::uint64 maxChunkBytes = (juce::uint64) 1 << 30;

    // Returns 64 bits so that sums with the value cannot wrap. The caller must have made sure of
    // the four bytes, since jassert checks only in debug builds.
    juce::uint64 readU32 (const juce::MemoryBlock& b, juce::uint64 offset)
    {
        jassert (offset + 4 <= (juce::uint64) b.getSize());
        auto* p = static_cast<const juce::uint8*> (b.getData()) + offset;
        return (juce::uint64) p[0] | ((juce::uint64) p[1] << 8) | ((juce::uint64) p[2] << 16) | ((juce::uint64) p[3] << 24);
    }

    int base64Value (juce::juce_wchar c) noexcept
    {
        if (c >= 'A' && c <= 'Z') return (int) (c - 'A');
        if (c >= 'a' && c <= 'z') return (int) (c - 'a') + 26;
        if (c >= '0' && c <= '9') return (int) (c - '0') + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    }
}

// Groups decoded ahead of the damage may stay in the block, so after false the caller must drop
// its contents. An empty line succeeds and adds nothing.
bool decodeBase64Line (const juce::String& text, juce::MemoryBlock& appendTo)
{
    const auto length = text.length();
    if (length % 4 != 0)
        return false;

    // The stream trims the block to the bytes written when it is destroyed, so the size is right
    // only after the return.
    juce::MemoryOutputStream out (appendTo, true);
    auto p = text.getCharPointer();

    for (int group = 0; group < length / 4; ++group)
    {
        int v[4];
        int padding = 0;

        for (auto& value : v)
        {
            const auto c = p.getAndAdvance();
            if (c == '=')
            {
                ++padding;
                value = 0;
            }
            else
            {
                // Data after padding, or a bad character, is a damaged line.
                if (padding > 0 || (value = base64Value (c)) < 0)
                    return false;
            }
        }

        if (padding > 2 || (padding > 0 && group != length / 4 - 1))
            return false;

        // Values 19, 22, 5 and 46 give the bytes 77, 97 and 110. One padding sign leaves out the
        // third byte, two leave out the second as well.
        out.writeByte ((char) ((v[0] << 2) | (v[1] >> 4)));
        if (padding < 2) out.writeByte ((char) (((v[1] & 15) << 4) | (v[2] >> 2)));
        if (padding < 1) out.writeByte ((char) (((v[2] & 3) << 6) | v[3]));
    }

    return true;
}

PluginState readPluginState (const Node& block, const juce::String& kind)
{
    PluginState state;
    if (block.name != "VST")
        return state;

    // Shared by every decodeNext call, so the chunk goes on at the line where the header stopped.
    size_t item = 0;
    bool badLine = false;

    // The next line's base64 into `into`; false when none is left.
    auto decodeNext = [&] (juce::MemoryBlock& into)
    {
        for (; item < block.items.size(); ++item)
        {
            auto& it = block.items[item];
            if (! it.isLine() || it.tokens.isEmpty())
                continue;

            ++item;
            if (! decodeBase64Line (it.tokens[0], into))
            {
                badLine = true;
                return false;
            }
            return true;
        }
        return false;
    };

    juce::MemoryBlock header;
    // Decodes whole lines until at least `size` bytes are there, so the header may hold more than
    // was asked for.
    auto fill = [&] (juce::uint64 size)
    {
        while ((juce::uint64) header.getSize() < size)
            if (! decodeNext (header))
                return false;
        return true;
    };

    if (! fill (12))
    {
        state.problem = badLine ? "its settings are damaged" : "it has no settings";
        return state;
    }

    if (std::memcmp (static_cast<const char*> (header.getData()) + 4, magicA, 4) != 0
        && std::memcmp (static_cast<const char*> (header.getData()) + 4, magicB, 4) != 0)
    {
        state.problem = "its settings are in an unknown form";
        return state;
    }

    const auto inputs = readU32 (header, 8);
    // The pin lists push the later fields back, so each count is checked before the next offset is
    // trusted. With 2 inputs and 2 outputs, the output count is at byte 28, the chunk size at 48
    // and the chunk at 60.
    if (inputs > maxPins || ! fill (16 + 8 * inputs))
    {
        state.problem = "its settings are damaged";
        return state;
    }

    const auto outputs = readU32 (header, 12 + 8 * inputs);
    const auto chunkOffset = 28 + 8 * inputs + 8 * outputs;
    if (outputs > maxPins || ! fill (chunkOffset))
    {
        state.problem = "its settings are damaged";
        return state;
    }

    const auto chunkSize = readU32 (header, 16 + 8 * inputs + 8 * outputs);
    // An empty chunk is no damage: the state stays empty with no problem set.
    if (chunkSize == 0)
        return state;
    if (chunkSize > maxChunkBytes)
    {
        state.problem = "its settings are damaged";
        return state;
    }

    // A line may run on past the header: those bytes start the chunk.
    juce::MemoryBlock chunk;
    if ((juce::uint64) header.getSize() > chunkOffset)
        chunk.append (static_cast<const char*> (header.getData()) + chunkOffset, (size_t) ((juce::uint64) header.getSize() - chunkOffset));

    while ((juce::uint64) chunk.getSize() < chunkSize)
    {
        if (! decodeNext (chunk))
        {
            state.problem = "its settings are damaged";
            return state;
        }
    }
    // Cuts off what the last line held beyond the stated size.
    chunk.setSize ((size_t) chunkSize);

    if (kind != "VST3")
    {
        state.component = std::move (chunk);
        return state;
    }

    // VST3: component size N, 4 unused, N bytes, controller size P, 4 unused, P bytes.
    if (chunkSize < 4)
    {
        state.problem = "its settings are damaged";
        return state;
    }

    const auto n = readU32 (chunk, 0);
    // The component starts at byte 8, after its size and four unused bytes, and must end within
    // the chunk.
    if (n + 8 > chunkSize)
    {
        state.problem = "its settings are damaged";
        return state;
    }
    state.component.append (static_cast<const char*> (chunk.getData()) + 8, (size_t) n);

    // A chunk that ends before a controller size is complete without one. With a component of 100
    // bytes, the controller size is at 108 and its data at 116, so 20 controller bytes need a
    // chunk of 136. If they do not fit, the component is still kept and the problem is noted.
    if (chunkSize >= n + 12)
    {
        const auto p = readU32 (chunk, n + 8);
        if (p > 0 && n + p + 16 <= chunkSize)
            state.controller.append (static_cast<const char*> (chunk.getData()) + n + 16, (size_t) p);
        else if (p > 0)
            state.problem = "part of its settings is damaged";
    }

    return state;
}
}
