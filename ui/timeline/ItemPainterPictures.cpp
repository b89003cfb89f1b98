// What an audio item's picture depends on, as the key it is kept under.

#include "ui/timeline/ItemPainter.h"

#include "ui/kit/SoftwareTarget.h"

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

bool ItemPainter::drawsThroughPicture (const ItemScene& scene, const SessionRecords::AudioItem& item, int i, int scale)
{
    if (! picturesEnabled || scale < 1 || scene.getAudioItemBounds (item).getWidth() < 6.0f)
        return false;
    std::string key;
    juce::Rectangle<int> area;
    bool withName = false;
    return describePicture (scene, item, i, key, area, withName, scale);
}

int ItemPainter::pictureScaleOf (juce::Graphics& g)
{
    auto& context = g.getInternalContext();
    const auto* state = SoftwareTarget::stateOf (context);
    if (state == nullptr)
        return context.getPhysicalPixelScaleFactor() == 1.0f ? 1 : 0;
    const auto& t = state->transform;
    if (t.isOnlyTranslated)
        return 1;
    // A whole scale with the panel's pixels on whole pixels of the target.
    const auto& m = t.complexTransform;
    const auto k = m.mat00;
    if (m.mat01 != 0.0f || m.mat10 != 0.0f || m.mat11 != k || k != std::round (k) || k < 1.0f || k > 4.0f
        || m.mat02 != std::round (m.mat02) || m.mat12 != std::round (m.mat12))
        return 0;
    return (int) k;
}

bool ItemPainter::describePicture (const ItemScene& scene, const SessionRecords::AudioItem& item, int i,
                                   std::string& key, juce::Rectangle<int>& area, bool& withName, int scale)
{
    if (scale < 1)
        return false;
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

    // In the picture's pixels: the panel's times the scale.
    const double k = scale;
    const auto r = scene.getAudioItemBounds (item) * (float) scale;
    const auto x1 = scene.beatToX (scene.timeToBeats (item.start)) * k;
    const auto x2 = juce::jmax (scene.beatToX (scene.timeToBeats (item.start + item.length)) * k, x1 + 3.0 * k);
    if (! (std::abs (x1) < farthestX && std::abs (x2) < farthestX))
        return false;

    // The picture is placed on whole pixels; where it falls between them it
    // is kept per eighth of a pixel (and drawn a sixteenth out at most).
    const auto eighths = std::llround (x1 * 8.0);
    const auto left = (int) std::floor ((double) eighths / 8.0);
    const auto phase = (int) (eighths - (juce::int64) left * 8);
    const auto top = (int) std::floor (r.getY());
    const auto around = margin * scale;
    area = juce::Rectangle<int>::leftTopRightBottom (left - around, top - around, (int) std::ceil (x2) + around,
                                                     (int) std::ceil (r.getBottom()) + around);

    const auto lanes = scene.getLanesArea().toFloat() * (float) scale;
    withName = r.getX() >= lanes.getX() && r.getRight() <= lanes.getRight();

    key.clear();
    KeyWriter kw { key };
    if (scale != 1)
        kw.add (scale);
    kw.add (item.file);
    kw.add (withName);
    if (withName)
        kw.add (scene.getItemCopyCount (i) >= 2);
    kw.add (thumbnails.hashOf (file));
    kw.add (phase);
    kw.addPixels (x2 - x1);
    kw.addPixels (r.getY() - top);
    kw.addPixels (r.getHeight());
    kw.add (item.offset);
    kw.add (item.length);
    kw.add (item.speed);
    kw.add (item.edgeVolume);
    kw.add (item.waveVolume);
    kw.add (item.fadeInType);
    kw.add (item.fadeOutType);
    kw.add (item.channelMode);
    kw.add (item.reverse);
    kw.add (item.loop);
    kw.add (item.muted);

    const auto [fi, fo] = scene.getItemFades (i);
    kw.addPixels (scene.beatToX (scene.timeToBeats (item.start + fi)) * k - x1);
    kw.addPixels (scene.beatToX (scene.timeToBeats (item.start + item.length - fo)) * k - x1);
    kw.add (fi > 0.0);
    kw.add (fo > 0.0);

    kw.add (scene.getLaneColour (item.lane).getARGB());
    kw.add (scene.getAccent().getARGB());
    kw.add (scene.isAudioItemSelected (i));
    kw.add (scene.isLaneAudible (item.lane));
    kw.add (scene.getWaveColourMode());

    // Envelope points land where the tempo map puts them.
    const auto lead = item.offset / juce::jmax (item.speed, 0.01);
    kw.add ((int) item.envelopes.size());
    for (const auto& env : item.envelopes)
    {
        kw.add (env.visible);
        kw.add ((int) env.points.size());
        if (! env.visible)
            continue;
        for (const auto& p : env.points)
        {
            kw.addPixels (scene.beatToX (scene.timeToBeats (p.time + item.start - lead)) * k - x1);
            kw.add (p.value);
        }
    }
    return true;
}
} // namespace tracks
