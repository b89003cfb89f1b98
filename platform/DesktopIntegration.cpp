/*
 * Builds a desktop entry and a MIME package as text, puts them in the user's data folder and names
 * the entry as default program for the project type in mimeapps.list. registerProjectFileType
 * drives it all: each text is compared with the file on disk first, and the results of those
 * writes decide which refresh tool runs. A repeated call with nothing changed therefore writes
 * nothing and starts no process.
 */
#include "platform/DesktopIntegration.h"
#include "platform/SafeFileWriter.h"

namespace platform::DesktopIntegration
{
namespace
{
// A relative value is ignored, as the XDG rules ask, since it would depend on the working
// directory. juce::File expands the "~" of the fallback to the user's home.
juce::File xdgFolder (const char* variable, const char* fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);
    return juce::File (fallback);
}

// Writes through a ".saving" sibling renamed over the file, so a crash never
// leaves a half file and a failed write keeps the one that was there.
bool writeIfDifferent (const juce::File& file, const juce::String& anyLineEnds)
{
    // JUCE's XML text has "\r\n" line ends by default while the file is written with "\n". Without
    // this step the MIME package would differ on every call and be rewritten each time.
    const auto text = anyLineEnds.replace ("\r\n", "\n");
    if (file.existsAsFile() && file.loadFileAsString() == text)
        return false;

    file.getParentDirectory().createDirectory();
    return SafeFileWriter::writeText (file, text, "\n");
}

// Adds "<type>=<entry>" under [Default Applications] unless the user already
// chose a program for the type; every other line stays as it was.
bool makeDefaultApplication (const juce::File& mimeApps, const juce::String& mimeType, const juce::String& entry)
{
    juce::StringArray lines;
    if (mimeApps.existsAsFile())
        lines.addLines (mimeApps.loadFileAsString());

    int sectionLine = -1;
    bool inSection = false;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.startsWithChar ('['))
        {
            // Any other header ends the section, so the same type listed under, say, [Added
            // Associations] does not count as a chosen default.
            inSection = line == "[Default Applications]";
            if (inSection)
                sectionLine = i;
            continue;
        }
        // The whole key must match, and whatever program it names is kept, this one included.
        if (inSection && line.upToFirstOccurrenceOf ("=", false, false).trim() == mimeType)
            return false;
    }

    if (sectionLine < 0)
    {
        if (lines.size() > 0 && lines[lines.size() - 1].isNotEmpty())
            lines.add ({});
        lines.add ("[Default Applications]");
        sectionLine = lines.size() - 1;
    }
    // Directly below the header the line is sure to be in the section, whatever sections follow.
    // With no file to begin with, the result is the header and this one line.
    lines.insert (sectionLine + 1, mimeType + "=" + entry);

    return writeIfDifferent (mimeApps, lines.joinIntoString ("\n") + "\n");
}

// Runs the first match on PATH with the folder as its one argument. A tool that isn't installed is
// passed over silently, as the caches are only a convenience to the caller. Relative PATH entries
// give an empty File, which does not exist, and so are skipped. The caller's thread is held for up
// to three seconds; a tool still running then is left to finish by itself.
void runTool (const juce::String& tool, const juce::File& folder)
{
    for (auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", {}))
    {
        const auto program = juce::File::isAbsolutePath (dir) ? juce::File (dir).getChildFile (tool) : juce::File();
        if (program.existsAsFile())
        {
            juce::ChildProcess process;
            if (process.start (juce::StringArray { program.getFullPathName(), folder.getFullPathName() }, 0))
                process.waitForProcessToFinish (3000);
            return;
        }
    }
}
} // namespace

juce::File dataHome()   { return xdgFolder ("XDG_DATA_HOME", "~/.local/share"); }
juce::File configHome() { return xdgFolder ("XDG_CONFIG_HOME", "~/.config"); }
juce::File cacheHome()  { return xdgFolder ("XDG_CACHE_HOME", "~/.cache"); }

juce::String quoteForExec (const juce::String& path)
{
    // Inside double quotes the entry format reserves ", `, $ and \; each is
    // escaped with a backslash (and the key's own backslash escape doubles it).
    juce::String escaped;
    for (auto c : path)
    {
        // Two rounds of unescaping happen on reading, so /a$b is written with two backslashes
        // before the $: the key's string rule leaves one, and the quoting rule then drops it. A
        // backslash in the path needs four for the same reason.
        if (c == '\\')
            escaped << "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            escaped << "\\\\" << juce::String::charToString (c);
        else
            escaped << juce::String::charToString (c);
    }
    return "\"" + escaped + "\"";
}

// The %f stands outside the quotes, where the launcher replaces it with the path of the file to
// open; inside them it would not be a field code of its own.
juce::String desktopEntryText (const ProjectFileType& type)
{
    juce::String text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << type.appName << "\n"
         << "Comment=" << type.comment << "\n"
         << "Exec=" << quoteForExec (type.executable.getFullPathName()) << " %f\n"
         << "Icon=" << type.icon.getFullPathName() << "\n"
         << "Terminal=false\n"
         << "Categories=AudioVideo;Audio;Music;\n"
         << "MimeType=" << type.mimeType << ";\n"
         << "StartupWMClass=" << type.appName << "\n";
    return text;
}

juce::String mimePackageText (const ProjectFileType& type)
{
    juce::XmlElement info ("mime-info");
    info.setAttribute ("xmlns", "http://www.freedesktop.org/standards/shared-mime-info");
    auto* mime = info.createNewChildElement ("mime-type");
    mime->setAttribute ("type", type.mimeType);
    mime->createNewChildElement ("comment")->addTextElement (type.typeDescription);
    mime->createNewChildElement ("sub-class-of")->setAttribute ("type", "application/xml");
    mime->createNewChildElement ("glob")->setAttribute ("pattern", "*." + type.extension);
    // The glob matches by file name and this by the document's root element. setAttribute returns
    // nothing, so the next line finds the element again by name to add its second attribute.
    mime->createNewChildElement ("root-XML")->setAttribute ("localName", type.rootElement);
    mime->getChildByName ("root-XML")->setAttribute ("namespaceURI", juce::String());
    return info.toString();
}

bool registerProjectFileType (const ProjectFileType& type, bool refreshCaches)
{
    const auto data = dataHome();
    const auto desktopFile = data.getChildFile ("applications").getChildFile (type.desktopId + ".desktop");
    const auto mimeFile = data.getChildFile ("mime").getChildFile ("packages").getChildFile (type.desktopId + ".xml");

    // The three results are stored before they are combined: joining the calls with || would stop
    // at the first that wrote and skip the others.
    const auto wroteEntry = writeIfDifferent (desktopFile, desktopEntryText (type));
    const auto wroteMime = writeIfDifferent (mimeFile, mimePackageText (type));
    const auto wroteDefault = makeDefaultApplication (configHome().getChildFile ("mimeapps.list"),
                                                      type.mimeType, desktopFile.getFileName());

    if (refreshCaches)
    {
        // The tool is given the mime folder, not packages below it, because it reads packages and
        // writes its database beside it. A change to mimeapps.list alone needs neither tool.
        if (wroteMime)
            runTool ("update-mime-database", data.getChildFile ("mime"));
        if (wroteEntry)
            runTool ("update-desktop-database", data.getChildFile ("applications"));
    }

    return wroteEntry || wroteMime || wroteDefault;
}
} // namespace platform::DesktopIntegration
