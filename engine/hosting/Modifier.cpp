/*
 * Turns the settings of track modifiers into control signals with one value per sample. The
 * modifier classes register their parameters through addModifierParam, and createProcessor builds
 * the matching processor, whose ParamReaders copy the automation curves. For each block a
 * processor reads its settings at the start, ramps a depth where it has one, and writes limited
 * values to b.output, or zeros while the modifier is off. LFO and random positions come from a
 * CycleCounter, which needs beginBlock, then the reads per sample, then endBlock.
 * getModifierAssignments stands apart and lists which parameters the saved state connects to
 * modifiers.
 */
#include "engine/hosting/Modifier.h"

namespace engine
{

//==============================================================================
Modifier::Modifier (const PluginCreationInfo& info) : Plugin (info) {}

Modifier::~Modifier()
{
    // The CachedValues in `values` are destroyed after this body, while a parameter held through a
    // Ptr elsewhere can live on, so each one is detached before its value goes.
    for (auto* p : automatableParams)
        p->detachFromCurrentValue();
}

AutomatableParameter::Ptr Modifier::addModifierParam (const juce::String& paramID, const juce::String& name,
                                                      juce::NormalisableRange<float> range, float defaultValue)
{
    auto p = addParam (paramID, name, range);
    // Each value has its own heap object because the parameter is attached to that object: when
    // the vector grows, the unique_ptrs move and the CachedValues stay where they are.
    values.push_back (std::make_unique<juce::CachedValue<float>>());
    // Bound to the state before the parameter is attached, so the attached value already reads the
    // saved attribute, or defaultValue where there is none.
    values.back()->referTo (state, juce::Identifier (paramID), getUndoManager(), defaultValue);
    p->attachToCurrentValue (*values.back());
    return p;
}

//==============================================================================
namespace
{
/** A modifier's parameter as its processor reads it: its automation (copied when
    the graph is built) where it follows it, else its atomic value. Audio thread. */
struct ParamReader
{
    // The edit count is noted along with the copy of the points, so at() can tell later that the
    // curve has been edited and fall back to the current value.
    explicit ParamReader (AutomatableParameter& p) : param (&p), curveEdits (p.getCurve().getEditCount())
    {
        if (p.hasAutomationPoints())
            points = p.getCurve().getPoints();
    }

    float at (double time) const noexcept
    {
        // A curve changed since the copy is not played from it (AutomationCurve::getEditCount).
        return ! points.empty() && param->getCurve().getEditCount() == curveEdits
                 ? automationValueAt (points, time)
                 : param->getCurrentValue();
    }

    /** Its value at the start of the block and the step per sample to reach the
        value at its end: a curve moving a depth or a level ramps through the block
        instead of stepping once a block. */
    std::pair<float, float> ramp (const ModifierBlock& b) const noexcept
    {
        auto start = at (b.startSeconds);

        // Without copied points the value holds for the whole block, and an empty block has no
        // length to divide by.
        if (points.empty() || b.numSamples <= 0)
            return { start, 0.0f };

        // The end is the first sample of the next block, so the ramp stops one step short of it:
        // 0.2 to 0.6 over 4 samples steps by 0.1 and plays 0.2, 0.3, 0.4, 0.5.
        auto end = at (b.startSeconds + b.numSamples / b.sampleRate);
        return { start, (end - start) / (float) b.numSamples };
    }

    AutomatableParameter* param;
    std::vector<AutomationPoint> points;
    std::uint32_t curveEdits;
};

/** The whole cycles of a count, a cycle that starts between two samples starting at
    the later one, however the count was rounded on the way. */
inline juce::int64 wholeCycles (double cycles) noexcept
{
    // A count that rounding left at 2.9999999999 is taken as 3. The position within the cycle can
    // then come out a hair below zero, which is why the callers raise it to 0.
    return (juce::int64) std::floor (cycles + 1.0e-9);
}

/** A value -1..1 from a seed and an index (splitmix64), the same on every run. */
float randomValue (std::uint64_t seed, juce::int64 index) noexcept
{
    // The value depends on seed and index alone, so any period can be asked for in any order: a
    // jump needs no replay, and the next period can be read ahead. A negative index wraps modulo
    // 2^64 and works as well.
    auto x = seed * 0x9e3779b97f4a7c15ull + (std::uint64_t) index;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    // The upper 53 bits are as many as a double holds exactly. They give 0 to just under 1, which
    // is then stretched onto -1..1.
    return (float) ((double) (x >> 11) / (double) (1ull << 53) * 2.0 - 1.0);
}

void fill (const ModifierBlock& b, float v) noexcept
{
    juce::FloatVectorOperations::fill (b.output, v, b.numSamples);
}

/** The cycles counted since Edit time 0 by a periodic modifier: synced, beats /
    beats per cycle at each sample; free, counted up at the rate while playing and
    set from the time (rate x seconds) when the timeline jumps or stands. */
struct CycleCounter
{
    double cycles = 0.0;            // free: at the block's first sample
    bool anchored = false;

    void beginBlock (const ModifierBlock& b, bool synced, double rateHz) noexcept
    {
        // During steady playback the count is left alone, so a change of rate bends the wave
        // without a jump. At 10 s, going from 1 Hz to 2 Hz carries on from cycle 10, where rate x
        // time would leap to 20.
        if (! synced && (b.jumped || ! anchored || ! b.isPlaying))
            cycles = rateHz * b.startSeconds;

        anchored = true;
    }

    double at (const ModifierBlock& b, int i, bool synced, double rateHz, double beatsPerCycle) const noexcept
    {
        // Worked out from the time at every sample, so a tempo change inside the block is followed
        // and nothing has to be carried between blocks.
        if (synced)
            return b.tempoMap->toBeats (b.startSeconds + i / b.sampleRate) / beatsPerCycle;

        return b.isPlaying ? cycles + rateHz * i / b.sampleRate : cycles;
    }

    void endBlock (const ModifierBlock& b, bool synced, double rateHz) noexcept
    {
        // Comes after the samples are read, since at() counts from the block's first sample: 2 Hz
        // over 480 samples at 48000 Hz adds 0.02 cycles.
        if (! synced && b.isPlaying)
            cycles += rateHz * b.numSamples / b.sampleRate;
    }
};

class LFOProcessor final : public ModifierProcessor
{
public:
    explicit LFOProcessor (LFOModifier& m)
        : modifier (&m), wave (*m.waveParam), sync (*m.syncParam), rate (*m.rateParam), beats (*m.beatsParam),
          depth (*m.depthParam), phase (*m.phaseParam), offset (*m.offsetParam), bipolar (*m.bipolarParam),
          seed (m.itemID.getRawID()) {}

    void process (const ModifierBlock& b) noexcept override
    {
        if (! modifier->isEnabledForAudio())
            return fill (b, 0.0f);

        auto t = b.startSeconds;
        auto w = juce::roundToInt (wave.at (t));
        bool synced = sync.at (t) >= 0.5f, unipolar = bipolar.at (t) < 0.5f;
        // The rate and the switches hold for the block. The floor on the beats keeps the division
        // in CycleCounter::at away from zero.
        double hz = rate.at (t), perCycle = std::max (1.0e-3f, beats.at (t));
        auto [d, dStep] = depth.ramp (b);
        auto [off, offStep] = offset.ramp (b);
        double ph = phase.at (t);
        counter.beginBlock (b, synced, hz);

        // A free sine turns a phasor set from the cycle position once a block,
        // rather than taking a sine per sample: the same wave to within 1e-12.
        bool rotates = w == LFOModifier::sine && ! synced;
        double sn = 0.0, cs = 1.0, stepSin = 0.0, stepCos = 1.0;

        if (rotates)
        {
            auto angle = juce::MathConstants<double>::twoPi * (counter.cycles + ph);
            // A zero step while stopped leaves the phasor unturned, so the output holds just as
            // the counter does.
            auto step = b.isPlaying ? juce::MathConstants<double>::twoPi * hz / b.sampleRate : 0.0;
            sn = std::sin (angle);
            cs = std::cos (angle);
            stepSin = std::sin (step);
            stepCos = std::cos (step);
        }

        for (int i = 0; i < b.numSamples; ++i)
        {
            float v;

            if (rotates)
            {
                v = (float) sn;
                // One turn by the angle sum: sin (a + s) = sin a cos s + cos a sin s. Both new
                // values need the old pair, so the new sine waits in nextSin until the cosine is
                // done.
                auto nextSin = sn * stepCos + cs * stepSin;
                cs = cs * stepCos - sn * stepSin;
                sn = nextSin;
            }
            else
            {
                // The phase is added before the split into whole cycle and remainder, so a held
                // random value changes where the shifted wave wraps: 2.75 cycles with a phase of
                // 0.5 make 3.25, which is cycle 3 at position 0.25.
                auto c = counter.at (b, i, synced, hz, perCycle) + ph;
                auto k = wholeCycles (c);
                v = LFOModifier::waveAt (w, std::max (0.0, c - (double) k), seed, k);
            }

            // The wave is moved to 0..1 before depth and offset apply: v = 0.5 with depth 0.5 and
            // offset 0.1 gives 0.75 * 0.5 + 0.1 = 0.475, where bipolar gives 0.35.
            if (unipolar)
                b.output[i] = juce::jlimit (0.0f, 1.0f, (v + 1.0f) * 0.5f * d + off);
            else
                b.output[i] = juce::jlimit (-1.0f, 1.0f, v * d + off);

            d += dStep;
            off += offStep;
        }

        counter.endBlock (b, synced, hz);
    }

    void takeOverFrom (ModifierProcessor& previous) noexcept override
    {
        // The count cannot be rebuilt from the time once the rate has varied, so it is handed over
        // to keep a free wave from jumping. A processor of another kind is ignored, and the first
        // block then sets the count.
        if (auto* p = dynamic_cast<LFOProcessor*> (&previous))
            counter = p->counter;
    }

private:
    // Keeps the modifier alive as long as the processor, because the readers below hold plain
    // pointers to its parameters.
    Plugin::Ptr modifier;
    ParamReader wave, sync, rate, beats, depth, phase, offset, bipolar;
    std::uint64_t seed;
    CycleCounter counter;
};

class StepProcessor final : public ModifierProcessor
{
public:
    explicit StepProcessor (StepModifier& m)
        : modifier (&m), numSteps (*m.numStepsParam), beats (*m.beatsParam), depth (*m.depthParam)
    {
        auto v = m.getStepValues();
        // Padded to exactly the size of `steps`, so the copy below fills the array without running
        // past it, and steps without a value are 0.
        v.resize ((size_t) StepModifier::maxSteps, 0.0f);
        std::copy (v.begin(), v.end(), steps.begin());
    }

    void process (const ModifierBlock& b) noexcept override
    {
        if (! modifier->isEnabledForAudio())
            return fill (b, 0.0f);

        auto t = b.startSeconds;
        auto n = juce::jlimit (1, StepModifier::maxSteps, juce::roundToInt (numSteps.at (t)));
        double perStep = std::max (1.0e-3f, beats.at (t));
        auto [d, dStep] = depth.ramp (b);

        for (int i = 0; i < b.numSamples; ++i)
        {
            // Taken from the time at each sample, so a step can change in mid-block and no
            // position needs handing over: beat 1.5 at 0.25 beats per step is step 6.
            auto k = wholeCycles (b.tempoMap->toBeats (b.startSeconds + i / b.sampleRate) / perStep);
            // The remainder of a negative number is negative in C++, so n is added and the
            // remainder taken again: before beat 0, k = -1 with 8 steps gives index 7, the last
            // step.
            b.output[i] = juce::jlimit (-1.0f, 1.0f, steps[(size_t) (((k % n) + n) % n)] * d);
            d += dStep;
        }
    }

private:
    Plugin::Ptr modifier;
    ParamReader numSteps, beats, depth;
    std::array<float, StepModifier::maxSteps> steps {};
};

class RandomProcessor final : public ModifierProcessor
{
public:
    explicit RandomProcessor (RandomModifier& m)
        : modifier (&m), sync (*m.syncParam), rate (*m.rateParam), beats (*m.beatsParam), depth (*m.depthParam),
          smooth (*m.smoothParam), bipolar (*m.bipolarParam), seed (m.itemID.getRawID() ^ 0x5bd1e995ull) {}

    void process (const ModifierBlock& b) noexcept override
    {
        if (! modifier->isEnabledForAudio())
            return fill (b, 0.0f);

        auto t = b.startSeconds;
        bool synced = sync.at (t) >= 0.5f, unipolar = bipolar.at (t) < 0.5f;
        double hz = rate.at (t), perCycle = std::max (1.0e-3f, beats.at (t));
        auto [d, dStep] = depth.ramp (b);
        auto glide = (double) juce::jlimit (0.0f, 1.0f, smooth.at (t));
        counter.beginBlock (b, synced, hz);

        for (int i = 0; i < b.numSamples; ++i)
        {
            auto c = counter.at (b, i, synced, hz, perCycle);
            auto k = wholeCycles (c);
            auto x = std::max (0.0, c - (double) k);
            auto v = randomValue (seed, k);

            // Only the last `glide` part of the period moves, arriving at the next value as the
            // period ends: with glide 0.25, position 0.875 is halfway there. The test for zero
            // also guards the division.
            if (glide > 0.0 && x > 1.0 - glide)
                v += (randomValue (seed, k + 1) - v) * (float) ((x - (1.0 - glide)) / glide);

            b.output[i] = unipolar ? juce::jlimit (0.0f, 1.0f, (v + 1.0f) * 0.5f * d)
                                   : juce::jlimit (-1.0f, 1.0f, v * d);
            d += dStep;
        }

        counter.endBlock (b, synced, hz);
    }

    void takeOverFrom (ModifierProcessor& previous) noexcept override
    {
        if (auto* p = dynamic_cast<RandomProcessor*> (&previous))
            counter = p->counter;
    }

private:
    Plugin::Ptr modifier;
    ParamReader sync, rate, beats, depth, smooth, bipolar;
    std::uint64_t seed;
    CycleCounter counter;
};

class EnvelopeFollowerProcessor final : public ModifierProcessor
{
public:
    explicit EnvelopeFollowerProcessor (EnvelopeFollowerModifier& m)
        : modifier (&m), attack (*m.attackParam), release (*m.releaseParam), gain (*m.gainParam) {}

    void process (const ModifierBlock& b) noexcept override
    {
        if (! modifier->isEnabledForAudio())
        {
            // Forgets the level, so that the follower rises from 0 when it is switched on again
            // rather than from an old peak.
            envelope = 0.0f;
            return fill (b, 0.0f);
        }

        auto t = b.startSeconds;
        // The share of the distance to the input that is left after one sample. For 10 ms at 48000
        // Hz it is exp (-1 / 480), about 0.998, so 480 samples leave 1/e, or 37 %. The lower limit
        // on ms avoids a division by zero.
        auto coefficient = [&] (float ms) { return (float) std::exp (-1.0 / (std::max (0.01f, ms) * 0.001 * b.sampleRate)); };
        auto a = coefficient (attack.at (t)), r = coefficient (release.at (t));
        auto g = juce::Decibels::decibelsToGain (gain.at (t), -100.0f);
        auto channels = b.audio != nullptr ? b.audio->getNumChannels() : 0;

        // The largest magnitude of the channels, sample by sample, in the output first.
        juce::FloatVectorOperations::fill (b.output, 0.0f, b.numSamples);

        // The output doubles as scratch space, so no buffer is needed. With no audio there are no
        // channels, the input stays 0 and the envelope falls at the release rate.
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* x = b.audio->getReadPointer (ch, b.inputOffset);

            for (int i = 0; i < b.numSamples; ++i)
                b.output[i] = std::max (b.output[i], std::abs (x[i]));
        }

        for (int i = 0; i < b.numSamples; ++i)
        {
            // An infinite sample counts as silence: the envelope feeds back into itself, so one
            // such value would keep it from ever returning to a finite level.
            auto in = std::isfinite (b.output[i]) ? b.output[i] : 0.0f;
            // Moves towards the input, by the attack when it lies above the envelope and by the
            // release otherwise: from 0.5 towards 1 with a coefficient of 0.9 gives 1 + 0.9 * (0.5
            // - 1) = 0.55. The gain is applied afterwards and never enters the feedback.
            envelope = in + (in > envelope ? a : r) * (envelope - in);
            b.output[i] = std::min (1.0f, envelope * g);
        }
    }

    void takeOverFrom (ModifierProcessor& previous) noexcept override
    {
        if (auto* p = dynamic_cast<EnvelopeFollowerProcessor*> (&previous))
            envelope = p->envelope;
    }

private:
    Plugin::Ptr modifier;
    ParamReader attack, release, gain;
    float envelope = 0.0f;
};

class MidiTrackerProcessor final : public ModifierProcessor
{
public:
    explicit MidiTrackerProcessor (MidiTrackerModifier& m)
        : modifier (&m), mode (*m.modeParam), low (*m.lowNoteParam), high (*m.highNoteParam) {}

    void process (const ModifierBlock& b) noexcept override
    {
        if (! modifier->isEnabledForAudio())
            return fill (b, 0.0f);

        auto t = b.startSeconds;
        bool byVelocity = juce::roundToInt (mode.at (t)) == MidiTrackerModifier::velocity;
        auto lo = low.at (t), hi = high.at (t);
        int from = 0;

        if (b.midi != nullptr)
        {
            for (auto& m : *b.midi)
            {
                if (! m.isNoteOn())
                    continue;

                // From seconds in the input buffer to a sample of this block, to the nearest one:
                // 0.01 s at 48000 Hz is sample 480, or 224 in a block that starts at offset 256.
                auto at = (int) std::floor (m.getTimeStamp() * b.sampleRate + 0.5) - b.inputOffset;

                if (at < 0 || at >= b.numSamples)
                    continue;       // another part of the input's block

                // Never goes back before what is already written, so the length of the fill cannot
                // be negative. Of two notes on the same sample, the later in the list wins.
                at = std::max (at, from);
                // Fills up to the note with the value held so far, before that value is replaced.
                juce::FloatVectorOperations::fill (b.output + from, value, at - from);
                from = at;

                if (byVelocity)
                    value = m.getVelocity() / 127.0f;
                else
                    value = hi > lo ? juce::jlimit (0.0f, 1.0f, ((float) m.getNoteNumber() - lo) / (hi - lo))
                                    : (m.getNoteNumber() >= lo ? 1.0f : 0.0f);
            }
        }

        // The rest of the block, or all of it when no note fell inside. `value` is kept for the
        // next block.
        juce::FloatVectorOperations::fill (b.output + from, value, b.numSamples - from);
    }

    void takeOverFrom (ModifierProcessor& previous) noexcept override
    {
        // The held note may have started long before the graph was rebuilt and will not be sent
        // again, so its value has to be handed over.
        if (auto* p = dynamic_cast<MidiTrackerProcessor*> (&previous))
            value = p->value;
    }

private:
    Plugin::Ptr modifier;
    ParamReader mode, low, high;
    float value = 0.0f;
};
} // namespace

//==============================================================================
const char* LFOModifier::xmlTypeName = "lfo";

LFOModifier::LFOModifier (const PluginCreationInfo& info) : Modifier (info)
{
    // The ids are also the names of the state attributes, so changing one cuts saved settings off.
    // The wave is stored as its position in the enum, which makes the order of the enum part of
    // the saved format; the range follows numWaves.
    waveParam    = addModifierParam ("wave", "Wave", { 0.0f, (float) (numWaves - 1), 1.0f }, 0.0f);
    syncParam    = addModifierParam ("sync", "Sync", { 0.0f, 1.0f, 1.0f }, 0.0f);
    rateParam    = addModifierParam ("rate", "Rate", { 0.01f, 50.0f }, 1.0f);
    beatsParam   = addModifierParam ("beats", "Beats per Cycle", { 1.0f / 16.0f, 64.0f }, 1.0f);
    depthParam   = addModifierParam ("depth", "Depth", { 0.0f, 1.0f }, 1.0f);
    phaseParam   = addModifierParam ("phase", "Phase", { 0.0f, 1.0f }, 0.0f);
    offsetParam  = addModifierParam ("offset", "Offset", { -1.0f, 1.0f }, 0.0f);
    bipolarParam = addModifierParam ("bipolar", "Bipolar", { 0.0f, 1.0f, 1.0f }, 1.0f);
    rateParam->setLabel ("Hz");
}

LFOModifier::~LFOModifier()     {}

float LFOModifier::waveAt (int wave, double x, std::uint64_t seed, juce::int64 cycleIndex) noexcept
{
    switch (wave)
    {
        // Starts at 0 and rises, in step with the sine: 1 at 0.25, back to 0 at 0.5, -1 at 0.75.
        case triangle:      return (float) (x < 0.25 ? 4.0 * x : (x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0));
        case sawUp:         return (float) (2.0 * x - 1.0);
        case sawDown:       return (float) (1.0 - 2.0 * x);
        case square:        return x < 0.5 ? 1.0f : -1.0f;
        case randomHold:    return randomValue (seed, cycleIndex);
        // A number outside the enum also plays as a sine.
        case sine:
        default:            return (float) std::sin (juce::MathConstants<double>::twoPi * x);
    }
}

std::unique_ptr<ModifierProcessor> LFOModifier::createProcessor()   { return std::make_unique<LFOProcessor> (*this); }

//==============================================================================
const char* StepModifier::xmlTypeName = "step";

StepModifier::StepModifier (const PluginCreationInfo& info) : Modifier (info)
{
    // The upper end matches the size of the processor's table, and process limits the count again
    // before using it as a divisor.
    numStepsParam = addModifierParam ("numSteps", "Steps", { 1.0f, (float) maxSteps, 1.0f }, 8.0f);
    beatsParam    = addModifierParam ("beats", "Beats per Step", { 1.0f / 16.0f, 16.0f }, 0.25f);
    depthParam    = addModifierParam ("depth", "Depth", { 0.0f, 1.0f }, 1.0f);
}

StepModifier::~StepModifier()   {}

std::vector<float> StepModifier::getStepValues() const
{
    std::vector<float> v;
    auto tokens = juce::StringArray::fromTokens (state[IDs::values].toString(), " ", {});

    for (auto& s : tokens)
    {
        // Repeated spaces produce empty tokens, which are skipped so that they do not shift the
        // later steps. Values past maxSteps are dropped.
        if (s.isEmpty() || (int) v.size() >= maxSteps)
            continue;

        auto x = s.getDoubleValue();
        // Text that is not a number reads as 0 and still takes up its step: "0.5 2 x" becomes 0.5,
        // 1, 0.
        v.push_back (std::isfinite (x) ? juce::jlimit (-1.0f, 1.0f, (float) x) : 0.0f);
    }

    return v;
}

std::unique_ptr<ModifierProcessor> StepModifier::createProcessor()  { return std::make_unique<StepProcessor> (*this); }

//==============================================================================
const char* RandomModifier::xmlTypeName = "random";

RandomModifier::RandomModifier (const PluginCreationInfo& info) : Modifier (info)
{
    syncParam    = addModifierParam ("sync", "Sync", { 0.0f, 1.0f, 1.0f }, 0.0f);
    rateParam    = addModifierParam ("rate", "Rate", { 0.01f, 50.0f }, 1.0f);
    beatsParam   = addModifierParam ("beats", "Beats per Value", { 1.0f / 16.0f, 64.0f }, 1.0f);
    depthParam   = addModifierParam ("depth", "Depth", { 0.0f, 1.0f }, 1.0f);
    smoothParam  = addModifierParam ("smooth", "Smooth", { 0.0f, 1.0f }, 0.0f);
    bipolarParam = addModifierParam ("bipolar", "Bipolar", { 0.0f, 1.0f, 1.0f }, 1.0f);
    rateParam->setLabel ("Hz");
}

RandomModifier::~RandomModifier()   {}

std::unique_ptr<ModifierProcessor> RandomModifier::createProcessor()    { return std::make_unique<RandomProcessor> (*this); }

//==============================================================================
const char* EnvelopeFollowerModifier::xmlTypeName = "envelopeFollower";

EnvelopeFollowerModifier::EnvelopeFollowerModifier (const PluginCreationInfo& info) : Modifier (info)
{
    attackParam  = addModifierParam ("attack", "Attack", { 0.1f, 1000.0f }, 10.0f);
    releaseParam = addModifierParam ("release", "Release", { 1.0f, 5000.0f }, 100.0f);
    gainParam    = addModifierParam ("gain", "Gain", { -40.0f, 40.0f }, 0.0f);
    attackParam->setLabel ("ms");
    releaseParam->setLabel ("ms");
    gainParam->setLabel ("dB");
}

EnvelopeFollowerModifier::~EnvelopeFollowerModifier()   {}

std::unique_ptr<ModifierProcessor> EnvelopeFollowerModifier::createProcessor()
{
    return std::make_unique<EnvelopeFollowerProcessor> (*this);
}

//==============================================================================
const char* MidiTrackerModifier::xmlTypeName = "midiTracker";

MidiTrackerModifier::MidiTrackerModifier (const PluginCreationInfo& info) : Modifier (info)
{
    // Whole steps over 0..1 select between the two values of Mode; a further mode would need a
    // wider range here.
    modeParam     = addModifierParam ("mode", "Mode", { 0.0f, 1.0f, 1.0f }, 0.0f);
    lowNoteParam  = addModifierParam ("lowNote", "Low Note", { 0.0f, 127.0f, 1.0f }, 0.0f);
    highNoteParam = addModifierParam ("highNote", "High Note", { 0.0f, 127.0f, 1.0f }, 127.0f);
}

MidiTrackerModifier::~MidiTrackerModifier()     {}

std::unique_ptr<ModifierProcessor> MidiTrackerModifier::createProcessor()   { return std::make_unique<MidiTrackerProcessor> (*this); }

//==============================================================================
std::vector<ModifierAssignment> getModifierAssignments (const Plugin& p, const juce::String& paramID)
{
    std::vector<ModifierAssignment> result;

    // Results keep the order of the children, and several assignments of one parameter are all
    // returned. The modifier id is not looked up, so an entry can name a modifier that no longer
    // exists.
    for (auto child : p.state)
    {
        if (! child.hasType (IDs::MODIFIERASSIGNMENT))
            continue;

        ModifierAssignment a;
        a.paramID = child[IDs::paramID].toString();
        a.modifierID = EditItemID::fromProperty (child, IDs::modifier);
        double amount = child[IDs::amount];
        // A missing amount reads as 0, which leaves the assignment in the list without effect. A
        // value that is not finite is turned into 0 as well, since limiting would not catch a NaN.
        a.amount = std::isfinite (amount) ? juce::jlimit (-1.0f, 1.0f, (float) amount) : 0.0f;

        // Entries without a valid modifier id or a parameter id are left out, whichever parameter
        // is asked for.
        if (a.modifierID.isValid() && a.paramID.isNotEmpty() && (paramID.isEmpty() || a.paramID == paramID))
            result.push_back (a);
    }

    return result;
}

} // namespace engine
