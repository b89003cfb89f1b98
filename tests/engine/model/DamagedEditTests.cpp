// A damaged EDIT tree (hand-edited, truncated, written by an importer with a
// bug) loads what it can, says what was wrong and never crashes.

#include "EngineTestSupport.h"

using namespace engine;

namespace
{
// Feeds the loader small XML trees with something wrong in them and checks three things: what was
// loaded, what the load report says, and what stays in the tree. Each test gets its Edit from
// loadText or straight from loadEdit, then looks through the objects built from it. Report lines
// are matched by a fragment of their text, so their full wording may change as long as those
// fragments remain.
struct DamagedEdit : public enginetest::EngineFixture
{
    std::unique_ptr<Edit> loadText (const char* xml)
    {
        auto tree = juce::ValueTree::fromXml (xml);
        // A non-fatal check, because an ASSERT cannot be used in a function that returns a value.
        // It separates a typing error in the test's XML from a fault found by the loader.
        EXPECT_TRUE (tree.isValid());
        return loadEdit (tree);
    }

    static bool reportMentions (const Edit& e, const juce::String& text)
    {
        // A plain, case-sensitive substring search that stops at the first hit; an empty report
        // gives false.
        for (auto& line : e.getLoadReport())
            if (line.contains (text))
                return true;

        return false;
    }
};
} // namespace

TEST_F (DamagedEdit, MissingAndRepeatedIDsGetFreshOnesAndAreReported)
{
    auto edit = loadText (R"(<EDIT>
        <TRACK name="no id"><PLUGIN type="volume"/></TRACK>
        <TRACK id="7" name="seven"><AUDIOCLIP id="7" name="dup of track" start="0" length="1"/></TRACK>
        <TRACK id="abc" name="bad id"/>
        <TRACK id="9" name="nine"><PLUGIN type="level" id="9"/></TRACK>
      </EDIT>)");

    auto tracks = edit->getAllTracks();
    // Tracks without a usable id are still loaded, and they keep the order of the XML, so index 1
    // is "seven" and index 3 is "nine".
    ASSERT_EQ (tracks.size(), 4);

    std::set<std::uint64_t> ids;
    // The lambda calls itself, so it needs a std::function with a declared type that it can
    // capture by reference.
    std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& v)
    {
        // Nodes without an id are passed over: the walk proves that the ids present are valid and
        // different, not that every node has one.
        if (v.hasProperty (IDs::id))
        {
            auto id = EditItemID::fromID (v);
            EXPECT_TRUE (id.isValid()) << v.getType().toString();
            // insert() returns false in second when the value was already in the set, which is how
            // a repeat shows up.
            EXPECT_TRUE (ids.insert (id.getRawID()).second) << "repeated id " << id.toString();
        }
        for (auto c : v)
            collect (c);
    };
    collect (edit->state);

    // The first of a repeated pair keeps its id.
    EXPECT_EQ (tracks[1]->itemID.getRawID(), 7u);
    EXPECT_EQ (tracks[3]->itemID.getRawID(), 9u);
    EXPECT_TRUE (reportMentions (*edit, "no id"));
    EXPECT_TRUE (reportMentions (*edit, "unreadable id \"abc\""));
    EXPECT_TRUE (reportMentions (*edit, "used twice"));
}

TEST_F (DamagedEdit, UnknownTypesAreKeptAndReportedButNotLoaded)
{
    auto edit = loadText (R"(<EDIT>
        <TRACK id="1"><PLUGIN type="noSuchPlugin" id="2" knob="5"/><PLUGIN type="volume" id="3"/><WIDGET x="1"/></TRACK>
        <SOMETHINGNEW a="b"/>
      </EDIT>)");

    auto* track = edit->getAudioTracks().getFirst();
    ASSERT_NE (track, nullptr);
    // The list holds the loaded plug-ins, not the PLUGIN nodes: "volume" is the second node in the
    // tree but index 0 here.
    ASSERT_EQ (track->pluginList.size(), 1);
    EXPECT_EQ (track->pluginList[0]->getPluginType(), "volume");
    EXPECT_TRUE (reportMentions (*edit, "noSuchPlugin"));

    // Looks at the tree itself, since that is what gets saved. If the loader removed what it does
    // not know, opening and saving a project would lose it.
    auto saved = edit->state.toXmlString();
    EXPECT_TRUE (saved.contains ("noSuchPlugin"));
    EXPECT_TRUE (saved.contains ("knob=\"5\""));
    EXPECT_TRUE (saved.contains ("<WIDGET"));
    EXPECT_TRUE (saved.contains ("<SOMETHINGNEW"));
}

TEST_F (DamagedEdit, BadNumbersFallBackToDefaultsAndAreReported)
{
    // The values are bad in two ways. Unreadable or non-finite ones, such as "oops", "nan" or
    // 1e999 (which overflows a double), fall back to a default. Readable ones out of range are
    // mostly moved to the nearest limit: pan 7 becomes 1, channel 99 becomes 16, note 300 becomes
    // 127.
    auto edit = loadText (R"(<EDIT>
        <TEMPOSEQUENCE><TEMPO startBeat="0" bpm="nan"/><TEMPO startBeat="oops" bpm="-5"/><TIMESIG startBeat="0" numerator="0" denominator="3"/></TEMPOSEQUENCE>
        <TRACK id="1">
          <AUDIOCLIP id="2" start="NaN" length="inf" offset="x" gain="1e999" speed="0" fadeInType="9" resampleQuality="12" pan="7"/>
          <MIDICLIP id="3" start="1" length="2" channel="99"><SEQUENCE><NOTE p="300" b="nan" l="-1" v="500"/><CONTROL b="0" type="4200" val="5"/></SEQUENCE></MIDICLIP>
        </TRACK>
      </EDIT>)");

    auto& tempo = edit->tempoSequence;
    EXPECT_DOUBLE_EQ (tempo.getBpmAtBeat (0.0), 120.0);
    // One NaN in a tempo would spread into every time worked out from it, so both directions of
    // the conversion are tried well past the damaged entries.
    EXPECT_TRUE (std::isfinite (tempo.toTime (10.0)));
    EXPECT_TRUE (std::isfinite (tempo.toBeats (10.0)));
    EXPECT_EQ (tempo.getTimeSig (0).numerator, 1);
    EXPECT_EQ (tempo.getTimeSig (0).denominator, 4);

    auto* track = edit->getAudioTracks().getFirst();
    ASSERT_EQ (track->getNumClips(), 2);
    auto* wave = dynamic_cast<WaveAudioClip*> (track->getClip (0));
    auto pos = wave->getPosition();
    EXPECT_TRUE (std::isfinite (pos.getStart()) && std::isfinite (pos.getEnd()) && std::isfinite (pos.getOffset()));
    EXPECT_EQ (pos.getStart(), 0.0);
    EXPECT_EQ (wave->getGainDB(), 0.0f);
    // A speed of 0 goes to the default of 1.0 and not to a lower limit; the unknown fade type 9
    // likewise becomes linear.
    EXPECT_EQ (wave->getSpeedRatio(), 1.0);
    EXPECT_EQ (wave->getFadeInType(), AudioFadeCurve::linear);
    EXPECT_EQ (wave->getResamplingQuality(), 3);
    EXPECT_EQ (wave->getPan(), 1.0f);

    auto* midi = dynamic_cast<MidiClip*> (track->getClip (1));
    EXPECT_EQ (midi->getMidiChannel(), 16);
    auto notes = midi->getSequence().getNotes();
    // The damaged note is repaired and kept, not dropped: its NaN start becomes beat 0 and its
    // length of -1 becomes 0.
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].noteNumber, 127);
    EXPECT_EQ (notes[0].velocity, 127);
    EXPECT_EQ (notes[0].startBeat, 0.0);
    EXPECT_EQ (notes[0].lengthInBeats, 0.0);
    EXPECT_TRUE (midi->getSequence().getControllerEvents().empty());   // 4200 is no controller type

    EXPECT_TRUE (reportMentions (*edit, "\"bpm\" is not a number"));
    EXPECT_TRUE (reportMentions (*edit, "\"start\" is not a number"));
    // The damaged values stay in the tree as they were: nothing is overwritten.
    EXPECT_EQ (wave->state["offset"].toString(), "x");
}

TEST_F (DamagedEdit, ATreeThatIsNotAnEditGivesAnEmptyEditAndSaysSo)
{
    // A root of the wrong type is not converted: the result is a fresh Edit with one audio track,
    // and the report says why.
    auto edit = loadEdit (juce::ValueTree ("TOLVA_PROJECT"));
    EXPECT_EQ (edit->state.getType(), IDs::EDIT);
    EXPECT_EQ (edit->getAudioTracks().size(), 1);
    EXPECT_TRUE (reportMentions (*edit, "not an EDIT"));

    // An EDIT with no children is valid input, not damage. The tempo and the master volume plug-in
    // are supplied without a word in the report.
    auto bare = loadEdit (juce::ValueTree (IDs::EDIT));
    EXPECT_TRUE (bare->getLoadReport().isEmpty());
    EXPECT_EQ (bare->tempoSequence.getNumTempos(), 1);
    EXPECT_NE (bare->getMasterVolumePlugin(), nullptr);
}

TEST_F (DamagedEdit, OutputCyclesAndDanglingDestinationsDoNotHang)
{
    auto edit = loadText (R"(<EDIT>
        <TRACK id="1" output="track:2"/><TRACK id="2" output="track:3"/><TRACK id="3" output="track:1"/>
        <TRACK id="4" output="track:99"/><TRACK id="5" output="track:5"/>
      </EDIT>)");

    auto tracks = edit->getAudioTracks();
    ASSERT_EQ (tracks.size(), 5);
    // Ids run one ahead of the indexes, so track:2 is tracks[1]. For i = 2 the remainder takes the
    // expected destination back to tracks[0], closing the loop.
    for (int i = 0; i < 3; ++i)     // the cycle is kept as it was read
        EXPECT_EQ (tracks[i]->getOutput().getDestinationTrack(), tracks[(i + 1) % 3]) << "track " << i;
    // Id 99 belongs to no track, so the destination is null and the name reads "(none)".
    EXPECT_EQ (tracks[3]->getOutput().getDestinationTrack(), nullptr);
    EXPECT_EQ (tracks[3]->getOutput().getOutputName(), "(none)");
    EXPECT_EQ (tracks[4]->getOutput().getDestinationTrack(), nullptr);   // never into itself
}
