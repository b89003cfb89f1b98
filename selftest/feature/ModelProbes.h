#pragma once

// Reading a project's model back to judge it: whether every index in it still
// points at something, and short texts of its lanes, channels, placements,
// notes, clips and undo history for a test to compare with what it expects.
// They read the model directly and change nothing. Message thread.

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

class Session;
class SequencerPanel;
namespace engine { class ClipTrack; class Clip; class Plugin; }

namespace FeatureTests
{
/** True when every reference of the model is valid; otherwise false and the
    first broken rule's name ("no Track", "placement", "audio item",
    "automation clip", "sequence notes <lists> vs <channels>", "channel",
    "lane send", "lane mixer") in `problem`. */
bool checkModelReferences (const Session&, juce::String& problem);

/** Whether the clips the rebuilds left on every Sequencer channel's and audio
    channel's track are what a rebuild from nothing makes: describes them all,
    makes the channels forget what they were built to, rebuilds everything,
    describes them again, prints the first difference of each kind and two
    checks (one for the channels, one for the audio channels). */
void compareWithFullRebuild (bool& pass, Session&, const juce::String& label);

/** "STRESS " + text on standard output, flushed. */
void stressLog (const juce::String& text);

juce::String channelOnPattern (const Session&);
/** "<start>:<velocity> " for every note of channel 0 in the current sequence. */
juce::String notesText (const Session&);
juce::String clipIdsText (const engine::ClipTrack&);
int midiNoteCount (const engine::ClipTrack&);
int midiClipCount (const Session&);
juce::String panelOrderText (const SequencerPanel&);
int panelOrderIndex (const SequencerPanel&, int channel);
juce::String channelOrderText (const Session&);
juce::String joinInts (const std::vector<int>&);
/** The names of lanes 0 to 4, separated by one space. */
juce::String firstLaneNames (const Session&);
juce::String laneNames (const Session&);
int laneIndex (const Session&, const juce::String& name);
int laneMixer (const Session&, const juce::String& name);
/** "on:" or "off:" then " <mixer>" per lane. */
juce::String laneMixerText (const Session&);
/** "1"/"0" for inserts 0 to 6 being on. */
juce::String insertOnPattern (const Session&);
/** "<lane>@<start>" per placement, separated by one space. */
juce::String placementsText (const Session&);
/** The undo history's labels joined by " | ". */
juce::String historyText (Session&);
/** The clips on the track of the audio channel that carries the video's sound. */
std::vector<engine::Clip*> videoSoundClips (const Session&);
/** (muted, matched) clips of the audio channels' tracks that an audio item on the lane stands for. */
std::pair<int, int> countItemClips (const Session&, int lane);
/** The "file" of every child of AUDIOITEMS in the saved project, in file order. */
juce::StringArray audioItemFiles (const juce::File& projectFile);
/** "value" of the first PARAM child with that id; -999 when none or no XML. */
double stateParamValue (const juce::XmlElement* state, const juce::String& id);
/** An outside plug-in's first parameter (normalised); -1 otherwise. */
float firstParameterValue (engine::Plugin&);
} // namespace FeatureTests
