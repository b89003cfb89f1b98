/*
 * Draws the equaliser's response over a spectrum analyser and lets the mouse edit the bands
 * through their handles. Edits go to the processor's parameters and the drawing reads the settings
 * back from the processor, so no copy of a band is kept beyond the start values of a drag. The
 * selected band ties the two sides together: it decides which handle wins a hit test, which band
 * the wheel falls back to, and which curve and information box paint adds. updateAnalyser
 * refreshes the smoothed spectrum that paint later reads, but does not ask for a repaint itself.
 */
#include "plugins/tonvar/editor/EqGraph.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

using namespace tolva;

namespace
{
constexpr int fftSize = 4096;

// Takes a plain value (Hz, dB, Q) and normalises it, as the host expects 0 to 1. It opens no
// gesture, so the caller must have one open: a drag does so in mouseDown, single edits go through
// setParameterAsGesture.
void setParameter (juce::RangedAudioParameter* p, float plainValue)
{
    if (p != nullptr)
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

void setParameterAsGesture (juce::RangedAudioParameter* p, float plainValue)
{
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    setParameter (p, plainValue);
    p->endChangeGesture();
}
} // namespace

EqGraph::EqGraph (TonvarProcessor& p)
    : processor (p),
      window ((size_t) fftSize),
      timeBuffer ((size_t) fftSize, 0.0f),
      fftBuffer ((size_t) fftSize * 2, 0.0f),
      spectrum ((size_t) fftSize / 2 + 1, -120.0f)
{
    // Dividing by fftSize rather than fftSize - 1 gives the periodic Hann window, whose values sum
    // to fftSize / 2; the level scale in updateAnalyser relies on that sum.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) fftSize);
}

EqGraph::~EqGraph() = default;

// The dB range is a property of the state tree, not a parameter, and counts as 18 until it has
// been stored. The lower limit of 1 also keeps the divisions by the range away from zero.
float EqGraph::getRange() const
{
    const auto& v = processor.getTree().state["range"];
    return juce::jlimit (1.0f, 60.0f, v.isVoid() ? 18.0f : (float) v);
}

// Logarithmic axis over three decades: 20 Hz lands at x = 0, 20 kHz at the full width and about
// 632 Hz in the middle. The frequency must be above zero.
float EqGraph::xForFrequency (double f) const
{
    return (float) (std::log (f / 20.0) / std::log (1000.0)) * (float) getWidth();
}

// The inverse of xForFrequency; a component without a width yet is taken as one pixel wide, to
// avoid dividing by zero.
double EqGraph::frequencyForX (float x) const
{
    return 20.0 * std::pow (1000.0, (double) x / juce::jmax (1, getWidth()));
}

float EqGraph::yForDb (double db, float range) const
{
    return zeroDbY - (float) db * pixelsPerRange / range;
}

// A gain beyond the shown range leaves the handle at the edge of that range, so it can still be
// grabbed. Types without gain sit on the 0 dB line. The band's own gain is used here, without the
// scale that paint applies to the curves.
juce::Point<float> EqGraph::handlePosition (const tonvar::BandSettings& b, float range) const
{
    const auto y = tonvar::BandSettings::usesGain (b.type)
                       ? zeroDbY - juce::jlimit (-range, range, (float) b.gain) * pixelsPerRange / range
                       : zeroDbY;
    return { xForFrequency (b.frequency), y };
}

// The selected band is tried first, so it keeps the mouse when handles overlap. The others go from
// the highest number down because paint draws them in ascending order, which puts the highest on
// top. The reach of 13 pixels exceeds the drawn radius of 9. Returns -1 when no handle is near.
int EqGraph::bandAt (juce::Point<float> p) const
{
    const auto range = getRange();
    auto near = [&] (int band) { return handlePosition (processor.getBand (band), range).getDistanceFrom (p) <= 13.0f; };
    if (near (selectedBand))
        return selectedBand;
    for (int band = tonvar::numBands - 1; band >= 0; --band)
        if (near (band))
            return band;
    return -1;
}

// Bands count from 0 in the code but from 1 in the parameter names: band 0 with suffix "freq"
// gives "b1_freq".
juce::RangedAudioParameter* EqGraph::getBandParameter (int band, const char* suffix) const
{
    return processor.getTree().getParameter ("b" + juce::String (band + 1) + "_" + suffix);
}

void EqGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (bandAt (e.position) >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

// Freezes the band and its starting frequency and gain for the drag. Both gestures are opened even
// for a type without gain, and mouseUp closes the same two, so each begin has its end whatever the
// type does in between.
void EqGraph::mouseDown (const juce::MouseEvent& e)
{
    const auto b = bandAt (e.position);
    if (b < 0)
        return;
    draggedBand = b;
    if (b != selectedBand)
    {
        selectedBand = b;
        if (onBandSelected)
            onBandSelected (b);
    }
    repaint();
    const auto settings = processor.getBand (b);
    dragStartFrequency = settings.frequency;
    dragStartGain = settings.gain;
    // One gesture per parameter spans the whole drag.
    for (auto* suffix : { "freq", "gain" })
        if (auto* p = getBandParameter (b, suffix))
            p->beginChangeGesture();
}

// Each value is worked out from the start of the drag and the total offset, not from the previous
// event, so rounding and limits do not add up on the way. With a width of 600, moving 200 pixels
// to the right multiplies the frequency by 10.
void EqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedBand < 0)
        return;
    const auto k = e.mods.isShiftDown() ? 0.15 : 1.0;
    const auto offset = e.getOffsetFromDragStart();
    const auto freq = juce::jlimit (20.0, 20000.0, dragStartFrequency * std::pow (1000.0, offset.x * k / juce::jmax (1, getWidth())));
    setParameter (getBandParameter (draggedBand, "freq"), (float) freq);
    if (tonvar::BandSettings::usesGain (processor.getBand (draggedBand).type))
    {
        // The offset is subtracted because y grows downwards. A move of pixelsPerRange changes the
        // gain by the whole shown range, which keeps the handle under the mouse; the limit is 24
        // dB whatever the range.
        const auto gain = juce::jlimit (-24.0, 24.0, dragStartGain - offset.y * k * getRange() / pixelsPerRange);
        setParameter (getBandParameter (draggedBand, "gain"), (float) gain);
    }
}

void EqGraph::mouseUp (const juce::MouseEvent&)
{
    if (draggedBand < 0)
        return;
    for (auto* suffix : { "freq", "gain" })
        if (auto* p = getBandParameter (draggedBand, suffix))
            p->endChangeGesture();
    draggedBand = -1;
}

void EqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto b = bandAt (e.position);
    if (b >= 0)
        setParameterAsGesture (getBandParameter (b, "on"), processor.getBand (b).on ? 0.0f : 1.0f);
}

void EqGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto b = bandAt (e.position);
    if (b < 0)
        b = selectedBand;
    // A purely horizontal scroll ends here, before it could change the selection.
    if (wheel.deltaY == 0.0f)
        return;
    if (b != selectedBand)
    {
        selectedBand = b;
        if (onBandSelected)
            onBandSelected (b);
    }
    repaint();
    const auto q = processor.getBand (b).q;
    // The two factors are reciprocals, so a step up and a step down cancel: 1.0 goes to 1.12 and
    // back to 1.0. Only the wheel's direction counts, not how far it moved.
    const auto next = juce::jlimit (0.1, 18.0, wheel.deltaY > 0.0f ? q * 1.12 : q * 0.89285713);
    setParameterAsGesture (getBandParameter (b, "q"), (float) next);
}

// With the analyser setting at 2 nothing is read and the spectrum keeps its last values, from
// which the smoothing goes on later. Setting 1 takes the post ring, any other the pre ring.
void EqGraph::updateAnalyser()
{
    const auto a = (int) processor.getTree().getRawParameterValue ("analyser")->load();
    if (a == 2)
        return;
    const auto& ring = a == 1 ? processor.getPostRing() : processor.getPreRing();
    const auto n = processor.getRingWriteIndex();
    // Copies the latest fftSize samples, oldest first. Adding ringSize keeps the index from going
    // negative after a wrap: with n = 100, the first sample comes from ringSize - 3996.
    for (int k = 0; k < fftSize; ++k)
        timeBuffer[(size_t) k] = ring[(size_t) ((n - fftSize + k + TonvarProcessor::ringSize) % TonvarProcessor::ringSize)]
                                     .load (std::memory_order_relaxed);

    for (int i = 0; i < fftSize; ++i)
        fftBuffer[(size_t) i] = timeBuffer[(size_t) i] * window[(size_t) i];
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
    // The transform works in place and needs twice fftSize floats; its magnitudes replace the
    // samples, so the buffer has to be filled anew each time.
    fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), true);

    for (size_t j = 0; j < spectrum.size(); ++j)
    {
        // A sine of amplitude 1 centred on a bin reaches 4096 / 2 * 0.5 = 1024 under the Hann
        // window, so it reads 0 dB. The floor keeps silence at -140 dB instead of the logarithm of
        // zero.
        const auto level = 20.0f * std::log10 (juce::jmax (fftBuffer[j] / 1024.0f, 1.0e-7f));
        auto& s = spectrum[j];
        // Rises fast and falls slowly: from -60 towards -20 dB the first step reaches -40, from
        // -20 towards -60 only -24.8.
        s += (level - s) * (level > s ? 0.5f : 0.12f);
    }
}

// Reads the level over the two pixels around x. Where these span less than one bin, at the low
// end, it interpolates between neighbouring bins, as the curve would otherwise show steps; where
// they span more, it averages the bins so that narrow peaks are not skipped.
float EqGraph::spectrumAt (float x, float binWidth) const
{
    const auto W = (float) getWidth();
    const auto fLo = (float) frequencyForX (juce::jmax (x - 1.0f, 0.0f)) / binWidth;
    const auto fHi = (float) frequencyForX (juce::jmin (x + 1.0f, W)) / binWidth;
    if (fHi - fLo < 1.0f)
    {
        const auto c = (fLo + fHi) / 2.0f;
        // The limit of 2047 leaves m + 1 at 2048, the last of the spectrum's 2049 entries.
        const auto m = juce::jlimit (0, 2047, (int) c);
        const auto t = juce::jlimit (0.0f, 1.0f, c - (float) m);
        return (1.0f - t) * spectrum[(size_t) m] + t * spectrum[(size_t) m + 1];
    }
    const auto m = juce::jlimit (0, 2048, (int) fLo);
    const auto e = juce::jlimit (m, 2048, (int) fHi);
    double sum = 0.0;
    // The mean is taken over power, not dB: bins at 0 and -20 dB average to about -3 dB, not -10.
    for (int i = m; i <= e; ++i)
        sum += std::pow (10.0, spectrum[(size_t) i] / 10.0);
    return (float) (10.0 * std::log10 (sum / (e - m + 1) + 1.0e-12));
}

juce::String EqGraph::describeBand (const tonvar::BandSettings& b)
{
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    // Gives "950 Hz", "2.50 kHz" and "12.0 kHz".
    const auto f = b.frequency < 1000.0 ? juce::String (juce::roundToInt (b.frequency)) + " Hz"
                                        : juce::String (b.frequency / 1000.0, b.frequency < 10000.0 ? 2 : 1) + " kHz";
    if (tonvar::BandSettings::usesGain (b.type))
        return f + dot + (b.gain > 0.0 ? "+" : "") + juce::String (b.gain, 1) + " dB" + dot + "Q " + juce::String (b.q, 2);
    if (b.type == tonvar::notch)
        return f + dot + "Q " + juce::String (b.q, 2);
    static const char* slopes[] = { "12", "24", "48" };
    return f + dot + slopes[juce::jlimit (0, 2, b.slopeIndex)] + " dB/oct";
}

void EqGraph::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto R = getRange();
    const juce::Rectangle<float> area (0.0f, 0.0f, W, displayHeight);

    g.setColour (juce::Colour (0xff0f0f12));
    g.fillRoundedRectangle (area, 6.0f);

    // The response, evaluated at every second pixel column.
    const auto rate = processor.getCurrentSampleRate();
    // Until the processor reports a usable rate, the curves are drawn as for 48 kHz.
    const auto sr = rate > 8000.0 ? rate : 48000.0;
    const auto scale = processor.getTree().getRawParameterValue ("scale")->load() / 100.0;
    const auto bands = processor.getBands();
    const int columns = (int) W / 2 + 1;
    std::vector<float> total ((size_t) columns, 0.0f), own ((size_t) columns, 0.0f);
    for (int bi = 0; bi < tonvar::numBands; ++bi)
    {
        const auto& b = bands[(size_t) bi];
        if (! b.on)
            continue;
        double qs[4];
        const auto n = b.getStageQs (qs);
        std::array<tonvar::BiquadCoefficients, 4> stages;
        // The scale is a percentage: at 50, a band set to +6 dB is drawn with +3 dB.
        const auto gain = tonvar::BandSettings::usesGain (b.type) ? b.gain * scale : 0.0;
        for (int i = 0; i < n; ++i)
            stages[(size_t) i] = tonvar::designBiquad (b.type, sr, b.frequency, gain, qs[i]);
        // Declared outside the loop on purpose: columns from just below half the sample rate
        // upwards, where the response is not evaluated, repeat the last value and the curve runs
        // on flat.
        float v = 0.0f;
        for (int i = 0; i < columns; ++i)
        {
            const auto f = 20.0 * std::pow (1000.0, 2.0 * i / W);
            if (f < 0.4999 * sr)
            {
                const auto w = 2.0 * juce::MathConstants<double>::pi * f / sr;
                double p = 1.0;
                for (int s = 0; s < n; ++s)
                    p *= tonvar::powerResponse (stages[(size_t) s], w);
                v = (float) (10.0 * std::log10 (juce::jmax (p, 1.0e-30)));
            }
            // Adding the bands' dB values equals multiplying their responses, as for filters in
            // series.
            total[(size_t) i] += v;
            if (bi == selectedBand)
                own[(size_t) i] = v;
        }
    }
    // Values are held to 1.3 times the range, so steep cuts do not produce extreme coordinates.
    auto curve = [&] (const std::vector<float>& values)
    {
        juce::Path p;
        for (int i = 0; i < columns; ++i)
        {
            const auto x = juce::jmin (2.0f * (float) i, W);
            const auto y = yForDb (juce::jlimit (-1.3f * R, 1.3f * R, values[(size_t) i]), R);
            if (i == 0)
                p.startNewSubPath (x, y);
            else
                p.lineTo (x, y);
        }
        return p;
    };
    // Takes the path by value: the copy is closed for the fill while the caller's stays open, so
    // its stroke gets no line along the base.
    auto closedTo = [&] (juce::Path p, float y)
    {
        p.lineTo (W, y);
        p.lineTo (0.0f, y);
        p.closeSubPath();
        return p;
    };

    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (area, 6.0f);
        g.reduceClipRegion (clip);

        for (double f : { 30, 40, 60, 70, 80, 90, 300, 400, 600, 700, 800, 900, 3000, 4000, 6000, 7000, 8000, 9000 })
        {
            g.setColour (juce::Colour (0xff151519));
            g.fillRect ((float) juce::roundToInt (xForFrequency (f)), 0.0f, 1.0f, displayHeight);
        }
        for (double f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
        {
            g.setColour (juce::Colour (0xff1c1c21));
            g.fillRect ((float) juce::roundToInt (xForFrequency (f)), 0.0f, 1.0f, displayHeight);
        }

        g.setFont (getFont (9.0f));
        for (int n = 2; n >= -2; --n)
        {
            // Lines stand at thirds of the range: 18 dB gives +12, +6, 0, -6 and -12.
            const auto v = (float) n * R / 3.0f;
            const auto y = (float) juce::roundToInt (yForDb (juce::jlimit (-1.3f * R, 1.3f * R, v), R));
            g.setColour (juce::Colour (n == 0 ? 0xff2e2e35 : 0xff1c1c21));
            g.fillRect (0.0f, y, W, 1.0f);
            g.setColour (palette::mutedText);
            g.drawText ((v > 0.0f ? "+" : "") + juce::String (juce::roundToInt (v)), juce::Rectangle<float> (6.0f, y - 13.0f, 40.0f, 11.0f),
                        juce::Justification::centredLeft, true);
        }

        const auto analyser = (int) processor.getTree().getRawParameterValue ("analyser")->load();
        if (analyser != 2)
        {
            juce::Path spec;
            const auto binWidth = (float) (sr / fftSize);
            for (int i = 0; i < columns; ++i)
            {
                const auto x = juce::jmin (2.0f * (float) i, W);
                const auto f = frequencyForX (x);
                // Tilts the display by 4.5 dB per octave around 1 kHz: 2 kHz is raised by 4.5 dB,
                // 500 Hz lowered by as much.
                const auto level = spectrumAt (x, binWidth) + 4.5f * (float) std::log2 (f / 1000.0);
                // Maps -100 to -10 dB onto the lowest 216 pixels; -55 dB stands 108 pixels above
                // the bottom.
                const auto y = displayHeight - juce::jlimit (0.0f, 1.0f, (level + 100.0f) / 90.0f) * 216.0f;
                if (i == 0)
                    spec.startNewSubPath (x, y);
                else
                    spec.lineTo (x, y);
            }
            g.setColour (palette::mutedText.withAlpha (0.13f));
            g.fillPath (closedTo (spec, displayHeight));
            g.setColour (juce::Colour (0xff4a4a54));
            g.strokePath (spec, juce::PathStrokeType (1.0f));
        }

        const bool bypassed = processor.getTree().getRawParameterValue ("bypass")->load() > 0.5f;
        if (bands[(size_t) selectedBand].on && ! bypassed)
        {
            const auto path = curve (own);
            g.setColour (palette::accent.withAlpha (0.10f));
            g.fillPath (closedTo (path, zeroDbY));
            juce::Path dashed;
            const float dashes[] = { 3.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, path, dashes, 2);
            g.setColour (palette::accent.withAlpha (0.55f));
            g.fillPath (dashed);
        }

        // Bypass only dims the total curve; it still shows what the bands would do.
        const auto c = bypassed ? palette::dim : palette::accent;
        const auto path = curve (total);
        g.setColour (c.withAlpha (0.12f));
        g.fillPath (closedTo (path, zeroDbY));
        g.setColour (c.withAlpha (0.25f));
        g.strokePath (path, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (c);
        g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Handles, then the selected band's information box.
    for (int bi = 0; bi < tonvar::numBands; ++bi)
    {
        const auto& b = bands[(size_t) bi];
        const auto h = handlePosition (b, R);
        const bool selected = bi == selectedBand;
        if (selected)
        {
            g.setColour (palette::accent.withAlpha (0.45f));
            g.drawEllipse (h.x - 15.0f, h.y - 15.0f, 30.0f, 30.0f, 1.0f);
        }
        g.setColour (selected ? (b.on ? palette::accent : palette::dim) : palette::panel);
        g.fillEllipse (h.x - 9.0f, h.y - 9.0f, 18.0f, 18.0f);
        g.setColour (b.on ? palette::accent : juce::Colour (0xff4a4a54));
        g.drawEllipse (h.x - 9.0f, h.y - 9.0f, 18.0f, 18.0f, 1.5f);
        g.setColour (selected ? palette::background : (b.on ? palette::accent : palette::mutedText));
        g.setFont (getFont (10.0f, true));
        g.drawText (juce::String (bi + 1), juce::Rectangle<float> (h.x - 9.0f, h.y - 9.0f, 18.0f, 18.0f), juce::Justification::centred, false);
    }

    const auto& sel = bands[(size_t) selectedBand];
    const auto h = handlePosition (sel, R);
    const auto boxX = juce::jlimit (4.0f, juce::jmax (4.0f, W - 154.0f), h.x - 75.0f);
    // The box sits above the handle, its lower edge 18 pixels from the centre, and moves below
    // when the handle is higher than y = 48: at y = 40 it starts at 58.
    const auto boxY = h.y - 44.0f < 4.0f ? h.y + 18.0f : h.y - 40.0f;
    const juce::Rectangle<float> box (boxX, boxY, 150.0f, 22.0f);
    drawTrack (g, box, 5.0f, juce::Colour (0xff0d0d0f));
    g.setColour (palette::brightText);
    g.setFont (getFont (10.0f));
    g.drawText (describeBand (sel), box, juce::Justification::centred, true);

    g.setColour (palette::mutedText);
    g.setFont (getFont (9.0f));
    const std::pair<double, const char*> labels[] = { { 50, "50" }, { 100, "100" }, { 200, "200" }, { 500, "500" },
                                                      { 1000, "1k" }, { 2000, "2k" }, { 5000, "5k" }, { 10000, "10k" } };
    for (const auto& [f, text] : labels)
        g.drawText (text, juce::Rectangle<float> (xForFrequency (f) + 3.0f, 248.0f, 40.0f, 12.0f), juce::Justification::centredLeft, false);
}
