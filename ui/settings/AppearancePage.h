#pragma once

// The "Appearance" page: interface scale, waveform colour, meter peak hold,
// tooltips, mixer folding, the mouse wheel and what Stop does, placed by
// hand, and below them a form of the meter mode, meter fall and reduced
// motion. The interface scale and the tooltips act at once; the other keys are
// read by their users when they next need them. Message thread.

#include "ui/settings/SettingsForm.h"

class AppearanceExtra final : public Form
{
public:
    AppearanceExtra();
};

class AppearancePage final : public Page
{
public:
    AppearancePage();

    static const std::vector<double>& scales();
    // The segment shown for a stored scale: the first of 150 % down to 80 %
    // within 0.01 of it, else 100 %.
    static int scaleIndexFor (double stored);

    Segmented scale, waveColour, peakHold, wheel;
    Switch tooltips, foldMixer, returnOnStop;
    AppearanceExtra extra;

    int getPreferredHeight() override { return 450 + extra.getWantedHeight(); }
    void refresh() override;
    juce::StringArray rowTexts() const override;
    void paint (juce::Graphics&) override;
    void resized() override;
};
