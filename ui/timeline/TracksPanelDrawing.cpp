// How the Tracks panel paints itself: of its layers (TracksPanelLayers.cpp)
// all but the loop-wrap flash and the playhead go into a picture of the whole
// panel kept at the display's scale under a key of what it shows
// (TracksPanelPictureKey.cpp): a paint whose key is unchanged copies it, and a
// sideways scroll by whole pixels turns the ring its lanes' columns are kept
// in and draws only what the scroll uncovered and what keeps to the view's
// edges. Message thread (inside paint).

#include "ui/timeline/TracksPanel.h"

#include "ui/kit/Theme.h"
#include "ui/kit/SoftwareTarget.h"
#include "ui/kit/ThemePainting.h"

#include "session/ActivityLabel.h"
#include "session/Session.h"
#include "session/ops/SessionTempo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#include <type_traits>

namespace
{
#if defined(__SSE2__)
 #define TOLVA_STREAMS_ROWS 1
#else
 #define TOLVA_STREAMS_ROWS 0
#endif

/** Copies a row of pixels into an image nothing reads again soon (the
    window's, sent to the display), past the caches where it can: the whole
    picture is larger than they are, and writing through them first reads
    every line of the target in. */
void streamRow (juce::uint8* to, const juce::uint8* from, size_t bytes) noexcept
{
   #if TOLVA_STREAMS_ROWS
    // Head up to 16-byte alignment, then 16-byte blocks up to a whole cache
    // line (lines written part by part through the write-combining buffers
    // cost more than twice as much: a row of the ring starts anywhere), then
    // whole lines, then the tail.
    const size_t head = std::min (bytes, (size_t) ((16 - ((std::uintptr_t) to & 15)) & 15));
    std::memcpy (to, from, head);
    to += head;
    from += head;
    bytes -= head;
    for (; bytes >= 16 && ((std::uintptr_t) to & 63) != 0; bytes -= 16, to += 16, from += 16)
        _mm_stream_si128 (reinterpret_cast<__m128i*> (to), _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from)));
    for (; bytes >= 64; bytes -= 64, to += 64, from += 64)
    {
        const auto a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from));
        const auto b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 16));
        const auto c = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 32));
        const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 48));
        _mm_stream_si128 (reinterpret_cast<__m128i*> (to), a);
        _mm_stream_si128 (reinterpret_cast<__m128i*> (to + 16), b);
        _mm_stream_si128 (reinterpret_cast<__m128i*> (to + 32), c);
        _mm_stream_si128 (reinterpret_cast<__m128i*> (to + 48), d);
    }
   #endif
    std::memcpy (to, from, bytes);
}

void copyRow (juce::uint8* to, const juce::uint8* from, size_t bytes) noexcept
{
    std::memcpy (to, from, bytes);
}

/** Calls visit (x, column, n) for the runs of columns [x, right) of a row
    of the panel's picture: n columns from x kept at the picture's `column`
    on. Inside the ring a row's columns may come in two runs. */
template <typename Visit>
void forEachRun (const TracksPanel::PictureRing& ring, int x, int right, int y, Visit&& visit)
{
    if (y < ring.y0 || ring.shift == 0 || right <= ring.x0 || x >= ring.x1)
    {
        if (right > x)
            visit (x, x, right - x);
        return;
    }
    if (x < ring.x0)
    {
        visit (x, x, ring.x0 - x);
        x = ring.x0;
    }
    const int end = juce::jmin (right, ring.x1);
    while (x < end)
    {
        const int column = ring.columnOf (x);
        const int n = juce::jmin (end - x, ring.x1 - column);
        visit (x, column, n);
        x += n;
    }
    if (right > ring.x1)
        visit (ring.x1, ring.x1, right - ring.x1);
}

/** The kept picture's scale as the item pictures are kept at it: a whole
    scale, or 0 at a fractional one (its items then drawn directly). */
int pictureScaleFor (float scale) noexcept
{
    return scale >= 1.0f && scale <= 4.0f && scale == std::floor (scale) ? (int) scale : 0;
}

/** The picture's pixels under a rectangle of the panel's. */
juce::Rectangle<int> toPicture (juce::Rectangle<int> r, float scale, juce::Rectangle<int> picture)
{
    if (scale == 1.0f)
        return r.getIntersection (picture);
    return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor ((float) r.getX() * scale), (int) std::floor ((float) r.getY() * scale),
                                                     (int) std::ceil ((float) r.getRight() * scale), (int) std::ceil ((float) r.getBottom() * scale))
        .getIntersection (picture);
}

/** The software renderer's state when the paint's target is an ARGB image
    reached at the picture's scale (unscaled, or a whole interface scale:
    the window's paint at 2x), unrotated, at full opacity and through a clip
    of rectangles (or none): what the kept picture can be copied into by
    rows. `offset`: where the panel's pixel 0, 0 is in the image. */
const SoftwareTarget::State* directTargetOf (juce::Graphics& g, float scale, juce::Point<int>& offset)
{
    const auto* state = SoftwareTarget::stateOf (g.getInternalContext());
    if (state == nullptr || state->image.getFormat() != juce::Image::ARGB || ! state->fillType.isColour()
        || state->fillType.colour.getAlpha() != 255)
        return nullptr;
    const auto& t = state->transform;
    if (t.isOnlyTranslated)
    {
        if (scale != 1.0f)
            return nullptr;
        offset = t.offset;
    }
    else
    {
        const auto& m = t.complexTransform;
        if (m.mat01 != 0.0f || m.mat10 != 0.0f || m.mat00 != scale || m.mat11 != scale
            || m.mat02 != std::round (m.mat02) || m.mat12 != std::round (m.mat12))
            return nullptr;
        offset = { (int) m.mat02, (int) m.mat12 };
    }
    if (state->clip != nullptr && dynamic_cast<const SoftwareTarget::Rectangles*> (state->clip.get()) == nullptr)
        return nullptr;
    return state;
}

/** Copies `area` (in the panel's coordinates) of the opaque ARGB picture,
    kept at `scale` with its ring turned, into the rows of the image a
    software renderer paints into, within its clip, as drawImageAt would
    draw the picture unturned: only when the target is an ARGB image painted
    at the picture's scale, unfaded, through a clip of rectangles. Message
    thread. */
bool copyIntoTarget (juce::Graphics& g, const juce::Image& picture, const TracksPanel::PictureRing& ring, juce::Rectangle<int> area,
                     float scale)
{
    juce::Point<int> offset;
    const auto* state = directTargetOf (g, scale, offset);
    if (state == nullptr || picture.getFormat() != juce::Image::ARGB)
        return false;
    if (state->clip == nullptr)
        return true;
    const auto* rectangles = static_cast<const SoftwareTarget::Rectangles*> (state->clip.get());

    const auto bounds = (toPicture (area, scale, picture.getBounds()) + offset).getIntersection (state->image.getBounds());
    const juce::Image::BitmapData to (state->image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (picture, juce::Image::BitmapData::readOnly);
    if (to.pixelStride != (int) sizeof (juce::PixelARGB) || from.pixelStride != (int) sizeof (juce::PixelARGB))
        return false;
    // A small part (the playhead's strips) stays in the caches for what is
    // drawn over it.
    const bool large = (juce::int64) bounds.getWidth() * bounds.getHeight() * (juce::int64) sizeof (juce::PixelARGB) >= (juce::int64) 1 << 20;
    const auto copy = large ? streamRow : copyRow;
    for (const auto& clip : rectangles->clip)
    {
        const auto r = clip.getIntersection (bounds);
        for (int y = r.getY(); y < r.getBottom(); ++y)
        {
            const int py = y - offset.y;
            forEachRun (ring, r.getX() - offset.x, r.getRight() - offset.x, py, [&] (int x, int column, int n)
            {
                copy (to.getPixelPointer (x + offset.x, y), from.getPixelPointer (column, py), (size_t) n * sizeof (juce::PixelARGB));
            });
        }
    }
   #if TOLVA_STREAMS_ROWS
    _mm_sfence();
   #endif
    return true;
}
} // namespace

//==============================================================================
void TracksPanel::paint (juce::Graphics& g)
{
    // Names the paint for the freeze reports while it lasts.
    static const juce::String activity ("drawing Tracks");
    const ActivityLabel label (activity);
    buttonsCopied = false;

    // Nothing of the panel lies outside it (a paint of the whole component
    // into a larger image has a clip reaching further).
    const auto c = g.getClipBounds().getIntersection (getLocalBounds());
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return;

    prepareForPaint();

    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = (int) std::ceil ((float) getWidth() * s);
    const int h = (int) std::ceil ((float) getHeight() * s);
    if (w <= 0 || h <= 0)
        return;
    if (! backBuffer.isValid() || backBuffer.getWidth() != w || backBuffer.getHeight() != h || backBufferScale != s)
    {
        // ARGB as the window's image, its alpha full everywhere (the panel's
        // background fills it whole), so that copying it out is a row copy.
        backBuffer = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        backBufferParts = {};
        backBufferScale = s;
        backBufferValid = false;
        backBufferShift = 0;
        for (size_t i = 0; i < keptButtons.size(); ++i)
        {
            keptButtonBounds[i] = {};
            buttonUnderClean[i] = false;
        }
    }

    juce::Point<int> targetOffset;
    const auto* direct = s == 1.0f && keepBackBuffer ? directTargetOf (g, s, targetOffset) : nullptr;
    updateBackBuffer (c);
    // The toolbar's buttons go into the picture only for an unscaled paint
    // that copies its rows out: where the target's pixels are the picture's.
    const bool withButtons = direct != nullptr && backBufferValid;
    if (withButtons)
        keepButtonsInPicture (targetOffset);

    // Without a kept picture (the paint the kept one is checked against)
    // the renderer copies it, unturned. At an interface scale of 2 the
    // window's image has the picture's pixels too: its rows are copied as
    // they are, not blended through the renderer's transform.
    if (! keepBackBuffer || ! copyIntoTarget (g, backBuffer, getPictureRing(), c, s))
    {
        unrollBackBuffer();
        if (s == 1.0f)
        {
            g.drawImageAt (backBuffer.getClippedImage (c), c.getX(), c.getY());
        }
        else
        {
            const auto physical = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor ((float) c.getX() * s), (int) std::floor ((float) c.getY() * s),
                                                                            juce::jmin (w, (int) std::ceil ((float) c.getRight() * s)),
                                                                            juce::jmin (h, (int) std::ceil ((float) c.getBottom() * s)));
            g.drawImage (backBuffer.getClippedImage (physical), physical.toFloat() / s, juce::RectanglePlacement::stretchToFit);
        }
    }

    buttonsCopied = withButtons;

    // What moves every frame is drawn over the kept picture.
    paintLoopFlash (g);
    paintPlayhead (g);
}

//==============================================================================
/** A toolbar button's stand-in for a picture of itself: JUCE asks it to paint
    the button within the panel's paint. */
struct TracksPanel::ButtonInPicture : juce::CachedComponentImage
{
    ButtonInPicture (TracksPanel& p, size_t i) : panel (p), index (i) {}

    void paint (juce::Graphics& g) override
    {
        auto& button = *panel.keptButtons[index];
        if (panel.buttonsCopied && ! panel.keptButtonBounds[index].isEmpty())
        {
            ++panel.paintCounts.buttonsKept;
            return;
        }
        ++panel.paintCounts.buttonsPainted;
        button.paintEntireComponent (g, false);
    }
    // The button repaints whenever it looks different (its state, its
    // hover fade, its icon): drawn into the picture again.
    bool invalidateAll() override
    {
        if (! panel.keptButtonBounds[index].isEmpty())
            panel.buttonUnderClean[index] = false; // its old look is in the picture
        panel.keptButtonBounds[index] = {};
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}

    TracksPanel& panel;
    const size_t index;
};

void TracksPanel::installButtonPictures()
{
    keptButtons.clear();
    for (auto* b : toolButtons)
        keptButtons.push_back (b);
    for (juce::Component* b : { (juce::Component*) &magnetButton, (juce::Component*) &makeUniqueButton,
                                (juce::Component*) &rippleButton, (juce::Component*) &consolidateButton })
        keptButtons.push_back (b);
    keptButtonBounds.assign (keptButtons.size(), {});
    buttonUnderClean.assign (keptButtons.size(), false);
    for (size_t i = 0; i < keptButtons.size(); ++i)
        keptButtons[i]->setCachedComponentImage (new ButtonInPicture (*this, i));
}

void TracksPanel::removeButtonPictures()
{
    for (auto* b : keptButtons)
        b->setCachedComponentImage (nullptr);
    keptButtons.clear();
    keptButtonBounds.clear();
    buttonUnderClean.clear();
}

void TracksPanel::forgetButtonsIn (const juce::RectangleList<int>& physicalArea)
{
    // The panel's layers are drawn over the area: a button wholly inside it
    // has them alone under it, one only partly inside both them and what
    // was there.
    for (size_t i = 0; i < keptButtons.size(); ++i)
    {
        const auto bounds = keptButtons[i]->getBounds();
        if (physicalArea.containsRectangle (bounds))
            buttonUnderClean[i] = true;
        else if (physicalArea.intersects (bounds) || (! keptButtonBounds[i].isEmpty() && physicalArea.intersects (keptButtonBounds[i])))
            buttonUnderClean[i] = false;
        if (! keptButtonBounds[i].isEmpty() && physicalArea.intersects (keptButtonBounds[i]))
            keptButtonBounds[i] = {};
    }
}

void TracksPanel::keepButtonsInPicture (juce::Point<int> offset)
{
    // A path is not drawn quite the same at every place of the target (its
    // edges come out a few levels apart): a button is drawn where the
    // target has it, and again when the panel lies elsewhere in the target.
    if (offset != keptButtonsOffset)
    {
        for (size_t i = 0; i < keptButtons.size(); ++i)
        {
            if (! keptButtonBounds[i].isEmpty())
                buttonUnderClean[i] = false;
            keptButtonBounds[i] = {};
        }
        keptButtonsOffset = offset;
    }
    // Only buttons JUCE paints plainly, clipped to their bounds over the
    // panel: not opaque (the panel's paint would not reach under them),
    // untransformed and clipped.
    juce::RectangleList<int> stale;
    std::vector<size_t> drawn;
    for (size_t i = 0; i < keptButtons.size(); ++i)
    {
        auto& b = *keptButtons[i];
        const auto bounds = b.getBounds();
        const bool plain = b.isVisible() && ! bounds.isEmpty() && ! b.isOpaque() && ! b.isTransformed() && ! b.isPaintingUnclipped()
                           && getLocalBounds().contains (bounds) && (bounds + offset).getX() >= 0 && (bounds + offset).getY() >= 0;
        if (! plain)
        {
            if (! keptButtonBounds[i].isEmpty())
                buttonUnderClean[i] = false;
            keptButtonBounds[i] = {};
            continue;
        }
        if (keptButtonBounds[i] != bounds)
        {
            if (! buttonUnderClean[i])
                stale.add (bounds);
            drawn.push_back (i);
        }
    }
    if (drawn.empty())
        return;
    // The panel's layers under them afresh where a look of a button may
    // still be, then each button over them as the window would paint it.
    if (! stale.isEmpty())
        paintIntoBackBuffer (stale);
    juce::Rectangle<int> reach;
    for (auto i : drawn)
        reach = reach.getUnion (keptButtons[i]->getBounds() + offset);
    if (! buttonPlace.isValid() || buttonPlace.getWidth() < reach.getRight() || buttonPlace.getHeight() < reach.getBottom())
        buttonPlace = juce::Image (juce::Image::ARGB, juce::jmax (reach.getRight(), buttonPlace.getWidth()),
                                   juce::jmax (reach.getBottom(), buttonPlace.getHeight()), false, juce::SoftwareImageType());
    const juce::Image::BitmapData picture (backBuffer, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData place (buttonPlace, juce::Image::BitmapData::readWrite);
    const auto rows = [&] (juce::Rectangle<int> r, bool in)
    {
        for (int y = r.getY(); y < r.getBottom(); ++y)
        {
            auto* kept = picture.getPixelPointer (r.getX(), y);
            auto* there = place.getPixelPointer (r.getX() + offset.x, y + offset.y);
            std::memcpy (in ? there : kept, in ? kept : there, (size_t) (r.getWidth() * picture.pixelStride));
        }
    };
    for (auto i : drawn)
    {
        auto& b = *keptButtons[i];
        const auto bounds = b.getBounds();
        rows (bounds, true);
        {
            juce::Graphics bg (buttonPlace);
            bg.reduceClipRegion (bounds + offset);
            bg.setOrigin (b.getPosition() + offset);
            b.paintEntireComponent (bg, false);
        }
        rows (bounds, false);
        keptButtonBounds[i] = bounds;
        buttonUnderClean[i] = false;
        ++paintCounts.buttonsDrawn;
    }
}

void TracksPanel::prepareForPaint()
{
    std::set<int> blocks, items;
    getTargetItems (blocks, items);
    makeUniqueButton.setEnabled (selectionCanBeMadeUnique());
    consolidateButton.setEnabled (! items.empty());

    const int lanes = getNumLanes();
    if (lanes != lastLaneCount)
    {
        lastLaneCount = lanes;
        selectedLanes.clear();
    }
}

int TracksPanel::PictureRing::columnOf (int x) const noexcept
{
    if (x < x0 || x >= x1)
        return x;
    const int i = x - x0 + shift;
    return x0 + (i >= width() ? i - width() : i);
}

TracksPanel::PictureRing TracksPanel::getPictureRing() const noexcept
{
    // The lanes' columns from the marker strip down: everything there moves
    // with the scroll but what keeps to the view's edges.
    const float s = backBufferScale;
    const auto lanes = getLanesArea();
    PictureRing ring;
    ring.x0 = juce::jlimit (0, backBuffer.getWidth(), (int) std::floor ((float) lanes.getX() * s));
    ring.x1 = juce::jlimit (ring.x0, backBuffer.getWidth(), (int) std::ceil ((float) lanes.getRight() * s));
    ring.y0 = juce::jlimit (0, backBuffer.getHeight(), (int) std::floor ((float) tracks::markerStripTop * s));
    ring.shift = ring.width() > 0 ? backBufferShift % ring.width() : 0;
    return ring;
}

void TracksPanel::updateBackBuffer (juce::Rectangle<int> clip)
{
    juce::uint64 headerKey = 0;
    const auto key = backBufferSignature (&headerKey);
    const bool unchanged = backBufferValid && key == backBufferKey;
    const bool steady = keepBackBuffer && backBufferValid && key == backBufferKey && ! backBufferVolatile()
                        && backBufferUses < maxBackBufferUses;

    if (steady)
    {
        ++backBufferUses;
        const double dx = (backBufferScroll - view.scrollBeats) * view.pixelsPerBeat;
        const double physical = dx * (double) backBufferScale;
        const auto lanes = getLanesArea();
        juce::RectangleList<int> fresh;

        // An armed lane's record button pulses.
        if (Anim::motionAllowed())
            for (int i = 0; i < getNumLanes(); ++i)
                if (session.getModel().lanes[(size_t) i].armed)
                    fresh.add (getArmButtonBounds (i).expanded (4));

        bool whole = false;
        if (dx == 0.0)
        {
            ++paintCounts.kept;
        }
        // By whole pixels of the picture and of the panel both: what keeps
        // to the panel's pixels (the ruler's labels, the items' names) lands
        // elsewhere after a move by half a pixel at a scale of 2.
        else if (std::abs (physical - std::round (physical)) < 1.0e-6 && std::abs (dx - std::round (dx)) < 1.0e-6
                 && std::abs (dx) < (double) lanes.getWidth() - 16.0)
        {
            ++paintCounts.moved;
            // The ring turns with the scroll: what was at a column of the
            // panel is now `physical` pixels further right.
            const int width = getPictureRing().width();
            if (width > 0)
                backBufferShift = ((backBufferShift - (int) std::round (physical)) % width + width) % width;
            const int d = (int) std::round (dx);
            // The strip the scroll uncovered, from the marker strip down, and
            // whatever keeps to the view's edges.
            const juce::Rectangle<int> turned (lanes.getX(), tracks::markerStripTop, lanes.getWidth(), getHeight() - tracks::markerStripTop);
            fresh.add (d > 0 ? turned.withWidth (d + 1) : turned.withLeft (turned.getRight() + d - 1));
            // The ruler's labels take a wider step once the last bar in view
            // has another digit.
            if (const double step = getRulerLabelStep(); step != backBufferLabelStep)
            {
                fresh.add ({ lanes.getX(), tracks::rulerTop, lanes.getWidth(), tracks::lanesTop - tracks::rulerTop });
                backBufferLabelStep = step;
            }
            addMarkerStripAreas (fresh, d);
            addViewBoundAreas (fresh, d);
            // At a fractional scale the column the header and the lanes share.
            const float left = (float) lanes.getX() * backBufferScale;
            if (left != std::floor (left))
                fresh.add ({ lanes.getX() - 1, tracks::markerStripTop, 2, getHeight() - tracks::markerStripTop });
            backBufferScroll = view.scrollBeats;
        }
        else
        {
            ++paintCounts.drawn;
            backBufferUses = 0;
            backBufferScroll = view.scrollBeats;
            whole = true;
        }
        if (whole)
        {
            backBufferShift = 0;
            backBufferLabelStep = getRulerLabelStep();
            paintIntoPicture (backBuffer, backBuffer.getBounds());
        }
        else
        {
            fresh.clipTo (getLocalBounds());
            fresh.consolidate();
            if (! fresh.isEmpty())
                paintIntoBackBuffer (fresh);
        }
        // A paint that asked for a thumbnail not made yet drew its item
        // without peaks still to come: the next paint draws it again.
        backBufferValid = ! backBufferVolatile();
        return;
    }

    // Drawn anew: whole when it is to be kept and the paint asks for much of
    // the panel or the picture was only old (later paints of a part, the
    // playhead's strips, then copy it), else only the part asked for, as a
    // paint without a kept picture.
    // A change of the zoom alone leaves the toolbar's row, the lane headers
    // and the corner between them as they are: only the lanes' columns from
    // the marker strip down are drawn (zoomedArea).
    const bool wasKept = keepBackBuffer && backBufferValid && ! backBufferVolatile() && backBufferUses < maxBackBufferUses;
    const bool headersKept = wasKept && pictureScaleFor (backBufferScale) > 0 && headerKey == backBufferHeaderKey;
    ++paintCounts.drawn;
    backBufferUses = 0;
    backBufferKey = key;
    backBufferHeaderKey = headerKey;
    backBufferScroll = view.scrollBeats;
    backBufferShift = 0;
    backBufferLabelStep = getRulerLabelStep();
    // Drawn anew for more than a change of its key (a Session change
    // message, the picture let go, anything on a clock, its 600th use): the
    // scene's fades and copy counts are worked out again too.
    if (! (keepBackBuffer && backBufferValid && ! backBufferVolatile() && backBufferUses < maxBackBufferUses))
        sceneRefreshed = false;
    const auto asked = clip.getIntersection (getLocalBounds());
    const bool keep = keepBackBuffer && ! backBufferVolatile()
                      && (unchanged || (juce::int64) asked.getWidth() * asked.getHeight() * 2 >= (juce::int64) getWidth() * getHeight());
    if (keep && headersKept)
    {
        ++paintCounts.headersKept;
        paintIntoPicture (backBuffer, toPicture (zoomedArea(), backBufferScale, backBuffer.getBounds()));
    }
    else
    {
        paintIntoPicture (backBuffer, keep ? backBuffer.getBounds() : toPicture (asked, backBufferScale, backBuffer.getBounds()));
    }
    backBufferValid = keep && ! backBufferVolatile();
}

juce::Rectangle<int> TracksPanel::zoomedArea() const
{
    // The lanes' columns from the marker strip down: the toolbar's row, the
    // corner with the route switch and the lane headers' column stay (the
    // column the headers and the lanes share at a fractional scale is left
    // to the lanes; only kept at a whole scale).
    const auto lanes = getLanesArea();
    return juce::Rectangle<int>::leftTopRightBottom (lanes.getX(), tracks::markerStripTop, getWidth(), juce::jmax (tracks::markerStripTop, getHeight()))
        .getIntersection (backBuffer.getBounds());
}

void TracksPanel::paintIntoPicture (const juce::Image& target, const juce::RectangleList<int>& physicalArea)
{
    // Every layer at its place in the panel, within the area (the picture's
    // pixels), over whatever the image held there.
    if (target == backBuffer)
        forgetButtonsIn (physicalArea);
    juce::Graphics bg (target);
    bg.reduceClipRegion (physicalArea);
    if (backBufferScale != 1.0f)
        bg.addTransform (juce::AffineTransform::scale (backBufferScale));

    // At a whole scale and with no item popping (no transforms), the item
    // pictures are copied straight into the image's rows, within the items'
    // clip: they are kept in the picture's own pixels.
    tracks::ItemPictures::DirectTarget direct, whole;
    const bool copiesDirect = pictureScaleFor (backBufferScale) > 0 && flashes.empty() && keepBackBuffer;
    if (copiesDirect)
    {
        whole = { target, physicalArea };
        direct = whole;
        direct.region.clipTo (toPicture (getLanesArea(), backBufferScale, target.getBounds()));
        itemPainter->getPictures().setDirectTarget (&direct);
    }
    paintContent (bg, copiesDirect ? &whole : nullptr);
    itemPainter->getPictures().setDirectTarget (nullptr);
}

void TracksPanel::paintIntoBackBuffer (const juce::RectangleList<int>& area)
{
    juce::RectangleList<int> physical;
    for (const auto& r : area)
        physical.add (toPicture (r, backBufferScale, backBuffer.getBounds()));
    forgetButtonsIn (physical);
    const auto ring = getPictureRing();
    if (ring.shift == 0)
    {
        paintIntoPicture (backBuffer, physical);
        return;
    }

    // The ring is turned: the parts are drawn at their place in an image of
    // the panel's size and copied into the columns that keep them.
    if (! backBufferParts.isValid() || backBufferParts.getBounds() != backBuffer.getBounds())
        backBufferParts = juce::Image (juce::Image::ARGB, backBuffer.getWidth(), backBuffer.getHeight(), false, juce::SoftwareImageType());
    paintIntoPicture (backBufferParts, physical);

    const juce::Image::BitmapData from (backBufferParts, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (backBuffer, juce::Image::BitmapData::readWrite);
    const int ps = to.pixelStride;
    for (const auto& r : physical)
        for (int y = r.getY(); y < r.getBottom(); ++y)
            forEachRun (ring, r.getX(), r.getRight(), y, [&] (int x, int column, int n)
            {
                std::memcpy (to.getPixelPointer (column, y), from.getPixelPointer (x, y), (size_t) (n * ps));
            });
}

void TracksPanel::unrollBackBuffer()
{
    // Every row of the ring turned back, so that the picture is the panel's
    // as it shows: for a paint the rows are not copied into by hand.
    const auto ring = getPictureRing();
    backBufferShift = 0;
    if (ring.shift == 0 || ! backBuffer.isValid())
        return;
    const juce::Image::BitmapData data (backBuffer, juce::Image::BitmapData::readWrite);
    if (data.pixelStride != (int) sizeof (juce::uint32))
        return;
    for (int y = ring.y0; y < data.height; ++y)
    {
        auto* row = reinterpret_cast<juce::uint32*> (data.getLinePointer (y)) + ring.x0;
        std::rotate (row, row + ring.shift, row + ring.width());
    }
}

double TracksPanel::getRulerLabelStep() const
{
    // Wide enough for the longest label at this zoom: that of the last bar
    // in view.
    const double bpb = getBeatsPerBar();
    const double lastBeat = xToBeat (getLanesArea().getRight());
    double labelStep = getGridStep (40.0);
    for (int pass = 0; pass < 3; ++pass)
    {
        int n = juce::String ((int) std::floor (lastBeat / bpb) + 1).length();
        if (labelStep < bpb)
            n += 2;
        if (labelStep < 1.0)
        {
            const double needed = std::ceil (-std::log10 (labelStep));
            n += needed < 1.0 ? 2 : juce::jmin ((int) needed + 1, 9) + 1;
        }
        labelStep = getGridStep (n * 7.0 + 18.0);
    }
    return labelStep;
}

void TracksPanel::addViewBoundAreas (juce::RectangleList<int>& out, int dx) const
{
    // A name, label or badge that keeps to the visible part of what it names
    // moved with the view's edges, not with the scroll: whatever crosses an
    // edge of the lanes area, before the scroll or after it, is drawn anew
    // there (a pictured item only where its name is or was).
    const auto lanes = getLanesArea();
    const auto& model = session.getModel();
    const auto shown = visibleLanes();
    const float lx = (float) lanes.getX(), lr = (float) lanes.getRight();
    const float leftEdges[] = { lx, lx + (float) dx }, rightEdges[] = { lr, lr + (float) dx };
    const auto crosses = [&] (juce::Rectangle<float> r)
    {
        for (auto e : { leftEdges[0], leftEdges[1], rightEdges[0], rightEdges[1] })
            if (r.getX() - 24.0f < e && r.getRight() + 24.0f > e)
                return true;
        return false;
    };
    const auto add = [&] (juce::Rectangle<float> r)
    {
        out.add (r.getSmallestIntegerContainer().getIntersection (lanes));
    };

    for (int i = 0; i < (int) model.audioItems.size(); ++i)
    {
        const auto& item = model.audioItems[(size_t) i];
        if (! juce::isPositiveAndBelow (item.lane, (int) shown.size()) || ! shown[(size_t) item.lane])
            continue;
        const auto r = getAudioItemBounds (item);
        if (! crosses (r))
            continue;
        if (! itemPainter->drawsThroughPicture (scene, item, i, pictureScaleFor (backBufferScale)))
        {
            add (r.expanded (4.0f));
            continue;
        }
        // A pictured item keeps its body in place; its name, drawn over it
        // from where its visible part begins, is kept to that part.
        const auto extent = itemPainter->getNameExtent (scene, item, i);
        const auto band = [&] (float from, float to) { add ({ from - 2.0f, r.getY() - 1.0f, to - from + 4.0f, 17.0f }); };
        for (auto e : leftEdges)
            if (r.getX() < e + 1.0f && r.getRight() > e - 1.0f)
                band (e, e + extent);
        for (auto e : rightEdges)
            if (r.getX() < e + 1.0f && r.getRight() > e - 1.0f)
                band (juce::jmax (r.getX(), lx), juce::jmin (e, juce::jmax (r.getX(), lx) + extent));
    }
    for (const auto& p : model.placements)
        if (juce::isPositiveAndBelow (p.lane, (int) shown.size()) && shown[(size_t) p.lane] && crosses (getMidiBlockBounds (p)))
            add (getMidiBlockBounds (p).expanded (4.0f));
    for (const auto& c : model.automationClips)
        if (juce::isPositiveAndBelow (c.lane, (int) shown.size()) && shown[(size_t) c.lane] && crosses (getAutomationClipBounds (c)))
            add (getAutomationClipBounds (c).expanded (4.0f));
}

void TracksPanel::addMarkerStripAreas (juce::RectangleList<int>& out, int dx) const
{
    // In the marker strip a region's name keeps to the view's left edge, and
    // a marker whose flag starts 200 px left of it is not drawn: where either
    // differs between the view before the scroll (its left edge at lx + dx)
    // and this one, that part of the strip is drawn anew.
    const auto lanes = getLanesArea();
    const auto& tempo = session.getTempo();
    const float lx = (float) lanes.getX();
    const juce::Rectangle<float> strip ((float) lanes.getX(), (float) tracks::markerStripTop, (float) lanes.getWidth(),
                                        (float) (tracks::rulerTop - tracks::markerStripTop));
    const auto add = [&] (float from, float to)
    {
        if (to > from)
            out.add (juce::Rectangle<float> (from - 2.0f, strip.getY(), to - from + 4.0f, strip.getHeight())
                     .getSmallestIntegerContainer().getIntersection (strip.toNearestInt()));
    };
    const auto font = Theme::font (10.5f, true);
    for (const auto& m : session.getModel().markers)
    {
        if (m.isRegion())
        {
            const float x0 = (float) beatToX (tempo.timeToBeats (m.start));
            const float x1 = (float) beatToX (tempo.timeToBeats (m.end));
            if (x0 + 6.0f >= lx + 4.0f + (float) juce::jmax (0, dx) || x1 < lx + (float) juce::jmin (0, dx))
                continue; // its name starts at its own start in both views, or it is out of both
            const float width = font.getStringWidthFloat (m.name);
            for (const float left : { lx, lx + (float) dx })
            {
                const float nameX = juce::jmax (left + 4.0f, x0 + 6.0f);
                add (nameX, juce::jmin (x1 - 6.0f, nameX + width + 2.0f));
            }
            continue;
        }
        const float x = (float) beatToX (tempo.timeToBeats (m.start));
        if ((x < lx - 200.0f) != (x < lx + (float) dx - 200.0f))
            add (x - 4.0f, x + font.getStringWidthFloat (m.name) + 12.0f + 4.0f);
    }
}

std::vector<bool> TracksPanel::visibleLanes() const
{
    // Which lanes meet the lanes area (with a few pixels to spare).
    const auto area = getLanesArea();
    const auto& laneList = session.getModel().lanes;
    std::vector<bool> shown ((size_t) getNumLanes(), false);
    int top = getLaneTop (0);
    for (int i = 0; i < (int) shown.size(); ++i)
    {
        const int height = i < (int) laneList.size() ? laneList[(size_t) i].height : tracks::defaultLaneHeight;
        shown[(size_t) i] = top + height >= area.getY() - 8 && top <= area.getBottom() + 8;
        top += height;
    }
    return shown;
}

//==============================================================================
bool TracksPanel::copyLanesRows (const tracks::ItemPictures::DirectTarget& target)
{
    // Under the lane lines and the items every row of the lanes' area shows
    // the same pixels: the background, the grid's lines (whole columns) and
    // the loop range's tint (its top and bottom on whole rows, so its edge
    // columns' coverage is the same on every row). One row is drawn through
    // the renderer with those very layers, then copied into every row of
    // the area the paint covers: a fraction of blending each of them over
    // the whole area a pixel at a time. Likewise the ruler band's background
    // over them (a vertical gradient, the same along each row) is drawn as
    // one column and each row filled with its pixel.
    // In the picture's pixels (the panel's times its scale, a whole one).
    const auto lanes = getLanesArea();
    const auto scale = backBufferScale;
    const auto bounds = target.image.getBounds();
    const auto area = toPicture (lanes, scale, bounds);
    const auto band = toPicture (lanes.withTop (tracks::rulerTop).withBottom (lanes.getY()), scale, bounds);
    if (area.isEmpty() || target.image.getFormat() != juce::Image::ARGB)
        return false;
    const juce::Image::BitmapData to (target.image, juce::Image::BitmapData::readWrite);
    if (to.pixelStride != (int) sizeof (juce::PixelARGB))
        return false;
    if (! lanesRow.isValid() || lanesRow.getWidth() != bounds.getWidth())
        lanesRow = juce::Image (juce::Image::ARGB, bounds.getWidth(), 1, false, juce::SoftwareImageType());
    {
        juce::Graphics row (lanesRow);
        row.addTransform (juce::AffineTransform::scale (scale).translated (0.0f, (float) -area.getY()));
        row.reduceClipRegion (lanes);
        row.fillAll (Theme::bg);
        paintRulerLayers (row, false);
    }
    if (! bandColumn.isValid() || bandColumn.getHeight() != juce::jmax (1, band.getHeight()))
        bandColumn = juce::Image (juce::Image::ARGB, 1, juce::jmax (1, band.getHeight()), false, juce::SoftwareImageType());
    if (! band.isEmpty())
    {
        juce::Graphics column (bandColumn);
        column.addTransform (juce::AffineTransform::scale (scale).translated ((float) -band.getX(), (float) -band.getY()));
        column.fillAll (Theme::bg);
        Theme::fillPanel (column, { 0.0f, (float) tracks::rulerTop, (float) getWidth(), (float) (tracks::lanesTop - tracks::rulerTop) });
    }
    const juce::Image::BitmapData from (lanesRow, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData fill (bandColumn, juce::Image::BitmapData::readOnly);
    for (const auto& r : target.region)
    {
        const auto part = r.getIntersection (area);
        for (int y = part.getY(); y < part.getBottom(); ++y)
            std::memcpy (to.getPixelPointer (part.getX(), y), from.getPixelPointer (part.getX(), 0),
                         (size_t) part.getWidth() * sizeof (juce::PixelARGB));
        const auto strip = r.getIntersection (band);
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
        {
            juce::uint32 pixel;
            std::memcpy (&pixel, fill.getPixelPointer (0, y - band.getY()), sizeof (pixel));
            auto* d = to.getPixelPointer (strip.getX(), y);
            for (int x = 0; x < strip.getWidth(); ++x, d += sizeof (pixel))
                std::memcpy (d, &pixel, sizeof (pixel));
        }
    }
    ++paintCounts.lanesRowsCopied;
    return true;
}
