#pragma once

// The phases of the actions check, each in a source of its own. A phase
// prints its check lines through FeatureTests::check, which clears the pass
// flag on a failure; it never sets the flag and never stops the run.
// Message thread.

#include <memory>

class Session;
class TracksPanel;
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
void sequencerGestures (bool& pass, engine::Engine&);
void trackSelection (bool& pass, engine::Engine&);
void midiControls (bool& pass, engine::Engine&);
void markers (bool& pass, engine::Engine&);
void automationClips (bool& pass, engine::Engine&);
void routeToMixer (bool& pass, engine::Engine&);
void movingTracks (bool& pass, engine::Engine&);
void trackFader (bool& pass, engine::Engine&);
void movingMixerTracks (bool& pass, engine::Engine&);
void mixerRouting (bool& pass, engine::Engine&);
void audioItemClickAndStretch (bool& pass, engine::Engine&);
void macros (bool& pass, engine::Engine&);
void ripple (bool& pass, engine::Engine&);
void pianoRollRulerAndClipboard (bool& pass, engine::Engine&);
void pianoRollMouseEdits (bool& pass, engine::Engine&);
void sideButtonsAndToolKeys (bool& pass, engine::Engine&);
void itemActions (bool& pass, engine::Engine&);
void metronomeAndHistory (bool& pass, engine::Engine&);
void makeUniqueAndClipboard (bool& pass, engine::Engine&);

/** A new project made as the drum starter (the one-bar beat of Kick, Snare,
    Hat and Clap on the "Drums" Track), which many phases start from. */
std::unique_ptr<Session> newDrumStarterProject (engine::Engine&);

/** Keeps a phase's project and its view alive until the check has printed its
    verdict (the phases after it leave them alone); the frame lets go of them
    then, the view before its project, the last kept first. */
void keepUntilTheEnd (std::unique_ptr<Session>, std::unique_ptr<TracksPanel>);
/** The drum starter with Kick and Snare emptied, controller points on the
    Hat (lane 11) and the Clap (lane 1), a 16-beat block of the current
    sequence on a 140 px first Track, the channels rebuilt. */
std::unique_ptr<Session> makeLongNameProject (engine::Engine&);
} // namespace FeatureTests::actionsPhases
