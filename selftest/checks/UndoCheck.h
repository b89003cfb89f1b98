#pragma once

// `--undo-test`: the project's undo history for mixer edits. A whole fader
// drag is one step and a step closes 0.6 s after the last move; volumes,
// pans, the Master fader, sends, outputs, VCAs (level, Apply to faders, mute,
// membership, deleting and making), formats and colours undo and redo; with
// TOLVA_TEST_EFFECT, outside plug-ins too (adding, knob moves, bypass,
// removing with their settings, moving between strips, an effect on a VCA
// with its bus). Ends with "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool undo (engine::Engine&);
} // namespace FeatureTests
