/*
 * Paints the region waveform, the speech gauge and the menu pill. The first two read the
 * processor's current values on every paint and change nothing in it, so what they show is only as
 * fresh as the last repaint. Peaks become bar heights through one decibel scale, and sample
 * positions become clock text through one formatter. The gauge derives its arc, its digits and its
 * hint from a single minutes figure. The pill works from its own caption, text and hover state.
 */
#include "plugins/sarolin/editor/SarolinViews.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

namespace sarolin
{
namespace
{
const juce::Colour textColour { 0xffe6e6ea }, softText { 0xffa2a2ac }, dimText { 0xff8e8e98 }, faint { 0xff6e6e7c },
    amber { 0xffe8b84a }, background { 0xff0b0b0d };

// Maps a linear peak to 0..1 over a 60 dB range: 1.0 gives 1, 0.1 is -20 dB and gives 0.67, and
// 0.001 or less gives 0. Peaks above full scale stay at 1, so a bar cannot outgrow its lane.
float levelFraction (float peak)
{
    // Zero is handled apart because log10 (0) is minus infinity.
    const float level = peak > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (peak)) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f);
}
} // namespace

// Minutes, then seconds padded to five characters: 3624000 samples at 48000 Hz are 75.5 s and read
// "1:15.50". A sample rate of zero gives "0:00.00" instead of a division by zero.
juce::String formatRegionTime (double sampleRate, juce::int64 samples)
{
    const double seconds = sampleRate > 0.0 ? (double) samples / sampleRate : 0.0;
    const int minutes = (int) std::floor (seconds / 60.0);
    return juce::String (minutes) + ":" + juce::String (seconds - minutes * 60.0, 2).paddedLeft ('0', 5);
}

// ---- RegionView ------------------------------------------------------------

void RegionView::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    tolva::drawTrack (g, b, 10.0f, juce::Colour (0xff0d0d0f));

    const float left = x + 16.0f, top = y + 18.0f, m = juce::jmax (w - 32.0f, 0.0f);
    const float H = juce::jmax (juce::jmax (h - 36.0f, 0.0f) - 6.0f, 0.0f);
    const float mid = top + H / 2.0f;
    // Length and state are loaded once, so the whole paint works with the same values even if the
    // processor changes them meanwhile. The early return for an empty region also keeps the later
    // divisions by length away from zero.
    const int length = processor.regionLength.load();
    const int state = processor.captureState.load();
    const double rate = processor.getHostRate();

    if (length <= 0)
    {
        g.setColour (softText);
        g.setFont (tolva::getFont (13.0f));
        g.drawText (state == SarolinProcessor::armed ? juce::String (juce::CharPointer_UTF8 ("Ready \xe2\x80\x93 start playback at the line you want to replace."))
                                                     : juce::String ("Press Capture, then play the badly recorded line."),
                    juce::Rectangle<float> (left, top, m, H), juce::Justification::centred, true);
        g.setColour (dimText);
        g.setFont (tolva::getFont (10.5f));
        const float y0 = top + H / 2.0f + 14.0f;
        g.drawText ("Stop playback when it's done - Sarolin converts it to the chosen voice and plays it back in place.",
                    juce::Rectangle<float> (left, y0, m, juce::jmax (0.0f, top + H - y0)), juce::Justification::centredTop, true);
        return;
    }

    // One column for every two pixels, so a width of 600 asks for 300 peaks. The loop below
    // indexes both buffers up to n - 1, so both must hold n values after this call.
    const int n = juce::jmax ((int) m / 2, 2);
    processor.readColumnPeaks (n, original, converted);

    g.setColour (juce::Colour (0xff1e1e23));
    g.fillRect (left, (float) juce::roundToInt (mid), m, 1.0f);

    // The second waveform is already drawn while the job runs, and the original dims to make room
    // for it.
    const bool withConverted = state == SarolinProcessor::converting || state == SarolinProcessor::converted;
    for (int k = 0; k < n; ++k)
    {
        const float cx = left + (float) k * m / (float) n;
        const float half = levelFraction (original[(std::size_t) k]) * H / 2.0f;
        g.setColour (faint.withAlpha (withConverted ? 0.55f : 0.9f));
        g.fillRect (cx, mid - half, 1.2f, 2.0f * half);
        // Columns without converted audio are skipped and show the original alone.
        if (withConverted && converted[(std::size_t) k] > 0.0f)
        {
            // The amber bar is shifted by 0.6 and slightly shorter, which leaves an edge of the
            // original visible beside it. The factor 1.96 is twice 0.98, keeping the bar centred
            // on the middle line.
            const float halfC = levelFraction (converted[(std::size_t) k]) * H / 2.0f;
            g.setColour (amber.withAlpha (0.85f));
            g.fillRect (cx + 0.6f, mid - 0.98f * halfC, 1.0f, 1.96f * halfC);
        }
    }

    if (state == SarolinProcessor::converting)
    {
        // The veil covers what is still to be converted: at progress 0.25 and a width of 600 it
        // starts 150 pixels in and spans the other 450.
        const float p = left + m * juce::jlimit (0.0f, 1.0f, processor.jobProgress.load());
        g.setColour (background.withAlpha (0.55f));
        g.fillRect (p, top, left + m - p, H);
        g.setColour (amber);
        g.fillRect (p - 1.0f, top, 2.0f, H);
    }

    const juce::int64 start = processor.regionStartSample.load();
    // Offset of the host position from the region start. With a start of 48000, a length of 96000
    // and a position of 72000, d is 24000 and the line stands at a quarter of the width. Outside
    // the region no line is drawn.
    const juce::int64 d = processor.hostPosition.load() - start;
    if (d >= 0 && d < length)
    {
        g.setColour (textColour);
        g.fillRect (left + (float) d * m / (float) length - 0.75f, top - 6.0f, 1.5f, H + 12.0f);
    }

    const float bottom = y + h;
    g.setFont (tolva::getFont (10.0f));
    g.setColour (dimText);
    g.drawText (formatRegionTime (rate, start), juce::Rectangle<float> (left, bottom - 15.0f, 100.0f, 12.0f),
                juce::Justification::centredLeft, true);
    g.drawText (formatRegionTime (rate, start + length) + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "))
                    + juce::String ((double) length / rate, 1) + " s",
                juce::Rectangle<float> (left + m - 200.0f, bottom - 15.0f, 200.0f, 12.0f), juce::Justification::centredRight, true);

    const float K = x + w - 170.0f;
    g.setColour (faint);
    g.fillRect (K, 9.0f, 10.0f, 2.0f);
    g.setColour (softText);
    g.drawText ("Original", juce::Rectangle<float> (K + 14.0f, 4.0f, 60.0f, 12.0f), juce::Justification::centredLeft, true);
    g.setColour (amber);
    g.fillRect (K + 76.0f, 9.0f, 10.0f, 2.0f);
    g.setColour (softText);
    g.drawText ("Converted", juce::Rectangle<float> (K + 90.0f, 4.0f, 70.0f, 12.0f), juce::Justification::centredLeft, true);
}

// ---- SpeechGauge -----------------------------------------------------------

double SpeechGauge::getMinutes() const
{
    // Seconds not yet part of the voice plus the minutes it already holds: 90 pending seconds and
    // 3.5 minutes make 5.0.
    return processor.pendingSeconds.load() / 60.0 + (double) processor.getCurrentVoice().minutes;
}

juce::String SpeechGauge::formatMinutes (double l)
{
    int minutes = (int) std::floor (juce::jmax (0.0, l));
    const int seconds = juce::roundToInt ((juce::jmax (0.0, l) - minutes) * 60.0);
    // Rounding can reach a full minute: 1.995 minutes leave 59.7 s, which round to 60, so the
    // minute is carried and the text reads "2:00", not "1:60".
    if (seconds == 60)
        ++minutes;
    return juce::String (minutes) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

juce::String SpeechGauge::hintFor (double l)
{
    // The limits belong to the middle answer: exactly 5 and exactly 12 minutes both count as
    // enough.
    if (l <= 0.0)
        return "Aim for 5-10 minutes of clean dialogue";
    if (l < 5.0)
        return "More is better - aim for 5-10 minutes";
    if (l <= 12.0)
        return "Enough to train well";
    return "Plenty - more takes longer to train";
}

void SpeechGauge::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const double l = getMinutes();
    tolva::drawTrack (g, b, 10.0f, juce::Colour (0xff0d0d0f));
    g.setColour (dimText);
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.drawText ("SPEECH COLLECTED", juce::Rectangle<float> (x, y, w, 34.0f), juce::Justification::centred, true);

    const float cx = x + w / 2.0f, cy = y + 128.0f, radius = 78.0f;
    const auto stroke = juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // Angles run clockwise from twelve o'clock, so -135 is lower left and 135 lower right.
    const auto arc = [&] (float fromDegrees, float toDegrees, juce::Colour colour) {
        juce::Path p;
        p.addCentredArc (cx, cy, radius, radius, 0.0f, juce::degreesToRadians (fromDegrees), juce::degreesToRadians (toDegrees), true);
        g.setColour (colour);
        g.strokePath (p, stroke);
    };
    arc (-135.0f, 135.0f, juce::Colour (0xff1e1e23));
    // Marks the target range: on this scale 5 minutes fall at 0 degrees and 10 at 135.
    arc (0.0f, 135.0f, amber.withAlpha (0.18f));
    // 2.5 minutes end the arc at -67.5 degrees. Beyond 10 minutes it stays full while the digits
    // go on counting.
    if (l > 0.0)
        arc (-135.0f, -135.0f + 270.0f * (float) juce::jlimit (0.0, 1.0, l / 10.0), amber);

    g.setFont (tolva::getFont (9.0f));
    g.setColour (dimText);
    for (const int t : { 0, 5, 10 })
    {
        // Same scale as the arc, so the labels must change with it. Sine gives x and minus cosine
        // gives y because the angle starts at the top and y grows downwards.
        const float a = juce::degreesToRadians (270.0f * (float) t / 10.0f - 135.0f);
        g.drawText (juce::String (t), juce::Rectangle<float> (cx + 94.0f * std::sin (a) - 12.0f, cy - 94.0f * std::cos (a) - 6.0f, 24.0f, 12.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (textColour);
    g.setFont (tolva::getFont (34.0f, true));
    g.drawText (formatMinutes (l), juce::Rectangle<float> (cx - 80.0f, cy - 26.0f, 160.0f, 40.0f), juce::Justification::centred, false);
    g.setColour (softText);
    g.setFont (tolva::getFont (11.0f));
    g.drawText ("min : sec", juce::Rectangle<float> (cx - 60.0f, cy + 12.0f, 120.0f, 16.0f), juce::Justification::centred, false);

    // Turns amber at the same 5 minutes where hintFor starts to say there is enough.
    g.setColour (l >= 5.0 ? amber : dimText);
    g.setFont (tolva::getFont (10.5f));
    g.drawFittedText (hintFor (l), juce::Rectangle<float> (x + 12.0f, y + h - 34.0f, w - 24.0f, 20.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.85f);
}

// ---- MenuPill --------------------------------------------------------------

float MenuPill::textStart() const
{
    // Where the text begins. The caption's font, capitals, inset of 16 and slack of 4 must match
    // those in paint, or the text would run into the caption; the last 8 is the gap between them.
    const auto r = tolva::insetHalfPixel (getLocalBounds().toFloat());
    if (caption.isEmpty())
        return r.getX() + 16.0f;
    const auto font = tolva::getFont (9.5f, true, 0.18f);
    return r.getX() + 16.0f + font.getStringWidthFloat (caption.toUpperCase()) + 4.0f + 8.0f;
}

void MenuPill::paint (juce::Graphics& g)
{
    const auto r = tolva::insetHalfPixel (getLocalBounds().toFloat());
    const float radius = r.getHeight() / 2.0f;
    tolva::drawRaisedPanel (g, r, radius, hover, false);
    g.setColour (amber.withAlpha (hover ? 0.6f : 0.35f));
    g.drawRoundedRectangle (r, radius, 1.0f);

    if (caption.isNotEmpty())
    {
        const auto font = tolva::getFont (9.5f, true, 0.18f);
        g.setFont (font);
        g.setColour (dimText);
        g.drawText (caption.toUpperCase(), juce::Rectangle<float> (r.getX() + 16.0f, r.getY(), font.getStringWidthFloat (caption.toUpperCase()) + 4.0f, r.getHeight()),
                    juce::Justification::centredLeft, false);
    }
    const float start = textStart();
    g.setFont (tolva::getFont (13.0f, true));
    g.setColour (text.isEmpty() ? faint : textColour);
    // The 28 pixels kept free on the right hold the chevron, which starts 22 from the edge. A pill
    // too narrow for any text gets a width of zero, not a negative one.
    g.drawFittedText (text.isEmpty() ? juce::String ("Choose...") : text,
                      juce::Rectangle<float> (start, r.getY(), juce::jmax (0.0f, r.getRight() - 28.0f - start), r.getHeight()).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.85f);

    const float right = r.getRight(), mid = r.getCentreY();
    juce::Path chevron;
    chevron.startNewSubPath (right - 22.0f, mid - 2.0f);
    chevron.lineTo (right - 18.0f, mid + 2.5f);
    chevron.lineTo (right - 14.0f, mid - 2.0f);
    g.setColour (amber);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace sarolin
