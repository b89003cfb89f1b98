/*
 * Turns an AAF file into a Timeline of audio clips and picture cuts. ObjectReader decodes objects
 * from the compound file on demand, and AafReader::run() drives the rest: it indexes the mobs and
 * embedded streams, chooses one composition, takes rate and start time from its timecode, then
 * walks the audio tracks and one picture track. Source clips are followed through the mob table to
 * their media by resolveSource(). The tables and the timecode must be ready before the walks.
 * Failures come back in the Timeline's error text.
 */
#include "interchange/AafReader.h"
#include "interchange/CompoundFile.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace Interchange
{
namespace
{
    // The values are the one byte of a class identifier that readObject() extracts, so they can't
    // be renumbered.
    enum ClassCode
    {
        essenceGroup = 5, filler = 9, operationGroup = 10, nestedScope = 11, selector = 14, sequence = 15,
        sourceClip = 17, timecode = 20, transition = 23, aifcDescriptor = 38, waveDescriptor = 44,
        networkLocator = 50, compositionMob = 53, masterMob = 54, sourceMob = 55, timelineMobSlot = 59,
        constantValue = 61, soundDescriptor = 66, multipleDescriptor = 68, pcmDescriptor = 72
    };

    // A code not listed here makes readObject() judge the object by its properties, so a code
    // added to the enum belongs here as well.
    bool isKnownClass (int code)
    {
        for (int c : { 5, 9, 10, 11, 14, 15, 17, 20, 23, 38, 44, 50, 53, 54, 55, 59, 61, 66, 68, 72 })
            if (c == code)
                return true;
        return false;
    }

    /** One AAF object: its properties point into the bytes of its properties
        stream, which copies of the object share. */
    struct Obj
    {
        struct Property
        {
            juce::uint16 storedForm = 0;
            // Points into Obj::data, so it stays valid only while some copy of the object holds
            // that block.
            const juce::uint8* bytes = nullptr;
            size_t size = 0;

            const void* getData() const noexcept    { return bytes; }
            size_t getSize() const noexcept         { return size; }
            bool operator== (const juce::MemoryBlock& other) const
            {
                return size == other.getSize() && (size == 0 || memcmp (bytes, other.getData(), size) == 0);
            }
        };

        // -1 marks "no object", the result of a failed read or reference. An object whose
        // properties couldn't be read still has its index, so exists() can be true with nothing in
        // `props`.
        int index = -1;
        int classCode = 0;
        std::shared_ptr<const juce::MemoryBlock> data;
        std::vector<std::pair<juce::uint16, Property>> props;

        bool exists() const noexcept                    { return index >= 0; }
        const Property* find (juce::uint16 id) const
        {
            for (const auto& p : props)
                if (p.first == id)
                    return &p.second;
            return nullptr;
        }
        bool has (juce::uint16 id) const                { return find (id) != nullptr; }
        // Serves as the key of the mob and essence tables. A missing property gives an empty
        // string.
        juce::String getHex (juce::uint16 id) const
        {
            auto* v = find (id);
            return v == nullptr ? juce::String() : juce::String::toHexString (v->getData(), (int) v->getSize(), 0).toLowerCase();
        }
        juce::int64 getInt64 (juce::uint16 id, juce::int64 fallback) const
        {
            auto* v = find (id);
            return v != nullptr && v->getSize() >= 8 ? (juce::int64) juce::ByteOrder::littleEndianInt64 (v->getData()) : fallback;
        }
        juce::int32 getInt32 (juce::uint16 id, juce::int32 fallback) const
        {
            auto* v = find (id);
            return v != nullptr && v->getSize() >= 4 ? (juce::int32) juce::ByteOrder::littleEndianInt (v->getData()) : fallback;
        }
        // Two signed 32-bit numbers, numerator first: 30000 and 1001 give about 29.97. A zero or
        // negative result is passed on, so callers that divide by it check it first.
        double getRational (juce::uint16 id, double fallback) const
        {
            auto* v = find (id);
            if (v == nullptr || v->getSize() < 8)
                return fallback;
            const auto num = (juce::int32) juce::ByteOrder::littleEndianInt (v->bytes);
            const auto den = (juce::int32) juce::ByteOrder::littleEndianInt (v->bytes + 4);
            return den == 0 ? fallback : (double) num / (double) den;
        }
        juce::String getString (juce::uint16 id) const
        {
            auto* v = find (id);
            return v == nullptr ? juce::String() : utf16 (v->bytes, v->size);
        }

        static juce::String utf16 (const juce::uint8* b, size_t bytes)
        {
            // Text to the first zero unit; pairs of surrogates combined, a lone
            // one (a damaged text) read as the replacement character.
            std::u32string units;
            for (size_t i = 0; i + 1 < bytes; i += 2)
            {
                juce::uint32 u = juce::ByteOrder::littleEndianShort (b + i);
                if (u == 0)
                    break;
                if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes)
                {
                    const juce::uint32 low = juce::ByteOrder::littleEndianShort (b + i + 2);
                    if (low >= 0xDC00 && low < 0xE000)
                    {
                        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        // The extra step keeps the low half from being read again as a lone
                        // surrogate.
                        units.push_back (0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                        i += 2;
                        continue;
                    }
                }
                units.push_back (u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
            }
            return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (units.c_str())),
                                 units.size());
        }
    };

    /** Objects read from the compound file. Every read counts against a budget
        set from the file's own size, so a damaged file whose references fan out
        or loop cannot keep the reader going: past it every read gives nothing. */
    class ObjectReader
    {
    public:
        // A file with 1000 entries may make 164000 reads. An object is read again each time it is
        // reached, so the allowance is well above the entry count.
        explicit ObjectReader (const Cfb& c) : cfb (c), budget (64 * c.entries.size() + 100000) {}

        bool exhausted() const noexcept     { return reads > budget; }

        Obj readObject (int index)
        {
            Obj o;
            // An index out of range returns before the count goes up, so a failed lookup (-1) can
            // be passed in and costs nothing.
            if (index < 0 || index >= (int) cfb.entries.size() || ++reads > budget)
                return o;

            o.index = index;
            const auto& clsid = cfb.entries[(size_t) index].clsid;
            static const juce::uint8 prefix[] = { 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01 };
            // The identifier's leading fields may be stored in either byte order. The places of
            // 0x01 and 0x0D show which, and the class code is in byte 7 or byte 6 accordingly.
            if (memcmp (clsid + 8, prefix, 8) == 0)
            {
                if (clsid[0] == 0x01 && clsid[3] == 0x0D)
                    o.classCode = clsid[7];
                else if (clsid[0] == 0x0D && clsid[3] == 0x01)
                    o.classCode = clsid[6];
            }

            const auto member = cfb.findChild (index, "properties");
            if (member < 0)
                return o;
            auto data = std::make_shared<juce::MemoryBlock> (cfb.readWhole (member));
            const auto* b = static_cast<const juce::uint8*> (data->getData());
            const auto size = data->getSize();
            if (size < 4 || b[0] != 0x4C)
                return o;
            o.data = data;

            const size_t n = juce::ByteOrder::littleEndianShort (b + 2);
            // The values follow the table of six-byte entries: with three entries the first value
            // starts at 4 + 18 = 22.
            size_t valueAt = 4 + 6 * n;
            o.props.reserve (std::min<size_t> (n, 64));
            for (size_t i = 0; i < n; ++i)
            {
                const size_t at = 4 + 6 * i;
                if (at + 6 > size)
                    break;
                const auto id = juce::ByteOrder::littleEndianShort (b + at);
                const auto form = juce::ByteOrder::littleEndianShort (b + at + 2);
                const size_t length = juce::ByteOrder::littleEndianShort (b + at + 4);
                // Entries hold a length but no offset, so each value starts where the one before
                // ended. Once a length runs past the data, nothing after it can be placed; the
                // properties read so far are kept.
                if (valueAt + length > size)
                    break;
                // A property met twice keeps the later value.
                const Obj::Property value { form, b + valueAt, length };
                bool replaced = false;
                for (auto& p : o.props)
                    if (p.first == id)
                    {
                        p.second = value;
                        replaced = true;
                    }
                if (! replaced)
                    o.props.emplace_back (id, value);
                valueAt += length;
            }

            // Guesses the class from telling properties. The first match wins, so the order
            // matters: an object with both 0x1001 and 0x0B02 becomes a sequence. With no match the
            // code stays as it was.
            if (! isKnownClass (o.classCode))
            {
                auto has = [&o] (juce::uint16 id) { return o.has (id); };
                if (has (0x1001))                       o.classCode = sequence;
                else if (has (0x1102) && has (0x0202))  o.classCode = sourceClip;
                else if (has (0x1801))                  o.classCode = transition;
                else if (has (0x0B02) || has (0x0B01))  o.classCode = operationGroup;
                else if (has (0x0F01))                  o.classCode = selector;
                else if (has (0x0501))                  o.classCode = essenceGroup;
                else if (has (0x1501) && has (0x1502))  o.classCode = timecode;
                else if (has (0x4001))                  o.classCode = networkLocator;
                else if (has (0x3D03))                  o.classCode = soundDescriptor;
                else if (has (0x4B01))                  o.classCode = timelineMobSlot;
                else if (has (0x4701))                  o.classCode = sourceMob;
            }
            return o;
        }

        // The property's value is the name of the child entry to read. A vector or set (forms 0x32
        // and 0x3A) gives an empty object here. An empty parent gives an empty result, which lets
        // callers chain these calls without checks.
        Obj strongRef (const Obj& parent, juce::uint16 id)
        {
            auto* p = parent.find (id);
            if (! parent.exists() || p == nullptr || (p->storedForm >> 4) != 2)
                return {};
            const auto name = parent.getString (id);
            const auto child = cfb.findChild (parent.index, name);
            return child < 0 ? Obj() : readObject (child);
        }

        /** Each object of a strong reference vector or set, in index order,
            read one at a time; `use` answers whether to go on. */
        template <typename Use>
        void forEachStrongRef (const Obj& parent, juce::uint16 id, Use&& use)
        {
            auto* p = parent.find (id);
            if (! parent.exists() || p == nullptr)
                return;
            const auto form = p->storedForm;
            const auto name = parent.getString (id);
            // A vector or set named X keeps its keys in the entry "X index" and its members in
            // entries "X{key}", the key in hex: key 26 is "X{1a}".
            const auto indexMember = cfb.findChild (parent.index, name + " index");
            if (indexMember < 0)
                return;
            const auto index = cfb.readWhole (indexMember);
            const auto* b = static_cast<const juce::uint8*> (index.getData());
            const auto size = index.getSize();
            if (size <= 11)
                return;
            const juce::uint64 count = juce::ByteOrder::littleEndianInt (b);

            // A missing member is skipped and the rest go on. False comes back only when `use`
            // asked to stop or the budget ran out.
            auto element = [&] (juce::uint32 key)
            {
                const auto member = cfb.findChild (parent.index, name + "{" + juce::String::toHexString ((juce::int64) key) + "}");
                if (member >= 0)
                    if (auto o = readObject (member); o.exists())
                        if (! use (std::move (o)))
                            return false;
                return ! exhausted();
            };

            if (form == 0x32)
            {
                // The size test holds whatever the count says: a 20-byte index claiming five
                // members gives two, at bytes 12 and 16.
                for (juce::uint64 i = 0; i < count && 12 + 4 * i + 4 <= size; ++i)
                    if (! element (juce::ByteOrder::littleEndianInt (b + 12 + 4 * i)))
                        return;
            }
            else if (form == 0x3A && size > 14)
            {
                // Byte 14 gives the size of the extra identifier in each set entry; the key is the
                // entry's first four bytes. With a size of 16, entries are 24 bytes long and start
                // at 15, 39, 63.
                const juce::uint64 k = b[14];
                for (juce::uint64 i = 0; i < count && 15 + i * (k + 8) + k + 8 <= size; ++i)
                    if (! element (juce::ByteOrder::littleEndianInt (b + 15 + i * (k + 8))))
                        return;
            }
        }

        std::vector<Obj> strongRefs (const Obj& parent, juce::uint16 id)
        {
            std::vector<Obj> result;
            forEachStrongRef (parent, id, [&result] (Obj&& o) { result.push_back (std::move (o)); return true; });
            return result;
        }

    private:
        const Cfb& cfb;
        size_t reads = 0;
        const size_t budget;
    };

    // What resolveSource() learned about a clip's media. `offset` is in seconds and is rebased at
    // each hop, `stream` is -1 when no embedded data is to be used, and the name may be filled in
    // even when `found` is false.
    struct MediaRef
    {
        juce::String name, path, sourceName;
        double offset = 0.0;
        int stream = -1;
        int channels = 0;
        int bits = 16;
        double sampleRate = 48000.0;
        juce::String format;
        bool found = false;
    };

    bool isNullId (const juce::String& hex)
    {
        return hex.isEmpty() || hex.containsOnly ("0");
    }

    // The value holds the key's size in byte 4 and the key from byte 5. The second size test
    // covers the 16 bytes compared below even when the stated key size is smaller.
    bool keyIs (const Obj& segment, const std::vector<juce::MemoryBlock>& ids)
    {
        auto* v = segment.find (0x0201);
        if (v == nullptr || v->getSize() < 5)
            return false;
        const auto* b = static_cast<const juce::uint8*> (v->getData());
        const size_t keySize = b[4];
        if (v->getSize() < 5 + keySize || v->getSize() < 5 + 16)
            return false;
        for (const auto& id : ids)
            if (memcmp (b + 5, id.getData(), 16) == 0)
                return true;
        return false;
    }

    class AafReader
    {
    public:
        explicit AafReader (const juce::File& file) { t.file = file; t.format = "AAF"; t.fpsFromFile = true; }

        Timeline read()
        {
            run();
            // `objects` is still null when the compound file couldn't be opened. Once the budget
            // has run out the Timeline is incomplete, so its events are dropped in favour of an
            // error.
            if (objects != nullptr && objects->exhausted())
            {
                t.clips.clear();
                t.cuts.clear();
                t.error = aafTooTangled;
            }
            return std::move (t);
        }

    private:
        Timeline t;
        Cfb cfb;
        std::unique_ptr<ObjectReader> objects;
        // Keyed by the id's hex text. run() keeps pointers to the elements, which std::map leaves
        // in place.
        std::map<juce::String, Obj> mobs;
        std::map<juce::String, int> essence;
        bool volumeAutomation = false;

        const std::vector<juce::MemoryBlock> soundIds { auidFromText ("01030202-0200-0000-060e-2b3404010101"),
                                                        auidFromText ("78e1ebe1-6cef-11d2-807d-006008143e6f") };
        const std::vector<juce::MemoryBlock> pictureIds { auidFromText ("01030202-0100-0000-060e-2b3404010101"),
                                                          auidFromText ("6f3c8ce1-6cef-11d2-807d-006008143e6f"),
                                                          auidFromText ("05cba731-1daa-11d3-80ad-006008143e6f") };
        const juce::MemoryBlock rationalType = auidFromText ("03010100-0000-0000-060e-2b3401040101");
        const juce::MemoryBlock preferredUsage = auidFromText ("0d010102-0101-0700-060e-2b3404010101");

        // One track walk.
        struct Walk
        {
            // `position` counts in the track's edit units, not seconds, so a long track adds up
            // exactly. `blackStart` is where the current black began, -1 for none.
            juce::int64 position = 0, blackStart = -1, origin = 0;
            double pendingFadeIn = 0, editRate = 25;
            // `lastClip` is an index and not a pointer because t.clips may reallocate as it grows.
            int lastClip = -1, trackIndex = -1;
            bool picture = false;
        };

        void run()
        {
            juce::String error;
            if (! cfb.open (t.file, error))
            {
                t.error = error;
                return;
            }
            objects = std::make_unique<ObjectReader> (cfb);
            auto& o = *objects;

            // If the root's reference to the header fails, the header is looked up by name. Should
            // that fail too, the empty object passes through to the content test below.
            const auto root = o.readObject (0);
            auto header = o.strongRef (root, 0x0002);
            if (! header.exists())
                header = o.readObject (cfb.findChild (0, "Header-2"));
            const auto content = o.strongRef (header, 0x3B03);
            if (! content.exists())
            {
                t.error = "This AAF has no content storage.";
                return;
            }

            std::vector<juce::String> compositionIds;
            for (auto& mob : o.strongRefs (content, 0x1901))
            {
                const auto id = mob.getHex (0x4401);
                if (mob.classCode == compositionMob)
                    compositionIds.push_back (id);
                mobs[id] = std::move (mob);
            }
            std::vector<const Obj*> compositions;
            {
                // The mob table keeps the later of two mobs with one id; the
                // compositions are those, in the order first met.
                std::set<juce::String> seen;
                // The class is tested again because a later mob of another class may have replaced
                // the composition under the same id.
                for (const auto& id : compositionIds)
                    if (seen.insert (id).second)
                        if (auto m = mobs.find (id); m != mobs.end() && m->second.classCode == compositionMob)
                            compositions.push_back (&m->second);
            }

            for (const auto& data : o.strongRefs (content, 0x1902))
            {
                int stream = -1;
                // The first byte is skipped and the rest is the stream's name in UTF-16, so fewer
                // than three bytes can't hold a name.
                if (auto* v = data.find (0x2702); v != nullptr && v->getSize() >= 3)
                {
                    const auto name = Obj::utf16 (static_cast<const juce::uint8*> (v->getData()) + 1, v->getSize() - 1);
                    stream = cfb.findChild (data.index, name);
                }
                essence[data.getHex (0x2701)] = stream;
            }

            if (compositions.empty())
            {
                t.error = "This AAF has no composition (sequence) in it.";
                return;
            }

            // Gathers the ids that clips inside the compositions use as sources. A composition
            // found among them is nested in another, which makes it a weaker candidate for the
            // main timeline.
            std::set<juce::String> referenced;
            for (const auto* comp : compositions)
                for (const auto& slot : o.strongRefs (*comp, 0x4403))
                    collectSourceIds (o.strongRef (slot, 0x4803), 0, referenced);

            const Obj* winner = nullptr;
            int best = -1;
            for (const auto* comp : compositions)
            {
                // Preferred usage weighs most, then not being used elsewhere, then the number of
                // audio tracks. A nested composition with 24 tracks scores 24 and loses to an
                // unreferenced one with 2, at 10002.
                int score = (int) audioSlots (*comp).size();
                if (referenced.count (comp->getHex (0x4401)) == 0)
                    score += 10000;
                if (auto* usage = comp->find (0x4408); usage != nullptr && *usage == preferredUsage)
                    score += 100000;
                // A tie keeps the earlier composition. As `best` starts at -1, even a score of 0
                // is taken, so `winner` is set by the end.
                if (score > best)
                {
                    best = score;
                    winner = comp;
                }
            }
            t.title = winner->getString (0x4402);

            const auto slots = o.strongRefs (*winner, 0x4403);
            for (const auto& slot : slots)
            {
                auto segment = o.strongRef (slot, 0x4803);
                if (segment.classCode == sequence)
                {
                    for (auto& c : o.strongRefs (segment, 0x1001))
                        if (c.classCode == timecode)
                        {
                            segment = std::move (c);
                            break;
                        }
                }
                if (segment.classCode != timecode)
                    continue;

                double fps = 25;
                if (auto* v = segment.find (0x1502); v != nullptr && v->getSize() == 2)
                    fps = juce::ByteOrder::littleEndianShort (v->getData());
                // The slot's rate is preferred because it can hold a fraction, such as 30000/1001
                // against a nominal 30. A rate more than 1 away, such as 48000, means the slot
                // counts in other units; then a nominal 30 becomes 29.97 and other values are used
                // as they are.
                double rate = slot.getRational (0x4B01, fps);
                if (std::abs (rate - fps) > 1)
                    rate = fps == 30 ? 30000.0 / 1001.0 : fps;
                if (rate <= 0 || ! std::isfinite (rate))
                    rate = 25;
                t.fps = rate;
                auto* drop = segment.find (0x1503);
                t.dropFrame = drop != nullptr && drop->getSize() > 0 && static_cast<const juce::uint8*> (drop->getData())[0] != 0;
                // The start is a frame count: 90000 frames at a rate of 25 is 3600 s.
                t.start = (double) segment.getInt64 (0x1501, 0) / rate;
                break;
            }

            auto tracks = audioSlots (*winner);
            const size_t audioCount = tracks.size();
            // Picture goes after the audio tracks and only the first picture slot is taken, so
            // below an index of audioCount means picture.
            for (const auto& slot : slots)
                if (keyIs (o.strongRef (slot, 0x4803), pictureIds))
                {
                    tracks.push_back (slot);
                    break;
                }

            int trackIndex = 0;
            for (size_t i = 0; i < tracks.size(); ++i)
            {
                const auto& slot = tracks[i];
                Walk w;
                w.picture = i >= audioCount;
                w.editRate = t.fps;
                // A track counts in its own edit rate, which may be a sample rate. Times are
                // divided by it, so a missing, zero or negative one is replaced by the frame rate.
                if (auto* v = slot.find (0x4B01); v != nullptr && v->getSize() >= 8
                                                 && juce::ByteOrder::littleEndianInt (static_cast<const char*> (v->getData()) + 4) != 0)
                    w.editRate = slot.getRational (0x4B01, t.fps);
                if (w.editRate <= 0 || ! std::isfinite (w.editRate))
                    w.editRate = t.fps;
                w.origin = slot.getInt64 (0x4B02, 0);
                if (! w.picture)
                {
                    // Numbered over the audio tracks alone, in step with trackNames; an unnamed
                    // first track becomes "A1".
                    w.trackIndex = trackIndex++;
                    auto name = slot.getString (0x4802);
                    t.trackNames.add (name.isNotEmpty() ? name : "A" + juce::String (w.trackIndex + 1));
                }
                walkSegment (o.strongRef (slot, 0x4803), 0.0f, 0, w);
                if (o.exhausted())
                    return;
            }

            t.trackCount = (int) audioCount;
            tidyCuts (t);
            if (volumeAutomation)
                t.warnOnce ("Volume automation in the AAF isn't imported (constant clip gain is).");
            if (t.clips.empty() && t.cuts.empty())
                t.error = "No audio clips in the composition \"" + t.title + "\".";
        }

        std::vector<Obj> audioSlots (const Obj& mob)
        {
            std::vector<Obj> result;
            for (auto& slot : objects->strongRefs (mob, 0x4403))
            {
                const auto segment = objects->strongRef (slot, 0x4803);
                if (segment.exists() && keyIs (segment, soundIds))
                    result.push_back (std::move (slot));
            }
            return result;
        }

        // Follows components (0x1001), inputs (0x0B02) and the selected item (0x0F01) down to
        // source clips. A missing property gives no objects, so one routine serves all classes.
        // The depth limit stops structures that refer back to themselves.
        void collectSourceIds (const Obj& segment, int depth, std::set<juce::String>& ids)
        {
            if (depth > 32 || ! segment.exists() || objects->exhausted())
                return;
            if (segment.classCode == sourceClip)
                ids.insert (segment.getHex (0x1101));
            for (auto id : { (juce::uint16) 0x1001, (juce::uint16) 0x0B02 })
                objects->forEachStrongRef (segment, id, [&] (Obj&& c) { collectSourceIds (c, depth + 1, ids); return true; });
            collectSourceIds (objects->strongRef (segment, 0x0F01), depth + 1, ids);
        }

        // Adds what a segment holds to the Timeline and moves `w.position` past it. Gain is passed
        // by value, so it builds up through nested effects without reaching the segments beside
        // them.
        void walkSegment (const Obj& segment, float gainDb, int depth, Walk& w)
        {
            if (depth > 32 || objects->exhausted() || t.clips.size() + t.cuts.size() >= maxEvents)
                return;
            auto& o = *objects;
            const auto length = segment.getInt64 (0x0202, 0);
            // Containers with a length of their own set the position from here after walking
            // inside. When a group of 100 at position 50 holds a clip of 120, the inner walk ends
            // at 170, yet the next segment starts at 150.
            const auto entry = w.position;

            switch (segment.classCode)
            {
                case essenceGroup:
                {
                    // The choices are alternatives for the same material, so only the first is
                    // walked; taking them all would stack copies.
                    auto choices = o.strongRefs (segment, 0x0501);
                    if (! choices.empty())
                        walkSegment (choices.front(), gainDb, depth + 1, w);
                    w.position = entry + length;
                    break;
                }
                case operationGroup:
                {
                    for (const auto& parameter : o.strongRefs (segment, 0x0B03))
                    {
                        // One prefix byte, a 16-byte type identifier, then numerator at 17 and
                        // denominator at 21 make 25 bytes. A constant of another type is passed
                        // over.
                        auto* v = parameter.find (0x4D01);
                        if (v != nullptr && v->getSize() >= 25)
                        {
                            const auto* b = static_cast<const juce::uint8*> (v->getData());
                            if (memcmp (b + 1, rationalType.getData(), 16) != 0)
                                continue;
                            const auto num = (juce::int32) juce::ByteOrder::littleEndianInt (b + 17);
                            const auto den = (juce::int32) juce::ByteOrder::littleEndianInt (b + 21);
                            // The ratio is a linear gain: 1/2 adds about -6 dB. The floor stops a
                            // tiny ratio from adding less than -100 dB.
                            if (num > 0 && den > 0)
                                gainDb += std::max (20.0f * std::log10 ((float) num / (float) den), -100.0f);
                            else if (num > 0 && den < 0)
                                gainDb += -100.0f;
                        }
                        else if (parameter.classCode != constantValue)
                        {
                            // A parameter without a constant to read is taken to vary over time.
                            // It leaves the gain alone and leads to one warning at the end of
                            // run().
                            volumeAutomation = true;
                        }
                    }
                    auto inputs = o.strongRefs (segment, 0x0B02);
                    if (! inputs.empty())
                        walkSegment (inputs.front(), gainDb, depth + 1, w);
                    w.position = entry + length;
                    break;
                }
                case selector:
                    walkSegment (o.strongRef (segment, 0x0F01), gainDb, depth + 1, w);
                    w.position = entry + length;
                    break;
                case sequence:
                    o.forEachStrongRef (segment, 0x1001, [&] (Obj&& c)
                    {
                        if (c.classCode == transition)
                        {
                            // A transition overlaps its neighbours, so the position steps back by
                            // its length. After a clip ending at 100, a transition of 20 makes the
                            // next clip start at 80; at 25 units a second both fades last 0.8 s.
                            const auto tl = c.getInt64 (0x0202, 0);
                            w.position -= tl;
                            // `lastClip` is -1 until the track has a clip, so an opening
                            // transition sets only the fade-in.
                            if (w.lastClip >= 0)
                                t.clips[(size_t) w.lastClip].fadeOut = (double) tl / w.editRate;
                            w.pendingFadeIn = (double) tl / w.editRate;
                        }
                        else
                        {
                            walkSegment (c, gainDb, depth + 1, w);
                        }
                        return true;
                    });
                    break;
                case sourceClip:
                    walkSourceClip (segment, gainDb, length, w);
                    break;
                default:
                    // On picture a filler starts black unless black is already running, so
                    // neighbouring fillers make one stretch. Other segments just take up time.
                    if (w.picture && segment.classCode == filler && length > 0 && w.blackStart == -1)
                        w.blackStart = w.position;
                    w.position += length;
                    break;
            }
        }

        // With origin 0, rate 25 and a start of 3600 s, position 50 is 3602 s. Uses t.start, so
        // the timecode has to be read before the tracks are walked.
        double seconds (juce::int64 position, const Walk& w) const
        {
            return (double) (position - w.origin) / w.editRate + t.start;
        }

        // Writes a cut for a picture track or a clip for an audio one. The position moves on by
        // the length either way, so a clip that is left out still takes up its time.
        void walkSourceClip (const Obj& clip, float gainDb, juce::int64 length, Walk& w)
        {
            const auto id = clip.getHex (0x1101);
            if (w.picture)
            {
                if (isNullId (id))
                {
                    if (w.blackStart == -1)
                        w.blackStart = w.position;
                }
                else
                {
                    const auto ref = resolveSource (id, (juce::uint32) clip.getInt32 (0x1102, 0), (double) clip.getInt64 (0x1201, 0) / w.editRate);
                    if (w.blackStart != -1)
                    {
                        // Black is written when the next real clip ends it, and ahead of that
                        // clip's own cut, which keeps the cuts in time order.
                        t.cuts.push_back ({ seconds (w.blackStart, w), "Black" });
                        w.blackStart = -1;
                    }
                    t.cuts.push_back ({ seconds (w.position, w), ref.name.isNotEmpty() ? ref.name : ref.sourceName });
                }
                w.position += length;
                return;
            }

            // The source start is turned from the track's edit units into seconds here, because
            // the mobs further along have rates of their own.
            const auto ref = resolveSource (id, (juce::uint32) clip.getInt32 (0x1102, 0), (double) clip.getInt64 (0x1201, 0) / w.editRate);
            Clip c;
            c.name = ref.name.isNotEmpty() ? ref.name : ref.sourceName;
            c.reel = ref.sourceName;
            c.sourceFile = ref.path;
            c.track = w.trackIndex;
            c.start = seconds (w.position, w);
            c.end = c.start + (double) length / w.editRate;
            c.sourceIn = ref.offset;
            c.sourceIsTimecode = false;
            c.fadeIn = (double) clip.getInt64 (0x1202, 0) / w.editRate + w.pendingFadeIn;
            c.fadeOut = (double) clip.getInt64 (0x1204, 0) / w.editRate;
            c.gainDb = gainDb;
            c.embeddedStream = ref.stream;
            c.embeddedChannels = ref.channels;
            c.embeddedBits = ref.bits;
            c.embeddedRate = ref.sampleRate;
            c.embeddedKind = ref.format;
            w.pendingFadeIn = 0;
            // A null source is silence and adds no clip. A clip with an id whose media isn't found
            // is kept, so it still appears on the timeline.
            if (ref.found || ! isNullId (id))
            {
                t.clips.push_back (c);
                w.lastClip = (int) t.clips.size() - 1;
            }
            w.position += length;
        }

        // Follows a clip from mob to mob until a source mob describes sound and has media, at a
        // locator or embedded. `start` is in seconds, and each hop adds the next clip's own start,
        // so the offset ends as a place in the media. When the chain breaks off, what is known so
        // far comes back with `found` false.
        MediaRef resolveSource (juce::String id, juce::uint32 slotId, double start)
        {
            auto& o = *objects;
            MediaRef ref;
            ref.offset = start;

            // The limit on hops keeps mobs that refer to each other in a ring from holding the
            // loop.
            for (int step = 0; step < 12 && ! o.exhausted(); ++step)
            {
                auto m = mobs.find (id);
                if (m == mobs.end())
                    return ref;
                const auto& mob = m->second;
                if (mob.classCode == masterMob && ref.name.isEmpty())
                    ref.name = mob.getString (0x4402);

                // Stays empty when no slot has the id. The rate then falls back to 1 and the
                // segment below is empty, so the chain ends unless this mob describes the media
                // itself.
                Obj slot;
                for (auto& s : o.strongRefs (mob, 0x4403))
                    if ((juce::uint32) s.getInt32 (0x4801, 0) == slotId)
                    {
                        slot = std::move (s);
                        break;
                    }
                double rate = slot.getRational (0x4B01, 1.0);
                if (rate <= 0 || ! std::isfinite (rate))
                    rate = 1.0;

                if (mob.classCode == sourceMob)
                {
                    auto descriptor = o.strongRef (mob, 0x4701);
                    const bool multiple = descriptor.classCode == multipleDescriptor;
                    if (multiple)
                    {
                        auto inside = o.strongRefs (descriptor, 0x3F01);
                        descriptor = inside.empty() ? Obj() : std::move (inside.front());
                    }
                    const bool audio = descriptor.has (0x3001) || descriptor.has (0x3D03);
                    juce::String url;
                    for (const auto& locator : o.strongRefs (descriptor, 0x2F01))
                        if (locator.has (0x4001))
                        {
                            url = locator.getString (0x4001);
                            break;
                        }
                    const auto e = essence.find (id);
                    const int stream = e == essence.end() ? -1 : e->second;
                    // A sound descriptor with neither a locator nor a stream isn't the end: the
                    // loop goes on to the mob behind it.
                    if (audio && (url.isNotEmpty() || stream >= 0))
                    {
                        ref.sourceName = mob.getString (0x4402);
                        ref.path = urlToPath (url);
                        ref.sampleRate = descriptor.getRational (0x3001, 48000.0);
                        ref.sampleRate = descriptor.getRational (0x3D03, ref.sampleRate);
                        ref.channels = descriptor.getInt32 (0x3D07, 1);
                        ref.bits = descriptor.getInt32 (0x3D01, 16);
                        ref.format = descriptor.classCode == waveDescriptor ? "wave"
                                   : descriptor.classCode == aifcDescriptor ? "aifc" : "pcm";
                        // A locator takes precedence, so the embedded stream is used only when
                        // there is none.
                        ref.stream = url.isEmpty() ? stream : -1;
                        // Takes off the slot's origin: 48000 units at a rate of 48000 turn an
                        // offset of 5 s into 4 s.
                        ref.offset -= (double) slot.getInt64 (0x4B02, 0) / rate;
                        ref.found = true;
                        return ref;
                    }
                }

                auto segment = o.strongRef (slot, 0x4803);
                if (segment.classCode == essenceGroup)
                {
                    auto choices = o.strongRefs (segment, 0x0501);
                    segment = choices.empty() ? Obj() : std::move (choices.front());
                }
                if (segment.classCode == sequence)
                {
                    // Finds the component the offset falls in. At rate 25 an offset of 6 s is unit
                    // 150; of two clips with 100 units each, the second covers 100 to 199, and the
                    // offset becomes 6 - 4 = 2 s.
                    const auto q = (juce::int64) std::llround (rate * ref.offset);
                    Obj chosen, first;
                    juce::int64 sum = 0;
                    for (auto& c : o.strongRefs (segment, 0x1001))
                    {
                        const auto len = c.getInt64 (0x0202, 0);
                        if (c.classCode == sourceClip)
                        {
                            if (q >= sum && q < sum + len)
                            {
                                ref.offset -= (double) sum / rate;
                                chosen = std::move (c);
                                break;
                            }
                            // The first clip is kept as a fallback for a position outside all the
                            // clips; the offset then stays unchanged.
                            if (! first.exists())
                                first = c;
                        }
                        // Components that aren't clips count too, or the clips after them would
                        // seem to start too early.
                        sum += len;
                    }
                    segment = chosen.exists() ? std::move (chosen) : std::move (first);
                }

                if (segment.classCode != sourceClip || isNullId (segment.getHex (0x1101)))
                    return ref;
                // The start is in this slot's units, so it is converted with this slot's rate
                // before id and slot move on to the next mob.
                ref.offset += (double) segment.getInt64 (0x1201, 0) / rate;
                id = segment.getHex (0x1101);
                slotId = (juce::uint32) segment.getInt32 (0x1102, 0);
            }
            return ref;
        }
    };
}

// Text without the file scheme comes back trimmed but otherwise unchanged. With the scheme cut
// off, ///C%3A/a.wav becomes /C%3A/a.wav, then /C:/a.wav and last C:/a.wav.
juce::String urlToPath (const juce::String& url)
{
    auto s = url.trim();
    if (! s.startsWithIgnoreCase ("file:"))
        return s;
    s = s.substring (5);
    // Cuts one character less than the text matched, so the slash that starts the path stays.
    if (s.startsWith ("//localhost/"))
        s = s.substring (11);
    else if (s.startsWith ("///"))
        s = s.substring (2);
    s = juce::URL::removeEscapeChars (s);
    // Has to come after the unescaping, since the colon may be written as %3A.
    if (s.length() > 3 && s[0] == '/' && s[2] == ':')
        s = s.substring (1);
    return s;
}

// Gives the 16 bytes as they lie in the file: the first three groups little-endian, the rest in
// written order. 01030202-0200 becomes 02 02 03 01 00 02. Short text is padded with zeros, so the
// swaps stay within the block.
juce::MemoryBlock auidFromText (const juce::String& text)
{
    juce::MemoryBlock b;
    b.loadFromHexString (text.removeCharacters ("-"));
    b.setSize (16, true);
    auto* p = static_cast<juce::uint8*> (b.getData());
    std::swap (p[0], p[3]);
    std::swap (p[1], p[2]);
    std::swap (p[4], p[5]);
    std::swap (p[6], p[7]);
    return b;
}

Timeline readAaf (const juce::File& file)
{
    return AafReader (file).read();
}
}
