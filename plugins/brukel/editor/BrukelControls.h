#pragma once

// The compressor editor's small controls: the character list, a pill-shaped
// choice switch, the page tabs with a status badge and an on/off pill.

#include "plugins/common/ChoiceList.h"
#include "plugins/common/Segmented.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The four characters as selectable rows. */
class CharacterList : public tolva::ChoiceList
{
public:
    explicit CharacterList (juce::AudioProcessorValueTreeState&);
};

/** Two page tabs; the second can carry a small badge ("EXT", "NONE"). */
class TabBar : public juce::Component
{
public:
    explicit TabBar (juce::StringArray names);

    int getCurrent() const noexcept { return current; }
    void setBadge (const juce::String& text);
    const juce::String& getBadge() const noexcept { return badge; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void (int)> onChange;

private:
    juce::StringArray names;
    int current = 0;
    juce::String badge;
};

