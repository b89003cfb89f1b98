#include "engine/devices/CheckedFileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace engine
{

namespace
{
    constexpr size_t bufferSize = 65536;
}

std::unique_ptr<CheckedFileStream> CheckedFileStream::create (const juce::File& target, std::shared_ptr<Outcome> result,
                                                              juce::String& error)
{
    const int descriptor = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (descriptor < 0)
    {
        error = describe (target, std::strerror (errno));
        return {};
    }

    return std::unique_ptr<CheckedFileStream> (new CheckedFileStream (target, descriptor, std::move (result)));
}

CheckedFileStream::CheckedFileStream (const juce::File& f, int descriptor, std::shared_ptr<Outcome> o)
    : file (f), fd (descriptor), outcome (std::move (o)), buffer (bufferSize)
{
}

CheckedFileStream::~CheckedFileStream()
{
    writeBuffer();

    // A rename after this must find the bytes on disk; and some file systems report
    // a failed write only here.
    if (::fsync (fd) != 0)
        fail (errno);

    if (::close (fd) != 0)
        fail (errno);

    outcome->closed = true;
}

juce::String CheckedFileStream::describe (const juce::File& f, const juce::String& reason)
{
    return "Couldn't write " + f.getFullPathName() + ": " + reason;
}

bool CheckedFileStream::fail (int error)
{
    // The first failure is the one to tell.
    if (outcome->error.isEmpty())
        outcome->error = describe (file, std::strerror (error));

    return false;
}

bool CheckedFileStream::writeBuffer()
{
    const char* data = buffer.data();
    size_t left = buffered;
    buffered = 0;

    // A write cut short (the disk filled during it) goes on with the rest: the
    // next one then says why it cannot.
    while (left > 0)
    {
        const auto done = ::write (fd, data, left);

        if (done < 0)
        {
            if (errno == EINTR)
                continue;

            return fail (errno);
        }

        if (done == 0)
            return fail (ENOSPC);

        data += done;
        left -= (size_t) done;
    }

    return outcome->error.isEmpty();
}

void CheckedFileStream::flush()
{
    writeBuffer();
}

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    if (newPosition == position)
        return true;

    // Writes go on after a failure (a writer that failed rewrites its header so that
    // what did reach the disk can be read), but the first failure stays told.
    writeBuffer();

    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return fail (errno);

    position = newPosition;
    return true;
}

bool CheckedFileStream::write (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);
    position += (juce::int64) numBytes;

    while (numBytes > 0)
    {
        auto n = std::min (numBytes, buffer.size() - buffered);
        std::memcpy (buffer.data() + buffered, bytes, n);
        buffered += n;
        bytes += n;
        numBytes -= n;

        if (buffered == buffer.size())
            writeBuffer();
    }

    return outcome->error.isEmpty();
}

} // namespace engine
