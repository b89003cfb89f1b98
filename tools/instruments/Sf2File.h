#pragma once

// A SoundFont 2 file read far enough to take its recordings out: the sample
// headers (rate, root key, pitch correction, loop points, stereo links), the
// 16-bit sample data, and the presets flattened into zones (key and velocity
// ranges, root and tuning after the generators of instrument and preset, the
// volume envelope's decay and sustain, the loop mode, the filter with the
// modulation envelope's depth and sustain, and the velocity modulators that
// shape level and cutoff). Debian packages no
// SoundFont reader that exposes the sample headers, so this one is ours; it
// reads only the chunks it needs and checks every index against its chunk.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace sf2
{

struct SampleHeader
{
    juce::String name;
    std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 44100;
    int originalPitch = 60, pitchCorrection = 0;    // MIDI note, cents
    int link = 0, type = 1;                          // 1 mono, 2 right, 4 left, 8 linked
};

/** One playable zone of a preset: one sample over a key and velocity range. */
struct Zone
{
    int sample = -1;                 // index into the sample headers
    int keyLo = 0, keyHi = 127, velLo = 1, velHi = 127;
    int root = 60;                   // the key at which the sample sounds unshifted
    double tuneCents = 0.0;          // pitch correction and the coarse and fine tunes
    double attenuationDb = 0.0;
    bool looped = false;
    double decaySeconds = 1.0;       // the volume envelope's decay to its sustain level
    double sustainDb = 0.0;          // below full (0 dB: the note holds)
    double releaseSeconds = 0.0;
    int pan = 0;                     // -500 .. 500
    double filterCents = 13500.0;    // the lowpass cutoff (absolute cents; 13500 and above: open)
    double filterQCb = 0.0;          // its resonance above the DC gain
    // How far the modulation envelope moves the cutoff at its peak (cents),
    // and the share of that peak the envelope holds once it has decayed.
    double modEnvToFilterCents = 0.0;
    double modEnvSustainLevel = 1.0;
    // What velocity does to the zone, in the modulators' own units: the
    // concave fall of level (centibels at velocity 0, the default's 960 unless
    // the SoundFont changes it) and the linear fall of the cutoff (cents at
    // velocity 0; its default is left out, as the common players leave it out).
    double velocityToAttenuationCb = 960.0;
    double velocityToFilterCents = 0.0;
    std::int64_t startOffset = 0, endOffset = 0, loopStartOffset = 0, loopEndOffset = 0;
};

struct Preset
{
    juce::String name;
    int bank = 0, program = 0;
    std::vector<Zone> zones;
};

class File
{
public:
    /** Reads the file's headers and samples; nothing when it is no SoundFont. */
    static std::optional<File> open (const juce::File&);

    const std::vector<SampleHeader>& getSamples() const noexcept    { return samples; }
    const std::vector<Preset>& getPresets() const noexcept          { return presets; }
    const Preset* findPreset (int bank, int program) const;
    const Preset* findPreset (const juce::String& name) const;

    /** The frames of a sample from `from` to `to` (absolute sample indices,
        limited to the data), as floats. */
    std::vector<float> read (std::int64_t from, std::int64_t to) const;

private:
    std::vector<SampleHeader> samples;
    std::vector<Preset> presets;
    juce::MemoryBlock data;           // the 16-bit sample data
};

} // namespace sf2
