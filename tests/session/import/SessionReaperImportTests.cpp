#include "session/import/SessionReaperImport.h"
#include "interchange/reaper/ReaperPlugins.h"
#include "tests/interchange/reaper/ReaperFixtures.h"
#include "tests/session/SessionTestEngine.h"

#include "session/undo/ParameterUndo.h"

#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Track.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTempo.h"

using namespace reaperfixtures;

namespace
{
    juce::PluginDescription vst3 (const juce::String& name, const juce::String& maker, const juce::String& file)
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = file;
        d.uniqueId = d.deprecatedUid = (int) (juce::DefaultHashFunctions::generateHash (file, 1 << 30) + 1);
        return d;
    }

    struct AddedEffect
    {
        int target;
        juce::String name;
        juce::MemoryBlock state, controller;
        bool disabled;
    };

    double faderPosition (double dB) { return dB <= -100.0 ? 0.0 : std::exp ((dB - 6.0) / 20.0); }
}

class SessionReaperImport : public SessionTest
{
protected:
    std::vector<AddedEffect> added;
    std::map<int, int> effectCounts;

    void TearDown() override
    {
        getEngine().getPluginManager().knownPluginList.clear();
        SessionTest::TearDown();
    }

    /** Plug-ins are "added" by recording them: what the import hands over is what is checked. */
    ReaperPluginHost fakeHost()
    {
        ReaperPluginHost host;
        host.addEffect = [this] (int target, const juce::PluginDescription& d, const juce::MemoryBlock& state,
                                 const juce::MemoryBlock& controller, bool disabled)
        {
            added.push_back ({ target, d.name, state, controller, disabled });
            ++effectCounts[target];
            return juce::String();
        };
        host.countEffects = [this] (int target) { return effectCounts[target]; };
        host.listVst3Files = [] { return juce::StringArray(); };
        host.vst2FoldersSet = true;
        return host;
    }

    juce::File writeProject (const juce::String& body, const juce::String& name = "song.rpp")
    {
        const auto file = scratch.getFile().getChildFile ("reaper").getChildFile (name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("<REAPER_PROJECT 0.1 \"6.80/linux\" 1700000000\n" + body + "\n>\n"));
        return file;
    }

    void writeMedia (const juce::String& relative)
    {
        auto f = scratch.getFile().getChildFile ("reaper").getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("RIFF");
    }

    static juce::String fullProject()
    {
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

TEST_F (SessionReaperImport, AWholeProjectArrivesFieldByField)
{
    writeMedia ("Audio/kick.wav");
    writeMedia ("Audio/snare.wav");
    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (fullProject()), fakeHost());
    ASSERT_EQ (r.error, "");

    // Tempo and signature of a new project come from REAPER.
    EXPECT_DOUBLE_EQ (s->getTempo().getBpm(), 90.0);
    EXPECT_EQ (s->getTempo().getTimeSignatureText(), "7/8");

    // The placeholder lanes of the new project made way for the five tracks.
    EXPECT_EQ (r.tracks, 5);
    ASSERT_EQ (s->getModel().lanes.size(), 5u);
    EXPECT_EQ (r.firstLane, 0);
    const juce::StringArray names { "Drums", "Snare", "Hats", "Verb", "Track 5" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (s->getModel().lanes[(size_t) i].name, names[i]);
        EXPECT_EQ (s->getModel().lanes[(size_t) i].mixer, i + 1) << "untouched inserts are reused in order";
        EXPECT_EQ (s->getModel().getInsertName (i + 1), names[i]);
        EXPECT_EQ (s->getModel().getInsertColour (i + 1), s->getModel().lanes[(size_t) i].colour);
    }
    EXPECT_TRUE (s->getModel().lanes[0].mute);
    EXPECT_FALSE (s->getModel().lanes[0].solo);
    EXPECT_EQ (s->getModel().lanes[0].channels, 4);
    EXPECT_EQ (s->getModel().lanes[1].colour, juce::Colour (0, 0xff, 0));
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (1), -6.0206, 0.001);
    EXPECT_NEAR (s->getMixer().getInsertPan (1), 0.25, 1e-6);
    EXPECT_TRUE (s->getModel().routeToMixer);

    // Master.
    EXPECT_NEAR (s->getMixer().getMasterVolumeDb(), -6.0206, 0.001);
    EXPECT_NEAR (s->getMixer().getInsertPan (0), -0.25, 1e-6);

    // Folder routing: Snare and Hats play into Drums; Drums and Verb to the master; the last nowhere.
    EXPECT_EQ (s->getMixer().getInsertDestination (1), 0);
    EXPECT_EQ (s->getMixer().getInsertDestination (2), 1);
    EXPECT_EQ (s->getMixer().getInsertDestination (3), 1);
    EXPECT_EQ (s->getMixer().getInsertDestination (4), 0);
    EXPECT_EQ (s->getMixer().getInsertDestination (5), -1);

    // Sends: Snare -> Verb, Drums -> Verb (muted), Verb -> the last track; Verb to itself is refused.
    EXPECT_EQ (r.sends, 3);
    ASSERT_EQ (s->getMixer().getInsertSends (2).size(), 1u);
    EXPECT_EQ (s->getMixer().getInsertSends (2)[0].first, 4);
    EXPECT_NEAR (s->getMixer().getInsertSends (2)[0].second, -6.0206, 0.001);
    ASSERT_EQ (s->getMixer().getInsertSends (1).size(), 1u);
    EXPECT_NEAR (s->getMixer().getInsertSends (1)[0].second, -100.0, 0.001);
    ASSERT_EQ (s->getMixer().getInsertSends (4).size(), 1u);
    EXPECT_EQ (s->getMixer().getInsertSends (4)[0].first, 5);

    // Items: one audio channel per file per track; the missing file and the MIDI item are left out.
    EXPECT_EQ (r.audioItems, 4);
    EXPECT_EQ (r.missingItems, 2);
    EXPECT_EQ (r.missingMedia, juce::StringArray ("gone.wav"));
    ASSERT_EQ (s->getModel().audioItems.size(), 4u);
    ASSERT_EQ (s->getModel().audioChannels.size(), 2u);
    EXPECT_EQ (s->getModel().audioChannels[0].name, "kick");
    EXPECT_EQ (s->getModel().audioChannels[1].name, "snare");
    const auto& kick = s->getModel().audioItems[0];
    EXPECT_EQ (kick.file, scratch.getFile().getChildFile ("reaper/Audio/kick.wav").getFullPathName());
    EXPECT_EQ (kick.lane, 0);
    EXPECT_EQ (kick.channel, 0);
    EXPECT_DOUBLE_EQ (kick.start, 1.5);
    EXPECT_DOUBLE_EQ (kick.length, 1.0);
    EXPECT_DOUBLE_EQ (kick.offset, 2.0);
    EXPECT_TRUE (kick.reverse);
    EXPECT_DOUBLE_EQ (kick.speed, 2.0);
    EXPECT_EQ (kick.stretch, 1);
    EXPECT_FLOAT_EQ (kick.pitch, -3.0f);
    EXPECT_TRUE (kick.muted);
    EXPECT_FALSE (kick.loop);
    EXPECT_NEAR (kick.edgeVolume, -6.0206, 0.001);
    EXPECT_NEAR (kick.knobGain, 6.0206, 0.001);
    EXPECT_FLOAT_EQ (kick.pan, 0.3f);
    EXPECT_DOUBLE_EQ (kick.fadeIn, 1.0);        // 2 s on a 1 s item
    EXPECT_EQ (kick.fadeInType, 2);
    EXPECT_DOUBLE_EQ (kick.fadeOut, 0.0);
    EXPECT_EQ (kick.fadeOutType, 4);
    EXPECT_EQ (s->getModel().audioItems[1].channel, 0);    // same file, same track: the same channel
    EXPECT_TRUE (s->getModel().audioItems[1].loop);
    const auto& secondTake = s->getModel().audioItems[2];
    EXPECT_TRUE (secondTake.invertPhase);
    EXPECT_NEAR (secondTake.knobGain, -6.0206, 0.001);
    EXPECT_FLOAT_EQ (secondTake.pan, -0.5f);
    EXPECT_EQ (s->getModel().audioItems[3].lane, 1);
    EXPECT_EQ (s->getModel().audioItems[3].channel, 1);

    // Markers and regions.
    EXPECT_EQ (r.markers, 2);
    EXPECT_EQ (r.regions, 1);
    ASSERT_EQ (s->getModel().markers.size(), 3u);
    EXPECT_EQ (s->getModel().markers[0].name, "Verse");
    EXPECT_DOUBLE_EQ (s->getModel().markers[0].start, 2.5);
    EXPECT_FALSE (s->getModel().markers[0].isRegion());
    EXPECT_EQ (s->getModel().markers[1].name, "2");
    EXPECT_EQ (s->getModel().markers[1].colour, juce::Colour (0xff, 0, 0));
    EXPECT_EQ (s->getModel().markers[2].name, "Chorus");
    EXPECT_DOUBLE_EQ (s->getModel().markers[2].start, 10.0);
    EXPECT_DOUBLE_EQ (s->getModel().markers[2].end, 20.0);

    // Envelopes: VOLENV2 wins over VOLENV; at 90 bpm a second is 1.5 beats.
    EXPECT_EQ (r.envelopes, 2);
    ASSERT_EQ (s->getModel().automationClips.size(), 2u);
    const auto& volume = s->getModel().automationClips[0];
    EXPECT_EQ (volume.target, "mix:1:vol");
    EXPECT_EQ (volume.name, "Drums volume");
    EXPECT_EQ (volume.lane, 0);
    EXPECT_DOUBLE_EQ (volume.start, 0.0);
    EXPECT_NEAR (volume.length, 7.0, 1e-9);
    ASSERT_EQ (volume.points.size(), 4u);   // the jump holds its value until just before the next point
    const double offset = -6.0206;
    EXPECT_NEAR (volume.points[0].value, faderPosition (offset), 1e-4);
    EXPECT_NEAR (volume.points[1].position, 2.999, 1e-9);
    EXPECT_NEAR (volume.points[1].value, faderPosition (offset), 1e-4);
    EXPECT_NEAR (volume.points[2].position, 3.0, 1e-9);
    EXPECT_NEAR (volume.points[2].value, faderPosition (offset - 6.0206), 1e-4);
    EXPECT_NEAR (volume.points[3].position, 6.0, 1e-9);
    const auto& pan = s->getModel().automationClips[1];
    EXPECT_EQ (pan.target, "mix:1:pan");
    EXPECT_NEAR (pan.start, 1.5, 1e-9);
    EXPECT_DOUBLE_EQ (pan.length, 1.0);
    ASSERT_EQ (pan.points.size(), 1u);
    const auto& range = s->getAutomation().resolveParameterTarget ("mix:1:pan")->getValueRange();
    EXPECT_NEAR (pan.points[0].value, range.convertTo0to1 (-0.5f), 1e-6);   // REAPER's pan runs the other way

    for (auto* note : { "Hardware outputs weren't brought in (set them in Routing).",
                        "Drums: 1 MIDI item not brought in yet.",
                        "Items with several takes: only the active take was brought in.",
                        "A send that would feed a track back into itself was left out.",
                        "Pre-fader sends became post-fader sends (Tolva's sends are post-fader).",
                        "Mute envelopes weren't brought in." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    EXPECT_TRUE (s->isModified());
}

TEST_F (SessionReaperImport, UndoingTheImportGivesTheModelBackInOneStep)
{
    writeMedia ("Audio/kick.wav");
    writeMedia ("Audio/snare.wav");
    auto s = newSession();
    const auto before = s->createSnapshot();
    const auto steps = s->getUndo().getUndoEntries().size();

    const auto insertLevel = s->getMixer().getInsertVolumeDb (1);
    ASSERT_EQ (importReaperProject (*s, writeProject (fullProject()), fakeHost()).error, "");
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps + 1);
    EXPECT_FALSE (s->getParamUndo() != nullptr && s->getParamUndo()->hasPending()) << "the import's level changes are in its step";
    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (1), insertLevel, 0.001);

    const auto after = s->createSnapshot();
    for (auto* part : { "LANES", "AUDIOITEMS", "AUTOMATION", "MARKERS", "INSERTS", "SEQUENCES", "PLACEMENTS" })
        EXPECT_TRUE (after.getChildWithName (part).isEquivalentTo (before.getChildWithName (part))) << part;
    EXPECT_EQ (after["routeToMixer"], before["routeToMixer"]);
    EXPECT_DOUBLE_EQ ((double) after["bpm"], (double) before["bpm"]);

    // The mixer too: no sends, every insert back on the master, the master's level.
    for (int n = 1; n <= 5; ++n)
    {
        EXPECT_TRUE (s->getMixer().getInsertSends (n).empty()) << n;
        EXPECT_EQ (s->getMixer().getInsertDestination (n), 0) << n;
    }
    EXPECT_NEAR (s->getMixer().getMasterVolumeDb(), 0.0f, 0.001);
    EXPECT_NEAR (s->getMixer().getInsertPan (0), 0.0f, 1e-6);
}

TEST_F (SessionReaperImport, TempoRampsBecomeJumpsAndAProjectWithContentKeepsItsTempo)
{
    auto s = newSession();
    auto r = importReaperProject (*s, writeProject ("TEMPO 100 4 4\n<TEMPOENVEX\nACT 1 -1\nPT 0 100 0\nPT 10 120 1\n>"), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_DOUBLE_EQ (s->getTempo().getBpm(), 100.0);
    const auto changes = s->getTempoChanges();
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_NEAR (changes[0].first, 10.0 * 110.0 / 60.0, 1e-9);
    EXPECT_DOUBLE_EQ (changes[0].second, 120.0);
    EXPECT_TRUE (r.notes.contains ("Gradual tempo changes (ramps) became sudden changes at their end."));

    auto square = newSession();
    r = importReaperProject (*square, writeProject ("TEMPO 100 4 4\n<TEMPOENVEX\nPT 0 100 1\nPT 10 120 1\n>"), fakeHost());
    ASSERT_EQ (square->getTempoChanges().size(), 1u);
    EXPECT_NEAR (square->getTempoChanges()[0].first, 10.0 * 100.0 / 60.0, 1e-9);
    EXPECT_FALSE (r.notes.contains ("Gradual tempo changes (ramps) became sudden changes at their end."));

    auto busy = newSession();
    busy->getTempo().setTempo (120.0);
    busy->editModel().audioItems.emplace_back();
    r = importReaperProject (*busy, writeProject ("TEMPO 90 7 8"), fakeHost());
    EXPECT_DOUBLE_EQ (busy->getTempo().getBpm(), 120.0);
    EXPECT_EQ (busy->getTempo().getTimeSignatureText(), "4/4");
    EXPECT_TRUE (r.notes.contains ("This project already has content, so it kept its tempo (120.0); the REAPER project's is 90 bpm."))
        << r.notes.joinIntoString ("\n");
}

TEST_F (SessionReaperImport, ANamedLaneKeepsEveryLaneAndAReimportTakesFreshInserts)
{
    auto s = newSession();
    ASSERT_FALSE (s->getModel().lanes.empty());
    const auto existing = s->getModel().lanes.size();
    s->editModel().lanes[0].name = "Vocals";
    const auto file = writeProject ("<TRACK\nNAME One\n>\n<TRACK\nNAME Two\n>");
    auto r = importReaperProject (*s, file, fakeHost());
    EXPECT_EQ (r.firstLane, (int) existing);
    ASSERT_EQ (s->getModel().lanes.size(), existing + 2);
    EXPECT_EQ (s->getModel().lanes[existing].mixer, 1);

    r = importReaperProject (*s, file, fakeHost());
    ASSERT_EQ (s->getModel().lanes.size(), existing + 4);
    EXPECT_EQ (s->getModel().lanes[existing + 2].mixer, 3);
    EXPECT_EQ (s->getModel().lanes[existing + 3].mixer, 4);
}

TEST_F (SessionReaperImport, ATrackSkipsAnUntouchedInsertThatSomethingPlaysInto)
{
    // A new project's inserts are untouched and nothing plays into them, so
    // the first track takes insert 1 unless a case has something reach it.
    struct Case
    {
        const char* what;
        std::function<void (Session&)> use;
        int expected;
    };
    const Case cases[] {
        { "nothing", [] (Session&) {}, 1 },
        { "an audio channel", [] (Session& s) { ASSERT_GE (s.getItems().getAudio().addAudioChannel ("Dialogue", 1, true), 0); }, 2 },
        { "a Sequencer channel", [] (Session& s)
          {
              s.editModel().channels.push_back ({});
              s.editModel().channels.back().mixer = 1;
          }, 2 },
        { "an instrument output", [] (Session& s)
          {
              s.editModel().channels.push_back ({});
              s.editModel().channels.back().outputChannels[1] = 1;
          }, 2 },
        { "a send from insert 3", [] (Session& s) { ASSERT_TRUE (s.getSends().addInsertSend (3, 1).wasDone()); }, 2 },
        { "insert 2's output", [] (Session& s) { ASSERT_TRUE (s.getSends().setInsertOutput (2, 1).wasDone()); }, 3 },
    };

    const auto file = writeProject ("<TRACK\nNAME One\n>");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = newSession();
        ASSERT_GE ((int) s->getModel().inserts.size(), 3);
        c.use (*s);
        const auto r = importReaperProject (*s, file, fakeHost());
        ASSERT_TRUE (juce::isPositiveAndBelow (r.firstLane, (int) s->getModel().lanes.size()));
        EXPECT_EQ (s->getModel().lanes[(size_t) r.firstLane].name, "One");
        EXPECT_EQ (s->getModel().lanes[(size_t) r.firstLane].mixer, c.expected);
        s->editModel().channels.clear();
    }
}

TEST_F (SessionReaperImport, PluginChainsAreSubstitutedFoundOrReported)
{
    auto& known = getEngine().getPluginManager().knownPluginList;
    known.addType (vst3 ("Tonvar", "Tolva", "/fake/Tonvar.vst3"));
    known.addType (vst3 ("Halvex", "Tolva", "/fake/Halvex.vst3"));
    known.addType (vst3 ("FabFilter Pro-Q 3", "FabFilter", "/fake/FabFilter Pro-Q 3.vst3"));

    const auto vst2Folder = scratch.getFile().getChildFile ("vst2");
    vst2Folder.getChildFile ("deep").createDirectory();
    vst2Folder.getChildFile ("deep/OldThing.so").replaceWithText ("x");

    auto host = fakeHost();
    host.vst2Folders = { vst2Folder };
    host.listVst3Files = [] { return juce::StringArray { "/fake/unscanned/Surge Filter.vst3", "/fake/unscanned/Other.vst3" }; };
    int described = 0;
    host.describeFile = [&described] (const juce::String& file)
    {
        ++described;
        return std::vector<juce::PluginDescription> { vst3 ("Surge Filter", "Surge Team", file) };
    };

    const auto eq = reaEqChunk ({ { 8, 1, 1000.0, 2.0, 1.0 } });
    const auto proQState = Bytes().text ("pro-q settings").data;
    const auto component = Bytes().text ("component state").data;
    const auto controller = Bytes().text ("controller").data;
    const auto vst3Chunk = Bytes().u32 ((juce::uint32) component.getSize()).u32 (1).raw (component)
                               .u32 ((juce::uint32) controller.getSize()).u32 (0).raw (controller).data;
    auto damaged = base64Lines (vstRecord (proQState));
    damaged = damaged.substring (0, damaged.length() - 3) + "\n";   // the last line cut off

    juce::String body;
    body << "<MASTERFXLIST\n<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729\n" << base64Lines (vstRecord (eq)) << ">\n>\n"
         << "<TRACK\nNAME Keys\n<FXCHAIN\n"
         << "<VST \"VST: ValhallaVintageVerb (x64) (Valhalla DSP, LLC)\" ValhallaVintageVerb.dll 0\n"
         << base64Lines (vstRecord (vintageVerbChunk ("Decay=\"0.5\" Mix=\"0.25\" Size=\"1\""))) << ">\n"
         << "BYPASS 1 0 0\n<VST \"VST: Pro-Q 3 (FabFilter)\" \"FabFilter Pro-Q 3.dll\" 0\n" << base64Lines (vstRecord (proQState)) << ">\n"
         << "<VST \"VST3: Surge Filter (Surge Team)\" \"Surge Filter.vst3\" 0\n" << base64Lines (vstRecord (vst3Chunk)) << ">\n"
         << "<VST \"VST: Altiverb 7 (Audio Ease)\" Altiverb7.dll 0\n>\n"
         << "<VST \"VST: ReaComp (Cockos)\" reacomp.dll 0\n>\n"
         << "<JS utility/volume \"\"\n>\n"
         << "<VST \"VST: OldThing (Old)\" OldThing.dll 0\n>\n"
         << "<VST \"VST3: Nowhere (Nobody)\" Nowhere.vst3 0\n>\n"
         << "<VST \"VST: OldThing (Old)\" OldThing.so 0\n>\n"
         << "<VST \"VST: Pro-Q 3 (FabFilter)\" \"FabFilter Pro-Q 3.dll\" 0\n" << damaged << ">\n"
         << ">\n>\n"
         << "<TRACK\nNAME Bass\n<FXCHAIN\n<VST \"VST: Altiverb 7 (Audio Ease)\" Altiverb7.dll 0\n>\n>\n>\n";

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), host);
    ASSERT_EQ (r.error, "");

    ASSERT_EQ (added.size(), 5u);
    EXPECT_EQ (added[0].target, 0);
    EXPECT_EQ (added[0].name, "Tonvar");
    auto eqXml = juce::AudioProcessor::getXmlFromBinary (added[0].state.getData(), (int) added[0].state.getSize());
    ASSERT_NE (eqXml, nullptr);
    EXPECT_EQ (eqXml->getTagName(), "STATE");

    EXPECT_EQ (added[1].target, 1);
    EXPECT_EQ (added[1].name, "Halvex");
    EXPECT_FALSE (added[1].disabled);

    EXPECT_EQ (added[2].name, "FabFilter Pro-Q 3");
    EXPECT_TRUE (added[2].state.matches (proQState.getData(), proQState.getSize()));   // the VST2 chunk as it was
    EXPECT_TRUE (added[2].disabled);

    EXPECT_EQ (added[3].name, "Surge Filter");
    EXPECT_TRUE (added[3].state.matches (component.getData(), component.getSize()));
    EXPECT_TRUE (added[3].controller.matches (controller.getData(), controller.getSize()));
    EXPECT_FALSE (added[3].disabled);

    EXPECT_EQ (added[4].name, "FabFilter Pro-Q 3");
    EXPECT_TRUE (added[4].state.isEmpty()) << "damaged settings never reach the plug-in";

    EXPECT_EQ (r.pluginsLoaded, 5);
    EXPECT_EQ (r.reaEqReplaced, 1);
    EXPECT_EQ (r.vintageVerbReplaced, 1);
    EXPECT_EQ (r.altiverbReplaced, 0);
    EXPECT_EQ (r.vst2Loaded, 2);
    EXPECT_EQ (r.pluginsFound, 1);
    EXPECT_EQ (described, 1) << "only the file whose name matches is examined, once";
    EXPECT_TRUE (known.getTypeForFile ("/fake/unscanned/Surge Filter.vst3") != nullptr);

    const juce::StringArray notLoaded {
        "Keys: Altiverb 7 (Audio Ease) - replaced by Ambiro, but Ambiro isn't installed",
        "Keys: ReaComp (Cockos) - REAPER's own",
        "Keys: utility/volume - REAPER's own",
        "Keys: OldThing (Old) - only installed as VST2 (Tolva loads VST3)",
        "Keys: Nowhere (Nobody) - not installed as VST3",
        "Keys: OldThing (Old) - only installed as VST2 (Tolva loads VST3)",
        "Bass: Altiverb 7 (Audio Ease) - replaced by Ambiro, but Ambiro isn't installed" };
    EXPECT_EQ (r.pluginsNotLoaded, notLoaded);
    ASSERT_EQ (r.notLoadedGroups.size(), 5u);
    EXPECT_EQ (r.notLoadedGroups[3].second, (juce::StringArray { "Keys", "Keys" }));
    EXPECT_EQ (r.notLoadedGroups[0].first, "Altiverb 7 (Audio Ease) - replaced by Ambiro, but Ambiro isn't installed");
    EXPECT_EQ (r.notLoadedGroups[0].second, (juce::StringArray { "Keys", "Bass" }));

    for (auto* note : { "5 plugins loaded with their settings (2 were VST2 in REAPER: their VST3 got the VST2 settings; check those).",
                        "Found 1 plugin in your VST3 folders that hadn't been scanned yet; they're in the plugin list now.",
                        "1 ReaEQ is now Tonvar, with the same bands (a shelf pulled all the way down became a cut).",
                        "1 ValhallaVintageVerb is now Halvex, with the same mix, size and modulation and about the same decay (pre-delay, filters and the reverb mode at Halvex's own).",
                        "7 plugins weren't loaded: see the list.",
                        "Tolva hosts VST3 plugins only: plugins that REAPER ran as VST2 were looked for as VST3." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    EXPECT_TRUE (r.notes.joinIntoString ("\n").contains ("Keys: Pro-Q 3 (FabFilter)'s settings couldn't be read"));
}

TEST_F (SessionReaperImport, TheNinthPluginFindsNoSlotAndMissingReplacementsAreReported)
{
    getEngine().getPluginManager().knownPluginList.addType (vst3 ("Halvex", "Tolva", "/fake/Halvex.vst3"));
    juce::String body = "<TRACK\nNAME Busy\n<FXCHAIN\n";
    for (int i = 0; i < 9; ++i)
        body << "<VST \"VST: ValhallaVintageVerb (Valhalla DSP, LLC)\" v.dll 0\n>\n";
    body << "<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0\n>\n>\n>\n";

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    EXPECT_EQ (r.pluginsLoaded, 8);
    EXPECT_EQ (r.vintageVerbReplaced, 8);
    EXPECT_EQ (r.pluginsNotLoaded, (juce::StringArray {
                   "Busy: ValhallaVintageVerb (Valhalla DSP, LLC) - no free FX slot",
                   "Busy: ReaEQ (Cockos) - REAPER's own (Tonvar would replace it, but it isn't installed)" }));
    EXPECT_FALSE (r.notes.contains ("Tolva hosts VST3 plugins only: plugins that REAPER ran as VST2 were looked for as VST3."))
        << "replaced plug-ins are not looked for as VST3";
    // A verb without settings still loads, on Halvex's own.
    EXPECT_TRUE (r.notes.contains ("Busy: ValhallaVintageVerb (Valhalla DSP, LLC)'s settings couldn't be read; Halvex starts on its own."));
}

TEST_F (SessionReaperImport, AVst3StateWithADamagedControllerPartGivesTheComponentPartAndSaysSo)
{
    getEngine().getPluginManager().knownPluginList.addType (vst3 ("Surge Filter", "Surge Team", "/fake/Surge Filter.vst3"));
    const auto component = Bytes().text ("component state").data;
    const auto controller = Bytes().text ("controller").data;
    // The controller's size names more bytes than the chunk holds.
    const auto chunk = Bytes().u32 ((juce::uint32) component.getSize()).u32 (1).raw (component)
                           .u32 ((juce::uint32) controller.getSize() + 100).u32 (0).raw (controller).data;
    const auto whole = Bytes().u32 ((juce::uint32) component.getSize()).u32 (1).raw (component)
                           .u32 ((juce::uint32) controller.getSize()).u32 (0).raw (controller).data;

    const juce::String body = "<TRACK\nNAME Keys\n<FXCHAIN\n"
                              "<VST \"VST3: Surge Filter (Surge Team)\" \"Surge Filter.vst3\" 0\n" + base64Lines (vstRecord (chunk)) + ">\n"
                              "<VST \"VST3: Surge Filter (Surge Team)\" \"Surge Filter.vst3\" 0\n" + base64Lines (vstRecord (whole)) + ">\n"
                              ">\n>\n";
    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    ASSERT_EQ (added.size(), 2u);
    EXPECT_TRUE (added[0].state.matches (component.getData(), component.getSize())) << "the whole part is applied";
    EXPECT_TRUE (added[0].controller.isEmpty()) << "the damaged part is not";
    EXPECT_TRUE (added[1].controller.matches (controller.getData(), controller.getSize()));

    const juce::String note = "Keys: part of Surge Filter (Surge Team)'s settings was damaged; it got the rest of them.";
    int times = 0;
    for (const auto& n : r.notes)
        times += n.contains ("settings was damaged") ? 1 : 0;
    EXPECT_EQ (times, 1) << "said once, for the damaged one only";
    EXPECT_TRUE (r.notes.contains (note)) << r.notes.joinIntoString ("\n");
}

TEST_F (SessionReaperImport, AVintageVerbChunkThatIsNotTextLeavesHalvexOnItsOwn)
{
    getEngine().getPluginManager().knownPluginList.addType (vst3 ("Halvex", "Tolva", "/fake/Halvex.vst3"));
    // "<ValhallaVintageVerb" and a byte that starts no UTF-8 character: the chunk
    // must be refused without reading past its end.
    reaperfixtures::Bytes chunk;
    chunk.text ("<ValhallaVintageVerb");
    const juce::uint8 bad = 0xfa;
    chunk.data.append (&bad, 1);
    ASSERT_EQ (chunk.data.getSize(), 21u);
    EXPECT_FALSE (ReaperPlugins::convertVintageVerbState (chunk.data).has_value());

    const juce::String body = "<TRACK\nNAME Verb\n<FXCHAIN\n"
                              "<VST \"VST: ValhallaVintageVerb (Valhalla DSP, LLC)\" v.dll 0\n" + base64Lines (vstRecord (chunk.data)) + ">\n"
                              ">\n>\n";
    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (added[0].name, "Halvex");
    EXPECT_TRUE (added[0].state.isEmpty());
    EXPECT_TRUE (r.notes.contains ("Verb: ValhallaVintageVerb (Valhalla DSP, LLC)'s settings couldn't be read; Halvex starts on its own."))
        << r.notes.joinIntoString ("\n");
}

TEST_F (SessionReaperImport, APluginThatCannotBeCreatedIsReportedAndNothingIsAdded)
{
    getEngine().getPluginManager().knownPluginList.addType (vst3 ("Ghost", "Nobody", scratch.getFile().getChildFile ("Ghost.vst3").getFullPathName()));
    auto s = newSession();
    ReaperPluginHost host;
    host.listVst3Files = [] { return juce::StringArray(); };
    const auto r = importReaperProject (*s, writeProject ("<TRACK\nNAME T\n<FXCHAIN\n<VST \"VST3: Ghost (Nobody)\" Ghost.vst3 0\n>\n>\n>"), host);
    ASSERT_EQ (r.pluginsNotLoaded.size(), 1);
    EXPECT_TRUE (r.pluginsNotLoaded[0].startsWith ("T: Ghost (Nobody) - ")) << r.pluginsNotLoaded[0];
    EXPECT_EQ (r.pluginsLoaded, 0);
    EXPECT_TRUE (s->getMixer().getEffects (1).empty());
}

TEST_F (SessionReaperImport, DamagedProjectsImportWhatTheyCanAndSaySo)
{
    writeMedia ("Audio/kick.wav");
    auto s = newSession();
    EXPECT_EQ (s->importReaperProject (scratch.getFile().getChildFile ("none.rpp")).error, "The file isn't there.");
    EXPECT_EQ (s->importReaperProject (scratch.getFile()).error, "The file isn't there.");   // a folder

    const auto foreign = scratch.getFile().getChildFile ("foreign.rpp");
    foreign.replaceWithText ("<OTHER\n>\n");
    const auto steps = s->getUndo().getUndoEntries().size();
    EXPECT_EQ (importReaperProject (*s, foreign).error, "This isn't a REAPER project (.rpp).");
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps) << "a refused file takes no undo step";

    auto oversized = vstRecord (Bytes().text ("tiny").data, 0xfffffff0u);
    juce::String body;
    body << "TEMPO 1e999 99999999999999 -5\n"
         << "MARKER 99999999999999999999 1e400 huge 1 99999999999\n"
         << "<TRACK\nNAME \"Broken\nNCHAN 99999999999\nVOLPAN nan inf\nISBUS 2 -99999999999\n"
         << "<FXCHAIN\n<VST \"VST3: Surge Filter (Surge Team)\" s.vst3 0\n" << base64Lines (oversized) << ">\n"
         << "<VST \"VST: X (Y)\" x.dll 0\nQUJD$$==\n>\n>\n"
         << "<ITEM\nPOSITION -5\nLENGTH 1e308\nFADEIN 1 -3\n<SOURCE SECTION\n<SOURCE SECTION\n<SOURCE WAVE\nFILE kick.wav\n";
    // Unbalanced: the item, its sources, the chain and the track are never closed.
    const auto r = importReaperProject (*s, writeProject (body, "broken.rpp"), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.tracks, 1);
    EXPECT_EQ (r.audioItems, 1);
    EXPECT_EQ (s->getModel().lanes.back().name, "Broken");
    EXPECT_EQ (s->getModel().lanes.back().channels, 64);
    const auto& item = s->getModel().audioItems.back();
    EXPECT_DOUBLE_EQ (item.start, 0.0);
    EXPECT_TRUE (std::isfinite (item.length));
    EXPECT_DOUBLE_EQ (item.fadeIn, 0.0);
    EXPECT_TRUE (std::isfinite (s->getTempo().getBpm()));
    EXPECT_FALSE (r.notes.isEmpty());
    for (const auto& m : s->getModel().markers)
        EXPECT_TRUE (std::isfinite (m.start));
}

TEST_F (SessionReaperImport, RandomlyDamagedProjectsNeverBreakTheModel)
{
    writeMedia ("Audio/kick.wav");
    writeMedia ("Audio/snare.wav");
    const auto original = fullProject();
    auto s = newSession();
    juce::Random random (20261221);

    for (int round = 0; round < 120; ++round)
    {
        // Cut it short, drop or double lines, and scatter stray characters.
        auto lines = juce::StringArray::fromLines (original);
        if (random.nextInt (3) == 0)
            lines.removeRange (random.nextInt (lines.size()), lines.size());
        for (int n = random.nextInt (8); --n >= 0;)
        {
            const auto at = random.nextInt (lines.size());
            switch (random.nextInt (4))
            {
                case 0:  lines.remove (at); break;
                case 1:  lines.insert (at, lines[random.nextInt (lines.size())]); break;
                case 2:  lines.set (at, lines[at].replaceCharacter (' ', "<>\"'`9-"[random.nextInt (7)])); break;
                default: lines.set (at, lines[at] + " 1e308 -99999999999 nan"); break;
            }
        }
        const auto r = importReaperProject (*s, writeProject (lines.joinIntoString ("\n"), "damaged.rpp"), fakeHost());
        ASSERT_EQ (r.error, "") << round;
    }

    EXPECT_LE (s->getModel().inserts.size(), (size_t) SessionRecords::maxInserts);
    for (const auto& lane : s->getModel().lanes)
    {
        EXPECT_GE (lane.mixer, 1);
        EXPECT_LE (lane.mixer, (int) s->getModel().inserts.size());
        EXPECT_TRUE (lane.channels >= 1 && lane.channels <= 64);
    }
    for (const auto& item : s->getModel().audioItems)
    {
        EXPECT_TRUE (std::isfinite (item.start) && std::isfinite (item.length) && std::isfinite (item.offset));
        EXPECT_TRUE (item.fadeIn >= 0.0 && item.fadeOut >= 0.0 && item.fadeIn + item.fadeOut <= item.length + 1e-9);
        EXPECT_TRUE (juce::isPositiveAndBelow (item.channel, (int) s->getModel().audioChannels.size()));
        EXPECT_TRUE (juce::isPositiveAndBelow (item.lane, (int) s->getModel().lanes.size()));
    }
    for (const auto& clip : s->getModel().automationClips)
        for (const auto& p : clip.points)
            EXPECT_TRUE (p.value >= 0.0 && p.value <= 1.0 && std::isfinite (p.position));
    for (const auto& m : s->getModel().markers)
        EXPECT_TRUE (std::isfinite (m.start) && std::isfinite (m.end));
}

TEST_F (SessionReaperImport, AReplacementPointedElsewhereLoadsThatPluginAndIsPutBackAfter)
{
    using ReaperPlugins::Replacement;
    auto& known = getEngine().getPluginManager().knownPluginList;
    known.addType (vst3 ("Tonvar", "Tolva", "/fake/Tonvar.vst3"));
    known.addType (vst3 ("Stand In", "Someone", "/fake/StandIn.vst3"));
    const auto chain = "<TRACK\nNAME Eq\n<FXCHAIN\nBYPASS 1 0 0\n<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0\n"
                       + base64Lines (vstRecord (reaEqChunk ({ { 8, 1, 800, 2, 1 } }))) + ">\n>\n>\n"
                       + "<TRACK\nNAME Verb\n<FXCHAIN\n<VST \"VST: Altiverb 7 (Audio Ease)\" Altiverb7.dll 0\n>\n>\n>";

    for (auto which : { Replacement::tonvar, Replacement::ambiro, Replacement::halvex })
        EXPECT_EQ (ReaperPlugins::replacementTarget (which).maker, "Tolva");
    EXPECT_EQ (ReaperPlugins::replacementTarget (Replacement::tonvar).name, "Tonvar");

    auto& eq = ReaperPlugins::replacementTarget (Replacement::tonvar);
    auto& verb = ReaperPlugins::replacementTarget (Replacement::ambiro);
    const auto keptEq = eq, keptVerb = verb;
    eq = verb = { "Stand In", "Someone" };
    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (chain), fakeHost());
    eq = keptEq;
    verb = keptVerb;

    // Both load the stand-in, the bypass kept; the notes still name our own.
    ASSERT_EQ (added.size(), 2u);
    EXPECT_EQ (added[0].name, "Stand In");
    EXPECT_TRUE (added[0].disabled);
    EXPECT_EQ (added[1].name, "Stand In");
    EXPECT_EQ (r.reaEqReplaced, 1);
    EXPECT_EQ (r.altiverbReplaced, 1);
    EXPECT_TRUE (r.pluginsNotLoaded.isEmpty()) << r.pluginsNotLoaded.joinIntoString ("\n");
    EXPECT_TRUE (r.notes.contains ("1 ReaEQ is now Tonvar, with the same bands (a shelf pulled all the way down became a cut)."));

    // Put back, the same file finds Tonvar again and no Ambiro.
    added.clear();
    auto again = newSession();
    const auto back = importReaperProject (*again, writeProject (chain), fakeHost());
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (added[0].name, "Tonvar");
    EXPECT_TRUE (back.pluginsNotLoaded.contains ("Verb: Altiverb 7 (Audio Ease) - replaced by Ambiro, but Ambiro isn't installed"))
        << back.pluginsNotLoaded.joinIntoString ("\n");
}

#ifdef TONVAR_BUNDLE
TEST_F (SessionReaperImport, AReaEqBecomesTheInstalledTonvarWithItsBandsAndBypass)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TONVAR_BUNDLE);
    ASSERT_FALSE (types.isEmpty()) << TONVAR_BUNDLE;
    getEngine().getPluginManager().knownPluginList.addType (*types[0]);

    const auto eq = reaEqChunk ({ { 8, 1, 1000.0, 2.0, 1.0 }, { 1, 1, 8000.0, 0.5, 1.0 } });
    juce::String body;
    body << "<TRACK\nNAME Vox\n<FXCHAIN\n"
         << "<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729\n" << base64Lines (vstRecord (eq)) << ">\n"
         << "BYPASS 1 0 0\n<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729\n" << base64Lines (vstRecord (eq)) << ">\n"
         << ">\n>\n";

    auto s = newSession();
    ReaperPluginHost host;
    host.listVst3Files = [] { return juce::StringArray(); };
    const auto r = importReaperProject (*s, writeProject (body), host);
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.reaEqReplaced, 2) << r.pluginsNotLoaded.joinIntoString ("\n");

    const auto effects = s->getMixer().getEffects (1);
    ASSERT_EQ (effects.size(), 2u);
    EXPECT_TRUE (effects[0]->isEnabled());
    EXPECT_FALSE (effects[1]->isEnabled());

    // What the plug-in itself now holds, read back through the host.
    auto* instance = dynamic_cast<engine::ExternalPlugin*> (effects[0])->getAudioPluginInstance();
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (wrapper, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (wrapper->getChildElementAllSubText ("IComponent", {})));
    auto state = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    ASSERT_NE (state, nullptr);

    std::map<juce::String, double> params;
    for (auto* p : state->getChildWithTagNameIterator ("PARAM"))
        params[p->getStringAttribute ("id")] = p->getDoubleAttribute ("value");
    EXPECT_NEAR (params["b1_freq"], 1000.0, 0.5);
    EXPECT_NEAR (params["b1_gain"], 6.02, 0.1);    // on Tonvar's own gain steps
    EXPECT_EQ (params["b1_type"], 2);
    EXPECT_EQ (params["b1_on"], 1);
    EXPECT_NEAR (params["b2_freq"], 8000.0, 1.0);   // the high shelf
    EXPECT_EQ (params["b2_type"], 4);
    EXPECT_EQ (params["b3_on"], 0);
}
#endif

TEST_F (SessionReaperImport, BandsTonvarCannotTakeAreNamedPerTrack)
{
    getEngine().getPluginManager().knownPluginList.addType (vst3 ("Tonvar", "Tolva", "/fake/Tonvar.vst3"));
    const auto eight = reaEqChunk ({ { 8, 1, 800, 2, 1 }, { 8, 1, 700, 2, 1 }, { 8, 1, 600, 2, 1 }, { 8, 1, 500, 2, 1 },
                                     { 8, 1, 400, 2, 1 }, { 8, 1, 300, 2, 1 }, { 8, 1, 200, 2, 1 }, { 8, 1, 100, 2, 1 } });
    const auto withOdd = reaEqChunk ({ { 8, 1, 800, 2, 1 }, { 3, 1, 700, 2, 1 } });
    juce::String body;
    body << "<TRACK\nNAME Eight\n<FXCHAIN\n<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0\n" << base64Lines (vstRecord (eight)) << ">\n>\n>\n"
         << "<TRACK\nNAME Odd\n<FXCHAIN\n<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0\n" << base64Lines (vstRecord (withOdd)) << ">\n>\n>\n";

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    EXPECT_EQ (r.reaEqReplaced, 2);
    EXPECT_TRUE (r.notes.contains ("Eight: ReaEQ had more than Tonvar can take; 3 bands were left out.")) << r.notes.joinIntoString ("\n");
    EXPECT_TRUE (r.notes.contains ("Odd: ReaEQ had more than Tonvar can take; 1 band was left out."));
    EXPECT_TRUE (r.notes.contains ("2 ReaEQs are now Tonvar, with the same bands (a shelf pulled all the way down became a cut)."));
}

#ifdef TONVAR_BUNDLE
TEST_F (SessionReaperImport, AnUnscannedVst3IsReadByTheScannerAddedToTheListAndLoaded)
{
    ReaperPluginHost host;
    host.listVst3Files = [] { return juce::StringArray { "/nowhere/Other.vst3", TONVAR_BUNDLE }; };
    host.vst2FoldersSet = true;

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject ("<TRACK\nNAME T\n<FXCHAIN\n<VST \"VST3: Tonvar (Tolva)\" Tonvar.vst3 0\n>\n>\n>"), host);
    EXPECT_EQ (r.pluginsFound, 1) << r.pluginsNotLoaded.joinIntoString ("\n");
    EXPECT_EQ (r.pluginsLoaded, 1);
    EXPECT_EQ (s->getMixer().getEffects (1).size(), 1u);
    EXPECT_NE (getEngine().getPluginManager().knownPluginList.getTypeForFile (TONVAR_BUNDLE), nullptr);
}
#endif

TEST_F (SessionReaperImport, AnImportSavedAndOpenedAgainSavesTheSameBytes)
{
    writeMedia ("Audio/kick.wav");
    writeMedia ("Audio/snare.wav");
    auto s = newSession();
    ASSERT_EQ (importReaperProject (*s, writeProject (fullProject()), fakeHost()).error, "");

    // The inserts the import names, colours and levels, and the strips they carry, come back as they were saved.
    const auto first = scratch.getFile().getChildFile ("imported.tlv"), second = scratch.getFile().getChildFile ("again.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (first), "");
    auto opened = open (first);
    ASSERT_EQ (opened->getLoadError(), "");
    ASSERT_EQ (opened->getDocument().saveToFile (second), "");

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_EQ (a, b);
    EXPECT_NE (opened->getMixer().getInsertStripPlugin (1), nullptr);
    EXPECT_EQ (opened->getModel().getInsertName (1), "Drums");
}

TEST_F (SessionReaperImport, ReceivesKeepTheirChannelsPolarityAndMonoAndSayWhatCannotBeKept)
{
    const auto body = receivesProject();

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.sends, 5);
    EXPECT_EQ (r.keys, 0);

    std::vector<engine::AuxSendPlugin*> sends;
    for (auto* p : s->getMixer().getInsertTrack (1)->pluginList)
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (p))
            sends.push_back (send);
    ASSERT_EQ (sends.size(), 5u);

    struct Expected { int source, count, dest; bool invert, mono; float gainDb; };
    const Expected expected[] { { 4, 2, 0, false, false, 0.0f },
                                { 0, 2, 0, true, true, 0.0f },       // from a track of eight: only its 1/2
                                { 6, 1, 0, false, false, 0.0f },
                                { 2, 2, 0, false, false, 0.0f },
                                { 6, 2, 0, false, false, engine::AuxSendPlugin::maxGainDb } };
    for (size_t i = 0; i < sends.size(); ++i)
    {
        EXPECT_EQ (sends[i]->getBusNumber(), 1) << i << ": into Bus";
        EXPECT_EQ (sends[i]->getSourceChannel(), expected[i].source) << i;
        EXPECT_EQ (sends[i]->getNumSendChannels(), expected[i].count) << i;
        EXPECT_EQ (sends[i]->getDestChannel(), expected[i].dest) << i;
        EXPECT_EQ (sends[i]->invertsPolarity(), expected[i].invert) << i;
        EXPECT_EQ (sends[i]->sumsToMono(), expected[i].mono) << i;
        EXPECT_NEAR (sends[i]->getGainDb(), expected[i].gainDb, 0.001) << i;
    }

    for (auto* note : { "Bus: the receive from Synth carried MIDI only, which Tolva's sends don't carry; it was left out.",
                        "Bus: the receive from Synth was panned; Tolva's sends aren't, so it arrives centred.",
                        "Bus: the receive from Synth into channels 3/4 had no plug-in here to key; it was left out.",
                        "Bus: the receive from Synth was at 12.0 dB; sends reach +6 dB, so it is there now." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    int midiNotes = 0;
    for (const auto& n : r.notes)
        midiNotes += n.contains ("MIDI only") ? 1 : 0;
    EXPECT_EQ (midiNotes, 1) << "a receive that carries nothing says nothing";
}

TEST_F (SessionReaperImport, SourcesThatAreNotAudioAreNotPlacedAsAudioItems)
{
    writeMedia ("Audio/kick.wav");
    writeMedia ("film.mp4");
    writeMedia ("second.mov");
    writeMedia ("inner.rpp");
    const juce::String body = juce::StringArray {
        "<TRACK", "NAME Picture",
        "<ITEM", "POSITION 4", "LENGTH 10", "SOFFS 1.5", "<SOURCE VIDEO", "FILE film.mp4", ">", ">",
        "<ITEM", "POSITION 20", "LENGTH 2", "<SOURCE VIDEO", "FILE second.mov", ">", ">",
        ">",
        "<TRACK", "NAME Stems",
        "<ITEM", "POSITION 0", "LENGTH 2", "<SOURCE RPP_PROJECT", "FILE inner.rpp", ">", ">",
        "<ITEM", "POSITION 2", "LENGTH 2", "<SOURCE CLICK", ">", ">",
        "<ITEM", "POSITION 4", "LENGTH 2", "<SOURCE RPP_PROJECT", "FILE inner.rpp", ">", ">",
        "<ITEM", "POSITION 6", "LENGTH 1", "<SOURCE WAVE", "FILE kick.wav", ">", ">",
        ">" }.joinIntoString ("\n");

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.audioItems, 1);
    ASSERT_EQ (s->getModel().audioItems.size(), 1u);
    EXPECT_TRUE (s->getModel().audioItems[0].file.endsWith ("kick.wav"));

    // A video is named with where its first frame goes; the link, which
    // undo cannot take back, is the user's.
    EXPECT_EQ (s->getModel().video.file, "");
    for (auto* note : { "Picture: the video item film.mp4 wasn't brought in; link it as the project's video (its first frame at 2.5 s).",
                        "Picture: the video item second.mov wasn't brought in; link it as the project's video (its first frame at 20 s).",
                        "Stems: 3 items whose source isn't audio (RPP_PROJECT, CLICK) were left out." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    EXPECT_EQ (r.missingItems, 0);
}

TEST_F (SessionReaperImport, TheNoteOnMissingMediaCountsTheItemsOfEachFile)
{
    writeMedia ("Audio/kick.wav");
    juce::StringArray body { "<TRACK", "NAME A" };
    for (auto* file : { "gone.wav", "kick.wav", "C:\\Old\\lost.wav", "gone.wav", "/nowhere/gone.wav" })
        body.addArray ({ "<ITEM", "POSITION 1", "LENGTH 1", "<SOURCE WAVE", juce::String ("FILE \"") + file + "\"", ">", ">" });
    body.add (">");

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body.joinIntoString ("\n")), fakeHost());
    EXPECT_EQ (r.missingItems, 4);
    EXPECT_EQ (r.missingMedia, (juce::StringArray { "gone.wav", "lost.wav" }));
    EXPECT_TRUE (r.notes.contains ("These files weren't found, so their items were left out: gone.wav (3 items), lost.wav (1 item)."))
        << r.notes.joinIntoString ("\n");

    auto one = newSession();
    const auto single = importReaperProject (*one, writeProject ("<TRACK\n<ITEM\n<SOURCE WAVE\nFILE gone.wav\n>\n>\n>"), fakeHost());
    EXPECT_TRUE (single.notes.contains ("This file wasn't found, so its items were left out: gone.wav (1 item)."))
        << single.notes.joinIntoString ("\n");
}

TEST_F (SessionReaperImport, LevelsBeyondTheSessionsRangeAreKeptWhereTheyCanBeAndNotedWhereNot)
{
    writeMedia ("Audio/kick.wav");
    auto item = [] (const char* volpan, const char* takeVolpan)
    {
        juce::StringArray l { "<ITEM", "POSITION 0", "LENGTH 1", juce::String ("VOLPAN ") + volpan };
        if (takeVolpan != nullptr)
            l.addArray ({ "NAME first", "<SOURCE WAVE", "FILE kick.wav", ">", "TAKE SEL", juce::String ("TAKEVOLPAN ") + takeVolpan });
        l.addArray ({ "<SOURCE WAVE", "FILE kick.wav", ">", ">" });
        return l.joinIntoString ("\n");
    };
    const auto db = [] (double d) { return juce::String (std::pow (10.0, d / 20.0), 9); };

    juce::String body;
    body << "MASTER_VOLUME " << db (9.0) << " 0\n"
         << "<TRACK\nNAME Loud\nVOLPAN " << db (10.0) << " 0\n"
         << item ((db (0.0) + " 0 " + db (20.0)).toRawUTF8(), nullptr) << "\n"                    // the take's +20 dB: 12 on it, 8 on the item
         << item ((db (30.0) + " 0 1").toRawUTF8(), (juce::String ("0 ") + db (10.0)).toRawUTF8()) << "\n"   // +40 dB in all: beyond
         << item ((db (-70.0) + " 0 1").toRawUTF8(), nullptr) << "\n"                              // -70 dB: -60 on the item, -10 on the take
         << "<VOLENV2\nPT 0 0.25 0\nPT 1 1 0\nPT 2 2 0\n>\n"        // with the fader's +10 dB: -2, +10 and +16 dB
         << ">\n"
         << "<TRACK\nNAME Fine\nVOLPAN " << db (6.0) << " 0\n>\n";

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    ASSERT_EQ (s->getModel().audioItems.size(), 3u);
    const auto total = [&] (size_t i) { return s->getModel().audioItems[i].edgeVolume + s->getModel().audioItems[i].knobGain; };
    EXPECT_NEAR (total (0), 20.0, 0.01);
    EXPECT_NEAR (s->getModel().audioItems[0].knobGain, 12.0, 0.01);
    EXPECT_NEAR (total (1), 36.0, 0.01);
    EXPECT_NEAR (total (2), -70.0, 0.01);
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (1), 6.0, 0.01);
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (2), 6.0, 0.01);

    for (auto* note : { "Master: its fader was at 9.0 dB; faders reach +6 dB, so it is there now.",
                        "Loud: its fader was at 10.0 dB; faders reach +6 dB, so it is there now.",
                        "Loud: 1 item was beyond the levels an item reaches (-120 to +36 dB); it plays at the nearest one.",
                        "Loud: 2 points of its volume envelope went above +6 dB; they are at +6 dB now." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    for (const auto& n : r.notes)
        EXPECT_FALSE (n.startsWith ("Fine:")) << "a fader at the top is where it was: " << n;
}

TEST_F (SessionReaperImport, AnImportOfReceivesSavedAndOpenedAgainKeepsThemAndItsBytes)
{
    auto s = newSession();
    ASSERT_EQ (importReaperProject (*s, writeProject (receivesProject()), fakeHost()).error, "");
    const auto first = scratch.getFile().getChildFile ("receives.tlv"), second = scratch.getFile().getChildFile ("receives again.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (first), "");
    auto opened = open (first);
    ASSERT_EQ (opened->getLoadError(), "");
    ASSERT_EQ (opened->getDocument().saveToFile (second), "");

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_EQ (a, b);

    std::vector<engine::AuxSendPlugin*> sends;
    for (auto* p : opened->getMixer().getInsertTrack (1)->pluginList)
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (p))
            sends.push_back (send);
    ASSERT_EQ (sends.size(), 5u);
    EXPECT_EQ (sends[0]->getSourceChannel(), 4);
    EXPECT_TRUE (sends[1]->invertsPolarity());
    EXPECT_TRUE (sends[1]->sumsToMono());
    EXPECT_EQ (sends[2]->getNumSendChannels(), 1);
}

TEST_F (SessionReaperImport, AFaderScaledVolumeEnvelopeHoldsAmplitudesAsAnyOther)
{
    // VOLTYPE 1 marks an envelope REAPER shows and moves along its fader's
    // scale; its points are amplitudes all the same. The point lines are as
    // real REAPER 6.x projects (6.40, 6.56, 6.69) hold them, taken from what
    // was reported of those files (the files themselves are not here): +12 dB
    // ("PT 0 3.98107171"), unity with the tension and selection fields REAPER
    // adds ("PT 0 1 0 0 1"), and the two ends of a ride from 0.108 to 1.13.
    juce::String body;
    body << "<TRACK\nNAME Vox\nVOLPAN 0.707945784 0\n"
         << "<VOLENV2\nACT 1 -1\nVOLTYPE 1\n"
         << "PT 0 3.98107171\nPT 1 1 0 0 1\nPT 2 0.108 0\nPT 3 1.13 0\n>\n"
         << ">\n"
         << "<TRACK\nNAME Plain\n<VOLENV2\nVOLTYPE 0\nPT 0 0.5 0\n>\n>\n";

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    ASSERT_EQ (s->getModel().automationClips.size(), 2u);

    const auto& vox = s->getModel().automationClips[0];
    ASSERT_EQ (vox.points.size(), 4u);
    const double fader = -3.0;
    for (const auto& [i, gain] : std::vector<std::pair<size_t, double>> { { 0, 3.98107171 }, { 1, 1.0 }, { 2, 0.108 }, { 3, 1.13 } })
        EXPECT_NEAR (vox.points[i].value, faderPosition (std::min (6.0, fader + juce::Decibels::gainToDecibels (gain))), 1e-6) << "point " << i;

    // +12 dB on a fader at -3 dB goes past the top of Tolva's faders, and says so.
    EXPECT_TRUE (r.notes.contains ("Vox: 1 point of its volume envelope went above +6 dB; it is at +6 dB now."))
        << r.notes.joinIntoString ("\n");

    // An envelope of plain gain stays plain gain.
    ASSERT_EQ (s->getModel().automationClips[1].points.size(), 1u);
    EXPECT_NEAR (s->getModel().automationClips[1].points[0].value, faderPosition (-6.0206), 1e-4);
}

TEST_F (SessionReaperImport, EveryEnvelopeLeftOutIsNamedInTheNotes)
{
    const auto body = juce::String (R"rpp(  TEMPO 120 4 4
  <MASTERVOLENV2
    ACT 1 -1
    PT 0 1 0
    PT 1 0.5 0
    PT 2 0.25 0
  >
  <MASTERFXLIST
    <JS utility/volume ""
    >
    <PARMENV 1 -150 24 0
      ACT 1 -1
      PT 0 0.5 0
    >
  >
  <TRACK {A}
    NAME Drums
    <FXCHAIN
      <VST "VST3: Comp (Maker)" Comp.vst3 0 "" 1
      >
      <PARMENV 3 0 1 0.5
        ACT 1 -1
        PT 0 0.1 0
        PT 4 0.9 0
      >
      <PARMENV 5 0 1 0.5
        ACT 0 -1
        PT 0 0.1 0
      >
    >
    <VOLENV2
      PT 0 1 0
    >
    <VOLENV
      PT 0 0.5 0
      PT 1 0.7 0
    >
    <VOLENV3
      PT 0 1 0
    >
    <WIDTHENV2
    >
    <ITEM
      POSITION 0
      LENGTH 1
      <SOURCE MIDI
      >
      <VOLENV
        PT 0 1 0
      >
    >
    <ITEM
      POSITION 2
      LENGTH 1
      <SOURCE MIDI
      >
      <VOLENV
        PT 0 1 0
        PT 0.5 0.5 0
      >
    >
  >)rpp");

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.envelopes, 1);   // the track's volume

    for (auto* note : { "Master: the volume envelope (3 points) wasn't brought in.",
                        "Master: the envelope of utility/volume's parameter 2 (1 point) wasn't brought in.",
                        "Drums: the envelope of VST3: Comp (Maker)'s parameter 4 (2 points) wasn't brought in.",
                        "Drums: the pre-FX volume envelope (2 points) wasn't brought in.",
                        "Drums: the trim volume envelope (1 point) wasn't brought in.",
                        "Drums: 2 take volume envelopes (3 points) weren't brought in." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");

    // What came in, what is inactive and what holds no points is not named.
    for (const auto& n : r.notes)
    {
        EXPECT_FALSE (n.contains ("parameter 6")) << n;
        EXPECT_FALSE (n.contains ("width")) << n;
        EXPECT_FALSE (n.contains ("the volume envelope") && n.startsWith ("Drums")) << n;
    }
}
