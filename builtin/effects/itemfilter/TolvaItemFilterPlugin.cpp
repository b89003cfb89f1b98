#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"

#include <cmath>

const char* TolvaItemFilterPlugin::xmlTypeName = "tolvaItemFilter";

TolvaItemFilterPlugin::TolvaItemFilterPlugin (const engine::PluginCreationInfo& info) : BuiltInPlugin (info)
{
    addStateValue (lowCut, "lowCut", 0.0f, false);
    addStateValue (highCut, "highCut", 0.0f, false);
    addStateValue (widen, "widen", false, false);
    addStateValue (channelMode, "channelMode", 0, false);
    addStateValue (invertPhase, "invertPhase", false, false);
    addStateValue (extraGain, "extraGain", 0.0f, false);
}

TolvaItemFilterPlugin::~TolvaItemFilterPlugin()
{
}

int TolvaItemFilterPlugin::getEffectiveChannelMode (int mode, int channelCount) noexcept
{
    if (channelCount <= 1)
        return 0;

    if (mode >= 1 && mode <= 4)
        return mode;

    if (mode >= 101 && mode <= 199)
        return channelCount >= mode - 100 ? mode : 0;

    if (mode > 200)
        return channelCount >= mode - 199 ? mode : 0;

    return 0;
}

int TolvaItemFilterPlugin::getNumOutputChannelsGivenInputs (int numInputs)
{
    if (widen.get() || getEffectiveChannelMode (channelMode.get(), numInputs) >= 2)
        return std::max (numInputs, 2);

    return std::max (numInputs, 1);
}

void TolvaItemFilterPlugin::getChannelNames (juce::StringArray* ins, juce::StringArray* outs)
{
    const auto name = juce::AudioChannelSet::getChannelTypeName (juce::AudioChannelSet::centre);

    if (ins != nullptr)  ins->add (name);
    if (outs != nullptr) outs->add (name);
}

void TolvaItemFilterPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    rate = info.sampleRate > 0.0 ? info.sampleRate : 48000.0;
    lastLowCut = lastHighCut = -1.0f;
    updateCoefficients();
    reset();
}

void TolvaItemFilterPlugin::reset()
{
    for (auto& g : groups)
        for (auto* s : { &g.highPass1, &g.highPass2, &g.lowPass1, &g.lowPass2 })
            s->clear();
}

void TolvaItemFilterPlugin::Section::setCoefficients (const juce::IIRCoefficients& c) noexcept
{
    // juce::IIRCoefficients holds b0, b1, b2, a1, a2, already divided by a0.
    b0 = c.coefficients[0]; b1 = c.coefficients[1]; b2 = c.coefficients[2];
    a1 = c.coefficients[3]; a2 = c.coefficients[4];
}

void TolvaItemFilterPlugin::Section::process (float* samples, int n) noexcept
{
    float z1 = s1, z2 = s2;

    for (int i = 0; i < n; ++i)
    {
        const float in = samples[i];
        const float out = b0 * in + z1;
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        samples[i] = out;
    }

    // Quiet tails would otherwise decay into denormals.
    s1 = std::abs (z1) < 1.0e-15f ? 0.0f : z1;
    s2 = std::abs (z2) < 1.0e-15f ? 0.0f : z2;
}

void TolvaItemFilterPlugin::updateCoefficients() noexcept
{
    const float low = lowCut.get(), high = highCut.get();

    if (low == lastLowCut && high == lastHighCut)
        return;

    lastLowCut = low;
    lastHighCut = high;
    const auto top = (float) (0.45 * rate);

    if (low > 0.0f)
    {
        const double f = juce::jlimit (10.0f, top, low);
        const auto c1 = juce::IIRCoefficients::makeHighPass (rate, f, butterworthQ1);
        const auto c2 = juce::IIRCoefficients::makeHighPass (rate, f, butterworthQ2);
        for (auto& g : groups)
        {
            g.highPass1.setCoefficients (c1);
            g.highPass2.setCoefficients (c2);
        }
    }

    if (high > 0.0f)
    {
        const double f = juce::jlimit (20.0f, top, high);
        const auto c1 = juce::IIRCoefficients::makeLowPass (rate, f, butterworthQ1);
        const auto c2 = juce::IIRCoefficients::makeLowPass (rate, f, butterworthQ2);
        for (auto& g : groups)
        {
            g.lowPass1.setCoefficients (c1);
            g.lowPass2.setCoefficients (c2);
        }
    }
}

void TolvaItemFilterPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    const int n = rc.getNumSamples();

    if (buffer == nullptr || n <= 0 || buffer->getNumChannels() <= 0)
        return;

    auto& b = *buffer;
    const int channels = b.getNumChannels();
    const int s = rc.bufferStartSample;

    if (widen.get() && channels >= 2)
        b.copyFrom (1, s, b, 0, s, n);

    const int mode = getEffectiveChannelMode (channelMode.get(), channels);

    if (mode != 0 && channels >= 2)
    {
        if (mode == 1)
        {
            // In place: a block of any length is swapped.
            auto* left = b.getWritePointer (0, s);
            auto* right = b.getWritePointer (1, s);
            std::swap_ranges (left, left + n, right);
        }
        else
        {
            if (mode == 2)
            {
                if (! b.hasBeenCleared())
                {
                    auto* left = b.getWritePointer (0, s);
                    juce::FloatVectorOperations::add (left, b.getReadPointer (1, s), n);
                    juce::FloatVectorOperations::multiply (left, 0.5f, n);
                }
                b.copyFrom (1, s, b, 0, s, n);
            }
            else if (mode == 3)
            {
                b.copyFrom (1, s, b, 0, s, n);
            }
            else if (mode == 4)
            {
                b.copyFrom (0, s, b, 1, s, n);
            }
            else if (mode >= 101 && mode <= 199)
            {
                const int from = mode - 101;
                if (from != 0)
                    b.copyFrom (0, s, b, from, s, n);
                b.copyFrom (1, s, b, 0, s, n);
            }
            else if (mode >= 201)
            {
                const int first = mode - 201;
                if (first != 0)
                {
                    b.copyFrom (0, s, b, first, s, n);
                    b.copyFrom (1, s, b, first + 1, s, n);
                }
            }

            for (int c = 2; c < channels; ++c)
                b.clear (c, s, n);
        }
    }

    const float gainDb = extraGain.get();
    const bool invert = invertPhase.get();

    if (invert || std::abs (gainDb) > 0.0001f)
    {
        const float gain = (invert ? -1.0f : 1.0f) * (gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f);
        for (int c = 0; c < channels; ++c)
            b.applyGain (c, s, n, gain);
    }

    updateCoefficients();

    const bool lowOn = lastLowCut > 0.0f, highOn = lastHighCut > 0.0f;

    if ((lowOn || highOn) && ! b.hasBeenCleared())
    {
        const int filtered = std::min (channels, 8);
        int c = 0;

        // Two channels at a time through the whole cascade: their recursions are
        // independent, so the processor overlaps them.
        for (; c + 1 < filtered; c += 2)
        {
            Section* sections[8];
            int count = 0;
            for (int k = c; k <= c + 1; ++k)
            {
                auto& g = groups[(size_t) k];
                if (lowOn)  { sections[count++] = &g.highPass1; sections[count++] = &g.highPass2; }
                if (highOn) { sections[count++] = &g.lowPass1;  sections[count++] = &g.lowPass2; }
            }
            runCascadePair (sections, count / 2, b.getWritePointer (c, s), b.getWritePointer (c + 1, s), n);
        }

        for (; c < filtered; ++c)
        {
            auto* x = b.getWritePointer (c, s);
            auto& g = groups[(size_t) c];

            if (lowOn)
            {
                g.highPass1.process (x, n);
                g.highPass2.process (x, n);
            }
            if (highOn)
            {
                g.lowPass1.process (x, n);
                g.lowPass2.process (x, n);
            }
        }
    }
}

void TolvaItemFilterPlugin::runCascadePair (Section* const* sections, int perChannel, float* left, float* right, int n) noexcept
{
    // sections holds the left channel's cascade, then the right one's.
    struct State { float b0, b1, b2, a1, a2, s1, s2; };
    State l[4], r[4];

    for (int k = 0; k < perChannel; ++k)
    {
        auto load = [] (const Section& x) { return State { x.b0, x.b1, x.b2, x.a1, x.a2, x.s1, x.s2 }; };
        l[k] = load (*sections[k]);
        r[k] = load (*sections[perChannel + k]);
    }

    for (int i = 0; i < n; ++i)
    {
        float xl = left[i], xr = right[i];

        for (int k = 0; k < perChannel; ++k)
        {
            auto& a = l[k];
            auto& z = r[k];
            const float yl = a.b0 * xl + a.s1;
            const float yr = z.b0 * xr + z.s1;
            a.s1 = a.b1 * xl - a.a1 * yl + a.s2;
            z.s1 = z.b1 * xr - z.a1 * yr + z.s2;
            a.s2 = a.b2 * xl - a.a2 * yl;
            z.s2 = z.b2 * xr - z.a2 * yr;
            xl = yl;
            xr = yr;
        }

        left[i] = xl;
        right[i] = xr;
    }

    auto store = [] (Section& x, const State& st)
    {
        x.s1 = std::abs (st.s1) < 1.0e-15f ? 0.0f : st.s1;
        x.s2 = std::abs (st.s2) < 1.0e-15f ? 0.0f : st.s2;
    };

    for (int k = 0; k < perChannel; ++k)
    {
        store (*sections[k], l[k]);
        store (*sections[perChannel + k], r[k]);
    }
}
