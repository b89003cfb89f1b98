// The audio-item window's waveform view: the part of the file the item plays,
// lane by lane as its channel mode routes the file's channels, its fades, its
// volume line and the three handles that edit them, the folder button and the
// file facts. Short spans are drawn from the file's samples (a bounded window
// of them), longer ones from the disk-cached thumbnail. Message thread.

#include "ui/editors/AudioItemWindow.h"

#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/timeline/WaveformPainter.h"

#include <cmath>
#include <tuple>

namespace
{
const juce::Colour accent { 0xffe8b84a };
// Bends the volume scale so that -12 dB lies at half height. The range -60 to 24 dB spans 84, and
// -12 is 48 of them up; (48 / 84) to the power of about 1.24 is 0.5.
const double scaleExponent = std::log (0.5) / std::log (48.0 / 84.0);

juce::String fadeTimeText (double seconds)
{
    return seconds >= 1.0 ? juce::String (seconds, 2) + " s" : juce::String (juce::roundToInt (seconds * 1000.0)) + " ms";
}
} // namespace

//==============================================================================
double AudioItemComponent::timeToX (double t)
{
    // Maps seconds within the item to a pixel, with 20 as the left edge. For an item of 4 s in a
    // view 400 wide, 1 s lies at 120. The lower bound on the length avoids a division by zero, and
    // mouseDrag holds the inverse.
    auto* it = item();
    const auto v = geometry().view;
    return 20.0 + (t / std::max (it != nullptr ? it->length : 1.0, 0.001)) * v.getWidth();
}

float AudioItemComponent::volumeToY (float dB) const
{
    // The track runs from y 168 at +24 dB down to 168 + L at -60 dB. 0 dB is 60 / 84 of the range
    // and lands about 66 % of the way up. mouseDrag undoes this formula, so the two must change
    // together.
    const float L = (float) std::max (geometry().view.getHeight() - 48, 0);
    const float p = (juce::jlimit (-60.0f, 24.0f, dB) + 60.0f) / 84.0f;
    return 168.0f + L - L * std::pow (p, (float) scaleExponent);
}

// The handle marks the end of the fade-in at the height of the item's volume, so changing the
// volume moves the fade handles as well.
juce::Point<float> AudioItemComponent::getFadeInHandle()
{
    auto* it = item();
    return it == nullptr ? juce::Point<float>() : juce::Point<float> ((float) timeToX (it->fadeIn), volumeToY (it->waveVolume));
}

juce::Point<float> AudioItemComponent::getFadeOutHandle()
{
    auto* it = item();
    return it == nullptr ? juce::Point<float>()
                         : juce::Point<float> ((float) timeToX (it->length - it->fadeOut), volumeToY (it->waveVolume));
}

juce::Point<float> AudioItemComponent::getVolumeHandle()
{
    // Midway between the fade handles. Both have the same y, since both take it from the volume,
    // so either one's y will do.
    const auto a = getFadeInHandle(), b = getFadeOutHandle();
    return { (a.x + b.x) / 2.0f, a.y };
}

juce::Rectangle<int> AudioItemComponent::getFolderButtonArea() const
{
    const auto v = geometry().view;
    // The button is 30 by 28 in a view of normal size, inset by 4 pixels. In a smaller view it
    // shrinks to nothing instead of getting a negative size.
    const int k = std::min (v.getWidth(), 38);
    return { 24 + v.getWidth() - k, 148, std::max (k - 8, 0), std::max (std::min (v.getHeight(), 36) - 8, 0) };
}

// Each shape runs from 0 at f = 0 to 1 at f = 1. Halfway, type 2 has reached 0.71 (quick start),
// type 3 0.29 (slow start) and type 4 0.5 on an S-curve; other numbers give a straight line.
float AudioItemComponent::fadeCurve (float f, int type)
{
    f = juce::jlimit (0.0f, 1.0f, f);
    switch (type)
    {
        case 2: return std::sin (f * juce::MathConstants<float>::halfPi);
        case 3: return 1.0f - std::cos (f * juce::MathConstants<float>::halfPi);
        case 4: return (1.0f - std::cos (f * juce::MathConstants<float>::pi)) / 2.0f;
        default: return f;
    }
}

// Returns 0 for none, 1 for fade in, 2 for fade out and 3 for volume, the numbers that hoverHandle
// and dragHandle hold too. Volume is tested first, so it wins wherever the circles of 10 pixels
// overlap.
int AudioItemComponent::hitTestHandle (juce::Point<float> p)
{
    const auto v = geometry().view.toFloat();
    if (! (p.x >= v.getX() && p.x < v.getRight() && p.y >= v.getY() && p.y < v.getBottom()) || item() == nullptr)
        return 0;
    if (p.getDistanceFrom (getVolumeHandle()) < 10.0f) return 3;
    if (p.getDistanceFrom (getFadeInHandle()) < 10.0f) return 1;
    if (p.getDistanceFrom (getFadeOutHandle()) < 10.0f) return 2;
    return 0;
}

//==============================================================================
void AudioItemComponent::SampleWindow::ensure (juce::int64 first, juce::int64 last)
{
    // Makes the samples from first up to, but not including, last available in the buffer, clamped
    // to the file. Without a reader nothing is loaded.
    if (reader == nullptr)
        return;
    const auto length = reader->lengthInSamples;
    first = juce::jlimit ((juce::int64) 0, length, first);
    last = juce::jlimit ((juce::int64) 0, length, last);
    // Repaints of the same or a narrower span end here without touching the file.
    if (loaded > 0 && first >= firstSample && last <= firstSample + loaded)
        return;
    // One extra span is read on either side, so nearby requests are served from memory: asking for
    // 1000 to 1500 loads 500 to 2000.
    const auto n = std::max (last - first, (juce::int64) 1);
    const auto from = std::max (first - n, (juce::int64) 0);
    const auto to = std::max (from + 1, std::min (last + n, length));
    // At most 16,777,216 samples are loaded for each channel. A longer request is covered only in
    // part, so readers of the buffer must stay within firstSample and loaded.
    const int count = (int) std::min ((juce::int64) (1 << 24), to - from);
    const int channels = std::max (1, (int) reader->numChannels);
    // Reallocates only when the buffer is too small, and the old content is not kept. It can
    // therefore be larger than the valid part; loaded, not the buffer's size, says how much
    // counts.
    if (buffer.getNumChannels() < channels || buffer.getNumSamples() < count)
        buffer.setSize (channels, count, false, false, true);
    reader->read (&buffer, 0, count, from, true, true);
    firstSample = from;
    loaded = count;
}

// Draws the file's seconds from..to across the rectangle, one peak column for each pixel.
// paintWaveform calls it once for each pass through a looped file.
void AudioItemComponent::drawSegment (juce::Graphics& g, juce::Rectangle<int> rect, double from, double to, bool reversed)
{
    auto* it = item();
    if (it == nullptr || rect.getWidth() < 1 || to <= from)
        return;

    // Each lane is a list of file channels that are mixed into one outline. If the mode yields no
    // lanes, the first channel is drawn alone.
    auto lanes = SessionAudioItems::getChannelModeSources (it->channelMode, fileChannels);
    if (lanes.empty())
        lanes.push_back ({ 0 });
    const int width = rect.getWidth();
    const double d = (to - from) / width;

    const juce::File file (it->file);
    if (sampleWindow.file != file)
    {
        sampleWindow.file = file;
        sampleWindow.reader.reset (formatManager.createReaderFor (file));
        // Clearing the count drops the previous file's samples; otherwise ensure could take them
        // for the new file's. If no reader can be made the rate stays 0 and the thumbnail is used.
        sampleWindow.loaded = 0;
    }
    const double rate = sampleWindow.reader != nullptr ? sampleWindow.reader->sampleRate : 0.0;
    // Samples are read only below 64 per pixel. At 48000 samples per second that is under about
    // 1.3 ms per pixel, or roughly half a second across 400 pixels.
    const bool exact = rate > 0.0 && d * rate < 64.0;
    // The two volumes are in dB and therefore add up. A sum of -100 or less is drawn as silence.
    const float sum = it->waveVolume + it->edgeVolume;
    const float gain = sum <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (sum, -1000.0f);

    auto span = [&] (int j)
    {
        // Gives the stretch of file time behind column j. Reversed, the columns count back from
        // the end: for 0 to 10 s over 10 columns, column 0 covers 9 to 10 s.
        return reversed ? std::make_pair (to - (j + 1) * d, to - j * d) : std::make_pair (from + j * d, from + (j + 1) * d);
    };

    // Two samples of margin on each side cover the rounding of the outer columns; ensure clamps a
    // start that falls below zero.
    if (exact)
        sampleWindow.ensure ((juce::int64) std::floor (from * rate) - 2, (juce::int64) std::ceil (to * rate) + 2);

    const float laneHeight = (float) rect.getHeight() / (float) lanes.size();
    for (size_t lane = 0; lane < lanes.size(); ++lane)
    {
        std::vector<int> channels;
        const int available = exact ? (int) sampleWindow.reader->numChannels : thumbnail.getNumChannels();
        // Channels the source does not have are skipped. A lane left without channels keeps its
        // share of the height but gets no peaks.
        for (int c : lanes[lane])
            if (c < available)
                channels.push_back (c);
        std::vector<tracks::PeakColumn> peaks;
        if (! channels.empty())
        {
            peaks.resize ((size_t) width);
            for (int j = 0; j < width; ++j)
            {
                const auto [s0, s1] = span (j);
                auto& column = peaks[(size_t) j];
                if (exact)
                {
                    const auto block0 = sampleWindow.firstSample, block1 = sampleWindow.firstSample + sampleWindow.loaded;
                    // Keeps the column inside the loaded samples and at least one sample wide, so
                    // it stays filled when several pixels share one sample.
                    auto a = juce::jlimit (block0, block1 - 1, (juce::int64) std::floor (s0 * rate));
                    auto b = juce::jlimit (a + 1, block1, (juce::int64) std::ceil (s1 * rate));
                    float lo = 1.0f, hi = -1.0f;
                    for (auto n = a; n < b; ++n)
                    {
                        // The channels are averaged sample by sample before the extremes are
                        // taken, so channels in opposite phase cancel out in the drawing as they
                        // do in a mix.
                        float mean = 0.0f;
                        for (int c : channels)
                            mean += sampleWindow.buffer.getSample (c, (int) (n - block0));
                        mean /= (float) channels.size();
                        lo = std::min (lo, mean);
                        hi = std::max (hi, mean);
                    }
                    column = { lo, hi };
                }
                else
                {
                    float lo = 0.0f, hi = 0.0f;
                    for (int c : channels)
                    {
                        float mn = 0.0f, mx = 0.0f;
                        // The thumbnail knows only the extremes of each channel, so these are
                        // averaged instead, and channels in opposite phase still show a height
                        // here. The tiny minimum span keeps the time range from being empty.
                        thumbnail.getApproximateMinMax (s0, std::max (s1, s0 + 1.0e-6), c, mn, mx);
                        lo += mn;
                        hi += mx;
                    }
                    column = { lo / (float) channels.size(), hi / (float) channels.size() };
                }
            }
        }
        // The outline is centred in its lane: two lanes in a height of 100 have their centres at
        // 25 and 75 and reach 25 each way.
        tracks::fillWaveformOutline (g, peaks, (float) rect.getX(), (float) rect.getY() + ((float) lane + 0.5f) * laneHeight,
                                     0.5f * laneHeight, gain);
    }
}

void AudioItemComponent::paintWaveform (juce::Graphics& g)
{
    auto* it = item();
    if (it == nullptr)
        return;
    const auto V = geometry().view;
    const float vx = (float) V.getX(), vw = (float) V.getWidth(), vh = (float) V.getHeight();
    const float bottom = (float) V.getBottom(), right = (float) V.getRight();
    Theme::fillCard (g, V.toFloat(), 10.0f, false);

    juce::Graphics::ScopedSaveState state (g);
    juce::Path clip;
    clip.addRoundedRectangle (V.toFloat(), 10.0f);
    // Keeps the wave, the shading and the handles inside the card's rounded corners until the
    // saved state is restored at the end of the method.
    g.reduceClipRegion (clip);

    const int waveSetting = settings::appSettings != nullptr ? settings::appSettings->getIntValue ("ui.waveColour", 0) : 0;
    juce::Colour wave (0xff6bac8b);
    auto& model = session.getModel();
    // The lane index is clamped to the existing lanes, which needs at least one of them; without
    // lanes the default colour stays.
    if (waveSetting == 1 && ! model.lanes.empty())
        wave = model.lanes[(size_t) juce::jlimit (0, (int) model.lanes.size() - 1, it->lane)].colour.withSaturation (0.4f).withBrightness (0.8f);
    else if (waveSetting == 2)
        wave = accent;
    wave = wave.withAlpha (it->muted ? 0.35f : 1.0f);

    g.setColour (wave.withMultipliedAlpha (0.9f));
    g.fillRect (vx, 144.0f + (float) (V.getHeight() / 2) - 0.75f, vw, 1.5f);

    g.setColour (wave);
    // The file's length comes from the thumbnail once it has one, and until then from the stored
    // file facts.
    const double F = thumbnail.getTotalLength() > 0.0 ? thumbnail.getTotalLength() : fileSeconds;
    // R is the amount of file time still to draw, which is the item's length times its speed: 4 s
    // at double speed consume 8 s of the file.
    double R = it->speed * it->length;
    if (F > 0.0 && R > 1.0e-4)
    {
        // Pixels for one second of file time. It is fixed before the loop lowers R, so every pass
        // is drawn to the same scale.
        const double u = vw / std::max (R, 0.001);
        double P = it->offset, x = 20.0;
        while (x < 20.0 + vw)
        {
            // A looped item plays to the end of the file and goes on from its start. With a 10 s
            // file, offset 8 and 5 s to play, the passes are 8 to 10 and then 0 to 3. Without
            // looping, one pass covers everything.
            const double Q = it->loop && F - P < R ? F - P : R;
            // An offset at or past the end of the file leaves nothing to draw; going on would not
            // advance x.
            if (Q <= 0.0)
                break;
            drawSegment (g, { (int) std::lround (x), 154, (int) std::lround (Q * u), std::max (V.getHeight() - 20, 0) }, P, P + Q, it->reverse);
            if (! it->loop)
                break;
            P = 0.0;
            x += Q * u;
            R -= Q;
            if (R <= 1.0e-4)
                break;
        }
    }

    it = item();
    const auto fi = getFadeInHandle(), fo = getFadeOutHandle(), vol = getVolumeHandle();
    const float vy = fi.y;
    juce::Path fadeIn, fadeOut;
    fadeIn.startNewSubPath (vx, bottom);
    for (int i = 1; i <= 32; ++i)
    {
        const float f = (float) i / 32.0f;
        // Thirty-two straight pieces follow the curve from the bottom left corner to the handle,
        // where the curve reaches 1 and so the height vy.
        fadeIn.lineTo (vx + f * (fi.x - vx), bottom - fadeCurve (f, it->fadeInType) * (bottom - vy));
    }
    fadeOut.startNewSubPath (fo.x, vy);
    for (int j = 1; j <= 32; ++j)
    {
        const float f = (float) j / 32.0f;
        // The same curve run backwards, from full height at the handle to the bottom at the right
        // edge.
        fadeOut.lineTo (fo.x + f * (right - fo.x), bottom - fadeCurve (1.0f - f, it->fadeOutType) * (bottom - vy));
    }
    g.setColour (juce::Colour (0xff0b0b0d).withAlpha (0.25f));
    if (it->fadeIn > 0.0)
    {
        juce::Path shade (fadeIn);
        // Closes the curve along the top of the view, so the darkened area is the part above it,
        // which the fade takes away.
        shade.lineTo (fi.x, 144.0f);
        shade.lineTo (vx, 144.0f);
        shade.closeSubPath();
        g.fillPath (shade);
    }
    if (it->fadeOut > 0.0)
    {
        juce::Path shade (fadeOut);
        shade.lineTo (right, 144.0f);
        shade.lineTo (fo.x, 144.0f);
        shade.closeSubPath();
        g.fillPath (shade);
    }
    g.setColour (accent);
    const juce::PathStrokeType stroke (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.strokePath (fadeIn, stroke);
    g.strokePath (fadeOut, stroke);

    juce::Path line;
    line.startNewSubPath (fi);
    line.lineTo (fo.x, vy);
    juce::Path dashed;
    const float dashes[] = { 4.0f, 4.0f };
    // createDashedStroke returns the outline of the dashes, which is why the result is filled and
    // not stroked.
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, line, dashes, 2);
    g.setColour (accent.withAlpha (0.6f));
    g.fillPath (dashed);

    auto drawHandle = [&] (juce::Point<float> p, int which)
    {
        const bool lit = hoverHandle == which || dragHandle == which;
        const float size = lit ? 10.0f : 8.0f;
        const juce::Rectangle<float> circle (p.x - size / 2.0f, p.y - size / 2.0f, size, size);
        g.setColour (which == 3 ? accent : juce::Colour (0xff0b0b0d));
        g.fillEllipse (circle);
        g.setColour (lit ? juce::Colour (0xfff3cf78) : accent);
        g.drawEllipse (circle, 2.0f);
    };
    drawHandle (fi, 1);
    drawHandle (fo, 2);
    drawHandle (vol, 3);

    const auto folder = getFolderButtonArea();
    g.setFont (Theme::font (10.0f));
    g.setColour (accent);
    g.drawText ("Fade in " + fadeTimeText (it->fadeIn), (int) fi.x + 8, 150, 120, 14, juce::Justification::centredLeft, false);
    // Ends 8 pixels left of its handle, or 6 pixels left of the folder button if the handle is
    // further right, so the text never runs under the button.
    g.drawText ("Fade out " + fadeTimeText (it->fadeOut), std::min (folder.getX() - 126, (int) fo.x - 128), 150, 120, 14,
                juce::Justification::centredRight, false);
    g.setColour (juce::Colour (0xffa2a2ac));
    // The plus sign starts above 0.05 dB, so a value that is shown as 0.0 does not get one.
    g.drawText ("Volume " + juce::String (it->waveVolume > 0.05f ? "+" : "") + juce::String (it->waveVolume, 1) + " dB",
                (int) vol.x + 8, 150, 110, 14, juce::Justification::centredLeft, false);

    Theme::fillButton (g, folder.toFloat(), 7.0f, folderHover, false);
    const auto centre = folder.toFloat().getCentre() - juce::Point<float> (7.0f, 5.5f);
    juce::Path icon;
    icon.startNewSubPath (centre.x, centre.y + 1.5f);
    icon.lineTo (centre.x + 5.0f, centre.y + 1.5f);
    icon.lineTo (centre.x + 6.5f, centre.y + 3.0f);
    icon.lineTo (centre.x + 14.0f, centre.y + 3.0f);
    icon.lineTo (centre.x + 14.0f, centre.y + 11.0f);
    icon.lineTo (centre.x, centre.y + 11.0f);
    icon.closeSubPath();
    g.setColour (accent);
    g.strokePath (icon, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    if (fileSampleRate > 0.0)
    {
        auto kHz = juce::String (fileSampleRate / 1000.0, 1);
        // Drops a needless decimal in two steps, the zero first and then the point: 48000 goes
        // from "48.0" through "48." to "48", while 44100 stays "44.1".
        if (kHz.endsWith ("0"))
            kHz = kHz.dropLastCharacters (1);
        if (kHz.endsWith ("."))
            kHz = kHz.dropLastCharacters (1);
        const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
        auto facts = juce::File (it->file).getFileName() + dot + juce::String (fileSeconds, 1) + " s" + dot + kHz + " kHz" + dot
                   + juce::String (fileBits) + "-bit" + dot
                   + (fileChannels == 1 ? juce::String ("mono") : fileChannels == 2 ? juce::String ("stereo")
                                                                                     : juce::String (fileChannels) + " channels");
        const int mode = SessionAudioItems::getEffectiveChannelMode (it->channelMode, fileChannels);
        if (mode != 0)
            facts << juce::String::fromUTF8 (" \xe2\x86\x92 ") << SessionAudioItems::getChannelModeName (mode).toLowerCase();
        g.setFont (Theme::monoFont (10.0f));
        g.setColour (juce::Colour (0xff6e6e7c));
        g.drawText (facts, 30, 152, std::max ((int) vw - 20, 0), std::max ((int) vh - 16, 0), juce::Justification::bottomRight, true);
    }
}

//==============================================================================
void AudioItemComponent::mouseMove (const juce::MouseEvent& e)
{
    // Button and handles are tracked separately, and each repaints its own area only when its
    // state changes, so plain mouse movement costs no drawing.
    const bool overFolder = getFolderButtonArea().contains (e.getPosition());
    if (overFolder != folderHover)
    {
        folderHover = overFolder;
        repaint (getFolderButtonArea());
    }
    const int handle = hitTestHandle (e.position);
    if (handle != hoverHandle)
    {
        hoverHandle = handle;
        repaint (geometry().view);
    }
    setMouseCursor (handle == 3 ? juce::MouseCursor::UpDownResizeCursor
                                : handle != 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void AudioItemComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto* it = item();
    if (dragHandle == 0 || it == nullptr)
        return;
    const auto V = geometry().view;
    // The inverse of timeToX. It can fall outside the item when the mouse leaves the view; the
    // branches below bring it back into range.
    const double t = (e.position.x - 20.0) / std::max (1, V.getWidth()) * it->length;
    auto moved = *it;
    // Each fade may grow only to where the other begins: in an item of 4 s with a fade-out of 1 s,
    // the fade-in stops at 3 s.
    if (dragHandle == 1)
        moved.fadeIn = t < 0.0 ? 0.0 : std::min (t, it->length - it->fadeOut);
    else if (dragHandle == 2)
        moved.fadeOut = it->length - t < 0.0 ? 0.0 : std::min (it->length - t, it->length - it->fadeIn);
    else
    {
        const float L = (float) std::max (V.getHeight() - 48, 0);
        // Undoes volumeToY: height becomes a fraction from 0 to 1, and the reciprocal exponent
        // turns that into dB. A view too low to have a track gives the bottom value of -60 dB.
        const float p = L > 0.0f ? juce::jlimit (0.0f, 1.0f, (168.0f + L - e.position.y) / L) : 0.0f;
        const float dB = 84.0f * std::pow (p, 1.0f / (float) scaleExponent) - 60.0f;
        // Snaps to 0 dB within 0.4 dB either way, so that the neutral setting can be hit by hand.
        moved.waveVolume = std::abs (dB) < 0.4f ? 0.0f : dB;
    }
    // A movement that changes no value makes no edit and leaves dragChanged alone, so a drag
    // without any effect is reported as unchanged when it ends.
    if (std::make_tuple (moved.fadeIn, moved.fadeOut, moved.waveVolume) == std::make_tuple (it->fadeIn, it->fadeOut, it->waveVolume))
        return;
    dragChanged = true;
    // Inside the drag's gesture: the change joins its one step.
    applyToItem ([moved] (SessionRecords::AudioItem& i)
    {
        // Only the three dragged values are written, not the whole copy, so the record's other
        // fields stay as they are.
        i.fadeIn = moved.fadeIn;
        i.fadeOut = moved.fadeOut;
        i.waveVolume = moved.waveVolume;
    }, {});
}

void AudioItemComponent::mouseUp (const juce::MouseEvent&)
{
    // The gesture is ended only if a handle was held, and it is told whether anything changed. The
    // flags are cleared afterwards because this call still needs them.
    if (dragHandle != 0)
        session.endGesture (dragChanged);
    dragChanged = false;
    dragHandle = 0;
    repaint (geometry().view);
}

void AudioItemComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Double-clicking a handle resets its value: volume to 0 dB, a fade to no length. Elsewhere in
    // the view nothing happens.
    switch (hitTestHandle (e.position))
    {
        case 3: applyToItem ([] (auto& i) { i.waveVolume = 0.0f; }, {}); break;
        case 1: applyToItem ([] (auto& i) { i.fadeIn = 0.0; }, {}); break;
        case 2: applyToItem ([] (auto& i) { i.fadeOut = 0.0; }, {}); break;
        default: break;
    }
}

juce::String AudioItemComponent::getTooltip()
{
    // Relies on folderHover from mouseMove; the empty text means that no tooltip appears away from
    // the button.
    return folderHover ? "Choose a new file for this item (or drop one on this window)" : juce::String();
}
