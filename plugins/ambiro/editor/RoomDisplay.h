#pragma once

// The panel in the middle of the editor: the response being played, in one of
// three views (Room: its picture, figures and band decays; Damping: each band's
// decay as recorded and as it plays, with the damping and crossover sliders;
// EQ: the reverb EQ). It reads the processor's published description of the
// response, copied under its spin lock, and holds no audio state; the view
// chosen is the property "view" of the parameter tree, saved with the state.
// Message thread.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/editor/AmLookAndFeel.h"
#include "plugins/ambiro/editor/EqGraph.h"
#include "plugins/common/KitButtons.h"

#include <array>

namespace ambiro
{
class RoomDisplay : public juce::Component
{
public:
    explicit RoomDisplay (AmbiroProcessor&);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void setView (int v);
    int getView() const noexcept { return view; }

    /** The span of the Room view's time axis for a description. */
    static double roomSpan (const Info&);
    /** The Room view's line about the channels and bandwidth. */
    static juce::String channelLine (const Info&);
    static juce::String bandwidthLine (const Info&);

    std::array<juce::Slider, 3> dampingSliders;
    juce::Slider crossoverLowSlider, crossoverHighSlider;
    /** The "EQ on the reverb" switch. */
    tolva::SwitchButton eqSwitch { "EQ", { 11.5f, AmColours::textBright, AmColours::textBright,
                                           juce::Justification::centredLeft, 32.0f, 18.0f, 8.0f, true } };
    KeyButton flatButton { "Flat" };
    EqGraph eqGraph;
    AmbiroProcessor& processor;
    juce::OwnedArray<SegButton> viewButtons;

private:
    std::shared_ptr<const Info> copyInfo() const { return processor.getRoomInfo(); }
    bool bypassed() const;
    void paintRoomView (juce::Graphics&, const Info&);
    void paintDampingView (juce::Graphics&, const Info&);
    void paintEqView (juce::Graphics&);

    int view = 0;
};
} // namespace ambiro
