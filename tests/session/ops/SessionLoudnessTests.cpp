// The loudness panel's choices in the Session: the target index kept in range,
// and the dialogue anchor's meter moved between inserts, placed after the
// insert's level meter, never touching the master's own meter; one undo step each.

#include "tests/session/SessionTestEngine.h"

#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Track.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLoudness.h"
#include "engine/model/Edit.h"

namespace
{
// Each test starts from newSession(), makes its choice through getLoudness(), and then compares
// three views of the result: the number kept in the model, the plug-ins in the insert's track
// state, and the meter the mixer reports.
class LoudnessChoices : public SessionTest
{
protected:
    // Compared before and after one call, so whatever history newSession() leaves behind doesn't
    // matter.
    static int undoSteps (Session& s) { return (int) s.getUndo().getUndoEntries().size(); }

    /** The plug-in types of an insert's track, in order. */
    static juce::StringArray typesOn (Session& s, int insert)
    {
        juce::StringArray types;
        // An insert number without a track gives an empty list, which metersOn counts as zero
        // meters. The types are read from the track's state tree, where children that aren't
        // plug-ins are passed over.
        if (auto* track = s.getMixer().getInsertTrack (insert))
            for (const auto& child : track->pluginList.state)
                if (child.hasType (engine::IDs::PLUGIN))
                    types.add (child.getProperty (engine::IDs::type).toString());
        return types;
    }

    static int metersOn (Session& s, int insert)
    {
        int n = 0;
        for (auto& t : typesOn (s, insert))
            n += t == "tolvaLoudness" ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (LoudnessChoices, ThePresetIsKeptInsideTheListWithOneUndoStepEach)
{
    auto s = newSession();
    struct Case { int asked, kept; };
    // The list runs from 0 to 4, so -3 is kept as 0 and 9 as 4. The kept values come out as 2, 4,
    // 0, 4, 1: no two neighbours are equal, so every call after the first is a real change and may
    // be expected to add a step.
    for (auto c : { Case { 2, 2 }, Case { 4, 4 }, Case { -3, 0 }, Case { 9, 4 }, Case { 1, 1 } })
    {
        const int steps = undoSteps (*s);
        s->getLoudness().setLoudnessPreset (c.asked);
        EXPECT_EQ (s->getModel().loudnessPreset, c.kept) << c.asked;
        EXPECT_EQ (undoSteps (*s), steps + 1) << c.asked;
    }

    // Takes back the last case alone: the 1 gives way to the 4 that the request for 9 was limited
    // to.
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (s->getModel().loudnessPreset, 4);
}

TEST_F (LoudnessChoices, TheDialogueMeterMovesBetweenInsertsAfterTheirLevelMeters)
{
    auto s = newSession();
    // Inserts are numbered from 1 here and 0 stands for none, so the move from insert 2 to insert
    // 3 needs at least three of them.
    while ((int) s->getModel().inserts.size() < 3)
        s->getInserts().addInsert();
    const int count = (int) s->getModel().inserts.size();
    ASSERT_NE (s->getMixer().getMasterLoudnessPlugin(), nullptr);
    // A deep copy, because a ValueTree is a shared reference and a plain copy would follow any
    // later change to the list.
    const auto masterTree = s->getEdit().getMasterPluginList().state.createCopy();

    s->getLoudness().setLoudnessMeterInsert (2);
    EXPECT_EQ (s->getModel().loudnessDialogue, 2);
    EXPECT_EQ (metersOn (*s, 2), 1);
    const auto types = typesOn (*s, 2);
    int lastLevelMeter = -1;
    // Keeps the last match, so with several level meters on the track the expected place is
    // counted from the final one.
    for (int i = 0; i < types.size(); ++i)
        if (types[i] == engine::LevelMeterPlugin::xmlTypeName)
            lastLevelMeter = i;
    // Stops here if no level meter was found: the -1 would otherwise make the next check ask for
    // the loudness meter at index 0.
    ASSERT_GE (lastLevelMeter, 0) << types.joinIntoString (" ");
    EXPECT_EQ (types.indexOf ("tolvaLoudness"), lastLevelMeter + 1) << types.joinIntoString (" ");
    EXPECT_NE (s->getMixer().getLoudnessInsertPlugin(), nullptr);

    s->getLoudness().setLoudnessMeterInsert (3);
    EXPECT_EQ (s->getModel().loudnessDialogue, 3);
    EXPECT_EQ (metersOn (*s, 2), 0);
    EXPECT_EQ (metersOn (*s, 3), 1);

    // Numbers that name no insert clear the choice.
    for (int asked : { 0, -1, count + 1, 99 })
    {
        // Every pass chooses insert 3 first, so each number has a real choice to clear instead of
        // finding it already cleared by the pass before.
        s->getLoudness().setLoudnessMeterInsert (3);
        s->getLoudness().setLoudnessMeterInsert (asked);
        // Numbers out of range aren't limited to the nearest insert, as the preset index is: count
        // + 1 gives 0, not count.
        EXPECT_EQ (s->getModel().loudnessDialogue, 0) << asked;
        for (int n = 1; n <= count; ++n)
            EXPECT_EQ (metersOn (*s, n), 0) << asked << " insert " << n;
        EXPECT_EQ (s->getMixer().getLoudnessInsertPlugin(), nullptr) << asked;
    }

    EXPECT_TRUE (s->getEdit().getMasterPluginList().state.isEquivalentTo (masterTree)) << "the master's own meter is never touched";

    // Choosing the same insert again keeps its meter, and its measurement.
    s->getLoudness().setLoudnessMeterInsert (1);
    const auto* kept = s->getMixer().getLoudnessInsertPlugin();
    s->getLoudness().setLoudnessMeterInsert (1);
    EXPECT_EQ (s->getMixer().getLoudnessInsertPlugin(), kept);

    // Undo and redo move the meter with the choice.
    const int steps = undoSteps (*s);
    s->getLoudness().setLoudnessMeterInsert (2);
    EXPECT_EQ (undoSteps (*s), steps + 1);
    // The undo has to bring back both halves of the choice, the number in the model and the
    // plug-in on the track. Either one left behind would have the panel's choice and the metered
    // insert disagree.
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (s->getModel().loudnessDialogue, 1);
    EXPECT_EQ (metersOn (*s, 1), 1);
    EXPECT_EQ (metersOn (*s, 2), 0);
    ASSERT_TRUE (s->redo());
    EXPECT_EQ (metersOn (*s, 1), 0);
    EXPECT_EQ (metersOn (*s, 2), 1);
}
