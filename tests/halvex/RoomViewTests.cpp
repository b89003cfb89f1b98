// The sound rings: onsets start rings (at most six a step, none for onsets
// too far behind), steady input starts one whenever 0.24 s have passed, rings
// fade with the decay and at most 40 are kept; the caption names the room.

#include "HalvexTestSupport.h"

#include "plugins/halvex/editor/HalvexEditor.h"
#include "tests/support/KitEditorTesting.h"

#include <gtest/gtest.h>

using halvextest::setParam;

namespace
{
struct Rings
{
    HalvexProcessor p;
    std::unique_ptr<halvex::HalvexEditor> editor { dynamic_cast<halvex::HalvexEditor*> (p.createEditor()) };
    halvex::RoomView& view() { return editor->getRoomView(); }

    void onsets (int n, float level)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto c = p.onsetCount.load();
            p.onsetLevels[(size_t) (c & 63)] = level;
            p.onsetCount = c + 1;
        }
    }
};
} // namespace

TEST (HalvexRings, OnsetsStartRingsAtMostSixAStep)
{
    Rings r;
    r.onsets (2, 0.8f);
    r.view().advance (0.04f);
    ASSERT_EQ (r.view().getRings().size(), 2u);
    EXPECT_FLOAT_EQ (r.view().getRings()[0].strength, 0.8f);
    EXPECT_NEAR (r.view().getRings()[0].age, 0.04f, 1e-6f);
    EXPECT_NEAR (r.view().getFlash(), 0.8f * std::exp (-0.04f / 0.16f), 1e-5f);

    r.onsets (10, 0.5f);
    r.view().advance (0.04f);
    EXPECT_EQ (r.view().getRings().size(), 8u);
    r.view().advance (0.04f); // the four beyond six are not drawn late
    EXPECT_EQ (r.view().getRings().size(), 8u);

    // Onsets more than a ring buffer behind are skipped; of the rest, six are drawn.
    r.onsets (70, 0.9f);
    r.view().advance (0.04f);
    EXPECT_EQ (r.view().getRings().size(), 14u);
    r.view().advance (0.04f);
    EXPECT_EQ (r.view().getRings().size(), 14u);
}

TEST (HalvexRings, SteadyInputStartsARingEachQuarterSecond)
{
    Rings r;
    r.p.inputLevel = 0.5f;
    std::vector<int> emittedAt;
    for (int tick = 1; tick <= 20; ++tick)
    {
        const auto before = r.view().getRings().size();
        r.view().advance (0.04f);
        if (r.view().getRings().size() > before)
        {
            emittedAt.push_back (tick);
            EXPECT_FLOAT_EQ (r.view().getRings().back().strength, 0.275f);
        }
    }
    // More than 0.24 s since the last: the seventh tick (0.28 s), then every seventh.
    EXPECT_EQ (emittedAt, (std::vector<int> { 7, 14 }));
}

TEST (HalvexRings, RingsFadeWithTheDecayAndAreCapped)
{
    Rings r;
    setParam (r.p, "decay", 0.5f);
    r.onsets (1, 1.0f);
    r.view().advance (0.04f);
    // 10^(-1.4 age / 0.5) below 0.012 after about 0.69 s.
    for (int i = 0; i < 16; ++i)
        r.view().advance (0.04f);
    EXPECT_EQ (r.view().getRings().size(), 1u);
    for (int i = 0; i < 2; ++i)
        r.view().advance (0.04f);
    EXPECT_TRUE (r.view().getRings().empty());

    setParam (r.p, "freeze", 1.0f);
    for (int step = 0; step < 10; ++step)
    {
        r.onsets (6, 1.0f);
        r.view().advance (0.01f);
    }
    EXPECT_EQ (r.view().getRings().size(), halvex::RoomView::maxRings);
    // A frozen tail holds its rings until they have spread out of the picture (age x 0.75 > 2.6).
    for (int i = 0; i < 34; ++i)
        r.view().advance (0.1f);
    EXPECT_FALSE (r.view().getRings().empty());
    for (int i = 0; i < 2; ++i)
        r.view().advance (0.1f);
    EXPECT_TRUE (r.view().getRings().empty());
}

TEST (HalvexRings, TheCaptionNamesTheRoom)
{
    Rings r;
    EXPECT_EQ (r.view().caption(), juce::String (juce::CharPointer_UTF8 ("Hall \xc2\xb7 24 \xc3\x97 36 \xc3\x97 14 m \xc2\xb7 Plaster \xc2\xb7 decay 2.40 s")));
    setParam (r.p, "mode", 2.0f);
    setParam (r.p, "decay", 12.0f);
    EXPECT_EQ (r.view().caption(), juce::String (juce::CharPointer_UTF8 ("Plate \xc2\xb7 decay 12.0 s")));
}

TEST (HalvexRings, ThePlanDrawsTheRingsAroundTheSource)
{
    Rings r;
    r.onsets (1, 1.0f);
    r.view().advance (0.04f);
    for (int i = 0; i < 8; ++i)
        r.view().advance (0.04f);
    r.onsets (1, 0.9f);
    r.view().advance (0.04f);
    auto& plan = r.editor->getPlanView();
    const auto image = plan.createComponentSnapshot (plan.getLocalBounds(), true, 1.0f);
    const auto a = halvex::roomAcoustics (r.p.readSettings());
    const auto room = plan.roomRect (a.width, a.length);
    const juce::Point<float> source (room.getX() + room.getWidth() * 0.5f, room.getBottom() - room.getHeight() * 0.82f);
    // The older ring is 0.375 x 0.36 s x the room's width from the source: lit there, dark halfway in.
    const auto radius = 0.375f * r.view().getRings()[0].age * room.getWidth();
    const auto lit = [&] (float d) {
        const auto px = image.getPixelAt (juce::roundToInt (source.x - d), juce::roundToInt (source.y));
        return px.getRed() > 60 && px.getRed() > px.getBlue() + 20;
    };
    EXPECT_TRUE (lit (radius) || lit (radius + 1.0f) || lit (radius - 1.0f));
    EXPECT_FALSE (lit (radius / 2.0f));
    kittest::snapshot (*r.editor, juce::File (TOLVA_SNAPSHOT_DIR), "halvex-rings");
}

TEST (HalvexRings, TheListenerStepsAsideOfASourceBehindIt)
{
    Rings r;
    r.editor->setSize (1100, 690);
    auto p = r.view().project();
    EXPECT_FLOAT_EQ (p.sourceX, 0.0f);
    EXPECT_FLOAT_EQ (p.listenerX, 0.22f); // both at 50 %, the source deeper: the right side
    EXPECT_LT (p.sourceScale, p.listenerScale); // the deeper source is drawn smaller
    setParam (r.p, "lisX", 45.0f);
    p = r.view().project();
    EXPECT_NEAR (p.listenerX, -0.22f, 1e-5f);
    setParam (r.p, "lisY", 90.0f); // the listener behind the source: left where it is
    p = r.view().project();
    EXPECT_NEAR (p.listenerX, -0.1f, 1e-5f);
    // The far wall's corners meet the vanishing point's lines.
    EXPECT_NEAR (p.at (0.0f, 0.0f, 1.0f).x, p.vx, 1e-4f);
}
