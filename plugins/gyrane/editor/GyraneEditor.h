#pragma once

// Gyrane's window, 868 x 640: the speaker field on the left; the source and
// format choices, the channel order, six knobs and the output routing on the
// right; a header with the name, the maker's logo and a status line. Every
// control is bound to a parameter; the editor keeps only display values. One
// 30 Hz timer refreshes the meters, the views and the header.

#include "plugins/common/KitEditor.h"
#include "plugins/common/Segmented.h"
#include "plugins/gyrane/GyraneProcessor.h"
#include "plugins/gyrane/editor/GyraneKnobBox.h"
#include "plugins/gyrane/editor/GyraneLookAndFeel.h"
#include "plugins/gyrane/editor/MenuPill.h"
#include "plugins/gyrane/editor/RoutingView.h"
#include "plugins/gyrane/editor/TopView.h"

#include <juce_audio_processors/juce_audio_processors.h>


class GyraneEditor : public tolva::KitEditor, private juce::Timer
{
public:
    explicit GyraneEditor (GyraneProcessor&);
    ~GyraneEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Message thread: one refresh, as the 30 Hz timer runs it. */
    void timerCallback() override;

    /** Opens the channel-order menu under its pill. */
    void showOrderMenu();

    /** What a choice in the order menu does: ids 1 .. 4 set "order" to 0 .. 3;
        anything else (a dismissed menu) changes nothing. */
    void orderMenuChosen (int itemId);

    /** The status line and whether it warns (the track has too few channels). */
    juce::String statusText() const;
    bool isShortOfChannels() const;

    /** The note under the order pill. */
    juce::String routingNote() const;

    // The controls, for tests.
    TopView& getTopView() noexcept { return topView; }
    RoutingView& getRoutingView() noexcept { return routingView; }
    tolva::Segmented& getFormatControl() noexcept { return formatControl; }
    tolva::Segmented& getSourceControl() noexcept { return sourceControl; }
    MenuPill& getOrderPill() noexcept { return orderPill; }
    /** Divergence, Output, LFE send, LFE low-pass, Stereo width, Rotation. */
    GyraneKnobBox& getKnobBox (int index) noexcept { return *knobs[(size_t) index]; }
    float getDisplayedLevel (int channel) const noexcept { return displayed[(size_t) channel]; }

    /** The items of the order menu, as it shows them. */
    static juce::StringArray orderMenuItems();

private:
    struct Routing
    {
        GyraneProcessor::RoutingTable table;
        int needed = 0;
        bool isShort = false;
    };
    Routing currentRouting() const;

    GyraneProcessor& processor;
    tolva::EditorWatch watch { processor.meterWatch };
    GyraneLookAndFeel lookAndFeel;
    TopView topView;
    RoutingView routingView;
    tolva::Segmented formatControl;
    tolva::Segmented sourceControl;
    MenuPill orderPill { "Order" };
    std::array<std::unique_ptr<GyraneKnobBox>, 6> knobs;
    juce::Typeface::Ptr titleTypeface;
    std::array<float, 16> displayed {};
    bool shownStereo = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GyraneEditor)
};
