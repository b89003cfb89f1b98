#pragma once

// "--surround-fx-test <VST3 file>": a surround-capable outside effect (the
// system's own reverb, Halvex) on a mixer track of a 5.1 project. It must run
// in 5.1 and fill the surround channels, stay 5.1 on a stereo mixer track
// with the panning moved right before it, follow that panner, give the
// panning back when it is removed and take it again on undo, keep all of it
// through a save, and go back to stereo with the master. Message thread, with
// no main window.

#include <juce_audio_processors/juce_audio_processors.h>

namespace engine { class Engine; }

namespace SelfTest
{
/** Prints its check lines and "SURROUND FX PASS" or "SURROUND FX FAIL";
    returns the verdict. A file without a plug-in prints "FAIL: no plugin in
    <path>" and returns false without a verdict line. Leaves the demo flag set. */
bool surroundFxTest (engine::Engine&, const juce::String& pluginPath);

/** The layout of the processor's main output bus; empty without a processor or an output bus. */
juce::AudioChannelSet mainOutputSet (const juce::AudioProcessor*);
} // namespace SelfTest
