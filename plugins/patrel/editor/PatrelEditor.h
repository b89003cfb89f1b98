#pragma once

// Patrel's window: name and logo, the scene bar, bypass and magnitude on top,
// the seven module panels in a row, and the level controls, cuts and meters
// along the bottom. Fixed at 900 x 500. Message thread, except
// parameterChanged (any thread).

#include "plugins/common/KitEditor.h"
#include "plugins/common/KitButtons.h"
#include "plugins/patrel/editor/PatrelLookAndFeel.h"
#include "plugins/patrel/editor/PatrelPanels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PatrelProcessor;

class PatrelEditor : public tolva::KitEditor,
                     public juce::AudioProcessorValueTreeState::Listener,
                     private juce::Timer
{
public:
    explicit PatrelEditor (PatrelProcessor&);
    ~PatrelEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** What the 30 Hz timer does; tests call it to step time. */
    void refresh() { timerCallback(); }

    SceneBar& getSceneBar() noexcept { return sceneBar; }
    ModulePanel& getPanel (int i) noexcept { return *panels[(size_t) i]; }
    float getDisplayedInputDb() const noexcept { return inputDb; }

    /** The cut's value as its caption shows it ("Off", "150 Hz", "1.0 kHz"). */
    static juce::String cutText (float hz, bool lowCut);

    /** Any thread: the host's automation may call it on the audio thread, so it
        only raises a flag for the timer (no message, no lock). */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    void timerCallback() override;
    void paintMeter (juce::Graphics&, float x, float levelDb, juce::Colour colour, const char* caption);

    PatrelProcessor& processor;
    tolva::BypassLink bypassLink;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    PatrelLookAndFeel lookAndFeel;
    std::array<std::unique_ptr<ModulePanel>, 7> panels;
    SceneBar sceneBar;
    juce::Slider magnitude, input, output, mix, width, lowCut, highCut;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> sliderAttachments;
    juce::Typeface::Ptr titleTypeface;
    juce::StringArray listenedIds;

    float inputDb = -100.0f, outputDb = -100.0f;
    int sceneSettleTicks = 0;
    int lastSceneChangeCount = -1;
    std::atomic<bool> userEditPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatrelEditor)
};
