/*
 * Runs the whole item-effects mode and holds the helpers its groups share. The de-click detector
 * is tried here straight on sample buffers, without a Session; the two groups after it work on
 * items in Sessions they make themselves. One pass flag goes by reference through the three groups
 * in turn, and its final value becomes both the printed verdict and the return value. A failed
 * group doesn't stop the next one.
 */
#include "selftest/checks/ItemFxCheck.h"

#include "builtin/effects/clickrepair/ClickRepair.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/checks/ItemFxCheckParts.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"

#include <cmath>

namespace FeatureTests
{
namespace ItemFx
{
// An index outside the list leaves the model as it was, so a failed lookup such as -1 may be
// passed on. The edit comes before the rebuild so that the rebuild sees the new values.
void setItem (Session& session, int item, const std::function<void (SessionRecords::AudioItem&)>& set)
{
    session.applyEdit ({}, [item, &set] (SessionModel& m)
    {
        if (juce::isPositiveAndBelow (item, (int) m.audioItems.size()))
            set (m.audioItems[(size_t) item]);
    });
    session.getItems().rebuildAllAudioItems();
}

// The bound is strict, and a NaN compares false, so a broken measurement fails its check.
bool near (double value, double expected, double tolerance)
{
    return std::abs (value - expected) < tolerance;
}

namespace
{
constexpr double rate = 48000.0;
constexpr int clickCount = 20;

// The clean tone with clicks of three kinds at known places: one sample,
// four alternating samples and a 24-sample step, one in each 4500-sample
// stretch after the first 4000 samples.
juce::AudioBuffer<float> addClicks (const juce::AudioBuffer<float>& clean)
{
    juce::AudioBuffer<float> clicky (clean);
    juce::Random random (7);
    for (int k = 0; k < clickCount; ++k)
    {
        // The fixed seed puts the clicks at the same places in each run. For k = 19, p lies
        // between 89500 and 89799 and its four samples end by 89802, inside the 96000 of two
        // seconds at 48000 Hz.
        const int p = random.nextInt (300) + 4500 * k + 4000;
        auto* s = clicky.getWritePointer (0);
        switch (k % 3)
        {
            // k is a multiple of 3 here, so its parity alternates: k = 0 goes down, k = 3 goes up.
            case 0:  s[p] += (k % 2 != 0) ? 0.6f : -0.6f; break;
            case 1:  for (int i = 0; i < 4; ++i) s[p + i] += (i % 2 == 0) ? 0.4f : -0.4f; break;
            default: for (int i = 0; i < 24; ++i) s[p + i] += 0.35f; break;
        }
    }
    return clicky;
}

// Eight notes a semitone apart, every 0.25 s, each a fast rise and a slow
// decay: onsets a detector must not take for clicks.
juce::AudioBuffer<float> pluckedNotes()
{
    constexpr int length = 96000;
    juce::AudioBuffer<float> notes (1, length);
    notes.clear();
    auto* s = notes.getWritePointer (0);
    for (int n = 0; n < 8; ++n)
    {
        const double frequency = 220.0 * std::pow (2.0, n / 12.0);
        // Each note rings on to the end of the buffer and is added to the earlier ones; after 0.25
        // s it has decayed to exp(-1.5), about 0.22.
        for (int i = 12000 * n; i < length; ++i)
        {
            const double t = (i - 12000 * n) / rate;
            s[i] += 0.15f * (float) ((1.0 - std::exp (-333.0 * t)) * std::exp (-6.0 * t)
                                     * std::sin (juce::MathConstants<double>::twoPi * frequency * t));
        }
    }
    return notes;
}
} // namespace

void declickChecks (bool& pass)
{
    using builtin::clickrepair::declickBuffer;
    const auto clean = makeSine (440.0, 0.3f, 2.0);
    const auto clicky = addClicks (clean);

    auto repaired = clicky;
    // Measured first, because declickBuffer changes the buffer it is given.
    const float before = maxDifference (clicky, clean);
    const int found = declickBuffer (repaired, rate, 2);
    const float after = maxDifference (repaired, clean);
    check (pass, "de-click finds the clicks (" + juce::String (found) + " of " + juce::String (clickCount) + ")",
           found >= 19 && found <= 22);
    check (pass, "...and repairs them (error " + juce::String (before, 3) + " -> " + juce::String (after, 4) + ")",
           after < 0.03f);

    auto untouched = clean;
    const int inClean = declickBuffer (untouched, rate, 3);
    check (pass, "a clean tone: nothing found, nothing changed (" + juce::String (inClean) + ")",
           inClean == 0 && maxDifference (untouched, clean) < 1.0e-6f);

    auto notes = pluckedNotes();
    const int inNotes = declickBuffer (notes, rate, 2);
    check (pass, "plucked notes aren't taken for clicks (" + juce::String (inNotes) + ")", inNotes == 0);
}

// The same tone and seed as in declickChecks, so an item playing it has the same 20 clicks.
juce::AudioBuffer<float> clickyTone()
{
    return addClicks (makeSine (440.0, 0.3f, 2.0));
}
} // namespace ItemFx

bool itemFx (engine::Engine& engine)
{
    bool pass = true;
    ItemFx::declickChecks (pass);
    ItemFx::itemChecks (pass, engine);
    ItemFx::channelChecks (pass, engine);
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
