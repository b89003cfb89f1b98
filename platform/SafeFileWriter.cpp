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
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
        if (fd < 0)
            return false;
        const bool synced = ::fsync (fd) == 0;
        ::close (fd);
        return synced;
    }
}

juce::File platform::SafeFileWriter::temporaryFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".saving");
}

bool platform::SafeFileWriter::write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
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

    // rename() replaces the target atomically: at every moment the name holds
    // either the old bytes or the new ones.
    ok = ok && syncToDisk (temporary)
            && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok && temporary.existsAsFile())
        temporary.deleteFile();
    return ok;
}

bool platform::SafeFileWriter::writeXml (const juce::File& target, const juce::XmlElement& xml)
{
    return write (target, [&xml] (juce::OutputStream& out)
    {
        xml.writeTo (out, {});
        return true;
    });
}
