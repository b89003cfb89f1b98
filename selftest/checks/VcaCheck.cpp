/*
 * Runs a VCA group through levels, mute, solo, automation, membership and saving, and defines the
 * project, render and compare helpers it shares with the bus and sidechain phases. vca() writes
 * the tone first, since the projects are made from it, and runs the phases one after the other
 * with one pass flag. Within groupsPhase the steps share a Session and lean on each other: VCA 0
 * must exist, and its members and -6 dB at the end are what reopened() looks for in the saved
 * file.
 */
#include "selftest/checks/VcaCheck.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestWaiting.h"
#include "selftest/checks/VcaCheckParts.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSolo.h"
#include "session/ops/SessionVcas.h"
#include "ui/mixer/MixerComponent.h"
#include "selftest/feature/UiDriving.h"

#include <cmath>

namespace FeatureTests
{
namespace VcaParts
{
// The name has to match the one vca() gives to writeTone, as this only builds the path and does
// not make the file.
juce::File toneFile()
{
    return temporaryFolder().getChildFile ("tolva_vca_tone.wav");
}

// Returns null when an audio item cannot be added, so callers test the result before using it.
std::unique_ptr<Session> makeProject (engine::Engine& engine, const juce::File& audio, int inserts, int lanes)
{
    auto s = std::make_unique<Session> (engine);
    for (int i = 0; i < inserts; ++i)
        s->getInserts().addInsert();
    // Adds a single lane however large the number is, so this serves projects of one or two lanes.
    if (lanes > 1)
        s->getLanes().addLane();
    for (int lane = 0; lane < lanes; ++lane)
        if (s->getItems().getAudio().addAudioItem (audio, lane, 0.0) < 0)
            return nullptr;
    s->getSends().setRouteToMixerFlag (true);
    // Lane n plays into insert n + 1, because insert 0 is the Master. With three inserts and two
    // lanes, insert 3 stays silent and can stand for a track outside the group.
    for (int lane = 0; lane < lanes; ++lane)
        s->getSends().setLaneInsert (lane, lane + 1);
    s->getInserts().setMasterVolumeDb (0.0f);
    FeatureTests::pump (20);
    // Commits the Master move as a step of its own, so it cannot join the first edit of a phase.
    s->flushParameterUndo();
    return s;
}

// A difference equal to the tolerance still counts as near; a NaN does not.
bool near (double a, double b, double tolerance)
{
    return std::abs (a - b) <= tolerance;
}

// Insert -1 renders the whole mix, another number the stem of that insert. -1 comes back when the
// render gave no peaks, and the callers' checks must not take that for silence.
float peakOf (Session& session, int insert, const juce::String& name)
{
    const auto result = renderToTempWav (session, insert, name, false, false, 0, 0.0f);
    return result.peaks.empty() ? -1.0f : result.peaks.front();
}

// The lower bound keeps a failed render, which peakOf reports as -1, from passing as silence.
bool isSilent (float peak)
{
    return peak >= 0.0f && peak < 0.003f;
}

namespace
{
juce::String dB2 (double v)   { return juce::String (v, 2); }
juce::String n3 (double v)    { return juce::String (v, 3); }

// An index outside the list, negative ones included, counts as not muted.
bool muted (const Session& s, int vca)
{
    const auto& vcas = s.getModel().vcas;
    return juce::isPositiveAndBelow (vca, (int) vcas.size()) && vcas[(size_t) vca].mute;
}

bool vcaParameterHasPoints (const Session& s, int insert)
{
    auto* p = insertStrip (s, insert);
    return p != nullptr && p->vcaParam != nullptr && p->vcaParam->hasAutomationPoints();
}

// Level, trim, stem and faders: steps 1 to 10.
bool levelsAndFaders (bool& pass, Session& s)
{
    auto& vcas = s.getVcas();
    // The full level, 0.25 + 0.25 = 0.5, is kept as the reference for the trim ratio below.
    const float w = peakOf (s, -1, "vca_full");
    check (pass, "two strips playing", near (w, 0.5, 0.02), n3 (w));

    const int vca = vcas.addVca ("DX", { 1, 2 });
    FeatureTests::pump (20);
    const auto& mixer = s.getMixer();
    check (pass, "group made", vca == 0 && mixer.getVcaOfInsert (1) == 0 && mixer.getVcaOfInsert (2) == 0 && mixer.getVcaOfInsert (3) == -1);
    // The steps from here on name the group by index 0, so they would test nothing useful with
    // another index. The check above has already marked the run as failed.
    if (vca != 0)
        return false;

    vcas.setVcaLevelDb (0, 4.0f);
    check (pass, "VCA above 0 dB stays there", near (vcas.getVcaLevelDb (0), 4.0, 0.05) && near (stripVcaDb (s, 2), 4.0, 0.05),
           dB2 (vcas.getVcaLevelDb (0)));
    vcas.setVcaLevelDb (0, 10.0f);
    check (pass, "VCA up to +12 dB", near (vcas.getVcaLevelDb (0), 10.0, 0.05), dB2 (vcas.getVcaLevelDb (0)));

    vcas.setVcaLevelDb (0, -6.0f);
    // Dividing by the full level leaves the trim alone: 10^(-6/20) = 0.501. A full level of zero
    // or a failed first render gives -1 instead of a division that means nothing.
    const float r = w > 0.0f ? peakOf (s, -1, "vca_trim") / w : -1.0f;
    check (pass, "VCA -6 dB trims the group", near (r, 0.501, 0.02), n3 (r));
    check (pass, "...without moving its faders", near (insertVolumeDb (s, 1), 0.0, 0.01) && near (insertVolumeDb (s, 2), 0.0, 0.01));

    const float stem = peakOf (s, 1, "vca_stem");
    // One strip of 0.25 under a -6 dB VCA gives 0.25 * 0.501 = 0.125.
    check (pass, "stem of a member has the VCA", near (stem, 0.125, 0.01));

    // This call goes through the VCA's link and takes insert 2 along, while setInsertVolumeDb
    // further down sets one strip.
    vcas.setInsertFaderDb (1, -3.0f);
    check (pass, "linked faders move together", near (insertVolumeDb (s, 2), -3.0, 0.05), dB2 (insertVolumeDb (s, 2)));

    vcas.setVcaLinked (0, false);
    vcas.setInsertFaderDb (1, -10.0f);
    check (pass, "unlinked: only that fader", near (insertVolumeDb (s, 2), -3.0, 0.05) && near (insertVolumeDb (s, 1), -10.0, 0.05));

    // Brings insert 1 from -10 back to -3 dB while the link is still off, so both members stand at
    // the same level before the group is linked again.
    s.getInserts().setInsertVolumeDb (1, -3.0f);
    vcas.setVcaLinked (0, true);
    const float b = peakOf (s, -1, "vca_before");
    vcas.applyVcaToFaders (0);
    FeatureTests::pump (20);
    const float a = peakOf (s, -1, "vca_after");
    // Before, the faders are at -3 dB with the VCA at -6; after, the faders are at -9 and the VCA
    // at 0, so the sum is unchanged. Two failed renders would both be -1 and look equal, hence the
    // test that b is not negative.
    check (pass, "coalesce: the VCA goes into the faders, same sound",
           near (vcas.getVcaLevelDb (0), 0.0, 0.01) && near (insertVolumeDb (s, 1), -9.0, 0.05) && b >= 0.0f && near (a, b, 0.01),
           n3 (b) + " / " + n3 (a));
    return true;
}

// Mute and solo, in the model and through the mixer's lights: steps 11 to 23.
void muteAndSolo (bool& pass, Session& s)
{
    auto& vcas = s.getVcas();
    auto& solo = s.getSolo();
    // Asks the inserts anew at each call, since solo works by switching the other tracks off.
    const auto on = [&s] (int insert) { return s.getInserts().isInsertOn (insert); };

    vcas.setVcaMute (0, true);
    check (pass, "VCA mute silences the group", isSilent (peakOf (s, -1, "vca_mute")));

    vcas.setVcaMute (0, false);
    solo.soloVca (0);
    check (pass, "VCA solo: its tracks stay on, the other Mixer track goes off",
           solo.isVcaSoloed (0) && on (1) && on (2) && ! on (3));
    const float soloed = peakOf (s, -1, "vca_solo");
    check (pass, "...the group still sounds", soloed >= 0.003f);

    // soloVca is a toggle: the second call for the same group ends the solo and brings insert 3
    // back.
    solo.soloVca (0);
    check (pass, "...again: all back on", ! solo.isVcaSoloed (0) && on (1) && on (2) && on (3));

    solo.soloVca (0);
    // Solo touches several tracks at once, and a single undo has to bring them back together.
    s.undo();
    check (pass, "...one undo step", on (3) && ! solo.isVcaSoloed (0));

    {
        MixerComponent mixer (s);
        mixer.setSize (1400, 800);
        const auto sources = mixer.getVcaMeterSources (0);
        auto* first = s.getMixer().getInsertLevelMeasurer (1);
        auto* second = s.getMixer().getInsertLevelMeasurer (2);
        check (pass, "VCA meter reads its tracks' meters",
               sources.size() == 2 && first != nullptr && second != nullptr && sources[0] == first && sources[1] == second);

        mixer.clickVcaLight (0, false);
        check (pass, "VCA light click: the group muted", muted (s, 0));
        // The group is unmuted first, so that the right-click is tested on its own and the check
        // can ask for soloed and not muted.
        mixer.clickVcaLight (0, false);
        mixer.clickVcaLight (0, true);
        check (pass, "...right-click: the group soloed", ! muted (s, 0) && solo.isVcaSoloed (0));
        mixer.clickVcaLight (0, true);
        check (pass, "...right-click again: all back on", on (3));
    }

    // A second group is needed to see dimming. It holds insert 3, the track outside DX, and takes
    // index 1.
    const int music = vcas.addVca ("Music", { 3 });
    FeatureTests::pump (20);
    {
        MixerComponent mixer (s);
        mixer.setSize (1400, 800);
        check (pass, "...another VCA isn't dimmed before", music == 1 && ! mixer.isVcaGroupOff (music) && ! mixer.isVcaGroupOff (0));
        solo.soloVca (0);
        check (pass, "...VCA solo: the other VCA dims, the soloed one doesn't", mixer.isVcaGroupOff (music) && ! mixer.isVcaGroupOff (0));
        solo.soloVca (0);
        check (pass, "...unsolo: lit again", ! mixer.isVcaGroupOff (music));
        vcas.setVcaMute (music, true);
        check (pass, "...a muted VCA is dimmed too", mixer.isVcaGroupOff (music));
        vcas.setVcaMute (music, false);
        // Deleted again so that DX is the one group left for the automation and saving steps.
        vcas.deleteVca (music);
        FeatureTests::pump (20);
    }
}

// Automation, membership and removal: steps 24 to 30.
void automationAndMembers (bool& pass, Session& s)
{
    auto& vcas = s.getVcas();
    // The target found for the VCA is the parameter on its first member's strip. The others have
    // to follow it, which the check on insert 2 shows.
    auto* target = s.getTargets().resolveParameterTarget ("vca:0:vol");
    auto* first = insertStrip (s, 1);
    check (pass, "VCA automation target", target != nullptr && first != nullptr && target == first->vcaParam.get());

    // The parameter holds a fader position, not decibels, so the level is converted first.
    if (target != nullptr)
        target->setParameter (engine::decibelsToVolumeFaderPosition (-10.0f), juce::sendNotification);
    FeatureTests::pump (50);
    check (pass, "a controller on the VCA moves every member",
           near (stripVcaDb (s, 2), -10.0, 0.05) && near (vcas.getVcaLevelDb (0), -10.0, 0.05), dB2 (stripVcaDb (s, 2)));

    const int clip = s.getAutomationClips().addAutomationClip ("vca:0:vol", "DX VCA");
    FeatureTests::pump (20);
    check (pass, "VCA automation clip on every member", clip >= 0 && vcaParameterHasPoints (s, 1) && vcaParameterHasPoints (s, 2));
    // Emptying the clip list alone leaves the points on the members' parameters; the rebuild takes
    // them away. Otherwise the curve would go on fighting the level set next.
    s.applyEdit ({}, [] (SessionModel& m) { m.automationClips.clear(); });
    s.getAutomationClips().rebuildAutomationCurves();
    vcas.setVcaLevelDb (0, -6.0f);
    // The level set holds from here: the playing graph no longer plays its
    // copy of the cleared curve (before its rebuild it did, now and then
    // writing the old level back over this one).
    SelfTest::waitInSteps ([&] { return near (vcas.getVcaLevelDb (0), -6.0, 0.05); }, 2000, 20);

    // Insert 3 comes in at 0 dB and has to take over the group's -6 dB. The wait is bounded, so a
    // level that does not arrive ends in a failed check, not a hang.
    vcas.assignInsertToVca (3, 0);
    SelfTest::waitInSteps ([&] { return near (stripVcaDb (s, 3), -6.0, 0.05); }, 2000, 20);
    check (pass, "joining a group takes its VCA", near (stripVcaDb (s, 3), -6.0, 0.05), dB2 (stripVcaDb (s, 3)));
    vcas.assignInsertToVca (3, -1);
    FeatureTests::pump (20);
    check (pass, "leaving it resets the VCA", near (stripVcaDb (s, 3), 0.0, 0.05));

    // A track belongs to one group at a time, so making FX with insert 2 takes it out of DX and
    // leaves insert 1 as the single member there.
    const int fx = vcas.addVca ("FX", { 2 });
    FeatureTests::pump (20);
    const auto& model = s.getModel();
    check (pass, "a track is in one group",
           fx > 0 && s.getMixer().getVcaOfInsert (2) == fx && ! model.vcas.empty() && model.vcas.front().members.size() == 1);
    // Insert 2 goes back to DX before FX is deleted. reopened() expects DX with two members, and
    // insert 2 at the group's -6 dB.
    vcas.assignInsertToVca (2, 0);
    if (fx > 0)
        vcas.deleteVca (fx);
    FeatureTests::pump (20);
    check (pass, "remove a group", model.vcas.size() == 1);
}

// Opens the saved project in a new Session and expects what automationAndMembers left: one group,
// DX, with two members at -6 dB.
void reopened (bool& pass, engine::Engine& engine, const juce::File& file)
{
    auto s = std::make_unique<Session> (engine, file);
    FeatureTests::pump (50);
    // The strips take the saved level as the project's follow-up runs: wait
    // for it (bounded) rather than a fixed time a loaded machine outruns.
    SelfTest::waitInSteps ([&] { return near (s->getVcas().getVcaLevelDb (0), -6.0, 0.05) && near (stripVcaDb (*s, 2), -6.0, 0.05); },
                           2000, 20);
    const auto& vcas = s->getModel().vcas;
    check (pass, "groups saved", vcas.size() == 1 && vcas.front().name == "DX" && vcas.front().members.size() == 2);
    check (pass, "VCA level saved", near (s->getVcas().getVcaLevelDb (0), -6.0, 0.05) && near (stripVcaDb (*s, 2), -6.0, 0.05),
           dB2 (s->getVcas().getVcaLevelDb (0)) + " / " + dB2 (stripVcaDb (*s, 2)));

    // Moves the first member's parameter and reads insert 2, which shows that the link between the
    // members is set up again by loading and not just the saved numbers.
    if (auto* target = s->getTargets().resolveParameterTarget ("vca:0:vol"))
        target->setParameter (engine::decibelsToVolumeFaderPosition (-2.0f), juce::sendNotification);
    FeatureTests::pump (50);
    check (pass, "members follow after loading", near (stripVcaDb (*s, 2), -2.0, 0.05), dB2 (stripVcaDb (*s, 2)));
}
} // namespace

// The result says whether the project could be made, not whether the checks passed; those report
// through pass. That is why an early end after levelsAndFaders still returns true and the next
// phases run.
bool groupsPhase (bool& pass, engine::Engine& engine)
{
    auto s = makeProject (engine, toneFile(), 3, 2);
    if (s == nullptr)
    {
        SelfTest::printLine ("FAIL: test file");
        pass = false;
        return false;
    }
    if (! levelsAndFaders (pass, *s))
        return true;
    muteAndSolo (pass, *s);
    automationAndMembers (pass, *s);

    const auto file = temporaryFolder().getChildFile ("tolva_vca.tlv");
    s->getDocument().saveToFile (file);
    // Closes the first Session before the same file is opened again, so what reopened() sees comes
    // from the file.
    s.reset();
    reopened (pass, engine, file);
    return true;
}
} // namespace VcaParts

bool vca (engine::Engine& engine)
{
    bool pass = true;
    writeTone ("tolva_vca_tone.wav", 2, 1.5, 0.25f);
    // On false the failure line has been printed already, and the later phases are left out
    // because they need the same tone file.
    if (! VcaParts::groupsPhase (pass, engine))
        return false;
    VcaParts::busAndMixPhases (pass, engine);
    VcaParts::sidechainPhase (pass, engine);
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
