/*
 * Keeps two-channel audio in separately allocated chunks reached through a fixed table of atomic
 * pointers. reserve and shrinkTo change the number of usable chunks under growLock, while write,
 * sample and read ask getReadyFrames how far they may go and then index the table without locking.
 * The count rises after a chunk's pointer is stored and falls before a pointer is taken out, so it
 * does not cover an empty slot.
 */
#include "plugins/sarolin/dsp/CaptureStore.h"

namespace sarolin
{
CaptureStore::CaptureStore() noexcept
{
    for (auto& c : chunks)
        c.store (nullptr);
}

CaptureStore::~CaptureStore()
{
    for (auto& c : chunks)
        delete[] c.exchange (nullptr);
}

void CaptureStore::setLimit (int frames) noexcept
{
    limit = juce::jlimit (0, maxChunks * chunkFrames, frames);
}

int CaptureStore::getReadyFrames() const noexcept
{
    // The count is in whole chunks, so the limit trims the last one: two chunks with a limit of
    // 100,000 give 100,000 frames, not 131,072.
    const auto frames = (juce::int64) ready.load (std::memory_order_acquire) * chunkFrames;
    return (int) juce::jmin<juce::int64> (frames, limit.load());
}

void CaptureStore::reserve (int frames)
{
    const std::lock_guard<std::mutex> g (growLock);
    const int target = juce::jlimit (0, limit.load(), frames);
    // Rounds up to whole chunks: 70,000 frames need 2.
    const int wanted = juce::jmin ((target + chunkFrames - 1) / chunkFrames, maxChunks);
    for (int n = ready.load(); n < wanted; ++n)
    {
        chunks[(std::size_t) n].store (new float[2 * (std::size_t) chunkFrames]()); // zeroed
        // Pairs with the acquire in getReadyFrames: whoever sees the new count also sees the
        // pointer and the zeroed samples, so the chunk loads elsewhere can be relaxed.
        ready.store (n + 1, std::memory_order_release);
    }
}

void CaptureStore::shrinkTo (int frames)
{
    const std::lock_guard<std::mutex> g (growLock);
    const int keep = juce::jlimit (0, maxChunks, (juce::jmax (0, frames) + chunkFrames - 1) / chunkFrames);
    const int n = ready.load();
    if (n <= keep)
        return;
    ready.store (keep, std::memory_order_release);
    for (int i = keep; i < n; ++i)
        delete[] chunks[(std::size_t) i].exchange (nullptr);
}

std::size_t CaptureStore::getAllocatedBytes() const noexcept
{
    return (std::size_t) ready.load() * 2 * (std::size_t) chunkFrames * sizeof (float);
}

int CaptureStore::write (int start, const float* left, const float* right, int n) noexcept
{
    const int m = juce::jlimit (0, juce::jmax (0, n), getReadyFrames() - start);
    for (int done = 0; done < m;)
    {
        const int frame = start + done;
        const int offset = frame % chunkFrames;
        // A run ends at the chunk boundary: 10 frames from frame 65,530 are copied as 6 and then
        // 4. Within a chunk the right channel follows the whole left one.
        const int run = juce::jmin (m - done, chunkFrames - offset);
        float* chunk = chunks[(std::size_t) (frame / chunkFrames)].load (std::memory_order_relaxed);
        std::copy (left + done, left + done + run, chunk + offset);
        std::copy (right + done, right + done + run, chunk + chunkFrames + offset);
        done += run;
    }
    return m;
}

float CaptureStore::sample (int channel, int frame) const noexcept
{
    if (frame < 0 || frame >= getReadyFrames())
        return 0.0f;
    const float* chunk = chunks[(std::size_t) (frame / chunkFrames)].load (std::memory_order_relaxed);
    return chunk[(channel > 0 ? chunkFrames : 0) + frame % chunkFrames];
}

void CaptureStore::read (int channel, int start, float* destination, int n) const noexcept
{
    const int readyFrames = getReadyFrames();
    for (int done = 0; done < n;)
    {
        const int frame = start + done;
        if (frame < 0 || frame >= readyFrames)
        {
            destination[done++] = 0.0f;
            continue;
        }
        const int offset = frame % chunkFrames;
        const int run = juce::jmin (n - done, juce::jmin (chunkFrames - offset, readyFrames - frame));
        const float* chunk = chunks[(std::size_t) (frame / chunkFrames)].load (std::memory_order_relaxed);
        std::copy (chunk + (channel > 0 ? chunkFrames : 0) + offset, chunk + (channel > 0 ? chunkFrames : 0) + offset + run,
                   destination + done);
        done += run;
    }
}
} // namespace sarolin
