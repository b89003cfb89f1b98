/*
 * Turns colours, numbers and note lists into text and back, in a form that gives the same real
 * number when read again. Writers go through number, which picks the shortest exact spelling, and
 * spellRealsExactly applies it to a whole tree. Readers of properties return the caller's default
 * when a property is absent and keep numbers within the range of their type. The note list builds
 * on both sides: encodeNoteList joins fields with commas and notes with semicolons, and
 * decodeNoteList splits them again.
 */
#include "session/document/ProjectEncodings.h"

#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ProjectEncodings
{
    juce::String colourToText (juce::Colour c)
    {
        return juce::String::toHexString ((juce::int64) c.getARGB()).paddedLeft ('0', 8).toUpperCase();
    }

    // Characters that are not hex digits are skipped, and of more than eight digits the last eight
    // count. Alpha is not filled in: "FF8000" gives 0x00ff8000, which is fully transparent, and
    // empty text gives 0.
    juce::Colour colourFromText (const juce::String& text)
    {
        juce::uint32 argb = 0;
        for (auto ch : text)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (ch);
            if (digit >= 0)
                argb = (argb << 4) | (juce::uint32) digit;
        }
        return juce::Colour (argb);
    }

    // Empty parts are kept, so fields hold their positions: "a,,b" gives three parts and "a,"
    // gives two. Empty text gives no parts at all.
    juce::StringArray split (const juce::String& text, juce::juce_wchar separator)
    {
        juce::StringArray parts;
        if (text.isEmpty())
            return parts;

        auto rest = text.getCharPointer();
        auto start = rest;
        for (;;)
        {
            auto ch = rest.getAndAdvance();
            if (ch == separator || ch == 0)
            {
                // The pointer has already moved past the separator or the terminator, so it steps
                // back to leave that character out.
                auto endOfPart = rest;
                --endOfPart;
                parts.add (juce::String (start, endOfPart));
                if (ch == 0)
                    break;
                start = rest;
            }
        }
        return parts;
    }

    namespace
    {
        template <typename Real>
        juce::String shortestText (Real value)
        {
            // 24 holds the longest shortest form of a double ("-2.2250738585072014e-308").
            char text[32];
            // std::to_chars ignores the locale and writes no terminator, so the length is passed
            // on explicitly.
            const auto written = std::to_chars (text, text + sizeof (text), value);
            return juce::String (text, (size_t) (written.ptr - text));
        }
    }

    juce::String number (double value)  { return shortestText (value); }
    // A float needs its own overload: 0.1f is written as "0.1", while widened to a double it would
    // become "0.10000000149011612".
    juce::String number (float value)   { return shortestText (value); }

    // Recursive: the document is the Session's own, whose nesting the project
    // reader bounds.
    void spellRealsExactly (juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            // Only doubles are replaced; other property types stay as they are. Setting an
            // existing property keeps the number of properties, so the index loop is not
            // disturbed.
            if (const auto& value = tree.getProperty (name); value.isDouble())
                tree.setProperty (name, number ((double) value), nullptr);
        }

        for (auto child : tree)
            spellRealsExactly (child);
    }

    namespace
    {
        // The whole number at the start of the text, as JUCE reads it, but
        // limited to an int (JUCE's reader wraps past it, and negates the
        // smallest int, which is undefined).
        int leadingInt (const juce::String& text)
        {
            auto p = text.toRawUTF8();
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
                ++p;
            juce::int64 n = 0;
            const auto [end, error] = std::from_chars (p, p + std::strlen (p), n);
            if (error == std::errc::result_out_of_range)
                return *p == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
            if (error != std::errc())
                return 0;
            // "3000000000" fits the 64-bit value but not an int, so it becomes 2147483647.
            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), n);
        }
    }

    // The default stands for an absent property or a double that is not finite. Text without a
    // leading number gives 0 instead, and a finite double loses its fraction, so 2.9 becomes 2.
    int readInt (const juce::ValueTree& t, const juce::Identifier& id, int defaultValue)
    {
        if (! t.hasProperty (id))
            return defaultValue;
        const auto& v = t.getProperty (id);
        if (v.isString())
            return leadingInt (v.toString());
        if (v.isDouble())
        {
            // A cast of a double past the ints is undefined.
            const auto d = (double) v;
            return std::isfinite (d) ? (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d)
                                     : defaultValue;
        }
        return (int) v;
    }

    namespace
    {
        // The number at the start of the text, as JUCE reads it, but read
        // exactly (JUCE's reader gives 0 for the smallest doubles).
        double parseReal (const juce::String& text)
        {
            auto p = text.toRawUTF8();
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
                ++p;
            // std::from_chars does not accept a leading plus sign.
            if (*p == '+')
                ++p;
            double v = 0.0;
            const auto [end, error] = std::from_chars (p, p + std::strlen (p), v);
            if (error == std::errc())
                return v;
            // Out of a double's range: the bounded reader gives 0 for what is
            // too small and nothing (so the default) for what is too large.
            // JUCE's reader would overflow its exponent on "1e4294967297".
            if (error == std::errc::result_out_of_range)
                return platform::NumberText::toDouble (juce::String::fromUTF8 (p, (int) (end - p)))
                    .value_or (std::numeric_limits<double>::quiet_NaN());
            return 0.0;
        }
    }

    double textToReal (const juce::String& text, double defaultValue)
    {
        // std::from_chars also reads "inf" and "nan", and the test turns these into the default.
        // Text with no number at all is 0 and does not give the default.
        const auto v = parseReal (text);
        return std::isfinite (v) ? v : defaultValue;
    }

    double readReal (const juce::ValueTree& t, const juce::Identifier& id, double defaultValue)
    {
        if (! t.hasProperty (id))
            return defaultValue;
        const auto& v = t.getProperty (id);
        const auto d = v.isString() ? parseReal (v.toString()) : (double) v;
        return std::isfinite (d) ? d : defaultValue;
    }

    // Text is judged by JUCE's var, which takes "1" and "true" as true.
    bool readBool (const juce::ValueTree& t, const juce::Identifier& id, bool defaultValue)
    {
        if (! t.hasProperty (id))
            return defaultValue;
        return (bool) t.getProperty (id);
    }

    // An absent property gives an empty string, so a caller cannot tell it from one stored empty.
    juce::String readText (const juce::ValueTree& t, const juce::Identifier& id)
    {
        return t.getProperty (id).toString();
    }
}

//==============================================================================
juce::String encodeNoteList (const std::vector<SessionRecords::Note>& notes)
{
    using ProjectEncodings::number;
    juce::StringArray entries;
    for (const auto& n : notes)
    {
        // A note has either 4 fields or 10, never a number between. Note 60 at 0 with length 0.5
        // and velocity 100, all else at its default, is "60,0,0.5,100".
        juce::String e;
        e << n.note << "," << number (n.start) << "," << number (n.length) << "," << n.velocity;
        // The extras are written when any differs from its default at all:
        // one left out reads back as the default.
        const SessionRecords::Note plain;
        if (n.pan != plain.pan || n.finePitch != plain.finePitch || n.release != plain.release
            || n.cutoff != plain.cutoff || n.resonance != plain.resonance || n.muted)
            e << "," << number (n.pan) << "," << number (n.finePitch) << "," << number (n.release)
              << "," << number (n.cutoff) << "," << number (n.resonance) << "," << (n.muted ? "1" : "0");
        entries.add (e);
    }
    return entries.joinIntoString (";");
}

std::vector<SessionRecords::Note> decodeNoteList (const juce::String& text)
{
    using ProjectEncodings::split;
    using ProjectEncodings::textToReal;

    std::vector<SessionRecords::Note> notes;
    for (const auto& entry : split (text, ';'))
    {
        const auto f = split (entry, ',');
        // Entries that are too short are dropped without stopping the rest: "60,0,0.5,100;64,1"
        // gives one note. A semicolon at the end adds an empty entry, which goes the same way.
        if (f.size() < 4)
            continue;

        SessionRecords::Note n;
        n.note = f[0].getIntValue();
        n.start = textToReal (f[1]);
        n.length = textToReal (f[2]);
        n.velocity = f[3].getIntValue();
        // With 4 to 9 fields the extras keep the defaults of a new note, which matches the encoder
        // leaving them out.
        if (f.size() >= 10)
        {
            n.pan = (float) textToReal (f[4]);
            n.finePitch = (float) textToReal (f[5]);
            // The 0.5 here and the 1.0 below are used only when the field is not a finite number;
            // an unreadable field becomes 0.
            n.release = (float) textToReal (f[6], 0.5);
            n.cutoff = (float) textToReal (f[7], 1.0);
            n.resonance = (float) textToReal (f[8]);
            n.muted = f[9].getIntValue() != 0;
        }
        notes.push_back (n);
    }
    return notes;
}
