/*
 * Autosaves derives the autosave's file name from the project's current file and remembers two
 * more files, the last one written and the one the project was recovered from, so that both can be
 * removed once something newer replaces them. follow() resets that memory for each opened project,
 * writeIfModified() moves it forward and discard() clears it. RunningLock is independent of it:
 * claim() reads the previous run's lock before overwriting it, noteAutosave() rewrites it, and
 * release() deletes it.
 */
#include "ui/main/Autosave.h"

#include "session/Session.h"
#include "platform/SafeFileWriter.h"

#include <cstring>

namespace
{
constexpr const char* suffix = ".autosave.tlv";

juce::String freshUntitledKey()
{
    // Padding to 16 hex digits covers all 64 bits, so keys have one fixed length.
    juce::Random random;
    return "u" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
}
} // namespace

Autosaves::Autosaves (const juce::File& f) : folder (f), untitledKey (freshUntitledKey()) {}

juce::File Autosaves::fileFor (const juce::File& projectFile, const juce::String& key) const
{
    if (projectFile == juce::File())
        return folder.getChildFile ("Untitled." + key + suffix);

    const auto pathKey = juce::String::toHexString ((juce::int64) projectFile.getFullPathName().hashCode64())
                             .paddedLeft ('0', 16);
    return folder.getChildFile (projectFile.getFileNameWithoutExtension() + "." + pathKey + suffix);
}

void Autosaves::follow (const Session&, const juce::File& recovered)
{
    // Forgetting lastWritten here keeps the next write from deleting the previous project's
    // autosave as a stale name of this one.
    untitledKey = freshUntitledKey();
    recoveredFrom = recovered;
    lastWritten = juce::File();
}

juce::File Autosaves::currentFile (const Session& session) const
{
    return fileFor (session.getProjectFile(), untitledKey);
}

juce::File Autosaves::recoverable (const Session& session) const
{
    // The project's own copy comes first because it holds later work than the file it was
    // recovered from.
    if (auto own = currentFile (session); own.existsAsFile())
        return own;
    if (recoveredFrom.existsAsFile())
        return recoveredFrom;
    return {};
}

juce::String Autosaves::writeIfModified (Session& session)
{
    if (! session.isModified())
        return {};

    const auto target = currentFile (session);
    if (! folder.createDirectory())
        return "Could not make the folder " + folder.getFullPathName();

    // The new copy is written before any older one is deleted, so a failed write leaves the
    // earlier autosaves on disk and still remembered.
    if (auto error = session.getDocument().writeAutosaveCopy (target); error.isNotEmpty())
        return error;

    // A Save as since the last autosave renamed the project: the old name's copy is stale.
    if (lastWritten != juce::File() && lastWritten != target)
        lastWritten.deleteFile();
    lastWritten = target;

    // The project's own copy is newer than the one it was recovered from.
    if (recoveredFrom != juce::File() && recoveredFrom != target)
    {
        recoveredFrom.deleteFile();
        recoveredFrom = juce::File();
    }
    return {};
}

void Autosaves::discard (const Session& session)
{
    // After a Save as the current name can differ from the one last written, so deleting only the
    // current file would leave the old copy behind.
    currentFile (session).deleteFile();
    if (lastWritten != juce::File())
        lastWritten.deleteFile();
    if (recoveredFrom != juce::File())
        recoveredFrom.deleteFile();
    lastWritten = juce::File();
    recoveredFrom = juce::File();
}

juce::String Autosaves::projectNameOf (const juce::File& autosave)
{
    auto name = autosave.getFileName();
    if (! name.endsWith (suffix))
        return name;
    // "Mix.v2.<key>.autosave.tlv" loses its last 13 characters, then the key after the last dot,
    // and comes back as "Mix.v2.tlv".
    name = name.dropLastCharacters ((int) std::strlen (suffix));
    // Take the key off: the text after the last dot.
    if (const auto dot = name.lastIndexOfChar ('.'); dot > 0)
        name = name.substring (0, dot);
    return name + ".tlv";
}

//==============================================================================
RunningLock::RunningLock (const juce::File& f) : file (f) {}

bool RunningLock::claim()
{
    existed = file.existsAsFile();
    lastRunAutosave = juce::File();
    if (existed)
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        if (lines.size() > 1 && juce::File::isAbsolutePath (lines[1].trim()))
            lastRunAutosave = juce::File (lines[1].trim());
    }

    startTime = juce::Time::getCurrentTime().toISO8601 (true);
    noted = juce::File();
    claimed = true;
    write();
    return existed;
}

void RunningLock::noteAutosave (const juce::File& autosave)
{
    // Ignored before claim() and after release(); an unchanged file is not written again.
    if (! claimed || autosave == noted)
        return;
    noted = autosave;
    write();
}

void RunningLock::release()
{
    if (! claimed)
        return;
    // Cleared so that a late noteAutosave() cannot bring the deleted lock back.
    claimed = false;
    file.deleteFile();
}

void RunningLock::write()
{
    // A lock that cannot be written only means the next start sees none.
    file.getParentDirectory().createDirectory();
    juce::String text = startTime;
    if (noted != juce::File())
        text << "\n" << noted.getFullPathName();
    platform::SafeFileWriter::writeText (file, text, "\n");
}
