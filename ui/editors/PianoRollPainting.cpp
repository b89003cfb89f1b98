// The piano roll's painting: rows, keyboard column, ruler and bar lines, the
// notes (coloured by velocity, pitch or channel), the faint notes of the
// other channels, gesture overlays, the read-out bubble, the lane, the drop
// overlay, and the short animations of notes drawn, pasted, arriving and
// removed. Message thread.

#include "ui/editors/PianoRoll.h"
#include "session/ActivityLabel.h"

#include "session/Session.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionSequences.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace
{
// Lengths in milliseconds, indexed by an animation's kind. 0 grows a note into place, 1 slides it
// in from the left, 2 flashes a note that arrived from elsewhere, and 3 fades out a removed one.
// The ticker in addAnimation uses the table to drop finished entries and paintGrid uses it to work
// out progress, so a new kind needs an entry here and a wider index limit there.
constexpr double durations[] = { 260.0, 240.0, 650.0, 420.0 };

// The remainder of a negative number is negative in C++, so 12 is added and the remainder taken
// again: -1 gives -1, then 11, which is a white key. The same double step appears wherever a pitch
// class is needed here.
bool isBlackKey (int pitch)
{
    const auto pc = ((pitch % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Doubles k until k steps cover the minimum width. With a step of 4 pixels and a minimum of 10, k
// goes 1, 2, 4 and stops, because 16 reaches 10. The cap at 2 to the power of 20 ends the loop
// even when the step is zero or negative.
int smallestPowerOfTwoReaching (double step, double minimum)
{
    int k = 1;
    while (k * step < minimum && k < (1 << 20))
        k *= 2;
    return k;
}
} // namespace

// colourBy 1 gives each of the twelve pitch classes its own hue, so octaves share a colour: pitch
// 69 has class 9 and hue 0.75. 2 takes the channel's colour and falls back to the accent when the
// index is out of range. Other values shade the accent by velocity: 127 leaves it unchanged, 64
// gives about 0.71 of its brightness, and 0 still keeps 0.42, so soft notes stay visible.
juce::Colour PianoRoll::getNoteColour (const Note& n) const
{
    switch (colourBy)
    {
        case 1:
            return juce::Colour::fromHSV ((float) (((n.note % 12) + 12) % 12) / 12.0f, 0.55f, 0.92f, 1.0f);
        case 2:
        {
            const auto& channels = session.getModel().channels;
            return juce::isPositiveAndBelow (channel, (int) channels.size()) ? channels[(size_t) channel].colour : Theme::accent;
        }
        default:
        {
            const auto v = (float) juce::jlimit (0, 127, n.velocity) / 127.0f;
            return Theme::accent.withMultipliedBrightness (0.42f + 0.58f * v).withMultipliedSaturation (0.7f + 0.3f * v);
        }
    }
}

void PianoRoll::addAnimation (int kind, const Note& n)
{
    // A note this editor drew or pasted has its own entrance: the next paint
    // must not take it for one that arrived from elsewhere (an undo, another
    // window) and play a second, longer one over it.
    if (kind == 0 || kind == 1)
        lastPaintedNotes.push_back (n);
    // This return comes after the note has been recorded, so the list of painted notes stays right
    // with motion switched off too.
    if (! Anim::motionAllowed())
        return;
    // The colour is fixed now, three quarters of the way to white, because a removed note is later
    // painted from this entry alone, when the note itself is no longer in the list.
    animations.push_back ({ kind, n, getNoteColour (n).interpolatedWith (juce::Colours::white, 0.75f), Anim::nowMs() });
    if (animating)
        return;
    // One ticker callback serves all running animations. The flag stops a second one from being
    // added while the first runs, so pasting many notes adds many entries but a single callback.
    animating = true;
    // The callback can outlive the editor. The safe pointer turns null when the component is
    // deleted, and the callback then ends without touching it.
    juce::Component::SafePointer<PianoRoll> self (this);
    Anim::Ticker::instance().add (this, [self]
    {
        if (self == nullptr)
            return false;
        const auto now = Anim::nowMs();
        auto& list = self->animations;
        list.erase (std::remove_if (list.begin(), list.end(),
                                    [now] (auto& a) { return now - a.start > durations[juce::jlimit (0, 3, a.kind)]; }),
                    list.end());
        // The repaint is requested even when the list has just become empty. That last frame
        // paints the notes without any effect; without it the remains of a halo would stay on
        // screen.
        self->repaint();
        // The flag and the returned value must agree: once the callback reports that it is done,
        // the next addAnimation has to find the flag cleared, or it would not start a new one.
        self->animating = ! list.empty();
        return self->animating;
    });
}

void PianoRoll::paintNoteBody (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, int velocity)
{
    // The two inner stops at 0.48 and 0.52 lie close together, so the shade changes quickly at mid
    // height and the note gets a lit upper half and a darker lower half instead of an even fade.
    juce::ColourGradient gradient (colour.interpolatedWith (juce::Colours::white, 0.2f), 0.0f, r.getY(),
                                   colour.darker (0.35f), 0.0f, r.getBottom(), false);
    gradient.addColour (0.48, colour.interpolatedWith (juce::Colours::white, 0.06f));
    gradient.addColour (0.52, colour.darker (0.06f));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (r, 2.5f);
    // The details depend on the size of the note. The highlight needs more than 5 pixels of width
    // because it is inset by 2 on both sides, and the velocity bar further down asks for more room
    // still.
    if (r.getHeight() >= 6.0f && r.getWidth() > 5.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.38f));
        g.fillRect (r.getX() + 2.0f, r.getY() + 1.0f, r.getWidth() - 4.0f, 1.0f);
    }
    if (r.getHeight() >= 9.0f && r.getWidth() > 10.0f)
    {
        const auto t = juce::jlimit (2.0f, 4.0f, 0.16f * r.getHeight());
        const auto y = r.getBottom() - t - 2.5f;
        g.setColour (colour.darker (0.55f).withAlpha (0.35f));
        g.fillRoundedRectangle (r.getX() + 3.0f, y, r.getWidth() - 6.0f, t, t / 2.0f);
        // The bar fills its track in proportion to velocity: a note 50 pixels wide has a track of
        // 44, and velocity 64 fills about 22 of it. It is never shorter than its own thickness, so
        // velocity 0 still shows a round dot. The width test above leaves a track of more than 4
        // pixels, which is the largest thickness, so that minimum always fits.
        const auto value = std::max ((float) juce::jlimit (0, 127, velocity) / 127.0f * (r.getWidth() - 6.0f), t);
        g.setColour (colour.darker (0.9f).withAlpha (0.85f));
        g.fillRoundedRectangle (r.getX() + 3.0f, y, value, t, t / 2.0f);
    }
    g.setColour (colour.darker (1.1f).withAlpha (0.95f));
    g.drawRoundedRectangle (r.reduced (0.5f), 2.5f, 1.0f);
}

// The layers are painted back to front: the read-out has to lie over both grid and lane, and the
// drop overlay over everything. When the channel does not exist, the painting stops after the
// header, since the later steps read that channel's notes and controllers.
void PianoRoll::paint (juce::Graphics& g)
{
    const ActivityLabel activity ("drawing the Piano roll");
    g.fillAll (juce::Colour (0xff0b0b0d));
    paintHeader (g);
    if (! notesAccess.hasChannel (channel))
        return;
    paintGrid (g);
    paintLane (g);
    paintReadout (g);
    paintDropOverlay (g);
}

void PianoRoll::paintGrid (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight(), gh = getGridHeight();
    const auto& model = session.getModel();
    // A scale type of 0 or less means no scale. The rows then follow the black and white keys;
    // with a scale they show the root, the notes in the scale and the notes outside it instead.
    const auto scale = model.scaleType > 0;
    const auto bottom = gridTop + gh;

    // 1. rows
    for (int pitch = topNote; pitch >= 0 && pitchToY (pitch) < bottom; --pitch)
    {
        const auto y = pitchToY (pitch);
        juce::Colour fill;
        if (! scale)
            fill = isBlackKey (pitch) ? juce::Colour (0xff0d0d10) : juce::Colour (0xff17171b);
        else if (((pitch - model.scaleRoot) % 12 + 12) % 12 == 0)
            fill = juce::Colour (0xff1d1a12);
        else
            fill = NoteEdits::isNoteInScale (pitch, model.scaleRoot, model.scaleType) ? juce::Colour (0xff17171b) : juce::Colour (0xff0b0b0d);
        g.setColour (fill);
        g.fillRect (keyboardWidth, y, w - 80, rowHeight);
        // Higher pitches are higher on screen, so the bottom edge of a C row is the border between
        // that C and the B below it. The brighter line there marks the octaves.
        g.setColour (pitch % 12 == 0 ? juce::Colour (0xff2a2a31) : juce::Colour (0xff18181c));
        g.fillRect (keyboardWidth, y + rowHeight - 1, w - 80, 1);
    }

    // 2. keyboard
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, gridTop, keyboardWidth, gh);
        g.setColour (juce::Colour (0xff08080a));
        g.fillRect (0, gridTop, keyboardWidth, gh);
        const auto keys = getSoundingKeys();
        for (int pitch = topNote; pitch >= 0 && pitchToY (pitch) < bottom; --pitch)
        {
            const auto y = (float) pitchToY (pitch);
            const auto lit = keys.test ((size_t) pitch);
            const auto rh = (float) rowHeight;
            if (isBlackKey (pitch))
            {
                // The light strip goes down over the full width first and the shorter dark key
                // over it, so the gap to the right of a black key looks like the white keys around
                // it. When the key sounds, just the short part lights up.
                g.setColour (juce::Colour (0xffd9d9de));
                g.fillRect (0.0f, y + 0.5f, 69.0f, rh - 1.0f);
                g.setColour (lit ? juce::Colour (0xffc9a24a) : juce::Colour (0xff17171b));
                g.fillRoundedRectangle (0.0f, y + 0.5f, 40.6f, rh - 1.0f, 2.0f);
            }
            else
            {
                if (lit)
                    g.setGradientFill (juce::ColourGradient (Theme::accentLight, 0.0f, 0.0f, Theme::accent.darker (0.15f), 69.0f, 0.0f, false));
                else
                    g.setColour (juce::Colour (0xffd9d9de));
                g.fillRect (0.0f, y + 0.5f, 69.0f, rh - 1.0f);
                if (rowHeight > 10)
                {
                    const auto isC = pitch % 12 == 0;
                    g.setFont (Theme::font ((float) std::min (rowHeight - 3, 10), isC));
                    g.setColour (lit ? juce::Colour (0xff2a1c04) : isC ? juce::Colour (0xff101014) : juce::Colour (0xff6c6c76));
                    g.drawText (noteName (pitch), 6, (int) y, 57, rowHeight, juce::Justification::centredRight, false);
                }
            }
            // Notes in the scale get a narrow accent mark at the right edge of their key. It is
            // painted after the key in both branches, because the key's fill would otherwise cover
            // it.
            if (scale && NoteEdits::isNoteInScale (pitch, model.scaleRoot, model.scaleType))
            {
                g.setColour (Theme::accent.withAlpha (0.85f));
                g.fillRect (66.0f, y + 2.0f, 3.0f, rh - 4.0f);
            }
        }
    }

    // 3. ruler
    g.setColour (juce::Colour (0xff0f0f12));
    g.fillRect (keyboardWidth, 78, w - 80, 22);
    g.fillRect (0, 78, keyboardWidth, 22);
    g.setColour (juce::Colour (0xff222228));
    g.fillRect (keyboardWidth, 99, w - 80, 1);

    // The clamp to 0 keeps bar and snap lines from being drawn before the start of the sequence
    // when the view reaches left of it.
    const auto firstBeat = std::max (0.0, xToBeat (keyboardWidth));
    const auto lastBeat = xToBeat (w - rightMargin);
    {
        juce::Graphics::ScopedSaveState state (g);
        // The loops below start at or before the left edge, so their first lines and labels can
        // fall on the keyboard column. This clip keeps them off it.
        g.reduceClipRegion (keyboardWidth, 78, w - 80, h - 78);

        // 4. snap lines
        const auto grid = getSnapLength();
        // Snap lines need a grid above 0 and at least 7 pixels between them. A grid of a quarter
        // beat shows at 40 pixels per beat, where the lines are 10 apart, and disappears at 20,
        // where they would be 5 apart.
        if (grid > 0.0 && grid * pixelsPerBeat >= 7.0)
        {
            g.setColour (juce::Colour (0xff151519));
            // Each position is k times the grid, not a running sum, so rounding errors do not
            // build up along a long sequence.
            for (auto k = std::floor (firstBeat / grid); k * grid <= lastBeat; k += 1.0)
                g.fillRect ((float) beatToX (k * grid), (float) gridTop, 1.0f, (float) gh);
        }

        // 5. bars
        const auto bpb = beatsPerBar();
        const auto barPixels = bpb * pixelsPerBeat;
        // Bars too narrow to draw one by one are thinned. With bars of 8 pixels, every second bar
        // gets a line (16 pixels) and every fourth a number (32). Both steps are powers of two and
        // the number step is at least as large as the line step, so each numbered bar is one that
        // the loop visits.
        const auto lineEvery = smallestPowerOfTwoReaching (barPixels, 10.0);
        const auto numberEvery = smallestPowerOfTwoReaching (barPixels, 30.0);
        auto bar = (int) std::floor (firstBeat / bpb);
        // Starting from a multiple of the line step ties the lines to fixed bars: with a step of 2
        // and bar 7 at the edge, the loop starts at 6. Without it the chosen bars would change
        // while scrolling.
        bar -= bar % lineEvery;
        for (; bar * bpb <= lastBeat; bar += lineEvery)
        {
            const auto x = (float) beatToX (bar * bpb);
            const auto strong = lineEvery == 1 || bar % (4 * lineEvery) == 0;
            g.setColour (strong ? juce::Colour (0xff30303a) : juce::Colour (0xff1e1e24));
            g.fillRect (x, (float) gridTop, 1.0f, (float) (h - 10 - gridTop));
            g.setColour (strong ? juce::Colour (0xff6e6e7c) : juce::Colour (0xff222228));
            g.fillRect (x, strong ? 90.0f : 95.0f, 1.0f, strong ? 10.0f : 5.0f);
            if (bar % numberEvery == 0)
            {
                g.setColour (juce::Colour (0xffa2a2ac));
                g.setFont (Theme::font (10.5f, true));
                g.drawText (juce::String (bar + 1), (int) x + 4, 79, 60, 14, juce::Justification::centredLeft, false);
            }
            // The loop has work from two whole beats per bar on. At 6 pixels per beat such a bar
            // is at least 12 pixels wide, so the line step is 1 and no bar is left without its
            // beat lines. A bar of 3.5 beats gets lines at beats 1 and 2 after its start.
            if (pixelsPerBeat >= 6.0)
                for (int b = 1; b < (int) bpb; ++b)
                {
                    const auto bx = (float) beatToX (bar * bpb + b);
                    if (bx < keyboardWidth || bx > w - rightMargin)
                        continue;
                    g.setColour (juce::Colour (0xff1e1e24));
                    g.fillRect (bx, (float) gridTop, 1.0f, (float) (h - 10 - gridTop));
                    g.setColour (juce::Colour (0xff222228));
                    g.fillRect (bx, 95.0f, 1.0f, 5.0f);
                    // These labels use the font set for the bar number above. At 60 pixels per
                    // beat, every bar that gets here is wide enough to be numbered, so the font
                    // has been set. The second beat of the third bar reads 3.2.
                    if (pixelsPerBeat >= 60.0)
                    {
                        g.setColour (juce::Colour (0xff6e6e7c));
                        g.drawText (juce::String (bar + 1) + "." + juce::String (b + 1), (int) bx + 4, 79, 60, 14,
                                    juce::Justification::centredLeft, false);
                    }
                }
        }

        // 6. end of the sequence
        if (juce::isPositiveAndBelow (model.currentSequence, (int) model.sequences.size()))
        {
            const auto endX = (float) beatToX (model.getSequenceLength (model.currentSequence));
            if (endX < w - rightMargin)
            {
                g.setColour (juce::Colours::black.withAlpha (0.4f));
                // The shade starts at the sequence's end or at the keyboard, whichever is further
                // right, so the whole visible width is dimmed once the end has scrolled off to the
                // left.
                g.fillRect (std::max (endX, (float) keyboardWidth), 78.0f, (float) (w - rightMargin) - std::max (endX, (float) keyboardWidth), (float) (h - 10 - 78));
                g.setColour (Theme::accent.withAlpha (0.5f));
                g.fillRect (endX, 78.0f, 1.0f, 22.0f);
            }
        }
    }

    // 7. the note area
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (getNoteArea());

        if (ghostNotes && juce::isPositiveAndBelow (model.currentSequence, (int) model.sequences.size()))
        {
            const auto& sequence = model.sequences[(size_t) model.currentSequence];
            for (int c = 0; c < (int) sequence.notes.size(); ++c)
            {
                // The editor's own channel is left out here and painted below, so its notes lie on
                // top of the faint ones.
                if (c == channel)
                    continue;
                for (auto& n : sequence.notes[(size_t) c])
                {
                    const auto r = getNoteBounds (n);
                    if (r.getRight() < keyboardWidth || r.getX() > w - rightMargin)
                        continue;
                    g.setColour (juce::Colour (0xff4a4232).withAlpha (0.85f));
                    g.fillRoundedRectangle (r, 2.0f);
                    if (r.getWidth() > 30.0f && rowHeight > 10)
                    {
                        g.setColour (juce::Colour (0xffb8ab8a).withAlpha (0.8f));
                        g.setFont (Theme::font (9.0f));
                        g.drawText (noteName (n.note), r.withTrimmedLeft (4.0f).withTrimmedRight (4.0f), juce::Justification::centredLeft, false);
                    }
                }
            }
        }

        const auto& notes = getNotes();
        // The search compares the notes with those of the last paint, which is costly for long
        // lists, so it runs just when the change count has moved. Pitch, start and length identify
        // a note: a new velocity is no arrival, a different start is.
        if (changeCount != lastChangeCount)
        {
            lastChangeCount = changeCount;
            int arrivals = 0;
            for (auto& n : notes)
            {
                // At most 200 arrivals are animated in one paint. The rest appear without a flash,
                // and since the whole list is remembered below, they are not taken for arrivals
                // later.
                if (arrivals >= 200)
                    break;
                const auto seen = std::any_of (lastPaintedNotes.begin(), lastPaintedNotes.end(), [&n] (auto& o)
                {
                    return o.note == n.note && std::abs (o.start - n.start) < 1e-9 && std::abs (o.length - n.length) < 1e-9;
                });
                if (! seen)
                {
                    addAnimation (2, n);
                    ++arrivals;
                }
            }
        }
        lastPaintedNotes = notes;

        const auto now = Anim::nowMs();
        const auto reduce = ! Anim::motionAllowed();
        const auto anySelected = ! getSelectedIndices().empty();
        juce::ignoreUnused (anySelected);
        for (int i = 0; i < (int) notes.size(); ++i)
        {
            const auto& n = notes[(size_t) i];
            auto r = getNoteBounds (n);
            if (r.getRight() < 50.0f || r.getX() > w - rightMargin)
                continue;
            const auto colour = getNoteColour (n);

            float halo = 0.0f, flash = 0.0f;
            juce::AffineTransform transform;
            // The search runs from the newest animation back and stops at the first match, so the
            // latest one wins when a note has several. Length is not compared, so a note that is
            // still being stretched keeps its entrance. Removals are skipped here and painted
            // after the notes.
            for (auto it = animations.rbegin(); it != animations.rend(); ++it)
            {
                if (it->kind > 2 || it->note.note != n.note || std::abs (it->note.start - n.start) > 1e-9)
                    continue;
                // Progress runs from 0 to 1. With motion switched off it counts as finished, which
                // gives a halo and flash of 0 and leaves the note at its normal size and place.
                const auto L = reduce ? 1.0 : juce::jlimit (0.0, 1.0, (now - it->start) / durations[it->kind]);
                const auto a = 1.0 - L;
                if (it->kind == 0)
                {
                    // The note grows from 0.82 to full size in the first 80 percent of the time,
                    // going a little too far on the way: at progress 0.5, m is -0.375 and the
                    // scale about 1.03. It then settles at 1 while the halo goes on fading.
                    const auto m = std::min (1.25 * L, 1.0) - 1.0;
                    const auto s = (float) (0.82 + 0.18 * (1.0 + 3.382212 * m * m * m + 2.382212 * m * m));
                    transform = juce::AffineTransform::scale (s, s, r.getCentreX(), r.getCentreY());
                    halo = (float) std::pow (a, 1.6);
                }
                else if (it->kind == 1)
                {
                    transform = juce::AffineTransform::translation ((float) (-14.0 * a * a * a), 0.0f);
                    halo = (float) (0.8 * std::pow (a, 1.6));
                }
                else
                {
                    halo = (float) (0.9 * std::pow (a, 1.6));
                    flash = (float) (0.2 * std::pow (a, 1.6));
                }
                break;
            }
            // The state is saved for each note, so the transform of an animated note does not
            // carry over to the next one.
            juce::Graphics::ScopedSaveState noteState (g);
            g.addTransform (transform);

            if (n.muted)
            {
                g.setColour (colour.withAlpha (0.18f));
                g.fillRoundedRectangle (r, 3.0f);
                g.setColour (colour.withAlpha (0.5f));
                g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, 1.0f);
            }
            else
                paintNoteBody (g, r, colour, n.velocity);
            if (isSelected (i))
            {
                g.setColour (juce::Colours::white.withAlpha (0.9f));
                g.drawRoundedRectangle (r.reduced (0.5f), 2.5f, 1.5f);
            }
            if (r.getWidth() > 26.0f && rowHeight > 10)
            {
                const auto fontHeight = (float) std::min ((double) rowHeight - 3.0, 9.5);
                g.setFont (Theme::font (fontHeight));
                // A muted note has only a faint fill, so its name takes the note's colour. The
                // dark text is meant for the solid body of a sounding note.
                g.setColour (n.muted ? colour : juce::Colour (0xff1a1508).withAlpha (0.82f));
                // From 16 pixels per row, the name moves to the top left corner and leaves the
                // lower part of the note to the velocity bar. In lower rows it is centred in
                // height.
                const auto text = rowHeight >= 16 ? juce::Rectangle<float> (r.getX() + 4.0f, r.getY() + 2.0f, r.getWidth() - 8.0f, fontHeight + 3.0f)
                                                  : r.withTrimmedLeft (4.0f).withTrimmedRight (4.0f);
                g.drawText (noteName (n.note), text, rowHeight >= 16 ? juce::Justification::topLeft : juce::Justification::centredLeft, false);
            }
            if (r.getWidth() > 14.0f && ! n.muted)
            {
                g.setColour (juce::Colours::black.withAlpha (0.22f));
                g.fillRect (r.getRight() - 3.0f, r.getY() + 3.0f, 1.0f, r.getHeight() - 6.0f);
            }
            if (flash > 0.0f)
            {
                g.setColour (Theme::accent.withAlpha (flash));
                g.fillRoundedRectangle (r, 3.0f);
            }
            if (halo > 0.0f)
            {
                g.setColour (Theme::accent.withAlpha (0.3f * halo));
                g.drawRoundedRectangle (r.expanded (1.5f), 4.5f, 3.0f);
                g.setColour (Theme::accentLight.withAlpha (halo));
                g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, 1.4f);
            }
        }

        // Removed notes are painted from the copy kept in the animation. The outline grows by 2
        // pixels while it fades, and at progress 1 its opacity is 0, so nothing shows with motion
        // switched off.
        for (auto& a : animations)
        {
            if (a.kind != 3)
                continue;
            const auto E = reduce ? 1.0 : juce::jlimit (0.0, 1.0, (now - a.start) / durations[3]);
            const auto K = (float) std::pow (1.0 - E, 1.6);
            const auto r = getNoteBounds (a.note).expanded ((float) (2.0 * E + 0.5));
            g.setColour (a.colour.withAlpha (0.3f * K));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (a.colour.withAlpha (0.2f * K));
            g.drawRoundedRectangle (r.expanded (1.5f), 4.5f, 3.0f);
            g.setColour (a.colour.withAlpha (0.95f * K));
            g.drawRoundedRectangle (r.reduced (0.6f), 3.0f, 1.4f);
        }

        if (dragMode == DragMode::marquee && ! marquee.isEmpty())
        {
            g.setColour (Theme::accent.withAlpha (0.1f));
            g.fillRect (marquee);
            g.setColour (Theme::accent.withAlpha (0.8f));
            g.drawRect (marquee, 1);
        }
        if (dragMode == DragMode::slice)
        {
            const auto grid = getSnapLength();
            auto beat = xToBeat (mousePos.x);
            // The cut line snaps to the nearest grid step unless Alt is held: with a grid of 0.25,
            // a mouse at beat 1.4 gives 1.5. The line stands at the current mouse position and
            // reaches 6 pixels past both ends of the drag.
            if (grid > 0.0 && ! altHeld)
                beat = std::round (beat / grid) * grid;
            const auto x = (float) beatToX (beat);
            const auto top = (float) std::min (mouseDownPos.y, mousePos.y) - 6.0f;
            const auto bottomY = (float) std::max (mouseDownPos.y, mousePos.y) + 6.0f;
            g.setColour (Theme::red);
            g.fillRect (x - 0.75f, top, 1.5f, bottomY - top);
        }
        if (cursorBeat >= 0.0)
            Theme::drawPlayhead (g, (float) beatToX (cursorBeat), (float) gridTop, (float) bottom, Theme::accent,
                                 session.getSequences().getMoment().playing, cursorBeat, 1.5f);
    }

    // 8. cursor mark in the ruler
    if (cursorBeat >= 0.0)
    {
        const auto x = (float) beatToX (cursorBeat);
        // The clip of the note area no longer applies here, so the mark has to be kept off the
        // keyboard column by this test. A negative cursor beat means there is no cursor to show.
        if (x >= keyboardWidth)
        {
            juce::Path mark;
            mark.addTriangle (x - 5.0f, 84.0f, x + 6.0f, 84.0f, x + 0.5f, 100.0f);
            g.setColour (Theme::accent);
            g.fillPath (mark);
        }
    }
}

void PianoRoll::paintLane (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto lane = getLaneBounds();
    const auto laneTop = lane.getY();
    const auto S = laneTop - 6;
    // The plot leaves 8 pixels free above and 18 below. With a height of 600 and the lane starting
    // at 500 it is 74 high, so the lowest value lies at 582 and the highest at 508. In a very low
    // lane it becomes 0 and all values fall on one line.
    const auto plot = std::max (h - laneTop - 26, 0);

    g.setColour (juce::Colour (0xff0f0f12));
    g.fillRect (0, S, w, 6);
    g.setColour (juce::Colour (0xff222228));
    g.fillRect (0, S, w, 1);
    g.fillRect (0, S + 5, w, 1);
    g.setColour (juce::Colour (0xff6e6e7c));
    g.fillRoundedRectangle ((float) w / 2.0f - 14.0f, (float) S + 2.0f, 28.0f, 2.0f, 1.0f);

    g.setColour (juce::Colour (0xff0d0d10));
    g.fillRect (lane);
    g.setColour (juce::Colour (0xff0f0f12));
    g.fillRect (0, laneTop, keyboardWidth, h - laneTop - 10);

    // noteProperty is the index, so it must be 0 to 5 and the order must match its numbering. The
    // baseline further down relies on the same numbers: 1 and 3 are the two properties measured
    // from the middle.
    static const char* const shortNames[] = { "Velocity", "Pan", "Release", "Fine pitch", "Cutoff", "Resonance" };
    const auto name = laneIsController ? session.getMidiControl().describeMidiControl (channel, controller)
                                       : juce::String (shortNames[noteProperty]) + juce::String::fromUTF8 (" \xc2\xb7 Note");
    // The name is split at the middle dot into two lines, so a velocity lane shows Velocity above
    // Note. A name without the dot goes entirely into the first line, and the second stays empty.
    const auto dot = name.indexOf (juce::String::fromUTF8 (" \xc2\xb7 "));
    const auto first = dot >= 0 ? name.substring (0, dot) : name;
    const auto second = dot >= 0 ? name.substring (dot + juce::String::fromUTF8 (" \xc2\xb7 ").length()) : juce::String();
    // The label gets up to 40 pixels, the first line taking up to 16 and the second up to 14 of
    // what remains. With 50 pixels from the lane's top to the bottom of the editor there are 20,
    // so the second line is 4 high. At 46 or fewer it is empty and the triangle is left out as
    // well.
    const auto L = std::min (std::max (h - laneTop - 30, 0), 40);
    const auto labelHover = mousePos.y >= laneTop && mousePos.x >= 0 && mousePos.x < keyboardWidth;
    g.setColour (labelHover ? Theme::accentLight : Theme::accent);
    g.setFont (Theme::font (11.0f, true));
    g.drawFittedText (first, 8, laneTop + 10, 54, std::min (L, 16), juce::Justification::centredLeft, 1, 0.8f);
    // The interface face has no small down triangle: it is drawn after the text.
    const auto font = Theme::font (10.0f);
    const auto secondArea = juce::Rectangle<int> (8, laneTop + 10 + std::min (L, 16), 54, std::max (std::min (L - 16, 14), 0));
    g.setFont (font);
    g.drawText (second, secondArea, juce::Justification::centredLeft, true);
    if (! secondArea.isEmpty())
    {
        const auto tx = (float) secondArea.getX() + (second.isEmpty() ? 0.0f : font.getStringWidthFloat (second) + 4.0f);
        const auto ty = (float) secondArea.getCentreY();
        juce::Path triangle;
        triangle.addTriangle (tx, ty - 2.0f, tx + 6.0f, ty - 2.0f, tx + 3.0f, ty + 2.0f);
        g.fillPath (triangle);
    }

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (lane);
    for (auto [p, c] : { std::pair<float, juce::uint32> { 0.25f, 0xff16161a }, { 0.5f, 0xff1f1f25 }, { 0.75f, 0xff16161a } })
    {
        g.setColour (juce::Colour (c));
        g.fillRect ((float) lane.getX(), (float) (laneTop + 8 + plot) - p * (float) plot, (float) lane.getWidth(), 1.0f);
    }
    // Turns a proportion into a height, with 0 at the bottom of the plot and 1 at the top. Values
    // outside that range are held at the edge, so they cannot leave the plot.
    auto yOf = [&] (float proportion) { return (float) (laneTop + 8 + plot) - (float) plot * juce::jlimit (0.0f, 1.0f, proportion); };

    if (laneIsController)
    {
        // Controller 128 lies outside the 0 to 127 of ordinary MIDI controllers and is scaled to
        // 16383, the largest 14-bit value. Its area is filled from the middle line, so 8192 lies
        // practically on the baseline; the others are filled from the bottom.
        const auto top = controller == 128 ? 16383.0f : 127.0f;
        const auto* points = &getLanePoints();
        if (points->empty())
        {
            g.setColour (juce::Colour (0xff6e6e7c));
            g.setFont (Theme::font (12.0f));
            g.drawText ("Draw " + first + " here: drag draws freely, right-drag draws a straight line, Shift + drag erases",
                        lane, juce::Justification::centred, true);
        }
        else
        {
            const auto base = controller == 128 ? yOf (0.5f) : yOf (0.0f);
            juce::Path shape, outline;
            shape.startNewSubPath ((float) beatToX ((*points)[0].beat), base);
            // A value holds until the next point, so the curve is made of steps: with 20 at beat 0
            // and 90 at beat 1, the line stays at 20 up to beat 1 and then jumps. This needs the
            // points in order of time. The last value runs 2 pixels past the lane, where the clip
            // hides the end. The outline is a path of its own so that the stroke does not follow
            // the baseline.
            for (size_t i = 0; i < points->size(); ++i)
            {
                const auto x = (float) beatToX ((*points)[i].beat);
                const auto y = yOf ((float) (*points)[i].value / top);
                const auto nextX = i + 1 < points->size() ? (float) beatToX ((*points)[i + 1].beat) : (float) lane.getRight() + 2.0f;
                shape.lineTo (x, y);
                shape.lineTo (nextX, y);
                if (i == 0)
                    outline.startNewSubPath (x, y);
                else
                    outline.lineTo (x, y);
                outline.lineTo (nextX, y);
            }
            shape.lineTo ((float) lane.getRight() + 2.0f, base);
            shape.closeSubPath();
            g.setColour (Theme::accent.withAlpha (0.7f));
            g.fillPath (shape);
            g.setColour (Theme::accentLight);
            g.strokePath (outline, juce::PathStrokeType (1.2f));
        }
        if (dragMode == DragMode::laneLine)
        {
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.drawLine (juce::Line<int> (mouseDownPos, mousePos).toFloat(), 1.5f);
        }
        if (dragMode == DragMode::laneErase)
        {
            g.setColour (Theme::red.withAlpha (0.15f));
            g.fillRect (juce::Rectangle<int> (std::min (mouseDownPos.x, mousePos.x), laneTop,
                                              std::abs (mousePos.x - mouseDownPos.x), lane.getHeight()));
        }
    }
    else
    {
        const auto& notes = getNotes();
        const auto anySelected = ! getSelectedIndices().empty();
        // Pan and fine pitch are measured from the middle, so a proportion of 0.25 hangs a quarter
        // of the plot below the centre line. The other properties stand on the bottom.
        const auto base = noteProperty == 1 || noteProperty == 3 ? yOf (0.5f) : yOf (0.0f);
        for (int i = 0; i < (int) notes.size(); ++i)
        {
            const auto& n = notes[(size_t) i];
            const auto x = (float) beatToX (n.start);
            // The start of the note decides: a note that began left of the view has no stick here,
            // even while the rest of it is visible in the grid.
            if (x < 66.0f || x > (float) w - 6.0f)
                continue;
            auto colour = getNoteColour (n);
            // Notes outside the selection are dimmed just while something is selected. With an
            // empty selection all sticks keep their full colour.
            if (anySelected && ! isSelected (i))
                colour = colour.withAlpha (0.6f);
            const auto y = yOf (notePropertyValue (n, noteProperty));
            g.setColour (colour.withMultipliedAlpha (0.85f));
            g.fillRect (x - 1.0f, std::min (y, base), 2.0f, std::abs (base - y));
            g.setColour (colour);
            g.fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);
            if (isSelected (i))
            {
                g.setColour (juce::Colours::white.withAlpha (0.8f));
                g.drawEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f, 1.0f);
            }
        }
        if (dragMode == DragMode::stickLine)
        {
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.drawLine (juce::Line<int> (mouseDownPos, mousePos).toFloat(), 1.5f);
        }
    }
    if (cursorBeat >= 0.0)
        Theme::drawPlayhead (g, (float) beatToX (cursorBeat), (float) laneTop, (float) lane.getBottom(),
                             Theme::accent.withAlpha (0.8f), false, 0.0, 1.0f);
}

void PianoRoll::paintReadout (juce::Graphics& g)
{
    // A negative mouse x counts as no mouse position, so a text that is still set is not painted
    // then.
    if (readout.isEmpty() || mousePos.x < 0)
        return;
    const auto font = Theme::font (11.0f, true);
    const auto t = (int) std::ceil (font.getStringWidthFloat (readout));
    auto x = mousePos.x + 12;
    // The test is the bubble's right edge: 12 pixels of gap, the text, and 14 of padding. Near the
    // margin it flips to the left with the same gap. With a text of 60 and the mouse at 500 it
    // covers 512 to 586, or 414 to 488 when flipped.
    if (mousePos.x + t + 26 > getWidth() - rightMargin)
        x = mousePos.x - t - 26;
    const auto box = juce::Rectangle<float> ((float) x, (float) mousePos.y - 30.0f, (float) t + 14.0f, 20.0f);
    g.setColour (juce::Colour (0xff1a1a1f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (0xff2f2f36));
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (Theme::text);
    g.setFont (font);
    g.drawText (readout, box, juce::Justification::centred, false);
}

void PianoRoll::paintDropOverlay (juce::Graphics& g)
{
    if (dropBeat < 0.0)
        return;
    const auto area = getNoteArea();
    g.setColour (Theme::accent.withAlpha (0.06f));
    g.fillRect (area);
    g.setColour (Theme::accent.withAlpha (0.7f));
    g.drawRect (71, 101, area.getWidth() - 2, area.getHeight() - 2, 2);
    const auto x = beatToX (dropBeat);
    // The line is left out when the drop position lies outside the visible area, but the message
    // below is painted all the same and still names the bar.
    if (x >= area.getX() && x <= area.getRight())
    {
        g.setColour (Theme::accent);
        g.fillRect ((float) x - 1.0f, (float) gridTop, 2.0f, (float) area.getHeight());
    }
    // Bars are counted from 1, as in the ruler: in bars of 4 beats, a drop at beat 8 gives 2 and
    // is shown as bar 3.
    const auto text = "Drop to import the MIDI file at bar " + juce::String ((int) std::round (dropBeat / beatsPerBar()) + 1);
    const auto font = Theme::font (12.0f, true);
    const auto width = font.getStringWidthFloat (text) + 24.0f;
    const auto box = juce::Rectangle<float> ((float) area.getCentreX() - width / 2.0f, 116.0f, width, 28.0f);
    g.setColour (juce::Colour (0xff1a1a1f));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (Theme::accent.withAlpha (0.6f));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    g.setColour (Theme::accent);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}
