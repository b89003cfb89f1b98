#pragma once

// `--stress-test`: a big project (32 sample and 6 synth channels, 64
// sequences, 800 blocks, 1200 audio items, with TOLVA_TEST_EFFECT 96 outside
// effects) is built, and the main operations on it are timed and printed as
// "STRESS" lines: building, undo snapshots, edits, undo and redo, rebuilds,
// save, open, painting and rendering. The checks: the project stays
// consistent through a seeded storm of random edits, undos and redos, the
// undo history gets packed, and incremental rebuilds give what a full rebuild
// gives. The timings never fail it. Ends with "STRESS PASS" or "STRESS FAIL".
// Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool stress (engine::Engine&);
} // namespace FeatureTests
