#pragma once

// Every automatable parameter of a processor swept under a sine as a host's
// automation moves it (a new value before each block: 0 -> 1 -> 0, a quarter
// second each way), against the same sine with the parameter held at five
// values along its range: the validator's measure of a click (the largest
// second difference of the output, swept at most three times held), run in
// process at any rate and on any setting (a plug-in's modules switched on),
// without a bundle. Header only, so that it builds against the plug-ins' own
// JUCE as well as the workstation's.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sweeptest
{
/** One parameter's sweep: the sharpest step swept and the sharpest held anywhere along its range. */
struct Sweep
{
    juce::String name;
    float swept = 0.0f, held = 0.0f;
    double seconds = 0.0; // where the sharpest swept step came, in the input's time (the sweep starts at 0.1 s, turns at 0.35 s, ends at 0.6 s)
    float ratio() const noexcept { return swept / std::max (held, 1.0e-5f); }
};

/** A switch or a choice changes the sound at once by its nature (as the validator skips them). */
inline bool isSwitch (juce::AudioProcessorParameter& param)
{
    const int steps = param.getNumSteps();
    return param.isBoolean() || (param.isDiscrete() && steps > 1 && steps < 1000);
}

/** The largest second difference of every channel from `from` on: a step or a kink stands out of it. */
inline float sharpestStep (const juce::AudioBuffer<float>& out, int from, int* where = nullptr)
{
    float largest = 0.0f;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        const float* x = out.getReadPointer (ch);
        for (int i = std::max (1, from); i + 1 < out.getNumSamples(); ++i)
            if (const float d = std::abs (x[i + 1] - 2.0f * x[i] + x[i - 1]); d > largest)
            {
                largest = d;
                if (where != nullptr)
                    *where = i;
            }
    }
    return largest;
}

/** The host's block for a rate: smaller at the higher rates, where an
    automation step that lands in a short block is the sharper. */
inline int hostBlockFor (double rate) { return rate > 60000.0 ? 32 : rate > 46000.0 ? 64 : 128; }

struct Options
{
    double rate = 48000.0;
    int block = 0; // (0: hostBlockFor the rate)
    /** Makes a processor with its setting (the modules on), not yet prepared. */
    std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    /** The values the held runs stand at (normalised). */
    std::vector<float> heldValues { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    /** The sine swept under: a low one has the gentlest slope, so that a
        small step stands out of it. */
    double frequency = 220.0;
};

/** The sine at 0.25 on both channels (220 Hz unless asked otherwise), faded
    in over 20 ms (a sine that starts at full slope is itself a click). */
inline juce::AudioBuffer<float> fadedSine (double rate, int length, double frequency = 220.0)
{
    juce::AudioBuffer<float> b (2, length);
    const int fade = (int) (0.02 * rate);
    for (int i = 0; i < length; ++i)
    {
        const double in = i < fade ? 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * i / fade)) : 1.0;
        const float x = (float) (in * 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
        b.setSample (0, i, x);
        b.setSample (1, i, x);
    }
    return b;
}

inline juce::RangedAudioParameter* parameterWithId (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

/** The ids of the parameters a sweep moves: automatable, not a switch or choice, not the bypass. */
inline juce::StringArray sweptIds (const Options& o)
{
    auto p = o.make();
    juce::StringArray ids;
    for (auto* param : p->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            ranged != nullptr && param != p->getBypassParameter() && param->isAutomatable() && ! isSwitch (*param))
            ids.add (ranged->paramID);
    return ids;
}

/** One parameter swept, and held at each of the held values. */
inline Sweep sweepOne (const Options& options, const juce::String& id)
{
    Options o = options;
    if (o.block <= 0)
        o.block = hostBlockFor (o.rate);
    const int hold = (int) (0.1 * o.rate), leg = (int) (0.25 * o.rate), tail = (int) (0.05 * o.rate);
    Sweep result;
    // One instance for every run, prepared again for each as a host does
    // between plays: what it keeps over a prepare is part of what is heard.
    auto p = o.make();
    p->setPlayConfigDetails (2, 2, o.rate, o.block);
    auto* param = parameterWithId (*p, id);
    result.name = param->getName (64);
    juce::MidiBuffer midi;
    int where = 0;
    auto run = [&] (float start, int length, bool sweep) {
        // The setting taken in a block of silence, then a prepare to start from.
        param->setValueNotifyingHost (start);
        p->prepareToPlay (o.rate, o.block);
        juce::AudioBuffer<float> silence (2, o.block);
        silence.clear();
        p->processBlock (silence, midi);
        p->prepareToPlay (o.rate, o.block);
        auto io = fadedSine (o.rate, length, o.frequency);
        for (int pos = 0; pos < length; pos += o.block)
        {
            if (sweep && pos >= hold)
            {
                const float t = (float) (pos - hold) / (float) leg;
                param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, t <= 1.0f ? t : 2.0f - t));
            }
            juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, pos, std::min (o.block, length - pos));
            p->processBlock (view, midi);
        }
        return sharpestStep (io, hold + p->getLatencySamples(), sweep ? &where : nullptr);
    };
    for (float v : o.heldValues)
        result.held = std::max (result.held, run (v, hold + leg, false));
    result.swept = run (0.0f, hold + 2 * leg + tail, true);
    result.seconds = (where - p->getLatencySamples()) / o.rate;
    return result;
}

/** Every parameter sweptIds names swept in turn; each that clicks (its sharpest
    step more than three times its held one, the validator's ratio) is named. */
inline juce::StringArray clicksOf (const Options& o)
{
    juce::StringArray clicks;
    for (const auto& id : sweptIds (o))
    {
        const auto s = sweepOne (o, id);
        if (s.swept > 3.0f * std::max (s.held, 1.0e-5f))
            clicks.add (s.name + ": x" + juce::String (s.ratio(), 1) + " (" + juce::String (s.swept, 6) + " against "
                        + juce::String (s.held, 6) + " held, at " + juce::String (s.seconds, 3) + " s)");
    }
    return clicks;
}
/** A setting a plug-in's sweeps run on: parameters set by id, in their own
    units, on every processor made. The name goes into the test's name. */
struct Setting
{
    std::string name;
    std::vector<std::pair<const char*, float>> values;
};

/** One run of a plug-in's sweep test: its setting at a rate, under a sine. */
struct Case
{
    Setting setting;
    double rate;
    double sine = 220.0; // Hz
};

inline std::ostream& operator<< (std::ostream& o, const Case& c)
{
    return o << c.setting.name << " at " << c.rate << " Hz under " << c.sine << " Hz";
}

/** The case's part of the test's name: the setting's name, the rate and a
    sine other than 220 Hz: "cleaning_44100", "rest_48000_100Hz". */
inline std::string caseName (const Case& c)
{
    return c.setting.name + "_" + std::to_string ((int) c.rate) + (c.sine != 220.0 ? "_" + std::to_string ((int) c.sine) + "Hz" : "");
}

/** The name generator INSTANTIATE_TEST_SUITE_P takes: caseName of each case. */
struct CaseNames
{
    template <typename ParamInfo>
    std::string operator() (const ParamInfo& info) const
    {
        return caseName (info.param);
    }
};

/** Options at the case's rate that make a `Processor` with the case's setting. */
template <typename Processor>
Options optionsFor (const Case& c)
{
    Options o;
    o.rate = c.rate;
    o.frequency = c.sine;
    o.make = [values = c.setting.values] {
        auto p = std::make_unique<Processor>();
        for (const auto& [id, value] : values)
        {
            auto* param = parameterWithId (*p, id);
            jassert (param != nullptr); // no parameter has that id
            if (param != nullptr)
                param->setValueNotifyingHost (param->convertTo0to1 (value));
        }
        return std::unique_ptr<juce::AudioProcessor> (std::move (p));
    };
    return o;
}
} // namespace sweeptest
