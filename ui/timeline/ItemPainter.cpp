#include "ui/timeline/ItemPainter.h"
#include "ui/timeline/ItemTileScene.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/kit/TranslucentFill.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include <cstring>
#include <unordered_map>
#include <mutex>

namespace tracks
{
namespace
{
juce::Rectangle<float> grownOut (juce::Rectangle<float> r, float by)
{
    return r.expanded (by).getSmallestIntegerContainer().toFloat();
}

/** Begins a transparency layer clipped near r when alpha is below 1; ends it on destruction. */
struct FadedLayer
{
    FadedLayer (juce::Graphics& gr, juce::Rectangle<float> r, float grow, float alpha) : g (gr), active (alpha < 1.0f)
    {
        if (! active)
            return;
        g.saveState();
        g.reduceClipRegion (grownOut (r, grow).toNearestInt());
        g.beginTransparencyLayer (alpha);
    }
    ~FadedLayer()
    {
        if (! active)
            return;
        g.endTransparencyLayer();
        g.restoreState();
    }
    juce::Graphics& g;
    bool active;
};
} // namespace

const juce::Font& itemLabelFont()
{
    static const juce::Font font = Theme::font (10.0f);
    return font;
}

juce::Path pathWithin (const std::vector<juce::Point<float>>& points, juce::Range<float> span)
{
    juce::Path path;
    const auto n = points.size();
    size_t from = 0, to = n;
    while (from + 1 < n && points[from + 1].x <= span.getStart())
        ++from;
    while (to > from + 2 && points[to - 2].x >= span.getEnd())
        --to;
    const auto cut = [] (juce::Point<float> a, juce::Point<float> b, float x)
    {
        return b.x == a.x ? a : juce::Point<float> (x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x));
    };
    for (auto i = from; i < to; ++i)
    {
        auto p = points[i];
        if (i == from && i + 1 < to && p.x < span.getStart())
            p = cut (p, points[i + 1], span.getStart());
        if (i + 1 == to && i > from && p.x > span.getEnd())
            p = cut (points[i - 1], p, span.getEnd());
        if (i == from)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

void fillBetweenPixels (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const auto inside = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (r.getX()), (int) std::ceil (r.getY()),
                                                                  (int) std::floor (r.getRight()),
                                                                  (int) std::floor (r.getBottom()));
    if (inside.isEmpty())
    {
        g.setColour (colour);
        g.fillRect (r);
        return;
    }
    TranslucentFill::fillRect (g, inside.toFloat(), colour);
    juce::Graphics::ScopedSaveState saved (g);
    g.excludeClipRegion (inside);
    g.fillRect (r);
}

void drawChain (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    // Two links, each a rounded outline at 45 degrees, overlapping in the middle.
    juce::Path links;
    const auto c = box.getCentre();
    const auto l = box.getWidth() * 0.62f, t = box.getWidth() * 0.34f;
    for (const auto side : { -1.0f, 1.0f })
        links.addRoundedRectangle (c.x - l / 2.0f + side * l * 0.3f, c.y - t / 2.0f, l, t, t / 2.0f);
    links.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f, c.x, c.y));
    g.setColour (colour);
    g.strokePath (links, juce::PathStrokeType (1.2f));
}

double fadeShape (double x, int type) noexcept
{
    switch (type)
    {
        case 2: return std::sin (x * juce::MathConstants<double>::halfPi);
        case 3: return 1.0 - std::cos (x * juce::MathConstants<double>::halfPi);
        case 4: return (1.0 - std::cos (x * juce::MathConstants<double>::pi)) / 2.0;
        default: return x;
    }
}

ItemPainter::ItemPainter (WaveformPainter& w) : waveforms (w) {}

float ItemPainter::envelopeYAt (const ItemScene& scene, const SessionRecords::AudioItem& item, float value)
{
    const auto r = scene.getAudioItemBounds (item);
    const auto top = r.getY() + 14.0f;
    const auto span = juce::jmax (0.0f, juce::jmax (0.0f, r.getBottom() - top) - 4.0f);
    return top + span - span * juce::jlimit (0.0f, 1.0f, value);
}

void ItemPainter::drawLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, float width,
                             juce::Colour colour)
{
    if (labelLayouts.size() > maxLabelLayouts)
        labelLayouts.clear();

    auto found = labelLayouts.find (text);
    if (found == labelLayouts.end())
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (itemLabelFont(), text, 0.0f, itemLabelFont().getAscent());
        found = labelLayouts.emplace (text, std::move (glyphs)).first;
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (juce::Rectangle<float> (at.x, at.y, width, 12.0f).getSmallestIntegerContainer());
    g.setColour (colour);
    found->second.draw (g, juce::AffineTransform::translation (at.x, at.y));
}

namespace
{
/** The two ends and a middle column of item blocks as the renderer draws
    them (Theme::fillColouredBlock), kept by everything they depend on: the
    part, where its edge falls within a pixel (to a 64th), the rows' offset
    and the height, colour and selection. Every block of a lane has the same
    rows and colours and its ends fall on one of 64 places in a pixel, so a
    zoom gesture's frames find nearly all of them made. Shared by the threads
    drawing pictures, within a bound of its own. */
class BlockPieces
{
public:
    enum Part
    {
        leftEnd,
        middle,
        rightEnd
    };
    static constexpr int endWidth = 9; // from a pixel left of the left edge to 7 right of it (the right mirrored)

    struct Piece
    {
        int width = 0, height = 0;
        std::vector<juce::PixelARGB> pixels;
    };

    static BlockPieces& shared()
    {
        static BlockPieces pieces;
        return pieces;
    }

    /** The piece with its top row one above the block's first (whose top lies yOffset - 1 into it). */
    std::shared_ptr<const Piece> get (Part part, int phase, float yOffset, float height, juce::Colour colour,
                                      bool selected)
    {
        const Key key { part, phase, yOffset, height, colour.getARGB(), selected };
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (auto found = pieces.find (key); found != pieces.end())
                return found->second;
        }
        auto made = make (key);
        const std::lock_guard<std::mutex> hold (lock);
        if (pieces.size() >= maxPieces)
            pieces.clear();
        pieces[key] = made;
        return made;
    }

private:
    struct Key
    {
        int part, phase;
        float yOffset, height;
        juce::uint32 argb;
        bool selected;
        bool operator== (const Key& o) const noexcept
        {
            return part == o.part && phase == o.phase && yOffset == o.yOffset && height == o.height && argb == o.argb
                && selected == o.selected;
        }
    };
    struct KeyHash
    {
        size_t operator() (const Key& k) const noexcept
        {
            auto h = std::hash<float>() (k.yOffset) * 31u + std::hash<float>() (k.height);
            h = h * 31u + k.argb;
            return h * 131u + (size_t) (k.part * 128 + k.phase * 2 + (k.selected ? 1 : 0));
        }
    };

    static std::shared_ptr<const Piece> make (const Key& k)
    {
        // Far from the piece the block's other end leaves it as it would be.
        const auto at = (float) k.phase / 64.0f;
        const auto rows = (int) std::ceil (k.yOffset + k.height) + 2;
        const auto width = k.part == middle ? 1 : endWidth;
        const auto block = k.part == leftEnd  ? juce::Rectangle<float> (1.0f + at, k.yOffset, 1000.0f, k.height)
                         : k.part == rightEnd ? juce::Rectangle<float> (7.0f + at - 1000.0f, k.yOffset, 1000.0f, k.height)
                                              : juce::Rectangle<float> (-500.0f, k.yOffset, 1000.0f, k.height);
        juce::Image image (juce::Image::ARGB, width, rows, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            Theme::fillColouredBlock (g, block, 5.0f, juce::Colour (k.argb), k.selected);
        }
        auto piece = std::make_shared<Piece>();
        piece->width = width;
        piece->height = rows;
        piece->pixels.resize ((size_t) (width * rows));
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < rows; ++y)
            std::memcpy (piece->pixels.data() + (size_t) (y * width), data.getLinePointer (y),
                         (size_t) width * sizeof (juce::PixelARGB));
        return piece;
    }

    static constexpr size_t maxPieces = 4096; // some 9 MB at the most
    std::mutex lock;
    std::unordered_map<Key, std::shared_ptr<const Piece>, KeyHash> pieces;
};
} // namespace

void ItemPainter::fillBlock (juce::Graphics& g, const WaveformPainter::PixelTarget* pictureTarget,
                             juce::Rectangle<float> r, juce::Colour lane, bool selected)
{
    // A block's rows are the same colour all along its middle: its gradient
    // is one colour a row, and its outline, rim and highlight run straight
    // along it there. Its look depends only on its height, rows and colours
    // and where its ends fall within a pixel: in a picture it is put
    // together from pieces the renderer drew once (BlockPieces), its ends
    // placed to a 64th of a pixel, its middle a column copied along the rows.
    const auto quantised = [] (double x, int& whole)
    {
        const auto sixtyFourths = std::llround (x * 64.0);
        whole = (int) std::floor ((double) sixtyFourths / 64.0);
        return (int) (sixtyFourths - (juce::int64) whole * 64);
    };
    int left = 0, right = 0;
    const auto leftPhase = quantised (r.getX(), left), rightPhase = quantised (r.getRight(), right);
    const auto middle = juce::Range<int> (left + 8, right - 7);
    if (pictureTarget == nullptr || middle.getLength() < 1 || ! (r.getHeight() > 0.0f)
        || pictureTarget->image.getFormat() != juce::Image::ARGB || std::abs (r.getX()) > 1.0e8f
        || std::abs (r.getRight()) > 1.0e8f)
    {
        Theme::fillColouredBlock (g, r, 5.0f, lane, selected);
        return;
    }

    const auto top = (int) std::floor (r.getY()) - 1;
    const auto yOffset = r.getY() - (float) (top + 1) + 1.0f;
    auto& pieces = BlockPieces::shared();
    const auto leftPiece = pieces.get (BlockPieces::leftEnd, leftPhase, yOffset, r.getHeight(), lane, selected);
    const auto rightPiece = pieces.get (BlockPieces::rightEnd, rightPhase, yOffset, r.getHeight(), lane, selected);
    const auto column = pieces.get (BlockPieces::middle, 0, yOffset, r.getHeight(), lane, selected);

    const auto clip = g.getClipBounds();
    auto image = pictureTarget->image; // the same pixels
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto offset = pictureTarget->offset;
    const auto place = [&] (const BlockPieces::Piece& piece, int x0, int x1, bool repeated)
    {
        const auto area = juce::Rectangle<int>::leftTopRightBottom (x0, top, x1, top + piece.height)
                              .getIntersection (clip)
                              .getIntersection (juce::Rectangle<int> (pixels.width, pixels.height) - offset);
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (area.getX() + offset.x, y + offset.y));
            const auto* from = piece.pixels.data() + (size_t) ((y - top) * piece.width);
            if (repeated)
                std::fill (row, row + area.getWidth(), from[0]);
            else
                std::memcpy (row, from + (area.getX() - x0), (size_t) area.getWidth() * sizeof (juce::PixelARGB));
        }
    };
    place (*leftPiece, left - 1, left - 1 + BlockPieces::endWidth, false);
    place (*column, middle.getStart(), middle.getEnd(), true);
    place (*rightPiece, right - 7, right - 7 + BlockPieces::endWidth, false);
}

void ItemPainter::drawVideoStrip (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                                  juce::Rectangle<float> r, double x1, double x2, float vL, float vR, juce::Colour lane)
{
    const auto lanes = scene.getLanesArea().toFloat();
    const juce::Rectangle<float> band (r.getX() + 1.0f, r.getY() + 13.0f, juce::jmax (r.getWidth() - 2.0f, 0.0f),
                                       juce::jmax (r.getHeight() - 26.0f, 0.0f) + 9.0f);
    g.setColour (juce::Colour (0xff120f1a));
    g.fillRect (band);

    const auto F = juce::jmax (1.5 * band.getHeight(), 18.0);
    const auto frameColour = lane.withSaturation (0.35f).withBrightness (0.32f);
    const auto end = juce::jmin ((double) lanes.getRight(), x2);
    for (auto f = x1 + std::floor ((juce::jmax ((double) lanes.getX(), x1) - x1) / F) * F; f < end; f += F)
    {
        const auto frame = juce::Rectangle<float> ((float) f + 2.0f, band.getY() + 6.0f, (float) F - 4.0f,
                                                   band.getHeight() - 12.0f)
                               .getIntersection (band);
        g.setColour (frameColour);
        g.fillRoundedRectangle (frame, 2.0f);
        g.setColour (juce::Colour (0xff050407));
        const auto hx = (float) (f + F / 2.0 - 2.0);
        g.fillRoundedRectangle ({ hx, band.getY() + 1.5f, 4.0f, 3.0f }, 1.0f);
        g.fillRoundedRectangle ({ hx, band.getBottom() - 4.5f, 4.0f, 3.0f }, 1.0f);
    }

    g.setColour (juce::Colour (0xffd9ccff).withAlpha (0.75f));
    g.setFont (Theme::monoFont (9.5f));
    g.drawText (scene.formatVideoTimecode (item.offset),
                juce::Rectangle<float> (vL + 6.0f, r.getBottom() - 12.0f, juce::jmax (vR - vL - 12.0f, 0.0f), 10.0f)
                    .toNearestInt(),
                juce::Justification::bottomLeft, true);
}

void ItemPainter::planItemWaveform (WaveformPainter::Plan& plan, juce::Rectangle<int> clip, const ItemScene& scene,
                                    const SessionRecords::AudioItem& item, juce::Rectangle<float> r, double x1,
                                    double x2, juce::Colour lane)
{
    juce::Colour c;
    switch (scene.getWaveColourMode())
    {
        case 1: c = lane.withSaturation (0.4f).withBrightness (0.8f); break;
        case 2: c = juce::Colour (0xffe8b84a); break;
        default: c = juce::Colour (0xff6bac8b); break;
    }
    c = c.withAlpha (0.9f);

    auto& thumb = waveforms.getThumbnailFor (juce::File (item.file));
    const auto T = thumb.getTotalLength();
    if (! (T > 0.0) || x2 <= x1)
        return;

    const auto dB = item.waveVolume + item.edgeVolume;
    const auto gain = dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
    const auto top = r.getY() + 12.0f;
    const auto height = juce::jmax (r.getHeight() - 24.0f, 0.0f) + 8.0f;
    const auto range = item.speed * item.length;

    if (! item.loop || T >= item.offset + range)
    {
        waveforms.planWaveform (plan, clip, scene, item, x1 + 1.0, x2 - 1.0, top, height, item.offset,
                                item.offset + range, gain, item.reverse, c, item.channelMode);
        return;
    }

    // A looped item whose file ends before its range: copies of the file, a
    // mark where each new copy begins; reversed, mirrored about the middle.
    const auto k = (x2 - x1 - 2.0) / range;
    const auto lanes = scene.getLanesArea().toFloat();
    const auto mirror = [&] (double x) { return item.reverse ? x1 + x2 - x : x; };
    auto remaining = range;
    auto s = item.offset;
    auto x = x1 + 1.0;
    for (int segment = 0; remaining > 1.0e-4; ++segment)
    {
        const auto m = juce::jmin (T - s, remaining);
        if (m <= 1.0e-4)
            break; // an offset at or past the file's end: nothing to lay out
        const auto w = m * k;

        const auto a = mirror (x), b = mirror (x + w);
        waveforms.planWaveform (plan, clip, scene, item, juce::jmin (a, b), juce::jmax (a, b), top, height, s, s + m,
                                gain, item.reverse, c, item.channelMode);
        if (segment > 0)
        {
            const auto markX = (float) std::round (a);
            if (markX >= lanes.getX() && markX < lanes.getRight())
            {
                WaveformPainter::Plan::Step mark { WaveformPainter::Plan::Kind::verticalLine,
                                                   juce::Colour (0xff6e6e7c).withAlpha (0.5f) };
                mark.rect = { (float) (int) markX, top, 1.0f, height };
                plan.steps.push_back (mark);
            }
        }
        remaining -= m;
        s = 0.0;
        x += w;
    }
}

void ItemPainter::drawAudioItem (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                                 int i)
{
    const auto r = scene.getAudioItemBounds (item);
    const auto lane = scene.getLaneColour (item.lane);
    const auto selected = scene.isAudioItemSelected (i);
    const auto missing = scene.isFileMissing (item.file);
    const auto audible = scene.isLaneAudible (item.lane);
    const auto accent = scene.getAccent();

    if (r.getWidth() < 6.0f && ! item.video)
    {
        const auto faded = item.muted || missing || ! audible;
        g.setColour (lane.withMultipliedBrightness (0.75f).withAlpha (faded ? 0.35f : 0.9f));
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getY() + 1.0f, r.getWidth(), juce::jmax (r.getHeight() - 2.0f, 0.0f)));
        if (selected)
        {
            g.setColour (accent);
            g.drawRect (r, 1.0f);
        }
        return;
    }

    const auto alpha = strengthOf (scene, item);

    std::string key;
    juce::Rectangle<int> area;
    bool nameInPicture = false;
    // Pictures are kept in whole pixels of the target: unscaled, or at a
    // whole interface scale (the target's pixels then are the picture's);
    // any other scale is drawn directly.
    const int scale = pictureScaleOf (g);
    if (picturesEnabled && describePicture (scene, item, i, key, area, nameInPicture, scale))
    {
        const auto core = pictureCore (r, alpha, scale);
        const auto shown = g.getClipBounds().getIntersection (scene.getLanesArea());
        const auto visible = scale == 1 ? shown : shown * scale;
        // The first item of a paint at a new view or clip (a zoom's) to
        // lack a tile has the lacking tiles of every item made at once.
        if (makesAhead && pictures.lacksAny (key, area, visible)
            && ! (lastPrepared == Prepared { &scene, shown, scene.beatToX (0.0), scene.getPixelsPerBeat(), scale }))
            preparePictures (g, scene);
        {
            // Copied in the picture's own pixels.
            juce::Graphics::ScopedSaveState saved (g);
            if (scale != 1)
                g.addTransform (juce::AffineTransform::scale (1.0f / (float) scale));
            pictures.draw (g, key, area, visible, core, [&] (juce::Graphics& tg, juce::Rectangle<int> tile)
            {
                drawScaledTile (tg, tile, scale, [&] (juce::Graphics& pg, juce::Rectangle<int> part)
                {
                    WaveformPainter::Plan plan;
                    planTile (plan, part, scene, item, alpha);
                    drawTileBody (pg, part, scene, item, i, alpha, plan, directScratch, scale);
                    if (nameInPicture)
                        drawItemName (pg, scene, item, i, alpha);
                });
            });
        }
        if (nameInPicture)
            return;
    }
    else
    {
        drawItemBody (g, scene, item, i, alpha, {});
    }

    drawItemName (g, scene, item, i, alpha);
}

bool ItemPainter::layOutName (const ItemScene& scene, const SessionRecords::AudioItem& item, int i, float alpha,
                              NameLayout& out)
{
    // The name keeps to the visible part of the item, so it is drawn apart
    // from the item's picture, which does not know where the view ends.
    const auto r = scene.getAudioItemBounds (item);
    const auto lanes = scene.getLanesArea().toFloat();
    const auto vL = juce::jmax (lanes.getX(), r.getX());
    const auto vR = juce::jmin (lanes.getRight(), r.getRight());
    if (vR - vL < 40.0f)
        return false;

    out.name = juce::File (item.file).getFileNameWithoutExtension();
    const auto lane = scene.getLaneColour (item.lane);
    out.colour = lane.withSaturation (0.35f).withBrightness (0.95f).withMultipliedAlpha (alpha);
    out.at = { juce::jmin (vL, vR) + 6.0f, r.getY() + 2.0f };
    out.width = juce::jmax (vR - vL - 12.0f, 0.0f);
    out.link = {};
    // A file shared with other items on its audio channel gets a chain
    // before its name, drawn rather than set: the label's face has no chain
    // glyph.
    if (scene.getItemCopyCount (i) >= 2 && ! item.video)
        out.link = { out.at.x, out.at.y + 2.0f, 9.0f, 9.0f };
    return true;
}

juce::Rectangle<int> ItemPainter::NameLayout::reach() const
{
    return juce::Rectangle<float> (at.x, at.y, width, 13.0f).expanded (3.0f).getSmallestIntegerContainer();
}

void ItemPainter::drawNameChain (juce::Graphics& g, const NameLayout& l)
{
    if (l.link.isEmpty())
        return;
    // Its own rectangle as the clip: filling a path against a clip of
    // many strips costs far more than against one rectangle.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (l.link.expanded (3.0f).getSmallestIntegerContainer());
    drawChain (g, l.link, l.colour);
}

void ItemPainter::drawItemName (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                                int i, float alpha, bool withChain)
{
    NameLayout l;
    if (! layOutName (scene, item, i, alpha, l))
        return;
    // Nothing to do where the paint does not reach (the strips of a scroll).
    if (! g.clipRegionIntersects (l.reach()))
        return;
    if (withChain)
        drawNameChain (g, l);
    if (! l.link.isEmpty())
        drawLabel (g, l.name, l.at.translated (12.0f, 0.0f), juce::jmax (l.width - 12.0f, 0.0f), l.colour);
    else
        drawLabel (g, l.name, l.at, l.width, l.colour);
}

float ItemPainter::getNameExtent (const ItemScene& scene, const SessionRecords::AudioItem& item, int i) const
{
    const auto name = juce::File (item.file).getFileNameWithoutExtension();
    const auto chain = scene.getItemCopyCount (i) >= 2 && ! item.video ? 12.0f : 0.0f;
    return 6.0f + chain + itemLabelFont().getStringWidthFloat (name) + 3.0f;
}

namespace
{
/** The panel's pixels that pixels of a picture kept at `scale` show. */
juce::Rectangle<int> panelAreaOf (juce::Rectangle<int> picture, int scale)
{
    if (scale == 1)
        return picture;
    const auto down = [scale] (int v) { return (int) std::floor ((double) v / scale); };
    const auto up = [scale] (int v) { return (int) std::ceil ((double) v / scale); };
    return juce::Rectangle<int>::leftTopRightBottom (down (picture.getX()), down (picture.getY()), up (picture.getRight()),
                                                     up (picture.getBottom()));
}
} // namespace

template <typename Draw>
void ItemPainter::drawScaledTile (juce::Graphics& tg, juce::Rectangle<int> tile, int scale, Draw&& draw)
{
    if (scale == 1)
    {
        draw (tg, tile);
        return;
    }
    juce::Graphics::ScopedSaveState saved (tg);
    tg.addTransform (juce::AffineTransform::scale ((float) scale));
    draw (tg, panelAreaOf (tile, scale));
}

void ItemPainter::preparePictures (juce::Graphics& g, const ItemScene& scene)
{
    const int scale = pictureScaleOf (g);
    if (! picturesEnabled || scale < 1)
        return;
    const auto shown = g.getClipBounds().getIntersection (scene.getLanesArea());
    if (shown.isEmpty())
        return;
    lastPrepared = { &scene, shown, scene.beatToX (0.0), scene.getPixelsPerBeat(), scale };
    const auto visible = scale == 1 ? shown : shown * scale;

    const auto near = shown.toFloat().expanded (4.0f);
    const auto& items = scene.getAudioItems();
    making.clear();
    makingItem.clear();
    std::string key;
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto& item = items[(size_t) i];
        if (! juce::isPositiveAndBelow (item.lane, scene.getLaneCount()))
            continue;
        const auto r = scene.getAudioItemBounds (item);
        juce::Rectangle<int> area;
        bool withName = false;
        if (r.getWidth() < 6.0f || ! r.intersects (near) || ! describePicture (scene, item, i, key, area, withName, scale))
            continue;

        const auto alpha = strengthOf (scene, item);
        const auto listedBefore = making.size();
        pictures.listLacking (making, key, area, visible, pictureCore (r, alpha, scale));
        for (auto k = listedBefore; k < making.size(); ++k)
            makingItem.push_back ({ i, withName });
    }

    // Each tile planned here as the workers draw those planned before it.
    pictures.makeAll (making, [this, &scene, &items, scale] (size_t k, ItemPictures::Making& m)
    {
        const auto i = makingItem[k].first;
        const auto withName = makingItem[k].second;
        const auto& item = items[(size_t) i];
        const auto r = scene.getAudioItemBounds (item);
        const auto alpha = strengthOf (scene, item);
        auto plan = std::make_shared<WaveformPainter::Plan>();
        planTile (*plan, panelAreaOf (m.tile, scale), scene, item, alpha);
        m.render = [this, plan, &scene, &item, i, alpha, scale] (juce::Graphics& tg, juce::Rectangle<int> tile)
        {
            juce::Image scratch; // made only if a faded item's outline needs it
            drawScaledTile (tg, tile, scale, [&] (juce::Graphics& pg, juce::Rectangle<int> part)
            { drawTileBody (pg, part, scene, item, i, alpha, *plan, scratch, scale); });
        };
        if (! withName)
            return;
        // The name's glyph cache and layouts are the message thread's:
        // it is drawn there afterwards, in the rows it can reach.
        m.finish = [this, &scene, &item, i, alpha, scale] (juce::Graphics& tg, juce::Rectangle<int> tile)
        {
            drawScaledTile (tg, tile, scale, [&] (juce::Graphics& pg, juce::Rectangle<int>)
            { drawItemName (pg, scene, item, i, alpha, false); });
        };
        // It keeps to its extent from the item's left edge (the whole
        // item in view), in the rows of the chain (from 1 px below the
        // top to 16) and the label's clip (2 to 14), in the picture's pixels.
        const float f = (float) scale;
        m.finishArea = m.tile.getIntersection (juce::Rectangle<int>::leftTopRightBottom (
            (int) std::floor (r.getX() * f) + 2 * scale, (int) std::floor (r.getY() * f) + scale,
            (int) std::ceil ((r.getX() + getNameExtent (scene, item, i)) * f) + 2 * scale,
            (int) std::ceil (r.getY() * f) + 16 * scale));
        if (m.finishArea.isEmpty())
        {
            m.finish = nullptr;
            return;
        }
        // The chain is paths alone: the worker draws it after the body,
        // within the name's rows as the finish would, laid out here.
        NameLayout name;
        if (layOutName (scene, item, i, alpha, name) && ! name.link.isEmpty()
            && m.finishArea.intersects (name.reach() * scale))
        {
            const auto finishArea = m.finishArea;
            m.render = [this, plan, &scene, &item, i, alpha, name, finishArea, scale] (juce::Graphics& tg,
                                                                                      juce::Rectangle<int> tile)
            {
                juce::Image scratch; // made only if a faded item's outline needs it
                drawScaledTile (tg, tile, scale, [&] (juce::Graphics& pg, juce::Rectangle<int> part)
                { drawTileBody (pg, part, scene, item, i, alpha, *plan, scratch, scale); });
                juce::Graphics::ScopedSaveState saved (tg);
                tg.reduceClipRegion (finishArea);
                drawScaledTile (tg, tile, scale, [&] (juce::Graphics& pg, juce::Rectangle<int>) { drawNameChain (pg, name); });
            };
        }
    });
    making.clear();
    makingItem.clear();
}

float ItemPainter::strengthOf (const ItemScene& scene, const SessionRecords::AudioItem& item)
{
    return scene.isFileMissing (item.file) ? 0.3f : item.muted ? 0.35f : ! scene.isLaneAudible (item.lane) ? 0.45f : 1.0f;
}

juce::Rectangle<int> ItemPainter::pictureCore (juce::Rectangle<float> r, float alpha, int scale)
{
    // Inside its rounded corners and outline an item at full strength
    // covers what lies under it (in the picture's pixels).
    const auto k = (float) scale;
    return alpha < 1.0f ? juce::Rectangle<int>()
                        : juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (r.getX() * k) + 6 * scale,
                                                                    (int) std::ceil (r.getY() * k),
                                                                    (int) std::floor (r.getRight() * k) - 6 * scale,
                                                                    (int) std::floor (r.getBottom() * k));
}

void ItemPainter::planTile (WaveformPainter::Plan& plan, juce::Rectangle<int> tile, const ItemScene& scene,
                            const SessionRecords::AudioItem& item, float alpha)
{
    // The clip drawItemBody's waveform meets in the tile's context.
    const ItemTileScene tileScene (scene, tile);
    const auto r = tileScene.getAudioItemBounds (item);
    auto clip = tile;
    if (alpha < 1.0f)
        clip = clip.getIntersection (grownOut (r, 6.0f).toNearestInt());
    if (item.video || clip.isEmpty())
        return;
    const auto x1 = tileScene.beatToX (tileScene.timeToBeats (item.start));
    const auto x2 = juce::jmax (tileScene.beatToX (tileScene.timeToBeats (item.start + item.length)), x1 + 3.0);
    plan.readsPeaksWhenPainted = true; // on the worker that draws the tile
    planItemWaveform (plan, clip, tileScene, item, r, x1, x2, tileScene.getLaneColour (item.lane));
}

void ItemPainter::drawTileBody (juce::Graphics& tg, juce::Rectangle<int> tile, const ItemScene& scene,
                                const SessionRecords::AudioItem& item, int i, float alpha,
                                const WaveformPainter::Plan& plan, juce::Image& scratch, int scale)
{
    const ItemTileScene tileScene (scene, tile);
    // At full strength and unscaled nothing lies between the tile's context
    // and its picture, so the block and waveform can go straight into its
    // pixels; scaled, they are filled through the context.
    const WaveformPainter::PixelTarget target { *pictures.getPictureBeingMade(), -tile.getPosition() };
    drawItemBody (tg, tileScene, item, i, alpha, { alpha >= 1.0f && scale == 1 ? &target : nullptr, &plan, &scratch });
}

void ItemPainter::drawItemBody (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                                int i, float alpha, const BodyPainting& how)
{
    const auto r = scene.getAudioItemBounds (item);
    const auto lane = scene.getLaneColour (item.lane);
    const auto selected = scene.isAudioItemSelected (i);
    const auto missing = scene.isFileMissing (item.file);
    const auto accent = scene.getAccent();
    const auto lanes = scene.getLanesArea().toFloat();
    const auto vL = juce::jmax (lanes.getX(), r.getX());
    const auto vR = juce::jmin (lanes.getRight(), r.getRight());
    const auto x1 = scene.beatToX (scene.timeToBeats (item.start));
    const auto x2 = juce::jmax (scene.beatToX (scene.timeToBeats (item.start + item.length)), x1 + 3.0);

    {
        FadedLayer layer (g, r, 6.0f, alpha);

        fillBlock (g, how.target, r, lane, selected);

        if (item.video)
            drawVideoStrip (g, scene, item, r, x1, x2, vL, vR, lane);
        else if (how.waveform != nullptr)
            WaveformPainter::paintPlan (g, *how.waveform, how.target, *how.scratch);
        else
        {
            directPlan.clear();
            planItemWaveform (directPlan, g.getClipBounds(), scene, item, r, x1, x2, lane);
            WaveformPainter::paintPlan (g, directPlan, how.target, how.scratch != nullptr ? *how.scratch : directScratch);
        }

        // Fades and the gain line.
        const auto [fi, fo] = scene.getItemFades (i);
        const auto xi = scene.beatToX (scene.timeToBeats (item.start + fi));
        const auto xo = scene.beatToX (scene.timeToBeats (item.start + item.length - fo));
        const auto gy = scene.meterYForDb (item.edgeVolume, r);
        const auto bottom = r.getBottom();
        const int n = r.getWidth() < 60.0f ? 6 : 24;

        juce::Path line, fadeIn, fadeOut;
        std::vector<juce::Point<float>> points { { (float) x1, bottom } };
        line.startNewSubPath ((float) x1, bottom);
        fadeIn.startNewSubPath ((float) x1, r.getY());
        fadeIn.lineTo ((float) x1, bottom);
        for (int j = 1; j <= n; ++j)
        {
            const juce::Point<float> p ((float) (x1 + (xi - x1) * j / n),
                                        (float) (bottom - (bottom - gy) * fadeShape ((double) j / n, item.fadeInType)));
            line.lineTo (p);
            points.push_back (p);
            fadeIn.lineTo (p);
        }
        fadeIn.lineTo ((float) xi, r.getY());
        fadeIn.closeSubPath();

        line.lineTo ((float) xo, gy);
        points.push_back ({ (float) xo, gy });
        fadeOut.startNewSubPath ((float) xo, r.getY());
        fadeOut.lineTo ((float) xo, gy);
        for (int j = 1; j <= n; ++j)
        {
            const juce::Point<float> p ((float) (xo + (x2 - xo) * j / n),
                                        (float) (bottom - (bottom - gy) * fadeShape (1.0 - (double) j / n, item.fadeOutType)));
            line.lineTo (p);
            points.push_back (p);
            fadeOut.lineTo (p);
        }
        fadeOut.lineTo ((float) x2, r.getY());
        fadeOut.closeSubPath();

        g.setColour (juce::Colour (0xff0b0b0d).withAlpha (0.55f));
        if (fi > 0.0)
            g.fillPath (fadeIn);
        if (fo > 0.0)
            g.fillPath (fadeOut);

        // A wide item's gain line is stroked only near the clip (see
        // drawItemEnvelopes), when it runs left to right.
        g.setColour (accent);
        const auto clip = g.getClipBounds().toFloat();
        if (std::is_sorted (points.begin(), points.end(), [] (auto p, auto q) { return p.x < q.x; }))
            line = pathWithin (points, { clip.getX() - 8.0f, clip.getRight() + 8.0f });
        g.strokePath (line, juce::PathStrokeType (0.75f, juce::PathStrokeType::curved));

        if (scene.getHoverItem() == i
            && (scene.getHoverZone() == ItemScene::fadeInHandleZone || scene.getHoverZone() == ItemScene::fadeOutHandleZone))
        {
            const auto hx = scene.getHoverZone() == ItemScene::fadeInHandleZone ? xi : xo;
            const auto cx = juce::jlimit (r.getX() + 3.5f, juce::jmax (r.getX() + 3.5f, r.getRight() - 3.5f), (float) hx);
            g.setColour (juce::Colour (0xfff3cf78));
            g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ cx, gy }));
        }
    }

    if (missing)
    {
        juce::Path outline, dashed;
        outline.addRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                                     juce::jmax (r.getHeight() - 1.0f, 0.0f), 5.0f);
        const float dashes[] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (juce::Colour (0xff6e6e7c));
        g.fillPath (dashed);

        if (juce::jmax (r.getHeight() - 4.0f, 0.0f) > 26.0f)
        {
            g.setColour (juce::Colour (0xffa2a2ac));
            g.setFont (itemLabelFont());
            g.drawText ("Missing file",
                        juce::Rectangle<float> (vL + 6.0f, r.getY() + 15.0f, juce::jmax (vR - vL - 12.0f, 0.0f), 12.0f)
                            .toNearestInt(),
                        juce::Justification::topLeft, true);
        }
    }

    if (selected)
    {
        g.setColour (accent);
        g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.5f);
    }

    drawItemEnvelopes (g, scene, item, i);
}
} // namespace tracks
