// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/kelvor/KelvorProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (KelvorProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<KelvorProcessor>(); });
}
