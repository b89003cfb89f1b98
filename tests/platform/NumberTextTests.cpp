// The reader of numbers written as text: plain decimal numbers read exactly,
// everything else (words, "nan", "inf", hexadecimal, a number too large for a
// double or an int, texts JUCE's reader overflows on) is none, and the
// smallest numbers are 0.

#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace platform;

TEST (NumberText, PlainDecimalNumbersReadExactlyAndEverythingElseIsNone)
{
    // The optional keeps zero apart from no number: "1e-400" expects 0.0, while "1e400" expects
    // nullopt.
    struct Case { const char* text; std::optional<double> expected; };
    const Case cases[] = {
        { "0", 0.0 },
        { "2.5", 2.5 },
        { "  -0.25\t", -0.25 },
        { "+7", 7.0 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "1e3", 1000.0 },
        { "2.5E-2", 0.025 },
        { "1.7976931348623157e308", std::numeric_limits<double>::max() },
        { "4.9e-324", std::numeric_limits<double>::denorm_min() },
        { "1e-400", 0.0 },                 // below the smallest double: 0
        { "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000000000000001", 0.0 },
        { "1e4294967297", std::nullopt },  // JUCE's reader overflows its exponent here
        { "1e400", std::nullopt },
        { "-1e400", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "-infinity", std::nullopt },
        { "0x10", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "-", std::nullopt },
        { ".", std::nullopt },
        { "1e", std::nullopt },
        { "1e+", std::nullopt },
        { "2 apples", std::nullopt },
        { "1,5", std::nullopt },
        { "--1", std::nullopt },
        { "1.2.3", std::nullopt },
    };
    for (const auto& k : cases)
    {
        const auto read = NumberText::toDouble (juce::String (k.text));
        // Presence is compared first, and a mismatch ends the test, so k.expected holds a value
        // wherever it is dereferenced below.
        ASSERT_EQ (read.has_value(), k.expected.has_value()) << k.text;
        if (read)
            EXPECT_EQ (*read, *k.expected) << k.text;
    }

    // -0.0 == 0.0 is true, so an equality check could not tell whether the minus sign survived the
    // underflow; signbit can.
    EXPECT_TRUE (std::signbit (*NumberText::toDouble (juce::String ("-1e-400"))));
    EXPECT_EQ (NumberText::toDouble (juce::String ("x"), 3.0), 3.0);
    // One character past maxCharacters is refused, although the text is nothing but digits.
    EXPECT_FALSE (NumberText::toDouble (juce::String::repeatedString ("1", NumberText::maxCharacters + 1)));
}

TEST (NumberText, WholeNumbersFitTheirTypeOrAreNone)
{
    // wide is what toInt64 gives, narrow what toInt gives with -1 as its fallback. "2147483648" is
    // one above the largest int, so it has a wide value but a narrow of -1. No row has the text
    // "-1", so -1 in that column always means refused.
    struct Case { const char* text; std::optional<juce::int64> wide; int narrow; };
    const Case cases[] = {
        { "42", 42, 42 },
        { " -7 ", -7, -7 },
        { "+3", 3, 3 },
        { "2147483647", 2147483647, 2147483647 },
        { "-2147483648", -2147483648LL, std::numeric_limits<int>::min() },  // JUCE's reader negates it
        { "2147483648", 2147483648LL, -1 },
        { "9223372036854775807", std::numeric_limits<juce::int64>::max(), -1 },
        { "9223372036854775808", std::nullopt, -1 },
        { "99999999999999999999999", std::nullopt, -1 },
        { "2.0", std::nullopt, -1 },
        { "1e3", std::nullopt, -1 },
        { "12ab", std::nullopt, -1 },
        { "", std::nullopt, -1 },
    };
    for (const auto& k : cases)
    {
        const auto read = NumberText::toInt64 (juce::String (k.text));
        ASSERT_EQ (read.has_value(), k.wide.has_value()) << k.text;
        if (read)
            EXPECT_EQ (*read, *k.wide) << k.text;
        // Outside the if on purpose: rows that toInt64 refuses must also make toInt return its
        // fallback.
        EXPECT_EQ (NumberText::toInt (juce::String (k.text), -1), k.narrow) << k.text;
    }
}

TEST (NumberText, AVarIsReadAsItsNumberOrItsText)
{
    EXPECT_EQ (NumberText::toDouble (juce::var (3)), 3.0);
    // The cast comes before the shift because 1 << 40 does not fit an int. The result,
    // 1099511627776, is a power of two, so the double holds it exactly.
    EXPECT_EQ (NumberText::toDouble (juce::var ((juce::int64) 1 << 40)), (double) ((juce::int64) 1 << 40));
    EXPECT_EQ (NumberText::toDouble (juce::var (0.5)), 0.5);
    EXPECT_EQ (NumberText::toDouble (juce::var ("0.75")), 0.75);
    // These vars already hold doubles, so there is no text to refuse: NaN and infinity have to be
    // turned away as numbers too.
    EXPECT_FALSE (NumberText::toDouble (juce::var (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_FALSE (NumberText::toDouble (juce::var (std::numeric_limits<double>::infinity())));
    EXPECT_FALSE (NumberText::toDouble (juce::var ("1e4294967297")));
    // A cast to double would turn a void var into 0; none keeps a missing value apart from a real
    // zero. A list is none even when its one item is a number.
    EXPECT_FALSE (NumberText::toDouble (juce::var()));
    EXPECT_FALSE (NumberText::toDouble (juce::var (juce::Array<juce::var> { 1 })));
}
