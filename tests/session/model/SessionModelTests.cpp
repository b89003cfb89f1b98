/*
 * Checks what the session model answers about colours, inserts, channels, sequences, lanes, items
 * and markers, and how it merges repeated placements. Tests fill the model's public vectors by
 * hand and then call its accessors, so the expected values follow from a few records. Indices
 * outside the vectors are tried beside valid ones, because the model answers them with neutral
 * values. The merge is checked by a short traced list, by random lists compared with a plain
 * quadratic version, and by a long list whose comparisons are counted.
 */
#include "session/model/PlacementMerge.h"
#include "session/model/SessionModel.h"
#include "session/model/WindowLayout.h"

#include <gtest/gtest.h>

namespace
{
    // Records only compare track pointers with null; these stand in for Edit tracks.
    engine::AudioTrack* fakeTrack (int i)
    {
        // Static storage gives every index below 64 a distinct, non-null address that outlives the
        // test. The pointers must not be dereferenced.
        static char storage[64];
        return reinterpret_cast<engine::AudioTrack*> (&storage[i]);
    }
}

TEST (SessionColours, LaneAndInsertHuesMatchTheNewProjectColours)
{
    const juce::uint32 lanes[] { 0xFFC7A96D, 0xFFC7886D, 0xFF6DC79A, 0xFF6DA9C7, 0xFFA96DC7, 0xFFC76DA9, 0xFF93C76D, 0xFF6D6DC7 };
    const juce::uint32 inserts[] { 0xFFC7B591, 0xFFC7A191, 0xFF91C7AC, 0xFF91B5C7, 0xFFB591C7, 0xFFC791B5, 0xFFA8C791, 0xFF9191C7 };
    // Numbers start at 1 and the eight hues repeat, so 9 gives the colour of 1. Running to 16
    // covers the wrap once for every hue.
    for (int n = 1; n <= 16; ++n)
    {
        EXPECT_EQ (SessionModel::getLaneColour (n).getARGB(), lanes[(n - 1) % 8]) << n;
        EXPECT_EQ (SessionModel::getInsertHueColour (n).getARGB(), inserts[(n - 1) % 8]) << n;
    }
    // A negative index wraps upwards instead of failing: -1 lands on the last of the eight hues,
    // index 7.
    EXPECT_EQ (SessionModel::getChannelHueColour (-1), SessionModel::getChannelHueColour (7));
}

TEST (SessionColours, PaletteAndScaleNames)
{
    ASSERT_EQ (SessionModel::getPalette().size(), 16u);
    EXPECT_EQ (SessionModel::getPalette().front().getARGB(), 0xffe8b84au);
    EXPECT_EQ (SessionModel::getPalette().back().getARGB(), 0xff8a8a96u);
    ASSERT_EQ (SessionModel::getScaleNames().size(), 13);
    EXPECT_EQ (SessionModel::getScaleNames()[0], "Off (all notes)");
    EXPECT_EQ (SessionModel::getScaleNames()[12], "Blues");
}

TEST (SessionModelInserts, AccessorsGiveNeutralAnswersOutOfRange)
{
    SessionModel m;
    m.masterColour = juce::Colours::red;
    m.masterFormat = 6;
    SessionRecords::Insert insert;
    insert.name = "Dialogue";
    insert.colour = juce::Colours::blue;
    insert.format = 1;
    // Insert numbers are one-based over this vector: number 1 reads inserts[0], while 0 and
    // anything below it mean the master. Number 2 is therefore the first one past the end here.
    m.inserts.push_back (insert);

    EXPECT_EQ (m.getInsertName (0), "Master");
    EXPECT_EQ (m.getInsertName (-3), "Master");
    EXPECT_EQ (m.getInsertName (1), "Dialogue");
    EXPECT_EQ (m.getInsertName (2), "");
    EXPECT_EQ (m.getInsertColour (0).getARGB(), 0xffe8b84au); // not the stored master colour
    EXPECT_EQ (m.getInsertColour (1), juce::Colours::blue);
    EXPECT_EQ (m.getInsertColour (2).getARGB(), 0xffe8b84au);
    EXPECT_EQ (m.getInsertFormat (0), 6);
    EXPECT_EQ (m.getInsertFormat (1), 1);
    // Past the end the format falls back to 2, which differs from both stored formats (6 and 1),
    // so neither can be returned by mistake.
    EXPECT_EQ (m.getInsertFormat (2), 2);
}

TEST (WindowLayout, DockedFlagsOfTheMasterAndTheInserts)
{
    WindowLayout layout;
    layout.masterDocked = true;
    layout.setInsertDocked (3, true);
    // This has to come after masterDocked is set to true: the later check on insert 0 then proves
    // that a negative number reached the master's flag and cleared it.
    layout.setInsertDocked (-1, false);   // the master too

    EXPECT_FALSE (layout.isInsertDocked (0));
    EXPECT_FALSE (layout.isInsertDocked (-3));
    EXPECT_FALSE (layout.isInsertDocked (1));
    EXPECT_TRUE (layout.isInsertDocked (3));
    EXPECT_FALSE (layout.isInsertDocked (5)); // past the last flag
    layout.setInsertDocked (0, true);
    EXPECT_TRUE (layout.masterDocked);
    layout.setInsertDocked (3, false);
    EXPECT_FALSE (layout.isInsertDocked (3));
}

TEST (SessionModelChannels, ControlChannelsAreListedUnderTheChannelTheyPlay)
{
    SessionModel m;
    // The fourth argument goes to port for a control channel and to midiIn otherwise; a control
    // channel finds its target by matching the two. The track index is taken before the push, so
    // each channel gets its own fake pointer.
    auto add = [&m] (double rackKey, bool control, int midiInOrPort, bool withTrack = true)
    {
        SessionRecords::Channel c;
        c.rackKey = rackKey;
        c.control = control;
        if (control) c.port = midiInOrPort; else c.midiIn = midiInOrPort;
        c.track = withTrack ? fakeTrack ((int) m.channels.size()) : nullptr;
        m.channels.push_back (c);
    };
    add (0, false, 0);  // 0
    add (1, false, 0);  // 1
    add (2, false, 5);  // 2: plays MIDI channel 5
    add (5, true, 5);   // 3
    add (1, true, 5);   // 4
    add (3, true, 5);   // 5
    add (0.5, true, 9); // 6: no target, keeps its place

    EXPECT_EQ (m.findControlledChannel (3), 2);
    // Port 9 matches no channel's midiIn, so there is no target. Channel 2 also gives -1, but
    // because it is not a control channel itself.
    EXPECT_EQ (m.findControlledChannel (6), -1);
    EXPECT_EQ (m.findControlledChannel (2), -1);
    // Channels without a target are sorted by rackKey: 0, 0.5, 1 and 2 give indices 0, 6, 1, 2.
    // The three that play channel 2 follow it, sorted by their own keys 1, 3 and 5, which gives 4,
    // 5, 3. Index 4 shares key 1 with index 1 and still goes under its target.
    EXPECT_EQ (m.getChannelDisplayOrder(), (std::vector<int> { 0, 6, 1, 2, 4, 5, 3 }));

    m.channels[2].track = nullptr; // a channel without its track plays nothing
    EXPECT_EQ (m.findControlledChannel (3), -1);
}

TEST (SessionModelSequences, LengthIsRoundedUpToWholeBars)
{
    SessionModel m;
    m.beatsPerBar = 4.0;
    m.channels.resize (1);
    m.sequences.resize (2);
    m.sequences[0].notes.resize (1);

    // A sequence with no notes still lasts one bar, here 4 beats. The step count is four per beat,
    // hence 16.
    EXPECT_DOUBLE_EQ (m.getSequenceLength (0), 4.0);
    EXPECT_EQ (m.getCurrentSequenceSteps(), 16);

    SessionRecords::Note n;
    n.start = 7.75;
    n.length = 0.25;
    m.sequences[0].notes[0] = { n };
    // The note ends at 7.75 + 0.25 = 8.0, exactly on a bar line, and that must not open a third
    // bar. At 0.251 the end is 8.001 and the length goes up to 12 beats, or 48 steps.
    EXPECT_DOUBLE_EQ (m.getSequenceLength (0), 8.0);
    m.sequences[0].notes[0][0].length = 0.251;
    EXPECT_DOUBLE_EQ (m.getSequenceLength (0), 12.0);
    EXPECT_EQ (m.getCurrentSequenceSteps(), 48);

    // A controller point at a bar line still counts as inside the next bar.
    m.sequences[1].controllerLanes[0][7] = { { 4.0, 10 } };
    EXPECT_DOUBLE_EQ (m.getSequenceLength (1), 8.0);

    m.beatsPerBar = 3.0;
    // Sequence 7 does not exist and gets the length of one bar, which follows the new beatsPerBar.
    EXPECT_DOUBLE_EQ (m.getSequenceLength (7), 3.0);
}

TEST (SessionModelSequences, StepIsSetByARootNoteAtTheStep)
{
    SessionModel m;
    m.channels.resize (1);
    m.channels[0].rootNote = 36;
    m.sequences.resize (1);
    m.sequences[0].notes.resize (1);
    SessionRecords::Note n;
    n.note = 36;
    // Steps are a quarter of a beat, so step 4 lies at beat 1.0. The note sits 5e-7 beyond it, and
    // the lookup has to tolerate that much rounding.
    n.start = 1.0000005;
    m.sequences[0].notes[0].push_back (n);
    n.note = 37;
    n.start = 0.5;
    m.sequences[0].notes[0].push_back (n);

    EXPECT_TRUE (m.isStepSet (0, 4));
    EXPECT_FALSE (m.isStepSet (0, 2)); // another note
    // Index 1 is past the end of both the channels and the sequences of this model, and the answer
    // is false.
    EXPECT_FALSE (m.isStepSet (1, 4));
}

TEST (SessionModelSequences, ControllerLaneClampsTheSequenceAndCreatesTheLane)
{
    SessionModel m;
    m.sequences.resize (3);
    // Sequence 7 is clamped to the last one, 2, and -4 to the first. The returned reference points
    // into the model, so pushing to it edits the sequence itself.
    m.getControllerLane (7, 0, 1000).push_back ({ 1.0, 5 });
    m.getControllerLane (-4, 2, 7).push_back ({ 2.0, 9 });
    EXPECT_EQ (m.sequences[2].controllerLanes[0][1000].size(), 1u);
    EXPECT_EQ (m.sequences[0].controllerLanes[2][7].size(), 1u);
    EXPECT_TRUE (m.getControllerLane (1, 4, 64).empty());
    // Merely asking for a lane leaves an entry behind: the call above only tested for emptiness,
    // yet key 4 now exists.
    EXPECT_EQ (m.sequences[1].controllerLanes.count (4), 1u);
}

TEST (SessionModelSequences, DuplicatePlacementsMerge)
{
    SessionModel m;
    auto place = [&m] (int seq, int lane, double start, double length, bool muted)
    {
        SessionRecords::Placement p;
        p.seq = seq; p.lane = lane; p.start = start; p.length = length; p.muted = muted;
        m.placements.push_back (p);
    };
    place (0, 0, 0.0, 4.0, true);
    place (0, 1, 0.0, 4.0, false);
    // It starts 1e-7 after the first placement, on the same sequence and lane, so the two count as
    // one. The second placement differs in lane and stays separate.
    place (0, 0, 0.0000001, 8.0, false);
    place (1, 0, 0.0, 2.0, true);

    auto map = m.mergeDuplicatePlacements();
    ASSERT_EQ (m.placements.size(), 3u);
    EXPECT_DOUBLE_EQ (m.placements[0].length, 8.0);
    // The merged placement takes the longer length, and it is muted only if both were: true and
    // false give false.
    EXPECT_FALSE (m.placements[0].muted);
    // The map takes every old index to its new one, including those that did not merge. Old 3
    // becomes 2 because old 2 was folded into 0.
    EXPECT_EQ (map, (std::map<int, int> { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 2 } }));
    // With nothing left to merge the map is empty, not an identity map, so callers can read empty
    // as "no indices changed".
    EXPECT_TRUE (m.mergeDuplicatePlacements().empty());
}

TEST (SessionModelLanes, LaneInsertAndAudibility)
{
    SessionModel m;
    m.lanes.resize (3);
    m.audioChannels.resize (2);
    m.audioChannels[0].mixer = 4;
    m.audioChannels[1].mixer = 0;
    m.lanes[0].mixer = 2;
    m.lanes[1].recordChannel = 0;
    SessionRecords::AudioItem item;
    item.lane = 2;
    item.channel = 1;
    m.audioItems.push_back (item);
    item.channel = 0;
    m.audioItems.push_back (item);

    EXPECT_EQ (m.getLaneInsert (0), 0); // routeToMixer off
    m.routeToMixer = true;
    EXPECT_EQ (m.getLaneInsert (0), 2);
    EXPECT_EQ (m.getLaneInsert (1), 4);
    // Lane 2 has neither an insert nor a record channel, so its items decide. The first is on
    // audio channel 1, which has no insert (0), and the search goes on to the second, whose
    // channel leads to insert 4.
    EXPECT_EQ (m.getLaneInsert (2), 4);
    EXPECT_EQ (m.getLaneInsert (3), 0);

    EXPECT_TRUE (m.isLaneAudible (0));
    m.lanes[1].solo = true;
    EXPECT_FALSE (m.isLaneAudible (0));
    EXPECT_TRUE (m.isLaneAudible (1));
    m.lanes[1].mute = true;
    // Mute wins over solo on the same lane.
    EXPECT_FALSE (m.isLaneAudible (1));
    // A lane that does not exist counts as audible, even while another lane is soloed.
    EXPECT_TRUE (m.isLaneAudible (9));
}

TEST (SessionModelItems, CountsAndMarkers)
{
    SessionModel m;
    for (auto [channel, file] : { std::pair { 0, "a.wav" }, { 0, "a.wav" }, { 1, "a.wav" }, { 0, "b.wav" } })
    {
        SessionRecords::AudioItem item;
        item.channel = channel;
        item.file = file;
        m.audioItems.push_back (item);
    }
    EXPECT_EQ (m.countItemsOnAudioChannel (0), 3);
    // Copies share both the file and the audio channel, and the item itself is counted. Item 2 has
    // the same file on another channel, so it stands alone.
    EXPECT_EQ (m.countItemCopies (0), 2);
    EXPECT_EQ (m.countItemCopies (2), 1);
    EXPECT_EQ (m.countItemCopies (9), 0);

    for (double start : { 1.0, 2.0, 5.0 })
        m.markers.push_back ({ start, -1.0, {}, {}, {} });
    EXPECT_EQ (m.getNextMarkerIndex (1.0), 1);
    // The marker at 1.0 is 0.0005 away and counts as the current position, so the next one is the
    // marker at 2.0. Without that tolerance, stepping through markers could stick on the same one.
    // Going backwards from 2.0005 works likewise.
    EXPECT_EQ (m.getNextMarkerIndex (0.9995), 1);
    EXPECT_EQ (m.getNextMarkerIndex (5.0), -1);
    EXPECT_EQ (m.getPreviousMarkerIndex (2.0005), 0);
    EXPECT_EQ (m.getPreviousMarkerIndex (2.5), 1);
    EXPECT_EQ (m.getPreviousMarkerIndex (1.0), -1);
}

TEST (SessionLookups, GainToDbAndFaderLaw)
{
    EXPECT_FLOAT_EQ (gainToDb (1.0), 0.0f);
    EXPECT_NEAR (gainToDb (0.5), -6.0206f, 1e-3);
    // The formula alone would give -120 dB here; the result is held at a floor of -100. Zero,
    // negative and NaN gains, which have no usable logarithm, get the same floor.
    EXPECT_FLOAT_EQ (gainToDb (0.000001), -100.0f);
    EXPECT_FLOAT_EQ (gainToDb (0.0), -100.0f);
    EXPECT_FLOAT_EQ (gainToDb (-1.0), -100.0f);
    EXPECT_FLOAT_EQ (gainToDb (std::nan ("")), -100.0f);
    EXPECT_FLOAT_EQ (gainToDb (0.0000011), -100.0f);

    EXPECT_FLOAT_EQ (faderPositionToDb (1.0), 6.0f);
    EXPECT_FLOAT_EQ (faderPositionToDb (0.0), -100.0f);
    EXPECT_NEAR (faderPositionToDb (0.740818202495575), 0.0f, 1e-5);
}

//==============================================================================
namespace
{
    // The merge as it reads: every placement is compared with every one kept before it.
    std::map<int, int> mergePlacementsOneByOne (std::vector<SessionRecords::Placement>& placements)
    {
        std::vector<SessionRecords::Placement> kept;
        std::map<int, int> oldToNew;
        bool merged = false;

        for (size_t i = 0; i < placements.size(); ++i)
        {
            const auto& p = placements[i];
            int match = -1;
            // There is no break, so the last match wins. With 0 and 1.4e-6 kept, a placement at
            // 6e-7 is within 1e-6 of both and joins the second. A faster merge has to make the
            // same choice.
            for (size_t k = 0; k < kept.size(); ++k)
                if (kept[k].seq == p.seq && kept[k].lane == p.lane
                    && std::abs (kept[k].start - p.start) < 1e-6 && std::abs (kept[k].offset - p.offset) < 1e-6)
                    match = (int) k;

            if (match >= 0)
            {
                auto& k = kept[(size_t) match];
                // Only length and mute change. The kept start and offset stay put, so a chain of
                // near repeats cannot drag the position along.
                k.length = std::max (k.length, p.length);
                k.muted = k.muted && p.muted;
                oldToNew[(int) i] = match;
                merged = true;
            }
            else
            {
                oldToNew[(int) i] = (int) kept.size();
                kept.push_back (p);
            }
        }

        // The input is left untouched when nothing merged, and the empty map says so.
        if (! merged)
            return {};
        placements = std::move (kept);
        return oldToNew;
    }

    bool samePlacements (const std::vector<SessionRecords::Placement>& a, const std::vector<SessionRecords::Placement>& b)
    {
        // NaN differs from itself under ==, so without this a correctly kept NaN position would be
        // reported as a mismatch.
        auto same = [] (double x, double y) { return x == y || (std::isnan (x) && std::isnan (y)); };
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [&] (const auto& x, const auto& y)
                           {
                               return x.seq == y.seq && x.lane == y.lane && same (x.start, y.start)
                                   && same (x.offset, y.offset) && same (x.length, y.length) && x.muted == y.muted;
                           });
    }
}

TEST (SessionModelSequences, PlacementMergeMatchesOneByOneOnRandomLists)
{
    // Positions on a beat grid, nudged by amounts on both sides of the 1e-6 tolerance,
    // so chains of near repeats (a within the tolerance of b and b of c, but not a of c)
    // come up often; a few are far out, infinite or not a number.
    juce::Random random (7321);
    const double nudges[] { 0.0, 0.0, 3e-7, -3e-7, 6e-7, -9e-7, 1e-6, -1e-6, 1.4e-6, -2e-6, 2.5e-6 };
    auto position = [&]
    {
        switch (random.nextInt (60))
        {
            // Infinity minus infinity is NaN, and comparisons with NaN are false, so even
            // identical placements at infinity or NaN must stay apart.
            case 0:  return std::numeric_limits<double>::infinity();
            case 1:  return std::numeric_limits<double>::quiet_NaN();
            // One step here is about 9.54e-7, inside the tolerance, and two steps are outside it,
            // at a size where doubles have no finer spacing.
            case 2:  return 4294967296.0 + random.nextInt (3) * 9.5367431640625e-7;   // one step apart there
            case 3:  return -8.0;
            default: return random.nextInt (6) * 0.25 + nudges[random.nextInt ((int) std::size (nudges))];
        }
    };

    for (int trial = 0; trial < 400; ++trial)
    {
        std::vector<SessionRecords::Placement> placements;
        // The count runs from 0 to 149, so empty lists occur too. With two sequences and three
        // lanes, longer lists are bound to hold many candidates for merging.
        const auto count = random.nextInt (150);
        for (int i = 0; i < count; ++i)
        {
            SessionRecords::Placement p;
            p.seq = random.nextInt (2);
            p.lane = random.nextInt (3);
            p.start = position();
            p.offset = random.nextBool() ? 0.0 : position();
            p.length = random.nextInt (8) * 0.5;
            p.muted = random.nextBool();
            placements.push_back (p);
        }

        auto expected = placements;
        const auto expectedMap = mergePlacementsOneByOne (expected);
        SessionModel m;
        m.placements = placements;
        const auto map = m.mergeDuplicatePlacements();

        ASSERT_EQ (map, expectedMap) << "trial " << trial;
        ASSERT_TRUE (samePlacements (m.placements, expected)) << "trial " << trial;
    }
}

TEST (SessionModelSequences, SixtyThousandPlacementsMergeWithFewComparisons)
{
    // 30,000 placements over 100 lanes, each repeated once later by a longer copy
    // nudged within the tolerance. One by one that is over a billion comparisons.
    constexpr int distinct = 30000;
    std::vector<SessionRecords::Placement> placements;
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < distinct; ++i)
        {
            SessionRecords::Placement p;
            p.seq = i % 7;
            p.lane = i % 100;
            // The integer division puts 100 consecutive placements on one beat, one per lane, so
            // no two within a copy coincide. Index 4567 lies on lane 67 at beat 45 * 4 = 180.
            p.start = (i / 100) * 4.0 + (copy == 1 ? 5e-7 : 0.0);
            p.offset = copy == 1 ? -5e-7 : 0.0;
            p.length = copy == 1 ? 8.0 : 4.0;
            p.muted = copy == 0;
            placements.push_back (p);
        }

    std::size_t comparisons = 0;
    const auto map = mergeDuplicatePlacements (placements, &comparisons);

    ASSERT_EQ (placements.size(), (size_t) distinct);
    ASSERT_EQ (map.size(), (size_t) distinct * 2);
    for (auto i : { 0, 1, 4567, distinct - 1 })
    {
        EXPECT_EQ (map.at (i), i);
        EXPECT_EQ (map.at (distinct + i), i);
        EXPECT_EQ (placements[(size_t) i].length, 8.0);
        EXPECT_FALSE (placements[(size_t) i].muted);
        // The exact comparison shows that the first copy's position survived and not the one
        // nudged by 5e-7.
        EXPECT_EQ (placements[(size_t) i].start, (i / 100) * 4.0);
    }

    // Each repeat is compared with the one placement it repeats; none is compared
    // with placements on other lanes or beats.
    EXPECT_LE (comparisons, (std::size_t) distinct);
}
