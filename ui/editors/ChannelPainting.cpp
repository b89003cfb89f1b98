// The channel window's drawing: the frame and tabs, the sample page's
// waveform overview and cards, the envelope, filter, arpeggiator, misc,
// plugin and routing pages. Message thread (inside paint).

#include "ui/editors/ChannelWindow.h"
#include "ui/editors/ChannelPages.h"

#include "builtin/common/MultiOutInstrument.h"
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

using namespace channelpage;

namespace
{
// The colours below serve all the pages drawn here: the sel pair marks the current segment or tab,
// the off pair the idle ones and a switch that is off.
const juce::Colour lineColour { 0xff222228 }, selFill { 0xff2a2416 }, selOutline { 0xff4a3d1e };
const juce::Colour offFill { 0xff141417 }, offOutline { 0xff2a2a30 }, darkPanel { 0xff0f0f12 };

// Length in beats of one arpeggiator step for a stored rate index. An index out of range is
// clamped instead of read past the table: -1 gives 1.0 and 9 gives 0.125. paintArp() divides four
// beats by the result, so no entry may be zero.
double rateBeats (int index)
{
    static const double beats[] = { 1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125 };
    return index < 0 ? 1.0 : beats[juce::jmin (index, 5)];
}

// The pill hugs the right end of the row, 32 px wide and centred in height, so callers can draw a
// label at the left of the same row. The knob is 14 px in an 18 px pill, which leaves 2 px around
// it at either end.
void drawSwitch (juce::Graphics& g, juce::Rectangle<int> row, bool on)
{
    const juce::Rectangle<float> pill ((float) row.getRight() - 32.0f, (float) row.getCentreY() - 9.0f, 32.0f, 18.0f);
    g.setColour (on ? Theme::accent : offOutline);
    g.fillRoundedRectangle (pill, 9.0f);
    const auto cx = on ? pill.getRight() - 9.0f : pill.getX() + 9.0f;
    g.setColour (on ? Theme::bg : Theme::textDim);
    g.fillEllipse (cx - 7.0f, pill.getCentreY() - 7.0f, 14.0f, 14.0f);
}

// One button of a row of choices; the caller passes `current` for the stored one. It only paints,
// and leaves its 12 px font and text colour set in the graphics context.
void drawSegment (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text, bool current)
{
    g.setColour (current ? selFill : offFill);
    g.fillRoundedRectangle (r.toFloat(), 7.0f);
    g.setColour (current ? selOutline : offOutline);
    // Half a pixel inwards puts the 1 px outline on whole pixels inside the filled shape; on the
    // edge itself it would straddle two pixels and look blurred.
    g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 7.0f, 1.0f);
    g.setColour (current ? Theme::accent : Theme::textDim);
    g.setFont (Theme::font (12.0f));
    g.drawText (text, r, juce::Justification::centred);
}

// Writes a name and a value in two 14 px lines under a control, so the layout needs 30 px free
// below it. The text box reaches 30 px past the control on both sides, so that a value wider than
// a small knob still fits. An empty value leaves the second line blank.
void caption (juce::Graphics& g, juce::Rectangle<int> control, const juce::String& name, const juce::String& value)
{
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.drawText (name, control.getX() - 30, control.getBottom() + 2, control.getWidth() + 60, 14, juce::Justification::centred);
    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (11.0f));
    g.drawText (value, control.getX() - 30, control.getBottom() + 16, control.getWidth() + 60, 14, juce::Justification::centred);
}
} // namespace

//==============================================================================
void ChannelComponent::updateOverview()
{
    // Rebuilds the waveform's cached peaks only when the width or the sampler's soundVersion has
    // changed, as scanning the whole sound on each repaint would be slow. A change of sound is
    // noticed through that number alone. Without a sampler the version counts as -1, so losing or
    // gaining one also rebuilds.
    auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (getSampler());
    const auto width = juce::jmax (getWidth() - 40, 0);
    const auto generation = sampler != nullptr ? sampler->soundVersion.load() : -1;
    if (overviewWidth == width && overviewGeneration == generation)
        return;
    // The keys are stored before the early return below, so a channel without a sound is not tried
    // again on each paint; it keeps a row of zeros until the version or the width changes.
    overviewWidth = width;
    overviewGeneration = generation;
    // Two floats per pixel column: the lowest sample at c * 2 and the highest at c * 2 + 1.
    // paintWaveform() relies on this order.
    overview.assign ((size_t) width * 2, 0.0f);

    const auto sound = sampler != nullptr ? sampler->getSound() : nullptr;
    if (sound == nullptr || width <= 0)
        return;
    const auto& buffer = sound->buffer;
    const auto n = (juce::int64) buffer.getNumSamples();
    for (int c = 0; c < width; ++c)
    {
        // Column c covers the samples from c * n / width up to the start of the next column, so
        // the columns meet without gaps. The product is taken in 64 bits: column 999 of a sound of
        // 10 million samples is already near 10^10, past the range of an int.
        const auto first = (int) ((juce::int64) c * n / width), next = (int) ((juce::int64) (c + 1) * n / width);
        // At least one sample per column, for sounds shorter than the window is wide. With n = 4
        // and width = 8, column 0 would run from 0 to 0 and stay empty; it now reads sample 0, as
        // column 1 does.
        const auto count = juce::jmax (first + 1, next) - first;
        // Starting both at zero makes each column touch the centre line, even where all its
        // samples lie on one side. The channels are merged into one outline: the extremes of any
        // channel count.
        auto lo = 0.0f, hi = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = first; i < juce::jmin (first + count, buffer.getNumSamples()); ++i)
            {
                lo = juce::jmin (lo, buffer.getSample (ch, i));
                hi = juce::jmax (hi, buffer.getSample (ch, i));
            }
        overview[(size_t) c * 2] = lo;
        overview[(size_t) c * 2 + 1] = hi;
    }
}

void ChannelComponent::paint (juce::Graphics& g)
{
    // The background is filled before the check, so a window with no channel to show is blank
    // instead of keeping old pixels. The check must come before paintFrame(), which indexes the
    // channel list without one of its own.
    g.fillAll (Theme::bg);
    if (! isShown())
        return;
    paintFrame (g);
    // The four pages that show sampler settings are left empty when the channel has no sampler.
    // The other three find their own plugin and handle a missing one themselves.
    switch (page)
    {
        case samplePage:   if (getSampler() != nullptr) paintSample (g); break;
        case envelopePage: if (getSampler() != nullptr) paintEnvelope (g, envelopeInner().toFloat(), false); break;
        case filterPage:   if (getSampler() != nullptr) paintFilter (g); break;
        case arpPage:      paintArp (g); break;
        case miscPage:     if (getSampler() != nullptr) paintMisc (g); break;
        case pluginPage:   paintPlugin (g); break;
        case routingPage:  paintRouting (g); break;
        default: break;
    }
}

// Draws what all pages share, from top to bottom: the title bar down to 44, the knob strip down to
// 128 and the tabs down to 168. The pages start below that, at 184.
void ChannelComponent::paintFrame (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    const auto& record = session.getModel().channels[(size_t) channel];
    Theme::fillPanel (g, { 0.0f, 0.0f, (float) W, 44.0f });
    g.setColour (record.colour);
    g.fillRoundedRectangle (16.0f, 17.0f, 10.0f, 10.0f, 3.0f);
    g.setFont (Theme::font (15.0f, true));
    g.setColour (Theme::text);
    // The width is measured with the bold 15 px font set just above, so the font has to be set
    // first. The subtitle starts 10 px after the name, wherever that ends.
    const auto nameWidth = g.getCurrentFont().getStringWidth (record.name) + 4;
    g.drawText (record.name, 34, 0, nameWidth, 44, juce::Justification::centredLeft);

    juce::String subtitle;
    if (auto* sampler = getSampler())
    {
        // The state holds a full path, of which only the file name is shown. A channel with
        // neither the sampler nor an external plugin keeps an empty subtitle.
        const auto path = sampler->state[ids::source].toString();
        subtitle = juce::String::fromUTF8 ("Sampler  \xc2\xb7  ") + (path.isNotEmpty() ? juce::File (path).getFileName() : juce::String ("no sample"));
    }
    else if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (session.findInstrumentPlugin (channel)))
    {
        const auto maker = outside->getPluginDescription().manufacturerName;
        subtitle = juce::String::fromUTF8 ("Instrument  \xc2\xb7  ") + outside->getName() + (maker.isNotEmpty() ? " (" + maker + ")" : juce::String());
    }
    g.setFont (Theme::font (12.0f));
    g.setColour (Theme::textDim);
    g.drawText (subtitle, 34 + nameWidth + 10, 0, 500, 44, juce::Justification::centredLeft, true);

    g.setColour (lineColour);
    // The line closes the knob strip at y = 127. In a window lower than 128 it moves up to the
    // last visible row: with H = 100 it lies at 44 + 56 - 1 = 99. The line under the tabs further
    // down is placed in the same way.
    g.fillRect (0, 44 + juce::jmin (H - 44, 84) - 1, W, 1);

    const auto panValue = pan.getValue();
    caption (g, volume.getBounds(), "VOLUME", juce::String (volume.getValue(), 1) + " dB");
    // The pan runs from -1 to 1 and is shown as a whole percentage with a side: -0.25 reads "25
    // L". Values within 0.005 of the middle read "C", which avoids a "0 L" or "0 R".
    caption (g, pan.getBounds(), "PAN", std::abs (panValue) < 0.005 ? juce::String ("C")
                                                                      : juce::String (juce::roundToInt (std::abs (panValue) * 100.0)) + (panValue < 0 ? " L" : " R"));
    if (getSampler() != nullptr)
    {
        // The plus sign starts above 0.05, so a value that rounds to 0.0 gets none; negative
        // numbers bring their own sign.
        caption (g, pitch.getBounds(), "PITCH", (pitch.getValue() > 0.05 ? "+" : "") + juce::String (pitch.getValue(), 1) + " st");
        // With filter type 0 the caption reads "Off" in place of the knob's frequency, as no
        // filter is then chosen.
        caption (g, headerCutoff.getBounds(), "FILTER",
                 (int) samplerProperty (ids::filterType, 0) == 0 ? juce::String ("Off") : frequencyText (headerCutoff.getValue()));
    }
    caption (g, mixerBox.getBounds(), "MIXER", {});
    caption (g, midiBox.getBounds(), "MIDI IN", {});

    g.setColour (lineColour);
    g.fillRect (midiBox.getRight() + 12, 60, 1, 52);
    g.fillRect (0, 128 + juce::jmin (H - 128, 40) - 1, W, 1);

    const auto pages = getPages();
    // getPages() lists the pages this channel has, so two different indices are in play: i is the
    // position of the tab on screen, pages[i] the page itself. tabNames is indexed by the page, so
    // its order has to match the page constants.
    for (int i = 0; i < (int) pages.size(); ++i)
    {
        const auto r = tabArea (i);
        const auto current = pages[(size_t) i] == page;
        if (current)
        {
            g.setColour (selFill);
            g.fillRoundedRectangle (r.toFloat(), 7.0f);
        }
        g.setColour (current ? Theme::accent : Theme::textDim);
        g.setFont (Theme::font (12.0f));
        g.drawText (tabNames[pages[(size_t) i]], r, juce::Justification::centred);
        // A small dot in the tab's corner tells that the arpeggiator is on while another page is
        // open. Any mode other than 0 counts as on.
        if (pages[(size_t) i] == arpPage)
            if (auto* arp = getArp(); arp != nullptr && (int) arp->state.getProperty (ids::arpMode, 0) != 0)
            {
                g.setColour (Theme::accent);
                g.fillEllipse ((float) r.getRight() - 8.5f, (float) r.getY() + 3.5f, 5.0f, 5.0f);
            }
    }
}

void ChannelComponent::paintSample (juce::Graphics& g)
{
    {
        // paintWaveform() narrows the clip region to its rounded panel and does not restore it.
        // The saved state ends with this block; without it the cards painted next would be clipped
        // away.
        juce::Graphics::ScopedSaveState clipped (g);
        paintWaveform (g);
    }
    paintSampleCards (g);
}

void ChannelComponent::paintWaveform (juce::Graphics& g)
{
    const auto area = waveformArea();
    g.setColour (darkPanel);
    g.fillRoundedRectangle (area.toFloat(), 10.0f);
    {
        // Cuts all that follows in this method, the shading and the position lines included, to
        // the panel's rounded corners.
        juce::Path rounded;
        rounded.addRoundedRectangle (area.toFloat(), 10.0f);
        g.reduceClipRegion (rounded);
    }
    g.setColour (juce::Colour (0xff1f1f25));
    g.fillRect (area.getX(), area.getCentreY(), area.getWidth(), 1);

    // Must run before the peaks are read. A peak list that is not empty does not prove there is a
    // sound, since it is filled with zeros without one, so the sound is asked for as well.
    updateOverview();
    auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (getSampler());
    if (! overview.empty() && sampler != nullptr && sampler->getSound() != nullptr)
    {
        // 0.46 of the height for each side lets a full-scale sample of 1.0 reach 92 % of the panel
        // and leaves a small margin above and below.
        const auto mid = (float) area.getY() + (float) area.getHeight() / 2.0f, scale = 0.46f * (float) area.getHeight();
        const auto columns = (int) overview.size() / 2;
        // One closed outline: left to right along the highest values, then right to left along the
        // lowest. Each column is one pixel, so the peaks have to be built for the width of this
        // area.
        juce::Path wave;
        wave.startNewSubPath ((float) area.getX(), mid);
        for (int i = 0; i < columns; ++i)
            wave.lineTo ((float) (area.getX() + i), mid - scale * overview[(size_t) i * 2 + 1]);
        for (int i = columns; --i >= 0;)
            wave.lineTo ((float) (area.getX() + i), mid - scale * overview[(size_t) i * 2]);
        wave.closeSubPath();
        g.setColour (juce::Colour (0xffc9a24a).withAlpha (0.9f));
        g.fillPath (wave);
    }
    else
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.0f));
        g.drawText ("No sample - click the folder or drop a sound here", area, juce::Justification::centred);
    }

    // Start and end are fractions of the whole sound, 0 and 1 when the state has none. In an area
    // at x = 20 that is 800 px wide, a start of 0.25 gives S = 220, and the part from 20 to 220 is
    // dimmed as not played.
    const auto startPos = (float) (double) samplerProperty (ids::startPos, 0.0), endPos = (float) (double) samplerProperty (ids::endPos, 1.0);
    const auto S = (float) area.getX() + (float) area.getWidth() * startPos, E = (float) area.getX() + (float) area.getWidth() * endPos;
    g.setColour (Theme::bg.withAlpha (0.6f));
    g.fillRect (juce::Rectangle<float> ((float) area.getX(), (float) area.getY(), S - (float) area.getX(), (float) area.getHeight()));
    g.fillRect (juce::Rectangle<float> (E, (float) area.getY(), (float) area.getRight() - E, (float) area.getHeight()));
    g.setColour (Theme::accent);
    g.fillRect (juce::Rectangle<float> (S, (float) area.getY(), 2.0f, (float) area.getHeight()));
    g.setFont (Theme::font (10.0f));
    g.drawText ("Start", juce::roundToInt (S) + 5, area.getY() + 4, 50, 14, juce::Justification::centredLeft);
    g.setColour (Theme::textDim);
    // The end line is drawn to the left of E, the start line to the right of S. Both so stay
    // inside the clipped panel at the outermost positions 0 and 1.
    g.fillRect (juce::Rectangle<float> (E - 2.0f, (float) area.getY(), 2.0f, (float) area.getHeight()));
    g.drawText ((int) samplerProperty (ids::playMode, 0) == 2 ? "Loop end" : "End", juce::roundToInt (E) - 60, area.getY() + 4, 54, 14,
                juce::Justification::centredRight);

    if (sampler != nullptr)
    {
        g.setColour (Theme::text.withAlpha (0.8f));
        // One thin line for each position the sampler reports, as fractions of the whole sound on
        // the same scale as start and end.
        for (const auto position : sampler->getPlayPositions())
            g.fillRect (juce::Rectangle<float> ((float) area.getX() + (float) area.getWidth() * position, (float) area.getY(),
                                                1.0f, (float) area.getHeight()));
    }

    // The folder button takes a cell of at most 38 x 36 px in the top right corner, inset by 4 px,
    // so it is normally 30 x 28. Its y is a fixed 188 and does not follow the area, so it must be
    // changed along with the layout.
    const juce::Rectangle<int> folder (area.getRight() - juce::jmin (area.getWidth(), 38) + 4, 188, juce::jmin (area.getWidth(), 38) - 8,
                                       juce::jmin (area.getHeight(), 36) - 8);
    Theme::fillButton (g, folder.toFloat(), 7.0f, false, false);
    {
        // Centres the 14 x 11 px folder outline in the button.
        const auto sx = (float) folder.getX() + (float) (folder.getWidth() - 14) / 2.0f, q = (float) folder.getY() + (float) (folder.getHeight() - 11) / 2.0f;
        juce::Path icon;
        icon.startNewSubPath (sx, q + 1.5f);
        icon.lineTo (sx + 5.0f, q + 1.5f);
        icon.lineTo (sx + 6.5f, q + 3.0f);
        icon.lineTo (sx + 14.0f, q + 3.0f);
        icon.lineTo (sx + 14.0f, q + 11.0f);
        icon.lineTo (sx, q + 11.0f);
        icon.closeSubPath();
        g.setColour (Theme::accent);
        g.strokePath (icon, juce::PathStrokeType (1.4f));
    }

    if (sampler != nullptr)
        if (const auto info = sampler->getSoundInfo(); info.sampleRate > 0.0)
        {
            g.setColour (Theme::textMuted);
            g.setFont (Theme::monoFont (10.0f));
            g.drawText (sampleInformation (info.lengthSeconds, info.sampleRate, info.bitsPerSample, info.channels),
                        area.reduced (10, 8), juce::Justification::bottomRight);
        }
}

void ChannelComponent::paintSampleCards (juce::Graphics& g)
{
    const char* cards[] = { "Sample", "Pitch", "Volume envelope" };
    // The width of one card, 300 px in a window of 968. C - 24 is the width inside it, with 12 px
    // of padding on each side. It must agree with cardArea(), since the rows below mix both.
    const auto C = (getWidth() - 68) / 3;
    for (int k = 0; k < 3; ++k)
    {
        const auto card = cardArea (k);
        Theme::fillCard (g, card.toFloat(), 10.0f, false);
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f, true));
        g.drawText (cards[k], card.getX() + 12, card.getY() + 10, card.getWidth() - 24, juce::jmin (card.getHeight() - 20, 16), juce::Justification::centredLeft);
    }
    // In the same order as ids::switches, as one index picks both the label and the property.
    const char* labels[] = { "Reverse", "Normalize", "Declick in", "Cut itself" };
    for (int j = 0; j < 4; ++j)
    {
        const juce::Rectangle<int> row (32, 434 + 28 * j, C - 24, 28);
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f));
        g.drawText (labels[j], row, juce::Justification::centredLeft);
        // The default is j == 2: when the state lacks the property, "Declick in" shows as on and
        // the other three as off.
        drawSwitch (g, row, (bool) samplerProperty (ids::switches[j], j == 2));
    }
    {
        const auto pitchCard = cardArea (1);
        // The three rows are 30 px high with 6 px between them, at 434, 470 and 506, and get lower
        // in a short card so that they move up together. No font is set here: the text uses the 12
        // px one left by the switch rows above.
        const auto rowHeight = juce::jmin (pitchCard.getHeight() - 36, 30);
        const auto x = pitchCard.getX() + 12;
        g.setColour (Theme::textDim);
        g.drawText ("Root note", x, 434, C - 24, rowHeight, juce::Justification::centredLeft);
        g.drawText ("Fine tune", x, 434 + rowHeight + 6, C - 24, rowHeight, juce::Justification::centredLeft);
        const auto stretchY = 434 + 2 * (rowHeight + 6);
        g.drawText ("Stretch", x, stretchY, C - 24, rowHeight, juce::Justification::centredLeft);
        // The sample's pitch follows the note by resampling.
        g.setColour (Theme::text);
        g.drawText ("Resample", x, stretchY, C - 24, rowHeight, juce::Justification::centredRight);
    }

    const auto env = cardArea (2);
    const auto on = (bool) samplerProperty (ids::envOn, false);
    g.setColour (on ? Theme::accent : Theme::textMuted);
    g.drawText (on ? "On" : "Off", env.getX() + 12 + (C - 24) - juce::jmin (C - 24, 60), env.getY() + 8, juce::jmin (C - 24, 60),
                juce::jmin (env.getHeight() - 16, 22), juce::Justification::centredRight);
    // The same drawing as the envelope page, in its small form: graph and handles without the
    // switch, the hint and the knob captions.
    paintEnvelope (g, { (float) env.getX() + 12.0f, (float) env.getY() + 36.0f, (float) C - 24.0f, 90.0f }, true);

    // The envelope's four times under the small graph.
    const auto quarter = (C - 24) / 4;
    // The second arguments are what is shown for a state without these properties: 2 ms, 200 ms, 0
    // dB and 120 ms.
    const juce::String times[] = {
        "A " + timeText ((double) samplerProperty (ids::attackMs, 2.0)),
        "D " + timeText ((double) samplerProperty (ids::decayMs, 200.0)),
        "S " + juce::String (juce::roundToInt ((double) samplerProperty (ids::sustainDb, 0.0))) + " dB",
        "R " + timeText ((double) samplerProperty (ids::releaseMs, 120.0)),
    };
    // The outer two texts align with the card's inner edges, the middle two are centred in their
    // quarters.
    const juce::Justification placings[] = { juce::Justification::centredLeft, juce::Justification::centred,
                                             juce::Justification::centred, juce::Justification::centredRight };
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (10.0f));
    for (int i = 0; i < 4; ++i)
    {
        // The last text takes what the integer division leaves over: an inner width of 277 gives
        // three quarters of 69 and a last one of 70.
        const auto width = i < 3 ? quarter : (C - 24) - 3 * quarter;
        g.drawText (times[i], env.getX() + 12 + i * quarter, 530, width, 16, placings[i]);
    }
}

// Builds the line in the corner of the waveform. The rate keeps one decimal only when it says
// something: 44100 gives "44.1 kHz", while 48000 gives "48.0", cut to "48 kHz". More than one
// channel of any number reads "stereo".
juce::String ChannelComponent::sampleInformation (double lengthSeconds, double sampleRate, int bitsPerSample, int channels)
{
    auto kHz = juce::String (sampleRate / 1000.0, 1);
    if (kHz.endsWith (".0"))
        kHz = kHz.dropLastCharacters (2);
    const auto separator = juce::String::fromUTF8 ("  \xc2\xb7  ");
    return juce::String (lengthSeconds, 2) + separator + kHz + " kHz" + separator + juce::String (bitsPerSample) + "-bit" + separator
           + (channels > 1 ? "stereo" : "mono");
}

// Draws the curve into `inner`, which the caller chooses. The large form adds the page's own parts
// at fixed places, so its `inner` has to lie within the card drawn at y = 224. With the envelope
// off the curve is still drawn, but muted.
void ChannelComponent::paintEnvelope (juce::Graphics& g, juce::Rectangle<float> inner, bool small)
{
    const auto on = (bool) samplerProperty (ids::envOn, false);
    if (! small)
    {
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f, true));
        // The row shrinks to nothing in a low window: at a height of 215 it is 15 px high, at 200
        // or less it is 0.
        const juce::Rectangle<int> row (20, 184, juce::jmin (getWidth() - 40, 220), juce::jlimit (0, 30, getHeight() - 200));
        g.drawText ("Volume envelope", row.withWidth (150), juce::Justification::centredLeft);
        drawSwitch (g, row, on);
        Theme::fillCard (g, { 20.0f, 224.0f, (float) getWidth() - 40.0f, 220.0f }, 10.0f, false);
    }
    const auto pts = envelopePoints (inner);
    const auto colour = on ? Theme::accent : Theme::textMuted;
    juce::Path p;
    // The curve starts in the bottom left corner, inset by 4 px, and then runs through all the
    // points in order.
    p.startNewSubPath (inner.getX() + 4.0f, inner.getBottom() - 4.0f);
    for (auto& pt : pts)
        p.lineTo (pt);
    // The filled area needs a closed shape, the stroke must not have one, or a line would run back
    // along the bottom. So the copy is closed and the original stays open.
    auto closed = p;
    closed.closeSubPath();
    g.setColour (colour.withAlpha (0.14f));
    g.fillPath (closed);
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved));
    // The large graph marks four points and the small one three, so envelopePoints() has to return
    // at least four.
    for (int i = 0; i < (small ? 3 : 4); ++i)
    {
        const juce::Rectangle<float> handle (pts[(size_t) i].x - 3.5f, pts[(size_t) i].y - 3.5f, 7.0f, 7.0f);
        // Filling the handle with the background first hides the curve inside the ring.
        g.setColour (Theme::bg);
        g.fillEllipse (handle);
        g.setColour (colour);
        g.drawEllipse (handle, 2.0f);
    }
    if (! small)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f));
        g.drawText (on ? "Drag the points, or use the knobs. Note length now matters: the release starts at the end of each note."
                       : "Off: the sample plays as set in Play mode. Switch on to shape it with attack, decay, sustain and release.",
                    20, 452, getWidth() - 40, 30, juce::Justification::centredLeft);
        caption (g, attack.getBounds(), "ATTACK", timeText (attack.getValue()));
        caption (g, decay.getBounds(), "DECAY", timeText (decay.getValue()));
        caption (g, sustain.getBounds(), "SUSTAIN", juce::String (sustain.getValue(), 1) + " dB");
        caption (g, release.getBounds(), "RELEASE", timeText (release.getValue()));
    }
}

void ChannelComponent::paintFilter (juce::Graphics& g)
{
    // Indexed by the stored filter type, which the response below also tests by number: 1
    // low-pass, 2 high-pass, 3 band-pass.
    const char* names[] = { "Off", "Low-pass", "High-pass", "Band-pass" };
    const auto type = (int) samplerProperty (ids::filterType, 0);
    for (int j = 0; j < 4; ++j)
        drawSegment (g, { 20 + 102 * j, 184, 96, juce::jlimit (0, 30, getHeight() - 200) }, names[j], j == type);

    const juce::Rectangle<float> card (20.0f, 224.0f, (float) getWidth() - 40.0f, 250.0f);
    Theme::fillCard (g, card, 10.0f, false);
    // The graph's inner area: 12 px from the sides of the card and 14 px from its top, which
    // leaves 222 px of height. That 222 comes back in the grid lines and in the level scale.
    const auto x0 = card.getX() + 12.0f, gw = juce::jmax (card.getWidth() - 24.0f, 0.0f), y0 = card.getY() + 14.0f;
    const auto fc = samplerParameter ("cutoff", 20000.0f), res = samplerParameter ("resonance", 0.0f);
    // A logarithmic axis from 20 Hz to 20 kHz, three decades of equal width. 200 Hz lies at one
    // third of gw and 2 kHz at two thirds; 20 Hz is the left edge.
    const auto xOf = [x0, gw] (double hz) { return x0 + gw * (float) (std::log (hz / 20.0) / std::log (1000.0)); };

    const std::pair<double, const char*> grid[] = { { 50.0, "50" }, { 100.0, "100" }, { 200.0, "200" }, { 500.0, "500" },
                                                    { 1000.0, "1k" }, { 2000.0, "2k" }, { 5000.0, "5k" }, { 10000.0, "10k" } };
    g.setFont (Theme::monoFont (9.5f));
    for (const auto& [hz, label] : grid)
    {
        const auto X = juce::roundToInt (xOf (hz));
        g.setColour (Theme::track);
        g.fillRect (X, juce::roundToInt (y0), 1, 222);
        g.setColour (Theme::textMuted);
        g.drawText (label, X + 3, juce::roundToInt (y0) + 210, 30, 12, juce::Justification::centredLeft);
    }
    g.setColour (Theme::outline);
    // The 0 dB line. The scale runs from +18 dB at the top to -36 dB at the bottom, so 0 dB is 18
    // / 54 of 222 px down, which is 74.
    g.fillRect (juce::Rectangle<float> (x0, y0 + 74.0f, gw, 1.0f));

    juce::Path response;
    // One point for every 2 px. With gw = 0 the loop still runs once, so the path has a starting
    // point.
    for (float px = 0.0f; px <= gw; px += 2.0f)
    {
        // The inverse of xOf: a position back to its frequency. The lower bound of 1 avoids
        // dividing by zero when the card has no width.
        const auto f = 20.0 * std::pow (1000.0, px / juce::jmax (gw, 1.0f));
        // r is the frequency relative to the cutoff. Resonance 0 gives q = 0.7071, a response
        // without a peak, and resonance 1 gives 9.7071.
        const auto r = f / fc, q = res * 9.0 + 0.7071;
        // The shared denominator of a second-order filter. At the cutoff r is 1 and d is 1 / q, so
        // the low-pass and high-pass have a gain of q there: -3 dB without resonance, and about
        // +19.7 dB at full resonance, which the limit below cuts to 18. The band-pass is at 0 dB
        // there whatever q is.
        const auto d = std::sqrt ((1.0 - r * r) * (1.0 - r * r) + (r / q) * (r / q));
        // Any other type, "Off" included, has a gain of 1 and so draws a flat line at 0 dB.
        const auto mag = type == 1 ? 1.0 / d : type == 2 ? r * r / d : type == 3 ? (r / q) / d : 1.0;
        // The logarithm is taken of positive gains only. The limits keep the curve inside the
        // graph, so steep slopes run flat along its bottom edge.
        const auto level = mag > 0.0 ? juce::jlimit (-36.0, 18.0, juce::jmax (-100.0, 20.0 * std::log10 (mag))) : -36.0;
        const juce::Point<float> pt (x0 + px, y0 + (float) ((18.0 - level) / 54.0 * 222.0));
        if (px == 0.0f) response.startNewSubPath (pt); else response.lineTo (pt);
    }
    g.setColour (type != 0 ? Theme::accent : Theme::textMuted);
    g.strokePath (response, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved));
    if (type != 0)
    {
        g.setColour (Theme::accent);
        // The dot marks the cutoff on the 0 dB line, not on the curve, so it does not move up or
        // down with the resonance.
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ xOf (fc), y0 + 74.0f }));
    }
    caption (g, cutoff.getBounds(), "CUTOFF", frequencyText (cutoff.getValue()));
    caption (g, resonance.getBounds(), "RESONANCE", juce::String (juce::roundToInt (resonance.getValue() * 100.0)) + " %");
}

void ChannelComponent::paintArp (juce::Graphics& g)
{
    // Needs an arpeggiator but no sampler, so the page also works for channels with other
    // instruments. Without one nothing is drawn.
    auto* arp = getArp();
    if (arp == nullptr)
        return;
    const char* modes[] = { "Off", "Up", "Down", "Up & down", "Random", "As played" };
    const auto mode = (int) arp->state.getProperty (ids::arpMode, 0);
    for (int i = 0; i < 6; ++i)
        drawSegment (g, { 20 + 98 * i, 184, 92, juce::jlimit (0, 30, getHeight() - 200) }, modes[i], i == mode);
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (12.0f));
    g.drawText ("Rate", 20, 238, 100, 28, juce::Justification::centredLeft);
    g.drawText ("Range", 20, 278, 100, 28, juce::Justification::centredLeft);
    g.drawText ("Gate", 20, 322, 100, 44, juce::Justification::centredLeft);
    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (11.0f));
    g.drawText (juce::String (juce::roundToInt (gate.getValue())) + " %", 220, 322, 80, 44, juce::Justification::centredLeft);

    const juce::Rectangle<float> card (340.0f, 238.0f, (float) getWidth() - 360.0f, 128.0f);
    Theme::fillCard (g, card, 10.0f, false);
    // Mode 0 replaces the preview with a line of text; all that follows can count on a mode that
    // is on.
    if (mode == 0)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.0f));
        g.drawText ("Off: notes play as they are", card, juce::Justification::centred);
        return;
    }
    const auto rateIndex = (int) arp->state.getProperty (ids::arpRate, 3);
    // The preview spans four beats: rate index 3 gives 4 / 0.25 = 16 steps, index 5 gives 32.
    // Rounding is needed for the triplet rates, whose lengths are not exact in binary: index 2
    // gives 12 steps.
    const auto n = juce::jmin (juce::roundToInt (4.0 / rateBeats (rateIndex)), 32);
    // Three rows for each octave, with the octaves held to 1 to 4, so 3 to 12 rows. The picture is
    // a fixed pattern and does not show the notes being played.
    const auto rows = 3 * juce::jlimit (1, 4, (int) arp->state.getProperty (ids::arpOctaves, 1));
    const auto cw = juce::jmax (card.getWidth() - 24.0f, 0.0f) / (float) n, rh = 100.0f / (float) rows;
    const auto gateShare = (float) (double) arp->state.getProperty (ids::arpGate, 0.5);
    // The fixed seed gives the random mode the same picture on each repaint; otherwise the bars
    // would jump whenever the window is redrawn.
    juce::Random random (7);
    for (int j = 0; j < n; ++j)
    {
        // The rising pattern, which is kept for "Up", and also for "As played", as the preview
        // knows no playing order.
        int k = j % rows;
        if (mode == 2) k = rows - 1 - (j % rows);
        else if (mode == 3) { const auto p = juce::jmax (2 * rows - 2, 1); k = j % p < rows ? j % p : p - (j % p); }
        else if (mode == 4) k = random.nextInt (rows);
        g.setColour (Theme::accent.withAlpha (0.85f));
        // Row 0 is at the bottom. A bar is as long as the gate's share of its step, less 2 px to
        // part it from its neighbour, and at least 2 px, so that a very short gate can still be
        // seen.
        g.fillRoundedRectangle (card.getX() + 12.0f + (float) j * cw + 1.0f, card.getY() + 114.0f - (float) (k + 1) * rh + 1.0f,
                                juce::jmax (cw * gateShare - 2.0f, 2.0f), juce::jmax (rh - 2.0f, 2.0f), 2.0f);
    }
}

void ChannelComponent::paintMisc (juce::Graphics& g)
{
    // Paints the labels, the hints and the velocity percentage; the knob's 0 to 1 is shown as 0 to
    // 100 %. The number of voices is not painted here.
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (12.0f));
    g.drawText ("Max voices", 20, 188, 150, 30, juce::Justification::centredLeft);
    g.drawText ("Velocity to volume", 20, 234, 150, 44, juce::Justification::centredLeft);
    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (11.0f));
    g.drawText (juce::String (juce::roundToInt (velocity.getValue() * 100.0)) + " %", 240, 234, 80, 44, juce::Justification::centredLeft);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawText ("Max voices: how many notes of this channel can sound at once; the oldest stops first.", 20, 294, getWidth() - 40, 18, juce::Justification::centredLeft);
    g.drawText ("Velocity to volume: 100 % = soft notes are quieter, 0 % = every note plays at full level.", 20, 314, getWidth() - 40, 18, juce::Justification::centredLeft);
}

void ChannelComponent::paintPlugin (juce::Graphics& g)
{
    // Null for an instrument that is not an external plugin. The title then reads "Instrument" and
    // the line with maker, format and version is left out, while the rest of the page is drawn the
    // same.
    auto* outside = dynamic_cast<engine::ExternalPlugin*> (session.findInstrumentPlugin (channel));
    g.setColour (Theme::text);
    g.setFont (Theme::font (15.0f, true));
    g.drawText (outside != nullptr ? outside->getName() : juce::String ("Instrument"), 20, 184, getWidth() - 40, 24, juce::Justification::centredLeft);
    if (outside != nullptr)
    {
        const auto& d = outside->getPluginDescription();
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f));
        g.drawText (d.manufacturerName + juce::String::fromUTF8 ("  \xc2\xb7  ") + d.pluginFormatName + juce::String::fromUTF8 ("  \xc2\xb7  ") + d.version,
                    20, 208, getWidth() - 40, 22, juce::Justification::centredLeft);
    }
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (12.0f));
    g.drawText ("Program", 20, 306, 100, 28, juce::Justification::centredLeft);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawFittedText ("Volume, pan, MIDI IN and the mixer track are above. Automate the plugin's own controls from its window (Automate parameter), and save the whole channel with right-click > Save as preset in the Sequencer.",
                      20, 354, getWidth() - 40, 40, juce::Justification::topLeft, 2);
}

// Draws the rows behind the controls of the output list, in the coordinates of `list` and not of
// this component. It checks isShown() itself before it uses the channel.
void ChannelComponent::paintOutputs (juce::Graphics& g, juce::Component& list)
{
    auto* multi = isShown() ? session.getRouting().getMultiOutInstrument (channel) : nullptr;
    if (multi == nullptr || listedOutputs.empty())
        return;
    const auto outputs = multi->getOutputs();
    const auto w = juce::jmin (list.getWidth(), 620);
    for (int row = 0; row < (int) listedOutputs.size(); ++row)
    {
        // listedOutputs holds indices into the plugin's outputs, and the plugin may have fewer by
        // now. Such a row is skipped and stays blank, and the rows after it keep their places.
        const auto k = listedOutputs[(size_t) row];
        if (k >= (int) outputs.size())
            continue;
        const auto& out = outputs[(size_t) k];
        // 27 px for each row with 25 px painted, which leaves a gap of 2. Controls placed over
        // these rows need the same step.
        const auto y = 27 * row;
        g.setColour (row % 2 == 0 ? darkPanel : Theme::bg);
        g.fillRoundedRectangle (6.0f, (float) y, (float) w - 6.0f, 25.0f, 4.0f);
        g.setFont (Theme::font (12.0f, true));
        g.setColour (out.name.containsIgnoreCase ("unassigned") ? Theme::textMuted : Theme::text);
        g.drawText (out.name, 14, y, 220, 25, juce::Justification::centredLeft, true);
        g.setFont (Theme::monoFont (11.0f));
        g.setColour (Theme::textMuted);
        // Channels are counted from 1 on screen: firstChannel 2 with two channels reads "3-4", and
        // a single channel 4 reads "5".
        const auto first = out.firstChannel + 1, last = out.firstChannel + out.numChannels;
        g.drawText (out.numChannels == 1 ? juce::String (first) : juce::String (first) + "-" + juce::String (last), 242, y, 60, 25,
                    juce::Justification::centredLeft);
        if (row == 0)
        {
            g.setFont (Theme::font (10.0f, true).withExtraKerningFactor (0.06f));
            g.setColour (Theme::accent.withAlpha (0.8f));
            g.drawText ("MAIN", 304, 0, 50, 25, juce::Justification::centredLeft);
        }
    }
}

void ChannelComponent::paintRouting (juce::Graphics& g)
{
    // The height the page can use, never negative. The heading hangs from the top at 184 and the
    // notes stand at the bottom, at 184 + e less their own height: in a window 700 high e is 500
    // and the hint runs from 644 to 684.
    const auto e = juce::jmax (getHeight() - 200, 0);
    auto* multi = session.getRouting().getMultiOutInstrument (channel);
    g.setColour (Theme::text);
    g.setFont (Theme::font (13.0f, true));
    if (multi == nullptr)
    {
        g.drawText ("This plugin can't be routed here.", 20, 184, getWidth() - 40, juce::jmin (e, 40), juce::Justification::centredLeft);
        return;
    }
    const auto outputs = multi->getOutputs();
    // Counted by name, in any case of letters, the same test that mutes such rows in
    // paintOutputs(). The heading then reads, for instance, "16 outputs  (4 unassigned)".
    int unassigned = 0;
    for (auto& o : outputs)
        unassigned += o.name.containsIgnoreCase ("unassigned") ? 1 : 0;
    auto heading = juce::String ((int) outputs.size()) + (outputs.size() == 1 ? " output" : " outputs");
    if (unassigned > 0)
        heading << "  (" << unassigned << " unassigned)";
    g.drawText (heading, 20, 184, getWidth() - 40, juce::jmin (e, 40), juce::Justification::centredLeft);

    // The warning takes the place of the hint below, as both stand at the bottom of the page;
    // hence the return.
    if (multi->outputsChanged())
    {
        g.setColour (Theme::red);
        g.setFont (Theme::font (11.5f, true));
        g.drawFittedText ("The plugin's outputs changed since it loaded, and a plugin only plays a new output layout right when it starts with it (until then the outputs play crossed). Kontakt: in its Outputs section, save the current output setup as the default for the plug-in, then click Refresh outputs.",
                          20, 184 + e - juce::jmin (e, 44), getWidth() - 40, juce::jmin (e, 44), juce::Justification::topLeft, 3);
        return;
    }
    // The hint depends on what the plugin does: one that mixes unrouted outputs into its main one
    // loses nothing when they are left alone. For others the text explains how to route several
    // outputs, or says that there is just one to route.
    const auto hint = multi->mixesUnroutedIntoMain()
        ? "Each part of the kit has its own output. One left In the main output plays with the rest of the kit; give it a Mixer track to treat it on its own (Assign gives every output the next one). Room is the reverb."
        : outputs.size() >= 2
              ? "In the plugin, send each part to its own output (in Kontakt: the output menu of each instrument), then choose where every output plays. Outputs left Off are not heard. Changed the plugin's outputs? Click Refresh outputs (reloads the plugin)."
              : "This plugin has one output. Multi-output plugins show all of theirs here (click Refresh outputs after adding some in the plugin).";
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawFittedText (hint, 20, 184 + e - juce::jmin (e, 40), getWidth() - 40, juce::jmin (e, 40), juce::Justification::topLeft, 2);
}
