#include "selftest/checks/SystemSoundCheckTone.h"

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <dlfcn.h>
#include <vector>

namespace FeatureTests
{
namespace
{
struct SimpleApi
{
    decltype (&pa_simple_new) newStream = nullptr;
    decltype (&pa_simple_write) write = nullptr;
    decltype (&pa_simple_flush) flush = nullptr;
    decltype (&pa_simple_free) free = nullptr;

    bool ok() const noexcept { return newStream != nullptr && write != nullptr && flush != nullptr && free != nullptr; }
};

// Loaded once and kept: unloading a client library with threads of its own
// alive would take their code away.
const SimpleApi& simpleApi()
{
    static const SimpleApi api = []
    {
        SimpleApi a;
        if (auto* lib = dlopen ("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL))
        {
            a.newStream = reinterpret_cast<decltype (a.newStream)> (dlsym (lib, "pa_simple_new"));
            a.write = reinterpret_cast<decltype (a.write)> (dlsym (lib, "pa_simple_write"));
            a.flush = reinterpret_cast<decltype (a.flush)> (dlsym (lib, "pa_simple_flush"));
            a.free = reinterpret_cast<decltype (a.free)> (dlsym (lib, "pa_simple_free"));
        }
        return a;
    }();
    return api;
}

constexpr int rate = 48000;
} // namespace

// A worker of its own: opening may wait on the server and writing blocks while
// the server's buffer is full, neither of which the message thread may do.
class SystemSoundTone::Stream : private juce::Thread
{
public:
    Stream (std::vector<float> toneFrames) : juce::Thread ("Tolva test tone"), tone (std::move (toneFrames)) {}
    ~Stream() override { finish(); }

    juce::String open (int timeoutMs)
    {
        if (! simpleApi().ok())
            return "libpulse-simple.so.0 could not be loaded";
        startThread();
        if (! opened.wait (timeoutMs))
            return "the sound server did not open a playback stream within " + juce::String (timeoutMs) + " ms";
        return problem;
    }

    void begin()   { go.signal(); }

    void finish()
    {
        signalThreadShouldExit();
        go.signal();
        stopThread (10000);
    }

private:
    std::vector<float> tone;
    juce::WaitableEvent opened, go;
    juce::String problem;

    void run() override
    {
        const auto& api = simpleApi();
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, (uint32_t) rate, 2 };
        const auto bytes = (uint32_t) (tone.size() * sizeof (float));
        pa_buffer_attr attr;
        attr.maxlength = (uint32_t) -1;
        attr.tlength = bytes;                       // the whole tone fits: one write hands it over
        attr.prebuf = (uint32_t) (480 * 2 * sizeof (float));   // starts at once
        attr.minreq = (uint32_t) -1;
        attr.fragsize = (uint32_t) -1;

        int error = 0;
        auto* s = api.newStream (nullptr, "Tolva", PA_STREAM_PLAYBACK, nullptr, "test tone", &spec, nullptr, &attr, &error);
        if (s == nullptr)
            problem = "the sound server refused a playback stream (error " + juce::String (error) + ")";
        opened.signal();
        if (s == nullptr)
            return;

        go.wait (-1);
        if (! threadShouldExit())
        {
            // In slices, so that stopping need not wait for the server to take all of it.
            const size_t slice = 4800 * 2;
            for (size_t at = 0; at < tone.size() && ! threadShouldExit(); at += slice)
                if (api.write (s, tone.data() + at, std::min (slice, tone.size() - at) * sizeof (float), &error) < 0)
                    break;
            while (! threadShouldExit())
                wait (20);
        }
        api.flush (s, &error);
        api.free (s);
    }
};

SystemSoundTone::SystemSoundTone (double gapStart, double gapLength, double seconds)
{
    const auto frames = (size_t) (seconds * rate);
    const auto gapFirst = (size_t) std::max (0.0, gapStart * rate);
    const auto gapEnd = (size_t) std::max (0.0, (gapStart + gapLength) * rate);
    std::vector<float> tone (frames * 2, 0.0f);
    for (size_t i = 0; i < frames; ++i)
    {
        if (i >= gapFirst && i < gapEnd)
            continue;
        // The phase runs on through the gap, as a tone that was only not heard would.
        const auto v = (float) (0.5 * std::sin ((double) i * 2.0 * juce::MathConstants<double>::pi * 440.0 / rate));
        tone[2 * i] = tone[2 * i + 1] = v;
    }
    stream = std::make_unique<Stream> (std::move (tone));
}

SystemSoundTone::~SystemSoundTone() = default;

juce::String SystemSoundTone::open (int timeoutMs)   { return stream->open (timeoutMs); }
void SystemSoundTone::begin()                         { stream->begin(); }
void SystemSoundTone::stop()                          { stream->finish(); }

bool SystemSoundTone::parseGap (const juce::String& text, double& start, double& length)
{
    // Short plain numbers only: a long run of digits has no business here.
    if (text.length() > 24)
        return false;
    const auto parts = juce::StringArray::fromTokens (text.trim(), ":", {});
    if (parts.size() != 2)
        return false;
    for (auto& p : parts)
        if (p.trim().isEmpty() || ! p.trim().containsOnly ("0123456789."))
            return false;
    start = parts[0].getDoubleValue();
    length = parts[1].getDoubleValue();
    return true;
}
} // namespace FeatureTests
