/*
 * Builds manifest objects from listed fields and saves them as JSON text, handing a failed write
 * back as false.
 */
#include "tools/instruments/LibraryWriting.h"

namespace instrumentlibraries
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (auto& [k, v] : fields)
        o->setProperty (k, v);
    // The returned var holds the reference that keeps the new object alive.
    return juce::var (o);
}

bool writeJson (const juce::File& f, const juce::var& v)
{
    return f.replaceWithText (juce::JSON::toString (v, false) + "\n");
}
} // namespace instrumentlibraries
