// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/ostrel/OstrelProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (OstrelProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<OstrelProcessor>(); });
}
