#pragma once

// The "Video" page: whether the FFmpeg program was found, and what the video
// panel reads when it opens a video: automatic cut detection and its
// sensitivity, the overlays new videos start with, and the display delay.
// Message thread.

#include "ui/settings/SettingsForm.h"

class VideoExtra final : public Form
{
public:
    VideoExtra();
    static juce::String framesText (double frames);
};

class VideoPage final : public Page
{
public:
    VideoPage();

    // The threshold stored for segment i (Low, Normal, High) and the segment a stored one shows.
    static double thresholdFor (int index);
    static int indexForThreshold (double threshold);
    // The ffmpeg program on the search path, or a missing file.
    static juce::File findFfmpeg();

    int getPreferredHeight() override { return 380 + extra.getWantedHeight(); }
    void refresh() override;
    juce::StringArray rowTexts() const override;
    void paint (juce::Graphics&) override;
    void resized() override;

    Switch& getAutoCuts() noexcept { return autoCuts; }
    Switch& getOverlay (int i) noexcept { return overlays[(size_t) i]; }
    Segmented& getSensitivity() noexcept { return sensitivity; }
    VideoExtra& getExtra() noexcept { return extra; }

private:
    Switch autoCuts;
    std::array<Switch, 4> overlays;
    Segmented sensitivity;
    VideoExtra extra;
};
