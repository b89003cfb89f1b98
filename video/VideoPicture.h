#pragma once

#include "video/PictureSync.h"
#include "platform/ffmpeg/FrameReader.h"

#include <memory>

/** The pictures the video panel draws, chosen on every display refresh from
    the frame readers without ever waiting for them: the main picture, and the
    second picture of a dissolve on the Video track with its own reader, which
    lives only while pieces overlap under the playhead.

    A frame that has not been decoded yet leaves the last picture on screen
    (while playing, up to about a second behind; while paused until the exact
    frame arrives); a time before the film or past its last frame clears the
    picture. After a new reader both indices are -1, so that the next good
    picture is always taken while the old one stays on screen meanwhile.
    Message thread. */
class VideoPicture
{
public:
    VideoPicture();
    ~VideoPicture();

    /** Forgets the readers and pictures and keeps the film for useBox(). */
    void setFilm (const juce::File&, const FFmpeg::MediaInfo&);
    void clear();

    /** Makes the reader for a decode box, or keeps the one there when it
        decodes within 4 pixels of what the box would. True when a new one was made. */
    bool useBox (juce::Point<int> box);

    /** Asks the readers for the frames of these sources and takes the
        pictures that may be shown; true when anything to draw changed. */
    bool update (const PictureSync::Sources&, bool playing);

    FFmpeg::FrameReader* getReader() const noexcept         { return reader.get(); }
    FFmpeg::FrameReader* getSecondReader() const noexcept   { return secondReader.get(); }
    const juce::Image& getPicture() const noexcept          { return picture; }
    juce::int64 getPictureIndex() const noexcept            { return pictureIndex; }
    const juce::Image& getSecondPicture() const noexcept    { return secondPicture; }
    juce::int64 getSecondIndex() const noexcept             { return secondIndex; }
    float getOpacity() const noexcept                       { return opacity; }
    float getSecondOpacity() const noexcept                 { return secondOpacity; }

    /** Counted for the statistics line: new main pictures, and those that jumped over a frame. */
    int newFrames = 0, skipped = 0;
    double largestGapMs = 0.0, lastNewPictureMs = 0.0;

private:
    juce::File file;
    FFmpeg::MediaInfo info;
    std::unique_ptr<FFmpeg::FrameReader> reader, secondReader;
    juce::Image picture, secondPicture;
    juce::int64 pictureIndex = -1, secondIndex = -1;
    float opacity = 1.0f, secondOpacity = 0.0f;
    juce::Point<int> decodeBox;

    static bool take (FFmpeg::FrameReader&, double time, bool playing, juce::Image& into, juce::int64& index, bool& isNew);
};
