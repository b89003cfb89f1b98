#pragma once

// Gyrane's look: the family's shared look (small and large knobs, switch rows,
// sliders, raised buttons, kit fonts) with the panel colours for value bubbles,
// tooltips and the channel-order menu.

#include "plugins/common/lnf/CorvaneLookAndFeel.h"

class GyraneLookAndFeel : public CorvaneLookAndFeel
{
public:
    GyraneLookAndFeel();
};
