#include "media/ThumbnailSet.h"

#include "media/PeakSource.h"

#include <cstring>

namespace media
{
namespace
{
constexpr int maxChannels = 256;
}

bool ThumbnailPeaks::read (const juce::AudioThumbnail& thumb)
{
    values.clear();
    juce::MemoryOutputStream out;
    thumb.saveTo (out);

    // "jatm", samples per thumbnail sample, total and finished source
    // samples, thumbnail samples, channels, rate, 16 bytes kept free; then
    // for each thumbnail sample each channel's minimum and maximum.
    constexpr size_t header = 52;
    const auto* data = static_cast<const juce::uint8*> (out.getData());
    if (out.getDataSize() < header || std::memcmp (data, "jatm", 4) != 0)
        return false;
    const auto int32At = [data] (size_t at) { return (int) juce::ByteOrder::littleEndianInt (data + at); };
    perSample = int32At (4);
    count = int32At (24);
    channels = int32At (28);
    if (perSample <= 0 || count < 0 || channels <= 0 || channels > 256
        || out.getDataSize() != header + (size_t) count * (size_t) channels * 2 || ! (thumb.getTotalLength() > 0.0))
        return false;
    rate = (double) thumb.getNumSamplesFinished() / thumb.getTotalLength();
    values.resize ((size_t) count * (size_t) channels * 2);
    std::memcpy (values.data(), data + header, values.size());
    return true;
}

void ThumbnailPeaks::getApproximateMinMax (double t0, double t1, int channel, float& minValue,
                                           float& maxValue) const noexcept
{
    minValue = maxValue = 0.0f;
    if (channel < 0 || channel >= channels || rate <= 0.0)
        return;
    // The thumbnail's own reckoning: the samples from the one t0 falls in
    // to the one after t1's, both included; none, a sliver just above 0.
    const auto first = juce::jmax (0, (int) ((t0 * rate) / perSample));
    const auto last = juce::jmin (count - 1, (int) (((t1 * rate) + perSample - 1) / perSample));
    auto lo = 127, hi = -128;
    for (auto i = first; i <= last; ++i)
    {
        const auto* v = values.data() + ((size_t) i * (size_t) channels + (size_t) channel) * 2;
        lo = juce::jmin (lo, (int) v[0]);
        hi = juce::jmax (hi, (int) v[1]);
    }
    if (lo > hi)
    {
        lo = 1;
        hi = 0;
    }
    minValue = (float) lo / 128.0f;
    maxValue = (float) hi / 128.0f;
}

ThumbnailSet::ThumbnailSet (juce::AudioFormatManager& f, PeakCache& c, juce::ChangeListener* l, Options o)
    : juce::Thread ("Tolva peaks"), formats (f), cache (c), listener (l), options (std::move (o)),
      samplesPerThumbSample (juce::jmax (1, c.getResolution().getIntValue()))
{
    startThread (juce::Thread::Priority::low);
}

ThumbnailSet::ThumbnailSet (juce::AudioFormatManager& f, PeakCache& c, juce::ChangeListener* l)
    : ThumbnailSet (f, c, l, Options {})
{
}

ThumbnailSet::~ThumbnailSet()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
    entries.clear();
}

std::shared_ptr<ThumbnailSet::Entry> ThumbnailSet::makeEntry (const juce::File& file, juce::int64 hash)
{
    auto e = std::make_shared<Entry>();
    e->file = file;
    e->hash = hash;
    e->checkedAt = juce::Time::getMillisecondCounter();
    e->thumb = std::make_unique<juce::AudioThumbnail> (samplesPerThumbSample, formats, cache);
    if (listener != nullptr)
        e->thumb->addChangeListener (listener);

    if (hash != 0 && cache.loadThumb (*e->thumb, hash) && e->thumb->isFullyLoaded())
    {
        e->state = State::done;
    }
    else if (! file.existsAsFile())
    {
        e->thumb->clear();
        e->state = State::failed;
    }
    else
    {
        e->thumb->clear();
        const juce::ScopedLock sl (queueLock);
        queue.push_front (e);
        wake.signal();
    }
    return e;
}

juce::AudioThumbnail& ThumbnailSet::get (const juce::File& file)
{
    const auto key = file.getFullPathName();

    if (auto found = entries.find (key); found != entries.end())
    {
        auto& e = *found->second;
        uses.splice (uses.begin(), uses, e.use);
        if (e.bytes < 0 && e.state != State::waiting && e.state != State::making)
        {
            count (e);
            keepWithinBounds();
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (now - e.checkedAt < options.recheckMs || e.state == State::making)
            return *e.thumb;

        e.checkedAt = now;
        if (PeakSource::hashOf (file) == e.hash || ! drop (key)) // rewritten since: made again under its new hash
            return *e.thumb;
    }

    auto e = makeEntry (file, PeakSource::hashOf (file));
    uses.push_front (key);
    e->use = uses.begin();
    if (e->state == State::done || e->state == State::failed)
        count (*e);
    auto& thumb = *e->thumb;
    entries[key] = std::move (e);
    keepWithinBounds();
    return thumb;
}

juce::int64 ThumbnailSet::hashOf (const juce::File& file) const
{
    const auto found = entries.find (file.getFullPathName());
    return found == entries.end() ? 0 : found->second->hash;
}

bool ThumbnailSet::isDone (const juce::File& file) const
{
    const auto found = entries.find (file.getFullPathName());
    if (found == entries.end())
        return false;
    const auto state = found->second->state.load();
    return state == State::done || state == State::failed;
}

int ThumbnailSet::pending() const
{
    int n = 0;
    for (const auto& [key, e] : entries)
        if (e->state == State::waiting || e->state == State::making)
            ++n;
    return n;
}

void ThumbnailSet::count (Entry& e)
{
    const auto spp = (juce::int64) samplesPerThumbSample;
    e.bytes = (juce::int64) e.thumb->getNumChannels() * (e.thumb->getNumSamplesFinished() / spp + 1) * 2;
    heldBytes += e.bytes;
}

void ThumbnailSet::keepWithinBounds()
{
    // The most recent stays, however big.
    for (auto before = entries.size() + 1; entries.size() > 1 && entries.size() < before;)
    {
        before = entries.size();
        if ((int) entries.size() > juce::jmax (1, options.maxThumbnails) || heldBytes > options.maxBytes)
            dropLeastRecentlyUsed();
    }
}

bool ThumbnailSet::drop (const juce::String& key)
{
    const juce::ScopedLock sl (queueLock);
    const auto found = entries.find (key);
    if (found == entries.end() || found->second->state == State::making)
        return false;

    uses.erase (found->second->use);
    heldBytes -= juce::jmax ((juce::int64) 0, found->second->bytes);
    entries.erase (found);
    return true;
}

void ThumbnailSet::dropLeastRecentlyUsed()
{
    // The one being made stays: the making thread holds it, and the thumbnail
    // is only ever deleted here, on the message thread.
    const juce::ScopedLock sl (queueLock);
    for (auto it = uses.rbegin(); it != uses.rend() && std::next (it) != uses.rend(); ++it) // never the most recent
    {
        const auto found = entries.find (*it);
        if (found != entries.end() && found->second->state != State::making)
        {
            uses.erase (std::next (it).base());
            heldBytes -= juce::jmax ((juce::int64) 0, found->second->bytes);
            entries.erase (found);
            return;
        }
    }
}

void ThumbnailSet::run()
{
    while (! threadShouldExit())
    {
        std::shared_ptr<Entry> next;
        {
            const juce::ScopedLock sl (queueLock);
            while (! queue.empty() && next == nullptr)
            {
                next = queue.front().lock();
                queue.pop_front();
                if (next != nullptr && next->state != State::waiting)
                    next.reset();
            }
            if (next != nullptr)
                next->state = State::making;
        }

        if (next == nullptr)
        {
            wake.wait (-1);
            continue;
        }

        const auto outcome = make (*next);
        next->thumb->sendChangeMessage();

        // The outcome and the letting go happen under the lock the dropping
        // takes: an entry is dropped only once it is no longer being made, so
        // the set's own reference is still there and the thumbnail is only
        // ever deleted on the message thread.
        const juce::ScopedLock sl (queueLock);
        next->state = outcome;
        next.reset();
    }
}

ThumbnailSet::State ThumbnailSet::make (Entry& entry)
{
    auto& thumb = *entry.thumb;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (entry.file));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->sampleRate <= 0)
        return State::failed;

    const auto length = reader->lengthInSamples;
    const auto channels = (int) juce::jmin ((int) reader->numChannels, maxChannels);
    const auto step = 256 * samplesPerThumbSample;

    thumb.reset (channels, reader->sampleRate, length);
    juce::AudioBuffer<float> buffer (channels, step);

    for (juce::int64 start = 0; start < length;)
    {
        if (threadShouldExit())
            return State::failed;

        const auto n = (int) juce::jmin ((juce::int64) step, length - start);
        buffer.clear();
        reader->read (&buffer, 0, n, start, true, true);
        thumb.addBlock (start, buffer, 0, n);
        start += n;

        if (options.afterStep)
            options.afterStep (start);
    }

    reader.reset(); // the file is closed before the peaks are saved

    // The last step ends inside a thumbnail sample, and the thumbnail counts
    // that sample whole; its length is put back to the file's own, so that a
    // looped item's copies meet where the file ends.
    {
        juce::MemoryOutputStream out;
        thumb.saveTo (out);
        juce::MemoryBlock data (out.getData(), out.getDataSize());
        if (data.getSize() >= 24)
        {
            auto* bytes = static_cast<char*> (data.getData());
            const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint64) length);
            std::memcpy (bytes + 8, &le, 8);
            std::memcpy (bytes + 16, &le, 8);
            juce::MemoryInputStream in (data, false);
            thumb.loadFrom (in);
        }
    }

    cache.storeThumb (thumb, entry.hash);
    return State::done;
}
} // namespace media
