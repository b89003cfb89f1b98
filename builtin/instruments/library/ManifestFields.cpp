/*
 * Turns the loosely typed values of a parsed manifest into plain ints, doubles, bools, strings and
 * arrays. Each reader looks its field up through find, falls back when there is none, and
 * otherwise converts whatever type it meets without failing. readEntries comes first in use: it
 * loads and parses the file and hands out the array whose elements the other functions then read.
 */
#include "builtin/instruments/library/ManifestFields.h"

#include "platform/NumberText.h"
#include "platform/SafeJson.h"

#include <cmath>
#include <limits>

namespace builtin::instruments::manifest
{

namespace
{
    // Null both when the value is no object and when it lacks the field, so callers need no type
    // check. The pointer goes into the object and lasts only as long as the object keeps that
    // property.
    const juce::var* find (const juce::var& object, const char* field)
    {
        if (auto* o = object.getDynamicObject())
            return o->getProperties().getVarPointer (juce::Identifier (field));
        return nullptr;
    }

    /** A number written as text reads through the bounded reader (JUCE's
        overflows its exponent on "1e4294967297"); one that is none is 0. */
    double numberOf (const juce::var& v)
    {
        if (v.isString())
            return platform::NumberText::toDouble (v.toString()).value_or (0.0);
        // Infinity and NaN become 0, so callers can compare and clamp the result.
        const auto d = (double) v;
        return std::isfinite (d) ? d : 0.0;
    }

    // Manifests are small; a larger file is not one of ours.
    constexpr std::size_t maxManifestBytes = (std::size_t) 64 * 1024 * 1024;
}

bool has (const juce::var& object, const char* field)    { return find (object, field) != nullptr; }

int integer (const juce::var& object, const char* field, int absent)
{
    const auto* v = find (object, field);

    if (v == nullptr)
        return absent;

    if (v->isDouble() || v->isString())
    {
        // Truncation, kept within the integers (a cast of a larger double is undefined).
        const auto d = numberOf (*v);
        return (int) std::trunc (juce::jlimit ((double) std::numeric_limits<int>::min(),
                                               (double) std::numeric_limits<int>::max(), d));
    }

    // Clamped before the cast: 4294967297 reads as 2147483647, where a plain narrowing would give
    // 1.
    if (v->isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), (juce::int64) *v);

    return (int) *v;
}

double number (const juce::var& object, const char* field, double absent)
{
    const auto* v = find (object, field);

    if (v == nullptr)
        return absent;

    return numberOf (*v);
}

bool boolean (const juce::var& object, const char* field, bool absent)
{
    const auto* v = find (object, field);
    if (v == nullptr)
        return absent;
    if (v->isString())
    {
        // Text counts as true for "true" or "yes" in any case, or for a number other than 0: "1"
        // is true, "no" reads as 0 and is false.
        const auto t = v->toString().trim();
        return t.equalsIgnoreCase ("true") || t.equalsIgnoreCase ("yes") || numberOf (*v) != 0.0;
    }
    return (bool) *v;
}

juce::String text (const juce::var& object, const char* field)
{
    const auto* v = find (object, field);
    return v == nullptr ? juce::String() : v->toString();
}

const juce::Array<juce::var>& array (const juce::var& object, const char* field)
{
    // A static empty array, so that a reference can be returned when there is nothing to refer to.
    static const juce::Array<juce::var> none;
    const auto* v = find (object, field);

    if (v != nullptr)
        if (auto* a = v->getArray())
            return *a;

    return none;
}

juce::var readEntries (const juce::File& file, const char* key)
{
    // The size is checked before loading, so an oversized file is not read into memory.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxManifestBytes)
        return {};

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    const auto read = platform::SafeJson::parse (bytes.getData(), bytes.getSize(),
                                                 platform::SafeJson::Limits().withMaxBytes (maxManifestBytes));

    if (! read)
        return {};

    // The returned var keeps the array alive after the parsed top-level object is gone.
    if (const auto* entries = find (read.value, key); entries != nullptr && entries->isArray())
        return *entries;

    return {};
}

} // namespace builtin::instruments::manifest
