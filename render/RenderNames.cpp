#include "render/RenderNames.h"

namespace RenderNames
{
namespace
{
    /** JUCE's legal file name, without the "~"s at its start that would make
        it a home folder; empty when nothing of it is left to name a file by.
        The "~"s go after the characters JUCE's rule removes (one of those may
        stand before a "~") and before its cut at 128 characters (which would
        leave a long run of them all "~"). */
    juce::String legalName (const juce::String& text)
    {
        const auto kept = text.removeCharacters ("\"#@,;:<>*^|?\\/").trimCharactersAtStart ("~");
        const auto name = juce::File::createLegalFileName (kept);
        return name == "." || name == ".." ? juce::String() : name;
    }

    bool isPlainName (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.startsWithChar ('~')
               && ! name.containsChar ('/');
    }
}

juce::String fileName (const juce::String& pattern, const juce::String& project, const juce::String& part,
                       const juce::String& suffix, juce::Time today)
{
    auto name = pattern.replace ("$project", project).replace ("$part", part).replace ("$date", today.formatted ("%Y-%m-%d"));
    if (name.isEmpty())
        name = project + "_" + part;
    // A pattern of only "~" or separators names nothing: the project and part
    // do (their "_" is always left of them).
    const auto legal = legalName (name + suffix);
    return legal.isNotEmpty() ? legal : legalName (project + "_" + part + suffix);
}

juce::File fileIn (const juce::File& folder, const juce::String& name)
{
    if (isPlainName (name))
        return folder.getChildFile (name);
    const auto legal = legalName (name);
    return folder.getChildFile (legal.isNotEmpty() ? legal : juce::String ("Render"));
}
} // namespace RenderNames
