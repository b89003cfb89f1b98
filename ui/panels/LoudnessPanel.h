#pragma once

#include "ui/kit/IconButton.h"
#include "ui/panels/LoudnessReadout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class Session;
class TolvaLoudnessPlugin;

/** The master's loudness against the chosen delivery target: the judged
    integrated value, momentary, short-term, range, true and sample peak,
    per-channel level bars, the target chooser and the dialogue-track chooser.
    Narrower than 520 pixels it shows a compact column.

    The mixer makes one per mixer and docks or floats it; the panel only tells
    it that the float button was clicked. It reads the meters of the Session's
    master and dialogue loudness plug-ins on a 30 Hz timer (a never-fed meter
    stands in when the master has none). Message thread. */
class LoudnessPanel : public juce::Component,
                      public juce::SettableTooltipClient,
                      private juce::Timer,
                      private juce::ChangeListener
{
public:
    explicit LoudnessPanel (Session&);
    ~LoudnessPanel() override;

    /** Set by the mixer: the float button was clicked. */
    std::function<void()> onFloatClicked;

    void setFloating (bool);

    /** The dialogue (anchor) track menu, at the chooser's place. */
    void chooseDialogueTrack();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // What a test drives and reads.
    juce::ComboBox& getTargetChooser() noexcept         { return targetChooser; }
    juce::TextButton& getResetButton() noexcept         { return resetButton; }
    IconButton& getFloatButton() noexcept               { return floatButton; }
    juce::Rectangle<int> getDialogueChooserArea() const { return dialogueChooserArea; }
    const LoudnessReadout::Bars& getBars (int channel) const { return bars[(size_t) juce::jlimit (0, 15, channel)]; }
    /** One timer tick. */
    void tick()                                         { timerCallback(); }
    /** What the menu's result does (1000: none, i: insert i, 0: dismissed). */
    void dialogueMenuChosen (int result);
    /** The judgement as painted last. */
    LoudnessReadout::Judgement currentJudgement (bool wide) const;

private:
    Session& session;
    juce::ComboBox targetChooser;
    juce::TextButton resetButton { "Reset" };
    IconButton floatButton;
    bool floating = false;
    bool playing = false;
    juce::Rectangle<int> dialogueChooserArea;
    std::array<LoudnessReadout::Bars, 16> bars {};
    LoudnessMeter standIn; // never fed: the empty readings when the master has no meter

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    TolvaLoudnessPlugin* masterPlugin() const;
    TolvaLoudnessPlugin* dialoguePlugin() const;
    const LoudnessMeter& masterMeter() const;
    const LoudnessTarget& target() const;
    int masterChannelCount() const;
    juce::String dialogueTrackName() const;

    void paintWide (juce::Graphics&);
    void paintNarrow (juce::Graphics&);
    void paintLevels (juce::Graphics&, juce::Rectangle<float>);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPanel)
};
