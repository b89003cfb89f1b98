#pragma once

// `--interchange-test <folder>`: timecode arithmetic, a CMX 3600 EDL read,
// its media found and placed in a project, two very large imported timelines
// (many files; a film-sized one drawn, soloed and edited against time
// budgets), and the AAF and OMF files that the given folder holds, then a
// broken AAF. Works in "tolva_interchange" of the temporary folder, made
// anew each run and left behind. Prints a check line each and "PASS" or
// "FAIL". Message thread.

namespace engine { class Engine; }
namespace juce { class File; }

namespace FeatureTests
{
bool interchange (engine::Engine&, const juce::File& folder);
} // namespace FeatureTests
