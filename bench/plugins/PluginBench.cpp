// tolva_bench_plugins: the cost of our plug-ins against LV2 peers of other
// makers on the same audio and settings (bench/plugins/README.md).
//
// Each row loads one of our VST3 bundles from the Plugins folder (through JUCE's
// VST3 host, as the workstation and any outside host load them) and its peers
// through lilv, feeds both the same stereo pink noise block by block, and times
// each side by the thread's CPU time. Runs of the two sides alternate; the
// figure is the fastest of the rounds (the least disturbed by other work), with
// the median beside it.

#include "bench/plugins/BenchClocks.h"
#include "bench/plugins/BenchIdle.h"
#include "bench/plugins/BenchOptions.h"
#include "bench/plugins/BenchRows.h"
#include "bench/plugins/JackPeer.h"
#include "bench/plugins/Lv2Peer.h"
#include "bench/plugins/Vst3Thin.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace
{
using bench::Options;
using bench::processCpuNs;
using bench::sampleRate;
using bench::threadCpuNs;

/** Stereo pink noise at -18 dBFS RMS, each channel its own: white noise through
    three one-pole low-passes whose sum falls 3 dB an octave over the audio band. */
std::array<std::vector<float>, 2> pinkNoise (size_t length)
{
    std::array<std::vector<float>, 2> out;
    std::mt19937 random (20261227);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    for (auto& channel : out)
    {
        channel.resize (length);
        float b0 = 0, b1 = 0, b2 = 0;
        double sumSquares = 0.0;
        for (auto& s : channel)
        {
            const float w = white (random);
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            s = b0 + b1 + b2 + w * 0.1848f;
            sumSquares += (double) s * s;
        }
        const float scale = (float) (std::pow (10.0, -18.0 / 20.0) / std::sqrt (sumSquares / (double) length));
        for (auto& s : channel)
            s *= scale;
    }
    return out;
}

/** A sung voice at -18 dBFS RMS, the same on both channels: notes of half a
    second to a second with short gaps, on a melody between 150 and 400 Hz,
    each with a 5.5 Hz vibrato of 40 cents, harmonics falling 6 dB an octave
    up to 8 kHz, and a breath of noise 30 dB under it. A pitch tracker finds
    it voiced through every note, where it finds pink noise unvoiced. */
std::array<std::vector<float>, 2> sungVoice (size_t length)
{
    std::array<std::vector<float>, 2> out;
    auto& v = out[0];
    v.resize (length);
    std::mt19937 random (20261230);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    const double notes[] = { 196.0, 220.0, 246.9, 261.6, 293.7, 329.6, 392.0, 349.2, 293.7, 246.9, 174.6, 155.6 };
    double phase = 0.0, vibrato = 0.0;
    size_t i = 0;
    for (int note = 0; i < length; ++note)
    {
        const auto f0 = notes[(size_t) note % std::size (notes)];
        const auto noteLength = (size_t) ((0.5 + 0.05 * (note % 11)) * sampleRate);
        const auto gap = (size_t) (0.06 * sampleRate);
        const int harmonics = std::max (1, (int) (8000.0 / (f0 * 1.03)));
        for (size_t k = 0; k < noteLength && i < length; ++k, ++i)
        {
            vibrato += 5.5 / sampleRate;
            const auto f = f0 * std::pow (2.0, 0.4 / 12.0 * std::sin (juce::MathConstants<double>::twoPi * vibrato));
            phase += f / sampleRate;
            phase -= std::floor (phase);
            double s = 0.0;
            for (int h = 1; h <= harmonics; ++h)
                s += std::sin (juce::MathConstants<double>::twoPi * h * phase) / h;
            // 20 ms in and out, so a note starts and ends as a sung one does.
            const auto edge = std::min ({ 1.0, (double) k / (0.02 * sampleRate), (double) (noteLength - k) / (0.02 * sampleRate) });
            v[i] = (float) (edge * s + 0.03 * white (random));
        }
        for (size_t k = 0; k < gap && i < length; ++k, ++i)
            v[i] = 0.003f * white (random);
    }
    double sumSquares = 0.0;
    for (auto s : v)
        sumSquares += (double) s * s;
    const float scale = (float) (std::pow (10.0, -18.0 / 20.0) / std::sqrt (sumSquares / (double) std::max<size_t> (1, length)));
    for (auto& s : v)
        s *= scale;
    out[1] = out[0];
    return out;
}

/** A stereo room of decaying noise (each side its own, falling 60 dB over the
    length), as a convolution row's peers read it from a file and ours from its state. */
juce::AudioBuffer<float> roomOf (double seconds)
{
    const int n = (int) (seconds * sampleRate);
    std::mt19937 random (3);
    std::normal_distribution<float> noise;
    juce::AudioBuffer<float> room (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            room.setSample (c, i, juce::jlimit (-1.0f, 1.0f, 0.25f * noise (random) * std::exp (-6.9f * (float) i / (float) n)));
    return room;
}

/** The room in a format's 24-bit encoding, written to `stream` (taken over). */
bool writeRoom (juce::AudioFormat& format, juce::OutputStream* stream, const juce::AudioBuffer<float>& room)
{
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return false;
    }
    return writer->writeFromAudioSampleBuffer (room, 0, room.getNumSamples());
}

/** Ambiro's state with the room as a user room of its own ("USER_IR", FLAC),
    set through the VST3 host: its component state is Ambiro's chunk (and what
    JUCE's wrapper appends to it), inside the host's "VST3PluginState". */
bool giveAmbiroTheRoom (juce::AudioPluginInstance& p, const juce::MemoryBlock& flac, std::string& error)
{
    juce::MemoryBlock hostState;
    p.getStateInformation (hostState);
    auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;
    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()) || chunk.getSize() < 9)
    {
        error = "Ambiro's state is not a VST3 component state";
        return false;
    }
    auto ambiro = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (ambiro == nullptr)
    {
        error = "Ambiro's component state holds no chunk";
        return false;
    }
    const size_t used = 8 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4) + 1;
    const juce::String id = "user:Bench room";
    ambiro->setAttribute ("room", id);
    auto* copy = ambiro->createNewChildElement ("USER_IR");
    copy->setAttribute ("id", id);
    copy->setAttribute ("name", "Bench room");
    copy->setAttribute ("origin", "Bench room.wav");
    copy->setAttribute ("flac", flac.toBase64Encoding());
    juce::MemoryBlock newChunk;
    juce::AudioProcessor::copyXmlToBinary (*ambiro, newChunk);
    if (used < chunk.getSize())
        newChunk.append (static_cast<const char*> (chunk.getData()) + used, chunk.getSize() - used);
    component->deleteAllTextElements();
    component->addTextElement (newChunk.toBase64Encoding());
    juce::MemoryBlock newHostState;
    juce::AudioProcessor::copyXmlToBinary (*host, newHostState);
    p.setStateInformation (newHostState.getData(), (int) newHostState.getSize());
    return true;
}

struct Level
{
    double rmsDb = -200.0, peakDb = -200.0;
};

/** One side of a row: something that processes a stereo block into `out`. */
struct Side
{
    std::string name, settings;
    std::function<void (const float* const* in, int n, float* const* out)> process;
};

//==============================================================================
class OurPlugin
{
public:
    /** `room`, when not empty, is the FLAC of a room given to the plug-in in
        its state before it is prepared (Ambiro's user room). */
    static std::unique_ptr<OurPlugin> load (const juce::File& bundle, const bench::Settings& settings, int blockSize,
                                            std::string& error, const juce::MemoryBlock& room = {}, double rate = sampleRate)
    {
        if (! bundle.exists())
        {
            error = "not built: " + bundle.getFullPathName().toStdString();
            return {};
        }
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        if (types.isEmpty())
        {
            error = "no VST3 plug-in in " + bundle.getFullPathName().toStdString();
            return {};
        }
        juce::String message;
        auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, message);
        if (instance == nullptr)
        {
            error = "could not load " + bundle.getFullPathName().toStdString() + ": " + message.toStdString();
            return {};
        }

        // Main stereo in and out; a key input stays off, as in a plain insert.
        auto layout = instance->getBusesLayout();
        for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
            layout.inputBuses.getReference (bus) = juce::AudioChannelSet::disabled();
        instance->setBusesLayout (layout);

        std::unique_ptr<OurPlugin> ours (new OurPlugin());
        ours->instance = std::move (instance);
        auto& p = *ours->instance;
        p.setNonRealtime (false);
        if (! room.isEmpty() && ! giveAmbiroTheRoom (p, room, error))
            return {};
        // A convolution row's settings go in before the plug-in is prepared:
        // preparing builds the response the settings shape, so the first
        // block already convolves with it.
        if (room.isEmpty())
            p.prepareToPlay (rate, blockSize);
        // Where the thin host starts from: the state before the settings,
        // which reach the processor in the first block as they do here.
        if (! ours->savedState (ours->stateBeforeSettings, ours->controllerBeforeSettings))
        {
            error = "JUCE's host gave no component state for " + bundle.getFileName().toStdString();
            return {};
        }

        std::ostringstream described;
        for (const auto& [name, value] : settings)
        {
            juce::AudioProcessorParameter* param = nullptr;
            for (auto* candidate : p.getParameters())
                if (candidate->getName (128) == juce::String (name))
                    param = candidate;
            if (param == nullptr)
            {
                error = types[0]->name.toStdString() + " has no parameter \"" + name + "\"";
                return {};
            }
            const float normalised = param->getValueForText (juce::String (value));
            param->setValueNotifyingHost (normalised);
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
                ours->settingsById.emplace_back ((std::uint32_t) hosted->getParameterID().getLargeIntValue(), param->getValue());
            described << (described.tellp() > 0 ? ", " : "") << name << "="
                      << param->getText (param->getValue(), 64).toStdString();
        }
        if (! room.isEmpty())
            p.prepareToPlay (rate, blockSize);
        ours->settingsBeforePrepare = ! room.isEmpty();
        if (! room.isEmpty())
            described << ", the room's tail " << juce::String (p.getTailLengthSeconds(), 2).toStdString() << " s";
        ours->settings = described.str();

        const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        ours->buffer.setSize (std::max (2, channels), blockSize);
        return ours;
    }

    ~OurPlugin()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    std::string name() const { return instance->getName().toStdString(); }

    /** The plug-in's component and controller states as JUCE's host saves
        them (its "VST3PluginState"), for the thin host to start from. */
    bool savedState (juce::MemoryBlock& component, juce::MemoryBlock& controller) const
    {
        juce::MemoryBlock hostState;
        instance->getStateInformation (hostState);
        auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (host == nullptr)
            return false;
        component.reset();
        controller.reset();
        if (auto* c = host->getChildByName ("IComponent"))
            component.fromBase64Encoding (c->getAllSubText());
        if (auto* c = host->getChildByName ("IEditController"))
            controller.fromBase64Encoding (c->getAllSubText());
        return component.getSize() > 0;
    }

    int numOutputChannels() const { return instance->getTotalNumOutputChannels(); }

    void process (const float* const* in, int n, float* const* out)
    {
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        // Inputs past the two fed are silent; outputs are the plug-in's to
        // write (clearing them too cost an eight-channel plug-in a pass over
        // its buffer the peers are not charged).
        for (int ch = 2; ch < instance->getTotalNumInputChannels(); ++ch)
            buffer.clear (ch, 0, n);
        buffer.copyFrom (0, 0, in[0], n);
        buffer.copyFrom (1, 0, in[1], n);
        instance->processBlock (buffer, midi);
        midi.clear();
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out[0]);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out[1]);
    }

    /** The whole block as it came out, every channel. */
    const juce::AudioBuffer<float>& processWhole (const float* const* in, int n)
    {
        scratch0.resize ((size_t) n);
        scratch1.resize ((size_t) n);
        float* copies[2] = { scratch0.data(), scratch1.data() };
        process (in, n, copies);
        return buffer;
    }

    std::string settings;
    juce::MemoryBlock stateBeforeSettings, controllerBeforeSettings;
    bench::Vst3Thin::Parameters settingsById; // the settings as the host handed them over
    bool settingsBeforePrepare = false;       // a convolution row's: set before it was prepared

private:
    OurPlugin() = default;
    std::vector<float> scratch0, scratch1;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** Ours through the bench's thin VST3 host, as JUCE's host has `ours`: the
    same state (a convolution row's room in it) and the same settings, handed
    over in the first block. */
std::unique_ptr<bench::Vst3Thin> thinFrom (const OurPlugin& ours, const juce::File& bundle, int blockSize, std::string& error,
                                           double rate = sampleRate)
{
    return bench::Vst3Thin::load (bundle, ours.stateBeforeSettings, ours.controllerBeforeSettings, ours.settingsById,
                                  ours.settingsBeforePrepare, rate, blockSize, error);
}

//==============================================================================
struct Timing
{
    std::vector<double> nsPerSample;
    Level level;

    double best() const { return *std::min_element (nsPerSample.begin(), nsPerSample.end()); }
    double median() const
    {
        auto v = nsPerSample;
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }
};

/** Runs the whole signal through a side in blocks, timed by the thread's CPU time. */
double runOnce (Side& side, const std::array<std::vector<float>, 2>& input, int blockSize, Level* level,
                bool wholeProcess = false)
{
    const auto now = wholeProcess ? processCpuNs : threadCpuNs;
    const int length = (int) input[0].size();
    std::vector<float> out0 ((size_t) blockSize), out1 ((size_t) blockSize);
    float* out[2] = { out0.data(), out1.data() };
    double sumSquares = 0.0;
    float peak = 0.0f;

    const juce::ScopedNoDenormals noDenormals;
    const double start = now();
    for (int pos = 0; pos < length; pos += blockSize)
    {
        const int n = std::min (blockSize, length - pos);
        const float* in[2] = { input[0].data() + pos, input[1].data() + pos };
        side.process (in, n, out);
        if (level != nullptr)
            for (int i = 0; i < n; ++i)
            {
                sumSquares += (double) out0[(size_t) i] * out0[(size_t) i] + (double) out1[(size_t) i] * out1[(size_t) i];
                peak = std::max ({ peak, std::abs (out0[(size_t) i]), std::abs (out1[(size_t) i]) });
            }
    }
    const double elapsed = now() - start;
    if (level != nullptr)
    {
        level->rmsDb = 10.0 * std::log10 (std::max (1.0e-20, sumSquares / (2.0 * length)));
        level->peakDb = 20.0 * std::log10 (std::max (1.0e-10f, peak));
    }
    return elapsed / length;
}

/** A row's bundle: ours from the Plugins folder, a test fixture from the tests' folder. */
juce::File bundleOf (const bench::Row& row, const Options& options)
{
    const std::string fixturePrefix = "test-plugins/";
    return row.bundle.rfind (fixturePrefix, 0) == 0
               ? juce::File (TOLVA_BENCH_TEST_PLUGINS_DIR).getChildFile (row.bundle.substr (fixturePrefix.size()))
               : options.pluginsDir.getChildFile (row.bundle);
}

/** A convolution row's room as ours takes it in its state (FLAC). */
juce::MemoryBlock roomFlac (double seconds)
{
    juce::MemoryBlock data;
    juce::FlacAudioFormat flac;
    writeRoom (flac, new juce::MemoryOutputStream (data, false), roomOf (seconds));
    return data;
}

/** Each row's bundle (ours, from the Plugins folder) against the same bundle
    from another folder (an older build) on the same input and settings, every
    output channel: the largest difference, or that the two are the same to
    the bit. No timing. */
int runNull (const Options& options, const std::array<std::vector<float>, 2>& input)
{
    std::printf ("Output against the bundles in %s (%.0f s of %s, every channel)\n\n",
                 options.nullAgainst.getFullPathName().toRawUTF8(), options.seconds, options.voice ? "sung voice" : "pink noise");
    const int length = (int) input[0].size();
    for (const auto& row : bench::rows())
    {
        if (row.bundle.rfind ("test-plugins/", 0) == 0)
            continue;
        if (! options.rowFilter.empty() && row.name.find (options.rowFilter) == std::string::npos)
            continue;
        for (const int blockSize : options.blockSizes)
        {
            std::string error;
            const juce::MemoryBlock noRoom;
            const auto room = row.roomSeconds > 0.0 ? roomFlac (row.roomSeconds) : noRoom;
            auto ours = OurPlugin::load (options.pluginsDir.getChildFile (row.bundle), row.ours, blockSize, error, room, row.rate);
            auto theirs = error.empty()
                            ? OurPlugin::load (options.nullAgainst.getChildFile (row.bundle), row.ours, blockSize, error, room, row.rate)
                            : nullptr;
            if (! error.empty())
            {
                std::printf ("%-28s %5d   skipped: %s\n", row.name.c_str(), blockSize, error.c_str());
                continue;
            }
            // A convolution row's response may be built on a thread of the
            // plug-in's own: both are given time before the first block.
            if (row.roomSeconds > 0.0)
                juce::Thread::sleep (2000);
            double worst = 0.0, peak = 0.0;
            long long differing = 0;
            const juce::ScopedNoDenormals noDenormals;
            for (int pos = 0; pos < length; pos += blockSize)
            {
                const int n = std::min (blockSize, length - pos);
                const float* in[2] = { input[0].data() + pos, input[1].data() + pos };
                const auto& a = ours->processWhole (in, n);
                const auto& b = theirs->processWhole (in, n);
                for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float x = a.getSample (ch, i), y = b.getSample (ch, i);
                        if (std::memcmp (&x, &y, sizeof x) != 0)
                            ++differing;
                        worst = std::max (worst, (double) std::abs (x - y));
                        peak = std::max (peak, (double) std::abs (y));
                    }
            }
            if (differing == 0)
                std::printf ("%-28s %5d   the same to the bit (peak %.1f dBFS)\n", row.name.c_str(), blockSize,
                             20.0 * std::log10 (std::max (peak, 1.0e-10)));
            else
                std::printf ("%-28s %5d   %lld samples differ, by up to %.1f dB against the peak\n", row.name.c_str(), blockSize,
                             differing, 20.0 * std::log10 (std::max (worst, 1.0e-30) / std::max (peak, 1.0e-10)));
            std::fflush (stdout);
        }
    }
    return 0;
}

/** Each row's bundle through the thin host against the same bundle through
    JUCE's host, from the same state, on the same input: every output channel
    the same to the bit, or by how much they differ. Also that the thin host's
    plug-in left its input (the bench's signal, handed over as it is) alone. */
int runNullHosts (const Options& options, const std::array<std::vector<float>, 2>& input)
{
    std::printf ("Output through the thin VST3 host against JUCE's VST3 host (%.0f s of %s, every channel)\n\n",
                 options.seconds, options.voice ? "sung voice" : "pink noise");
    const int length = (int) input[0].size();
    const auto untouched = input;
    std::set<std::string> done;
    for (const auto& row : bench::rows())
    {
        if (! options.rowFilter.empty() && row.name.find (options.rowFilter) == std::string::npos)
            continue;
        if (! done.insert (row.name).second)
            continue; // the same bundle and settings against another peer
        for (const int blockSize : options.blockSizes)
        {
            std::string error;
            const auto bundle = bundleOf (row, options);
            const juce::MemoryBlock noRoom;
            const auto room = row.roomSeconds > 0.0 ? roomFlac (row.roomSeconds) : noRoom;
            auto juceHosted = OurPlugin::load (bundle, row.ours, blockSize, error, room, row.rate);
            auto thin = error.empty() ? thinFrom (*juceHosted, bundle, blockSize, error, row.rate) : nullptr;
            if (! error.empty())
            {
                std::printf ("%-28s %5d   skipped: %s\n", row.name.c_str(), blockSize, error.c_str());
                continue;
            }
            // A convolution row's response may be built on a thread of the
            // plug-in's own: both are given time before the first block.
            if (row.roomSeconds > 0.0)
                juce::Thread::sleep (2000);
            const int channels = std::min (juceHosted->numOutputChannels(), thin->numOutputChannels());
            // JUCE's host hands its channels over in JUCE's order, the thin
            // host in the VST3 bus's (they differ past the first four of a 7.1
            // bus): each of JUCE's channels is compared with every thin one,
            // and matched with the one it differs from least.
            struct Pair { long long differing = 0, lastBit = 0; double worst = 0.0; };
            std::vector<std::vector<Pair>> pairs ((size_t) channels, std::vector<Pair> ((size_t) channels));
            std::vector<float> out0 ((size_t) blockSize), out1 ((size_t) blockSize);
            float* out[2] = { out0.data(), out1.data() };
            double peak = 0.0;
            const juce::ScopedNoDenormals noDenormals;
            for (int pos = 0; pos < length; pos += blockSize)
            {
                const int n = std::min (blockSize, length - pos);
                const float* in[2] = { input[0].data() + pos, input[1].data() + pos };
                const auto& a = juceHosted->processWhole (in, n);
                thin->process (in, n, out);
                for (int ca = 0; ca < channels; ++ca)
                    for (int cb = 0; cb < channels; ++cb)
                    {
                        const float* x = a.getReadPointer (ca);
                        const float* y = thin->channel (cb);
                        auto& pair = pairs[(size_t) ca][(size_t) cb];
                        for (int i = 0; i < n; ++i)
                            if (std::memcmp (x + i, y + i, sizeof (float)) != 0)
                            {
                                ++pair.differing;
                                if (std::nextafter (x[i], y[i]) == y[i])
                                    ++pair.lastBit;
                                pair.worst = std::max (pair.worst, (double) std::abs (x[i] - y[i]));
                            }
                    }
                for (int ca = 0; ca < channels; ++ca)
                    for (int i = 0; i < n; ++i)
                        peak = std::max (peak, (double) std::abs (a.getSample (ca, i)));
            }
            long long differing = 0, lastBit = 0;
            double worst = 0.0;
            std::string order;
            bool reordered = false;
            for (int ca = 0; ca < channels; ++ca)
            {
                const auto& row = pairs[(size_t) ca];
                const auto best = (int) (std::min_element (row.begin(), row.end(), [] (const Pair& l, const Pair& r) {
                                             return l.differing < r.differing;
                                         }) - row.begin());
                // The channel of the same index where it does as well as any.
                const int matched = row[(size_t) ca].differing == row[(size_t) best].differing ? ca : best;
                const auto& pair = row[(size_t) matched];
                reordered = reordered || matched != ca;
                order += (order.empty() ? "" : " ") + std::to_string (matched);
                differing += pair.differing;
                lastBit += pair.lastBit;
                worst = std::max (worst, pair.worst);
            }
            const std::string orderNote = reordered ? " (JUCE's channels as the thin host's " + order + ")" : "";
            const bool inputKept = untouched == input;
            if (differing == 0)
                std::printf ("%-28s %5d   %d channels the same to the bit%s (peak %.1f dBFS)%s\n", row.name.c_str(), blockSize,
                             channels, orderNote.c_str(), 20.0 * std::log10 (std::max (peak, 1.0e-10)),
                             inputKept ? "" : "; THE INPUT WAS WRITTEN");
            else
                std::printf ("%-28s %5d   %lld samples differ (%lld by the last bit)%s, by up to %.1f dB against the peak%s\n",
                             row.name.c_str(), blockSize, differing, lastBit, orderNote.c_str(),
                             20.0 * std::log10 (std::max (worst, 1.0e-30) / std::max (peak, 1.0e-10)),
                             inputKept ? "" : "; THE INPUT WAS WRITTEN");
            std::fflush (stdout);
        }
    }
    return 0;
}
} // namespace

/** A JACK row's program: zita-rev1 on its own options, or this bench as a
    client that only copies. */
bench::JackProgram jackProgramFor (const std::string& name)
{
    if (name == "pass-through")
        return { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
                 { "--jack-pass-through", "{server}", "{client}" }, false };
    return { name, { "-s", "{server}", "-name", "{client}" }, true };
}

int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == "--jack-pass-through")
        return bench::JackPeer::passThrough (argv[2], argv[3]);
    const Options options = bench::parse (argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    if (options.idleSeconds > 0.0)
        return bench::runIdle (options);
    const auto input = options.voice ? sungVoice ((size_t) (options.seconds * sampleRate))
                                     : pinkNoise ((size_t) (options.seconds * sampleRate));
    if (options.nullAgainst != juce::File())
        return runNull (options, input);
    if (options.nullHosts)
        return runNullHosts (options, input);
    bench::Lv2World world;

    // The convolution rows' room, made once: a WAV file for the peers, FLAC for ours.
    std::map<double, std::pair<std::unique_ptr<juce::TemporaryFile>, juce::MemoryBlock>> rooms;
    const auto roomFor = [&] (double seconds) -> const std::pair<std::unique_ptr<juce::TemporaryFile>, juce::MemoryBlock>& {
        auto& made = rooms[seconds];
        if (made.first == nullptr)
        {
            const auto room = roomOf (seconds);
            made.first = std::make_unique<juce::TemporaryFile> (".wav");
            juce::WavAudioFormat wav;
            juce::FlacAudioFormat flac;
            writeRoom (wav, made.first->getFile().createOutputStream().release(), room);
            writeRoom (flac, new juce::MemoryOutputStream (made.second, false), room);
        }
        return made;
    };
    std::printf ("%.0f s of 48 kHz stereo %s at -18 dBFS RMS, %d rounds, thread CPU time, ns per stereo sample\n"
                 "(best of the rounds, median in brackets)\n\n",
                 options.seconds, options.voice ? "sung voice" : "pink noise", options.rounds);
    std::printf ("ours through JUCE's VST3 host (what a musician's host pays) and through the bench's thin one\n"
                 "(what lilv charges a peer); ratio: ours / peer, each way\n\n");
    std::printf ("%-28s %-40s %5s %16s %16s %16s %7s %7s\n", "row", "peer", "block", "ours (JUCE)", "ours (thin)", "peer",
                 "JUCE/p", "thin/p");

    for (const auto& row : bench::rows())
    {
        std::string peerNames;
        for (const auto& p : row.peers)
        {
            const auto slash = p.uri.find_last_of ("/");
            peerNames += (peerNames.empty() ? "" : " + ") + p.uri.substr (slash + 1);
        }
        if (! row.jackProgram.empty())
            peerNames = row.jackProgram + " (JACK)";
        if (row.reference)
            peerNames += " (ref.)";
        if (! options.rowFilter.empty() && (row.name + " " + peerNames).find (options.rowFilter) == std::string::npos)
            continue;

        for (const int blockSize : options.blockSizes)
        {
            std::string error;
            const auto bundle = bundleOf (row, options);
            const juce::MemoryBlock noRoom;
            const auto* room = row.roomSeconds > 0.0 ? &roomFor (row.roomSeconds) : nullptr;
            auto ours = OurPlugin::load (bundle, row.ours, blockSize, error, room != nullptr ? room->second : noRoom, row.rate);
            std::unique_ptr<bench::Vst3Thin> thin;
            if (error.empty() && options.thinHost)
                thin = thinFrom (*ours, bundle, blockSize, error, row.rate);
            std::vector<std::unique_ptr<bench::Lv2Peer>> peers;
            for (const auto& spec : row.peers)
                if (error.empty())
                {
                    const std::string roomPath = room != nullptr ? room->first->getFile().getFullPathName().toStdString() : "";
                    peers.push_back (bench::Lv2Peer::create (world, spec.uri, spec.ports, sampleRate, blockSize, error,
                                                             spec.fileProperty, roomPath, spec.fileKey));
                    if (peers.back() == nullptr && error.empty())
                        error = "could not load " + spec.uri;
                }
            std::unique_ptr<bench::JackPeer> jack;
            if (error.empty() && ! row.jackProgram.empty())
                jack = bench::JackPeer::start (jackProgramFor (row.jackProgram), sampleRate, blockSize, error);
            if (! error.empty())
            {
                std::printf ("%-28s %-40s %5d   skipped: %s\n", row.name.c_str(), peerNames.c_str(), blockSize, error.c_str());
                continue;
            }

            Side ourSide { ours->name(), ours->settings,
                           [&] (const float* const* in, int n, float* const* out) { ours->process (in, n, out); } };
            Side thinSide { ours->name() + " (thin host)", ours->settings,
                            [&] (const float* const* in, int n, float* const* out) { thin->process (in, n, out); } };

            // A chain of peers runs through two pairs of buffers of its own.
            std::array<std::vector<float>, 4> chain;
            for (auto& c : chain)
                c.assign ((size_t) blockSize, 0.0f);
            std::string peerSettings;
            for (size_t k = 0; k < peers.size(); ++k)
                peerSettings += (k > 0 ? "; " : "") + peers[k]->name() + ": " + peers[k]->describeSettings();
            Side peerSide { peerNames, peerSettings, [&] (const float* const* in, int n, float* const* out) {
                               const float* from[2] = { in[0], in[1] };
                               for (size_t k = 0; k < peers.size(); ++k)
                               {
                                   const bool last = k + 1 == peers.size();
                                   float* pair[2] = { chain[(k % 2) * 2].data(), chain[(k % 2) * 2 + 1].data() };
                                   float* const* to = last ? out : pair;
                                   peers[k]->process (from, to, n);
                                   from[0] = to[0];
                                   from[1] = to[1];
                               }
                           } };

            // A second of warming up each, then the rounds, the sides taking
            // turns at going first.
            const std::array<std::vector<float>, 2> warm { std::vector<float> (input[0].begin(), input[0].begin() + (long) std::min<size_t> (48000, input[0].size())),
                                                          std::vector<float> (input[1].begin(), input[1].begin() + (long) std::min<size_t> (48000, input[1].size())) };
            const bool hasPeer = ! peers.empty() || jack != nullptr;
            if (jack != nullptr)
                peerSide.settings = (row.jackProgram == "pass-through" ? "the bench's own client, copying its inputs to its outputs"
                                                                       : row.jackProgram + " at its own settings (its controls are in its window only)")
                                    + std::string (", in a JACK server of the bench's own, freewheeling; the CPU time of its whole process");
            const auto runPeer = [&] (const std::array<std::vector<float>, 2>& signal, Level* level) {
                if (jack == nullptr)
                    return runOnce (peerSide, signal, blockSize, level, room != nullptr);
                Level measured;
                const double ns = jack->run (signal, measured.rmsDb, measured.peakDb);
                if (level != nullptr)
                    *level = measured;
                return ns;
            };
            if (room != nullptr && hasPeer)
            {
                // A peer may read its file on a thread of its own: until it
                // answers with reverb (or 20 s have passed), blocks of noise.
                std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
                float* out[2] = { l.data(), r.data() };
                bool heard = false;
                for (int tries = 0; tries < 4000 && ! heard; ++tries)
                {
                    const float* in[2] = { input[0].data(), input[1].data() };
                    peerSide.process (in, std::min (blockSize, (int) input[0].size()), out);
                    for (int i = 0; i < blockSize && ! heard; ++i)
                        heard = l[(size_t) i] != 0.0f || r[(size_t) i] != 0.0f;
                    if (! heard)
                        juce::Thread::sleep (5);
                }
                if (! heard)
                {
                    std::printf ("%-28s %-40s %5d   skipped: the peer stayed silent (it did not take its room file)\n",
                                 row.name.c_str(), peerNames.c_str(), blockSize);
                    continue;
                }
            }

            // The sides of the row in the order of the first round; each
            // round starts one further along.
            enum Which { juceSide, thinHostSide, peerOnly };
            std::vector<Which> sides;
            if (options.juceHost)
                sides.push_back (juceSide);
            if (thin != nullptr)
                sides.push_back (thinHostSide);
            if (hasPeer)
                sides.push_back (peerOnly);
            Timing timings[3];
            const auto runSide = [&] (Which which, const std::array<std::vector<float>, 2>& signal, Level* level) {
                if (which == peerOnly)
                    return runPeer (signal, level);
                return runOnce (which == juceSide ? ourSide : thinSide, signal, blockSize, level, room != nullptr);
            };
            for (const auto which : sides)
                runSide (which, warm, nullptr);
            for (int round = 0; round < options.rounds; ++round)
                for (size_t turn = 0; turn < sides.size(); ++turn)
                {
                    const auto which = sides[(turn + (size_t) round) % sides.size()];
                    timings[which].nsPerSample.push_back (runSide (which, input, nullptr));
                }
            // The output's level from a run of its own after the timed ones:
            // summing it costs a light plug-in as much as its processing.
            if (options.showSettings)
                for (const auto which : sides)
                    runSide (which, input, &timings[which].level);

            const auto figure = [&] (Which which) -> std::string {
                if (timings[which].nsPerSample.empty())
                    return "-";
                char text[40];
                std::snprintf (text, sizeof text, "%.1f (%.1f)", timings[which].best(), timings[which].median());
                return text;
            };
            const auto ratio = [&] (Which which) -> std::string {
                if (timings[which].nsPerSample.empty() || ! hasPeer)
                    return "-";
                char text[16];
                std::snprintf (text, sizeof text, "%.2f", timings[which].best() / timings[peerOnly].best());
                return text;
            };
            std::printf ("%-28s %-40s %5d %16s %16s %16s %7s %7s\n", row.name.c_str(), hasPeer ? peerNames.c_str() : "-",
                         blockSize, figure (juceSide).c_str(), figure (thinHostSide).c_str(), figure (peerOnly).c_str(),
                         ratio (juceSide).c_str(), ratio (thinHostSide).c_str());
            if (options.showSettings)
            {
                const auto& mine = timings[options.juceHost ? juceSide : thinHostSide];
                std::printf ("    ours: %s\n          output %.1f dB RMS, %.1f dB peak\n", ourSide.settings.c_str(),
                             mine.level.rmsDb, mine.level.peakDb);
                if (hasPeer)
                    std::printf ("    peer: %s\n          output %.1f dB RMS, %.1f dB peak\n", peerSide.settings.c_str(),
                                 timings[peerOnly].level.rmsDb, timings[peerOnly].level.peakDb);
            }
            std::fflush (stdout);
        }
    }
    return 0;
}
