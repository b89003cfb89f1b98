#pragma once

// The picture-cut check: the cut finder on a made-up film whose every change
// is known (its sensitivity and its stop request too), and an editor's cuts
// taken from an EDL into a project's video link. The film part needs FFmpeg
// and is skipped without it. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
/** Prints one line per check and "PASS" or "FAIL"; true when every check passed. */
bool findCuts (engine::Engine&);
} // namespace FeatureTests
