#pragma once

// `--orchestra-test`: the built-in orchestra with its real sample library: the
// five sections there, each in tune, sustains that loop, the blend between
// neighbouring strings, the mod wheel, velocity and the Dynamics knob, the
// percussion's keys and one-shots, the pedal, the harp's key lights and one
// section in memory; then an orchestra channel in a project (undo, automation,
// saving, channel presets, a render through the Mixer) and the orchestra
// window. Ends with "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool orchestra (engine::Engine&);
} // namespace FeatureTests
