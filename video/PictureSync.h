#pragma once

#include "session/model/VideoLink.h"

#include <juce_graphics/juce_graphics.h>

class Session;

/** The rules that turn the transport's position into a picture, apart from
    any window so that they are tested alone: the smoothed display clock, the
    mapping from timeline time to video time (offset and pull-up or pull-down,
    or the pieces of a Video track), frame-exact seeking and stepping, which
    decoded picture is good enough to show, the decode size for a zoom mode,
    and the texts the video panel shows.

    Timeline time is the transport's position in seconds; video time is a
    position in the film, 0 at its first frame, negative for "nothing to show".
    Message thread, except the pure functions (any thread). */
namespace PictureSync
{

/** The timeline time to show now. While stopped it is the transport's
    position. While playing it runs on the computer's clock from an anchor, and
    follows the transport gently (4% of the difference per call) so that the
    picture advances evenly however the audio blocks fall; a jump of more than
    0.12 s anchors it again at once. A delay of some frames shows the picture
    that much ahead of the sound while playing. */
class DisplayClock
{
public:
    double timeFor (double position, bool playing, double delayFrames, double fps, double nowMs);
    bool isRunning() const noexcept                     { return running; }

private:
    bool running = false;
    double base = 0.0, anchorMs = 0.0;
};

/** What the picture shows at a display time: the main source time (-1: none)
    with its opacity, and the piece dissolving over it. */
struct Sources
{
    double mainTime = -1.0;
    float mainOpacity = 1.0f;
    double secondTime = -1.0;
    float secondOpacity = 0.0f;
    bool fromVideoTrack = false;        // the project has a Video track and it answered
};

/** From the Video track's pieces when the project has one, else
    (display time - offset) x pull speed. */
Sources sourcesAt (Session&, double displayTime);

/** The rate frames are counted at: the reader's, else the probe's when above 0, else the project's. */
double referenceRate (double readerFps, double probeFps, double sessionFps);

/** floor(seconds x fps + 0.000001): the frame showing at that time. */
juce::int64 frameAt (double seconds, double fps);

/** The transport position that shows video time v: a quarter frame into the
    frame, so that rounding never shows the one before; at least 0. */
double seekPosition (double videoTime, double fps, const VideoLink&);

/** Whether a cached picture of frame `got` may stand for frame `wanted`:
    while playing one up to a second old (ceil(fps) frames), while paused only
    the exact frame. */
bool acceptable (juce::int64 wanted, juce::int64 got, bool playing, double fps);

/** Zoom modes of the panel. */
enum Zoom { fit = 0, half = 1, full = 2 };

/** The picture's rectangle in the area for the zoom and pan; the pan moves it
    only as far as it overhangs the area (not at all in Fit). */
juce::Rectangle<float> pictureBounds (juce::Rectangle<int> area, int probeWidth, int probeHeight,
                                      int zoom, juce::Point<float> pan);

/** The box asked of the reader: half or full size for 50% and 100%; in Fit the
    picture's size on screen (at the display scale), within 64..1920 x 36..1080. */
juce::Point<int> decodeBox (int zoom, int probeWidth, int probeHeight, juce::Rectangle<float> bounds, double displayScale);

/** A reader of this size may stay for a new box: both sides within 4 pixels of what the box would decode. */
bool readerFits (juce::Point<int> readerSize, int probeWidth, int probeHeight, juce::Point<int> box);

/** "90 000": the frame number at the display time plus the start timecode,
    grouped by three, with "-" before negative numbers. */
juce::String frameCounterText (double displayTime, double startTimecode, double fps);

/** "Film · Shot 02": the file name up to its first "_", and the shot's name. */
juce::String shotLabel (const VideoLink&, double videoTime);

/** The ten timecode rates, and the one nearest to a film's rate (25 on a tie). */
const std::array<double, 10>& standardRates();
double nearestStandardRate (double fps);
/** "23.976 fps", "25 fps", "29.97 fps". */
juce::String describeRate (double fps);
/** "H.264", "ProRes 422 HQ", "MPEG-2" ... from the probe's codec and profile. */
juce::String describeCodec (const juce::String& codec, const juce::String& profile);

/** A streamer crossing the picture in the two seconds before a point, or a
    punch during the two frames from it: what to draw at video time t. */
struct Cue
{
    enum Kind { none, streamer, punch } kind = none;
    float leadingEdge = 0.0f;           // streamer: x of its leading edge
    float width = 0.0f;                 // streamer: bar width
};
Cue cueFor (double point, double videoTime, double fps, juce::Rectangle<float> picture);

} // namespace PictureSync
