#include "plugins/halvex/editor/RoomView.h"

#include "plugins/halvex/editor/HxLookAndFeel.h"
#include "plugins/common/KitFont.h"

#include <cmath>

namespace halvex
{
namespace
{
const juce::StringArray typeNames { "Room", "Hall", "Plate", "Chamber", "Outdoor" };

juce::String metres (double m) { return juce::String (m, m < 10.0 ? 1 : 0); }
} // namespace

RoomView::RoomView (HalvexProcessor& p) : processor (p), seenOnsets (p.onsetCount.load())
{
    rings.reserve (maxRings + 6);
    setInterceptsMouseClicks (false, false);
}

float RoomView::ringTime() const
{
    auto& tree = processor.getTree();
    return tree.getRawParameterValue ("freeze")->load() > 0.5f ? 1000000.0f : tree.getRawParameterValue ("decay")->load();
}

void RoomView::advance (float dt)
{
    int added = 0;
    const int count = processor.onsetCount.load();
    while (seenOnsets != count)
    {
        // Onsets more than a ring's worth behind are skipped, not drawn late.
        if (count - seenOnsets <= 64 && added < 6)
        {
            const auto strength = processor.onsetLevels[(size_t) (seenOnsets & 63)].load();
            rings.push_back ({ 0.0f, strength });
            flash = juce::jmax (flash, strength);
            ++added;
        }
        ++seenOnsets;
    }
    if (added > 0)
        sinceLastRing = 0.0f;

    sinceLastRing += dt;
    const auto input = processor.inputLevel.load();
    if (input > 0.25f && sinceLastRing > 0.24f)
    {
        rings.push_back ({ 0.0f, 0.55f * input });
        sinceLastRing = 0.0f;
    }

    const auto t = ringTime();
    for (auto& r : rings)
        r.age += dt;
    rings.erase (std::remove_if (rings.begin(), rings.end(),
                                 [t] (const Ring& r) {
                                     return r.age * 0.75f > 2.6f || std::pow (10.0f, -1.4f * r.age / t) * r.strength < 0.012f;
                                 }),
                 rings.end());
    if (rings.size() > maxRings)
        rings.erase (rings.begin(), rings.begin() + (std::ptrdiff_t) (rings.size() - maxRings));

    flash *= std::exp (-dt / 0.16f);
    const auto bypassed = processor.getTree().getRawParameterValue ("bypass")->load() > 0.5f;
    const auto target = bypassed ? 0.0f : processor.wetLevel.load();
    wetSmoothed += (1.0f - std::exp (-dt / 0.12f)) * (target - wetSmoothed);
    repaint();
}

juce::String RoomView::caption() const
{
    const auto s = processor.readSettings();
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 ")), times (juce::CharPointer_UTF8 (" \xc3\x97 "));
    auto text = typeNames[juce::jlimit (0, 4, s.mode)];
    if (s.mode != modePlate)
    {
        const auto room = roomAcoustics (s);
        text << dot << metres (room.width) << times << metres (room.length) << times << metres (room.height) << " m" << dot
             << kMaterials[(size_t) juce::jlimit (0, materialCount - 1, s.walls)].name;
    }
    text << dot << "decay " << juce::String (s.decay, s.decay < 10.0f ? 2 : 1) << " s";
    return text;
}

void RoomView::paint (juce::Graphics& g)
{
    juce::Path clip;
    clip.addRoundedRectangle (getLocalBounds().toFloat(), 7.0f);
    g.setColour (juce::Colour (0xff0f0f12));
    g.fillPath (clip);
    g.reduceClipRegion (clip);

    const auto text = caption();
    const auto font = tolva::getFont (10.0f);
    const auto width = font.getStringWidthFloat (text) + 18.0f;
    g.setColour (colours::background.withAlpha (0.78f));
    g.fillRoundedRectangle (8.0f, 8.0f, width, 20.0f, 5.0f);
    g.setColour (colours::text);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (16.0f, 8.0f, width, 20.0f), juce::Justification::centredLeft, false);
}
} // namespace halvex
