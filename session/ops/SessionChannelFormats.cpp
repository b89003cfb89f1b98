/*
 * Fits a mixer channel's hosted effects to the channel widths around them. For an insert that pans
 * to surround, a second strip is placed right before the first effect able to run at the
 * destination's width, so the pan happens there and the effects behind it process the wide signal.
 * The strips' state properties carry the mode and widths between the steps: the early strip copies
 * them from the main strip, and the layout pass reads the early strip's position and output width.
 * The main strip's modes must therefore be current before the early strip is updated, and the
 * layouts come last. The updating methods return whether they changed anything.
 */
#include "session/ops/SessionChannelFormats.h"

#include "session/BuiltInPlugins.h"
#include "session/Session.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Track.h"

namespace
{
    constexpr const char* stripType = "tolvaStrip";

    /** Writes the strip's mode and channel counts; true when any differed. */
    bool setStripModes (engine::Plugin& strip, int mode, int in, int out)
    {
        auto& state = strip.state;
        // The default of -1 makes a missing property differ from any real mode or count, so a new
        // strip gets all three written.
        if ((int) state.getProperty ("stripMode", -1) == mode && (int) state.getProperty ("stripIn", -1) == in
            && (int) state.getProperty ("stripOut", -1) == out)
            return false;
        state.setProperty ("stripMode", mode, nullptr);
        state.setProperty ("stripIn", in, nullptr);
        state.setProperty ("stripOut", out, nullptr);
        return true;
    }

    bool setFlag (engine::Plugin& strip, const char* name, bool value)
    {
        // A missing flag counts as different even from false, so the first call always stores it.
        if (strip.state.hasProperty (name) && (bool) strip.state.getProperty (name) == value)
            return false;
        strip.state.setProperty (name, value, nullptr);
        return true;
    }

    /** The instance's layout with its main buses set to a layout (its main input only when it has inputs). */
    juce::AudioProcessor::BusesLayout withMainBuses (juce::AudioProcessor::BusesLayout layout, const juce::AudioChannelSet& set)
    {
        // Only bus 0 on each side changes; sidechains and further outputs keep their layout.
        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = set;
        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = set;
        return layout;
    }

    // Null for a null pointer, a plugin that is not external, one whose instance is not loaded, or
    // one without an output bus.
    engine::ExternalPlugin* loadedWithOutput (engine::Plugin* p)
    {
        auto* external = dynamic_cast<engine::ExternalPlugin*> (p);
        if (external == nullptr || external->getAudioPluginInstance() == nullptr
            || external->getAudioPluginInstance()->getBusCount (false) < 1)
            return nullptr;
        return external;
    }
}

juce::AudioChannelSet SessionChannelFormats::getLayoutFor (int channels)
{
    // Only 6 and 8 get named speaker layouts. Other counts become discrete channels clamped to
    // 1..64, so 0 gives 1 and 100 gives 64.
    if (channels == 6)
        return juce::AudioChannelSet::create5point1();
    if (channels == 8)
        return juce::AudioChannelSet::create7point1();
    return juce::AudioChannelSet::discreteChannels (juce::jlimit (1, 64, channels));
}

juce::AudioChannelSet SessionChannelFormats::getEffectLayoutFor (int channels)
{
    // Mono and stereo both map to the named stereo set, which JUCE treats as different from two
    // discrete channels.
    return channels <= 2 ? juce::AudioChannelSet::stereo() : getLayoutFor (channels);
}

bool SessionChannelFormats::effectSupportsFormat (engine::Plugin* p, int channels)
{
    auto* external = loadedWithOutput (p);
    if (external == nullptr)
        return false;

    const auto wanted = getLayoutFor (channels);
    const auto current = external->getBusesLayout();
    if (current.getMainOutputChannelSet() == wanted)
        return true;
    // This only asks the plugin and leaves its layout alone. The main input is widened too, so the
    // effect must accept the width on both sides.
    return external->isBusesLayoutSupported (withMainBuses (current, wanted));
}

//==============================================================================
bool SessionChannelFormats::updateEarlyStrip (int insert)
{
    const auto& mixer = session.getMixer();
    auto* track = mixer.getInsertTrack (insert);
    auto* main = mixer.getInsertStripPlugin (insert);
    if (track == nullptr || main == nullptr)
        return false;

    auto& list = track->pluginList;
    auto* early = insertTracks.getEarlyStripPlugin (insert);
    const int mode = main->state.getProperty ("stripMode", 0);
    const int in = main->state.getProperty ("stripIn", 2);
    const int out = main->state.getProperty ("stripOut", 2);

    // The first effect that runs at the destination's width, for a surround-panned insert.
    engine::Plugin* capable = nullptr;
    if (mode == TolvaStripPlugin::surroundPan)
        for (auto* effect : mixer.getEffects (insert))
            if (effectSupportsFormat (effect, out))
            {
                capable = effect;
                break;
            }

    bool changed = false;
    // Without a capable effect, or outside surround panning, the early strip and the main strip's
    // flag go together.
    if (capable == nullptr)
    {
        if (early != nullptr)
        {
            early->deleteFromParent();
            changed = true;
        }
        if ((bool) main->state.getProperty ("panEarly", false))
        {
            main->state.setProperty ("panEarly", false, nullptr);
            changed = true;
        }
        return changed;
    }

    if (early == nullptr)
    {
        auto state = BuiltInPlugins::makeState (session.getEdit(), stripType);
        state.setProperty ("early", true, nullptr);
        // Inserting at the capable effect's index pushes that effect one place back, directly
        // behind the strip.
        early = BuiltInPlugins::insert (list, state, list.indexOf (capable));
        changed = true;
        if (early == nullptr)
            return changed;
    }
    else if (list.indexOf (early) != list.indexOf (capable) - 1)
    {
        auto parent = list.state;
        const auto from = parent.indexOf (early->state);
        auto to = parent.indexOf (capable->state);
        // Taking the strip out from in front shifts the effect down by one. With the strip at 1
        // and the effect at 4, the target becomes 3 and the effect ends up at 4, right behind it.
        if (from < to)
            --to;
        parent.moveChild (from, to, nullptr);
        changed = true;
    }

    // The call stands before the || so that it runs even when changed is already true.
    changed = setFlag (*early, "early", true) || changed;
    changed = setStripModes (*early, TolvaStripPlugin::surroundPan, in, out) || changed;
    // Relinking the two strips does not count as a change in the result.
    if (auto* earlyStrip = dynamic_cast<TolvaStripPlugin*> (early))
        if (auto* mainStrip = dynamic_cast<TolvaStripPlugin*> (main); earlyStrip->getMainStrip() != mainStrip)
            earlyStrip->setMainStrip (mainStrip);

    if (! (bool) main->state.getProperty ("panEarly", false))
    {
        main->state.setProperty ("panEarly", true, nullptr);
        changed = true;
    }
    return changed;
}

//==============================================================================
bool SessionChannelFormats::updateLayouts (int target, int format)
{
    const auto& mixer = session.getMixer();
    auto* list = mixer.getEffectTargetPluginList (target);
    if (list == nullptr)
        return false;

    // Only inserts can have an early strip: target 0 is the master, and targets from
    // vcaEffectTargetBase up are VCA buses.
    auto* early = target >= 1 && target < SessionRecords::vcaEffectTargetBase ? insertTracks.getEarlyStripPlugin (target) : nullptr;
    const int earlyIndex = early != nullptr ? list->indexOf (early) : -1;
    const int earlyOut = early != nullptr ? (int) early->state.getProperty ("stripOut", format) : format;

    bool changed = false;
    for (auto* effect : mixer.getEffects (target))
    {
        auto* external = loadedWithOutput (effect);
        if (external == nullptr)
            continue;

        // With the early strip at index 2, a format of 2 and a strip output of 6, an effect at
        // index 1 runs at 2 channels and one at index 3 at 6.
        const int runsAt = earlyIndex >= 0 && list->indexOf (effect) > earlyIndex ? earlyOut : format;
        const auto wanted = getEffectLayoutFor (runsAt);
        const auto current = external->getBusesLayout();
        const auto currentOut = current.getMainOutputChannelSet();

        // An effect already at mono or stereo output is left as it is on a narrow path; only a
        // wider one is brought back to stereo.
        if (runsAt <= 2 && currentOut.size() <= 2)
            continue;
        if (currentOut == wanted)
            continue;

        const auto layout = withMainBuses (current, wanted);
        // An effect that refuses the layout keeps its current one and is not reported as changed.
        if (external->isBusesLayoutSupported (layout) && external->setBusesLayout (layout))
            changed = true;
    }
    return changed;
}

bool SessionChannelFormats::updateEffectLayouts()
{
    const auto& model = session.getModel();
    bool changed = updateLayouts (0, model.masterFormat);

    for (int k = 1; k <= (int) model.inserts.size(); ++k)
        changed = updateLayouts (k, model.getInsertFormat (k)) || changed;

    for (int v = 0; v < (int) model.vcas.size(); ++v)
    {
        const auto& vca = model.vcas[(size_t) v];
        if (vca.bus == nullptr)
            continue;
        // A VCA's bus takes the format of the insert it feeds, or the master's when busOutput is
        // below 1.
        const int format = vca.busOutput >= 1 ? model.getInsertFormat (vca.busOutput) : model.masterFormat;
        changed = updateLayouts (SessionRecords::vcaEffectTargetBase + v, format) || changed;
    }
    return changed;
}
