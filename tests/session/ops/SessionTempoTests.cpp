// The tempo map and time signature: each edit as the map before and after it
// with its undo step, tempo-following items kept on their beats (in the model
// and where they sound), and the bar length of one Session left alone by
// another.

#include "tests/session/ops/ArrangeTesting.h"
#include "session/ops/SessionTempo.h"

namespace
{
    std::string describeMap (Session& s)
    {
        auto& tempo = s.getEdit().tempoSequence;
        juce::StringArray parts;
        for (const auto& p : tempo.getTempos())
            parts.add (juce::String (p.bpm, 2) + "@" + juce::String (p.startBeat, 2));
        for (const auto& sig : tempo.getTimeSigs())
            parts.add (juce::String (sig.numerator) + "/" + juce::String (sig.denominator) + "@" + juce::String (sig.startBeat, 2));
        parts.add ("bar " + juce::String (s.getModel().beatsPerBar, 2));
        return parts.joinIntoString (" ").toStdString();
    }
}

class Tempo : public ArrangeTest
{
protected:
    void SetUp() override
    {
        ArrangeTest::SetUp();
        s = newArrangeSession();
        auto& tempo = s->getTempo();
        tempo.setTempo (120.0);
        auto& sequence = s->getEdit().tempoSequence;
        sequence.insertTempo (16.0, 90.0, 0.0f);
        sequence.insertTempo (32.0, 140.0, 0.0f);
        s->clearUndoHistory();
        s->setModified (false);
    }

    void TearDown() override
    {
        s.reset();
        ArrangeTest::TearDown();
    }

    std::unique_ptr<Session> s;
};

TEST_F (Tempo, EachEditGivesItsMapAndOneUndoStepThatPutsItBack)
{
    struct Case
    {
        const char* what;
        std::function<void (SessionTempo&)> edit;
        const char* after;
    };
    const std::vector<Case> cases {
        { "the project tempo, limited", [] (SessionTempo& t) { t.setTempo (600.0); },
          "400.00@0.00 90.00@16.00 140.00@32.00 4/4@0.00 bar 4.00" },
        { "the project tempo, limited below", [] (SessionTempo& t) { t.setTempo (3.0); },
          "20.00@0.00 90.00@16.00 140.00@32.00 4/4@0.00 bar 4.00" },
        { "a change added inside the first bar lands on the bar line", [] (SessionTempo& t) { EXPECT_EQ (t.addTempoChange (1.0, 100.0), 0); },
          "120.00@0.00 100.00@4.00 90.00@16.00 140.00@32.00 4/4@0.00 bar 4.00" },
        { "a change added between others", [] (SessionTempo& t) { EXPECT_EQ (t.addTempoChange (24.0, 500.0), 1); },
          "120.00@0.00 90.00@16.00 400.00@24.00 140.00@32.00 4/4@0.00 bar 4.00" },
        { "a change's tempo", [] (SessionTempo& t) { t.setTempoChangeBpm (1, 10.0); },
          "120.00@0.00 90.00@16.00 20.00@32.00 4/4@0.00 bar 4.00" },
        { "a change moved", [] (SessionTempo& t) { t.moveTempoChange (0, 20.0); },
          "120.00@0.00 90.00@20.00 140.00@32.00 4/4@0.00 bar 4.00" },
        { "a change moved before beat 1", [] (SessionTempo& t) { t.moveTempoChange (0, 0.5); },
          "120.00@0.00 90.00@1.00 140.00@32.00 4/4@0.00 bar 4.00" },
        { "a change moved past the next stops short of it", [] (SessionTempo& t) { t.moveTempoChange (0, 40.0); },
          "120.00@0.00 90.00@31.75 140.00@32.00 4/4@0.00 bar 4.00" },
        { "a change moved before the one ahead stops short of it", [] (SessionTempo& t) { t.moveTempoChange (1, 2.0); },
          "120.00@0.00 90.00@16.00 140.00@16.25 4/4@0.00 bar 4.00" },
        { "a change deleted", [] (SessionTempo& t) { t.deleteTempoChange (0); },
          "120.00@0.00 140.00@32.00 4/4@0.00 bar 4.00" },
        { "a time signature with a denominator it cannot have", [] (SessionTempo& t) { t.setTimeSignature (7, 3); },
          "120.00@0.00 90.00@16.00 140.00@32.00 7/4@0.00 bar 7.00" },
        { "six eight", [] (SessionTempo& t) { t.setTimeSignature (6, 8); },
          "120.00@0.00 90.00@16.00 140.00@32.00 6/8@0.00 bar 3.00" },
        { "too many beats", [] (SessionTempo& t) { t.setTimeSignature (40, 16); },
          "120.00@0.00 90.00@16.00 140.00@32.00 32/16@0.00 bar 8.00" },
        { "none at all", [] (SessionTempo& t) { t.setTimeSignature (0, 2); },
          "120.00@0.00 90.00@16.00 140.00@32.00 1/2@0.00 bar 2.00" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        const auto before = describeMap (*s);
        c.edit (s->getTempo());
        EXPECT_EQ (describeMap (*s), c.after);
        EXPECT_EQ (undoSteps (*s), 1);
        EXPECT_TRUE (s->isModified());

        ASSERT_TRUE (s->undo());
        EXPECT_EQ (describeMap (*s), before);
        ASSERT_TRUE (s->redo());
        EXPECT_EQ (describeMap (*s), c.after);
        TearDown();
    }
}

TEST_F (Tempo, ATempoChangeAddedInThreeFourLandsOnItsFirstBarLine)
{
    s->getTempo().setTimeSignature (3, 4);
    EXPECT_EQ (s->getTempo().addTempoChange (1.0, 100.0), 0);
    EXPECT_EQ (s->getEdit().tempoSequence.getTempo (1).startBeat, 3.0);
}

TEST_F (Tempo, EditsThatChangeNothingLeaveNoUndoStep)
{
    auto& t = s->getTempo();
    t.setTempo (400.0);
    s->clearUndoHistory();
    s->setModified (false);
    const auto before = describeMap (*s);
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    t.setTempo (600.0);                 // limited to the tempo it has
    t.setTempo (nan);
    EXPECT_EQ (t.addTempoChange (16.0, 90.0), 0);   // the change that is there
    EXPECT_EQ (t.addTempoChange (nan, 90.0), -1);
    t.setTempoChangeBpm (0, 90.0);
    t.setTempoChangeBpm (2, 100.0);     // no such change
    t.setTempoChangeBpm (-1, 100.0);    // the project tempo is no change
    t.setTempoChangeBpm (0, nan);
    t.moveTempoChange (0, 16.0);
    t.moveTempoChange (5, 8.0);
    t.moveTempoChange (0, nan);
    t.deleteTempoChange (2);
    t.deleteTempoChange (-1);
    t.setTimeSignature (4, 4);
    t.setTimeSignature (4, 5);          // 4/4 as well

    EXPECT_EQ (describeMap (*s), before);
    EXPECT_EQ (undoSteps (*s), 0);
    EXPECT_FALSE (s->isModified());
}

TEST_F (Tempo, TheHistoryNamesEditsOfTheTempoChanges)
{
    s->getTempo().addTempoChange (8.0, 100.0);
    s->getTempo().deleteTempoChange (1);
    int current = 0;
    const auto entries = s->getUndo().getEntries (current);
    ASSERT_EQ (current, 2);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].label, "Tempo");
    EXPECT_EQ (entries[2].label, "Tempo");
}

TEST_F (Tempo, DraggingTheTempoWithinASecondIsOneUndoStep)
{
    auto& t = s->getTempo();
    for (int bpm = 121; bpm <= 130; ++bpm)
    {
        t.setTempo (bpm);
        now += 90;
    }
    EXPECT_EQ (undoSteps (*s), 1);
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (t.getBpm(), 120.0);
}

TEST_F (Tempo, ItemsThatFollowTheTempoKeepTheirBeatsThroughEveryEditOfTheMap)
{
    // At 120 BPM up to beat 16 (8 s), 90 BPM up to beat 32, then 140 BPM.
    struct Case
    {
        const char* what;
        double start, length, speed;
        std::function<void (SessionTempo&)> edit;
        double newStart, newLength, newSpeed;
    };
    const std::vector<Case> cases {
        { "the tempo halved", 2.0, 4.0, 1.0, [] (SessionTempo& t) { t.setTempo (60.0); }, 4.0, 8.0, 0.5 },
        { "the speed stops at its least", 2.0, 1.0, 0.06, [] (SessionTempo& t) { t.setTempo (60.0); }, 4.0, 2.0, 0.05 },
        // Beat 20: 8 s + 4 beats at 90 BPM. Halving the tempo before beat 16
        // puts beat 16 at 16 s, and the 90 BPM part after it stays as it was.
        { "behind a change, the project tempo halved", 8.0 + 8.0 / 3.0, 1.0, 1.0,
          [] (SessionTempo& t) { t.setTempo (60.0); }, 16.0 + 8.0 / 3.0, 1.0, 1.0 },
        // Beats 12..20 (6 s to 8 s + 8/3 s): the part after beat 16 plays at
        // 180 instead of 90 BPM.
        { "across a change whose tempo doubles", 6.0, 2.0 + 8.0 / 3.0, 1.0,
          [] (SessionTempo& t) { t.setTempoChangeBpm (0, 180.0); }, 6.0, 2.0 + 4.0 / 3.0, (2.0 + 8.0 / 3.0) / (2.0 + 4.0 / 3.0) },
        { "behind a change that is deleted", 8.0 + 8.0 / 3.0, 1.0, 1.0,
          [] (SessionTempo& t) { t.deleteTempoChange (0); }, 10.0, 0.75, 4.0 / 3.0 },
        { "behind a change moved later", 8.0 + 8.0 / 3.0, 1.0, 1.0,
          [] (SessionTempo& t) { t.moveTempoChange (0, 18.0); }, 9.0 + 4.0 / 3.0, 1.0, 1.0 },
        { "before a change added after it", 1.0, 1.0, 1.0,
          [] (SessionTempo& t) { t.addTempoChange (8.0, 60.0); }, 1.0, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        const auto file = writeClick ("click", 12.0, 0.5);
        ASSERT_TRUE (file.existsAsFile());
        addItem (*s, file, 0, c.start, [&c] (Item& i) { i.length = c.length; i.speed = c.speed; i.fadeIn = 0.1; i.fadeOut = 0.2; i.followTempo = true; });
        addItem (*s, file, 1, c.start, [&c] (Item& i) { i.length = c.length; });     // stays in seconds
        s->clearUndoHistory();

        c.edit (s->getTempo());
        ASSERT_EQ (s->getModel().audioItems.size(), 2u);
        const auto& item = s->getModel().audioItems[0];
        EXPECT_NEAR (item.start, c.newStart, 1.0e-9);
        EXPECT_NEAR (item.length, c.newLength, 1.0e-9);
        EXPECT_NEAR (item.speed, c.newSpeed, 1.0e-9);
        EXPECT_NEAR (item.fadeIn, 0.1 * c.newLength / c.length, 1.0e-9);
        EXPECT_NEAR (item.fadeOut, 0.2 * c.newLength / c.length, 1.0e-9);
        EXPECT_EQ (item.offset, 0.0);
        EXPECT_EQ (s->getModel().audioItems[1].start, c.start);
        EXPECT_EQ (s->getModel().audioItems[1].length, c.length);

        ASSERT_TRUE (s->undo());
        EXPECT_EQ (s->getModel().audioItems[0].start, c.start);
        EXPECT_EQ (s->getModel().audioItems[0].length, c.length);
        TearDown();
    }
}

TEST_F (Tempo, AFollowingItemSoundsWhereTheNewTempoPutsItsBeat)
{
    // The click lies 0.5 s into the file. The item starts on beat 20, behind
    // the change to 90 BPM at beat 16: at 8 s + 8/3 s. At 60 BPM for the
    // first sixteen beats, beat 20 lies at 16 s + 8/3 s, and the item is as
    // long and as fast as it was, so the click sounds 0.5 s after that.
    const auto file = writeClick ("click", 2.0, 0.5);
    addItem (*s, file, 0, 8.0 + 8.0 / 3.0, [] (Item& i) { i.length = 1.0; i.followTempo = true; });

    const auto before = render (*s, 11.5);
    EXPECT_NEAR (peakIndex (before, 0), (8.0 + 8.0 / 3.0 + 0.5) * rate, 2);

    s->getTempo().setTempo (60.0);
    const auto after = render (*s, 19.5);
    EXPECT_NEAR (peakIndex (after, 0), (16.0 + 8.0 / 3.0 + 0.5) * rate, 2);
    EXPECT_NEAR (peakIndex (after, 1), (16.0 + 8.0 / 3.0 + 0.5) * rate, 2);

    // With no change in the map the item stretches with the tempo: from
    // beat 4 (2 s) it moves to 4 s and plays at half speed, so the click
    // 0.5 s into the file sounds 1 s after the item's start. The stretcher
    // that keeps the pitch smears the click by some milliseconds; unmoved it
    // would sound at 2.5 s, moved but not slowed at 4.5 s.
    auto single = newArrangeSession();
    single->getTempo().setTempo (120.0);
    addItem (*single, file, 0, 2.0, [] (Item& i) { i.length = 1.0; i.followTempo = true; });
    single->getTempo().setTempo (60.0);
    const auto stretched = render (*single, 6.0);
    EXPECT_NEAR (peakIndex (stretched, 0), 5.0 * rate, 0.02 * rate);
}

TEST_F (Tempo, OneSessionsTimeSignatureLeavesAnothersBarsAlone)
{
    // The project shown keeps its bars while another Session (a project
    // being opened in the background, say) is made with a time signature
    // of its own, or sets one.
    auto shown = newArrangeSession();
    shown->getTempo().setTimeSignature (3, 4);

    auto other = newArrangeSession();
    other->getTempo().setTimeSignature (7, 8);
    auto saved = saveToScratch (*other, "seven.tlv");
    auto opened = std::make_unique<Session> (getItemsEngine(), saved);

    EXPECT_EQ (shown->getModel().beatsPerBar, 3.0);
    EXPECT_EQ (other->getModel().beatsPerBar, 3.5);
    EXPECT_EQ (opened->getModel().beatsPerBar, 3.5);
    EXPECT_EQ (shown->getModel().getSequenceLength (0), 3.0);
    EXPECT_EQ (shown->getTempo().addTempoChange (1.0, 100.0), 0);
    EXPECT_EQ (shown->getEdit().tempoSequence.getTempo (1).startBeat, 3.0);
    EXPECT_EQ (opened->getTempo().addTempoChange (1.0, 100.0), 0);
    EXPECT_EQ (opened->getEdit().tempoSequence.getTempo (1).startBeat, 3.5);
}
