#pragma once

// "--routing-test <file>": an audio file of six channels, with sound on its
// fifth alone, on a lane whose channel count changes (stereo, six, mono);
// lane sends to the master and to another lane, muted, turned down and
// refused where they would close a loop; the routing saved and opened again;
// one channel of a take written as a mono file; a lane deleted and the
// deletion undone. Message thread, with no main window.

#include <juce_core/juce_core.h>

namespace engine { class Engine; }

namespace SelfTest
{
/** Prints its check lines and "ROUTING PASS" or "ROUTING FAIL"; returns the
    verdict. A file that cannot be placed prints "FAIL: could not add the test
    file" and returns false without a verdict line. */
bool routingTest (engine::Engine&, const juce::File& audioFile);
} // namespace SelfTest
