#pragma once

// The speech-isolation plug-in's look-and-feel: the family's defaults, with
// switch rows whose text and switch always take the full-size places. (Quenra
// itself is not built yet; the kit's tests draw with it.)

#include "plugins/common/KitLookAndFeel.h"

class QuenraLookAndFeel : public tolva::KitLookAndFeel
{
public:
    QuenraLookAndFeel();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
};
