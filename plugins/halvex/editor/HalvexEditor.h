#pragma once

// Halvex's window, 1100 x 690: the header (wordmark, preset controls, output
// format, bypass), the input and output meters either side of the room views,
// and three cards (type with size and width; decay, pre-delay and mix with the
// decay graph; four tabbed pages of parameter rows). A 40 ms timer moves the
// meters and keeps the controls in step with the processor. Message thread.

#include "plugins/common/KitEditor.h"
#include "plugins/halvex/HalvexProcessor.h"
#include "plugins/halvex/editor/HxLookAndFeel.h"
#include "plugins/halvex/editor/PlanView.h"
#include "plugins/halvex/editor/ToneViews.h"
#include "plugins/common/KitButtons.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

namespace halvex
{
/** The current preset: its category above its name, a " *" while the
    parameters differ from it, and a chevron; clicking opens the preset menu. */
class PresetBox : public juce::Button
{
public:
    PresetBox();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::String presetName, category;
    bool modified = false;
};

/** A page of rows laid out top to bottom; hidden rows take no space. */
class Page : public juce::Component
{
public:
    void addRow (juce::Component& row, int height);
    void addOwnedRow (juce::Component* row, int height);
    void resized() override;

    const int gap = 3;

private:
    std::vector<std::pair<juce::Component*, int>> rows;
    juce::OwnedArray<juce::Component> ownedRows;
};

/** A labelled slider of one parameter with its value text at the right. */
class ParamRow : public juce::Component
{
public:
    ParamRow (HalvexProcessor&, const juce::String& parameterId, const juce::String& label, bool centred);
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    const int labelWidth = 112, valueWidth = 66;
    juce::RangedAudioParameter* const parameter;
    const juce::String label;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

/** A labelled choice of one parameter. */
class ChoiceRow : public juce::Component
{
public:
    ChoiceRow (HalvexProcessor&, const juce::String& parameterId, const juce::String& label);
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox box;
    const juce::String label;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};

/** A line (or two) of help text, read from its source at every paint. */
class InfoLine : public juce::Component
{
public:
    explicit InfoLine (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics&) override;
    juce::String currentText() const { return textSource ? textSource() : juce::String(); }

    std::function<juce::String()> textSource;
    juce::Colour colour;
};

class HalvexEditor : public tolva::KitEditor, public juce::Timer
{
public:
    explicit HalvexEditor (HalvexProcessor&);
    ~HalvexEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void showPage (int index);
    /** Brings the type buttons, the frozen knob, the preset box, the 5.1 rows
        and the plate dimming in step with the processor. */
    void refresh();
    void updateMeters();

    void showPresetMenu();
    void stepPreset (int direction);
    void showSaveDialog();

    /** The seconds the room picture was advanced by at the last tick. */
    double lastTimeStep() const noexcept { return lastStep; }
    /** The clock the timer reads (seconds); tests give it a clock of their own. */
    std::function<double()> clock;

    // The controls and state, for the tests that drive the window.
    juce::Slider& getDecayKnob() noexcept { return decayKnob; }
    juce::Slider& getPredelayKnob() noexcept { return predelayKnob; }
    juce::Slider& getMixKnob() noexcept { return mixKnob; }
    juce::Slider& getSizeSlider() noexcept { return sizeSlider; }
    juce::Slider& getWidthSlider() noexcept { return widthSlider; }
    juce::Button& getBypassButton() noexcept { return bypassButton; }
    PresetBox& getPresetBox() noexcept { return presetBox; }
    juce::Button& getUseRoomDecayButton() noexcept { return useRoomDecayButton; }
    juce::Button& getTypeButton (int i) { return *typeButtons[i]; }
    juce::Button& getTab (int i) { return *tabs[i]; }
    Page& getPage (int i) { return *pages[i]; }
    juce::Component& getCentreRow() noexcept { return *centreRow; }
    juce::Component& getRearRow() noexcept { return *rearRow; }
    InfoLine& getOutputInfo() noexcept { return outputInfo; }
    InfoLine& getRoomDecayInfo() noexcept { return roomDecayInfo; }
    EqView& getEqView() noexcept { return eqView; }
    PlanView& getPlanView() noexcept { return planView; }
    RoomView& getRoomView() noexcept { return roomView; }
    DecayView& getDecayView() noexcept { return decayView; }
    int getCurrentPage() const noexcept { return currentPage; }
    juce::String formatBadgeText() const;

    struct Meters
    {
        float inputLevelDb = -100, outputLevelDb = -100, inputHoldDb = -100, outputHoldDb = -100;
        std::array<float, 6> channelLevelDb { -100, -100, -100, -100, -100, -100 };
        int inputHoldTicks = 0, outputHoldTicks = 0;
    };
    const Meters& getMeters() const noexcept { return meters; }

private:
    int outputChannelCount() const;
    juce::String outputInfoText() const;
    void drawWordmark (juce::Graphics&);
    void drawHeader (juce::Graphics&);
    void drawMeters (juce::Graphics&);
    void setUpKnob (juce::Slider&, const juce::String& name, double defaultValue);

    HalvexProcessor& processor;
    tolva::EditorWatch watch { processor.meterWatch };
    HxLookAndFeel lookAndFeel;
    RoomView roomView { processor };
    PlanView planView { processor };
    EqView eqView { processor };
    DecayView decayView { processor };
    BypassButton bypassButton { "Bypass" };
    PresetBox presetBox;
    ArrowButton previousButton { false }, nextButton { true };
    juce::TextButton saveButton, useRoomDecayButton;
    juce::OwnedArray<PillButton> typeButtons;
    juce::OwnedArray<TabButton> tabs;
    juce::OwnedArray<Page> pages;
    juce::Slider decayKnob, predelayKnob, mixKnob, sizeSlider, widthSlider;
    InfoLine roomDecayInfo { colours::help }, outputInfo { colours::help };
    std::unique_ptr<juce::Component> decayPageHeader;
    juce::Component* centreRow = nullptr;
    juce::Component* rearRow = nullptr;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;
    juce::Typeface::Ptr wordmarkTypeface;
    int currentPage = 0, tickCount = 0;
    double lastTickTime = 0.0, lastStep = 0.0;
    Meters meters;
    juce::Component::SafePointer<juce::Component> saveDialog;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<SliderAttachment> decayAttachment, predelayAttachment, mixAttachment, sizeAttachment, widthAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvexEditor)
};
} // namespace halvex
