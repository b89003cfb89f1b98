/*
 * Reads the plug-ins of a REAPER effect chain, compares their names with other plug-ins and
 * translates the settings of some into those of built-in replacements. Reading a chain yields one
 * record per plug-in block, with name and maker split from its description and its saved state
 * decoded. Those records then serve the choice of a replacement, while the converters take raw
 * state bytes. A converter returns nothing when it cannot recognise the bytes; otherwise it builds
 * an XML state, packs it in JUCE's binary form and reports how many bands were left out.
 */
#include "interchange/reaper/ReaperPlugins.h"

#include "platform/SafeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ReaperPlugins
{
using ReaperProject::Node;

namespace
{
    bool isPluginBlock (const juce::String& name)
    {
        return name == "VST" || name == "AU" || name == "JS" || name == "CLAP" || name == "DX" || name == "LV2";
    }

    bool isWholeNumber (const juce::String& s)
    {
        return s.isNotEmpty() && s.containsOnly ("0123456789");
    }

    /** What REAPER writes after the maker about a plug-in's channels: "mono",
        "8ch", "2->4ch", "16 out". */
    bool isChannelSuffix (const juce::String& inside)
    {
        // Works on the text between the parentheses, ignoring case and outer spaces. "2->4ch"
        // passes because both sides of the arrow are whole numbers; "ch" alone fails, as an empty
        // count is no number.
        const auto t = inside.trim().toLowerCase();
        if (t == "mono")
            return true;
        if (t.endsWith ("ch"))
        {
            const auto count = t.dropLastCharacters (2).trim();
            return isWholeNumber (count)
                || (count.contains ("->") && isWholeNumber (count.upToFirstOccurrenceOf ("->", false, false).trim())
                    && isWholeNumber (count.fromFirstOccurrenceOf ("->", false, false).trim()));
        }
        if (t.endsWith ("out"))
            return isWholeNumber (t.dropLastCharacters (3).trim());
        return false;
    }

    void splitDescription (ReaperPlugin& r)
    {
        // The maker is the last parenthesis that is not a channel suffix:
        // "Kontakt (Native Instruments) (8 out)" is made by Native Instruments.
        auto rest = r.description.trim();
        // Requiring an opening parenthesis keeps the index below valid, and every pass shortens
        // the text, so the loop ends.
        while (rest.endsWithChar (')') && rest.containsChar ('('))
        {
            const auto open = rest.lastIndexOfChar ('(');
            const auto inside = rest.substring (open + 1, rest.length() - 1);
            if (! isChannelSuffix (inside))
            {
                r.maker = inside.trim();
                rest = rest.substring (0, open).trim();
                break;
            }
            rest = rest.substring (0, open).trim();
        }
        r.name = rest;
        // Done after the maker is gone, so that an architecture mark in front of it is at the end
        // of the name by now.
        for (auto* suffix : { "(x86)", "(x64)", "x64", "(64 bit)" })
            if (r.name.endsWithIgnoreCase (suffix))
                r.name = r.name.dropLastCharacters ((int) std::strlen (suffix)).trim();
    }

    // Leaves plain letters and digits, so "Big-Verb 2" and "bigverb2" compare equal. A name
    // written wholly in other characters becomes empty.
    juce::String reduce (const juce::String& s)
    {
        return s.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
    }

    // Does no bounds check of its own; the caller compares the block's size first.
    juce::uint32 readU32 (const juce::MemoryBlock& b, juce::uint64 offset)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
    }

    // Goes through a 64-bit integer, so the result does not depend on the machine's byte order,
    // and memcpy reinterprets the bits without an aliasing violation.
    double readDouble (const juce::MemoryBlock& b, juce::uint64 offset)
    {
        const auto bits = juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (b.getData()) + offset);
        double d;
        std::memcpy (&d, &bits, sizeof (d));
        return d;
    }

    double finiteOr (double v, double fallback)  { return std::isfinite (v) ? v : fallback; }

    void addParam (juce::XmlElement& e, const juce::String& id, double value)
    {
        auto* p = e.createNewChildElement ("PARAM");
        p->setAttribute ("id", id);
        p->setAttribute ("value", value);
    }
}

std::vector<ReaperPlugin> readChain (const Node& chain)
{
    std::vector<ReaperPlugin> plugins;
    // A BYPASS line stands ahead of the plug-in it describes, so its flags are held until the next
    // plug-in block.
    bool bypassed = false, offline = false;

    for (const auto& entry : chain.items)
    {
        if (entry.child == nullptr)
        {
            const auto& line = entry.tokens;
            if (line.size() > 0 && line[0] == "BYPASS")
            {
                bypassed = line.size() > 1 && ReaperProject::toInt (line[1]) != 0;
                offline = line.size() > 2 && ReaperProject::toInt (line[2]) != 0;
            }
            continue;
        }

        const auto& block = *entry.child;
        if (! isPluginBlock (block.name))
            continue;

        ReaperPlugin r;
        const auto d = block.params[0];
        // Only the first colon separates the kind, so later ones stay in the description: "VST3:
        // Echo: Wide" has the kind VST3 and the description "Echo: Wide".
        if (d.containsChar (':'))
        {
            r.kind = d.upToFirstOccurrenceOf (":", false, false).trim();
            r.description = d.fromFirstOccurrenceOf (":", false, false).trim();
        }
        else
        {
            r.kind = block.name;
            r.description = d;
        }
        r.file = block.params[1];
        splitDescription (r);

        // Taking the flags also clears them; otherwise a plug-in without a BYPASS line would
        // inherit those of the one before it.
        r.bypassed = std::exchange (bypassed, false);
        r.offline = std::exchange (offline, false);

        // Asks for the block's name, not the kind: a VST3 plug-in is also stored in a VST block,
        // and the kind tells the decoder how to split the chunk.
        if (block.name == "VST")
        {
            auto decoded = ReaperProject::readPluginState (block, r.kind);
            r.state = std::move (decoded.component);
            r.controllerState = std::move (decoded.controller);
            r.stateProblem = decoded.problem;
        }
        plugins.push_back (std::move (r));
    }
    return plugins;
}

// Equal names score 3, a name contained in the other 1, and a matching maker adds 2. So the result
// is 0, 1, 3 or 5, and a partial name with the right maker ranks with an equal name alone. The
// maker never counts unless the names match.
int matchScore (const juce::String& nameA, const juce::String& makerA, const juce::String& nameB, const juce::String& makerB)
{
    const auto a = reduce (nameA), b = reduce (nameB);
    if (a.isEmpty() || b.isEmpty())
        return 0;

    int score = 0;
    // Partial matches need more than three characters on both sides: "Echo" in "Echo Deluxe"
    // scores 1, but "EQ" in "Channel EQ" scores 0.
    if (a == b)
        score = 3;
    else if (a.length() > 3 && b.length() > 3 && (a.contains (b) || b.contains (a)))
        score = 1;
    else
        return 0;

    const auto ma = reduce (makerA), mb = reduce (makerB);
    // An unknown or different maker adds nothing, but does not rule the match out either.
    if (ma.isNotEmpty() && mb.isNotEmpty() && (ma == mb || ma.contains (mb) || mb.contains (ma)))
        score += 2;
    return score;
}

Replacement replacementFor (const ReaperPlugin& r)
{
    // Compared by prefix without spaces, so a version number after the name still matches. The
    // last case needs the exact name and maker instead.
    const auto squeezed = r.name.removeCharacters (" \t").toLowerCase();
    if (squeezed.startsWith ("altiverb"))
        return Replacement::ambiro;
    if (squeezed.startsWith ("valhallavintageverb"))
        return Replacement::halvex;
    if (r.maker == "Cockos" && r.name == "ReaEQ")
        return Replacement::tonvar;
    return Replacement::none;
}

juce::String replacementName (Replacement r)
{
    switch (r)
    {
        case Replacement::ambiro: return "Ambiro";
        case Replacement::halvex: return "Halvex";
        case Replacement::tonvar: return "Tonvar";
        case Replacement::none:   break;
    }
    return {};
}

// Hands out references to static objects, so a change made through one is seen by every later
// caller for the rest of the run.
ReplacementTarget& replacementTarget (Replacement r)
{
    static ReplacementTarget none, ambiro { "Ambiro", "Tolva" }, halvex { "Halvex", "Tolva" }, tonvar { "Tonvar", "Tolva" };
    switch (r)
    {
        case Replacement::ambiro: return ambiro;
        case Replacement::halvex: return halvex;
        case Replacement::tonvar: return tonvar;
        case Replacement::none:   break;
    }
    // Reset on each call, so nothing written through an earlier reference carries over to the next
    // caller.
    none = {};
    return none;
}

bool isReapersOwn (const ReaperPlugin& r)
{
    return r.maker == "Cockos" || r.kind == "JS";
}

// The form that JUCE's getXmlFromBinary reads back.
juce::MemoryBlock toBinaryXml (const juce::XmlElement& e)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (e, block);
    return block;
}

// The state begins with a record size and a band count, 4 bytes each, followed by the band
// records. The output level is 8 bytes after the last record. With 4 records of 33 bytes, the
// bands start at byte 8 and the level at 148, so a state with a level has at least 156 bytes.
std::optional<ConvertedState> convertReaEqState (const juce::MemoryBlock& c)
{
    // Every offset is computed in 64 bits: the sizes come from the file.
    const auto size = (juce::uint64) c.getSize();
    if (size < 8)
        return std::nullopt;
    const auto recordSize = (juce::int32) readU32 (c, 0);
    const auto bandCount = (juce::int32) readU32 (c, 4);
    // The fields read from a band end at its byte 32, so a smaller record would overlap the next.
    // Sizes are taken as signed, which makes huge values negative and refuses them here.
    if (recordSize < 32 || bandCount < 0 || bandCount > 64)
        return std::nullopt;
    const auto a = (juce::uint64) recordSize, n = (juce::uint64) bandCount;
    if (size < 8 + a * n)
        return std::nullopt;

    struct Band { int type; double freq, gain, q; };
    std::vector<Band> cuts, middle, highCuts;
    int leftOut = 0;

    for (juce::uint64 i = 0; i < n; ++i)
    {
        const auto at = 8 + a * i;
        const auto type = readU32 (c, at);
        const auto enabled = (juce::int32) readU32 (c, at + 4);
        // Replacing NaN here matters for the sorting below, which needs frequencies that can be
        // ordered.
        const auto freq = finiteOr (readDouble (c, at + 8), 1000.0);
        const auto gain = finiteOr (readDouble (c, at + 16), 1.0);
        const auto width = finiteOr (readDouble (c, at + 24), 1.0);
        // A band that is switched off is not heard, so it does not count as left out.
        if (enabled == 0)
            continue;

        // Linear gain to decibels: 2.0 gives about 6.02 dB. Zero and negative gains have no
        // logarithm and count as -200 dB.
        const double g = gain > 0.0 ? 20.0 * std::log10 (gain) : -200.0;
        const double w = juce::jlimit (0.05, 8.0, width);
        // Bandwidth in octaves to Q: one octave gives about 1.41. The lower limit on the width
        // keeps the divisor away from zero.
        const double q = 1.0 / (2.0 * std::sinh (std::log (2.0) / 2.0 * w));

        if (type == 0 || type == 1)
        {
            // A band of type 0 or 1 turned down below -40 dB becomes a cut: a gain of 0.005 is
            // about -46 dB. One within 0.01 dB of zero does nothing, so it is dropped without
            // being counted.
            if (g < -40.0)
                (type == 0 ? cuts : highCuts).push_back ({ type == 0 ? 0 : 5, freq, 0.0, 0.71 });
            else if (std::abs (g) > 0.01)
                middle.push_back ({ type == 0 ? 1 : 4, freq, g, q });
        }
        else if (type == 8)
        {
            if (std::abs (g) > 0.01)
                middle.push_back ({ 2, freq, g, q });
        }
        else if (type == 4)
        {
            // Type 4 always becomes a cut, whatever its gain and width.
            cuts.push_back ({ 0, freq, 0.0, 0.71 });
        }
        else
        {
            ++leftOut;
        }
    }

    // Each list is sorted by itself and then joined, so cuts come first and high cuts last,
    // whatever their frequencies.
    const auto byFrequency = [] (const Band& x, const Band& y) { return x.freq < y.freq; };
    std::stable_sort (cuts.begin(), cuts.end(), byFrequency);
    std::stable_sort (middle.begin(), middle.end(), byFrequency);
    std::stable_sort (highCuts.begin(), highCuts.end(), byFrequency);
    std::vector<Band> bands (cuts);
    bands.insert (bands.end(), middle.begin(), middle.end());
    bands.insert (bands.end(), highCuts.begin(), highCuts.end());
    if (bands.size() > 5)
    {
        // Counted before the resize, which drops from the end: of seven bands the last two go, so
        // high cuts are lost first.
        leftOut += (int) bands.size() - 5;
        bands.resize (5);
    }

    double output = 0.0;
    // The level is optional: a state that ends earlier keeps 0 dB, as does a level of zero or
    // less. A level of 8 would be about 18 dB and is limited to 12.
    if (size >= 16 + a * n + 8)
    {
        const auto level = finiteOr (readDouble (c, 16 + a * n), 0.0);
        output = level > 0.0 ? juce::jlimit (-12.0, 12.0, 20.0 * std::log10 (level)) : 0.0;
    }

    juce::XmlElement e ("STATE");
    e.setAttribute ("range", 18);
    addParam (e, "analyser", 1);
    addParam (e, "autogain", 0);
    static constexpr double fillerFrequencies[] = { 30.0, 200.0, 1000.0, 5000.0, 18000.0 };
    // All five slots are written, so that the state is complete. Unused ones are switched off and
    // get a filler frequency and no gain.
    for (size_t slot = 0; slot < 5; ++slot)
    {
        const bool used = slot < bands.size();
        const Band b = used ? bands[slot] : Band { 2, fillerFrequencies[slot], 0.0, 1.0 };
        const auto prefix = "b" + juce::String ((int) slot + 1) + "_";
        addParam (e, prefix + "freq", juce::jlimit (10.0, 22000.0, b.freq));
        addParam (e, prefix + "gain", b.gain);
        addParam (e, prefix + "on", used ? 1 : 0);
        addParam (e, prefix + "q", juce::jlimit (0.1, 18.0, b.q));
        addParam (e, prefix + "slope", 0);
        addParam (e, prefix + "type", b.type);
    }
    addParam (e, "bypass", 0);
    addParam (e, "output", output);
    addParam (e, "phase", 0);
    addParam (e, "scale", 100);

    return ConvertedState { toBinaryXml (e), leftOut };
}

// Only decay, mix, size and modulation depth are carried over; the other parameters get fixed
// values. The settings are an XML element somewhere within the binary state, so it is searched for
// and cut out first.
std::optional<ConvertedState> convertVintageVerbState (const juce::MemoryBlock& c)
{
    if (c.getSize() < 20)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (c.getData());
    // Built with an explicit length, because the block need not end in a zero byte.
    const std::string_view text (bytes, c.getSize());
    const auto start = text.find ("<ValhallaVintageVerb");
    if (start == std::string_view::npos)
        return std::nullopt;
    const auto close = text.find ("/>", start);
    // Without a closing mark everything up to the end goes to the parser, which decides whether it
    // is usable.
    const auto end = close == std::string_view::npos ? text.size() : close + 2;

    // The settings of a plug-in in an outside project: read as outside input,
    // its bytes checked as UTF-8 before they are taken for text.
    auto read = platform::SafeXml::parse (bytes + start, end - start, platform::SafeXml::Limits().withMaxBytes (1 << 20));
    if (! read)
        return std::nullopt;
    const auto element = std::move (read.element);

    // Read with strtod, not JUCE's reader, whose exponent overflows an int on
    // a long run of digits (outside text may hold anything).
    const auto attribute = [&element] (const char* name, double fallback)
    {
        // A missing attribute gives the fallback, as does one that reads as infinite or NaN. Any
        // other value is limited to 0..1, the range the formulas below expect.
        if (! element->hasAttribute (name))
            return fallback;
        const auto value = std::strtod (element->getStringAttribute (name).toRawUTF8(), nullptr);
        return juce::jlimit (0.0, 1.0, finiteOr (value, fallback));
    };
    const auto decay = attribute ("Decay", 0.42), mix = attribute ("Mix", 0.3),
               roomSize = attribute ("Size", 0.7), depth = attribute ("ModDepth", 0.3);

    juce::XmlElement e ("STATE");
    addParam (e, "mode", 1);
    // Maps 0..1 to seconds on an exponential curve: 0 gives 0.2, 0.5 about 3.7, and from about
    // 0.79 upwards the limit of 20 holds.
    addParam (e, "decay", juce::jlimit (0.1, 20.0, 0.2 * std::pow (350.0, decay)));
    addParam (e, "predelay", 20);
    // The fraction becomes a whole percentage: 0.3 is written as 30.
    addParam (e, "mix", std::round (100.0 * mix));
    addParam (e, "size", std::round (100.0 * roomSize));
    addParam (e, "width", 100);
    addParam (e, "lowcut", 120);
    addParam (e, "highcut", 8000);
    addParam (e, "output", 0);
    addParam (e, "damping", 50);
    addParam (e, "modulation", std::round (100.0 * depth));
    addParam (e, "early", 70);
    addParam (e, "freeze", 0);
    addParam (e, "bypass", 0);
    return ConvertedState { toBinaryXml (e), 0 };
}
}
