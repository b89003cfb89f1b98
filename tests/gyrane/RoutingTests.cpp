// Which output channel each speaker reaches, read off the rendered output: a
// mono source placed on one speaker of the law at a time (and the LFE send
// for the LFE) lights exactly one channel, or none, for each host layout,
// format and channel order.

#include "tests/gyrane/GyraneTesting.h"

#include <map>

namespace
{
using namespace gyranetest;
using Set = juce::AudioChannelSet;
enum Slot { L, R, C, LFE, Ls, Rs, Lss, Rss, Lrs, Rrs };
enum Fmt { LCR, Quad, F51, F71 };

/** Where the law puts all of a source on one speaker. */
gyrane::Position lawPosition (int slot)
{
    switch (slot)
    {
        case L: return { -1.0f, 1.0f };
        case R: return { 1.0f, 1.0f };
        case C: return { 0.0f, 1.0f };
        case Ls: case Lrs: return { -1.0f, -1.0f };
        case Rs: case Rrs: return { 1.0f, -1.0f };
        case Lss: return { -1.0f, 0.0f };
        default: return { 1.0f, 0.0f }; // Rss
    }
}

std::unique_ptr<GyraneProcessor> panner (const Set& layout, int format, int order)
{
    auto p = makeProcessor (layout);
    setParam (*p, ids::source, 0.0f);
    setParam (*p, ids::format, (float) format);
    setParam (*p, ids::order, (float) order);
    return p;
}

/** The one channel the slot lights (-1: none); fails the test when several light. */
int litChannel (const Set& layout, int format, int order, int slot)
{
    auto p = panner (layout, format, order);
    std::vector<float> gains;
    if (slot == LFE)
    {
        // A steady input through the send's low-pass settles at the send's gain.
        setParam (*p, ids::x, -1.0f);
        auto off = panner (layout, format, order);
        setParam (*off, ids::x, -1.0f);
        setParam (*p, ids::lfe, 0.0f);
        const auto with = run (*p, steady (p->getTotalNumInputChannels(), (int) rate / 4));
        const auto without = run (*off, steady (p->getTotalNumInputChannels(), (int) rate / 4));
        for (int c = 0; c < p->getTotalNumOutputChannels(); ++c)
            gains.push_back (with.getSample (c, with.getNumSamples() - 1) - without.getSample (c, with.getNumSamples() - 1));
    }
    else
    {
        const auto at = lawPosition (slot);
        setParam (*p, ids::x, at.x);
        setParam (*p, ids::y, at.y);
        gains = channelGains (*p);
    }
    int lit = -1;
    for (int c = 0; c < (int) gains.size(); ++c)
    {
        if (std::abs (gains[(size_t) c]) < 1.0e-4f)
            continue;
        EXPECT_EQ (lit, -1) << "slot " << slot << " lights channels " << lit << " and " << c;
        EXPECT_NEAR (gains[(size_t) c], 1.0f, 1.0e-3f) << "slot " << slot << " on channel " << c;
        lit = c;
    }
    return lit;
}
} // namespace

TEST (GyraneRouting, SpeakersReachTheChannelsOfTheOrderOrOfTheHostsLayout)
{
    const struct
    {
        const char* what;
        Set layout;
        int format, order;
        std::map<int, int> channels; // slot -> channel; slots not listed reach none
        bool followsHost;
        int effectiveOrder;
    } cases[] = {
        { "stereo track, 5.1 in Host order: no centre, so SMPTE with the rest dropped",
          Set::stereo(), F51, 0, { { L, 0 }, { R, 1 } }, false, 1 },
        { "eight plain channels in Host order: SMPTE from channel 0",
          Set::discreteChannels (8), F51, 0, { { L, 0 }, { R, 1 }, { C, 2 }, { LFE, 3 }, { Ls, 4 }, { Rs, 5 } }, false, 1 },
        { "Film on six channels", Set::create5point1(), F51, 2, { { L, 0 }, { C, 1 }, { R, 2 }, { Ls, 3 }, { Rs, 4 }, { LFE, 5 } }, false, 2 },
        { "5.1 on a 7.1 host: Ls and Rs on the side channels",
          Set::create7point1(), F51, 0, { { L, 0 }, { R, 1 }, { C, 2 }, { LFE, 3 }, { Ls, 4 }, { Rs, 5 } }, true, 0 },
        { "Quad on a 7.1 host", Set::create7point1(), Quad, 0, { { L, 0 }, { R, 1 }, { Ls, 4 }, { Rs, 5 } }, true, 0 },
        { "Quad on a 5.0 host skips the centre", Set::create5point0(), Quad, 0, { { L, 0 }, { R, 1 }, { Ls, 3 }, { Rs, 4 } }, true, 0 },
        { "7.1 on a 5.1 host has no rear pair: SMPTE on six channels",
          Set::create5point1(), F71, 0, { { L, 0 }, { R, 1 }, { C, 2 }, { LFE, 3 }, { Lss, 4 }, { Rss, 5 } }, false, 1 },
        { "DTS 7.1", Set::create7point1(), F71, 3,
          { { L, 0 }, { R, 1 }, { Lss, 2 }, { Rss, 3 }, { C, 4 }, { LFE, 5 }, { Lrs, 6 }, { Rrs, 7 } }, false, 3 },
        { "Film 7.1 on ten plain channels", Set::discreteChannels (10), F71, 2,
          { { L, 0 }, { C, 1 }, { R, 2 }, { Lss, 3 }, { Rss, 4 }, { Lrs, 5 }, { Rrs, 6 }, { LFE, 7 } }, false, 2 },
        { "SMPTE LCR on stereo drops the centre", Set::stereo(), LCR, 1, { { L, 0 }, { R, 1 } }, false, 1 },
        { "DTS LCR", Set::createLCR(), LCR, 3, { { L, 0 }, { R, 1 }, { C, 2 } }, false, 3 },
    };
    const std::map<int, std::vector<int>> slotsOf = {
        { LCR, { L, R, C } }, { Quad, { L, R, Ls, Rs } }, { F51, { L, R, C, LFE, Ls, Rs } }, { F71, { L, R, C, LFE, Lss, Rss, Lrs, Rrs } } };
    for (const auto& c : cases)
    {
        for (int slot : slotsOf.at (c.format))
        {
            const auto found = c.channels.find (slot);
            EXPECT_EQ (litChannel (c.layout, c.format, c.order, slot), found == c.channels.end() ? -1 : found->second)
                << c.what << ": slot " << gyrane::slotName (slot);
        }
        auto p = panner (c.layout, c.format, c.order);
        const auto table = p->copyRoutingTable();
        EXPECT_EQ (table.followsHost, c.followsHost) << c.what;
        EXPECT_EQ (table.order, c.effectiveOrder) << c.what;
        EXPECT_EQ (table.format, c.format) << c.what;
        EXPECT_EQ (table.outputCount, c.layout.size()) << c.what;
    }
}

TEST (GyraneRouting, AChangeOfFormatOrderOrLayoutReachesTheNextBlock)
{
    auto p = panner (Set::create5point1(), F51, 1);
    setParam (*p, ids::x, 0.0f);
    setParam (*p, ids::y, 1.0f);
    EXPECT_NEAR (channelGains (*p)[2], 1.0f, 1.0e-4f); // C on channel 2 in SMPTE

    setParam (*p, ids::order, 2.0f); // Film: C on channel 1, and channel 2 fades out over one block
    auto out = run (*p, steady (2, block));
    for (int i = 0; i < block; i += 31)
    {
        EXPECT_NEAR (out.getSample (2, i), 1.0f - (float) i / block, 1.0e-5f) << i;
        EXPECT_NEAR (out.getSample (1, i), (float) i / block, 1.0e-5f) << i;
    }

    // A new layout: seen by the next block.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::stereo());
    layout.outputBuses.add (Set::create7point1());
    ASSERT_TRUE (p->setBusesLayout (layout));
    setParam (*p, ids::order, 0.0f);
    setParam (*p, ids::format, (float) Quad);
    setParam (*p, ids::x, -1.0f);
    setParam (*p, ids::y, -1.0f);
    EXPECT_NEAR (channelGains (*p)[4], 1.0f, 1.0e-4f); // Ls on the 7.1 host's left side channel
    EXPECT_TRUE (p->copyRoutingTable().followsHost);
}
