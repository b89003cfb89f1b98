#pragma once

// `--itemfx-test`: what the workstation does to a single audio item. The
// de-click detector on known clicks and on sounds that must not be taken for
// clicks, the item's low and high cut and de-click switch, another file for an
// item with undo, outside effects on an item (TOLVA_TEST_EFFECT; skipped when
// it is not set) through bypass, undo, copies, a save and a reload; then the
// channel modes, invert phase and the three item volumes, each also through a
// save and a reload, and an older project's single gain. A check line each,
// then "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool itemFx (engine::Engine&);
} // namespace FeatureTests
