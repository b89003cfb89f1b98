// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/patrel/PatrelProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (PatrelProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<PatrelProcessor>(); });
}
