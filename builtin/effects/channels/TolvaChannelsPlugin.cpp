/*
 * Rearranges the channels of a block in place, in one of three modes: limiting the channel count
 * or folding down to mono, spreading one channel over the first two, or moving a run of channels
 * elsewhere. The settings are state values with atomic copies, which applyToBuffer reads afresh
 * for each block. The channel count reported to the engine is worked out from the same settings,
 * so the two calculations have to agree when either is changed. An optional probe keeps the peaks
 * of the first two resulting channels until they are taken.
 */
#include "builtin/effects/channels/TolvaChannelsPlugin.h"

const char* TolvaChannelsPlugin::xmlTypeName = "tolvaChannels";

TolvaChannelsPlugin::TolvaChannelsPlugin (const engine::PluginCreationInfo& info) : BuiltInPlugin (info)
{
    addStateValue (chMode, "chMode", 0);
    addStateValue (chCount, "chCount", 2);
    addStateValue (tolvaReduce, "tolvaReduce", false);
    addStateValue (chSource, "chSource", 0);
    // Zero or less stands for every channel from chSource on, here and in the calculations below.
    addStateValue (chRemapCount, "chRemapCount", 0);
    addStateValue (chDest, "chDest", 0);
}

TolvaChannelsPlugin::~TolvaChannelsPlugin()
{
}

int TolvaChannelsPlugin::getNumOutputChannelsGivenInputs (int numInputs)
{
    const int n = std::max (numInputs, 0);

    switch (chMode.get())
    {
        case countMode:
        {
            // With eight inputs and chCount 6 this gives 6 when tolvaReduce is set and 8 when it
            // is not, within maxChannels.
            const int k = std::max (chCount.get(), 2);
            return tolvaReduce.get() ? std::min (k, maxChannels) : std::min (std::max (n, k), maxChannels);
        }

        case sourceMode:
            // Two at least, since the chosen channel is written to both of the first two.
            return n < 2 ? 2 : std::min (n, maxChannels);

        case remapMode:
        {
            const int source = std::max (chSource.get(), 0);
            const int moved = chRemapCount.get() > 0 ? chRemapCount.get() : std::max (n - source, 0);
            // Two inputs moved from source 0 to destination 2 reach channel 4, so the output has
            // to widen to 4 for them to fit.
            const int reach = std::max (chDest.get(), 0) + moved;
            return juce::jlimit (1, maxChannels, std::max (n, reach));
        }

        default:
            return juce::jlimit (1, maxChannels, n);
    }
}

// The count for a stereo input, as no input count is passed in: the 2 in the remap case takes the
// place of numInputs. tolvaReduce plays no part, because with two inputs both of its branches give
// the same count.
int TolvaChannelsPlugin::getLayoutChannelCount() const noexcept
{
    switch (chMode.get())
    {
        case countMode:  return std::min (std::max (chCount.get(), 2), maxChannels);
        case sourceMode: return 2;

        case remapMode:
        {
            const int source = std::max (chSource.get(), 0);
            const int moved = chRemapCount.get() > 0 ? chRemapCount.get() : std::max (2 - source, 0);
            return std::min (std::max (std::max (chDest.get(), 0) + moved, 2), maxChannels);
        }

        default: return 2;
    }
}

void TolvaChannelsPlugin::getChannelNames (juce::StringArray* ins, juce::StringArray* outs)
{
    if (ins != nullptr)
        ins->add (juce::AudioChannelSet::getChannelTypeName (juce::AudioChannelSet::centre));

    if (outs != nullptr)
        for (auto type : juce::AudioChannelSet::discreteChannels (getLayoutChannelCount()).getChannelTypes())
            outs->add (juce::AudioChannelSet::getChannelTypeName (type));
}

void TolvaChannelsPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    for (auto* v : { &chMode, &chCount, &chSource, &chRemapCount, &chDest })
        restoreOrDefault (*v, tree);
}

float TolvaChannelsPlugin::takeProbePeak (int channel) noexcept
{
    // Reading and zeroing are one atomic step, so a peak raised in between is not lost but left
    // for the next call.
    return channel == 0 || channel == 1 ? probePeaks[channel].exchange (0.0f) : 0.0f;
}

void TolvaChannelsPlugin::raiseProbePeak (int channel, float magnitude) noexcept
{
    auto& peak = probePeaks[channel];
    auto old = peak.load();
    // A failed exchange reloads old, so the loop ends once the stored peak is at least as high,
    // whoever wrote it. The index is not checked here: callers pass 0 or 1.
    while (magnitude > old && ! peak.compare_exchange_weak (old, magnitude)) {}
}

void TolvaChannelsPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    const int numSamples = rc.getNumSamples();

    if (buffer == nullptr || numSamples <= 0 || buffer->getNumChannels() <= 0)
        return;

    auto& b = *buffer;
    // Channels from maxChannels on are neither read nor cleared by the modes.
    const int n = std::min (b.getNumChannels(), maxChannels);
    const int start = rc.bufferStartSample;

    auto clearFrom = [&b, start, numSamples, n] (int first)
    {
        for (int c = std::max (first, 0); c < n; ++c)
            b.clear (c, start, numSamples);
    };

    switch (chMode.get())
    {
        case countMode:
        {
            // Taken unraised, unlike in the output count: 1 or less selects the mono fold-down,
            // which still fills two channels.
            const int count = chCount.get();

            if (count > 1)
            {
                clearFrom (count);
            }
            else if (n >= 2)
            {
                // A channel counts when any sample of the range is not silent: the
                // search stops at the first one that is not.
                int active = 0;
                // A buffer flagged as cleared holds only silence, so the scan can be left out.
                if (! b.hasBeenCleared())
                    for (int c = 0; c < n; ++c)
                    {
                        const auto* x = b.getReadPointer (c, start);
                        for (int i = 0; i < numSamples; ++i)
                            if (x[i] != 0.0f)
                            {
                                ++active;
                                break;
                            }
                    }

                if (active > 0)
                {
                    // Divides by the sounding channels, not by all of them: 0.5, 0.3 and 0.4
                    // beside silent ones give 1.2 / 3 = 0.4.
                    const float scale = 1.0f / (float) active;
                    auto* left = b.getWritePointer (0, start);
                    auto* right = b.getWritePointer (1, start);

                    // The further channels gather in the left one; the right one joins in the loop
                    // below, which writes both.
                    for (int c = 2; c < n; ++c)
                        juce::FloatVectorOperations::add (left, b.getReadPointer (c, start), numSamples);

                    for (int i = 0; i < numSamples; ++i)
                        left[i] = right[i] = (left[i] + right[i]) * scale;
                }
                else
                {
                    b.clear (0, start, numSamples);
                    b.clear (1, start, numSamples);
                }

                clearFrom (2);
            }
            break;
        }

        case sourceMode:
        {
            if (n < 2)
                break;

            const int source = juce::jlimit (0, n - 1, chSource.get());
            // Channel 0 is filled first and then serves as the source for channel 1, so a source
            // of 1 is read before it is overwritten.
            if (source != 0)
                b.copyFrom (0, start, b, source, start, numSamples);
            b.copyFrom (1, start, b, 0, start, numSamples);
            clearFrom (2);
            break;
        }

        case remapMode:
        {
            // Moved in place, in the order that never overwrites a channel before it
            // is read: nothing to allocate, whatever the block's length or count.
            const int source = std::max (chSource.get(), 0);
            const int dest = std::max (chDest.get(), 0);
            const int wanted = chRemapCount.get() > 0 ? chRemapCount.get() : std::max (n - source, 0);
            // Cut to what exists at both ends: with four channels, source 0 and destination 2,
            // only two of four move. A source or destination past the last channel moves nothing,
            // and the loop below then silences them all.
            const int moved = std::max (0, std::min ({ wanted, n - source, n - dest }));

            // Moving down goes from the first channel up, moving up from the last one down: three
            // channels from 0 to 1 are copied as 2 to 3, 1 to 2, 0 to 1.
            if (dest < source)
                for (int k = 0; k < moved; ++k)
                    b.copyFrom (dest + k, start, b, source + k, start, numSamples);
            else if (dest > source)
                for (int k = moved; --k >= 0;)
                    b.copyFrom (dest + k, start, b, source + k, start, numSamples);

            // This also silences the source channels that the moved run does not cover, so the
            // result is a move and not a copy.
            for (int c = 0; c < n; ++c)
                if (c < dest || c >= dest + moved)
                    b.clear (c, start, numSamples);
            break;
        }

        default:
            break;
    }

    // Measured after the switch, so the peaks are those of the rearranged output.
    if (probe.load (std::memory_order_relaxed))
    {
        raiseProbePeak (0, b.getMagnitude (0, start, numSamples));
        if (n >= 2)
            raiseProbePeak (1, b.getMagnitude (1, start, numSamples));
    }
}
