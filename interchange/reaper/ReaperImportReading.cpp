/*
 * Turns single lines and blocks of a parsed REAPER project tree into plain take, receive,
 * envelope, file, colour and fade values. Item reading drives the rest of the take code: it walks
 * an item's entries in file order, always filling the newest take, and passes plain lines to one
 * helper and nested source blocks to another. The functions keep no state between calls, and
 * missing values fall back to defaults instead of failing. Only the media search touches the disk.
 */
#include "interchange/reaper/ReaperImport.h"

#include <algorithm>
#include <cmath>

namespace ReaperImportReading
{
using ReaperProject::Node;

namespace
{
    void readTakeLine (const juce::StringArray& line, Take& take)
    {
        const auto& key = line[0];
        const auto value = [&line] (int n, double fallback) { return line.size() > n ? ReaperProject::toDouble (line[n]) : fallback; };

        if (key == "NAME")
            take.name = line[1];
        else if (key == "SOFFS")
            take.startOffset = value (1, 0.0);
        else if (key == "CHANMODE")
            take.channelMode = line.size() > 1 ? ReaperProject::toInt (line[1]) : 0;
        else if (key == "PLAYRATE")
        {
            const auto rate = value (1, 1.0);
            // Zero, negative and tiny rates all become 0.01, so a take's rate is always above
            // zero.
            take.playRate = rate > 0.01 ? rate : 0.01;
            // A PLAYRATE line without a third token turns pitch preservation off, while a take
            // with no such line keeps the default, which is on.
            take.preservePitch = (line.size() > 2 ? ReaperProject::toInt (line[2]) : 0) != 0;
            take.pitch = value (3, 0.0);
        }
    }
}

// Token 0 is the key, so four tokens mean three values. Each later field is optional and takes its
// fallback when the line is shorter.
std::optional<Receive> readReceive (const juce::StringArray& line)
{
    if (line.size() < 4)
        return {};

    const auto value = [&line] (int n, double fallback) { return line.size() > n ? ReaperProject::toDouble (line[n]) : fallback; };
    const auto whole = [&line] (int n, juce::int64 fallback) { return line.size() > n ? (juce::int64) ReaperProject::toInt (line[n]) : fallback; };

    Receive r;
    // Limited while still 64 bits wide, before the cast to int; any negative track number ends up
    // as -1.
    r.source = (int) juce::jlimit<juce::int64> (-1, 1 << 20, whole (1, -1));
    r.mode = (int) whole (2, 0);
    r.volume = value (3, 1.0);
    r.pan = juce::jlimit (-1.0, 1.0, value (4, 0.0));
    r.muted = whole (5, 0) != 0;
    r.mono = whole (6, 0) != 0;
    r.invertPolarity = whole (7, 0) != 0;

    const auto source = whole (8, 0);
    if (source < 0)
    {
        r.sourceChannel = -1;
        r.sourceCount = 0;
    }
    else
    {
        // For example 1026 is 1024 + 2: first channel 2, width 1, so one channel. 2052 is 2048 +
        // 4: first channel 4, width 2, so four channels.
        r.sourceChannel = (int) (source & 1023);
        const auto width = (source >> 10) & 0xff;
        r.sourceCount = width == 0 ? 2 : width == 1 ? 1 : (int) (2 * width);
    }

    // A negative destination counts as 0, so the masks below never see sign bits.
    const auto dest = std::max<juce::int64> (0, whole (9, 0));
    r.destChannel = (int) (dest & 1023);
    r.destMono = (dest & 1024) != 0;

    // The low five bits name the MIDI channel sent; 31 sends no MIDI.
    r.midi = (whole (11, 0) & 31) != 31;
    return r;
}

// The first take exists before any line is read and takes its volume and pan from the item's
// VOLPAN. That keeps the list from ever being empty, and lines ahead of the first TAKE belong to
// it.
ItemTakes readItemTakes (const Node& item)
{
    ItemTakes result;
    Take first;
    first.volume = item.getDouble ("VOLPAN", 2, 1.0);
    first.pan = item.getDouble ("VOLPAN", 1, 0.0);
    result.takes.push_back (first);

    bool sawTakeLine = false;
    for (const auto& entry : item.items)
    {
        // Fetched anew for each entry, because adding a take can move the vector's storage. The
        // TAKE branch must not use this reference after its emplace_back.
        auto& take = result.takes.back();
        if (entry.child != nullptr)
        {
            if (entry.child->name == "SOURCE")
                readTakeSource (*entry.child, take);
            continue;
        }

        const auto& line = entry.tokens;
        if (line.isEmpty())
            continue;

        if (line[0] == "TAKE")
        {
            result.takes.emplace_back();
            sawTakeLine = true;
            // With several selected takes the last one wins; with none, the first stays active.
            if (line.contains ("SEL"))
                result.active = (int) result.takes.size() - 1;
        }
        else if (line[0] == "TAKEVOLPAN")
        {
            // Ahead of the first TAKE line this is ignored, so the first take keeps the item's
            // values.
            if (sawTakeLine)
            {
                take.pan = line.size() > 1 ? ReaperProject::toDouble (line[1]) : take.pan;
                take.volume = line.size() > 2 ? ReaperProject::toDouble (line[2]) : take.volume;
            }
        }
        else
        {
            readTakeLine (line, take);
        }
    }
    return result;
}

void readTakeSource (const Node& source, Take& take)
{
    // A section source wraps the real one and may play part of it, reversed.
    // Its nesting comes from the file, so it is followed in a loop.
    const Node* block = &source;
    while (block != nullptr)
    {
        if (block->params[0] != "SECTION")
        {
            take.sourceType = block->params[0];
            take.file = block->getString ("FILE", 0, {});
            return;
        }

        const auto mode = block->getInt ("MODE", 0, 0);
        // Modes 2 and 3 reverse, modes 0 and 2 use the start position: mode 3 is reversed without
        // reading STARTPOS. In nested sections the inner one overrides the reversal.
        take.reversed = mode == 2 || mode == 3;
        if (mode == 0 || mode == 2)
            take.sectionStart = block->getDouble ("STARTPOS", 0, 0.0);
        block = block->getChild ("SOURCE").get();
    }
}

std::vector<EnvelopePoint> readEnvelopePoints (const Node& envelope)
{
    std::vector<EnvelopePoint> points;
    // An envelope without an ACT line counts as active.
    if (envelope.getInt ("ACT", 0, 1) == 0)
        return points;

    for (const auto& entry : envelope.items)
    {
        const auto& line = entry.tokens;
        if (entry.child != nullptr || line.size() < 3 || line[0] != "PT")
            continue;
        EnvelopePoint p;
        p.time = ReaperProject::toDouble (line[1]);
        p.value = ReaperProject::toDouble (line[2]);
        p.shape = line.size() > 3 ? ReaperProject::toInt (line[3]) : 0;
        points.push_back (p);
    }
    // The sort must be stable: two points at the same time form a jump, and their file order gives
    // its direction.
    std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });
    return points;
}

juce::File findReaperMedia (const juce::String& path, const juce::File& folder)
{
    if (path.isEmpty())
        return {};

    const auto q = path.replaceCharacter ('\\', '/');
    const bool windowsAbsolute = path.startsWithChar ('\\') || (path.length() > 1 && path[1] == ':');
    const bool absolute = windowsAbsolute || juce::File::isAbsolutePath (q);

    // A Windows path is never tried as written; only its file name is used in the search below.
    if (absolute && ! windowsAbsolute && juce::File (q).existsAsFile())
        return juce::File (q);
    if (! absolute && folder.getChildFile (q).existsAsFile())
        return folder.getChildFile (q);

    // Without a slash this yields the whole path, so a bare file name is searched for as well. The
    // first existing candidate wins.
    const auto name = q.fromLastOccurrenceOf ("/", false, false);
    if (name.isNotEmpty())
        for (auto* sub : { "", "Audio", "Media", "audio", "media", "Audio Files", "Recordings" })
        {
            auto candidate = (juce::String (sub).isEmpty() ? folder : folder.getChildFile (sub)).getChildFile (name);
            if (candidate.existsAsFile())
                return candidate;
        }

    // Not found: the path as it was looked for, so that the item counts as missing.
    if (absolute)
        return windowsAbsolute ? folder.getChildFile (name) : juce::File (q);   // a Windows path cannot name a file here
    return folder.getChildFile (q);
}

juce::Colour reaperColour (juce::int64 c)
{
    // The low byte is red: 0x1ff8000 gives red 0, green 128, blue 255.
    if ((c & 0x1000000) == 0)
        return {};
    return juce::Colour ((juce::uint8) (c & 0xff), (juce::uint8) ((c >> 8) & 0xff), (juce::uint8) ((c >> 16) & 0xff));
}

int fadeTypeFor (int shape)
{
    // Codes not listed, 0 among them, become linear.
    switch (shape)
    {
        case 1: case 3: return 2;
        case 2: case 4: return 3;
        case 5: case 6: return 4;
        default:        return 1;
    }
}
}
