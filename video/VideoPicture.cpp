/*
 * Chooses which decoded frames to show for the main picture and the second one, and reports
 * whether anything to draw changed. A film is set first, then a box creates the main reader; until
 * that has happened an update can change the opacities but finds no new main picture. Both
 * pictures go through the same static helper, which works on whichever reader, image and index it
 * is handed. An index of -1 means that no frame number is known for the image, whether or not an
 * image is still there.
 */
#include "video/VideoPicture.h"

VideoPicture::VideoPicture() = default;
VideoPicture::~VideoPicture() = default;

void VideoPicture::setFilm (const juce::File& film, const FFmpeg::MediaInfo& probed)
{
    // clear() also empties file and info, so it has to run before the two assignments.
    clear();
    file = film;
    info = probed;
}

void VideoPicture::clear()
{
    reader.reset();
    secondReader.reset();
    picture = {};
    secondPicture = {};
    pictureIndex = secondIndex = -1;
    opacity = 1.0f;
    secondOpacity = 0.0f;
    decodeBox = {};
    file = juce::File();
    info = {};
}

bool VideoPicture::useBox (juce::Point<int> box)
{
    if (file == juce::File() || ! info.ok)
        return false;
    if (reader != nullptr && PictureSync::readerFits ({ reader->width, reader->height }, info.width, info.height, box))
        return false;
    reader.reset();
    secondReader.reset();
    reader = std::make_unique<FFmpeg::FrameReader> (file, info, box.x, box.y);
    decodeBox = box;
    // With -1 no frame number counts as already shown, so the new reader's first acceptable frame
    // replaces the old image even if it is the same frame at another size.
    pictureIndex = secondIndex = -1;
    return true;
}

bool VideoPicture::take (FFmpeg::FrameReader& r, double time, bool playing, juce::Image& into, juce::int64& index, bool& isNew)
{
    isNew = false;
    const auto wanted = PictureSync::frameAt (time, r.fps);
    // With 100 frames the last index is 99, so a wanted frame of 100 clears the image. True is
    // returned just for the call that clears it; later calls find it invalid and report no change.
    if (time < 0.0 || wanted >= r.frameCount)
    {
        if (! into.isValid())
            return false;
        into = {};
        index = -1;
        return true;
    }
    r.setTarget (wanted, playing);
    juce::int64 got = -1;
    auto candidate = r.frameAtOrBefore (wanted, &got);
    // The frame already on screen is not taken again, which spares a redraw when the display
    // refreshes faster than the film.
    if (candidate.isValid() && got != index && PictureSync::acceptable (wanted, got, playing, r.fps))
    {
        into = candidate;
        index = got;
        isNew = true;
        return true;
    }
    return false;
}

bool VideoPicture::update (const PictureSync::Sources& sources, bool playing)
{
    bool changed = false;
    if (reader != nullptr)
    {
        const auto previous = pictureIndex;
        bool isNew = false;
        changed = take (*reader, sources.mainTime, playing, picture, pictureIndex, isNew);
        if (isNew)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (lastNewPictureMs > 0.0)
                largestGapMs = juce::jmax (largestGapMs, now - lastNewPictureMs);
            lastNewPictureMs = now;
            ++newFrames;
            // Counts jumps, not lost frames: going from 10 to 12 adds one, and so does going from
            // 10 to 15. The first picture after a new reader has previous at -1 and is left out.
            if (previous >= 0 && pictureIndex - previous > 1)
                ++skipped;
        }
    }

    const auto newOpacity = sources.fromVideoTrack ? sources.mainOpacity : 1.0f;
    const auto newSecond = sources.fromVideoTrack ? sources.secondOpacity : 0.0f;
    // The comparison is with the last stored value, so a slow fade is not lost: steps of 0.001 add
    // up until they pass 0.002 and are then taken over.
    if (std::abs (newOpacity - opacity) > 0.002f || std::abs (newSecond - secondOpacity) > 0.002f)
    {
        opacity = newOpacity;
        secondOpacity = newSecond;
        changed = true;
    }

    if (sources.fromVideoTrack && sources.secondTime >= 0.0 && sources.secondOpacity > 0.0f && reader != nullptr)
    {
        if (secondReader == nullptr)
            secondReader = std::make_unique<FFmpeg::FrameReader> (file, info, decodeBox.x, decodeBox.y);
        bool isNew = false;
        // take() stands left of the || so that it runs even when changed is already true; the
        // other way round the second picture would stall whenever the main one moved.
        changed = take (*secondReader, sources.secondTime, playing, secondPicture, secondIndex, isNew) || changed;
    }
    else
    {
        if (secondPicture.isValid())
        {
            secondPicture = {};
            secondIndex = -1;
            changed = true;
        }
        // While the sources come from the video track the second reader outlives an overlap and
        // can serve the next one.
        if (! sources.fromVideoTrack)
            secondReader.reset();
    }
    return changed;
}
