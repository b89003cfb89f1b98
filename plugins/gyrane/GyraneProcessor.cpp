#include "plugins/gyrane/GyraneProcessor.h"

#include "plugins/gyrane/GyraneParameters.h"
#include "plugins/gyrane/editor/GyraneEditor.h"

namespace
{
using namespace gyrane;

using Ramp = gyrane::GainRamp;

/** One output channel of a chunk in one pass: what the panner's two sources,
    the LFE send and the output gain each did to it in a pass of their own,
    with the very same operations in the same order (the sum starts at 0 and
    adds each source's ramp times its sample, then the send, then the gain
    multiplies), so the output is the same to the bit with a fifth of the
    trips through memory. `gainKind` 0: unity (nothing), 1: a steady gain,
    2: a ramp. Where none of the sources' and send's ramps moves, `moving` is
    false and each ramp's value is worked out once: a step of +0 gives
    from + i * 0 = from + 0 at every sample, the same value to the bit.
    Built for AVX2 beside plain x86-64, with no fused multiply-adds: the same
    products and sums, eight lanes at a time instead of four. */
#if defined(__clang__)
 #define GYRANE_MIX_CLONES // clang (the fuzzing build) clones no templates: plain x86-64 only
#else
 #define GYRANE_MIX_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif
template <bool first, bool second, bool send, int gainKind, bool moving>
GYRANE_MIX_CLONES
void mixChannel (float* out, int n, const float* s0, const float* s1, const float* low, Ramp a, Ramp b, Ramp l,
                 Ramp g) noexcept
{
    const float a0 = a.from + 0.0f, b0 = b.from + 0.0f, l0 = l.from + 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        if constexpr (first)
            sum += (moving ? a.from + (float) i * a.delta : a0) * s0[i];
        if constexpr (second)
            sum += (moving ? b.from + (float) i * b.delta : b0) * s1[i];
        if constexpr (send)
            sum += low[i] * (moving ? l.from + (float) i * l.delta : l0);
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
    return &mixChannel<(index & 1) != 0, (index & 2) != 0, (index & 4) != 0, (index / 8) % 3, index >= 24>;
}

template <int... index>
constexpr std::array<MixChannel, sizeof... (index)> mixChannelTable (std::integer_sequence<int, index...>) noexcept
{
    return { mixChannelFor<index>()... };
}

/** By first | second << 1 | send << 2 | gainKind << 3, plus 24 where a ramp moves. */
constexpr auto mixChannels = mixChannelTable (std::make_integer_sequence<int, 48>());
constexpr int movingMix = 24;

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

} // namespace

GyraneProcessor::GyraneProcessor()
    : tolva::KitProcessor ("Gyrane",
                           BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::create7point1(), true),
                           "GYRANE", stateVersion, gyrane::createParameterLayout())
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

    const auto section = LfeLowPass::lowPass (sampleRate, 120.0);
    lfeFilter.design (section, section);
    lfeFilter.reset();
    lfeDesignedCutoff = -1.0f;

    routingTables.install (buildRoutingTables());
    audioRouting = nullptr;
    for (auto& cache : gainCaches)
        cache.reset();

    for (auto& source : previousGains)
        source.fill (0.0f);
    levelsPublished = false;
    sourcePlan = {};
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
    // What the editor reads is stored only when it changes, and without an
    // ordering fence: each value stands alone, and a fenced store a block
    // (a locked exchange on x86) cost more than a channel's mix.
    if (stereo.load (std::memory_order_relaxed) != isStereo)
        stereo.store (isStereo, std::memory_order_relaxed);

    if (routingTables.isPending())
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
    }
    else
        gains[0] = gainCaches[0].gains (points.centre.x, points.centre.y, f, d);
    const bool gainsMoved = ! levelsPublished || isStereo != publishedStereo || gains != publishedGains;
    if (gainsMoved)
    {
        for (int s = 0; s < numSlots; ++s)
        {
            const float g0 = gains[0][(size_t) s], g1 = gains[1][(size_t) s];
            speakerLevels[(size_t) s].store (isStereo ? std::sqrt ((g0 * g0 + g1 * g1) * 0.5f) : g0, std::memory_order_relaxed);
        }
        publishedGains = gains;
        publishedStereo = isStereo;
        levelsPublished = true;
    }

    // Each source's gain ramp for every output channel (none where it stays
    // at 0), the LFE send and the output gain, then every channel in one pass.
    // A plan in which no ramp moved is the plan of every block after it while
    // the gains, the routing and the channels stay: each of its ramps is
    // { gain, +0 } whatever the block's length, so it is kept, not made again.
    auto& plan = sourcePlan;
    if (gainsMoved || ! plan.steady || plan.table != &table || plan.outCount != outCount)
    {
        const float step = 1.0f / (float) n;
        plan.ramps = {};
        plan.kinds = {};
        plan.moves = {};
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
                plan.ramps[(size_t) ch][(size_t) k] = { from, (to - from) * step };
                plan.kinds[(size_t) ch] |= 1 << k;
                plan.moves[(size_t) ch] = plan.moves[(size_t) ch] || from != to;
                previous = to;
            }
        }
        plan.steady = std::none_of (plan.moves.begin(), plan.moves.end(), [] (bool m) { return m; });
        plan.table = &table;
        plan.outCount = outCount;
    }

    Ramp send;
    const int sendChannel = sendLfe (n, outCount, isStereo, send);

    const float outputDb = outputValue->load();
    if (outputDb != convertedOutputDb)
    {
        convertedOutputGain = std::pow (10.0f, outputDb / 20.0f);
        convertedOutputDb = outputDb;
    }
    const float g = convertedOutputGain;
    // Read first: the exchange, a locked instruction, only when a state was loaded.
    const bool jumps = outputGainJumps.load (std::memory_order_acquire) && outputGainJumps.exchange (false);
    const float gainFrom = jumps ? g : previousOutputGain;
    const Ramp gain { gainFrom, (g - gainFrom) / (float) n };
    const int gainKind = gainFrom != g ? 2 : (g != 1.0f ? 1 : 0);
    previousOutputGain = g;

    const float* low = scratch.getReadPointer (2);
    const bool watched = meterWatch.isWatched (*this);
    for (int ch = 0; ch < outCount; ++ch)
    {
        float* out = channels[ch] + offset;
        const auto& r = plan.ramps[(size_t) ch];
        const bool sends = ch == sendChannel, moving = plan.moves[(size_t) ch] || (sends && send.delta != 0.0f);
        const int kind = (plan.kinds[(size_t) ch] | (sends ? 4 : 0) | gainKind << 3) + (moving ? movingMix : 0);
        mixChannels[(size_t) kind](out, n, s0, s1, low, r[0], r[1], send, gain);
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
        // The filter keeps its state: a moved cut-off does not click.
        const auto section = LfeLowPass::lowPass (sampleRate, (double) cutoff);
        lfeFilter.design (section, section);
        lfeDesignedCutoff = cutoff;
    }

    const float* s0 = scratch.getReadPointer (0);
    const float* s1 = scratch.getReadPointer (1);
    float* low = scratch.getWritePointer (2);
    if (isStereo)
    {
        for (int i = 0; i < n; ++i)
            low[i] = 0.5f * (s0[i] + s1[i]);
        lfeFilter.process (low, low, n);
    }
    else
        lfeFilter.process (s0, low, n);
    ramp = { previousLfeGain, (target - previousLfeGain) / (float) n };
    previousLfeGain = target;
    return c;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GyraneProcessor(); }
