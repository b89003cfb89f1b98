// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/meldrin/MeldrinProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (MeldrinProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<MeldrinProcessor>(); });
}
