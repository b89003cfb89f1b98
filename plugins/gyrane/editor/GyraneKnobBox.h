#pragma once

// The family's labelled knob with Gyrane's value box, a shade lighter than the
// wells so it reads against the field's dark panels. Message thread.

#include "plugins/common/KnobBox.h"

class GyraneKnobBox : public KnobBox
{
public:
    using KnobBox::KnobBox;
    void paint (juce::Graphics&) override;
};
