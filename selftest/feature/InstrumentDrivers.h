#pragma once

// Playing a built-in instrument directly, without the transport: its render
// callback is called block by block with timed MIDI, and what it produces is
// collected. The rig binds what every call needs (block size, rate, a MIDI
// source id and the initialised plug-in). Message thread, no audio device.

#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "engine/hosting/Plugin.h"
#include "engine/util/MidiMessageArray.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class Session;
class TolvaDrumsPlugin;
namespace builtin::instruments { struct OrchestraSection; }
class TolvaOrchestraPlugin;
class TolvaSynthPlugin;
namespace engine { class Edit; class Engine; }

namespace FeatureTests
{
struct InstrumentRig
{
    int blockSize = 480;
    double sampleRate = 48000.0;
    int sourceId = 0;                 // a fresh id (engine::createUniqueMPESourceID) per rig
    engine::Plugin* instrument = nullptr;
    double cursor = 0.0;              // renderMidiAt's edit time, seconds; only grows
};

/** A message and its time in seconds from the start of the render. */
struct TimedMidi
{
    double time = 0.0;
    juce::MidiMessage message;
};
using MidiEvents = std::vector<TimedMidi>;

/** The instrument's first two output channels. */
struct StereoTake
{
    std::vector<float> left, right;
};

/** A rig for the plug-in: initialises it at the rate and block size. */
InstrumentRig makeRig (engine::Plugin&, double sampleRate = 48000.0, int blockSize = 480);

/** ceil(seconds x rate / block) whole blocks; events with start <= time < end
    of a block go into it, stamped relative to the block. */
StereoTake renderMidi (InstrumentRig&, double seconds, MidiEvents events);
/** The same on one continuous timeline: block b's edit time is offset by the
    cursor, which then advances by the blocks rendered. */
StereoTake renderMidiAt (InstrumentRig&, double seconds, MidiEvents events);
/** 16 channels, trunc(seconds x rate) samples. */
juce::AudioBuffer<float> renderDrumsMulti (InstrumentRig&, MidiEvents events, double seconds);
/** N channels of whole blocks. */
juce::AudioBuffer<float> renderPadsMulti (InstrumentRig&, double seconds, MidiEvents events, int channels);
/** The largest per-block magnitude over `blocks` blocks rendered without MIDI. */
float blockPeak (InstrumentRig&, int blocks);
/** One 480-sample block at edit time [0, 0.01) s, with controller 1 = 20 when asked. */
void renderStackedBlock (engine::MidiMessageArray&, int sourceId, juce::AudioBuffer<float>& block, engine::Plugin&,
                         bool withController);

juce::MidiMessage noteOn (int note, int velocity);
juce::MidiMessage noteOff (int note);
juce::MidiMessage controller (int number, int value);

/** Section and articulation through parameters 0 and 1, waited for (60 s);
    (loaded, seconds taken). */
std::pair<bool, double> loadOrchestraSection (TolvaOrchestraPlugin&, InstrumentRig&, int section, int articulation);
/** The weights of instruments 0..3 that articulation 0 of the section plays
    for the note (0 for an instrument that does not play it). */
std::array<float, 4> orchestraBlend (const builtin::instruments::OrchestraSection&, int note);
/** Guitar n through parameter 0, waited for, one check line "guitars: <name> loads". */
void loadGuitar (TolvaGuitarsPlugin&, bool& pass, InstrumentRig&, int guitar);
void loadDrumKit (TolvaDrumsPlugin&, InstrumentRig&, int kit);
/** E3 (52) or E4 (64) at velocity 110 from 0.01 s to 1.0 s, 1.6 s in all. */
StereoTake playGuitarE3 (TolvaGuitarsPlugin&, InstrumentRig&);
StereoTake playGuitarE4 (TolvaGuitarsPlugin&, InstrumentRig&);
/** Appends the take, lets the notes go (0.3 s) and appends gap seconds of silence. */
void appendGuitarTake (StereoTake& recording, InstrumentRig&, StereoTake take, double gapSeconds);
/** 0.4 s with all-notes-off at 0. */
void guitarNotesOff (InstrumentRig&);
/** The guitar's logged notes from index `first` to its current count. */
std::vector<TolvaGuitarsPlugin::NoteLogEntry> recentGuitarNotes (const TolvaGuitarsPlugin&, int first);
/** 0.3 s with all-sound-off, then 0.1 s of nothing. */
void silencePads (InstrumentRig&);
/** A new guitars plug-in of the Edit (not on a track): that guitar, amp and chorus on. */
engine::Plugin::Ptr addGuitarsPlugin (engine::Edit&, int guitar, bool effectsForAll);
/** Saw with the cutoff, note 48 for 0.5 s: the second-difference share of 0.1..0.4 s. */
double synthBrightness (TolvaSynthPlugin&, InstrumentRig&, float cutoffHz);
/** The preset's level and high share (dB); (-200, 0) for a name not in the list. */
std::pair<double, double> presetLevels (TolvaSynthPlugin&, InstrumentRig&, const juce::String& presetName);
/** The whole Edit, 0..0.6 s (drums) or 0..0.5 s (pads), rendered to a
    temporary WAV (deleted after): the largest magnitude of both channels. */
float renderDrumsOut (engine::Edit&, const juce::String& name);
float renderPadsOut (engine::Edit&, const juce::String& name);
} // namespace FeatureTests
