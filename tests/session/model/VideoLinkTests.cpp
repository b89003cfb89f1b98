/*
 * Checks the video link's time conversion, shot lookup and overlay flags by setting its fields
 * directly and comparing with worked values.
 */
#include "session/model/VideoLink.h"
#include "session/ops/SessionVideoLane.h"

#include <gtest/gtest.h>

TEST (VideoLink, PullDownConversionsAreInverses)
{
    VideoLink v;
    v.pull = 1;
    v.offset = 10.0;
    EXPECT_DOUBLE_EQ (v.toVideoTime (0.0), 10.0);
    // One video second past the offset of 10 corresponds to 1.001 seconds on the other side.
    EXPECT_NEAR (v.fromVideoTime (11.0), 1.001, 1e-12);
    EXPECT_NEAR (v.toVideoTime (1.001), 11.0, 1e-12);

    v.pull = 2;
    for (double t : { 0.0, 3.5, 99.25 })
        EXPECT_NEAR (v.toVideoTime (v.fromVideoTime (t)), t, 1e-9);
}

TEST (VideoLink, UnknownPullActsAsNone)
{
    VideoLink v;
    for (int pull : { 0, 3, -1, 77 })
    {
        v.pull = pull;
        EXPECT_DOUBLE_EQ (v.speedFactor(), 1.0) << pull;
    }
    v.pull = 2;
    EXPECT_DOUBLE_EQ (v.speedFactor(), 0.9990009990009991);
}

TEST (VideoLink, ShotIndexCountsCutsWithAMicrosecondTolerance)
{
    VideoLink v;
    v.cuts = { 4.0, 9.5 };
    // A cut belongs to the shot it starts: 3.9999995 is 5e-7 early and already counts, while
    // 3.9989 does not.
    const std::pair<double, int> cases[] { { 0.0, 0 }, { 3.9999995, 1 }, { 3.9989, 0 }, { 4.0, 1 }, { 9.6, 2 } };
    for (auto [t, shot] : cases)
        EXPECT_EQ (v.shotIndexAt (t), shot) << t;
}

TEST (VideoLink, ShotNamesFallBackToNumberedDefaults)
{
    VideoLink v;
    v.shotNames = { "Opening", "" };
    EXPECT_EQ (v.shotName (0), "Opening");
    // An empty name counts as missing; defaults are one-based and padded to two digits.
    EXPECT_EQ (v.shotName (1), "Shot 02");
    EXPECT_EQ (v.shotName (9), "Shot 10");
    EXPECT_EQ (v.shotName (99), "Shot 100");
    EXPECT_EQ (v.shotName (-1), "Shot 00");
}

TEST (VideoLink, OverlaysTextTreatsAnythingButOneAsOff)
{
    VideoLink v;
    EXPECT_EQ (v.overlaysText(), "1100");
    v.setOverlaysFromText ("1");
    EXPECT_EQ (v.overlaysText(), "1000");
    // The x reads as off, and the new text replaces all four flags.
    v.setOverlaysFromText ("0x11");
    EXPECT_EQ (v.overlaysText(), "0011");
}
