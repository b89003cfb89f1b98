#pragma once

// `--resampling-test`: the render's resampling quality. A sped-up item
// aliases at the fast quality and is clean at the best; at the file's own
// rate and speed both give the same level; an item's timing does not move
// between qualities for 48000 and 44100 Hz files; the one-sample sampler an
// octave up aliases with Hermite interpolation and not with sinc; after every
// render the playing quality is the fast one again. Ends with "PASS" or
// "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool resampling (engine::Engine&);
} // namespace FeatureTests
