// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/quenra/QuenraProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (QuenraProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<QuenraProcessor>(); });
}
