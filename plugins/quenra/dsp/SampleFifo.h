#pragma once

// A first-in first-out queue of samples with a fixed capacity, for the audio
// thread: what is queued is always one contiguous run from data(), so a hop, a
// meter frame or a resampler's input is read in place, and taking from the
// front moves an index instead of shifting what stays. Every sample is stored
// twice, at its place and one capacity further on, which keeps any run of up to
// the capacity contiguous across the wrap.
//
// prepare() allocates (message thread); everything else neither allocates nor
// locks (audio thread).

#include <algorithm>
#include <vector>

namespace quenra
{
class SampleFifo
{
public:
    /** Message thread: room for `capacity` samples, empty. */
    void prepare (int capacity)
    {
        size = std::max (1, capacity);
        storage.assign ((size_t) size * 2, 0.0f);
        clear();
    }

    /** Empties the queue. */
    void clear() noexcept
    {
        readPos = writePos = count = 0;
    }

    int getNumQueued() const noexcept { return count; }
    int getFreeSpace() const noexcept { return size - count; }

    /** The oldest queued sample; getNumQueued() samples follow it in place. */
    const float* data() const noexcept { return storage.data() + readPos; }

    /** Queues `n` samples, each times `gain`. Samples beyond the capacity are
        dropped (the owner sizes the queue so that this never happens). */
    void push (const float* samples, int n, float gain = 1.0f) noexcept
    {
        n = std::min (n, getFreeSpace());
        // In at most two stretches (before and after the wrap), each written at
        // both of its places.
        for (int done = 0; done < n;)
        {
            const int k = std::min (n - done, size - writePos);
            float* first = storage.data() + writePos;
            float* second = first + size;
            for (int i = 0; i < k; ++i)
            {
                const float v = samples[done + i] * gain;
                first[i] = v;
                second[i] = v;
            }
            advance (k);
            done += k;
        }
    }

    /** Queues `n` zeros. */
    void pushZeros (int n) noexcept
    {
        n = std::min (n, getFreeSpace());
        for (int done = 0; done < n;)
        {
            const int k = std::min (n - done, size - writePos);
            std::fill_n (storage.data() + writePos, k, 0.0f);
            std::fill_n (storage.data() + writePos + size, k, 0.0f);
            advance (k);
            done += k;
        }
    }

    /** Takes `n` samples (at most those queued) off the front. */
    void pop (int n) noexcept
    {
        n = std::clamp (n, 0, count);
        readPos = (readPos + n) % size;
        count -= n;
    }

private:
    void advance (int k) noexcept
    {
        writePos = writePos + k == size ? 0 : writePos + k;
        count += k;
    }

    std::vector<float> storage;
    int size = 1, readPos = 0, writePos = 0, count = 0;
};
} // namespace quenra
