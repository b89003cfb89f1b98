/*
 * Turns the keys manifest into piano descriptions and zone templates, and reads the audio of a
 * piano once it is asked for. Both constructors end in read, which parses the manifest and hands
 * the folder, error text and entry count to setUp. From then on the base class calls makeEntry for
 * an unloaded piano and runs KeysPiano::load on a pool thread, and findZone picks the zone for a
 * note. Entry number n indexes infos and templates alike, so the two lists must stay the same
 * length and order.
 */
#include "builtin/instruments/library/KeysLibrary.h"

#include "builtin/instruments/library/ManifestFields.h"

#include <cstdlib>
#include <map>

namespace builtin::instruments
{

namespace m = manifest;

KeysLibrary::KeysLibrary() : EntryLibrary (LibraryKind::keys)
{
    const auto folder = findLibraryFolder (LibraryKind::keys);
    read (folder, folder != juce::File());
}

KeysLibrary::KeysLibrary (const juce::File& folder) : EntryLibrary (LibraryKind::keys)
{
    read (folder, folder.getChildFile (LibraryKind::keys.manifest).existsAsFile());
}

KeysLibrary::Manifest KeysLibrary::parse (const juce::var& instruments)
{
    Manifest result;

    if (const auto* list = instruments.getArray())
    {
        for (const auto& p : *list)
        {
            std::vector<Zone> zones;

            for (const auto& z : m::array (p, "zones"))
            {
                Zone zone;
                zone.file = m::text (z, "file");
                m::readRanges (zone, z);
                zone.rate = m::number (z, "rate", 44100.0);
                zone.tune = m::number (z, "tune", 0.0);
                zone.gain = (float) m::number (z, "gain", 1.0);
                zones.push_back (std::move (zone));
            }

            // A piano without zones is left out of both lists, so later pianos move up: if the
            // second of three has none, the third becomes entry 1.
            if (zones.empty())
                continue;

            PianoInfo info;
            info.id = m::text (p, "id");
            info.name = m::text (p, "name");
            info.subtitle = m::text (p, "subtitle");
            info.layers = std::max (1, m::integer (p, "layers", 1));
            info.zoneCount = (int) zones.size();
            result.infos.push_back (info);
            result.zones.push_back (std::move (zones));
        }
    }

    return result;
}

void KeysLibrary::read (const juce::File& folder, bool found)
{
    if (! found)
    {
        // With zero entries, get returns an empty pointer for every number, so makeEntry is never
        // reached.
        setUp ({}, LibraryKind::keys.notFoundText, 0);
        return;
    }

    const auto file = folder.getChildFile (LibraryKind::keys.manifest);
    auto parsed = parse (m::readEntries (file, LibraryKind::keys.arrayKey));
    infos = std::move (parsed.infos);
    templates = std::move (parsed.zones);
    setUp (folder, infos.empty() ? "Couldn't read " + file.getFullPathName() : juce::String(), (int) infos.size());
}

std::shared_ptr<KeysPiano> KeysLibrary::makeEntry (int n) const
{
    auto piano = std::make_shared<KeysPiano>();
    const auto& info = infos[(size_t) n];
    piano->id = info.id;
    piano->name = info.name;
    piano->subtitle = info.subtitle;
    piano->layers = info.layers;
    // Copies the template, which never receives samples itself, so a piano that was freed and is
    // asked for again starts unloaded.
    piano->zones = templates[(size_t) n];
    return piano;
}

//==============================================================================
const KeysLibrary::Zone* KeysPiano::findZone (int n, int v) const noexcept
{
    const KeysLibrary::Zone* nearest = nullptr;
    int nearestDistance = 1000;

    for (const auto& z : zones)
    {
        if (v < z.vlo || v > z.vhi)
            continue;

        if (n >= z.lo && n <= z.hi)
            return &z;

        // The strict comparison keeps the earlier zone on a tie: for note 62, roots 60 and 64 are
        // both 2 away and the first in the manifest wins.
        if (const auto d = std::abs (z.root - n); d < nearestDistance)
        {
            nearest = &z;
            nearestDistance = d;
        }
    }

    if (nearest != nullptr)
        return nearest;

    // No zone covers the velocity (or none of those that do has a root near
    // enough): the nearest root over all.
    for (const auto& z : zones)
    {
        const auto d = std::abs ((juce::int64) z.root - n);
        if (nearest == nullptr || d < std::abs ((juce::int64) nearest->root - n))
            nearest = &z;
    }

    return nearest;
}

juce::int64 KeysPiano::readZone (const juce::File& folder, KeysLibrary::Zone& zone, juce::AudioFormatManager& formats,
                                 juce::String& error)
{
    const auto file = fileInside (folder, zone.file);
    // The text is set before any attempt so that each early return below carries it; success
    // clears it.
    error = "Couldn't read " + (file == juce::File() ? folder.getChildFile (zone.file) : file).getFullPathName();

    if (! file.existsAsFile())
        return -1;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || ! decodeSamples (*reader, LibraryKind::keys.maxFrames, 2, zone.samples))
        return -1;

    // The pitch depends on the rate of the audio really read, so the manifest's value stays only
    // when the reader reports none.
    if (reader->sampleRate > 0.0)
        zone.rate = reader->sampleRate;

    error.clear();
    return bytesHeld (zone.samples);
}

void KeysPiano::load (const juce::File& folder, KeysPiano& piano, const std::atomic<bool>& stop)
{
    auto formats = makeFormatManager();

    // Velocity layers often play one recording: each file is decoded once per
    // load and its arrays are shared by the zones that name it.
    std::map<juce::String, const KeysLibrary::Zone*> decoded;

    // runLoad calls the lambda zone by zone on this thread and returns before the captured locals
    // go, so the map needs no lock. Its pointers into piano.zones hold because the vector isn't
    // resized during the load.
    runLoad (piano, (int) piano.zones.size(), stop, false, [&] (int i, juce::String& error) -> juce::int64
    {
        auto& zone = piano.zones[(size_t) i];

        if (const auto found = decoded.find (zone.file); found != decoded.end())
        {
            zone.samples = found->second->samples;
            zone.rate = found->second->rate;
            // Shared arrays count once towards the piano's memory: three zones naming one file add
            // its bytes, then 0 and 0.
            return 0;
        }

        const auto bytes = readZone (folder, zone, *formats, error);
        if (bytes >= 0)
            decoded[zone.file] = &zone;
        return bytes;
    });
}

} // namespace builtin::instruments
