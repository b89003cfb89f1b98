// The VCAs of a Session: levels and mutes heard on the master through the real
// channel strip, the follower that carries the leading member's level to the
// others (on the message thread only), linked faders, folding a VCA into the
// faders, and deleting a VCA with the links and clips that name VCAs by number.

#include "tests/session/ops/MixerTestSession.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionVcas.h"

#include <thread>

namespace
{
class Vcas : public MixerTest {};
}

//==============================================================================
TEST_F (Vcas, AMembersGainIsItsFaderPlusItsVcaInDecibels)
{
    struct Case { float faderDb, vcaDb; };
    // The pairs cover a cut, a boost and both at once. The fourth asks for 6 + 12 = 18 dB, far
    // above the 6 dB where a single fader stops, so the sum must not be clamped like a fader.
    const Case cases[] = { { 0.0f, -6.0f }, { -6.0f, -4.0f }, { -3.0f, 9.0f }, { 6.0f, 12.0f }, { -12.0f, 0.0f } };

    auto s = makeSession (3);
    playLevelOn (*s, 2, 0.1f);
    playLevelOn (*s, 3, 0.01f);
    const int v = s->getVcas().addVca ("Band", { 1, 2 });
    ASSERT_EQ (v, 0);
    EXPECT_EQ (s->getModel().vcas[0].members, (std::vector<int> { 1, 2 }));

    for (const auto& c : cases)
    {
        s->getVcas().setInsertFaderDb (2, c.faderDb);
        s->getVcas().setVcaLevelDb (v, c.vcaDb);
        EXPECT_NEAR (s->getVcas().getVcaLevelDb (v), c.vcaDb, 0.01f);
        // A fader at -6 and a VCA at -4 make -10 dB, a factor of about 0.316, so the master should
        // carry 0.0316 + 0.01 = 0.0416. The tolerance is relative because the expected levels run
        // from about 0.035 to 0.8.
        const auto expected = 0.1f * db (c.faderDb + c.vcaDb) + 0.01f;    // insert 3 is in no VCA
        EXPECT_NEAR (heard (*s), expected, expected * 1.0e-3f) << c.faderDb << " dB fader, " << c.vcaDb << " dB VCA";
    }
}

TEST_F (Vcas, TheLevelStopsAtTheTopOfTheStripsParameterAndAtSilence)
{
    auto s = makeSession (2);
    const int v = s->getVcas().addVca ({}, { 1, 2 });
    EXPECT_EQ (s->getModel().vcas[(size_t) v].name, "VCA 1");

    s->getVcas().setVcaLevelDb (v, 20.0f);
    EXPECT_FLOAT_EQ (s->getModel().vcas[0].vcaDb, TolvaStripPlugin::vcaTopDb);
    for (int n : { 1, 2 })
    {
        // The parameter holds a fader position, exp ((dB - 6) / 20), not decibels. For 12 dB that
        // is exp (0.3), about 1.35, above the 1.0 of a fader at 6 dB, so the parameter's range has
        // to reach that far.
        EXPECT_NEAR (vcaParam (*s, n)->getCurrentValue(), std::exp (0.3f), 1.0e-4f);
        EXPECT_FLOAT_EQ (vcaParam (*s, n)->getValueRange().end, vcaParam (*s, n)->getCurrentValue())
            << "the parameter's top is the VCA's";
    }

    // A level below -100 dB is stored as -100, and that maps to position 0 exactly, not to a very
    // small gain. That is why the parameter is compared without a tolerance.
    s->getVcas().setVcaLevelDb (v, -150.0f);
    EXPECT_FLOAT_EQ (s->getModel().vcas[0].vcaDb, -100.0f);
    EXPECT_EQ (vcaParam (*s, 2)->getCurrentValue(), 0.0f);

    // A parameter action on the VCA's target reaches the same top.
    s->getVcas().setVcaLevelDb (v, 10.0f);
    s->getTargets().applyParameterAction ("vca:0:vol", SessionParameterTargets::raise, 5.0);
    EXPECT_NEAR (s->getVcas().getVcaLevelDb (v), TolvaStripPlugin::vcaTopDb, 0.01f);
}

TEST_F (Vcas, MuteThroughTheVcaSilencesOnlyItsMembers)
{
    auto s = makeSession (3);
    playLevelOn (*s, 1, 0.1f);
    playLevelOn (*s, 3, 0.02f);
    const int v = s->getVcas().addVca ("Drums", { 1 });
    s->clearUndoHistory();

    s->getVcas().setVcaMute (v, true);
    EXPECT_EQ (undoSteps (*s), 1);
    EXPECT_NEAR (heard (*s), 0.02f, 1.0e-5f) << "the member goes, the other insert stays";

    s->getVcas().setVcaMute (v, true);
    EXPECT_EQ (undoSteps (*s), 1) << "muting a muted VCA changes nothing";

    s->getVcas().setVcaMute (v, false);
    EXPECT_NEAR (heard (*s), 0.12f, 1.0e-4f);
}

//==============================================================================
TEST_F (Vcas, MovingTheLeadingMembersLevelMovesTheOthersAndTheRecord)
{
    auto s = makeSession (3);
    playLevelOn (*s, 3, 0.1f);
    const int v = s->getVcas().addVca ("Keys", { 1, 3 });
    EXPECT_EQ (s->getVcas().getFollowerCount(), 1);

    const auto minus6 = engine::decibelsToVolumeFaderPosition (-6.0f);
    // The lead's parameter is moved directly instead of through setVcaLevelDb, so insert 3 and the
    // stored level can change only by way of the follower.
    vcaParam (*s, 1)->setParameter (minus6, juce::sendNotification);
    EXPECT_NEAR (vcaParam (*s, 3)->getCurrentValue(), minus6, 1.0e-6f);
    EXPECT_NEAR (s->getModel().vcas[(size_t) v].vcaDb, -6.0f, 1.0e-3f);
    EXPECT_NEAR (heard (*s), 0.1f * db (-6.0f), 1.0e-4f) << "the second member follows in the sound";

    // A non-leading member moves alone.
    const auto minus20 = engine::decibelsToVolumeFaderPosition (-20.0f);
    // The record follows the first member alone, so after this insert 3 stands at -20 dB while the
    // VCA still says -6.
    vcaParam (*s, 3)->setParameter (minus20, juce::sendNotification);
    EXPECT_NEAR (vcaParam (*s, 1)->getCurrentValue(), minus6, 1.0e-6f);
    EXPECT_NEAR (s->getModel().vcas[(size_t) v].vcaDb, -6.0f, 1.0e-3f);
}

TEST_F (Vcas, AfterMovingInsertsTheFollowerLeadsFromTheNewFirstMember)
{
    auto s = makeSession (3);
    s->getVcas().addVca ("Moved", { 1, 3 });
    auto* formerThird = s->getMixer().getInsertStripPlugin (3);

    // Insert 3 goes first: the members are now 1 (the former 3) and 2 (the former 1).
    ASSERT_EQ (s->getInserts().moveInserts ({ 3 }, 0), (std::vector<int> { 1 }));
    // Old member 3 becomes 1 and old member 1 becomes 2, and the list is in ascending order. The
    // lead has thereby passed from one strip to another.
    ASSERT_EQ (s->getModel().vcas[0].members, (std::vector<int> { 1, 2 }));
    ASSERT_EQ (s->getMixer().getInsertStripPlugin (1), formerThird);

    const auto minus10 = engine::decibelsToVolumeFaderPosition (-10.0f);
    // A follower still attached to the strip that led before the move would miss this change, and
    // insert 2 would stay where it was.
    vcaParam (*s, 1)->setParameter (minus10, juce::sendNotification);
    EXPECT_NEAR (vcaParam (*s, 2)->getCurrentValue(), minus10, 1.0e-6f);
    EXPECT_NEAR (s->getModel().vcas[0].vcaDb, -10.0f, 1.0e-3f);
}

TEST_F (Vcas, TheFollowerMovesMembersOnTheMessageThreadOnly)
{
    auto s = makeSession (2);
    s->getVcas().addVca ("Pads", { 1, 2 });
    auto* lead = vcaParam (*s, 1);
    auto* other = vcaParam (*s, 2);
    const auto rest = other->getCurrentValue();
    const auto target = engine::decibelsToVolumeFaderPosition (-9.0f);

    // A move made on another thread (a host reporting, say) is stored at once
    // but reaches the follower only on the message thread.
    std::thread ([&] { lead->setParameter (target, juce::sendNotification); }).join();
    // The join has ended the other thread, so its write is complete and can be read here without a
    // race.
    EXPECT_NEAR (lead->getCurrentValue(), target, 1.0e-6f);
    EXPECT_EQ (other->getCurrentValue(), rest) << "nothing moved off the message thread";

    // Delivers the queued change on the test's own thread, as the test body runs no message loop
    // to do it. Only now may the follower write the other member and the record.
    s->getEdit().getParameterChangeDispatcher().dispatchPending();
    EXPECT_NEAR (other->getCurrentValue(), target, 1.0e-6f);
    EXPECT_NEAR (s->getModel().vcas[0].vcaDb, -9.0f, 1.0e-3f);
}

TEST_F (Vcas, JoiningTakesTheVcasLevelAndLeavingGivesItBack)
{
    auto s = makeSession (3);
    const int a = s->getVcas().addVca ("A", { 1 });
    const int b = s->getVcas().addVca ("B", { 2 });
    // The two VCAs differ in level and in mute, so insert 1's values show which VCA it obeys: -8
    // dB unmuted in A, 4 dB muted in B.
    s->getVcas().setVcaLevelDb (a, -8.0f);
    s->getVcas().setVcaLevelDb (b, 4.0f);
    s->getVcas().setVcaMute (b, true);

    s->getVcas().assignInsertToVca (1, b);
    EXPECT_TRUE (s->getModel().vcas[(size_t) a].members.empty()) << "an insert is in one VCA at most";
    EXPECT_EQ (s->getModel().vcas[(size_t) b].members, (std::vector<int> { 1, 2 }));
    EXPECT_NEAR (engine::volumeFaderPositionToDB (vcaParam (*s, 1)->getCurrentValue()), 4.0f, 0.01f);
    // The mute is kept on the strip's state as a property. A missing property reads as false, so
    // the check after leaving holds whether the property is cleared or removed.
    EXPECT_TRUE ((bool) s->getMixer().getInsertStripPlugin (1)->state.getProperty ("vcaMute"));

    s->clearUndoHistory();
    s->getVcas().assignInsertToVca (1, b);
    EXPECT_EQ (undoSteps (*s), 0) << "an insert already where it is asked to be takes no step";

    // An index of -1 takes the insert out of its VCA. The level goes back to 0 dB and the mute off
    // in the same undo step; otherwise the insert would stay silenced by a VCA it no longer
    // belongs to.
    s->getVcas().assignInsertToVca (1, -1);
    EXPECT_EQ (undoSteps (*s), 1);
    EXPECT_EQ (s->getModel().vcas[(size_t) b].members, (std::vector<int> { 2 }));
    EXPECT_NEAR (engine::volumeFaderPositionToDB (vcaParam (*s, 1)->getCurrentValue()), 0.0f, 0.01f);
    EXPECT_FALSE ((bool) s->getMixer().getInsertStripPlugin (1)->state.getProperty ("vcaMute"));
}

//==============================================================================
TEST_F (Vcas, LinkedFadersMoveTogetherAndStopAtTheirOwnTop)
{
    struct Case { bool linked; float first, second, move, expectedSecond; };
    // Linked faders shift by the same number of decibels. In the first row -10 to -4 is 6 dB, so
    // -20 becomes -14. In the third the first fader is asked to go to 9 and gets only to 6.
    const Case cases[] = {
        { true,  -10.0f, -20.0f,  6.0f, -14.0f },
        { true,  -10.0f, -99.5f,  6.0f, -99.5f },    // a member at rest stays there
        { true,   -3.0f,  -3.0f, 12.0f,   6.0f },    // the first stops at +6, and so does the other
        { false, -10.0f, -20.0f,  6.0f, -20.0f },
    };
    for (const auto& c : cases)
    {
        auto s = makeSession (2);
        const int v = s->getVcas().addVca ("L", { 1, 2 });
        s->getVcas().setVcaLinked (v, c.linked);
        // setInsertVolumeDb places one fader without moving its linked partner, which lets the
        // start levels be set one after the other. setInsertFaderDb below is the call that carries
        // the link.
        s->getInserts().setInsertVolumeDb (1, c.first);
        s->getInserts().setInsertVolumeDb (2, c.second);
        s->getVcas().setInsertFaderDb (1, c.first + c.move);
        EXPECT_NEAR (s->getMixer().getInsertVolumeDb (2), c.expectedSecond, 0.01f)
            << (c.linked ? "linked " : "unlinked ") << c.first << " / " << c.second << " by " << c.move;
    }
}

TEST_F (Vcas, ApplyingAVcaToTheFadersKeepsTheSound)
{
    auto s = makeSession (2);
    playLevelOn (*s, 1, 0.1f);
    playLevelOn (*s, 2, 0.2f);
    const int v = s->getVcas().addVca ("Mix", { 1, 2 });
    s->getInserts().setInsertVolumeDb (2, -20.0f);
    s->getVcas().setVcaLevelDb (v, -6.0f);
    const auto before = heard (*s);
    EXPECT_NEAR (before, 0.1f * db (-6.0f) + 0.2f * db (-26.0f), 1.0e-4f);

    s->clearUndoHistory();
    // The VCA's -6 dB is added to each member's fader, 0 to -6 and -20 to -26, and the VCA returns
    // to 0 dB. Both halves belong to one step, since undoing only one would change the sound.
    s->getVcas().applyVcaToFaders (v);
    EXPECT_EQ (undoSteps (*s), 1);
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (1), -6.0f, 0.01f);
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (2), -26.0f, 0.01f);
    EXPECT_NEAR (s->getVcas().getVcaLevelDb (v), 0.0f, 0.01f);
    EXPECT_NEAR (heard (*s), before, 1.0e-4f) << "the same sound with the VCA at rest";

    s->getVcas().applyVcaToFaders (v);
    EXPECT_EQ (undoSteps (*s), 1) << "a VCA at rest has nothing to apply";
}

//==============================================================================
TEST_F (Vcas, DeletingAVcaRenumbersItsClipsAndLinksAndDropsThoseOfTheDeletedOne)
{
    auto s = makeSession (3);
    for (int n = 1; n <= 3; ++n)
        s->getVcas().addVca ("V" + juce::String (n), { n });

    auto& model = s->editModel();
    // VCA targets count from 0, like the indexes of the model's VCAs. The mix target is the
    // control: it carries a number as well, but not a VCA's, so it must come through unchanged.
    for (const auto* target : { "vca:0:vol", "vca:1:vol", "vca:2:vol", "mix:1:vol" })
    {
        model.automationClips.push_back ({});
        model.automationClips.back().target = target;
        // The name keeps the original target, because deleting rewrites the target field itself.
        // For links the number does that job, 1 to 4 in the order added.
        model.automationClips.back().name = target;
        model.controllerLinks.push_back ({});
        model.controllerLinks.back().target = target;
        model.controllerLinks.back().number = model.controllerLinks.size();
    }

    s->getVcas().deleteVca (0);

    struct Row { const char* was; const char* now; };      // now: null when gone
    const Row rows[] = { { "vca:0:vol", nullptr }, { "vca:1:vol", "vca:0:vol" },
                         { "vca:2:vol", "vca:1:vol" }, { "mix:1:vol", "mix:1:vol" } };
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& r = rows[i];
        auto clip = std::find_if (model.automationClips.begin(), model.automationClips.end(),
                                  [&] (const auto& c) { return c.name == r.was; });
        auto link = std::find_if (model.controllerLinks.begin(), model.controllerLinks.end(),
                                  [&] (const auto& l) { return l.number == (int) i + 1; });
        if (r.now == nullptr)
        {
            EXPECT_EQ (clip, model.automationClips.end()) << r.was;
            EXPECT_EQ (link, model.controllerLinks.end()) << r.was << " link";
            continue;
        }
        ASSERT_NE (clip, model.automationClips.end()) << r.was;
        ASSERT_NE (link, model.controllerLinks.end()) << r.was << " link";
        EXPECT_EQ (clip->target, r.now) << r.was;
        EXPECT_EQ (link->target, r.now) << r.was << " link";
    }

    ASSERT_EQ (model.vcas.size(), 2u);
    EXPECT_EQ (model.vcas[0].name, "V2");
    // V2 is now index 0 and its first member is insert 2, so the new string must lead to that
    // strip's parameter.
    EXPECT_EQ (s->getTargets().resolveParameterTarget ("vca:0:vol"), vcaParam (*s, 2))
        << "the renumbered target drives the VCA it named";
}

TEST_F (Vcas, DeletingAVcaGivesItsMembersBackTheirLevelAndIsUndone)
{
    auto s = makeSession (2);
    playLevelOn (*s, 1, 0.1f);
    const int v = s->getVcas().addVca ("Gone", { 1 });
    s->getVcas().setVcaLevelDb (v, -12.0f);
    EXPECT_NEAR (heard (*s), 0.1f * db (-12.0f), 1.0e-4f);

    s->clearUndoHistory();
    s->getVcas().deleteVca (v);
    EXPECT_TRUE (s->getModel().vcas.empty());
    EXPECT_EQ (s->getVcas().getFollowerCount(), 0);
    EXPECT_NEAR (heard (*s), 0.1f, 1.0e-4f);

    // One undo has to bring back three things together: the record, the follower that listens to
    // the member, and the level on the strip.
    ASSERT_TRUE (s->undo());
    ASSERT_EQ (s->getModel().vcas.size(), 1u);
    EXPECT_EQ (s->getVcas().getFollowerCount(), 1) << "the VCA put back leads again";
    EXPECT_NEAR (heard (*s), 0.1f * db (-12.0f), 1.0e-4f) << "with its level";
}

TEST_F (Vcas, AnOpenedProjectsVcasLeadFromTheirFirstMemberWithTheLevelTheyWereSavedWith)
{
    juce::File file;
    {
        auto s = makeSession (3);
        // Insert 1 stays outside, so a follower that took the session's first insert instead of
        // the VCA's first member would be caught.
        const int v = s->getVcas().addVca ("Saved", { 2, 3 });
        s->getVcas().setVcaLevelDb (v, -7.0f);
        file = saveToScratch (*s, "vcas.tlv");
    }

    auto s = std::make_unique<Session> (getMixerEngine(), file);
    ASSERT_TRUE (s->getLoadError().isEmpty()) << s->getLoadError();
    ASSERT_EQ (s->getModel().vcas.size(), 1u);
    EXPECT_EQ (s->getModel().vcas[0].members, (std::vector<int> { 2, 3 }));
    EXPECT_NEAR (s->getVcas().getVcaLevelDb (0), -7.0f, 0.01f);
    EXPECT_EQ (s->getVcas().getFollowerCount(), 1);

    const auto minus3 = engine::decibelsToVolumeFaderPosition (-3.0f);
    vcaParam (*s, 2)->setParameter (minus3, juce::sendNotification);
    EXPECT_NEAR (vcaParam (*s, 3)->getCurrentValue(), minus3, 1.0e-6f);
}

TEST_F (Vcas, EachSettingTakesOneStepAndSettingWhatItHasTakesNone)
{
    auto s = makeSession (2);
    const int v = s->getVcas().addVca ("Strings", { 1 });
    // A reference into the vector of VCAs, read by the checks below. It holds as long as no VCA is
    // added or deleted, and this test does neither after this point.
    auto& vca = s->editModel().vcas[(size_t) v];
    vca.bus = s->getInserts().addTrack ("Tolva VCA bus: Strings", juce::Colours::grey);
    auto& vcas = s->getVcas();
    const juce::Colour blue (0xff2040c0);

    struct Case { const char* what; std::function<void()> change; std::function<bool()> changed; };
    // Each change differs from what the new VCA has, or the first run would take no step. The name
    // comes with spaces around it, which are trimmed before it is compared with the stored one.
    const Case cases[] = {
        { "name",   [&] { vcas.setVcaName (v, "  Brass "); },
                    [&] { return vca.name == "Brass" && vca.bus->getName() == "Tolva VCA bus: Brass"; } },
        { "colour", [&] { vcas.setVcaColour (v, blue); }, [&] { return vca.colour == blue; } },
        { "link",   [&] { vcas.setVcaLinked (v, false); }, [&] { return ! vca.link; } },
        { "mute",   [&] { vcas.setVcaMute (v, true); }, [&] { return vca.mute; } },
    };
    for (const auto& c : cases)
    {
        s->clearUndoHistory();
        c.change();
        EXPECT_TRUE (c.changed()) << c.what;
        EXPECT_EQ (undoSteps (*s), 1) << c.what;
        s->getInserts().setInsertName (2, juce::String ("Other ") + c.what);   // a step a repeat cannot join
        s->clearUndoHistory();
        c.change();
        EXPECT_EQ (undoSteps (*s), 0) << c.what << " again";
    }

    vcas.setVcaName (v, "   ");
    EXPECT_EQ (vca.name, "Brass") << "an empty name is refused";
    EXPECT_EQ (undoSteps (*s), 0);
}
