// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/halvex/HalvexProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (HalvexProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<HalvexProcessor>(); });
}
