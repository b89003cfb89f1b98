#pragma once

// The keys instrument's pianos: "instruments.json" in the keys library folder
// names plain audio files beside it, zone by zone (root, note and velocity
// ranges, rate, tune, gain). Read once when the shared library is made; a
// piano's audio when it is first asked for, on the "Tolva Keys loader" threads.

#include "builtin/instruments/library/EntryLibrary.h"
#include "builtin/instruments/library/SampleArrays.h"

namespace builtin::instruments
{

class KeysLibrary : public EntryLibrary<struct KeysPiano>
{
public:
    struct Zone
    {
        int root = 0, lo = 0, hi = 0, vlo = 0, vhi = 0;
        double rate = 44100.0;           // Hz; the file's own rate replaces it
        double tune = 0.0;               // cents
        float gain = 1.0f;
        juce::String file;               // relative to the library folder
        SampleArrays samples;            // empty until loaded
    };

    struct PianoInfo
    {
        juce::String id, name, subtitle;
        int layers = 1;                  // shown only
        int zoneCount = 0;
    };

    using Piano = KeysPiano;

    /** Reads the manifest of the folder found for the keys (or of `folder` when
        given: the tests' way to a library of their own). */
    KeysLibrary();
    explicit KeysLibrary (const juce::File& folder);

    /** The kind's one library, made when none is alive. Any thread. */
    static std::shared_ptr<KeysLibrary> getShared()     { return sharedOf<KeysLibrary>(); }

    /** The kept pianos, in manifest order. */
    const std::vector<PianoInfo>& getInfos() const noexcept     { return infos; }

    /** The pianos and zones of a parsed manifest (the reading rules without files). */
    struct Manifest
    {
        std::vector<PianoInfo> infos;
        std::vector<std::vector<Zone>> zones;
    };
    static Manifest parse (const juce::var& instruments);

private:
    void read (const juce::File& folder, bool found);
    std::shared_ptr<KeysPiano> makeEntry (int n) const override;

    std::vector<PianoInfo> infos;
    std::vector<std::vector<Zone>> templates;
};

/** One piano: its identity, zones and load state. */
struct KeysPiano : EntryLoadState, LiveCount<KeysPiano>
{
    juce::String id, name, subtitle;
    int layers = 1;
    std::vector<KeysLibrary::Zone> zones;

    /** The zone that plays note n at velocity v (any thread once loaded): the first
        in manifest order covering both, else among those covering v the one whose
        root is nearest to n, else over all zones the nearest root; null without
        zones. */
    const KeysLibrary::Zone* findZone (int note, int velocity) const noexcept;

    /** The load job (a loader thread). */
    static void load (const juce::File& folder, KeysPiano&, const std::atomic<bool>& stop);
    /** Reads one zone's file; the bytes held, or -1 with "Couldn't read <path>". */
    static juce::int64 readZone (const juce::File& folder, KeysLibrary::Zone&, juce::AudioFormatManager&,
                                 juce::String& error);

};

} // namespace builtin::instruments
