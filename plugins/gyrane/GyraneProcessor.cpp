#include "plugins/gyrane/GyraneProcessor.h"

#include "plugins/gyrane/GyraneParameters.h"
#include "plugins/gyrane/editor/GyraneEditor.h"

namespace
{
using namespace gyrane;

constexpr double butterworthQ = 0.70710677;

using Ramp = gyrane::GainRamp;

/** One output channel of a chunk in one pass: what the panner's two sources,
    the LFE send and the output gain each did to it in a pass of their own,
    with the very same operations in the same order (the sum starts at 0 and
    adds each source's ramp times its sample, then the send, then the gain
    multiplies), so the output is the same to the bit with a fifth of the
    trips through memory. `gainKind` 0: unity (nothing), 1: a steady gain,
    2: a ramp. */
template <bool first, bool second, bool send, int gainKind>
void mixChannel (float* out, int n, const float* s0, const float* s1, const float* low, Ramp a, Ramp b, Ramp l,
                 Ramp g) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        if constexpr (first)
            sum += (a.from + (float) i * a.delta) * s0[i];
        if constexpr (second)
            sum += (b.from + (float) i * b.delta) * s1[i];
        if constexpr (send)
            sum += low[i] * (l.from + (float) i * l.delta);
        if constexpr (gainKind == 1)
            sum *= g.from;
        else if constexpr (gainKind == 2)
            sum *= g.from + (float) i * g.delta;
        out[i] = sum;
    }
}

using MixChannel = void (*) (float*, int, const float*, const float*, const float*, Ramp, Ramp, Ramp, Ramp) noexcept;

template <int index>
constexpr MixChannel mixChannelFor() noexcept
{
    return &mixChannel<(index & 1) != 0, (index & 2) != 0, (index & 4) != 0, index / 8>;
}

template <int... index>
constexpr std::array<MixChannel, sizeof... (index)> mixChannelTable (std::integer_sequence<int, index...>) noexcept
{
    return { mixChannelFor<index>()... };
}

/** By first | second << 1 | send << 2 | gainKind << 3. */
constexpr auto mixChannels = mixChannelTable (std::make_integer_sequence<int, 24>());

/** The layout of a processor without an output bus, made at load time rather
    than on the audio thread's first rebuild. */
const juce::AudioChannelSet noLayout;

/** Every channel is a plain numbered one; an empty set counts too. Walks the
    set in place: its channel list would be a new array. */
bool isDiscrete (const juce::AudioChannelSet& set) noexcept
{
    for (int i = 0; i < set.size(); ++i)
        if (set.getTypeOfChannel (i) < juce::AudioChannelSet::discreteChannel0)
            return false;
    return true;
}

/** The host's speaker for a slot, and the one it may sit on instead. */
struct HostSpeaker
{
    juce::AudioChannelSet::ChannelType first, second;
};

HostSpeaker hostSpeakerFor (int slot) noexcept
{
    using Set = juce::AudioChannelSet;
    constexpr auto none = Set::unknown;
    switch (slot)
    {
        case slotL: return { Set::left, none };
        case slotR: return { Set::right, none };
        case slotC: return { Set::centre, none };
        case slotLFE: return { Set::LFE, none };
        case slotLs: return { Set::leftSurround, Set::leftSurroundSide };
        case slotRs: return { Set::rightSurround, Set::rightSurroundSide };
        case slotLss: return { Set::leftSurroundSide, Set::leftSurround };
        case slotRss: return { Set::rightSurroundSide, Set::rightSurround };
        case slotLrs: return { Set::leftSurroundRear, none };
        case slotRrs: return { Set::rightSurroundRear, none };
        default: return { none, none };
    }
}

void raiseTo (std::atomic<float>& published, float value) noexcept
{
    if (value > published.load())
        published.store (value);
}

/** What an unprepared processor pans with: every speaker off. Made at load time. */
const GyraneProcessor::RoutingTable unroutedTable;

juce::IIRCoefficients lowPass (double rate, float hz)
{
    return juce::IIRCoefficients::makeLowPass (rate, (double) hz, butterworthQ);
}
} // namespace

GyraneProcessor::GyraneProcessor()
    : tolva::KitProcessor ("Gyrane",
                           BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::create7point1(), true),
                           "GYRANE", gyrane::createParameterLayout())
{
    auto& tree = getTree();
    xValue = tree.getRawParameterValue (ids::x);
    yValue = tree.getRawParameterValue (ids::y);
    divergenceValue = tree.getRawParameterValue (ids::divergence);
    lfeValue = tree.getRawParameterValue (ids::lfe);
    lfeCutValue = tree.getRawParameterValue (ids::lfeCut);
    widthValue = tree.getRawParameterValue (ids::width);
    rotationValue = tree.getRawParameterValue (ids::rotation);
    sourceValue = tree.getRawParameterValue (ids::source);
    formatValue = tree.getRawParameterValue (ids::format);
    orderValue = tree.getRawParameterValue (ids::order);
    outputValue = tree.getRawParameterValue (ids::output);
    stereo.store (sourceValue->load() > 0.5f);
}

juce::AudioProcessorEditor* GyraneProcessor::createEditor() { return new GyraneEditor (*this); }

bool GyraneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet().size(), out = layouts.getMainOutputChannelSet().size();
    return in >= 1 && in <= maxChannels && out >= 2 && out <= maxChannels;
}

void GyraneProcessor::processorLayoutsChanged() { routingTables.post (buildRoutingTables()); }

juce::AudioChannelSet GyraneProcessor::getOutputLayout() const
{
    if (const auto* bus = getBus (false, 0))
        return bus->getCurrentLayout();
    return {};
}

const GyraneProcessor::RoutingTable& GyraneProcessor::RoutingTables::at (int format, int order) const noexcept
{
    format = juce::jlimit (0, numFormats - 1, format);
    order = juce::jlimit (0, numOrders - 1, order);
    return tables[(size_t) (format * numOrders + order)];
}

std::unique_ptr<GyraneProcessor::RoutingTables> GyraneProcessor::buildRoutingTables() const
{
    auto made = std::make_unique<RoutingTables>();
    for (int f = 0; f < numFormats; ++f)
        for (int o = 0; o < numOrders; ++o)
            made->tables[(size_t) (f * numOrders + o)] = buildRoutingTable (f, o);
    return made;
}

GyraneProcessor::RoutingTable GyraneProcessor::buildRoutingTable (int f, int o) const
{
    const auto* bus = getBus (false, 0);
    const auto& layout = bus != nullptr ? bus->getCurrentLayout() : noLayout;
    const int c = std::min (getTotalNumOutputChannels(), maxChannels);

    RoutingTable table;
    table.format = f;
    table.order = orderSmpte;
    table.outputCount = c;

    if (o == orderHost && ! isDiscrete (layout))
    {
        RoutingTable host = table;
        bool found = true;
        for (const int slot : smpteOrderFor (f))
        {
            const auto speaker = hostSpeakerFor (slot);
            int index = layout.getChannelIndexForType (speaker.first);
            if (index < 0 && speaker.second != juce::AudioChannelSet::unknown)
                index = layout.getChannelIndexForType (speaker.second);
            if (index < 0 || index >= c)
            {
                found = false;
                break;
            }
            host.channel[(size_t) slot] = index;
        }
        if (found)
        {
            host.order = orderHost;
            host.followsHost = true;
            return host;
        }
    }

    // A chosen order, plain channels, or a host layout without a place for
    // every speaker: the order's list on channel numbers from 0.
    const int effective = o != orderHost ? o : orderSmpte;
    table.order = effective;
    const auto order = channelOrderFor (f, effective);
    for (int j = 0; j < order.size; ++j)
        table.channel[(size_t) order[j]] = j < c ? j : -1;
    return table;
}

GyraneProcessor::RoutingTable GyraneProcessor::copyRoutingTable() const
{
    return buildRoutingTable ((int) formatValue->load(), (int) orderValue->load());
}

GyraneProcessor::SourcePositions GyraneProcessor::sourcePositions() const noexcept
{
    const float x = xValue->load(), y = yValue->load();
    const float w = widthValue->load() * 0.01f, r = rotationValue->load() * 0.017453292f;
    const float dx = w * std::cos (r), dy = w * std::sin (r);
    const auto clamp = [] (float v) { return juce::jlimit (-1.0f, 1.0f, v); };
    return { { x, y }, { clamp (x - dx), clamp (y + dy) }, { clamp (x + dx), clamp (y - dy) } };
}

tolva::KitProcessor::Latency GyraneProcessor::prepareProcessing (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    scratch.setSize (3, std::max (1, maximumBlockSize), false, true, false); // two sources, the LFE send

    for (auto& filter : lfeFilters)
    {
        filter.design (lowPass (sampleRate, 120.0f));
        filter.reset();
    }
    lfeDesignedCutoff = -1.0f;

    routingTables.install (buildRoutingTables());
    audioRouting = nullptr;
    for (auto& cache : gainCaches)
        cache.reset();

    for (auto& source : previousGains)
        source.fill (0.0f);
    outputGainJumps.store (true);
    stereo.store (sourceValue->load() > 0.5f);
    return { 0, 0 };
}

void GyraneProcessor::processAudio (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // A block longer than announced is panned in pieces of the prepared length
    // rather than growing the scratch buffer here.
    const int chunk = scratch.getNumSamples();
    for (int offset = 0; offset < numSamples; offset += chunk)
        processChunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, std::min (chunk, numSamples - offset));
}

void GyraneProcessor::processChunk (float* const* channels, int numChannels, int offset, int n) noexcept
{
    if (n <= 0)
        return;
    const int inCount = std::min ({ getTotalNumInputChannels(), 2, numChannels });
    const int outCount = std::min ({ getTotalNumOutputChannels(), maxChannels, numChannels });
    const bool isStereo = sourceValue->load() > 0.5f;
    stereo.store (isStereo);

    routingTables.take();
    const auto* tables = routingTables.get();
    audioRouting = tables != nullptr ? &tables->at ((int) formatValue->load(), (int) orderValue->load()) : &unroutedTable;
    const auto& table = *audioRouting;

    float* s0 = scratch.getWritePointer (0);
    float* s1 = scratch.getWritePointer (1);
    if (inCount <= 0)
    {
        std::fill (s0, s0 + n, 0.0f);
        std::fill (s1, s1 + n, 0.0f);
    }
    else
    {
        const float* in0 = channels[0] + offset;
        const float* in1 = channels[std::min (1, inCount - 1)] + offset;
        std::copy (in0, in0 + n, s0);
        std::copy (in1, in1 + n, s1);
        if (! isStereo && inCount == 2)
            for (int i = 0; i < n; ++i)
                s0[i] = 0.5f * (s0[i] + s1[i]);
    }

    const float d = divergenceValue->load() * 0.01f;
    const auto points = sourcePositions();
    const int f = table.format;
    std::array<SlotValues, 2> gains {};
    if (isStereo)
    {
        gains[0] = gainCaches[0].gains (points.left.x, points.left.y, f, d);
        gains[1] = gainCaches[1].gains (points.right.x, points.right.y, f, d);
        for (int s = 0; s < numSlots; ++s)
            speakerLevels[(size_t) s].store (std::sqrt ((gains[0][(size_t) s] * gains[0][(size_t) s]
                                                         + gains[1][(size_t) s] * gains[1][(size_t) s]) * 0.5f));
    }
    else
    {
        gains[0] = gainCaches[0].gains (points.centre.x, points.centre.y, f, d);
        for (int s = 0; s < numSlots; ++s)
            speakerLevels[(size_t) s].store (gains[0][(size_t) s]);
    }

    // Each source's gain ramp for every output channel (none where it stays
    // at 0), the LFE send and the output gain, then every channel in one pass.
    const float step = 1.0f / (float) n;
    std::array<std::array<Ramp, 2>, maxChannels> ramps {};
    std::array<int, maxChannels> kinds {};
    for (int k = 0; k < (isStereo ? 2 : 1); ++k)
    {
        std::array<float, maxChannels> target {};
        for (const int slot : smpteOrderFor (f))
        {
            const int c = table.channel[(size_t) slot];
            if (slot != slotLFE && c >= 0 && c < maxChannels)
                target[(size_t) c] = gains[(size_t) k][(size_t) slot];
        }
        for (int ch = 0; ch < outCount; ++ch)
        {
            auto& previous = previousGains[(size_t) k][(size_t) ch];
            const float from = previous, to = target[(size_t) ch];
            if (from == 0.0f && to == 0.0f)
                continue;
            ramps[(size_t) ch][(size_t) k] = { from, (to - from) * step };
            kinds[(size_t) ch] |= 1 << k;
            previous = to;
        }
    }

    Ramp send;
    const int sendChannel = sendLfe (n, outCount, isStereo, send);
    if (sendChannel >= 0)
        kinds[(size_t) sendChannel] |= 4;

    const float outputDb = outputValue->load();
    if (outputDb != convertedOutputDb)
    {
        convertedOutputGain = std::pow (10.0f, outputDb / 20.0f);
        convertedOutputDb = outputDb;
    }
    const float g = convertedOutputGain;
    const float gainFrom = outputGainJumps.exchange (false) ? g : previousOutputGain;
    const Ramp gain { gainFrom, (g - gainFrom) / (float) n };
    const int gainKind = gainFrom != g ? 2 : (g != 1.0f ? 1 : 0);
    previousOutputGain = g;

    const float* low = scratch.getReadPointer (2);
    const bool watched = meterWatch.isWatched (*this);
    for (int ch = 0; ch < outCount; ++ch)
    {
        float* out = channels[ch] + offset;
        const auto& r = ramps[(size_t) ch];
        mixChannels[(size_t) (kinds[(size_t) ch] | gainKind << 3)](out, n, s0, s1, low, r[0], r[1], send, gain);
        if (watched)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (out, n);
            raiseTo (outputPeaks[(size_t) ch], std::max (-range.getStart(), range.getEnd()));
        }
    }
    for (int ch = outCount; ch < numChannels; ++ch)
        std::fill (channels[ch] + offset, channels[ch] + offset + n, 0.0f);
}

int GyraneProcessor::sendLfe (int n, int outCount, bool isStereo, gyrane::GainRamp& ramp) noexcept
{
    const auto& table = *audioRouting;
    const float db = lfeValue->load();
    const bool hasLfe = table.format == format51 || table.format == format71;
    if (db != convertedLfeDb)
    {
        convertedLfeGain = std::pow (10.0f, db / 20.0f);
        convertedLfeDb = db;
    }
    const float target = hasLfe && db > lfeOffDb ? convertedLfeGain : 0.0f;
    const int c = table.channel[slotLFE];
    if (c < 0 || c >= outCount || (target == 0.0f && previousLfeGain == 0.0f))
    {
        previousLfeGain = 0.0f;
        return -1;
    }

    const float cutoff = lfeCutValue->load();
    if (std::abs (cutoff - lfeDesignedCutoff) > 0.5f)
    {
        // The filters keep their state: a moved cut-off does not click.
        for (auto& filter : lfeFilters)
            filter.design (lowPass (sampleRate, cutoff));
        lfeDesignedCutoff = cutoff;
    }

    const float* s0 = scratch.getReadPointer (0);
    const float* s1 = scratch.getReadPointer (1);
    float* low = scratch.getWritePointer (2);
    // The sections work on copies held in registers: through the members, each
    // sample's state went to memory and back (the output might have aliased
    // it), which lengthened the chain a sample waits on. The same arithmetic.
    auto first = lfeFilters[0], second = lfeFilters[1];
    if (isStereo)
        for (int i = 0; i < n; ++i)
            low[i] = second.process (first.process (0.5f * (s0[i] + s1[i])));
    else
        for (int i = 0; i < n; ++i)
            low[i] = second.process (first.process (s0[i]));
    lfeFilters[0] = first;
    lfeFilters[1] = second;
    ramp = { previousLfeGain, (target - previousLfeGain) / (float) n };
    previousLfeGain = target;
    return c;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GyraneProcessor(); }
