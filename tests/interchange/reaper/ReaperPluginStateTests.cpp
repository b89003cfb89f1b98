/*
 * Checks how readPluginState turns the base64 lines of a plug-in block back into settings. The
 * tests build their input from the inside out: pattern gives raw bytes, vst3Chunk can wrap them as
 * two sized parts, record puts the header in front, and vstBlock cuts the result into text lines
 * inside a Node. Optional arguments let a size or pin field disagree with the data behind it,
 * which provokes many of the refusals. The last test feeds the line decoder directly.
 */
#include "interchange/reaper/ReaperPluginState.h"
#include "tests/interchange/reaper/ReaperFixtures.h"

#include <gtest/gtest.h>

namespace
{
    using namespace ReaperProject;

    using reaperfixtures::Bytes;

    // Seeded, so each run sees the same bytes. Giving the component and the controller different
    // seeds makes a mix-up of the two show as a mismatch.
    juce::MemoryBlock pattern (size_t size, int seed)
    {
        juce::MemoryBlock m (size);
        juce::Random r (seed);
        for (size_t i = 0; i < size; ++i)
            m[i] = (char) r.nextInt (256);
        return m;
    }

    /** The record REAPER writes: id, magic, pins in and out, chunk size, 8 unused, chunk. */
    juce::MemoryBlock record (const juce::MemoryBlock& chunk, juce::uint32 inputs = 2, juce::uint32 outputs = 2,
                              std::optional<juce::uint32> sizeField = {}, juce::uint8 magic0 = 0xee)
    {
        // The header takes 28 + 8 * (inputs + outputs) bytes: 28 without pins, 60 for the default
        // 2 and 2, 1052 for 64 and 64.
        Bytes b;
        b.u32 (0x12345678);
        const juce::uint8 magic[] { magic0, 0x5e, 0xed, 0xfe };
        b.data.append (magic, 4);
        b.u32 (inputs);
        // The field above holds the claimed count while at most 255 pairs follow, so a claim of
        // 0xffffffff pins stays cheap to build.
        for (juce::uint32 i = 0; i < std::min<juce::uint32> (inputs, 255); ++i) b.u32 (1u << i).u32 (0);
        b.u32 (outputs);
        for (juce::uint32 i = 0; i < std::min<juce::uint32> (outputs, 255); ++i) b.u32 (1u << i).u32 (0);
        // sizeField changes only what the header claims; the chunk is still appended whole.
        b.u32 (sizeField.value_or ((juce::uint32) chunk.getSize())).u32 (1).u32 (0);
        return b.raw (chunk).data;
    }

    /** A VST block holding the bytes as base64 lines of `width` characters (a multiple of 4). */
    std::shared_ptr<Node> vstBlock (const juce::MemoryBlock& bytes, int width = 128, const juce::String& name = "VST")
    {
        // The name is the block's own tag, apart from the kind passed to readPluginState. The VST3
        // tests keep the tag VST.
        auto node = std::make_shared<Node>();
        node->name = name;
        node->params = { "VST: Thing (Maker)", "thing.so" };

        // Encode in pieces of width/4*3 bytes so every line but the last is unpadded.
        const auto piece = (size_t) (width / 4 * 3);
        // Width 40 means 30 bytes a line, so a 260-byte record becomes eight full lines and one of
        // 20 bytes.
        for (size_t pos = 0; pos < bytes.getSize(); pos += piece)
        {
            const auto n = std::min (piece, bytes.getSize() - pos);
            node->items.push_back ({ { juce::Base64::toBase64 (static_cast<const char*> (bytes.getData()) + pos, n) }, nullptr });
        }
        // Because this line follows the data, a chunk that compares equal also proves the reader
        // stopped at the chunk size.
        node->items.push_back ({ { "ADKWKAQAAAA=" /* the trailing line REAPER writes after the chunk */ }, nullptr });
        return node;
    }

    // Each part sits behind 8 bytes, the first 4 being its length. A 40-byte component without
    // controller gives 8 + 40 + 8 = 56 bytes. Passing n or p falsifies a length without touching
    // the data.
    juce::MemoryBlock vst3Chunk (const juce::MemoryBlock& component, const juce::MemoryBlock& controller,
                                 std::optional<juce::uint32> n = {}, std::optional<juce::uint32> p = {})
    {
        Bytes b;
        b.u32 (n.value_or ((juce::uint32) component.getSize())).u32 (1).raw (component);
        b.u32 (p.value_or ((juce::uint32) controller.getSize())).u32 (0).raw (controller);
        return b.data;
    }
}

TEST (ReaperPluginState, Vst2ChunkComesBackWholeAtEveryLineWidth)
{
    const auto chunk = pattern (1000, 1);
    // At width 4 a line carries 3 bytes, so even the shortest header runs over ten lines; at 4096
    // the whole record fits on one.
    for (int width : { 4, 8, 12, 20, 128, 4096 })
    {
        for (juce::uint32 pins : { 0u, 1u, 2u, 64u })
        {
            const auto state = readPluginState (*vstBlock (record (chunk, pins, pins), width), "VST");
            EXPECT_EQ (state.component, chunk) << "width " << width << ", pins " << (int) pins;
            EXPECT_TRUE (state.controller.isEmpty());
            EXPECT_TRUE (state.problem.isEmpty()) << state.problem;
        }
    }

    // The second magic form is accepted too.
    EXPECT_EQ (readPluginState (*vstBlock (record (chunk, 2, 2, {}, 0xef)), "VST").component, chunk);
}

TEST (ReaperPluginState, Vst3ChunkSplitsIntoComponentAndController)
{
    const auto component = pattern (300, 2), controller = pattern (77, 3);
    const auto state = readPluginState (*vstBlock (record (vst3Chunk (component, controller)), 64), "VST3");
    EXPECT_EQ (state.component, component);
    EXPECT_EQ (state.controller, controller);
    EXPECT_TRUE (state.problem.isEmpty());

    // The controller length is written as 0 here, which must not count as damage to the component.
    const auto noController = readPluginState (*vstBlock (record (vst3Chunk (component, {}))), "VST3");
    EXPECT_EQ (noController.component, component);
    EXPECT_TRUE (noController.controller.isEmpty());
}

TEST (ReaperPluginState, DamagedRecordsGiveNoStateAndSayWhy)
{
    const auto chunk = pattern (200, 4);
    auto truncatedLine = vstBlock (record (chunk), 40);
    // Leaves 37 of 40 characters, which is not a multiple of 4.
    truncatedLine->items[2].tokens.set (0, truncatedLine->items[2].tokens[0].dropLastCharacters (3));

    auto badCharacter = vstBlock (record (chunk), 40);
    // Swapping four characters for four keeps the line length valid, so only the alphabet check
    // can refuse it.
    badCharacter->items[1].tokens.set (0, "!!!!" + badCharacter->items[1].tokens[0].substring (4));

    auto paddingInside = vstBlock (record (chunk), 40);
    // The first group is valid base64 on its own; the fault is that more data follows its padding.
    paddingInside->items[1].tokens.set (0, "AA==" + paddingInside->items[1].tokens[0].substring (4));

    auto cutOff = vstBlock (record (chunk), 40);
    // Ten items become six, which hold 180 of the 260 record bytes, so the data stops inside the
    // chunk.
    cutOff->items.resize (cutOff->items.size() - 4);

    struct Case { const char* what; std::shared_ptr<Node> block; juce::String kind; };
    // Worked sizes: 0x20000000 pins at 8 bytes each make exactly 2^32, which is 0 in 32 bits, and
    // 0xfffffff8 plus the 8 bytes before the component wraps to 0 too. The length 49 is one more
    // than the 48 bytes left after those first 8.
    const Case cases[] {
        { "wrong magic",                         vstBlock (record (chunk, 2, 2, {}, 0x00)), "VST" },
        { "truncated base64",                    truncatedLine, "VST" },
        { "a character outside base64",          badCharacter, "VST" },
        { "padding before the end of a line",    paddingInside, "VST" },
        { "lines end before the chunk does",     cutOff, "VST" },
        // 32-bit arithmetic would wrap these to small, harmless-looking sizes.
        { "chunk size 0xffffffff",               vstBlock (record (chunk, 2, 2, 0xffffffffu)), "VST" },
        { "chunk size past the sane limit",      vstBlock (record (chunk, 2, 2, 0x7fffffffu)), "VST" },
        { "chunk size larger than the lines",    vstBlock (record (chunk, 2, 2, 0x100000u)), "VST" },
        { "input pins 0xffffffff",               vstBlock (record (chunk, 0xffffffffu, 2)), "VST" },
        { "output pins 0x20000000",              vstBlock (record (chunk, 2, 0x20000000u)), "VST" },
        { "256 input pins",                      vstBlock (record (chunk, 256, 2)), "VST" },
        { "VST3 component size wraps past 2^32", vstBlock (record (vst3Chunk (pattern (40, 5), {}, 0xfffffff8u))), "VST3" },
        { "VST3 component longer than chunk",    vstBlock (record (vst3Chunk (pattern (40, 5), {}, 49u))), "VST3" },
        { "VST3 chunk under 4 bytes",            vstBlock (record (pattern (3, 6))), "VST3" },
    };

    for (auto& c : cases)
    {
        const auto state = readPluginState (*c.block, c.kind);
        EXPECT_TRUE (state.isEmpty()) << c.what;
        EXPECT_TRUE (state.controller.isEmpty()) << c.what;
        EXPECT_FALSE (state.problem.isEmpty()) << c.what;
    }
}

TEST (ReaperPluginState, Vst3ControllerThatDoesNotFitIsDroppedAndReported)
{
    const auto component = pattern (50, 7);
    // With 66 bytes ahead of the controller, 0xfffffff0 would wrap to an end at 50 and look as if
    // it fitted; 1000 is plainly too long for the 10 bytes present. The component is complete in
    // each case and must survive.
    for (juce::uint32 p : { 0xfffffff0u, 0xffffffffu, 1000u })
    {
        const auto state = readPluginState (*vstBlock (record (vst3Chunk (component, pattern (10, 8), {}, p))), "VST3");
        EXPECT_EQ (state.component, component) << p;
        EXPECT_TRUE (state.controller.isEmpty()) << p;
        EXPECT_FALSE (state.problem.isEmpty()) << p;
    }
}

TEST (ReaperPluginState, OnlyVstBlocksCarryState)
{
    const auto bytes = record (pattern (20, 9));
    for (auto* name : { "JS", "AU", "CLAP", "DX", "LV2" })
    {
        // The record is valid and the kind is still VST, so the block's name alone decides. Such
        // blocks give neither state nor a problem.
        const auto state = readPluginState (*vstBlock (bytes, 128, name), "VST");
        EXPECT_TRUE (state.isEmpty()) << name;
        EXPECT_TRUE (state.problem.isEmpty()) << name;
    }

    // A zero chunk size is a plug-in without settings, not a fault.
    const auto none = readPluginState (*vstBlock (record ({}, 2, 2)), "VST");
    EXPECT_TRUE (none.isEmpty());
    EXPECT_TRUE (none.problem.isEmpty());
}

TEST (ReaperPluginState, Base64LinesAreStrict)
{
    // The refused texts cover a wrong length, misplaced padding and foreign characters. The last
    // literal is split because the F would otherwise be read as part of the hex escape; decoded,
    // it has four characters, so its length is not what fails.
    struct Case { const char* text; bool ok; const char* bytes; };
    const Case cases[] {
        { "", true, "" }, { "TWFu", true, "Man" }, { "TWE=", true, "Ma" }, { "TQ==", true, "M" },
        { "TWFuTWE=", true, "ManMa" }, { "TWF", false, "" }, { "TQ=", false, "" }, { "T===", false, "" },
        { "TQ==TWFu", false, "" }, { "TW=u", false, "" }, { "TW u", false, "" }, { "T\xc3\xa4" "Fu", false, "" },
    };
    for (auto& c : cases)
    {
        juce::MemoryBlock out;
        EXPECT_EQ (decodeBase64Line (juce::String::fromUTF8 (c.text), out), c.ok) << c.text;
        // What a refused line leaves in the output is not pinned down.
        if (c.ok)
        {
            EXPECT_EQ (out.toString(), c.bytes) << c.text;
        }
    }
}
