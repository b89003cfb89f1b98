/*
 * Keeps two-channel audio in a fixed table of chunk pointers, each chunk holding the left half
 * first and the right half after it. The count in `ready` governs access: growing fills a table
 * slot before raising the count, and shrinking lowers the count before freeing. Writes and reads
 * take their bounds from that count, cut to the limit, then copy in runs that stop at chunk
 * borders.
 */
#include "plugins/common/CaptureStore.h"

#include <thread>

namespace tolva
{
CaptureStore::CaptureStore() noexcept
{
    // The destructor deletes every slot, used or not, so each must start null.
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
    // Lowering the limit frees nothing: frames past it just stop counting as ready, and return if
    // it is raised again.
    limit = juce::jlimit (0, maxChunks * chunkFrames, frames);
}

int CaptureStore::getReadyFrames() const noexcept
{
    const auto frames = (juce::int64) ready.load() * chunkFrames;
    return (int) juce::jmin<juce::int64> (frames, limit.load());
}

void CaptureStore::reserve (int frames)
{
    const std::lock_guard<std::mutex> g (growLock);
    const int target = juce::jlimit (0, limit.load(), frames);
    // Rounds up to whole chunks: 70,000 frames need (70,000 + 65,535) / 65,536 = 2.
    const int wanted = juce::jmin ((target + chunkFrames - 1) / chunkFrames, maxChunks);
    for (int n = ready.load(); n < wanted; ++n)
    {
        chunks[(std::size_t) n].store (new float[2 * (std::size_t) chunkFrames]()); // zeroed
        // Must follow the pointer's store, since a writer that sees the new count uses the slot at
        // once.
        ready.store (n + 1);
    }
}

void CaptureStore::shrinkTo (int frames)
{
    const std::lock_guard<std::mutex> g (growLock);
    // The last chunk kept is not cleared, so frames past `frames` inside it keep their old
    // samples.
    const int keep = juce::jlimit (0, maxChunks, (juce::jmax (0, frames) + chunkFrames - 1) / chunkFrames);
    const int n = ready.load();
    if (n <= keep)
        return;
    // First no new write reaches past `keep`; then a write that began before
    // has finished (a write raises `writers` before it reads `ready`, and both
    // are sequentially consistent, so one of the two sees the other).
    ready.store (keep);
    while (writers.load() > 0)
        std::this_thread::yield();
    for (int i = keep; i < n; ++i)
        delete[] chunks[(std::size_t) i].exchange (nullptr);
}

std::size_t CaptureStore::getAllocatedBytes() const noexcept
{
    return (std::size_t) ready.load() * 2 * (std::size_t) chunkFrames * sizeof (float);
}

int CaptureStore::write (int start, const float* left, const float* right, int n) noexcept
{
    writers.fetch_add (1);
    // A start at or past the ready frames gives a room of zero or less, so m is 0 and nothing is
    // copied.
    const int m = juce::jlimit (0, juce::jmax (0, n), getReadyFrames() - start);
    for (int done = 0; done < m;)
    {
        const int frame = start + done;
        const int offset = frame % chunkFrames;
        // 1,000 frames at 65,000 go as 536 into chunk 0, then 464 at the start of chunk 1.
        const int run = juce::jmin (m - done, chunkFrames - offset);
        float* c = chunk (frame / chunkFrames);
        std::copy (left + done, left + done + run, c + offset);
        std::copy (right + done, right + done + run, c + chunkFrames + offset);
        done += run;
    }
    // Only after the last copy, as shrinkTo may free chunks once this reaches zero.
    writers.fetch_sub (1);
    return m;
}

float CaptureStore::sample (int channel, int frame) const noexcept
{
    if (frame < 0 || frame >= getReadyFrames())
        return 0.0f;
    return chunk (frame / chunkFrames)[(channel > 0 ? chunkFrames : 0) + frame % chunkFrames];
}

void CaptureStore::read (int channel, int start, float* destination, int n) const noexcept
{
    const int readyFrames = getReadyFrames();
    const int base = channel > 0 ? chunkFrames : 0;
    for (int done = 0; done < n;)
    {
        const int frame = start + done;
        if (frame < 0 || frame >= readyFrames)
        {
            // Steps one frame at a time, so a negative start gives zeros until frame 0, then real
            // samples.
            destination[done++] = 0.0f;
            continue;
        }
        const int offset = frame % chunkFrames;
        const int run = juce::jmin (n - done, juce::jmin (chunkFrames - offset, readyFrames - frame));
        const float* c = chunk (frame / chunkFrames) + base + offset;
        std::copy (c, c + run, destination + done);
        done += run;
    }
}

void CaptureStore::copyTo (juce::AudioBuffer<float>& destination, int start, int n) const noexcept
{
    for (int c = 0; c < juce::jmin (2, destination.getNumChannels()); ++c)
        read (c, start, destination.getWritePointer (c), n);
}

juce::MemoryBlock CaptureStore::interleaved (int frames) const
{
    frames = juce::jlimit (0, getReadyFrames(), frames);
    juce::MemoryBlock body ((std::size_t) frames * 2 * sizeof (float));
    auto* out = static_cast<juce::uint32*> (body.getData());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const float v = sample (c, i);
            juce::uint32 bits;
            // Copies the float's bit pattern unchanged, so the byte swap works on an integer.
            std::memcpy (&bits, &v, sizeof bits);
            *out++ = juce::ByteOrder::swapIfBigEndian (bits);
        }
    return body;
}
} // namespace tolva
