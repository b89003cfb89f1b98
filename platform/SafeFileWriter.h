#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Writes a file so that a failure can never cost the previous version: the
    content goes to a sibling named "<file name>.saving", is flushed to disk,
    and only then replaces the target in one rename(2). The target is never
    deleted first, so whatever fails on the way (or if the process dies at any
    moment), the target's name holds either the old bytes or the new ones.

    Every function here may be called on any thread; none of them may be called
    on the audio thread (they touch files). */
namespace platform::SafeFileWriter
{
    /** The sibling the content is written to first. */
    juce::File temporaryFor (const juce::File& target);

    /** `writeContent` fills the stream and says whether it managed; false from
        it (or from the stream, or from the replacement) fails the whole write.
        A failed write leaves the target as it was and no temporary behind. */
    bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent);

    /** The XML writer's default text format: UTF-8 header, CR LF line ends,
        attribute lists wrapped past 60 characters. */
    bool writeXml (const juce::File& target, const juce::XmlElement& xml);

    /** Text as UTF-8 without a byte-order mark, every line end written as
        `lineEnds` ("\n" or "\r\n"). */
    bool writeText (const juce::File& target, const juce::String& text, const char* lineEnds);

    /** For callers that write their own temporary file through a stream (takes,
        renders, copies of media): flushes `temporary` to disk and renames it over
        `target` in one rename(2), never deleting the target first. Keep both in
        one folder: a rename cannot cross file systems. On failure the target is
        untouched and `temporary` is left where it is, for the caller to keep or
        delete (a take that cannot be renamed is still the user's recording). */
    bool replace (const juce::File& temporary, const juce::File& target);
}
