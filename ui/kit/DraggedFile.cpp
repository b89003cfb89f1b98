#include "ui/kit/DraggedFile.h"

namespace DraggedFile
{
juce::File of (const juce::DragAndDropTarget::SourceDetails& details)
{
    return of (details.description, details.sourceComponent.get());
}

juce::File of (const juce::var& description, juce::Component* source)
{
    const auto text = description.toString();
    if (text == browserTree)
    {
        // The tree may be the drag's source itself or hold it (JUCE starts a
        // tree's drags from the row's item component).
        for (auto* c = source; c != nullptr; c = c->getParentComponent())
            if (auto* tree = dynamic_cast<juce::FileTreeComponent*> (c))
                return tree->getNumSelectedFiles() > 0 ? tree->getSelectedFile (0) : juce::File();
        return {};
    }
    if (text.startsWith (filePrefix))
    {
        const auto path = text.fromFirstOccurrenceOf (filePrefix, false, false);
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }
    return {};
}

juce::String describe (const juce::File& file)
{
    return filePrefix + file.getFullPathName();
}
} // namespace DraggedFile
