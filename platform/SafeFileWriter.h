#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Writes a file so that a failure can never cost the previous version: the
    content goes to a sibling named "<file name>.saving", is flushed to disk,
    and only then replaces the target in one rename. Whatever fails on the way,
    the target keeps its old bytes and no temporary file is left behind. */
namespace platform::SafeFileWriter
{
    /** The sibling the content is written to first. */
    juce::File temporaryFor (const juce::File& target);

    /** `writeContent` fills the stream and says whether it managed; false from
        it (or from the stream, or from the replacement) fails the whole write. */
    bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent);

    /** The XML writer's default text format: UTF-8 header, CR LF line ends,
        attribute lists wrapped past 60 characters. */
    bool writeXml (const juce::File& target, const juce::XmlElement& xml);
}
