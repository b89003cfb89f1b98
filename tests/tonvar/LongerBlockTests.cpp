// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/tonvar/TonvarProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (TonvarProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<TonvarProcessor>(); });
}
