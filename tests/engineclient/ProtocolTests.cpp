/*
 * Checks the engine client's protocol helpers against fixed inputs with exact expected results.
 * The tests follow a job's course: names and numbers become query text, an id is judged before it
 * enters a path, the result's length is checked, replies are parsed, and audio goes to bytes and
 * back. Queries are compared as whole strings, so a changed key order, decimal count or rounding
 * fails here even where the values are equivalent. Each test builds its own data, so they can run
 * in any order.
 */
#include "plugins/engineclient/EngineProtocol.h"

#include <gtest/gtest.h>

using namespace tolva::engineclient;

TEST (EngineProtocol, VoiceNamesArePercentEncodedByteByByte)
{
    // Escapes work on UTF-8 bytes, not characters: the one letter after "Zo" is two bytes and
    // becomes two escapes, %C3%AB. The percent sign is escaped too, as %25, or a name containing
    // it could be decoded as something else.
    const std::pair<const char*, const char*> cases[] = {
        { "Lead actor-2", "Lead%20actor-2" },
        { "Zo\xc3\xab", "Zo%C3%AB" },
        { ",$_-.*!'()", ",$_-.*!'()" },
        { "a/b?c=d&e#f%", "a%2Fb%3Fc%3Dd%26e%23f%25" },
    };
    for (auto [name, encoded] : cases)
        EXPECT_EQ (percentEncode (juce::String::fromUTF8 (name)), juce::String (encoded)) << name;
}

TEST (EngineProtocol, PitchRoundsHalvesToTheEvenNeighbour)
{
    // Halves are exact in binary, so these are true ties: 2.5 lies between 2 and 3 and goes to the
    // even 2, where rounding away from zero would give 3.
    const std::pair<double, int> cases[] = { { 2.5, 2 }, { -2.5, -2 }, { 3.5, 4 }, { -3.5, -4 }, { 2.49, 2 }, { -0.6, -1 }, { 0.5, 0 } };
    for (auto [pitch, sent] : cases)
        EXPECT_EQ (roundHalfEven (pitch), sent) << pitch;
}

TEST (EngineProtocol, RestoreQueriesFollowQualityAndCharacter)
{
    struct Case { double quality, character; int nfe; const char* solver; const char* tau; const char* sentCharacter; };
    // Quality is clamped to 0..3 and its fraction dropped, so 1.9 still gives the 16 steps of
    // level 1. Character is a percentage clamped to 0..100; tau is the same fraction held within
    // 0.02..0.98, so 1.0 sends character 0.010 but tau 0.020.
    const Case cases[] = {
        { 5.0, 50.0, 128, "rk4", "0.500", "0.500" },
        { -1.0, 50.0, 4, "euler", "0.500", "0.500" },
        { 1.9, 1.0, 16, "midpoint", "0.020", "0.010" },
        { 2.0, 100.0, 64, "midpoint", "0.980", "1.000" },
        { 0.0, -10.0, 4, "euler", "0.020", "0.000" },
        { 3.0, 250.0, 128, "rk4", "0.980", "1.000" },
    };
    for (const auto& c : cases)
    {
        const auto q = restoreValues (c.quality, c.character);
        EXPECT_EQ (q.nfe, c.nfe) << c.quality;
        EXPECT_EQ (q.solver, juce::String (c.solver)) << c.quality;
        EXPECT_EQ (fixedDecimals (q.tau, 3), juce::String (c.tau)) << c.character;
        EXPECT_EQ (fixedDecimals (q.character, 3), juce::String (c.sentCharacter)) << c.character;
    }
    EXPECT_EQ (restoreJobQuery (48000.0, 96000, 1.0, 50.0, true, false),
               "/jobs?task=restore&sr=48000&ch=2&frames=96000&nfe=16&tau=0.500&character=0.500&denoise=1&mode=enhance&solver=midpoint");
    EXPECT_EQ (restoreJobQuery (48000.0, 10, 0.0, 0.0, false, true),
               "/jobs?task=restore&sr=48000&ch=2&frames=10&nfe=4&tau=0.020&character=0.000&denoise=0&mode=denoise&solver=euler");
}

TEST (EngineProtocol, RoomAndVoiceQueriesKeepTheirKeyOrderAndForms)
{
    // The sample rate is cut to a whole number, not rounded: 44100.9 gives 44100.
    EXPECT_EQ (roomJobQuery (44100.9, 123), "/jobs?task=room&sr=44100&ch=2&frames=123");
    EXPECT_EQ (voiceJobQuery (48000.0, 480, "Lead actor-2", -2.5, 50.0, 33.0, 3),
               "/jobs?task=voice&sr=48000&ch=2&frames=480&voice=Lead%20actor-2&pitch=-2&index_rate=0.50&protect=0.33&snapshot=3&seed=1");
}

TEST (EngineProtocol, OnlyPlainJobIdsGoIntoPaths)
{
    for (const char* good : { "job1", "a-b_c.d", "0123456789abcdef" })
        EXPECT_TRUE (isUsableJobId (good)) << good;
    // Dots are fine inside an id but not as the whole of it, since "." and ".." are path steps. An
    // escaped slash is refused like a plain one, and a line break would end the request line
    // early.
    for (const char* bad : { "", ".", "..", "../status", "a/b", "a?b", "a b", "a%2Fb", "a#b", "a\r\nb" })
        EXPECT_FALSE (isUsableJobId (bad)) << bad;
    EXPECT_TRUE (isUsableJobId (juce::String::repeatedString ("a", 128)));
    EXPECT_FALSE (isUsableJobId (juce::String::repeatedString ("a", 129)));
}

TEST (EngineProtocol, ResultLengthIsJudgedInWholeFloats)
{
    const int frames = 1000;
    // 1000 stereo frames are 2000 floats, or 8000 bytes. Up to three stray bytes are ignored
    // because 8003 / 4 is still 2000; 7996 gives 1999 and 8004 gives 2001, so both fail.
    EXPECT_FALSE (resultLengthMatches ((std::size_t) frames * 8 - 4, 2, frames));
    EXPECT_TRUE (resultLengthMatches ((std::size_t) frames * 8, 2, frames));
    EXPECT_TRUE (resultLengthMatches ((std::size_t) frames * 8 + 3, 2, frames));
    EXPECT_FALSE (resultLengthMatches ((std::size_t) frames * 8 + 4, 2, frames));
}

TEST (EngineProtocol, RepliesThatAreNotSafeJsonReadAsEmpty)
{
    // Nested deeper than a reply ever is: JUCE's parser would recurse once per level.
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "{\"a\": ";
    // The braces balance, so this text is valid JSON and must be refused for its depth alone.
    deep += "1" + std::string (100, '}');
    const std::string cases[] = { "not json", "{\"id\": ", "\xff\xfe{}", deep, "" };
    for (const auto& text : cases)
    {
        const auto v = parseJsonText (text.data(), text.size());
        EXPECT_FALSE (isJsonObject (v)) << text;
        // Reading a field from a refused reply must be harmless: it yields empty text.
        EXPECT_EQ (textOf (v, "id"), juce::String());
    }
    const std::string list = "[1, 2]";
    EXPECT_FALSE (isJsonObject (parseJsonText (list.data(), list.size())));
    const std::string object = R"({"id": "x1", "n": 3})";
    const auto parsed = parseJsonText (object.data(), object.size());
    EXPECT_TRUE (isJsonObject (parsed));
    EXPECT_EQ (textOf (parsed, "id"), "x1");
}

TEST (EngineProtocol, FloatListsFillMissingEntriesWithNaN)
{
    const std::string text = R"([1.5, null, "x", 4, 5, 6])";
    // Six entries read as four: the last two are dropped, while null and "x" become NaN in place
    // so that 4 keeps its index 3.
    const auto values = floatsOf (parseJsonText (text.data(), text.size()), 4);
    ASSERT_EQ (values.size(), 4u);
    EXPECT_FLOAT_EQ (values[0], 1.5f);
    EXPECT_TRUE (std::isnan (values[1]));
    EXPECT_TRUE (std::isnan (values[2]));
    EXPECT_FLOAT_EQ (values[3], 4.0f);
    // A value that is not a list still gives the requested count, all NaN.
    const auto none = floatsOf (juce::var (3), 2);
    EXPECT_TRUE (std::isnan (none[0]) && std::isnan (none[1]));
}

TEST (EngineProtocol, BodiesInterleaveByFrameAndComeBackUnchanged)
{
    // A staircase: a sample read from the wrong frame or channel shows as a wrong number.
    juce::AudioBuffer<float> stereo (2, 5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            stereo.setSample (c, i, (float) (i * 10 + c));
    const auto body = interleave (stereo, 2, 5);
    // Five frames of two 4-byte floats; asserted first because the loop below reads ten floats
    // through a raw pointer.
    ASSERT_EQ (body.getSize(), 40u);
    const auto* f = static_cast<const float*> (body.getData());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (f[i], (float) ((i / 2) * 10 + i % 2));

    juce::AudioBuffer<float> back (2, 5);
    // A new AudioBuffer's samples are uninitialised; clearing makes a skipped one read as 0 rather
    // than leftover memory.
    back.clear();
    deinterleave (body, 2, 5, back);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (back.getSample (c, i), stereo.getSample (c, i));

    juce::AudioBuffer<float> mono (1, 3);
    for (int i = 0; i < 3; ++i)
        mono.setSample (0, i, (float) i + 1.0f);
    // One channel asked for as two is repeated in both, so each frame's value appears twice in a
    // row.
    const auto monoBody = interleave (mono, 2, 3);
    const auto* m = static_cast<const float*> (monoBody.getData());
    EXPECT_EQ (std::vector<float> (m, m + 6), (std::vector<float> { 1, 1, 2, 2, 3, 3 }));
}
