#pragma once

// The phases of the pad sampler check and what they share: the sound library
// folder the check writes, the plug-in played directly (on no track) and the
// measures of its takes.

#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "selftest/feature/InstrumentDrivers.h"

#include <cmath>

class Session;
namespace engine { class Engine; }

namespace FeatureTests::padsCheck
{
constexpr double rate = 48000.0;

inline bool within (double a, double b, double distance)  { return std::abs (a - b) < distance; }
inline juce::String dec (double v, int places)              { return juce::String (v, places); }

/** dB of the RMS of channel c over int(rate a) .. int(rate b), each held to
    the buffer; -200 for silence, an empty range or a missing channel. */
double level (const juce::AudioBuffer<float>&, double a, double b, int channel = 0);

/** Sign changes of channel 0 between neighbours, for i from int(rate a) + 1
    while i < int(rate b); 0 for an empty range. */
int countZeroCrossings (const juce::AudioBuffer<float>&, double a, double b);

/** "Folder/Name.wav" below the library folder. */
juce::File soundOf (const juce::File& library, const juce::String& folder, const juce::String& name);

struct Bench
{
    engine::Engine& engine;
    Session& session;
    TolvaPadsPlugin& pads;
    juce::File library;
    InstrumentRig rig;
    bool pass = true;

    /** The plug-in for the seconds with the MIDI, then flushed so nothing rings on. */
    juce::AudioBuffer<float> take (double seconds, MidiEvents events, int channels = 2)
    {
        auto out = renderPadsMulti (rig, seconds, std::move (events), channels);
        silencePads (rig);
        return out;
    }
};

void libraryChecks (Bench&);   // from the fill on: lines 2-10
void soundChecks (Bench&);     // lines 11-25
/** Lines 26-41; false when line 41 (a knob of the window) went wrong. */
bool kitChecks (Bench&);
} // namespace FeatureTests::padsCheck
