#pragma once

// The compressor's window: title and logo, history, character and detection on
// the left, the "Compressor" and "Sidechain" pages in the middle, makeup and mix
// on the right.

#include "plugins/common/KitEditor.h"
#include "plugins/brukel/editor/BrukelControls.h"
#include "plugins/brukel/editor/BrukelDisplays.h"
#include "plugins/common/EditorWatch.h"
#include "plugins/common/KitButtons.h"
#include "plugins/common/lnf/CorvaneLookAndFeel.h"
#include "plugins/common/KnobBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

class BrukelProcessor;

/** The kit's painters the compressor draws with: small knobs, linear sliders,
    bare switches and raised buttons. */
class BrukelLookAndFeel : public CorvaneLookAndFeel
{
};

class BrukelEditor : public tolva::KitEditor, private juce::Timer
{
public:
    explicit BrukelEditor (BrukelProcessor&);
    ~BrukelEditor() override;

    /** The sentence that tells how to route a key into the plug-in in this host. */
    static juce::String keyRoutingHelp();

    /** The status text of the Sidechain page for the current key state. */
    juce::String sidechainStatusText() const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void showPage (int page);
    int getPage() const noexcept { return tabBar.getCurrent(); }

    TabBar& getTabBar() noexcept { return tabBar; }
    KnobBox& getAttackBox() noexcept { return attackBox; }
    CurveEditor& getCurveEditor() noexcept { return curveEditor; }

    /** One tick of the 30 Hz display update (public for tests). */
    void refresh() { timerCallback(); }

private:
    void timerCallback() override;
    void paintSidechainPage (juce::Graphics&);
    void drawValuePill (juce::Graphics&, const juce::Slider&, const juce::String& text);

    BrukelProcessor& processor;
    tolva::EditorWatch watch; // the meters and history are worked out while this editor lives

    tolva::BypassLink bypassLink { "Bypass" };
    BrukelLookAndFeel lookAndFeel;
    WaveHistory historyView;
    CharacterList characterList;
    tolva::Segmented detectSelector, keySourceSelector;
    TabBar tabBar { { "Compressor", "Sidechain" } };
    ThresholdMeter thresholdMeter;
    CurveEditor curveEditor;
    KnobBox ratioBox, attackBox, releaseBox, kneeBox;
    juce::Slider makeupSlider, mixSlider, keyHighPassSlider;
    tolva::PillToggle autoGainToggle { "Auto Gain", tolva::PillToggle::Face::accent };
    juce::ToggleButton listenToggle;
    juce::Typeface::Ptr titleTypeface;
    std::unique_ptr<juce::SliderParameterAttachment> makeupAttachment, mixAttachment, keyHighPassAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> autoGainAttachment, listenAttachment, bypassAttachment;

    float leftDb = -100.0f, rightDb = -100.0f, keyDb = -100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrukelEditor)
};
