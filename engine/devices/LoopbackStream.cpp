#include "engine/devices/LoopbackStream.h"

#include <pulse/pulseaudio.h>
#include <dlfcn.h>
#include <time.h>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <functional>
#include <unistd.h>

namespace engine
{

namespace
{
    struct OutputInfo
    {
        juce::String id, description, monitor;
        int channels = 0;
        double rate = 0;
        std::uint32_t index = 0;
    };


    /** libpulse, looked up at run time: the program starts and runs where it is
        not installed (then there is no sound server to record from), and links
        none of the libraries it brings. */
    struct Pulse
    {
        decltype (&::pa_context_connect) pa_context_connect = nullptr;
        decltype (&::pa_context_disconnect) pa_context_disconnect = nullptr;
        decltype (&::pa_context_get_server_info) pa_context_get_server_info = nullptr;
        decltype (&::pa_context_get_sink_info_by_name) pa_context_get_sink_info_by_name = nullptr;
        decltype (&::pa_context_get_sink_info_list) pa_context_get_sink_info_list = nullptr;
        decltype (&::pa_context_get_state) pa_context_get_state = nullptr;
        decltype (&::pa_context_new) pa_context_new = nullptr;
        decltype (&::pa_context_unref) pa_context_unref = nullptr;
        decltype (&::pa_frame_size) pa_frame_size = nullptr;
        decltype (&::pa_mainloop_dispatch) pa_mainloop_dispatch = nullptr;
        decltype (&::pa_mainloop_free) pa_mainloop_free = nullptr;
        decltype (&::pa_mainloop_new) pa_mainloop_new = nullptr;
        decltype (&::pa_mainloop_get_api) pa_mainloop_get_api = nullptr;
        decltype (&::pa_mainloop_iterate) pa_mainloop_iterate = nullptr;
        decltype (&::pa_mainloop_poll) pa_mainloop_poll = nullptr;
        decltype (&::pa_mainloop_prepare) pa_mainloop_prepare = nullptr;
        decltype (&::pa_operation_cancel) pa_operation_cancel = nullptr;
        decltype (&::pa_operation_get_state) pa_operation_get_state = nullptr;
        decltype (&::pa_operation_unref) pa_operation_unref = nullptr;
        decltype (&::pa_stream_connect_record) pa_stream_connect_record = nullptr;
        decltype (&::pa_stream_disconnect) pa_stream_disconnect = nullptr;
        decltype (&::pa_stream_drop) pa_stream_drop = nullptr;
        decltype (&::pa_stream_get_state) pa_stream_get_state = nullptr;
        decltype (&::pa_stream_new) pa_stream_new = nullptr;
        decltype (&::pa_stream_peek) pa_stream_peek = nullptr;
        decltype (&::pa_stream_readable_size) pa_stream_readable_size = nullptr;
        decltype (&::pa_stream_unref) pa_stream_unref = nullptr;
        // Recording the other programs' streams one by one (leaving ours out).
        decltype (&::pa_stream_set_monitor_stream) pa_stream_set_monitor_stream = nullptr;
        decltype (&::pa_context_get_sink_input_info_list) pa_context_get_sink_input_info_list = nullptr;
        decltype (&::pa_proplist_gets) pa_proplist_gets = nullptr;
        // The channels of the default output and input, by name.
        decltype (&::pa_context_get_source_info_by_name) pa_context_get_source_info_by_name = nullptr;
        decltype (&::pa_channel_position_to_pretty_string) pa_channel_position_to_pretty_string = nullptr;
        bool ok = false, canCaptureStreams = false, canNameChannels = false;

        Pulse()
        {
            handle = dlopen ("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
            ok = handle != nullptr;
            ok = ok && load (pa_context_connect, "pa_context_connect");
            ok = ok && load (pa_context_disconnect, "pa_context_disconnect");
            ok = ok && load (pa_context_get_server_info, "pa_context_get_server_info");
            ok = ok && load (pa_context_get_sink_info_by_name, "pa_context_get_sink_info_by_name");
            ok = ok && load (pa_context_get_sink_info_list, "pa_context_get_sink_info_list");
            ok = ok && load (pa_context_get_state, "pa_context_get_state");
            ok = ok && load (pa_context_new, "pa_context_new");
            ok = ok && load (pa_context_unref, "pa_context_unref");
            ok = ok && load (pa_frame_size, "pa_frame_size");
            ok = ok && load (pa_mainloop_dispatch, "pa_mainloop_dispatch");
            ok = ok && load (pa_mainloop_free, "pa_mainloop_free");
            ok = ok && load (pa_mainloop_new, "pa_mainloop_new");
            ok = ok && load (pa_mainloop_get_api, "pa_mainloop_get_api");
            ok = ok && load (pa_mainloop_iterate, "pa_mainloop_iterate");
            ok = ok && load (pa_mainloop_poll, "pa_mainloop_poll");
            ok = ok && load (pa_mainloop_prepare, "pa_mainloop_prepare");
            ok = ok && load (pa_operation_cancel, "pa_operation_cancel");
            ok = ok && load (pa_operation_get_state, "pa_operation_get_state");
            ok = ok && load (pa_operation_unref, "pa_operation_unref");
            ok = ok && load (pa_stream_connect_record, "pa_stream_connect_record");
            ok = ok && load (pa_stream_disconnect, "pa_stream_disconnect");
            ok = ok && load (pa_stream_drop, "pa_stream_drop");
            ok = ok && load (pa_stream_get_state, "pa_stream_get_state");
            ok = ok && load (pa_stream_new, "pa_stream_new");
            ok = ok && load (pa_stream_peek, "pa_stream_peek");
            ok = ok && load (pa_stream_readable_size, "pa_stream_readable_size");
            ok = ok && load (pa_stream_unref, "pa_stream_unref");
            canCaptureStreams = ok && load (pa_stream_set_monitor_stream, "pa_stream_set_monitor_stream")
                                && load (pa_context_get_sink_input_info_list, "pa_context_get_sink_input_info_list")
                                && load (pa_proplist_gets, "pa_proplist_gets");
            canNameChannels = ok && load (pa_context_get_source_info_by_name, "pa_context_get_source_info_by_name")
                              && load (pa_channel_position_to_pretty_string, "pa_channel_position_to_pretty_string");
        }

        template <typename Fn> bool load (Fn& fn, const char* name)
        {
            fn = reinterpret_cast<Fn> (dlsym (handle, name));
            return fn != nullptr;
        }

        void* handle = nullptr;
    };

    const Pulse& pulse()
    {
        static const Pulse p;
        return p;
    }

    constexpr int connectTimeoutMs = 3000;
    constexpr int queryTimeoutMs = 3000;
}

/** A connection to the sound server on a main loop of its own, run by whoever
    holds the connection (no thread of libpulse's): every wait has a deadline, so
    a server that stops answering never blocks the caller for long. */
struct LoopbackStream::Connection
{
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    ~Connection()
    {
        if (context != nullptr)
        {
            pulse().pa_context_disconnect (context);
            pulse().pa_context_unref (context);
        }

        if (loop != nullptr)
            pulse().pa_mainloop_free (loop);
    }

    bool isUsable() const
    {
        return context != nullptr && pulse().pa_context_get_state (context) == PA_CONTEXT_READY;
    }

    /** Iterates the loop until done() holds, the context fails or the time is up. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            if (done())
                return true;

            const auto state = pulse().pa_context_get_state (context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                return false;

            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0)
                return false;

            if (pulse().pa_mainloop_prepare (loop, (int) juce::jmin (10000.0, left * 1000.0)) < 0
                || pulse().pa_mainloop_poll (loop) < 0
                || pulse().pa_mainloop_dispatch (loop) < 0)
                return false;
        }
    }

    /** Runs an operation to its end; false when it could not be started or did not end in time. */
    bool finish (pa_operation* op)
    {
        if (op == nullptr)
            return false;

        const bool ended = runUntil ([op] { return pulse().pa_operation_get_state (op) != PA_OPERATION_RUNNING; }, queryTimeoutMs);
        if (! ended)
            pulse().pa_operation_cancel (op);

        pulse().pa_operation_unref (op);
        return ended;
    }

    static std::unique_ptr<Connection> open()
    {
        if (! pulse().ok)
            return {};

        auto c = std::make_unique<Connection>();
        c->loop = pulse().pa_mainloop_new();
        if (c->loop == nullptr)
            return {};

        c->context = pulse().pa_context_new (pulse().pa_mainloop_get_api (c->loop), "Tolva");
        if (c->context == nullptr)
            return {};

        // Never start a server of our own: a machine without one has no system sound.
        if (pulse().pa_context_connect (c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return {};

        auto* ctx = c->context;
        if (! c->runUntil ([ctx] { return pulse().pa_context_get_state (ctx) == PA_CONTEXT_READY; }, connectTimeoutMs))
            return {};

        return c;
    }

    juce::String getDefaultSink()
    {
        juce::String result;
        finish (pulse().pa_context_get_server_info (context, [] (pa_context*, const pa_server_info* info, void* user)
        {
            if (info != nullptr && info->default_sink_name != nullptr)
                *static_cast<juce::String*> (user) = juce::String::fromUTF8 (info->default_sink_name);
        }, &result));
        return result;
    }

    /** The server's default output (false) or input (true). */
    juce::String getDefault (bool source)
    {
        struct Query { bool source; juce::String name; } query { source, {} };
        finish (pulse().pa_context_get_server_info (context, [] (pa_context*, const pa_server_info* info, void* user)
        {
            auto& q = *static_cast<Query*> (user);
            const char* name = info == nullptr ? nullptr : (q.source ? info->default_source_name : info->default_sink_name);
            if (name != nullptr)
                q.name = juce::String::fromUTF8 (name);
        }, &query));
        return query.name;
    }

    static juce::StringArray channelNames (const pa_channel_map& map)
    {
        juce::StringArray names;
        for (unsigned i = 0; i < map.channels && i < PA_CHANNELS_MAX; ++i)
        {
            const char* name = pulse().pa_channel_position_to_pretty_string (map.map[i]);
            names.add (name != nullptr ? juce::String::fromUTF8 (name) : "Channel " + juce::String (i + 1));
        }
        // Two channels of one name (an unusual map) are numbered, to tell apart.
        names.appendNumbersToDuplicates (false, false);
        return names;
    }

    /** The channels of an output (false) or input (true) by name; empty when not found. */
    juce::StringArray channelNamesOf (const juce::String& id, bool source)
    {
        juce::StringArray names;
        const auto* raw = id.toRawUTF8();
        if (source)
            finish (pulse().pa_context_get_source_info_by_name (context, raw, [] (pa_context*, const pa_source_info* info, int eol, void* user)
            {
                if (eol == 0 && info != nullptr)
                    *static_cast<juce::StringArray*> (user) = channelNames (info->channel_map);
            }, &names));
        else
            finish (pulse().pa_context_get_sink_info_by_name (context, raw, [] (pa_context*, const pa_sink_info* info, int eol, void* user)
            {
                if (eol == 0 && info != nullptr)
                    *static_cast<juce::StringArray*> (user) = channelNames (info->channel_map);
            }, &names));
        return names;
    }

    static void addSink (std::vector<OutputInfo>& list, const pa_sink_info* info)
    {
        OutputInfo o;
        o.id = juce::String::fromUTF8 (info->name);
        o.description = info->description != nullptr ? juce::String::fromUTF8 (info->description) : o.id;
        o.monitor = info->monitor_source_name != nullptr ? juce::String::fromUTF8 (info->monitor_source_name) : juce::String();
        o.channels = info->sample_spec.channels;
        o.rate = info->sample_spec.rate;
        o.index = info->index;
        list.push_back (o);
    }

    std::vector<OutputInfo> listSinks()
    {
        std::vector<OutputInfo> list;
        finish (pulse().pa_context_get_sink_info_list (context, [] (pa_context*, const pa_sink_info* info, int eol, void* user)
        {
            if (eol == 0 && info != nullptr)
                addSink (*static_cast<std::vector<OutputInfo>*> (user), info);
        }, &list));
        return list;
    }

    bool findSink (const juce::String& id, OutputInfo& found)
    {
        std::vector<OutputInfo> list;
        finish (pulse().pa_context_get_sink_info_by_name (context, id.toRawUTF8(), [] (pa_context*, const pa_sink_info* info, int eol, void* user)
        {
            if (eol == 0 && info != nullptr)
                addSink (*static_cast<std::vector<OutputInfo>*> (user), info);
        }, &list));

        if (list.empty())
            return false;

        found = list.front();
        return true;
    }
};

//==============================================================================
/** Everything the default output plays but the program's own sound: a capture
    of each other program's stream on that output (the server's monitor of one
    stream), kept up to date as streams come and go, and mixed on a timeline
    of the monotonic clock: a packet of a stream lies where it arrived (then
    where its stream's count goes on), and what lies more than `margin` in the
    past is handed on, silence where nothing played. The user's routing is
    not touched: no output is made, moved or muted. */
struct LoopbackStream::Others
{
    struct Input
    {
        std::uint32_t index = 0;
        pa_stream* stream = nullptr;
        std::int64_t nextFrame = -1;        // where its next frame lies on the timeline
    };

    OutputInfo output;
    std::vector<Input> inputs;
    std::vector<float> pending;             // the timeline from `emitted` on, interleaved
    std::int64_t startClock = 0, emitted = 0, lastRefresh = 0;
    int channels = 0;
    double rate = 0;
    static constexpr std::int64_t refreshTicks = 2500000;      // 250 ms
    static constexpr double marginSeconds = 0.1;

    ~Others()
    {
        for (auto& in : inputs)
            closeInput (in);
    }

    static void closeInput (Input& in)
    {
        if (in.stream != nullptr)
        {
            pulse().pa_stream_disconnect (in.stream);
            pulse().pa_stream_unref (in.stream);
            in.stream = nullptr;
        }
    }

    std::int64_t frameAt (std::int64_t clock) const
    {
        return (std::int64_t) std::floor ((double) (clock - startClock) * rate / 1.0e7);
    }

    /** The streams playing on the output now, the program's own left out. */
    std::vector<std::uint32_t> listOtherStreams (Connection& c) const
    {
        struct Query
        {
            std::uint32_t sink;
            juce::String ownPid;
            std::vector<std::uint32_t> found;
        } query { output.index, juce::String ((int) ::getpid()), {} };

        c.finish (pulse().pa_context_get_sink_input_info_list (c.context, [] (pa_context*, const pa_sink_input_info* info, int eol, void* user)
        {
            auto& q = *static_cast<Query*> (user);
            if (eol != 0 || info == nullptr || info->sink != q.sink)
                return;
            const char* pid = info->proplist != nullptr ? pulse().pa_proplist_gets (info->proplist, "application.process.id") : nullptr;
            if (pid != nullptr && q.ownPid == pid)
                return;
            q.found.push_back (info->index);
        }, &query));
        return query.found;
    }

    bool openInput (Connection& c, std::uint32_t index)
    {
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = (std::uint32_t) rate;
        spec.channels = (std::uint8_t) channels;

        auto* st = pulse().pa_stream_new (c.context, "Tolva loopback (other programs)", &spec, nullptr);
        if (st == nullptr)
            return false;

        const auto frameBytes = (std::uint32_t) pulse().pa_frame_size (&spec);
        pa_buffer_attr attr {};
        attr.maxlength = spec.rate * frameBytes;       // a second: what a late reader may still collect
        attr.fragsize = juce::jmax (1u, spec.rate / 100) * frameBytes;
        attr.tlength = attr.prebuf = attr.minreq = (std::uint32_t) -1;
        const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

        Input in;
        in.index = index;
        in.stream = st;
        if (pulse().pa_stream_set_monitor_stream (st, index) < 0
            || pulse().pa_stream_connect_record (st, output.monitor.toRawUTF8(), &attr, flags) < 0)
        {
            closeInput (in);
            return false;
        }
        inputs.push_back (in);
        return true;
    }

    /** Opens the streams that came, closes those that went. */
    void refresh (Connection& c)
    {
        lastRefresh = clockNow();
        const auto now = listOtherStreams (c);
        for (auto& in : inputs)
            if (std::find (now.begin(), now.end(), in.index) == now.end())
                closeInput (in);
        inputs.erase (std::remove_if (inputs.begin(), inputs.end(), [] (const Input& in) { return in.stream == nullptr; }), inputs.end());
        for (auto index : now)
            if (std::none_of (inputs.begin(), inputs.end(), [index] (const Input& in) { return in.index == index; }))
                openInput (c, index);
    }

    /** Adds what a stream has sent onto the timeline. */
    void take (Input& in)
    {
        if (pulse().pa_stream_get_state (in.stream) != PA_STREAM_READY)
            return;
        const auto frameBytes = (size_t) channels * sizeof (float);
        while (pulse().pa_stream_readable_size (in.stream) > 0)
        {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pulse().pa_stream_peek (in.stream, &data, &bytes) < 0 || bytes == 0)
                break;

            const auto frames = (std::int64_t) (bytes / frameBytes);
            // It was heard as it arrived: the newest frame now, the oldest as
            // long ago as what waits takes to play. The count goes on from
            // there unless it drifts from the arrival by more than 50 ms (the
            // stream paused and went on).
            const auto waiting = (std::int64_t) (pulse().pa_stream_readable_size (in.stream) / frameBytes);
            const auto arrived = frameAt (clockNow()) - waiting - frames;
            if (in.nextFrame < 0 || std::abs (in.nextFrame - arrived) > (std::int64_t) (0.05 * rate))
                in.nextFrame = arrived;

            if (data != nullptr)
            {
                const auto* f = static_cast<const float*> (data);
                for (std::int64_t i = 0; i < frames; ++i)
                {
                    const auto at = in.nextFrame + i - emitted;
                    if (at < 0)
                        continue;       // too late for what was handed on already
                    const auto end = (size_t) (at + 1) * (size_t) channels;
                    if (pending.size() < end)
                        pending.resize (end, 0.0f);
                    for (int ch = 0; ch < channels; ++ch)
                        pending[(size_t) at * (size_t) channels + (size_t) ch] += f[(size_t) i * (size_t) channels + (size_t) ch];
                }
            }
            in.nextFrame += frames;
            pulse().pa_stream_drop (in.stream);
        }
    }
};

LoopbackStream::~LoopbackStream()
{
    if (stream != nullptr)
    {
        auto* s = static_cast<pa_stream*> (stream);
        pulse().pa_stream_disconnect (s);
        pulse().pa_stream_unref (s);
    }
}

std::int64_t LoopbackStream::clockNow() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (std::int64_t) t.tv_sec * 10000000 + (std::int64_t) t.tv_nsec / 100;
}

bool LoopbackStream::isServerRunning()
{
    return Connection::open() != nullptr;
}

void LoopbackStream::listOutputs (juce::StringArray& names, juce::StringArray& ids)
{
    names.clear();
    ids.clear();

    auto connection = Connection::open();
    if (connection == nullptr)
        return;

    const auto defaultSink = connection->getDefaultSink();

    for (auto& o : connection->listSinks())
    {
        if (o.id == defaultSink)
        {
            names.insert (0, o.description);
            ids.insert (0, o.id);
        }
        else
        {
            names.add (o.description);
            ids.add (o.id);
        }
    }

    names.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 (" ("), juce::CharPointer_UTF8 (")"));
}

bool LoopbackStream::queryFormat (const juce::String& id, int& channels, double& rate)
{
    auto connection = Connection::open();
    OutputInfo o;
    if (connection == nullptr || ! connection->findSink (id, o))
        return false;

    channels = o.channels;
    rate = o.rate;
    return o.channels > 0 && o.rate > 0 && o.monitor.isNotEmpty();
}

bool LoopbackStream::queryDefaultChannelNames (bool input, juce::StringArray& names)
{
    names.clear();
    if (! pulse().canNameChannels)
        return false;

    auto connection = Connection::open();
    if (connection == nullptr)
        return false;

    const auto id = connection->getDefault (input);
    if (id.isNotEmpty())
        names = connection->channelNamesOf (id, input);
    return ! names.isEmpty();
}

bool LoopbackStream::canExcludeProcess() noexcept
{
    return pulse().canCaptureStreams;
}

std::unique_ptr<LoopbackStream> LoopbackStream::openProcessExcluded (juce::String& error, int& channelsOut, double& rateOut, int)
{
    if (! pulse().canCaptureStreams)
    {
        error = cantExcludeText;
        return {};
    }
    auto connection = Connection::open();
    if (connection == nullptr)
    {
        error = noServerText;
        return {};
    }
    OutputInfo o;
    if (! connection->findSink (connection->getDefaultSink(), o))
    {
        error = outputGoneText;
        return {};
    }
    if (o.channels <= 0 || o.channels > (int) PA_CHANNELS_MAX || o.rate <= 0 || o.monitor.isEmpty())
    {
        error = formatText;
        return {};
    }

    std::unique_ptr<LoopbackStream> result (new LoopbackStream());
    result->others = std::make_unique<Others>();
    auto& others = *result->others;
    others.output = o;
    others.channels = o.channels;
    others.rate = o.rate;
    others.startClock = clockNow();
    others.refresh (*connection);
    result->connection = std::move (connection);
    result->channels = o.channels;
    result->sampleRate = o.rate;
    channelsOut = o.channels;
    rateOut = o.rate;
    error.clear();
    return result;
}

int LoopbackStream::readOthers (PacketHandler handler, void* context)
{
    auto& mix = *others;
    while (pulse().pa_mainloop_iterate (connection->loop, 0, nullptr) > 0)
    {}
    if (! connection->isUsable())
        return -1;

    if (clockNow() - mix.lastRefresh > Others::refreshTicks)
        mix.refresh (*connection);
    for (auto& in : mix.inputs)
        mix.take (in);

    // Hand on what lies far enough in the past that every stream has sent it.
    const auto due = mix.frameAt (clockNow()) - (std::int64_t) (Others::marginSeconds * mix.rate) - mix.emitted;
    if (due <= 0)
        return 0;

    const auto samples = (size_t) due * (size_t) mix.channels;
    if (mix.pending.size() < samples)
        mix.pending.resize (samples, 0.0f);
    const auto packetTime = (std::uint64_t) juce::jmax ((std::int64_t) 1, mix.startClock + (std::int64_t) ((double) mix.emitted * 1.0e7 / mix.rate));
    handler (context, mix.pending.data(), (std::uint32_t) due, packetTime);
    mix.pending.erase (mix.pending.begin(), mix.pending.begin() + (std::ptrdiff_t) samples);
    mix.emitted += due;
    return (int) due;
}

std::unique_ptr<LoopbackStream> LoopbackStream::openDevice (const juce::String& id, juce::String& error,
                                                            int& channelsOut, double& rateOut, int bufferMs)
{
    auto connection = Connection::open();
    if (connection == nullptr)
    {
        error = noServerText;
        return {};
    }

    OutputInfo o;
    if (! connection->findSink (id, o))
    {
        error = outputGoneText;
        return {};
    }

    if (o.channels <= 0 || o.channels > (int) PA_CHANNELS_MAX || o.rate <= 0 || o.monitor.isEmpty())
    {
        error = formatText;
        return {};
    }

    // The server converts whatever the output plays to floats in the output's own layout.
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = (std::uint32_t) o.rate;
    spec.channels = (std::uint8_t) o.channels;

    auto* s = pulse().pa_stream_new (connection->context, "Tolva loopback", &spec, nullptr);
    if (s == nullptr)
    {
        error = cantOpenText;
        return {};
    }

    std::unique_ptr<LoopbackStream> result (new LoopbackStream());
    result->connection = std::move (connection);
    result->stream = s;
    result->channels = o.channels;
    result->sampleRate = o.rate;
    result->timeline = PacketTimeline (o.rate);

    // Fragments of 10 ms keep the capture close behind the output; the buffer
    // holds what a late reader may still collect.
    const auto frameBytes = (std::uint32_t) pulse().pa_frame_size (&spec);
    pa_buffer_attr attr {};
    attr.maxlength = (std::uint32_t) juce::jmax (1, bufferMs) * spec.rate / 1000 * frameBytes;
    attr.fragsize = juce::jmax (1u, spec.rate / 100) * frameBytes;
    attr.tlength = attr.prebuf = attr.minreq = (std::uint32_t) -1;

    const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

    if (pulse().pa_stream_connect_record (s, o.monitor.toRawUTF8(), &attr, flags) < 0
        || ! result->connection->runUntil ([s]
           {
               const auto st = pulse().pa_stream_get_state (s);
               return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
           }, queryTimeoutMs)
        || pulse().pa_stream_get_state (s) != PA_STREAM_READY)
    {
        error = wontStartText;
        return {};
    }

    channelsOut = result->channels;
    rateOut = result->sampleRate;
    error.clear();
    return result;
}

int LoopbackStream::read (PacketHandler handler, void* context)
{
    if (connection != nullptr && others != nullptr)
        return readOthers (handler, context);
    if (connection == nullptr || stream == nullptr)
        return -1;

    auto* s = static_cast<pa_stream*> (stream);

    // Let the loop take in what the server sent, without waiting.
    while (pulse().pa_mainloop_iterate (connection->loop, 0, nullptr) > 0)
    {}

    if (! connection->isUsable() || pulse().pa_stream_get_state (s) != PA_STREAM_READY)
        return -1;

    const auto frameBytes = (size_t) channels * sizeof (float);
    int total = 0;

    for (;;)
    {
        if (pulse().pa_stream_readable_size (s) == 0)
        {
            // Take in what else has come meanwhile, then stop when nothing has.
            if (pulse().pa_mainloop_iterate (connection->loop, 0, nullptr) <= 0 || pulse().pa_stream_readable_size (s) == 0)
                break;
        }

        const void* data = nullptr;
        size_t bytes = 0;
        if (pulse().pa_stream_peek (s, &data, &bytes) < 0)
            return -1;

        if (bytes == 0)
            break;

        // A monitor hands over what the output plays as it plays it: the newest
        // frame waiting here was heard about now, the oldest as long ago as all
        // that waits takes to play (the server's latency figures for a monitor
        // and its output say nothing of this, so they are not used: a hardware
        // output may be heard a few milliseconds after its monitor has the sound,
        // which the record offset setting corrects). Nor is the transport
        // delay of the stream's timing: it is measured on the timing answer,
        // which waits in the socket until this reader comes round, so it grows
        // with the reader's lateness (to 10-25 ms on a loaded machine) and would
        // make every arrival seem that much earlier. Such arrival times are
        // late by however long the reader took to come round; the timeline
        // counts the frames on from the earliest arrival (PacketTimeline.h).
        const auto frames = bytes / frameBytes;
        const auto waiting = (std::int64_t) (pulse().pa_stream_readable_size (s) / frameBytes);
        const auto arrival = clockNow() - waiting * 10000000 / (std::int64_t) sampleRate;
        const auto packetTime = (std::uint64_t) timeline.stamp (arrival, (std::int64_t) frames);

        const auto samples = frames * (size_t) channels;
        if (conversion.size() < samples)
            conversion.resize (samples);

        if (data == nullptr)
            std::fill (conversion.begin(), conversion.begin() + (std::ptrdiff_t) samples, 0.0f);    // a hole: silence
        else
            std::memcpy (conversion.data(), data, samples * sizeof (float));

        pulse().pa_stream_drop (s);

        if (frames > 0)
            handler (context, conversion.data(), (std::uint32_t) frames, packetTime);

        total += (int) frames;
    }

    return total;
}

} // namespace engine
