/*
 * Turns an OMF file into a Timeline by walking the object graph in its Bento container. Mobs and
 * media data are indexed by ID first, then one composition is chosen; its timecode sets the frame
 * rate and start, which must be known before clips get their times. Its sound tracks, then its
 * first picture track, are walked component by component into clips and cuts, and each clip's
 * source ID is followed from mob to mob towards a name, a path and embedded byte ranges. One step
 * budget covers these passes, so objects that refer to each other in circles end in an error.
 */
#include "interchange/OmfReader.h"
#include "interchange/Bento.h"

#include <cmath>
#include <map>
#include <set>

namespace Interchange
{
namespace
{
    // An ID made only of zeros, or one that couldn't be read, points at no mob. The walk treats
    // such a source clip as a gap, and the source chain ends there.
    bool isNullId (const juce::String& hex)
    {
        return hex.isEmpty() || hex.containsOnly ("0");
    }

    // What following a clip's source yields. It may be partly filled: when the chain breaks early,
    // the name and offset gathered so far are still returned. The offset is in seconds, since each
    // mob on the way can have its own edit rate. The segments are byte ranges only; no sound data
    // is read here.
    struct OmfMediaRef
    {
        juce::String name, path, sourceName;
        double offset = 0;
        std::vector<ByteRange> segments;
        juce::String extension;
    };

    // Holds the state of one import. A reader serves a single file and a single call to read(),
    // because the timeline is moved out at the end.
    class OmfReader
    {
    public:
        explicit OmfReader (const juce::File& file)
        {
            t.file = file;
            t.format = "OMF";
            t.fpsFromFile = true;
        }

        Timeline read()
        {
            run();
            // A spent budget means the walk was cut short somewhere, so the clips and cuts
            // gathered are incomplete. They are dropped and replaced by an error, which also
            // overrides one set by run().
            if (exhausted())
            {
                t.clips.clear();
                t.cuts.clear();
                t.error = omfTooTangled;
            }
            return std::move (t);
        }

    private:
        Timeline t;
        Bento b;
        // Both maps are keyed by mob ID and hold object numbers. A media data object carries the
        // ID of the mob whose sound it stores, so one ID finds both. When two objects share an ID,
        // the later one in the header's list replaces the earlier.
        std::map<juce::String, juce::uint32> mobs, mediaData;
        std::set<juce::String> referenced;
        bool volumeAutomation = false;
        // A budget of 0 means the container hasn't been opened yet, and exhausted() then stays
        // false, so that an error from opening the file isn't replaced by the one for tangled
        // files.
        size_t steps = 0, budget = 0;

        // The slots of one NEST component and the slot being walked in it. An SREF counts
        // backwards from that slot.
        struct Scope
        {
            std::vector<juce::uint32> slots;
            int current = 0;
        };
        // The running state of one track, made afresh for each. Positions are in the track's edit
        // units, fades in seconds. A blackStart of -1 means no black is open, and a lastClip of -1
        // means this track has no clip yet, which matters because t.clips also holds the clips of
        // earlier tracks.
        struct Walk
        {
            juce::int64 position = 0, origin = 0, blackStart = -1;
            double editRate = 48000, pendingFadeIn = 0;
            int trackIndex = -1, lastClip = -1;
            bool picture = false;
            std::vector<Scope> scopes;
        };

        bool exhausted() const noexcept     { return budget > 0 && steps > budget; }
        bool step()                         { return ++steps <= budget; }

        /** A reference array, each entry charged to the walk's budget: an
            object may list itself thousands of times, and reading that list
            again at every visit would take minutes within the step count
            alone. Empty once the budget is spent. */
        std::vector<juce::uint32> refs (juce::uint32 object, const char* name)
        {
            if (exhausted())
                return {};
            auto ids = b.references (object, name);
            // Charged after the read, so the list that crosses the limit is still returned once;
            // the next call then gets nothing.
            steps += ids.size();
            return ids;
        }

        juce::String dataKind (juce::uint32 component) const
        {
            // The component only refers to a definition object; the readable kind, such as
            // omfi:data:Sound, is a text property of that object.
            return b.text (b.reference (component, "OMFI:CPNT:DataKind"), "OMFI:DDEF:DataKindID");
        }

        void run()
        {
            if (const auto error = b.open (t.file); error.isNotEmpty())
            {
                t.error = error;
                return;
            }
            // Grows with the file so that a long but ordinary timeline fits, with a fixed part for
            // small ones: 1000 objects give 16 * 1000 + 20000 = 36000 steps. It is set before the
            // first call to refs() or step(), as step() fails while the budget is 0.
            budget = 16 * b.objectCount() + 20000;

            // Taken as raw bytes because the byte order isn't known yet. It has to be set before
            // the first number is read, and the gain values further down depend on it too.
            const auto order = b.bytes (1, "OMFI:HEAD:ByteOrder", 2);
            b.bigEndian = order.getSize() >= 2 && static_cast<const juce::uint8*> (order.getData())[0] == 0x4D;

            const auto version = b.bytes (1, "OMFI:HEAD:Version", 2);
            const bool isHeader = b.objClass (1) == "HEAD";
            // Object 1 must be the header, with a first version byte of at least 2. In a file that
            // fails this, any version property at all selects the message about OMF 1.0; without
            // one the header is reported as absent.
            if (! isHeader || version.getSize() < 1 || static_cast<const juce::uint8*> (version.getData())[0] < 2)
            {
                t.error = (b.find (1, "OMFI:Version") != nullptr || version.getSize() >= 1)
                        ? "This is OMF 1.0, which isn't supported: export OMF 2.0 or AAF."
                        : "This OMF has no header object.";
                return;
            }

            // The header may list one mob many times over: each composition
            // is walked once.
            std::vector<juce::uint32> compositions;
            std::set<juce::uint32> seen;
            for (auto mob : refs (1, "OMFI:HEAD:Mobs"))
            {
                if (! seen.insert (mob).second)
                    continue;
                mobs[b.uid (mob, "OMFI:MOBJ:MobID")] = mob;
                if (b.objClass (mob) == "CMOB")
                    compositions.push_back (mob);
            }
            for (auto data : refs (1, "OMFI:HEAD:MediaData"))
                mediaData[b.uid (data, "OMFI:MDAT:MobID")] = data;

            if (compositions.empty())
            {
                t.error = "This OMF has no composition (sequence) in it.";
                return;
            }

            // This pass over all compositions has to finish before one is chosen, since a
            // composition may be used by another that comes later in the list.
            for (auto comp : compositions)
                for (auto slot : refs (comp, "OMFI:MOBJ:Slots"))
                    collectReferencedMobs (b.reference (slot, "OMFI:MSLT:Segment"), 0);

            juce::uint32 chosen = 0;
            juce::int64 best = -1;
            for (auto comp : compositions)
            {
                // The score is the number of sound tracks, plus a bonus for a composition that no
                // other component refers to. The bonus outweighs any ordinary track count: a
                // top-level sequence with 2 tracks scores 100002 and beats a nested one with 24.
                // On a tie the first in the header's list stays, and best starts at -1 so that
                // even a score of 0 is chosen.
                juce::int64 score = (juce::int64) audioSlots (comp).size();
                if (referenced.count (b.uid (comp, "OMFI:MOBJ:MobID")) == 0)
                    score += 100000;
                if (score > best)
                {
                    best = score;
                    chosen = comp;
                }
            }
            t.title = b.text (chosen, "OMFI:MOBJ:Name");

            const auto slots = refs (chosen, "OMFI:MOBJ:Slots");
            for (auto slot : slots)
            {
                // The timecode may be the slot's segment itself or sit inside a sequence there.
                // The first slot that has one decides the rate and start, and the rest are
                // skipped.
                auto tc = b.reference (slot, "OMFI:MSLT:Segment");
                if (b.objClass (tc) == "SEQU")
                    for (auto c : refs (tc, "OMFI:SEQU:Components"))
                        if (b.objClass (c) == "TCCP")
                        {
                            tc = c;
                            break;
                        }
                if (b.objClass (tc) != "TCCP")
                    continue;

                const auto f = b.number (tc, "OMFI:TCCP:FPS", 25);
                const auto drop = b.bytes (tc, "OMFI:TCCP:Drop", 1);
                t.dropFrame = (f == 30 || f == 60) && drop.getSize() >= 1 && static_cast<const juce::uint8*> (drop.getData())[0] != 0;
                double rate = b.rational (slot, "OMFI:MSLT:EditRate", 48000);
                // FPS is a whole number, so the slot's edit rate is preferred when it lies within
                // 1 of it: 29.97 is kept for a nominal 30. A slot that counts in other units, such
                // as 48000, falls back to the nominal rate, with 30 and 60 taken as 30000/1001 and
                // 60000/1001.
                if (std::abs (rate - (double) f) >= 1)
                    rate = f == 30 ? 30000.0 / 1001.0 : f == 60 ? 60000.0 / 1001.0 : (double) f;
                if (! std::isfinite (rate) || rate <= 0)
                    rate = 25;
                t.fps = rate;
                // The start is counted in frames and becomes seconds: 90000 frames at 25 fps give
                // 3600 s, one hour. seconds() adds it to every position, so it must be set before
                // the tracks are walked.
                t.start = (double) b.position (tc, "OMFI:TCCP:Start", 0) / rate;
                break;
            }

            // Sound slots come first and at most one picture slot is appended, so an index of
            // audioCount or more marks the picture track. Sound tracks thus keep gapless numbers
            // from 0 that match their entries in trackNames.
            auto tracks = audioSlots (chosen);
            const size_t audioCount = tracks.size();
            for (auto slot : slots)
            {
                const auto kind = dataKind (b.reference (slot, "OMFI:MSLT:Segment"));
                if (kind == "omfi:data:Picture" || kind == "omfi:data:PictureWithMatte")
                {
                    tracks.push_back (slot);
                    break;
                }
            }

            int trackIndex = 0;
            for (size_t i = 0; i < tracks.size() && ! exhausted(); ++i)
            {
                const auto slot = tracks[i];
                Walk w;
                w.picture = i >= audioCount;
                w.editRate = b.rational (slot, "OMFI:MSLT:EditRate", 48000);
                // The rate is a divisor for every time on this track, so zero, negative and
                // non-finite values are replaced before the walk.
                if (! std::isfinite (w.editRate) || w.editRate <= 0)
                    w.editRate = 48000;
                const auto description = b.reference (slot, "OMFI:MSLT:TrackDesc");
                w.origin = description != 0 ? b.position (description, "OMFI:TRKD:Origin", 0) : 0;
                if (! w.picture)
                {
                    w.trackIndex = trackIndex++;
                    const auto name = description != 0 ? b.text (description, "OMFI:TRKD:TrackName") : juce::String();
                    t.trackNames.add (name.isNotEmpty() ? name : "A" + juce::String (w.trackIndex + 1));
                }
                walkComponent (b.reference (slot, "OMFI:MSLT:Segment"), 0.0f, 0, w);
            }

            t.trackCount = (int) audioCount;
            tidyCuts (t);
            // Reported once here, however many effects set the flag during the walk.
            if (volumeAutomation)
                t.warnOnce ("Volume automation in the OMF isn't imported (constant clip gain is).");
            if (t.clips.empty() && t.cuts.empty())
                t.error = "No audio clips in the composition \"" + t.title + "\".";
        }

        std::vector<juce::uint32> audioSlots (juce::uint32 mob)
        {
            std::vector<juce::uint32> result;
            for (auto slot : refs (mob, "OMFI:MOBJ:Slots"))
            {
                const auto kind = dataKind (b.reference (slot, "OMFI:MSLT:Segment"));
                if (kind == "omfi:data:Sound" || kind == "omfi:data:StereoSound")
                    result.push_back (slot);
            }
            return result;
        }

        // Records the ID of every mob that source clips under this component refer to, so that
        // run() can tell nested compositions from top-level ones. Each kind of child link is tried
        // whatever the component's class, and the depth limit and step budget end circular links.
        // It stays within the composition's own components and doesn't follow the IDs it finds.
        void collectReferencedMobs (juce::uint32 c, int depth)
        {
            if (c == 0 || depth > 40 || ! step())
                return;
            if (b.objClass (c) == "SCLP")
                referenced.insert (b.uid (c, "OMFI:SCLP:SourceID"));
            for (auto part : refs (c, "OMFI:SEQU:Components"))
                collectReferencedMobs (part, depth + 1);
            for (auto slot : refs (c, "OMFI:NEST:Slots"))
                collectReferencedMobs (slot, depth + 1);
            for (auto slot : refs (c, "OMFI:EFFE:EffectSlots"))
                collectReferencedMobs (b.reference (slot, "OMFI:ESLT:ArgValue"), depth + 1);
            collectReferencedMobs (b.reference (c, "OMFI:SLCT:Selected"), depth + 1);
        }

        // Turns a track position into timeline seconds. With an origin of 48000, a rate of 48000
        // and a start of 3600 s, position 96000 becomes (96000 - 48000) / 48000 + 3600 = 3601 s.
        double seconds (juce::int64 position, const Walk& w) const
        {
            return (double) (position - w.origin) / w.editRate + t.start;
        }

        // Walks one component and moves w.position past it, adding clips or cuts on the way. Gain
        // is passed by value, so an effect changes what lies beneath it and not its neighbours.
        // Sequences and source clips move the position themselves and return early; other classes
        // reach the last line, which sets it from their own length.
        void walkComponent (juce::uint32 c, float gainDb, int depth, Walk& w)
        {
            if (c == 0 || depth > 40 || ! step() || t.clips.size() + t.cuts.size() >= maxEvents)
                return;
            const auto cls = b.objClass (c);
            const auto length = b.position (c, "OMFI:CPNT:Length", 0);
            const auto entry = w.position;

            if (cls == "SEQU")
            {
                for (auto part : refs (c, "OMFI:SEQU:Components"))
                {
                    if (exhausted())
                        return;
                    if (b.objClass (part) == "TRAN")
                    {
                        const auto tl = b.position (part, "OMFI:CPNT:Length", 0);
                        // A transition overlaps its neighbours, so the position steps back instead
                        // of forward. At 48000 units a second, a clip of 96000 followed by a
                        // transition of 24000 puts the next clip at 72000, with a 0.5 s fade out
                        // on the first and a 0.5 s fade in held for the second.
                        w.position -= tl;
                        if (w.lastClip >= 0)
                            t.clips[(size_t) w.lastClip].fadeOut = (double) tl / w.editRate;
                        w.pendingFadeIn = (double) tl / w.editRate;
                    }
                    else
                    {
                        walkComponent (part, gainDb, depth + 1, w);
                    }
                }
                // The position is now the sum of the parts less the transitions, and it is kept in
                // preference to the sequence's stated length.
                return;
            }

            if (cls == "SCLP")
            {
                const auto id = b.uid (c, "OMFI:SCLP:SourceID");
                if (isNullId (id))
                {
                    // A gap on the picture track opens a stretch of black. Only the first gap or
                    // fill in a row sets its start, so neighbouring ones become a single cut.
                    if (w.picture && w.blackStart == -1)
                        w.blackStart = w.position;
                    w.position += length;
                    return;
                }
                // StartTime is in this track's edit units and is handed over in seconds, as the
                // mobs that follow may count at other rates.
                const auto ref = resolveOmfSource (id, (juce::uint32) b.number (c, "OMFI:SCLP:SourceTrackID", 0),
                                                   (double) b.position (c, "OMFI:SCLP:StartTime", 0) / w.editRate);
                if (w.picture)
                {
                    // Black is written only when a picture clip ends it, and before that clip's
                    // own cut, which keeps the cuts in time order here.
                    if (w.blackStart != -1)
                    {
                        t.cuts.push_back ({ seconds (w.blackStart, w), "Black" });
                        w.blackStart = -1;
                    }
                    t.cuts.push_back ({ seconds (w.position, w), ref.name.isNotEmpty() ? ref.name : ref.sourceName });
                }
                else
                {
                    Clip clip;
                    clip.name = ref.name.isNotEmpty() ? ref.name : ref.sourceName;
                    clip.reel = ref.sourceName;
                    clip.sourceFile = ref.path;
                    clip.track = w.trackIndex;
                    clip.start = seconds (w.position, w);
                    clip.end = clip.start + (double) length / w.editRate;
                    clip.sourceIn = ref.offset;
                    clip.sourceIsTimecode = false;
                    // The fade in was left by the transition before this clip. It is cleared at
                    // once so that the clip after this one doesn't get it too.
                    clip.fadeIn = w.pendingFadeIn;
                    w.pendingFadeIn = 0;
                    clip.gainDb = gainDb;
                    clip.embeddedSegments = ref.segments;
                    clip.embeddedExtension = ref.extension;
                    t.clips.push_back (std::move (clip));
                    // An index, not a pointer, because t.clips may move its contents as it grows.
                    // A following transition uses it to set the fade out.
                    w.lastClip = (int) t.clips.size() - 1;
                }
                w.position += length;
                return;
            }

            if (cls == "NEST")
            {
                auto slots = refs (c, "OMFI:NEST:Slots");
                if (! slots.empty())
                {
                    // Only the last slot is walked directly. The others are heard only when an
                    // SREF inside it points back to them.
                    const auto last = slots.back();
                    const int current = (int) slots.size() - 1;
                    w.scopes.push_back ({ std::move (slots), current });
                    walkComponent (last, gainDb, depth + 1, w);
                    w.scopes.pop_back();
                }
            }
            else if (cls == "SREF")
            {
                const auto s = b.number (c, "OMFI:SREF:RelativeScope", 0);
                const auto k = b.number (c, "OMFI:SREF:RelativeSlot", 0);
                if (s >= 0 && s < (juce::int64) w.scopes.size())
                {
                    // RelativeScope counts outwards from the innermost scope, and RelativeSlot
                    // counts back from that scope's current slot. With slots 0 to 2 and slot 2
                    // current, a scope of 0 and a slot of 1 lead to slot 1. Targets outside the
                    // list are ignored, but the component still takes up its length.
                    const auto& scope = w.scopes[w.scopes.size() - 1 - (size_t) s];
                    const auto target = (juce::int64) scope.current - k;
                    if (target >= 0 && target < (juce::int64) scope.slots.size())
                    {
                        // The inner scopes are moved aside, not copied: each
                        // holds a whole slot list, and a reference may be
                        // visited at every step of a long walk.
                        const auto keep = w.scopes.size() - (size_t) s;
                        std::vector<Scope> inner (std::make_move_iterator (w.scopes.begin() + (std::ptrdiff_t) keep),
                                                  std::make_move_iterator (w.scopes.end()));
                        // The target must see the scopes as they stand at its own level: the
                        // chosen scope innermost and itself as the current slot, so that further
                        // references inside it count from there. Nested walks pop what they push,
                        // so back() is the same scope again afterwards, and both the slot and the
                        // inner scopes are then restored for the caller.
                        w.scopes.resize (keep);
                        const auto previous = w.scopes.back().current;
                        w.scopes.back().current = (int) target;
                        walkComponent (w.scopes.back().slots[(size_t) target], gainDb, depth + 1, w);
                        w.scopes.back().current = previous;
                        for (auto& moved : inner)
                            w.scopes.push_back (std::move (moved));
                    }
                }
            }
            else if (cls == "EFFE")
            {
                const auto effect = b.text (b.reference (c, "OMFI:EFFE:EffectKind"), "OMFI:EDEF:EffectID");
                const bool isGain = effect.containsIgnoreCase ("AudioGain");
                juce::uint32 input = 0;
                bool haveInput = false;
                for (auto slot : refs (c, "OMFI:EFFE:EffectSlots"))
                {
                    const auto arg = (juce::int32) b.number (slot, "OMFI:ESLT:ArgID", 0);
                    const auto value = b.reference (slot, "OMFI:ESLT:ArgValue");
                    // A negative ArgID marks the slot that carries the effect's input; the first
                    // one found is used. ArgID is cast to a signed type for this test.
                    if (arg < 0 && ! haveInput)
                    {
                        input = value;
                        haveInput = true;
                    }
                    if (! isGain)
                        continue;
                    const auto valueClass = b.objClass (value);
                    if (arg == 1 && valueClass == "CVAL")
                    {
                        // A constant gain is a fraction of two 32-bit integers in the file's byte
                        // order. 1/2 becomes 20 * log10 (0.5), about -6 dB, and it is added to the
                        // gain from outside, so two such effects nested give about -12 dB. The
                        // floor of -100 dB keeps the result finite.
                        const auto v = b.bytes (value, "OMFI:CVAL:Value", 8);
                        if (v.getSize() >= 8)
                        {
                            const auto* p = static_cast<const juce::uint8*> (v.getData());
                            const auto n = (juce::int32) (b.bigEndian ? juce::ByteOrder::bigEndianInt (p) : juce::ByteOrder::littleEndianInt (p));
                            const auto d = (juce::int32) (b.bigEndian ? juce::ByteOrder::bigEndianInt (p + 4) : juce::ByteOrder::littleEndianInt (p + 4));
                            if (d != 0 && n > 0)
                            {
                                const float ratio = (float) n / (float) d;
                                gainDb += ratio > 0 ? std::max (20.0f * std::log10 (ratio), -100.0f) : -100.0f;
                            }
                        }
                    }
                    else if ((arg == 1 || arg == 2) && valueClass == "VVAL")
                    {
                        volumeAutomation = true;
                    }
                }
                // Walked only after all slots are read, because the gain slot may come after the
                // input slot. Effects other than gain pass their input through with the gain
                // unchanged.
                if (haveInput)
                    walkComponent (input, gainDb, depth + 1, w);
            }
            else if (cls == "SLCT")
            {
                walkComponent (b.reference (c, "OMFI:SLCT:Selected"), gainDb, depth + 1, w);
            }
            else if (cls == "FILL" && w.picture && length > 0 && w.blackStart == -1)
            {
                w.blackStart = entry;
            }

            // Whatever the nested walk did to the position, the component takes exactly its own
            // length on the track. Without this, an effect or nest whose content is shorter or
            // longer would shift all that follows.
            w.position = entry + length;
        }

        // Follows a source ID through the mobs, adjusting the offset at each one, until it reaches
        // a source mob whose descriptor has a sample rate. That mob describes the media file. A
        // missing mob, a null ID or a component that isn't a source clip ends the search with what
        // is known so far, and the hop limit stops mobs that refer to each other.
        OmfMediaRef resolveOmfSource (juce::String id, juce::uint32 trackId, double start)
        {
            OmfMediaRef ref;
            ref.offset = start;

            for (int hop = 0; hop < 12 && step(); ++hop)
            {
                const auto m = mobs.find (id);
                if (m == mobs.end())
                    return ref;
                const auto mob = m->second;
                const auto cls = b.objClass (mob);
                // The first master mob on the way names the clip; later ones don't replace it.
                if (cls == "MMOB" && ref.name.isEmpty())
                    ref.name = b.text (mob, "OMFI:MOBJ:Name");

                juce::uint32 slot = 0;
                for (auto s : refs (mob, "OMFI:MOBJ:Slots"))
                {
                    const auto d = b.reference (s, "OMFI:MSLT:TrackDesc");
                    if (d != 0 && (juce::uint32) b.number (d, "OMFI:TRKD:TrackID", 0) == trackId)
                    {
                        slot = s;
                        break;
                    }
                }
                double rate = slot != 0 ? b.rational (slot, "OMFI:MSLT:EditRate", 48000) : 48000;
                if (! std::isfinite (rate) || rate <= 0)
                    rate = 48000;

                const auto descriptor = b.reference (mob, "OMFI:SMOB:MediaDescription");
                if (cls == "SMOB" && b.find (descriptor, "OMFI:MDFL:SampleRate") != nullptr)
                {
                    ref.sourceName = b.text (mob, "OMFI:MOBJ:Name");
                    const auto d = slot != 0 ? b.reference (slot, "OMFI:MSLT:TrackDesc") : 0;
                    // The origin shifts the track's zero point, so it is taken off to get a time
                    // from the start of the media: 5 s less an origin of 96000 at 48000 gives 3 s.
                    ref.offset -= (double) (d != 0 ? b.position (d, "OMFI:TRKD:Origin", 0) : 0) / rate;

                    if (auto md = mediaData.find (id); md != mediaData.end())
                    {
                        const auto dataClass = b.objClass (md->second);
                        const char* property = dataClass == "AIFC" ? "OMFI:AIFC:AudioData"
                                             : dataClass == "WAVE" ? "OMFI:WAVE:AudioData" : "OMFI:MDAT:Data";
                        auto* value = b.find (md->second, property);
                        // The property expected for the object's class is tried first, then the
                        // other two audio properties, as the data may be stored under a name that
                        // doesn't match the class.
                        if (value == nullptr)
                            value = b.find (md->second, "OMFI:AIFC:AudioData");
                        if (value == nullptr)
                            value = b.find (md->second, "OMFI:WAVE:AudioData");
                        if (value != nullptr)
                            for (const auto& s : value->segments)
                                if (s.offset >= 0)
                                    ref.segments.push_back ({ s.offset, (juce::int64) s.length });
                        ref.extension = (dataClass == "WAVE" || b.objClass (descriptor) == "WAVD") ? ".wav" : ".aif";
                    }

                    for (auto locator : refs (descriptor, "OMFI:MDES:Locator"))
                    {
                        const auto p = locatorPath (locator);
                        const bool absolute = p.startsWith ("\\") || (p.length() > 1 && p[1] == ':');
                        // Any locator fills an empty path, but a path with a drive letter or a
                        // leading backslash replaces whatever was there. Among several of those
                        // the last wins.
                        if (p.isNotEmpty() && (ref.path.isEmpty() || absolute))
                            ref.path = p;
                    }
                    return ref;
                }

                auto component = slot != 0 ? b.reference (slot, "OMFI:MSLT:Segment") : 0;
                if (b.objClass (component) == "SEQU")
                {
                    // Finds the part of the sequence that covers the offset, which then becomes
                    // relative to that part. At rate 48000, 3 s is unit 144000; with two source
                    // clips of 96000 the second covers it, and the offset becomes 3 - 2 = 1 s.
                    // Rounding keeps tiny floating-point errors from choosing the part before a
                    // boundary.
                    const auto target = (juce::int64) std::llround (rate * ref.offset);
                    juce::uint32 candidate = 0;
                    juce::int64 sum = 0;
                    for (auto part : refs (component, "OMFI:SEQU:Components"))
                    {
                        if (! step())
                            return ref;
                        const auto len = b.position (part, "OMFI:CPNT:Length", 0);
                        if (b.objClass (part) == "SCLP")
                        {
                            if (target >= sum && target < sum + len)
                            {
                                candidate = part;
                                ref.offset -= (double) sum / rate;
                                break;
                            }
                            // The first source clip is kept as a fallback for an offset that no
                            // part covers. The offset is then left as it is.
                            if (candidate == 0)
                                candidate = part;
                        }
                        sum += len;
                    }
                    component = candidate;
                }

                if (b.objClass (component) != "SCLP")
                    return ref;
                const auto next = b.uid (component, "OMFI:SCLP:SourceID");
                if (isNullId (next))
                    return ref;
                // The offset moves into the next mob's time by adding where this clip starts
                // there, converted with this slot's rate. The new ID and track number then steer
                // the next hop.
                ref.offset += (double) b.position (component, "OMFI:SCLP:StartTime", 0) / rate;
                id = next;
                trackId = (juce::uint32) b.number (component, "OMFI:SCLP:SourceTrackID", 0);
            }
            return ref;
        }

        // Reads a path from whichever locator class this is and brings it to plain form. The
        // result is empty for an unknown class or when the locator has no text, and the caller
        // skips it.
        juce::String locatorPath (juce::uint32 locator)
        {
            const auto cls = b.objClass (locator);
            juce::String p;
            if (cls == "WINL" || cls == "DOSL" || cls == "UNXL" || cls == "MACL")
                p = b.text (locator, ("OMFI:" + cls + ":PathName").toRawUTF8());
            if (p.isEmpty() && cls == "MACL")
                p = b.text (locator, "OMFI:MACL:FileName");
            if (p.isEmpty() && cls == "TXTL")
                p = b.text (locator, "OMFI:TXTL:Name");
            if (p.isEmpty() && cls == "NETL")
                p = b.text (locator, "OMFI:NETL:URLString");

            p = p.trim();
            // Both prefixes are 11 characters long, and the separator after the host goes too:
            // /localhost/C:/a.wav becomes C:/a.wav.
            if (p.startsWithIgnoreCase ("\\localhost\\") || p.startsWithIgnoreCase ("/localhost/"))
                p = p.substring (11);
            if (p.startsWithIgnoreCase ("file:"))
            {
                p = p.fromFirstOccurrenceOf ("file:", false, true);
                while (p.startsWith ("/"))
                    p = p.substring (1);
                p = juce::URL::removeEscapeChars (p);
            }
            // A Mac path with colons as separators is cut down to its file name:
            // Disk:Audio:take.aif becomes take.aif. A path that also has slashes is left whole.
            if (cls == "MACL" && p.contains (":") && ! p.containsAnyOf ("/\\"))
                p = p.fromLastOccurrenceOf (":", false, false);
            return p;
        }
    };
}

Timeline readOmf (const juce::File& file)
{
    return OmfReader (file).read();
}
}
