#pragma once

// The "Project defaults" page: what a new Empty project starts with (tempo,
// time signature, tracks, timecode frame rate, the demo beat, loop), whether
// the Welcome screen opens at start-up, and the loudness target of new
// projects. Nothing acts on the open project. Message thread.

#include "ui/settings/SettingsForm.h"

class ProjectExtra final : public Form
{
public:
    ProjectExtra();
};

class ProjectPage final : public Page
{
public:
    ProjectPage();

    // A frame rate as the list shows it: three decimals, trailing zeros and point dropped.
    static juce::String fpsText (double fps);

    NumberBox tempo { 20, 300, 120, 1 }, tracks { 1, 64, 8, 1 };
    juce::ComboBox timeSig, fps;
    Switch demo, loop, welcome;
    ProjectExtra extra;

    int getPreferredHeight() override { return 434 + extra.getWantedHeight(); }
    void refresh() override;
    juce::StringArray rowTexts() const override;
    void paint (juce::Graphics&) override;
    void resized() override;
};
