// The header column of the Tracks panel: the rectangles of each lane row's
// parts (name, IO box, FX, mute, solo, insert, record arm, input row, insert
// fader) and how one row is drawn. Message thread.

#include "ui/timeline/TracksPanel.h"

#include "ui/kit/ParamSlider.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include "session/Session.h"

#include "engine/devices/DeviceManager.h"
#include "engine/model/Engine.h"

#include <cmath>

namespace
{
const juce::Colour accent { 0xffe8b84a };
const juce::Colour dim { 0xff6e6e7c };
const juce::Colour litTint { 0xff2a2416 };

// Used both for measuring and for drawing names. A different font in one of the two places would
// make the line breaks and the IO box position disagree with the text on screen.
juce::Font nameFont()   { return Theme::font (13.0f); }

// The FX button needs a mixer insert to show effects for, so it appears just for non-video lanes
// with insert 1 or higher while lanes feed the mixer.
bool showsFxButton (const SessionRecords::Lane& lane, bool routeToMixer)
{
    return routeToMixer && lane.mixer >= 1 && ! lane.video;
}
} // namespace

//==============================================================================
juce::Rectangle<int> TracksPanel::getLaneButtonBounds (int lane, int slot) const
{
    // Slots count leftwards from the header's right edge in steps of 24 px. With a 196 px header
    // starting at 0, solo (1) lies at 142, mute (2) at 118 and the insert box (3) at 90. The
    // insert box is 4 px wider than the others, and the extra shift of 4 keeps its gap to mute at
    // 4 px.
    const int x = getLocalBounds().getX() + view.headerWidth - 30 - 24 * slot - (slot == 3 ? 4 : 0);
    return { x, getLaneTop (lane) + 10, slot == 3 ? 24 : 20, 20 };
}

juce::Rectangle<int> TracksPanel::getAddLaneButtonBounds() const
{
    // The offset of the lane after the last one is the height of all lanes together, so the button
    // sits 10 px below them and scrolls along with them.
    const int total = getLaneOffset (getNumLanes());
    return { getLocalBounds().getX() + view.headerWidth / 2 - 14, getLocalBounds().getY() + tracks::lanesTop + total - view.verticalScroll + 10, 28, 28 };
}

juce::Rectangle<int> TracksPanel::getLaneIoBounds (int lane) const
{
    const auto& model = session.getModel();
    const bool exists = juce::isPositiveAndBelow (lane, (int) model.lanes.size());
    const int width = exists && model.lanes[(size_t) lane].channels == 2 ? 26 : 36;
    // a is the furthest right the box may go, 8 px before the leftmost button; b is the place
    // right after the name. The smaller one wins. With a 196 px header, no routing and a stereo
    // lane, a is 118 - 8 - 26 = 84: a 30 px name puts the box at 62, a 100 px name leaves it at 84
    // and has to wrap or be shortened.
    int a = getLaneButtonBounds (lane, model.routeToMixer ? 3 : 2).getX() - 8 - width;
    // Room for the FX button, which goes to the right of the IO box: 24 px plus the 4 px gap used
    // in getLaneFxButtonBounds.
    if (exists && showsFxButton (model.lanes[(size_t) lane], model.routeToMixer))
        a -= 28;
    const int left = getLocalBounds().getX();
    int b = left + 32;
    if (exists)
        b += (int) std::ceil (nameFont().getStringWidthFloat (model.lanes[(size_t) lane].name));
    return { juce::jmin (a, b), getLaneTop (lane) + 7, width, 16 };
}

juce::Rectangle<int> TracksPanel::getLaneFxButtonBounds (int lane) const
{
    const auto& model = session.getModel();
    // An empty rectangle means that the lane has no FX button; paintLaneHeader tests the size
    // before drawing.
    if (! juce::isPositiveAndBelow (lane, (int) model.lanes.size()) || ! showsFxButton (model.lanes[(size_t) lane], model.routeToMixer))
        return {};
    const auto io = getLaneIoBounds (lane);
    return { io.getRight() + 4, io.getY(), 24, io.getHeight() };
}

int TracksPanel::getLaneNameLineCount (int lane) const
{
    const int h = getLaneHeight (lane);
    if (h < 80)
        return 1;
    // Lanes below 80 px keep one line. Above that, each further 17 px adds one: 80 px allow 2
    // lines, 100 px allow 3, and 113 px reach the limit of 4.
    const int maxLines = juce::jmin (4, (h - 62) / 17 + 1);
    // Must stay equal to the width in getLaneNameBounds, since the name is wrapped here to count
    // its lines and wrapped again there when drawn.
    const float width = (float) (getLaneIoBounds (lane).getX() - getLocalBounds().getX() - 30);
    // An empty name wraps to no lines at all but still takes up one, so the rows placed below the
    // name keep their position.
    return juce::jmax (1, wrapLaneName (lane, nameFont(), width, maxLines).size());
}

juce::Rectangle<int> TracksPanel::getLaneNameBounds (int lane) const
{
    const int left = getLocalBounds().getX();
    // Starts 2 px after the 22 px colour strip and ends 6 px before the IO box. Lines are 17 px
    // apart but drawn 18 px high, hence the extra pixel.
    return { left + 24, getLaneTop (lane) + 6, juce::jmax (0, getLaneIoBounds (lane).getX() - (left + 30)),
             17 * getLaneNameLineCount (lane) + 1 };
}

juce::Rectangle<int> TracksPanel::getLaneInsertFaderBounds (int lane) const
{
    const auto& model = session.getModel();
    if (! model.routeToMixer || ! juce::isPositiveAndBelow (lane, (int) model.lanes.size()))
        return {};
    const auto& l = model.lanes[(size_t) lane];
    // An empty result tells getLaneInputBounds that the input row may use the full width, and
    // tells paintLaneHeader to draw no fader.
    if (l.mixer <= 0 || l.video || l.height < 50)
        return {};
    // Half of the header less its margins, within 84 to 240 px. A 280 px header gives 123, so the
    // fader starts at 280 - 123 - 10 = 147.
    const int w = juce::jlimit (84, 240, juce::roundToInt ((view.headerWidth - 34) * 0.5));
    return { getLocalBounds().getX() + view.headerWidth - w - 10, getLaneTop (lane) + 13 + 17 * getLaneNameLineCount (lane), w, 16 };
}

juce::Rectangle<int> TracksPanel::getLaneInputBounds (int lane) const
{
    juce::Rectangle<int> r (getLocalBounds().getX() + 24, getLaneTop (lane) + 13 + 17 * getLaneNameLineCount (lane),
                            view.headerWidth - 34, 16);
    const auto fader = getLaneInsertFaderBounds (lane);
    // The fader shares the row, so the input text ends 6 px before it: with a 280 px header it
    // runs from 24 to 141. If the fader starts too far left, x moves along with it and the width
    // becomes 0 instead of negative.
    if (! fader.isEmpty())
    {
        const int x = juce::jmin (r.getX(), fader.getX() - 6);
        r = r.withX (x).withWidth (fader.getX() - 6 - x);
    }
    return r;
}

juce::StringArray TracksPanel::wrapLaneName (int lane, const juce::Font& font, float maxWidth, int maxLines) const
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (lane, (int) model.lanes.size()))
        return {};
    return wrapName (model.lanes[(size_t) lane].name, font, maxWidth, maxLines);
}

// Breaks a name greedily: each line takes as many characters as fit and then steps back to a
// separator. The last permitted line takes all that remains, shortened with dots if it is too
// long.
juce::StringArray TracksPanel::wrapName (const juce::String& name, const juce::Font& font, float maxWidth, int maxLines)
{
    juce::StringArray lines;
    auto fits = [&] (const juce::String& s) { return font.getStringWidthFloat (s) <= maxWidth; };
    juce::String rest = name;
    while (rest.isNotEmpty() && lines.size() < maxLines)
    {
        const bool lastLine = lines.size() == maxLines - 1;
        if (fits (rest) || lastLine)
        {
            if (! fits (rest))
            {
                // Drops characters until the text fits together with its dots, but keeps at least
                // one, so in a very narrow column the result can still be wider than maxWidth.
                while (rest.length() >= 2 && ! fits (rest + "..."))
                    rest = rest.dropLastCharacters (1);
                rest = rest.trimEnd() + "...";
            }
            lines.add (rest);
            break;
        }
        // Starting at one character guarantees progress: even if not a single one fits, the rest
        // gets shorter and the loop ends.
        int n = 1;
        while (n < rest.length() && fits (rest.substring (0, n + 1)))
            ++n;
        int cut = n;
        // Looks for a separator in roughly the last two thirds of the line, so that an early one
        // doesn't leave it nearly empty; without one the word itself is split. If 12 characters of
        // "Lead Vocal Double" fit, the cut falls after the second space and gives "Lead Vocal" and
        // "Double".
        for (int i = n; i >= n / 3 + 1; --i)
            if (juce::String (" _-.").containsChar (rest[i - 1]))
            {
                cut = i;
                break;
            }
        lines.add (rest.substring (0, cut).trimEnd());
        rest = rest.substring (cut).trimStart();
    }
    return lines;
}

//==============================================================================
void TracksPanel::paintLaneLine (juce::Graphics& g, int i)
{
    // The lane's bottom line, across the header and the lanes.
    g.setColour (juce::Colour (0xff222228));
    g.fillRect (juce::Rectangle<float> ((float) getLocalBounds().getX(), (float) (getLaneTop (i) + getLaneHeight (i)) - 1.0f, (float) getWidth(), 1.0f));
}

// Paints back to front: the cell, the colour strip, then text and controls over them. The control
// rectangles come from the bounds methods, so a layout change belongs there and not here.
void TracksPanel::paintLaneHeader (juce::Graphics& g, int i)
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (i, (int) model.lanes.size()))
        return;
    const auto& lane = model.lanes[(size_t) i];
    const float left = (float) getLocalBounds().getX();
    const float t = (float) getLaneTop (i);
    const float h = (float) getLaneHeight (i);
    const float c = (float) juce::jmin (getWidth(), view.headerWidth);
    const bool selected = selectedLanes.count (i) != 0;

    // Cell.
    g.setGradientFill (juce::ColourGradient (juce::Colour (selected ? 0xff2a2416 : 0xff141413), 0.0f, t,
                                             juce::Colour (selected ? 0xff17140c : 0xff0a0a0b), 0.0f, t + h, false));
    g.fillRect (juce::Rectangle<float> (left, t, c, h));
    if (selected)
    {
        g.setColour (juce::Colour (0xff4a3d1e));
        // The outline stops a pixel short because the header's last column is painted black
        // further down. The test for c < 2 avoids a negative width.
        g.drawRect (juce::Rectangle<float> (left, t, c < 2.0f ? 0.0f : c - 1.0f, h), 1.0f);
    }
    g.setColour (accent.withAlpha (0.06f));
    g.fillRect (juce::Rectangle<float> (left, t, c, 1.0f));
    g.setColour (juce::Colours::black);
    g.fillRect (juce::Rectangle<float> (left + c - 1.0f, t, 1.0f, h));
    // Has to follow the cell's gradient, which fills the full lane height and would cover the
    // line.
    paintLaneLine (g, i);

    // Colour strip and number.
    const float s = juce::jmin (c, 22.0f);
    const auto base = lane.colour.withMultipliedSaturation (0.8f).withMultipliedBrightness (0.75f);
    g.setGradientFill (juce::ColourGradient (base.interpolatedWith (juce::Colours::white, 0.15f), 0.0f, t,
                                             base.darker (0.35f), 0.0f, t + h, false));
    g.fillRect (juce::Rectangle<float> (left, t, s, h));
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRect (juce::Rectangle<float> (left + s - 1.0f, t, 1.0f, h));
    if (selected)
    {
        g.setColour (accent);
        // On a selected lane this covers the strip's dark right edge with a 2 px bar. The number's
        // rectangle gives up the same 2 px, so the number stays centred in what is left of the
        // strip.
        g.fillRect (juce::Rectangle<float> (left + s - 2.0f, t, 2.0f, h));
    }
    const juce::String number (i + 1);
    // From lane 100 on the smaller font keeps three digits within the 22 px strip.
    g.setFont (Theme::monoFont (number.length() >= 3 ? 9.0f : 10.5f));
    g.setColour (base.getPerceivedBrightness() > 0.55f ? juce::Colour (0xff0b0b0d).withAlpha (0.85f) : juce::Colours::white.withAlpha (0.9f));
    g.drawText (number, juce::Rectangle<float> (left, t + 6.0f, s - (selected ? 2.0f : 1.0f), 18.0f), juce::Justification::centred, false);

    // Name.
    g.setFont (nameFont());
    g.setColour (model.isLaneAudible (i) ? Theme::text : dim);
    const auto nameBounds = getLaneNameBounds (i);
    const int lines = getLaneNameLineCount (i);
    // A single line leaves shortening to drawText. Wrapped lines already carry their dots from
    // wrapName, so there drawText is told not to add any.
    if (lines <= 1)
        g.drawText (lane.name, nameBounds, juce::Justification::centredLeft, true);
    else
    {
        const auto wrapped = wrapLaneName (i, nameFont(), (float) nameBounds.getWidth(), lines);
        for (int j = 0; j < wrapped.size(); ++j)
            g.drawText (wrapped[j], juce::Rectangle<int> (nameBounds.getX(), nameBounds.getY() + 17 * j, nameBounds.getWidth(), 18),
                        juce::Justification::centredLeft, false);
    }

    // IO box: lit whenever the routing differs from the plain path to the parent.
    const auto io = getLaneIoBounds (i).toFloat();
    const bool ioLit = ! (lane.sends.empty() && lane.parentSend && model.getSendsToLane (i).empty());
    Theme::fillToggleButton (g, io, 4.0f, ioLit, litTint);
    g.setFont (Theme::font (9.5f, true));
    g.setColour (ioLit ? accent : dim);
    // Two channels read "IO", six read "6 IO", and one or fewer "M IO". getLaneIoBounds allows 26
    // px for the first and 36 px for the longer labels, so the two have to change together.
    g.drawText (lane.channels == 2 ? juce::String ("IO") : lane.channels > 2 ? juce::String (lane.channels) + " IO" : juce::String ("M IO"),
                io, juce::Justification::centred, true);

    // FX.
    const auto fx = getLaneFxButtonBounds (i).toFloat();
    if (fx.getWidth() > 0.0f && fx.getHeight() > 0.0f)
    {
        const auto effects = session.getMixer().getEffects (lane.mixer);
        // Three looks: dim without effects, accent if at least one is enabled, and a faded accent
        // if there are effects but none is enabled. Null entries count as not enabled.
        bool anyEnabled = false;
        for (auto* e : effects)
            anyEnabled = anyEnabled || (e != nullptr && e->isEnabled());
        Theme::fillToggleButton (g, fx, 4.0f, ! effects.empty(), litTint);
        g.setColour (effects.empty() ? dim : anyEnabled ? accent : Theme::accentMid.withAlpha (0.6f));
        g.drawText ("FX", fx, juce::Justification::centred, true);
    }

    // Mute and solo.
    g.setFont (Theme::font (10.0f, true));
    // The slot numbers must match getLaneButtonBounds: mute is slot 2, solo slot 1, which puts
    // mute to the left of solo.
    for (auto [slot, on, letter] : { std::tuple<int, bool, const char*> { 2, lane.mute, "M" }, { 1, lane.solo, "S" } })
    {
        const auto r = getLaneButtonBounds (i, slot).toFloat();
        Theme::fillToggleButton (g, r, 4.0f, on, litTint);
        g.setColour (on ? accent : Theme::textDim);
        g.drawText (letter, r, juce::Justification::centred, true);
    }

    // Mixer insert.
    if (model.routeToMixer)
    {
        const auto r = getLaneButtonBounds (i, 3).toFloat();
        Theme::fillGlossy (g, r, 4.0f, juce::Colour (0xff060607));
        if (lane.mixer > 0)
        {
            g.setColour (accent.withAlpha (0.4f));
            g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
            g.setFont (Theme::monoFont (10.0f));
            g.setColour (accent);
            g.drawText (juce::String (lane.mixer), r.toNearestInt(), juce::Justification::centred, true);
        }
        else
        {
            // A dash, not "M": the mute button beside it already reads "M".
            g.setColour (dim);
            g.drawText (juce::String::fromUTF8 ("\xe2\x80\x93"), r.toNearestInt(), juce::Justification::centred, true);
        }
    }

    // Input row.
    if (lane.height > 49)
    {
        g.setFont (Theme::font (11.0f));
        const auto r = getLaneInputBounds (i);
        if (lane.video)
        {
            g.setColour (juce::Colour (0xffb9a3f0));
            g.drawText ("Picture (edit)", r, juce::Justification::centredLeft, true);
        }
        else
        {
            juce::String input = "No input";
            auto& dm = session.engine.getDeviceManager();
            // A system sound takes precedence over the input index. An index outside the device
            // list, such as -1, or a device that comes back null leaves "No input" standing.
            if (lane.systemSound.isNotEmpty())
                input = lane.systemSound;
            else if (juce::isPositiveAndBelow (lane.input, dm.getNumWaveInputDevices()))
                if (auto* device = dm.getWaveInputDevice (lane.input))
                    input = device->getAlias();
            // The text font has no small down triangle: it is drawn after the name.
            const auto colour = lane.armed ? accent : Theme::textDim;
            const auto text = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 ")) + input;
            const float arrowRoom = 10.0f;
            // The 10 px kept free are the 4 px gap and the 6 px width of the triangle. In a row
            // narrower than that the width goes negative, so the text is clamped to 0 and the
            // triangle left out.
            const float textWidth = juce::jmin ((float) r.getWidth() - arrowRoom, g.getCurrentFont().getStringWidthFloat (text));
            g.setColour (colour);
            g.drawText (text, r.withWidth (juce::jmax (0, (int) std::ceil (textWidth))), juce::Justification::centredLeft, true);
            if (r.getWidth() > (int) arrowRoom)
            {
                juce::Path triangle;
                const float tx = (float) r.getX() + textWidth + 4.0f, ty = (float) r.getCentreY() - 1.5f;
                triangle.addTriangle (tx, ty, tx + 6.0f, ty, tx + 3.0f, ty + 3.5f);
                g.fillPath (triangle);
            }
        }
    }

    // Insert fader.
    const auto fader = getLaneInsertFaderBounds (i).toFloat();
    if (fader.getWidth() >= 1.0f && fader.getHeight() >= 1.0f)
    {
        const float d = session.getMixer().getInsertVolumeDb (lane.mixer);
        // The right end, at most 34 px, holds the dB value and the rest the track, inset by 4 px
        // on both sides. A 123 px fader has a track area of 89 px and a groove of 81.
        const float a = juce::jmin (fader.getWidth(), 34.0f);
        const float w2 = fader.getWidth() - a;
        const float x0 = fader.getX() + 4.0f, len = w2 - 8.0f, y0 = fader.getY() + (fader.getHeight() - 4.0f) / 2.0f;
        Theme::fillGlossy (g, { x0, y0 - 1.0f, juce::jmax (len, 0.0f), 6.0f }, 2.5f, juce::Colour (0xff050506));
        // The same rule as dbToFaderPosition: -99 dB and below sit at the far left, and the value
        // beside it reads "-inf".
        const float p = d <= -99.0f ? 0.0f : Fader::positionForDb (d, 6.0);
        const float xt = x0 + len * p;
        g.setColour (accent.withAlpha (0.85f));
        g.fillRoundedRectangle ({ juce::jmin (xt, x0), y0 + 0.5f, juce::jmax (xt - x0, 0.0f), 3.0f }, 1.5f);
        g.setColour (dim.withAlpha (0.7f));
        // Marks 0 dB on the same scale as the knob, so the knob covers the mark when the insert is
        // at unity.
        g.fillRect (juce::Rectangle<float> (x0 + len * Fader::positionForDb (0.0f, 6.0) - 0.5f, y0 - 3.0f, 1.0f, 10.0f));
        Theme::fillButton (g, { xt - 4.0f, y0 - 4.5f, 8.0f, 13.0f }, 2.5f, false, false);
        g.setColour (accent);
        g.fillRect (juce::Rectangle<float> (xt - 0.7f, y0 - 2.0f, 1.4f, 8.0f));
        g.setFont (Theme::monoFont (9.5f));
        // Levels within 0.05 dB of zero are dimmed as neutral. The plus sign starts above 0.04, so
        // 0.03 reads "0.0" and 1.5 reads "+1.5".
        g.setColour (std::abs (d) < 0.05f ? dim : accent);
        const juce::String value = d <= -99.0f ? juce::String ("-inf") : (d > 0.04f ? "+" : "") + juce::String (d, 1);
        g.drawText (value, juce::Rectangle<float> (fader.getX() + w2, fader.getY(), a, fader.getHeight()), juce::Justification::centredRight, false);
    }

    // Record arm (the dot pulses while armed and not yet recording).
    if (! lane.video)
    {
        const auto r = getArmButtonBounds (i).toFloat();
        Theme::fillToggleButton (g, r, 4.0f, lane.armed, Theme::redDark);
        const auto dot = juce::Rectangle<float> (9.0f, 9.0f).withCentre (r.getCentre());
        const bool recording = getTransportState().recording;
        // While armed and not recording, q swings between 0 and 1 with a period of 1600 ms: 1 at
        // 400 ms, 0 at 1200 ms. Otherwise it rests at 1, the brightest look. The phase comes from
        // the clock, so the pulse advances only when the header is painted again.
        const float q = lane.armed && Anim::motionAllowed() && ! recording
                            ? 0.5f + 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * Anim::nowMs() / 1600.0)
                            : 1.0f;
        if (lane.armed)
        {
            // With q the halo grows from 2 to 4 px around the dot and its alpha from 0.14 to 0.40,
            // while the dot itself goes from a darkened red to the full one.
            g.setColour (Theme::red.withAlpha (0.26f * q + 0.14f));
            g.fillEllipse (dot.expanded (2.0f * q + 2.0f));
            g.setColour (Theme::red.interpolatedWith (Theme::red.darker (0.5f), (1.0f - q) * 0.45f));
        }
        else
        {
            g.setColour (juce::Colour (0xff2a2622));
        }
        g.fillEllipse (dot);
        g.setColour (juce::Colours::white.withAlpha (lane.armed ? 0.45f : 0.06f));
        g.fillEllipse (dot.getX() + 1.9f, dot.getY() + 1.7f, 4.0f, 4.0f);
    }
}
