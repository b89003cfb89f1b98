#pragma once

// What the makers write a library with: its manifests' JSON objects and files,
// and the zip packs of FLAC takes the manifests point into.

#include "tools/instruments/SoundFontTakes.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace instrumentlibraries
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields);
bool writeJson (const juce::File& f, const juce::var& v);

struct Pack
{
    juce::ZipFile::Builder builder;
    int count = 0;

    juce::String add (const Take& t, const juce::String& name)
    {
        auto bytes = flacBytes (t);
        builder.addEntry (new juce::MemoryInputStream (std::move (bytes)), 0, name, juce::Time (2024, 0, 1, 0, 0));
        ++count;
        return name;
    }

    bool write (const juce::File& f)
    {
        f.deleteFile();
        juce::FileOutputStream out (f);
        return out.openedOk() && builder.writeToStream (out, nullptr) && (out.flush(), out.getStatus().wasOk());
    }
};
} // namespace instrumentlibraries
