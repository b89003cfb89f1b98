/*
 * Renders the same music again and again while the formats of the Master and one mixer track, and
 * an outside effect on that track, change, and judges each state by the level of each speaker. The
 * effect is first tried on a 5.1 track, then on a stereo track feeding a 5.1 Master, where a
 * second strip has to pan ahead of it. Removal, undo, saving and a stereo Master then check that
 * this early strip comes and goes with the need for it. Each step starts from the formats, pan and
 * effect the one before left, so they can't be reordered.
 */
#include "selftest/modes/SurroundFxTest.h"

#include "selftest/feature/OutsidePlugins.h"
#include "selftest/modes/ModeRenders.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/TestAudioFiles.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"
#include "engine/model/Track.h"

#include <cmath>

namespace SelfTest
{
namespace
{
// Insert 0 is the Master; this is the track that all channels are sent to and the effect sits on.
constexpr int mixerTrack = 1;

// L R C LFE Ls Rs of a 5.1 render.
enum Speaker { L, R, C, LFE, Ls, Rs };

// Turns linear levels into decibels with one decimal: 0.001 reads -60.0. Zero has no logarithm, so
// it and anything quieter than -120 dB read -120.0.
juce::String levelsText (const std::vector<float>& levels)
{
    juce::StringArray texts;
    for (auto rms : levels)
        texts.add (juce::String (rms > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (rms)) : -120.0f, 1));
    return texts.joinIntoString (" ");
}

// Has to come before any levels[...] in a condition: && then stops at a render with another
// channel count, instead of reading past the vector's end.
bool isSixChannels (const std::vector<float>& levels) { return levels.size() == 6; }

// The last outside effect of the mixer track and its processor (null when there is none).
engine::ExternalPlugin* lastEffect (const Session& session)
{
    // The cast gives null when the last effect isn't an outside plugin, the same answer as for an
    // empty chain.
    const auto effects = session.getMixer().getEffects (mixerTrack);
    return effects.empty() ? nullptr : dynamic_cast<engine::ExternalPlugin*> (effects.back());
}

const juce::AudioProcessor* processorOf (const engine::ExternalPlugin* effect)
{
    return effect != nullptr ? effect->getAudioPluginInstance() : nullptr;
}

juce::String describe (const juce::AudioChannelSet& set)
{
    return set.size() == 0 ? juce::String ("none") : set.getDescription();
}

// The value is normalised, 0 to 1. A null effect is passed over, so a plugin that failed to load
// shows up as failed checks and the run goes on.
void setMix (engine::ExternalPlugin* effect, float value)
{
    if (effect == nullptr)
        return;
    for (auto* parameter : effect->getAutomatableParameters())
        if (parameter->getParameterName() == "Mix")
            parameter->setNormalisedParameter (value, juce::sendNotificationSync);
}

// The strip that pans ahead of the effect; null while there is none, which is how the checks below
// tell whether the panner has moved.
TolvaStripPlugin* earlyStrip (const Session& session)
{
    return dynamic_cast<TolvaStripPlugin*> (session.getInserts().getEarlyStripPlugin (mixerTrack));
}

TolvaStripPlugin* mainStrip (const Session& session)
{
    return dynamic_cast<TolvaStripPlugin*> (session.getMixer().getInsertStripPlugin (mixerTrack));
}

// The early strip sits right before the effect in the mixer track's chain.
bool rightBefore (const Session& session, const engine::Plugin* early, const engine::Plugin* effect)
{
    auto* track = session.getMixer().getInsertTrack (mixerTrack);
    if (track == nullptr || early == nullptr || effect == nullptr)
        return false;
    // indexOf gives -1 for a plugin that isn't in the list. Without the test for at >= 0, a
    // missing early strip would make -1 + 1 = 0 and match an effect in first place.
    const int at = track->pluginList.indexOf (early);
    return at >= 0 && track->pluginList.indexOf (effect) == at + 1;
}
} // namespace

// With no processor or no output bus the set is empty, which equals neither 5.1 nor stereo, so the
// comparisons below fail without a null check of their own.
juce::AudioChannelSet mainOutputSet (const juce::AudioProcessor* processor)
{
    if (processor == nullptr || processor->getBusCount (false) == 0)
        return {};
    return processor->getChannelLayoutOfBus (false, 0);
}

bool surroundFxTest (engine::Engine& engine, const juce::String& path)
{
    const auto type = FeatureTests::knownVst3TypeIn (engine, path);
    if (! type)
    {
        printLine ("FAIL: no plugin in " + path);
        return false;
    }
    const auto description = *type;

    // Set before the session is made, and still set when the test returns.
    SessionEnvironment::current().demoMode = true;
    Session session (engine);
    auto& inserts = session.getInserts();
    inserts.setInsertFormat (0, 6);
    inserts.setInsertFormat (mixerTrack, 6);
    // Every channel goes through the one track, so what the renders measure has passed its strip
    // and effect.
    for (int channel = 0; channel < (int) session.getModel().channels.size(); ++channel)
        session.getSends().setChannelInsert (channel, mixerTrack);

    bool passed = true;
    const auto fiveOne = juce::AudioChannelSet::create5point1();

    // The baseline: stereo sources leave C, Ls and Rs below 0.00001 (-100 dB), so sound found
    // there later, with the pan untouched, comes from the effect.
    auto levels = renderSurroundFx (session, "dry");
    checkLine (passed, "5.1 Master, stereo channels on a 5.1 Mixer track: sound in L R only (" + levelsText (levels) + ")",
               isSixChannels (levels) && levels[L] > 0.001f && levels[C] < 0.00001f && levels[Ls] < 0.00001f
                   && levels[Rs] < 0.00001f);

    const auto error = session.getEffectChains().addEffect (mixerTrack, description);
    checkLine (passed, "Halvex added to the 5.1 Mixer track" + (error.isNotEmpty() ? ": " + error : juce::String()),
               error.isEmpty());

    auto* effect = lastEffect (session);
    const auto* processor = processorOf (effect);
    checkLine (passed, "...it runs in 5.1 (" + (processor != nullptr ? describe (mainOutputSet (processor)) : juce::String ("none")) + ")",
               processor != nullptr && mainOutputSet (processor) == fiveOne);

    // Fully wet, so the surround speakers carry the reverb's own output. The LFE must still stay
    // silent.
    setMix (effect, 1.0f);
    levels = renderSurroundFx (session, "wet");
    checkLine (passed, "...the reverb fills C Ls Rs (" + levelsText (levels) + ")",
               isSixChannels (levels) && levels[C] > 0.0001f && levels[Ls] > 0.0001f && levels[Rs] > 0.0001f
                   && levels[LFE] < 0.00001f);

    // Only the track narrows; the Master stays 5.1. The effect is looked up again, so the check
    // reads whichever plugin is in the chain after the change.
    inserts.setInsertFormat (mixerTrack, 2);
    effect = lastEffect (session);
    checkLine (passed, "stereo Mixer track into 5.1: Halvex stays 5.1 (" + describe (mainOutputSet (processorOf (effect))) + ")",
               mainOutputSet (processorOf (effect)) == fiveOne);

    {
        // The track must have two different strips: the early one directly ahead of the effect,
        // and its own, whose panEarly flag says that the panning is done there.
        auto* early = earlyStrip (session);
        auto* own = mainStrip (session);
        checkLine (passed, "...the panner sits right before it, the strip still shows its panner",
                   early != nullptr && rightBefore (session, early, effect) && inserts.isInsertSurroundPanned (mixerTrack)
                       && own != nullptr && early != own && own->panEarly.get());
    }

    levels = renderSurroundFx (session, "panfirst_wet");
    checkLine (passed, "...the reverb fills C Ls Rs (" + levelsText (levels) + ")",
               isSixChannels (levels) && levels[C] > 0.0001f && levels[Ls] > 0.0001f && levels[Rs] > 0.0001f);

    // Mix at 0 takes the reverb out of the result, which would otherwise spread sound to the front
    // and hide the pan. The front must be under a twentieth of Ls, about 26 dB down: with Ls at
    // 0.1, L has to stay below 0.005.
    setMix (effect, 0.0f);
    inserts.setInsertSurroundPan (mixerTrack, 0.0f, -1.0f);
    levels = renderSurroundFx (session, "panfirst_back");
    checkLine (passed, "...Mix 0 %, panned to the back: Ls Rs only, so the panning happens before it (" + levelsText (levels) + ")",
               isSixChannels (levels) && levels[Ls] > 0.001f && levels[Rs] > 0.001f && levels[L] < 0.05f * levels[Ls]
                   && levels[C] < 0.05f * levels[Ls]);

    // The pan to the back is still set, so sound in Ls but hardly any in L shows that the track's
    // own strip has taken the panning over. From here the old effect pointer must not be used; it
    // is looked up again before its next use.
    session.getEffectChains().removeEffect (mixerTrack, 0);
    levels = renderSurroundFx (session, "panfirst_removed");
    {
        auto* own = mainStrip (session);
        checkLine (passed, "Halvex removed: the panner goes back after the fader (" + levelsText (levels) + ")",
                   earlyStrip (session) == nullptr && own != nullptr && ! own->panEarly.get() && isSixChannels (levels)
                       && levels[Ls] > 0.001f && levels[L] < 0.05f * levels[Ls]);
    }

    // One undo has to bring back both the effect and the early strip ahead of it.
    session.undo();
    checkLine (passed, "...undo: back, panned before it again",
               earlyStrip (session) != nullptr && session.getMixer().getEffects (mixerTrack).size() == 1);

    const auto project = FeatureTests::temporaryFolder().getChildFile ("tolva_panfirst.tlv");
    const auto saveError = session.getDocument().saveToFile (project);
    {
        Session reopened (engine, project);
        auto* early = earlyStrip (reopened);
        // Two null pointers would compare equal, so the early strip's main strip is also checked
        // for not being null.
        checkLine (passed, "...saved and opened: one panner before it, 5.1, following the strip's settings",
                   saveError.isEmpty() && reopened.getLoadError().isEmpty() && early != nullptr
                       && mainOutputSet (processorOf (lastEffect (reopened))) == fiveOne
                       && early->getMainStrip() == mainStrip (reopened) && early->getMainStrip() != nullptr);
    }

    // With the track already stereo, this leaves nothing in 5.1, so both the plugin's wide layout
    // and the early strip must go.
    inserts.setInsertFormat (0, 2);
    effect = lastEffect (session);
    const auto set = mainOutputSet (processorOf (effect));
    const bool stillEarly = earlyStrip (session) != nullptr;
    checkLine (passed, "Master back to stereo: the plugin goes back to stereo, no panner before it (" + describe (set)
                           + (stillEarly ? ", panner still there" : "") + ")",
               set == juce::AudioChannelSet::stereo() && ! stillEarly);

    printLine (verdictLine ("SURROUND FX", passed));
    return passed;
}
} // namespace SelfTest
