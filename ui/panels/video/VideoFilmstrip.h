#pragma once

// The strip under the video's picture: thumbnails over the whole film, a mark
// at every picture cut with the name of the shot that starts there, and the
// playhead. Clicks and drags move the playhead (snapping to a cut within 5
// pixels); the right button opens the menu that adds, removes and renames
// cuts and finds them again.
//
// The thumbnails are single-frame grabs made on a thread of their own at
// twice the strip's height, even slots first so a coarse strip shows quickly;
// a thumbnail that cannot be grabbed stays a grey slot. Message thread, except
// the thumbnailer's run.

#include "ui/panels/video/VideoPanel.h"

#include <mutex>

class VideoPanel::Thumbnailer : public juce::Thread
{
public:
    explicit Thumbnailer (VideoPanel::Filmstrip&);
    ~Thumbnailer() override;

    /** Stops what runs, empties the list into `count` empty slots and, when
        there are slots and the film exists, starts grabbing them. */
    void start (const juce::File&, const FFmpeg::MediaInfo&, int count, int width, int height);

    int getCount();
    juce::Image getThumbnail (int slot);

    void run() override;

private:
    juce::Component::SafePointer<VideoPanel::Filmstrip> strip;
    juce::File file;
    FFmpeg::MediaInfo info;
    int width = 0, height = 0;
    std::mutex lock;
    std::vector<juce::Image> thumbnails;
};

class VideoPanel::Filmstrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Filmstrip (VideoPanel&);
    ~Filmstrip() override;

    /** A new film (or none: an empty file); the slots are worked out again. */
    void setFilm (const juce::File&, const FFmpeg::MediaInfo&);

    double getDuration() const noexcept                 { return info.duration; }
    int getThumbnailCount() const noexcept              { return thumbnailCount; }
    Thumbnailer& getThumbnailer() noexcept              { return thumbnailer; }

    /** Moves the playhead to the pointer's time, snapping to a cut within 5 pixels. */
    void seekAt (int x);
    /** The right-button menu (asynchronous). */
    void showMenu (int x);
    /** What a menu item does (the menu's callback); public for the tests. */
    void menuChosen (int item, double time, int cut, int shot);

    /** Where the playhead was last drawn (-100: nowhere). */
    int lastPlayheadX = -100;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    VideoPanel& panel;
    Thumbnailer thumbnailer { *this };
    juce::File file;
    FFmpeg::MediaInfo info;
    int thumbnailCount = -1;
    juce::Image strip;
    int stripValidCount = -1;

    double timeAt (int x) const;
    int xOf (double time) const;
    const juce::Image& stripImage();

    JUCE_DECLARE_NON_COPYABLE (Filmstrip)
};
