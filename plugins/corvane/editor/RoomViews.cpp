/*
 * Turns the processor's impulse and room profile into plots. ImpulseView works in two stages:
 * update reduces a new impulse to one level per 2 ms and stores it, and paint draws from that
 * stored envelope, so repainting never scans the samples. DetailView stores nothing and reads the
 * profile, the decay setting and the tone curve at each paint, so it shows changes only when its
 * owner repaints it. Both map seconds, decibels or hertz to pixels through small local functions
 * that the grid, labels and curves share.
 */
#include "plugins/corvane/editor/RoomViews.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/corvane/CorvaneParameters.h"

namespace
{
const juce::Colour accent (0xffe8b84a), text (0xffe6e6ea), muted (0xffa2a2ac), caption (0xff8e8e98), well (0xff08080a),
    panel (0xff0d0d0f), grid (0xff1e1e23), gridZero (0xff2a2a30), earlyColour (0xfff3dca0);

// Titles fill the top 30 px of a panel; the plots below start at or under that height.
void drawTitle (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& title)
{
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.setColour (caption);
    g.drawText (title, juce::Rectangle<float> (b.getX() + 16.0f, b.getY(), b.getWidth() - 32.0f, 30.0f), juce::Justification::centredLeft, false);
}
} // namespace

void ImpulseView::update()
{
    const int version = processor.getImpulseVersion();
    // The timer calls this many times a second, so an unchanged version must return before the
    // impulse is copied.
    if (version == lastVersion)
        return;
    lastVersion = version;
    const auto copy = processor.getImpulse();
    rate = copy.sampleRate;
    earlyEnd = copy.earlyEnd;
    envelope.clear();
    // Fewer than two samples leave the envelope empty, which paint answers with its prompt.
    if (copy.samples.size() >= 2)
    {
        // The tiny starting value keeps the division below valid for an all-zero impulse.
        float peak = 1.0e-9f;
        for (float v : copy.samples)
            peak = std::max (peak, std::abs (v));
        // 2 ms is 96 samples at 48000 Hz. The minimum of 1 keeps the loop moving forward at very
        // low rates.
        const int window = std::max (1, (int) (rate * 0.002));
        for (std::size_t start = 0; start < copy.samples.size(); start += (std::size_t) window)
        {
            float windowPeak = 0.0f;
            for (std::size_t i = start; i < std::min (copy.samples.size(), start + (std::size_t) window); ++i)
                windowPeak = std::max (windowPeak, std::abs (copy.samples[i]));
            // Level relative to the loudest sample: half the peak gives about -6 dB. The added
            // 1e-9 avoids the logarithm of zero and puts silence near -180 dB.
            envelope.push_back (20.0f * std::log10 (windowPeak / peak + 1.0e-9f));
        }
    }
    repaint();
}

void ImpulseView::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    tolva::drawTrack (g, b, 10.0f, panel);
    drawTitle (g, b, "IMPULSE RESPONSE");

    if (! processor.getProfile().hasRoom || envelope.empty())
    {
        g.setFont (tolva::getFont (12.5f));
        g.setColour (muted);
        g.drawFittedText ("No room yet.\nCapture a production line, or pick a saved room.", b.reduced (16.0f).toNearestInt(),
                          juce::Justification::centred, 3);
        return;
    }

    // The extra 22 px on the left hold the dB labels, and the 24 px at the bottom the time labels.
    const float left = b.getX() + 16.0f + 22.0f, right = b.getRight() - 16.0f, top = b.getY() + 32.0f, bottom = b.getBottom() - 24.0f;
    const float width = right - left, height = bottom - top;
    const auto n = envelope.size();
    // Rounds the length up to the next quarter second, with 0.25 s as the minimum. 650 windows
    // last 1.3 s: 1.3 x 4 = 5.2, rounded up to 6, gives a span of 1.5 s.
    const double span = std::max (0.25, std::ceil ((double) n * 0.002 * 4.0) * 0.25);
    const auto xOf = [&] (double seconds) { return left + (float) (seconds / span) * width; };
    // 0 dB lies at the top and -72 dB at the bottom, so -36 dB is halfway; quieter levels rest on
    // the bottom line.
    const auto yOf = [&] (float db) { return top + height * juce::jlimit (0.0f, 1.0f, -db / 72.0f); };

    g.setFont (tolva::getFont (9.0f));
    for (int db : { 0, -24, -48, -72 })
    {
        g.setColour (grid);
        g.fillRect (juce::Rectangle<float> (left, yOf ((float) db), width, 1.0f));
        g.setColour (caption);
        g.drawText (juce::String (db), juce::Rectangle<float> (b.getX() + 8.0f, yOf ((float) db) - 6.0f, 26.0f, 12.0f), juce::Justification::centredRight, false);
    }
    const double step = span <= 0.5 ? 0.1 : span <= 1.5 ? 0.25 : span <= 4.0 ? 0.5 : 1.0;
    // The small tolerance keeps the last label when repeated adding lands just above the span.
    for (double t = 0.0; t <= span + 1e-9; t += step)
        g.drawText (juce::String (t, step == 0.1 ? 1 : 2) + " s", juce::Rectangle<float> (xOf (t) - 24.0f, bottom + 4.0f, 48.0f, 12.0f),
                    juce::Justification::centred, false);

    // Builds a closed shape down to the bottom line for windows from up to, but not including, to.
    // The early return also protects to - 1 from wrapping below zero.
    const auto area = [&] (std::size_t from, std::size_t to) {
        juce::Path p;
        if (from >= to)
            return p;
        p.startNewSubPath (xOf ((double) from * 0.002), bottom);
        for (std::size_t i = from; i < to; ++i)
            p.lineTo (xOf ((double) i * 0.002), yOf (envelope[i]));
        p.lineTo (xOf ((double) (to - 1) * 0.002), bottom);
        p.closeSubPath();
        return p;
    };
    // Converts the end of the early part from samples to windows, rounded up and limited to the
    // envelope. At 48000 Hz, 3840 samples / 96 = 40 windows, or 80 ms.
    const auto earlyWindow = std::min (n, (std::size_t) std::max (0, (int) std::ceil (earlyEnd / (rate * 0.002))));
    const auto firstEarly = std::min (earlyWindow, (std::size_t) 1); // from 2 ms on
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.55f), 0.0f, top, accent.withAlpha (0.08f), 0.0f, bottom, false));
    // The late part starts one window early so that the two shapes meet without a gap. With 40
    // early windows, early covers 1 to 39 and late begins at 39.
    g.fillPath (area (earlyWindow > 0 ? earlyWindow - 1 : 0, n));
    g.setColour (earlyColour.withAlpha (0.75f));
    g.fillPath (area (firstEarly, earlyWindow));
    g.setColour (text);
    // The first window is the direct sound, drawn as a narrow bar. Reading envelope[0] is valid
    // because an empty envelope returned above.
    g.fillRect (juce::Rectangle<float> (left, yOf (envelope[0]), 2.0f, bottom - yOf (envelope[0])));

    const float lx = b.getRight() - 190.0f, ly = b.getY() + 10.0f;
    const std::tuple<float, const char*, juce::Colour> legend[] = { { 0.0f, "Direct", text }, { 62.0f, "Early", earlyColour }, { 120.0f, "Late", accent } };
    g.setFont (tolva::getFont (10.0f));
    for (const auto& [dx, label, colour] : legend)
    {
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (lx + dx, ly + 4.0f, 10.0f, 4.0f));
        g.setColour (muted);
        g.drawText (label, juce::Rectangle<float> (lx + dx + 14.0f, ly, 60.0f, 12.0f), juce::Justification::centredLeft, false);
    }
}

void DetailView::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto leftPanel = b.withWidth (b.getWidth() * 0.47f);
    const auto rightPanel = b.withLeft (leftPanel.getRight() + 12.0f);
    tolva::drawTrack (g, leftPanel, 10.0f, panel);
    tolva::drawTrack (g, rightPanel, 10.0f, panel);
    drawTitle (g, leftPanel, "REVERB TIME");
    drawTitle (g, rightPanel, "TONE MATCH");

    const auto room = processor.getProfile();
    const float decay = processor.getTree().getRawParameterValue (corvane::ids::decay)->load() / 100.0f;

    // Reverberation time per octave band.
    std::array<float, corvane::octaveBands> values {};
    float largest = 0.0f;
    for (int i = 0; i < corvane::octaveBands; ++i)
    {
        // The bars follow the decay setting, not just the measurement. Without a room they stay at
        // zero and get no numbers.
        values[(std::size_t) i] = room.hasRoom ? room.rt60[(std::size_t) i] * decay : 0.0f;
        largest = std::max (largest, values[(std::size_t) i]);
    }
    // The scale adapts to the longest band with 5 % headroom, but never covers less than 0.525 s,
    // so a very dry room still looks short. A longest time of 0.8 s gives a scale of 0.84 and a
    // bar about 95 % high.
    const float scale = std::max (0.5f, largest) * 1.05f;
    // Seven slots, one per band; this divisor and bandNames must both agree with octaveBands. A
    // bar takes 56 % of its slot, with 22 % free on each side.
    const float slot = (leftPanel.getWidth() - 32.0f) / 7.0f;
    const float barTop = leftPanel.getY() + 44.0f, barBottom = leftPanel.getBottom() - 22.0f;
    static const char* bandNames[] = { "125", "250", "500", "1k", "2k", "4k", "8k" };
    for (int i = 0; i < corvane::octaveBands; ++i)
    {
        const float x = leftPanel.getX() + 16.0f + (float) i * slot + 0.22f * slot, w = 0.56f * slot;
        tolva::drawTrack (g, { x, barTop, w, barBottom - barTop }, 2.0f, well);
        const float filled = (barBottom - barTop) * juce::jlimit (0.0f, 1.0f, values[(std::size_t) i] / scale);
        g.setColour (accent);
        g.fillRoundedRectangle ({ x, barBottom - filled, w, filled }, 2.0f);
        g.setFont (tolva::getFont (9.0f));
        g.setColour (caption);
        g.drawText (bandNames[i], juce::Rectangle<float> (x - 6.0f, barBottom + 4.0f, w + 12.0f, 12.0f), juce::Justification::centred, false);
        if (room.hasRoom)
        {
            const float v = values[(std::size_t) i];
            g.setFont (tolva::getFont (9.0f, true));
            g.setColour (text);
            // Two decimals below one second, one from there on: 0.42 and 1.4. The number rides on
            // top of its bar, and the bars start low enough for it to clear the title.
            g.drawText (juce::String (v, v < 1.0f ? 2 : 1), juce::Rectangle<float> (x - 8.0f, barBottom - filled - 13.0f, w + 16.0f, 12.0f),
                        juce::Justification::centred, false);
        }
    }

    // Tone match.
    const float left = rightPanel.getX() + 38.0f, right = rightPanel.getRight() - 16.0f;
    const float top = rightPanel.getY() + 30.0f, bottom = rightPanel.getBottom() - 20.0f;
    // Covers -15 to +15 dB with 0 in the middle. +12 dB gives 0.5 - 0.4, a tenth of the height
    // from the top; values outside the range are held at the edge.
    const auto yOf = [&] (float db) { return top + (bottom - top) * (0.5f - juce::jlimit (-15.0f, 15.0f, db) / 30.0f); };
    // A logarithmic axis from 63 Hz to 16 kHz, so equal ratios take equal widths; 1 kHz falls
    // almost exactly in the middle.
    const auto xOf = [&] (float hz) { return left + (right - left) * (float) (std::log (hz / 63.0) / std::log (16000.0 / 63.0)); };
    g.setFont (tolva::getFont (9.0f));
    for (int db : { -12, 0, 12 })
    {
        g.setColour (db == 0 ? gridZero : grid);
        g.fillRect (juce::Rectangle<float> (left, yOf ((float) db), right - left, 1.0f));
        g.setColour (caption);
        g.drawText (db > 0 ? "+12" : juce::String (db), juce::Rectangle<float> (rightPanel.getX() + 6.0f, yOf ((float) db) - 6.0f, 28.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }
    for (auto [hz, label] : { std::pair { 100.0f, "100" }, std::pair { 1000.0f, "1k" }, std::pair { 10000.0f, "10k" } })
        g.drawText (label, juce::Rectangle<float> (xOf (hz) - 20.0f, bottom + 4.0f, 40.0f, 12.0f), juce::Justification::centred, false);

    if (room.hasRoom)
    {
        const auto curve = processor.getImpulse().toneCurve;
        juce::Path path;
        for (int j = 0; j < corvane::thirdOctaveBands; ++j)
        {
            // Curve values and band centres are paired by index, so both need thirdOctaveBands
            // entries in the same order.
            const juce::Point<float> p (xOf (corvane::thirdOctaveCentres()[(std::size_t) j]), yOf (curve[(std::size_t) j]));
            if (j == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        // The wide, faint stroke goes first, as a glow beneath the thin line.
        g.setColour (accent.withAlpha (0.25f));
        g.strokePath (path, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (accent);
        g.strokePath (path, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setFont (tolva::getFont (9.5f));
        g.setColour (room.hasAdr ? muted : caption);
        // The curve is drawn even before an ADR line exists; the caption then says it is compared
        // with typical speech.
        g.drawText (room.hasAdr ? "vs. your ADR line" : "vs. typical speech - capture the ADR line",
                    juce::Rectangle<float> (rightPanel.getRight() - 216.0f, b.getY() + 8.0f, 200.0f, 14.0f), juce::Justification::centredRight, true);
    }
}
