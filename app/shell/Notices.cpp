/*
 * Reads the embedded notices and picks the component names out of their list.
 */
#include "app/shell/Notices.h"

#include <BinaryData.h>

namespace Notices
{
juce::String text()
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("ThirdPartyNotices_txt", size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

juce::StringArray componentNames()
{
    juce::StringArray lines, names;
    lines.addLines (text());

    const auto start = lines.indexOf ("Components:");
    if (start < 0)
        return names;

    // The list ends at the first empty line. An entry "  - Name ..... x" gives "Name"; lines
    // without the dash prefix are skipped.
    for (int i = start + 1; i < lines.size() && lines[i].isNotEmpty(); ++i)
        if (lines[i].startsWith ("  - "))
            names.add (lines[i].substring (4).upToFirstOccurrenceOf (" ..", false, false).trim());

    return names;
}
} // namespace Notices
