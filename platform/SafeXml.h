#pragma once

// The reader for every XML document that comes from outside the running
// program: project files, channel presets, templates, plug-in scan results,
// settings files and plug-in settings found in imported projects.
//
// JUCE's own reader trusts its input: it can loop forever on some malformed
// documents, recurses once per nesting level, has no size limit, follows DTD
// entities to files and reads raw bytes as UTF-8 unchecked. This one uses expat
// (no recursion, entity-amplification guard) and builds JUCE's XmlElement or
// ValueTree with an explicit stack, within these limits:
//
//  - size: a document larger than Limits::maxBytes is refused before parsing
//    (256 MB by default, the project file's limit; callers reading smaller
//    kinds of document pass less).
//  - nesting: at most Limits::maxDepth levels of elements (1000 by default).
//    Our own files nest fewer than 30 levels. The trees read are later written,
//    copied and freed by JUCE's recursive code (XmlElement::writeTo,
//    ValueTree::createXml, destructors) and walked by some of ours; at 1000
//    levels those need well under 1 MB of stack (the tests run them on a thread
//    with a 512 KB stack), while every thread of ours has the system's 8 MB.
//  - attributes: at most Limits::maxAttributes on one element (1000), and at
//    most Limits::maxNames different element and attribute names in a document
//    (10000). JUCE adds an attribute or property by searching the ones already
//    there and keeps every name in one global pool, so unbounded counts would
//    make building the tree quadratic; our files use a few dozen of each.
//  - elements: at most Limits::maxElements in a document (4 million). A
//    node of a tree costs a hundred bytes or more, so this keeps what a
//    document of tiny elements builds to well under a gigabyte; the largest
//    projects hold a small fraction of that.
//  - no document type declaration at all: none of the documents we read has
//    one, and refusing it refuses every entity expansion and every reference
//    to an outside file with it.
//  - no processing instructions (the XML declaration is not one): no writer of
//    the documents we read makes them, and one inside an element is where
//    JUCE's reader loops forever, so a document holding one is taken as damaged.
//  - the bytes must be valid UTF-8 (a UTF-8 byte-order mark is allowed); the
//    encoding a document declares is not followed.
//
// What is built matches what JUCE's reader gives for a well-formed document:
// comments are left out, a run of text becomes a
// text element unless it is only white space, a CDATA section becomes a text
// element of its own, and ValueTree::fromXml's rules make the tree (text is
// dropped, "base64:" attributes become binary properties). Character
// references to characters XML 1.0 forbids (control characters, lone
// surrogates, U+FFFE and U+FFFF), which JUCE's writer produces for text
// holding them, are read back as those characters, so whatever JUCE wrote
// reads back the same.
//
// Every function may be called on any thread; none keeps state between calls.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

namespace platform::SafeXml
{

struct Limits
{
    static constexpr std::size_t defaultMaxBytes = (std::size_t) 256 * 1024 * 1024;
    static constexpr int defaultMaxDepth = 1000;
    static constexpr int defaultMaxAttributes = 1000;
    static constexpr int defaultMaxNames = 10000;
    static constexpr int defaultMaxElements = 4000000;

    std::size_t maxBytes = defaultMaxBytes;
    int maxDepth = defaultMaxDepth;
    int maxAttributes = defaultMaxAttributes;
    int maxNames = defaultMaxNames;
    int maxElements = defaultMaxElements;

    /** The same limits with another size limit. */
    Limits withMaxBytes (std::size_t bytes) const        { auto l = *this; l.maxBytes = bytes; return l; }
    Limits withMaxDepth (int depth) const                { auto l = *this; l.maxDepth = depth; return l; }
};

/** A read element, or nothing and a short reason ("line 3: mismatched tag"). */
struct XmlResult
{
    std::unique_ptr<juce::XmlElement> element;
    juce::String error;

    explicit operator bool() const noexcept             { return element != nullptr; }
};

/** A read tree (invalid on failure) and the reason when it failed. */
struct TreeResult
{
    juce::ValueTree tree;
    juce::String error;

    explicit operator bool() const noexcept             { return tree.isValid(); }
};

/** True when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
    nothing above U+10FFFF, no truncated sequence at the end. */
bool isValidUtf8 (const void* data, std::size_t size) noexcept;

/** Reads a document from bytes in memory. */
XmlResult parse (const void* data, std::size_t size, const Limits& = {});
/** Reads a document held in a string (as its UTF-8 form). */
XmlResult parse (const juce::String& text, const Limits& = {});
/** Reads a document from a regular file (a device, pipe or folder is refused);
    no more than limits.maxBytes + 1 bytes are ever read from it. */
XmlResult parseFile (const juce::File&, const Limits& = {});

/** The same, built straight into a ValueTree as ValueTree::fromXml would build
    it from the element (no XmlElement is kept on the way). */
TreeResult parseTree (const void* data, std::size_t size, const Limits& = {});
TreeResult parseTree (const juce::String& text, const Limits& = {});
TreeResult parseTreeFromFile (const juce::File&, const Limits& = {});

/** The file's bytes, if it is a regular file no larger than maxBytes; else an
    empty block and the reason. */
juce::MemoryBlock readFile (const juce::File&, std::size_t maxBytes, juce::String& error);

/** ValueTree::fromXml without recursion: the same tree for any depth. */
juce::ValueTree toValueTree (const juce::XmlElement&);

/** ValueTree::createXml without recursion: the same element for any depth. */
std::unique_ptr<juce::XmlElement> toXml (const juce::ValueTree&);

/** The number of nesting levels of a tree (1 for a tree without children),
    counted without recursion; stops counting at `stopAt`. For trees that come
    from elsewhere than this reader, before a recursive walk. */
int depthOf (const juce::ValueTree&, int stopAt = Limits::defaultMaxDepth + 1);

} // namespace platform::SafeXml
