/*
 * Keeps a scrolling history of about five seconds of sung and corrected pitch and draws it over a
 * grid of semitone rows. update() copies new records from the corrector into a ring, then derives
 * from it the vertical centre of the view and the most recent note. paint() and statusText() read
 * that state and do not advance it, so without regular calls to update() the picture stands still.
 * Pitches are in semitones on the note-number scale, where a record with a sung value of zero or
 * less counts as unvoiced.
 */
#include "plugins/notaro/editor/PitchGraph.h"

#include "plugins/common/KitFont.h"

#include <cmath>

using namespace tolva;

namespace
{
const juce::Colour accent { 0xffe8b84a };

// Distance from the target in hundredths of a semitone: pitch 69.12 against target 69 gives "+12
// ct". Negative values get a typographic minus, so the number itself is made from -d to avoid a
// second sign.
juce::String cents (float pitch, int target)
{
    const int d = juce::roundToInt ((pitch - (float) target) * 100.0f);
    const auto number = d > 0 ? "+" + juce::String (d)
                              : (d < 0 ? juce::String::fromUTF8 ("\xe2\x88\x92") + juce::String (-d) : juce::String ("0"));
    return number + " ct";
}
} // namespace

PitchGraph::PitchGraph (NotaroProcessor& p) : processor (p) {}

void PitchGraph::update()
{
    const auto& engine = processor.getCorrector();
    const std::uint32_t k = engine.getHistoryCounter();
    // The lower bound keeps the division below valid if the engine has no hop size yet.
    const int hop = std::max (2, engine.getHop());
    // Five seconds counted in hops: 48000 Hz with a hop of 256 gives 937 records.
    const int n = std::max (64, (int) std::floor (processor.getSampleRateInUse() * 5.0 / hop));

    // A new sample rate or hop changes the time one record stands for, so the old trace is dropped
    // and reading resumes at the present counter.
    if (n != (int) ring.size())
    {
        ring.assign ((size_t) n, PitchRecord {});
        writePos = 0;
        readCounter = k;
    }
    // The counter restarts when the engine is prepared again.
    if (k < readCounter)
        readCounter = k;
    // Limits the catch-up after a long pause to the newest 4080 records. With the counter at 10000
    // and the reader at 1000, reading resumes at 5920.
    if (k - readCounter > 4080)
        readCounter = k - 4080;
    // Record k itself is not read. After the loop writePos points at the oldest slot, the next to
    // be overwritten, and paint() relies on that to start its trace.
    for (; readCounter != k; ++readCounter)
    {
        ring[(size_t) writePos] = engine.readHistory (readCounter);
        writePos = (writePos + 1) % n;
    }

    // The display centre follows the last two seconds of voice.
    const int span = 2 * n / 5;
    double sum = 0.0;
    int voiced = 0;
    for (int i = 0; i < span; ++i)
    {
        // Steps backwards from the newest record. Adding 2 * n keeps the left side of the
        // remainder from going negative: with writePos 0, i 0 and n 937 the index is 936.
        const auto& r = ring[(size_t) ((writePos - 1 - i + 2 * n) % n)];
        if (r.sung > 0.0f)
        {
            sum += r.sung;
            ++voiced;
        }
    }
    // A handful of voiced records is too little to steer the view, so the centre then stays where
    // it is.
    if (voiced > 8)
    {
        const auto m = (float) (sum / voiced);
        // A negative centre means not set yet and jumps straight to the mean. After that it closes
        // 8 % of the gap per update: from 60 towards a mean of 65 it moves to 60.4, so the grid
        // glides instead of jumping.
        centre = centre < 0.0f ? m : centre + 0.08f * (m - centre);
    }
    else if (centre < 0.0f)
    {
        centre = 60.0f;
    }

    // The recent note: the newest voiced run of one target.
    int runTarget = -1, count = 0;
    bool found = false;
    double sungSum = 0.0, tunedSum = 0.0;
    for (int i = 0; i < std::min (30, n); ++i)
    {
        const auto& r = ring[(size_t) ((writePos - 1 - i + 2 * n) % n)];
        if (r.sung <= 0.0f)
        {
            // An unvoiced record among the newest six cancels the note, as the voice has just
            // stopped or barely begun. Further back it is skipped, so a short gap does not split
            // the run.
            if (i < 6)
            {
                found = false;
                break;
            }
            continue;
        }
        if (! found)
        {
            found = true;
            runTarget = r.target;
        }
        else if (r.target != runTarget)
        {
            break;
        }
        sungSum += r.sung;
        tunedSum += r.tuned;
        ++count;
    }
    // The recent values are kept when no note is found; readers judge their age by
    // ticksSinceVoiced. When one is found, count is at least 1, so the averages cannot divide by
    // zero.
    if (! found)
    {
        ++ticksSinceVoiced;
    }
    else
    {
        recentTarget = runTarget;
        recentSung = (float) (sungSum / count);
        recentTuned = (float) (tunedSum / count);
        ticksSinceVoiced = 0;
    }
    repaint();
}

// The limit of five ticks is also used for the text colour in paint() and for the editor's note
// strip, so the three should change together. A negative target means there was voice but no note
// to pull it to; the sung pitch is then rounded to name the nearest one.
juce::String PitchGraph::statusText() const
{
    if (ticksSinceVoiced <= 5)
    {
        if (recentTarget >= 0)
            return NotaroProcessor::noteName (recentTarget) + juce::String::fromUTF8 ("  \xc2\xb7  sung ") + cents (recentSung, recentTarget)
                   + juce::String::fromUTF8 ("  \xe2\x86\x92  ") + cents (recentTuned, recentTarget);
        return NotaroProcessor::noteName (juce::roundToInt (recentSung))
               + juce::String::fromUTF8 ("  \xc2\xb7  no notes switched on: not corrected");
    }
    return "Listening...";
}

void PitchGraph::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path frame;
    frame.addRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (juce::Colour (0xff0f0f12));
    g.fillPath (frame);
    // Cuts the outermost rows and the traces to the rounded frame.
    g.reduceClipRegion (frame);

    const float C = centre < 0.0f ? 60.0f : centre;
    // The view spans 14 semitones, seven on either side of the centre. With a centre of 60 the
    // bottom edge is 53 and the top 67, and pitch 60 lies at half height.
    const float t = C - 7.0f;
    auto y = [&] (float p) { return h - (p - t) / 14.0f * h; };
    const auto mask = processor.getNoteMask();

    // Goes a little beyond both edges so that rows which are partly visible are still drawn.
    for (int N = (int) std::floor (t) - 1; N <= (int) std::ceil (t + 14.0f) + 1; ++N)
    {
        // In C++ the remainder of a negative number is negative, so 12 is added before the second
        // remainder: N = -1 gives 11.
        const int pc = (N % 12 + 12) % 12;
        const bool allowed = ((mask >> pc) & 1u) != 0;
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        const float top = y ((float) N + 0.5f), bottom = y ((float) N - 0.5f);
        if (allowed)
        {
            g.setColour (accent.withAlpha (0.055f));
            g.fillRect (0.0f, top, w, bottom - top);
        }
        else if (black)
        {
            g.setColour (juce::Colour (0xff0c0c0e));
            g.fillRect (0.0f, top, w, bottom - top);
        }
        g.setColour (juce::Colour (pc == 0 ? 0xff24242a : 0xff18181c));
        g.fillRect (0.0f, std::round (bottom) - 0.5f, w, 1.0f);
        if (allowed)
        {
            g.setColour (accent.withAlpha (0.1f));
            g.fillRect (34.0f, std::round (y ((float) N)) - 0.5f, w - 34.0f, 1.0f);
        }
        if (bottom - top > 9.0f)
        {
            g.setFont (getFont (9.0f, allowed));
            g.setColour (allowed ? accent.withAlpha (0.85f) : juce::Colour (0xff4a4a54));
            g.drawText (NotaroProcessor::noteName (N), juce::Rectangle<float> (6.0f, top, 34.0f, bottom - top),
                        juce::Justification::centredLeft, false);
        }
    }

    const int n = (int) ring.size();
    if (n > 0)
    {
        // Builds a trace from the oldest record at the left to the newest at the right. An
        // unvoiced record ends the current stretch, so silence shows as a gap and not as a line
        // joining two notes.
        auto line = [&] (bool tuned) {
            juce::Path path;
            bool open = false;
            for (int i = 0; i < n; ++i)
            {
                const auto& r = ring[(size_t) ((writePos + i) % n)];
                const float p = tuned ? r.tuned : r.sung;
                if (r.sung <= 0.0f || p <= 0.0f)
                {
                    open = false;
                    continue;
                }
                const juce::Point<float> at (34.0f + (float) i * (w - 42.0f) / (float) n, y (p));
                if (! open)
                    path.startNewSubPath (at);
                else
                    path.lineTo (at);
                open = true;
            }
            return path;
        };
        const juce::PathStrokeType thin (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.setColour (juce::Colour (0xff6e6e7c));
        g.strokePath (line (false), thin);

        // With bypass on, the corrected trace is drawn grey, since that pitch is not what is
        // heard.
        const bool bypassed = processor.getTree().getRawParameterValue ("bypass")->load() > 0.5f;
        const auto tunedColour = bypassed ? juce::Colour (0xff4a4a54) : accent;
        // The path is built once and stroked twice, a wide faint glow first and the narrow line
        // over it.
        const auto tunedPath = line (true);
        g.setColour (tunedColour.withAlpha (0.22f));
        g.strokePath (tunedPath, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (tunedColour);
        g.strokePath (tunedPath, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto status = statusText();
    const auto font = getFont (11.0f);
    // The backing is sized to the measured text, with 10 pixels of margin on each side.
    const float textWidth = font.getStringWidthFloat (status);
    g.setColour (juce::Colour (0xff0b0b0d).withAlpha (0.82f));
    g.fillRoundedRectangle (38.0f, 8.0f, textWidth + 20.0f, 22.0f, 5.0f);
    g.setFont (font);
    g.setColour (ticksSinceVoiced <= 5 ? juce::Colour (0xffe6e6ea) : juce::Colour (0xffa2a2ac));
    g.drawText (status, juce::Rectangle<float> (48.0f, 8.0f, textWidth + 20.0f, 22.0f), juce::Justification::centredLeft, false);

    // The legend hangs from the right edge, so it follows the width; its backing ends 8 pixels
    // short of the border.
    const float x0 = w - 128.0f;
    g.setColour (juce::Colour (0xff0b0b0d).withAlpha (0.82f));
    g.fillRoundedRectangle (x0 - 8.0f, 9.0f, 128.0f, 20.0f, 5.0f);
    g.setColour (juce::Colour (0xff6e6e7c));
    g.fillRect (x0, 18.0f, 12.0f, 2.0f);
    g.setColour (accent);
    g.fillRect (x0 + 56.0f, 18.0f, 12.0f, 2.0f);
    g.setFont (getFont (9.0f));
    g.setColour (juce::Colour (0xffa2a2ac));
    g.drawText ("Sung", juce::Rectangle<float> (x0 + 16.0f, 13.0f, 40.0f, 11.0f), juce::Justification::centredLeft, false);
    g.drawText ("Tuned", juce::Rectangle<float> (x0 + 72.0f, 13.0f, 44.0f, 11.0f), juce::Justification::centredLeft, false);
}
