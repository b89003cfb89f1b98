// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/sarolin/SarolinProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (SarolinProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<SarolinProcessor>(); });
}
