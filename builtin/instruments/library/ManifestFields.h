#pragma once

// Reading the fields of a manifest's JSON objects with the value's own
// conversions: a field that is absent reads as the given default (which is
// used only when the field is absent, never for a present value), numbers
// become integers by truncation, and an element that is no object has only
// absent fields. A number written as text is read by the bounded number reader
// (platform/NumberText.h): text that is no finite number reads as 0. Any thread.

#include <juce_core/juce_core.h>

namespace builtin::instruments::manifest
{

bool has (const juce::var& object, const char* field);
int integer (const juce::var& object, const char* field, int absent = 0);
double number (const juce::var& object, const char* field, double absent = 0.0);
bool boolean (const juce::var& object, const char* field, bool absent = false);
juce::String text (const juce::var& object, const char* field);
/** The field's elements, or none when it is absent or no array. */
const juce::Array<juce::var>& array (const juce::var& object, const char* field);

/** The note and velocity ranges every pitched zone carries: "root", "lo", "hi",
    "vlo", "vhi", each 0 when absent. */
template <typename Zone>
void readRanges (Zone& zone, const juce::var& z)
{
    zone.root = integer (z, "root");
    zone.lo = integer (z, "lo");
    zone.hi = integer (z, "hi");
    zone.vlo = integer (z, "vlo");
    zone.vhi = integer (z, "vhi");
}

/** Reads the manifest file through the hostile-input reader and returns the
    array under `key` of its top-level object; none when the file is missing,
    unreadable, not JSON or lacks the array. */
juce::var readEntries (const juce::File& manifest, const char* key);

} // namespace builtin::instruments::manifest
