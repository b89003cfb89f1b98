/*
 * Shapes an audio item's block in a fixed order: widening, channel mode, gain with inversion, then
 * the low and high cut. applyToBuffer reads the settings on every block, and updateCoefficients
 * recomputes the filters only when a cut has changed. Filter states live in groups, one entry for
 * each of the first eight channels, and carry over from block to block until reset clears them.
 * Channels are filtered in pairs by runCascadePair, with a plain loop for one left over.
 */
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

// Resolving an impossible mode to 0 here lets applyToBuffer index channels without checks of its
// own. Mode 103 needs 3 channels; mode 203 reads the third and fourth and needs 203 - 199 = 4.
// Mode 200 belongs to neither range and gives 0.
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
    // A single input always resolves to mode 0, so only widen turns it into two channels. No input
    // still reports one output.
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
    // Coefficients depend on the rate, so the remembered cuts are made to differ from a setting of
    // 0 or more. The rate has to be set before the update.
    lastLowCut = lastHighCut = -1.0f;
    updateCoefficients();
    reset();
}

void TolvaItemFilterPlugin::reset()
{
    for (auto& g : groups)
        for (auto* s : { &g.highPass1, &g.highPass2, &g.lowPass1, &g.lowPass2 })
            s->reset();
}

namespace
{
// Below this a state is only the tail's rounding noise, on its way to denormals.
constexpr float quietState = 1.0e-15f;
} // namespace

void TolvaItemFilterPlugin::updateCoefficients() noexcept
{
    const float low = lowCut.get(), high = highCut.get();

    if (low == lastLowCut && high == lastHighCut)
        return;

    // The settings are kept as given, before the limits below, so that the comparison above
    // matches on the next block.
    lastLowCut = low;
    lastHighCut = high;
    const auto top = (float) (0.45 * rate);

    if (low > 0.0f)
    {
        // The corner stays under 0.45 of the rate: at 48000 Hz a cut of 30000 runs at 21600, and a
        // low cut of 5 runs at 10. A cut of 0 or less leaves the old coefficients in place, and
        // applyToBuffer skips those sections.
        const double f = juce::jlimit (10.0f, top, low);
        // At the corner a second-order section's gain equals its Q, so the two together give
        // 0.5412 * 1.3066 = 0.7071, or -3 dB.
        const auto c1 = tolva::dsp::BiquadCoefficients::highPassByTangent (rate, f, butterworthQ1);
        const auto c2 = tolva::dsp::BiquadCoefficients::highPassByTangent (rate, f, butterworthQ2);
        for (auto& g : groups)
        {
            g.highPass1.setCoefficients (c1);
            g.highPass2.setCoefficients (c2);
        }
    }

    if (high > 0.0f)
    {
        const double f = juce::jlimit (20.0f, top, high);
        const auto c1 = tolva::dsp::BiquadCoefficients::lowPassByTangent (rate, f, butterworthQ1);
        const auto c2 = tolva::dsp::BiquadCoefficients::lowPassByTangent (rate, f, butterworthQ2);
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

    // Comes before the channel mode, which then works on two equal channels. With more than one
    // input, channel 1 is overwritten as well.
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
                // getWritePointer would drop the buffer's cleared mark, which the filter step
                // tests further down. A silent buffer needs no averaging.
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
                // Mode 103 gives 2, the third channel counting from 0.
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
                    // The order matters for mode 202: channel 0 must take channel 1 before channel
                    // 1 is replaced by channel 2.
                    b.copyFrom (0, s, b, first, s, n);
                    b.copyFrom (1, s, b, first + 1, s, n);
                }
            }

            // The signal now sits on the first two channels, so the rest are silenced. The swap of
            // mode 1 does not come here and leaves them as they are.
            for (int c = 2; c < channels; ++c)
                b.clear (c, s, n);
        }
    }

    const float gainDb = extraGain.get();
    const bool invert = invertPhase.get();

    if (invert || std::abs (gainDb) > 0.0001f)
    {
        // 6 dB gives about 1.995, or -1.995 when inverted; -100 dB and below give silence.
        const float gain = (invert ? -1.0f : 1.0f) * (gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f);
        for (int c = 0; c < channels; ++c)
            b.applyGain (c, s, n, gain);
    }

    updateCoefficients();

    // Taken from the remembered cuts, not read from the settings again, so the choice of sections
    // matches the coefficients just computed even if a setting changes meanwhile.
    const bool lowOn = lastLowCut > 0.0f, highOn = lastHighCut > 0.0f;

    if ((lowOn || highOn) && ! b.hasBeenCleared())
    {
        // groups has eight entries; channels beyond them pass unfiltered.
        const int filtered = std::min (channels, 8);
        int c = 0;

        // Two channels at a time through the whole cascade: their recursions are
        // independent, so the processor overlaps them.
        for (; c + 1 < filtered; c += 2)
        {
            // Room for two channels of four sections. The first channel's come first, then the
            // second's in the same order, as runCascadePair expects.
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

        // Runs once for an odd count: with three channels, 0 and 1 went as a pair and 2 is left.
        // Each section takes the whole block before the next, which suits a cascade because a
        // section needs only the output of the one before.
        for (; c < filtered; ++c)
        {
            auto* x = b.getWritePointer (c, s);
            auto& g = groups[(size_t) c];

            auto run = [x, n] (Section& section)
            {
                section.process (x, n);
                section.settle (quietState);
            };
            if (lowOn)
            {
                run (g.highPass1);
                run (g.highPass2);
            }
            if (highOn)
            {
                run (g.lowPass1);
                run (g.lowPass2);
            }
        }
    }
}

void TolvaItemFilterPlugin::runCascadePair (Section* const* sections, int perChannel, float* left, float* right, int n) noexcept
{
    // sections holds the left channel's cascade, then the right one's; copies
    // of them keep the states in registers along the block.
    Section l[4], r[4];
    for (int k = 0; k < perChannel; ++k)
    {
        l[k] = *sections[k];
        r[k] = *sections[perChannel + k];
    }

    for (int i = 0; i < n; ++i)
    {
        float xl = left[i], xr = right[i];
        for (int k = 0; k < perChannel; ++k)
        {
            xl = l[k].processSample (xl);
            xr = r[k].processSample (xr);
        }
        left[i] = xl;
        right[i] = xr;
    }

    // The copies hold the only current states, so they must be written back or the next block
    // would continue from old ones.
    for (int k = 0; k < perChannel; ++k)
    {
        l[k].settle (quietState);
        r[k].settle (quietState);
        *sections[k] = l[k];
        *sections[perChannel + k] = r[k];
    }
}
