#pragma once

// The lookups the note core needs over one guitar of the library: its zones by
// articulation and note, its dead-note zones by string, its chucks and body
// knocks, and the loudness each root's sustain takes reached at each velocity.
// Built on the message thread from the guitar's zone list (which never changes
// after the library hands the guitar out); read by the audio thread without a
// lock once the guitar is loaded.

#include "builtin/instruments/library/PackLibraries.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

namespace builtin::guitars
{

using instruments::GuitarsGuitar;
using instruments::GuitarsLibrary;

/** (velocity, level dB) pairs of one root note's first takes, softest first. */
struct LevelTable
{
    std::vector<std::pair<int, float>> points;

    /** The level a note of velocity x reaches: below the softest take it falls
        with the velocity ratio, between takes it is interpolated, above the
        loudest it stays; -20 dB for an empty table. */
    float levelAt (float x) const noexcept;
};

struct GuitarIndex
{
    explicit GuitarIndex (const GuitarsGuitar&);

    std::array<std::array<std::vector<int>, 128>, GuitarsLibrary::numArticulations> byNote;
    std::array<std::vector<int>, 7> muteByString;    // by the zone's string, 0..6 (1 = first tuning entry)
    std::vector<int> chucks, bodies;
    std::map<int, LevelTable> levelTables;           // by root note

    const LevelTable* tableFor (int root) const noexcept
    {
        const auto it = levelTables.find (root);
        return it != levelTables.end() ? &it->second : nullptr;
    }
};

/** The playable range of a guitar summary (the editor's keyboard): its lowest
    open string, and its highest open string plus the frets. */
inline int lowestNote (const GuitarsLibrary::GuitarInfo& info) noexcept
{
    const auto n = juce::jlimit (1, 6, info.strings);
    return *std::min_element (info.tuning.begin(), info.tuning.begin() + n);
}

inline int highestNote (const GuitarsLibrary::GuitarInfo& info) noexcept
{
    const auto n = juce::jlimit (1, 6, info.strings);
    return info.frets + *std::max_element (info.tuning.begin(), info.tuning.begin() + n);
}

/** A library guitar together with its index: what the core plays. The load
    state (flags, progress, error) is the guitar's own, so the hand-over to the
    audio thread can wait on it and the plug-in reads it as any entry's. */
struct PlayableGuitar
{
    explicit PlayableGuitar (std::shared_ptr<GuitarsGuitar> g)
        : guitar (std::move (g)), index (*guitar), loaded (guitar->loaded), failed (guitar->failed),
          progress (guitar->progress), error (guitar->error), electric (guitar->kind == "electric"), strings (juce::jlimit (1, 6, guitar->strings))
    {}

    std::shared_ptr<GuitarsGuitar> guitar;
    GuitarIndex index;
    std::atomic<bool>& loaded;
    std::atomic<bool>& failed;
    std::atomic<float>& progress;
    const juce::String& error;          // read only once failed is set
    bool electric;
    int strings;
};

} // namespace builtin::guitars
