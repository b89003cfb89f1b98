// The user's own rooms: files of every kind a user may pick, each loaded or
// refused with its sentence; a room's copy in a saved state, decoded no larger
// than a room may be whatever its stream declares; and a room that travels
// with a project to a computer that lacks it.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
constexpr double rate = 48000.0;

/** A folder of its own for the user rooms and settings of these tests. */
struct SettingsFolder
{
    juce::TemporaryFile folder { "ambiro-user-rooms" };
    // The process's own folder comes back afterwards, never the user's.
    std::unique_ptr<testsupport::ScopedVariable> variable;
    SettingsFolder()
    {
        folder.getFile().createDirectory();
        variable = std::make_unique<testsupport::ScopedVariable> ("AMBIRO_SETTINGS_DIR", folder.getFile().getFullPathName());
    }
    ~SettingsFolder()
    {
        variable.reset();
        folder.getFile().deleteRecursively();
    }
    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
};

/** Channels of a room: silence, a peak at `peakAt`, decaying noise after it. */
juce::AudioBuffer<float> roomAudio (int channels, int frames, int peakAt, float level, bool identical = false)
{
    std::mt19937 random (17);
    std::normal_distribution<float> n;
    juce::AudioBuffer<float> b (channels, frames);
    b.clear();
    for (int c = 0; c < channels; ++c)
        for (int i = peakAt; i < frames; ++i)
        {
            const float v = i == peakAt ? level : 0.1f * level * n (random) * std::exp (-(float) (i - peakAt) / 4800.0f);
            b.setSample (c, i, v);
            if (identical && c > 0)
                b.setSample (c, i, b.getSample (0, i));
        }
    return b;
}

bool writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, format.getQualityOptions().size() > 0 ? 5 : 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

// Even a test without a folder of its own meets the process's, never the
// rooms and settings of the user who runs the tests.
TEST (AmbiroUserRooms, ATestProcessNeverReachesTheUsersOwnFolder)
{
    const auto users = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    for (const auto& f : { ambiro::userRoomsFolder(), ambiro::settingsFile() })
    {
        EXPECT_FALSE (f.isAChildOf (users)) << f.getFullPathName();
        EXPECT_TRUE (f.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory))) << f.getFullPathName();
    }
    {
        const SettingsFolder own;
        EXPECT_TRUE (ambiro::userRoomsFolder().isAChildOf (own.folder.getFile()));
    }
    EXPECT_FALSE (ambiro::userRoomsFolder().isAChildOf (users)) << "the process's folder is back, not the user's";
}

TEST (AmbiroUserRooms, EveryKindOfFileIsLoadedOrRefusedWithItsSentence)
{
    SettingsFolder settings;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Case
    {
        const char* file;
        juce::AudioFormat* format;
        int channels, frames, peakAt;
        float level;
        bool identical;
        int keptChannels;
        const char* error; // empty: loaded
    };
    const Case cases[] = {
        { "Mono hall.wav", &wav, 1, 24000, 2000, 0.5f, false, 1, "" },
        { "Stereo room.aif", &aiff, 2, 24000, 480, 0.25f, false, 2, "" },
        { "Same sides.flac", &flac, 2, 24000, 480, 0.7f, true, 1, "" },
        { "Three.wav", &wav, 3, 24000, 480, 0.5f, false, 2, "" },
        { "Quad.flac", &flac, 4, 24000, 480, 0.5f, false, 4, "" },
        { "Six.wav", &wav, 6, 24000, 480, 0.5f, false, 2, "" },
        { "Vorbis room.ogg", &ogg, 2, 48000, 4800, 0.5f, false, 2, "" },
        { "Long take.wav", &wav, 2, 20 * 48000, 96000, 0.9f, false, 2, "" },
        { "Silence.wav", &wav, 2, 48000, 48000, 0.0f, false, 0, "Silence.wav is silent." },
        { "Tiny.wav", &wav, 1, 15, 0, 0.5f, false, 0, "Tiny.wav is empty." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = settings.file (c.file);
        ASSERT_TRUE (writeAudio (*c.format, file, roomAudio (c.channels, c.frames, c.peakAt, c.level, c.identical),
                                 c.format == &ogg ? 16 : 24));
        juce::String error;
        const auto room = ambiro::loadIRFile (file, error);
        EXPECT_EQ (error, c.error);
        ASSERT_EQ ((int) room.channels.size(), c.keptChannels);
        if (c.keptChannels == 0)
            continue;
        EXPECT_EQ (room.sampleRate, rate);
        EXPECT_EQ (room.name, file.getFileNameWithoutExtension());
        EXPECT_EQ (room.origin, c.file);
        // It starts 1 ms before the peak, which is now 1, and keeps at most
        // 10 s of the first 11 s read.
        const int expectedLength = std::min (10 * 48000, std::min (c.frames, 11 * 48000) - (c.peakAt - 48));
        EXPECT_EQ ((int) room.channels[0].size(), expectedLength);
        if (c.format != &ogg) // lossless: the peak is exactly where it was
        {
            EXPECT_NEAR (room.channels[0][48], 1.0f, 1e-4f);
        }
        float peak = 0.0f;
        for (auto& ch : room.channels)
            for (auto v : ch)
                peak = std::max (peak, std::abs (v));
        EXPECT_NEAR (peak, 1.0f, 1e-6f);
    }

    const auto text = settings.file ("notes.txt");
    text.replaceWithText ("not audio");
    juce::String error;
    EXPECT_TRUE (ambiro::loadIRFile (text, error).channels.empty());
    EXPECT_EQ (error, "Couldn't read notes.txt (WAV, AIFF, FLAC, OGG or MP3).");

    // Characters a file name may not hold leave the id, not the name.
    const auto odd = settings.file ("Room #1, take 2.wav");
    ASSERT_TRUE (writeAudio (wav, odd, roomAudio (1, 4800, 100, 0.5f), 24));
    const auto room = ambiro::loadIRFile (odd, error);
    EXPECT_EQ (room.name, "Room #1, take 2");
    EXPECT_EQ (room.id, "user:Room 1 take 2");
}

TEST (AmbiroUserRooms, AStateCopyIsDecodedNoLargerThanARoomMayBe)
{
    // Silence compresses to almost nothing: a small stream may declare a
    // minute of eight channels. Only ten seconds of the first two are decoded.
    struct Case { int channels; double seconds; int keptChannels; int keptFrames; };
    for (auto c : { Case { 8, 60.0, 2, 10 * 48000 }, Case { 4, 30.0, 4, 10 * 48000 }, Case { 1, 2.0, 1, 2 * 48000 } })
    {
        SCOPED_TRACE (c.channels);
        juce::AudioBuffer<float> silence (c.channels, (int) (c.seconds * rate));
        silence.clear();
        juce::MemoryBlock bytes;
        {
            juce::FlacAudioFormat flac;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned int) c.channels, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
        }
        const auto room = ambiro::decodeUserIR (bytes.getData(), bytes.getSize(), "user:x", "x", "x.wav");
        ASSERT_EQ ((int) room.channels.size(), c.keptChannels);
        EXPECT_EQ ((int) room.channels[0].size(), c.keptFrames);
    }
    const char junk[] = "fLaC but not really";
    EXPECT_TRUE (ambiro::decodeUserIR (junk, sizeof (junk), "user:x", "x", "").channels.empty());
}

TEST (AmbiroUserRooms, ARoomTravelsWithItsProject)
{
    SettingsFolder settings;
    juce::WavAudioFormat wav;
    const auto file = settings.file ("Stairwell take.wav");
    ASSERT_TRUE (writeAudio (wav, file, roomAudio (2, 24000, 480, 0.5f), 24));

    juce::MemoryBlock chunk;
    ambiro::Channels original;
    {
        AmbiroProcessor p;
        juce::String error;
        const auto id = p.loadOwnIR (file, error);
        ASSERT_EQ (id, "user:Stairwell take") << error;
        EXPECT_EQ (p.getRoomId(), id);
        const auto folder = ambiro::userRoomsFolder();
        EXPECT_TRUE (folder.getChildFile ("Stairwell take.flac").existsAsFile());
        EXPECT_EQ (folder.getChildFile ("Stairwell take.txt").loadFileAsString(), "Stairwell take.wav");
        EXPECT_FALSE (folder.getChildFile ("Stairwell take.flac.saving").exists());
        original = RoomLibrary::get().getUserIR (id)->channels;
        p.getStateInformation (chunk);
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        ASSERT_NE (xml, nullptr);
        const auto* copy = xml->getChildByName ("USER_IR");
        ASSERT_NE (copy, nullptr);
        EXPECT_EQ (copy->getStringAttribute ("id"), id);
        EXPECT_EQ (copy->getStringAttribute ("origin"), "Stairwell take.wav");
    }
    // Another computer: the folder lacks the room; the project brings it
    // along and writes it back into "Your rooms" with its origin.
    ambiro::userRoomsFolder().deleteRecursively();
    AmbiroProcessor other;
    other.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (other.getRoomId(), "user:Stairwell take");
    const auto folder = ambiro::userRoomsFolder();
    EXPECT_TRUE (folder.getChildFile ("Stairwell take.flac").existsAsFile());
    EXPECT_EQ (folder.getChildFile ("Stairwell take.txt").loadFileAsString(), "Stairwell take.wav");
    EXPECT_EQ (RoomLibrary::get().listUserRooms().size(), 1);
    const auto back = other.getUserRoom();
    ASSERT_NE (back, nullptr);
    ASSERT_EQ (back->channels.size(), original.size());
    for (size_t c = 0; c < original.size(); ++c)
        for (size_t i = 0; i < original[c].size(); ++i)
            ASSERT_NEAR (back->channels[c][i], original[c][i], 1.0 / (1 << 22));
    EXPECT_NE (other.buildImpulseSet (other.snapshotIrSettings()), nullptr);
    const auto entry = RoomLibrary::describeUserRoom (*back);
    EXPECT_EQ (entry.id, "user:Stairwell take");
    EXPECT_TRUE (entry.isUser);
    EXPECT_EQ (entry.category, "Your rooms");
    EXPECT_EQ (entry.channels, 2);
    // Saved again, it still carries its room.
    juce::MemoryBlock again;
    other.getStateInformation (again);
    auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByName ("USER_IR"), nullptr);
}

namespace
{
/** The state of an instance that loaded `file` as its own room. */
juce::MemoryBlock stateWithOwnRoom (const juce::File& file)
{
    AmbiroProcessor p;
    juce::String error;
    EXPECT_TRUE (p.loadOwnIR (file, error).isNotEmpty()) << error;
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    return chunk;
}

/** Every file below a folder, by path. */
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        paths.add (f.getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}

/** The length of the room a saved state carries, 0 when it carries none. */
int carriedLength (const juce::MemoryBlock& chunk)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    const auto* copy = xml != nullptr ? xml->getChildByName ("USER_IR") : nullptr;
    juce::MemoryBlock bytes;
    if (copy == nullptr || ! bytes.fromBase64Encoding (copy->getStringAttribute ("flac")))
        return 0;
    const auto room = ambiro::decodeUserIR (bytes.getData(), bytes.getSize(), "user:x", "x", "");
    return room.channels.empty() ? 0 : (int) room.channels[0].size();
}
} // namespace

TEST (AmbiroUserRooms, AStateWritesItsRoomIntoYourRoomsAndNowhereElse)
{
    SettingsFolder settings;
    juce::WavAudioFormat wav;
    const auto file = settings.file ("Planted.wav");
    ASSERT_TRUE (writeAudio (wav, file, roomAudio (2, 24000, 480, 0.5f), 24));
    const auto chunk = stateWithOwnRoom (file);
    const auto folder = ambiro::userRoomsFolder();
    folder.deleteRecursively();
    file.deleteFile();
    const auto before = filesBelow (settings.folder.getFile());

    // A project from elsewhere names its room as it likes: a plain name, one
    // that climbs out of the folder, one that is a path of its own. Each is
    // written as a room of its stored name, directly in "Your rooms".
    struct Case { juce::String name, stored; };
    const Case cases[] = { { "Planted", "Planted" }, { "../../Climbed", "....Climbed" },
                           { "/tmp/Rooted", "tmpRooted" }, { "..\\..\\Back", "....Back" } };
    juce::StringArray expected = before;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        ASSERT_NE (xml, nullptr);
        const auto id = "user:" + c.name;
        xml->setAttribute ("room", id);
        auto* copy = xml->getChildByName ("USER_IR");
        ASSERT_NE (copy, nullptr);
        copy->setAttribute ("id", id);
        copy->setAttribute ("name", c.name);
        copy->setAttribute ("origin", c.name + ".wav");
        juce::MemoryBlock crafted;
        juce::AudioProcessor::copyXmlToBinary (*xml, crafted);

        AmbiroProcessor p;
        p.setStateInformation (crafted.getData(), (int) crafted.getSize());
        EXPECT_EQ (p.getRoomId(), id);
        ASSERT_NE (p.getUserRoom(), nullptr);
        EXPECT_NE (p.buildImpulseSet (p.snapshotIrSettings()), nullptr);

        expected.addIfNotAlreadyThere ("Your rooms");
        expected.add ("Your rooms/" + c.stored + ".flac");
        expected.add ("Your rooms/" + c.stored + ".txt");
        expected.sort (false);
        EXPECT_EQ (filesBelow (settings.folder.getFile()), expected);
        EXPECT_EQ (folder.getChildFile (c.stored + ".txt").loadFileAsString(), c.name + ".wav");
        EXPECT_TRUE (RoomLibrary::get().describeRoom ("user:" + c.stored).has_value());
    }

    // A room already in the folder is never written over by a state's room
    // of the same name.
    const auto stored = folder.getChildFile ("Planted.flac");
    ASSERT_TRUE (stored.replaceWithText ("the user's own"));
    AmbiroProcessor again;
    again.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (again.getRoomId(), "user:Planted");
    EXPECT_EQ (stored.loadFileAsString(), "the user's own");
}

TEST (AmbiroUserRooms, TwoProjectsRoomsOfOneNameStayTwoRooms)
{
    SettingsFolder settings;
    juce::WavAudioFormat wav;
    const auto file = settings.file ("Hall.wav");
    ASSERT_TRUE (writeAudio (wav, file, roomAudio (2, 12000, 480, 0.5f), 24));
    AmbiroProcessor first;
    juce::String error;
    ASSERT_EQ (first.loadOwnIR (file, error), "user:Hall") << error;
    juce::MemoryBlock shortChunk;
    first.getStateInformation (shortChunk);
    const int shortLength = carriedLength (shortChunk);

    // Another instance loads another file of the same name: it replaces the
    // stored room, not the room the first instance plays and saves.
    ASSERT_TRUE (writeAudio (wav, file, roomAudio (2, 48000, 480, 0.5f), 24));
    const auto longChunk = stateWithOwnRoom (file);
    const int longLength = carriedLength (longChunk);
    ASSERT_GT (longLength, shortLength + 20000);
    juce::MemoryBlock firstAgain;
    first.getStateInformation (firstAgain);
    EXPECT_EQ (carriedLength (firstAgain), shortLength);
    EXPECT_EQ ((int) first.getUserRoom()->channels[0].size(), shortLength);

    // Two projects opened in one process, each with its own "Hall".
    ambiro::userRoomsFolder().deleteRecursively();
    AmbiroProcessor a, b;
    a.setStateInformation (shortChunk.getData(), (int) shortChunk.getSize());
    const auto aBefore = a.snapshotIrSettings();
    b.setStateInformation (longChunk.getData(), (int) longChunk.getSize());
    EXPECT_EQ (a.snapshotIrSettings(), aBefore); // b's room changes nothing of a's
    juce::MemoryBlock aSaved, bSaved;
    a.getStateInformation (aSaved);
    b.getStateInformation (bSaved);
    EXPECT_EQ (carriedLength (aSaved), shortLength);
    EXPECT_EQ (carriedLength (bSaved), longLength);
    const auto aSet = a.buildImpulseSet (a.snapshotIrSettings());
    const auto bSet = b.buildImpulseSet (b.snapshotIrSettings());
    ASSERT_NE (aSet, nullptr);
    ASSERT_NE (bSet, nullptr);
    EXPECT_LT (aSet->responseA.getNumSamples() + 20000, bSet->responseA.getNumSamples());

    // One instance given the other project's room of the same name builds
    // again: the name alone does not say the room is the same.
    a.setStateInformation (longChunk.getData(), (int) longChunk.getSize());
    EXPECT_NE (a.snapshotIrSettings(), aBefore);
}

TEST (AmbiroUserRooms, FavouritesAreKeptInTheSettingsFile)
{
    SettingsFolder settings;
    auto& library = RoomLibrary::get();
    EXPECT_TRUE (library.getFavourites().isEmpty()); // no file yet
    const auto file = settings.file ("Ambiro.settings");
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                          "  <VALUE name=\"other\" val=\"kept\"/>\n"
                          "  <VALUE name=\"favourites\" val=\"mit-bar-1&#10;&#10;   &#13;&#10;user:Hall\"/>\n</PROPERTIES>\n");
    EXPECT_EQ (library.getFavourites(), juce::StringArray ({ "mit-bar-1", "user:Hall" }));
    library.setFavourite ("mit-shower", true);
    library.setFavourite ("mit-shower", true);
    EXPECT_EQ (library.getFavourites(), juce::StringArray ({ "mit-bar-1", "user:Hall", "mit-shower" }));
    library.setFavourite ("mit-bar-1", false);
    EXPECT_EQ (library.getFavourites(), juce::StringArray ({ "user:Hall", "mit-shower" }));
    EXPECT_FALSE (settings.file ("Ambiro.settings.saving").exists());
    EXPECT_TRUE (file.loadFileAsString().contains ("name=\"other\" val=\"kept\""));
    // A file that is not a settings file reads as no favourites.
    file.replaceWithText ("<PROPERTIES><VALUE name=\"favourites\" val=\"a\"");
    EXPECT_TRUE (library.getFavourites().isEmpty());
}

namespace
{
/** "fLaC" and a STREAMINFO block claiming `seconds` of `channels` channels at
    `rate`, 24 bits, and no audio frame at all: 42 bytes. */
juce::MemoryBlock flacHeaderOnly (int rate, int channels, double seconds)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    out.write ("fLaC", 4);
    const unsigned char blockHeader[] = { 0x80, 0, 0, 34 }; // last block, STREAMINFO, 34 bytes
    out.write (blockHeader, 4);
    const unsigned char blockSizes[] = { 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0 }; // 4096, 4096, frame sizes unknown
    out.write (blockSizes, sizeof (blockSizes));
    const auto total = (juce::uint64) (seconds * rate);
    const juce::uint64 packed = ((juce::uint64) rate << 44) | ((juce::uint64) (channels - 1) << 41)
                                | ((juce::uint64) 23 << 36) | total;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.writeByte ((char) (packed >> shift));
    for (int i = 0; i < 16; ++i) // MD5 unknown
        out.writeByte (0);
    out.flush();
    return bytes;
}
/** A fresh processor's saved state playing the user room `name` whose copy
    in the state is `flac` (any bytes); empty when the state does not read. */
juce::MemoryBlock stateWithRoomCopy (const juce::MemoryBlock& flac, const juce::String& name)
{
    AmbiroProcessor source;
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (xml == nullptr)
        return {};
    xml->setAttribute ("room", "user:" + name);
    auto* copy = xml->createNewChildElement ("USER_IR");
    copy->setAttribute ("id", "user:" + name);
    copy->setAttribute ("name", name);
    copy->setAttribute ("flac", flac.toBase64Encoding());
    juce::MemoryBlock crafted;
    juce::AudioProcessor::copyXmlToBinary (*xml, crafted);
    return crafted;
}
} // namespace

TEST (AmbiroUserRooms, AStreamIsDecodedNoFurtherThanItsBytesHold)
{
    // 42 bytes that claim 10 s of four channels at 768 kHz (or 48 kHz) but hold
    // no audio: once decoded as claimed (330 MB), now nothing.
    SettingsFolder settings;
    for (const int rate : { 768000, 48000 })
    {
        SCOPED_TRACE (rate);
        const auto bytes = flacHeaderOnly (rate, 4, 10.0);
        ASSERT_EQ (bytes.getSize(), 42u);
        EXPECT_TRUE (ambiro::decodeUserIR (bytes.getData(), bytes.getSize(), "user:x", "x", "").channels.empty());

        // Through a saved state: the room is refused and the default room played.
        const auto crafted = stateWithRoomCopy (bytes, "Claimed");
        ASSERT_FALSE (crafted.isEmpty());
        AmbiroProcessor p;
        p.setStateInformation (crafted.getData(), (int) crafted.getSize());
        EXPECT_EQ (p.getUserRoom(), nullptr);
        EXPECT_EQ (p.getRoomId(), RoomLibrary::get().getDefaultRoomId());
        EXPECT_FALSE (ambiro::userRoomsFolder().getChildFile ("Claimed.flac").exists());

        // Picked as a file: read no further than its bytes hold, and refused.
        const auto file = settings.file ("Claimed.flac");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::String error;
        EXPECT_TRUE (ambiro::loadIRFile (file, error).channels.empty());
        EXPECT_TRUE (error == "Claimed.flac is silent." || error == "Claimed.flac is empty."
                     || error == "Couldn't read Claimed.flac (WAV, AIFF, FLAC, OGG or MP3).") << error;
    }
    EXPECT_EQ (ambiro::framesPresentAtMost (0), 0);
    EXPECT_EQ (ambiro::framesPresentAtMost (9), 0);
    EXPECT_EQ (ambiro::framesPresentAtMost (10), 65535);
}

TEST (AmbiroUserRooms, ARoomCopyClaimingMoreThanItsFramesDecodesToTheFramesItHolds)
{
    // A real four-channel room of 9,000 frames at 192 kHz whose header claims
    // 10 s: the bytes' bound let it be decoded as claimed (1.9 million frames,
    // silence past the room), now only the frames present are.
    juce::MemoryBlock bytes;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), 192000.0, 4, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = roomAudio (4, 9000, 100, 0.5f);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    // STREAMINFO's 36-bit total sits at bytes 21.5 to 25 of the stream.
    const juce::uint64 claimed = 1920000;
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[21] = (juce::uint8) ((b[21] & 0xf0) | ((claimed >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (juce::uint8) (claimed >> (24 - 8 * i));

    const auto room = ambiro::decodeUserIR (bytes.getData(), bytes.getSize(), "user:x", "x", "x.flac");
    ASSERT_EQ (room.channels.size(), 4u);
    for (const auto& c : room.channels)
        EXPECT_EQ (c.size(), 9000u);
}

TEST (AmbiroUserRooms, DamagedFlacFramesInARoomCopyDecodeToFiniteSamples)
{
    // The audio fuzzer's streams: a frame of fewer channels than the header
    // declares (JUCE's reader followed channel pointers libFLAC never set),
    // and a FLAC header followed by MP3 bytes. Through a saved state as a
    // host restores it: a room of finite samples, or the default room.
    const juce::File corpus (TOLVA_FUZZ_AUDIO_CORPUS);
    for (const auto* name : { "flac-frame-fewer-channels.flac", "flac-header-then-mp3.flac" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (corpus.getChildFile (name).loadFileAsData (bytes));
        const auto decoded = ambiro::decodeUserIR (bytes.getData(), bytes.getSize(), "user:x", "x", "x.flac");
        for (const auto& channel : decoded.channels)
            for (auto v : channel)
                ASSERT_TRUE (std::isfinite (v));

        SettingsFolder settings;
        const auto crafted = stateWithRoomCopy (bytes, "Damaged");
        ASSERT_FALSE (crafted.isEmpty());
        AmbiroProcessor p;
        p.setStateInformation (crafted.getData(), (int) crafted.getSize());
        if (p.getUserRoom() == nullptr)
        {
            EXPECT_EQ (p.getRoomId(), RoomLibrary::get().getDefaultRoomId());
        }
    }
}

TEST (AmbiroUserRooms, AnMp3FileBecomesARoom)
{
    // The file choosers offer MP3: the bundle decodes it as the workstation does.
    SettingsFolder settings;
    const juce::File fixtures (TOLVA_MP3_FIXTURES);
    struct Case { const char* file; const char* id; int channels; double rate; };
    for (const auto& c : { Case { "sine440-mono-44k.mp3", "user:sine440-mono-44k", 1, 44100.0 },
                           Case { "sine440-880-stereo-48k-id3v2.mp3", "user:sine440-880-stereo-48k-id3v2", 2, 48000.0 } })
    {
        SCOPED_TRACE (c.file);
        AmbiroProcessor p;
        juce::String error;
        EXPECT_EQ (p.loadOwnIR (fixtures.getChildFile (c.file), error), c.id) << error;
        const auto room = RoomLibrary::get().getUserIR (c.id);
        ASSERT_NE (room, nullptr);
        EXPECT_EQ ((int) room->channels.size(), c.channels);
        EXPECT_EQ (room->sampleRate, c.rate);
        EXPECT_NE (p.buildImpulseSet (p.snapshotIrSettings()), nullptr);
    }
}

TEST (AmbiroUserRooms, AFlacFileThatBeginsWithAnId3v2TagIsRead)
{
    // The dataset rooms' files begin with a 5,822-byte ID3v2 tag before "fLaC".
    SettingsFolder settings;
    juce::MemoryBlock flacBytes;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::MemoryOutputStream (flacBytes, false), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = roomAudio (1, 24000, 480, 0.5f);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const int body = 5822 - 10; // the tag's size after its 10-byte header, as four 7-bit groups
    juce::MemoryBlock tagged;
    const unsigned char header[] = { 'I', 'D', '3', 4, 0, 0, (unsigned char) ((body >> 21) & 0x7f), (unsigned char) ((body >> 14) & 0x7f),
                                     (unsigned char) ((body >> 7) & 0x7f), (unsigned char) (body & 0x7f) };
    tagged.append (header, sizeof (header));
    juce::MemoryBlock padding ((size_t) body, true);
    tagged.append (padding.getData(), padding.getSize());
    ASSERT_EQ (tagged.getSize(), 5822u);
    tagged.append (flacBytes.getData(), flacBytes.getSize());

    const auto room = ambiro::decodeUserIR (tagged.getData(), tagged.getSize(), "user:Tagged", "Tagged", "Tagged.flac");
    ASSERT_EQ (room.channels.size(), 1u);
    EXPECT_EQ ((int) room.channels[0].size(), 24000);

    const auto file = settings.file ("Tagged.flac");
    ASSERT_TRUE (file.replaceWithData (tagged.getData(), tagged.getSize()));
    juce::String error;
    const auto loaded = ambiro::loadIRFile (file, error);
    EXPECT_EQ (loaded.channels.size(), 1u) << error;
}

TEST (AmbiroUserRooms, ARoomSavedAndReadBackAgainAndAgainStaysTheSame)
{
    // A project saved and opened many times carries its room each time through
    // the FLAC copy: the second copy must hold the samples the first gave back.
    juce::WavAudioFormat wav;
    SettingsFolder settings;
    const auto file = settings.file ("Hall.wav");
    ASSERT_TRUE (writeAudio (wav, file, roomAudio (2, 9600, 240, 0.7f), 24));
    juce::String error;
    auto room = ambiro::loadIRFile (file, error);
    ASSERT_EQ (room.channels.size(), 2u) << error;
    const auto firstBytes = ambiro::encodeUserIR (room);
    const auto first = ambiro::decodeUserIR (firstBytes.getData(), firstBytes.getSize(), room.id, room.name, room.origin);
    ASSERT_EQ (first.channels.size(), 2u);
    // The first copy holds the room to within half a 24-bit step (its peak
    // of 1 as the largest 24-bit value).
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < room.channels[c].size(); ++i)
            ASSERT_NEAR (first.channels[c][i], std::min (room.channels[c][i], 8388607.0f / 8388608.0f), 0.5 / 8388608.0 + 1e-12)
                << c << " " << i;
    auto again = first;
    for (int round = 0; round < 5; ++round)
    {
        const auto bytes = ambiro::encodeUserIR (again);
        again = ambiro::decodeUserIR (bytes.getData(), bytes.getSize(), room.id, room.name, room.origin);
    }
    EXPECT_EQ (again.channels, first.channels);
}
