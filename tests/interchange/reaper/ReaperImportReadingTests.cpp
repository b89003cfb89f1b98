/*
 * Feeds short pieces of REAPER project text through the project parser and hands the resulting
 * nodes to the functions that read takes, envelopes and plug-in chains. Receive lines are only
 * tokenised before they are read. Plug-in states are built as binary chunks with the
 * reaperfixtures helpers, converted, and decoded again into a map of parameter values, so the
 * tests compare settings instead of bytes. Media lookup works on a temporary project folder with
 * real files.
 */
#include "interchange/reaper/ReaperImport.h"
#include "interchange/reaper/ReaperPlugins.h"
#include "tests/interchange/reaper/ReaperFixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

using namespace ReaperImportReading;

namespace
{
    // Wraps the body in a project block, so tests write only the inner lines and fetch their block
    // with getChild. It uses EXPECT because ASSERT can't be used in a function that returns a
    // value.
    ReaperProject::NodePtr parse (const juce::String& body)
    {
        juce::String error;
        auto root = ReaperProject::parseText ("<REAPER_PROJECT 0.1\n" + body + "\n>\n", error);
        EXPECT_NE (root, nullptr) << error;
        return root;
    }

    /** The PARAM values of a converted state, by id. */
    std::map<juce::String, double> paramsOf (const juce::MemoryBlock& binary)
    {
        std::map<juce::String, double> params;
        // Undoes JUCE's binary wrapping of XML; the result is null if the block doesn't hold such
        // a state.
        auto xml = juce::AudioProcessor::getXmlFromBinary (binary.getData(), (int) binary.getSize());
        EXPECT_NE (xml, nullptr);
        if (xml != nullptr)
            for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
                params[p->getStringAttribute ("id")] = p->getDoubleAttribute ("value");
        return params;
    }
}

TEST (ReaperImportReading, TakesFollowTakeLinesAndTheSelectedOneIsActive)
{
    // Lines before the first TAKE line describe the first take, each TAKE line starts another, and
    // SEL marks the active one. The item's VOLPAN holds pan and volume as its second and third
    // values, whereas TAKEVOLPAN starts with the pan.
    auto root = parse (R"rpp(<ITEM
  VOLPAN 0.5 -0.3 2
  NAME first
  SOFFS 0.25
  PLAYRATE 0.001 0 5
  TAKEVOLPAN 0.9 0.9
  <SOURCE WAVE
    FILE "C:\Audio Files\one shot.wav"
  >
  TAKE SEL
  NAME second
  CHANMODE 3
  TAKEVOLPAN 0.4 -0.5
  <SOURCE SECTION
    MODE 3
    STARTPOS 1.5
    <SOURCE WAVE
      FILE two.wav
    >
  >
>)rpp");
    const auto takes = readItemTakes (*root->getChild ("ITEM"));
    ASSERT_EQ (takes.takes.size(), 2u);
    // Counted from zero, so this is the second take.
    EXPECT_EQ (takes.active, 1);

    const auto& first = takes.takes[0];
    EXPECT_EQ (first.name, "first");
    EXPECT_DOUBLE_EQ (first.volume, 2.0);        // the item's VOLPAN, as TAKEVOLPAN before a TAKE line is ignored
    EXPECT_DOUBLE_EQ (first.pan, -0.3);
    EXPECT_DOUBLE_EQ (first.startOffset, 0.25);
    // The project says 0.001; such a tiny rate is raised to 0.01.
    EXPECT_DOUBLE_EQ (first.playRate, 0.01);
    // PLAYRATE goes on after the rate with the preserve-pitch flag (0) and the pitch shift (5).
    EXPECT_FALSE (first.preservePitch);
    EXPECT_DOUBLE_EQ (first.pitch, 5.0);
    EXPECT_EQ (first.sourceType, "WAVE");
    // The quotes keep a path with spaces together, and the backslashes stay as written.
    EXPECT_EQ (first.file, "C:\\Audio Files\\one shot.wav");

    const auto& second = takes.takes[1];
    EXPECT_EQ (second.name, "second");
    EXPECT_EQ (second.channelMode, 3);
    EXPECT_DOUBLE_EQ (second.pan, 0.4);
    // The negative volume is kept with its sign and not clamped to zero.
    EXPECT_DOUBLE_EQ (second.volume, -0.5);
    EXPECT_TRUE (second.reversed);
    EXPECT_DOUBLE_EQ (second.sectionStart, 0.0);  // mode 3 plays reversed from the start
    // The file comes from the source nested inside the section.
    EXPECT_EQ (second.file, "two.wav");
}

TEST (ReaperImportReading, SectionModesSetReverseAndStart)
{
    // The four modes act like two bits: 2 reverses, and 1 ignores STARTPOS. Mode 3 does both, so
    // it is reversed with a start of 0.
    struct Case { int mode; bool reversed; double start; };
    for (const auto c : { Case { 0, false, 1.5 }, Case { 1, false, 0.0 }, Case { 2, true, 1.5 }, Case { 3, true, 0.0 } })
    {
        auto root = parse ("<SOURCE SECTION\nMODE " + juce::String (c.mode) + "\nSTARTPOS 1.5\n<SOURCE WAVE\nFILE a.wav\n>\n>");
        Take take;
        readTakeSource (*root->getChild ("SOURCE"), take);
        EXPECT_EQ (take.reversed, c.reversed) << c.mode;
        EXPECT_DOUBLE_EQ (take.sectionStart, c.start) << c.mode;
        EXPECT_EQ (take.file, "a.wav");
    }
}

TEST (ReaperImportReading, EnvelopePointsAreSortedAndInactiveEnvelopesEmpty)
{
    // The points are out of order, one has no shape and one has no value. The second envelope has
    // a valid point but is switched off by ACT 0.
    auto root = parse ("<VOLENV2\nACT 1 -1\nPT 2 0.5\nPT 1 0.25 1\nPT 3\n>\n<PANENV2\nACT 0\nPT 0 1\n>");
    const auto points = readEnvelopePoints (*root->getChild ("VOLENV2"));
    ASSERT_EQ (points.size(), 2u);   // a PT line with one value is no point
    EXPECT_DOUBLE_EQ (points[0].time, 1.0);
    // Sorting must move the whole point: shape 1 belongs to the point at time 1, and the point
    // without a shape gets 0.
    EXPECT_EQ (points[0].shape, 1);
    EXPECT_DOUBLE_EQ (points[1].value, 0.5);
    EXPECT_EQ (points[1].shape, 0);
    EXPECT_TRUE (readEnvelopePoints (*root->getChild ("PANENV2")).empty());
}

TEST (ReaperImportReading, MediaIsFoundWhereAMovedProjectKeepsIt)
{
    // getFile only gives an unused path. Creating the subfolders below creates the project folder
    // too.
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    folder.getChildFile ("Audio").createDirectory();
    folder.getChildFile ("Recordings").createDirectory();
    ASSERT_TRUE (folder.getChildFile ("Audio/kick.wav").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("Recordings/take.wav").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("sub/rel.wav").replaceWithText ("x"));
    // The same file name exists here and in sub, so the checks below can tell which place is
    // searched first.
    ASSERT_TRUE (folder.getChildFile ("rel.wav").replaceWithText ("x"));

    EXPECT_EQ (findReaperMedia ("C:\\Old\\Audio\\kick.wav", folder), folder.getChildFile ("Audio/kick.wav"));
    EXPECT_EQ (findReaperMedia (folder.getChildFile ("Audio/kick.wav").getFullPathName(), folder), folder.getChildFile ("Audio/kick.wav"));
    // The old path doesn't mention Recordings; the file is found there by its name alone.
    EXPECT_EQ (findReaperMedia ("/gone/take.wav", folder), folder.getChildFile ("Recordings/take.wav"));
    EXPECT_EQ (findReaperMedia ("sub\\rel.wav", folder), folder.getChildFile ("sub/rel.wav"));   // relative to the project first
    // There is no folder called elsewhere, so the search falls back to the bare name beside the
    // project.
    EXPECT_EQ (findReaperMedia ("elsewhere/rel.wav", folder), folder.getChildFile ("rel.wav"));
    // When nothing is found, only existsAsFile is checked; what path comes back is left open. An
    // empty name, further down, must give an empty File.
    EXPECT_FALSE (findReaperMedia ("/gone/none.wav", folder).existsAsFile());
    EXPECT_FALSE (findReaperMedia ("D:\\none.wav", folder).existsAsFile());
    EXPECT_EQ (findReaperMedia ("", folder), juce::File());
    // The temporary file object can't remove a folder that still has files in it, so this is done
    // by hand.
    folder.deleteRecursively();
}

TEST (ReaperImportReading, ColoursAndFadeShapes)
{
    // Without the 0x1000000 bit the number means no colour, whatever its lower bits say.
    EXPECT_TRUE (reaperColour (0x00ff00).isTransparent());
    // Red is in the lowest byte: 0x3080ff has red 0xff, green 0x80 and blue 0x30.
    EXPECT_EQ (reaperColour (0x1000000 | 0x3080ff), juce::Colour (0xff, 0x80, 0x30));
    struct Case { int shape, type; };
    // Shapes 7 and -1 give type 1, the same as shape 0.
    for (const auto c : { Case { 0, 1 }, Case { 1, 2 }, Case { 2, 3 }, Case { 3, 2 }, Case { 4, 3 }, Case { 5, 4 }, Case { 6, 4 }, Case { 7, 1 }, Case { -1, 1 } })
        EXPECT_EQ (fadeTypeFor (c.shape), c.type) << c.shape;
}

//==============================================================================
TEST (ReaperPluginChain, DescriptionsSplitIntoKindNameMakerAndBypassAppliesToOneBlock)
{
    // A BYPASS line counts for the next plug-in only. The JS effect has none of its own and must
    // not take over the bypass of the VST3 before it. The second number of BYPASS means offline,
    // as the last plug-in shows.
    auto root = parse (R"rpp(<FXCHAIN
  BYPASS 0 0 0
  <VST "VST: ValhallaVintageVerb (x64) (Valhalla DSP, LLC)" ValhallaVintageVerb.dll 0 "" 1
  >
  BYPASS 1 0 0
  <VST "VST3: Pro-Q 3 (FabFilter)" "FabFilter Pro-Q 3.vst3" 0
  >
  <JS utility/volume ""
  >
  BYPASS 0 1
  <AU "AU: AUDelay (Apple)" ""
  >
  <OTHER x
  >
>)rpp");
    const auto chain = ReaperPlugins::readChain (*root->getChild ("FXCHAIN"));
    // Four and not five, because the block of unknown type OTHER is left out.
    ASSERT_EQ (chain.size(), 4u);
    EXPECT_EQ (chain[0].kind, "VST");
    // The name loses both the (x64) and the maker, while the description loses only the "VST: " in
    // front.
    EXPECT_EQ (chain[0].name, "ValhallaVintageVerb");
    EXPECT_EQ (chain[0].maker, "Valhalla DSP, LLC");
    EXPECT_EQ (chain[0].description, "ValhallaVintageVerb (x64) (Valhalla DSP, LLC)");
    EXPECT_EQ (chain[0].file, "ValhallaVintageVerb.dll");
    EXPECT_EQ (ReaperPlugins::replacementFor (chain[0]), ReaperPlugins::Replacement::halvex);
    EXPECT_FALSE (chain[0].bypassed);

    EXPECT_EQ (chain[1].kind, "VST3");
    EXPECT_EQ (chain[1].name, "Pro-Q 3");
    EXPECT_TRUE (chain[1].bypassed);

    EXPECT_EQ (chain[2].kind, "JS");
    // A JS effect has no description with a maker, so its path serves as the name.
    EXPECT_EQ (chain[2].name, "utility/volume");
    EXPECT_FALSE (chain[2].bypassed);
    EXPECT_TRUE (ReaperPlugins::isReapersOwn (chain[2]));

    EXPECT_FALSE (chain[3].bypassed);
    EXPECT_TRUE (chain[3].offline);
}

TEST (ReaperPluginChain, TheMakerIsTheLastParenthesisThatIsNotAChannelSuffix)
{
    struct Case { const char* description; const char* name; const char* maker; };
    // Channel suffixes are taken off the end until none is left, and the last parenthesis then is
    // the maker. "Drums (Maker) (16 out) (mono)" loses (mono), then (16 out), which leaves Maker.
    // If a suffix is all there is, as in "Sampler (32 out)", the maker is empty.
    for (const auto c : { Case { "Kontakt (Native Instruments) (8 out)", "Kontakt", "Native Instruments" },
                          Case { "ReaSynth (Cockos) (mono)", "ReaSynth", "Cockos" },
                          Case { "Surround Pan (Someone) (8ch)", "Surround Pan", "Someone" },
                          Case { "Widener (Maker) (2->4ch)", "Widener", "Maker" },
                          Case { "Drums (Maker) (16 out) (mono)", "Drums", "Maker" },
                          Case { "ValhallaVintageVerb (x64) (Valhalla DSP, LLC) (mono)", "ValhallaVintageVerb", "Valhalla DSP, LLC" },
                          Case { "Sampler (32 out)", "Sampler", "" },
                          Case { "Thing (8 outs) (Maker)", "Thing (8 outs)", "Maker" },   // not a suffix: stays in the name
                          Case { "Plain", "Plain", "" } })
    {
        auto root = parse (juce::String ("<FXCHAIN\n<VST \"VST: ") + c.description + "\" x.dll 0\n>\n>");
        const auto chain = ReaperPlugins::readChain (*root->getChild ("FXCHAIN"));
        ASSERT_EQ (chain.size(), 1u) << c.description;
        EXPECT_EQ (chain[0].name, c.name) << c.description;
        EXPECT_EQ (chain[0].maker, c.maker) << c.description;
        EXPECT_EQ (chain[0].description, c.description) << "messages keep REAPER's words";
    }

    // A suffix after Cockos still makes it REAPER's own.
    auto root = parse ("<FXCHAIN\n<VST \"VST: ReaEQ (Cockos) (mono)\" reaeq.dll 0\n>\n>");
    EXPECT_EQ (ReaperPlugins::replacementFor (ReaperPlugins::readChain (*root->getChild ("FXCHAIN"))[0]),
               ReaperPlugins::Replacement::tonvar);
}

TEST (ReaperPluginChain, MatchScores)
{
    struct Case { const char* a; const char* ma; const char* b; const char* mb; int score; };
    // A name contained in the other scores 1, and a matching maker raises that to 3. Equal names
    // with matching makers score 5, ignoring case and an ending such as ", LLC". A matching maker
    // alone counts for nothing, nor does an empty name, although every text contains it.
    for (const auto c : { Case { "Pro-Q 3", "FabFilter", "FabFilter Pro-Q 3", "FabFilter", 3 },
                          Case { "Pro-Q 3", "", "FabFilter Pro-Q 3", "FabFilter", 1 },
                          Case { "Tonvar", "Tolva", "tonvar", "TOLVA", 5 },
                          Case { "EQ3", "X", "Big EQ3 Pro", "X", 0 },       // a contained name of 3 characters never matches
                          Case { "Comp", "A", "Limiter", "A", 0 },
                          Case { "", "A", "Thing", "A", 0 },
                          Case { "Reverb", "Valhalla DSP, LLC", "Reverb", "Valhalla DSP", 5 } })
        EXPECT_EQ (ReaperPlugins::matchScore (c.a, c.ma, c.b, c.mb), c.score) << c.a << " / " << c.b;
}

TEST (ReaperPluginChain, ReaEqBandsBecomeTonvarBands)
{
    using reaperfixtures::reaEqChunk;
    // A low shelf pulled to -60 dB, a bell at 1 kHz +3 dB one octave wide, and a disabled band.
    const auto converted = ReaperPlugins::convertReaEqState (
        reaEqChunk ({ { 0, 1, 80.0, std::pow (10.0, -3.0), 1.0 }, { 8, 1, 1000.0, std::pow (10.0, 3.0 / 20.0), 1.0 },
                      { 8, 0, 5000.0, 4.0, 1.0 } }, 2.0));
    ASSERT_TRUE (converted.has_value());
    // The disabled band doesn't count as left out, as the listener loses nothing.
    EXPECT_EQ (converted->bandsLeftOut, 0);
    auto p = paramsOf (converted->state);
    EXPECT_EQ (p["b1_type"], 0);
    EXPECT_EQ (p["b1_on"], 1);
    EXPECT_NEAR (p["b1_freq"], 80.0, 1e-9);
    // This band gets a fixed Q. Its bandwidth of one octave isn't used, or the value would be the
    // 1.414 of the next band.
    EXPECT_NEAR (p["b1_q"], 0.71, 1e-9);
    EXPECT_EQ (p["b2_type"], 2);
    // Gains are stored as linear factors: 10^(3/20), about 1.4125, comes back as 3 dB.
    EXPECT_NEAR (p["b2_gain"], 3.0, 1e-9);
    // One octave of bandwidth gives Q = sqrt(2) / (2 - 1) = 1.414.
    EXPECT_NEAR (p["b2_q"], 1.414, 0.001);
    // Bands that aren't needed are written as switched off, so the state sets all five.
    for (int n = 3; n <= 5; ++n)
        EXPECT_EQ (p["b" + juce::String (n) + "_on"], 0) << n;
    EXPECT_NEAR (p["b5_freq"], 18000.0, 1e-9);
    // The output level is linear as well: 2.0 is about 6.02 dB.
    EXPECT_NEAR (p["output"], 20.0 * std::log10 (2.0), 1e-6);
    EXPECT_EQ (p["scale"], 100);
}

TEST (ReaperPluginChain, ReaEqWithTooManyOrUnknownBandsCountsWhatWasLeftOut)
{
    using reaperfixtures::reaEqChunk;
    // The bands run from high to low. Tonvar has five, and the lowest five are kept in rising
    // order: 100 to 500 Hz stay, 600 to 800 Hz are counted as left out. Taking the first five as
    // listed would put 400 Hz into band 1.
    auto eight = reaEqChunk ({ { 8, 1, 800, 2, 1 }, { 8, 1, 700, 2, 1 }, { 8, 1, 600, 2, 1 }, { 8, 1, 500, 2, 1 },
                               { 8, 1, 400, 2, 1 }, { 8, 1, 300, 2, 1 }, { 8, 1, 200, 2, 1 }, { 8, 1, 100, 2, 1 } });
    auto converted = ReaperPlugins::convertReaEqState (eight);
    ASSERT_TRUE (converted.has_value());
    EXPECT_EQ (converted->bandsLeftOut, 3);
    auto p = paramsOf (converted->state);
    EXPECT_NEAR (p["b1_freq"], 100, 1e-9);
    EXPECT_NEAR (p["b5_freq"], 500, 1e-9);

    // Types 3 and 7 have no counterpart and are counted. The shelf after them must move up to band
    // 1 and leave no gap.
    converted = ReaperPlugins::convertReaEqState (reaEqChunk ({ { 3, 1, 100, 2, 1 }, { 7, 1, 100, 2, 1 }, { 1, 1, 9000, 1e-4, 1 } }));
    ASSERT_TRUE (converted.has_value());
    EXPECT_EQ (converted->bandsLeftOut, 2);
    EXPECT_EQ (paramsOf (converted->state)["b1_type"], 5);   // a high shelf pulled down is a high cut
}

TEST (ReaperPluginChain, DamagedReaEqChunksAreRefused)
{
    using reaperfixtures::Bytes;
    EXPECT_FALSE (ReaperPlugins::convertReaEqState ({}));
    EXPECT_FALSE (ReaperPlugins::convertReaEqState (Bytes().u32 (16).u32 (1).data));                    // records too small
    EXPECT_FALSE (ReaperPlugins::convertReaEqState (Bytes().u32 (32).u32 (65).data));                    // too many bands
    // The header promises two records of 32 bytes, so 72 bytes in all, but the chunk ends after
    // 16.
    EXPECT_FALSE (ReaperPlugins::convertReaEqState (Bytes().u32 (32).u32 (2).u32 (8).u32 (1).data));     // cut off
    // The product is 137438953408. In signed 32-bit arithmetic the needed size would wrap to -56
    // and any chunk would look long enough, so the check must use wider numbers.
    EXPECT_FALSE (ReaperPlugins::convertReaEqState (Bytes().u32 (0x7fffffff).u32 (64).data));            // 8 + a * n far beyond 32 bits
}

TEST (ReaperPluginChain, VintageVerbSettingsBecomeHalvexSettings)
{
    // The fixture puts other bytes before and after the element, so the converter has to find it
    // inside the chunk.
    const auto converted = ReaperPlugins::convertVintageVerbState (reaperfixtures::vintageVerbChunk ("Decay=\"0.5\" Mix=\"0.25\" Size=\"1\""));
    ASSERT_TRUE (converted.has_value());
    auto p = paramsOf (converted->state);
    // Decay isn't linear: the stored 0.5 is used as an exponent, 0.2 * 350^0.5 = 3.742.
    EXPECT_NEAR (p["decay"], 0.2 * std::sqrt (350.0), 1e-6);
    EXPECT_NEAR (p["decay"], 3.742, 0.001);
    // Mix and Size are stored from 0 to 1 and become percentages.
    EXPECT_EQ (p["mix"], 25);
    EXPECT_EQ (p["size"], 100);
    // The chunk gives neither modulation nor mode, so these two values are supplied by the
    // conversion.
    EXPECT_EQ (p["modulation"], 30);
    EXPECT_EQ (p["mode"], 1);

    EXPECT_FALSE (ReaperPlugins::convertVintageVerbState (reaperfixtures::Bytes().text ("short").data));
    EXPECT_FALSE (ReaperPlugins::convertVintageVerbState (reaperfixtures::Bytes().text ("a longer text without the element in it").data));
}

TEST (ReaperReceive, ChannelCodesModesAndFlagsAreRead)
{
    struct Case { const char* line; int source, mode; bool muted, mono, invert; int sourceChannel, sourceCount, destChannel; bool destMono, midi; };
    // Channel codes hold the first channel in the low ten bits and the width above them. 6 is a
    // stereo pair from channel 6, 1027 = 1024 + 3 is channel 3 alone, and 2048 = 2 * 1024 is four
    // channels from 0. A source of -1 sends no audio, so its count is 0. The field after -1:U
    // turns MIDI off when it is 31. The short last line must get the defaults: stereo from channel
    // 0, with MIDI.
    for (const auto c : { Case { "AUXRECV 3 0 1 0 0 0 0 0 0 -1:U 0 -1 ''", 3, 0, false, false, false, 0, 2, 0, false, true },
                          Case { "AUXRECV 1 3 0.5 0 1 1 1 6 2 -1:U 31 -1 ''", 1, 3, true, true, true, 6, 2, 2, false, false },
                          Case { "AUXRECV 0 1 1 0 0 0 0 1027 1028 -1:U 0 -1 ''", 0, 1, false, false, false, 3, 1, 4, true, true },
                          Case { "AUXRECV 0 0 1 0 0 0 0 2048 0 -1:U 0 -1 ''", 0, 0, false, false, false, 0, 4, 0, false, true },
                          Case { "AUXRECV 0 0 1 0 0 0 0 -1 0 -1:U 0 -1 ''", 0, 0, false, false, false, -1, 0, 0, false, true },
                          Case { "AUXRECV 2 0 1", 2, 0, false, false, false, 0, 2, 0, false, true } })
    {
        // The tokens still include the AUXRECV keyword, so the source track is the second one.
        const auto r = readReceive (ReaperProject::tokenise (c.line));
        ASSERT_TRUE (r.has_value()) << c.line;
        EXPECT_EQ (r->source, c.source) << c.line;
        EXPECT_EQ (r->mode, c.mode) << c.line;
        EXPECT_EQ (r->muted, c.muted) << c.line;
        EXPECT_EQ (r->mono, c.mono) << c.line;
        EXPECT_EQ (r->invertPolarity, c.invert) << c.line;
        EXPECT_EQ (r->sourceChannel, c.sourceChannel) << c.line;
        EXPECT_EQ (r->sourceCount, c.sourceCount) << c.line;
        EXPECT_EQ (r->destChannel, c.destChannel) << c.line;
        EXPECT_EQ (r->destMono, c.destMono) << c.line;
        EXPECT_EQ (r->midi, c.midi) << c.line;
    }
    // One value fewer than the shortest line accepted above, and the receive is refused.
    EXPECT_FALSE (readReceive (ReaperProject::tokenise ("AUXRECV 2 0")).has_value());
}
