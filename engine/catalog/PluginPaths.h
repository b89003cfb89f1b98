#pragma once

// The file names plug-in descriptions carry: a VST3 description names its file
// or bundle by absolute path; other formats may carry identifiers that are not
// paths at all. A project made on Windows names "C:\..." or "\\server\..."
// paths, which count as absolute but never name a file here.

#include <juce_core/juce_core.h>

namespace TolvaPlugins::paths
{
/** An absolute path in any of the forms a description may hold. */
inline bool isAbsolutePathText (const juce::String& text)
{
    return text.startsWithChar ('/') || text.startsWithChar ('\\') || text[1] == ':';
}

/** An absolute path of this system. */
inline bool isLocalAbsolutePath (const juce::String& text)
{
   #if JUCE_WINDOWS
    return isAbsolutePathText (text);
   #else
    return text.startsWithChar ('/');
   #endif
}

/** The text names a file or folder that exists. */
inline bool namesExistingFile (const juce::String& text)
{
    return isLocalAbsolutePath (text) && juce::File (text).exists();
}

/** The text is an absolute path inside the folder, at any depth. */
inline bool liesInside (const juce::String& text, const juce::File& folder)
{
    if (! isAbsolutePathText (text) || ! isLocalAbsolutePath (text) || folder == juce::File())
        return false;

    // ".." parts are not resolved by the comparison below: such a path could
    // look inside while naming a file elsewhere.
    const auto unixForm = text.replaceCharacter ('\\', '/');
    if (unixForm.contains ("/../") || unixForm.endsWith ("/.."))
        return false;

    return juce::File (text).isAChildOf (folder);
}
} // namespace TolvaPlugins::paths
