#pragma once

// `--loudness-test`: the loudness measurement on sine signals whose loudness
// follows by calculation (momentary, short-term, gated and ungated integrated,
// 5.1 weights, levels per channel, loudness range, true peak between samples,
// 44.1 kHz, reset and holding), then the meters in a project: the Master's own,
// the dialogue meter on a mixer insert, the five targets, what a project file
// keeps, and the floating loudness window over the Mixer (shown while it runs).
// Leaves "tolva_loudness.tlv" in the temporary folder. Ends with "PASS" or
// "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool loudness (engine::Engine&);
} // namespace FeatureTests
