// Room profiles as JSON, room files (names, order, safe writing, renaming),
// the impulse export and the plug-in's saved state.

#include "CorvaneTesting.h"

#include "plugins/corvane/RoomFiles.h"

#include <gtest/gtest.h>

using namespace corvanetest;
using corvane::RoomProfile;

namespace
{
// Follows a room profile into JSON, a room file, an exported impulse and the plug-in's saved
// state. The JSON cases call RoomProfile alone; most others drive a CorvaneProcessor through
// saveRoom, loadRoom or setStateInformation, then look at the profile it holds and the files in
// its folders. Impulse work is run by hand, through synthesiseImpulse or runWorkerPass, so a
// rebuild happens at a known point and can be counted. Refused input has to leave the profile as
// it was.
juce::var parse (const juce::String& text) { return juce::JSON::parse (text); }

RoomProfile measuredRoom (const juce::String& name)
{
    auto p = RoomProfile::initial();
    p.hasRoom = true;
    p.name = name;
    p.rt60 = { 0.4f, 0.5f, 0.6f, 0.7f, 0.6f, 0.5f, 0.4f };
    p.drr_db = 2.5f;
    p.ltas_db[3] = -4.25f;
    p.confidence = "high";
    p.decays = 9;
    return p;
}

struct Plugin
{
    // Members are built in the order they are declared and destroyed in reverse, so the folders
    // must stay above the processor: its options are made from them, and it has to be gone before
    // they are.
    Folders folders;
    CorvaneProcessor p { optionsFor (folders, mockengine::MockEngine::refusedPort()) };
};
} // namespace

TEST (RoomProfileJson, ARoomGoesThroughJsonUnchangedWithNullsForWhatWasNotMeasured)
{
    auto room = measuredRoom ("Hall");
    room.hasAdr = true;
    room.adr_ltas_db[7] = 1.5f;
    room.seconds = 12.25;
    const auto text = RoomProfile::toJsonLine (room);
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.startsWith ("{\"version\": 1, \"name\": \"Hall\", \"hasRoom\": true, \"rt60\": ["));
    EXPECT_TRUE (text.contains ("\"ltas_db\": [null, null, null, -4.25, null"));

    const auto back = RoomProfile::fromVar (parse (text));
    EXPECT_EQ (back.name, "Hall");
    EXPECT_EQ (back.rt60, room.rt60);
    EXPECT_FLOAT_EQ (back.ltas_db[3], -4.25f);
    EXPECT_TRUE (std::isnan (back.ltas_db[4]));
    EXPECT_TRUE (back.hasAdr);
    EXPECT_FLOAT_EQ (back.adr_ltas_db[7], 1.5f);
    EXPECT_EQ (back.seconds, 12.25);
    EXPECT_EQ (back.decays, 9);
}

TEST (RoomProfileJson, MissingAndOddValuesTakeTheirDefaults)
{
    struct Case { const char* json; float rt60Band4; float noise; };
    // rt60 is read band by band. Row one ends before index 4, row two has a string there and row
    // three has no array, so each gives 0.3. Row four gives 5.0, the fifth of its nine numbers,
    // and the surplus does not upset the read. For noise_db a missing key and a null differ:
    // missing gives -60, null gives 0.
    const Case cases[] = {
        { R"({"rt60":[1,2,3]})", 0.3f, -60.0f },
        { R"({"rt60":[1,2,3,4,"x",6,7],"noise_db":null})", 0.3f, 0.0f },
        { R"({"rt60":"none","noise_db":-41})", 0.3f, -41.0f },
        { R"({"rt60":[1,2,3,4,5,6,7,8,9]})", 5.0f, -60.0f },
    };
    for (const auto& c : cases)
    {
        const auto p = RoomProfile::fromVar (parse (c.json));
        EXPECT_FLOAT_EQ (p.rt60[4], c.rt60Band4) << c.json;
        EXPECT_FLOAT_EQ (p.noise_db, c.noise) << c.json;
        EXPECT_FALSE (p.hasRoom);
        EXPECT_TRUE (std::isnan (p.ltas_db[0]));
    }
}

TEST (RoomFiles, NamesBecomeFileNamesAndListInNaturalOrder)
{
    // Characters a file name may not hold are dropped, not replaced, so day/night closes up to
    // daynight; blanks at the ends go and those inside stay.
    EXPECT_EQ (corvane::roomfiles::fileNameFor ("  Set 2: day/night "), "Set 2 daynight");
    EXPECT_EQ (corvane::roomfiles::fileNameFor ("a\"#@,;:<>*^|?\\/b"), "ab");
    EXPECT_EQ (corvane::roomfiles::fileNameFor (juce::String::repeatedString ("x", 70)).length(), 60);
    EXPECT_EQ (corvane::roomfiles::fileNameFor (" :/ "), juce::String());

    Folders f;
    f.rooms.createDirectory();
    for (const char* name : { "Room 10.json", "room 2.json", "Kitchen.json", "notes.txt" })
        f.rooms.getChildFile (name).replaceWithText ("{}");
    f.rooms.getChildFile ("sub").createDirectory();
    f.rooms.getChildFile ("sub/Hidden.json").replaceWithText ("{}");
    // notes.txt has the wrong extension and sub is not searched, so three names remain. Natural
    // order compares 2 with 10 as numbers and ignores case; a plain text sort would put Room 10
    // ahead of room 2.
    EXPECT_EQ (corvane::roomfiles::list (f.rooms), juce::StringArray ({ "Kitchen", "room 2", "Room 10" }));
}

TEST (RoomFiles, SavingWritesThroughASavingFileAndRenamingKeepsUserNames)
{
    Plugin plugin;
    auto& p = plugin.p;
    const auto folder = p.getRoomsFolder();
    EXPECT_FALSE (p.saveRoom ("Empty")) << "no room yet";

    auto room = measuredRoom ("Room 3");
    room.hasAdr = true;
    room.adr_ltas_db.fill (2.0f);
    p.setProfile (room);
    ASSERT_TRUE (p.saveRoom ("Room 3"));
    const auto written = folder.getChildFile ("Room 3.json");
    ASSERT_TRUE (written.existsAsFile());
    // The text goes to a .saving file that is then renamed onto the real name; a leftover would
    // mean the last step did not happen.
    EXPECT_FALSE (folder.getChildFile ("Room 3.json.saving").exists());
    juce::MemoryBlock bytes;
    written.loadFileAsData (bytes);
    const auto* raw = static_cast<const unsigned char*> (bytes.getData());
    EXPECT_NE (raw[0], 0xef) << "no byte-order mark";
    const auto text = bytes.toString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto saved = RoomProfile::fromVar (parse (text));
    EXPECT_FALSE (saved.hasAdr) << "room files carry no ADR line";
    EXPECT_TRUE (std::isnan (saved.adr_ltas_db[0]));

    // Room 3 counts as an automatic name, so its file gives way to Kitchen.json. The next save,
    // from Kitchen to Hall, has to leave the old file in place.
    ASSERT_TRUE (p.saveRoom ("Kitchen"));
    EXPECT_TRUE (folder.getChildFile ("Kitchen.json").existsAsFile());
    EXPECT_FALSE (written.exists()) << "an automatic name goes with the rename";
    ASSERT_TRUE (p.saveRoom ("Hall"));
    EXPECT_TRUE (folder.getChildFile ("Kitchen.json").existsAsFile()) << "a name the user chose stays";
    EXPECT_EQ (p.getProfile().name, "Hall");

    ASSERT_TRUE (p.saveRoom (juce::String::repeatedString ("L", 70)));
    EXPECT_EQ (p.getProfile().name, juce::String::repeatedString ("L", 60));
    EXPECT_TRUE (folder.getChildFile (juce::String::repeatedString ("L", 60) + ".json").existsAsFile());
}

TEST (RoomFiles, AFailedSaveKeepsTheRoomsNameAndFile)
{
    Plugin plugin;
    auto& p = plugin.p;
    const auto folder = p.getRoomsFolder();
    p.setProfile (measuredRoom ("Room 3"));
    ASSERT_TRUE (p.saveRoom ("Room 3"));
    // A folder where the new file would go: the rename onto it fails.
    folder.getChildFile ("Kitchen.json").createDirectory();
    EXPECT_FALSE (p.saveRoom ("Kitchen"));
    // The profile's name and the old file may change only after the new file is in place; doing
    // either earlier would leave the room without its file here.
    EXPECT_EQ (p.getProfile().name, "Room 3");
    EXPECT_TRUE (folder.getChildFile ("Room 3.json").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Kitchen.json.saving").exists());
}

TEST (RoomFiles, ARoomNameIsNeverAPathOutOfTheFolder)
{
    Plugin plugin;
    auto& p = plugin.p;
    const auto folder = p.getRoomsFolder();
    // A readable room really lies one level up, so a refusal comes from the name and not from a
    // missing file.
    folder.getParentDirectory().getChildFile ("Outside.json").replaceWithText (R"({"hasRoom":true})");
    EXPECT_FALSE (p.loadRoom ("../Outside"));
    EXPECT_FALSE (p.getProfile().hasRoom);
}

TEST (RoomFiles, RenamingToTheSameFileUnderAnotherSpellingKeepsIt)
{
    // Two names, one file: what "Room 3.json" and "room 3.json" are on a file
    // system that ignores letter case. The link stands in for that here.
    Plugin plugin;
    auto& p = plugin.p;
    const auto folder = p.getRoomsFolder();
    p.setProfile (measuredRoom ("Room 3"));
    ASSERT_TRUE (p.saveRoom ("Room 3"));
    const auto upper = folder.getChildFile ("Room 3.json"), lower = folder.getChildFile ("room 3.json");
    // The data moves to room 3.json, and Room 3.json becomes a link to it, so the old and new
    // names reach one file.
    ASSERT_TRUE (upper.moveFileTo (lower));
    ASSERT_TRUE (lower.createSymbolicLink (upper, true));

    // Room 3 is an automatic name whose file would normally go after a rename. Here removing the
    // old path would take away the file just written, so saveRoom must notice that both paths are
    // the same.
    ASSERT_TRUE (p.saveRoom ("room 3"));
    EXPECT_TRUE (lower.existsAsFile());
    EXPECT_TRUE (upper.exists()) << "the room just written was deleted under its old spelling";
    EXPECT_TRUE (corvane::roomfiles::isSameFile (upper, lower));
}

TEST (RoomFiles, LoadingARoomKeepsThisInstancesAdrLineAndSwitchesTheRoomOn)
{
    Plugin plugin;
    auto& p = plugin.p;
    const auto folder = p.getRoomsFolder();
    // The file says Other but is called Stage, and the file name wins. Three of seven bands are
    // given, so band 0 reads 1.0 and band 5 takes the default 0.3.
    folder.getChildFile ("Stage.json").replaceWithText (R"({"name":"Other","hasRoom":true,"rt60":[1,1,1],"drr_db":-3})");
    folder.getChildFile ("Broken.json").replaceWithText ("[1, 2]");
    folder.getChildFile ("Deep.json").replaceWithText (juce::String::repeatedString ("[", 5000));
    // The double quote sits inside a single-quoted string. A depth count that took it for the
    // start of a string would skip the 20000 brackets after it, so quotes of both kinds have to be
    // followed.
    folder.getChildFile ("Quoted.json").replaceWithText ("['\"'," + juce::String::repeatedString ("[", 20000));

    auto mine = RoomProfile::initial();
    mine.hasAdr = true;
    mine.adr_ltas_db.fill (-7.0f);
    p.setProfile (mine);
    // The switch starts off, so the checks below can tell that the failed loads did not touch it
    // and the successful one turned it on.
    setParam (p, corvane::ids::apply, 0.0f);

    EXPECT_FALSE (p.loadRoom ("Broken"));
    EXPECT_FALSE (p.loadRoom ("Deep"));
    EXPECT_FALSE (p.loadRoom ("Quoted"));
    EXPECT_FALSE (p.loadRoom ("Missing"));
    EXPECT_FALSE (p.getProfile().hasRoom);
    EXPECT_LT (p.getTree().getRawParameterValue (corvane::ids::apply)->load(), 0.5f);

    ASSERT_TRUE (p.loadRoom ("Stage"));
    const auto loaded = p.getProfile();
    EXPECT_EQ (loaded.name, "Stage");
    EXPECT_TRUE (loaded.hasRoom);
    EXPECT_FLOAT_EQ (loaded.rt60[0], 1.0f);
    EXPECT_FLOAT_EQ (loaded.rt60[5], 0.3f);
    EXPECT_FLOAT_EQ (loaded.drr_db, -3.0f);
    EXPECT_TRUE (loaded.hasAdr);
    EXPECT_FLOAT_EQ (loaded.adr_ltas_db[10], -7.0f);
    EXPECT_GT (p.getTree().getRawParameterValue (corvane::ids::apply)->load(), 0.5f);
}

TEST (RoomFiles, TheImpulseExportsAsMono24BitPeakingAt089)
{
    Plugin plugin;
    auto& p = plugin.p;
    const auto file = plugin.folders.root.getFile().getChildFile ("Hall IR.wav");
    EXPECT_FALSE (p.exportImpulseWav (file)) << "no impulse yet";
    p.prepareToPlay (44100.0, 512);
    p.setProfile (measuredRoom ("Hall"));
    // This comes last because it works from the rate given to prepareToPlay, which the file must
    // report below, and from the profile just set.
    p.synthesiseImpulse();
    ASSERT_TRUE (p.exportImpulseWav (file));
    EXPECT_FALSE (file.getSiblingFile ("Hall IR.wav.saving").exists());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    const auto impulse = p.getImpulse().samples;
    EXPECT_EQ ((int) reader->lengthInSamples, (int) impulse.size());
    juce::AudioBuffer<float> read (1, (int) reader->lengthInSamples);
    reader->read (&read, 0, read.getNumSamples(), 0, true, false);
    // 2 / 8388608, about 2.4e-7, is two steps of a 24-bit sample, enough for the rounding on
    // writing and reading.
    EXPECT_NEAR (read.getMagnitude (0, 0, read.getNumSamples()), 0.89f, 1.0f / 8388608.0f * 2);
}

TEST (CorvaneState, TheProfileTravelsInTheStateAndOddStatesChangeNothing)
{
    Plugin a;
    a.p.setProfile (measuredRoom ("Booth"));
    setParam (a.p, corvane::ids::decay, 150.0f);
    juce::MemoryBlock chunk;
    a.p.getStateInformation (chunk);

    Plugin b;
    b.p.runWorkerPass(); // the first rebuild
    // Counting starts after the rebuild that a new instance owes anyway; otherwise the difference
    // below would not show what the state caused.
    const int before = b.p.getImpulseVersion();
    b.p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (b.p.getProfile().name, "Booth");
    EXPECT_EQ (b.p.getProfile().rt60, measuredRoom ("Booth").rt60);
    EXPECT_NEAR (b.p.getTree().getRawParameterValue (corvane::ids::decay)->load(), 150.0f, 1e-3f);
    EXPECT_FALSE (b.p.getTree().state.hasProperty ("profile"));
    b.p.runWorkerPass();
    EXPECT_EQ (b.p.getImpulseVersion(), before + 1);

    // Without a profile, or with one that is not an object, or hostile text (a
    // quote in single quotes that hid deep lists from the old depth count and
    // crashed the plug-in in JUCE's recursive reader, numbers past 64 bits):
    // the profile stays, the impulse is still rebuilt.
    const juce::String profiles[] = {
        "", "not json", "[1,2]",
        "['\"'," + juce::String::repeatedString ("[", 20000),
        R"({"name":"Overflow","hasRoom":true,"rt60":[1e99999999999999999999],"decays":123456789012345678901234567890})",
        "{\"name\":\"Cut\",\"drr_db\":-",
    };
    for (const auto& profileText : profiles)
    {
        // Each round starts from a valid state, so the parameters are good and only the profile
        // text varies. The empty string stands for no property at all.
        auto state = a.p.getTree().copyState();
        if (juce::String (profileText).isNotEmpty())
            state.setProperty ("profile", profileText, nullptr);
        juce::MemoryBlock other;
        juce::AudioProcessor::copyXmlToBinary (*state.createXml(), other);
        const int v = b.p.getImpulseVersion();
        b.p.setStateInformation (other.getData(), (int) other.getSize());
        EXPECT_EQ (b.p.getProfile().name, "Booth") << profileText;
        b.p.runWorkerPass();
        EXPECT_EQ (b.p.getImpulseVersion(), v + 1) << profileText;
    }

    // The root tag is not this plug-in's, so the profile in the chunk is ignored even though it is
    // well formed.
    juce::XmlElement wrong ("RIVLET");
    wrong.setAttribute ("profile", RoomProfile::toJsonLine (measuredRoom ("Wrong")));
    juce::MemoryBlock wrongChunk;
    juce::AudioProcessor::copyXmlToBinary (wrong, wrongChunk);
    b.p.setStateInformation (wrongChunk.getData(), (int) wrongChunk.getSize());
    EXPECT_EQ (b.p.getProfile().name, "Booth");
}
