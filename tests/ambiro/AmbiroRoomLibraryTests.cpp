// The room library as the build writes it into the bundle: the index states
// the generator's targets, and every FLAC file, decoded as the plug-in decodes
// it, measures (decay time and direct-to-reverberant ratio) as those targets
// ask; the rows the library must hold and the index's make-up by category and
// feel; a room read from the bundle is the room the catalogue makes, to the
// bit. Then libraries read from small folders made here: an index of two
// rooms, one behind an ID3v2 tag, read as written; indexes and room files
// missing, damaged or hostile fall back on the catalogue or give no room,
// without crashing.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/AmbiroRoomFiles.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "platform/FlacAudioFormat.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace
{
// The build passes this folder in. The tests only read from it, so they share it in any order.
// Tests that damage files make their own RoomsFolder instead. A room is checked along one path:
// readRoomIndex gives its entry, decodeFile its samples, and specOf the catalogue's targets to
// hold both against.
const juce::File bundleRooms { AMBIRO_ROOMS_DIR };

/** A room file of the bundle decoded as the library decodes it. */
ambiro::Channels decodeFile (const juce::File& folder, const juce::String& name, double& rate)
{
    juce::MemoryBlock bytes;
    // Set before the read, so that a file that can't be read leaves a defined rate of 0 beside the
    // empty channels that signal failure.
    rate = 0.0;
    if (! ambiro::readRoomFile (folder, name, bytes))
        return {};
    return ambiro::decodeRoomFile (bytes.getData(), bytes.getSize(), rate);
}

/** The catalogue's room of that id: the generator's targets. */
const ambiro::RoomSpec* specOf (const juce::String& id)
{
    // A plain search by id that returns null for an unknown one. Some callers dereference the
    // result straight away, so they may pass only ids the catalogue holds.
    for (const auto& spec : ambiro::roomCatalogue())
        if (juce::String (spec.id) == id)
            return &spec;
    return nullptr;
}

// The entry with that id, or null if there is none or if "rooms" is not a list. The pointer leads
// into the index's own array, so the index must outlive it and stay unchanged.
const juce::var* roomOf (const juce::var& index, const juce::String& id)
{
    if (const auto* rooms = index["rooms"].getArray())
        for (auto& r : *rooms)
            if (r["id"].toString() == id)
                return &r;
    return nullptr;
}

/** Same samples, bit for bit. */
bool sameBits (const ambiro::Channels& a, const ambiro::Channels& b)
{
    // Two empty sets count as the same, so a caller comparing two loads must first make sure that
    // they did not both fail.
    if (a.size() != b.size())
        return false;
    // The lengths are compared first, as memcmp reads a's byte count from both sides. Comparing
    // bytes is stricter than comparing floats: 0.0 and -0.0 differ here.
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp (a[c].data(), b[c].data(), a[c].size() * sizeof (float)) != 0)
            return false;
    return true;
}
} // namespace

TEST (AmbiroRoomFiles, TheStatedRoomsMeasureAsTheyShould)
{
    // The expected figures are written out here and not taken from the catalogue, so a change made
    // to the catalogue and the index alike still shows.
    struct Row { const char* id; const char* name; const char* category; const char* source; double rt, drr; const char* feel; double srcRate; int channels; };
    const Row rows[] = {
        { "mit-conference-room-1", "Conference room 1", "Offices & meeting rooms", "mit", 0.379, 4.4, "Medium", 32000, 1 },
        { "but-hotel-room-far", "Hotel room, far", "Home", "but", 0.888, -18.0, "Live", 16000, 1 },
        { "but-hotel-room-near", "Hotel room, near", "Home", "but", 0.379, -0.3, "Medium", 16000, 1 },
        { "arni-studio-room-1", "Studio room 1", "Studio room (variable)", "arni", 0.436, -6.5, "Medium", 44100, 1 },
        { "stereo-concert-halls-concert-hall-1", "Concert Hall 1", "Concert Halls", "tolva", 2.616, -20.4, "Live", 48000, 2 },
        { "stereo-cathedrals-cathedral-8", "Cathedral 8", "Cathedrals", "tolva", 8.171, -25.9, "Live", 48000, 2 },
        { "mit-front-yard", "Front yard", "Outside", "mit", 0.011, 18.0, "Dry", 32000, 1 },
    };
    const auto index = ambiro::readRoomIndex (bundleRooms);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto* entry = roomOf (index, row.id);
        // A failed ASSERT leaves the whole test, so the rows after it go unchecked. It has to,
        // since the next lines dereference the entry.
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ ((*entry)["name"].toString(), row.name);
        EXPECT_EQ ((*entry)["category"].toString(), row.category);
        EXPECT_EQ ((*entry)["source"].toString(), row.source);
        EXPECT_EQ ((*entry)["feel"].toString(), row.feel);
        EXPECT_EQ ((double) (*entry)["srcRate"], row.srcRate);
        EXPECT_EQ ((double) (*entry)["rt"], row.rt);
        EXPECT_EQ ((double) (*entry)["drr"], row.drr);
        const auto file = (*entry)["file"].toString();
        EXPECT_EQ (file, juce::String (row.id) + ".flac");
        double rate = 0.0;
        const auto channels = decodeFile (bundleRooms, file, rate);
        ASSERT_EQ ((int) channels.size(), row.channels);
        EXPECT_EQ (rate, 48000.0);
        const auto measured = ambiro::measureRoom (channels, rate);
        // The allowance is half a unit of the third decimal, to which the figures are stated, plus
        // 0.2 % of the decay. That is about 0.0005 s for the front yard's 0.011 s and 0.017 s for
        // the cathedral's 8.171 s.
        EXPECT_NEAR (measured.rt, row.rt, 0.0005 + 0.002 * row.rt);
        EXPECT_NEAR (measured.drr, row.drr, 0.05);

        // 24 bits; the dataset rooms behind an ID3v2 tag, the maker's without.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (ambiro::readRoomFile (bundleRooms, file, bytes));
        // The offset of the first byte after any leading tags. The marker check and the reader
        // below both start from it.
        const auto start = ambiro::skipId3v2Tags (bytes.getData(), bytes.getSize());
        EXPECT_EQ (start > 0, row.channels == 1);
        EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + start, "fLaC", 4), 0);
        platform::FlacAudioFormat flac;
        // The stream reads from bytes without copying, so bytes must outlive the reader; being
        // declared earlier, it is destroyed later. The closing true has the stream deleted if the
        // reader can't be opened; otherwise the reader owns it.
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (
            new juce::MemoryInputStream (static_cast<const char*> (bytes.getData()) + start, bytes.getSize() - start, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
    }
    // Dereferenced unchecked: these ids are rows of the table above, so the loop would have left
    // the test if either were not in the index.
    EXPECT_EQ ((*roomOf (index, "stereo-concert-halls-concert-hall-1"))["section"].toString(), "Stereo");
    EXPECT_EQ ((*roomOf (index, "stereo-concert-halls-concert-hall-1"))["place"].toString(), "Concert Halls");
    EXPECT_EQ ((*roomOf (index, "arni-studio-room-1"))["place"].toString(), "Aalto Acoustics Lab, Espoo, Finland");
}

TEST (AmbiroRoomFiles, EveryFileMeasuresAsItsGeneratorsTargetsAndTheRangesHold)
{
    const auto index = ambiro::readRoomIndex (bundleRooms);
    const auto* rooms = index["rooms"].getArray();
    ASSERT_NE (rooms, nullptr);
    ASSERT_EQ (rooms->size(), 236);
    // Each low starts above and each high below what a room can give, so the first room replaces
    // them. The ratio is in decibels and often negative, so its high can't start at 0 as the
    // decay's does.
    double rtLow = 1e9, rtHigh = 0, drrLow = 1e9, drrHigh = -1e9, longestMono = 0, shortest = 1e9, longest = 0;
    juce::String slowest, fastest;
    for (auto& r : *rooms)
    {
        const auto id = r["id"].toString();
        SCOPED_TRACE (id);
        double rate = 0.0;
        const auto channels = decodeFile (bundleRooms, r["file"].toString(), rate);
        ASSERT_FALSE (channels.empty());
        EXPECT_EQ (rate, 48000.0);
        // The source decides the channel count: rooms from "tolva" have two channels, all others
        // one. The length limits further down use the same split.
        const bool stereo = r["source"].toString() == "tolva";
        ASSERT_EQ ((int) channels.size(), stereo ? 2 : 1);
        // The generator's targets (the catalogue's, which the index states):
        // the file is measured against them, not against figures measured
        // from it.
        const auto* spec = specOf (id);
        ASSERT_NE (spec, nullptr);
        const double rt = r["rt"], drr = r["drr"];
        EXPECT_EQ (rt, spec->rt);
        EXPECT_EQ (drr, spec->drr);
        const auto measured = ambiro::measureRoom (channels, rate);
        EXPECT_NEAR (measured.rt, spec->rt, 0.0005 + 0.002 * spec->rt);
        EXPECT_NEAR (measured.drr, spec->drr, 0.05);
        // The limits belong to the livelier feel: exactly 0.3 s is Medium and exactly 0.8 s is
        // Live. So 0.011 is Dry, 0.379 Medium and 0.888 Live. The stated decay decides, not the
        // measured one, so measuring error can't move a room across a limit.
        EXPECT_EQ (r["feel"].toString(), rt < 0.3 ? "Dry" : rt < 0.8 ? "Medium" : "Live");
        const double seconds = (double) channels[0].size() / rate;
        // One sample of leeway, about 21 microseconds at 48 kHz, since a length in seconds need
        // not fall on a whole sample.
        EXPECT_NEAR (seconds, spec->length, 1.0 / rate);
        // Strictly less, so among rooms of equal decay the first in the index is the one named.
        if (rt < rtLow) { rtLow = rt; fastest = id; }
        if (rt > rtHigh) { rtHigh = rt; slowest = id; }
        drrLow = std::min (drrLow, drr);
        drrHigh = std::max (drrHigh, drr);
        shortest = std::min (shortest, seconds);
        longest = std::max (longest, seconds);
        // The two kinds have opposite limits: mono rooms have a greatest length, checked after the
        // loop, while each stereo room must reach a least one here. The 1e-4 s is about five
        // samples at 48 kHz.
        if (! stereo)
            longestMono = std::max (longestMono, seconds);
        else
            EXPECT_GE (seconds, 0.495 - 1e-4);
    }
    // Exact comparisons hold because the extremes were gathered from the stated figures, not from
    // the measurements.
    EXPECT_EQ (rtLow, 0.011);
    EXPECT_EQ (fastest, "mit-front-yard");
    EXPECT_EQ (rtHigh, 8.171);
    EXPECT_EQ (slowest, "stereo-cathedrals-cathedral-8");
    EXPECT_EQ (drrLow, -25.9);
    EXPECT_EQ (drrHigh, 22.9);
    EXPECT_NEAR (shortest, 0.051, 1e-4);
    EXPECT_LE (longestMono, 1.87 + 1e-4);
    EXPECT_NEAR (longest, 6.0, 1e-4);
}

TEST (AmbiroRoomFiles, TheIndexHoldsItsCategoriesAndFeels)
{
    const auto index = ambiro::readRoomIndex (bundleRooms);
    ASSERT_TRUE (index["rooms"].isArray());
    std::vector<std::pair<juce::String, int>> categories;
    std::map<juce::String, int> feels, sources;
    for (auto& r : *index["rooms"].getArray())
    {
        const auto c = r["category"].toString();
        // A new entry starts whenever the category differs from the one before. Home, Cars, Home
        // would give three entries rather than two, so a category split in the index fails the
        // comparison below even if its total is right.
        if (categories.empty() || categories.back().first != c)
            categories.push_back ({ c, 0 });
        ++categories.back().second;
        ++feels[r["feel"].toString()];
        ++sources[r["source"].toString()];
    }
    // The counts add up to the library's 236 rooms, as do the feels and the sources below. The
    // last six add up to 89, the count for "tolva". A room added to the library changes one number
    // in each of the three groups.
    const std::vector<std::pair<juce::String, int>> expected {
        { "Home", 26 }, { "Offices & meeting rooms", 22 }, { "Classrooms & lecture halls", 13 },
        { "Halls, corridors & stairs", 20 }, { "Shops, bars & restaurants", 28 }, { "Cars & transit", 10 },
        { "Outside", 22 }, { "Studio room (variable)", 6 }, { "Cars", 8 }, { "Cathedrals", 8 },
        { "Concert Halls", 14 }, { "Indoors", 40 }, { "Outdoors", 6 }, { "Through Wall", 13 } };
    EXPECT_EQ (categories, expected); // each category in one run, in this order
    // Looking up a key the map lacks gives 0, so a feel that no room has shows as a wrong count.
    EXPECT_EQ (feels["Dry"], 77);
    EXPECT_EQ (feels["Medium"], 99);
    EXPECT_EQ (feels["Live"], 60);
    EXPECT_EQ (sources["mit"], 123);
    EXPECT_EQ (sources["but"], 18);
    EXPECT_EQ (sources["arni"], 6);
    EXPECT_EQ (sources["tolva"], 89);
    const auto credits = index["credits"];
    EXPECT_EQ (credits["tolva"].toString(), "Stereo rooms: Tolva's own IR library");
    for (const char* key : { "mit", "but", "arni" })
        EXPECT_TRUE (credits[key].toString().contains ("synthesised")) << key;
    // The index is written with CRLF line ends. This fails if a tool or a checkout turns them all
    // into bare LF.
    EXPECT_TRUE (bundleRooms.getChildFile ("index.json").loadFileAsString().contains ("\r\n"));
}

TEST (AmbiroRoomLibrary, ARoomReadFromTheBundleIsTheRoomMadeHereToTheBit)
{
    RoomLibrary bundle { bundleRooms };
    ASSERT_FALSE (bundle.roomsMadeHere);
    EXPECT_EQ (bundle.roomsFolder, bundleRooms);
    ASSERT_EQ (bundle.rooms.size(), 236);
    EXPECT_EQ (bundle.categories.size(), 14);
    EXPECT_EQ (bundle.categories[0], "Home");
    EXPECT_EQ (bundle.categories[13], "Through Wall");
    ASSERT_EQ (bundle.credits.size(), 4);
    EXPECT_EQ (bundle.credits[3], "Stereo rooms: Tolva's own IR library");
    // The default is a named room and not simply the first: the first category is Home, while this
    // room belongs to the offices.
    EXPECT_EQ (bundle.getDefaultRoomId(), "mit-conference-room-1");
    const auto* room = bundle.findRoom ("mit-conference-room-1");
    ASSERT_NE (room, nullptr);
    EXPECT_EQ (room->indexInCategory, 0);
    EXPECT_EQ (room->countInCategory, 22);
    EXPECT_EQ (room->channels, 1);
    EXPECT_EQ (room->srcRate, 32000.0);
    EXPECT_EQ (bundle.findRoom ("stereo-concert-halls-concert-hall-1")->channels, 2);
    EXPECT_EQ (bundle.findRoom ("nowhere"), nullptr);
    EXPECT_FALSE (bundle.describeRoom ("nowhere").has_value());

    // This test program is no bundle: its library makes the rooms, and holds
    // the same entries.
    auto& madeHere = RoomLibrary::get();
    EXPECT_TRUE (madeHere.roomsMadeHere);
    EXPECT_EQ (madeHere.roomsFolder, juce::File());
    // Must stop the test if the sizes differ, because getReference does not check its index in a
    // release build.
    ASSERT_EQ (madeHere.rooms.size(), bundle.rooms.size());
    // Compared by position, so the order of the rooms has to agree as well as their contents.
    for (int i = 0; i < bundle.rooms.size(); ++i)
    {
        const auto& a = bundle.rooms.getReference (i);
        const auto& b = madeHere.rooms.getReference (i);
        EXPECT_TRUE (a.id == b.id && a.name == b.name && a.category == b.category && a.section == b.section && a.source == b.source
                     && a.place == b.place && a.feel == b.feel && a.file == b.file && a.rt == b.rt && a.drr == b.drr
                     && a.srcRate == b.srcRate && a.rate == b.rate && a.channels == b.channels
                     && a.indexInCategory == b.indexInCategory && a.countInCategory == b.countInCategory)
            << a.id;
    }
    EXPECT_EQ (bundle.credits, madeHere.credits);

    // Every eighth room, tagged and untagged, short and long: the file, the
    // bundle library's room and the catalogue's synthesis hold the same bits.
    for (int i = 0; i < bundle.rooms.size(); i += 8)
    {
        const auto& id = bundle.rooms.getReference (i).id;
        SCOPED_TRACE (id);
        double rate = 0.0;
        const auto file = decodeFile (bundleRooms, id + ".flac", rate);
        const auto made = ambiro::synthesiseRoom (*specOf (id));
        // Without this, a room that came out empty on all sides would pass the comparisons below.
        ASSERT_FALSE (made.empty());
        EXPECT_TRUE (sameBits (file, made));
        // The second argument asks the library to keep the room in its cache. It alternates here
        // (true for 0, 16, 32 and so on), so both ways of loading are covered.
        EXPECT_TRUE (sameBits (bundle.loadRoomChannels (id, i % 16 == 0), made));
    }
    for (const char* id : { "mit-conference-room-1", "stereo-cathedrals-cathedral-8" })
    {
        const auto read = bundle.loadRoomChannels (id, true);
        EXPECT_TRUE (sameBits (read, madeHere.loadRoomChannels (id, true))) << id;
        EXPECT_TRUE (sameBits (bundle.loadRoomChannels (id, false), read)) << id; // from the cache
    }
}

TEST (AmbiroRoomLibrary, ChoosingALibraryRoomBuildsIt)
{
    AmbiroProcessor p;
    p.setRoom ("stereo-cathedrals-cathedral-1");
    EXPECT_EQ (p.getRoomId(), "stereo-cathedrals-cathedral-1");
    // Builds from the snapshot directly on this thread, so the test need not wait for a worker.
    // The room info is read only afterwards.
    const auto set = p.buildImpulseSet (p.snapshotIrSettings());
    ASSERT_NE (set, nullptr);
    const auto info = p.getRoomInfo();
    ASSERT_NE (info, nullptr);
    EXPECT_TRUE (info->stereo);
    EXPECT_NEAR (info->rt60, RoomLibrary::get().findRoom ("stereo-cathedrals-cathedral-1")->rt, 0.05 * info->rt60);
    EXPECT_TRUE (set->oneSourceCapable);
    // An unknown id must be ignored and leave the room chosen before in place.
    p.setRoom ("nowhere");
    EXPECT_EQ (p.getRoomId(), "stereo-cathedrals-cathedral-1");
}

TEST (AmbiroRoomLibrary, TheRoomsFolderIsFoundBesideTheBundlesBinary)
{
    // An empty rooms path means that no folder is expected, as the full path of an empty File is
    // an empty string.
    struct Case { const char* binary; const char* rooms; };
    // Nothing is created on disk, so the answer rests on the path alone. The binary must lie in
    // Contents/<architecture>-linux of a folder ending in .vst3; the rooms are then in
    // Resources/rooms under the same Contents. Each of the other rows breaks the pattern in some
    // way.
    const Case cases[] = {
        { "/opt/p/Ambiro.vst3/Contents/x86_64-linux/Ambiro.so", "/opt/p/Ambiro.vst3/Contents/Resources/rooms" },
        { "/opt/p/Ambiro.vst3/Contents/aarch64-linux/Ambiro.so", "/opt/p/Ambiro.vst3/Contents/Resources/rooms" },
        { "/opt/p/Ambiro/Contents/x86_64-linux/Ambiro.so", "" }, // no bundle
        { "/opt/p/Ambiro.vst3/Contents/x86_64-win/Ambiro.so", "" },
        { "/opt/p/Ambiro.vst3/Other/x86_64-linux/Ambiro.so", "" },
        { "/usr/bin/ambiro_room_library_tests", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ambiro::roomsFolderOfBinary (juce::File (c.binary)).getFullPathName(), c.rooms) << c.binary;
    // This program is not a bundle.
    EXPECT_EQ (ambiro::bundleRoomsFolder(), juce::File());
}

TEST (AmbiroRoomLibrary, LeadingId3v2TagsAreSkipped)
{
    // Builds an ID3v2 tag followed by rest: "ID3", version, a zero revision, flags, four size
    // bytes and then the body. Since rest may itself begin with a tag, calls can be nested to
    // chain tags.
    const auto tag = [] (int version, int flags, size_t body, std::string rest) {
        std::string t = "ID3";
        t += (char) version;
        t += '\0';
        t += (char) flags;
        // The size is written seven bits to a byte, highest first, with each top bit clear. A body
        // of 300 is 2 * 128 + 44, so the bytes are 0, 0, 2, 44.
        for (int shift = 21; shift >= 0; shift -= 7)
            t += (char) ((body >> shift) & 0x7f);
        // The stated size leaves out the 10-byte header and the footer. A version 4 tag with flag
        // 0x10 has 10 footer bytes more, so a body of 300 ends at 10 + 300 + 10 = 320. Version 3
        // has no footer and ends at 310 whatever the flag says.
        return t + std::string (body + (version >= 4 && (flags & 0x10) ? 10 : 0), 'x') + rest;
    };
    struct Case { const char* what; std::string bytes; size_t start; };
    // Two tags end at (10 + 20) + (10 + 40) = 80. A tag that claims 310 bytes where 200 exist is
    // skipped to the end of the data, never past it. A header with an impossible size byte or
    // version is no tag, so nothing is skipped. Those two strings are given their length of 10
    // because they contain zero bytes, which would otherwise end them early.
    const Case cases[] = {
        { "no tag", "fLaC....", 0 },
        { "v2.3 tag", tag (3, 0, 300, "fLaC"), 310 },
        { "v2.4 tag with a footer", tag (4, 0x10, 300, "fLaC"), 320 },
        { "a footer flag of v2.3 means nothing", tag (3, 0x10, 300, "fLaC"), 310 },
        { "the Part's 5,822 bytes", tag (4, 0, 5812, "fLaC"), 5822 },
        { "two tags", tag (3, 0, 20, tag (4, 0, 40, "fLaC")), 80 },
        { "a tag claiming more than there is", tag (4, 0, 300, "fLaC").substr (0, 200), 200 },
        { "a size byte with its top bit set", std::string ("ID3\x04\x00\x00\x00\x00\x81\x00", 10) + "fLaC", 0 },
        { "version 0xFF", std::string ("ID3\xff\x00\x00\x00\x00\x01\x00", 10) + "fLaC", 0 },
        { "shorter than a tag header", "ID3\x04", 0 },
        { "nothing", "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ambiro::skipId3v2Tags (c.bytes.data(), c.bytes.size()), c.start) << c.what;
    EXPECT_EQ (ambiro::skipId3v2Tags (nullptr, 0), 0u);
}

namespace
{
/** Samples on 24-bit steps, as a room file holds them. */
ambiro::Samples steppedSignal (int frames, double hz, float level)
{
    ambiro::Samples s ((size_t) frames);
    // A sine that falls to 1/e every 4000 frames. Each value is rounded to a whole step before it
    // is stored. Without that, encoding would round it instead, and the decoded samples could not
    // match these bit for bit.
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = (float) ambiro::storedStepsOf ((float) (level * std::exp (-i / 4000.0) * std::sin (6.283185307 * hz * i / 48000.0)))
                        * ambiro::storedStep;
    return s;
}

/** 24-bit FLAC of those samples, exactly. */
juce::MemoryBlock flacOf (const ambiro::Channels& channels, double rate)
{
    juce::MemoryBlock bytes;
    juce::FlacAudioFormat flac;
    // The writer takes over the memory stream, which fills bytes from the start. The 24 is the bit
    // depth that the step values below are scaled for.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned int) channels.size(), 24, {}, 5));
    if (writer == nullptr)
        return {};
    std::vector<std::vector<int>> ints;
    std::vector<const int*> pointers;
    for (const auto& c : channels)
    {
        // The outer vector may grow and move its elements while the loop runs. The pointers taken
        // below stay valid, because a moved vector keeps its buffer. v must be complete before its
        // data() is taken, as push_back can reallocate.
        auto& v = ints.emplace_back();
        for (auto x : c)
            v.push_back (ambiro::storedStepsOf (x) * 256);
        pointers.push_back (v.data());
    }
    // The writer finds the end of the channel list by this null pointer.
    pointers.push_back (nullptr);
    // The first channel sets the frame count, so there must be one, and the others must be at
    // least as long.
    writer->write (pointers.data(), (int) channels[0].size());
    // Destroying the writer finishes the stream and settles the size of bytes. It must happen
    // before bytes is returned, or the block could be incomplete.
    writer.reset();
    return bytes;
}

// Puts a version 2.4 tag without a footer in front of the FLAC data, with zeros for its body. The
// data then begins at 10 + 5812 = 5822.
juce::MemoryBlock withTag (const juce::MemoryBlock& flac)
{
    const int body = 5812;
    // 5812 is 45 * 128 + 52, so the size bytes are 0, 0, 45, 52. The first of them is fixed at 0,
    // which holds for any body below 2 MiB.
    const unsigned char header[] = { 'I', 'D', '3', 4, 0, 0, 0, (unsigned char) ((body >> 14) & 0x7f), (unsigned char) ((body >> 7) & 0x7f),
                                     (unsigned char) (body & 0x7f) };
    juce::MemoryBlock tagged (header, sizeof (header));
    juce::MemoryBlock padding ((size_t) body, true);
    tagged.append (padding.getData(), padding.getSize());
    tagged.append (flac.getData(), flac.getSize());
    return tagged;
}

// The first room leaves out "section" and "channels" to show their defaults, and the second has
// fields the library has no use for. Tests below edit this text by searching for "file":
// "fixture-tagged.flac" and for the id, and by cutting 40 characters off its end. A change of
// spacing would make the search find nothing, and the edit would be skipped without a word.
const char* const twoRooms = R"({
  "version": 1,
  "credits": { "mit": "First credit", "tolva": "Second credit" },
  "rooms": [
    { "id": "fixture-tagged", "name": "Tagged room", "category": "Home", "source": "mit", "place": "Here",
      "feel": "Dry", "file": "fixture-tagged.flac", "rt": 0.25, "drr": 3.5, "srcRate": 32000, "rate": 48000 },
    { "id": "fixture-stereo", "name": "Stereo room", "category": "Cars", "section": "Stereo", "source": "tolva",
      "place": "Cars", "feel": "Live", "file": "fixture-stereo.flac", "channels": 2, "rt": 1.5, "drr": -7,
      "srcRate": 48000, "rate": 48000, "from": "tolva", "continued": true }
  ]
})";

/** A folder of rooms made by the test: the two-room index (or another) and
    its FLAC files, the mono one behind an ID3v2 tag. */
struct RoomsFolder
{
    // Only supplies a unique path, which is used as a folder. The rooms lie one level below it, so
    // a test can put a file beside the rooms folder and still have it removed with the rest.
    juce::TemporaryFile temporary { "ambiro-rooms" };
    juce::File folder;
    ambiro::Channels tagged { steppedSignal (9600, 440.0, 0.8f) };
    // The channels differ in pitch and sign, so a reader that swapped or doubled them would be
    // noticed.
    ambiro::Channels stereo { steppedSignal (14400, 220.0, 0.7f), steppedSignal (14400, 330.0, -0.6f) };

    explicit RoomsFolder (const juce::String& index = twoRooms)
    {
        folder = temporary.getFile().getChildFile ("rooms");
        folder.createDirectory();
        // Written without a byte order mark and with CRLF line ends, like the bundle's index.
        folder.getChildFile ("index.json").replaceWithText (index, false, false, "\r\n");
        // The file names must be those in twoRooms. Both files are written whatever index is
        // passed in, so another index may name them too.
        write ("fixture-tagged.flac", withTag (flacOf (tagged, 48000.0)));
        write ("fixture-stereo.flac", flacOf (stereo, 48000.0));
    }
    // Deletes the unique folder and not just the rooms folder, so files placed beside the rooms go
    // as well.
    ~RoomsFolder() { temporary.getFile().deleteRecursively(); }

    void write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
    }
};
} // namespace

TEST (AmbiroRoomLibrary, AFolderOfTwoRoomsIsReadAsWritten)
{
    RoomsFolder made;
    RoomLibrary library { made.folder };
    ASSERT_FALSE (library.roomsMadeHere);
    ASSERT_EQ (library.rooms.size(), 2);
    EXPECT_EQ (library.categories, juce::StringArray ("Home", "Cars"));
    EXPECT_EQ (library.credits, juce::StringArray ("First credit", "Second credit"));
    // The bundle's default room is not in this index, so the first room is expected in its place.
    EXPECT_EQ (library.getDefaultRoomId(), "fixture-tagged");

    const auto* a = library.findRoom ("fixture-tagged");
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->name, "Tagged room");
    EXPECT_EQ (a->category, "Home");
    EXPECT_EQ (a->section, "");
    EXPECT_EQ (a->source, "mit");
    EXPECT_EQ (a->place, "Here");
    EXPECT_EQ (a->feel, "Dry");
    EXPECT_EQ (a->file, "fixture-tagged.flac");
    EXPECT_EQ (a->rt, 0.25);
    EXPECT_EQ (a->drr, 3.5);
    EXPECT_EQ (a->srcRate, 32000.0);
    EXPECT_EQ (a->rate, 48000.0);
    // The entry states no channel count, so it is read as mono.
    EXPECT_EQ (a->channels, 1);
    EXPECT_EQ (a->indexInCategory, 0);
    EXPECT_EQ (a->countInCategory, 1);
    EXPECT_FALSE (a->isUser);
    const auto* b = library.findRoom ("fixture-stereo");
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->section, "Stereo");
    EXPECT_EQ (b->channels, 2);
    EXPECT_EQ (b->drr, -7.0);

    // Neither id is the catalogue's: these samples can only come from the files.
    EXPECT_TRUE (sameBits (library.loadRoomChannels ("fixture-tagged", true), made.tagged));
    EXPECT_TRUE (sameBits (library.loadRoomChannels ("fixture-stereo", false), made.stereo));
    // Cached: the file may go, the room stays; an uncached one goes with it.
    made.folder.getChildFile ("fixture-tagged.flac").deleteFile();
    made.folder.getChildFile ("fixture-stereo.flac").deleteFile();
    EXPECT_TRUE (sameBits (library.loadRoomChannels ("fixture-tagged", false), made.tagged));
    // The room was not cached, its file is gone and the catalogue has no such id, so nothing is
    // left to give.
    EXPECT_TRUE (library.loadRoomChannels ("fixture-stereo", false).empty());
    EXPECT_TRUE (library.loadRoomChannels ("nowhere", false).empty());
}

TEST (AmbiroRoomLibrary, AMissingOrDamagedIndexFallsBackOnTheRoomsMadeHere)
{
    // Each damage is done after the folder is written and before the library is made from it.
    // Whatever the damage, the library must take the whole catalogue and nothing from the folder.
    struct Case { const char* what; std::function<void (const RoomsFolder&)> damage; };
    const Case cases[] = {
        { "no index", [] (const RoomsFolder& f) { f.folder.getChildFile ("index.json").deleteFile(); } },
        { "no folder", [] (const RoomsFolder& f) { f.folder.deleteRecursively(); } },
        { "not JSON", [] (const RoomsFolder& f) { f.folder.getChildFile ("index.json").replaceWithText (juce::String (twoRooms).dropLastCharacters (40)); } },
        { "rooms not a list", [] (const RoomsFolder& f) { f.folder.getChildFile ("index.json").replaceWithText (R"({ "rooms": { "id": "x" } })"); } },
        { "no rooms", [] (const RoomsFolder& f) { f.folder.getChildFile ("index.json").replaceWithText (R"({ "rooms": [] })"); } },
        { "a list, not an object", [] (const RoomsFolder& f) { f.folder.getChildFile ("index.json").replaceWithText ("[1, 2]"); } },
        { "nested deeper than an index", [] (const RoomsFolder& f) {
              // The brackets balance, so this is well-formed JSON with a list that isn't empty.
              // Only a limit on depth can turn it away, and without one a recursive parser would
              // go 5000 levels down the stack.
              f.folder.getChildFile ("index.json").replaceWithText (R"({ "rooms": [)" + juce::String::repeatedString ("[", 5000)
                                                                    + juce::String::repeatedString ("]", 5000) + "] }"); } },
        { "larger than an index", [] (const RoomsFolder& f) {
              // Five MiB of spaces before a good index still make valid JSON, so only a limit on
              // size can cause the fallback.
              f.folder.getChildFile ("index.json").replaceWithText (juce::String::repeatedString (" ", 5 * 1024 * 1024) + twoRooms); } },
        { "a folder named index.json", [] (const RoomsFolder& f) {
              // The file has to go first, since a folder can't be created under a name already in
              // use.
              f.folder.getChildFile ("index.json").deleteFile();
              f.folder.getChildFile ("index.json").createDirectory(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RoomsFolder made;
        c.damage (made);
        RoomLibrary library { made.folder };
        EXPECT_TRUE (library.roomsMadeHere);
        EXPECT_EQ (library.roomsFolder, juce::File());
        EXPECT_EQ (library.rooms.size(), 236);
        EXPECT_EQ (library.getDefaultRoomId(), "mit-conference-room-1");
        EXPECT_EQ (library.findRoom ("fixture-tagged"), nullptr);
        EXPECT_EQ (library.loadRoomChannels ("mit-front-yard", false), ambiro::synthesiseRoom (*specOf ("mit-front-yard")));
    }
}

TEST (AmbiroRoomLibrary, RoomsOfAnOddIndexBecomeEntriesOfSafeFigures)
{
    // Valid JSON with a filled list, so the library keeps to the folder and must give every wrong
    // or absent value a usable default instead of refusing the index.
    RoomsFolder made (R"({ "credits": [ "not an object" ],
      "rooms": [ { "id": "odd", "name": 5, "category": ["Home"], "channels": "two", "rt": "slow", "drr": -2,
                   "srcRate": 0, "rate": 1e9, "file": "fixture-tagged.flac" },
                 7,
                 { "id": "many", "channels": 1000000000000, "rate": 48000 } ] })");
    RoomLibrary library { made.folder };
    ASSERT_FALSE (library.roomsMadeHere);
    // The bare 7 counts as a room too: it becomes an entry with empty fields and is not dropped.
    ASSERT_EQ (library.rooms.size(), 3);
    EXPECT_TRUE (library.credits.isEmpty());
    const auto& odd = library.rooms.getReference (0);
    EXPECT_EQ (odd.id, "odd");
    // A number where text belongs is read as empty, not as "5".
    EXPECT_EQ (odd.name, "");
    EXPECT_EQ (odd.category, "");
    EXPECT_EQ (odd.channels, 1);
    EXPECT_EQ (odd.rt, 0.0);
    EXPECT_EQ (odd.drr, -2.0);
    // No rate the builder could not resample from.
    EXPECT_EQ (odd.srcRate, 48000.0);
    EXPECT_EQ (odd.rate, 48000.0);
    const auto& none = library.rooms.getReference (1);
    EXPECT_EQ (none.id, "");
    EXPECT_EQ (none.file, "");
    EXPECT_EQ (none.channels, 1);
    // 1000000000000 does not fit a 32-bit int. It has to be limited to 2 before it is narrowed:
    // narrowed first, it would wrap to -727379968 and no longer look like too many channels.
    EXPECT_EQ (library.rooms.getReference (2).channels, 2);
    EXPECT_EQ (library.categories, juce::StringArray (""));
    // All three entries have an empty category, so they are counted together as one.
    EXPECT_EQ (library.rooms.getReference (2).countInCategory, 3);
    // The odd room still names a good file.
    EXPECT_TRUE (sameBits (library.loadRoomChannels ("odd", false), made.tagged));
    EXPECT_TRUE (library.loadRoomChannels ("many", false).empty());
}

TEST (AmbiroRoomLibrary, AMissingOrDamagedRoomFileGivesNoRoomOrTheRoomMadeHere)
{
    // Declared before the cases, whose lambdas refer to it and to the blocks below, so these must
    // live until the loop ends.
    RoomsFolder good;
    const auto flac = flacOf (good.tagged, 48000.0);
    // The tag claims 5822 bytes but only 4000 are kept, so skipping it uses up the file and leaves
    // nothing to decode.
    juce::MemoryBlock truncatedTag (withTag (flac).getData(), 4000);
    juce::MemoryBlock garbage (20000, true);
    // A fixed pattern and not random bytes, so a failure repeats. It begins with 0 and 138, which
    // start neither a tag nor a FLAC stream.
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) (i * 7919 % 251);
    juce::MemoryBlock half (flac.getData(), flac.getSize() / 2);

    // file is the name put into the index, where an empty one stands for the full path of the good
    // file. noRoom tells whether the load must come back empty or may give what could be decoded.
    struct Case { const char* what; juce::String file; std::function<void (const RoomsFolder&)> damage; bool noRoom; };
    // For the names outside the folder, given as a path or hidden, a good FLAC file does exist at
    // that place. An empty result therefore shows that the name itself was refused.
    const Case cases[] = {
        { "missing", "fixture-tagged.flac", [] (const RoomsFolder& f) { f.folder.getChildFile ("fixture-tagged.flac").deleteFile(); }, true },
        { "empty", "fixture-tagged.flac", [] (const RoomsFolder& f) { f.write ("fixture-tagged.flac", {}); }, true },
        { "not FLAC", "fixture-tagged.flac", [&] (const RoomsFolder& f) { f.write ("fixture-tagged.flac", garbage); }, true },
        { "a tag longer than the file", "fixture-tagged.flac", [&] (const RoomsFolder& f) { f.write ("fixture-tagged.flac", truncatedTag); }, true },
        { "another rate than its entry's", "fixture-tagged.flac",
          [&] (const RoomsFolder& f) { f.write ("fixture-tagged.flac", flacOf (good.tagged, 44100.0)); }, true },
        { "a folder of that name", "fixture-tagged.flac", [] (const RoomsFolder& f) {
              f.folder.getChildFile ("fixture-tagged.flac").deleteFile();
              f.folder.getChildFile ("fixture-tagged.flac").createDirectory(); }, true },
        { "outside the folder", "../outside.flac", [&] (const RoomsFolder& f) { f.folder.getSiblingFile ("outside.flac").replaceWithData (flac.getData(), flac.getSize()); }, true },
        { "a path", "", [] (const RoomsFolder&) {}, true },
        { "hidden", ".fixture-tagged.flac", [&] (const RoomsFolder& f) { f.write (".fixture-tagged.flac", flac); }, true },
        { "cut in half", "fixture-tagged.flac", [&] (const RoomsFolder& f) { f.write ("fixture-tagged.flac", half); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RoomsFolder made;
        c.damage (made);
        auto index = juce::String (twoRooms);
        // Only the "file" field changes. The id stays "fixture-tagged", so one load call serves
        // all cases.
        if (c.file != "fixture-tagged.flac")
            index = index.replace (R"("file": "fixture-tagged.flac")",
                                   "\"file\": \"" + (c.file.isEmpty() ? made.folder.getChildFile ("fixture-tagged.flac").getFullPathName() : c.file) + "\"");
        made.folder.getChildFile ("index.json").replaceWithText (index);
        // Made only after the damage and the new index are both on disk.
        RoomLibrary library { made.folder };
        ASSERT_FALSE (library.roomsMadeHere);
        const auto room = library.loadRoomChannels ("fixture-tagged", true);
        if (c.noRoom)
            EXPECT_TRUE (room.empty());
        else
        {
            // What decodes of a damaged stream: one channel of the stated
            // length at most, finite, the part before the cut as written.
            ASSERT_EQ (room.size(), 1u);
            EXPECT_LE (room[0].size(), made.tagged[0].size());
            for (auto v : room[0])
                ASSERT_TRUE (std::isfinite (v));
            // Stops the test before the loop below could read past the end of a shorter result. It
            // also requires that half the bytes give at least 2000 of the 9600 frames.
            ASSERT_GE (room[0].size(), 2000u);
            for (size_t i = 0; i < 2000; ++i)
                ASSERT_EQ (room[0][i], made.tagged[0][i]) << i;
        }
        // The other room of the folder is untouched.
        EXPECT_TRUE (sameBits (library.loadRoomChannels ("fixture-stereo", false), made.stereo));
    }

    // A room of the catalogue whose file is damaged is made here, the same to the bit.
    RoomsFolder made (juce::String (twoRooms).replace ("fixture-tagged", "mit-front-yard"));
    // The replacement above renamed both the id and the file, so this damages the file that the
    // renamed entry points to.
    made.write ("mit-front-yard.flac", garbage);
    RoomLibrary library { made.folder };
    ASSERT_FALSE (library.roomsMadeHere);
    // The fallback here is for one room: the library still works from the folder, and only this id
    // is synthesised. The same bytes under "fixture-tagged" gave no room, because the catalogue
    // lacks that id.
    EXPECT_TRUE (sameBits (library.loadRoomChannels ("mit-front-yard", false), ambiro::synthesiseRoom (*specOf ("mit-front-yard"))));
}
