/*
 * Reads the manifests of three kinds of sampled instrument and loads the audio of their entries
 * from packs. Each constructor settles the folder and calls read, where parse turns the JSON into
 * infos for listing and entries without audio, kept as templates. makeEntry copies a template, and
 * the entry's static load then fills the samples of that copy zone by zone. Infos and templates
 * are built in the same order, so one index serves both.
 */
#include "builtin/instruments/library/PackLibraries.h"

#include "builtin/instruments/library/ManifestFields.h"

namespace builtin::instruments
{

namespace m = manifest;

namespace
{
    // Fills out and returns an empty string on success, else the text to show. When nothing was
    // found, out stays as it came in, which for the callers here means empty.
    template <typename Library, typename Manifest>
    juce::String readManifest (const LibraryKind& kind, const juce::File& folder, bool found, Manifest& out)
    {
        if (! found)
            return kind.notFoundText;

        const auto file = folder.getChildFile (kind.manifest);
        out = Library::parse (m::readEntries (file, kind.arrayKey));
        // A manifest that parses but yields no usable entry, because parse skipped them all,
        // counts as unreadable too.
        return out.infos.empty() ? "Couldn't read " + file.getFullPathName() : juce::String();
    }

    // The empty File stands for "no folder" and is ruled out before a child path is built from it.
    bool manifestIn (const LibraryKind& kind, const juce::File& folder)
    {
        return folder != juce::File() && folder.getChildFile (kind.manifest).existsAsFile();
    }

    /** Reads one pack entry into the arrays; the bytes held or -1. */
    juce::int64 readPackZone (PackSet& packs, juce::AudioFormatManager& formats, const LibraryKind& kind,
                              const juce::String& pack, const juce::String& file, SampleArrays& samples,
                              double& rate, juce::String& error)
    {
        auto reader = packs.openEntry (pack, file, formats, error);

        if (reader == nullptr)
            return -1;

        if (! decodeSamples (*reader, kind.maxFrames, kind.channelsKept, samples))
        {
            // Names both the entry and the full path of its pack, since many zones share a pack.
            error = "Couldn't read " + file + " in " + packs.getFolder().getChildFile (pack).getFullPathName();
            return -1;
        }

        // A file that states no usable rate leaves the caller's value standing, so rate must hold
        // a sensible default on entry.
        if (reader->sampleRate > 0.0)
            rate = reader->sampleRate;

        return bytesHeld (samples);
    }

    // Round robins count from 1: an absent, zero or negative "rr" becomes 1.
    int roundRobin (const juce::var& z)     { return std::max (1, m::integer (z, "rr", 1)); }
}

//==============================================================================
// Orchestra

OrchestraLibrary::OrchestraLibrary() : EntryLibrary (LibraryKind::orchestra)
{
    // The search answers with the empty File when it finds no library; read then gets found =
    // false and reports the kind's not-found text.
    const auto folder = findLibraryFolder (LibraryKind::orchestra);
    read (folder, folder != juce::File());
}

OrchestraLibrary::OrchestraLibrary (const juce::File& folder) : EntryLibrary (LibraryKind::orchestra)
{
    // A given folder is used only if it holds the manifest; no other place is searched.
    read (folder, manifestIn (LibraryKind::orchestra, folder));
}

// Builds infos and sections side by side. Anything but an array gives an empty result, and an
// element that is no object ends up without articulations and is skipped below.
OrchestraLibrary::Manifest OrchestraLibrary::parse (const juce::var& sections)
{
    Manifest result;

    if (const auto* list = sections.getArray())
    {
        for (const auto& s : *list)
        {
            OrchestraSection section;
            section.id = m::text (s, "id");
            section.name = m::text (s, "name");

            SectionInfo info;
            info.id = section.id;
            info.name = section.name;

            for (const auto& a : m::array (s, "articulations"))
            {
                Articulation art;
                art.id = m::text (a, "id");
                art.name = m::text (a, "name");
                const auto mode = m::text (a, "mode");
                // An unknown or absent mode falls to 2.
                art.mode = mode == "loop" ? 0 : (mode == "short" ? 1 : 2);

                for (const auto& i : m::array (a, "instruments"))
                    art.instruments.push_back ({ m::text (i, "name"), m::integer (i, "lo"), m::integer (i, "hi") });

                for (const auto& z : m::array (a, "zones"))
                {
                    Zone zone;
                    zone.pack = m::text (z, "pack");
                    zone.file = m::text (z, "file");
                    m::readRanges (zone, z);
                    zone.layer = m::integer (z, "layer");
                    zone.rr = roundRobin (z);
                    zone.instrument = m::integer (z, "instrument");
                    zone.rate = m::number (z, "rate", 44100.0);
                    zone.gain = (float) m::number (z, "gain", 1.0);
                    // -1 marks an absent loop point; 0 would be a valid start. load checks both
                    // points against the real sample length later.
                    zone.loopStart = m::integer (z, "loopStart", -1);
                    zone.loopEnd = m::integer (z, "loopEnd", -1);
                    zone.fixed = m::boolean (z, "fixed", false);
                    // Layers count from 0, so the number of layers is the highest one plus 1:
                    // zones on layers 0, 1 and 2 give 3. Round robins count from 1, so the highest
                    // is already the number. Both start at 1.
                    art.layers = std::max (art.layers, zone.layer + 1);
                    art.roundRobins = std::max (art.roundRobins, zone.rr);
                    art.zones.push_back (std::move (zone));
                }

                // The three lists grow together, so one articulation index fits them all and
                // section.articulations as well. They must be filled before art is moved away
                // below.
                info.articulationNames.add (art.name);
                info.articulationRanges.push_back (art.instruments);
                info.articulationModes.push_back (art.mode);
                info.zoneCount += (int) art.zones.size();
                section.articulations.push_back (std::move (art));
            }

            // Skips info and section together, which keeps their positions equal.
            if (section.articulations.empty())
                continue;

            result.infos.push_back (std::move (info));
            result.sections.push_back (std::move (section));
        }
    }

    return result;
}

// Called once, from the constructor. On failure infos and templates stay empty, and setUp gets the
// error text and a count of 0.
void OrchestraLibrary::read (const juce::File& folder, bool found)
{
    Manifest parsed;
    auto error = readManifest<OrchestraLibrary> (LibraryKind::orchestra, folder, found, parsed);
    infos = std::move (parsed.infos);

    // The templates are const because every entry made later is copied from them; loading must not
    // write into them.
    for (auto& s : parsed.sections)
        templates.push_back (std::make_shared<const OrchestraSection> (s));

    setUp (found ? folder : juce::File(), error, (int) infos.size());
}

// Gives each caller its own copy, with the manifest's fields set and no samples yet. n is not
// checked here: it must be a valid position in templates.
std::shared_ptr<OrchestraSection> OrchestraLibrary::makeEntry (int n) const
{
    return std::make_shared<OrchestraSection> (*templates[(size_t) n]);
}

void OrchestraSection::load (const juce::File& folder, OrchestraSection& section, const std::atomic<bool>& stop)
{
    auto formats = makeFormatManager();
    PackSet packs (folder);

    // Flattens the zones of all articulations so that one running index covers the section. The
    // pointers go into the articulations' vectors, which must not grow or move while the load
    // runs.
    std::vector<OrchestraLibrary::Zone*> zones;
    for (auto& a : section.articulations)
        for (auto& z : a.zones)
            zones.push_back (&z);

    runLoad (section, (int) zones.size(), stop, true, [&] (int i, juce::String& error) -> juce::int64
    {
        auto& z = *zones[(size_t) i];
        const auto bytes = readPackZone (packs, *formats, LibraryKind::orchestra, z.pack, z.file, z.samples, z.rate, error);

        // A failed read leaves nothing to fit a loop to, so the loop points are left alone.
        if (bytes < 0)
            return bytes;

        // A loop that does not fit the sample, or is too short to play, is none;
        // else the guard behind the loop's end repeats its start, so that
        // interpolation across the end reads the loop's beginning.
        if (z.loopEnd > z.samples.length || z.loopStart < 0 || z.loopEnd - z.loopStart < 64)
        {
            // Also reached by a zone without a loop, whose start is -1. A loop from 1000 to 1050
            // has 50 frames, fewer than 64, and is dropped; one from 1000 to 1064 is kept.
            z.loopStart = z.loopEnd = -1;
        }
        else if (z.loopEnd > 0)
        {
            // With a loop from 1000 to 5000, frame 5000 takes the value of frame 1000, frame 5001
            // that of 1001, and so on for guardSamples frames. As loopEnd is at most the sample
            // length, the last write falls no further than length + guardSamples - 1. When the
            // sample goes on after the loop, these frames of it are replaced.
            for (auto* a : { z.samples.leftData.get(), z.samples.rightData.get() })
                for (int k = 0; k < guardSamples; ++k)
                    (*a)[(size_t) (z.loopEnd + k)] = (*a)[(size_t) (z.loopStart + k)];
        }

        return bytes;
    });
}

//==============================================================================
// Drums

DrumsLibrary::DrumsLibrary() : EntryLibrary (LibraryKind::drums)
{
    const auto folder = findLibraryFolder (LibraryKind::drums);
    read (folder, folder != juce::File());
}

DrumsLibrary::DrumsLibrary (const juce::File& folder) : EntryLibrary (LibraryKind::drums)
{
    read (folder, manifestIn (LibraryKind::drums, folder));
}

// Matches exactly, case included: "Kick" falls through to 6, like any unlisted kind.
int DrumsLibrary::pieceClassOf (const juce::String& kind)
{
    if (kind == "kick")                          return 1;
    if (kind == "snare")                         return 2;
    if (kind == "tom" || kind == "floortom")     return 3;
    if (kind == "hihat")                         return 4;
    if (kind == "crash" || kind == "ride" || kind == "china" || kind == "splash" || kind == "stack")
        return 5;
    return 6;
}

// The order within a kit matters: pieces come first because the keys' piece positions are limited
// to them, then keys because a zone is kept only if its key is mapped.
DrumsLibrary::Manifest DrumsLibrary::parse (const juce::var& kits)
{
    Manifest result;

    if (const auto* list = kits.getArray())
    {
        for (const auto& k : *list)
        {
            DrumsKit kit;
            kit.id = m::text (k, "id");
            kit.name = m::text (k, "name");
            kit.blurb = m::text (k, "blurb");
            kit.rate = m::number (k, "rate", 48000.0);

            for (const auto& p : m::array (k, "pieces"))
            {
                Piece piece;
                piece.id = m::text (p, "id");
                piece.name = m::text (p, "name");
                piece.kind = m::text (p, "kind");
                piece.x = (float) m::number (p, "x");
                piece.z = (float) m::number (p, "z");
                piece.size = (float) m::number (p, "size");
                piece.pieceClass = pieceClassOf (piece.kind);
                kit.pieces.push_back (piece);
            }

            const auto numPieces = (int) kit.pieces.size();

            for (const auto& e : m::array (k, "keys"))
            {
                KeyEntry key;
                key.key = m::integer (e, "key");

                // Must come before noteMap is indexed, which has 128 places.
                if (key.key < 0 || key.key > 127)
                    continue;

                key.name = m::text (e, "name");
                key.shortName = m::text (e, "short");
                key.choke = m::text (e, "choke");
                // Keeps the position inside pieces: with 5 pieces, 9 becomes 4. With none or one
                // it is 0, which also avoids a range whose upper end would be -1. A kit may thus
                // have keys but no pieces, so a user of the position must check for that.
                key.piece = numPieces < 2 ? 0 : juce::jlimit (0, numPieces - 1, m::integer (e, "piece"));
                // The size before the push is the position the key is about to take. If a note is
                // listed twice, both keys stay in the list but the map points to the later one.
                kit.noteMap[(size_t) key.key] = (int) kit.keys.size();
                kit.keys.push_back (key);
            }

            for (const auto& z : m::array (k, "zones"))
            {
                Zone zone;
                zone.key = m::integer (z, "key");

                // A zone whose note has no key entry is dropped. The range test comes first, as it
                // protects the lookup.
                if (zone.key < 0 || zone.key > 127 || kit.noteMap[(size_t) zone.key] < 0)
                    continue;

                zone.layer = m::integer (z, "layer");
                zone.rr = roundRobin (z);
                zone.vlo = m::integer (z, "vlo");
                zone.vhi = m::integer (z, "vhi");
                // Without its own "vel" a zone takes the middle of its range, rounded toward zero:
                // 64 to 95 gives 159 / 2 = 79. The sum is made in 64 bits so that extreme values
                // cannot overflow.
                zone.vel = m::integer (z, "vel", (int) (((juce::int64) zone.vlo + zone.vhi) / 2));
                zone.level = (float) m::number (z, "level", -30.0);
                zone.pack = m::text (z, "pack");
                zone.file = m::text (z, "file");
                kit.zones.push_back (std::move (zone));
            }

            if (kit.keys.empty() || kit.zones.empty())
                continue;

            // The info copies the pieces and keys, so it must be made before the kit is moved into
            // the result.
            result.infos.push_back ({ kit.id, kit.name, kit.blurb, kit.pieces, kit.keys, (int) kit.zones.size() });
            result.kits.push_back (std::move (kit));
        }
    }

    return result;
}

void DrumsLibrary::read (const juce::File& folder, bool found)
{
    Manifest parsed;
    auto error = readManifest<DrumsLibrary> (LibraryKind::drums, folder, found, parsed);
    infos = std::move (parsed.infos);

    for (auto& k : parsed.kits)
        templates.push_back (std::make_shared<const DrumsKit> (k));

    setUp (found ? folder : juce::File(), error, (int) infos.size());
}

std::shared_ptr<DrumsKit> DrumsLibrary::makeEntry (int n) const
{
    return std::make_shared<DrumsKit> (*templates[(size_t) n]);
}

void DrumsKit::load (const juce::File& folder, DrumsKit& kit, const std::atomic<bool>& stop)
{
    auto formats = makeFormatManager();
    PackSet packs (folder);

    // Zones are read straight into the kit by position, so kit.zones must keep its size during the
    // load. The kit's own rate is handed over and so follows each file that states one.
    runLoad (kit, (int) kit.zones.size(), stop, true, [&] (int i, juce::String& error)
    {
        auto& z = kit.zones[(size_t) i];
        return readPackZone (packs, *formats, LibraryKind::drums, z.pack, z.file, z.samples, kit.rate, error);
    });
}

//==============================================================================
// Guitars

GuitarsLibrary::GuitarsLibrary() : EntryLibrary (LibraryKind::guitars)
{
    const auto folder = findLibraryFolder (LibraryKind::guitars);
    read (folder, folder != juce::File());
}

GuitarsLibrary::GuitarsLibrary (const juce::File& folder) : EntryLibrary (LibraryKind::guitars)
{
    read (folder, manifestIn (LibraryKind::guitars, folder));
}

int GuitarsLibrary::articulationOf (const juce::String& art)
{
    // The order must match the Articulation enum, because the position found here is used as the
    // enum value; a new name needs both changed.
    static const char* const names[] = { "sustain", "release", "mute", "chuck", "body", "hammer", "palm" };

    for (int i = 0; i < numArticulations; ++i)
        if (art == names[i])
            return i;

    return -1;
}

// Follows the same pattern as the other two kinds; a guitar is kept only if at least one zone
// names a known articulation.
GuitarsLibrary::Manifest GuitarsLibrary::parse (const juce::var& guitars)
{
    Manifest result;

    if (const auto* list = guitars.getArray())
    {
        for (const auto& g : *list)
        {
            GuitarsGuitar guitar;
            guitar.id = m::text (g, "id");
            guitar.name = m::text (g, "name");
            guitar.blurb = m::text (g, "blurb");
            guitar.kind = m::text (g, "kind");
            guitar.rate = m::number (g, "rate", 44100.0);
            guitar.frets = m::integer (g, "frets", 20);
            guitar.gain = (float) m::number (g, "gain", 0.0);

            // A list of 1 to 6 notes replaces the default tuning and sets the number of strings.
            // An absent, empty or longer list leaves the default six strings in place.
            if (const auto& tuning = m::array (g, "tuning"); tuning.size() >= 1 && tuning.size() <= 6)
            {
                guitar.strings = tuning.size();
                // Clears the defaults first, so that with 4 notes given the places 4 and 5 hold 0
                // and not leftover notes.
                guitar.tuning.fill (0);
                for (int i = 0; i < tuning.size(); ++i)
                {
                    // The number readers look values up by field name, so each bare element is
                    // wrapped in a small object as "v". This gives it the same truncation and
                    // limits as any other integer field.
                    juce::DynamicObject::Ptr holder (new juce::DynamicObject());
                    holder->setProperty ("v", tuning[i]);
                    guitar.tuning[(size_t) i] = m::integer (juce::var (holder.get()), "v");
                }
            }

            for (const auto& z : m::array (g, "zones"))
            {
                Zone zone;
                zone.articulation = articulationOf (m::text (z, "art"));

                // Zones with an unknown articulation are skipped, so the stored number always fits
                // the enum.
                if (zone.articulation < 0)
                    continue;

                m::readRanges (zone, z);
                zone.vel = m::integer (z, "vel", 100);
                zone.rr = roundRobin (z);
                zone.string = m::integer (z, "string");
                zone.level = (float) m::number (z, "level", -20.0);
                zone.tune = (float) m::number (z, "tune", 0.0);
                zone.pack = m::text (z, "pack");
                zone.file = m::text (z, "file");
                guitar.zones.push_back (std::move (zone));
            }

            if (guitar.zones.empty())
                continue;

            // Copies what the listing needs before the guitar is moved on the next statement.
            result.infos.push_back ({ guitar.id, guitar.name, guitar.blurb, guitar.kind, (int) guitar.zones.size(),
                                      guitar.strings, guitar.frets, guitar.tuning });
            result.guitars.push_back (std::move (guitar));
        }
    }

    return result;
}

void GuitarsLibrary::read (const juce::File& folder, bool found)
{
    Manifest parsed;
    auto error = readManifest<GuitarsLibrary> (LibraryKind::guitars, folder, found, parsed);
    infos = std::move (parsed.infos);

    for (auto& g : parsed.guitars)
        templates.push_back (std::make_shared<const GuitarsGuitar> (g));

    setUp (found ? folder : juce::File(), error, (int) infos.size());
}

std::shared_ptr<GuitarsGuitar> GuitarsLibrary::makeEntry (int n) const
{
    return std::make_shared<GuitarsGuitar> (*templates[(size_t) n]);
}

void GuitarsGuitar::load (const juce::File& folder, GuitarsGuitar& guitar, const std::atomic<bool>& stop)
{
    auto formats = makeFormatManager();
    PackSet packs (folder);

    runLoad (guitar, (int) guitar.zones.size(), stop, true, [&] (int i, juce::String& error)
    {
        auto& z = guitar.zones[(size_t) i];
        // The zone starts from the guitar's current rate, so a file that states none takes over
        // the rate of the zone before. The result is written back below: from 44100, a file at
        // 48000 sets both the zone and the guitar to 48000.
        z.rate = guitar.rate;
        const auto read = readPackZone (packs, *formats, LibraryKind::guitars, z.pack, z.file, z.samples, z.rate, error);
        guitar.rate = z.rate;
        return read;
    });
}

} // namespace builtin::instruments
