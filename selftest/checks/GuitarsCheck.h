#pragma once

// The guitars check (--guitars-test): the built-in guitars instrument from its
// sample library up to its editor, a channel preset and a saved project, on one
// plug-in rendered block by block without an audio device. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
/** Prints a line per check and "PASS" or "FAIL"; true when every check passed. */
bool guitars (engine::Engine&);
} // namespace FeatureTests
