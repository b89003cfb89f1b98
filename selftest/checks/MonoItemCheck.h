#pragma once

// `--mono-item-test`: a one-channel item plays alike in both speakers, with
// the tracks going straight to the Master or through the mixer inserts, on a
// track added later, and after the project was saved and opened again.
// Prints a check line each and no verdict line. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool monoItem (engine::Engine&);
} // namespace FeatureTests
