#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace platform::NumberText
{
namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** The bytes of the number a text holds, without its blanks, and what the
    form says of it. */
struct Scan
{
    const char* first = nullptr;    // the sign or first digit
    const char* last = nullptr;
    bool negative = false;
    bool wholeNumber = false;       // no point and no exponent
    // Where the first non-zero digit stands, as a power of ten (0 for the
    // units' place, -1 for the tenths): one above 308 is beyond a double, one
    // far below it under the smallest. Kept within a few billion, however
    // long the exponent's digits.
    juce::int64 leadingPower = 0;
    bool allZero = true;
};

std::optional<Scan> scan (const juce::String& text)
{
    // Tested before the walk below, this also bounds its digit counters, so they cannot overflow.
    if (text.length() > maxCharacters)
        return std::nullopt;

    const char* p = text.toRawUTF8();
    const char* end = p + text.getNumBytesAsUTF8();
    while (p != end && isBlank (*p))
        ++p;
    while (end != p && isBlank (end[-1]))
        --end;

    Scan s;
    s.first = p;
    if (p != end && (*p == '+' || *p == '-'))
        s.negative = *p++ == '-';

    juce::int64 digitsBeforePoint = 0, zerosAfterPoint = 0;
    int digits = 0;
    for (; p != end && isDigit (*p); ++p, ++digits)
    {
        // Leading zeros do not count: "007" gives one digit before the point, as "7" does.
        if (*p != '0')
            s.allZero = false;
        if (! s.allZero)
            ++digitsBeforePoint;
    }

    s.wholeNumber = true;
    if (p != end && *p == '.')
    {
        s.wholeNumber = false;
        for (++p; p != end && isDigit (*p); ++p, ++digits)
        {
            // Zeros count only until the first other digit: "0.050" gives one, not two.
            if (s.allZero && *p == '0')
                ++zerosAfterPoint;
            else
                s.allZero = false;
        }
    }
    // Refuses an empty text, a lone sign and a lone point; "5." and ".5" each hold a digit and
    // pass.
    if (digits == 0)
        return std::nullopt;

    juce::int64 exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E'))
    {
        s.wholeNumber = false;
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        if (p == end || ! isDigit (*p))
            return std::nullopt;
        // Further digits are still consumed but no longer added, so the exponent stops at ten
        // digits, well within 64 bits.
        for (; p != end && isDigit (*p); ++p)
            if (exponent < 1000000000)
                exponent = exponent * 10 + (*p - '0');
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != end)
        return std::nullopt;

    s.last = end;
    // "120e3" gives 2 + 3 = 5, and "0.05" gives -1 - 1 = -2. For a number of zeros only the result
    // means nothing, so allZero has to be tested first.
    s.leadingPower = (digitsBeforePoint > 0 ? digitsBeforePoint - 1 : -1 - zerosAfterPoint) + exponent;
    return s;
}
} // namespace

std::optional<double> toDouble (const juce::String& text)
{
    const auto s = scan (text);
    if (! s)
        return std::nullopt;

    // from_chars takes a '-' but no '+'.
    const char* first = *s->first == '+' ? s->first + 1 : s->first;
    double value = 0.0;
    const auto [next, error] = std::from_chars (first, s->last, value, std::chars_format::general);
    // from_chars reports too large and too small with the same error and leaves value alone. The
    // power tells them apart: "1e-400" has -400 and becomes 0, "1e400" has 400 and is refused.
    if (error == std::errc::result_out_of_range)
    {
        if (s->allZero || s->leadingPower < 0)
            return s->negative ? -0.0 : 0.0;
        return std::nullopt;
    }
    if (error != std::errc() || next != s->last || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<juce::int64> toInt64 (const juce::String& text)
{
    const auto s = scan (text);
    // The form decides, not the value: "1.0" and "1e3" are refused here.
    if (! s || ! s->wholeNumber)
        return std::nullopt;

    const char* first = *s->first == '+' ? s->first + 1 : s->first;
    juce::int64 value = 0;
    // The minus sign is read together with the digits, so the smallest 64-bit number fits; one
    // beyond either end gives an error and so nothing.
    const auto [next, error] = std::from_chars (first, s->last, value);
    if (error != std::errc() || next != s->last)
        return std::nullopt;
    return value;
}

double toDouble (const juce::String& text, double fallback)
{
    return toDouble (text).value_or (fallback);
}

int toInt (const juce::String& text, int fallback)
{
    // Read in 64 bits first, so 3000000000 is seen to be too large for an int and gives the
    // fallback.
    const auto value = toInt64 (text);
    if (! value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return fallback;
    return (int) *value;
}

std::optional<double> toDouble (const juce::var& value)
{
    if (value.isString())
        return toDouble (value.toString());
    // A bool counts as 1 or 0, and an int64 beyond 2^53 may be rounded.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const auto number = (double) value;
        if (std::isfinite (number))
            return number;
    }
    return std::nullopt;
}
} // namespace platform::NumberText
