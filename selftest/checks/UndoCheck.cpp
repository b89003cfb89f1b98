/*
 * Drives one Session through mixer edits, then plug-in edits, and compares model values, strip
 * values and rendered peaks with known numbers after undo and redo. undo() makes the project,
 * hands the same Session and pass flag to mixerEdits and then pluginEdits, and prints the verdict;
 * a failed check does not end the run. The edits share one history and build on values left by
 * earlier ones, so a step put in or taken out changes what the next undo reaches. Fader and knob
 * moves wait in an open step until flushParameterUndo, an undo or a quiet time closes it.
 */
#include "selftest/checks/UndoCheck.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/MixerProbes.h"
#include "selftest/feature/OutsidePlugins.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"
#include "selftest/feature/UiDriving.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
// The bound itself does not count as near, and a NaN on either side gives false, so a broken
// reading fails its check.
bool near (double a, double b, double tolerance)
{
    return std::abs (a - b) < tolerance;
}

// Renders the whole mix (insert -1) and takes the first peak. A render without peaks gives -1,
// which is far from the levels expected here and so fails the comparison.
float firstPeak (Session& session, const juce::String& name)
{
    const auto result = renderToTempWav (session, -1, name, false, false, 0, -1.0f);
    return result.peaks.empty() ? -1.0f : result.peaks.front();
}

float pan (const Session& s, int insert)      { return s.getMixer().getInsertPan (insert); }

// The project: three inserts, two lanes with the tone, lane n into insert n + 1.
std::unique_ptr<Session> makeProject (engine::Engine& engine, const juce::File& tone)
{
    // The insert numbers used below count from 1, with 0 for the Master, while lanes count from 0.
    // Insert 3 gets no lane, so it is free to be a target for sends and outputs.
    auto s = std::make_unique<Session> (engine);
    for (int i = 0; i < 3; ++i)
        s->getInserts().addInsert();
    s->getLanes().addLane();
    s->getItems().getAudio().addAudioItem (tone, 0, 0.0);
    s->getItems().getAudio().addAudioItem (tone, 1, 0.0);
    s->getSends().setRouteToMixerFlag (true);
    s->getSends().setLaneInsert (0, 1);
    s->getSends().setLaneInsert (1, 2);
    // With the Master at 0 dB a rendered peak is the plain sum of the strips: two tones of 0.25
    // give 0.5.
    s->getInserts().setMasterVolumeDb (0.0f);
    FeatureTests::pump (20);
    // Closes the step the Master move opened, so that it cannot run together with the first edit
    // under test.
    s->flushParameterUndo();
    return s;
}

// Most blocks make an edit and take it back, so the next one starts from a known state. What stays
// for pluginEdits is insert 1 at -9 dB, insert 2 at -4 dB and pan -0.5, and the send from 1 to 3.
void mixerEdits (bool& pass, Session& s)
{
    auto& inserts = s.getInserts();
    auto& sends = s.getSends();
    auto& vcas = s.getVcas();
    const auto& model = s.getModel();

    // Nine moves with no commit between them stand for one drag. If they were kept as separate
    // steps, the undo below would stop at -8 dB instead of 0.
    for (int dB = 1; dB <= 9; ++dB)
        inserts.setInsertVolumeDb (1, (float) -dB);
    s.flushParameterUndo();
    check (pass, "fader moved", near (insertVolumeDb (s, 1), -9.0, 0.05));

    const float before = insertVolumeDb (s, 1);
    bool ok = s.undo();
    check (pass, "undo a fader drag (one step)", ok && near (insertVolumeDb (s, 1), 0.0, 0.05), juce::String (before, 2));
    ok = s.redo();
    check (pass, "redo it", ok && near (insertVolumeDb (s, 1), -9.0, 0.05));

    inserts.setInsertPan (2, -0.5f);
    // Pan and volume are committed apart, so they become two steps. Without this flush they could
    // close as one, and the first undo would take back both.
    s.flushParameterUndo();
    inserts.setInsertVolumeDb (2, -4.0f);
    s.flushParameterUndo();
    s.undo();
    check (pass, "undo the last move only", near (insertVolumeDb (s, 2), 0.0, 0.05) && near (pan (s, 2), -0.5, 0.01));
    s.undo();
    check (pass, "then the one before", near (pan (s, 2), 0.0, 0.01));
    s.redo();
    s.redo();
    check (pass, "redo both", near (pan (s, 2), -0.5, 0.01) && near (insertVolumeDb (s, 2), -4.0, 0.05));

    // No commit: the step must close by itself while the loop runs. An undo
    // would commit what waits first, so the history is looked at before it.
    inserts.setInsertVolumeDb (3, -12.0f);
    const auto stepsAfterMove = s.getUndo().getUndoEntries().size();
    // Twice the 0.6 s a step needs to close, which leaves room for a slow machine.
    FeatureTests::pump (1200);
    const auto stepsAfterQuiet = s.getUndo().getUndoEntries().size();
    ok = s.undo();
    check (pass, "a step after 0.6 s without moves",
           stepsAfterQuiet == stepsAfterMove + 1 && ok && near (insertVolumeDb (s, 3), 0.0, 0.05),
           juce::String ((int) stepsAfterQuiet - (int) stepsAfterMove) + " step(s) closed while quiet");

    inserts.setMasterVolumeDb (-3.0f);
    s.flushParameterUndo();
    s.undo();
    check (pass, "Master fader", near (s.getMixer().getMasterVolumeDb(), 0.0, 0.05));

    sends.addInsertSend (1, 3);
    FeatureTests::pump (20);
    // Making the send and setting its level are two steps: the first undo brings the level from
    // -10 back to 0 dB, the second takes the send away. In the list read below, first is the
    // insert sent to and second the level in dB.
    sends.setInsertSendGain (1, 3, -10.0f);
    s.flushParameterUndo();
    s.undo();
    {
        const auto list = s.getMixer().getInsertSends (1);
        check (pass, "send level", ! list.empty() && near (list.front().second, 0.0, 0.05));
    }
    s.undo();
    check (pass, "adding the send", s.getMixer().getInsertSends (1).empty());
    s.redo();
    {
        const auto list = s.getMixer().getInsertSends (1);
        check (pass, "redo the send", list.size() == 1 && list.front().first == 3);
    }
    sends.removeInsertSend (1, 3);
    s.undo();
    check (pass, "removing a send", s.getMixer().getInsertSends (1).size() == 1);

    sends.setInsertOutput (2, 3);
    check (pass, "output changed", s.getMixer().getInsertDestination (2) == 3);
    // Destination 0 is the Master, where the insert went before the change.
    s.undo();
    check (pass, "undo an output change", s.getMixer().getInsertDestination (2) == 0);

    const int vca = vcas.addVca ("DX", { 1, 2 });
    FeatureTests::pump (20);
    vcas.setVcaLevelDb (vca, -6.0f);
    s.flushParameterUndo();
    s.undo();
    check (pass, "VCA move (every member)", near (vcas.getVcaLevelDb (vca), 0.0, 0.05) && near (stripVcaDb (s, 2), 0.0, 0.05),
           juce::String (stripVcaDb (s, 2), 2));

    // The VCA gets its -6 dB again because the undo above took it away. Apply then moves it into
    // the faders, insert 1 going from -9 to -15 dB and the VCA to 0, so one undo has to restore
    // both sides.
    vcas.setVcaLevelDb (vca, -6.0f);
    s.flushParameterUndo();
    vcas.applyVcaToFaders (vca);
    FeatureTests::pump (20);
    s.undo();
    check (pass, "Apply to faders, undone in one step", near (vcas.getVcaLevelDb (vca), -6.0, 0.05) && near (insertVolumeDb (s, 1), -9.0, 0.05),
           juce::String (vcas.getVcaLevelDb (vca), 2) + " / " + juce::String (insertVolumeDb (s, 1), 2));

    vcas.setVcaMute (vca, true);
    s.undo();
    {
        auto* first = insertStrip (s, 1);
        // A negative index turns into a very large size_t and fails the bounds test, so the vector
        // is not read out of range.
        const bool vcaMuted = (size_t) vca < model.vcas.size() && model.vcas[(size_t) vca].mute;
        check (pass, "VCA mute", ! vcaMuted && first != nullptr && ! first->vcaMute.get());
    }

    vcas.assignInsertToVca (3, vca);
    s.undo();
    check (pass, "joining a VCA", s.getMixer().getVcaOfInsert (3) == -1);

    vcas.deleteVca (vca);
    s.undo();
    check (pass, "deleting a VCA", model.vcas.size() == 1 && model.vcas.front().name == "DX" && s.getMixer().getVcaOfInsert (2) == 0);

    // The mute, joining and deleting steps are already undone, so two steps of the VCA are left:
    // its -6 dB move and its making. The first undo takes the move, the second the VCA itself.
    s.undo();
    s.undo();
    check (pass, "making a VCA", model.vcas.empty() && near (stripVcaDb (s, 1), 0.0, 0.05));

    inserts.setInsertFormat (3, 6);
    s.undo();
    // Insert 3 is entry 2 of the model's list, as the list has no Master in it. Format 2 is what
    // it had before the change.
    check (pass, "a format change", model.inserts.size() >= 3 && model.inserts[2].format == 2);

    const juce::Colour red (0xFFFF0000);
    inserts.setInsertColour (3, red);
    s.undo();
    check (pass, "a colour", model.inserts.size() >= 3 && model.inserts[2].colour != red);

    inserts.setInsertColour (0, red);
    check (pass, "Master's colour can't be changed (always gold)", model.masterColour == juce::Colour (0xFFE8B84A));
}

// A knob turned by hand: a gesture around the moves, the loop running between them.
void turnKnob (juce::AudioProcessorParameter& knob, std::initializer_list<float> values)
{
    // The gesture marks the moves as one turn. For two values the loop runs 300 ms in all, well
    // under the 0.6 s after which a quiet step closes.
    knob.beginChangeGesture();
    for (const float v : values)
    {
        knob.setValueNotifyingHost (v);
        FeatureTests::pump (100);
    }
    knob.endChangeGesture();
    FeatureTests::pump (100);
}

// Without the test plug-in this part is reported as skipped and pass stays as it was. Otherwise it
// first puts back what mixerEdits left, since the peaks below are worked out for strips at 0 dB.
void pluginEdits (bool& pass, engine::Engine& engine, Session& s)
{
    const auto type = findOutsideTestPlugin (engine, "TOLVA_TEST_EFFECT");
    if (! type)
    {
        SelfTest::skipped ("plugin undo", missingOutsideTestPlugin ("TOLVA_TEST_EFFECT"));
        return;
    }

    auto& chains = s.getEffectChains();
    auto& inserts = s.getInserts();
    // The send would bring insert 1 to the Master a second time by way of insert 3 and raise the
    // rendered peaks.
    s.getSends().removeInsertSend (1, 3);
    FeatureTests::pump (20);
    inserts.setInsertVolumeDb (1, 0.0f);
    inserts.setInsertVolumeDb (2, 0.0f);
    inserts.setInsertPan (2, 0.0f);
    s.flushParameterUndo();

    const auto error = chains.addEffect (1, *type);
    FeatureTests::pump (20);
    check (pass, "effect added", error.isEmpty() && effectCount (s, 1) == 1, error);

    // This pointer belongs to the effect now in the chain and is used only until removeEffect
    // below. After that the parameter is looked up again, as undo may build a new plug-in.
    auto* knob = firstOutsideParameter (firstEffect (s, 1));
    if (knob == nullptr)
    {
        check (pass, "test plugin has a parameter", false);
        return;
    }
    turnKnob (*knob, { 0.25f, 0.75f });
    check (pass, "plugin knob turned", near (knob->getValue(), 0.75, 0.002));

    const float turned = knob->getValue();
    bool ok = s.undo();
    // 0.5 is the value from before the gesture. A history that kept the two moves apart would stop
    // at 0.25.
    check (pass, "undo a plugin knob (one step)", ok && near (knob->getValue(), 0.5, 0.002), juce::String (turned, 3));
    ok = s.redo();
    check (pass, "redo it", ok && near (knob->getValue(), 0.75, 0.002));

    const float withEffect = firstPeak (s, "undo_fx");
    // The knob at 0.75 means -6 dB: insert 1 gives 0.25 * 0.501 = 0.125, and insert 2 adds its
    // untouched 0.25, about 0.375 together.
    check (pass, "the effect at -6 dB", near (withEffect, 0.37525, 0.01), juce::String (withEffect, 3));

    chains.setEffectBypassed (1, 0, true);
    s.undo();
    {
        auto* effect = firstEffect (s, 1);
        check (pass, "bypass", effect != nullptr && effect->isEnabled());
    }

    chains.removeEffect (1, 0);
    FeatureTests::pump (20);
    check (pass, "effect removed", effectCount (s, 1) == 0);

    s.undo();
    {
        auto* back = firstEffect (s, 1);
        auto* backKnob = firstOutsideParameter (back);
        // The cast gives null for a missing effect as well as for one of another type, so what
        // came back has to be a hosted plug-in with the turned knob value.
        check (pass, "undo a removed effect: back with its settings",
               dynamic_cast<engine::ExternalPlugin*> (back) != nullptr && backKnob != nullptr && near (backKnob->getValue(), 0.75, 0.002));
    }
    const float backPeak = firstPeak (s, "undo_fx_back");
    check (pass, "...and it sounds the same", near (backPeak, withEffect, 0.01), juce::String (backPeak, 3));

    s.redo();
    check (pass, "redo the removal", effectCount (s, 1) == 0);

    // Takes the removal back once more, so that there is an effect to move from insert 1, slot 0,
    // to insert 2, slot 0.
    s.undo();
    chains.moveEffect (1, 0, 2, 0);
    FeatureTests::pump (20);
    check (pass, "effect moved", effectCount (s, 1) == 0 && effectCount (s, 2) == 1);

    s.undo();
    check (pass, "undo the move", effectCount (s, 1) == 1 && effectCount (s, 2) == 0);
    FeatureTests::pump (20);

    if (auto* restored = firstOutsideParameter (firstEffect (s, 1)))
    {
        turnKnob (*restored, { 0.16666667f });
        s.undo();
        // The plug-in may have been made again by the undo: ask for it anew.
        auto* after = firstOutsideParameter (firstEffect (s, 1));
        const float value = after != nullptr ? after->getValue() : -1.0f;
        check (pass, "knob of a restored plugin", near (value, 0.75, 0.002), juce::String (value, 3));
    }
    else
    {
        check (pass, "knob of a restored plugin", false, "no effect");
    }

    // Steps back until the effect is gone, without counting on how many steps its knob and its
    // adding take. The limit of ten and the failed undo keep the loop from running on.
    for (int i = 0; i < 10 && effectCount (s, 1) > 0; ++i)
        if (! s.undo())
            break;
    check (pass, "undo adding the effect", effectCount (s, 1) == 0);

    auto& vcas = s.getVcas();
    const int vca = vcas.addVca ("FX", { 1, 2 });
    // Effect chains are addressed by one number: an insert by its own, a VCA by this base plus its
    // index.
    const int target = SessionRecords::vcaEffectTargetBase + vca;
    chains.addEffect (target, *type);
    check (pass, "VCA effect", s.getMixer().getVcaBusMemberCount (vca) == 2);

    const auto& model = s.getModel();
    // Reads the bus from the model at each call, because undo and redo take it away and make it
    // again. The index test covers a VCA that is no longer there.
    const auto busOf = [&model, vca] { return (size_t) vca < model.vcas.size() ? model.vcas[(size_t) vca].bus : nullptr; };
    s.undo();
    check (pass, "undo the VCA effect: bus gone",
           busOf() == nullptr && effectCount (s, target) == 0 && s.getMixer().getVcaBusMemberCount (vca) == 0
               && s.getMixer().getInsertDestination (1) == 0);
    s.redo();
    check (pass, "redo: bus and effect back",
           busOf() != nullptr && effectCount (s, target) == 1 && s.getMixer().getVcaBusMemberCount (vca) == 2);

    // The new effect stands at its loaded -12 dB and works on both strips together: (0.25 + 0.25)
    // * 0.251 = 0.1256. Without it the peak would be 0.5.
    const float busPeak = firstPeak (s, "undo_vca_fx");
    check (pass, "...and working", near (busPeak, 0.1255, 0.01), juce::String (busPeak, 3));
}
} // namespace

// Both parts get the same Session, mixerEdits first, because pluginEdits resets what that one
// leaves behind. The lane added at the end is an edit of another kind, after which the history
// must still have something to undo.
bool undo (engine::Engine& engine)
{
    bool pass = true;
    const auto tone = writeTone ("tolva_undo_tone.wav", 2, 1.5, 0.25f);
    auto s = makeProject (engine, tone);
    mixerEdits (pass, *s);
    pluginEdits (pass, engine, *s);

    s->getLanes().addLane();
    check (pass, "other edits in the same history", s->canUndo());
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
