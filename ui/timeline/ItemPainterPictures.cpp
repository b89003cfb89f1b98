// What an audio item's picture depends on, as the key it is kept under.

#include "ui/timeline/ItemPainter.h"

#include <cmath>

namespace tracks
{
namespace
{
/** Bytes of values in a row; equal rows, equal looks. */
struct KeyWriter
{
    std::string& bytes;

    template <typename T>
    void add (T value)
    {
        bytes.append (reinterpret_cast<const char*> (&value), sizeof (T));
    }

    void add (const juce::String& text)
    {
        add ((int) text.getNumBytesAsUTF8());
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    /** A length in pixels to a 64th of a pixel: scrolling moves every x by
        the same amount, give or take the last bits of a double. */
    void addPixels (double px) { add ((juce::int64) std::llround (px * 64.0)); }
};

// Items further out than this are drawn directly (whole-pixel tile places
// stay well within an int).
constexpr double farthestX = 1.0e9;
constexpr int margin = 2; // the outline's half pixel and its smoothing, around the item
} // namespace

bool ItemPainter::drawsThroughPicture (const ItemScene& scene, const SessionRecords::AudioItem& item, int i)
{
    if (! picturesEnabled || scene.getAudioItemBounds (item).getWidth() < 6.0f)
        return false;
    std::string key;
    juce::Rectangle<int> area;
    bool withName = false;
    return describePicture (scene, item, i, key, area, withName);
}

bool ItemPainter::describePicture (const ItemScene& scene, const SessionRecords::AudioItem& item, int i,
                                   std::string& key, juce::Rectangle<int>& area, bool& withName)
{
    if (item.video || scene.isFileMissing (item.file))
        return false;

    // A hovered item shows handles and labels that follow the mouse.
    if (scene.getHoverItem() == i || scene.getHoverEnvelopePoint().item == i
        || scene.getDraggedEnvelopePoint().item == i)
        return false;

    const juce::File file (item.file);
    waveforms.getThumbnailFor (file); // notices a file rewritten since
    auto& thumbnails = waveforms.getThumbnails();
    if (! thumbnails.isDone (file))
        return false; // still being read: the picture would miss peaks still to come

    const auto r = scene.getAudioItemBounds (item);
    const auto x1 = scene.beatToX (scene.timeToBeats (item.start));
    const auto x2 = juce::jmax (scene.beatToX (scene.timeToBeats (item.start + item.length)), x1 + 3.0);
    if (! (std::abs (x1) < farthestX && std::abs (x2) < farthestX))
        return false;

    // The picture is placed on whole pixels; where it falls between them it
    // is kept per eighth of a pixel (and drawn a sixteenth out at most).
    const auto eighths = std::llround (x1 * 8.0);
    const auto left = (int) std::floor ((double) eighths / 8.0);
    const auto phase = (int) (eighths - (juce::int64) left * 8);
    const auto top = (int) std::floor (r.getY());
    area = juce::Rectangle<int>::leftTopRightBottom (left - margin, top - margin, (int) std::ceil (x2) + margin,
                                                     (int) std::ceil (r.getBottom()) + margin);

    const auto lanes = scene.getLanesArea().toFloat();
    withName = r.getX() >= lanes.getX() && r.getRight() <= lanes.getRight();

    key.clear();
    KeyWriter k { key };
    k.add (item.file);
    k.add (withName);
    if (withName)
        k.add (scene.getItemCopyCount (i) >= 2);
    k.add (thumbnails.hashOf (file));
    k.add (phase);
    k.addPixels (x2 - x1);
    k.addPixels (r.getY() - top);
    k.addPixels (r.getHeight());
    k.add (item.offset);
    k.add (item.length);
    k.add (item.speed);
    k.add (item.edgeVolume);
    k.add (item.waveVolume);
    k.add (item.fadeInType);
    k.add (item.fadeOutType);
    k.add (item.channelMode);
    k.add (item.reverse);
    k.add (item.loop);
    k.add (item.muted);

    const auto [fi, fo] = scene.getItemFades (i);
    k.addPixels (scene.beatToX (scene.timeToBeats (item.start + fi)) - x1);
    k.addPixels (scene.beatToX (scene.timeToBeats (item.start + item.length - fo)) - x1);
    k.add (fi > 0.0);
    k.add (fo > 0.0);

    k.add (scene.getLaneColour (item.lane).getARGB());
    k.add (scene.getAccent().getARGB());
    k.add (scene.isAudioItemSelected (i));
    k.add (scene.isLaneAudible (item.lane));
    k.add (scene.getWaveColourMode());

    // Envelope points land where the tempo map puts them.
    const auto lead = item.offset / juce::jmax (item.speed, 0.01);
    k.add ((int) item.envelopes.size());
    for (const auto& env : item.envelopes)
    {
        k.add (env.visible);
        k.add ((int) env.points.size());
        if (! env.visible)
            continue;
        for (const auto& p : env.points)
        {
            k.addPixels (scene.beatToX (scene.timeToBeats (p.time + item.start - lead)) - x1);
            k.add (p.value);
        }
    }
    return true;
}
} // namespace tracks
