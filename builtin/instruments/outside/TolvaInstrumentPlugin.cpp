/*
 * Hosts an external instrument and, while multi-out is active, offers its additional output
 * channels and keeps a peak for each measured one. setUsedOutputs and setOutputChannelCount hold
 * the state from which getNumOutputChannelsGivenInputs answers, and restart playback when it
 * changes. getOutputs lists the enabled buses and, for VST3, checks them against the channel names
 * the plug-in reports.
 */
#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"

#include "engine/hosting/PluginIdentifiers.h"

#include <algorithm>

const char* TolvaInstrumentPlugin::xmlTypeName = "tolvaVST";

TolvaInstrumentPlugin::TolvaInstrumentPlugin (const engine::PluginCreationInfo& info) : ExternalPlugin (info)
{
    for (auto& p : channelPeaks)
        p.store (0.0f);
}

TolvaInstrumentPlugin::~TolvaInstrumentPlugin()
{
}

juce::ValueTree TolvaInstrumentPlugin::createState (const juce::PluginDescription& description)
{
    auto v = ExternalPlugin::create (description);
    // Replaces the type that ExternalPlugin wrote, so the state names this class; the other
    // properties stay.
    v.setProperty (engine::IDs::type, xmlTypeName, nullptr);
    return v;
}

int TolvaInstrumentPlugin::getNumOutputChannelsGivenInputs (int numInputs)
{
    const int own = ExternalPlugin::getNumOutputChannelsGivenInputs (numInputs);

    if (! multiOutActive.load())
        return own;

    int wanted = getMaxOutputChannels();

    // A count of 0 or less sets no limit. With 32 channels available and 2 of its own, a need of 6
    // gives 6, and 0 gives 32.
    if (neededOutputChannels > 0)
        wanted = std::min (wanted, neededOutputChannels);

    return std::max (own, wanted);
}

void TolvaInstrumentPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Must run first, as the peaks are measured on what it leaves in the buffer.
    ExternalPlugin::applyToBuffer (rc);

    if (rc.destBuffer == nullptr || ! multiOutActive.load (std::memory_order_relaxed))
        return;

    auto& b = *rc.destBuffer;
    const int n = rc.getNumSamples();

    for (int ch = 0; ch < std::min (b.getNumChannels(), maxPeakChannels); ++ch)
    {
        const auto range = rc.isBufferClear || n <= 0 ? juce::Range<float>() : b.findMinMax (ch, rc.bufferStartSample, n);
        // The largest magnitude may be on the negative side: a range of -0.8 to 0.3 gives 0.8.
        const float peak = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
        auto& stored = channelPeaks[(size_t) ch];
        auto old = stored.load (std::memory_order_relaxed);

        // A failed exchange reloads `old`, so the loop ends once the stored peak is at least this
        // one, and a reset by takeChannelPeak in between is noticed.
        while (peak > old && ! stored.compare_exchange_weak (old, peak, std::memory_order_relaxed)) {}
    }
}

float TolvaInstrumentPlugin::takeChannelPeak (int channel) noexcept
{
    if (channel < 0 || channel >= maxPeakChannels)
        return 0.0f;

    // Reading and clearing are one step, so a peak raised at the same moment is either returned
    // now or kept for the next call.
    return channelPeaks[(size_t) channel].exchange (0.0f);
}

//==============================================================================
bool TolvaInstrumentPlugin::checkBusNames (std::vector<Output>& buses, const juce::StringArray& names)
{
    // The result tells whether the names contradict the bus list. For two stereo buses, the names
    // A, A, B, C do: the second bus carries two names.
    auto nameOf = [&names] (int channel) { return channel >= 0 && channel < names.size() ? names[channel] : juce::String(); };
    bool changed = false;

    for (size_t i = 0; i < buses.size(); ++i)
    {
        auto& bus = buses[i];
        const auto n = nameOf (bus.firstChannel);

        if (n.isEmpty())
        {
            // A bus without a channel name keeps its own name and counts as a change.
            changed = true;
            continue;
        }

        bus.name = n;
        bool uniform = true;

        for (int c = 0; c < bus.numChannels; ++c)
            uniform = uniform && nameOf (bus.firstChannel + c) == n;

        // A name shared with a neighbouring bus also counts, as the channels are then grouped
        // differently from the buses.
        if (i > 0)
            if (auto before = nameOf (buses[i - 1].firstChannel); before.isNotEmpty() && before == n)
                uniform = false;

        bool nextShares = false;

        if (i + 1 < buses.size())
            if (auto after = nameOf (buses[i + 1].firstChannel); after.isNotEmpty() && after == n)
                nextShares = true;

        if (uniform && ! nextShares)
            continue;

        // Buses the plug-in calls unassigned may share a name without counting as a change.
        if (! n.containsIgnoreCase ("unassigned"))
            changed = true;
    }

    return changed;
}

std::vector<MultiOutInstrument::Output> TolvaInstrumentPlugin::readBuses (const juce::AudioProcessor& processor)
{
    std::vector<Output> outputs;
    int channel = 0;

    for (int i = 0; i < processor.getBusCount (false); ++i)
    {
        auto* bus = processor.getBus (false, i);

        // Skipped buses take no channels: stereo, disabled, mono gives first channels 0 and 2. The
        // fallback name still counts them, so the mono bus would be "Output 3".
        if (bus == nullptr || ! bus->isEnabled() || bus->getNumberOfChannels() <= 0)
            continue;

        auto name = bus->getName();
        outputs.push_back ({ name.isNotEmpty() ? name : "Output " + juce::String (i + 1), channel, bus->getNumberOfChannels() });
        channel += bus->getNumberOfChannels();
    }

    return outputs;
}

std::vector<MultiOutInstrument::Output> TolvaInstrumentPlugin::getOutputs()
{
    std::vector<Output> outputs;

    if (auto* instance = getAudioPluginInstance())
    {
        outputs = readBuses (*instance);

        if (getPluginDescription().pluginFormatName == "VST3" && ! outputs.empty())
        {
            juce::StringArray names;

            JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
            for (int c = 0; c < 1024; ++c)
            {
                auto n = instance->getOutputChannelName (c);

                // The first empty name ends the list; the loop's limit stops a plug-in that names
                // every index.
                if (n.isEmpty())
                    break;

                names.add (n);
            }
            JUCE_END_IGNORE_WARNINGS_GCC_LIKE

            outputLayoutChanged = checkBusNames (outputs, names);
        }
    }

    // Callers always get at least one output, even without a plug-in instance.
    if (outputs.empty())
        outputs.push_back ({ "Main", 0, 2 });

    return outputs;
}

int TolvaInstrumentPlugin::getMaxOutputChannels()
{
    if (auto* instance = getAudioPluginInstance())
        return instance->getTotalNumOutputChannels();

    return 2;
}

void TolvaInstrumentPlugin::setUsedOutputs (const std::vector<int>& used)
{
    const bool active = ! used.empty();

    // Restarts only when multi-out turns on or off; going from one used output to two does not.
    if (multiOutActive.exchange (active) != active)
        host.restartPlayback();
}

void TolvaInstrumentPlugin::setOutputChannelCount (int count)
{
    if (std::exchange (neededOutputChannels, count) != count)
        host.restartPlayback();
}
