#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace FFmpeg
{

/** Finds the picture cuts in a stream of small RGB frames: hard cuts,
    dissolves, and fades out of and into black.

    A hard cut is a frame whose distance from the one before stands out from
    the distances around it (a local peak, several times the median of the
    frames on either side). Peaks that are not cuts are then ruled out one by
    one: a flash or a single odd frame (the pictures on both sides of the peak
    match), a change of brightness or contrast only (the new picture is a
    linear function of the old one), and a large change confined to a small
    part of the picture (a moving object). A dissolve is a stretch whose middle
    frame is the blend of its two clearly different ends while no single frame
    carries most of the change; fades come from runs of dark frames. Of two
    cuts closer than a short spacing only the stronger is kept.

    Checks run as soon as the frames they look at exist, so only a ring of
    recent frames keeps full statistics; the whole film keeps one score and one
    dark flag per frame. One detector per film, fed from one thread. */
class CutDetector
{
public:
    enum Kind { hardCut = 0, dissolve = 1, fadeOut = 2, fadeIn = 3 };

    struct Params
    {
        double fps = 25.0;
        double ratio = 4.0;             // a hard cut's score over the background's median
        double floor = 0.08;            // least score of a hard cut
        double localShare = 0.45;       // most of the change two regions may carry

        /** The sensitivity 0.22 (finds more) .. 0.45 (finds fewer), clamped,
            interpolated through three tuned rows. */
        static Params forThreshold (double threshold, double fps);
    };

    /** Window sizes in frames, derived from the rate. */
    struct Windows
    {
        int medianWindow = 0;           // frames on each side that form the background level
        int shortSpan = 0, longSpan = 0; // half-lengths of a short and a long dissolve
        int minSpacing = 0;             // least distance between two kept cuts
        int ringSize = 0;               // frames whose full statistics are kept

        static Windows forRate (double fps);
    };

    struct Cut
    {
        juce::int64 frame = 0;
        double score = 0.0;
        int kind = hardCut;
    };

    CutDetector (int width, int height, Params);

    /** One frame of width x height x 3 bytes, R G B per pixel, rows top to bottom. */
    void pushFrame (const juce::uint8* rgb);

    /** Runs what is still pending and returns the cuts in frame order. */
    std::vector<Cut> finish();


    /** x rounded to the nearest integer, halves to the even neighbour. */
    static int roundHalfEven (double x);

private:
    struct FrameStats
    {
        juce::int64 index = -1;
        std::vector<float> rgb, luma, centred;
        float mean = 0.0f, deviation = 0.0f;
        std::array<float, 48> histogram {};
    };

    struct Candidate
    {
        juce::int64 frame = 0;
        int span = 0;
        double residual = 0.0;
    };

    struct Median
    {
        double value = 0.0;
        bool empty = true;
    };

    const int width, height, pixels;
    const Params params;
    const Windows windows;

    std::vector<FrameStats> ring;
    std::vector<float> score;
    std::vector<bool> dark;
    std::vector<std::pair<juce::int64, double>> hardCuts;
    std::vector<Candidate> candidates;
    juce::int64 pushed = 0, nextHardCut = 1, nextDissolve = 0;
    std::vector<double> medianScratch;

    const FrameStats& stats (juce::int64 frame) const;
    bool inRing (juce::int64 frame) const;

    double frameDistance (const FrameStats&, const FrameStats&) const;
    double correlation (const FrameStats&, const FrameStats&) const;
    Median median (juce::int64 first, juce::int64 last);

    void checkHardCut (juce::int64 n, juce::int64 last);
    bool isLightingChange (const FrameStats& a, const FrameStats& b) const;
    bool isLocalChange (const FrameStats& a, const FrameStats& b) const;
    void checkDissolve (juce::int64 m);
};

} // namespace FFmpeg
