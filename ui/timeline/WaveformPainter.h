#pragma once

// The waveform of an audio item in the Tracks panel. Two sources serve two
// zoom ranges: at 128 samples per pixel or fewer the file's own samples
// (an outline of per-pixel minima and maxima, or closer still a line through
// the samples with dots); above that the file's thumbnail, whose per-pixel
// columns are computed in tiles of 256 px cached by the exact view that made
// them. Files are read through bounded pools (media::ReaderPool,
// media::SampleWindows) and thumbnails made in the background
// (media::ThumbnailSet), so a project of a thousand files stays within a few
// open files and a bounded amount of memory. Message thread.

#include "media/PeakCache.h"
#include "media/ReaderPool.h"
#include "media/SampleWindows.h"
#include "media/ThumbnailSet.h"
#include "ui/timeline/ItemScene.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tracks
{
struct PeakColumn
{
    float min = 0.0f, max = 0.0f;
};

/** Peaks up to 0.75 stay; above they bend towards 1 and never pass it. */
float softClipPeak (float v) noexcept;

/** Fills the outline of per-column peaks (one per pixel from x) about centreY,
    positive values up, every column at least 0.9 px thick, in the context's
    current colour. */
void fillWaveformOutline (juce::Graphics& g, const std::vector<PeakColumn>& peaks, float x, float centreY, float scale,
                          float gain);

/** The same outline filled straight into pixels (x and centreY in the
    pixels' own coordinates, only within `clip`): each pixel gets the share of
    it the outline covers, worked out column by column, and is blended with
    the colour as the renderer blends a path's edge pixels. Many times faster
    than a path through the renderer's edge table, which sorts and walks
    every edge of a polygon of a thousand points. ARGB or RGB pixels. */
void fillWaveformOutline (const juce::Image::BitmapData& pixels, juce::Rectangle<int> clip,
                          const std::vector<PeakColumn>& peaks, double x, float centreY, float scale, float gain,
                          juce::Colour colour);

class WaveformPainter
{
public:
    struct Limits
    {
        media::ReaderPool::Limits readers;
        media::SampleWindows::Limits windows;
        int maxThumbnails = 512;
        /** Called on the thumbnails' making thread after each step (tests hold the making there). */
        std::function<void (juce::int64 samplesDone)> afterThumbnailStep;
    };

    /** `listener` hears every thumbnail that gains peaks (the panel repaints). */
    WaveformPainter (juce::AudioFormatManager& formats, media::PeakCache& cache, juce::ChangeListener* listener);
    WaveformPainter (juce::AudioFormatManager& formats, media::PeakCache& cache, juce::ChangeListener* listener,
                     Limits limits);

    juce::AudioThumbnail& getThumbnailFor (const juce::File& file);

    /** A picture the context drawWaveform is given draws into, unscaled and
        untransformed, with nothing between them (no transparency layer):
        outlines then go straight into its pixels. A point p of the context
        is its pixel p + offset. */
    struct PixelTarget
    {
        juce::Image image;
        juce::Point<int> offset;
    };

    /** Draws in `colour` between x1 and x2 in top .. top + height the source
        range s0 .. s1 (seconds) of the item's file. */
    void drawWaveform (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item, double x1,
                       double x2, float top, float height, double s0, double s1, float gain, bool reverse,
                       juce::Colour colour, int channelMode);

    /** What drawWaveform draws, worked out ahead: the file's samples and the
        thumbnail's peaks read into it, every pool and cache touched while it
        is made. Painting it needs nothing else, so a picture can be painted
        from it on another thread. */
    struct Plan
    {
        enum class Kind
        {
            outline,      // peaks[index] from x about centreY
            peakOutline,  // the same, its columns found from reads[index] as it is painted
            line,         // paths[index] stroked 1 px wide
            dot,          // an ellipse filling rect
            rect,         // rect filled
            verticalLine, // g.drawVerticalLine at rect's x, from its top to its bottom
        };
        struct Step
        {
            Kind kind;
            juce::Colour colour;
            size_t index = 0; // of its peaks or path
            double x = 0.0;
            float centreY = 0.0f, scale = 0.0f, gain = 0.0f;
            juce::Rectangle<float> rect;
        };
        std::vector<Step> steps;
        std::vector<std::vector<PeakColumn>> peaks;
        std::vector<juce::Path> paths;

        /** The columns of a stretch of a thumbnail's peaks read out. */
        struct PeakRead
        {
            std::shared_ptr<const media::ThumbnailPeaks> peaks;
            std::vector<int> channels; // those the thumbnail has
            int count = 0;
            float startX = 0.0f;
            double x1 = 0.0, s0 = 0.0, s1 = 0.0, spp = 0.0;
            bool reverse = false;
        };
        std::vector<PeakRead> reads;
        /** Set by the planner's caller: a finished thumbnail's columns are
            found as the plan is painted (on whichever thread paints it)
            instead of while it is made. */
        bool readsPeaksWhenPainted = false;

        void clear();
    };

    /** Adds to `plan` what drawWaveform would draw into a context whose clip
        is `clip`. Message thread. */
    void planWaveform (Plan& plan, juce::Rectangle<int> clip, const ItemScene& scene,
                       const SessionRecords::AudioItem& item, double x1, double x2, float top, float height, double s0,
                       double s1, float gain, bool reverse, juce::Colour colour, int channelMode);

    /** Paints a plan into g, straight into the target's pixels when one is
        given (see PixelTarget); `scratch` is where an outline is filled
        before it is blended into a context without one. Any thread, each
        with its own context, target and scratch. */
    static void paintPlan (juce::Graphics& g, const Plan& plan, const PixelTarget* target, juce::Image& scratch);

    media::ThumbnailSet& getThumbnails() noexcept { return thumbnails; }
    media::ReaderPool& getReaders() noexcept { return readers; }
    int tilesComputed() const noexcept { return tilesMade; }

    static constexpr double sampleLevelLimit = 128.0; // samples per pixel
    static constexpr int tileWidth = 256;
    static constexpr size_t maxTiles = 6000;

private:
    struct Mapping
    {
        double x1, s0, s1, spp;
        bool reverse;
        double src (double x) const noexcept { return reverse ? s1 - (x - x1) * spp : s0 + (x - x1) * spp; }
    };

    void planSamples (Plan& plan, const juce::File& file, const juce::String& path, const Mapping& m, int c0, int c1,
                      float top, float height, float gain, juce::Colour colour, int channelMode);
    void planTiles (Plan& plan, const SessionRecords::AudioItem& item, const Mapping& m, double x2, double xa,
                    double xb, float top, float height, float gain, juce::Colour colour, int channelMode);


    /** Each column's peaks from the thumbnail, or from its peaks read out when given. */
    static std::vector<PeakColumn> thumbnailColumns (const juce::AudioThumbnail& thumb, const media::ThumbnailPeaks* peaks,
                                                     const std::vector<int>& channels, int count, float startX,
                                                     const Mapping& m);
    /** The finished thumbnail's peaks, read out once per file and hash (null where they don't read). */
    std::shared_ptr<const media::ThumbnailPeaks> peaksOf (const juce::String& path, juce::int64 hash,
                                                          const juce::AudioThumbnail& thumb);
    /** thumbnailColumns from a thumbnail's peaks read out, of the channels it has. Any thread. */
    static std::vector<PeakColumn> columnsFromPeaks (const media::ThumbnailPeaks& peaks, const std::vector<int>& present,
                                                     int count, float startX, const Mapping& m);

    /** Fills one row's outline through the pixel target when there is one, else through g. */
    static void fillOutline (juce::Graphics& g, const PixelTarget* target, juce::Image& scratch,
                             const std::vector<PeakColumn>& peaks, double x, float centreY, float scale, float gain,
                             juce::Colour colour);
    static void addOutline (Plan& plan, const std::vector<PeakColumn>& peaks, double x, float centreY, float scale,
                            float gain, juce::Colour colour);

    const PixelTarget* pixelTarget = nullptr;
    media::ThumbnailSet thumbnails;
    media::ReaderPool readers;
    media::SampleWindows windows;
    struct KeyHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };
    // Hashed: the keys share the file's path as a long prefix, which a
    // sorted map compares over and over.
    std::unordered_map<juce::String, std::vector<std::vector<PeakColumn>>, KeyHash> peakTiles;
    struct FileRate
    {
        juce::int64 hash = 0;
        double rate = 0.0;
        bool learnt = false;
    };
    std::map<juce::String, FileRate> fileRates;
    struct ReadPeaks
    {
        juce::int64 hash = 0;
        std::shared_ptr<const media::ThumbnailPeaks> peaks; // shared with plans still to be painted
    };
    std::map<juce::String, ReadPeaks> readPeaks;
    size_t readPeakBytes = 0;
    size_t maxReadPeaks = 512;
    static constexpr size_t maxReadPeakBytes = 128 * 1024 * 1024;
    std::vector<PeakColumn> columns; // reused from call to call
    Plan drawn;                      // drawWaveform's, reused from call to call
    juce::Image scratch; // where an outline is filled before it is blended into a context
    int tilesMade = 0;
};
} // namespace tracks
