// Solo in the mixer, heard on the master of a project with an insert output,
// an aux send and a VCA: each insert plays its own steady level, so what a
// solo leaves on is read off the sum.

#include "tests/session/ops/MixerTestSession.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSolo.h"
#include "session/ops/SessionVcas.h"

namespace
{
// Builds a small mixer whose inserts play constant levels, so that the sum on the master shows
// which of them get through and by how many paths. Insert numbers start at 1, and 0 is the master.
class Solo : public MixerTest
{
protected:
    // Insert n plays levels[n - 1]; 1 plays into 2, 3 sends to 4, VCA 0 holds 5.
    static constexpr float levels[] = { 0.01f, 0.02f, 0.04f, 0.08f, 0.2f };
    static constexpr float everything = 0.01f + 0.02f + 0.04f + 0.04f + 0.08f + 0.2f;    // 3 twice: direct and through 4

    std::unique_ptr<Session> makeProject()
    {
        auto s = makeSession (5);
        for (int n = 1; n <= 5; ++n)
            playLevelOn (*s, n, levels[n - 1]);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
        // return the session.
        EXPECT_TRUE (s->getSends().setInsertOutput (1, 2).wasDone());
        EXPECT_TRUE (s->getSends().addInsertSend (3, 4).wasDone());
        s->getVcas().addVca ("Lead", { 5 });
        s->clearUndoHistory();
        return s;
    }

    // Counts from 0 up to and including the size, because the model's list leaves out the master,
    // which has number 0.
    static std::set<int> offInserts (Session& s)
    {
        std::set<int> off;
        for (int n = 0; n <= (int) s.editModel().inserts.size(); ++n)
            if (! s.getInserts().isInsertOn (n))
                off.insert (n);
        return off;
    }
};
}

TEST_F (Solo, WhatASoloLeavesOnIsHeard)
{
    // A case solos either an insert or a VCA, and the field not used is -1. `on` lists the inserts
    // that stay on, without the master, which is checked separately.
    struct Case { const char* what; int insert, vca; float heard; std::set<int> on; };
    const Case cases[] = {
        { "insert 1: it and what it plays into",    1, -1, 0.03f, { 1, 2 } },
        { "insert 2: it and what plays into it",    2, -1, 0.03f, { 1, 2 } },
        { "insert 3: it and what it sends to",      3, -1, 0.16f, { 3, 4 } },
        { "insert 4: it and what sends to it",      4, -1, 0.16f, { 3, 4 } },
        { "insert 5",                               5, -1, 0.2f,  { 5 } },
        { "the VCA holding 5",                     -1,  0, 0.2f,  { 5 } },
    };

    auto s = makeProject();
    ASSERT_NEAR (heard (*s), everything, 1.0e-5f);

    for (const auto& c : cases)
    {
        // The same call switches a solo on and off again, so each case leaves the project as the
        // next one needs it.
        auto toggle = [&] { if (c.vca >= 0) s->getSolo().soloVca (c.vca); else s->getSolo().soloInsert (c.insert); };
        auto soloed = [&] { return c.vca >= 0 ? s->getSolo().isVcaSoloed (c.vca) : s->getSolo().isInsertSoloed (c.insert); };

        s->clearUndoHistory();
        toggle();
        EXPECT_TRUE (soloed()) << c.what;
        EXPECT_EQ (undoSteps (*s), 1) << c.what;
        EXPECT_NEAR (heard (*s), c.heard, 1.0e-5f) << c.what;
        for (int n = 1; n <= (int) s->editModel().inserts.size(); ++n)
            EXPECT_EQ (s->getInserts().isInsertOn (n), c.on.count (n) != 0) << c.what << ", insert " << n;
        EXPECT_TRUE (s->getInserts().isInsertOn (0)) << c.what << ": the master stays on";

        toggle();
        EXPECT_FALSE (soloed()) << c.what;
        EXPECT_NEAR (heard (*s), everything, 1.0e-5f) << c.what << ", solo again: everything back";
    }
}

TEST_F (Solo, AnInsertSwitchedBackOnEndsTheSoloAndTheMasterSwitchesAllOn)
{
    auto s = makeProject();
    s->getSolo().soloInsert (3);
    ASSERT_TRUE (s->getSolo().isInsertSoloed (3));
    // Insert 5 is unrelated to 3 and was switched off by the solo. With it back on, the state no
    // longer matches a solo of 3, and isInsertSoloed says so.
    s->getInserts().setInsertOn (5, true);
    EXPECT_FALSE (s->getSolo().isInsertSoloed (3));

    // Inserts 1 and 2 are still off from the first solo; soloing the master switches them back on,
    // as everything feeds it.
    s->getSolo().soloInsert (0);
    EXPECT_TRUE (offInserts (*s).empty());
    EXPECT_NEAR (heard (*s), everything, 1.0e-5f);
}

TEST_F (Solo, ASoloThatWouldSwitchNothingTakesNoStep)
{
    auto s = makeProject();
    s->getSolo().soloInsert (0);
    EXPECT_EQ (undoSteps (*s), 0) << "everything is on already";

    // Every insert related to insert 1: the others all play into it.
    ASSERT_TRUE (s->getSends().setInsertOutput (1, 0).wasDone());
    s->getSends().removeInsertSend (3, 4);
    for (int n = 2; n <= (int) s->editModel().inserts.size(); ++n)
        ASSERT_TRUE (s->getSends().setInsertOutput (n, 1).wasDone()) << n;
    s->clearUndoHistory();
    // A solo is recognised by unrelated inserts being off. Where none are unrelated there is
    // nothing to tell it from the normal state, so the answer is no.
    EXPECT_FALSE (s->getSolo().isInsertSoloed (1)) << "no insert is unrelated";
    s->getSolo().soloInsert (1);
    EXPECT_EQ (undoSteps (*s), 0);
    EXPECT_TRUE (offInserts (*s).empty());
}

TEST_F (Solo, ReachFollowsOutputsAndSendsAndEndsOnLoopsAnImportBrought)
{
    auto s = makeProject();
    auto& solo = s->getSolo();
    EXPECT_TRUE (solo.insertReaches (4, 4));
    EXPECT_TRUE (solo.insertReaches (1, 2));
    EXPECT_FALSE (solo.insertReaches (2, 1));
    EXPECT_TRUE (solo.insertReaches (3, 4)) << "through the aux send";
    EXPECT_TRUE (solo.insertReaches (1, 0)) << "2 plays to the master";

    // Output -1 unplugs the insert. Insert 4 has no sends either, so no way to the master is left.
    s->getSends().setInsertOutput (4, -1);
    EXPECT_FALSE (solo.insertReaches (4, 0)) << "unplugged and sending nowhere";

    // A loop the edits refuse, made by hand as a project file could hold it.
    auto* two = s->getMixer().getInsertTrack (2);
    // Set on the engine's track directly, past the check in setInsertOutput. With 1 playing into 2
    // and 2 into 1, the search must remember where it has been in order to end.
    two->getOutput().setOutputToTrack (s->getMixer().getInsertTrack (1));
    EXPECT_TRUE (solo.insertReaches (2, 1));
    EXPECT_FALSE (solo.insertReaches (2, 5));
    // The master is in the set although neither insert of the loop has a way to it now, so a solo
    // doesn't silence it.
    EXPECT_EQ (solo.getRelatedInserts (1), (std::set<int> { 0, 1, 2 }));
}

TEST_F (Solo, ASoloReachesThroughAVcaBusAndIsUndoneAsOneStep)
{
    auto s = makeSession (4);
    playLevelOn (*s, 1, 0.1f);
    playLevelOn (*s, 2, 0.2f);
    playLevelOn (*s, 4, 0.4f);
    // Both members play into 3, which gives the bus one common destination to take over. Insert 3
    // has no level of its own here, and 4 goes straight to the master.
    ASSERT_TRUE (s->getSends().setInsertOutput (1, 3).wasDone());
    ASSERT_TRUE (s->getSends().setInsertOutput (2, 3).wasDone());

    // The VCA's bus (which its effects would sit on) now carries its members to 3.
    const int v = s->getVcas().addVca ("Bus", { 1, 2 });
    auto& vca = s->editModel().vcas[(size_t) v];
    vca.bus = s->getInserts().addTrack ("Tolva VCA bus: Bus", juce::Colours::grey);
    s->getRouting().rebuildVcaBuses();
    ASSERT_EQ (vca.busOutput, 3);
    ASSERT_TRUE (s->getMixer().getInsertTrack (1)->getOutput().outputsToDestTrack (*vca.bus));
    // The engine's track plays into the bus, yet the destination reported is the insert behind it.
    // Solo relies on this to keep 3 on.
    EXPECT_EQ (s->getMixer().getInsertDestination (1), 3);
    EXPECT_NEAR (heard (*s), 0.7f, 1.0e-5f);

    s->clearUndoHistory();
    s->getSolo().soloInsert (1);
    EXPECT_EQ (s->getSolo().getRelatedInserts (1), (std::set<int> { 0, 1, 3 }));
    EXPECT_NEAR (heard (*s), 0.1f, 1.0e-5f) << "1 through the bus and 3; 2 and 4 off";

    // Replaces the solo of insert 1 in one step: 2 comes on, 4 stays off, and the sum is 0.1 +
    // 0.2. One undo therefore returns to the insert's solo, not to the full mix.
    s->getSolo().soloVca (v);
    EXPECT_TRUE (s->getSolo().isVcaSoloed (v));
    EXPECT_NEAR (heard (*s), 0.3f, 1.0e-5f) << "both members through the bus";

    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (heard (*s), 0.1f, 1.0e-5f) << "back to the insert's solo";
    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (heard (*s), 0.7f, 1.0e-5f) << "everything on";
}
