#pragma once

// The large timelines the interchange and import benches read: AAF files of
// 10,000 and 20,000 clips written by tools/interchange/make_aaf.py (kept
// gzipped beside this file, unpacked once per run), and EDLs of as many
// events made here.

#include <juce_core/juce_core.h>

namespace benchtimelines
{
inline juce::File scratch()
{
    static juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    return folder.getFile();
}

/** The AAF of `clips` clips (10000 or 20000). */
inline juce::File aaf (int clips)
{
    const auto file = scratch().getChildFile ("big_" + juce::String (clips) + ".aaf");
    if (! file.existsAsFile())
    {
        juce::FileInputStream packed (juce::File (TOLVA_BENCH_TIMELINES).getChildFile ("big_" + juce::String (clips) + ".aaf.gz"));
        juce::GZIPDecompressorInputStream unpacked (&packed, false, juce::GZIPDecompressorInputStream::gzipFormat);
        juce::FileOutputStream out (file);
        out.writeFromInputStream (unpacked, -1);
    }
    return file;
}

/** An EDL of `events` audio events over four tracks, a dissolve every tenth,
    a clip name and a level on every event, a picture event every hundredth. */
inline juce::String edl (int events)
{
    juce::String text;
    text.preallocateBytes ((size_t) events * 160);
    text << "TITLE: Bench\nFCM: NON-DROP FRAME\n";
    auto tc = [] (int frames)
    {
        return juce::String (frames / 90000).paddedLeft ('0', 2) + ":" + juce::String ((frames / 1500) % 60).paddedLeft ('0', 2) + ":"
             + juce::String ((frames / 25) % 60).paddedLeft ('0', 2) + ":" + juce::String (frames % 25).paddedLeft ('0', 2);
    };
    const int start = 90000;
    for (int i = 0; i < events; ++i)
    {
        const int track = i % 4 + 1;
        const int in = start + (i / 4) * 50;
        const bool dissolve = i % 10 == 9;
        text << juce::String (i % 1000 + 1).paddedLeft ('0', 3) << "  TAKE" << (i % 100) << "  A" << track
             << (dissolve ? "  D    010 " : "  C        ") << tc (i * 7 % 40000) << " " << tc (i * 7 % 40000 + 50) << " "
             << tc (in) << " " << tc (in + 50) << "\n"
             << "* FROM CLIP NAME: take_" << (i % 100) << ".wav\n"
             << "* AUDIO LEVEL: IS -" << (i % 12) << ".00 DB\n";
        if (i % 100 == 0)
            text << "999  SHOT" << i << "  V  C        00:00:00:00 00:00:02:00 " << tc (in) << " " << tc (in + 50) << "\n";
    }
    return text;
}
}
