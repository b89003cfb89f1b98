#pragma once

// The phases of the actions check, each in a source of its own. A phase
// prints its check lines through FeatureTests::check, which clears the pass
// flag on a failure; it never sets the flag and never stops the run.
// Message thread.

#include <memory>

class Session;
namespace engine { class Engine; }

namespace FeatureTests::actionsPhases
{
using Phase = void (*) (bool& pass, engine::Engine&);

void reaperImport (bool& pass, engine::Engine&);
void reaperPlugins (bool& pass, engine::Engine&);
void synth (bool& pass, engine::Engine&);
void videoSound (bool& pass, engine::Engine&);
void tempoBox (bool& pass, engine::Engine&);
void browserMemory (bool& pass, engine::Engine&);
void markers (bool& pass, engine::Engine&);
void routeToMixer (bool& pass, engine::Engine&);
void movingMixerTracks (bool& pass, engine::Engine&);
void audioItemClickAndStretch (bool& pass, engine::Engine&);
void macros (bool& pass, engine::Engine&);
void ripple (bool& pass, engine::Engine&);
void itemActions (bool& pass, engine::Engine&);
void metronomeAndHistory (bool& pass, engine::Engine&);

/** A new project made as the drum starter (the one-bar beat of Kick, Snare,
    Hat and Clap on the "Drums" Track), which many phases start from. */
std::unique_ptr<Session> newDrumStarterProject (engine::Engine&);
} // namespace FeatureTests::actionsPhases
