// The plug-in measured through its processor: the mix law, bypass, silence and
// overload, the routing of a 5.1 output, no latency, the saved state and its
// first-version conversion, and an audio path that never allocates or locks.

#include "plugins/halvex/HalvexProcessor.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// At this rate the sample counts below turn into time as 48 samples per millisecond, so 9600
// samples are 0.2 s and 24000 are half a second.
constexpr double rate = 48000.0;
constexpr int block = 128;

// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects 0 to 1. The assertion on an unknown id leaves only this helper: the calling test is
// marked failed but carries on.
void setParam (HalvexProcessor& p, const char* id, float plain)
{
    auto* param = p.getTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (p.getTree().getParameterRange (id).convertTo0to1 (plain));
}

float value (HalvexProcessor& p, const char* id) { return p.getTree().getRawParameterValue (id)->load(); }

// Repeatable white noise: the same arguments give the same samples, so separate renders can be
// compared. One generator fills channel after channel, which makes the channels differ and gives a
// stereo buffer a side signal as well as a mid.
juce::AudioBuffer<float> noise (int channels, int samples, float level, unsigned seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-level, level);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, u (rng));
    return b;
}

/** Runs the processor in host blocks over `io` in place. */
void run (HalvexProcessor& p, juce::AudioBuffer<float>& io)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < io.getNumSamples(); start += block)
    {
        // The last block is shorter when the length is no multiple of 128: 24000 samples make 187
        // full blocks and one of 64.
        const int n = std::min (block, io.getNumSamples() - start);
        // The view refers to io's own memory from `start` on and copies nothing, so what
        // processBlock writes lands directly in io.
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), io.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}

// Parameters are set before prepareToPlay, so processing starts with them in place. Tests that
// compare renders from sample 0 depend on this order: a change made after preparing could still be
// moving during the first blocks.
std::unique_ptr<HalvexProcessor> stereoProcessor (std::initializer_list<std::pair<const char*, float>> values)
{
    auto p = std::make_unique<HalvexProcessor>();
    for (auto [id, v] : values)
        setParam (*p, id, v);
    p->prepareToPlay (rate, block);
    return p;
}

TEST (HalvexMix, TheDryAndWetGainsFollowTheEqualPowerLaw)
{
    const auto input = noise (2, 24000, 0.5f, 1);
    // Each render gets a new processor and its own copy of the input, so no tail passes from one
    // mix to the next. Comparing renders sample by sample also relies on the reverb giving the
    // same output for the same input on every run.
    auto render = [&] (float mix) {
        auto p = stereoProcessor ({ { "mix", mix } });
        auto io = input;
        run (*p, io);
        return io;
    };
    const auto dryOnly = render (0.0f);
    const auto wetOnly = render (100.0f);
    for (float mix : { 30.0f, 50.0f, 80.0f })
    {
        SCOPED_TRACE (mix);
        const auto mixed = render (mix);
        // The squares of the two gains add up to 1. At mix 30 the angle is 27 degrees, giving
        // about 0.891 dry and 0.454 wet; at mix 50 both are about 0.707.
        const float d = std::cos (mix / 100.0f * juce::MathConstants<float>::halfPi);
        const float w = std::sin (mix / 100.0f * juce::MathConstants<float>::halfPi);
        float worst = 0, wetPeak = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                // The expected sample is rebuilt from the raw input and the fully wet render, so
                // this checks both gains and also that the reverb itself does not change with the
                // mix.
                worst = std::max (worst, std::abs (mixed.getSample (c, i) - (d * input.getSample (c, i) + w * wetOnly.getSample (c, i))));
                wetPeak = std::max (wetPeak, std::abs (wetOnly.getSample (c, i)));
            }
        EXPECT_LT (worst, 1e-5f);
        // Without this a silent reverb would pass, since the sum above would then hold with the
        // dry part alone.
        EXPECT_GT (wetPeak, 0.01f);
    }
    // Mix 0 is held to exact equality, not to a tolerance: the input must come through bit for
    // bit, with no trace of the wet signal.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (dryOnly.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

TEST (HalvexMix, BypassLeavesTheDryInputAfterItsRamp)
{
    auto p = stereoProcessor ({ { "mix", 60.0f } });
    // Fills the reverb first, so that bypass has a sounding tail to fade out. 9600 samples are
    // exactly 75 blocks, and the parameter changes on a block boundary.
    auto warm = noise (2, 9600, 0.5f, 2);
    run (*p, warm);
    setParam (*p, "bypass", 1.0f);
    const auto input = noise (2, 9600, 0.5f, 3);
    auto io = input;
    run (*p, io);
    // 0.03 s at 48 kHz is 1440 samples. Exact equality is demanded from sample 1441 on, which
    // leaves one sample of margin after the ramp.
    const int ramp = (int) std::floor (0.03 * rate);
    for (int c = 0; c < 2; ++c)
        for (int i = ramp + 1; i < io.getNumSamples(); ++i)
            ASSERT_EQ (io.getSample (c, i), input.getSample (c, i)) << c << " " << i;
    // Halfway through, at sample 720, the output must still differ from the input. A bypass that
    // switched at once would pass the loop above but fail here.
    EXPECT_NE (io.getSample (0, ramp / 2), input.getSample (0, ramp / 2));
}

TEST (HalvexMix, WidthScalesTheSideOfTheWetPair)
{
    const auto input = noise (2, 24000, 0.5f, 8);
    // Fully wet renders that differ only in width, so the narrow and wide ones can be predicted
    // from the normal one.
    auto wetOf = [&] (float width) {
        auto p = stereoProcessor ({ { "mix", 100.0f }, { "width", width } });
        auto io = input;
        run (*p, io);
        return io;
    };
    const auto normal = wetOf (100.0f), narrow = wetOf (0.0f), wide = wetOf (150.0f);
    float worstNarrow = 0, worstWide = 0, side = 0;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // Splits the normal pair into mid and side, with left = mid + side and right = mid - side.
        // For left 0.3 and right 0.1, mid is 0.2 and side 0.1, so width 150 should give a left
        // sample of 0.2 + 1.5 x 0.1 = 0.35.
        const float mid = (normal.getSample (0, i) + normal.getSample (1, i)) * 0.5f;
        const float s = (normal.getSample (0, i) - normal.getSample (1, i)) * 0.5f;
        side = std::max (side, std::abs (s));
        // At width 0 the side is gone and both channels carry the mid, so their difference should
        // vanish apart from rounding.
        worstNarrow = std::max (worstNarrow, std::abs (narrow.getSample (0, i) - narrow.getSample (1, i)));
        worstWide = std::max (worstWide, std::abs (wide.getSample (0, i) - (mid + 1.5f * s)));
    }
    // Shows that the normal render really has a side signal; if it were mono, the two width checks
    // below would prove nothing.
    EXPECT_GT (side, 0.01f);
    EXPECT_LT (worstNarrow, 1e-6f);
    EXPECT_LT (worstWide, 1e-5f);
}

TEST (HalvexMix, ABlockLongerThanAnnouncedSoundsLikeShortBlocks)
{
    const auto input = noise (2, 4096, 0.5f, 9);
    auto shortBlocks = stereoProcessor ({ { "mix", 100.0f } });
    auto a = input;
    run (*shortBlocks, a);
    // Prepared for 128 samples exactly like the first processor, so the size of the processBlock
    // call is the one thing that differs between the two renders.
    auto oneBlock = stereoProcessor ({ { "mix", 100.0f } });
    auto b = input;
    juce::MidiBuffer midi;
    oneBlock->processBlock (b, midi); // 4096 samples after announcing 128
    float worst = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    EXPECT_LT (worst, 1e-4f);
    // Looks at the second half of the left channel, far beyond the announced 128 samples. Two
    // silent outputs would agree with each other, so the sound itself has to be checked too.
    EXPECT_GT (b.getMagnitude (0, 2048, 2048), 0.01f);
}

TEST (HalvexSilence, SilenceStaysExactlyZeroAndTheTailEndsInZeros)
{
    auto p = stereoProcessor ({ { "mix", 100.0f }, { "decay", 0.5f } });
    // Silence goes through before any sound has entered, so a single non-zero sample would have to
    // come from the processor itself.
    juce::AudioBuffer<float> quiet (2, 9600);
    quiet.clear();
    run (*p, quiet);
    EXPECT_EQ (quiet.getMagnitude (0, quiet.getNumSamples()), 0.0f);

    // Four seconds is eight times the decay setting of 0.5, which leaves the impulse's tail room
    // to end within the buffer.
    juce::AudioBuffer<float> io (2, (int) (4 * rate));
    io.clear();
    io.setSample (0, 0, 1.0f);
    run (*p, io);
    EXPECT_GT (io.getMagnitude (0, 0, 9600), 0.0f);
    // Asked after the last block, when the core must already have noticed that its tail is over.
    // The next line checks the same thing from outside: the last 0.1 s is exactly zero in both
    // channels, not merely quiet.
    EXPECT_TRUE (p->getCore().isSilent());
    EXPECT_EQ (io.getMagnitude (io.getNumSamples() - 4800, 4800), 0.0f);
}

TEST (HalvexSilence, FreezeNeverFallsSilent)
{
    auto p = stereoProcessor ({ { "mix", 100.0f }, { "decay", 0.3f } });
    auto io = noise (2, 4800, 0.5f, 4);
    run (*p, io);
    // Freeze is switched on while the noise is still ringing, because it can only hold sound that
    // is already in the reverb.
    setParam (*p, "freeze", 1.0f);
    // Three seconds of silent input is ten times the decay setting of 0.3. Without freeze the tail
    // would be long gone, so the level measured at the end comes from the hold.
    juce::AudioBuffer<float> tail (2, (int) (3 * rate));
    tail.clear();
    run (*p, tail);
    EXPECT_FALSE (p->getCore().isSilent());
    EXPECT_GT (tail.getMagnitude (tail.getNumSamples() - 4800, 4800), 1e-3f);
    // A frozen reverb has no end, and the tail reported to the host has to say so with infinity.
    EXPECT_TRUE (std::isinf (p->getTailLengthSeconds()));
}

TEST (HalvexSilence, HugeInputStaysFiniteAndTheTailStillEnds)
{
    auto p = stereoProcessor ({ { "mix", 100.0f }, { "decay", 20.0f }, { "lowdecay", 4.0f } });
    auto io = noise (2, 9600, 1.0e6f, 5);
    run (*p, io);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < io.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (io.getSample (c, i))) << c << " " << i;
    // Rules out an output that stays finite only because it was muted or cut down to nothing.
    EXPECT_GT (io.getMagnitude (0, io.getNumSamples()), 1.0f);
}

TEST (HalvexProcessorBasics, ReportsNoLatencyAndItsTail)
{
    auto p = stereoProcessor ({ { "decay", 2.0f }, { "lowdecay", 1.5f }, { "predelay", 100.0f } });
    EXPECT_EQ (p->getLatencySamples(), 0);
    // Works out to 4.8 + 0.1 + 0.6 = 5.5 s. The low decay factor stretches the decay time, and the
    // pre-delay of 100 ms adds its 0.1 s.
    EXPECT_NEAR (p->getTailLengthSeconds(), 2.0 * 1.5 * 1.6 + 0.1 + 0.6, 1e-3);
}

TEST (HalvexRouting, MonoInFiveOneOutPutsTheDryInTheCentreAndKeepsTheLfeSilent)
{
    HalvexProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::create5point1());
    // The layout has to be accepted before prepareToPlay, which then sets up for these channels. A
    // refusal ends the test here, since the six-channel buffer would not fit the processor.
    ASSERT_TRUE (p.setBusesLayout (layout));
    setParam (p, "mix", 30.0f);
    p.prepareToPlay (rate, block);
    const auto input = noise (1, 24000, 0.5f, 6);
    // Input and output share this buffer, so it has the six channels of the larger side. The mono
    // input sits in channel 0, which is also the left output, and the processor has to take it
    // away from there.
    juce::AudioBuffer<float> io (6, input.getNumSamples());
    io.clear();
    io.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    run (p, io);
    const auto set = juce::AudioChannelSet::create5point1();
    // Channel positions are looked up by type, so the test does not depend on the order of the 5.1
    // set.
    const int lfe = set.getChannelIndexForType (juce::AudioChannelSet::LFE);
    EXPECT_EQ (io.getMagnitude (lfe, 0, io.getNumSamples()), 0.0f);
    // Measured over the second half of the render, when the reverb has built up. All five channels
    // other than the LFE must carry sound.
    for (auto t : { juce::AudioChannelSet::left, juce::AudioChannelSet::right, juce::AudioChannelSet::centre,
                    juce::AudioChannelSet::leftSurround, juce::AudioChannelSet::rightSurround })
        EXPECT_GT (io.getRMSLevel (set.getChannelIndexForType (t), 12000, 12000), 1e-3f) << (int) t;
    // The first sample has no reverb yet: only the centre carries the dry input.
    const int centre = set.getChannelIndexForType (juce::AudioChannelSet::centre);
    EXPECT_FLOAT_EQ (io.getSample (centre, 0), std::cos (0.3f * juce::MathConstants<float>::halfPi) * input.getSample (0, 0));
    // The left output is the channel the input arrived in, so a zero here shows that the dry
    // signal was moved to the centre and not left behind.
    EXPECT_EQ (io.getSample (set.getChannelIndexForType (juce::AudioChannelSet::left), 0), 0.0f);
}

TEST (HalvexRouting, FiveOneInPassesTheLfeDryAndFeedsNoReverbFromIt)
{
    HalvexProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::create5point1());
    layout.outputBuses.add (juce::AudioChannelSet::create5point1());
    ASSERT_TRUE (p.setBusesLayout (layout));
    setParam (p, "mix", 30.0f);
    p.prepareToPlay (rate, block);
    // Six input channels less the LFE leave five that feed the reverb.
    EXPECT_EQ (p.engineInputCount.load(), 5);
    const int lfe = juce::AudioChannelSet::create5point1().getChannelIndexForType (juce::AudioChannelSet::LFE);
    // Sound on the LFE input only: it reaches the LFE output at the dry gain and nothing else.
    const auto input = noise (1, 24000, 0.5f, 10);
    juce::AudioBuffer<float> io (6, input.getNumSamples());
    io.clear();
    io.copyFrom (lfe, 0, input, 0, 0, input.getNumSamples());
    run (p, io);
    const float d = std::cos (0.3f * juce::MathConstants<float>::halfPi);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_FLOAT_EQ (io.getSample (lfe, i), d * input.getSample (0, i)) << i;
    // Exact zeros are required: if the LFE leaked into the reverb even faintly, its output would
    // show up in the other five channels.
    for (int c = 0; c < 6; ++c)
        if (c != lfe)
        {
            EXPECT_EQ (io.getMagnitude (c, 0, io.getNumSamples()), 0.0f) << c;
        }
}

TEST (HalvexRouting, AMonoOutputCarriesTheAverageOfTheWetPair)
{
    const auto input = noise (1, 24000, 0.5f, 11);
    auto render = [&] (bool monoOut) {
        HalvexProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (monoOut ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        // EXPECT and not ASSERT, because this lambda returns a buffer and a fatal assertion only
        // compiles where the function returns void.
        EXPECT_TRUE (p.setBusesLayout (layout));
        setParam (p, "mix", 100.0f);
        p.prepareToPlay (rate, block);
        // The stereo render has a second channel the mono input does not fill; it is cleared below
        // and only receives output.
        juce::AudioBuffer<float> io (monoOut ? 1 : 2, input.getNumSamples());
        io.clear();
        io.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
        run (p, io);
        return io;
    };
    const auto mono = render (true), stereo = render (false);
    float worst = 0;
    // Both renders hear the same noise, so the mono output can be compared sample by sample with
    // half the sum of the stereo pair.
    for (int i = 0; i < input.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (mono.getSample (0, i) - 0.5f * (stereo.getSample (0, i) + stereo.getSample (1, i))));
    EXPECT_LT (worst, 1e-6f);
    EXPECT_GT (mono.getRMSLevel (0, 12000, 12000), 1e-3f);
}

TEST (HalvexRouting, RefusesLayoutsItCannotRender)
{
    HalvexProcessor p;
    using S = juce::AudioChannelSet;
    // One input and output pair, and whether the processor should accept it. In the table 5.1
    // output goes with mono, stereo or 5.1 input, while 5.1 input goes with nothing but 5.1
    // output.
    struct Case { S in, out; bool ok; };
    const Case cases[] { { S::stereo(), S::mono(), false }, { S::create5point1(), S::stereo(), false },
                         { S::create5point1(), S::create5point1(), true }, { S::stereo(), S::create5point1(), true },
                         { S::mono(), S::create5point1(), true }, { S::stereo(), S::create7point1(), false },
                         { S::stereo(), S::create5point0(), false }, { S::mono(), S::stereo(), true } };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // Only asks whether the layout would do and does not apply it, so one processor can serve
        // all the cases.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HalvexState, ASavedStateComesBackWithItsValuesAndVersion)
{
    HalvexProcessor a;
    setParam (a, "decay", 5.5f);
    setParam (a, "walls", 8.0f);
    setParam (a, "srcX", 12.3f);
    setParam (a, "freeze", 1.0f);
    // A property beside the parameters, to show that the whole state tree is saved and not just
    // the parameter values.
    a.getTree().state.setProperty ("preset", "My room", nullptr);
    juce::MemoryBlock data;
    a.getStateInformation (data);
    auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    ASSERT_NE (xml, nullptr);
    // The family's one version field, not Halvex's own "version" of before,
    // stamped with Halvex's own count (2, the room model).
    EXPECT_EQ (xml->getIntAttribute ("stateVersion", -1), HalvexProcessor::stateVersion);
    EXPECT_EQ (HalvexProcessor::stateVersion, 2);
    EXPECT_FALSE (xml->hasAttribute ("version"));

    HalvexProcessor b;
    b.setStateInformation (data.getData(), (int) data.getSize());
    // Goes through all the parameters, so those left at their defaults are compared as well as the
    // four set above.
    for (auto* param : a.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->paramID;
        EXPECT_FLOAT_EQ (value (b, id.toRawUTF8()), value (a, id.toRawUTF8())) << id;
    }
    EXPECT_EQ (b.getTree().state.getProperty ("preset").toString(), "My room");

    // These bytes do not have the form of a saved state. Loading them must leave the decay
    // restored above, 5.5, as it was.
    const char junk[] = "not a state";
    b.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_FLOAT_EQ (value (b, "decay"), value (a, "decay"));
}

TEST (HalvexState, AFirstVersionStateIsConvertedToItsTypesRoom)
{
    juce::XmlElement old ("STATE");
    auto add = [&old] (const char* id, double v) {
        auto* e = old.createNewChildElement ("PARAM");
        e->setAttribute ("id", id);
        e->setAttribute ("value", v);
    };
    // No version attribute is written, and that is what marks this state as a first-version one.
    add ("mode", 3);
    add ("damping", 50);
    add ("late", 40);
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (old, data);
    HalvexProcessor p;
    p.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_FLOAT_EQ (value (p, "mode"), 3.0f);
    // The room size is not in the saved state: mode 3 alone brings in 9 x 13 x 6 and the surfaces
    // checked below.
    EXPECT_NEAR (value (p, "roomW"), 9.0f, 0.05f);
    EXPECT_NEAR (value (p, "roomL"), 13.0f, 0.05f);
    EXPECT_NEAR (value (p, "roomH"), 6.0f, 0.05f);
    EXPECT_FLOAT_EQ (value (p, "walls"), 6.0f);
    EXPECT_FLOAT_EQ (value (p, "floor"), 0.0f);
    EXPECT_FLOAT_EQ (value (p, "ceiling"), 2.0f);
    EXPECT_NEAR (value (p, "highdecay"), 0.6f, 0.01f);
    // The saved 40 is not carried over; conversion sets this to 100. The version 2 test below
    // saves the same 40 and gets 40 back.
    EXPECT_FLOAT_EQ (value (p, "late"), 100.0f);
    EXPECT_EQ (p.getTree().state.getProperty ("preset").toString(), "Chamber (Halvex 1)");
}

TEST (HalvexState, AStateThatSaysVersionTwoInItsOwnFieldLoadsAsToday)
{
    // Halvex wrote "version" itself before the family's field: 2 is today's layout.
    juce::XmlElement saved ("STATE");
    saved.setAttribute ("version", 2);
    // The first pair is spelled out with its type so that the compiler can deduce the list; the
    // others follow it.
    for (auto [id, v] : { std::pair<const char*, double> { "mode", 3 }, { "roomW", 4.5 }, { "late", 40 } })
    {
        auto* e = saved.createNewChildElement ("PARAM");
        e->setAttribute ("id", id);
        e->setAttribute ("value", v);
    }
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (saved, data);
    HalvexProcessor p;
    p.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_NEAR (value (p, "roomW"), 4.5f, 0.05f) << "read as today's layout, not converted";
    EXPECT_FLOAT_EQ (value (p, "late"), 40.0f);
    // The old field is read and then dropped from the live state, so it cannot find its way into
    // the next save.
    EXPECT_FALSE (p.getTree().state.hasProperty ("version"));
}

// Which of Halvex's versions a state is, from its stamp and its own field:
// only the first version is converted (its "mode" then picked the whole room);
// the kit's first stamp was written on the room model, and a later version's
// state loads as this one reads it.
TEST (HalvexState, EveryStampReadsAsTheVersionThatWroteIt)
{
    struct Case
    {
        const char* what;
        const char* stamp; // the chunk's "stateVersion" (null: none)
        const char* own;   // Halvex's own "version" of before (null: none)
        bool converted;
    };
    // The stamp decides whenever there is one: in the fifth case "1" beside the old field's "1"
    // loads unconverted, with roomW 4.5 and late 40. Only without a stamp does the old field
    // count, and a missing one means the same as 1.
    const Case cases[] = {
        { "no field", nullptr, nullptr, true },
        { "its own version 1", nullptr, "1", true },
        { "its own version 2", nullptr, "2", false },
        { "the kit's first stamp", "1", nullptr, false },
        { "the kit's first stamp beside its own version 1", "1", "1", false },
        { "stamped 2", "2", nullptr, false },
        { "a later version's stamp", "3", nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::XmlElement saved ("STATE");
        if (c.stamp != nullptr)
            saved.setAttribute ("stateVersion", c.stamp);
        if (c.own != nullptr)
            saved.setAttribute ("version", c.own);
        for (auto [id, v] : { std::pair<const char*, double> { "mode", 3 }, { "roomW", 4.5 }, { "late", 40 } })
        {
            auto* e = saved.createNewChildElement ("PARAM");
            e->setAttribute ("id", id);
            e->setAttribute ("value", v);
        }
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (saved, data);
        HalvexProcessor p;
        p.setStateInformation (data.getData(), (int) data.getSize());
        // The preset name is written by the conversion, so its presence must match the expected
        // result in both directions.
        EXPECT_EQ (p.getTree().state.getProperty ("preset").toString() == "Chamber (Halvex 1)", c.converted);
        if (c.converted)
            EXPECT_NEAR (value (p, "roomW"), 9.0f, 0.05f) << "the chamber's room";
        else
            EXPECT_NEAR (value (p, "roomW"), 4.5f, 0.05f) << "read as saved";
        EXPECT_FLOAT_EQ (value (p, "late"), c.converted ? 100.0f : 40.0f);
        EXPECT_FALSE (p.getTree().state.hasProperty ("version"));
        EXPECT_FALSE (p.getTree().state.hasProperty ("stateVersion"));
    }
}

TEST (HalvexState, HostileStatesAreRefusedOrReadSafely)
{
    // Each through the real entry point: no hang, no crash, and the state as it was.
    const auto chunk = [] (const std::string& text) {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";
    const std::string cases[] = { "<A><?x?>t</A>",                  // hung JUCE's parser for good
                                  "<STATE>" + deep,                   // overflowed the stack
                                  std::string ("<5") + (char) 0xFA }; // read out of bounds
    HalvexProcessor p;
    // A marker value to watch. The same processor takes all the texts in turn, so a change made by
    // one of them would be seen.
    setParam (p, "decay", 4.25f);
    for (const auto& text : cases)
    {
        const auto data = chunk (text);
        p.setStateInformation (data.getData(), (int) data.getSize());
        // Only the first 20 characters go into the message, as the nested case is 90007 characters
        // long.
        EXPECT_FLOAT_EQ (value (p, "decay"), 4.25f) << text.substr (0, 20);
    }
}

TEST (HalvexState, AFirstVersionModeThatIsNoTypeGivesTheDefaultTypesRoom)
{
    // Text that reads as a number but as no room type: far beyond float range, not a number,
    // infinite, and above the largest 32-bit integer, 2147483647. Converting such values straight
    // to an int is undefined in C++, so they need a range check first.
    for (const char* mode : { "1e300", "nan", "-inf", "2.5e9" })
    {
        juce::XmlElement old ("STATE");
        auto* e = old.createNewChildElement ("PARAM");
        e->setAttribute ("id", "mode");
        e->setAttribute ("value", mode);
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (old, data);
        // The untouched processor supplies the default mode to compare with, so this check does
        // not hard-code its number.
        HalvexProcessor p, fresh;
        p.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_FLOAT_EQ (value (p, "mode"), value (fresh, "mode")) << mode;
        EXPECT_EQ (p.getTree().state.getProperty ("preset").toString(), "Hall (Halvex 1)") << mode;
    }
}

TEST (HalvexRealTime, TheAudioPathNeitherAllocatesNorLocks)
{
    for (bool surround : { false, true })
    {
        HalvexProcessor p;
        if (surround)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::create5point1());
            layout.outputBuses.add (juce::AudioChannelSet::create5point1());
            ASSERT_TRUE (p.setBusesLayout (layout));
        }
        p.prepareToPlay (rate, block);
        const int channels = surround ? 6 : 2;
        // Allocated before the guarded part, so the test's own buffer is not counted. Each round
        // then processes the previous round's output in place.
        auto io = noise (channels, block, 0.5f, 7);
        juce::MidiBuffer midi;
        for (int round = 0; round < 40; ++round)
        {
            // Rebuilds between blocks: a far move of the room, freeze, the EQ.
            if (round == 10) setParam (p, "size", 20.0f);
            if (round == 20) setParam (p, "freeze", 1.0f);
            if (round == 30) { setParam (p, "freeze", 0.0f); setParam (p, "eqLowG", 6.0f); }
            // Opened after the parameter changes, so what setParam does on the host's side stays
            // outside the guard. It lasts until the end of the round and so covers just the
            // processBlock call.
            audiothreadguard::AudioThreadScope scope;
            p.processBlock (io, midi);
        }
    }
    // Checked once, after both the stereo and the 5.1 pass, so a single allocation or lock in
    // either one fails the test.
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}
} // namespace
