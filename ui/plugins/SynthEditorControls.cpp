// The synth editor's small controls: the on/off dot and chip, the segmented
// choice, the framed display, the knob, the output meter and the two wheels.

#include "ui/plugins/SynthEditor.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

using namespace builtin::synth;

namespace
{
// The accent family marks whatever is on, chosen or at a level, midText is for unchosen texts, and
// red appears only on a meter bar above 0 dB.
const juce::Colour accent { 0xffe8b84a }, lightAccent { 0xfff3cf78 }, warmTint { 0xff2a2416 }, brightText { 0xffe6e6ea },
                   midText { 0xffa2a2ac }, dimText { 0xff6e6e7c }, red { 0xffe0594b };

// Rounds up to whole pixels because the result feeds integer layout widths: a text 30.2 wide gets
// 31, where truncation would leave it slightly too narrow.
int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

// The clamp keeps a bad index inside the table: -1 yields row 0 and a too large one the last row.
// It covers this lookup only; the controls pass their own index to the plug-in unclamped.
const SynthParameterSpec& rowOf (int index)
{
    return TolvaSynthPlugin::parameterTable()[(size_t) juce::jlimit (0, numParams - 1, index)];
}
} // namespace

//==============================================================================
SynthEditor::Dot::Dot (TolvaSynthPlugin& p, int i) : Control (p), index (i)
{
    setTooltip (juce::String (rowOf (index).spec.name) + " (click to switch on / off)");
    setTitle (rowOf (index).spec.name);
}

void SynthEditor::Dot::click()
{
    // The new state is derived from the parameter's present value, not from `shown`, so a change
    // made elsewhere since the last tick is respected. `shown` stays as it was, which costs one
    // extra repaint at the next refresh.
    plugin.setParameter (index, isOn (index) ? 0.0f : 1.0f);
    repaint();
}

void SynthEditor::Dot::paint (juce::Graphics& g)
{
    const auto c = getLocalBounds().toFloat().getCentre();

    if (isOn (index))
    {
        g.setColour (accent.withAlpha (0.22f));
        g.fillEllipse (c.x - 8.0f, c.y - 8.0f, 16.0f, 16.0f);
        g.setColour (accent);
        g.fillEllipse (c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f);
        g.setColour (lightAccent.withAlpha (0.8f));
        g.fillEllipse (c.x - 3.5f, c.y - 3.5f, 4.0f, 4.0f);
    }
    else
    {
        g.setColour (dimText);
        g.drawEllipse (c.x - 4.5f, c.y - 4.5f, 9.0f, 9.0f, 1.5f);
    }
}

void SynthEditor::Dot::refresh()
{
    // `shown` starts at -1, which matches neither state, so the first refresh always repaints.
    if (const int on = isOn (index) ? 1 : 0; on != shown)
    {
        shown = on;
        repaint();
    }
}

//==============================================================================
SynthEditor::Chip::Chip (TolvaSynthPlugin& p, int i, const juce::String& t, const juce::String& help)
    : Control (p), index (i), text (t)
{
    setTitle (help);
    setTooltip (help);
}

void SynthEditor::Chip::click()
{
    plugin.setParameter (index, isOn (index) ? 0.0f : 1.0f);
    repaint();
}

int SynthEditor::Chip::getPreferredWidth() const
{
    // The 16 extra pixels leave 8 on each side of the centred text.
    return textWidth (Theme::font (10.0f, true), text) + 16;
}

void SynthEditor::Chip::paint (juce::Graphics& g)
{
    const bool on = isOn (index);
    auto b = getLocalBounds().toFloat();
    Theme::fillToggleButton (g, { b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f }, 5.0f, on, warmTint);
    g.setFont (Theme::font (10.0f, true));
    g.setColour (on ? accent : midText);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

void SynthEditor::Chip::refresh()
{
    if (const int on = isOn (index) ? 1 : 0; on != shown)
    {
        shown = on;
        repaint();
    }
}

//==============================================================================
SynthEditor::Choice::Choice (TolvaSynthPlugin& p, int i, juce::StringArray t, std::vector<juce::Path> paths, float height)
    : Control (p), index (i), texts (std::move (t)), icons (std::move (paths)), textHeight (height)
{
    // This must happen even when icons are given: the number of texts decides how many segments
    // are laid out, hit-tested and accepted by `choose`, while icons only replace what is drawn.
    if (texts.isEmpty())
        for (auto* c : rowOf (index).choices)
            texts.add (c);

    setTitle (rowOf (index).spec.name);
    setRepaintsOnMouseActivity (true);
}

// Painting, hit-testing and the preferred width all get their sizes from here, so they cannot
// drift apart. With icons each segment is 40 wide, whatever its text; otherwise it is the text
// plus 9 on either side.
int SynthEditor::Choice::segmentWidth (int segment) const
{
    if (! icons.empty())
        return 40;

    return textWidth (Theme::font (textHeight, true), texts[segment]) + 18;
}

// Adds up the widths before this segment plus a gap of 4 after each. With icons, segment 2 starts
// at 2 * (40 + 4) = 88.
int SynthEditor::Choice::segmentStart (int segment) const
{
    int x = 0;
    for (int i = 0; i < segment; ++i)
        x += segmentWidth (i) + 4;
    return x;
}

int SynthEditor::Choice::getPreferredWidth() const
{
    const int n = texts.size();
    // The last segment has no gap after it, so five icons need 4 * 44 + 40 = 216. Without the test
    // for zero, an empty row would still ask for the padding of one segment.
    return n == 0 ? 0 : segmentStart (n - 1) + segmentWidth (n - 1);
}

int SynthEditor::Choice::segmentAt (juce::Point<int> p) const
{
    if (p.y < 0 || p.y >= getHeight())
        return -1;

    // The gaps belong to no segment: with icons, x = 39 is segment 0, 40 to 43 give -1, and 44 is
    // segment 1.
    for (int i = 0; i < texts.size(); ++i)
        if (const int start = segmentStart (i); p.x >= start && p.x < start + segmentWidth (i))
            return i;

    return -1;
}

void SynthEditor::Choice::choose (int segment)
{
    // Also rejects the -1 that `segmentAt` returns, so a click in a gap changes nothing. The
    // segment number itself is the parameter's value, so the texts must be in the order of the
    // parameter's choices.
    if (juce::isPositiveAndBelow (segment, texts.size()))
    {
        plugin.setParameter (index, (float) segment);
        repaint();
    }
}

void SynthEditor::Choice::mouseDown (const juce::MouseEvent& e)
{
    choose (segmentAt (e.getPosition()));
}

void SynthEditor::Choice::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the pointer enters another segment or a gap, not for each pixel of
    // movement.
    if (const int h = segmentAt (e.getPosition()); h != hover)
    {
        hover = h;
        repaint();
    }
}

void SynthEditor::Choice::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void SynthEditor::Choice::paint (juce::Graphics& g)
{
    const int current = choiceOf (index);
    const auto h = (float) getHeight();

    for (int i = 0; i < texts.size(); ++i)
    {
        const auto start = (float) segmentStart (i);
        const auto w = (float) segmentWidth (i);
        const juce::Rectangle<float> r (start + 0.5f, 0.5f, w - 1.0f, h - 1.0f);
        const bool chosen = i == current;

        Theme::fillToggleButton (g, r, 6.0f, chosen, warmTint);

        auto colour = midText;
        if (chosen)
            colour = accent;
        else if (i == hover && isMouseOver())
        {
            // The hover tint goes over the button but under the text or icon, which is drawn
            // afterwards.
            g.setColour (accent.withAlpha (0.08f));
            g.fillRoundedRectangle (r, 6.0f);
            colour = brightText;
        }

        g.setColour (colour);

        // With fewer icons than texts, the remaining segments fall back to their text, though at
        // the icon width.
        if (icons.empty() || (size_t) i >= icons.size())
        {
            g.setFont (Theme::font (textHeight, true));
            g.drawText (texts[i], r, juce::Justification::centred, false);
        }
        else
        {
            // The limits at zero keep the area from getting a negative size when the row is less
            // than 12 high.
            const juce::Rectangle<float> area (start + 8.0f, 6.5f, std::max (0.0f, w - 16.0f), std::max (0.0f, h - 12.0f));
            // A copy is fitted to the area, so the stored icon keeps its original shape for the
            // next paint.
            auto icon = icons[(size_t) i];
            icon.applyTransform (icon.getTransformToScaleToFit (area, true));
            g.strokePath (icon, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
}

void SynthEditor::Choice::refresh()
{
    if (const int c = choiceOf (index); c != shown)
    {
        shown = c;
        repaint();
    }
}

//==============================================================================
SynthEditor::Display::Display (TolvaSynthPlugin& p, std::vector<int> w, Draw d)
    : Control (p), watched (std::move (w)), draw (std::move (d))
{
    // Clicks pass through the picture to whatever lies behind it.
    setInterceptsMouseClicks (false, false);
}

void SynthEditor::Display::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    Theme::fillGlossy (g, b, 8.0f, juce::Colour (0xff0a0a0c));

    // Strokes may run past the 6 pixel margin handed to `draw`, but are cut 2 pixels from the edge
    // so they do not cover the frame. The saved state restores the clip on leaving.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (getLocalBounds().reduced (2));
    if (draw)
        draw (g, b.reduced (6.0f));
}

void SynthEditor::Display::refresh()
{
    // The picture is redrawn from here only when a watched value differs, so each parameter that
    // `draw` reads must be in `watched`, or the picture goes stale. `last` starts empty, which
    // makes the first refresh repaint unless nothing is watched.
    std::vector<float> now;
    now.reserve (watched.size());
    for (auto i : watched)
        now.push_back (valueOf (i));

    if (now != last)
    {
        last = std::move (now);
        repaint();
    }
}

//==============================================================================
namespace
{
// Everything comes from the same table index, so the knob's range, default and value text agree
// with the parameter it moves. The lambda captures the index by value because it is called after
// this function has returned.
InstrumentKnob::Binding bindingOf (TolvaSynthPlugin& plugin, int index)
{
    const auto& row = rowOf (index).spec;
    InstrumentKnob::Binding b;
    b.plugin = &plugin;
    b.parameter = plugin.getAutomatableParameter (index).get();
    b.id = row.id;
    b.name = row.name;
    b.defaultValue = row.defaultValue;
    b.range = builtin::makeRange (row);
    b.toText = [index] (float v) { return TolvaSynthPlugin::valueText (index, v); };
    return b;
}
} // namespace

SynthEditor::Knob::Knob (TolvaSynthPlugin& p, int i, const juce::String& label, int knobSize)
    : Control (p), index (i), size (knobSize), knob (bindingOf (p, i), knobSize)
{
    // The shared knob shows its parameter's name; this one the caption it was given.
    knob.setLabel (label);
    addAndMakeVisible (knob);
}

void SynthEditor::Knob::setValue (double v)
{
    knob.setValue (v);
}

int SynthEditor::Knob::getPreferredWidth() const
{
    // Measured with a 10 point font and the same extra kerning as the wheel captions. A knob of 56
    // with a short caption gets 68, and a caption 70 wide raises that to 76. Knobs under 42 ignore
    // their size and take at least 54.
    const int t = textWidth (Theme::font (10.0f).withExtraKerningFactor (0.06f), knob.getLabel());
    return size >= 42 ? std::max (size + 12, t + 6) : std::max (t + 6, 54);
}

//==============================================================================
SynthEditor::Meter::Meter (TolvaSynthPlugin& p) : Control (p)
{
    setTitle ("Output level");
}

void SynthEditor::Meter::refresh()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto level = plugin.meterLevels[ch].load (std::memory_order_relaxed);
        // A rise shows at once, while a fall loses 15 % per tick: from 1.0 the bar is near 0.2
        // after ten ticks, about a third of a second. The fall therefore depends on how often this
        // is called.
        shown[ch] = level > shown[ch] ? level : shown[ch] * 0.85f;
    }
    repaint();
}

void SynthEditor::Meter::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto barWidth = ((float) getWidth() - 3.0f) / 2.0f;

    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> bar ((float) i * (barWidth + 3.0f), 0.0f, barWidth, h);
        Theme::fillMeterBackground (g, bar);
        // Silence is handled apart because the logarithm of zero is minus infinity; anything
        // quieter than -60 dB is drawn as -60.
        const auto dB = shown[i] > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (shown[i])) : -60.0f;
        // The bar spans -60 to +6 dB. A level of 0.5 is about -6 dB and fills 54 / 66 = 0.82 of
        // the height, 0 dB fills 0.91, and anything above +6 dB stays at the top.
        const auto t = std::min ((dB + 60.0f) / 66.0f, 1.0f);

        if (t > 0.002f)
            Theme::fillMeterBar (g, bar, bar.getBottom() - t * h, bar.getBottom(), accent.darker (0.6f),
                                 dB > 0.0f ? red : lightAccent, 1.0f, false, bar.getBottom(), bar.getY());
    }
}

//==============================================================================
SynthEditor::Wheel::Wheel (TolvaSynthPlugin& p, bool pitch) : Control (p), isPitch (pitch)
{
    setTitle (isPitch ? "Pitch wheel" : "Mod wheel");
}

void SynthEditor::Wheel::follow (int y)
{
    // The travel matches the thumb drawn in `paint` to within half a pixel, so the thumb's middle
    // sits under the pointer; change both together. At a height of 128, y = 6 gives 1, y = 56
    // gives 0.5 and y = 106 gives 0. The minimum of 1 avoids dividing by zero on a very low wheel.
    const auto a = std::max (1.0f, (float) getHeight() - 28.0f);
    const auto v = juce::jlimit (0.0f, 1.0f, 1.0f - ((float) y - 6.0f) / a);

    // The bend runs from -1 to 1 with the middle at rest, so 0.75 of the travel becomes 0.5. The
    // mod wheel takes the 0 to 1 position as it is.
    if (isPitch)
        plugin.editorBend.exchange (2.0f * v - 1.0f);
    else
        plugin.editorModWheel.exchange (v);
    repaint();
}

void SynthEditor::Wheel::mouseUp (const juce::MouseEvent&)
{
    if (isPitch)
    {
        plugin.editorBend.exchange (0.0f);
        repaint();
    }
}

void SynthEditor::Wheel::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isPitch)
    {
        // -1 lies outside the 0 to 1 that `follow` writes, so it cannot be confused with a wheel
        // position. The presses of the double-click have already written levels through `follow`,
        // and this later call replaces them.
        plugin.editorModWheel.exchange (-1.0f);
        repaint();
    }
}

float SynthEditor::Wheel::position() const
{
    // The mod wheel is read from `modWheelShown`, not from the value `follow` writes, so the thumb
    // shows the level in use. If that is updated after a drag's own repaint, `refresh` catches up
    // on a later tick.
    return isPitch ? plugin.editorBend.load() * 0.5f + 0.5f : plugin.modWheelShown.load();
}

void SynthEditor::Wheel::paint (juce::Graphics& g)
{
    const auto H = (float) getHeight();
    // The 17 pixels kept free below the track hold the caption, which is 13 high.
    const auto trackHeight = std::max (0.0f, H - 17.0f);
    const auto x = ((float) getWidth() - 22.0f) / 2.0f + 0.5f;
    const auto y = 0.5f;

    Theme::fillGlossy (g, { x, y, 21.0f, trackHeight }, 5.0f, juce::Colour (0xff0e0e10));

    if (isPitch)
    {
        g.setColour (juce::Colour (0xff2a2a30));
        g.fillRect (juce::Rectangle<float> (x + 4.0f, y + trackHeight / 2.0f, 13.0f, 1.0f));
    }

    const auto p = juce::jlimit (0.0f, 1.0f, position());
    // The thumb's middle stays 6 pixels inside either end of the track; the final 3 is half its
    // height, turning the middle into a top edge.
    const auto thumbY = y + trackHeight - 6.0f - (trackHeight - 12.0f) * p - 3.0f;
    Theme::fillColouredButton (g, { x + 4.0f, thumbY, 13.0f, 6.0f }, 2.0f, false, false, accent);

    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.setColour (dimText.brighter (0.25f));
    g.drawText (isPitch ? "PITCH" : "MOD", juce::Rectangle<float> (0.0f, H - 13.0f, (float) getWidth(), 13.0f),
                juce::Justification::centred, false);
}

void SynthEditor::Wheel::refresh()
{
    // `shown` changes only along with a repaint, so tiny movements add up until they pass the
    // tolerance and are not lost. Its start at -1 is outside the range, which forces the first
    // repaint.
    if (const auto p = position(); std::abs (p - shown) > 0.0001f)
    {
        shown = p;
        repaint();
    }
}
