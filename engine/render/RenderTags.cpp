/*
 * Gives a rendered file its tags by one of three routes, chosen by the format's name. WAV and Ogg
 * tags become key and value pairs handed to the writer when it is created; FLAC tags go in through
 * a stream placed between the writer and the file; AIFF tags are appended once the file is closed.
 * A caller can run all three steps for every format, since each does nothing for a format it does
 * not serve. Empty fields are left out on every route.
 */
#include "engine/render/RenderTags.h"
#include "engine/render/AiffChunks.h"
#include "engine/devices/CheckedFileStream.h"

#include <vector>

namespace engine
{
namespace
{
    // Compares names rather than object types, so a temporary made on the spot is enough to test a
    // format object owned elsewhere.
    bool isFormat (const juce::AudioFormat& f, const juce::AudioFormat& kind)   { return f.getFormatName() == kind.getFormatName(); }

    // Lowest byte first, whatever the machine's own order: 300 (0x12C) gives 2C 01 00 00.
    void putLittle32 (std::vector<juce::uint8>& out, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back ((juce::uint8) ((v >> (8 * i)) & 0xff));
    }

    /** Passes a FLAC stream through, but for its metadata blocks: the Vorbis
        comment block the encoder writes (only its vendor string) is replaced
        by one that also holds the tags, or one is added after the last block
        when the encoder writes none. The metadata comes first and in order, so
        it is held only until its last block has come; the audio, and the
        stream information the writer puts back at its fixed place when it
        finishes, go straight through. */
    class FlacTagStream : public juce::OutputStream
    {
    public:
        FlacTagStream (std::unique_ptr<juce::OutputStream> s, juce::StringArray c)
            : inner (std::move (s)), comments (std::move (c)) {}

        // The body runs before the members are destroyed, so `inner` can still take the held
        // bytes.
        ~FlacTagStream() override
        {
            // A file whose metadata never ended is passed on as it came.
            if (! passedMetadata && ! held.empty())
                inner->write (held.data(), held.size());
        }

        void flush() override                       { inner->flush(); }
        // Held bytes count as written, so the writer sees its position advance although `inner`
        // has received nothing yet. Once a comment block has been put in, its size counts too.
        juce::int64 getPosition() override          { return inner->getPosition() + (juce::int64) held.size(); }

        bool setPosition (juce::int64 p) override
        {
            // The writer only seeks back once the audio is written, to put the
            // stream information in place (in the first block, which is not moved).
            return passedMetadata && inner->setPosition (p);
        }

        // While metadata is held, true means only that the bytes were taken; an error from `inner`
        // shows in the call that completes the last block.
        bool write (const void* data, size_t bytes) override
        {
            if (passedMetadata)
                return inner->write (data, bytes);

            const auto* b = static_cast<const juce::uint8*> (data);
            held.insert (held.end(), b, b + bytes);
            return takeBlocks();
        }

    private:
        std::unique_ptr<juce::OutputStream> inner;
        const juce::StringArray comments;
        std::vector<juce::uint8> held;
        // Stays 0 until the mark is recognised; after that it is the offset at which the next
        // block header starts.
        size_t parsed = 0;          // bytes of `held` that are whole blocks (or the "fLaC" mark)
        bool passedMetadata = false, wroteComments = false;

        // Builds a whole block, header included. With no vendor and the single comment "TITLE=A"
        // the body is 4 + 4 + 4 + 7 = 19 bytes, so a last block starts 84 00 00 13. Lengths count
        // UTF-8 bytes, not characters, and no terminator is stored.
        std::vector<juce::uint8> commentBlock (const juce::String& vendor, bool last) const
        {
            std::vector<juce::uint8> body;
            const auto* v = vendor.toRawUTF8();
            const auto vendorBytes = (juce::uint32) vendor.getNumBytesAsUTF8();
            putLittle32 (body, vendorBytes);
            body.insert (body.end(), v, v + vendorBytes);
            putLittle32 (body, (juce::uint32) comments.size());
            for (const auto& c : comments)
            {
                const auto n = (juce::uint32) c.getNumBytesAsUTF8();
                putLittle32 (body, n);
                body.insert (body.end(), c.toRawUTF8(), c.toRawUTF8() + n);
            }
            // The header's 24-bit length is big-endian, unlike the little-endian counts inside the
            // body.
            std::vector<juce::uint8> block { (juce::uint8) ((last ? 0x80 : 0) | 4),
                                             (juce::uint8) ((body.size() >> 16) & 0xff),
                                             (juce::uint8) ((body.size() >> 8) & 0xff),
                                             (juce::uint8) (body.size() & 0xff) };
            block.insert (block.end(), body.begin(), body.end());
            return block;
        }

        // Resumes at `parsed` on each write, so a block may arrive split over any number of calls.
        // A block is handled only when whole: with a 34-byte stream information block first,
        // `parsed` goes from 4 to 42.
        bool takeBlocks()
        {
            if (parsed == 0)
            {
                if (held.size() < 4)
                    return true;
                // Anything that is not a native FLAC stream goes through untagged and unaltered.
                if (std::memcmp (held.data(), "fLaC", 4) != 0)
                    return passThrough();
                parsed = 4;
            }

            while (held.size() >= parsed + 4)
            {
                // `h` points into `held` and is invalid once `held` is edited below; `last`,
                // `type` and `length` are copies, so they remain usable.
                const auto* h = held.data() + parsed;
                const bool last = (h[0] & 0x80) != 0;
                const int type = h[0] & 0x7f;
                const size_t length = ((size_t) h[1] << 16) | ((size_t) h[2] << 8) | h[3];
                if (held.size() < parsed + 4 + length)
                    return true;

                if (type == 4 && ! wroteComments)
                {
                    // The vendor string the encoder wrote is kept.
                    juce::String vendor;
                    if (length >= 4)
                    {
                        const auto n = juce::ByteOrder::littleEndianInt (h + 4);
                        // The subtraction cannot wrap, as `length` is at least 4 here. A vendor
                        // length that overruns the block leaves the vendor empty.
                        if (n <= length - 4)
                            vendor = juce::String::fromUTF8 (reinterpret_cast<const char*> (h + 8), (int) n);
                    }
                    const auto block = commentBlock (vendor, last);
                    held.erase (held.begin() + (std::ptrdiff_t) parsed, held.begin() + (std::ptrdiff_t) (parsed + 4 + length));
                    held.insert (held.begin() + (std::ptrdiff_t) parsed, block.begin(), block.end());
                    wroteComments = true;
                    parsed += block.size();
                }
                else if (last && ! wroteComments)
                {
                    // The added block becomes the last one, so the flag must move to it; with two
                    // flags set, a reader would take the comment block for audio.
                    held[parsed] = (juce::uint8) (held[parsed] & 0x7f);
                    const auto block = commentBlock ("Tolva", true);
                    held.insert (held.begin() + (std::ptrdiff_t) (parsed + 4 + length), block.begin(), block.end());
                    wroteComments = true;
                    parsed += 4 + length + block.size();
                }
                else
                {
                    parsed += 4 + length;
                }

                if (last)
                    return passThrough();
            }
            return true;
        }

        // Sends all that is held, including any audio that arrived in the same write as the last
        // block. The flag also keeps the destructor from writing these bytes again.
        bool passThrough()
        {
            passedMetadata = true;
            const auto ok = inner->write (held.data(), held.size());
            held.clear();
            return ok;
        }
    };
}

juce::StringArray RenderTags::vorbisComments() const
{
    juce::StringArray c;
    if (title.isNotEmpty())     c.add ("TITLE=" + title);
    if (artist.isNotEmpty())    c.add ("ARTIST=" + artist);
    if (project.isNotEmpty())   c.add ("ALBUM=" + project);
    if (date.isNotEmpty())      c.add ("DATE=" + date);
    if (software.isNotEmpty())  c.add ("ENCODER=" + software);
    return c;
}

juce::StringPairArray RenderTags::writerMetadataFor (const juce::AudioFormat& format) const
{
    juce::StringPairArray m;
    auto add = [&m] (const char* key, const juce::String& value)
    {
        if (value.isNotEmpty())
            m.set (key, value);
    };

    if (isFormat (format, juce::WavAudioFormat()))
    {
        add (juce::WavAudioFormat::riffInfoTitle, title);
        add (juce::WavAudioFormat::riffInfoArtist, artist);
        add (juce::WavAudioFormat::riffInfoProductName, project);
        add (juce::WavAudioFormat::riffInfoDateCreated, date);
        add (juce::WavAudioFormat::riffInfoSoftware, software);
    }
    else if (isFormat (format, juce::OggVorbisAudioFormat()))
    {
        add (juce::OggVorbisAudioFormat::id3title, title);
        add (juce::OggVorbisAudioFormat::id3artist, artist);
        add (juce::OggVorbisAudioFormat::id3album, project);
        add (juce::OggVorbisAudioFormat::id3date, date);
        // The prefix is added only to a name that exists; otherwise the empty string makes `add`
        // skip the key.
        add (juce::OggVorbisAudioFormat::id3comment, software.isNotEmpty() ? "Rendered by " + software : juce::String());
    }
    return m;
}

std::unique_ptr<juce::OutputStream> RenderTags::wrapStream (const juce::AudioFormat& format, std::unique_ptr<juce::OutputStream> stream) const
{
    // With no tags the stream is handed back unwrapped, so an encoder's own comment block is kept
    // as it is.
    if (isEmpty() || ! isFormat (format, juce::FlacAudioFormat()))
        return stream;
    return std::make_unique<FlacTagStream> (std::move (stream), vorbisComments());
}

bool RenderTags::finishFile (const juce::AudioFormat& format, const juce::File& file, juce::String& error) const
{
    if (isEmpty() || ! isFormat (format, juce::AiffAudioFormat()))
        return true;

    // The chunks are gathered in memory first, so the file is extended by one append.
    juce::MemoryOutputStream chunks;
    auto addChunk = [&chunks] (const char* id, const juce::String& text)
    {
        if (text.isNotEmpty())
            AiffChunks::writeChunk (chunks, id, text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    addChunk ("NAME", title);
    addChunk ("AUTH", artist);
    // One annotation holds whichever of the three are set: project "A" and software "B" give
    // "Project: A; Software: B". With none set the text is empty and `addChunk` writes nothing.
    juce::StringArray notes;
    if (project.isNotEmpty())   notes.add ("Project: " + project);
    if (date.isNotEmpty())      notes.add ("Rendered: " + date);
    if (software.isNotEmpty())  notes.add ("Software: " + software);
    addChunk ("ANNO", notes.joinIntoString ("; "));

    return AiffChunks::append (file, chunks.getMemoryBlock(), "its tags", error);
}

} // namespace engine
