#pragma once

// `--stacked-test`: Sequencer blocks lying exactly on top of each other on a
// lane become one (in the project, after a paste onto a block's own place,
// and when a project saved with such blocks is opened), and a MIDI-control
// channel's control is not put back by a controller value from a clip that
// arrives just after the user moved it, while it follows the clip again
// later. TOLVA_STACKED_PNG: a picture of the Tracks panel. Ends with "PASS"
// or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool stacked (engine::Engine&);
} // namespace FeatureTests
