#include "interchange/Interchange.h"
#include "interchange/AafReader.h"
#include "interchange/EdlReader.h"
#include "interchange/OmfReader.h"

namespace Interchange
{
Timeline read (const juce::File& file, double fps, bool dropFrame)
{
    if (file.hasFileExtension ("omf;omfi"))
        return readOmf (file);
    if (file.hasFileExtension ("aaf"))
        return readAaf (file);

    // An EDL is text of a few thousand lines at most: a file far larger is no
    // list, and is not loaded whole.
    juce::String text;
    if (file.getSize() <= 64 * 1024 * 1024)
        text = file.loadFileAsString();
    auto t = readEdl (text, fps, dropFrame);
    t.file = file;
    if (t.title.isEmpty())
        t.title = file.getFileNameWithoutExtension();
    return t;
}
}
