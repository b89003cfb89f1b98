#pragma once

// The reader for every JSON text that comes from outside the running program:
// the engine service's replies, room files and the room profile kept inside a
// plug-in's saved state.
//
// JUCE's JSON reader trusts its input: it recurses once per nesting level (so
// a deep list overflows the stack, and a depth count of our own would have to
// know every quoting form it takes, single quotes included), its integer
// parsing overflows on long numbers, and it reads past the end of some
// truncated texts. This one parses with nlohmann-json's parser, which keeps its
// own stack and checks numbers and UTF-8, and builds JUCE's var without
// recursion, within these limits:
//
//  - size: a text larger than Limits::maxBytes is refused before parsing.
//  - nesting: at most Limits::maxDepth levels of lists and objects. The vars
//    built are later copied, compared and freed by JUCE's recursive code, so
//    the depth stays small; our own texts nest fewer than five levels.
//  - members: at most Limits::maxMembers keys in one object. JUCE adds a
//    property by searching the ones already there, so a huge object would make
//    building it quadratic.
//  - numbers: whole numbers that fit 64 bits are ints (int or int64), others
//    doubles; a number too large for a double (1e400) is refused, since no
//    finite value stands for it.
//  - the text is strict JSON (RFC 8259): no comments, no single quotes, no
//    trailing commas, valid UTF-8, nothing after the value but white space.
//
// Strings keep every character but U+0000 (a juce::String ends there).
// Every function may be called on any thread; none keeps state between calls.
//
// The sources compile into each user against its own JUCE (an interface
// library): the workstation and the plug-ins share the code, not a build.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace platform::SafeJson
{

struct Limits
{
    static constexpr std::size_t defaultMaxBytes = (std::size_t) 16 * 1024 * 1024;
    static constexpr int defaultMaxDepth = 64;
    static constexpr int defaultMaxMembers = 10000;

    std::size_t maxBytes = defaultMaxBytes;
    int maxDepth = defaultMaxDepth;
    int maxMembers = defaultMaxMembers;

    Limits withMaxBytes (std::size_t bytes) const      { auto l = *this; l.maxBytes = bytes; return l; }
    Limits withMaxDepth (int depth) const              { auto l = *this; l.maxDepth = depth; return l; }
};

/** A read value, or nothing (void) and a short reason ("at byte 12: ..."). */
struct Result
{
    juce::var value;
    juce::String error;

    explicit operator bool() const noexcept            { return error.isEmpty(); }
};

/** Reads one JSON value from UTF-8 bytes. */
Result parse (const void* data, std::size_t size, const Limits& = {});
/** Reads one JSON value held in a string (as its UTF-8 form). */
Result parse (const juce::String& text, const Limits& = {});

} // namespace platform::SafeJson
