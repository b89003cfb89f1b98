/*
 * Keeps the window's controls, their parameter attachments and the display state that the timer
 * updates and the paint methods read. The processor is held by reference and must outlive the
 * editor. Member order matters, since attachments and look-and-feel refer to, or are used by,
 * neighbouring members during destruction.
 */
#pragma once

// The limiter's window: title, level history, modes, threshold and ceiling
// faders, release, loudness readouts with "Match target", and an advanced panel.

#include "plugins/common/KitEditor.h"
#include "plugins/common/KitButtons.h"
#include "plugins/ostrel/editor/OstrelControls.h"
#include "plugins/ostrel/editor/OstrelHistoryView.h"
#include "plugins/ostrel/editor/OstrelLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class OstrelProcessor;

class OstrelEditor : public tolva::KitEditor, private juce::Timer
{
public:
    explicit OstrelEditor (OstrelProcessor&);
    ~OstrelEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Changes the layout inside the window, not the window's size.
    void setExpanded (bool shouldBeExpanded);

    /** Moves the input gain by the target minus the integrated loudness (one
        gesture) and restarts the measurement. Does nothing without a reading. */
    void matchTarget();

    /** The editor's controls by role, for tests. */
    juce::Button& getMatchButton() noexcept { return matchButton; }
    juce::Button& getAdvancedButton() noexcept { return advancedButton; }
    juce::Button& getDoneButton() noexcept { return doneButton; }
    juce::Component& getAdvancedPanel() noexcept { return advancedPanel; }
    juce::Component& getScrim() noexcept { return scrim; }

private:
    // Nested so that it can read the editor's private target text. It is a member of the editor it
    // refers to, so the reference stays valid for its whole life.
    class AdvancedPanel : public juce::Component
    {
    public:
        explicit AdvancedPanel (OstrelEditor& e) : editor (e) {}
        void paint (juce::Graphics&) override;

    private:
        OstrelEditor& editor;
    };

    void timerCallback() override;
    void paintReadouts (juce::Graphics&);
    void paintReleaseCaptions (juce::Graphics&);
    void updateTargetText();

    OstrelProcessor& processor;

    tolva::BypassLink bypassLink { "Bypass" };
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    OstrelLookAndFeel lookAndFeel;
    HistoryView historyView;
    ModeList modeList;
    LimiterFaders faders;
    juce::Slider releaseSlider, targetSlider;
    juce::ToggleButton truePeakToggle { "True peak" };
    // Declared after the sliders, so they are also destroyed before them.
    std::unique_ptr<juce::SliderParameterAttachment> releaseAttachment, targetAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> truePeakAttachment;
    LinkButton advancedButton { "advanced" }, matchButton { "match" }, resetButton { "reset" };
    juce::TextButton doneButton { "Done" };
    IconButton expandButton { 1, {} }, backButton { 0, "Back to controls" };
    Scrim scrim;
    AdvancedPanel advancedPanel { *this };
    juce::Typeface::Ptr titleTypeface;

    bool expanded = false;
    // Written by updateTargetText(), painted by the advanced panel.
    juce::String targetText;
    // Levels in dB after the meter fall, left then right, starting at the floor that toDb()
    // returns for silence.
    float inputLevelDb[2] { -100.0f, -100.0f }, outputLevelDb[2] { -100.0f, -100.0f };
    // Zero or negative, in dB; drops at once and recovers gradually in timerCallback().
    float displayedReductionDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelEditor)
};
