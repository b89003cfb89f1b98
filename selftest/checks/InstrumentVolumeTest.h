#pragma once

// The instrument volume check: an instrument channel's Volume acts on every
// MIDI-control part that plays it, whichever MIDI channel the part's notes
// come on. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
/** Prints one line per part and "PASS" or "FAIL"; true when every line passed. */
bool instrumentVolume (engine::Engine&);
} // namespace FeatureTests
