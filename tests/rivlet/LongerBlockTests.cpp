// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/rivlet/RivletProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (RivletProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<RivletProcessor>(); });
}
