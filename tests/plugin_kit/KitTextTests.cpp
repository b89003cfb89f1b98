/*
 * Runs the text helpers for frequencies, semitones and outside numbers over small tables of inputs
 * and expected results, streaming the failing input into the message. One test chains the two
 * frequency helpers instead, so that what one writes the other must read.
 */
#include "plugins/common/KitText.h"

#include <gtest/gtest.h>

#include <limits>

TEST (KitText, FrequencyToText)
{
    struct Case { float hz; const char* text; };
    // The decimals are settled before rounding: 9999 Hz keeps two, so 9.999 reads 10.00 kHz, while
    // 12000 Hz gets one.
    for (auto c : { Case { 20.0f, "20 Hz" }, Case { 440.4f, "440 Hz" }, Case { 999.4f, "999 Hz" },
                    Case { 1000.0f, "1.00 kHz" }, Case { 1500.0f, "1.50 kHz" }, Case { 9999.0f, "10.00 kHz" },
                    Case { 12000.0f, "12.0 kHz" }, Case { 20000.0f, "20.0 kHz" } })
        EXPECT_EQ (tolva::frequencyToText (c.hz), juce::String (c.text)) << c.hz;
}

TEST (KitText, TextToFrequency)
{
    struct Case { const char* text; float hz; };
    for (auto c : { Case { "1.5k", 1500.0f }, Case { " 1.5 kHz ", 1500.0f }, Case { "200 Hz", 200.0f },
                    Case { "200", 200.0f }, Case { "12K", 12000.0f } })
        EXPECT_FLOAT_EQ (tolva::textToFrequency (c.text), c.hz) << c.text;
}

TEST (KitText, FrequencyTextReadsBack)
{
    // The text has rounded the value, so the way back is allowed 0.5 percent: 6.25 Hz at 1250 Hz.
    for (auto hz : { 31.0f, 250.0f, 1250.0f, 16000.0f })
        EXPECT_NEAR (tolva::textToFrequency (tolva::frequencyToText (hz)), hz, hz * 0.005f);
}

TEST (KitText, SemitonesToText)
{
    struct Case { float st; const char* text; };
    for (auto c : { Case { 2.5f, "+2.5 st" }, Case { 0.1f, "+0.1 st" }, Case { 0.0f, "0.0 st" }, Case { -3.0f, "-3.0 st" } })
        EXPECT_EQ (tolva::semitonesToText (c.st), juce::String (c.text)) << c.st;
}

TEST (KitText, LeadingNumberOfAnOutsideText)
{
    struct Case { const char* text; double value; };
    // Text with no finite number in front gives 0; a number too large for a double stops at the
    // largest one, sign kept.
    for (auto c : { Case { "12.5", 12.5 }, Case { "  -3", -3.0 }, Case { "+0.25 dB", 0.25 }, Case { ".5", 0.5 },
                    Case { "7e2 ms", 700.0 }, Case { "abc", 0.0 }, Case { "", 0.0 }, Case { "nan", 0.0 },
                    Case { "-inf", 0.0 }, Case { "1e-99999999999999999999", 0.0 },
                    Case { "1e99999999999999999999", std::numeric_limits<double>::max() },
                    Case { "-1e999", -std::numeric_limits<double>::max() } })
        EXPECT_EQ (tolva::leadingNumber (c.text), c.value) << c.text;
}
