#pragma once

// `--consolidate-test`: Consolidate on audio items. One item becomes a new
// file carrying the item window's changes and its fades while the live
// controls stay on the item; reverse, a mono pick and speed; two items of a
// Track glued, one of another Track kept apart; a four-channel file; with
// TOLVA_TEST_EFFECT, an item plug-in rendered in, and an item envelope on it
// that plays, moves with the item, is saved and is rendered in. Prints a
// check line each, then "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool consolidate (engine::Engine&);
} // namespace FeatureTests
