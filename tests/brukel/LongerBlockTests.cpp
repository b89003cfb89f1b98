// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/brukel/BrukelProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (BrukelProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<BrukelProcessor>(); });
}
