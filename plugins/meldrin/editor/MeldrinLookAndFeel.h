#pragma once

// Meldrin's look-and-feel: the room-matching plug-in's painters (buttons,
// switches, linear and rotary sliders, pop-up fonts) unchanged; the editor
// sets its bubble, tooltip and menu colours.

#include "plugins/common/lnf/CorvaneLookAndFeel.h"

class MeldrinLookAndFeel : public CorvaneLookAndFeel
{
};
