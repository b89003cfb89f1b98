// The room model against worked figures: Eyring times with air absorption for
// the default hall and the small room, the smallest room side, and the decay rule.

#include "plugins/halvex/dsp/RoomModel.h"

#include <gtest/gtest.h>

namespace
{
struct RoomCase
{
    const char* name;
    float w, l, h, size;
    int walls, floor, ceiling;
    double rtLow, rtMid, rtHigh;
};

TEST (HalvexRoomModel, EyringTimesMatchTheWorkedRooms)
{
    const RoomCase cases[] {
        { "hall", 24, 36, 14, 70, 2, 4, 2, 4.871, 4.457, 2.772 },
        { "room", 7, 9, 3.2f, 70, 2, 4, 3, 0.789, 1.155, 1.033 },
        { "open air", 10, 10, 10, 70, 14, 14, 14, 0.0583, 0.0582, 0.0577 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        halvex::ReverbSettings s;
        s.roomW = c.w; s.roomL = c.l; s.roomH = c.h; s.size = c.size;
        s.walls = c.walls; s.floor = c.floor; s.ceiling = c.ceiling;
        const auto a = halvex::roomAcoustics (s);
        EXPECT_NEAR (a.rtLow, c.rtLow, 0.001);
        EXPECT_NEAR (a.rtMid, c.rtMid, 0.001);
        EXPECT_NEAR (a.rtHigh, c.rtHigh, 0.001);
    }
}

TEST (HalvexRoomModel, TheDefaultHallsFiguresAndDecayRule)
{
    const auto a = halvex::roomAcoustics (halvex::ReverbSettings {});
    EXPECT_NEAR (a.volume, 12096.0, 0.5);
    EXPECT_NEAR (a.surface, 3408.0, 0.5);
    EXPECT_NEAR (a.meanFreePath, 14.197, 0.001);
    EXPECT_NEAR (a.scattering, 0.138, 0.001);
    const auto d = halvex::roomDecay (a);
    EXPECT_NEAR (d.decay, 4.46, 0.005);
    EXPECT_NEAR (d.lowdecay, 1.09, 0.005);
    EXPECT_NEAR (d.highdecay, 0.62, 0.005);
}

TEST (HalvexRoomModel, NoSideIsShorterThanEightyCentimetres)
{
    halvex::ReverbSettings s;
    s.roomW = s.roomL = s.roomH = 1.0f;
    s.size = 0.0f;
    const auto a = halvex::roomAcoustics (s);
    EXPECT_DOUBLE_EQ (a.width, 0.8);
    EXPECT_DOUBLE_EQ (a.length, 0.8);
    EXPECT_DOUBLE_EQ (a.height, 0.8);

    // Indices outside the table take its nearest end.
    halvex::ReverbSettings outside, ends;
    outside.walls = 99; outside.floor = outside.ceiling = -5;
    ends.walls = 14; ends.floor = ends.ceiling = 0;
    EXPECT_DOUBLE_EQ (halvex::roomAcoustics (outside).rtMid, halvex::roomAcoustics (ends).rtMid);
}
} // namespace
