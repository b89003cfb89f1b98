/*
 * Draws a drum kit as a room in perspective and turns mouse positions into notes. A rebuild reads
 * the current kit and view from the plug-in and places its pieces, farthest first; painting, hit
 * testing and tooltips then work from that list. Each piece caches an unlit and a lit picture, and
 * the lit one is faded in over the other by the piece's glow. The glow joins the plug-in's output
 * level with a flash that advance() raises from new hits and lets decay. A kit, view or size
 * change is noticed by paint(), which rebuilds before drawing.
 */
#include "ui/plugins/drums/DrumsRoom.h"

#include "ui/kit/Theme.h"

#include <algorithm>
#include <cmath>

using builtin::instruments::LoadState;

namespace
{
const juce::Colour accent { 0xffe8b84a }, lightAmber { 0xfff3cf78 };

// Perspective shrink for a depth z: 1 at the front edge (z = 0) and 1 / 1.75, about 0.57, at the
// back wall (z = 1).
float depthFactor (float z)     { return 1.0f / (0.75f * z + 1.0f); }

const std::vector<builtin::instruments::DrumsLibrary::KitInfo>& infosOf (const TolvaDrumsPlugin& p)
{
    return p.getLibrary().getInfos();
}
} // namespace

DrumsEditor::Room::Room (TolvaDrumsPlugin& p) : plugin (p) {}

int DrumsEditor::Room::kindNumber (const juce::String& kind)
{
    // The position in this list is the kind number that buildPieceShape() expects, so the order
    // must stay in step with it. The match is case-sensitive, and an unknown name gives -1, which
    // becomes 0 and is drawn as a kick.
    static const juce::StringArray kinds { "kick", "snare", "tom", "floortom", "hihat", "crash", "ride", "china",
                                           "splash", "stack", "cowbell", "bongos", "djembe", "darbouka", "cajon", "woodblock" };
    return std::max (0, kinds.indexOf (kind, false));
}

void DrumsEditor::Room::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    vanishingY = 0.14f * H;
    // The front edge of the floor lies below the component (1.1 of its height), so the room seems
    // to run on under the viewer. The back edge comes out near 0.69 of the height.
    floorY = 1.1f * H;
    frontScale = 0.66f * H;
    halfWidth = 0.5f * W;
    // No kit has index -1 as its picture, so the next paint() sees a difference and rebuilds the
    // pieces for the new size.
    shownKit = -1;
}

// Maps room coordinates to pixels: x runs from -1 to 1 between the side walls, z from 0 at the
// front to 1 at the back, and h is a height in metres above the floor. All three shrink by the
// same factor, so lines running into the depth meet at vanishingY.
juce::Point<float> DrumsEditor::Room::project (float x, float z, float h) const
{
    const auto C = depthFactor (z);
    return { (float) getWidth() / 2.0f + x * halfWidth * C, vanishingY + (floorY - vanishingY) * C - C * frontScale * h };
}

// Clearing the list also drops the cached pictures, so they are painted again for the new kit,
// view or size. With no valid kit index the list stays empty.
void DrumsEditor::Room::rebuild()
{
    pieces.clear();
    shownKit = plugin.getKitIndex();
    shownDrummerView = plugin.getParameterValue (TolvaDrumsPlugin::perspectiveIndex) >= 0.5f;

    const auto& infos = infosOf (plugin);
    if (! juce::isPositiveAndBelow (shownKit, (int) infos.size()))
        return;

    const auto& kit = infos[(size_t) shownKit];
    // The drummer's view is the audience's view mirrored left to right; depths stay as they are.
    const auto m = shownDrummerView ? -1.0f : 1.0f;

    float kickX = 0.0f;
    for (const auto& p : kit.pieces)
        if (p.kind == "kick")
            kickX = p.x;

    std::vector<int> order ((size_t) kit.pieces.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int) i;
    // Farthest first, so nearer pieces are painted over those behind them. The stable sort keeps
    // the kit's own order at equal depth.
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
                      { return kit.pieces[(size_t) a].z > kit.pieces[(size_t) b].z; });

    for (auto index : order)
    {
        const auto& p = kit.pieces[(size_t) index];
        Piece piece;
        // The place in the kit's list, which differs from the place in the sorted one. Keys,
        // levels and hits refer to a piece by this number.
        piece.index = index;
        piece.kind = kindNumber (p.kind);
        piece.z = p.z;

        // A tom close to the kick counts as mounted on it; one more than 0.26 away sideways gets
        // its own stand. Without a kick the distance is taken from the middle of the room.
        const bool ownStand = p.kind == "tom" && std::abs (p.x - kickX) > 0.26f;
        const auto X = 0.86f * p.x;
        // Cymbal arms point towards the middle: a piece at x = 0.5 gets -1. In the drummer's view
        // the negative x scale below flips the arm along with the position, so it still points
        // inwards.
        const auto side = X > 0.02f ? -1.0f : 1.0f;
        piece.shape = buildPieceShape (piece.kind, p.size, side, ownStand);

        const auto C = depthFactor (p.z);
        piece.scale = C * frontScale;
        // The scale comes first, while the piece still stands on the origin; the move then puts
        // its foot on the floor line for its depth.
        piece.shape.applyTransform (juce::AffineTransform::scale (piece.scale * m, piece.scale)
                                        .translated ((float) getWidth() / 2.0f + X * m * halfWidth * C,
                                                     vanishingY + (floorY - vanishingY) * C));

        // The margin leaves room for strokes that reach past the shape, as the cached picture is
        // exactly this area. It also widens the fallback hit area.
        piece.bounds = piece.shape.getArea().expanded (6.0f);

        const auto B = piece.shape.body.isEmpty() ? piece.shape.outline.getBounds() : piece.shape.body.getBounds();
        const bool cymbal = piece.kind >= 4 && piece.kind <= 9;
        // The point where a hit is strongest and the glow is centred. For the cymbal kinds (4
        // hihat to 9 stack) it sits a fifth of the way down rather than halfway.
        piece.centre = { B.getCentreX(), B.getY() + B.getHeight() * (cymbal ? 0.2f : 0.5f) };
        piece.radius = 0.75f * std::max (30.0f, B.getWidth());
        pieces.push_back (std::move (piece));
    }
}

// Mouse and lookup calls can come before the first paint(), when there are no pieces yet.
void DrumsEditor::Room::ensureBuilt()
{
    if (pieces.empty())
        rebuild();
}

float DrumsEditor::Room::pieceGlow (int index) const
{
    const auto level = plugin.getPieceLevel (index);
    const auto dB = level > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    // Maps -42 dB to 0 and -8 dB to 1. A level of 0.1 is -20 dB, which gives 22 / 34 = 0.65 and,
    // after the 0.85 below, a glow of 0.55.
    const auto meter = juce::jlimit (0.0f, 1.0f, (dB + 42.0f) / 34.0f);
    const auto flashed = juce::isPositiveAndBelow (index, (int) flash.size()) ? flash[(size_t) index] : 0.0f;
    return std::max (0.85f * meter, flashed);
}

void DrumsEditor::Room::advance (float seconds)
{
    const auto count = plugin.getHitCount();

    while (seenHits != count)
    {
        // Only the newest 64 hits are read. When 100 have come in since the last call, the first
        // 36 are counted as seen without lighting anything.
        if ((unsigned) (count - seenHits) <= 64u)
        {
            const auto hit = plugin.getHit (seenHits);
            // A hit flashes between 0.55 and 1 by velocity. Taking the larger value keeps a soft
            // hit from dimming a louder one that is still fading.
            if (juce::isPositiveAndBelow (hit.piece, (int) flash.size()))
                flash[(size_t) hit.piece] = std::max (flash[(size_t) hit.piece], 0.55f + 0.45f * hit.velocity);
        }
        ++seenHits;
    }

    // The decay follows elapsed time, not the number of calls: a flash falls to 37 % in 0.16 s, or
    // by a factor of about 0.86 for a 25 ms step.
    const auto fall = std::exp (-seconds / 0.16f);
    for (auto& f : flash)
        f *= fall;

    time += seconds;
    repaint();
}

//==============================================================================
const DrumsEditor::Room::Piece* DrumsEditor::Room::drawnPiece (int index) const
{
    // The list is in paint order, so the kit's number has to be searched for. The returned pointer
    // is good until the next rebuild.
    for (auto& p : pieces)
        if (p.index == index)
            return &p;
    return nullptr;
}

int DrumsEditor::Room::pieceAtPoint (juce::Point<float> p) const
{
    // Backwards through the paint order, so the frontmost of overlapping pieces wins.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (it->shape.body.contains (p, 1.0f) || it->shape.outline.contains (p, 1.0f))
            return it->index;

    // Nothing was hit exactly: take the piece with the nearest centre among those whose bounds
    // hold the point, which makes thin parts and gaps easy to hit. Outside all bounds the result
    // is -1.
    const Piece* nearest = nullptr;
    float best = 0.0f;
    for (auto& piece : pieces)
        if (piece.bounds.contains (p))
        {
            const auto d = piece.centre.getDistanceFrom (p);
            if (nearest == nullptr || d < best)
            {
                nearest = &piece;
                best = d;
            }
        }

    return nearest != nullptr ? nearest->index : -1;
}

int DrumsEditor::Room::pieceAt (juce::Point<int> p)
{
    ensureBuilt();
    return pieceAtPoint (p.toFloat());
}

juce::Point<int> DrumsEditor::Room::getPieceCentre (int index)
{
    ensureBuilt();
    if (const auto* p = drawnPiece (index))
        return { (int) p->centre.x, (int) p->centre.y };
    return { -1, -1 };
}

void DrumsEditor::Room::clickAt (juce::Point<int> p)
{
    ensureBuilt();
    playPiece (pieceAtPoint (p.toFloat()), p.toFloat());
}

void DrumsEditor::Room::setSizeAndRebuild (int w, int h)
{
    setBounds (0, 0, w, h);
    // setBounds() may have marked the kit as not shown; rebuilding here makes the pieces usable
    // without waiting for a paint().
    rebuild();
}

void DrumsEditor::Room::playPiece (int index, juce::Point<float> at)
{
    const auto& infos = infosOf (plugin);
    // The index belongs to the kit in the picture, so the keys are taken from that kit rather than
    // from the plug-in's current one.
    if (! juce::isPositiveAndBelow (shownKit, (int) infos.size()))
        return;

    const auto& keys = infos[(size_t) shownKit].keys;
    auto plays = [&] (int note)
    {
        return std::any_of (keys.begin(), keys.end(), [&] (const auto& k) { return k.key == note && k.piece == index; });
    };

    // The usual note of each kind of piece first, so a click on the snare plays
    // the snare rather than its rim.
    static constexpr int preferred[] { 36, 38, 42, 41, 43, 45, 47, 48, 49, 57, 51, 52, 55, 59, 56, 60, 61, 63, 64, 76, 35 };
    int note = -1;
    for (auto n : preferred)
        if (plays (n))
        {
            note = n;
            break;
        }

    // The piece has none of the usual notes: use the first key the kit lists for it. A piece
    // without keys stays silent.
    if (note < 0)
        for (const auto& k : keys)
            if (k.piece == index)
            {
                note = k.key;
                break;
            }

    if (note < 0)
        return;

    float velocity = 0.85f;
    // Louder near the centre: full velocity up to a tenth of the radius away, 0.55 at the radius,
    // and never below 0.35. With a radius of 100 px, a click 40 px off gives 0.85.
    if (const auto* p = drawnPiece (index))
        velocity = juce::jlimit (0.35f, 1.0f, 1.05f - 0.5f * at.getDistanceFrom (p->centre) / std::max (p->radius, 1.0f));

    plugin.queueNote (note, velocity);
}

void DrumsEditor::Room::mouseMove (const juce::MouseEvent& e)
{
    const auto i = pieceAt (e.getPosition());
    // Cursor, tooltip and repaint are needed only when the mouse reaches another piece or leaves
    // one.
    if (i == hovered)
        return;

    hovered = i;
    setMouseCursor (i >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    juce::String tip;
    const auto& infos = infosOf (plugin);
    if (i >= 0 && juce::isPositiveAndBelow (shownKit, (int) infos.size()))
    {
        juce::StringArray names;
        for (const auto& k : infos[(size_t) shownKit].keys)
            if (k.piece == i)
                names.add (k.name + " (" + juce::MidiMessage::getMidiNoteName (k.key, true, true, 4) + ")");
        tip = "Click to play. " + names.joinIntoString (", ");
    }
    setTooltip (tip);
    repaint();
}

void DrumsEditor::Room::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void DrumsEditor::Room::mouseDown (const juce::MouseEvent& e)
{
    clickAt (e.getPosition());
}

//==============================================================================
void DrumsEditor::Room::paintStage (juce::Graphics& g) const
{
    auto P = [this] (float x, float z, float h) { return project (x, z, h); };
    const juce::PathStrokeType plain (1.0f);

    auto strokeLines = [&] (std::initializer_list<juce::Point<float>> pts, float width, float a, bool close)
    {
        juce::Path p;
        bool first = true;
        for (auto pt : pts)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        if (close)
            p.closeSubPath();
        g.setColour (accent.withAlpha (a));
        g.strokePath (p, juce::PathStrokeType (width));
    };

    for (auto x : { -1.0f, 1.0f })
    {
        strokeLines ({ P (x, 0, 0), P (x, 1, 0), P (x, 1, 2.4f) }, 1.0f, 0.16f, false);
        strokeLines ({ P (x, 1, 2.4f), P (x, 0, 2.4f) }, 1.0f, 0.16f, false);
    }
    strokeLines ({ P (-1, 1, 0), P (1, 1, 0) }, 1.0f, 0.16f, false);

    // The back wall has one depth, so its rectangles stay upright on screen and two opposite
    // corners are enough. The panels on the side walls slant and are drawn as closed lines
    // instead.
    auto wallRect = [&] (juce::Point<float> a, juce::Point<float> b, float width, float alpha)
    {
        g.setColour (accent.withAlpha (alpha));
        g.drawRect (juce::Rectangle<float> (a, b), width);
    };

    // Panels 2 and 3 are left out because the window takes the middle of the wall.
    for (auto i : { 0, 1, 4, 5 })
        wallRect (P (0.31f * (float) i - 0.92f, 1, 0.75f), P (0.31f * (float) i - 0.68f, 1, 1.85f), 0.8f, 0.08f);

    const auto w0 = P (-0.26f, 1, 0.95f), w1 = P (0.26f, 1, 1.95f);
    const juce::Rectangle<float> window (w0, w1);
    wallRect (w0, w1, 0.8f, 0.08f);
    for (int i = 1; i < 9; ++i)
    {
        const auto x = window.getX() + window.getWidth() * (float) i / 9.0f;
        strokeLines ({ { x, window.getY() }, { x, window.getBottom() } }, 0.8f, 0.08f, false);
    }
    for (int i = 1; i < 5; ++i)
    {
        const auto y = window.getY() + window.getHeight() * (float) i / 5.0f;
        strokeLines ({ { window.getX(), y }, { window.getRight(), y } }, 0.8f, 0.08f, false);
    }

    for (auto x : { -1.0f, 1.0f })
        for (auto z0 : { 0.15f, 0.55f })
            strokeLines ({ P (x, z0, 0.7f), P (x, z0 + 0.3f, 0.7f), P (x, z0 + 0.3f, 1.8f), P (x, z0, 1.8f) }, 0.8f, 0.06f, true);

    juce::Path floor;
    floor.startNewSubPath (P (-1, 0, 0));
    floor.lineTo (P (-1, 1, 0));
    floor.lineTo (P (1, 1, 0));
    floor.lineTo (P (1, 0, 0));
    floor.closeSubPath();
    const auto centre = P (0, 0.45f, 0);
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.05f), centre, accent.withAlpha (0.0f), P (1, 0, 0), true));
    g.fillPath (floor);

    for (int j = -8; j <= 8; ++j)
        strokeLines ({ P ((float) j / 8.0f, 0, 0), P ((float) j / 8.0f, 1, 0) }, 0.6f, 0.05f, false);

    juce::Path riser;
    riser.startNewSubPath (P (-0.82f, 0.06f, 0));
    riser.lineTo (P (-0.82f, 0.94f, 0));
    riser.lineTo (P (0.82f, 0.94f, 0));
    riser.lineTo (P (0.82f, 0.06f, 0));
    riser.closeSubPath();
    g.setColour (accent.withAlpha (0.035f));
    g.fillPath (riser);
    g.setColour (accent.withAlpha (0.22f));
    g.strokePath (riser, plain);
    strokeLines ({ P (-0.79f, 0.09f, 0), P (-0.79f, 0.91f, 0), P (0.79f, 0.91f, 0), P (0.79f, 0.09f, 0) }, 0.7f, 0.1f, true);
}

juce::Image DrumsEditor::Room::makeImage (const Piece& p, bool lit) const
{
    // Rendered at the display's scale, within 1 to 3, to stay sharp on dense screens.
    const auto k = juce::jlimit (1.0f, 3.0f, juce::Component::getApproximateScaleFactorForComponent (this));
    const auto area = p.bounds.getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) area.getWidth() * k)),
                       std::max (1, juce::roundToInt ((float) area.getHeight() * k)), true);
    juce::Graphics g (image);
    // Moves the piece's corner to the image's origin before scaling. The area is the same
    // whole-pixel rectangle that paint() draws into, so the picture lands where the shape was
    // placed.
    g.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (k));
    paintPiece (g, p.shape, p.bounds, lit, p.scale);
    return image;
}

void DrumsEditor::Room::paint (juce::Graphics& g)
{
    const bool drummer = plugin.getParameterValue (TolvaDrumsPlugin::perspectiveIndex) >= 0.5f;
    if (plugin.getKitIndex() != shownKit || drummer != shownDrummerView || pieces.empty())
        rebuild();

    const auto local = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff060607));
    g.fillRoundedRectangle (local, 10.0f);

    const juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    clip.addRoundedRectangle (local, 10.0f);
    g.reduceClipRegion (clip);

    paintStage (g);

    // The pools of light on the floor get a pass of their own, so none of them falls over a piece
    // already drawn.
    for (auto& p : pieces)
    {
        const auto glow = pieceGlow (p.index);
        if (glow < 0.02f)
            continue;
        const auto R = 1.3f * p.radius;
        const auto fy = vanishingY + (floorY - vanishingY) * depthFactor (p.z);
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.2f * glow), p.centre.x, fy,
                                                 accent.withAlpha (0.0f), p.centre.x + R, fy, true));
        g.fillEllipse (p.centre.x - R, fy - 0.28f * R, 2.0f * R, 0.56f * R);
    }

    const bool loading = plugin.getLoadState() == LoadState::loading;

    for (auto& p : pieces)
    {
        const auto target = p.bounds.getSmallestIntegerContainer().toFloat();
        const auto glow = pieceGlow (p.index);
        const auto lit = std::max (p.index == hovered ? 0.45f : 0.0f, glow);

        if (glow > 0.02f)
        {
            g.setGradientFill (juce::ColourGradient (lightAmber.withAlpha (std::min (1.0f, 0.3f * glow)), p.centre,
                                                     accent.withAlpha (0.0f), p.centre.translated (p.radius, 0.0f), true));
            g.fillEllipse (p.centre.x - p.radius, p.centre.y - 0.8f * p.radius, 2.0f * p.radius, 1.6f * p.radius);
        }

        // While samples load, the pieces pulse between 0.45 and 0.8 opacity, about once a second.
        // This has to follow the glow, whose gradient replaces the current fill.
        g.setOpacity (loading ? 0.45f + 0.35f * (0.5f + 0.5f * std::sin (6.0f * time)) : 1.0f);

        if (! p.images[0].isValid())
            p.images[0] = makeImage (p, false);
        g.drawImage (p.images[0], target);

        // The lit picture is laid over the unlit one with the glow as its opacity. Hovering gives
        // at least 0.45, and the picture is not made until first needed.
        if (lit > 0.01f)
        {
            g.setOpacity (std::min (lit, 1.0f));
            if (! p.images[1].isValid())
                p.images[1] = makeImage (p, true);
            g.drawImage (p.images[1], target);
        }

        g.setOpacity (1.0f);
    }

    const auto* hover = hovered >= 0 ? drawnPiece (hovered) : nullptr;
    const auto& infos = infosOf (plugin);
    if (hover != nullptr && juce::isPositiveAndBelow (shownKit, (int) infos.size())
        && juce::isPositiveAndBelow (hovered, (int) infos[(size_t) shownKit].pieces.size()))
    {
        const auto text = infos[(size_t) shownKit].pieces[(size_t) hovered].name;
        const auto font = Theme::font (11.0f, true).withExtraKerningFactor (0.08f);
        const auto W = local.getWidth(), H = local.getHeight();
        auto boxWidth = std::ceil (font.getStringWidthFloat (text)) + 18.0f;
        auto boxHeight = 20.0f;
        auto x = hover->bounds.getCentreX() - boxWidth / 2.0f;
        auto y = hover->bounds.getY() - 8.0f;
        // Keeps the label 6 px inside the picture. The inner max() keeps the upper limit from
        // dropping below the lower one when the label is wider than the room, and the box is then
        // narrowed to fit.
        x = juce::jlimit (6.0f, 6.0f + std::max (0.0f, W - 12.0f - boxWidth), x);
        y = juce::jlimit (6.0f, 6.0f + std::max (0.0f, H - 12.0f - 20.0f), y);
        boxWidth = std::min (boxWidth, W - 12.0f);
        boxHeight = std::min (boxHeight, H - 12.0f);
        const juce::Rectangle<float> box (x, y, boxWidth, boxHeight);

        g.setColour (juce::Colour (0xff0b0b0d).withAlpha (0.85f));
        g.fillRoundedRectangle (box, 10.0f);
        g.setColour (accent.withAlpha (0.7f));
        g.drawRoundedRectangle (box.reduced (0.5f), 10.0f, 1.0f);
        g.setColour (lightAmber);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}
