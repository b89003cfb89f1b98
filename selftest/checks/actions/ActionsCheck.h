#pragma once

// The editing-actions check (--actions-test): one long run through many
// feature areas in a fixed order. Each phase makes and destroys its own
// projects, files and components; only the engine and the running pass flag
// go from one to the next, so a phase can be read (and fail) on its own.
// Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
/** Runs every phase in order, prints "PASS" or "FAIL" after the last one and
    returns whether every check line passed. */
bool actions (engine::Engine&);
} // namespace FeatureTests
