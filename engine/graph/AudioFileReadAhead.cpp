#include "engine/graph/AudioFileReadAhead.h"
#include "engine/util/RenderWavReader.h"
#include <mutex>
#include <set>

namespace engine::graph
{

// One thread serves every read-ahead of the process. It walks its clients in turn,
// reading a chunk for whichever is short of data.
struct AudioFileReadAhead::Thread : private juce::Thread
{
    Thread() : juce::Thread ("Tolva read-ahead")    { startThread (juce::Thread::Priority::high); }
    ~Thread() override                              { stopThread (4000); }

    static std::shared_ptr<Thread> get()
    {
        static std::mutex m;
        static std::weak_ptr<Thread> instance;
        std::lock_guard<std::mutex> l (m);

        auto t = instance.lock();

        if (t == nullptr)
        {
            t = std::make_shared<Thread>();
            instance = t;
        }

        return t;
    }

    void add (AudioFileReadAhead* r)
    {
        const juce::ScopedLock sl (clientLock);
        clients.insert (r);
    }

    void remove (AudioFileReadAhead* r)
    {
        const juce::ScopedLock sl (clientLock);
        clients.erase (r);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            bool busy = false;

            {
                const juce::ScopedLock sl (clientLock);

                for (auto* c : clients)
                    busy = c->fillStep() || busy;
            }

            if (! busy)
                wait (2);
        }
    }

    juce::CriticalSection clientLock;
    std::set<AudioFileReadAhead*> clients;
};

static int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

static constexpr int chunkFrames = 8192;
static constexpr int keepBehind = 4096;     // frames kept behind the reader, for small steps back

AudioFileReadAhead::AudioFileReadAhead (std::unique_ptr<juce::AudioFormatReader> r, Mapping m, int capacityFrames,
                                        bool fillInBackground)
    : reader (std::move (r)),
      mapping (m),
      numChannels (reader != nullptr ? (int) reader->numChannels : 1),
      sourceRate (reader != nullptr ? reader->sampleRate : 44100.0),
      sourceLength (reader != nullptr ? reader->lengthInSamples : 0),
      capacity (nextPowerOfTwo (std::max (capacityFrames, 4 * chunkFrames))),
      mask (capacity - 1)
{
    // Not cleared: only frames read into it are ever copied out (validStart to
    // validEnd), and a render's many streams then touch their rings' pages as they
    // fill them, on the render's threads, instead of all of them here first.
    ring.setSize (std::max (1, numChannels), capacity);

    if (fillInBackground)
    {
        thread = Thread::get();
        thread->add (this);
    }
}

AudioFileReadAhead::~AudioFileReadAhead()
{
    if (thread != nullptr)
        thread->remove (this);
}

juce::int64 AudioFileReadAhead::sourceFrameFor (juce::int64 k) const noexcept
{
    if (mapping.loopLength > 0)
    {
        auto rel = (mapping.sourceStart - mapping.loopStart + k) % mapping.loopLength;

        if (rel < 0)
            rel += mapping.loopLength;

        return mapping.loopStart + rel;
    }

    return mapping.sourceStart + k;
}

void AudioFileReadAhead::readPlayOrder (juce::AudioBuffer<float>& dest, int destOffset, juce::int64 k, int n)
{
    // Reads play indices [k, k+n) into dest from destOffset, splitting at loop wraps;
    // only what lies outside the file is cleared.
    int done = 0;

    while (done < n)
    {
        auto frame = sourceFrameFor (k + done);
        int todo = n - done;

        if (mapping.loopLength > 0)
            todo = (int) std::min<juce::int64> (todo, mapping.loopStart + mapping.loopLength - frame);

        todo = std::max (1, todo);
        auto from = std::max<juce::int64> (0, frame);
        auto to = std::min<juce::int64> (sourceLength, frame + todo);

        if (reader == nullptr || to <= from)
        {
            dest.clear (destOffset + done, todo);
        }
        else
        {
            auto before = (int) (from - frame), after = (int) (frame + todo - to);

            if (before > 0)
                dest.clear (destOffset + done, before);

            if (after > 0)
                dest.clear (destOffset + done + todo - after, after);

            if (! readFasterWavFloats (*reader, dest, destOffset + done + before, from, (int) (to - from)))
                reader->read (&dest, destOffset + done + before, (int) (to - from), from, true, true);
        }

        done += todo;
    }
}

void AudioFileReadAhead::readIntoRing (juce::int64 k, int n)
{
    // Straight into the ring (no staging copy), in two parts where it wraps.
    auto pos = (int) (k & mask);
    auto first = std::min (n, capacity - pos);
    readPlayOrder (ring, pos, k, first);

    if (first < n)
        readPlayOrder (ring, 0, k + first, n - first);
}

bool AudioFileReadAhead::fillStep()
{
    const juce::ScopedTryLock sl (fillLock);
    // A pending jump first (playback waits for it), then the loop start, then the ring.
    return sl.isLocked() && (fillAnchorLocked (anchors[jumpAnchor]) || fillAnchorLocked (anchors[loopAnchor]) || fillStepLocked());
}

void AudioFileReadAhead::setAnchor (juce::int64 playIndex)
{
    anchors[loopAnchor].wanted.store (playIndex);
}

void AudioFileReadAhead::requestJump (juce::int64 playIndex)
{
    anchors[jumpAnchor].wanted.store (playIndex);
}

bool AudioFileReadAhead::fillAnchorLocked (Anchor& a)
{
    auto want = a.wanted.load();

    if (want < 0 || want == a.start.load())
        return false;

    if (a.frames.getNumSamples() != anchorFrames)
        a.frames.setSize (std::max (1, numChannels), anchorFrames);

    a.generation.fetch_add (1, std::memory_order_acq_rel);
    a.start.store (-1);

    for (int done = 0; done < anchorFrames; done += chunkFrames)
        readPlayOrder (a.frames, done, want + done, std::min (chunkFrames, anchorFrames - done));

    a.start.store (want, std::memory_order_release);
    a.generation.fetch_add (1, std::memory_order_acq_rel);
    return true;
}

bool AudioFileReadAhead::tryReadAnchor (const Anchor& a, juce::int64 k, int n, float* const* dest, int numDestChannels) noexcept
{
    auto g1 = a.generation.load (std::memory_order_acquire);
    auto start = a.start.load (std::memory_order_acquire);

    if ((g1 & 1) != 0 || start < 0 || k < start || k + n > start + anchorFrames)
        return false;

    auto offset = (int) (k - start);

    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (ch < numChannels)
            std::copy (a.frames.getReadPointer (ch, offset), a.frames.getReadPointer (ch, offset) + n, dest[ch]);
        else
            juce::FloatVectorOperations::clear (dest[ch], n);
    }

    std::atomic_thread_fence (std::memory_order_acquire);
    return a.generation.load (std::memory_order_relaxed) == g1;
}

bool AudioFileReadAhead::hasFrames (juce::int64 k, int n) const noexcept
{
    auto inMain = (generation.load (std::memory_order_acquire) & 1) == 0
                    && k >= validStart.load (std::memory_order_acquire) && k + n <= validEnd.load (std::memory_order_acquire);

    if (inMain)
        return true;

    for (auto& a : anchors)
    {
        auto start = a.start.load (std::memory_order_acquire);

        if (start >= 0 && k >= start && k + n <= start + anchorFrames)
            return true;
    }

    return false;
}

bool AudioFileReadAhead::fillStepLocked()
{
    auto want = wanted.load (std::memory_order_acquire);
    auto start = validStart.load();
    auto end = validEnd.load();

    if (want < start || want > end)
    {
        // A seek: restart the ring at the new place. Readers that overlap this see the
        // generation change and treat their copy as missing.
        generation.fetch_add (1, std::memory_order_acq_rel);
        validStart.store (want);
        validEnd.store (want);
        start = end = want;
        readIntoRing (want, chunkFrames);

        validEnd.store (want + chunkFrames, std::memory_order_release);
        generation.fetch_add (1, std::memory_order_acq_rel);
        return true;
    }

    // Let go of what is well behind the reader, then fill up to the ring's size.
    auto newStart = std::max (start, want - keepBehind);
    validStart.store (newStart, std::memory_order_release);

    auto room = newStart + capacity - end;

    if (room < chunkFrames)
        return false;

    readIntoRing (end, chunkFrames);

    validEnd.store (end + chunkFrames, std::memory_order_release);
    return true;
}

void AudioFileReadAhead::prime (juce::int64 playIndex)
{
    const juce::ScopedLock sl (fillLock);
    wanted.store (playIndex);

    // Force a restart at the index, then fill a good part of the ring.
    validStart.store (playIndex + 1);
    validEnd.store (playIndex + 1);

    for (int i = 0; i < capacity / chunkFrames - 1; ++i)
    {
        if (! fillStepLocked())
            break;

        framesPrimed.fetch_add (chunkFrames);
    }
}

bool AudioFileReadAhead::tryRead (juce::int64 k, int n, float* const* dest, int numDestChannels) noexcept
{
    auto g1 = generation.load (std::memory_order_acquire);

    if ((g1 & 1) != 0)
        return false;

    auto start = validStart.load (std::memory_order_acquire);
    auto end = validEnd.load (std::memory_order_acquire);

    if (k < start || k + n > end)
        return false;

    auto pos = (int) (k & mask);
    auto first = std::min (n, capacity - pos);

    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (ch >= numChannels)
        {
            juce::FloatVectorOperations::clear (dest[ch], n);
            continue;
        }

        auto* src = ring.getReadPointer (ch);
        std::copy (src + pos, src + pos + first, dest[ch]);
        std::copy (src, src + (n - first), dest[ch] + first);
    }

    std::atomic_thread_fence (std::memory_order_acquire);
    return generation.load (std::memory_order_relaxed) == g1;
}

bool AudioFileReadAhead::read (juce::int64 k, int n, float* const* dest, int numDestChannels, bool waitIfNeeded) noexcept
{
    if (n <= 0)
        return true;

    // Tell the background thread where we are before looking, so it never recycles
    // the part of the ring we are about to copy.
    wanted.store (k, std::memory_order_release);

    if (tryRead (k, n, dest, numDestChannels))
        return true;

    // Just jumped (back to the loop start, or to a seek's target): those frames are
    // kept ready apart until the ring has caught up.
    for (auto& a : anchors)
        if (tryReadAnchor (a, k, n, dest, numDestChannels))
            return true;

    if (thread == nullptr)
    {
        // Filled by the reader: read until the request is covered.
        const juce::ScopedLock sl (fillLock);

        for (int attempt = 0; attempt < 1024; ++attempt)
        {
            fillStepLocked();

            if (tryRead (k, n, dest, numDestChannels))
                return true;
        }
    }
    else if (waitIfNeeded)
    {
        // Offline: wait for the data (the render has no deadline), giving up after a
        // long time so a broken disk cannot hang the render for ever.
        for (int attempt = 0; attempt < 60000; ++attempt)
        {
            if (fillStep() && tryRead (k, n, dest, numDestChannels))
                return true;

            if (tryRead (k, n, dest, numDestChannels))
                return true;

            juce::Thread::sleep (1);
        }
    }

    for (int ch = 0; ch < numDestChannels; ++ch)
        juce::FloatVectorOperations::clear (dest[ch], n);

    return false;
}

} // namespace engine::graph
