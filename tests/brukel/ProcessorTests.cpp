// The compressor plug-in as a host sees it: parameters and their texts, layouts,
// state, the sidechain bus (in process and through the built VST3 bundle) and
// the bypass crossfade.

#include "plugins/brukel/BrukelParameters.h"
#include "plugins/brukel/BrukelProcessor.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace
{
// A second of signal is 48000 samples, which is 93 full blocks of 512 and a last one of 384, so
// the runs that long below also cover a host block shorter than the announced size.
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

// The value goes to the normalised range and back before it becomes text, so the text shows what
// the parameter would really hold, including whatever its range does to the number. The 32 is the
// longest text asked for.
juce::String textOf (BrukelProcessor& p, const char* id, float value)
{
    auto* param = p.getTree().getParameter (id);
    return param->getText (param->convertTo0to1 (value), 32);
}

// Takes the value in the parameter's own unit. The host-side setter wants 0 to 1, so the
// parameter's range does the conversion; a raw -30 passed straight on would mean nothing there.
void setParam (BrukelProcessor& p, const char* id, float value)
{
    auto* param = p.getTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Main input and output get the same channel set, and the key is the second input bus. A layout
// whose input and output differ has to be altered by the caller, as the Layouts test does. Passing
// a disabled set as key describes a host that leaves the sidechain off.
juce::AudioProcessor::BusesLayout layout (juce::AudioChannelSet main, juce::AudioChannelSet key)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (main);
    l.inputBuses.add (key);
    l.outputBuses.add (main);
    return l;
}

/** Main (channels 0-1) and key (2-3) in one host buffer, processed in blocks;
    returns the output's main channels. */
juce::AudioBuffer<float> processWithKey (juce::AudioProcessor& p, const juce::AudioBuffer<float>& main,
                                         const juce::AudioBuffer<float>* key)
{
    // The main buffer must have two channels, since both are copied whatever the processor's
    // layout is. The processor must already be prepared for blocks of blockSize samples.
    const int n = main.getNumSamples();
    // Processing is in place, so the block needs room for whichever side has more channels: 4 for
    // stereo with a stereo key, 2 with the sidechain off.
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> out (2, n);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < n; start += blockSize)
    {
        const int len = std::min (blockSize, n - start);
        // Shrinks the block for the short last round without giving up its memory. Old content is
        // neither kept nor wiped by this call, so the clear that follows is what keeps earlier
        // output out of the key channels when no key is copied in.
        block.setSize (channels, len, false, false, true);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, main, ch, start, len);
        // With the sidechain bus off there are no channels 2 and 3 to write to, so the key is left
        // out. With the bus on and no key given, those channels stay silent.
        if (key != nullptr && channels >= 4)
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (2 + ch, 0, *key, ch, start, len);
        p.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, len);
    }
    return out;
}

// Peak of the last 4800 samples over all channels, 100 ms at 48 kHz, by which time attack and
// fades have settled. The buffer must hold at least that many samples, or the start position would
// be negative.
float tailDb (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, b.getNumSamples() - 4800, 4800));
    return (float) measure::toDecibels (peak);
}

// Chosen so the result can be worked out by hand. With no knee, a key at 0 dB is 30 dB over the
// threshold, and 4:1 takes off 30 * (1 - 1/4) = 22.5 dB. The long release keeps the gain almost
// still between the sine's peaks, and automatic makeup is off because it would shift the measured
// level.
void keyedSettings (BrukelProcessor& p)
{
    setParam (p, brukel::ids::threshold, -30.0f);
    setParam (p, brukel::ids::ratio, 4.0f);
    setParam (p, brukel::ids::knee, 0.0f);
    setParam (p, brukel::ids::attack, 1.0f);
    setParam (p, brukel::ids::release, 1000.0f);
    setParam (p, brukel::ids::automakeup, 0.0f);
    setParam (p, brukel::ids::scSource, 1.0f);
}
} // namespace

TEST (BrukelProcessor, ParameterTexts)
{
    BrukelProcessor p;
    // The cases sit on both sides of the points where the number of decimals changes: attack shows
    // two at 0.5, one at 5 and none at 150. A ratio of 19.96 must read 20, not 20.0.
    const struct { const char* id; float value; const char* text; } cases[] = {
        { brukel::ids::ratio, 19.96f, "20" }, { brukel::ids::ratio, 4.0f, "4.0" }, { brukel::ids::ratio, 12.3f, "12" },
        { brukel::ids::attack, 0.5f, "0.50" }, { brukel::ids::attack, 5.0f, "5.0" }, { brukel::ids::attack, 150.0f, "150" },
        { brukel::ids::threshold, -18.0f, "-18.0" }, { brukel::ids::mix, 49.6f, "50" }, { brukel::ids::scHpf, 120.0f, "120" },
        { brukel::ids::character, 3.0f, "Vari-mu" }, { brukel::ids::detect, 1.0f, "RMS" }, { brukel::ids::scSource, 1.0f, "External" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textOf (p, c.id, c.value), juce::String (c.text)) << c.id << " " << c.value;

    // The unit is kept in the label, apart from the text, so a host that shows both gets 4.0 and
    // :1 rather than the unit twice.
    EXPECT_EQ (p.getTree().getParameter (brukel::ids::ratio)->getLabel(), ":1");
    // Compares pointers: the bypass the host drives has to be the very parameter in the tree, so
    // that it is saved and shown with the others.
    EXPECT_EQ (p.getBypassParameter(), p.getTree().getParameter (brukel::ids::bypass));
    // Skewed ranges put their centre value at the middle of the travel.
    EXPECT_NEAR (p.getTree().getParameterRange (brukel::ids::release).convertTo0to1 (150.0f), 0.5f, 1.0e-4f);
    EXPECT_NEAR (p.getTree().getParameterRange (brukel::ids::scHpf).convertTo0to1 (100.0f), 0.5f, 1.0e-4f);
}

TEST (BrukelProcessor, FreshProcessorWaitsForAKeyWithAnEmptyHistory)
{
    BrukelProcessor p;
    // Read before prepareToPlay, so these are the values an editor opened on an idle plug-in would
    // show.
    EXPECT_TRUE (p.getReadings().waitingForKey.load());
    EXPECT_FLOAT_EQ (p.getReadings().keyLevelDb.load(), -100.0f);
    EXPECT_EQ (p.getReadings().historyWritePos.load(), 0);
    EXPECT_EQ (p.getName(), "Brukel");
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (BrukelProcessor, Layouts)
{
    BrukelProcessor p;
    using S = juce::AudioChannelSet;
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (S::stereo(), S::disabled())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (S::stereo(), S::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (S::mono(), S::mono())));
    // Main and key widths are independent of each other: a mono track may be keyed by a stereo
    // signal.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (S::mono(), S::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (S::create5point1(), S::disabled())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (S::stereo(), S::create5point1())));

    // The helper can't build unequal main buses, so the output is swapped for mono by hand, giving
    // stereo in and mono out.
    auto mismatched = layout (S::stereo(), S::disabled());
    mismatched.outputBuses.getReference (0) = S::mono();
    EXPECT_FALSE (p.checkBusesLayoutSupported (mismatched));

    // The sidechain is offered but off until the host turns it on.
    EXPECT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
}

TEST (BrukelProcessor, StateRoundTripAndForeignStateIgnored)
{
    BrukelProcessor a;
    setParam (a, brukel::ids::threshold, -33.3f);
    setParam (a, brukel::ids::character, 2.0f);
    setParam (a, brukel::ids::scSource, 1.0f);
    juce::MemoryBlock state;
    a.getStateInformation (state);

    // A second instance is used, so the values can only have come through the saved block and not
    // from what the first one still holds.
    BrukelProcessor b;
    b.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (b.getTree().getRawParameterValue (brukel::ids::threshold)->load(), -33.3f, 1.0e-4f);
    EXPECT_EQ ((int) b.getTree().getRawParameterValue (brukel::ids::character)->load(), 2);

    juce::MemoryBlock foreign;
    // This block carries JUCE's own binary header and well-formed XML, so it decodes without
    // trouble and just the root tag tells it from the plug-in's state. The seven bytes after it
    // are not even that. Both go to the instance that was already restored, and its -33.3 dB must
    // survive them.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OSTREL"), foreign);
    b.setStateInformation (foreign.getData(), (int) foreign.getSize());
    b.setStateInformation ("garbage", 7);
    EXPECT_NEAR (b.getTree().getRawParameterValue (brukel::ids::threshold)->load(), -33.3f, 1.0e-4f);
}

TEST (BrukelProcessor, SidechainBusKeysTheCompression)
{
    BrukelProcessor p;
    // The layout comes first because it decides the channel count, and buses may not change once
    // the processor is prepared and playing.
    ASSERT_TRUE (p.setBusesLayout (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    keyedSettings (p);
    p.prepareToPlay (fs, blockSize);

    // The track peaks at -20 dB and the key at 0 dB. Keyed from the track itself the output would
    // be near -27.5 dB, so the expected level can't be reached by listening to the wrong bus.
    const auto main = testsignals::sine (1000.0, fs, (int) fs, 0.1f, 2);
    const auto key = testsignals::sine (1000.0, fs, (int) fs, 1.0f, 2);
    const auto out = processWithKey (p, main, &key);
    EXPECT_NEAR (tailDb (out), -42.5f, 0.3f); // the key's -22.5 dB on a -20 dB track
    EXPECT_FALSE (p.getReadings().waitingForKey.load());
    EXPECT_FALSE (p.getReadings().noKeyInput.load());
}

TEST (BrukelProcessor, ExternalWithTheSidechainOffCompressesFromTheTrack)
{
    BrukelProcessor p;
    keyedSettings (p);
    p.prepareToPlay (fs, blockSize);
    const auto main = testsignals::sine (1000.0, fs, (int) fs, 0.1f, 2);
    const auto out = processWithKey (p, main, nullptr);
    // The track at -20 dB is 10 dB over the threshold, and 4:1 leaves 10 / 4 = 2.5 dB of that, so
    // -27.5 dB. Had the absent key been taken as silence, the track would have come out unchanged
    // at -20 dB.
    EXPECT_NEAR (tailDb (out), -30.0f + 10.0f / 4.0f, 0.3f);
    EXPECT_TRUE (p.getReadings().noKeyInput.load());
    EXPECT_TRUE (p.getReadings().waitingForKey.load());
}

TEST (BrukelProcessor, BypassCrossfadesToTheDryInputIn30Milliseconds)
{
    BrukelProcessor p;
    setParam (p, brukel::ids::threshold, -40.0f);
    setParam (p, brukel::ids::ratio, 20.0f);
    setParam (p, brukel::ids::automakeup, 0.0f);
    p.prepareToPlay (fs, blockSize);
    const auto main = testsignals::sine (1000.0, fs, (int) fs / 2, 0.5f, 2);
    auto compressed = processWithKey (p, main, nullptr);
    // Guards the test against passing for nothing: the sine goes in at -6 dB, so a level under -20
    // dB proves that compressed and dry sound differ before bypass is switched on.
    ASSERT_LT (tailDb (compressed), -20.0f);

    setParam (p, brukel::ids::bypass, 1.0f);
    // The same processor plays on without a new prepareToPlay, so the switch happens in a running
    // signal. The compared tail starts 19200 samples, or 400 ms, after it.
    const auto bypassed = processWithKey (p, main, nullptr);
    juce::AudioBuffer<float> tail (2, 4800), dryTail (2, 4800);
    for (int ch = 0; ch < 2; ++ch)
    {
        tail.copyFrom (ch, 0, bypassed, ch, bypassed.getNumSamples() - 4800, 4800);
        dryTail.copyFrom (ch, 0, main, ch, main.getNumSamples() - 4800, 4800);
    }
    // The dry tail is taken from the same position as the output, which works because the plug-in
    // reports no latency; any delay would spoil the null.
    EXPECT_LT (measure::nullTestDb (tail, dryTail), -120.0);
}

TEST (BrukelProcessor, MetersAndHistoryMoveOnlyWhileAnEditorWatchesInRealTimeAndTheSoundIsTheSame)
{
    struct Case
    {
        const char* name;
        bool watched, offline;
        bool moves;
    };
    const Case cases[] = {
        { "no editor", false, false, false },
        { "an editor", true, false, true },
        { "an editor, offline render", true, true, false },
        { "offline render", false, true, false },
    };
    const auto main = testsignals::sine (1000.0, fs, (int) fs / 2, 0.5f, 2);
    // Output of the first case, played without an editor. The later cases are compared with it
    // byte for byte.
    juce::AudioBuffer<float> first;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrukelProcessor p;
        setParam (p, brukel::ids::threshold, -30.0f);
        p.setNonRealtime (c.offline);
        p.prepareToPlay (fs, blockSize);
        // Declared after the processor, so it is destroyed before it at the end of each round.
        std::optional<tolva::EditorWatch> watch;
        if (c.watched)
            watch.emplace (p.getReadingsWatch());
        const auto out = processWithKey (p, main, nullptr);

        const auto& r = p.getReadings();
        EXPECT_EQ (r.historyWritePos.load() > 0, c.moves);
        EXPECT_EQ (r.inputPeakLeft.load() > 0.4f, c.moves);
        EXPECT_EQ (r.keyLevelDb.load() > -7.0f, c.moves);
        if (c.moves)
        {
            // A point each 10 ms, near the curve's 18 dB of gain reduction
            // for the sine's -6 dB over -30 dB at 4:1 (its peak detection
            // releases a little between the sine's peaks).
            EXPECT_EQ (r.historyWritePos.load(), 50);
            EXPECT_NEAR (r.history[49].gainDb.load(), -17.5f, 1.0f);
        }
        // The readings stay apart from the sound.
        if (first.getNumSamples() == 0)
            first.makeCopyOf (out);
        else
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (out.getReadPointer (ch), first.getReadPointer (ch), sizeof (float) * (size_t) out.getNumSamples()), 0);
    }
}

// ---------------------------------------------------------------- through the bundle

#ifdef BRUKEL_BUNDLE
TEST (BrukelBundle, AnOutsideHostCanKeyItThroughTheSidechainBus)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, BRUKEL_BUNDLE);
    // The description is used by index below, so the test has to stop here if the bundle yields
    // none.
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Brukel");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], fs, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    ASSERT_EQ (instance->getBusCount (true), 2);
    EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
    ASSERT_TRUE (instance->setBusesLayout (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));

    // Hosts know parameters by their shown names; the normalised values come
    // from the same ranges the plug-in uses.
    BrukelProcessor reference;
    // Finds the hosted parameter by comparing shown names. An id without a match is recorded as a
    // failure, but that leaves just this lambda and the test goes on.
    auto setHostParam = [&] (const char* id, float value) {
        auto* r = reference.getTree().getParameter (id);
        for (auto* param : instance->getParameters())
            if (param->getName (100) == r->getName (100))
            {
                param->setValueNotifyingHost (r->convertTo0to1 (value));
                return;
            }
        FAIL() << "no parameter " << id;
    };
    setHostParam (brukel::ids::threshold, -30.0f);
    setHostParam (brukel::ids::ratio, 4.0f);
    setHostParam (brukel::ids::knee, 0.0f);
    setHostParam (brukel::ids::attack, 1.0f);
    setHostParam (brukel::ids::release, 1000.0f);
    setHostParam (brukel::ids::automakeup, 0.0f);
    setHostParam (brukel::ids::scSource, 1.0f);

    instance->prepareToPlay (fs, blockSize);
    const auto main = testsignals::sine (1000.0, fs, (int) fs, 0.1f, 2);
    const auto key = testsignals::sine (1000.0, fs, (int) fs, 1.0f, 2);
    const auto keyed = processWithKey (*instance, main, &key);
    // Same settings, signals and expected level as the in-process sidechain test, with a little
    // more tolerance.
    EXPECT_NEAR (tailDb (keyed), -42.5f, 0.5f);

    // The restart also has to clear the gain. With a release of 1000 ms, 22.5 dB of reduction
    // would still be over 8 dB a second later, and the check on the silent key would fail.
    instance->releaseResources(); // a host restarts a plug-in by deactivating it first
    instance->prepareToPlay (fs, blockSize);
    // The sidechain bus stays on here, so its silence is a real key and must not be replaced by
    // the track, unlike when the bus is off.
    juce::AudioBuffer<float> silentKey (2, (int) fs);
    silentKey.clear();
    const auto unkeyed = processWithKey (*instance, main, &silentKey);
    EXPECT_GT (tailDb (unkeyed), -21.0f); // a silent key compresses nothing
    instance->releaseResources();
}
#endif
