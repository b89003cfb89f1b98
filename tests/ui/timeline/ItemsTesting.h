#pragma once

// Painting items in tests: files written for them, a scene of plain records
// with a peak cache in a folder of the test's own, and the measurements made
// of the pictures.

#include "media/PeakCache.h"
#include "ui/timeline/ItemPainter.h"
#include "ui/timeline/MidiBlockPainter.h"
#include "ui/timeline/PlainItemScene.h"
#include "ui/timeline/WaveformPainter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace itemtest
{
inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return;
    stream.release();
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

/** A folder of the test's own with the peak cache pointed into it, the
    formats, a waveform painter and an item painter over a plain scene. */
struct Bench
{
    Bench() : Bench (tracks::WaveformPainter::Limits {}) {}

    explicit Bench (tracks::WaveformPainter::Limits limits)
    {
        folder = juce::File::createTempFile ("tolva-items");
        folder.createDirectory();
        media::PeakCache::folderOverride = folder.getChildFile ("Peaks");
        formats.registerBasicFormats();
        cache = std::make_unique<media::PeakCache> (64, "128");
        waves = std::make_unique<tracks::WaveformPainter> (formats, *cache, nullptr, limits);
        items = std::make_unique<tracks::ItemPainter> (*waves);
        scene.lanesArea = { 0, 0, 800, 400 };
    }

    ~Bench()
    {
        items.reset();
        waves.reset();
        cache.reset();
        media::PeakCache::folderOverride = juce::File();
        folder.deleteRecursively();
    }

    /** Pumps messages until every thumbnail asked for is made. */
    bool waitForPeaks()
    {
        for (int i = 0; i < 60000 && waves->getThumbnails().pending() > 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        return waves->getThumbnails().pending() == 0;
    }

    juce::Image paint (int w, int h, const std::function<void (juce::Graphics&)>& draw,
                       juce::Colour background = juce::Colour (0xff0b0b0d))
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (background);
        draw (g);
        return image;
    }

    juce::Image paintItems (int w, int h)
    {
        return paint (w, h, [this] (juce::Graphics& g)
        {
            for (int i = 0; i < (int) scene.items.size(); ++i)
                items->drawAudioItem (g, scene, scene.items[(size_t) i], i);
        });
    }

    juce::File folder;
    juce::AudioFormatManager formats;
    std::unique_ptr<media::PeakCache> cache;
    std::unique_ptr<tracks::WaveformPainter> waves;
    std::unique_ptr<tracks::ItemPainter> items;
    tracks::PlainItemScene scene;
};

/** Whether a pixel is close to a colour in red, green and blue. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The rows of a column from y0 to y1 whose pixel is near the colour. */
inline std::vector<int> rowsNear (const juce::Image& image, int x, int y0, int y1, juce::Colour c, int tolerance = 24)
{
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y)
        if (near (image.getPixelAt (x, y), c, tolerance))
            rows.push_back (y);
    return rows;
}

/** The rows of a column from y0 to y1 whose pixel passes a test. */
inline std::vector<int> rowsWhere (const juce::Image& image, int x, int y0, int y1,
                                   const std::function<bool (juce::Colour)>& test)
{
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y)
        if (test (image.getPixelAt (x, y)))
            rows.push_back (y);
    return rows;
}

/** Teal ink (the default waveform colour) over a dark, reddish or bluish block. */
inline bool tealish (juce::Colour c) { return c.getGreen() - c.getRed() > 25 && c.getGreen() > 70; }
/** Amber ink (the accent: lines and curves) over a dark bluish block. */
inline bool amberish (juce::Colour c) { return (c.getRed() + c.getGreen()) / 2 - c.getBlue() > 30; }

inline int openFiles();
} // namespace itemtest

#include <dirent.h>

inline int itemtest::openFiles()
{
    auto* dir = opendir ("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (auto* e = readdir (dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir (dir);
    return n - 1;
}

