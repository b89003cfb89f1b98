#include "session/document/ProjectEncodings.h"

#include <cmath>

namespace ProjectEncodings
{
    juce::String colourToText (juce::Colour c)
    {
        return juce::String::toHexString ((juce::int64) c.getARGB()).paddedLeft ('0', 8).toUpperCase();
    }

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

    juce::String fixed (double value, int decimals)
    {
        return juce::String (value, decimals);
    }

    int readInt (const juce::ValueTree& t, const juce::Identifier& id, int defaultValue)
    {
        if (! t.hasProperty (id))
            return defaultValue;
        const auto& v = t.getProperty (id);
        if (v.isString())
            return v.toString().getIntValue();
        return (int) v;
    }

    int readIntClamped (const juce::ValueTree& t, const juce::Identifier& id, int defaultValue, int low, int high)
    {
        return juce::jlimit (low, high, readInt (t, id, defaultValue));
    }

    double textToReal (const juce::String& text, double defaultValue)
    {
        const auto v = text.getDoubleValue();
        return std::isfinite (v) ? v : defaultValue;
    }

    double readReal (const juce::ValueTree& t, const juce::Identifier& id, double defaultValue)
    {
        if (! t.hasProperty (id))
            return defaultValue;
        const auto& v = t.getProperty (id);
        const auto d = v.isString() ? v.toString().getDoubleValue() : (double) v;
        return std::isfinite (d) ? d : defaultValue;
    }

    bool readBool (const juce::ValueTree& t, const juce::Identifier& id, bool defaultValue)
    {
        if (! t.hasProperty (id))
            return defaultValue;
        return (bool) t.getProperty (id);
    }

    juce::String readText (const juce::ValueTree& t, const juce::Identifier& id)
    {
        return t.getProperty (id).toString();
    }
}

//==============================================================================
juce::String encodeNoteList (const std::vector<SessionRecords::Note>& notes)
{
    using ProjectEncodings::fixed;
    juce::StringArray entries;
    for (const auto& n : notes)
    {
        juce::String e;
        e << n.note << "," << fixed (n.start, 6) << "," << fixed (n.length, 6) << "," << n.velocity;
        if (! n.hasOnlyDefaultExtras())
            e << "," << fixed (n.pan, 3) << "," << fixed (n.finePitch, 2) << "," << fixed (n.release, 3)
              << "," << fixed (n.cutoff, 3) << "," << fixed (n.resonance, 3) << "," << (n.muted ? "1" : "0");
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
        if (f.size() < 4)
            continue;

        SessionRecords::Note n;
        n.note = f[0].getIntValue();
        n.start = textToReal (f[1]);
        n.length = textToReal (f[2]);
        n.velocity = f[3].getIntValue();
        if (f.size() >= 10)
        {
            n.pan = (float) textToReal (f[4]);
            n.finePitch = (float) textToReal (f[5]);
            n.release = (float) textToReal (f[6], 0.5);
            n.cutoff = (float) textToReal (f[7], 1.0);
            n.resonance = (float) textToReal (f[8]);
            n.muted = f[9].getIntValue() != 0;
        }
        notes.push_back (n);
    }
    return notes;
}
