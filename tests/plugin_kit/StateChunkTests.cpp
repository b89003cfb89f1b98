/*
 * Saves and loads the state of a small three-parameter processor as binary chunks, and checks
 * which chunks are accepted and what the parameters hold afterwards. Values go from set() through
 * the parameter tree into getStateInformation, and come back through setStateInformation or
 * directly through tolva::readStateChunk, whose boolean tells acceptance from refusal. A refused
 * chunk must leave the parameters as they were. Some chunks are the processor's own, some are
 * copies with altered header bytes, and some wrap hand-written XML. Each test creates its own
 * processors, so no state passes between tests.
 */
#include "plugins/common/KitProcessor.h"
#include "plugins/common/StateChunk.h"

#include <gtest/gtest.h>

namespace
{
// Lies between the versions 1 and 7 written by hand in ChunksOfEveryVersionLoad, so those stand
// for an earlier and a later writer.
constexpr int treeStateVersion = 5;

// Processes no audio: only its parameters and their saved state matter here. The type given to the
// constructor becomes the tag of the XML root, which is how a test makes two processors whose
// states do or do not belong together.
class TreeProcessor : public tolva::KitProcessor
{
public:
    // Gain moves in steps of 0.1, so the gains used in the tests lie on that grid; a value between
    // steps could be snapped and fail the float comparisons.
    explicit TreeProcessor (const juce::String& type)
        : tolva::KitProcessor ("tree", stereoBuses(), juce::Identifier (type), treeStateVersion,
                               { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                              juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f),
                                 std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                               juce::StringArray { "A", "B", "C" }, 0),
                                 std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false) }),
          tree (getTree())
    {
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // Takes the value in the parameter's own units: gain 9 becomes (9 + 24) / 48 = 0.6875 before
    // it is sent. The id must exist, since the pointer is used unchecked.
    void set (const juce::String& id, float plain)
    {
        auto* p = tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    float get (const juce::String& id) { return tree.getRawParameterValue (id)->load(); }

    juce::AudioProcessorValueTreeState& tree;

private:
    Latency prepareProcessing (double, int) override { return {}; }
    void processAudio (juce::AudioBuffer<float>&, int) override {}
};
} // namespace

TEST (StateChunk, HasTheXmlChunkLayout)
{
    TreeProcessor p ("GYRANE");
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    // Nine bytes are the frame alone: four of magic, four of length and a closing zero. Stopping
    // here keeps the reads below inside the block.
    ASSERT_GT (chunk.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    const auto n = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The length counts the text only, neither the eight header bytes nor the closing zero.
    EXPECT_EQ ((size_t) n, chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) n);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (text.contains ("<GYRANE"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"gain\""));
}

TEST (StateChunk, RoundTripRestoresEveryParameter)
{
    TreeProcessor a ("GYRANE"), b ("GYRANE");
    a.set ("gain", -7.3f);
    a.set ("mode", 2.0f);
    a.set ("bypass", 1.0f);
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (b.get ("gain"), -7.3f);
    EXPECT_FLOAT_EQ (b.get ("mode"), 2.0f);
    EXPECT_FLOAT_EQ (b.get ("bypass"), 1.0f);
}

TEST (StateChunk, AcceptsTheTreeTypeInAnyLetterCase)
{
    TreeProcessor lower ("gyrane"), upper ("GYRANE");
    lower.set ("gain", 5.0f);
    juce::MemoryBlock chunk;
    lower.getStateInformation (chunk);
    EXPECT_TRUE (tolva::readStateChunk (upper.tree, chunk.getData(), (int) chunk.getSize()));
    EXPECT_FLOAT_EQ (upper.get ("gain"), 5.0f);
    // Loading must not rename the tree to the chunk's spelling, or the next save would carry the
    // other tag.
    EXPECT_EQ (upper.tree.state.getType().toString(), "GYRANE");
}

TEST (StateChunk, IgnoresChunksItCannotUse)
{
    TreeProcessor other ("RIVLET"), target ("GYRANE");
    other.set ("gain", 9.0f);
    target.set ("gain", -3.0f);
    juce::MemoryBlock otherChunk;
    other.getStateInformation (otherChunk);

    juce::MemoryBlock zeroLength (otherChunk);
    // Bytes 4 to 7 hold the length field; the text after them stays intact.
    static_cast<juce::uint8*> (zeroLength.getData())[4] = 0;
    static_cast<juce::uint8*> (zeroLength.getData())[5] = 0;
    static_cast<juce::uint8*> (zeroLength.getData())[6] = 0;
    static_cast<juce::uint8*> (zeroLength.getData())[7] = 0;

    // Its first four bytes, "VC2!", are the magic 0x21324356 in little-endian order, so the
    // refusal has to come from what follows them.
    const juce::String notXml ("VC2!garbage that is not xml at all");
    juce::MemoryBlock wrongMagic (otherChunk);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    struct Case { const char* what; const void* data; int size; };
    // The entries only point into the blocks and the string above, which must therefore outlive
    // the loop.
    const Case cases[] = {
        { "another plug-in's tree", otherChunk.getData(), (int) otherChunk.getSize() },
        { "eight bytes", otherChunk.getData(), 8 },
        { "zero length field", zeroLength.getData(), (int) zeroLength.getSize() },
        { "another magic", wrongMagic.getData(), (int) wrongMagic.getSize() },
        { "not a chunk", notXml.toRawUTF8(), (int) notXml.getNumBytesAsUTF8() },
        { "nothing", nullptr, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (tolva::readStateChunk (target.tree, c.data, c.size)) << c.what;
        EXPECT_FLOAT_EQ (target.get ("gain"), -3.0f) << c.what;
    }
}

TEST (StateChunk, LengthFieldBeyondTheDataIsReadToTheEnd)
{
    TreeProcessor a ("GYRANE"), b ("GYRANE");
    a.set ("gain", 2.5f);
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    auto* bytes = static_cast<juce::uint8*> (chunk.getData());
    // Claims 1048576 bytes of text, far more than the chunk holds, stored low byte first whatever
    // the machine's byte order.
    const auto big = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x00100000);
    std::memcpy (bytes + 4, &big, 4);
    EXPECT_TRUE (tolva::readStateChunk (b.tree, chunk.getData(), (int) chunk.getSize()));
    EXPECT_FLOAT_EQ (b.get ("gain"), 2.5f);
}

TEST (StateChunk, CarriesItsVersionWhichStaysOutOfTheTree)
{
    TreeProcessor a ("GYRANE"), b ("GYRANE");
    a.set ("gain", 4.2f);
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute (tolva::stateVersionAttribute, -1), treeStateVersion);

    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (b.get ("gain"), 4.2f);
    EXPECT_FALSE (b.tree.state.hasProperty (tolva::stateVersionAttribute));
    juce::MemoryBlock again;
    b.getStateInformation (again);
    // Compares whole chunks byte for byte, so a version left behind in the tree, or a changed
    // order of attributes, would show here.
    EXPECT_EQ (again, chunk);
}

TEST (StateChunk, ChunksOfEveryVersionLoad)
{
    // Before versions, after, and from a later writer that added a part this
    // reader does not know: each loads the parameters it holds.
    struct Case { const char* what; const char* xml; };
    const Case cases[] = {
        { "no version", R"(<GYRANE><PARAM id="gain" value="-7.5"/><PARAM id="mode" value="2.0"/></GYRANE>)" },
        { "version 1", R"(<GYRANE stateVersion="1"><PARAM id="gain" value="-7.5"/><PARAM id="mode" value="2.0"/></GYRANE>)" },
        { "a later version", R"(<GYRANE stateVersion="7" newPart="x"><PARAM id="gain" value="-7.5"/><PARAM id="mode" value="2.0"/><LATER/></GYRANE>)" },
    };
    for (const auto& c : cases)
    {
        // A fresh processor starts at gain 0 and mode 0, so values loaded by an earlier case
        // cannot make a later one pass.
        TreeProcessor p ("GYRANE");
        const auto xml = juce::parseXML (juce::String (c.xml));
        ASSERT_NE (xml, nullptr) << c.what;
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
        EXPECT_TRUE (tolva::readStateChunk (p.tree, chunk.getData(), (int) chunk.getSize())) << c.what;
        EXPECT_FLOAT_EQ (p.get ("gain"), -7.5f) << c.what;
        EXPECT_FLOAT_EQ (p.get ("mode"), 2.0f) << c.what;
    }
}

namespace
{
/** A chunk in the kit's layout around any text, as a host could hand one back. */
juce::MemoryBlock chunkAround (const std::string& text)
{
    // Written by hand from a std::string so that bytes which are not valid UTF-8 reach the reader
    // unchanged. writeInt stores the low byte first, as the header needs.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The tags are balanced, for example nested (2) gives "<n><n></n></n>", so depth is the only thing
// wrong with the text.
std::string nested (int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<n>";
    for (int i = 0; i < levels; ++i)
        s += "</n>";
    return s;
}
} // namespace

TEST (StateChunk, RefusesHostileTextAndKeepsTheState)
{
    // Each text would set the gain if it were read at all; the plain one shows
    // that it is, and each hostile one must leave the gain where it was.
    const std::string gain = R"(<PARAM id="gain" value="9.0"/>)";
    struct Case { const char* what; std::string text; bool loads; };
    // Where the gain element comes before the offending part, a reader that applied values before
    // checking the whole text would leave 9 behind. The byte 0xC0 never occurs in valid UTF-8.
    const Case cases[] = {
        { "a plain state", "<GYRANE>" + gain + "</GYRANE>", true },
        { "an entity of a document type",
          R"(<!DOCTYPE GYRANE [<!ENTITY g "9.0">]><GYRANE><PARAM id="gain" value="&g;"/></GYRANE>)", false },
        { "an empty document type", "<!DOCTYPE GYRANE><GYRANE>" + gain + "</GYRANE>", false },
        { "bytes that are not UTF-8", "<GYRANE>" + gain + "<PARAM id=\"n\xC0\xAF\" value=\"1\"/></GYRANE>", false },
        { "nesting past the limit", "<GYRANE>" + gain + nested (5000) + "</GYRANE>", false },
        { "a processing instruction", "<GYRANE>" + gain + "</GYRANE><?later x?>", false },
    };
    for (const auto& c : cases)
    {
        TreeProcessor p ("GYRANE");
        // -3 is neither the default 0 nor the 9 in the texts, so both a reset and an unwanted load
        // would be noticed.
        p.set ("gain", -3.0f);
        const auto chunk = chunkAround (c.text);
        EXPECT_EQ (tolva::readStateChunk (p.tree, chunk.getData(), (int) chunk.getSize()), c.loads) << c.what;
        EXPECT_FLOAT_EQ (p.get ("gain"), c.loads ? 9.0f : -3.0f) << c.what;
    }
}
