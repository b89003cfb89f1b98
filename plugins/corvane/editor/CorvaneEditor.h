#pragma once

// Corvane's window, 760 x 620: the two steps (capture the production line on
// the production track, then the ADR line on the ADR track), the engine's
// state, the measured room, its impulse response and tone-match curve, the
// eight room knobs and the room menu (load, rename, export, show the folder).
// Message thread; a 20 Hz timer follows the processor.

#include "plugins/common/KitEditor.h"
#include "plugins/common/KitButtons.h"
#include "plugins/common/KnobBox.h"
#include "plugins/common/lnf/CorvaneLookAndFeel.h"
#include "plugins/corvane/CorvaneProcessor.h"
#include "plugins/corvane/editor/CorvaneControls.h"
#include "plugins/corvane/editor/RoomViews.h"

class CorvaneEditor : public tolva::KitEditor, private juce::Timer
{
public:
    explicit CorvaneEditor (CorvaneProcessor&);
    ~CorvaneEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The capture buttons. */
    void captureClicked (bool productionLine);

    /** The room menu: saved rooms (ticked when current), then rename, export
        and the folder. */
    juce::PopupMenu makeRoomMenu();
    void showRoomMenu();
    void handleRoomMenu (int result);
    void commitRename();
    void cancelRename();
    void exportImpulse();

    /** The engine line as the header shows it. */
    juce::String engineText() const;
    /** The status area's text (empty when there is nothing to say). */
    juce::String statusText() const;

    // For tests.
    CapturePillButton& getCaptureRoomButton() noexcept { return captureRoom; }
    CapturePillButton& getCaptureAdrButton() noexcept { return captureAdr; }
    MenuPill& getRoomPill() noexcept { return roomPill; }
    juce::TextEditor& getRenameField() noexcept { return renameField; }
    ImpulseView& getImpulseView() noexcept { return impulseView; }

private:
    CorvaneProcessor& processor;
    CorvaneLookAndFeel lookAndFeel;
    juce::Typeface::Ptr titleTypeface;

    tolva::BypassLink bypassLink;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment, applyAttachment;
    MenuPill roomPill;
    juce::TextEditor renameField;
    tolva::PillToggle applyToggle { "Apply room", tolva::PillToggle::Face::selected };
    CapturePillButton captureRoom { "Capture room" }, captureAdr { "Capture ADR line" };
    ImpulseView impulseView;
    DetailView detailView;
    std::vector<std::unique_ptr<KnobBox>> knobs;
    std::unique_ptr<juce::FileChooser> exportChooser;
    bool renaming = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneEditor)
};
