/*
 * Turns SoundFont zones into standalone recordings and encodes them as FLAC. pairZones joins the
 * left and right halves of stereo samples, and takeOf renders one such pair into a Take, either
 * with its loop written out under a decay or as the raw recording with loop points. retune shifts
 * a Take's pitch through its sample rate alone, so it has to come before flacBytes, which writes
 * that rate into the stream.
 */
#include "tools/instruments/SoundFontTakes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <optional>
#include <set>

namespace instrumentlibraries
{
// The two paths below are built from this one, so it must stay first: globals in one source file
// are initialised in order.
const juce::File sf2Folder ("/usr/share/sounds/sf2");
const juce::File museScore = sf2Folder.getChildFile ("MuseScore_General_Full.sf2");
const juce::File fluid = sf2Folder.getChildFile ("FluidR3_GM.sf2");

//==============================================================================
// Audio out

juce::MemoryBlock flacBytes (const Take& t)
{
    juce::MemoryBlock block;
    {
        // The writer owns this stream and deletes it. The inner scope ends the writer before the
        // block is returned, since the encoder's last data reaches the block only then.
        auto* stream = new juce::MemoryOutputStream (block, false);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> w (flac.createWriterFor (stream, t.rate, (unsigned) t.audio.getNumChannels(),
                                                                          16, {}, 5));
        jassert (w != nullptr);
        w->writeFromAudioSampleBuffer (t.audio, 0, t.audio.getNumSamples());
    }
    return block;
}

double peakDb (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    // Silence has no logarithm, so it is reported as -100 dB. A peak of 0.5 gives about -6 dB.
    return peak > 0.0f ? 20.0 * std::log10 (peak) : -100.0;
}

//==============================================================================
// Takes out of a SoundFont

std::vector<PairedZone> pairZones (const sf2::File& f, const sf2::Preset& p)
{
    std::vector<PairedZone> out;
    // Indices of zones already taken as someone's other half, so that they do not come out a
    // second time on their own.
    std::set<size_t> used;
    const auto& samples = f.getSamples();
    const auto sameSpan = [] (const sf2::Zone& a, const sf2::Zone& b)
    {
        return a.keyLo == b.keyLo && a.keyHi == b.keyHi && a.velLo == b.velLo && a.velHi == b.velHi;
    };

    for (size_t i = 0; i < p.zones.size(); ++i)
    {
        if (used.count (i))
            continue;

        const auto& z = p.zones[i];
        const auto& sh = samples[(size_t) z.sample];
        PairedZone pz { z, -1 };

        if (sh.type == 4 || sh.type == 2)
        {
            const auto otherSide = sh.type == 4 ? 2 : 4;
            std::optional<size_t> half;

            // The header's link is tried first. Only later zones are searched, as the earlier ones
            // have already been handled.
            for (size_t j = i + 1; j < p.zones.size() && ! half; ++j)
                if (! used.count (j) && p.zones[j].sample == sh.link && sameSpan (p.zones[j], z))
                    half = j;

            // Without a linked partner, the first later zone of the opposite side with the same
            // span and root is taken.
            for (size_t j = i + 1; j < p.zones.size() && ! half; ++j)
            {
                const auto& o = p.zones[j];
                const auto& other = samples[(size_t) o.sample];
                if (! used.count (j) && other.type == otherSide && o.sample != z.sample && sameSpan (o, z) && o.root == z.root)
                    half = j;
            }

            if (half)
            {
                const auto& o = p.zones[*half];
                used.insert (*half);
                // The left half always ends up in pz.zone, whichever came first. If the right one
                // did, the zones swap places. A zone without a partner keeps right at -1.
                if (sh.type == 4) { pz.right = o.sample; pz.rightPan = o.pan; }
                else { pz.right = z.sample; pz.rightPan = z.pan; pz.zone = o; }
            }
        }

        out.push_back (pz);
    }

    return out;
}

Take takeOf (const sf2::File& f, const PairedZone& pz, double unrollSeconds, double maxSeconds)
{
    const auto& z = pz.zone;
    const auto& sh = f.getSamples()[(size_t) z.sample];
    const std::int64_t start = (std::int64_t) sh.start + z.startOffset, end = (std::int64_t) sh.end + z.endOffset;
    // Loop points become relative to the first frame read, to index the channels directly.
    const std::int64_t ls = (std::int64_t) sh.loopStart + z.loopStartOffset - start;
    const std::int64_t le = (std::int64_t) sh.loopEnd + z.loopEndOffset - start;

    std::vector<std::vector<float>> channels { f.read (start, end) };
    if (pz.right >= 0)
    {
        const auto& r = f.getSamples()[(size_t) pz.right];
        // The right side is cut with the left zone's offsets and length, then padded or trimmed to
        // the same frame count.
        channels.push_back (f.read (r.start + z.startOffset, r.start + z.startOffset + (end - start)));
        channels.back().resize (channels[0].size(), 0.0f);
    }

    Take t;
    t.rate = sh.rate > 0 ? sh.rate : 44100.0;
    const auto length = (std::int64_t) channels[0].size();
    // A loop counts only if it lies inside the frames actually read and is longer than 32 of them.
    const bool loop = z.looped && ls >= 0 && le > ls + 32 && le <= length;

    if (unrollSeconds > 0.0)
    {
        // Falls at 100 dB over the decay time until the sustain level.
        const auto t60 = std::min (unrollSeconds, z.decaySeconds * 0.6);
        const auto frames = (int) (loop ? t60 * t.rate : std::min<double> ((double) length, maxSeconds * t.rate));
        t.audio.setSize ((int) channels.size(), std::max (frames, 1));
        const auto fadeFrames = (int) (0.02 * t.rate);

        for (int c = 0; c < (int) channels.size(); ++c)
        {
            auto* out = t.audio.getWritePointer (c);
            for (int i = 0; i < frames; ++i)
            {
                std::int64_t k = i;
                if (loop && k >= le)
                    k = ls + (k - le) % (le - ls);
                // The level stops falling at the sustain: with a 10 s decay and 20 dB it is -10 dB
                // at 1 s and stays at -20 from 2 s. The 0.001 prevents a division by zero.
                const auto dB = std::max (-100.0 * (i / t.rate) / std::max (z.decaySeconds, 0.001), -z.sustainDb);
                auto g = std::pow (10.0, dB / 20.0);
                // A linear fade over the last 20 ms avoids a click at the cut.
                if (i > frames - fadeFrames)
                    g *= (double) (frames - i) / fadeFrames;
                out[i] = k < length ? (float) (channels[(size_t) c][(size_t) k] * g) : 0.0f;
            }
        }
    }
    else
    {
        const auto frames = (int) std::min<double> ((double) length, maxSeconds * t.rate);
        t.audio.setSize ((int) channels.size(), std::max (frames, 1));
        t.audio.clear();
        for (int c = 0; c < (int) channels.size(); ++c)
            t.audio.copyFrom (c, 0, channels[(size_t) c].data(), frames);
        // Loop points are set only when the whole loop survives the maxSeconds cut.
        if (loop && le <= frames)
        {
            t.loopStart = (int) ls;
            t.loopEnd = (int) le;
        }
    }

    return t;
}

void retune (Take& t, double cents)
{
    // The samples stay untouched, so loop points in frames remain valid. 100 cents turn 44100 into
    // 46722, which plays higher and shorter.
    t.rate = std::round (t.rate * std::pow (2.0, cents / 1200.0));
}
} // namespace instrumentlibraries
