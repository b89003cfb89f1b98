/*
 * Feeds NewProjectSettings::read from a small in-memory map and checks what comes out: the
 * defaults for absent keys, the limits put on numbers, and the values taken from text. The time
 * signature is tested apart from reading, by setting its text on a plain settings object and
 * asking timeSignatureToApply for a pair. An empty optional there covers both the ordinary 4/4 and
 * text that cannot be used.
 */
#include "session/templates/NewProjectSettings.h"

#include <gtest/gtest.h>

namespace
{
    NewProjectSettings readFrom (std::map<juce::String, juce::var> store)
    {
        return NewProjectSettings::read ([store] (const juce::String& key, const juce::var& def)
                                         {
                                             // A key that is not in the map hands back the
                                             // caller's own default, so a test lists just the
                                             // settings it is about.
                                             auto found = store.find (key);
                                             return found != store.end() ? found->second : def;
                                         },
                                         5);
    }
}

TEST (NewProjectSettings, AMissingStoreGivesTheDefaults)
{
    // No lookup function is given at all here, while readFrom ({}) below gives one that finds
    // nothing; both must end in the same defaults.
    auto s = NewProjectSettings::read ({}, 5);
    EXPECT_EQ (s.tracks, 8);
    EXPECT_EQ (s.fps, 25.0);
    EXPECT_EQ (s.loudnessPreset, 0);
    EXPECT_EQ (s.tempo, 120.0);
    EXPECT_FALSE (s.loop);
    EXPECT_FALSE (s.timeSignatureToApply().has_value());

    auto empty = readFrom ({});
    EXPECT_EQ (empty.tracks, 8);
    EXPECT_EQ (empty.timeSignatureText, "4/4");
}

TEST (NewProjectSettings, ValuesAreBounded)
{
    // Out-of-range numbers move to the nearest limit: 0 tracks become 1 and 100 become 64,
    // loudness stays within 0 to 4, and tempo within 20 to 300. The tempo text "nan" gives the
    // default 120 instead, as it has no nearest limit.
    struct Case { juce::var tracks, loudness, tempo; int expectTracks, expectLoudness; double expectTempo; };
    const Case cases[] {
        { 0, -3, 10.0, 1, 0, 20.0 },
        { 100, 9, 500.0, 64, 4, 300.0 },
        { "abc", "2", "133.5", 1, 2, 133.5 },   // text that is not a number reads as 0
        { 8, 4, "nan", 8, 4, 120.0 },
    };
    for (const auto& c : cases)
    {
        auto s = readFrom ({ { "project.tracks", c.tracks }, { "project.loudness", c.loudness }, { "project.tempo", c.tempo } });
        EXPECT_EQ (s.tracks, c.expectTracks) << c.tracks.toString();
        EXPECT_EQ (s.loudnessPreset, c.expectLoudness) << c.loudness.toString();
        EXPECT_EQ (s.tempo, c.expectTempo) << c.tempo.toString();
    }
    EXPECT_EQ (readFrom ({ { "project.fps", 29.97 } }).fps, 29.97);
    EXPECT_TRUE (readFrom ({ { "project.loop", "1" } }).loop);
}

TEST (NewProjectSettings, OnlyTwoPositiveWholeNumbersOtherThanFourFourApply)
{
    // Spaces around either number are accepted, so " 6 / 8" gives 6 and 8, but a fraction such as
    // "3.5/4" is refused and not cut down to 3/4.
    const std::pair<const char*, std::optional<std::pair<int, int>>> cases[] {
        { "3/4", std::pair { 3, 4 } },
        { "7/8", std::pair { 7, 8 } },
        { " 6 / 8", std::pair { 6, 8 } },
        { "4/4", std::nullopt },
        { "0/4", std::nullopt },
        { "4", std::nullopt },
        { "", std::nullopt },
        { "3/-4", std::nullopt },
        { "3.5/4", std::nullopt },
        { "x/4", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
    {
        NewProjectSettings s;
        s.timeSignatureText = text;
        EXPECT_EQ (s.timeSignatureToApply(), expected) << text;
    }
}
