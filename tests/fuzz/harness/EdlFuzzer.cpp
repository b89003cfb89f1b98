// Any bytes as an edit decision list, at two frame rates: a timeline or its
// error, never more tracks than the bound, cuts in order.
#include "InterchangeFuzzing.h"
#include "interchange/EdlReader.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::createStringFromData (data, (int) size);
    for (auto [fps, drop] : { std::pair { 25.0, false }, std::pair { 30000.0 / 1001.0, true } })
    {
        const auto t = Interchange::readEdl (text, fps, drop);
        interchangefuzz::checkTimeline (t);
        interchangefuzz::check (t.trackCount == t.trackNames.size());
    }
    return 0;
}
