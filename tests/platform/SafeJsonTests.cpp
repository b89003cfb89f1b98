// The reader for outside JSON: what JUCE's own reader gives for the texts we
// write, and a refusal with a reason (never a crash, a hang or undefined
// behaviour) for hostile ones. The hostile texts are read on a thread with a
// small stack, so a reader that recursed per level would fail here first.

#include "platform/SafeJson.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace SafeJson = platform::SafeJson;

namespace
{
/** Runs `f` on a thread whose stack is only 256 KB. */
template <typename F>
void onSmallStack (F&& f)
{
    struct Runner final : juce::Thread
    {
        explicit Runner (F& fn) : juce::Thread ("small stack", 256 * 1024), function (fn) {}
        void run() override { function(); }
        F& function;
    } runner (f);
    ASSERT_TRUE (runner.startThread());
    ASSERT_TRUE (runner.waitForThreadToExit (60000));
}

std::string repeated (const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

SafeJson::Result parseBytes (const std::string& s, const SafeJson::Limits& limits = {})
{
    return SafeJson::parse (s.data(), s.size(), limits);
}
} // namespace

TEST (SafeJson, ReadsWhatJucesReaderReadsForStrictJson)
{
    const char* texts[] = {
        R"({"id":"x1","n":3,"big":1234567890123,"ratio":-0.25,"on":true,"off":false,"none":null})",
        R"([1,[2,[3,{"a":[]}]],{},"\u00e9\u20ac\ud83c\udfb5 \"q\" \\ \/ \n"])",
        R"({"bands":[0.5,1e-3,2.5E+2,-7],"name":"Room 3"})",
    };
    for (const auto* text : texts)
    {
        const auto ours = SafeJson::parse (juce::String::fromUTF8 (text));
        ASSERT_TRUE (ours) << text << ": " << ours.error;
        const auto theirs = juce::JSON::parse (juce::String::fromUTF8 (text));
        EXPECT_EQ (juce::JSON::toString (ours.value, true), juce::JSON::toString (theirs, true)) << text;
    }

    // A value on its own is JSON too (JUCE's reader takes only lists and objects).
    EXPECT_EQ ((int) SafeJson::parse (juce::String ("  \n\t 42 \r\n")).value, 42);
    EXPECT_EQ (SafeJson::parse (juce::String (R"("just text")")).value.toString(), "just text");

    const auto v = SafeJson::parse (juce::String (R"({"small":7,"big":1234567890123})")).value;
    EXPECT_TRUE (v["small"].isInt());
    EXPECT_TRUE (v["big"].isInt64());
    EXPECT_EQ ((juce::int64) v["big"], 1234567890123LL);
}

TEST (SafeJson, HostileTextsAreRefusedWithAReason)
{
    struct Case { std::string name, text; };
    const Case cases[] = {
        // A single-quoted string hid a quote from the old depth count, and the
        // lists after it overflowed JUCE's recursive reader.
        { "single quotes then deep lists", "['\"'," + repeated ("[", 20000) },
        { "deep lists", repeated ("[", 20000) + repeated ("]", 20000) },
        { "deep objects", repeated ("{\"a\":", 20000) + "1" + repeated ("}", 20000) },
        { "one level too deep", repeated ("[", 65) + repeated ("]", 65) },
        { "a long exponent", "[1e99999999999999999999999]" },
        { "a number too large", "[1e400]" },
        { "minus then NUL", std::string ("[-\0 1]", 6) },
        { "minus at the end", "-" },
        { "single quotes", "['a']" },
        { "a trailing comma", "[1,2,]" },
        { "a comment", "[1] // more" },
        { "text after the value", "{} {}" },
        { "not UTF-8", "[\"\xff\xfe\"]" },
        { "a lone surrogate", R"(["\ud800"])" },
        { "cut short", R"({"id": )" },
        { "an empty key", R"({"":1})" },
        { "empty", "" },
        { "NaN", "[NaN]" },
    };
    onSmallStack ([&]
    {
        for (const auto& c : cases)
        {
            const auto r = parseBytes (c.text);
            EXPECT_FALSE (r) << c.name;
            EXPECT_TRUE (r.value.isVoid()) << c.name;
            EXPECT_TRUE (r.error.isNotEmpty()) << c.name;
        }
    });
}

TEST (SafeJson, NumbersBeyondSixtyFourBitsAreReadAsDoublesWithoutOverflow)
{
    const auto r = parseBytes ("[12345678901234567890123, -9223372036854775808, 18446744073709551615, 9223372036854775807]");
    ASSERT_TRUE (r) << r.error;
    const auto& a = *r.value.getArray();
    EXPECT_TRUE (a[0].isDouble());
    EXPECT_DOUBLE_EQ ((double) a[0], 1.2345678901234567890123e22);
    EXPECT_TRUE (a[1].isInt64());
    EXPECT_EQ ((juce::int64) a[1], std::numeric_limits<juce::int64>::min());
    EXPECT_TRUE (a[2].isDouble());
    EXPECT_EQ ((juce::int64) a[3], std::numeric_limits<juce::int64>::max());
}

TEST (SafeJson, TheLimitsHoldExactly)
{
    EXPECT_TRUE (parseBytes (repeated ("[", 64) + repeated ("]", 64)));
    EXPECT_TRUE (parseBytes (repeated ("[", 3) + repeated ("]", 3), SafeJson::Limits().withMaxDepth (3)));
    EXPECT_FALSE (parseBytes (repeated ("[", 4) + repeated ("]", 4), SafeJson::Limits().withMaxDepth (3)));

    const std::string text = R"({"a":"0123456789"})";
    EXPECT_TRUE (parseBytes (text, SafeJson::Limits().withMaxBytes (text.size())));
    EXPECT_FALSE (parseBytes (text, SafeJson::Limits().withMaxBytes (text.size() - 1)));

    // Adding a key to a var searches the keys before it, so an object holds at
    // most maxMembers keys (a key given twice counts twice).
    auto objectOf = [] (int keys)
    {
        std::string s = "{";
        for (int i = 0; i < keys; ++i)
            s += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":0";
        return s + "}";
    };
    const auto full = parseBytes (objectOf (SafeJson::Limits::defaultMaxMembers));
    ASSERT_TRUE (full) << full.error;
    EXPECT_EQ (full.value.getDynamicObject()->getProperties().size(), SafeJson::Limits::defaultMaxMembers);
    EXPECT_FALSE (parseBytes (objectOf (SafeJson::Limits::defaultMaxMembers + 1)));
}
