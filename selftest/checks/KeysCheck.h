#pragma once

// `--keys-test`: the built-in keys with their real sample library: the four
// pianos there, loading, in tune and finite; the velocity layers and the
// Velocity knob, release, sustain pedal, reverb, tune and bend, volume and
// width, switching pianos; a keys channel in a project (undo, automation,
// saving, channel presets, a render through the Mixer) and the keys window.
// Ends with "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool keys (engine::Engine&);
} // namespace FeatureTests
