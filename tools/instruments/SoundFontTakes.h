#pragma once

// Takes out of a SoundFont, which every library's maker shares: a zone's
// recording (its stereo partner beside it) read from the sample data, retuned
// by its rate, and its FLAC encoding. The makers run on one thread, the
// program's (or a test's).

#include "tools/instruments/Sf2File.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace instrumentlibraries
{
/** The folder of the SoundFonts Debian packages that the libraries are made
    from, and its two General MIDI sets. */
extern const juce::File sf2Folder, museScore, fluid;

struct Take
{
    juce::AudioBuffer<float> audio;
    double rate = 44100.0;
    int loopStart = -1, loopEnd = -1;
};

juce::MemoryBlock flacBytes (const Take& t);
double peakDb (const juce::AudioBuffer<float>& b);

/** The zones of a preset with each stereo pair as one: a left sample's zone
    keeps its right sample's zone beside it. A pair is found through the
    sample's link; where the link is missing (FluidR3's pianos mark their
    samples left and right but link none of them) the other half is the zone of
    the opposite side over the same keys, velocities and root. */
struct PairedZone
{
    sf2::Zone zone;
    int right = -1;    // sample index of the right channel, or -1
    int rightPan = 0;  // the right sample's zone's pan (the left's is zone.pan)
};

std::vector<PairedZone> pairZones (const sf2::File& f, const sf2::Preset& p);

/** One zone's recording. With `unrollSeconds` above 0 a looped sample is played
    on over its loop under the zone's volume envelope until it falls 60 dB, or for
    that many seconds at most; otherwise the loop points are kept. */
Take takeOf (const sf2::File& f, const PairedZone& pz, double unrollSeconds, double maxSeconds);

/** A take retuned by the zone's tuning (the sample's pitch correction and the
    coarse and fine tunes, in cents) without touching a frame: it is written at
    the rate that sounds it in tune, as a SoundFont player would play it, so
    loops stay as recorded and the manifest keeps its fields. The rate is a
    whole number of Hz, as FLAC stores it: 0.02 cents at most from the tuning. */
void retune (Take& t, double cents);
} // namespace instrumentlibraries
