/*
 * Draws the limiter's meters, gain reduction and two draggable handles, and binds a list of
 * choices to the mode parameter. No threshold is stored: it is the ceiling less the gain, so the
 * threshold handle writes the gain, and the ceiling handle writes both parameters to hold the
 * threshold still. Levels handed to setLevels wait for the next paint, while a parameter change
 * asks for a repaint through its attachment. A drag runs from mouseDown, which picks the handle
 * and opens the gestures, through mouseDrag to mouseUp, which closes the same ones.
 */
#include "plugins/ostrel/editor/OstrelControls.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/ostrel/OstrelParameters.h"

namespace
{
const juce::Colour accent (0xffe8b84a), bright (0xffe6e6ea), muted (0xffa2a2ac), grey (0xff8e8e98), dim (0xff6e6e7c),
    trough (0xff08080a), outline (0xff2a2a30);

juce::Colour brightened (juce::Colour c, float amount)
{
    // Shrinks the distance to 255 rather than scaling the value, so a channel cannot overflow for
    // an amount of zero or more: 42 with 0.2 gives 255 - 213 / 1.2 = 77.5, cut to 77.
    auto up = [amount] (juce::uint8 v) { return (juce::uint8) (255 - (255 - v) / (1.0f + amount)); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

float roundedTenth (float v) { return std::round (v * 10.0f) / 10.0f; }
} // namespace

// ---------------------------------------------------------------- LimiterFaders

LimiterFaders::LimiterFaders (juce::AudioProcessorValueTreeState& tree)
    : gain (*tree.getParameter (ostrel::ids::gain)),
      ceiling (*tree.getParameter (ostrel::ids::ceiling)),
      gainAttachment (gain, [this] (float) { repaint(); }),
      ceilingAttachment (ceiling, [this] (float) { repaint(); })
{
    gainAttachment.sendInitialUpdate();
    ceilingAttachment.sendInitialUpdate();
}

void LimiterFaders::setLevels (float inL, float inR, float outL, float outR, float reductionDb)
{
    // Stores only, with no repaint asked for here; reductionDb is zero or negative, as paint
    // negates it.
    inputDb[0] = inL;
    inputDb[1] = inR;
    outputDb[0] = outL;
    outputDb[1] = outR;
    reduction = reductionDb;
}

float LimiterFaders::getThresholdDb() const
{
    // In decibels: a ceiling of -1 with a gain of 6 puts the threshold at -7.
    return ceiling.convertFrom0to1 (ceiling.getValue()) - gain.convertFrom0to1 (gain.getValue());
}

float LimiterFaders::levelToY (float v) const
{
    // 0 dB lies at y = 24 and -30 dB at the track's bottom. Values outside are clamped, so a
    // threshold of -33 draws its handle at the bottom.
    return 24.0f - juce::jlimit (-30.0f, 0.0f, v) / 30.0f * trackHeight();
}

int LimiterFaders::hitTest (juce::Point<float> p) const
{
    // The two nearness tests matter only at the track's ends: they reach 12 pixels past it, the
    // column test below only 8.
    if (p.x < 114.0f && std::abs (p.y - levelToY (getThresholdDb())) < 12.0f)
        return thresholdHandle;
    if (p.x >= 114.0f && std::abs (p.y - levelToY (ceiling.convertFrom0to1 (ceiling.getValue()))) < 12.0f)
        return ceilingHandle;
    if (juce::Rectangle<float> (0.0f, 16.0f, (float) getWidth(), trackHeight() + 16.0f).contains (p))
        return p.x < 114.0f ? thresholdHandle : ceilingHandle;
    return none;
}

void LimiterFaders::drawHandle (juce::Graphics& g, float y, float x1, float x2, float value, bool boxOnLeft, bool highlighted)
{
    g.setColour (highlighted ? juce::Colours::white : bright);
    g.fillRect (juce::Rectangle<float> (x1, y - 1.0f, x2 - x1, 2.0f));

    // m is the left edge of the 50-pixel value box; the 6 pixels left between box and line hold
    // the pointer, whose tip touches the line.
    const float m = boxOnLeft ? x1 - 56.0f : x2 + 6.0f;
    juce::Path pointer;
    if (boxOnLeft)
        pointer.addTriangle (m + 50.0f, y - 4.0f, m + 56.0f, y, m + 50.0f, y + 4.0f);
    else
        pointer.addTriangle (m, y - 4.0f, m - 6.0f, y, m, y + 4.0f);
    g.setColour (highlighted ? accent : brightened (outline, 0.2f));
    g.fillPath (pointer);

    tolva::drawRaisedPanel (g, { m, y - 10.0f, 50.0f, 20.0f }, 5.0f, highlighted, false);
    if (highlighted)
    {
        g.setColour (accent);
        g.drawRoundedRectangle ({ m + 0.5f, y - 9.5f, 49.0f, 19.0f }, 5.0f, 1.0f);
    }
    g.setFont (tolva::getFont (12.0f, true));
    g.setColour (highlighted ? accent : bright);
    g.drawText (juce::String (value, 1), juce::Rectangle<float> (m, y - 10.0f, 50.0f, 20.0f), juce::Justification::centred, false);
}

void LimiterFaders::paint (juce::Graphics& g)
{
    const float H = trackHeight();
    const float threshold = getThresholdDb();
    const float ceilingDb = ceiling.convertFrom0to1 (ceiling.getValue());

    g.setFont (tolva::getFont (11.0f));
    g.setColour (muted);
    g.drawText ("Threshold", juce::Rectangle<float> (0.0f, 0.0f, 92.0f, 14.0f), juce::Justification::centredLeft, false);
    g.drawText ("Ceiling", juce::Rectangle<float> (116.0f, 0.0f, (float) getWidth() - 116.0f, 14.0f), juce::Justification::centredRight, false);

    g.setFont (tolva::getFont (9.0f));
    g.setColour (grey);
    for (const int n : { 0, -6, -12, -18, -24, -30 })
        g.drawText (juce::String (n), juce::Rectangle<float> (87.0f, levelToY ((float) n) - 6.0f, 22.0f, 12.0f), juce::Justification::centred, false);

    auto meter = [&] (float x, float level, bool isInput) {
        const juce::Rectangle<float> r (x, 24.0f, 9.0f, H);
        tolva::drawTrack (g, r, 3.0f, trough);
        if (level <= -59.0f)
            return;
        // Keeps the clip to the rounded track inside this one meter; without the restore, later
        // drawing would be cut off too.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path shape;
        shape.addRoundedRectangle (r, 3.0f);
        g.reduceClipRegion (shape);
        const float yl = levelToY (level), yt = levelToY (threshold), bottom = 24.0f + H;
        if (! isInput)
        {
            g.setColour (accent);
            g.fillRect (juce::Rectangle<float> (x, yl, 9.0f, bottom - yl));
            return;
        }
        // y grows downwards, so the larger y is the lower level: the dim part stops at the
        // threshold or at the level, whichever is lower. With H = 300, a level of -6 and a
        // threshold of -12, it starts at 144 and the accent part covers 84 to 144.
        const float top = std::max (yl, yt);
        g.setColour (dim);
        g.fillRect (juce::Rectangle<float> (x, top, 9.0f, bottom - top));
        if (level > threshold)
        {
            g.setColour (accent.withAlpha (0.55f));
            g.fillRect (juce::Rectangle<float> (x, yl, 9.0f, yt - yl));
        }
    };
    meter (62.0f, inputDb[0], true);
    meter (74.0f, inputDb[1], true);
    meter (136.0f, outputDb[0], false);
    meter (148.0f, outputDb[1], false);

    tolva::drawTrack (g, { 114.0f, 24.0f, 11.0f, H }, 3.0f, trough);
    // The reduction bar hangs from the top and is full at 15 dB: -6 gives 0.4 of the height.
    const float r = std::min (1.0f, -reduction / 15.0f);
    if (r > 0.002f)
    {
        g.setColour (accent);
        g.fillRoundedRectangle ({ 114.0f, 24.0f, 11.0f, std::max (2.0f, H * r) }, 3.0f);
    }

    g.setFont (tolva::getFont (10.0f, true));
    g.setColour (muted);
    const float labelY = 24.0f + H + 6.0f;
    g.drawText ("IN", juce::Rectangle<float> (56.0f, labelY, 33.0f, 12.0f), juce::Justification::centred, false);
    g.drawText ("GR", juce::Rectangle<float> (106.0f, labelY, 27.0f, 12.0f), juce::Justification::centred, false);
    g.drawText ("OUT", juce::Rectangle<float> (130.0f, labelY, 33.0f, 12.0f), juce::Justification::centred, false);

    // Testing drag as well as hover keeps the handle lit when the pointer leaves the component
    // during a drag.
    drawHandle (g, levelToY (threshold), 58.0f, 87.0f, threshold, true, hover == thresholdHandle || drag == thresholdHandle);
    drawHandle (g, levelToY (ceilingDb), 132.0f, 161.0f, ceilingDb, false, hover == ceilingHandle || drag == ceilingHandle);
}

void LimiterFaders::mouseMove (const juce::MouseEvent& e)
{
    const int h = hitTest (e.position);
    setMouseCursor (h != none ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    if (h != hover)
    {
        hover = h;
        repaint();
    }
}

void LimiterFaders::mouseExit (const juce::MouseEvent&)
{
    hover = none;
    repaint();
}

void LimiterFaders::mouseDown (const juce::MouseEvent& e)
{
    drag = hitTest (e.position);
    if (drag == none)
        return;
    // Either handle changes the gain, so its gesture opens for both; the ceiling's opens only for
    // its own handle.
    gainAttachment.beginGesture();
    if (drag == ceilingHandle)
        ceilingAttachment.beginGesture();
    // Must be read before mouseDrag below, which already moves the handle to the pointer and so
    // may change the threshold.
    thresholdAtDrag = getThresholdDb();
    mouseDrag (e);
}

void LimiterFaders::mouseDrag (const juce::MouseEvent& e)
{
    if (drag == none)
        return;
    // The inverse of levelToY, but reaching on to -36, the lowest ceiling (-12) less the highest
    // gain (24), when the pointer goes below the track.
    const float v = roundedTenth (juce::jlimit (-36.0f, 0.0f, (e.position.y - 24.0f) / trackHeight() * -30.0f));
    if (drag == thresholdHandle)
    {
        const float c = ceiling.convertFrom0to1 (ceiling.getValue());
        // With the ceiling at -1, a pointer at -7 sets a gain of 6. A pointer above the ceiling
        // gives 0, so the threshold stops at the ceiling.
        gainAttachment.setValueAsPartOfGesture (juce::jlimit (0.0f, 24.0f, c - v));
    }
    else
    {
        const float c = juce::jlimit (-12.0f, 0.0f, v);
        ceilingAttachment.setValueAsPartOfGesture (c);
        // Works from the threshold at the start of the drag, not the current one. From ceiling -1
        // and threshold -7, a ceiling of -3 gives gain 4; at -9 the gain stops at 0 and the
        // threshold is pushed to -9, yet dragging back to -1 restores gain 6.
        gainAttachment.setValueAsPartOfGesture (juce::jlimit (0.0f, 24.0f, c - thresholdAtDrag));
    }
    repaint();
}

void LimiterFaders::mouseUp (const juce::MouseEvent&)
{
    if (drag != none)
    {
        // The gestures are closed while drag still names the handle, since it tells whether the
        // ceiling's was opened.
        gainAttachment.endGesture();
        if (drag == ceilingHandle)
            ceilingAttachment.endGesture();
    }
    drag = none;
    repaint();
}

void LimiterFaders::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int h = hitTest (e.position);
    if (h == thresholdHandle)
    {
        // No gain puts the threshold level with the ceiling.
        gainAttachment.setValueAsCompleteGesture (0.0f);
    }
    else if (h == ceilingHandle)
    {
        // Read before the ceiling is reset, since the threshold is computed from it: ceiling -4
        // and gain 2 give -6, so the new ceiling of -1 needs a gain of 5.
        const float previousThreshold = getThresholdDb();
        ceilingAttachment.setValueAsCompleteGesture (-1.0f);
        gainAttachment.setValueAsCompleteGesture (juce::jlimit (0.0f, 24.0f, -1.0f - previousThreshold));
    }
}

// ---------------------------------------------------------------- ModeList

ModeList::ModeList (juce::AudioProcessorValueTreeState& tree)
    : tolva::ChoiceList (*tree.getParameter (ostrel::ids::mode), "MODE", ostrel::modeNames(),
                         { tolva::ChoiceList::Rows::outlined, 32.0f, 30.0f })
{
}
