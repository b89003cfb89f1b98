// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/gyrane/GyraneProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (GyraneProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<GyraneProcessor>(); });
}
