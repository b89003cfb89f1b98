#pragma once

// `--media-test`: the media explorer in its window over a small folder tree
// made for it: always on top, a folder's listing (folders first, then sound
// files by name, nothing else) and the lengths read in the background, a
// search through every subfolder with its progress, the mini player, dragging
// and double-clicking, the history and the mouse's side buttons, My Computer
// and the drives, the places list, and what a new explorer remembers. The
// window shows while it runs; two pictures go to /tmp. Puts the explorer's
// stored settings back as they were. Ends with "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool mediaExplorer (engine::Engine&);
} // namespace FeatureTests
