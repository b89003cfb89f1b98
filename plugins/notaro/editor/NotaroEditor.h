#pragma once

// The pitch corrector's window (880 x 560): the wordmark, bypass and the link to
// the advanced settings; the key and scale pills and the note strip; the pitch
// graph; the IN and OUT meters; the Retune, Humanize, Vibrato and Formant
// knobs; the added-vibrato, mix and output sliders; the keep-formants switch;
// the latency; and the advanced panel (reference pitch and help) over a scrim.
// Message thread.

#include "plugins/common/KitEditor.h"
#include "plugins/common/KitButtons.h"
#include "plugins/common/MeterBallistics.h"
#include "plugins/notaro/NotaroProcessor.h"
#include "plugins/notaro/editor/NotaroControls.h"
#include "plugins/notaro/editor/PitchGraph.h"

#include <juce_audio_processors/juce_audio_processors.h>

class NotaroEditor : public tolva::KitEditor, private juce::Timer
{
public:
    explicit NotaroEditor (NotaroProcessor&);
    ~NotaroEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** The pills' texts, the latency and the note strip's sung note. */
    void refreshLabels();
    /** One tick of the 30 Hz timer (meters, graph, labels). */
    void tick() { timerCallback(); }

    void showAdvanced (bool show);
    /** The key (0) or scale (1) menu's item k chosen (1..12). */
    void menuChosen (int which, int item);

    // For tests.
    PitchGraph& getGraph() noexcept { return graph; }
    NoteStrip& getNoteStrip() noexcept { return noteStrip; }
    ChoicePill& getKeyPill() noexcept { return keyPill; }
    ChoicePill& getScalePill() noexcept { return scalePill; }
    juce::Slider& getKnob (int i) noexcept { return *knobs[(size_t) i]; }
    juce::Slider& getSlider (const juce::String& id) noexcept;
    juce::ToggleButton& getKeepFormants() noexcept { return keepFormants; }
    tolva::BypassLink& getBypass() noexcept { return bypass; }
    juce::Button& getAdvancedLink() noexcept { return advancedLink; }
    juce::Button& getDoneButton() noexcept { return doneButton; }
    NtScrim& getScrim() noexcept { return scrim; }
    NtAdvancedPanel& getPanel() noexcept { return panel; }
    const tolva::MeterBallistics& getMeter (int i) const noexcept { return i == 0 ? inputMeter : outputMeter; }
    juce::String latencyText() const;

private:
    void timerCallback() override;
    void drawMeter (juce::Graphics&, float cx, float level, juce::Colour, const juce::String& label, float hold);

    NotaroProcessor& processor;
    NtLookAndFeel lookAndFeel;
    PitchGraph graph;
    NoteStrip noteStrip;
    tolva::BypassLink bypass { "Bypass" };
    NtLinkButton advancedLink { "advanced" };
    ChoicePill keyPill { "KEY" }, scalePill { "SCALE" };
    juce::Slider retuneKnob, humanizeKnob, vibratoKnob, formantKnob;
    std::array<juce::Slider*, 4> knobs { &retuneKnob, &humanizeKnob, &vibratoKnob, &formantKnob };
    juce::Slider depthSlider, rateSlider, mixSlider, outputSlider, refSlider;
    juce::ToggleButton keepFormants { "Keep formants" };
    juce::TextButton doneButton { "Done" };
    NtScrim scrim;
    NtAdvancedPanel panel;
    juce::Typeface::Ptr titleTypeface;
    tolva::MeterBallistics inputMeter, outputMeter;

    int shownLatency = -1;
    std::uint32_t shownMask = 0xffffffffu;
    int shownSung = -2;

    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::ButtonParameterAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotaroEditor)
};
