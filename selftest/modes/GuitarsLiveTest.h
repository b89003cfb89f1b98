#pragma once

// "--guitars-live-test": a short phrase played into the guitars instrument
// through a virtual MIDI input, the live path a keyboard player's notes take,
// and the way the automatic legato started each note read back from the
// instrument's log: a pick, a hammer-on for an overlapping note, a slide for
// one that follows closely, a pick after a pause. Three steps on the message
// thread (now, 2500 ms and 3200 ms later); the last prints the verdict and
// finishes the program.

#include <functional>
#include <vector>

class Session;
class TolvaGuitarsPlugin;
namespace engine { class Engine; }

namespace SelfTest
{
/** The open project of the running workstation, or null once it is gone. */
using SessionSource = std::function<Session*()>;

/** Step 1: a guitars channel, chosen for live MIDI, legato "Auto", and the
    virtual input "Tolva test keys"; step 2 follows by itself. */
void guitarsLiveTest (engine::Engine&, SessionSource);

/** The articulations a run expects, and whether the starts read are them. */
bool guitarsLiveStartsPass (const std::vector<int>& starts);
} // namespace SelfTest
