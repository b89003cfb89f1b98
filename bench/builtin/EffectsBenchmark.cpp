// The channel strip, the channel-mode processor and the item filter per stereo
// sample frame at 48 kHz in 64-sample blocks, next to a plain copy.

#include "bench/builtin/BuiltInBench.h"
#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

// Times built-in effects as whole plug-ins against a bare block copy. Each effect case but one
// hands its settings as a lambda to a shared helper, which makes a host and one plug-in, applies
// the settings and only then starts the measured run. The six-channel fold-down does the same
// steps by hand and has a six-channel copy as its own baseline. Whatever a case does not set stays
// at the plug-in's default.
static void BM_Copy (benchmark::State& state)
{
    builtinbench::runCopy (state);
}

// The caller names T, while Configure is deduced from the lambda. The host is declared first so
// that it outlives the plug-in made from it.
template <typename T, typename Configure>
static void runPlugin (benchmark::State& state, Configure configure)
{
    builtinbench::Host host;
    host.registerTypes<T>();
    auto p = host.make<T>();
    configure (*p);
    builtinbench::run (state, *p);
}

static void BM_StripPassThrough (benchmark::State& state)
{
    runPlugin<TolvaStripPlugin> (state, [] (TolvaStripPlugin&) {});
}

static void BM_StripVca (benchmark::State& state)
{
    runPlugin<TolvaStripPlugin> (state, [] (TolvaStripPlugin& s)
    {
        // The parameter holds a fader position, not decibels, hence the conversion; -6 dB is a
        // gain of about 0.5.
        s.vcaParam->setParameter (engine::decibelsToVolumeFaderPosition (-6.0f), juce::sendNotification);
    });
}

static void BM_StripStereoPan (benchmark::State& state)
{
    runPlugin<TolvaStripPlugin> (state, [] (TolvaStripPlugin& s)
    {
        s.stripMode.set (TolvaStripPlugin::surroundPan);
        s.panWidth.set (0.5f);
        s.panXParam->setParameter (0.3f, juce::sendNotification);
        s.vcaParam->setParameter (engine::decibelsToVolumeFaderPosition (-3.0f), juce::sendNotification);
    });
}

static void BM_StripFoldDown (benchmark::State& state)
{
    runPlugin<TolvaStripPlugin> (state, [] (TolvaStripPlugin& s)
    {
        s.stripMode.set (TolvaStripPlugin::foldDownToStereo);
        s.stripIn.set (6);
    });
}

// Written out because runPlugin passes no channel count on to the run. Read the result against
// BM_Copy51, not BM_Copy.
static void BM_StripFoldDown51 (benchmark::State& state)
{
    // Six channels in: per six-channel frame.
    builtinbench::Host host;
    host.registerTypes<TolvaStripPlugin>();
    auto s = host.make<TolvaStripPlugin>();
    s->stripMode.set (TolvaStripPlugin::foldDownToStereo);
    s->stripIn.set (6);
    builtinbench::run (state, *s, 6);
}

static void BM_Copy51 (benchmark::State& state)
{
    builtinbench::runCopy (state, 6);
}

static void BM_ChannelsMono (benchmark::State& state)
{
    runPlugin<TolvaChannelsPlugin> (state, [] (TolvaChannelsPlugin& c) { c.chCount.set (1); });
}

static void BM_ChannelsSource (benchmark::State& state)
{
    runPlugin<TolvaChannelsPlugin> (state, [] (TolvaChannelsPlugin& c)
    {
        c.chMode.set (TolvaChannelsPlugin::sourceMode);
        c.chSource.set (1);
    });
}

static void BM_ChannelsRemap (benchmark::State& state)
{
    runPlugin<TolvaChannelsPlugin> (state, [] (TolvaChannelsPlugin& c)
    {
        c.chMode.set (TolvaChannelsPlugin::remapMode);
        c.chSource.set (1);
        c.chRemapCount.set (1);
    });
}

static void BM_ItemFilterCuts (benchmark::State& state)
{
    runPlugin<TolvaItemFilterPlugin> (state, [] (TolvaItemFilterPlugin& f)
    {
        // Only the two cuts change here; channel mode, gain and phase are left to
        // BM_ItemFilterSwapAndGain, so the two costs can be told apart.
        f.lowCut.set (80.0f);
        f.highCut.set (12000.0f);
    });
}

static void BM_ItemFilterSwapAndGain (benchmark::State& state)
{
    runPlugin<TolvaItemFilterPlugin> (state, [] (TolvaItemFilterPlugin& f)
    {
        f.channelMode.set (1);
        f.extraGain.set (-3.0f);
        f.invertPhase.set (true);
    });
}

BENCHMARK (BM_Copy);
BENCHMARK (BM_StripPassThrough);
BENCHMARK (BM_StripVca);
BENCHMARK (BM_StripStereoPan);
BENCHMARK (BM_StripFoldDown);
BENCHMARK (BM_Copy51);
BENCHMARK (BM_StripFoldDown51);
BENCHMARK (BM_ChannelsMono);
BENCHMARK (BM_ChannelsSource);
BENCHMARK (BM_ChannelsRemap);
BENCHMARK (BM_ItemFilterCuts);
BENCHMARK (BM_ItemFilterSwapAndGain);
