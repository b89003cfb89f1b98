// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (AmbiroProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<AmbiroProcessor>(); });
}
