#pragma once

// `--saveas-test`: Save as, Save a copy and templates, with and without the
// media copied (what the copy plan copies, reuses and renames), a copy with
// progress and one cancelled, a project folder moved to another place and
// opened there while the originals are gone, the next-version names, and
// projects with a folder of their own: where recordings go and how imported
// audio, samples and video land in the folder. Prints a check line each and
// no verdict line. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool saveAs (engine::Engine&);
} // namespace FeatureTests
