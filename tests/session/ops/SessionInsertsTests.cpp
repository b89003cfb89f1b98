// The mixer inserts of a Session: adding them, each setting reaching the Edit
// (faders, pans and the on switch measured on what the Edit renders through
// the real channel strip) and undo of each. Moving inserts is in
// SessionMoveInsertsTests.cpp.

#include "tests/session/ops/InsertsTestSession.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "session/BuiltInPlugins.h"
#include "session/undo/ParameterUndo.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"

//==============================================================================
TEST_F (InsertsTest, AnAddedInsertListensOnItsBusAndCarriesAStripAfterItsFader)
{
    auto s = makeSession();
    auto& inserts = s->editModel().inserts;
    const auto before = (int) inserts.size();
    // Puts something on the undo stack first; otherwise the check that adding an insert clears the
    // history would pass on an empty one.
    s->takeUndoSnapshot ({});

    s->getInserts().addInsert();
    ASSERT_EQ ((int) inserts.size(), before + 1);
    // Inserts are numbered from 1 while their records count from 0, so the new insert's number
    // equals the new size.
    const auto n = before + 1;
    EXPECT_EQ (inserts.back().name, "Insert " + juce::String (n));
    EXPECT_EQ (inserts.back().colour, SessionModel::getInsertHueColour (n));
    EXPECT_EQ (inserts.back().format, 2);
    EXPECT_FALSE (s->canUndo()) << "adding an insert clears the history";

    auto* track = s->getMixer().getInsertTrack (n);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getName(), "Insert " + juce::String (n));
    // The return has to come first, since plug-ins ahead of it in the list would not process what
    // it brings in from the bus.
    auto* ret = dynamic_cast<engine::AuxReturnPlugin*> (track->pluginList[0]);
    ASSERT_NE (ret, nullptr) << "the return heads the list";
    // Buses count from 0 and inserts from 1: insert 5 listens on bus 4.
    EXPECT_EQ (ret->getBusNumber(), n - 1);

    // The cast succeeds only if the plug-in was created as the real strip class, not as some other
    // plug-in in its place.
    auto* strip = dynamic_cast<TolvaStripPlugin*> (s->getMixer().getInsertStripPlugin (n));
    ASSERT_NE (strip, nullptr) << "the real strip, made by type";
    // Right behind the fader, so the strip works on the sound after the insert's level and pan.
    EXPECT_EQ (track->pluginList.indexOf (strip), track->pluginList.indexOf (track->getVolumePlugin()) + 1);
    // Mode 0 is what a stereo insert into a stereo master gets.
    EXPECT_EQ (strip->stripMode.get(), 0);

    auto* masterStrip = s->getMixer().getInsertStripPlugin (0);
    ASSERT_NE (masterStrip, nullptr);
    // The master's strip runs in a mode of its own, 4, which no insert is given in the table of
    // EachStripIsSetForItsFormatAndWhatItFeeds.
    EXPECT_EQ ((int) masterStrip->state.getProperty ("stripMode"), 4);
}

TEST_F (InsertsTest, TheNinthAddedInsertTakesTheFirstOnesHueAndTheLimitIs256)
{
    auto s = makeSession();
    while ((int) s->getModel().inserts.size() < 8)
        s->getInserts().addInsert();
    // Insert 9 is record 8. The hues repeat after eight, so it must match record 0.
    s->getInserts().addInsert();
    EXPECT_EQ (s->getModel().inserts[8].colour, s->getModel().inserts[0].colour);
    // The first hue worked out by hand: 40 degrees, with the saturation of 0.45 scaled by 0.6 to
    // 0.27.
    EXPECT_EQ (s->getModel().inserts[8].colour,
               juce::Colour::fromHSV (40.0f / 360.0f, 0.45f, 0.78f, 1.0f).withMultipliedSaturation (0.6f));

    while ((int) s->getModel().inserts.size() < SessionInserts::maxAddedInserts)
        s->editModel().inserts.push_back ({});     // records alone: the limit counts records
    s->takeUndoSnapshot ({});
    // The number of tracks is compared as well as the number of records, so that a refused add
    // cannot leave a stray track in the Edit.
    const auto tracks = s->getEdit().getAudioTracks().size();
    s->getInserts().addInsert();
    EXPECT_EQ ((int) s->getModel().inserts.size(), SessionInserts::maxAddedInserts);
    EXPECT_EQ (s->getEdit().getAudioTracks().size(), tracks);
    EXPECT_TRUE (s->canUndo()) << "a refused add leaves the history alone";
    // The records past the ninth have no track behind them, so they are dropped before the session
    // is torn down.
    s->editModel().inserts.resize (9);
}

TEST_F (InsertsTest, FaderPanAndSwitchesAreHeardInTheRender)
{
    auto s = makeSession();
    playSourceOn (*s, 1);

    const auto plain = render (*s);
    ASSERT_GE (plain.getNumSamples(), source.getNumSamples());
    EXPECT_LT (nullAgainstSource (plain, 0, 1.0f), -90.0) << "a new insert leaves the sound alone";

    s->getInserts().setInsertVolumeDb (1, -6.0f);
    const auto fader = render (*s);
    // The last argument is the gain the render should have against the source: -6 dB is a factor
    // of about 0.501. Both channels are checked because the fader must not shift the balance.
    EXPECT_LT (nullAgainstSource (fader, 0, juce::Decibels::decibelsToGain (-6.0f)), -80.0);
    EXPECT_LT (nullAgainstSource (fader, 1, juce::Decibels::decibelsToGain (-6.0f)), -80.0);
    // Each control goes back to its neutral value after its measurement, so the next render shows
    // one change alone.
    s->getInserts().setInsertVolumeDb (1, 0.0f);

    s->getInserts().setInsertPan (1, -1.0f);
    const auto panned = render (*s);
    // Panned hard left, the left channel keeps a gain of 1: the pan takes from the far side and
    // adds nothing to the near one.
    EXPECT_LT (nullAgainstSource (panned, 0, 1.0f), -80.0) << "the left side stays";
    EXPECT_LT (measure::peak (panned, 1), 1.0e-6f) << "the right side goes";
    s->getInserts().setInsertPan (1, 0.0f);

    s->getInserts().setMasterVolumeDb (-12.0f);
    EXPECT_LT (nullAgainstSource (render (*s), 0, juce::Decibels::decibelsToGain (-12.0f)), -80.0);
    // Set through the insert call with number 0, this has to undo the -12 dB set through the
    // master call, which shows that both reach one fader.
    s->getInserts().setInsertVolumeDb (0, 0.0f);
    EXPECT_LT (nullAgainstSource (render (*s), 0, 1.0f), -90.0) << "insert 0 is the master's fader";

    // Insert 1 first and then the master; each is switched on again before the other is tried, so
    // a silent render has one cause.
    for (int which : { 1, 0 })
    {
        s->getInserts().setInsertOn (which, false);
        EXPECT_FALSE (s->getInserts().isInsertOn (which));
        // The strip ramps to silence over its first block.
        EXPECT_EQ (peakAfter (render (*s), 4096), 0.0f) << "insert " << which << " off";
        s->getInserts().setInsertOn (which, true);
        EXPECT_LT (nullAgainstSource (render (*s), 0, 1.0f), -90.0) << "insert " << which << " on again";
    }
}

TEST_F (InsertsTest, NameColourDockAndFormatReachTheTrackAndAreUndoneOneStepEach)
{
    auto s = makeSession();
    auto& ins = s->getInserts();
    // The pointer is taken once and read again after each undo and redo, so those have to change
    // this track in place and not replace it.
    auto* track = s->getMixer().getInsertTrack (2);
    ASSERT_NE (track, nullptr);

    // changed must be false before change has run, true after it, false after an undo and true
    // again after a redo.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> changed;
    };
    const juce::Colour red (0xffcd3018);
    const std::vector<Case> cases {
        { "name",   [&] { ins.setInsertName (2, "Drums bus"); },
                    [&] { return s->getModel().inserts[1].name == "Drums bus" && track->getName() == "Drums bus"; } },
        { "colour", [&] { ins.setInsertColour (2, red); },
                    [&] { return s->getModel().inserts[1].colour == red && track->getColour() == red; } },
        { "dock",   [&] { ins.setInsertDocked (2, true); },
                    [&] { return s->getWindowLayout().isInsertDocked (2); } },
        { "master dock", [&] { ins.setInsertDocked (0, true); },
                    [&] { return s->getWindowLayout().masterDocked; } },
        { "format", [&] { ins.setInsertFormat (2, 6); },
                    [&] { auto* first = track->pluginList[0];
                          // Off stereo, a plug-in holding the channel count takes the head of the
                          // list, ahead of the return. The list's first entry is looked up on each
                          // call, since undo and redo remove and restore that plug-in. The strip's
                          // mode 2 is the one for 5.1 into stereo.
                          return s->getModel().inserts[1].format == 6 && first->getPluginType() == "tolvaChannels"
                                 && (int) first->state.getProperty ("chCount") == 6
                                 && (int) s->getMixer().getInsertStripPlugin (2)->state.getProperty ("stripMode") == 2; } },
        { "off",    [&] { ins.setInsertOn (2, false); },
                    [&] { return ! ins.isInsertOn (2); } },
        { "master off", [&] { ins.setInsertOn (0, false); },
                    [&] { return ! ins.isInsertOn (0); } },
    };

    for (const auto& c : cases)
    {
        // Cleared for each case, so that the count of 1 below belongs to this change alone.
        s->clearUndoHistory();
        int messages = 0;
        // Counts into a variable of this pass of the loop, so it has to be taken off the session
        // before the pass ends.
        struct Counter : juce::ChangeListener
        {
            int& count;
            explicit Counter (int& c) : count (c) {}
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        } counter (messages);
        s->addChangeListener (&counter);

        c.change();
        // Change messages are delivered by the message loop and may be merged, so the loop is run
        // for a moment and at least one message is expected rather than an exact number.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        s->removeChangeListener (&counter);
        EXPECT_TRUE (c.changed()) << c.what;
        EXPECT_EQ (undoSteps (*s), 1) << c.what;
        EXPECT_GE (messages, 1) << c.what;
        EXPECT_TRUE (s->isModified()) << c.what;

        ASSERT_TRUE (s->undo()) << c.what;
        EXPECT_FALSE (c.changed()) << c.what << " undone";
        ASSERT_TRUE (s->redo()) << c.what;
        EXPECT_TRUE (c.changed()) << c.what << " redone";
        // The last undo puts the session back as it was, so the next case starts from the same
        // state.
        ASSERT_TRUE (s->undo()) << c.what;
    }
}

TEST_F (InsertsTest, SettingWhatAnInsertAlreadyHasTakesNoStep)
{
    auto s = makeSession();
    s->clearUndoHistory();
    auto& ins = s->getInserts();
    // Both the inserts and the master, called 0 here, have to compare with the present value
    // before they open an undo step.
    ins.setInsertOn (1, true);
    ins.setInsertOn (0, true);
    ins.setInsertName (2, s->getModel().inserts[1].name);
    ins.setInsertColour (2, s->getModel().inserts[1].colour);
    ins.setInsertDocked (3, false);
    // New inserts and the master are stereo, so a format of 2 is no change for either.
    ins.setInsertFormat (4, 2);
    ins.setInsertFormat (0, 2);
    EXPECT_EQ (undoSteps (*s), 0);
}

TEST_F (InsertsTest, NumbersFromOutsideThatNameNothingChangeNothingAndLeaveNoStep)
{
    auto s = makeSession();
    auto& ins = s->getInserts();
    const auto count = (int) s->getModel().inserts.size();
    // With one VCA in the model, index 0 would be valid; the numbers below are therefore refused
    // for being out of range and not because the list is empty.
    s->editModel().vcas.push_back ({});
    s->clearUndoHistory();
    s->setModified (false);
    // The whole project as text, so that a change anywhere in what is saved shows up in the
    // comparison at the end.
    const auto before = s->getDocument().buildProjectTree (true).toXmlString();

    // Inserts run from 1 to count, so count + 1 is the first number past them. The two limits of
    // int catch index arithmetic done before the range check: subtracting 1 from the smallest int
    // would overflow.
    for (int bad : { -5, count + 1, 100000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        // The insert calls get the positive numbers; the VCA calls after this block get the
        // negative ones as well.
        if (bad > 0)
        {
            ins.setInsertName (bad, "x");
            ins.setInsertColour (bad, juce::Colours::red);
            ins.setInsertDocked (bad, true);
            ins.setInsertFormat (bad, 6);
            ins.setInsertOn (bad, false);
            ins.setInsertPan (bad, 0.5f);
            ins.setInsertVolumeDb (bad, -20.0f);
            ins.setInsertSurroundPan (bad, 0.5f, 0.5f);
            // A number without an insert reads as switched on and not surround panned.
            EXPECT_TRUE (ins.isInsertOn (bad));
            EXPECT_FALSE (ins.isInsertSurroundPanned (bad));
        }
        s->getVcas().setVcaLevelDb (bad, -6.0f);
        s->getVcas().setVcaMute (bad, true);
    }
    // These numbers do name a strip, but the master takes no name or colour from these calls, and
    // neither 4 channels for an insert nor 3 for the master is accepted as a format.
    ins.setInsertName (0, "master");
    ins.setInsertColour (0, juce::Colours::red);
    ins.setInsertFormat (1, 4);
    ins.setInsertFormat (0, 3);

    // An undo step opened before the arguments are checked would show here, even with no change in
    // it.
    EXPECT_EQ (undoSteps (*s), 0) << "not even an empty step";
    EXPECT_FALSE (s->isModified());
    EXPECT_EQ (s->getDocument().buildProjectTree (true).toXmlString(), before);
}

TEST_F (InsertsTest, TheMasterWideningFromStereoSwitchesTheMonitorsToOneOutputPerChannel)
{
    auto s = makeSession();
    auto& model = s->editModel();
    ASSERT_EQ (model.monitorMode, 0);
    // A pan off the centre, so that its return to 0 after the widening can be seen.
    s->getInserts().setInsertPan (1, 0.4f);

    // From 2 to 6 channels: the monitor mode changes on the way from stereo to a wider format, and
    // the strips of the inserts feeding the master are set anew.
    s->getInserts().setInsertFormat (0, 6);
    EXPECT_EQ (model.masterFormat, 6);
    EXPECT_EQ (model.monitorMode, 1);
    auto* strip = s->getMixer().getInsertStripPlugin (1);
    EXPECT_EQ ((int) strip->state.getProperty ("stripMode"), 1) << "a stereo insert into 5.1 is surround panned";
    EXPECT_EQ ((int) strip->state.getProperty ("stripOut"), 6);
    EXPECT_TRUE (s->getInserts().isInsertSurroundPanned (1));
    // The surround position takes over the panning, and a stereo pan left at 0.4 would still weigh
    // the two sides ahead of it.
    EXPECT_FLOAT_EQ (s->getMixer().getInsertPan (1), 0.0f) << "its stereo pan goes to the centre";
    EXPECT_FALSE ((bool) s->getMixer().getInsertStripPlugin (0)->state.getProperty ("foldDown"));

    // A mode chosen after the widening has to survive a further change of format, as 6 to 8 does
    // not start from stereo.
    model.monitorMode = 2;
    s->getInserts().setInsertFormat (0, 8);
    EXPECT_EQ (model.monitorMode, 2) << "from 5.1 to 7.1 the monitors stay";

    // The first undo goes from 7.1 back to 5.1, the second from 5.1 back to stereo.
    ASSERT_TRUE (s->undo());
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (model.masterFormat, 2);
    EXPECT_EQ ((int) s->getMixer().getInsertStripPlugin (1)->state.getProperty ("stripMode"), 0)
        << "undoing the format puts the strips back";
}

TEST_F (InsertsTest, ASurroundPanMovesTheSoundBetweenFrontAndRearSpeakers)
{
    auto s = makeSession();
    playSourceOn (*s, 1);
    // An insert gets a surround position only while it feeds something wider than itself, so the
    // master goes to 5.1 first.
    s->getInserts().setInsertFormat (0, 6);
    ASSERT_TRUE (s->getInserts().isInsertSurroundPanned (1));

    // Channels L R C LFE Ls Rs: the energy of the front pair against the rear pair.
    auto frontAndRear = [&] (float y)
    {
        // x stays at the centre; y runs from 1 at the front to -1 at the rear.
        s->getInserts().setInsertSurroundPan (1, 0.0f, y);
        const auto out = render (*s, juce::AudioChannelSet::create5point1());
        EXPECT_EQ (out.getNumChannels(), 6);
        const auto front = measure::rms (out, 0) + measure::rms (out, 1);
        // The check on the channel count above does not stop the test, so channels 4 and 5 are
        // read only if they exist. The centre and the LFE are in neither sum.
        const auto rear = out.getNumChannels() >= 6 ? measure::rms (out, 4) + measure::rms (out, 5) : 0.0;
        return std::pair { front, rear };
    };

    const auto [frontOfFront, rearOfFront] = frontAndRear (1.0f);
    const auto [frontOfRear, rearOfRear] = frontAndRear (-1.0f);
    // The wanted pair has to carry real sound first; a ratio between two silent pairs would say
    // nothing.
    EXPECT_GT (frontOfFront, 0.05);
    EXPECT_GT (rearOfRear, 0.05);
    // -40 dB means that the unwanted pair has at most a hundredth of the other's level.
    EXPECT_LT (measure::toDecibels (rearOfFront / frontOfFront), -40.0) << "in front, the rear speakers are quiet";
    EXPECT_LT (measure::toDecibels (frontOfRear / rearOfRear), -40.0) << "behind, the front speakers are quiet";
}

TEST_F (InsertsTest, EachStripIsSetForItsFormatAndWhatItFeeds)
{
    // own is insert 1's channel count; mode, in and out are what its strip must be set to.
    struct Case { const char* what; int own, feeds; int masterFormat; int mode, in, out; };
    // feeds: 0 the master, -1 nowhere, n insert n (whose format is 2 unless it is insert 3, which is 7.1).
    const std::vector<Case> cases {
        { "stereo into a stereo master",   2,  0, 2, 0, 2, 2 },
        { "stereo into a 5.1 master",      2,  0, 6, 1, 2, 6 },
        { "mono into a 7.1 insert",        1,  3, 2, 1, 1, 8 },
        { "5.1 into a stereo insert",      6,  2, 2, 2, 6, 2 },
        { "5.1 into a 7.1 master",         6,  0, 8, 3, 6, 8 },
        { "5.1 into a 5.1 master",         6,  0, 6, 0, 6, 6 },
        { "5.1 unplugged",                 6, -1, 8, 0, 6, 6 },
    };
    for (const auto& c : cases)
    {
        // A new session for each row, because formats and routing are written straight into it and
        // would carry over to the next.
        auto s = makeSession();
        auto& model = s->editModel();
        // Set in all rows, so that insert 3 is a 7.1 target whenever a row feeds it.
        model.inserts[2].format = 8;
        model.inserts[0].format = c.own;
        model.masterFormat = c.masterFormat;
        auto& output = s->getMixer().getInsertTrack (1)->getOutput();
        if (c.feeds < 0)
            output.setOutputToNone();
        else if (c.feeds > 0)
            output.setOutputToTrack (s->getMixer().getInsertTrack (c.feeds));
        // Writing to the model and the output does not touch the strips; this call works out each
        // strip from the formats and the routing, so it has to come after both.
        s->getInserts().rebuildMixerFormats();

        auto* strip = s->getMixer().getInsertStripPlugin (1);
        ASSERT_NE (strip, nullptr) << c.what;
        EXPECT_EQ ((int) strip->state.getProperty ("stripMode"), c.mode) << c.what;
        EXPECT_EQ ((int) strip->state.getProperty ("stripIn"), c.in) << c.what;
        EXPECT_EQ ((int) strip->state.getProperty ("stripOut"), c.out) << c.what;
        auto* first = s->getMixer().getInsertTrack (1)->pluginList[0];
        // Both sides are true or both false: the channel-count plug-in heads the list for any
        // format but stereo, and is absent for stereo.
        EXPECT_EQ (first->getPluginType() == "tolvaChannels", c.own != 2) << c.what << ": a channel count only off stereo";
    }
}

TEST_F (InsertsTest, ASecondFormatRebuildChangesNothingInTheEdit)
{
    auto s = makeSession();
    // Two formats off stereo, so that the rebuild has channel counts and strips to leave alone and
    // not just defaults.
    s->getInserts().setInsertFormat (2, 6);
    s->getInserts().setInsertFormat (0, 8);

    // A ValueTree reports a property only when its value differs, so writing the same value again
    // counts as nothing, while removing a plug-in and putting it back counts even if the result
    // looks the same.
    struct Changes : juce::ValueTree::Listener
    {
        int count = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override             { ++count; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override      { ++count; }
    } changes;
    // A listener on the Edit's root state also hears changes in the trees below it.
    s->getEdit().state.addListener (&changes);
    s->getInserts().rebuildMixerFormats();
    s->getEdit().state.removeListener (&changes);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (InsertsTest, AnEarlyStripGoesWhenItsInsertIsNoLongerSurroundPanned)
{
    auto s = makeSession();
    // With the master at 5.1, the stereo insert 1 is surround panned, which is the condition for
    // having an early strip.
    s->getInserts().setInsertFormat (0, 6);
    auto* track = s->getMixer().getInsertTrack (1);
    // The early strip is made by hand: a second strip marked as early, at index 1, right behind
    // the return that heads a stereo insert's list.
    auto state = BuiltInPlugins::makeState (s->getEdit(), "tolvaStrip");
    state.setProperty ("early", true, nullptr);
    BuiltInPlugins::insert (track->pluginList, state, 1);
    // The insert's usual strip carries the matching mark, and both must be undone together.
    s->getMixer().getInsertStripPlugin (1)->state.setProperty ("panEarly", true, nullptr);
    ASSERT_NE (s->getInserts().getEarlyStripPlugin (1), nullptr);

    // Back to stereo, insert 1 is no longer surround panned: the extra strip goes and the mark on
    // the remaining one is cleared.
    s->getInserts().setInsertFormat (0, 2);
    EXPECT_EQ (s->getInserts().getEarlyStripPlugin (1), nullptr);
    EXPECT_FALSE ((bool) s->getMixer().getInsertStripPlugin (1)->state.getProperty ("panEarly"));
    // The master has no early strip and 999 names no insert; both give null.
    EXPECT_EQ (s->getInserts().getEarlyStripPlugin (0), nullptr);
    EXPECT_EQ (s->getInserts().getEarlyStripPlugin (999), nullptr);
}

TEST_F (InsertsTest, SurroundPanIsLimitedAndSetOnTheStripsParameters)
{
    auto s = makeSession();
    // x is limited from 2 to 1, while y is in range and stays as given.
    s->getInserts().setInsertSurroundPan (3, 2.0f, -0.25f);
    auto* strip = dynamic_cast<TolvaStripPlugin*> (s->getMixer().getInsertStripPlugin (3));
    ASSERT_NE (strip, nullptr);
    EXPECT_FLOAT_EQ (strip->panXParam->getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (strip->panYParam->getCurrentValue(), -0.25f);
    // Taken alone, x would be limited to -1. As y is not a number, neither is written, and x keeps
    // its 0.
    s->getInserts().setInsertSurroundPan (0, -3.0f, std::numeric_limits<float>::quiet_NaN());
    auto* master = dynamic_cast<TolvaStripPlugin*> (s->getMixer().getInsertStripPlugin (0));
    EXPECT_FLOAT_EQ (master->panXParam->getCurrentValue(), 0.0f) << "a position that is no number is refused whole";
}

TEST_F (InsertsTest, FaderPanAndSurroundMovesAreUndoneAsParameterSteps)
{
    auto s = makeSession();
    s->clearUndoHistory();
    // Four moves without a gesture on two strips. They are held together until flushParameterUndo
    // commits them, so the single undo below takes all of them back.
    s->getInserts().setInsertVolumeDb (4, -9.0f);
    s->getInserts().setInsertPan (4, 0.5f);
    s->getInserts().setInsertSurroundPan (4, -0.5f, 0.25f);
    s->getInserts().setMasterVolumeDb (-3.0f);
    s->flushParameterUndo();
    auto* strip = dynamic_cast<TolvaStripPlugin*> (s->getMixer().getInsertStripPlugin (4));
    ASSERT_NE (strip, nullptr);
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (4), -9.0f, 0.01f);
    EXPECT_FLOAT_EQ (strip->panXParam->getCurrentValue(), -0.5f);
    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (4), 0.0f, 0.01f);
    EXPECT_NEAR (s->getMixer().getInsertPan (4), 0.0f, 0.001f);
    EXPECT_NEAR (s->getMixer().getMasterVolumeDb(), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ (strip->panXParam->getCurrentValue(), 0.0f);
    // A strip's position starts at the front centre, so y goes back to 1 and not to 0.
    EXPECT_FLOAT_EQ (strip->panYParam->getCurrentValue(), 1.0f);
}

TEST_F (InsertsTest, TheFadersAreModelRecordsThePlayedGainFollowsThroughSaveReloadAndUndo)
{
    auto s = makeSession();
    playSourceOn (*s, 1);
    s->clearUndoHistory();
    // The render's level against the source's on the same channel: 0 dB is unchanged.
    const auto levelDb = [this] (const juce::AudioBuffer<float>& out, int channel)
    {
        return measure::toDecibels (measure::rms (out, channel) / measure::rms (source, channel));
    };
    const auto records = [] (Session& session)
    {
        const auto& m = session.getModel();
        return std::tuple { m.inserts[0].volumeDb, m.inserts[0].pan, m.masterVolumeDb };
    };

    // Moves without a gesture, then a drag as the mixer's fader makes it.
    s->getInserts().setInsertPan (1, -0.4f);
    s->getInserts().setMasterVolumeDb (-3.0f);
    // Commits the pan and the master's level as one step, which keeps them apart from the drag
    // that follows.
    s->flushParameterUndo();
    // The name addresses insert 1's level; what comes back is the parameter on which the gesture
    // is opened and closed.
    auto* fader = s->getTargets().resolveParameterTarget ("mix:1:vol");
    ASSERT_NE (fader, nullptr);
    fader->parameterChangeGestureBegin();
    // Three moves inside one gesture; only the last may remain as the result, and the whole drag
    // as one step.
    for (float dB : { -2.0f, -5.0f, -9.5f })
        s->getVcas().setInsertFaderDb (1, dB);
    fader->parameterChangeGestureEnd();
    s->flushParameterUndo();

    const auto [volume, pan, master] = records (*s);
    EXPECT_NEAR (volume, -9.5f, 1.0e-3f);
    EXPECT_NEAR (pan, -0.4f, 1.0e-6f);
    EXPECT_NEAR (master, -3.0f, 1.0e-3f);

    // What plays: the fader and master on both sides, the pan's law on the right.
    auto out = render (*s);
    // The insert's -9.5 dB and the master's -3 dB add up to -12.5 dB.
    EXPECT_NEAR (levelDb (out, 0), -12.5, 0.05);
    // A pan of -0.4 leaves the right side a gain of 1 - 0.4 = 0.6, about -4.4 dB, so that side
    // comes to about -16.9 dB.
    EXPECT_NEAR (levelDb (out, 1), -12.5 + measure::toDecibels (0.6), 0.05);

    // Saved and opened again: the records and what plays are as they were.
    const auto file = scratch.getFile().getChildFile ("faders.tlv");
    // An empty string means that the file was saved; otherwise it holds the error.
    ASSERT_EQ (s->getDocument().saveToFile (file), "");
    {
        // A second session on the same engine, closed at the end of this block before the first
        // one is used again.
        auto reopened = std::make_unique<Session> (getRealStripEngine(), file);
        ASSERT_EQ (reopened->getLoadError(), "");
        const auto [v, p, m] = records (*reopened);
        EXPECT_NEAR (v, -9.5f, 1.0e-3f);
        EXPECT_NEAR (p, -0.4f, 1.0e-6f);
        EXPECT_NEAR (m, -3.0f, 1.0e-3f);
        // The mixer is asked too, as a record could be loaded without its value reaching the fader
        // that plays.
        EXPECT_NEAR (reopened->getMixer().getInsertVolumeDb (1), -9.5f, 1.0e-3f);
        EXPECT_NEAR (reopened->getMixer().getMasterVolumeDb(), -3.0f, 1.0e-3f);
    }

    // The drag is one step: its undo goes back to before it, not to -5 dB.
    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (std::get<0> (records (*s)), 0.0f, 1.0e-3f);
    // The pan belongs to the step before the drag, so it stays, and the left side is at the
    // master's -3 dB alone.
    EXPECT_NEAR (std::get<1> (records (*s)), -0.4f, 1.0e-6f);
    out = render (*s);
    EXPECT_NEAR (levelDb (out, 0), -3.0, 0.05);
    ASSERT_TRUE (s->undo());
    // The second undo takes back the pan and the master's level together, to exactly zero.
    EXPECT_EQ (records (*s), std::tuple (0.0f, 0.0f, 0.0f));
    EXPECT_LT (nullAgainstSource (render (*s), 0, 1.0f), -90.0);
    ASSERT_TRUE (s->redo());
    ASSERT_TRUE (s->redo());
    EXPECT_NEAR (std::get<0> (records (*s)), -9.5f, 1.0e-3f);
    EXPECT_NEAR (levelDb (render (*s), 0), -12.5, 0.05);
}

// A hand on a fader through the Session: the moves between its begin and its
// end are one undo step, even when the step's quiet time passes in the middle,
// and the record and what plays follow the last move.
TEST_F (InsertsTest, AFaderGestureIsOneStepAndTheRecordAndThePlayedGainFollowIt)
{
    auto s = makeSession();
    playSourceOn (*s, 1);
    ASSERT_EQ (s->getChannels().addSampleChannel ({}, "x"), "");
    // Looks for the first channel that has a fader of its own; the loop ends as soon as c is set.
    int c = -1;
    for (int i = 0; i < (int) s->getModel().channels.size() && c < 0; ++i)
        if (s->getChannels().getChannelFaderPlugin (i) != nullptr)
            c = i;
    ASSERT_GE (c, 0) << "a channel with a fader";
    // Takes the real mouse out of the test, so that the ticks below do not depend on a button held
    // on the machine.
    s->getParamUndo()->isMouseHeld = [] { return false; };
    // Whatever is still pending is committed and then cleared away; otherwise it could turn up as
    // a step in the first row.
    s->flushParameterUndo();
    s->clearUndoHistory();

    const auto levelDb = [this] (const juce::AudioBuffer<float>& out, int channel)
    {
        return measure::toDecibels (measure::rms (out, channel) / measure::rms (source, channel));
    };
    // record reads the model's value for the control, which must match the last move once the
    // gesture is over.
    struct Row
    {
        FaderControl control;
        std::vector<float> moves;
        std::function<float (const Session&)> record;
        // The left and right levels rendered after the gesture (none: a channel, whose fader is read on its plug-in).
        std::optional<std::pair<double, double>> heard;
    };
    // The rows build on each other, as each is redone at its end: the pan keeps the first row's
    // -9.5 dB on the left, and the master's -4 dB then makes it -13.5 dB. A right side of -200
    // stands for silence.
    const std::vector<Row> rows {
        { FaderControl::insertLevel (1), { -2.0f, -5.0f, -9.5f }, [] (const Session& x) { return x.getModel().inserts[0].volumeDb; },
          std::pair { -9.5, -9.5 } },
        { FaderControl::insertPan (1), { -0.2f, -1.0f }, [] (const Session& x) { return x.getModel().inserts[0].pan; },
          std::pair { -9.5, -200.0 } },
        { FaderControl::insertLevel (0), { -1.0f, -4.0f }, [] (const Session& x) { return x.getModel().masterVolumeDb; },
          std::pair { -13.5, -200.0 } },
        { FaderControl::channelLevel (c), { -3.0f, -8.0f }, [c] (const Session& x) { return x.getModel().channels[(size_t) c].volumeDb; }, {} },
        { FaderControl::channelPan (c), { 0.1f, 0.3f }, [c] (const Session& x) { return x.getModel().channels[(size_t) c].pan; }, {} },
    };

    auto& gestures = s->getFaderGestures();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control.strip == FaderControl::Strip::insert ? "insert " + std::to_string (row.control.index)
                                                                       : "channel " + std::to_string (row.control.index));
        const auto steps = undoSteps (*s);
        const auto before = row.record (*s);
        // From here until end, the control counts as held and no undo step may be made for it.
        gestures.begin (row.control);
        EXPECT_TRUE (gestures.isHeld (row.control));
        for (auto v : row.moves)
        {
            // The clock is passed in, so the quiet time can go by without waiting.
            gestures.move (row.control, v);
            // Long enough without a move for moves without a gesture to be committed.
            s->getParamUndo()->tick (juce::Time::getMillisecondCounter() + 5000);
            EXPECT_EQ (undoSteps (*s), steps) << "no step while the fader is held";
        }
        gestures.end (row.control);
        EXPECT_FALSE (gestures.isHeld (row.control));
        // An ASSERT, because the undo below would take back something else if this step were
        // missing.
        ASSERT_EQ (undoSteps (*s), steps + 1) << "the gesture's end commits its one step";
        EXPECT_NEAR (row.record (*s), row.moves.back(), 1.0e-3f);

        if (row.heard.has_value())
        {
            const auto out = render (*s);
            EXPECT_NEAR (levelDb (out, 0), row.heard->first, 0.05);
            // A silent side has no useful level in dB, so its peak is checked instead.
            if (row.heard->second > -100.0)
                EXPECT_NEAR (levelDb (out, 1), row.heard->second, 0.05);
            else
                EXPECT_LT (measure::peak (out, 1), 1.0e-6f) << "panned hard left";
        }
        else
        {
            // The level parameter holds a fader position and has to be converted to dB, while the
            // pan parameter is the pan itself.
            auto* v = s->getChannels().getChannelFaderPlugin (c);
            const bool level = row.control.knob == FaderControl::Knob::level;
            EXPECT_NEAR (level ? engine::volumeFaderPositionToDB (v->volParam->getCurrentValue()) : v->panParam->getCurrentValue(),
                         row.moves.back(), 1.0e-3f);
        }

        // Its undo goes back to before the gesture, not to a move in it.
        ASSERT_TRUE (s->undo());
        EXPECT_NEAR (row.record (*s), before, 1.0e-3f);
        // Redone and left so, since the levels expected in the later rows include this one.
        ASSERT_TRUE (s->redo());
        EXPECT_NEAR (row.record (*s), row.moves.back(), 1.0e-3f);
    }

    // An end without a begin, and a control that names nothing, change nothing.
    const auto steps = undoSteps (*s);
    // The last gesture on this control has already ended, and insert 999 does not exist, so its
    // begin must not leave it held.
    gestures.end (FaderControl::insertLevel (1));
    gestures.begin (FaderControl::insertLevel (999));
    EXPECT_FALSE (gestures.isHeld (FaderControl::insertLevel (999)));
    gestures.move (FaderControl::insertLevel (999), -3.0f);
    gestures.end (FaderControl::insertLevel (999));
    // A move wrongly kept as pending would become a step here and show in the count.
    s->flushParameterUndo();
    EXPECT_EQ (undoSteps (*s), steps);
}

// Each control of a strip held alone: a drag on the level holds the level's
// parameter (what the automation's touch writes and a host takes for the
// hand on the control), not the pan's, and the other way round; each drag
// is its own step, and undoing it moves that control back and no other,
// one drag after the other on the same strip.
TEST_F (InsertsTest, EachControlsDragHoldsThatControlAndItsUndoMovesNoOther)
{
    auto s = makeSession();
    ASSERT_EQ (s->getChannels().addSampleChannel ({}, "x"), "");
    int c = -1;
    for (int i = 0; i < (int) s->getModel().channels.size() && c < 0; ++i)
        if (s->getChannels().getChannelFaderPlugin (i) != nullptr)
            c = i;
    ASSERT_GE (c, 0) << "a channel with a fader";
    // As above, the commits must not depend on the real mouse.
    s->getParamUndo()->isMouseHeld = [] { return false; };

    // fader finds the plug-in whose two parameters are watched, and records reads level and pan
    // from the model, where insert, master and channel each keep them in a different place.
    struct Strip
    {
        const char* name;
        FaderControl level, pan;
        std::function<engine::VolumeAndPanPlugin* (Session&)> fader;
        std::function<std::pair<float, float> (const Session&)> records;   // level dB, pan
    };
    const Strip strips[] = {
        { "insert 1", FaderControl::insertLevel (1), FaderControl::insertPan (1),
          [] (Session& x) { return x.getInserts().getFaderPlugin (1); },
          [] (const Session& x) { return std::pair { x.getModel().inserts[0].volumeDb, x.getModel().inserts[0].pan }; } },
        { "the master", FaderControl::insertLevel (0), FaderControl::insertPan (0),
          [] (Session& x) { return x.getInserts().getFaderPlugin (0); },
          [] (const Session& x) { return std::pair { x.getModel().masterVolumeDb, x.getModel().masterPan }; } },
        { "a channel", FaderControl::channelLevel (c), FaderControl::channelPan (c),
          [c] (Session& x) { return x.getChannels().getChannelFaderPlugin (c); },
          [c] (const Session& x) { return std::pair { x.getModel().channels[(size_t) c].volumeDb, x.getModel().channels[(size_t) c].pan }; } },
    };
    // level selects which of the strip's two controls is dragged; the other one is then expected
    // to stay still.
    struct Drag { const char* what; bool level; std::vector<float> moves; };
    const Drag drags[] = {
        { "a level drag", true, { -2.0f, -6.5f, -11.0f } },
        { "a pan drag", false, { 0.1f, -0.4f, -0.7f } },
    };

    auto& gestures = s->getFaderGestures();
    for (const auto& strip : strips)
    {
        SCOPED_TRACE (strip.name);
        auto* fader = strip.fader (*s);
        ASSERT_NE (fader, nullptr);
        // Both controls away from where the drags go, as one step before them.
        if (strip.level.strip == FaderControl::Strip::insert)
        {
            // Neither 0 nor a value the drags pass through, so that a control that falls back to
            // its default or takes the other's value is noticed.
            s->getInserts().setInsertVolumeDb (strip.level.index, -3.0f);
            s->getInserts().setInsertPan (strip.pan.index, 0.3f);
        }
        else
        {
            s->getChannels().setChannelVolumeDb (c, -3.0f);
            s->getChannels().setChannelPan (c, 0.3f);
        }
        // The flush comes before the clearing: moves still pending would otherwise be committed
        // later and counted with the first drag.
        s->flushParameterUndo();
        s->clearUndoHistory();
        const auto start = strip.records (*s);
        ASSERT_NEAR (start.first, -3.0f, 1.0e-3f);
        ASSERT_NEAR (start.second, 0.3f, 1.0e-3f);

        // Both drags, one after the other with no quiet time between them.
        std::vector<std::pair<float, float>> after;
        for (const auto& drag : drags)
        {
            SCOPED_TRACE (drag.what);
            const auto control = drag.level ? strip.level : strip.pan;
            // The parameters are asked directly whether a gesture is open on them, since isHeld
            // would show just what the session believes.
            auto* held = drag.level ? fader->volParam.get() : fader->panParam.get();
            auto* other = drag.level ? fader->panParam.get() : fader->volParam.get();
            const auto steps = undoSteps (*s);
            gestures.begin (control);
            EXPECT_TRUE (held->isGestureActive()) << "the dragged control is held";
            EXPECT_FALSE (other->isGestureActive()) << "the other control is not";
            for (auto v : drag.moves)
            {
                gestures.move (control, v);
                // Five seconds pass after each move; the parameter has to stay held and the drag
                // must not be split into several steps.
                s->getParamUndo()->tick (juce::Time::getMillisecondCounter() + 5000);
                EXPECT_TRUE (held->isGestureActive());
                EXPECT_FALSE (other->isGestureActive());
            }
            gestures.end (control);
            EXPECT_FALSE (held->isGestureActive()) << "let go at the end";
            EXPECT_FALSE (other->isGestureActive());
            EXPECT_EQ (undoSteps (*s), steps + 1) << "one step for the drag";
            after.push_back (strip.records (*s));
        }
        // After the level's drag the pan is still 0.3; after the pan's drag the level is still
        // -11.
        EXPECT_NEAR (after[0].first, -11.0f, 1.0e-3f);
        EXPECT_NEAR (after[0].second, 0.3f, 1.0e-3f) << "the level's drag left the pan";
        EXPECT_NEAR (after[1].first, -11.0f, 1.0e-3f) << "the pan's drag left the level";
        EXPECT_NEAR (after[1].second, -0.7f, 1.0e-3f);

        // Undone in turn: the pan's drag alone, then the level's alone.
        ASSERT_TRUE (s->undo());
        EXPECT_NEAR (strip.records (*s).first, -11.0f, 1.0e-3f) << "undoing the pan's drag leaves the level";
        EXPECT_NEAR (strip.records (*s).second, 0.3f, 1.0e-3f);
        ASSERT_TRUE (s->undo());
        EXPECT_NEAR (strip.records (*s).first, -3.0f, 1.0e-3f);
        EXPECT_NEAR (strip.records (*s).second, 0.3f, 1.0e-3f) << "undoing the level's drag leaves the pan";
        // The history was cleared just before the drags, so their two steps are all it held.
        EXPECT_FALSE (s->canUndo());
        // One redo brings back the level's drag alone, as that was the first of the two.
        ASSERT_TRUE (s->redo());
        EXPECT_NEAR (strip.records (*s).first, -11.0f, 1.0e-3f);
        EXPECT_NEAR (strip.records (*s).second, 0.3f, 1.0e-3f);
    }
}

TEST_F (InsertsTest, AChannelsFaderIsARecordTooThroughSaveReloadAndUndo)
{
    auto s = makeSession();
    ASSERT_EQ (s->getChannels().addSampleChannel ({}, "x"), "");
    int c = -1;
    // The channel needs a track with a volume plug-in, because that is where its fader plays.
    for (int i = 0; i < (int) s->getModel().channels.size() && c < 0; ++i)
        if (auto* track = s->getModel().channels[(size_t) i].track; track != nullptr && track->getVolumePlugin() != nullptr)
            c = i;
    ASSERT_GE (c, 0) << "a channel with a fader";
    s->clearUndoHistory();

    s->getChannels().setChannelVolumeDb (c, -8.0f);
    s->getChannels().setChannelPan (c, 0.3f);
    // Both moves become one step here, which is why a single undo further down resets level and
    // pan together.
    s->flushParameterUndo();
    // Looks the record up anew in whichever session it is given; the index c is the same in the
    // reopened one.
    const auto& record = [&] (Session& session) -> const SessionRecords::Channel& { return session.getModel().channels[(size_t) c]; };
    EXPECT_NEAR (record (*s).volumeDb, -8.0f, 1.0e-3f);
    EXPECT_NEAR (record (*s).pan, 0.3f, 1.0e-6f);
    EXPECT_NEAR (s->getMixer().getChannelVolumeDb (c), -8.0f, 1.0e-3f);

    const auto file = scratch.getFile().getChildFile ("channel-fader.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (file), "");
    {
        auto reopened = std::make_unique<Session> (getRealStripEngine(), file);
        ASSERT_EQ (reopened->getLoadError(), "");
        EXPECT_NEAR (record (*reopened).volumeDb, -8.0f, 1.0e-3f);
        EXPECT_NEAR (record (*reopened).pan, 0.3f, 1.0e-6f);
        // The value comes from the reopened channel's own fader, so the loaded record has reached
        // the plug-in.
        EXPECT_NEAR (reopened->getMixer().getChannelVolumeDb (c), -8.0f, 1.0e-3f);
    }

    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (record (*s).volumeDb, 0.0f, 1.0e-3f);
    EXPECT_NEAR (record (*s).pan, 0.0f, 1.0e-6f);
    EXPECT_NEAR (s->getMixer().getChannelVolumeDb (c), 0.0f, 1.0e-3f);
}

TEST_F (InsertsTest, AFaderMovedOnItsParameterIsTakenIntoTheRecords)
{
    auto s = makeSession();
    // A controller's value action and the remote move the parameter itself.
    s->getTargets().applyParameterAction ("mix:2:vol", SessionParameterTargets::set, -7.0);
    // Insert 2 is record 1. There is no flush in between: the record follows the parameter as soon
    // as the action is applied.
    EXPECT_NEAR (s->getModel().inserts[1].volumeDb, -7.0f, 1.0e-3f);
    // Number 0 is the master here too, so the pan goes into masterPan and not into an insert's
    // record.
    s->getTargets().applyParameterAction ("mix:0:pan", SessionParameterTargets::set, 80.0);
    // The record is compared with the fader's own pan rather than with a fixed number; the next
    // check makes sure that it did move to the right.
    EXPECT_NEAR (s->getModel().masterPan, s->getMixer().getInsertPan (0), 1.0e-6f);
    EXPECT_GT (s->getModel().masterPan, 0.5f);
    // Out of range the plug-in's own limit holds, and the record says so.
    s->getInserts().setInsertVolumeDb (2, 12.0f);
    // 12 dB is more than the fader allows, so the record must hold what the plug-in kept, about 6
    // dB, and not what was asked for.
    EXPECT_NEAR (s->getModel().inserts[1].volumeDb, s->getMixer().getInsertVolumeDb (2), 1.0e-4f);
    EXPECT_LE (s->getModel().inserts[1].volumeDb, 6.001f);
}

TEST_F (InsertsTest, VcaLevelAndMuteReachTheMembersStrips)
{
    auto s = makeSession();
    SessionRecords::Vca vca;
    // Members are insert numbers, counted from 1, whereas the VCA itself is addressed by its index
    // from 0.
    vca.members = { 2, 5 };
    s->editModel().vcas.push_back (vca);
    s->clearUndoHistory();

    // 40 dB is limited to 12 in the VCA's record, and the limited value is what the members'
    // strips get.
    s->getVcas().setVcaLevelDb (0, 40.0f);
    EXPECT_FLOAT_EQ (s->getModel().vcas[0].vcaDb, 12.0f);
    for (int member : { 2, 5 })
    {
        auto* strip = dynamic_cast<TolvaStripPlugin*> (s->getMixer().getInsertStripPlugin (member));
        EXPECT_NEAR (strip->getVcaDb(), 12.0f, 0.01f) << "+12 dB is within the strip's range";
    }
    // Insert 3 is no member, so its strip stays at 0 dB.
    EXPECT_NEAR (dynamic_cast<TolvaStripPlugin*> (s->getMixer().getInsertStripPlugin (3))->getVcaDb(), 0.0f, 0.01f);

    // The level change is committed first, so that the count taken next leaves the mute as the one
    // new step.
    s->flushParameterUndo();
    const auto steps = undoSteps (*s);
    s->getVcas().setVcaMute (0, true);
    EXPECT_TRUE ((bool) s->getMixer().getInsertStripPlugin (5)->state.getProperty ("vcaMute"));
    // The property may not exist on a strip that was never muted, so a default is given.
    EXPECT_FALSE ((bool) s->getMixer().getInsertStripPlugin (4)->state.getProperty ("vcaMute", false));
    EXPECT_EQ (undoSteps (*s), steps + 1);
}

TEST_F (InsertsTest, MasterVolumeKeepsTheMonitorTracksFadersAtUnityAndNoOtherTracks)
{
    auto s = makeSession();
    // addTrack makes a bare track without an insert record; this one stands for a monitor output.
    auto* monitor = s->getInserts().addTrack ("Tolva monitor 1", {});
    ASSERT_NE (monitor, nullptr);
    // As builds that set a monitor's own fader to the master's level left it.
    monitor->getVolumePlugin()->setVolumeDb (-7.0f);
    // A user may call an insert anything, the monitor prefix included.
    s->getInserts().setInsertName (3, "Tolva monitor");
    // A level of its own on the renamed insert, so that a reset to 0 dB because of its name would
    // be seen.
    s->getInserts().setInsertVolumeDb (3, -4.0f);

    // Setting the master's level is what brings the monitor tracks back to 0 dB: the -7 dB from
    // above goes, and it is not replaced by -10.
    s->getInserts().setMasterVolumeDb (-10.0f);
    EXPECT_NEAR (s->getMixer().getMasterVolumeDb(), -10.0f, 0.01f);
    EXPECT_NEAR (monitor->getVolumePlugin()->getVolumeDb(), 0.0f, 0.01f)
        << "a monitor hears the master after its fader: its own stays at 0 dB";
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (3), -4.0f, 0.01f) << "the renamed insert keeps its fader";
}

TEST_F (InsertsTest, FormatNamesAndPalette)
{
    // Counts without a common name fall back to the number followed by "ch", 0 included.
    const std::vector<std::pair<int, const char*>> names { { 1, "Mono" }, { 2, "Stereo" }, { 6, "5.1" }, { 8, "7.1" }, { 4, "4 ch" }, { 0, "0 ch" } };
    for (auto [count, name] : names)
        EXPECT_EQ (SessionInserts::getFormatName (count), name);

    const auto& palette = SessionInserts::getPalette();
    // An ASSERT, as the first and last entries are read next and need a palette that is not empty.
    ASSERT_EQ (palette.size(), 16u);
    EXPECT_EQ (palette.front().getARGB(), (juce::uint32) SessionModel::defaultMasterColour);
    EXPECT_EQ (palette.back().getARGB(), 0xff8a8a96u);
}

TEST_F (InsertsTest, AddTrackWritesNoColourItIsNotGivenAndEndsTheTrackList)
{
    auto s = makeSession();
    auto* track = s->getInserts().addTrack ("Plain", {});
    ASSERT_NE (track, nullptr);
    // The property has to be absent altogether; a stored default colour would count as a colour
    // given.
    EXPECT_FALSE (track->state.hasProperty (engine::IDs::colour));
    // The new track goes after all existing ones, so it does not come between the tracks of the
    // inserts.
    EXPECT_EQ (s->getEdit().getAudioTracks().getLast(), track);
    EXPECT_NE (track->getVolumePlugin(), nullptr) << "the default plug-ins come with it";
}
