#pragma once

// The workstation's knobs and faders: one slider family that knows the name and
// the parameter target of what it controls, offers the right-click parameter
// menu (automation, controller link, exact value, copy and paste, reset),
// animates its double-click reset as one gesture, and follows the parameter
// when automation or a hardware controller moves it.
//
// What a target text means is the project's business: these controls only carry
// it and hand it to hooks the main window installs (and empties when it goes),
// so they need no project to work. Everything here belongs to the message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class ParamSlider : public juce::Slider,
                    public juce::Timer
{
public:
    /** The default is the double-click (and Alt-click) return value. */
    ParamSlider (const juce::String& name, double defaultValue);
    ~ParamSlider() override;

    /** Heads the menu and the tooltip and is passed to the hooks. */
    const juce::String paramName;
    /** The parameter-target text; empty: no automation or controller items and
        no following. The owner sets it after construction. */
    juce::String target;

    /** The target's current value while automation or a linked controller
        drives it, else nothing. Called up to 25 times a second per visible
        control with a target: it must be cheap. */
    static std::function<std::optional<float> (const juce::String& target)> valueHook;

    /** How long the animated double-click reset takes. */
    static constexpr double resetMs = 150.0;

    /** Whether the double-click reset is running now. */
    bool isResetAnimating() const noexcept                  { return resetRunning; }

    /** Where a reset finished at once leaves the value. */
    enum class ResetEnding
    {
        /** On the default, as the reset would have: for an owner that still
            addresses the parameter the reset began on. */
        land,
        /** Where it stands, as a grab leaves it, writing nothing more: for an
            owner that goes after a change that may have renumbered what it
            addresses (a strip or row remade once an insert or channel went). */
        stop
    };

    /** Ends a running reset now, its value as `ending` says, and then its
        gesture; does nothing when no reset runs, so it may be called any
        number of times.

        The reset's gesture ends through onDragEnd, which usually reads its
        owner's members. The slider's own destructor comes too late for that
        (an owner's members declared after the slider are already gone), so an
        owner whose callbacks read its members calls finishResetsIn at the top
        of its destructor, and wherever it turns its controls to another
        target (another channel, pad or plug-in). */
    void finishResetNow (ResetEnding ending);

    /** finishResetNow for every slider of this family in the component's tree,
        the component itself included. */
    static void finishResetsIn (juce::Component&, ResetEnding ending);

    /** Ends a mouse drag still under way (the button still down) now, as its
        mouse-up would, the value where the drag left it; the rest of that
        press moves nothing and its mouse-up ends nothing again. Does nothing
        when no drag runs.

        A slider deleted mid-drag ends the drag's gesture only from its own
        destruction, after its owner's destructor and members: an owner whose
        drag callbacks read its members calls finishDragsIn at the top of its
        destructor, as for a running reset. */
    void finishDragNow();

    /** finishDragNow for every slider of this family in the component's tree,
        the component itself included. */
    static void finishDragsIn (juce::Component&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** The 25 Hz follow of the value hook. */
    void timerCallback() override;

private:
    bool rightClickActive = false;
    bool resetRunning = false;
    // Counts the resets: the clock's step of an ended reset may still be queued
    // when the next one starts, and must not drive (or end) the new one.
    int resetNumber = 0;

    void endResetGesture();
    /** Every slider of this family in the tree for which `pick` holds, gathered
        before any is finished: finishing one calls its owner back, which may
        change the tree. */
    static std::vector<juce::Component::SafePointer<ParamSlider>> gather (juce::Component&, bool (*pick) (const ParamSlider&));

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParamSlider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamSlider)
};

/** A rotary control: 180 px of vertical drag cover the whole range. */
class Knob : public ParamSlider
{
public:
    Knob (const juce::String& name, double minimum, double maximum, double defaultValue);
};

/** A vertical dB fader from -60 dB to maxDb (6 by default) with its scale
    painted beside it; -12 dB sits in the middle of the travel. */
class Fader : public ParamSlider
{
public:
    explicit Fader (const juce::String& name);

    /** Moves the top of the range, keeping the current value. */
    void setMaxDb (double dB);
    double getMaxDb() const noexcept                        { return maxDb; }

    /** The fader position (0..1) of a level with the top of the range at
        maxDb: -60 dB is 0, maxDb is 1 and -12 dB is 0.5. Shared with the meter. */
    static float positionForDb (float dB, double maxDb);

    /** The travel of the thumb's centre: from y = 17 down over max(height - 34, 0). */
    static constexpr float thumbRadius = 17.0f;
    /** The y at which the scale draws a level, for the component's height. */
    float yForDb (float dB) const;

    void paint (juce::Graphics&) override;

private:
    double maxDb = 6.0;

    void applyRange();
};

namespace ParameterMenu
{
/** The menu's hooks, empty until the main window installs them. A control
    checks each before calling it. */
extern std::function<void (const juce::String& target, const juce::String& name)> createAutomationHook;
extern std::function<void (const juce::String& target, const juce::String& name)> linkControllerHook;
extern std::function<juce::String (const juce::String& target)> linkTextHook;
extern std::function<void (const juce::String& target)> removeLinkHook;

/** The menu's item ids. */
enum Item
{
    setValueItem = 1,
    copyValueItem = 2,
    pasteValueItem = 3,
    resetItem = 4,
    createAutomationItem = 10,
    linkControllerItem = 11,
    removeLinkItem = 12
};

/** The parameter menu of any slider (a plain one gets only the value items). */
juce::PopupMenu build (juce::Slider&, const juce::String& name);
/** Pops it up asynchronously; the result acts only while the slider exists. */
void show (juce::Slider&, const juce::String& name);
/** What choosing an item does (0 does nothing). */
void apply (juce::Slider&, const juce::String& name, int result);

/** The value clipboard shared by every control of the process. */
bool hasCopiedValue();
void clearCopiedValue();
} // namespace ParameterMenu
