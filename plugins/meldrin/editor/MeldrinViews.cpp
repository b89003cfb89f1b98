/*
 * Draws the captured region as bars on a decibel scale, with the restored version laid over the
 * original. Each paint reads the processor's state and reduces the audio to one peak per bar
 * inside readRegion; the drawing itself happens after that call, from the two peak arrays. Job
 * progress, the host's play head, the region's times and a colour key go on top. With no region,
 * two lines of instructions take the place of all this.
 */
#include "plugins/meldrin/editor/MeldrinViews.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

namespace
{
const juce::Colour text (0xffe6e6ea), soft (0xffa2a2ac), dim (0xff8e8e98), faint (0xff6e6e7c), amber (0xffe8b84a),
    background (0xff0b0b0d);

float barHalf (float peak, float height)
{
    // Maps -60 to 0 dB onto the bar's half height: a peak of 0.1 is -20 dB, two thirds of the way,
    // or 20 pixels when the height is 60. Silence skips the logarithm, and peaks above 1 stop at
    // full height.
    const float level = peak > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (peak)) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f) * height / 2.0f;
}
} // namespace

juce::String RegionView::formatRegionTime (double sampleRate, juce::int64 samples)
{
    const double seconds = sampleRate > 0.0 ? (double) samples / sampleRate : 0.0;
    const int minutes = (int) std::floor (seconds / 60.0);
    // At 48,000 Hz, 3,000,000 samples are 62.5 seconds and read "1:02.50". The padding to five
    // characters keeps the leading zero of the seconds.
    return juce::String (minutes) + ":" + juce::String (seconds - minutes * 60.0, 2).paddedLeft ('0', 5);
}

void RegionView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    tolva::drawTrack (g, bounds, 10.0f, juce::Colour (0xff0d0d0f));

    const float left = x + 16.0f, top = y + 18.0f, m = juce::jmax (w - 32.0f, 0.0f);
    const float H = juce::jmax (juce::jmax (h - 36.0f, 0.0f) - 6.0f, 0.0f), mid = top + H / 2.0f;
    const int state = processor.getCaptureState();
    const int length = processor.getRegionLength();
    const double rate = processor.getCurrentSampleRate();

    // Returning here also protects the play head's division by length further down.
    if (length <= 0)
    {
        g.setFont (tolva::getFont (13.0f));
        g.setColour (soft);
        const juce::Rectangle<float> wave (left, top, m, H);
        g.drawText (state == MeldrinProcessor::armed ? juce::String::fromUTF8 ("Ready \xe2\x80\x93 start playback at the part you want to restore.")
                                                    : juce::String ("Press Capture, then play the part of the dialogue you want to restore."),
                    wave, juce::Justification::centred, true);
        g.setFont (tolva::getFont (10.5f));
        g.setColour (dim);
        const float hintTop = top + H / 2.0f + 14.0f;
        g.drawText ("Stop playback when it's done - Meldrin processes it on your GPU and plays it back in place.",
                    juce::Rectangle<float> (left, hintTop, m, juce::jmax (0.0f, top + H - hintTop)), juce::Justification::centredTop, true);
        return;
    }

    // One bar for every two pixels: a view 704 wide has 672 usable pixels and 336 bars. The
    // minimum of two keeps the divisions by n valid in a very narrow view.
    const int n = juce::jmax ((int) m / 2, 2);
    // Zeroing both arrays first means that an early return from the callback below leaves flat
    // bars, not those of the previous paint.
    originalPeaks.assign ((std::size_t) n, 0.0f);
    restoredPeaks.assign ((std::size_t) n, 0.0f);
    const int v = processor.getCapturedSamples();
    const bool withRestored = processor.hasRestoredAudio();
    if (v > 0)
        processor.readRegion ([&] (const tolva::CaptureStore& original, const juce::AudioBuffer<float>& restoredAudio) {
            if (original.getReadyFrames() < v)
                return;
            const bool readRestored = withRestored && restoredAudio.getNumSamples() >= v;
            for (int k = 0; k < n; ++k)
            {
                // The product needs 64 bits: bar 335 of a 14,400,000-sample region passes four
                // billion. The end is at least one past the start, so a region with fewer samples
                // than bars still gives each bar a sample.
                const int a = (int) ((juce::int64) k * v / n);
                const int b = juce::jmax (a + 1, (int) ((juce::int64) (k + 1) * v / n));
                // The stride keeps a bar to at most 127 reads however long the region is, which
                // keeps the time inside readRegion short. A brief peak between two reads can be
                // missed.
                const int s = juce::jmax ((b - a) / 64, 1);
                float peak = 0.0f, restoredPeak = 0.0f;
                for (int i = a; i < b && i < v; i += s)
                {
                    // The picture shows channel 0; the other channel has no influence on it.
                    peak = juce::jmax (peak, std::abs (original.sample (0, i)));
                    if (readRestored)
                        restoredPeak = juce::jmax (restoredPeak, std::abs (restoredAudio.getSample (0, i)));
                }
                originalPeaks[(std::size_t) k] = peak;
                restoredPeaks[(std::size_t) k] = restoredPeak;
            }
        });

    g.setColour (juce::Colour (0xff1e1e23));
    g.fillRect (juce::Rectangle<float> (left, (float) juce::roundToInt (mid), m, 1.0f));
    const bool working = state == MeldrinProcessor::restoring || state == MeldrinProcessor::restored;
    for (int k = 0; k < n; ++k)
    {
        const float bx = left + (float) k * m / (float) n;
        const float half = barHalf (originalPeaks[(std::size_t) k], H);
        // The original fades once a restore is running or done, so the amber bars stand out
        // against it.
        g.setColour (faint.withAlpha (working ? 0.55f : 0.9f));
        g.fillRect (juce::Rectangle<float> (bx, mid - half, 1.2f, 2.0f * half));
        if (working && restoredPeaks[(std::size_t) k] > 0.0f)
        {
            const float halfR = barHalf (restoredPeaks[(std::size_t) k], H);
            g.setColour (amber.withAlpha (0.85f));
            g.fillRect (juce::Rectangle<float> (bx + 0.6f, mid - 0.98f * halfR, 1.0f, 1.96f * halfR));
        }
    }
    if (state == MeldrinProcessor::restoring)
    {
        // The part still to be done is darkened: at a quarter, with 672 usable pixels, the shade
        // begins 168 pixels from the left.
        const float P = left + m * processor.getJobProgress();
        g.setColour (background.withAlpha (0.55f));
        g.fillRect (juce::Rectangle<float> (P, top, left + m - P, H));
        g.setColour (amber);
        g.fillRect (juce::Rectangle<float> (P - 1.0f, top, 2.0f, H));
    }

    const auto start = processor.getRegionStart();
    const auto d = processor.getHostPosition() - start;
    // The end is exclusive: the play head shows on the region's first sample and disappears at
    // start + length.
    if (d >= 0 && d < length)
    {
        g.setColour (text);
        g.fillRect (juce::Rectangle<float> (left + (float) d * m / (float) length - 0.75f, top - 6.0f, 1.5f, H + 12.0f));
    }

    g.setFont (tolva::getFont (10.0f));
    g.setColour (dim);
    const float bottom = y + h;
    g.drawText (formatRegionTime (rate, start), juce::Rectangle<float> (left, bottom - 15.0f, 100.0f, 12.0f), juce::Justification::centredLeft, true);
    g.drawText (formatRegionTime (rate, start + length) + juce::String::fromUTF8 ("  \xc2\xb7  ") + juce::String ((double) length / rate, 1) + " s",
                juce::Rectangle<float> (left + m - 200.0f, bottom - 15.0f, 200.0f, 12.0f), juce::Justification::centredRight, true);

    // The key is anchored to the right edge and sits above the waveform, which starts 18 pixels
    // down.
    const float K = x + w - 160.0f;
    g.setColour (faint);
    g.fillRect (juce::Rectangle<float> (K, 9.0f, 10.0f, 2.0f));
    g.setColour (soft);
    g.drawText ("Original", juce::Rectangle<float> (K + 14.0f, 4.0f, 60.0f, 12.0f), juce::Justification::centredLeft, true);
    g.setColour (amber);
    g.fillRect (juce::Rectangle<float> (K + 76.0f, 9.0f, 10.0f, 2.0f));
    g.setColour (soft);
    g.drawText ("Restored", juce::Rectangle<float> (K + 90.0f, 4.0f, 60.0f, 12.0f), juce::Justification::centredLeft, true);
}

