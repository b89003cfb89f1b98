#pragma once

// Driving a plug-in of the kit in editor tests: its parameters read and set by
// plain value as a host sets them, and pictures of a window written into the
// build tree for a person to look at.

#include "plugins/common/KitProcessor.h"

#include <gtest/gtest.h>

namespace kittest
{
inline float value (tolva::KitProcessor& p, const char* id)
{
    return p.getTree().getRawParameterValue (id)->load();
}

inline void setParam (tolva::KitProcessor& p, const char* id, float plainValue)
{
    auto* param = p.getTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

/** Writes the image as <folder>/<fileName>, replacing an older picture. */
inline void writePng (const juce::Image& image, const juce::File& folder, const juce::String& fileName)
{
    const auto file = folder.getChildFile (fileName);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The component as it paints itself, at scale 1, in <folder>/<name>.png. */
inline void snapshot (juce::Component& c, const juce::File& folder, const juce::String& name)
{
    writePng (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), folder, name + ".png");
}
} // namespace kittest
