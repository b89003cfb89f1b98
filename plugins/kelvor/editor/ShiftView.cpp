/*
 * Draws the pitch display in one of two layouts, a spectrum over a piano keyboard or a spectrum
 * over a semitone ruler, and turns mouse presses into pitch choices. pullSpectrum and detectPitch
 * copy audio history from the processor and store smoothed levels and a pitch estimate; painting
 * reads that stored state without refreshing it, so they must run before a repaint for the picture
 * to move. Captions, arrows and key markers all derive from the same pitch, shift and ratio
 * values. Coordinates are fixed pixels in a space 732 wide, and drawing and hit testing share
 * them, so a layout change has to be made in both.
 */
#include "plugins/kelvor/editor/ShiftView.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitText.h"

using tolva::getFont;

namespace kelvor
{
namespace
{
const juce::Colour panelFill { 0xff0f0f12 }, gridLine { 0xff1c1c21 }, gridText { 0xff8e8e98 }, inputCurve { 0xff6e6e7c },
    inputMarker { 0xff4a4a54 }, keyFill { 0xff0d0d0f }, captionBox { 0xff0b0b0d }, brightText { 0xffe6e6ea },
    legendText { 0xffa2a2ac }, tickDim { 0xff2a2a30 }, tickOctave { 0xff4a4a54 }, tickZero { 0xff6e6e7c },
    accent { 0xffe8b84a };

// Natural logs of the frequency ranges: 8000 / 60 for the keyboard layout and 20000 / 20 for the
// ruler layout. The path builders repeat these ratios as 400 / 3 and 1000, so the values must
// change together.
const double musicSpan = std::log (400.0 / 3.0);
const double soundSpan = std::log (1000.0);

// Log scale putting 60 Hz at x = 0 and 8 kHz at x = 732. Nothing is clamped, so a frequency below
// 60 Hz gives a negative x and callers must filter it.
float musicX (double hz) { return (float) (732.0 * std::log (hz / 60.0) / musicSpan); }
float soundX (double hz) { return (float) (732.0 * std::log (hz / 20.0) / soundSpan); }
// Maps -10 dB to y = 26 and -90 dB to y = 160, the baseline of the fills. Louder levels rise
// further until the clamp at 12 keeps the curve inside the panel.
float musicY (float level) { return juce::jlimit (12.0f, 160.0f, 26.0f + 134.0f * (-10.0f - level) / 80.0f); }
float soundY (float level) { return juce::jlimit (10.0f, 172.0f, 10.0f + 162.0f * (-6.0f - level) / 84.0f); }
// Spreads -24 to +24 semitones over x = 24 to 708, which is 14.25 pixels a semitone with zero at
// 366. pickPitch holds the inverse of this formula.
float rulerX (double semitones) { return (float) (24.0 + 684.0 * (semitones + 24.0) / 48.0); }

// Rounds first and takes the sign from the rounded number, so -0.4 prints as "0" and not "-0".
juce::String signedWhole (double v)
{
    const auto n = juce::roundToInt (v);
    return (n > 0 ? "+" : (n < 0 ? "-" : "")) + juce::String (std::abs (n));
}

// Turns an open curve into a fillable area by dropping to the bottom at the right edge and
// returning along it. This expects a curve running from x = 0 to x = 732, as both spectrum paths
// do.
juce::Path closedAlong (const juce::Path& curve, float bottom)
{
    auto p = curve;
    p.lineTo (732.0f, bottom);
    p.lineTo (0.0f, bottom);
    p.closeSubPath();
    return p;
}

// The dashed stroke comes back as an outline, so it is filled and not stroked; stroking it would
// draw the edges of the dashes.
void fillDashed (juce::Graphics& g, const juce::Path& path, float dash, float gap, float width)
{
    const float pattern[] = { dash, gap };
    juce::Path dashed;
    juce::PathStrokeType (width).createDashedStroke (dashed, path, pattern, 2);
    g.fillPath (dashed);
}
} // namespace

// The work buffer holds twice the transform size because JUCE's frequency-only transform runs in
// place and needs that room. Both spectra start at -120 dB, so the first frames rise from the
// floor.
ShiftView::ShiftView (KelvorProcessor& p)
    : processor (p), window (fftSize), history (fftSize), work (2 * fftSize, 0.0f), inputSpectrum (bins, -120.0f),
      shiftedSpectrum (bins, -120.0f)
{
    // Periodic Hann window: dividing by fftSize and not fftSize - 1 leaves the last sample just
    // short of zero. It is built once because the size is fixed.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize);
}

// Falls back to 48 kHz when the processor reports 8 kHz or less, including zero, so the bin and
// lag arithmetic never divides by zero.
double ShiftView::rate() const noexcept
{
    const auto sr = processor.getSampleRateInUse();
    return sr > 8000.0 ? sr : 48000.0;
}

// Reads the parameter's plain value through its atomic. An unknown id yields 0, which callers then
// treat as off or no offset.
float ShiftView::raw (const char* id) const noexcept
{
    if (auto* v = processor.getTree().getRawParameterValue (id))
        return v->load();
    return 0.0f;
}

juce::Colour ShiftView::shiftedColour() const noexcept { return raw ("bypass") > 0.5f ? inputCurve : accent; }

// Windows the newest history, transforms it and blends the levels into the given spectrum. The
// scratch vectors are shared by all calls, so calls must not overlap.
void ShiftView::pullSpectrum (int ring, std::vector<float>& spectrum)
{
    processor.copyHistory (ring, history.data(), fftSize);
    for (int i = 0; i < fftSize; ++i)
        work[(size_t) i] = history[(size_t) i] * window[(size_t) i];
    // The previous call left its transform output in this half, so it is cleared before the buffer
    // is used again.
    std::fill (work.begin() + fftSize, work.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (work.data(), true);
    for (int k = 0; k < bins; ++k)
    {
        // A magnitude of 2048 reads as 0 dB. The floor of 1e-7 keeps the logarithm away from zero
        // and limits silence to -140 dB.
        const auto level = 20.0f * std::log10 (juce::jmax (work[(size_t) k] / 2048.0f, 1.0e-7f));
        auto& stored = spectrum[(size_t) k];
        // Fast rise, slow fall: from -60 dB towards -20 dB one call reaches -36 dB, while going
        // back towards -60 dB the next reaches only -39.6 dB. The speed therefore depends on how
        // often this is called.
        stored += (level - stored) * (level > stored ? 0.6f : 0.15f);
    }
}

// Estimates the pitch of ring 0 in the manner of the YIN method: compare the signal with delayed
// copies of itself, normalise the differences, then refine the best delay. The result goes to
// detectedPitch, where 0 means no pitch was found.
void ShiftView::detectPitch()
{
    const auto sr = rate();
    // The search covers 1200 Hz down to 60 Hz, which at 48 kHz is lags 40 to 800. The buffer needs
    // maxLag + w samples so that the longest lag can still compare a full window.
    const int minLag = (int) (sr / 1200.0), maxLag = (int) (sr / 60.0), w = 2048;
    std::vector<float> x ((size_t) (maxLag + w));
    processor.copyHistory (0, x.data(), maxLag + w);

    double energy = 0.0;
    for (auto v : x)
        energy += (double) v * v;
    // A mean square below 1e-6, about -60 dB RMS, counts as silence. Returning here also skips the
    // costly lag loops.
    if (energy / (double) x.size() < 1.0e-6)
    {
        detectedPitch = 0.0;
        return;
    }

    std::vector<double> d ((size_t) maxLag + 1, 0.0);
    for (int t = 1; t <= maxLag; ++t)
    {
        double sum = 0.0;
        for (int n = 0; n < w; ++n)
        {
            const double diff = (double) x[(size_t) n] - (double) x[(size_t) (n + t)];
            sum += diff * diff;
        }
        d[(size_t) t] = sum;
    }

    double running = 0.0;
    int found = -1;
    for (int t = 1; t <= maxLag; ++t)
    {
        running += d[(size_t) t];
        // Divides the difference by its mean over the lags so far, which stops short lags from
        // winning just because neighbouring samples are alike. Taking the first lag under 0.15
        // favours the true period over its multiples, which would read octaves too low. The tiny
        // constant avoids 0 / 0.
        if (t >= minLag && (double) t * d[(size_t) t] / (running + 1.0e-12) < 0.15)
        {
            found = t;
            break;
        }
    }
    if (found < 0)
    {
        detectedPitch = 0.0;
        return;
    }
    // The threshold is usually crossed on the way down, so walk on to the bottom of that dip.
    int t = found;
    while (t + 1 <= maxLag && d[(size_t) t + 1] < d[(size_t) t])
        ++t;
    // Fits a parabola through the three differences around the minimum for a fractional lag. With
    // a = 4, b = 1, c = 2 the offset is 0.25, so lag 109 at 48 kHz becomes 109.25, or about 439.4
    // Hz. At the last lag b stands in for the missing neighbour.
    const double a = d[(size_t) t - 1], b = d[(size_t) t], c = t + 1 <= maxLag ? d[(size_t) t + 1] : b;
    const double den = a - 2.0 * b + c;
    const double offset = den == 0.0 ? 0.0 : 0.5 * (a - c) / den;
    const double f = sr / ((double) t + offset);

    const auto previous = detectedPitch;
    // Changes under 0.03 octave, or 36 cents, are smoothed to steady the display. Larger jumps are
    // taken at once, so a new note does not glide in.
    detectedPitch = previous > 0.0 && std::abs (std::log2 (f / previous)) < 0.03 ? 0.7 * previous + 0.3 * f : f;
}

// Level in dB at one frequency, blended between the two nearest bins. The index stops at bins - 2
// so that its right neighbour exists.
float ShiftView::interpolatedReading (const std::vector<float>& spectrum, double hz) const noexcept
{
    const auto b = hz * (double) fftSize / rate();
    const int k = juce::jlimit (0, bins - 2, (int) b);
    const auto t = (float) juce::jlimit (0.0, 1.0, b - (double) k);
    const auto lerp = (1.0f - t) * spectrum[(size_t) k] + t * spectrum[(size_t) k + 1];
    float peak = -1000.0f;
    for (int i = juce::jmax (k - 2, 0); i <= juce::jmin (k + 3, bins - 1); ++i)
        peak = juce::jmax (peak, spectrum[(size_t) i]);
    // A narrow harmonic between bins would read too low when blended, so the result is at least
    // the strongest nearby bin minus 1 dB.
    return juce::jmax (lerp, peak - 1.0f);
}

// Loudest bin within about a third of an octave on either side: for 1000 Hz, roughly 794 to 1260
// Hz. The wide window bridges the gaps between harmonics and yields an envelope. Holding hi at or
// above lo guarantees at least one bin.
float ShiftView::bandReading (const std::vector<float>& spectrum, double hz) const noexcept
{
    const auto perHz = (double) fftSize / rate();
    const int lo = juce::jlimit (0, bins - 1, (int) (hz / 1.26 * perHz));
    const int hi = juce::jlimit (lo, bins - 1, (int) (hz * 1.26 * perHz));
    float peak = spectrum[(size_t) lo];
    for (int i = lo; i <= hi; ++i)
        peak = juce::jmax (peak, spectrum[(size_t) i]);
    return peak;
}

// Samples 241 log-spaced frequencies, which land about 3 pixels apart. With band set the path is
// the smooth envelope; otherwise it follows the fine detail.
juce::Path ShiftView::musicSpectrumPath (const std::vector<float>& spectrum, bool band) const
{
    juce::Path p;
    for (int i = 0; i <= 240; ++i)
    {
        const auto f = 60.0 * std::pow (400.0 / 3.0, i / 240.0);
        const auto level = band ? bandReading (spectrum, f) : interpolatedReading (spectrum, f);
        const juce::Point<float> pt (musicX (f), musicY (level));
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    return p;
}

// Mixes a quarter of the envelope into the detailed reading, which softens the curve without
// hiding its peaks.
juce::Path ShiftView::soundSpectrumPath (const std::vector<float>& spectrum) const
{
    juce::Path p;
    for (int i = 0; i <= 360; ++i)
    {
        const auto f = 20.0 * std::pow (1000.0, i / 360.0);
        const auto level = 0.25f * bandReading (spectrum, f) + 0.75f * interpolatedReading (spectrum, f);
        const juce::Point<float> pt (soundX (f), soundY (level));
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    return p;
}

// The second modulo keeps the pitch class in 0 to 11 for negative notes, where the C++ remainder
// is negative.
bool ShiftView::isBlackKey (int note) noexcept
{
    const auto pc = ((note % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Left edge of a key, counted in white keys from note 36 at x = 0. The table gives a black key the
// index of the white key before it, and 7.5 pixels of overlap on each side centre it on the
// boundary. Expects notes 36 to 83, as the integer division truncates towards zero below that.
float ShiftView::keyLeft (int note) noexcept
{
    static constexpr int whiteIndex[] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    const auto pc = ((note % 12) + 12) % 12;
    const auto left = (float) (7 * ((note - 36) / 12) + whiteIndex[pc]) * keyPitch;
    return isBlackKey (note) ? left + keyPitch - 7.5f : left;
}

// Notes off the keyboard are pinned near its edges, so markers stay visible and keyLeft gets only
// notes within its range.
float ShiftView::keyCentre (int note) noexcept
{
    if (note < 36)
        return 4.0f;
    if (note > 83)
        return 728.0f;
    return keyLeft (note) + (isBlackKey (note) ? 7.5f : keyPitch / 2.0f);
}

// Numbers octaves so that note 60 is C4 and 69 is A4, matching the C2 to C5 labels under the
// keyboard.
juce::String ShiftView::noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 1);
}

juce::String ShiftView::frequencyText (double hz) { return tolva::frequencyToText ((float) hz); }

// Nearest equal-tempered note with A4 = 440 Hz as 69, or -1 when there is no pitch.
int ShiftView::detectedNote() const noexcept
{
    return detectedPitch > 0.0 ? (int) std::round (12.0 * std::log2 (detectedPitch / 440.0) + 69.0) : -1;
}

// Without a detected pitch, note 57 (A3, 220 Hz) serves as the starting point, so the keyboard
// still shows the shift and remains clickable.
int ShiftView::referenceNote() const noexcept
{
    const auto n = detectedNote();
    return n >= 0 ? n : 57;
}

int ShiftView::targetNote() const noexcept { return referenceNote() + (int) std::round (shift()); }

// Shows the shift on an example tone. The choice of 500 or 1000 Hz must match the one in
// paintSoundDesign, or the label would disagree with its arrow.
juce::String ShiftView::referenceArrowText() const
{
    const double q = processor.getSourceProfile() == 5 ? 500.0 : 1000.0;
    return frequencyText (q) + juce::String::fromUTF8 (" \xe2\x86\x92 ") + frequencyText (q * ratio());
}

juce::String ShiftView::describeProcessing() const
{
    juce::String s;
    if (soundDesign() && processor.getSourceProfile() != 0)
        s = "whole spectrum shifted";
    else
        s = raw ("preserve") > 0.5f ? "formants preserved" : "formants follow the pitch";
    const auto formant = raw ("formant");
    // Smaller offsets would print as 0.0, so they are left out.
    if (std::abs (formant) > 0.05f)
        s << ", formants " << (formant > 0.0f ? "+" : "-") << juce::String (std::abs (formant), 1) << " st";
    return s;
}

// Built from live values at each paint. The fine part appears only above half a cent, where it
// rounds to a nonzero number, and the middle part shows either the example tone or the detected
// note and its target.
juce::String ShiftView::caption() const
{
    juce::String s ("Pitch ");
    s << signedWhole (raw ("pitch")) << " st";
    const auto fine = raw ("fine");
    if (std::abs (fine) > 0.5f)
        s << " " << signedWhole (fine) << " ct";
    s << juce::String::fromUTF8 (" (\xc3\x97") << juce::String (ratio(), 2) << juce::String::fromUTF8 (") \xc2\xb7 ");
    if (soundDesign())
        s << referenceArrowText();
    else if (detectedPitch <= 0.0)
        s << "no pitched input";
    else
        s << noteName (detectedNote()) << juce::String::fromUTF8 (" \xe2\x86\x92 ") << noteName (detectedNote() + (int) std::round (shift()));
    s << juce::String::fromUTF8 (" \xc2\xb7 ") << describeProcessing();
    return s;
}

void ShiftView::drawCaption (juce::Graphics& g, const juce::String& text) const
{
    const auto font = getFont (10.0f);
    const auto w = font.getStringWidthFloat (text) + 18.0f;
    g.setColour (captionBox.withAlpha (0.8f));
    g.fillRoundedRectangle (8.0f, 8.0f, w, 20.0f, 5.0f);
    g.setColour (brightText);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (16.0f, 8.0f, w, 20.0f), juce::Justification::centredLeft, true);
}

void ShiftView::drawLegend (juce::Graphics& g, float x, const juce::String& first, const juce::String& second, bool withFormants) const
{
    g.setFont (getFont (9.0f));
    g.setColour (inputCurve);
    g.fillRect (x, 13.0f, 10.0f, 2.0f);
    g.setColour (legendText);
    g.drawText (first, juce::Rectangle<float> (x + 15.0f, 9.0f, 50.0f, 11.0f), juce::Justification::centredLeft, true);
    g.setColour (shiftedColour());
    g.fillRect (x + 63.0f, 13.0f, 10.0f, 2.0f);
    g.setColour (legendText);
    g.drawText (second, juce::Rectangle<float> (x + 78.0f, 9.0f, 50.0f, 11.0f), juce::Justification::centredLeft, true);
    if (withFormants)
    {
        g.setColour (gridText);
        for (int i = 0; i < 3; ++i)
            g.fillRect (x + 124.0f + 5.0f * (float) i, 13.0f, 3.0f, 1.0f);
        g.setColour (legendText);
        g.drawText ("Formants", juce::Rectangle<float> (x + 141.0f, 9.0f, 60.0f, 11.0f), juce::Justification::centredLeft, true);
    }
}

void ShiftView::paint (juce::Graphics& g)
{
    if (soundDesign())
        paintSoundDesign (g);
    else
        paintMusic (g);
}

void ShiftView::paintMusic (juce::Graphics& g)
{
    const auto c = shiftedColour();
    const auto r = ratio();
    const auto f0 = detectedPitch;
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path panel;
        panel.addRoundedRectangle (0.0f, 0.0f, 732.0f, 176.0f, 6.0f);
        g.setColour (panelFill);
        g.fillPath (panel);
        // Clips curves and grid to the rounded panel. The saved state ends with this block, which
        // lets the keyboard below be drawn unclipped.
        g.reduceClipRegion (panel);

        const double grid[] = { 100, 200, 500, 1000, 2000, 5000 };
        const char* const labels[] = { "100", "200", "500", "1k", "2k", "5k" };
        g.setFont (getFont (9.0f));
        for (int i = 0; i < 6; ++i)
        {
            const auto x = musicX (grid[i]);
            g.setColour (gridLine);
            g.fillRect ((float) juce::roundToInt (x), 0.0f, 1.0f, 176.0f);
            g.setColour (gridText);
            g.drawText (labels[i], juce::Rectangle<float> (x + 3.0f, 162.0f, 40.0f, 12.0f), juce::Justification::left, false);
        }

        const auto inputEnvelope = musicSpectrumPath (inputSpectrum, true);
        const auto shiftedEnvelope = musicSpectrumPath (shiftedSpectrum, true);
        g.setColour (gridText.withAlpha (0.05f));
        g.fillPath (closedAlong (inputEnvelope, 160.0f));

        // With a pitch, the input is drawn as one line per harmonic; without one there is nothing
        // to place them by, so the detailed curve is drawn instead. The shifted signal follows the
        // same rule below.
        if (f0 > 0.0)
        {
            g.setColour (inputMarker);
            for (int n = 1; n * f0 < 8000.0; ++n)
            {
                const auto h = n * f0;
                const auto x = musicX (h);
                g.drawLine (x, musicY (interpolatedReading (inputSpectrum, h)), x, 160.0f, 1.5f);
            }
        }
        else
        {
            g.setColour (inputCurve);
            g.strokePath (musicSpectrumPath (inputSpectrum, false), juce::PathStrokeType (1.0f));
        }

        g.setColour (gridText);
        fillDashed (g, inputEnvelope, 3.0f, 3.0f, 1.0f);

        g.setColour (c.withAlpha (0.06f));
        g.fillPath (closedAlong (shiftedEnvelope, 160.0f));

        if (f0 > 0.0)
        {
            // Harmonics of the input pitch moved by the ratio. The loop relies on a ratio above
            // zero to reach 8 kHz and end.
            for (int n = 1; n * f0 * r < 8000.0; ++n)
            {
                const auto h = n * f0 * r;
                // Shifting down can push low harmonics off the left edge: 100 Hz at ratio 0.5
                // lands at 50 Hz. Higher ones may still fit, so skip and carry on.
                if (h < 60.0)
                    continue;
                const auto x = musicX (h);
                const auto y = musicY (interpolatedReading (shiftedSpectrum, h));
                g.setColour (c.withAlpha (0.9f));
                g.drawLine (x, y, x, 160.0f, 2.0f);
                g.setColour (c);
                g.fillEllipse (x - 2.2f, y - 2.2f, 4.4f, 4.4f);
            }
        }
        else
        {
            g.setColour (c);
            g.strokePath (musicSpectrumPath (shiftedSpectrum, false), juce::PathStrokeType (1.4f));
        }

        // A wide translucent stroke under a thin solid one makes the glow, so the order matters.
        g.setColour (c.withAlpha (0.25f));
        g.strokePath (shiftedEnvelope, juce::PathStrokeType (5.0f));
        g.setColour (c);
        g.strokePath (shiftedEnvelope, juce::PathStrokeType (1.6f));

        drawCaption (g, caption());
        drawLegend (g, 520.0f, "Original", "Shifted", true);
    }

    auto drawKey = [&g] (int note)
    {
        const bool black = isBlackKey (note);
        const auto left = keyLeft (note);
        const auto w = black ? 15.0f : keyPitch - 1.0f, h = black ? 34.0f : 58.0f;
        juce::Path key;
        key.addRoundedRectangle (left, 186.0f, w, h, 2.0f);
        g.setColour (keyFill);
        g.fillPath (key);
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (key);
            const auto shade = juce::jmin (h / 2.0f, 6.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f), 0.0f, 186.0f,
                                                     juce::Colours::transparentBlack, 0.0f, 186.0f + shade, false));
            g.fillRect (left, 186.0f, w, shade);
        }
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (left + 0.5f, 186.5f, w - 1.0f, h - 1.0f, 2.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.045f));
        g.fillRect (left + 2.0f, 186.0f + h - 1.0f, w - 4.0f, 1.0f);
    };
    // White keys go first because the black keys overlap them and must end up on top.
    for (int note = 36; note <= 83; ++note)
        if (! isBlackKey (note))
            drawKey (note);
    for (int note = 36; note <= 83; ++note)
        if (isBlackKey (note))
            drawKey (note);

    const auto reference = referenceNote(), target = targetNote();
    const auto a = keyCentre (reference), b = keyCentre (target);
    // No arc when the markers practically coincide, which also covers two notes pinned at the same
    // end of the keyboard.
    if (std::abs (b - a) > 2.0f)
    {
        juce::Path arc;
        arc.startNewSubPath (a, 184.0f);
        // The control point rises with distance and is capped at 40 pixels, reached at 250 pixels
        // apart. A quadratic curve peaks at half that height, so the arc stays within 20 pixels.
        arc.quadraticTo ((a + b) / 2.0f, 184.0f - juce::jmin (0.12f * std::abs (b - a) + 10.0f, 40.0f), b, 184.0f);
        g.setColour (c);
        fillDashed (g, arc, 4.0f, 3.0f, 1.4f);
    }

    g.setColour (captionBox);
    g.setFont (getFont (9.0f, true));
    g.drawText (f0 > 0.0 ? "IN" : "REF", juce::Rectangle<float> (a - 15.0f, 230.0f, 30.0f, 12.0f), juce::Justification::centred, false);
    // With equal notes both labels would land on the same key, so only the first is drawn.
    if (target != reference)
        g.drawText ("OUT", juce::Rectangle<float> (b - 15.0f, 230.0f, 30.0f, 12.0f), juce::Justification::centred, false);

    g.setColour (gridText);
    g.setFont (getFont (9.0f));
    for (int j = 0; j < 4; ++j)
        g.drawText ("C" + juce::String (j + 2), juce::Rectangle<float> ((float) j * 7.0f * keyPitch + 3.0f, 250.0f, 30.0f, 12.0f),
                    juce::Justification::left, false);
}

void ShiftView::paintSoundDesign (juce::Graphics& g)
{
    const auto c = shiftedColour();
    const float bottom = 172.0f;
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path panel;
        panel.addRoundedRectangle (0.0f, 0.0f, 732.0f, 186.0f, 6.0f);
        g.setColour (panelFill);
        g.fillPath (panel);
        g.reduceClipRegion (panel);

        const double grid[] = { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
        const char* const labels[] = { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };
        g.setFont (getFont (9.0f));
        for (int i = 0; i < 8; ++i)
        {
            const auto x = soundX (grid[i]);
            g.setColour (gridLine);
            g.fillRect ((float) juce::roundToInt (x), 0.0f, 1.0f, 186.0f);
            g.setColour (gridText);
            g.drawText (labels[i], juce::Rectangle<float> (x + 3.0f, 173.0f, 40.0f, 12.0f), juce::Justification::left, false);
        }
        for (int level = -20; level >= -80; level -= 20)
        {
            // Repeats the soundY mapping so that grid lines agree with the curves: -20 dB falls at
            // y = 37.
            const auto y = (float) juce::roundToInt (juce::jlimit (10.0f, bottom, 10.0f + (bottom - 10.0f) * (-6.0f - (float) level) / 84.0f));
            g.setColour (gridLine);
            g.fillRect (0.0f, y, 732.0f, 1.0f);
            g.setColour (gridText);
            g.drawText (juce::String (level) + " dB", juce::Rectangle<float> (676.0f, y - 13.0f, 50.0f, 11.0f),
                        juce::Justification::centredRight, false);
        }

        const auto input = soundSpectrumPath (inputSpectrum);
        const auto shifted = soundSpectrumPath (shiftedSpectrum);
        g.setColour (gridText.withAlpha (0.16f));
        g.fillPath (closedAlong (input, bottom));
        g.setColour (inputCurve);
        g.strokePath (input, juce::PathStrokeType (1.1f));
        g.setColour (c.withAlpha (0.12f));
        g.fillPath (closedAlong (shifted, bottom));
        g.setColour (c.withAlpha (0.25f));
        g.strokePath (shifted, juce::PathStrokeType (5.0f));
        g.setColour (c);
        g.strokePath (shifted, juce::PathStrokeType (1.6f));

        const double q = processor.getSourceProfile() == 5 ? 500.0 : 1000.0;
        const auto s = soundX (q);
        // The tip is kept inside the panel even when the shifted tone leaves the 20 Hz to 20 kHz
        // range. At ratio 2 the arrow runs from about 414 to 488.
        const auto x = juce::jlimit (4.0f, 728.0f, soundX (q * ratio()));
        if (std::abs (x - s) > 3.0f)
        {
            // The sign mirrors shaft and head for downward shifts. The shaft stops 6 pixels short
            // of the tip and the head is 7 long, so they overlap without a gap.
            const float d = x > s ? 1.0f : -1.0f;
            g.setColour (c);
            g.drawLine (s, 46.0f, x - 6.0f * d, 46.0f, 1.4f);
            juce::Path head;
            head.addTriangle (x, 46.0f, x - 7.0f * d, 42.0f, x - 7.0f * d, 50.0f);
            g.fillPath (head);
        }
        const auto label = referenceArrowText();
        const auto font = getFont (9.0f);
        const auto w = font.getStringWidthFloat (label) + 10.0f;
        const juce::Rectangle<float> box ((x + s) / 2.0f - w / 2.0f, 27.0f, w, 14.0f);
        g.setColour (captionBox.withAlpha (0.85f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (brightText);
        g.setFont (font);
        g.drawText (label, box, juce::Justification::centred, false);

        drawCaption (g, caption());
        drawLegend (g, 590.0f, "Input", "Shifted", false);
    }

    g.setColour (panelFill);
    g.fillRoundedRectangle (0.0f, 196.0f, 732.0f, 48.0f, 6.0f);
    for (int i = -24; i <= 24; ++i)
    {
        const auto x = rulerX (i);
        // Octave ticks are tallest, then those at multiples of three semitones. All end at y =
        // 236, so a smaller top means a longer tick.
        const float top = i % 12 == 0 ? 204.0f : (i % 3 == 0 ? 214.0f : 220.0f);
        g.setColour (i == 0 ? tickZero : (i % 12 == 0 ? tickOctave : tickDim));
        g.fillRect (x - 0.5f, top, 1.0f, 236.0f - top);
    }
    const auto marker = rulerX (shift());
    g.setColour (c);
    // The bar grows from the zero mark at 366 in either direction; taking the smaller x as its
    // left edge keeps the width positive for negative shifts.
    g.fillRoundedRectangle (juce::jmin (marker, 366.0f), 226.0f, std::abs (marker - 366.0f), 4.0f, 2.0f);
    g.fillEllipse (marker - 8.0f, 220.0f, 16.0f, 16.0f);

    g.setColour (gridText);
    g.setFont (getFont (9.0f));
    for (int m = -24; m <= 24; m += 12)
        g.drawText ((m > 0 ? "+" : "") + juce::String (m) + " st", juce::Rectangle<float> (rulerX (m) - 25.0f, 250.0f, 50.0f, 12.0f),
                    juce::Justification::centred, false);
}

// Converts a position to a shift in whole semitones and hands it to onPitchPicked. Without a
// callback, or outside the active area, nothing happens.
void ShiftView::pickPitch (const juce::MouseEvent& e)
{
    if (! onPitchPicked)
        return;
    const auto x = e.position.x, y = e.position.y;
    if (soundDesign())
    {
        if (y < 192.0f)
            return;
        // Inverse of rulerX, rounded to a semitone: x = 508.5 gives 10. Positions past either end
        // are held at 24 semitones.
        const auto s = juce::jlimit (-24.0, 24.0, std::round ((x - 24.0) / 684.0 * 48.0 - 24.0));
        onPitchPicked ((float) s);
        return;
    }
    if (y < 186.0f)
        return;
    int key = -1;
    // Black keys are tested first because they lie over the white ones. The limits 220 and 244 are
    // the key top of 186 plus the drawn heights 34 and 58, and must follow drawKey.
    for (int note = 36; note <= 83 && key < 0; ++note)
        if (isBlackKey (note) && keyLeft (note) <= x && x < keyLeft (note) + 15.0f && y < 220.0f)
            key = note;
    for (int note = 36; note <= 83 && key < 0; ++note)
        if (! isBlackKey (note) && keyLeft (note) <= x && x < keyLeft (note) + keyPitch - 1.0f && y < 244.0f)
            key = note;
    if (key < 0)
        return;
    // The shift is relative to the current reference: key 64 against note 57 gives +7, while key
    // 83 would give 26 and is held at 24. The same key can thus mean another shift once the
    // detected pitch changes.
    onPitchPicked ((float) juce::jlimit (-24, 24, key - referenceNote()));
}

void ShiftView::mouseDown (const juce::MouseEvent& e) { pickPitch (e); }

// Each drag event on the ruler reports again, so the callback may receive the same semitone
// several times in a row.
void ShiftView::mouseDrag (const juce::MouseEvent& e)
{
    if (soundDesign())
        pickPitch (e);
}
} // namespace kelvor
