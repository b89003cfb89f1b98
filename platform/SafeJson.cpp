/*
 * JSON bytes become a juce::var as nlohmann's parser reports what it reads, one event at a time,
 * to a Builder. An opening bracket pushes a frame, a key is remembered in the top frame, and a
 * finished value goes into the innermost open container, or becomes the root when none is open. A
 * callback that returns false stops the parse, and the first reason given is kept. parse checks
 * the size before any of this and hands out the root only when the whole text was read.
 */
#include "platform/SafeJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace platform::SafeJson
{
namespace
{
using Json = nlohmann::json;

/** Builds the var of one text from the parser's events, with a stack of its
    own: one frame per open list or object. */
class Builder final : public nlohmann::json_sax<Json>
{
public:
    explicit Builder (const Limits& l) : limits (l) {}

    juce::var root;
    juce::String error;

    bool null() override                                    { return add (juce::var()); }
    bool boolean (bool b) override                          { return add (juce::var (b)); }
    bool number_integer (number_integer_t n) override       { return add (wholeNumber (n)); }

    // The parser sends whole numbers without a minus sign here, so 5 arrives this way and still
    // becomes an int. From 9223372036854775808 up they no longer fit an int64 and become doubles,
    // which may round them.
    bool number_unsigned (number_unsigned_t n) override
    {
        if (n <= (number_unsigned_t) std::numeric_limits<juce::int64>::max())
            return add (wholeNumber ((juce::int64) n));
        return add (juce::var ((double) n));
    }

    bool number_float (number_float_t x, const string_t&) override
    {
        if (! std::isfinite (x))
            return fail ("a number out of range");
        return add (juce::var (x));
    }

    bool string (string_t& s) override                      { return add (juce::var (text (s))); }
    bool binary (binary_t&) override                        { return fail ("binary data"); }

    bool start_object (std::size_t) override
    {
        return open (juce::var (new juce::DynamicObject()), true);
    }

    bool key (string_t& k) override
    {
        auto& top = frames.back();
        // Every key counts, a repeated one too, although its later value replaces the earlier:
        // {"a":1,"a":2} counts two and keeps 2.
        if (++top.members > limits.maxMembers)
            return fail ("more than " + juce::String (limits.maxMembers) + " keys in one object");
        // A var's property needs a name; none of the texts we read has an
        // empty key.
        if (k.empty())
            return fail ("an empty key");
        top.key = juce::Identifier (text (k));
        return true;
    }

    bool end_object() override                              { return close(); }
    bool start_array (std::size_t) override                 { return open (juce::var (juce::Array<juce::var>()), false); }
    bool end_array() override                               { return close(); }

    bool parse_error (std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
    {
        if (error.isEmpty())
        {
            // The parser's message starts with its own prefix and repeats the
            // position; the reason after the last ": " is what tells.
            auto what = juce::String (e.what()).fromLastOccurrenceOf (": ", false, false);
            error = "at byte " + juce::String ((juce::uint64) position) + ": " + what;
        }
        return false;
    }

private:
    struct Frame
    {
        juce::var container;
        bool isObject = false;
        // Set by key() and used by add() for the value that follows. Each frame has its own, so
        // the keys of a nested object do not disturb the name its parent is waiting to fill.
        juce::Identifier key;
        int members = 0;
    };

    // Held by reference, so the limits must outlive the builder.
    const Limits& limits;
    std::vector<Frame> frames;

    // Picks the narrower type that holds the number: 2147483647 becomes an int, 2147483648 an
    // int64.
    static juce::var wholeNumber (juce::int64 n)
    {
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return juce::var ((int) n);
        return juce::var (n);
    }

    static juce::String text (const string_t& s)
    {
        // fromUTF8 takes its length as an int, hence the clamp.
        return juce::String::fromUTF8 (s.data(), (int) juce::jmin (s.size(), (std::size_t) std::numeric_limits<int>::max()));
    }

    bool fail (const juce::String& why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }

    bool open (juce::var container, bool isObject)
    {
        // Tested before the push: with a limit of 64, the 65th open container is refused. A plain
        // value opens no frame and has no depth.
        if ((int) frames.size() >= limits.maxDepth)
            return fail ("nested deeper than " + juce::String (limits.maxDepth) + " levels");
        frames.push_back ({ std::move (container), isObject, {}, 0 });
        return true;
    }

    bool close()
    {
        // The container is taken out and its frame popped before add() runs, so that add() finds
        // the parent on top. Without the pop it would put the container into its own frame.
        auto finished = std::move (frames.back().container);
        frames.pop_back();
        return add (std::move (finished));
    }

    bool add (juce::var value)
    {
        if (frames.empty())
        {
            root = std::move (value);
            return true;
        }
        auto& top = frames.back();
        if (top.isObject)
            top.container.getDynamicObject()->setProperty (top.key, std::move (value));
        else
            top.container.getArray()->add (std::move (value));
        return true;
    }
};
} // namespace

Result parse (const void* data, std::size_t size, const Limits& limits)
{
    // The size is judged before the pointer is looked at, and nothing is read from the text until
    // both tests pass.
    if (size > limits.maxBytes)
        return { {}, "larger than " + juce::String ((juce::uint64) limits.maxBytes) + " bytes" };
    if (data == nullptr || size == 0)
        return { {}, "no text" };

    const auto* begin = static_cast<const char*> (data);
    Builder builder (limits);
    bool ok = false;
    // An exception thrown while parsing or building ends up as the error text instead of leaving
    // this function.
    try
    {
        ok = Json::sax_parse (begin, begin + size, &builder);
    }
    catch (const std::exception& e)
    {
        builder.error = e.what();
    }

    // A failure must carry some text, since a Result with an empty error counts as success. What
    // was built up to then is dropped with the builder.
    if (! ok)
        return { {}, builder.error.isNotEmpty() ? builder.error : juce::String ("not JSON") };
    return { std::move (builder.root), {} };
}

Result parse (const juce::String& text, const Limits& limits)
{
    // The length is counted in bytes, as maxBytes is, so "é" counts as two. The pointer belongs to
    // the string, which outlives the call.
    const auto* utf8 = text.toRawUTF8();
    return parse (utf8, std::strlen (utf8), limits);
}

} // namespace platform::SafeJson
