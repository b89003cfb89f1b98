#pragma once

// `--pads-test`: the 64-pad drum sampler end to end on a sound library the
// check writes itself: bank A filled by the sounds' folders and names, every
// per-pad sound setting and the instrument's own knobs measured on its output,
// a pad on its own output, kits and their sound references, a pads channel in
// a project, a channel preset and the mixer, and the sampler's window driven
// without being shown. Ends with "PADS PASS" or "PADS FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool pads (engine::Engine&);
} // namespace FeatureTests
