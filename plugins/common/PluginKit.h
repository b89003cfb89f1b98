#pragma once

// Everything of the shared plug-in kit in one include.

#include "plugins/common/KitPalette.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitText.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/common/KitButtons.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KnobBox.h"
#include "plugins/common/KitLookAndFeel.h"
#include "plugins/common/KitEditor.h"
#include "plugins/common/ChoiceList.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/common/DryPath.h"
#include "plugins/common/StateChunk.h"
