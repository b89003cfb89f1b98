/*
 * Turns a transport position into the picture, frame numbers and labels to show. A display time
 * from the clock is mapped to source times, and those times become frame numbers through one
 * shared rounding function, which seeking and the frame counter also use. Sizing works in a chain:
 * the picture's bounds feed the decode box, and the box then decides whether an existing reader
 * can stay. Only the display clock keeps state between calls, so its results depend on being
 * called in time order.
 */
#include "video/PictureSync.h"

#include "session/Session.h"
#include "session/ops/SessionVideoLane.h"

#include <cmath>

namespace PictureSync
{

double DisplayClock::timeFor (double position, bool playing, double delayFrames, double fps, double nowMs)
{
    if (! playing)
    {
        // Dropping the anchor here makes the next playing call start from the new position instead
        // of running on from the old one.
        running = false;
        return position;
    }
    // Added only after the stopped case has returned, so a paused picture is never shifted. Two
    // frames at 25 fps add 0.08 s.
    position += delayFrames / juce::jmax (fps, 1.0);
    if (! running)
    {
        running = true;
        base = position;
        anchorMs = nowMs;
        return position;
    }
    const auto elapsed = (nowMs - anchorMs) / 1000.0;
    const auto error = position - (base + elapsed);
    if (std::abs (error) > 0.12)
    {
        base = position;
        anchorMs = nowMs;
        return position;
    }
    // Only base moves while anchorMs stays, so corrections add up: an error of 0.05 s shifts the
    // result by 0.002 s in this call.
    base += 0.04 * error;
    return base + elapsed;
}

Sources sourcesAt (Session& session, double displayTime)
{
    Sources s;
    SessionVideoLane::VideoSourceInfo main, over;
    if (session.getVideoLane().getVideoSourceAt (displayTime, main, over))
    {
        s.fromVideoTrack = true;
        s.mainTime = main.sourceTime;
        s.mainOpacity = main.opacity;
        s.secondTime = over.sourceTime;
        s.secondOpacity = over.opacity;
        return s;
    }
    s.mainTime = session.getModel().video.fromVideoTime (displayTime);
    return s;
}

double referenceRate (double readerFps, double probeFps, double sessionFps)
{
    if (readerFps > 0.0)
        return readerFps;
    if (probeFps > 0.0)
        return probeFps;
    return sessionFps > 0.0 ? sessionFps : 25.0;
}

juce::int64 frameAt (double seconds, double fps)
{
    // The small addition lifts a product such as 6.9999999 to frame 7. Floor, unlike a plain cast,
    // puts -0.01 s at 25 fps in frame -1, not 0.
    return (juce::int64) std::floor (seconds * fps + 0.000001);
}

double seekPosition (double videoTime, double fps, const VideoLink& link)
{
    const auto n = frameAt (videoTime, fps);
    // At 25 fps, 1.0 s is frame 25 and becomes 25.25 / 25 = 1.01 s. fps divides here, so it must
    // be above 0.
    const auto position = link.toVideoTime (((double) n + 0.25) / fps);
    return position > 0.0 ? position : 0.0;
}

bool acceptable (juce::int64 wanted, juce::int64 got, bool playing, double fps)
{
    if (got < 0)
        return false;
    return playing ? wanted - got <= (juce::int64) std::ceil (fps) : got == wanted;
}

juce::Rectangle<float> pictureBounds (juce::Rectangle<int> area, int probeWidth, int probeHeight, int zoom, juce::Point<float> pan)
{
    // Sizes below 2 count as 1, which keeps the Fit divisions away from zero.
    const auto W = (float) (probeWidth < 2 ? 1 : probeWidth);
    const auto H = (float) (probeHeight < 2 ? 1 : probeHeight);
    const auto a = area.toFloat();
    const auto m = zoom == half ? 0.5f : zoom == full ? 1.0f : juce::jmin (a.getHeight() / H, a.getWidth() / W);
    const auto w = m * W, h = m * H;
    // Half the overhang is the furthest pan: a 1920 wide picture at full size in a 1000 wide area
    // moves at most 460 px either way.
    const auto maxX = juce::jmax ((w - a.getWidth()) / 2.0f, 0.0f);
    const auto maxY = juce::jmax ((h - a.getHeight()) / 2.0f, 0.0f);
    const auto px = juce::jlimit (-maxX, maxX, pan.x);
    const auto py = juce::jlimit (-maxY, maxY, pan.y);
    return juce::Rectangle<float> (w, h).withCentre (a.getCentre()).translated (px, py);
}

juce::Point<int> decodeBox (int zoom, int probeWidth, int probeHeight, juce::Rectangle<float> bounds, double displayScale)
{
    if (zoom == half)
        return { probeWidth / 2, probeHeight / 2 };
    if (zoom == full)
        return { probeWidth, probeHeight };
    return { juce::jlimit (64, 1920, (int) std::round (bounds.getWidth() * displayScale)),
             juce::jlimit (36, 1080, (int) std::round (bounds.getHeight() * displayScale)) };
}

bool readerFits (juce::Point<int> readerSize, int probeWidth, int probeHeight, juce::Point<int> box)
{
    // The tighter side sets the scale, and the cap at 1 rules out enlarging: 1920 x 1080 in a 960
    // x 600 box gives 0.5, so 960 x 540.
    const auto f = juce::jmin ((double) box.y / juce::jmax (probeHeight, 1), (double) box.x / juce::jmax (probeWidth, 1), 1.0);
    auto even = [] (double v) { const auto w = ((int) v) & ~1; return w <= 2 ? 2 : w; };
    return std::abs (readerSize.x - even (f * probeWidth)) <= 4 && std::abs (readerSize.y - even (f * probeHeight)) <= 4;
}

juce::String frameCounterText (double displayTime, double startTimecode, double fps)
{
    const auto n = frameAt (displayTime + startTimecode, fps);
    auto digits = juce::String (n < 0 ? -n : n);
    juce::String grouped;
    for (int i = 0; i < digits.length(); ++i)
    {
        // Counts the digits still to come: in 90000 the space falls before index 2, where three
        // remain.
        if (i > 0 && (digits.length() - i) % 3 == 0)
            grouped << " ";
        grouped << digits[i];
    }
    return (n < 0 ? "-" : "") + grouped;
}

juce::String shotLabel (const VideoLink& link, double videoTime)
{
    auto name = juce::File (link.file).getFileNameWithoutExtension();
    if (name.containsChar ('_'))
        name = name.upToFirstOccurrenceOf ("_", false, false);
    return name + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + link.shotName (link.shotIndexAt (videoTime));
}

const std::array<double, 10>& standardRates()
{
    static const std::array<double, 10> rates { 23.976, 24.0, 25.0, 29.97, 30.0, 47.952, 48.0, 50.0, 59.94, 60.0 };
    return rates;
}

double nearestStandardRate (double fps)
{
    auto best = 25.0;
    // The strict comparison keeps the earlier candidate on a tie: 24.5 stays at 25, while 49 gives
    // 48, listed before 50.
    for (auto r : standardRates())
        if (std::abs (r - fps) < std::abs (best - fps))
            best = r;
    return best;
}

juce::String describeRate (double fps)
{
    auto text = juce::String (fps, 3);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    // Zeros go first, then the bare point: 25.000 becomes "25." and then "25".
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text + " fps";
}

juce::String describeCodec (const juce::String& codec, const juce::String& profile)
{
    const auto c = codec.toLowerCase();
    // An empty profile leaves a trailing space after 422, which trim removes.
    if (c == "prores")
        return ("ProRes " + (profile.startsWith ("4444") ? profile : "422 " + profile)).trim();
    if (c == "h264")         return "H.264";
    if (c == "hevc")         return "HEVC";
    if (c == "dnxhd")        return profile.isNotEmpty() ? profile : "DNxHD";
    if (c == "mpeg2video")   return "MPEG-2";
    if (c == "mjpeg")        return "Motion JPEG";
    return codec.toUpperCase();
}

Cue cueFor (double point, double videoTime, double fps, juce::Rectangle<float> picture)
{
    Cue cue;
    const auto d = point - videoTime;
    if (d > 0.0 && d <= 2.0)
    {
        cue.kind = Cue::streamer;
        // The edge runs left to right as d shrinks: at 0.5 s before the point it is 75% across.
        cue.leadingEdge = picture.getX() + (float) (1.0 - d / 2.0) * picture.getWidth();
        cue.width = juce::jmax (picture.getWidth() * 0.007f, 4.0f);
    }
    else if (d <= 0.0 && -d < 2.0 / juce::jmax (fps, 1.0))
    {
        cue.kind = Cue::punch;
    }
    return cue;
}

} // namespace PictureSync
