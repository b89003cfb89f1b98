// The plug-in chains of an imported Reaper project: substituted by ours, found
// among the installed plug-ins or reported, a ReaEQ brought in as Tonvar, and a
// damaged or unreadable plug-in state.

#include "tests/session/import/ReaperImportTestSession.h"
#include "tests/interchange/reaper/ReaperFixtures.h"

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
    // Builds a catalogue entry with no plug-in file behind it, so the tests can choose what counts
    // as installed. An import that goes by the known list sees only these fields and never opens
    // the made-up path.
    juce::PluginDescription vst3 (const juce::String& name, const juce::String& maker, const juce::String& file)
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = file;
        // generateHash gives 0 to 2^30 - 1, so adding one keeps the id positive and never zero. It
        // depends on the path alone: describing the same file twice gives the same id, and the
        // known list treats the two entries as one plug-in.
        d.uniqueId = d.deprecatedUid = (int) (juce::DefaultHashFunctions::generateHash (file, 1 << 30) + 1);
        return d;
    }
}

// One import covers every outcome at once: twelve chain entries go in, five load and seven are
// reported. Adding an entry to the body shifts the indices, totals and note texts checked below,
// so they have to change together.
TEST_F (SessionReaperImport, PluginChainsAreSubstitutedFoundOrReported)
{
    // A reference to the engine's own list, not a copy: the entries added here have to be visible
    // to the import, and the last check on it looks for an entry that the import itself added.
    auto& known = getEngine().getPluginManager().knownPluginList;
    known.addType (vst3 ("Tonvar", "Tolva", "/fake/Tonvar.vst3"));
    known.addType (vst3 ("Halvex", "Tolva", "/fake/Halvex.vst3"));
    known.addType (vst3 ("FabFilter Pro-Q 3", "FabFilter", "/fake/FabFilter Pro-Q 3.vst3"));

    // The file lies one folder down, so it is found only if the search goes into subfolders. Its
    // content doesn't matter: a VST2 is only recognised by name here, never loaded.
    const auto vst2Folder = scratch.getFile().getChildFile ("vst2");
    vst2Folder.getChildFile ("deep").createDirectory();
    vst2Folder.getChildFile ("deep/OldThing.so").replaceWithText ("x");

    auto host = fakeHost();
    host.vst2Folders = { vst2Folder };
    // These two files are on disk but not in the known list. Only the first shares its name with a
    // plug-in in the project; the second is there to show that unrelated files are left alone.
    host.listVst3Files = [] { return juce::StringArray { "/fake/unscanned/Surge Filter.vst3", "/fake/unscanned/Other.vst3" }; };
    int described = 0;
    // Stands in for the scanner and counts its calls. The counter is captured by reference, so it
    // has to outlive the import that calls this.
    host.describeFile = [&described] (const juce::String& file)
    {
        ++described;
        return std::vector<juce::PluginDescription> { vst3 ("Surge Filter", "Surge Team", file) };
    };

    // One band of type 8 at 1000 Hz with a gain of 2.0. The gain is a linear factor, not decibels:
    // the test with the real Tonvar reads the same band back as about 6.02 dB.
    const auto eq = reaEqChunk ({ { 8, 1, 1000.0, 2.0, 1.0 } });
    const auto proQState = Bytes().text ("pro-q settings").data;
    const auto component = Bytes().text ("component state").data;
    const auto controller = Bytes().text ("controller").data;
    // A VST3 state holds two parts, each with its size and a second number in front. Here that is
    // 15 bytes of component and 10 of controller, so 4 + 4 + 15 + 4 + 4 + 10 = 41 bytes in all.
    const auto vst3Chunk = Bytes().u32 ((juce::uint32) component.getSize()).u32 (1).raw (component)
                               .u32 ((juce::uint32) controller.getSize()).u32 (0).raw (controller).data;
    auto damaged = base64Lines (vstRecord (proQState));
    // The text ends in a line break, so dropping three characters takes that break and two
    // characters of base64. The break is put back so that the closing ">" still stands on a line
    // of its own.
    damaged = damaged.substring (0, damaged.length() - 3) + "\n";   // the last line cut off

    juce::String body;
    // The order here is the order of the results. The master chain comes first and becomes target
    // 0, the first track target 1. A BYPASS line applies to the plug-in after it and no further:
    // Pro-Q 3 ends up disabled, the Surge Filter behind it doesn't.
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

    // An assertion rather than an expectation, because the lines below index into the list. The
    // five are one on the master and four on Keys; Bass gets none.
    ASSERT_EQ (added.size(), 5u);
    EXPECT_EQ (added[0].target, 0);
    EXPECT_EQ (added[0].name, "Tonvar");
    // getXmlFromBinary returns null for data that lacks JUCE's own header, so this shows that the
    // ReaEQ chunk was turned into a state Tonvar can read and not passed on as it was.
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
    // Each part arrives without the size and number that stood before it, and in its own field,
    // since a VST3 takes component and controller state separately.
    EXPECT_TRUE (added[3].state.matches (component.getData(), component.getSize()));
    EXPECT_TRUE (added[3].controller.matches (controller.getData(), controller.getSize()));
    EXPECT_FALSE (added[3].disabled);

    EXPECT_EQ (added[4].name, "FabFilter Pro-Q 3");
    // Unreadable settings don't cost the plug-in its place: it loads with an empty state and
    // counts among the five.
    EXPECT_TRUE (added[4].state.isEmpty()) << "damaged settings never reach the plug-in";

    EXPECT_EQ (r.pluginsLoaded, 5);
    EXPECT_EQ (r.reaEqReplaced, 1);
    EXPECT_EQ (r.vintageVerbReplaced, 1);
    EXPECT_EQ (r.altiverbReplaced, 0);
    // Both Pro-Q 3 entries count, even the one whose settings were lost. ReaEQ and
    // ValhallaVintageVerb were VST2 as well, but a replaced plug-in is counted under its
    // replacement instead.
    EXPECT_EQ (r.vst2Loaded, 2);
    EXPECT_EQ (r.pluginsFound, 1);
    EXPECT_EQ (described, 1) << "only the file whose name matches is examined, once";
    // A plug-in found on disk is also entered in the known list, so a later lookup by file finds
    // it without another scan.
    EXPECT_TRUE (known.getTypeForFile ("/fake/unscanned/Surge Filter.vst3") != nullptr);

    // One line for each plug-in that was left out, in project order and with repeats kept.
    // OldThing appears twice, once as .dll and once as .so, and both match the installed
    // OldThing.so: the extension plays no part in the comparison.
    const juce::StringArray notLoaded {
        "Keys: Altiverb 7 (Audio Ease) - replaced by Ambiro, but Ambiro isn't installed",
        "Keys: ReaComp (Cockos) - REAPER's own",
        "Keys: utility/volume - REAPER's own",
        "Keys: OldThing (Old) - only installed as VST2 (Tolva loads VST3)",
        "Keys: Nowhere (Nobody) - not installed as VST3",
        "Keys: OldThing (Old) - only installed as VST2 (Tolva loads VST3)",
        "Bass: Altiverb 7 (Audio Ease) - replaced by Ambiro, but Ambiro isn't installed" };
    EXPECT_EQ (r.pluginsNotLoaded, notLoaded);
    // The groups gather the same seven lines by plug-in and reason, in the order first met:
    // Altiverb, ReaComp, volume, OldThing, Nowhere. A track is listed once per plug-in left out,
    // so Keys stands twice under OldThing.
    ASSERT_EQ (r.notLoadedGroups.size(), 5u);
    EXPECT_EQ (r.notLoadedGroups[3].second, (juce::StringArray { "Keys", "Keys" }));
    EXPECT_EQ (r.notLoadedGroups[0].first, "Altiverb 7 (Audio Ease) - replaced by Ambiro, but Ambiro isn't installed");
    EXPECT_EQ (r.notLoadedGroups[0].second, (juce::StringArray { "Keys", "Bass" }));

    // StringArray::contains compares whole entries, so each text must match to the last character,
    // including the singular and plural forms that depend on the counts.
    for (auto* note : { "5 plugins loaded with their settings (2 were VST2 in REAPER: their VST3 got the VST2 settings; check those).",
                        "Found 1 plugin in your VST3 folders that hadn't been scanned yet; they're in the plugin list now.",
                        "1 ReaEQ is now Tonvar, with the same bands (a shelf pulled all the way down became a cut).",
                        "1 ValhallaVintageVerb is now Halvex, with the same mix, size and modulation and about the same decay (pre-delay, filters and the reverb mode at Halvex's own).",
                        "7 plugins weren't loaded: see the list.",
                        "Tolva hosts VST3 plugins only: plugins that REAPER ran as VST2 were looked for as VST3." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    // Joined into one text first because only a part of the note is looked for, which contains on
    // the array itself would not find.
    EXPECT_TRUE (r.notes.joinIntoString ("\n").contains ("Keys: Pro-Q 3 (FabFilter)'s settings couldn't be read"));
}

// Nine reverbs that can be replaced meet a chain with eight slots, followed by a ReaEQ whose
// replacement isn't in the known list.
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
    // Counts only the replacements that found a slot: of the nine, the last is reported instead.
    EXPECT_EQ (r.vintageVerbReplaced, 8);
    // The chain is already full when the ReaEQ comes up, yet the missing Tonvar is given as the
    // reason and not the missing slot: whether there is a replacement is settled first.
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
    // The same bytes as above except for the controller's size, which is the true 10 and not 110.
    // Any difference between the two results therefore comes from that one field.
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
    // contains can't tell one note from two, so the notes are counted by a phrase that would also
    // catch one worded for another plug-in.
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
    // The high bits of 0xfa look like the start of a longer character, while the block ends right
    // here. A decoder that trusts the first byte would go on reading past the end.
    const juce::uint8 bad = 0xfa;
    chunk.data.append (&bad, 1);
    // 20 characters and the bad byte. A terminating zero would make it 22 and give the decoder
    // something to stop at, and the test would prove nothing.
    ASSERT_EQ (chunk.data.getSize(), 21u);
    // The converter is called directly first, so a failure here points at the parsing and one
    // further down at what the import does with an empty result.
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

// The plug-in is in the known list but its file was never written, so the lookup succeeds and the
// creation fails. This host keeps its default way of creating plug-ins, unlike the fake one used
// elsewhere.
TEST_F (SessionReaperImport, APluginThatCannotBeCreatedIsReportedAndNothingIsAdded)
{
    getEngine().getPluginManager().knownPluginList.addType (vst3 ("Ghost", "Nobody", scratch.getFile().getChildFile ("Ghost.vst3").getFullPathName()));
    auto s = newSession();
    ReaperPluginHost host;
    // An empty list keeps the import from searching the VST3 folders of the machine that runs the
    // test.
    host.listVst3Files = [] { return juce::StringArray(); };
    const auto r = importReaperProject (*s, writeProject ("<TRACK\nNAME T\n<FXCHAIN\n<VST \"VST3: Ghost (Nobody)\" Ghost.vst3 0\n>\n>\n>"), host);
    ASSERT_EQ (r.pluginsNotLoaded.size(), 1);
    // Only the start is compared: the text after the dash says why the creation failed and isn't
    // pinned down here.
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
    // Taken before the refused import, so that the comparison shows that not even an empty undo
    // step was left behind.
    const auto steps = s->getUndo().getUndoEntries().size();
    EXPECT_EQ (importReaperProject (*s, foreign).error, "This isn't a REAPER project (.rpp).");
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps) << "a refused file takes no undo step";

    // 0xfffffff0 is 16 below 2^32. A length check that adds 16 or more to it in 32 bits wraps
    // round to a small number and would let it through.
    auto oversized = vstRecord (Bytes().text ("tiny").data, 0xfffffff0u);
    juce::String body;
    // The numbers fail in different ways: 1e999 is beyond a double, 99999999999 beyond 32 bits,
    // nan compares false with everything, and 1e308 is still finite but overflows as soon as it is
    // multiplied by two.
    body << "TEMPO 1e999 99999999999999 -5\n"
         << "MARKER 99999999999999999999 1e400 huge 1 99999999999\n"
         << "<TRACK\nNAME \"Broken\nNCHAN 99999999999\nVOLPAN nan inf\nISBUS 2 -99999999999\n"
         << "<FXCHAIN\n<VST \"VST3: Surge Filter (Surge Team)\" s.vst3 0\n" << base64Lines (oversized) << ">\n"
         << "<VST \"VST: X (Y)\" x.dll 0\nQUJD$$==\n>\n>\n"
         << "<ITEM\nPOSITION -5\nLENGTH 1e308\nFADEIN 1 -3\n<SOURCE SECTION\n<SOURCE SECTION\n<SOURCE WAVE\nFILE kick.wav\n";
    // Unbalanced: the item, its sources, the chain and the track are never closed.
    const auto r = importReaperProject (*s, writeProject (body, "broken.rpp"), fakeHost());
    // Damage inside a REAPER project is not an error. Only a missing file or one that isn't a
    // project is refused; everything else is imported as far as it goes, with notes.
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.tracks, 1);
    EXPECT_EQ (r.audioItems, 1);
    EXPECT_EQ (s->getModel().lanes.back().name, "Broken");
    // Out-of-range values are brought to the nearest limit and not dropped: 99999999999 channels
    // become 64, a start of -5 becomes 0 and so does a fade of -3.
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
    // The fixed seed gives the same damage on every run, so the round number printed on a failure
    // is enough to reproduce it.
    juce::Random random (20261221);

    // All rounds import into the same session. The checks after the loop therefore cover what 120
    // damaged projects leave behind together, which is also what puts the limit on inserts to the
    // test.
    for (int round = 0; round < 120; ++round)
    {
        // Cut it short, drop or double lines, and scatter stray characters.
        auto lines = juce::StringArray::fromLines (original);
        if (random.nextInt (3) == 0)
            lines.removeRange (random.nextInt (lines.size()), lines.size());
        // Makes 0 to 7 changes. The number of lines is asked for again each time, because removing
        // and inserting change it.
        for (int n = random.nextInt (8); --n >= 0;)
        {
            const auto at = random.nextInt (lines.size());
            switch (random.nextInt (4))
            {
                case 0:  lines.remove (at); break;
                case 1:  lines.insert (at, lines[random.nextInt (lines.size())]); break;
                // The string has seven characters and nextInt (7) gives 0 to 6, so its terminating
                // zero is never picked. Every space in the line is replaced, which runs its fields
                // together.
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
        // Mixer inserts are numbered from 1 for tracks, 0 being the master, so the upper bound
        // includes the size itself, unlike the list indices checked further down.
        EXPECT_GE (lane.mixer, 1);
        EXPECT_LE (lane.mixer, (int) s->getModel().inserts.size());
        EXPECT_TRUE (lane.channels >= 1 && lane.channels <= 64);
    }
    for (const auto& item : s->getModel().audioItems)
    {
        EXPECT_TRUE (std::isfinite (item.start) && std::isfinite (item.length) && std::isfinite (item.offset));
        // The two fades may meet but not overlap. The 1e-9 allows for rounding when they were
        // shortened to fit the length.
        EXPECT_TRUE (item.fadeIn >= 0.0 && item.fadeOut >= 0.0 && item.fadeIn + item.fadeOut <= item.length + 1e-9);
        // isPositiveAndBelow accepts 0 up to size - 1, so an item that points into an empty list
        // fails too.
        EXPECT_TRUE (juce::isPositiveAndBelow (item.channel, (int) s->getModel().audioChannels.size()));
        EXPECT_TRUE (juce::isPositiveAndBelow (item.lane, (int) s->getModel().lanes.size()));
    }
    // A NaN value needs no check of its own, since it fails both comparisons; the position has no
    // range here and is tested for being finite.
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

    // References into the table that the import reads. With plain auto these would be copies, and
    // the change below would have no effect on it.
    auto& eq = ReaperPlugins::replacementTarget (Replacement::tonvar);
    auto& verb = ReaperPlugins::replacementTarget (Replacement::ambiro);
    // Here auto drops the reference, so these are real copies of the entries and stay unchanged
    // when the table is overwritten.
    const auto keptEq = eq, keptVerb = verb;
    eq = verb = { "Stand In", "Someone" };
    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (chain), fakeHost());
    // Restored before the first assertion: a failed ASSERT leaves the function at once, and the
    // tests after this one would then run with the wrong replacements.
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
// Loads the real plug-in and not a description, so it also shows that Tonvar accepts the converted
// state. The same ReaEQ comes twice, and only the second is bypassed.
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
    // The state is wrapped twice. The host's outer XML holds the component part as base64 text in
    // JUCE's own form, and that part, once decoded, is again XML in JUCE's binary wrapping.
    instance->getStateInformation (hostState);
    auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (wrapper, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (wrapper->getChildElementAllSubText ("IComponent", {})));
    auto state = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    ASSERT_NE (state, nullptr);

    std::map<juce::String, double> params;
    // Looking up an id that isn't there gives 0, so the checks below for other values also prove
    // that the parameter exists under that name.
    for (auto* p : state->getChildWithTagNameIterator ("PARAM"))
        params[p->getStringAttribute ("id")] = p->getDoubleAttribute ("value");
    EXPECT_NEAR (params["b1_freq"], 1000.0, 0.5);
    // ReaEQ's factor of 2.0 in decibels: 20 * log10 (2.0) = 6.02. The tolerance leaves room for
    // the rounding to a step.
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
    // Eight bands of a type that Tonvar takes. The note speaks of three left out, so five fit.
    const auto eight = reaEqChunk ({ { 8, 1, 800, 2, 1 }, { 8, 1, 700, 2, 1 }, { 8, 1, 600, 2, 1 }, { 8, 1, 500, 2, 1 },
                                     { 8, 1, 400, 2, 1 }, { 8, 1, 300, 2, 1 }, { 8, 1, 200, 2, 1 }, { 8, 1, 100, 2, 1 } });
    // Two bands would easily fit, so the one left out is dropped for its type, 3, and not for want
    // of room.
    const auto withOdd = reaEqChunk ({ { 8, 1, 800, 2, 1 }, { 3, 1, 700, 2, 1 } });
    juce::String body;
    body << "<TRACK\nNAME Eight\n<FXCHAIN\n<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0\n" << base64Lines (vstRecord (eight)) << ">\n>\n>\n"
         << "<TRACK\nNAME Odd\n<FXCHAIN\n<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0\n" << base64Lines (vstRecord (withOdd)) << ">\n>\n>\n";

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    // A ReaEQ that loses bands still counts as replaced; the loss is told in a note for the track.
    EXPECT_EQ (r.reaEqReplaced, 2);
    EXPECT_TRUE (r.notes.contains ("Eight: ReaEQ had more than Tonvar can take; 3 bands were left out.")) << r.notes.joinIntoString ("\n");
    EXPECT_TRUE (r.notes.contains ("Odd: ReaEQ had more than Tonvar can take; 1 band was left out."));
    EXPECT_TRUE (r.notes.contains ("2 ReaEQs are now Tonvar, with the same bands (a shelf pulled all the way down became a cut)."));
}

#ifdef TONVAR_BUNDLE
TEST_F (SessionReaperImport, AnUnscannedVst3IsReadByTheScannerAddedToTheListAndLoaded)
{
    ReaperPluginHost host;
    // describeFile stays as it is by default, so the bundle is read by the real scanner. The first
    // path doesn't exist, and its name doesn't match the plug-in that is wanted.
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
