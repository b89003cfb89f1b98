#pragma once

// The limiter's own controls: the threshold and ceiling faders with their
// meters, and the list of modes.

#include "plugins/common/ChoiceList.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Input meters, gain-reduction meter and output meters on one 0..-30 dB scale,
    with two handles: the threshold (the ceiling minus the input gain, so it
    moves `gain`) and the ceiling. */
class LimiterFaders : public juce::Component
{
public:
    enum Handle { none = 0, thresholdHandle = 1, ceilingHandle = 2 };

    explicit LimiterFaders (juce::AudioProcessorValueTreeState&);

    void setLevels (float inputLeftDb, float inputRightDb, float outputLeftDb, float outputRightDb, float reductionDb);

    float getThresholdDb() const;
    float levelToY (float db) const;
    int hitTest (juce::Point<float>) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    float trackHeight() const { return (float) getHeight() - 44.0f; }
    void drawHandle (juce::Graphics&, float y, float x1, float x2, float value, bool boxOnLeft, bool highlighted);

    juce::RangedAudioParameter& gain;
    juce::RangedAudioParameter& ceiling;
    juce::ParameterAttachment gainAttachment, ceilingAttachment;

    float inputDb[2] { -100.0f, -100.0f }, outputDb[2] { -100.0f, -100.0f }, reduction = 0.0f;
    int hover = none, drag = none;
    float thresholdAtDrag = 0.0f;
};

/** The three modes as selectable rows. */
class ModeList : public tolva::ChoiceList
{
public:
    explicit ModeList (juce::AudioProcessorValueTreeState&);
};
