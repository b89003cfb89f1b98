#pragma once

// The drums check: the shared drums library and the sound of one plug-in
// rendered block by block, its separate outputs, a drums channel in projects
// (undo, automation, saving, presets, the mixer routing of its outputs), and
// the drums editor driven without being shown. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
/** Prints one line per check and "PASS" or "FAIL"; true when every check passed. */
bool drums (engine::Engine&);
} // namespace FeatureTests
