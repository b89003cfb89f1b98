// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/corvane/CorvaneProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (CorvaneProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<CorvaneProcessor>(); });
}
