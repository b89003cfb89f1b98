// A host block longer than the announced one, as every plug-in of ours meets it.

#include "plugins/notaro/NotaroProcessor.h"
#include "tests/plugin_kit/LongerBlocks.h"

TEST (NotaroProcessor, ABlockLongerThanAnnouncedSoundsAsTheAnnouncedOnesAndAllocatesNothing)
{
    longerblocks::check ([] { return std::make_unique<NotaroProcessor>(); });
}
