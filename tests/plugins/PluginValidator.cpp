#include "tests/plugins/PluginValidator.h"
#include "tests/plugins/ValidatorMeasures.h"

#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <cmath>

namespace validation
{
namespace
{
using Instance = std::unique_ptr<juce::AudioPluginInstance>;

/** One failed check: collects every problem it finds, so a report names them all. */
struct Check
{
    juce::String name;
    juce::StringArray problems;

    void fail (const juce::String& problem)
    {
        if (problems.size() < 40)
            problems.add (problem);
        else if (problems.size() == 40)
            problems.add ("(more problems not listed)");
    }
};

class Validator
{
public:
    Validator (const juce::File& bundleToCheck, const Options& optionsToUse)
        : bundle (bundleToCheck), options (optionsToUse) {}

    Report run()
    {
        if (! bundle.exists())
        {
            record ({ "load", { "bundle not found: " + bundle.getFullPathName() } });
            return report;
        }

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        if (types.isEmpty())
        {
            record ({ "load", { "no VST3 plug-in found in " + bundle.getFullPathName() } });
            return report;
        }
        description = *types[0];

        auto instance = create (48000.0, 512);
        if (instance == nullptr)
            return report;
        record ({ "load", {} });

        runCheck ("layouts", [&] (Check& c) { checkLayouts (*instance, c); });
        runCheck ("parameters", [&] (Check& c) { checkParameters (*instance, c); });
        runCheck ("state", [&] (Check& c) { checkState (*instance, c); });
        runCheck ("automation", [&] (Check& c) { checkAutomation (*instance, c); });
        runCheck ("silence", [&] (Check& c) { checkSilence (c); });
        // The checks that compare outputs each start from a new instance: what
        // the others left behind (a program loaded while its parameters were
        // swept, whose changes the plug-in echoes back to the host) is no
        // setting of theirs.
        auto onFresh = [this] (auto checkOn) {
            return [this, checkOn] (Check& c) {
                if (auto fresh = create (48000.0, 512))
                    (this->*checkOn) (*fresh, c);
                else
                    c.fail ("could not create a fresh instance");
            };
        };
        runCheck ("rates-and-blocks", onFresh (&Validator::checkRatesAndBlocks));
        runCheck ("prepare-again", onFresh (&Validator::checkPrepareAgain));
        runCheck ("state-while-playing", [&] (Check& c) { checkStateWhilePlaying (c); });
        runCheck ("program-restore", [&] (Check& c) { checkProgramRestore (c); });
        runCheck ("clicks", onFresh (&Validator::checkClicks));
        runCheck ("true-peak", onFresh (&Validator::checkTruePeak));
        runCheck ("latency", [&] (Check& c) { checkLatency (c); });
        runCheck ("bypass", [&] (Check& c) { checkBypass (c); });
        runCheck ("editor", [&] (Check& c) { checkEditor (*instance, c); });
        return report;
    }

private:
    juce::File bundle;
    Options options;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    Report report;

    //==============================================================================
    void record (const Check& check)
    {
        juce::String line = check.name + ": ";
        if (check.problems.isEmpty())
        {
            report.passed.add (check.name);
            line << "ok";
        }
        else
        {
            const auto text = check.problems.joinIntoString ("; ");
            report.failed.add (check.name + ": " + text);
            line << "WRONG " << text;
        }
        if (options.log)
            options.log (line);
    }

    template <typename Fn>
    void runCheck (const juce::String& name, Fn&& fn)
    {
        if (options.skipped.count (name) > 0)
        {
            report.notes.add (name + " skipped");
            if (options.log)
                options.log (name + ": skipped");
            return;
        }
        Check check { name, {} };
        fn (check);
        record (check);
    }

    Instance create (double rate, int block)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, block, error);
        if (instance == nullptr)
            record ({ "load", { "could not create the plug-in: " + error } });
        return instance;
    }

    static int channelsFor (const juce::AudioProcessor& p)
    {
        return std::max (1, std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()));
    }

    static void prepare (juce::AudioPluginInstance& p, double rate, int block)
    {
        p.releaseResources();
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        // A JUCE plug-in reports a latency that depends on the rate from its own
        // prepareToPlay; hosts learn it through a restart request that arrives on
        // the message thread, as it does here.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    /** Runs `input` through the plug-in in blocks whose sizes `nextBlock` picks,
        and returns what came out. Input fills the plug-in's input channels. */
    static juce::AudioBuffer<float> process (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& input,
                                             const std::function<int()>& nextBlock,
                                             const std::function<void (int)>& beforeBlock = {})
    {
        const int channels = channelsFor (p);
        const int inChannels = p.getTotalNumInputChannels();
        juce::AudioBuffer<float> output (channels, input.getNumSamples());
        juce::AudioBuffer<float> block (channels, 8192);
        juce::MidiBuffer midi;

        for (int pos = 0; pos < input.getNumSamples();)
        {
            const int n = std::min ({ nextBlock(), input.getNumSamples() - pos, block.getNumSamples() });
            if (beforeBlock)
                beforeBlock (pos);

            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, n);
            view.clear();
            for (int ch = 0; ch < std::min (inChannels, channels); ++ch)
                view.copyFrom (ch, 0, input, ch % input.getNumChannels(), pos, n);

            midi.clear();
            p.processBlock (view, midi);

            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, pos, view, ch, 0, n);
            pos += n;
        }
        return output;
    }

    static std::function<int()> fixed (int size) { return [size] { return size; }; }

    static void checkFinite (const juce::AudioBuffer<float>& out, Check& c, const juce::String& where)
    {
        if (measure::hasNonFinite (out))
            c.fail ("NaN or Inf in the output " + where);
        if (const int d = measure::countSubnormals (out); d > 0)
            c.fail (juce::String (d) + " denormal samples in the output " + where);
    }

    //==============================================================================
    void checkLayouts (juce::AudioPluginInstance& p, Check& c)
    {
        const auto original = p.getBusesLayout();
        const juce::Array<juce::AudioChannelSet> sets { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(),
                                                        juce::AudioChannelSet::create5point1(),
                                                        juce::AudioChannelSet::create7point1() };
        int accepted = 0;

        for (const auto& inSet : sets)
        {
            for (const auto& outSet : sets)
            {
                auto layout = original;
                if (layout.inputBuses.size() > 0)
                    layout.inputBuses.getReference (0) = inSet;
                else if (inSet != outSet)
                    continue;
                if (layout.outputBuses.size() > 0)
                    layout.outputBuses.getReference (0) = outSet;

                // With and without a side-chain (or other extra input) bus.
                for (int extras = 0; extras < (layout.inputBuses.size() > 1 ? 2 : 1); ++extras)
                {
                    for (int b = 1; b < layout.inputBuses.size(); ++b)
                        layout.inputBuses.getReference (b) = extras == 0 ? juce::AudioChannelSet::disabled()
                                                                         : (original.inputBuses[b].isDisabled() ? juce::AudioChannelSet::stereo()
                                                                                                                 : original.inputBuses[b]);
                    // A VST3 answers layout questions truthfully only while inactive.
                    p.releaseResources();
                    if (! p.checkBusesLayoutSupported (layout))
                        continue;

                    const auto label = inSet.getDescription() + " -> " + outSet.getDescription()
                                       + (extras > 0 ? " with side-chain" : "");
                    p.releaseResources();
                    if (! p.setBusesLayout (layout))
                    {
                        c.fail ("claims " + label + " but refuses it");
                        continue;
                    }
                    ++accepted;
                    prepare (p, 48000.0, 512);
                    const auto out = process (p, testsignals::whiteNoise (4096, 0.5f, channelsFor (p), 11), fixed (512));
                    checkFinite (out, c, "with " + label);
                }
            }
        }

        if (accepted == 0)
            c.fail ("no mono, stereo, 5.1 or 7.1 layout is supported");
        p.releaseResources();
        if (! p.setBusesLayout (original))
            c.fail ("the plug-in's own default layout is refused after other layouts");
        prepare (p, 48000.0, 512);
    }

    //==============================================================================
    void checkParameters (juce::AudioPluginInstance& p, Check& c)
    {
        for (auto* param : p.getParameters())
        {
            const auto name = param->getName (256);
            const auto label = name.isEmpty() ? "parameter " + juce::String (param->getParameterIndex()) : "\"" + name + "\"";
            if (name.isEmpty())
                c.fail (label + " has no name");

            const float def = param->getDefaultValue();
            if (! (def >= 0.0f && def <= 1.0f))
                c.fail (label + " default " + juce::String (def) + " is outside 0..1");

            const int steps = param->getNumSteps();
            const float tolerance = (steps > 1 && steps < 100000 ? 1.0f / (float) (steps - 1) : 0.0f) + 2.0e-3f;

            for (float v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
            {
                param->setValueNotifyingHost (v);
                const float got = param->getValue();
                if (! (got >= 0.0f && got <= 1.0f))
                    c.fail (label + " reads " + juce::String (got) + " after being set to " + juce::String (v));
                else if (std::abs (got - v) > tolerance)
                    c.fail (label + " set to " + juce::String (v) + " reads back " + juce::String (got));

                const auto text = param->getText (v, 1024);
                if (text.isEmpty())
                {
                    c.fail (label + " has no text for " + juce::String (v));
                    continue;
                }
                const float parsed = param->getValueForText (text);
                const auto again = param->getText (parsed, 1024);
                if (again != text)
                    c.fail (label + " text \"" + text + "\" reads back as \"" + again + "\"");
            }
            param->setValueNotifyingHost (def);
            if (std::abs (param->getValue() - def) > tolerance)
                c.fail (label + " does not return to its default");
        }
    }

    //==============================================================================
    void checkState (juce::AudioPluginInstance& p, Check& c)
    {
        juce::MemoryBlock first, second;
        p.getStateInformation (first);
        if (first.isEmpty())
            c.fail ("the saved state is empty");
        p.setStateInformation (first.getData(), (int) first.getSize());
        p.getStateInformation (second);
        if (first != second)
            c.fail ("save -> load -> save gives different bytes (" + juce::String ((int) first.getSize())
                    + " vs " + juce::String ((int) second.getSize()) + ")");

        // The state must carry the parameters: change them all, then restore.
        auto& params = p.getParameters();
        std::vector<float> before;
        for (auto* param : params)
            before.push_back (param->getValue());
        for (auto* param : params)
            if (param != p.getBypassParameter())
                param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.1f : 0.9f);
        p.setStateInformation (first.getData(), (int) first.getSize());
        for (int i = 0; i < params.size(); ++i)
            if (std::abs (params[i]->getValue() - before[(size_t) i]) > 1.0e-3f)
                c.fail ("\"" + params[i]->getName (256) + "\" is not restored by loading the state");

        // A second instance given the state saves the same bytes.
        if (auto fresh = create (48000.0, 512))
        {
            fresh->setStateInformation (first.getData(), (int) first.getSize());
            juce::MemoryBlock third;
            fresh->getStateInformation (third);
            if (third != first)
                c.fail ("a new instance loaded with the state saves different bytes");
        }
    }

    //==============================================================================
    void checkAutomation (juce::AudioPluginInstance& p, Check& c)
    {
        prepare (p, 48000.0, 512);
        juce::Random random (5);
        const auto input = testsignals::whiteNoise (48000, 0.5f, channelsFor (p), 21);

        for (auto* param : p.getParameters())
        {
            if (param == p.getBypassParameter())
                continue;
            const float def = param->getDefaultValue();
            int blockIndex = 0;
            // Sweep up and down across 0..1 while blocks of every size go through.
            const auto out = process (p, input, [&] { return 1 + random.nextInt (512); },
                                      [&] (int) {
                                          const float phase = (float) (blockIndex++ % 64) / 32.0f;
                                          param->setValue (phase <= 1.0f ? phase : 2.0f - phase);
                                      });
            checkFinite (out, c, "while \"" + param->getName (256) + "\" is automated");
            param->setValueNotifyingHost (def);
        }
    }

    //==============================================================================
    double threshold() const { return juce::Decibels::decibelsToGain (options.silenceThresholdDb, -400.0); }

    void checkSilence (Check& c)
    {
        auto p = create (48000.0, 512);
        if (p == nullptr)
            return c.fail ("could not create a fresh instance");
        prepare (*p, 48000.0, 512);
        const int channels = channelsFor (*p);

        juce::AudioBuffer<float> silence (channels, 96000);
        silence.clear();
        const auto out = process (*p, silence, fixed (512));
        checkFinite (out, c, "from silence");
        if (measure::peak (out) > threshold())
            c.fail ("silence in gives " + juce::String (measure::toDecibels (measure::peak (out)), 1) + " dBFS out");

        // After a burst, the tail must die away within the tail length it reports.
        const double tail = p->getTailLengthSeconds();
        if (! std::isfinite (tail) || tail > 60.0)
        {
            report.notes.add ("silence: the plug-in reports an endless tail; decay not checked");
            return;
        }
        const int burst = 24000;
        const int decay = (int) ((tail + 1.0) * 48000.0);
        auto input = testsignals::whiteNoise (burst + decay + 24000, 0.5f, channels, 31);
        for (int ch = 0; ch < channels; ++ch)
            input.clear (ch, burst, input.getNumSamples() - burst);
        const auto afterBurst = process (*p, input, fixed (512));
        checkFinite (afterBurst, c, "after a burst");
        juce::AudioBuffer<float> end (channels, 24000);
        for (int ch = 0; ch < channels; ++ch)
            end.copyFrom (ch, 0, afterBurst, ch, burst + decay, 24000);
        if (measure::peak (end) > threshold())
            c.fail ("the output is still at " + juce::String (measure::toDecibels (measure::peak (end)), 1)
                    + " dBFS one second after the reported tail of " + juce::String (tail, 2) + " s");
    }

    //==============================================================================
    /** Settings the output is compared under: each a list of (parameter
        index, value) given on top of the defaults. Besides the defaults, every
        switch and choice at its first and at its last value with every mix
        at its end there (a path a switch turns on, a dry or all-wet mix). */
    struct Setting
    {
        juce::String name;
        std::vector<std::pair<int, float>> values;
    };

    static bool isSwitch (juce::AudioProcessorParameter& param)
    {
        const int steps = param.getNumSteps();
        return param.isBoolean() || (param.isDiscrete() && steps > 1 && steps < 1000);
    }

    static bool isProgramParameter (juce::AudioProcessorParameter& param)
    {
        return param.getName (256) == "Program";
    }

    static bool isMix (juce::AudioProcessorParameter& param)
    {
        return param.getName (256).containsIgnoreCase ("mix");
    }

    static std::vector<Setting> settingsToCompare (juce::AudioPluginInstance& p)
    {
        std::vector<Setting> settings { { "the defaults", {} }, { "switches and mixes at 0", {} }, { "switches and mixes at 1", {} } };
        auto& params = p.getParameters();
        for (int i = 0; i < params.size(); ++i)
        {
            auto* param = params[i];
            // (The host's program parameter loads a whole preset, each of
            // whose parameters is one of the settings already.)
            if (param == p.getBypassParameter() || ! param->isAutomatable() || ! (isSwitch (*param) || isMix (*param))
                || isProgramParameter (*param))
                continue;
            settings[1].values.push_back ({ i, 0.0f });
            settings[2].values.push_back ({ i, 1.0f });
        }
        return settings;
    }

    static void applySetting (juce::AudioPluginInstance& p, const Setting& setting)
    {
        // (Not the program: setting it loads a whole preset.)
        auto& params = p.getParameters();
        for (auto* param : params)
            if (param != p.getBypassParameter() && ! isProgramParameter (*param))
                param->setValueNotifyingHost (param->getDefaultValue());
        for (const auto& [index, value] : setting.values)
            params[index]->setValueNotifyingHost (value);
    }

    /** A host hands parameter changes over with the next block: one block of
        silence lets the plug-in take them, so the prepare that follows starts
        from the settings themselves rather than a glide towards them. */
    static void takeSettings (juce::AudioPluginInstance& p, double rate, int block)
    {
        prepare (p, rate, block);
        juce::AudioBuffer<float> silence (channelsFor (p), block);
        silence.clear();
        process (p, silence, fixed (block));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    /** The plug-in given the setting, then prepared: what it does for the
        setting off the audio thread (an engine built on the message thread)
        is done before the prepare, so the output depends on the setting alone. */
    static juce::AudioBuffer<float> runWithSetting (juce::AudioPluginInstance& p, const Setting& setting, double rate, int block,
                                                    const juce::AudioBuffer<float>& input, const std::function<int()>& nextBlock)
    {
        applySetting (p, setting);
        takeSettings (p, rate, block);
        prepare (p, rate, block);
        return process (p, input, nextBlock);
    }

    static constexpr double sameOutputDb = -100.0;

    void checkRatesAndBlocks (juce::AudioPluginInstance& p, Check& c)
    {
        juce::Random random (9);
        for (const auto& setting : settingsToCompare (p))
        {
            for (double rate : options.sampleRates)
            {
                const auto input = onsetSignal (rate, std::max (2048, (int) (rate * options.secondsPerConfiguration)), channelsFor (p));
                const auto reference = runWithSetting (p, setting, rate, 512, input, fixed (512));
                const auto where = [&] (const juce::String& blocks) {
                    return "at " + juce::String (rate) + " Hz, " + blocks + ", " + setting.name;
                };
                auto compare = [&] (const juce::AudioBuffer<float>& out, const juce::String& blocks) {
                    checkFinite (out, c, where (blocks));
                    if (const double d = differenceDb (out, reference); d > sameOutputDb)
                        c.fail (where (blocks) + ": the output differs from blocks of 512 by " + juce::String (d, 1) + " dB re peak"
                                + firstDifference (out, reference));
                };

                for (int block : options.blockSizes)
                    compare (runWithSetting (p, setting, rate, block, input, fixed (block)), "blocks of " + juce::String (block));

                // Prepared for the largest block, then fed blocks of changing size.
                compare (runWithSetting (p, setting, rate, 4096, input, [&] { return 1 + random.nextInt (4096); }),
                         "varying blocks");
            }
        }
        applySetting (p, { "the defaults", {} });
        prepare (p, 48000.0, 512);
    }

    //==============================================================================
    /** A second prepare starts the plug-in afresh: what it played before
        leaves nothing in what it plays after. */
    void checkPrepareAgain (juce::AudioPluginInstance& p, Check& c)
    {
        const int channels = channelsFor (p);
        const auto input = onsetSignal (48000.0, 12000, channels);
        const auto other = testsignals::whiteNoise (24000, 0.8f, channels, 61);
        for (const auto& setting : settingsToCompare (p))
        {
            applySetting (p, setting);
            takeSettings (p, 48000.0, 512);
            prepare (p, 48000.0, 512);
            const auto first = process (p, input, fixed (512));
            process (p, other, fixed (512));
            prepare (p, 48000.0, 512);
            const auto again = process (p, input, fixed (512));
            if (const double d = differenceDb (again, first); d > sameOutputDb)
                c.fail ("with " + setting.name + ", the same input after a second prepare comes out "
                        + juce::String (d, 1) + " dB re peak different");
        }
        applySetting (p, { "the defaults", {} });
        prepare (p, 48000.0, 512);
    }

    //==============================================================================
    /** A state loaded into a prepared instance while it plays is heard within
        a few blocks as a fresh instance loaded with it sounds. */
    void checkStateWhilePlaying (Check& c)
    {
        auto source = create (48000.0, 512);
        auto playing = create (48000.0, 512);
        auto fresh = create (48000.0, 512);
        if (source == nullptr || playing == nullptr || fresh == nullptr)
            return c.fail ("could not create fresh instances");

        // Every continuous parameter a quarter of its range away from its
        // default and every mix at its end: settings a smoothing must carry
        // over (a switch may change the latency, which no null would follow).
        Setting moved { "moved", {} };
        auto& params = source->getParameters();
        for (int i = 0; i < params.size(); ++i)
        {
            auto* param = params[i];
            if (param == source->getBypassParameter() || ! param->isAutomatable() || isSwitch (*param) || isProgramParameter (*param))
                continue;
            const float def = param->getDefaultValue();
            moved.values.push_back ({ i, isMix (*param) ? 1.0f : (def < 0.5f ? def + 0.25f : def - 0.25f) });
        }
        applySetting (*source, moved);
        takeSettings (*source, 48000.0, 512);
        juce::MemoryBlock state;
        source->getStateInformation (state);

        const int channels = channelsFor (*playing);
        // Heard within a few blocks: a glide of its settings (or an engine's
        // warming up to them) may take a few tenths of a second, no more.
        const int block = 512, lead = 8 * block, settle = 40 * block;
        prepare (*playing, 48000.0, block);
        auto input = testsignals::sine (220.0, 48000.0, lead + settle + 12000 + playing->getLatencySamples(), 0.25f, channels);
        input.addFrom (0, 0, testsignals::whiteNoise (input.getNumSamples(), 0.05f, 1, 71), 0, 0, input.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            input.clear (ch, 0, lead);

        // Played as a host plays, in real time from the load on: what the
        // plug-in does beside the audio for the new state (its message thread,
        // a worker of its own) has the time a listener gives it, no less.
        double loadedAt = 0.0;
        const auto out = process (*playing, input, fixed (block), [&] (int pos) {
            if (pos == lead)
            {
                playing->setStateInformation (state.getData(), (int) state.getSize());
                loadedAt = juce::Time::getMillisecondCounterHiRes();
            }
            if (pos >= lead)
            {
                const double due = loadedAt + (pos - lead) * 1000.0 / 48000.0;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (
                    std::max (1, (int) (due - juce::Time::getMillisecondCounterHiRes())));
            }
        });
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        prepare (*fresh, 48000.0, block);
        const auto expected = process (*fresh, input, fixed (block));
        if (const double d = differenceDb (out, expected, lead + settle + playing->getLatencySamples()); d > -60.0)
            c.fail ("a state loaded while playing still sounds " + juce::String (d, 1)
                    + " dB re peak different from a fresh instance given it, " + juce::String (settle / block)
                    + " blocks later (latencies " + juce::String (playing->getLatencySamples()) + " and "
                    + juce::String (fresh->getLatencySamples()) + ")");
    }

    //==============================================================================
    /** The program parameter JUCE's VST3 wrapper makes of the plug-in's programs. */
    static juce::AudioProcessorParameter* programParameterOf (juce::AudioPluginInstance& p)
    {
        for (auto* param : p.getParameters())
            if (isProgramParameter (*param))
                return param;
        return nullptr;
    }

    /** The output once the host's last changes are taken and the plug-in prepared again. */
    static juce::AudioBuffer<float> settledOutput (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& input)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        takeSettings (p, 48000.0, 512);
        prepare (p, 48000.0, 512);
        return process (p, input, fixed (512));
    }

    /** The host chooses `program` on its own step, as from its program list.
        Chosen from another program first: a value naming the program the
        plug-in reports loads nothing. */
    static void chooseProgram (juce::AudioPluginInstance& p, int program)
    {
        p.setCurrentProgram ((program + 1) % p.getNumPrograms());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        p.setCurrentProgram (program);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    /** A project saved with the host's program value between two programs'
        steps (a slider, a drawn curve), reached from another program or
        within the one playing, reopens playing what it played then, with the
        host's value on the step of the program it plays: the program the
        host then shows, as an instance set to that step plays it. */
    void checkProgramRestore (Check& c)
    {
        auto probe = create (48000.0, 512);
        if (probe == nullptr)
            return c.fail ("could not create an instance");
        const int count = probe->getNumPrograms();
        if (count < 2 || programParameterOf (*probe) == nullptr)
        {
            report.notes.add ("program-restore: the plug-in has no programs");
            return;
        }
        const int steps = count - 1;
        const auto input = onsetSignal (48000.0, 12000, channelsFor (*probe));
        for (const float value : { 0.0707562f, 0.015f, 0.4904f, 0.72f, 0.985f })
        {
            // JUCE's wrapper loads program floor(value x count) for the value.
            const int loaded = std::min (steps, (int) (value * (float) count));
            for (const int from : { (loaded + count / 2) % count, loaded })
            {
                const auto where = "with the program value " + juce::String (value, 7) + " after program "
                                   + juce::String (from) + ", ";
                auto saved = create (48000.0, 512);
                auto restored = create (48000.0, 512);
                auto reference = create (48000.0, 512);
                if (saved == nullptr || restored == nullptr || reference == nullptr)
                    return c.fail ("could not create an instance");

                chooseProgram (*saved, from);
                programParameterOf (*saved)->setValueNotifyingHost (value);
                const auto played = settledOutput (*saved, input);
                juce::MemoryBlock data;
                saved->getStateInformation (data);
                restored->setStateInformation (data.getData(), (int) data.getSize());
                const auto reopened = settledOutput (*restored, input);
                if (const double d = differenceDb (reopened, played); d > sameOutputDb)
                    c.fail (where + "the reopened project plays " + juce::String (d, 1) + " dB re peak other than it played");

                const double at = programParameterOf (*restored)->getValue() * steps;
                const int shown = juce::roundToInt (at);
                if (std::abs (at - shown) > 1.0e-3)
                    c.fail (where + "the reopened project's program value " + juce::String (at / steps, 7) + " is off every step");
                chooseProgram (*reference, shown);
                if (const double d = differenceDb (reopened, settledOutput (*reference, input)); d > sameOutputDb)
                    c.fail (where + "the reopened project shows \"" + restored->getProgramName (shown) + "\" but plays "
                            + juce::String (d, 1) + " dB re peak other than it");
            }
        }
    }

    /** Every parameter swept 0 -> 1 -> 0 (a quarter second each way) under a
        sine, set before each block as a host's automation is, against the same
        sine with the parameter held at the sweep's values. */
    void checkClicks (juce::AudioPluginInstance& p, Check& c)
    {
        const double rate = 48000.0;
        const int block = 128, channels = channelsFor (p);
        const int hold = (int) (0.1 * rate), leg = (int) (0.25 * rate), tail = (int) (0.05 * rate);
        auto sineFor = [&] (int length) {
            auto s = testsignals::sine (220.0, rate, length, 0.25f, channels);
            // Faded in: a sine that starts at full slope is itself a click.
            const int fade = (int) (0.02 * rate);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < fade; ++i)
                    s.setSample (ch, i, s.getSample (ch, i) * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * (float) i / (float) fade)));
            return s;
        };
        const auto sweepInput = sineFor (hold + 2 * leg + tail);
        const auto heldInput = sineFor (hold + leg);

        for (auto* param : p.getParameters())
        {
            // (A switch or a choice changes the sound at once by its nature.)
            if (param == p.getBypassParameter() || ! param->isAutomatable() || isSwitch (*param))
                continue;
            const std::vector<float> heldValues { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

            auto run = [&] (float start, const juce::AudioBuffer<float>& input, const std::function<void (int)>& beforeBlock) {
                applySetting (p, { {}, { { param->getParameterIndex(), start } } });
                takeSettings (p, rate, block);
                prepare (p, rate, block);
                const int from = hold + p.getLatencySamples();
                return largestSecondDifference (process (p, input, fixed (block), beforeBlock), from);
            };
            float held = 0.0f;
            for (float v : heldValues)
                held = std::max (held, run (v, heldInput, {}));
            const float swept = run (0.0f, sweepInput, [&] (int pos) {
                const float t = (float) (pos - hold) / (float) leg;
                param->setValue (juce::jlimit (0.0f, 1.0f, t <= 1.0f ? t : 2.0f - t));
            });
            if (swept > (float) options.clickRatio * std::max (held, 1.0e-5f) && options.knownClicks.count (param->getName (256)) > 0)
                report.notes.add ("clicks: \"" + param->getName (256) + "\" is known to click (x"
                                  + juce::String (swept / std::max (held, 1.0e-5f), 1) + ")");
            else if (swept > (float) options.clickRatio * std::max (held, 1.0e-5f))
                c.fail ("\"" + param->getName (256) + "\" clicks as it moves: a step of " + juce::String (swept, 5)
                        + " against " + juce::String (held, 5) + " held (x" + juce::String (swept / std::max (held, 1.0e-5f), 1) + ")");
        }
        applySetting (p, { "the defaults", {} });
        prepare (p, 48000.0, 512);
    }

    //==============================================================================
    /** A limiter (a plug-in with a "Ceiling" and a "True peak" switch) keeps
        the waveform under its ceiling, as a 32-times reconstruction of its
        output finds it, in every mode at every rate. */
    void checkTruePeak (juce::AudioPluginInstance& p, Check& c)
    {
        juce::AudioProcessorParameter *ceiling = nullptr, *truePeak = nullptr, *drive = nullptr, *mode = nullptr;
        for (auto* param : p.getParameters())
        {
            const auto name = param->getName (256);
            if (name == "Ceiling")
                ceiling = param;
            else if (name.equalsIgnoreCase ("True peak"))
                truePeak = param;
            else if (name == "Gain")
                drive = param;
            else if (name == "Mode")
                mode = param;
        }
        if (ceiling == nullptr || truePeak == nullptr)
        {
            report.notes.add ("true-peak: no ceiling to hold");
            return;
        }
        const double goalDb = 0.05;
        const int modes = mode != nullptr ? std::max (1, mode->getNumSteps()) : 1;
        for (double rate : options.sampleRates)
        {
            const int length = (int) (0.4 * rate), channels = channelsFor (p);
            // Loud noise with a bright tone: peaks between the samples, and a
            // gain that must move fast.
            auto input = testsignals::whiteNoise (length, 0.3f, channels, 81);
            const auto tone = testsignals::sine (rate * 0.23, rate, length, 0.6f, 1);
            const auto low = testsignals::sine (997.0, rate, length, 1.0f, 1);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    input.setSample (ch, i, input.getSample (ch, i) + tone.getSample (0, i)
                                                + juce::jlimit (-0.5f, 0.5f, 3.0f * low.getSample (0, i)) * (i / 4800 % 2 == 0 ? 1.0f : 0.2f));
            for (int m = 0; m < modes; ++m)
            {
                Setting setting { "mode", { { truePeak->getParameterIndex(), 1.0f } } };
                if (mode != nullptr)
                    setting.values.push_back ({ mode->getParameterIndex(), modes > 1 ? (float) m / (float) (modes - 1) : 0.0f });
                if (drive != nullptr)
                    setting.values.push_back ({ drive->getParameterIndex(), 0.5f });
                const auto out = runWithSetting (p, setting, rate, 512, input, fixed (512));
                // The ceiling in dB as the plug-in shows it ("-1.0 dB").
                const double limit = juce::Decibels::decibelsToGain (ceiling->getText (ceiling->getValue(), 64).getDoubleValue());
                const double over = juce::Decibels::gainToDecibels (reconstructedPeak (out, (int) (0.05 * rate) + p.getLatencySamples()) / limit);
                if (over > goalDb)
                    c.fail ("at " + juce::String (rate) + " Hz in mode " + juce::String (m) + " the output's waveform reaches "
                            + juce::String (over, 3) + " dB over the ceiling");
            }
        }
    }

    //==============================================================================
    void checkLatency (Check& c)
    {
        for (double rate : options.sampleRates)
        {
            auto p = create (rate, 512);
            if (p == nullptr)
                return c.fail ("could not create a fresh instance");
            prepare (*p, rate, 512);
            const int reported = p->getLatencySamples();
            const int position = 1000;
            const auto input = testsignals::impulse (position + reported + (int) rate / 2, position, 0.5f, channelsFor (*p));
            const auto out = process (*p, input, fixed (512));

            int peakIndex = -1;
            float peakValue = 0.0f;
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float v = std::abs (out.getSample (0, i));
                if (v > peakValue)
                {
                    peakValue = v;
                    peakIndex = i;
                }
            }
            if (peakIndex < 0 || peakValue < 1.0e-4f)
                c.fail ("no impulse came out at " + juce::String (rate) + " Hz");
            else if (peakIndex - position != reported)
                c.fail ("reports " + juce::String (reported) + " samples at " + juce::String (rate)
                        + " Hz but the impulse comes out " + juce::String (peakIndex - position) + " samples late");
        }
    }

    //==============================================================================
    void checkBypass (Check& c)
    {
        auto p = create (48000.0, 512);
        if (p == nullptr)
            return c.fail ("could not create a fresh instance");
        auto* bypass = p->getBypassParameter();
        if (bypass == nullptr)
            return c.fail ("there is no bypass parameter");

        prepare (*p, 48000.0, 512);
        bypass->setValueNotifyingHost (1.0f);
        const int latency = p->getLatencySamples();
        const int channels = channelsFor (*p);
        const int outputs = p->getTotalNumOutputChannels();
        const auto input = testsignals::whiteNoise (48000, 0.5f, channels, 51);
        const auto out = process (*p, input, fixed (512));
        bypass->setValueNotifyingHost (0.0f);

        // Skip the first quarter second: a bypass may crossfade in.
        const int skip = 12000;
        juce::AudioBuffer<float> expected (outputs, input.getNumSamples() - skip - latency);
        juce::AudioBuffer<float> got (outputs, expected.getNumSamples());
        // The family's dry path: each output its own input channel; one input
        // feeds the first two outputs at -3 dB; outputs without an input fall silent.
        const int inputs = p->getTotalNumInputChannels();
        expected.clear();
        for (int ch = 0; ch < outputs; ++ch)
        {
            if (inputs == 1 && outputs > 1 && ch < 2)
                expected.addFrom (ch, 0, input, 0, skip, expected.getNumSamples(), 0.70710677f);
            else if (ch < inputs)
                expected.copyFrom (ch, 0, input, ch, skip, expected.getNumSamples());
            got.copyFrom (ch, 0, out, ch, skip + latency, got.getNumSamples());
        }
        const double residue = measure::nullTestDb (got, expected);
        if (residue > -60.0)
            c.fail ("bypassed output differs from the input delayed by the reported latency ("
                    + juce::String (residue, 1) + " dB residue)");
    }

    //==============================================================================
    void checkEditor (juce::AudioPluginInstance& p, Check& c)
    {
        if (! p.hasEditor())
        {
            report.notes.add ("editor: the plug-in has no editor");
            return;
        }
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            report.notes.add ("editor: no display, not checked");
            return;
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        if (editor == nullptr)
            return c.fail ("hasEditor() is true but no editor was created");
        if (editor->getWidth() <= 0 || editor->getHeight() <= 0)
            c.fail ("the editor has no size");

        editor->setVisible (true);
        editor->addToDesktop (0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
};
} // namespace

Report validateBundle (const juce::File& bundle, const Options& options)
{
    return Validator (bundle, options).run();
}
} // namespace validation
