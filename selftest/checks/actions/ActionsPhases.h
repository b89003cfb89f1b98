#pragma once

// The phases of the actions check, each in a source of its own. A phase
// prints its check lines through FeatureTests::check, which clears the pass
// flag on a failure; it never sets the flag and never stops the run.
// Message thread.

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
} // namespace FeatureTests::actionsPhases
