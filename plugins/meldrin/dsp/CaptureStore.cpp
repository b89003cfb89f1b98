/*
 * Keeps a stereo recording in equal chunks, so that growing it never moves audio already stored.
 * makeChunksFor allocates room and adopt attaches it; releaseFrom detaches chunks and hands them
 * to its caller. The atomic allocated count is recomputed whenever the chunk list changes, and
 * write and sample check against it before they turn a frame number into a chunk and a position
 * inside it.
 */
#include "plugins/meldrin/dsp/CaptureStore.h"

namespace meldrin
{
std::vector<CaptureStore::Chunk> CaptureStore::makeChunksFor (int frames, int heldFrames)
{
    std::vector<Chunk> made;
    // heldFrames has to be a whole number of chunks: with 65,536 held and 100,000 wanted, one
    // chunk is made. Nothing is made when the store already reaches far enough.
    for (int held = heldFrames; held < frames; held += chunkFrames)
        made.emplace_back (new float[2 * (std::size_t) chunkFrames]()); // zeroed: frames never written read as silence
    return made;
}

void CaptureStore::adopt (std::vector<Chunk>&& more)
{
    for (auto& c : more)
        chunks.push_back (std::move (c));
    more.clear();
    allocated = (int) chunks.size() * chunkFrames;
}

std::vector<CaptureStore::Chunk> CaptureStore::releaseFrom (int keepFrames)
{
    // Rounds up, so a partly kept chunk stays: 65,537 frames keep two chunks, and zero or a
    // negative count keeps none.
    const auto keep = (std::size_t) ((juce::jmax (0, keepFrames) + chunkFrames - 1) / chunkFrames);
    std::vector<Chunk> released;
    while (chunks.size() > keep)
    {
        released.push_back (std::move (chunks.back()));
        chunks.pop_back();
    }
    if (chunks.empty())
        std::vector<Chunk>().swap (chunks); // the list's own memory goes too
    allocated = (int) chunks.size() * chunkFrames;
    return released;
}

int CaptureStore::write (int offset, const float* left, const float* right, int n) noexcept
{
    // Clips the write to the chunks present: with 65,536 frames allocated, 100 frames at offset
    // 65,500 write 36. An offset past the end writes nothing.
    const int room = juce::jlimit (0, n, allocated.load() - offset);
    for (int done = 0; done < room;)
    {
        const int frame = offset + done;
        const int inChunk = frame % chunkFrames;
        // A run stops at the chunk border, because the next frame lies in another allocation.
        const int count = juce::jmin (room - done, chunkFrames - inChunk);
        float* base = chunks[(std::size_t) (frame / chunkFrames)].get();
        std::copy (left + done, left + done + count, base + inChunk);
        std::copy (right + done, right + done + count, base + chunkFrames + inChunk);
        done += count;
    }
    return room;
}

float CaptureStore::sample (int channel, int frame) const noexcept
{
    if (frame < 0 || frame >= allocated.load())
        return 0.0f;
    return chunks[(std::size_t) (frame / chunkFrames)][(std::size_t) ((channel > 0 ? chunkFrames : 0) + frame % chunkFrames)];
}

juce::MemoryBlock CaptureStore::interleaved (int frames) const
{
    frames = juce::jlimit (0, allocated.load(), frames);
    juce::MemoryBlock body ((std::size_t) frames * 2 * sizeof (float));
    auto* out = static_cast<juce::uint32*> (body.getData());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const float v = sample (c, i);
            juce::uint32 bits;
            std::memcpy (&bits, &v, sizeof bits);
            *out++ = juce::ByteOrder::swapIfBigEndian (bits);
        }
    return body;
}

void CaptureStore::copyTo (juce::AudioBuffer<float>& destination, int start, int n) const
{
    for (int c = 0; c < 2; ++c)
    {
        auto* out = destination.getWritePointer (juce::jmin (c, destination.getNumChannels() - 1));
        for (int i = 0; i < n; ++i)
            out[i] = sample (c, start + i);
    }
}

void CaptureStore::copyFrom (const juce::AudioBuffer<float>& source, int frames) noexcept
{
    const int right = source.getNumChannels() > 1 ? 1 : 0;
    // Nothing is allocated here, so chunks for these frames must be adopted first; write drops
    // what does not fit.
    write (0, source.getReadPointer (0), source.getReadPointer (right), juce::jmin (frames, source.getNumSamples()));
}
} // namespace meldrin
