/*
 * Gives the clips of a timeline a playable file each where one can be had. Ordinary clips are
 * matched by name against an index of media folders, while embedded media is copied out of the AAF
 * or OMF into the extract folder. resolveMedia() goes over the clips twice: the first pass adds up
 * the bytes to be written and learns which streams are AIFF, and the second finds, copies or
 * converts. Target names depend only on the clip and its stream or offset, so a file of the
 * expected size left by an earlier run is used again.
 */
#include "interchange/MediaLookup.h"
#include "interchange/CompoundFile.h"

#include "platform/SafeFileWriter.h"

#include <map>
#include <set>

namespace Interchange
{
namespace
{
    // Counts media files only, separately for each folder added and including its subfolders.
    constexpr int maxFilesPerFolder = 50000;

    /** Media files by lower-case name and by name without extension; the first
        file met under a key keeps it. */
    struct MediaIndex
    {
        std::map<juce::String, juce::File> byName, byBase;

        void addFolder (const juce::File& folder)
        {
            int count = 0;
            // Every file, its extension compared ignoring case (a wildcard is
            // case-sensitive here, and editors' media is often in capitals).
            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                     juce::File::FollowSymlinks::noCycles))
            {
                if (! entry.getFile().hasFileExtension ("wav;wave;bwf;aif;aiff;flac;mp3;ogg;mxf"))
                    continue;
                const auto& f = entry.getFile();
                byName.emplace (f.getFileName().toLowerCase(), f);
                byBase.emplace (f.getFileNameWithoutExtension().toLowerCase(), f);
                if (++count > maxFilesPerFolder)
                    break;
            }
        }

        // Looks for the bare file name first, then treats the whole key as a name without
        // extension, then drops its extension. "C:\Media\Take1.WAV" becomes "take1.wav"; if no
        // such file is indexed, a "Take1.aif" is found through "take1". The middle step is for
        // references that carry no extension, or a dot that belongs to the name.
        juce::File find (const juce::String& reference) const
        {
            const auto key = reference.trim().replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false).toLowerCase();
            if (key.isEmpty())
                return {};
            if (auto n = byName.find (key); n != byName.end())
                return n->second;
            if (auto b = byBase.find (key); b != byBase.end())
                return b->second;
            if (key.contains ("."))
                if (auto b = byBase.find (key.upToLastOccurrenceOf (".", false, false)); b != byBase.end())
                    return b->second;
            return {};
        }
    };

    /** The first bytes of an embedded stream decide how it is written: a
        RIFF, RF64 or FORM container is copied as it is; raw samples get a WAV header. */
    juce::int64 embeddedOutputSize (const Cfb& cfb, const Clip& clip, bool& isContainer, bool* isAiff)
    {
        isContainer = false;
        if (isAiff != nullptr)
            *isAiff = false;
        if (! juce::isPositiveAndBelow (clip.embeddedStream, (int) cfb.entries.size()))
            return -1;
        const auto& entry = cfb.entries[(size_t) clip.embeddedStream];
        // A stated size beyond the file itself cannot be read out of it.
        if (entry.size > (juce::uint64) cfb.getFileLength())
            return -1;

        juce::MemoryOutputStream head;
        // Twelve bytes are asked for and the first four are compared. A shorter stream gives a
        // shorter text, matches no container and counts as raw samples.
        cfb.readStream (clip.embeddedStream, head, 12);
        const auto magic = juce::String::fromUTF8 (static_cast<const char*> (head.getData()), (int) std::min<size_t> (4, head.getDataSize()));
        isContainer = magic == "RIFF" || magic == "RF64" || magic == "FORM";
        if (isAiff != nullptr)
            *isAiff = magic == "FORM";
        if (isContainer)
            return (juce::int64) entry.size;

        const int bytesPerSample = clip.embeddedBits / 8;
        if (clip.embeddedKind == "aifc" || bytesPerSample < 1 || bytesPerSample > 4)
            return -1;
        const auto frame = (juce::uint64) bytesPerSample * (juce::uint64) std::max (clip.embeddedChannels, 1);
        // Whole frames only: 1000 bytes of 24-bit mono have frames of 3 bytes, so 999 are kept.
        // With the 44-byte header and one pad byte for the odd length the file has 1044.
        const auto d = entry.size / frame * frame;
        return (juce::int64) (44 + d + (d % 2));
    }

    /** Writes one embedded AAF stream to `target` through the safe writer. */
    bool writeEmbedded (const Cfb& cfb, const Clip& clip, const juce::File& target, juce::String& error,
                        const std::function<bool (juce::int64)>& progress, bool& cancelled)
    {
        bool container = false;
        const auto size = embeddedOutputSize (cfb, clip, container, nullptr);
        if (size < 0)
        {
            if (clip.embeddedKind == "aifc")
                error = "embedded AIFC media without a header";
            else if (juce::isPositiveAndBelow (clip.embeddedStream, (int) cfb.entries.size())
                     && cfb.entries[(size_t) clip.embeddedStream].size > (juce::uint64) cfb.getFileLength())
                error = "couldn't copy it out of the AAF";
            else
                error = "embedded media with " + juce::String (clip.embeddedBits) + "-bit samples";
            return false;
        }

        juce::int64 reported = 0;
        // Counts what has been told so far, so that topUp() can add just the bytes readStream()
        // did not report.
        auto passOn = [&] (juce::int64 bytes)
        {
            reported += bytes;
            if (progress && ! progress (bytes))
            {
                cancelled = true;
                return false;
            }
            return true;
        };

        bool copied = false;
        const bool written = platform::SafeFileWriter::write (target, [&] (juce::OutputStream& out)
        {
            const auto& entry = cfb.entries[(size_t) clip.embeddedStream];
            // A stream in the mini stream is copied without progress calls:
            // what it wrote is told afterwards, so the count reaches the total.
            auto topUp = [&] (juce::int64 upTo) { return reported >= upTo || passOn (upTo - reported); };
            if (container)
                return copied = cfb.readStream (clip.embeddedStream, out, ~(juce::uint64) 0, passOn) && topUp ((juce::int64) entry.size);

            const int c = std::max (clip.embeddedChannels, 1);
            const int b = clip.embeddedBits / 8;
            // A stream without a stated rate is written as 48000 Hz.
            const int r = clip.embeddedRate > 0 ? juce::roundToInt (clip.embeddedRate) : 48000;
            const auto block = (juce::uint16) (c * b);
            const auto d = entry.size / (juce::uint64) (c * b) * (juce::uint64) (c * b);
            // RIFF sizes have 32 bits. The 36 bytes are what follows the size field before the
            // samples: 4 for "WAVE", 24 for the format chunk and 8 for the data chunk's header.
            // Tested before the first write.
            if (36 + d + (d % 2) > 0xFFFFFFFFull)
            {
                error = "embedded media over 4 GB";
                return false;
            }
            // A plain 44-byte PCM header. The sizes go through an unsigned cast, so values above 2
            // GB keep their bits.
            bool ok = out.write ("RIFF", 4) && out.writeInt ((int) (juce::uint32) (36 + d + (d % 2))) && out.write ("WAVEfmt ", 8)
                   && out.writeInt (16) && out.writeShort (1) && out.writeShort ((short) c) && out.writeInt (r)
                   && out.writeInt (r * block) && out.writeShort ((short) block) && out.writeShort ((short) clip.embeddedBits)
                   && out.write ("data", 4) && out.writeInt ((int) (juce::uint32) d);
            if (! ok || ! passOn (44))
                return false;
            // Reads `d` bytes rather than the entry's size, which leaves out a partial frame at
            // the end.
            if (! cfb.readStream (clip.embeddedStream, out, d, passOn) || ! topUp (44 + (juce::int64) d))
                return false;
            // Chunks are padded to an even length. The pad byte counts in the RIFF size but not in
            // the data chunk's own.
            if (d % 2 != 0 && (! out.writeByte (0) || ! passOn (1)))
                return false;
            return copied = true;
        });

        // resolveMedia() recognises a finished file by this same size, so a file that fails the
        // test must not stay under that name.
        if (written && copied && target.getSize() == size)
            return true;
        if (written)
            target.deleteFile();        // whole but not what was promised: no half-file stays to be reused
        if (error.isEmpty() && ! cancelled)
            error = "couldn't copy it out of the AAF";
        return false;
    }
}

// Makes one path component out of any text. Separators become underscores, so "../mix" turns into
// ".._mix" and, with its leading dots removed, "_mix". Text that has nothing left, such as "...",
// gives the fallback.
juce::String safeFileName (const juce::String& text, const juce::String& fallback)
{
    auto name = juce::File::createLegalFileName (text.replaceCharacters ("/\\", "__")).trimStart();
    // Nor a "~" at the start, which JUCE takes for a home folder (so for an
    // absolute path outside the folder).
    while (name.startsWithChar ('.') || name.startsWithChar ('~'))
        name = name.substring (1).trimStart();
    // Trimmed after the cut, which may have left a blank at the end.
    name = name.substring (0, 100).trimEnd();
    return name.isEmpty() ? fallback : name;
}

// Returns how many clips have a file, or -1 when `progress` stopped the work. After a stop, the
// clips not reached keep the file they had.
int resolveMedia (Timeline& timeline, const juce::Array<juce::File>& folders, const juce::File& extractFolder,
                  bool extract, const MediaProgress& progress, const MxfConverter& convertMxf)
{
    if (! extract)
    {
        // A trial run that copies no embedded media out. Embedded clips lose their references in
        // the copy, so the nested call finds nothing for them; they are counted here as found and
        // left without a file. The nested call gets no progress function, so nothing can cancel it
        // and -1 can't enter the sum.
        auto copy = timeline;
        int embedded = 0;
        for (auto& c : copy.clips)
            if (c.hasEmbeddedMedia())
            {
                c.embeddedSegments.clear();
                c.embeddedStream = -1;
                c.sourceFile = {};
                c.reel = {};
                c.name = {};
                ++embedded;
            }
        const auto found = resolveMedia (copy, folders, extractFolder, true, {}, convertMxf);
        // The copy has the same clips in the same order, so results carry over by index.
        for (size_t i = 0; i < timeline.clips.size(); ++i)
            timeline.clips[i].file = timeline.clips[i].hasEmbeddedMedia() ? juce::File() : copy.clips[i].file;
        timeline.warnings = copy.warnings;
        return found + embedded;
    }

    timeline.extractedBytes = 0;
    timeline.extractSeconds = 0;

    MediaIndex index;
    // The timeline's own folder goes in first. As the index keeps the first file under a key, a
    // file next to the timeline wins over one of the same name elsewhere.
    if (timeline.file.existsAsFile())
        index.addFolder (timeline.file.getParentDirectory());
    for (const auto& folder : folders)
        if (folder.isDirectory())
            index.addFolder (folder);

    // Names of what is written out: the clip's name made safe, and the stream
    // or first offset, so two media of one name do not meet.
    auto inFolder = [&extractFolder] (const juce::String& name)
    {
        const auto f = extractFolder.getChildFile (name);
        return f.getParentDirectory() == extractFolder ? f : juce::File();
    };
    auto omfTarget = [&] (const Clip& c)
    {
        const auto extension = c.embeddedExtension == ".aif" ? ".aif" : ".wav";
        return inFolder (safeFileName (c.name, "Embedded") + "_" + juce::String (c.embeddedSegments.front().offset) + extension);
    };

    std::unique_ptr<Cfb> cfb;
    bool cfbFailed = false;
    juce::String cfbError;
    // Opens the AAF when the first embedded stream needs it, then shares it. A failure is
    // remembered along with its reason, so a damaged file is not loaded again for every clip.
    auto openCfb = [&]
    {
        if (cfb == nullptr && ! cfbFailed)
        {
            cfb = std::make_unique<Cfb>();
            if (! cfb->open (timeline.file, cfbError))
            {
                cfb.reset();
                cfbFailed = true;
            }
        }
        return cfb.get();
    };

    std::map<int, juce::int64> streamSize;
    std::set<int> aiffStreams;
    // The extension depends on aiffStreams, so a stream has to go through embeddedOutputSize() in
    // the first pass before its name is right.
    auto aafTarget = [&] (const Clip& c)
    {
        return inFolder (safeFileName (c.name, "Embedded") + "_" + juce::String (c.embeddedStream)
                         + (aiffStreams.count (c.embeddedStream) != 0 ? ".aif" : ".wav"));
    };

    const auto omfLength = timeline.file.existsAsFile() ? timeline.file.getSize() : (juce::int64) 0;
    auto segmentsTotal = [omfLength] (const Clip& c) -> juce::int64
    {
        // Ranges outside the OMF file, or more bytes than the file has, are no embedded file.
        juce::int64 sum = 0;
        for (const auto& s : c.embeddedSegments)
        {
            if (s.length <= 0)
                continue;
            // Compared by subtraction, because offset + length could overflow with values taken
            // from the file.
            if (s.offset < 0 || s.offset > omfLength || s.length > omfLength - s.offset)
                return -1;
            sum += s.length;
        }
        return sum <= omfLength ? sum : -1;
    };

    juce::int64 total = 0, done = 0;
    {
        // Several clips may use one medium, and it is written once, so it is counted once. Media
        // are told apart by stream number in an AAF and by the offset of the first range in an
        // OMF, with the same keys in the second pass.
        std::set<juce::int64> offsetsSeen;
        std::set<int> streamsSeen;
        for (const auto& c : timeline.clips)
        {
            if (! c.embeddedSegments.empty())
            {
                if (! offsetsSeen.insert (c.embeddedSegments.front().offset).second)
                    continue;
                const auto size = segmentsTotal (c);
                const auto target = omfTarget (c);
                // Files already there at the right size need no copying and stay out of the total.
                if (size > 0 && ! (target.existsAsFile() && target.getSize() == size))
                    total += size;
            }
            else if (c.embeddedStream >= 0 && streamsSeen.insert (c.embeddedStream).second)
            {
                if (openCfb() == nullptr)
                {
                    timeline.warnOnce ("Couldn't open the AAF to copy its media out: " + cfbError);
                    break;
                }
                bool container = false, aiff = false;
                const auto size = embeddedOutputSize (*cfb, c, container, &aiff);
                streamSize[c.embeddedStream] = size;
                if (aiff)
                    aiffStreams.insert (c.embeddedStream);
                const auto target = aafTarget (c);
                if (size > 0 && ! (target.existsAsFile() && target.getSize() == size))
                    total += size;
            }
        }
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // What each medium, and each MXF file, turned into. Failures are kept as an empty File, so
    // later clips of the same medium don't try again.
    std::map<int, juce::File> streamFiles;
    std::map<juce::int64, juce::File> offsetFiles;
    std::map<juce::File, juce::File> converted;
    bool cancelled = false, mxfWithoutFfmpeg = false;
    std::unique_ptr<juce::FileInputStream> omf;
    int count = 0;

    // Once refused, `cancelled` stays set and this keeps answering false, which ends both the copy
    // under way and the loop over the clips.
    auto report = [&] (const juce::File& target)
    {
        if (progress && ! progress (done, total, target.getFileName()))
            cancelled = true;
        return ! cancelled;
    };

    for (auto& c : timeline.clips)
    {
        if (cancelled)
            break;
        juce::File f;

        if (c.embeddedSegments.empty() && c.embeddedStream < 0)
        {
            // An absolute path that exists is taken before any search by name. Otherwise the
            // source file, reel and clip name are tried in that order until one matches.
            if (juce::File::isAbsolutePath (c.sourceFile) && juce::File (c.sourceFile).existsAsFile())
                f = juce::File (c.sourceFile);
            for (const auto* reference : { &c.sourceFile, &c.reel, &c.name })
                if (f == juce::File())
                    f = index.find (*reference);
        }
        else if (c.embeddedStream >= 0)
        {
            if (auto known = streamFiles.find (c.embeddedStream); known != streamFiles.end())
                f = known->second;
            else
            {
                extractFolder.createDirectory();
                const auto target = aafTarget (c);
                if (! report (target))
                    break;
                // No size is known if the first pass stopped because the AAF didn't open. The -1
                // rules out reuse, and openCfb() below fails again at once with the same reason.
                const auto expected = streamSize.count (c.embeddedStream) != 0 ? streamSize[c.embeddedStream] : (juce::int64) -1;
                if (target == juce::File())
                    timeline.warnOnce ("Couldn't extract " + c.name + ": no file name for it");
                else if (expected > 0 && target.existsAsFile() && target.getSize() == expected)
                    f = target;
                else
                {
                    juce::String error;
                    bool stopped = false;
                    if (openCfb() != nullptr
                        && writeEmbedded (*cfb, c, target, error, [&] (juce::int64 bytes)
                           {
                               // `done` grows by the bytes writeEmbedded() passes on, header and
                               // padding included, so a finished stream adds exactly the size
                               // counted in the first pass.
                               done += bytes;
                               return ! progress || progress (done, total, target.getFileName());
                           }, stopped))
                        f = target;
                    else if (stopped)
                    {
                        cancelled = true;
                        break;
                    }
                    else
                        timeline.warnOnce ("Couldn't extract " + c.name + ": " + (error.isNotEmpty() ? error : cfbError));
                }
                streamFiles[c.embeddedStream] = f;
            }
        }
        else
        {
            const auto first = c.embeddedSegments.front().offset;
            if (auto known = offsetFiles.find (first); known != offsetFiles.end())
                f = known->second;
            else
            {
                extractFolder.createDirectory();
                const auto target = omfTarget (c);
                const auto size = segmentsTotal (c);
                if (target != juce::File() && size >= 0 && target.existsAsFile() && target.getSize() == size)
                    f = target;
                else
                {
                    if (omf == nullptr)
                        omf = std::make_unique<juce::FileInputStream> (timeline.file);

                    // Consecutive ranges are copied as one run.
                    std::vector<ByteRange> runs;
                    for (const auto& s : c.embeddedSegments)
                    {
                        if (s.length <= 0)
                            continue;
                        // Ranges at 100 and 150 of 50 bytes each become one range at 100 of 100
                        // bytes. Empty ranges were skipped above, so they can't break up a run.
                        if (! runs.empty() && runs.back().offset + runs.back().length == s.offset)
                            runs.back().length += s.length;
                        else
                            runs.push_back (s);
                    }

                    bool copied = false;
                    const bool ok = target != juce::File() && size >= 0 && omf->openedOk()
                        && platform::SafeFileWriter::write (target, [&] (juce::OutputStream& out)
                        {
                            juce::HeapBlock<char> buffer;
                            for (const auto& run : runs)
                            {
                                if (! omf->setPosition (run.offset))
                                    return false;
                                for (juce::int64 left = run.length; left > 0;)
                                {
                                    // Copied in pieces of at most 8 MB, which bounds the memory
                                    // used and gives `progress` a chance to stop the work in
                                    // between.
                                    const auto chunk = (int) std::min<juce::int64> (left, 8388608);
                                    buffer.realloc ((size_t) chunk);
                                    if (omf->read (buffer.get(), chunk) != chunk || ! out.write (buffer.get(), (size_t) chunk))
                                        return false;
                                    left -= chunk;
                                    done += chunk;
                                    if (! report (target))
                                        return false;
                                }
                            }
                            return copied = true;
                        });
                    if (ok && copied && target.getSize() == size)
                        f = target;
                    else if (! cancelled)
                        timeline.warnOnce ("Couldn't copy the embedded media of " + c.name + " out of the OMF");
                }
                offsetFiles[first] = f;
            }
        }

        // Applies to any file found above, and the clip gets the WAV in place of the MXF. A WAV of
        // that name already in the extract folder is used without converting.
        if (f.hasFileExtension ("mxf"))
        {
            if (auto known = converted.find (f); known != converted.end())
                f = known->second;
            else if (convertMxf)
            {
                extractFolder.createDirectory();
                const auto wav = inFolder (safeFileName (f.getFileNameWithoutExtension(), "Converted") + ".wav");
                const bool ok = wav != juce::File() && (wav.existsAsFile() || convertMxf (f, wav));
                const auto result = ok && wav.existsAsFile() ? wav : juce::File();
                converted[f] = result;
                f = result;
            }
            else
            {
                // With no converter the clip is left without a file, and one warning after the
                // loop speaks for all such clips.
                f = juce::File();
                mxfWithoutFfmpeg = true;
            }
        }

        c.file = f;
        if (f.existsAsFile())
            ++count;
    }

    if (mxfWithoutFfmpeg)
        timeline.warnOnce (mxfWithoutConverter);
    // Without bytes to copy, both figures stay at the 0 set at the start.
    if (total > 0)
    {
        timeline.extractedBytes = done;
        timeline.extractSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    }
    return cancelled ? -1 : count;
}
}
