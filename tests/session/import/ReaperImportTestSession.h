/*
 * Turns REAPER project text into a file on disk, gives the import a plug-in host that only
 * records, and keeps what that host was asked to add. A test writes the media its items need,
 * passes writeProject's file and fakeHost's host to the import, then reads the session's model.
 * Project and media both land in the reaper subfolder of the scratch folder, so relative media
 * paths can resolve from the project's place. The record and the counts belong to the fixture, so
 * hosts made within one test share them.
 */
#pragma once

// The Reaper import tests' Session: a host that records the plug-ins the import
// adds instead of loading them, projects written into the test's folder, and
// the projects the tests share.

#include "session/import/SessionReaperImport.h"
#include "interchange/reaper/ReaperPlugins.h"
#include "tests/session/SessionTestEngine.h"

#include "engine/hosting/PluginManager.h"

#include <map>
#include <vector>

// One call of the host's addEffect, with the arguments in the order the braces in fakeHost fill
// them; reordering the fields means changing that call too.
struct AddedEffect
{
    int target;
    juce::String name;
    juce::MemoryBlock state, controller;
    bool disabled;
};

class SessionReaperImport : public SessionTest
{
protected:
    std::vector<AddedEffect> added;
    // Effects recorded so far for each target, kept in step with added so that the import can ask
    // for a count while it is still adding.
    std::map<int, int> effectCounts;

    void TearDown() override
    {
        // The list is emptied before the base class tears down, so no plug-in type a test
        // registered stays in it.
        getEngine().getPluginManager().knownPluginList.clear();
        SessionTest::TearDown();
    }

    /** Plug-ins are "added" by recording them: what the import hands over is what is checked. */
    ReaperPluginHost fakeHost()
    {
        ReaperPluginHost host;
        // The lambdas capture the fixture by pointer, so a host must not be used after the test
        // that made it. The blocks and the name are copied into the record, which therefore
        // outlives the caller's buffers.
        host.addEffect = [this] (int target, const juce::PluginDescription& d, const juce::MemoryBlock& state,
                                 const juce::MemoryBlock& controller, bool disabled)
        {
            added.push_back ({ target, d.name, state, controller, disabled });
            ++effectCounts[target];
            return juce::String();
        };
        // Indexing a map makes a zero entry for a target not seen before, so a target without
        // effects counts as 0.
        host.countEffects = [this] (int target) { return effectCounts[target]; };
        host.listVst3Files = [] { return juce::StringArray(); };
        host.vst2FoldersSet = true;
        return host;
    }

    // Wraps the body in the project's opening line and its closing ">", so the body must close
    // each block it opens itself. A second call with the same name replaces the earlier file.
    juce::File writeProject (const juce::String& body, const juce::String& name = "song.rpp")
    {
        const auto file = scratch.getFile().getChildFile ("reaper").getChildFile (name);
        file.getParentDirectory().createDirectory();
        // A non-fatal check, since googletest's ASSERT macros can't be used in a function that
        // returns a value.
        EXPECT_TRUE (file.replaceWithText ("<REAPER_PROJECT 0.1 \"6.80/linux\" 1700000000\n" + body + "\n>\n"));
        return file;
    }

    void writeMedia (const juce::String& relative)
    {
        auto f = scratch.getFile().getChildFile ("reaper").getChildFile (relative);
        f.getParentDirectory().createDirectory();
        // Four bytes are no playable sound; they make the file exist, which is enough for tests
        // that check paths and placement.
        f.replaceWithText ("RIFF");
    }

    static juce::String fullProject()
    {
        // AUXRECV names its source track by an index from 0: Drums 0, Snare 1, Hats 2, Verb 3 and
        // the unnamed track 4. So "AUXRECV 3" inside Verb is a loop, and 9 points at no track.
        // Adding or moving a track shifts these numbers.
        return R"rpp(  TEMPO 90 7 8
  MASTER_VOLUME 0.5 -0.25 -1 1 1
  MARKER 1 2.5 "Verse" 0 0 1
  MARKER 2 4 "" 0 16777471 1
  MARKER 3 10 "Chorus" 1 0 1
  MARKER 3 20 "" 1 0 1
  <TRACK {A}
    NAME Drums
    PEAKCOL 16576
    ISBUS 1 1
    VOLPAN 0.5 0.25 -1 -1 1
    MUTESOLO 1 0 0
    NCHAN 4
    HWOUT 0 0 1 0 0 0 0 -1:U -1
    <ITEM
      POSITION 1.5
      LENGTH 1
      MUTE 1 0
      FADEIN 1 2 0 1 0 0 0
      FADEOUT 5 0.25 0 1 0 0 0
      VOLPAN 0.5 0.3 2 -1
      SOFFS 0.5
      PLAYRATE 2 1 -3 -1 0 0.0025
      NAME kick
      <SOURCE SECTION
        LENGTH 3
        MODE 2
        STARTPOS 1.5
        <SOURCE WAVE
          FILE "C:\Users\someone\Old Song\Audio\kick.wav"
        >
      >
    >
    <ITEM
      POSITION 4
      LENGTH 2
      LOOP 1
      <SOURCE WAVE
        FILE "Audio/kick.wav"
      >
    >
    <ITEM
      POSITION 8
      <SOURCE WAVE
        FILE "/nowhere/gone.wav"
      >
    >
    <ITEM
      POSITION 9
      <SOURCE WAVE
        FILE "D:\elsewhere\gone.wav"
      >
    >
    <ITEM
      POSITION 10
      <SOURCE MIDI
        HASDATA 1 960 QN
      >
    >
    <ITEM
      POSITION 12
      LENGTH 1
      NAME first
      <SOURCE WAVE
        FILE snare.wav
      >
      TAKE SEL
      NAME second
      TAKEVOLPAN -0.5 -0.5 1 -1
      <SOURCE WAVE
        FILE kick.wav
      >
    >
    <VOLENV2
      ACT 1 -1
      PT 0 1 1
      PT 2 0.5 0
      PT 4 0.25 0
    >
    <VOLENV
      PT 0 0.1 0
    >
    <PANENV2
      ACT 1 -1
      PT 1 0.5 0
    >
    <MUTEENV
      PT 0 1 1
    >
  >
  <TRACK {B}
    NAME Snare
    PEAKCOL 16842496
    ISBUS 0 0
    <ITEM
      POSITION 0
      LENGTH 2
      <SOURCE WAVE
        FILE Audio/snare.wav
      >
    >
  >
  <TRACK {C}
    NAME Hats
    ISBUS 2 -1
  >
  <TRACK {D}
    NAME Verb
    AUXRECV 1 1 0.5 0 0 0 0 0 0 -1:U 0 -1 ''
    AUXRECV 3 0 1 0 0 0 0 0 0 -1:U 0 -1 ''
    AUXRECV 0 0 1 0 1 0 0 0 0 -1:U 0 -1 ''
    AUXRECV 9 0 1 0 0 0 0 0 0 -1:U 0 -1 ''
  >
  <TRACK {E}
    MAINSEND 0 0
    AUXRECV 3 0 0.25 0 0 0 0 0 0 -1:U 0 -1 ''
  >)rpp";
    }

    /** A bus receiving a synth of eight channels in every way a receive can. */
    static juce::String receivesProject()
    {
        // Five of the eight receives are expected to become sends: the first three, the panned one
        // and the loud one. Their order here is the order in which the tests read the sends back.
        return juce::StringArray {
            "<TRACK", "NAME Synth", "NCHAN 8", ">",
            "<TRACK", "NAME Bus",
            "AUXRECV 0 0 1 0 0 0 0 4 0 -1:U 0 -1 ''",          // outputs 5/6 into 1/2
            "AUXRECV 0 0 1 0 0 1 1 0 0 -1:U 0 -1 ''",          // 1/2, summed to mono and upside down
            "AUXRECV 0 0 1 0 0 0 0 1030 0 -1:U 0 -1 ''",       // output 7 alone (1024 + 6) into 1
            "AUXRECV 0 0 1 0 0 0 0 -1 0 -1:U 0 -1 ''",         // MIDI only
            "AUXRECV 0 0 1 0 0 0 0 -1 0 -1:U 31 -1 ''",        // neither audio nor MIDI: nothing to say
            "AUXRECV 0 0 1 0.5 0 0 0 2 0 -1:U 0 -1 ''",        // 3/4, panned
            "AUXRECV 0 0 1 0 0 0 0 0 2 -1:U 0 -1 ''",          // into 3/4, but no plug-in listens there
            "AUXRECV 0 0 4 0 0 0 0 6 0 -1:U 0 -1 ''",          // +12 dB
            ">" }.joinIntoString ("\n");
    }
};
