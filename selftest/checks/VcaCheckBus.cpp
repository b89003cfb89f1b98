// The group bus an effect on a VCA makes, and the dry/wet Mix of an inserted
// outside plug-in: its bypass and removal by clicks on its slot, its undo, and
// how the dry part keeps time with a plug-in's latency.

#include "engine/hosting/ExternalPlugin.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/checks/VcaCheckParts.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/OutsidePlugins.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"
#include "ui/mixer/MixerComponent.h"
#include "selftest/feature/UiDriving.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace FeatureTests::VcaParts
{
namespace
{
// The test effects' level as loaded: -12 dB.
const double g = std::pow (10.0, -0.6);
// A VCA's chain is addressed by this base plus the VCA's index, so the base alone means VCA 0.
constexpr int vcaTarget = SessionRecords::vcaEffectTargetBase;

juce::String n3 (double v)   { return juce::String (v, 3); }
juce::String n4 (double v)   { return juce::String (v, 4); }

// False for an index outside the list as well as for a group without a bus.
bool hasBus (const Session& s, int vca)
{
    const auto& vcas = s.getModel().vcas;
    return juce::isPositiveAndBelow (vca, (int) vcas.size()) && vcas[(size_t) vca].bus != nullptr;
}

// Counts the tracks of the engine's edit, so a bus track left behind shows up even when the model
// no longer names it.
int trackCount (const Session& s)
{
    return s.getEdit().getNumTracks();
}

// Follows the bus through its life: made by the first effect, joined and left by members, saved,
// loaded, and removed with the last effect or with the VCA.
void groupBus (bool& pass, engine::Engine& engine, const juce::PluginDescription& effect)
{
    auto s = makeProject (engine, toneFile(), 3, 2);
    if (s == nullptr)
    {
        check (pass, "effect on a VCA", false, "test file");
        return;
    }
    auto& vcas = s->getVcas();
    auto& sends = s->getSends();
    auto& chains = s->getEffectChains();
    const int vca = vcas.addVca ("DX", { 1, 2 });
    FeatureTests::pump (20);
    // Both helpers hold s by reference and ask the Session's mixer at each call, so they show the
    // routing of the moment.
    const auto busMembers = [&s, vca] { return s->getMixer().getVcaBusMemberCount (vca); };
    const auto destination = [&s] (int insert) { return s->getMixer().getInsertDestination (insert); };

    // Taken after the group is made and before it has an effect. The count must come back to this
    // number when the bus goes.
    const int t0 = trackCount (*s);
    const auto error = chains.addEffect (vcaTarget + vca, effect);
    FeatureTests::pump (20);
    check (pass, "effect on a VCA", error.isEmpty() && effectCount (*s, vcaTarget + vca) == 1 && hasBus (*s, vca), error);
    check (pass, "its tracks play through the group bus", busMembers() == 2);
    // The members really play into the bus, but the output shown for them stays the one the user
    // chose, here 0 for the Master.
    check (pass, "...and still show their own output", destination (1) == 0 && destination (2) == 0);

    float peak = peakOf (*s, -1, "vca_fx");
    // Both tones pass the effect together: 0.5 * 0.251 = 0.126. With one member left out the peak
    // would be 0.25 * 0.251 + 0.25 = 0.313.
    check (pass, "the effect works on the whole group", near (peak, 0.5 * g, 0.01), n3 (peak));

    vcas.setVcaLevelDb (vca, -6.0f);
    peak = peakOf (*s, -1, "vca_fx_trim");
    // -6 dB leaves 0.501 of the 0.5, which is 0.2505, and the effect brings that to about 0.063.
    check (pass, "VCA trim before the group's effect", near (peak, 0.2505 * g, 0.01), n3 (peak));

    vcas.setVcaLevelDb (vca, 0.0f);
    // Insert 2 now plays into insert 3, which is not in the group. Its 0.25 reaches the Master
    // untouched beside insert 1's 0.063, so the peak is about 0.313.
    sends.setInsertOutput (2, 3);
    FeatureTests::pump (20);
    peak = peakOf (*s, -1, "vca_fx_split");
    check (pass, "a member routed elsewhere skips the group's effect",
           busMembers() == 1 && destination (2) == 3 && near (peak, 0.25 * g + 0.25, 0.01), n3 (peak));

    sends.setInsertOutput (2, 0);
    FeatureTests::pump (20);
    check (pass, "routed back: through the effect again", busMembers() == 2 && destination (2) == 0);

    vcas.assignInsertToVca (3, vca);
    FeatureTests::pump (20);
    check (pass, "a new member joins the bus", busMembers() == 3 && destination (3) == 0);
    vcas.assignInsertToVca (3, -1);
    FeatureTests::pump (20);
    check (pass, "a track leaving the group leaves the bus", busMembers() == 2 && destination (3) == 0 && hasBus (*s, vca));

    // Tries to carry the effect from the VCA to insert 1. The call has to return false and leave
    // the effect where it was.
    const bool moved = chains.moveEffect (vcaTarget + vca, 0, 1, 0);
    FeatureTests::pump (20);
    check (pass, "VCA effects stay on their VCA", ! moved && effectCount (*s, vcaTarget + vca) == 1);

    const auto file = temporaryFolder().getChildFile ("tolva_vca_bus.tlv");
    s->getDocument().saveToFile (file);
    // The references vcas, sends and chains belong to the Session closed here and must not be used
    // below. The rest of the method goes through s, and names the group by index 0.
    s.reset();
    s = std::make_unique<Session> (engine, file);
    FeatureTests::pump (50);
    check (pass, "the group bus is saved",
           s->getModel().vcas.size() == 1 && hasBus (*s, 0) && effectCount (*s, vcaTarget) == 1
               && s->getMixer().getVcaBusMemberCount (0) == 2);
    peak = peakOf (*s, -1, "vca_fx_loaded");
    check (pass, "...and sounds the same", near (peak, 0.5 * g, 0.01), n3 (peak));

    s->getEffectChains().removeEffect (vcaTarget, 0);
    FeatureTests::pump (20);
    peak = peakOf (*s, -1, "vca_fx_gone");
    // The track count shows that the bus track itself is gone, and the peak of 0.5 that both
    // members reach the Master again without it.
    check (pass, "last effect gone: the bus goes, tracks play straight",
           ! hasBus (*s, 0) && trackCount (*s) == t0 && s->getMixer().getInsertDestination (1) == 0 && near (peak, 0.5, 0.01),
           n3 (peak));

    // Puts an effect back so that there is a bus again; deleting the VCA then has to take the bus
    // along without the effect being removed first.
    s->getEffectChains().addEffect (vcaTarget, effect);
    FeatureTests::pump (20);
    s->getVcas().deleteVca (0);
    FeatureTests::pump (20);
    peak = peakOf (*s, -1, "vca_fx_nogroup");
    check (pass, "deleting the VCA deletes its bus", trackCount (*s) == t0 && near (peak, 0.5, 0.01), n3 (peak));
}

// Null when there is no plug-in or it has no parameter of that ID.
engine::AutomatableParameter* parameterById (engine::Plugin* plugin, const juce::String& id)
{
    if (plugin != nullptr)
        for (auto* p : plugin->getAutomatableParameters())
            if (p->paramID == id)
                return p;
    return nullptr;
}

// A drag on the Mix knob: both of its parameters held for the whole move.
void mixGesture (engine::Plugin* plugin, bool begin)
{
    // The Mix is made of these two levels, so a drag has to hold both. A parameter the plug-in
    // lacks is passed over, and each begin needs its matching end.
    for (const auto* id : { "wet level", "dry level" })
        if (auto* p = parameterById (plugin, id))
        {
            if (begin)
                p->parameterChangeGestureBegin();
            else
                p->parameterChangeGestureEnd();
        }
}

float mixOf (const Session& s)
{
    return MixerQueries::getEffectMix (firstEffect (s, 1));
}

// Also false when the chain is empty, so a check for bypassed has to ask separately whether the
// effect is there.
bool effectEnabled (const Session& s)
{
    auto* effect = firstEffect (s, 1);
    return effect != nullptr && effect->isEnabled();
}

// Works with real clicks on the mixer's slot. It leaves a saved file with the Mix at 30 %, which
// mix() opens again later.
void mixOnItsSlot (bool& pass, Session& s, const juce::File& file)
{
    auto& chains = s.getEffectChains();
    chains.setPluginMix (firstEffect (s, 1), 0.3f);
    // Closes the Mix move as its own step, so the undos below take back clicks and not the Mix.
    // The file is saved before the clicks and so holds the effect switched on.
    s.flushParameterUndo();
    s.getDocument().saveToFile (file);

    MixerComponent mixer (s);
    mixer.setSize (1600, 800);
    FeatureTests::pump (300);
    // Looks the slot up at each call, as the mixer may build its slots anew after an edit. -1
    // stands for no slot, and the check below keeps that from passing as faded.
    const auto opacity = [&mixer] { auto* slot = mixer.getFxSlot (1, 0); return slot != nullptr ? slot->getAlpha() : -1.0f; };

    mixer.clickFxSlot (1, 0, juce::ModifierKeys::shiftModifier);
    FeatureTests::pump (300);
    const float faded = opacity();
    check (pass, "Shift+click on an insert: bypassed, the slot faded", ! effectEnabled (s) && faded >= 0.0f && faded < 0.5f,
           juce::String (faded, 2));
    // Bypass has to leave out the Mix as well: the plain tone is 0.25, while the effect at 30 %
    // would give 0.25 * (0.3 * 0.251 + 0.7) = 0.194.
    const float bypassed = peakOf (s, -1, "mix_bypassed");
    check (pass, "...and it sounds bypassed", near (bypassed, 0.25, 0.005), n4 (bypassed));

    mixer.clickFxSlot (1, 0, juce::ModifierKeys::shiftModifier);
    FeatureTests::pump (300);
    check (pass, "...Shift+click again: on, not faded", effectEnabled (s) && opacity() > 0.99f);
    // The two Shift+clicks are two steps. This undo takes back the second, so the effect is
    // bypassed again; the next takes back the first.
    s.undo();
    FeatureTests::pump (300);
    check (pass, "...undo: bypassed again", firstEffect (s, 1) != nullptr && ! effectEnabled (s));
    s.undo();
    FeatureTests::pump (300);
    check (pass, "...undo: on", effectEnabled (s));

    mixer.clickFxSlot (1, 0, juce::ModifierKeys::altModifier);
    FeatureTests::pump (300);
    check (pass, "Alt+click on an insert: removed", effectCount (s, 1) == 0);
    s.undo();
    FeatureTests::pump (300);
    check (pass, "...undo brings it back with its Mix", effectCount (s, 1) == 1 && near (mixOf (s), 0.3, 0.01));

    // Slot 1 is empty, because the chain holds one effect, in slot 0.
    mixer.clickFxSlot (1, 1, juce::ModifierKeys::altModifier);
    FeatureTests::pump (20);
    check (pass, "...Alt+click on an empty slot removes nothing", effectCount (s, 1) == 1);
    // Closes a menu that may be open, so that none outlives the mixer component at the end of this
    // method.
    juce::PopupMenu::dismissAllActiveMenus();
    FeatureTests::pump (20);
}

// One lane through one insert, so the dry level is 0.25 and the numbers below follow from the Mix
// alone.
void mix (bool& pass, engine::Engine& engine, const juce::PluginDescription& effect)
{
    auto s = makeProject (engine, toneFile(), 1, 1);
    if (s == nullptr)
    {
        check (pass, "Mix starts at 100 %", false, "test file");
        return;
    }
    const auto error = s->getEffectChains().addEffect (1, effect);
    FeatureTests::pump (20);
    auto* plugin = firstEffect (*s, 1);
    check (pass, "Mix starts at 100 %", error.isEmpty() && plugin != nullptr && near (mixOf (*s), 1.0, 0.001), error);
    if (plugin == nullptr)
        return;

    auto& chains = s->getEffectChains();
    const float full = peakOf (*s, -1, "mix100");
    // The gesture goes around the change as it does when a user drags the knob.
    mixGesture (plugin, true);
    chains.setPluginMix (plugin, 0.5f);
    mixGesture (plugin, false);
    const float half = peakOf (*s, -1, "mix50");
    chains.setPluginMix (plugin, 0.0f);
    const float dry = peakOf (*s, -1, "mix0");
    check (pass, "Mix 100 %: all effect", near (full, 0.25 * g, 0.005), n4 (full));
    // Half wet and half dry add up to 0.5 * 0.251 + 0.5 = 0.626 of the tone, about 0.156.
    check (pass, "Mix 50 %: half and half", near (half, (0.5 * g + 0.5) * 0.25, 0.005), n4 (half));
    check (pass, "Mix 0 %: the dry sound", near (dry, 0.25, 0.005), n4 (dry));

    const auto file = temporaryFolder().getChildFile ("tolva_fx_mix.tlv");
    mixOnItsSlot (pass, *s, file);
    // plugin and chains end with this Session; the loaded project is asked for its own effect.
    s.reset();

    s = std::make_unique<Session> (engine, file);
    FeatureTests::pump (50);
    auto* loaded = firstEffect (*s, 1);
    check (pass, "...saved with the project", loaded != nullptr && near (mixOf (*s), 0.3, 0.01));
    if (loaded == nullptr)
        return;

    // Longer than the 0.6 s a step stays open, so changes still waiting from the load are closed
    // before the drag begins.
    FeatureTests::pump (800);
    mixGesture (loaded, true);
    // Ten moves from 35 % to 80 %. As one step they undo to the saved 30 %; kept apart, one undo
    // would stop at 75 %.
    for (int step = 7; step <= 16; ++step)
        s->getEffectChains().setPluginMix (loaded, (float) step * 0.05f);
    mixGesture (loaded, false);
    // No flush here: the step has to close by itself in the quiet time after the gesture.
    FeatureTests::pump (800);
    s->undo();
    FeatureTests::pump (20);
    const float back = mixOf (*s);
    check (pass, "...one undo puts the Mix back", near (back, 0.3, 0.01), n3 (back));
}

juce::File writeClickFile()
{
    auto file = temporaryFolder().getChildFile ("tolva_click.wav");
    // An output stream on an existing file writes on at its end, so the file of an earlier run has
    // to go first.
    file.deleteFile();
    juce::AudioBuffer<float> click (2, 48000);
    click.clear();
    // One second of silence with a single sample of 0.5 in both channels, at 12000 / 48000 = 0.25
    // s.
    click.setSample (0, 12000, 0.5f);
    click.setSample (1, 12000, 0.5f);
    if (auto stream = std::unique_ptr<juce::OutputStream> (file.createOutputStream (32768)))
    {
        juce::WavAudioFormat wav;
        if (std::unique_ptr<juce::AudioFormatWriter> writer { wav.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0) })
        {
            // The writer owns the stream once it has been made, so the pointer lets go of it here
            // to avoid deleting it twice. If no writer is made, the pointer still frees the
            // stream.
            stream.release();
            writer->writeFromAudioSampleBuffer (click, 0, click.getNumSamples());
        }
    }
    return file;
}

// A single click shows timing that a steady tone would hide: dry and wet parts that are not in
// step appear as two clicks.
void latency (bool& pass, engine::Engine& engine, const juce::PluginDescription& effect)
{
    auto s = makeProject (engine, writeClickFile(), 1, 1);
    // Either the project or the effect can fail. Both cases end in the null test below, with the
    // reason in error.
    const auto error = s != nullptr ? s->getEffectChains().addEffect (1, effect) : juce::String ("test file");
    FeatureTests::pump (20);
    auto* plugin = s != nullptr ? firstEffect (*s, 1) : nullptr;
    if (plugin == nullptr)
    {
        check (pass, "Mix 50 % on a plugin with latency: one click (the dry in time)", false, error);
        return;
    }
    s->getEffectChains().setPluginMix (plugin, 0.5f);

    const auto take = renderToTempWav (*s, -1, "mix_latency", false, false, 0, 0.0f);
    double rate = 0.0;
    const auto b = take.file != juce::File() ? readAudioFile (take.file, rate) : juce::AudioBuffer<float>();
    std::vector<int> positions;
    float level = 0.0f;
    // An empty buffer has no channel 0 to read, so the loop is skipped when the render gave no
    // file.
    for (int i = 0; i < (b.getNumChannels() > 0 ? b.getNumSamples() : 0); ++i)
        if (const float v = std::abs (b.getSample (0, i)); v > 0.01f)
        {
            positions.push_back (i);
            level = std::max (level, v);
        }
    // Loud samples at most 20 apart belong to the same click, which allows for a little ringing.
    // Positions 12000, 12001 and 12500 would count as two clicks.
    int clicks = 0;
    for (size_t k = 0; k < positions.size(); ++k)
        if (k == 0 || positions[k] - positions[k - 1] > 20)
            ++clicks;
    const int firstAt = positions.empty() ? -1 : positions.front();
    const int lastAt = positions.empty() ? -1 : positions.back();
    // In step, both halves add up to 0.5 * (0.5 * 0.251 + 0.5) = 0.313. Out of step there would be
    // a dry click of 0.25 and a wet one of 0.063, both above the 0.01 threshold and so both
    // counted.
    check (pass, "Mix 50 % on a plugin with latency: one click (the dry in time)",
           clicks == 1 && near (level, 0.5 * (0.5 * g + 0.5), 0.02),
           juce::String (clicks) + " clicks, " + juce::String ((int) positions.size()) + " samples at " + juce::String (firstAt)
               + ".." + juce::String (lastAt) + ", level " + n3 (level));

    // At 100 % only the effect is heard, so the first position is that of the processed click, at
    // 0.5 * 0.251 = 0.126.
    s->getEffectChains().setPluginMix (plugin, 1.0f);
    float levelOn = 0.0f, levelBypassed = 0.0f;
    const int on = loudestSampleIndex (*s, "latency_on", levelOn);
    // With bypass the click has to come out at its full 0.5 yet no more than 2 samples away from
    // the processed one, so switching the effect does not shift the track in time.
    s->getEffectChains().setEffectBypassed (1, 0, true);
    FeatureTests::pump (20);
    const int bypassedAt = loudestSampleIndex (*s, "latency_bypassed", levelBypassed);
    check (pass,
           "A bypassed plugin with latency: its input plays at the same time (" + juce::String (on) + " / " + juce::String (bypassedAt)
               + "), unprocessed (" + n3 (levelOn) + " -> " + n3 (levelBypassed) + ")",
           on > 0 && std::abs (on - bypassedAt) <= 2 && near (levelBypassed, 0.5, 0.02) && near (levelOn, 0.5 * g, 0.02));
}
} // namespace

// Both plug-ins are optional. Without the effect the whole phase is skipped, the latency part
// included; without the delayed one just that part is. A skip leaves pass as it was.
void busAndMixPhases (bool& pass, engine::Engine& engine)
{
    const auto effect = findOutsideTestPlugin (engine, "TOLVA_TEST_EFFECT");
    if (! effect)
    {
        SelfTest::skipped ("VCA effects", missingOutsideTestPlugin ("TOLVA_TEST_EFFECT") + " (a -12 dB VST3)");
        return;
    }
    groupBus (pass, engine, *effect);
    mix (pass, engine, *effect);

    if (const auto delayed = findOutsideTestPlugin (engine, "TOLVA_TEST_LATENCY"))
        latency (pass, engine, *delayed);
    else
        SelfTest::skipped ("Mix with latency", missingOutsideTestPlugin ("TOLVA_TEST_LATENCY"));
}
} // namespace FeatureTests::VcaParts
