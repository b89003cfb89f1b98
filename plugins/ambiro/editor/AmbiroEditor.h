#pragma once

// Ambiro's window, 880 x 520: the header (wordmark, logo, bypass, the link to
// the advanced settings), the row that chooses the room (Rooms, previous and
// next, the name box with its star, "Browse rooms"), the room display, and
// the bottom controls framed by the input and output meters. The advanced
// settings slide in over the right behind a scrim; the room browser takes the
// middle while it is open. An audio file dropped on the window becomes one of
// the user's rooms. A 30 Hz timer moves the meters and keeps the room controls
// in step with the processor. Message thread.

#include "plugins/common/KitEditor.h"
#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/editor/AmLookAndFeel.h"
#include "plugins/ambiro/editor/RoomBrowser.h"
#include "plugins/ambiro/editor/RoomDisplay.h"
#include "plugins/common/KitButtons.h"

namespace ambiro
{
/** The advanced settings: the exact decay, split, cross terms, the three
    switch rows and the two segmented choices. */
class AdvancedPanel : public juce::Component
{
public:
    AdvancedPanel();
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton doneButton { "Done" };
    juce::Slider decaySlider, splitSlider, crossSlider;
    juce::Label rt60Label;
    KeyButton naturalButton { "Natural" };
    SwitchRow monoRow { "Keep it mono" }, cleanRow { "Clean tail" }, rebuildRow { "Rebuild top end" };
    SegButton zeroLatencyButton { "Zero" }, lowCpuButton { "Low CPU (+10 ms)" };
    SegButton oneSourceButton { "One source" }, leftRightButton { "Left / right" };
};

/** The dimming layer behind the advanced panel; a click on it calls onClick. */
class Scrim : public juce::Component
{
public:
    void mouseDown (const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff050507).withAlpha (0.62f)); }

    std::function<void()> onClick;
};

/** The chosen room's name, its source line and its rate tag, with the star. */
class RoomNameBox : public juce::Component
{
public:
    RoomNameBox() = default;
    void paint (juce::Graphics&) override;
    void resized() override;

    StarButton star;
    juce::String roomName, sourceLine, tag;
};

class AmbiroEditor : public tolva::KitEditor, public juce::FileDragAndDropTarget, public juce::Timer
{
public:
    explicit AmbiroEditor (AmbiroProcessor&);
    ~AmbiroEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    void timerCallback() override;

    bool loadOwnIr (const juce::File& file);
    void browseForOwnIr();
    void showBrowser (bool show);
    void stepRoom (int delta);
    void refresh();
    void syncDecayControls();
    /** After a typed value: the keyboard back to the editor, where Escape closes the panels. */
    void takeKeysBack();
    void updateMeters();
    void showRoomMenu();
    /** The typed reverb time of the RT60 field. */
    void applyTypedDecay (const juce::String& text);

    /** The name of the rooms button for a room's category. */
    static juce::String roomsButtonText (const RoomEntry&);
    static juce::String sourceLineFor (const RoomEntry&);
    static juce::String tagFor (const RoomEntry&);
    /** The processor's room, also one it holds from a saved state. */
    std::optional<RoomEntry> describeChosenRoom() const;

    AmbiroProcessor& processor;
    AmLookAndFeel lookAndFeel;
    RoomDisplay display;
    BypassButton bypassButton { "Bypass" };
    LinkButton advancedLink { "advanced" };
    KeyButton roomsButton { "Rooms" };
    KeyButton previousButton, nextButton;
    KeyButton browseButton { "Browse rooms" };
    RoomNameBox nameBox;
    juce::OwnedArray<PillButton> partButtons;
    juce::Slider distanceKnob, sizeKnob, mixKnob;
    juce::Slider preDelaySlider, widthSlider, reverbLevelSlider, lowCutSlider, highCutSlider, outputSlider;
    Scrim scrim;
    AdvancedPanel advancedPanel;
    RoomBrowser browser;
    juce::Typeface::Ptr wordmarkTypeface;
    juce::String shownRoomId;
    juce::String lastIrFolder;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool dragHover = false;
    int seenIrGeneration = 0;
    float inLevel = -100.0f, outLevel = -100.0f, inHold = -100.0f, outHold = -100.0f;
    int inHoldTicks = 0, outHoldTicks = 0;
    /** The ids of the rooms menu last shown (item r chooses entry r - 1). */
    juce::StringArray menuIds;

private:
    void setChoice (const char* id, float plain);
    void paintMeter (juce::Graphics&, float x, float level, float hold, const juce::String& caption, bool output);
    void paintValue (juce::Graphics&, float x, float y, float width, const juce::String& label, const juce::String& value);

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AmbiroEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmbiroEditor)
};
} // namespace ambiro
