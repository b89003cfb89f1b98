// What the Sequencer panel draws: the header texts, each row's LED, the step
// cells of sample rows, the pattern preview of instrument and MIDI-control
// rows, the overlays over a row's controls (drop glow, "Replace" badge,
// selection outline, MIDI-channel badge, connector), the name button and the
// drop line. Message thread.

#include "ui/timeline/SequencerPanel.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "settings/Settings.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace
{
const juce::Colour accent { 0xffe8b84a };

bool reduceMotion()
{
    // Without loaded settings, motion stays on.
    return settings::appSettings != nullptr && settings::appSettings->getBoolValue ("ui.reduceMotion", false);
}
} // namespace

//==============================================================================
void SequencerPanel::paint (juce::Graphics& g)
{
    Panel::paint (g);
    const auto& model = session.getModel();
    const int x = 0, y = 0;
    const int q = model.currentSequence;
    juce::String label = "Sequence " + juce::String (q + 1);
    // The name is added only when it says more than the default: the third sequence, named
    // "Sequence 3", shows that once, while one named "Drums" reads "Sequence 3 · Drums". The range
    // check also covers an index of -1 or one past the end.
    if (juce::isPositiveAndBelow (q, (int) model.sequences.size()) && model.sequences[(size_t) q].name != label)
        label << juce::String::fromUTF8 (" \xc2\xb7 ") << model.sequences[(size_t) q].name;

    g.setFont (Theme::font (12.0f));
    g.setColour (juce::Colour (0xffa2a2ac));
    g.drawText (label, x + 110, y, 260, 36, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xff6e6e7c));
    g.drawText ("Steps", x + 380, y, 40, 36, juce::Justification::centredLeft, false);
    g.setColour (accent);
    g.drawText (juce::String (model.getCurrentSequenceSteps()), x + 420, y, 30, 36, juce::Justification::centredLeft, false);
}

void SequencerPanel::DropLine::paint (juce::Graphics& g)
{
    g.setColour (accent);
    g.fillRoundedRectangle (0.0f, 0.5f, (float) getWidth(), std::max (0.0f, (float) getHeight() - 1.0f), 1.0f);
}

//==============================================================================
void SequencerPanel::Row::paintLed (juce::Graphics& g)
{
    // The LED is centred 8 px from the row's left edge and half way down, whatever its size;
    // control rows get a smaller one.
    const float h = (float) getHeight();
    const float a = controlRow ? 9.0f : 12.0f;
    const float left = 8.0f - a / 2.0f, top = h / 2.0f - a / 2.0f;
    const juce::Rectangle<float> square (left, top, a, a);
    const bool on = session.getModel().channels[(size_t) channel].enabled;

    if (! on)
    {
        // A radial gradient centred slightly above the middle, its radius reaching 2 px below the
        // disc, so the edge does not quite get to the darkest colour.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5a64), 8.0f, top + 0.42f * a,
                                                 juce::Colour (0xff1c1c21), 8.0f, top + a + 2.0f, true));
        g.fillEllipse (square);
        g.setColour (juce::Colour (0xff2a2a30));
        g.drawEllipse (left + 0.5f, top + 0.5f, a - 1.0f, a - 1.0f, 1.0f);
        return;
    }

    // A lit note holds the LED at 0.6 at least, and a stronger flash goes above that. The value m
    // drives both the halo and the core colour: the halo grows from 1.5 px at rest to 4 px at full
    // flash.
    const float m = std::max (getLedFlash(), noteLit ? 0.6f : 0.0f);
    g.setColour (juce::Colour (0xff6fd08c).withAlpha (0.28f + 0.32f * m));
    g.fillEllipse (square.expanded (1.5f + 2.5f * m));

    juce::ColourGradient body (juce::Colour (0xffb6ffc9).interpolatedWith (juce::Colour (0xffe8fff0), m), 8.0f, top + 0.42f * a,
                               juce::Colour (0xff16261c), 8.0f, top + a + 2.0f, true);
    body.addColour (0.35, juce::Colour (0xff6fd08c));
    body.addColour (0.7, juce::Colour (0xff2f7a48));
    g.setGradientFill (body);
    g.fillEllipse (square);
    g.setColour (juce::Colour (0xff2f5a3c));
    g.drawEllipse (left + 0.5f, top + 0.5f, a - 1.0f, a - 1.0f, 1.0f);
}

void SequencerPanel::Row::paint (juce::Graphics& g)
{
    // The row's channel index can be past the end of the model's channels; this check must come
    // before paintLed, which indexes them unchecked.
    if (channel >= (int) session.getModel().channels.size())
        return;
    paintLed (g);

    // Set after the LED is drawn, since the LED lies outside the steps area and would be cut off.
    // The 2 px on either side leave room for the glow and the play outline of the outermost cells.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (stepsArea.withX (stepsArea.getX() - 2).withWidth (stepsArea.getWidth() + 4));
    const bool on = session.getModel().channels[(size_t) channel].enabled;
    // A disabled row is drawn into a layer and faded as one picture, so overlapping shapes do not
    // show through each other. The layer has to be ended before the clip state is restored.
    if (! on)
        g.beginTransparencyLayer (0.45f);
    if (isSampleRow())
        paintSteps (g);
    else
        paintPattern (g);
    if (! on)
        g.endTransparencyLayer();
}

// Maps the sequence's whole length onto the width of the box, so there is no scrolling, and fits
// the height to the pitches in use.
void SequencerPanel::Row::paintPattern (juce::Graphics& g)
{
    auto& model = session.getModel();
    const int extra = controlRow ? 0 : 2;
    const juce::Rectangle<float> P ((float) stepsArea.getX(), (float) (stepsArea.getY() + 3 + extra),
                                    (float) std::max (8, stepsArea.getWidth() - 4), (float) (stepsArea.getHeight() - 6 - 2 * extra));
    Theme::fillGlossy (g, P, 4.0f, juce::Colour (0xff070708));

    // Kept above zero because every x below is a beat divided by L.
    const double L = std::max (1.0e-6, model.getSequenceLength (model.currentSequence));
    const float ix = P.getX() + 3.0f, iy = P.getY() + 3.0f;
    const float iw = std::max (0.0f, P.getWidth() - 6.0f), ih = std::max (0.0f, P.getHeight() - 6.0f);
    const double B = model.beatsPerBar;

    // Bar lines are left out when they would be under 8 px apart: with 4-beat bars in 256 px, 64
    // beats give 16 px and lines, 256 beats give 4 px and none. The test also rules out a bar
    // length of zero, with which the loop would not end.
    if (B / L * iw >= 8.0)
    {
        g.setColour (accent.withAlpha (0.06f));
        // Starts at the second bar and stops just short of L, so rounding cannot put a line on the
        // right edge.
        for (double t = B; t < L - 1e-9; t += B)
            g.fillRect ((float) (ix + t / L * iw), iy, 1.0f, P.getHeight() - 6.0f);
    }

    auto* notes = session.getChannels().getClips().getSequenceNotes (model.currentSequence, channel);
    // An empty pattern shows only the hint; returning here also leaves out the playhead.
    if (notes == nullptr || notes->empty())
    {
        g.setColour (juce::Colour (0xff6e6e7c));
        g.setFont (Theme::font (11.0f));
        g.drawText ("Click to open the piano roll", P.toNearestInt(), juce::Justification::centred, true);
        return;
    }

    // Started at the opposite ends of the MIDI range so that the first note sets both.
    int hi = 0, lo = 127;
    for (const auto& n : *notes)
    {
        hi = std::max (hi, n.note);
        lo = std::min (lo, n.note);
    }
    // At least 8 rows, so that a pattern on one or two pitches does not become thick bars. For
    // notes 60 to 64 there are 8 rows: 60 sits on the bottom one, 64 on the fifth, and three stay
    // empty above.
    const int noteRows = std::max (8, hi - lo + 1);
    g.setColour (juce::Colour (0xff8fa8d8));
    for (const auto& n : *notes)
    {
        const float x = (float) (ix + n.start / L * iw);
        const float y = iy + ih - (float) (n.note - lo + 1) / (float) noteRows * ih;
        // A pixel is taken off the width to part notes that follow each other directly; very short
        // notes still get 2 px.
        g.fillRoundedRectangle (x, y, std::max (2.0f, (float) (n.length / L * iw) - 1.0f),
                                std::max (2.0f, ih / (float) noteRows - 0.5f), 1.0f);
    }
    // A negative playBeat means there is no playhead to draw.
    if (playBeat >= 0.0)
    {
        g.setColour (accent);
        g.fillRect ((float) (ix + playBeat / L * iw), P.getY(), 1.5f, P.getHeight());
    }
}

// Draws one pad per visible cell. The count shown can be larger than the sequence's own step
// count; cells beyond that count are dimmed and never appear as set or playing.
void SequencerPanel::Row::paintSteps (juce::Graphics& g)
{
    auto& model = session.getModel();
    const int steps = model.getCurrentSequenceSteps();
    const int shown = getShownStepCount();
    const bool still = reduceMotion();

    for (int i = 0; i < shown; ++i)
    {
        const auto cell = getStepBounds (i).toFloat();
        // Cells are taken as running left to right, so those before the area are skipped and the
        // first one past it ends the loop. The 8 px margin keeps cells whose glow, up to 4.5 px
        // wide, still reaches into view.
        if (cell.getRight() < (float) stepsArea.getX() - 8.0f)
            continue;
        if (cell.getX() > (float) stepsArea.getRight() + 8.0f)
            break;
        const float cw = cell.getWidth(), hh = cell.getHeight();
        // The pad takes 62 % of its cell's width, 12.4 px of 20, and is centred in it. In cells
        // narrower than 6 px the minimum makes neighbouring pads overlap.
        const float t = std::max (6.0f, 0.62f * cw);
        const juce::Rectangle<float> pad (cell.getX() + (cw - t) / 2.0f, cell.getY(), t, hh);
        // Every second group of four gets a warmer tint: steps 4 to 7, 12 to 15 and so on, counted
        // from 0.
        const bool odd = ((i / 4) % 2) == 1;
        // The length is tested first, so the model is not asked about steps beyond it.
        const bool set = i < steps && model.isStepSet (channel, i);

        if (set)
        {
            float p = 0.0f;
            if (! still && playBeat >= 0.0)
            {
                // A step lasts a quarter of a beat, and e is the time in beats since step i began.
                // The flash falls from 1 to 0 over half a beat along a square curve: step 4 starts
                // at beat 1, so at playBeat 1.25 e is 0.25 and p is 0.25.
                const double e = playBeat - 0.25 * i;
                if (e >= 0.0 && e < 0.5)
                    p = (float) ((1.0 - 2.0 * e) * (1.0 - 2.0 * e));
            }
            g.setColour (accent.withAlpha (0.22f + 0.3f * p));
            g.fillRoundedRectangle (pad.expanded (2.0f + 2.5f * p), 4.0f + 2.0f * p);
            Theme::fillColouredButton (g, pad, 3.0f, false, false, accent);
            if (p > 0.0f)
            {
                g.setColour (juce::Colours::white.withAlpha (0.45f * p));
                g.fillRoundedRectangle (pad, 3.0f);
            }
        }
        else
        {
            juce::Graphics::ScopedSaveState state (g);
            if (i >= steps)
                g.setOpacity (0.28f);
            // Multiplied into each colour below, because setting a new fill or colour replaces the
            // opacity in force.
            const float fade = i >= steps ? 0.28f : 1.0f;
            g.setGradientFill (juce::ColourGradient (juce::Colour (odd ? 0xff221c12 : 0xff19181a).withMultipliedAlpha (fade), pad.getX(), pad.getY(),
                                                     juce::Colour (odd ? 0xff0e0b07 : 0xff0a0a0b).withMultipliedAlpha (fade), pad.getX(), pad.getBottom(), false));
            g.fillRoundedRectangle (pad, 3.0f);
            g.setColour (accent.withAlpha ((odd ? 0.14f : 0.07f) * fade));
            // Rounded to a whole pixel so that the highlight stays a crisp single line.
            g.fillRect (pad.getX() + 2.0f, std::round (pad.getY() + 1.0f), std::max (0.0f, t - 4.0f), 1.0f);
            g.setColour (juce::Colours::black.withMultipliedAlpha (fade));
            g.drawRoundedRectangle (pad.getX() + 0.5f, pad.getY() + 0.5f, t - 1.0f, hh - 1.0f, 3.0f, 1.0f);
        }

        // Drawn last, over the pad and 1.5 px outside it, so the playing step can be told apart
        // whether it is set or not.
        if (i == playStep && i < steps)
        {
            g.setColour (set ? juce::Colour (0xffe6e6ea) : juce::Colour (0xff6e6e7c).withAlpha (0.8f));
            g.drawRoundedRectangle (pad.getX() - 1.5f, pad.getY() - 1.5f, t + 3.0f, hh + 3.0f, 4.0f, 1.2f);
        }
    }
}

//==============================================================================
void SequencerPanel::Row::setDropHover (bool hover)
{
    // Repeated calls with the same state, as a drag moving over the row may cause, must not
    // restart the glow.
    if (hover == dropHover)
        return;
    dropHover = hover;
    const float target = hover ? 1.0f : 0.0f;
    if (reduceMotion())
    {
        hoverGlow = target;
        repaint();
        return;
    }
    // The running callback reads dropHover afresh on each tick, so a change midway simply turns
    // the glow around from its present strength. Adding a second callback would move it twice per
    // tick.
    if (glowAnimating)
    {
        repaint();
        return;
    }
    glowAnimating = true;
    glowStepMs = 0.0;
    // The callback can outlive the row, so it holds a weak reference and ends itself once the row
    // is gone.
    juce::WeakReference<Row> self (this);
    Anim::Ticker::instance().add (this, [self]
    {
        auto* row = self.get();
        if (row == nullptr)
            return false;
        const double now = Anim::nowMs();
        // The first tick has no earlier time to compare with and counts as 16 ms. Later gaps are
        // capped at 100 ms, so a stall does not make the glow jump all the way.
        const double elapsed = row->glowStepMs <= 0.0 ? 16.0 : std::min (100.0, now - row->glowStepMs);
        row->glowStepMs = now;
        const float goal = row->dropHover ? 1.0f : 0.0f;
        // Covers a share of the remaining distance that depends on the elapsed time, so the speed
        // is the same at any tick rate: 16 ms covers 1 - exp(-0.4), about a third.
        row->hoverGlow += (goal - row->hoverGlow) * (float) (1.0 - std::exp (-elapsed / 40.0));
        row->repaint();
        // The approach alone would only creep towards the goal, so it is snapped there when close.
        // glowAnimating must be cleared together with returning false, or a later hover change
        // would find no callback running and start none.
        if (std::abs (goal - row->hoverGlow) < 0.0005f)
        {
            row->hoverGlow = goal;
            row->glowStepMs = 0.0;
            row->glowAnimating = false;
            return false;
        }
        return true;
    });
}

// Runs after the child components have painted, which is what lets the badges and outlines lie on
// top of the name button.
void SequencerPanel::Row::paintOverChildren (juce::Graphics& g)
{
    if (channel >= (int) session.getModel().channels.size())
        return;
    const auto& model = session.getModel();
    const auto& record = model.channels[(size_t) channel];
    const auto nb = nameButton.getBounds().toFloat();
    const auto bounds = getLocalBounds().toFloat();

    if (dropHover)
    {
        // The minimum lets the outline show at once, before the first tick has raised hoverGlow.
        const float m = std::max (hoverGlow, 0.05f);
        juce::Path shape;
        shape.addRoundedRectangle (2.0f, 2.0f, bounds.getWidth() - 4.0f, bounds.getHeight() - 4.0f, 6.0f);
        juce::DropShadow (accent.withAlpha (0.35f * m), 8, {}).drawForPath (g, shape);
        g.setColour (accent.withAlpha (0.12f * m));
        g.fillRoundedRectangle (bounds.reduced (1.0f), 6.0f);
        g.setColour (accent.withAlpha (m));
        g.drawRoundedRectangle (bounds.reduced (1.0f), 6.0f, 1.5f);

        // Covers at most the right-hand 64 px of the name button, inset by 4 px at the sides. It
        // appears at full strength at once and does not follow the glow.
        const float bw = std::min (nb.getWidth(), 64.0f);
        const juce::Rectangle<float> badge (nb.getRight() - bw + 4.0f, nb.getY() + 6.0f, std::max (0.0f, bw - 8.0f),
                                            std::max (0.0f, nb.getHeight() - 12.0f));
        g.setColour (juce::Colour (0xff0b0b0d).withAlpha (0.85f));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (accent);
        g.setFont (Theme::font (10.5f, true));
        g.drawText ("Replace", badge, juce::Justification::centred, false);
    }
    else if (hoverGlow > 0.002f)
    {
        // The drag has left: the same fill and outline fade out with hoverGlow, without shadow or
        // badge.
        g.setColour (accent.withAlpha (0.12f * hoverGlow));
        g.fillRoundedRectangle (bounds.reduced (1.0f), 6.0f);
        g.setColour (accent.withAlpha (hoverGlow));
        g.drawRoundedRectangle (bounds.reduced (1.0f), 6.0f, 1.5f);
    }

    if (session.getSelection().selectedChannel == channel)
    {
        g.setColour (accent.withAlpha (0.8f));
        g.drawRoundedRectangle (nb.getX() + 0.5f, nb.getY() + 1.0f, std::max (0.0f, nb.getWidth() - 1.0f),
                                std::max (0.0f, nb.getHeight() - 2.0f), 7.0f, 1.2f);
    }

    const juce::Rectangle<float> badgeArea (nb.getX() + 6.0f, nb.getY(), std::max (0.0f, nb.getWidth() - 12.0f), nb.getHeight());
    g.setFont (Theme::monoFont (9.0f));
    if (controlRow)
    {
        // The connector comes down from the row's top edge to half height, then turns right and
        // stops 2 px short of the name button.
        g.setColour (juce::Colour (0xff2a2a30).brighter (0.3f));
        g.fillRect (nb.getX() - 9.0f, 0.0f, 1.0f, bounds.getHeight() / 2.0f);
        g.fillRect (nb.getX() - 9.0f, bounds.getHeight() / 2.0f, 7.0f, 1.0f);
        // Red marks a control row for which the model finds no controlled channel.
        g.setColour (model.findControlledChannel (channel) < 0 ? juce::Colour (0xffe0594b) : accent);
        g.drawText ("ch" + juce::String (record.controlChannel), badgeArea, juce::Justification::centredRight, true);
    }
    else if (record.midiIn >= 1)
    {
        // Channels count from 1; a midiIn of 0 or less shows no badge.
        g.setColour (accent);
        g.drawText ("ch" + juce::String (record.midiIn), badgeArea, juce::Justification::centredRight, true);
    }
}

//==============================================================================
void SequencerPanel::Row::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const float k = isControl ? 5.0f : 7.0f;
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (b.getX() + 0.5f, b.getY() + 2.0f, std::max (0.0f, b.getWidth() - 1.0f), std::max (0.0f, b.getHeight() - 2.0f), k);
    Theme::fillButton (g, { b.getX() + 0.5f, b.getY() + 1.0f, b.getWidth() - 1.0f, b.getHeight() - 2.0f }, k, highlighted, down);

    juce::Path strip;
    // Only the left corners are rounded, to match the button's outline; the strip's right side is
    // straight.
    strip.addRoundedRectangle (b.getX() + 0.5f, b.getY() + 1.0f, stripWidth, b.getHeight() - 2.0f, k, k, true, false, true, false);
    g.setColour (colour.withAlpha (enabled ? 0.9f : 0.45f));
    g.fillPath (strip);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.fillRect (b.getX() + 4.5f, std::round (b.getY() + 2.0f), 39.0f, 1.0f);

    g.setColour (enabled ? juce::Colour (0xffe6e6ea) : juce::Colour (0xff6e6e7c));
    g.setFont (Theme::font (isControl ? 11.5f : 12.5f, true));
    // Text starts 50 px in and keeps 6 px plus the badge's width free on the right: a 160 px
    // button with a 24 px badge leaves 160 - 56 - 24 = 80 px. Longer names are squeezed to 75 % at
    // most before being shortened.
    g.drawFittedText (getButtonText(), juce::Rectangle<int> ((int) b.getX() + 50, (int) b.getY(),
                                                             std::max (0, (int) b.getWidth() - 56 - juce::roundToInt (badgeWidth)), (int) b.getHeight()),
                      juce::Justification::centred, 1, 0.75f);
}
