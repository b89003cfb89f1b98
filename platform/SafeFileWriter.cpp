#include "platform/SafeFileWriter.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // A rename only protects the old version when the new bytes are on disk
    // before the name points at them.
    bool syncToDisk (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = ::fsync (fd) == 0;
        ::close (fd);
        return synced;
    }

    // The rename itself lives in the folder: syncing it makes the new name
    // survive a power cut too. The replacement has happened either way, so a
    // folder that cannot be synced does not fail it.
    void syncFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync (fd);
        ::close (fd);
    }
}

namespace platform::SafeFileWriter
{
juce::File temporaryFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".saving");
}

bool replace (const juce::File& temporary, const juce::File& target)
{
    if (temporary == target || ! temporary.existsAsFile() || target.getFileName().isEmpty())
        return false;

    // rename() replaces the target atomically: at every moment the name holds
    // either the old bytes or the new ones (juce::File::moveFileTo deletes the
    // target first, and a move that then fails has lost it).
    if (! syncToDisk (temporary)
        || std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    syncFolder (target.getParentDirectory());
    return true;
}

bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    // An empty or root path has no folder to write beside.
    if (target == juce::File() || target.getFileName().isEmpty() || target.isDirectory())
        return false;

    const auto temporary = temporaryFor (target);
    bool ok = false;
    {
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            // A stale temporary from an earlier crash must not be appended to.
            ok = out.setPosition (0) && out.truncate().wasOk();
            ok = ok && writeContent (out);
            out.flush();
            ok = ok && out.getStatus().wasOk();
        }
    }

    ok = ok && replace (temporary, target);

    if (! ok && temporary.existsAsFile())
        temporary.deleteFile();
    return ok;
}

bool writeXml (const juce::File& target, const juce::XmlElement& xml)
{
    return write (target, [&xml] (juce::OutputStream& out)
    {
        xml.writeTo (out, {});
        return true;
    });
}

bool writeText (const juce::File& target, const juce::String& text, const char* lineEnds)
{
    return write (target, [&text, lineEnds] (juce::OutputStream& out)
    {
        return out.writeText (text, false, false, lineEnds);
    });
}
} // namespace platform::SafeFileWriter
