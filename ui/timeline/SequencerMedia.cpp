#include "ui/timeline/SequencerMedia.h"

namespace SequencerMedia
{
std::function<juce::File()> browserSelection;
BringIn bringIn;

juce::File fileFromDragDescription (const juce::var& description)
{
    const auto text = description.toString();
    if (text.startsWith ("tolva-file:"))
    {
        const auto path = text.fromFirstOccurrenceOf ("tolva-file:", false, false);
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }
    if (text == "tolva-browser" && browserSelection != nullptr)
        return browserSelection();
    return {};
}

void bring (Session& session, const juce::Array<juce::File>& files, int mode,
            std::function<void (const juce::Array<juce::File>&)> done)
{
    if (bringIn != nullptr)
        bringIn (session, files, mode, std::move (done));
    else if (done != nullptr)
        done (files);
}
} // namespace SequencerMedia
