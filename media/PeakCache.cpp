#include "media/PeakCache.h"

#include "session/media/DerivedFiles.h"
#include "session/templates/SessionEnvironment.h"
#include "platform/DetachedThread.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace media
{
juce::File PeakCache::folderOverride;
std::atomic<int> PeakCache::filesLoaded { 0 };
std::atomic<int> PeakCache::filesSaved { 0 };

namespace
{
constexpr int magic = 0x4b504c54; // "TLPK" read as a little-endian 32-bit integer

// The thumbnail's own header as AudioThumbnail::saveTo writes it: "jatm", the
// samples per thumbnail sample, the total and finished sample counts, the
// number of thumbnail samples, the channels, the rate and 16 reserved bytes;
// then two bytes per thumbnail sample and channel.
constexpr int thumbHeaderSize = 4 + 4 + 8 + 8 + 4 + 4 + 4 + 16;
constexpr int maxChannels = 256;

/** Whether the bytes after our own header are a whole thumbnail of the given
    resolution: a file cut short, padded or with a header that does not add up
    would otherwise be loaded as silence or make JUCE allocate what it claims. */
bool isWholeThumbnail (const juce::MemoryBlock& data, int samplesPerThumbSample)
{
    if (data.getSize() < (size_t) thumbHeaderSize)
        return false;

    juce::MemoryInputStream in (data, false);
    if (in.readByte() != 'j' || in.readByte() != 'a' || in.readByte() != 't' || in.readByte() != 'm')
        return false;

    const auto spp = in.readInt();
    const auto total = in.readInt64();
    const auto finished = in.readInt64();
    const auto thumbSamples = in.readInt();
    const auto channels = in.readInt();
    const auto rate = in.readInt();

    if (spp != samplesPerThumbSample || total <= 0 || finished < total || channels <= 0 || channels > maxChannels
        || rate <= 0 || thumbSamples <= 0)
        return false;

    // A thumbnail covers its samples, with at most one step to spare. Rounded up
    // without adding to the total first: a damaged count near the 64-bit limit
    // would overflow on the way to its refusal.
    const auto needed = total / spp + (total % spp != 0 ? 1 : 0);
    if ((juce::int64) thumbSamples < needed || (juce::int64) thumbSamples - 1 > needed)
        return false;

    return data.getSize() == (size_t) thumbHeaderSize + (size_t) thumbSamples * (size_t) channels * 2u;
}
} // namespace

PeakCache::PeakCache (int thumbnailsInMemory, const juce::String& res)
    : juce::AudioThumbnailCache (thumbnailsInMemory), resolution (res),
      samplesPerThumbSample (juce::jmax (1, res.getIntValue()))
{
    pruneOnce();
}

juce::File PeakCache::cacheFolder()
{
    if (folderOverride != juce::File())
        return folderOverride;
    return DerivedFiles::getCacheFolder().getChildFile ("Peaks");
}

juce::File PeakCache::peakFile (juce::int64 hash) const
{
    return cacheFolder().getChildFile (juce::String::toHexString (hash).toLowerCase() + "-" + resolution + ".tolvapeaks");
}

bool PeakCache::loadNewThumb (juce::AudioThumbnailBase& thumb, juce::int64 hash)
{
    if (hash == 0)
        return false;

    const auto file = peakFile (hash);
    if (! file.existsAsFile())
        return false;

    juce::MemoryBlock bytes;
    bool loaded = false;

    if (file.loadFileAsData (bytes) && bytes.getSize() >= 8)
    {
        juce::MemoryInputStream in (bytes, false);
        const auto fileMagic = in.readInt();
        const auto version = in.readInt();

        if (fileMagic == magic && version == formatVersion)
        {
            juce::MemoryBlock thumbData (bytes.begin() + 8, bytes.getSize() - 8);
            if (isWholeThumbnail (thumbData, samplesPerThumbSample))
            {
                juce::MemoryInputStream thumbIn (thumbData, false);
                loaded = thumb.loadFrom (thumbIn);
            }
        }
    }

    if (! loaded)
    {
        file.deleteFile();
        return false;
    }

    file.setLastAccessTime (juce::Time::getCurrentTime());
    ++filesLoaded;
    return true;
}

void PeakCache::saveNewlyFinishedThumbnail (const juce::AudioThumbnailBase& thumb, juce::int64 hash)
{
    if (hash == 0 || ! (thumb.getTotalLength() > 0.0))
        return;

    const auto target = peakFile (hash);
    if (! target.getParentDirectory().createDirectory())
        return;

    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return;

        out.writeInt (magic);
        out.writeInt (formatVersion);
        thumb.saveTo (out);
        out.flush();

        if (out.getStatus().failed())
            return;
    }

    if (temp.overwriteTargetFileWithTemporary())
        ++filesSaved;
}

juce::int64 PeakCache::limitBytesFor (double gigabytes) noexcept
{
    const auto gb = juce::jlimit (0.25, 100.0, gigabytes);
    return (juce::int64) (gb * 1024.0 * 1024.0 * 1024.0);
}

void PeakCache::trim()
{
    trim (cacheFolder(), limitBytesFor ((double) SessionEnvironment::current().get ("cache.peaksLimitGB", 2.0)));
}

void PeakCache::trim (const juce::File& folder, juce::int64 limitBytes)
{
    struct Entry
    {
        juce::File file;
        juce::int64 size;
        juce::int64 used;
    };

    std::vector<Entry> entries;
    juce::int64 total = 0;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.tolvapeaks"))
    {
        const auto size = f.getSize();
        const auto used = juce::jmax (f.getLastAccessTime().toMilliseconds(), f.getLastModificationTime().toMilliseconds());
        entries.push_back ({ f, size, used });
        total += size;
    }

    if (total <= limitBytes)
        return;

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.used < b.used; });

    const auto keep = limitBytes * 3 / 4;
    for (const auto& e : entries)
    {
        if (total <= keep)
            break;
        e.file.deleteFile();
        total -= e.size;
    }
}

void PeakCache::pruneOnce()
{
    // The folder and the setting are read here, on the message thread; the
    // trim's own thread only lists and deletes files.
    static std::once_flag once;
    std::call_once (once, []
    {
        const auto folder = cacheFolder();
        const auto limit = limitBytesFor ((double) SessionEnvironment::current().get ("cache.peaksLimitGB", 2.0));
        platform::launchDetached ([folder, limit] { trim (folder, limit); });
    });
}
} // namespace media
