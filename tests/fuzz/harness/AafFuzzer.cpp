// Any bytes as an AAF file: a timeline or one of the reader's error texts,
// and its embedded media copied out only into the folder given.
#include "InterchangeFuzzing.h"
#include "interchange/AafReader.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = interchangefuzz::writeInput (data, size, ".aaf");
    const auto t = Interchange::readAaf (file);
    interchangefuzz::checkTimeline (t);
    if (t.error.isEmpty())
        interchangefuzz::extractMedia (t);
    return 0;
}
