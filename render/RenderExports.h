#pragma once

#include "render/RenderRun.h"
#include "session/model/VideoLink.h"

#include <vector>

class Session;

/** The two exports that go through the FFmpeg program after the project's
    sound has been rendered: an MP3 (LAME at 320 kbps, fed as the render runs)
    and a video file of the project's picture under a rendered sound
    (a QuickTime MOV with 24-bit PCM and the start timecode, or an MP4 with AAC),
    the picture copied, or re-encoded as H.264 or ProRes 422 HQ, or rebuilt
    from the video lane's items with fades and crossfades when the picture
    was edited there. The argument lists are built as lists (never a command
    line) by the functions below, which the tests read.

    Message thread: both run behind the engine's progress window with a
    working Cancel (the MP3 encodes on the render's own thread). */
class RenderExports
{
public:
    /** Both exports, for the render window's run. */
    static RenderRun::Exports make();

    static RenderRun::Exports::Mp3Result encodeMp3 (Session&, int insert, const juce::File& mp3,
                                                    const RenderJob::Options&, juce::String& error);
    /** Empty on success; "cancelled" when the user cancelled (the output is
        deleted then). */
    static juce::String muxVideo (Session&, const juce::File& sound, double start, double end,
                                  const juce::File& output, RenderChoices::Picture, bool showProgress);

    // --- what FFmpeg offers (asked once, remembered) ---------------------------------
    static bool hasEncoder (const juce::String& name);
    static bool hasMp3Encoder()                         { return hasEncoder ("libmp3lame"); }
    /** The first of the H.264 encoders this FFmpeg has; empty when none. */
    static juce::String chooseH264Encoder();
    static juce::StringArray h264QualityArgs (const juce::String& encoder);
    static juce::StringArray proResArgs();

    struct PictureSize
    {
        bool ok = false;
        juce::String error;
        int width = 0, height = 0;
        double fps = 0.0;
    };
    /** The first picture stream's size and rate, from ffprobe. */
    static PictureSize probe (const juce::File&);

    // --- the argument lists (the MP3's are engine::Mp3Format's) ------------------------
    /** One item of the video lane, in seconds. */
    struct LaneItem
    {
        double start = 0.0, offset = 0.0, length = 0.0, fadeIn = 0.0, fadeOut = 0.0;
    };
    /** The picture rebuilt from the lane's items over [start, end): the
        inputs' arguments, the filter graph (ending in "[vout]") and how many
        video inputs it reads. */
    struct PictureGraph
    {
        juce::StringArray inputs;
        juce::String graph;
        int videoInputs = 0;
    };
    static PictureGraph pictureGraph (const std::vector<LaneItem>&, const juce::File& video, double start, double end,
                                      double speed, int width, int height, double fps);

    /** The whole argument list of a video export (output last), or an empty
        list with `error` set. With a video lane the picture is rebuilt from
        `items` at the `probed` size. */
    static juce::StringArray muxArguments (const VideoLink&, bool hasVideoLane, const std::vector<LaneItem>& items,
                                           const juce::File& sound, double start, double end,
                                           const juce::File& output, RenderChoices::Picture, const PictureSize& probed,
                                           juce::String& error);
    /** The lane's unmuted items, in timeline order (empty without a video lane). */
    static std::vector<LaneItem> laneItems (Session&);
};
