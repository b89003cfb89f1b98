#pragma once

// "--missing-test": how the workstation finds media that moved. A project
// whose media folder moved inside the project folder opens with everything
// found and no window; media moved elsewhere opens the Missing files window
// with every file listed and the items offline, and neither playing nor
// opening them fails; locating one file finds the rest of its folder; a
// searched folder is remembered, so later moves inside it are found without
// a window; continuing keeps the items offline, and the missing paths survive
// a save and a reopen. Works in "tolva-missing-test" in the temporary folder
// (left there) on the open project, which it reopens again and again.
// Runs once per process in the ordinary workstation. Message thread (it runs
// the message loop while it waits).

#include <functional>

class MainComponent;
class MissingFilesWindow;
class ProjectLife;

namespace SelfTest
{
/** What the test reaches of the main window; the main component and the
    missing-files window are asked for anew after every reopen. */
struct MissingFilesTestHost
{
    ProjectLife& life;
    std::function<MainComponent*()> mainComponent;
    std::function<MissingFilesWindow*()> missingFilesWindow;
};

/** Prints one label-form line per check and "PASS" or "FAIL"; returns the
    verdict. Leaves "media.searchFolders" empty. A second call in the same
    process returns false at once. */
bool missingFilesTest (const MissingFilesTestHost&);
} // namespace SelfTest
