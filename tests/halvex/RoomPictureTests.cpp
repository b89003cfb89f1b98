// The room picture's surfaces measured in its pixels: every patterned
// material marks the floor and the plain ones leave it bare, an open ceiling
// shows a sky of stars that stand still, and each type draws its details (a
// hall's columns and windows, a chamber's vault ribs, a room's door) where the
// projection puts them. Pictures in build/snapshots/halvex-room-*.png.

#include "HalvexTestSupport.h"

#include "plugins/halvex/editor/HalvexEditor.h"
#include "tests/support/KitEditorTesting.h"

#include <gtest/gtest.h>

using halvextest::setParam;

namespace
{
constexpr int plaster = 2, plasterboard = 3, openAir = 14;

struct Picture
{
    HalvexProcessor p;
    std::unique_ptr<halvex::HalvexEditor> editor { dynamic_cast<halvex::HalvexEditor*> (p.createEditor()) };
    halvex::RoomView& view() { return editor->getRoomView(); }

    Picture()
    {
        setParam (p, "early", 0.0f); // the reflection lines nearly out of the picture
    }

    juce::Image image() { return view().createComponentSnapshot (view().getLocalBounds(), true, 1.0f); }

    juce::Point<int> at (float u, float v, float z)
    {
        return view().project().at (u, v, z).roundToInt();
    }
};

/** Pixels that differ between two pictures of one size, inside `area` (all when empty). */
int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = a.getBounds();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}
} // namespace

TEST (HalvexRoomPicture, EveryPatternedMaterialMarksTheFloorAndThePlainOnesLeaveItBare)
{
    Picture r;
    setParam (r.p, "floor", (float) plaster);
    const auto bare = r.image();
    // The floor below the figures: from the near edge to halfway in, away from the source and listener.
    const auto nearLeft = r.at (-0.95f, 0.0f, 0.02f), farRight = r.at (-0.3f, 0.0f, 0.5f);
    const auto area = juce::Rectangle<int>::leftTopRightBottom (nearLeft.x, farRight.y, farRight.x, nearLeft.y - 1);
    ASSERT_GT (area.getWidth() * area.getHeight(), 500);
    for (int m = 0; m < halvex::materialCount; ++m)
    {
        if (m == openAir)
            continue; // an open floor also takes its reflection away
        const juce::String name = halvex::kMaterials[(size_t) m].name;
        SCOPED_TRACE (name.toStdString());
        setParam (r.p, "floor", (float) m);
        const int changed = differing (bare, r.image(), area);
        if (m == plaster || m == plasterboard)
            EXPECT_EQ (changed, 0);
        else
            EXPECT_GT (changed, 40);
    }
    setParam (r.p, "floor", 6.0f); // tile / marble
    kittest::snapshot (*r.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-room-tiles");
}

TEST (HalvexRoomPicture, AnOpenCeilingShowsAStillSkyOfStars)
{
    Picture r;
    setParam (r.p, "mode", 4.0f); // outdoor: no type details
    const auto horizon = r.at (0.0f, 1.0f, 1.0f).y;
    // Above the far ceiling line, below the caption.
    const auto sky = juce::Rectangle<int> (0, 32, r.view().getWidth(), horizon - 34);
    ASSERT_GT (sky.getHeight(), 20);
    const auto closed = r.image(); // a plaster ceiling
    // A star: a point well brighter than the ceiling was (the source's glow lies on both).
    const auto stars = [&] (const juce::Image& image) {
        int n = 0;
        for (int y = sky.getY(); y < sky.getBottom(); ++y)
            for (int x = sky.getX(); x < sky.getRight(); ++x)
                if (image.getPixelAt (x, y).getRed() >= closed.getPixelAt (x, y).getRed() + 8)
                    ++n;
        return n;
    };
    EXPECT_EQ (stars (closed), 0);
    setParam (r.p, "ceiling", (float) openAir);
    const auto open = r.image();
    EXPECT_GT (stars (open), 15);
    EXPECT_EQ (differing (open, r.image()), 0); // painted again, the stars stand where they were
    // The sky grows from the ceiling's dark at the top.
    EXPECT_GT (open.getPixelAt (2, 40).getBlue(), open.getPixelAt (2, horizon).getBlue());
    kittest::snapshot (*r.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-room-sky");
    setParam (r.p, "walls", (float) openAir);
    setParam (r.p, "floor", 13.0f); // earth / grass
    kittest::snapshot (*r.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-room-outdoor");
}

TEST (HalvexRoomPicture, EachTypeDrawsItsDetailsWhereTheRoomIs)
{
    Picture r;
    setParam (r.p, "mode", 4.0f);
    const auto plain = r.image();

    // Hall: columns down both sides (36 m: five of them), arched windows in the far wall.
    setParam (r.p, "mode", 1.0f);
    {
        const auto hall = r.image();
        const auto L = (float) halvex::roomAcoustics (r.p.readSettings()).length;
        const int columns = juce::jlimit (3, 9, juce::roundToInt (L / 7.0f));
        for (int i = 0; i < columns; ++i)
            for (const float side : { -0.9f, 0.9f })
            {
                const auto c = r.at (side, 0.46f, ((float) i + 0.5f) / (float) columns);
                EXPECT_NE (hall.getPixelAt (c.x, c.y), plain.getPixelAt (c.x, c.y)) << i << " " << side;
                if (i + 1 < columns) // between two columns: the bare wall behind
                {
                    const auto gap = r.at (side, 0.46f, ((float) i + 1.0f) / (float) columns);
                    EXPECT_EQ (hall.getPixelAt (gap.x, gap.y), plain.getPixelAt (gap.x, gap.y)) << i << " " << side;
                }
            }
        for (const float e : { -0.5f, 0.0f, 0.5f })
        {
            const auto w = r.at (e, 0.45f, 1.0f);
            EXPECT_NE (hall.getPixelAt (w.x, w.y), plain.getPixelAt (w.x, w.y)) << e;
            const auto beside = r.at (e + 0.25f, 0.45f, 1.0f); // between two windows: the bare wall
            EXPECT_EQ (hall.getPixelAt (beside.x, beside.y), plain.getPixelAt (beside.x, beside.y)) << e;
        }
        kittest::snapshot (*r.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-room-hall");
    }

    // Chamber: a vault rib a bay, each rising in the middle of the ceiling.
    setParam (r.p, "mode", 3.0f);
    {
        const auto chamber = r.image();
        const auto p = r.view().project();
        const int n = juce::roundToInt (p.sizeFraction * 5.0f + 4.0f);
        int lit = 0;
        for (int i = 0; i <= n; ++i)
        {
            const float z = (float) i / (float) n;
            const auto top = (p.at (-1, 1, z) * 0.25f + p.at (0, 1.28f, z) * 0.5f + p.at (1, 1, z) * 0.25f).roundToInt();
            if (chamber.getPixelAt (top.x, top.y) != plain.getPixelAt (top.x, top.y))
                ++lit;
        }
        EXPECT_GE (lit, n); // every rib (the nearest may leave the picture)
        kittest::snapshot (*r.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-room-chamber");
    }

    // Room: a door in the left wall, 1 m wide from a third of the way in, 2.1 m high.
    setParam (r.p, "mode", 0.0f);
    setParam (r.p, "roomW", 7.0f);
    setParam (r.p, "roomL", 9.0f);
    setParam (r.p, "roomH", 3.2f);
    {
        const auto room = r.image();
        const auto a = halvex::roomAcoustics (r.p.readSettings());
        const float t = 1.0f / juce::jmax ((float) a.length, 1.0f), m = juce::jmin (t, 0.5f);
        const float middle = (0.32f + juce::jmin (t + m, 0.9f) - m + 0.32f) / 2.0f;
        const float top = juce::jmin (2.1f / (float) a.height, 0.95f);
        const auto door = r.at (-1.0f, top / 2.0f, middle);
        const auto above = r.at (-1.0f, juce::jmin (top + 0.2f, 0.98f), middle);
        setParam (r.p, "mode", 4.0f);
        const auto noDoor = r.image(); // the same small room without its door
        EXPECT_NE (room.getPixelAt (door.x, door.y), noDoor.getPixelAt (door.x, door.y));
        EXPECT_EQ (room.getPixelAt (above.x, above.y), noDoor.getPixelAt (above.x, above.y));
        setParam (r.p, "mode", 0.0f);
        kittest::snapshot (*r.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-room-door");
    }

    // Open walls: an open field has none of these.
    setParam (r.p, "walls", (float) openAir);
    setParam (r.p, "mode", 1.0f);
    const auto openHall = r.image();
    setParam (r.p, "mode", 4.0f);
    EXPECT_EQ (differing (openHall, r.image(), juce::Rectangle<int> (0, 32, r.view().getWidth(), r.view().getHeight() - 32)), 0);
}
