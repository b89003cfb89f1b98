#pragma once

// `--surround-test`: the channel strips and surround end to end. The strip
// plug-in on every strip and Master; the render window's file names and the
// next free number; cancelling a render from its progress window; the mono
// fold-down with loudness normalisation; Master and bus formats (stereo, 5.1,
// 7.1) with the listening choice; the surround panner's gains as renders hear
// them; live playback of a 5.1 Master on the speakers (every pair of the
// device's outputs); formats and panner positions saved with the project.
// Ends with "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool surround (engine::Engine&);
} // namespace FeatureTests
