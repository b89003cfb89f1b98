// The broadcast-wave chunk read by its own bounds: a file ffmpeg wrote
// (fixtures/bext-48k-mono.wav, `ffmpeg -f lavfi -i sine=...:sample_rate=48000
// -c:a pcm_s16le -write_bext 1` with its fields as -metadata) reads back every
// field; damaged copies of it (the chunk cut short, fields without their zero
// byte or ending in the lead byte of a UTF-8 sequence, the time reference at
// its largest) give whole, valid texts and only what the chunk holds.

#include "platform/BroadcastWaveChunk.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
const juce::File fixtures (TOLVA_PLATFORM_FIXTURES);

// Where ffmpeg's file has its bext chunk: the size at 40, the body from 44.
constexpr int bextSizeAt = 40, bextAt = 44;

// Every test starts from a fresh copy. The offsets above hold only while the fixture has a 12-byte
// RIFF header and a 24-byte format chunk (12 + 24 = 36), so the chunk name at 36 is checked here.
juce::MemoryBlock ffmpegFile()
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (fixtures.getChildFile ("bext-48k-mono.wav").loadFileAsData (bytes));
    EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()) + 36, 4), "bext");
    return bytes;
}

std::optional<platform::BroadcastWaveChunk> read (const juce::MemoryBlock& bytes)
{
    // After five other bytes: the chunk is read from where the stream is,
    // and the stream is put back there.
    juce::MemoryBlock stream ("12345", 5);
    stream.append (bytes.getData(), bytes.getSize());
    // `false` makes the stream refer to the block without copying it, so the block has to outlive
    // the stream.
    juce::MemoryInputStream in (stream, false);
    in.setPosition (5);
    auto chunk = platform::readBroadcastWaveChunk (in);
    // Checked on every call, so a read that finds no chunk has to restore the position too.
    EXPECT_EQ (in.getPosition(), 5);
    return chunk;
}
} // namespace

TEST (BroadcastWaveChunk, EveryFieldOfAFileFfmpegWroteReadsBack)
{
    const auto bext = read (ffmpegFile());
    ASSERT_TRUE (bext);
    EXPECT_EQ (bext->description, "Take 3, scene 12");
    EXPECT_EQ (bext->originator, "Tolva field kit");
    EXPECT_EQ (bext->originatorReference, "TFK0001");
    EXPECT_EQ (bext->originationDate, "2026-03-07");
    EXPECT_EQ (bext->originationTime, "14:05:30");
    ASSERT_TRUE (bext->timeReference);
    // One hour in samples: 3600 s * 48000.
    EXPECT_EQ (*bext->timeReference, (juce::uint64) 172800000);
    EXPECT_EQ (bext->codingHistory, "A=PCM,F=48000,W=16,M=mono");
}

TEST (BroadcastWaveChunk, ADamagedChunkGivesWholeTextsAndOnlyWhatItHolds)
{
    struct Case
    {
        const char* what;
        // Written over the chunk's size field. The file keeps its length, so real bytes still
        // follow a chunk "cut short", and a reader that ran past the stated size would show them.
        juce::uint32 statedSize;
        std::function<void (char* body)> damage;
        // An ASSERT_ in here leaves only this function; the remaining cases still run.
        std::function<void (const platform::BroadcastWaveChunk&)> expect;
    };
    const Case cases[] = {
        { "cut to 373 bytes, the description without its zero and ending in a lead byte", 373,
          [] (char* b) { std::memset (b, 'A', 255); b[255] = (char) 0xf0; },
          [] (const platform::BroadcastWaveChunk& c) {
              // 0xf0 announces a four-byte sequence, but the field ends with it at byte 256. It
              // must come back as one Latin-1 character, without taking bytes from the originator
              // that follows.
              EXPECT_EQ (c.description, juce::String::repeatedString ("A", 255) + juce::String::charToString (0xf0));
              EXPECT_EQ (c.originator, "Tolva field kit");
              ASSERT_TRUE (c.timeReference);
              EXPECT_EQ (*c.timeReference, (juce::uint64) 172800000);
              // The coding history starts at byte 602, past the 373 stated.
              EXPECT_EQ (c.codingHistory, "");
          } },
        { "every fixed field full, the time of day running into the time reference", 602,
          [] (char* b) { std::memset (b, 'x', 338); },
          [] (const platform::BroadcastWaveChunk& c) {
              // The 338 bytes are the text fields end to end: 256 + 32 + 32 + 10 + 8. With no zero
              // in any of them, only the field widths keep each text from running into the next.
              EXPECT_EQ (c.description, juce::String::repeatedString ("x", 256));
              EXPECT_EQ (c.originator, juce::String::repeatedString ("x", 32));
              EXPECT_EQ (c.originationDate, juce::String::repeatedString ("x", 10));
              EXPECT_EQ (c.originationTime, juce::String::repeatedString ("x", 8));
              EXPECT_EQ (c.codingHistory, "");
          } },
        { "valid UTF-8 is kept as it is", 630,
          [] (char* b) { std::memcpy (b, "Caf\xc3\xa9 \xe2\x80\x94 take", 15); },
          [] (const platform::BroadcastWaveChunk& c) {
              // The 15 bytes copied include the literal's zero; without it the old description's
              // last two characters would follow, giving "take12".
              EXPECT_EQ (c.description, juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\x94 take"));
          } },
        { "an overlong form and a surrogate are no UTF-8", 630,
          [] (char* b) { std::memcpy (b, "\xc0\xaf\xed\xa0\x80", 6); },
          [] (const platform::BroadcastWaveChunk& c) {
              // One character per byte: c0 af is an overlong slash and ed a0 80 the surrogate
              // U+D800, so the text is read as Latin-1.
              EXPECT_EQ (c.description.length(), 5);
              EXPECT_EQ (c.description[0], (juce::juce_wchar) 0xc0);
          } },
        { "the largest time reference", 630,
          [] (char* b) { std::memset (b + 338, 0xff, 8); },
          [] (const platform::BroadcastWaveChunk& c) {
              ASSERT_TRUE (c.timeReference);
              EXPECT_EQ (*c.timeReference, std::numeric_limits<juce::uint64>::max());
          } },
        { "cut before the time reference", 340, [] (char*) {},
          [] (const platform::BroadcastWaveChunk& c) {
              EXPECT_EQ (c.originationTime, "14:05:30");
              // 340 leaves two of the eight bytes from 338, and a partial number counts as none.
              EXPECT_FALSE (c.timeReference);
          } },
        { "cut inside the description", 4, [] (char*) {},
          [] (const platform::BroadcastWaveChunk& c) {
              EXPECT_EQ (c.description, "Take");
              EXPECT_EQ (c.originator, "");
              EXPECT_FALSE (c.timeReference);
          } },
        { "claiming more than the file holds", 0x7fffffff, [] (char*) {},
          [] (const platform::BroadcastWaveChunk& c) {
              EXPECT_EQ (c.description, "Take 3, scene 12");
              // The stated size also takes in what follows the chunk in the file, so only the 25
              // characters of the known text are compared.
              EXPECT_EQ (c.codingHistory.substring (0, 25), "A=PCM,F=48000,W=16,M=mono");
          } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // Reloaded for each case, so no damage carries over into the next.
        auto bytes = ffmpegFile();
        auto* data = static_cast<char*> (bytes.getData());
        // RIFF sizes are little-endian on every host.
        const auto size = juce::ByteOrder::swapIfBigEndian (k.statedSize);
        std::memcpy (data + bextSizeAt, &size, 4);
        k.damage (data + bextAt);
        const auto bext = read (bytes);
        ASSERT_TRUE (bext);
        k.expect (*bext);
    }
}

TEST (BroadcastWaveChunk, StreamsWithoutOneGiveNothing)
{
    auto noBext = ffmpegFile();
    // Only the name changes; the chunk's size and body stay intact.
    std::memcpy (static_cast<char*> (noBext.getData()) + 36, "junk", 4);
    auto aiff = ffmpegFile();
    std::memcpy (aiff.getData(), "FORM", 4);
    const juce::MemoryBlock empty, header ("RIFF\0\0\0\0WAVE", 12);
    // The list type is spelled out because the pointers differ in constness and no common type
    // would be deduced.
    for (const juce::MemoryBlock* bytes : std::initializer_list<const juce::MemoryBlock*> { &noBext, &aiff, &empty, &header })
        EXPECT_FALSE (read (*bytes));
}

TEST (BroadcastWaveChunk, TextFromBytesStopsAtZeroAndReadsOtherBytesAsLatin1)
{
    EXPECT_EQ (platform::textFromBytes ("abc\0def", 7), "abc");
    EXPECT_EQ (platform::textFromBytes ("abc", 2), "ab");
    // e9 would lead a three-byte sequence, but "t" cannot continue it.
    EXPECT_EQ (platform::textFromBytes ("\xe9t\xe9", 3), juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));
    // The first two bytes of a three-byte sequence give two characters, neither dropped nor
    // merged.
    EXPECT_EQ (platform::textFromBytes ("\xe2\x82", 2).length(), 2);
    EXPECT_EQ (platform::textFromBytes ("", 0), "");
}
