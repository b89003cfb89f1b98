// The room library as the build writes it: the index states the catalogue's
// targets, and every FLAC file decoded and its figures measured (decay time
// and direct-to-reverberant ratio) against those targets and the rows the
// library must hold, the index's make-up by
// category and feel, and the plug-in's own rooms equal to the files.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>

namespace
{
const juce::File roomsFolder { AMBIRO_ROOMS_DIR };

juce::var readIndex()
{
    return juce::JSON::parse (roomsFolder.getChildFile ("index.json").loadFileAsString());
}

ambiro::Channels decode (const juce::File& file, double& rate, int& bits)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    bits = (int) reader->bitsPerSample;
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    ambiro::Channels c ((size_t) b.getNumChannels());
    for (int i = 0; i < b.getNumChannels(); ++i)
        c[(size_t) i].assign (b.getReadPointer (i), b.getReadPointer (i) + b.getNumSamples());
    return c;
}

/** The catalogue's room of that id: the generator's targets. */
const ambiro::RoomSpec* specOf (const juce::String& id)
{
    for (const auto& spec : ambiro::roomCatalogue())
        if (juce::String (spec.id) == id)
            return &spec;
    return nullptr;
}

const juce::var* roomOf (const juce::var& index, const juce::String& id)
{
    for (auto& r : *index["rooms"].getArray())
        if (r["id"].toString() == id)
            return &r;
    return nullptr;
}
} // namespace

TEST (AmbiroRoomFiles, TheStatedRoomsMeasureAsTheyShould)
{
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
    const auto index = readIndex();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto* entry = roomOf (index, row.id);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ ((*entry)["name"].toString(), row.name);
        EXPECT_EQ ((*entry)["category"].toString(), row.category);
        EXPECT_EQ ((*entry)["source"].toString(), row.source);
        EXPECT_EQ ((*entry)["feel"].toString(), row.feel);
        EXPECT_EQ ((double) (*entry)["srcRate"], row.srcRate);
        EXPECT_EQ ((double) (*entry)["rt"], row.rt);
        EXPECT_EQ ((double) (*entry)["drr"], row.drr);
        double rate = 0.0;
        int bits = 0;
        const auto channels = decode (roomsFolder.getChildFile ((*entry)["file"].toString()), rate, bits);
        ASSERT_EQ ((int) channels.size(), row.channels);
        EXPECT_EQ (rate, 48000.0);
        EXPECT_EQ (bits, 24);
        const auto measured = ambiro::measureRoom (channels, rate);
        EXPECT_NEAR (measured.rt, row.rt, 0.0005 + 0.002 * row.rt);
        EXPECT_NEAR (measured.drr, row.drr, 0.05);
    }
    EXPECT_EQ ((*roomOf (index, "stereo-concert-halls-concert-hall-1"))["section"].toString(), "Stereo");
    EXPECT_EQ ((*roomOf (index, "stereo-concert-halls-concert-hall-1"))["place"].toString(), "Concert Halls");
    EXPECT_EQ ((*roomOf (index, "arni-studio-room-1"))["place"].toString(), "Aalto Acoustics Lab, Espoo, Finland");
}

TEST (AmbiroRoomFiles, EveryFileMeasuresAsItsIndexRowAndTheRangesHold)
{
    const auto index = readIndex();
    const auto* rooms = index["rooms"].getArray();
    ASSERT_NE (rooms, nullptr);
    ASSERT_EQ (rooms->size(), 236);
    double rtLow = 1e9, rtHigh = 0, drrLow = 1e9, drrHigh = -1e9, longestMono = 0, shortest = 1e9, longest = 0;
    juce::String slowest, fastest;
    for (auto& r : *rooms)
    {
        const auto id = r["id"].toString();
        SCOPED_TRACE (id);
        double rate = 0.0;
        int bits = 0;
        const auto channels = decode (roomsFolder.getChildFile (r["file"].toString()), rate, bits);
        ASSERT_FALSE (channels.empty());
        const bool stereo = r["source"].toString() == "tolva";
        ASSERT_EQ ((int) channels.size(), stereo ? 2 : 1);
        // The index states the generator's targets, and the file measures as
        // they ask (the index is not a measurement of the file).
        const auto* spec = specOf (id);
        ASSERT_NE (spec, nullptr);
        const double rt = r["rt"], drr = r["drr"];
        EXPECT_EQ (rt, spec->rt);
        EXPECT_EQ (drr, spec->drr);
        const auto measured = ambiro::measureRoom (channels, rate);
        EXPECT_NEAR (measured.rt, spec->rt, 0.0005 + 0.002 * spec->rt);
        EXPECT_NEAR (measured.drr, spec->drr, 0.05);
        EXPECT_EQ (r["feel"].toString(), rt < 0.3 ? "Dry" : rt < 0.8 ? "Medium" : "Live");
        const double seconds = (double) channels[0].size() / rate;
        if (rt < rtLow) { rtLow = rt; fastest = id; }
        if (rt > rtHigh) { rtHigh = rt; slowest = id; }
        drrLow = std::min (drrLow, drr);
        drrHigh = std::max (drrHigh, drr);
        shortest = std::min (shortest, seconds);
        longest = std::max (longest, seconds);
        if (! stereo)
            longestMono = std::max (longestMono, seconds);
        else
            EXPECT_GE (seconds, 0.495 - 1e-4);
    }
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
    const auto index = readIndex();
    std::vector<std::pair<juce::String, int>> categories;
    std::map<juce::String, int> feels, sources;
    for (auto& r : *index["rooms"].getArray())
    {
        const auto c = r["category"].toString();
        if (categories.empty() || categories.back().first != c)
            categories.push_back ({ c, 0 });
        ++categories.back().second;
        ++feels[r["feel"].toString()];
        ++sources[r["source"].toString()];
    }
    const std::vector<std::pair<juce::String, int>> expected {
        { "Home", 26 }, { "Offices & meeting rooms", 22 }, { "Classrooms & lecture halls", 13 },
        { "Halls, corridors & stairs", 20 }, { "Shops, bars & restaurants", 28 }, { "Cars & transit", 10 },
        { "Outside", 22 }, { "Studio room (variable)", 6 }, { "Cars", 8 }, { "Cathedrals", 8 },
        { "Concert Halls", 14 }, { "Indoors", 40 }, { "Outdoors", 6 }, { "Through Wall", 13 } };
    EXPECT_EQ (categories, expected); // each category in one run, in this order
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
    EXPECT_TRUE (roomsFolder.getChildFile ("index.json").loadFileAsString().contains ("\r\n"));
}

TEST (AmbiroRoomLibrary, ThePluginsRoomsAreTheFilesRooms)
{
    auto& library = RoomLibrary::get();
    ASSERT_EQ (library.rooms.size(), 236);
    EXPECT_EQ (library.categories.size(), 14);
    EXPECT_EQ (library.categories[0], "Home");
    EXPECT_EQ (library.categories[13], "Through Wall");
    ASSERT_EQ (library.credits.size(), 4);
    EXPECT_EQ (library.credits[3], "Stereo rooms: Tolva's own IR library");
    EXPECT_EQ (library.getDefaultRoomId(), "mit-conference-room-1");
    const auto* room = library.findRoom ("mit-conference-room-1");
    ASSERT_NE (room, nullptr);
    EXPECT_EQ (room->indexInCategory, 0);
    EXPECT_EQ (room->countInCategory, 22);
    EXPECT_EQ (room->channels, 1);
    EXPECT_EQ (library.findRoom ("nowhere"), nullptr);
    EXPECT_FALSE (library.describeRoom ("nowhere").has_value());

    for (const char* id : { "mit-conference-room-1", "stereo-outdoors-street" })
    {
        SCOPED_TRACE (id);
        double rate = 0.0;
        int bits = 0;
        const auto file = decode (roomsFolder.getChildFile (juce::String (id) + ".flac"), rate, bits);
        const auto made = library.loadRoomChannels (id, true);
        ASSERT_EQ (made.size(), file.size());
        for (size_t c = 0; c < made.size(); ++c)
        {
            ASSERT_EQ (made[c].size(), file[c].size());
            for (size_t i = 0; i < made[c].size(); ++i)
                ASSERT_NEAR (made[c][i], file[c][i], 1.0 / (1 << 23)) << c << " " << i;
        }
        EXPECT_EQ (library.loadRoomChannels (id, false), made); // from the cache
    }
}

TEST (AmbiroRoomLibrary, ChoosingALibraryRoomBuildsIt)
{
    AmbiroProcessor p;
    p.setRoom ("stereo-cathedrals-cathedral-1");
    EXPECT_EQ (p.getRoomId(), "stereo-cathedrals-cathedral-1");
    const auto set = p.buildImpulseSet (p.snapshotIrSettings());
    ASSERT_NE (set, nullptr);
    const auto info = p.getRoomInfo();
    ASSERT_NE (info, nullptr);
    EXPECT_TRUE (info->stereo);
    EXPECT_NEAR (info->rt60, RoomLibrary::get().findRoom ("stereo-cathedrals-cathedral-1")->rt, 0.05 * info->rt60);
    EXPECT_TRUE (set->oneSourceCapable);
    p.setRoom ("nowhere");
    EXPECT_EQ (p.getRoomId(), "stereo-cathedrals-cathedral-1");
}
