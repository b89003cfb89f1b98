// The synth's parameter table, the text of its values and the effect orders.

#include "builtin/instruments/synth/SynthParameters.h"

#include <gtest/gtest.h>

#include <set>

using namespace builtin::synth;

TEST (SynthParameters, TableRowsAndValueTextsAsOneTable)
{
    const auto& rows = parameterTable();
    // Stops the test on a wrong row count, which also keeps rows[c.index] below in range: the
    // highest index in the cases is 69.
    ASSERT_EQ ((int) rows.size(), 70);

    // Each case checks a row's position, range and default, then two texts: that of the default
    // and that of one more value, chosen for an edge of the formatting.
    struct Case { const char* id; int index; float min, max, def; const char* atDefault; float value; const char* text; };
    // Switches turn on from 0.5, although roundParam (0.5f) gives 0. A choice beyond its range
    // shows the last entry (fType 9), while a number is shown as it stands (fCutoff 0.5, below its
    // minimum of 20). The sign comes from the value before rounding, so 0.004 reads "+0%". The
    // plus-minus literals are split because a hex escape would otherwise swallow the digit after
    // it.
    const Case cases[] = {
        { "o1On",      0,     0,     1,     1, "On",       0.49f,  "Off" },
        { "o1Wave",    1,     0,     3,     2, "Saw",      0,      "Sine" },
        { "o1Oct",     2,    -3,     3,     0, "0",        1,      "+1" },
        { "o1Fine",    3,  -100,   100,     0, "0 ct",     -7,     "-7 ct" },
        { "o2On",      7,     0,     1,     0, "Off",      0.5f,   "On" },
        { "o2Level",  13,     0,     1,  0.7f, "70%",      0.255f, "26%" },
        { "peAmount", 20,   -48,    48,    12, "+12 st",   -12,    "-12 st" },
        { "peTime",   21,     5,  5000,   180, "180 ms",   2500,   "2.5 s" },
        { "fType",    23,     0,     2,     0, "Low-pass", 9,      "High-pass" },
        { "fCutoff",  25,    20, 20000, 20000, "20.0 kHz", 440,    "440 Hz" },
        { "fCutoff",  25,    20, 20000, 20000, "20.0 kHz", 55.5f,  "55.5 Hz" },
        { "fCutoff",  25,    20, 20000, 20000, "20.0 kHz", 1000,   "1.0 kHz" },
        { "fCutoff",  25,    20, 20000, 20000, "20.0 kHz", 0.5f,   "0.50 Hz" },
        { "fEnv",     27,    -1,     1,     0, "0%",       0.004f, "+0%" },
        { "fEnv",     27,    -1,     1,     0, "0%",       -0.5f,  "-50%" },
        { "aR",       36,     1, 10000,   200, "200 ms",   10000,  "10.0 s" },
        { "lShape",   37,     0,     4,     0, "Sine",     4,      "Random" },
        { "lRate",    39, 0.02f,    30,     4, "4.0 Hz",   0.02f,  "0.02 Hz" },
        { "lDiv",     40,     0,    12,     7, "1/8",      2,      "1/2 T" },
        { "bendRange",47,     0,    24,     2, "\xc2\xb1" "2 st", 0, "\xc2\xb1" "0 st" },
        { "voiceMode",49,     0,     2,     0, "Poly",     2,      "Legato" },
        { "voices",   50,     1,    16,     8, "8",        16,     "16" },
        { "volume",   52,   -60,     6,    -6, "-6.0 dB",  -60,    "-inf dB" },
        { "volume",   52,   -60,     6,    -6, "-6.0 dB",  6,      "6.0 dB" },
        { "fxOrder",  53,     0,    23,     0, "0",        23,     "23" },
        { "yTime",    63,     0,    12,     6, "1/8 D",    4,      "1/4" },
        { "yFeedback",64,     0, 0.95f,  0.3f, "30%",      0.95f,  "95%" },
        { "rMix",     69,     0,     1, 0.25f, "25%",      1,      "100%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ASSERT_EQ (parameterIndex (c.id), c.index);
        const auto& r = rows[(size_t) c.index].spec;
        EXPECT_EQ (r.minimum, c.min);
        EXPECT_EQ (r.maximum, c.max);
        EXPECT_EQ (r.defaultValue, c.def);
        // The expected texts are UTF-8 and have to be wrapped as such, or the two bytes of the
        // plus-minus sign would not be read as one character.
        EXPECT_EQ (valueText (c.index, r.defaultValue), juce::String (juce::CharPointer_UTF8 (c.atDefault)));
        EXPECT_EQ (valueText (c.index, c.value), juce::String (juce::CharPointer_UTF8 (c.text)));
    }
}

TEST (SynthParameters, IdsAreUniqueAndLookUpExactly)
{
    std::set<std::string> ids;
    for (const auto& r : parameterTable())
    {
        EXPECT_TRUE (ids.insert (r.spec.id).second) << r.spec.id;
        EXPECT_LE (r.spec.minimum, r.spec.defaultValue) << r.spec.id;
        EXPECT_LE (r.spec.defaultValue, r.spec.maximum) << r.spec.id;
        // Holds in both directions: a choice row without choices fails, and so does a row of
        // another style that has some.
        EXPECT_EQ (r.style == TextStyle::choice, ! r.choices.empty()) << r.spec.id;
    }

    EXPECT_EQ (parameterIndex ("o1On"), 0);
    EXPECT_EQ (parameterIndex ("rMix"), 69);
    // The lookup is case-sensitive, and an id that isn't found gives -1, which callers must check
    // before they use it as an index.
    EXPECT_EQ (parameterIndex ("RMix"), -1);
    EXPECT_EQ (parameterIndex (""), -1);
}

TEST (SynthParameters, RoundingIsToTheNearestEven)
{
    // Halves go to the even neighbour, so 0.5 and 2.5 go down while 1.5 goes up. std::round would
    // give 1 and 3 for the first and third.
    EXPECT_EQ (roundParam (0.5f), 0);
    EXPECT_EQ (roundParam (1.5f), 2);
    EXPECT_EQ (roundParam (2.5f), 2);
    EXPECT_EQ (roundParam (-0.5f), 0);
    EXPECT_EQ (roundParam (2.51f), 3);
}

TEST (SynthParameters, EveryEffectOrderMapsBothWays)
{
    std::set<FxOrder> seen;
    // Lower than any real order, so the comparison with the previous one also holds at n = 0.
    FxOrder previous { -1, -1, -1, -1 };

    for (int n = 0; n < numFxOrders; ++n)
    {
        const auto order = fxOrderAt (n);
        auto sorted = order;
        std::sort (sorted.begin(), sorted.end());
        // Sorted, each order must give 0 to 3, so no effect is missing or runs twice.
        EXPECT_EQ (sorted, (FxOrder { 0, 1, 2, 3 })) << n;
        EXPECT_LT (previous, order) << "orders are in lexicographic order, at " << n;
        EXPECT_EQ (fxOrderIndex (order), n);
        seen.insert (order);
        previous = order;
    }

    EXPECT_EQ (seen.size(), 24u);
    EXPECT_EQ (fxOrderAt (0), (FxOrder { drive, chorus, delay, reverb }));
    // Each choice of first effect covers 3! = 6 orders, so 18 / 6 = 3 puts the reverb first and
    // remainder 0 leaves the others in ascending order.
    EXPECT_EQ (fxOrderAt (18), (FxOrder { reverb, drive, chorus, delay }));
    EXPECT_EQ (fxOrderAt (23), (FxOrder { reverb, delay, chorus, drive }));
    // An index past the end counts as the last order, and a list that isn't a permutation maps to
    // order 0.
    EXPECT_EQ (fxOrderAt (99), fxOrderAt (23));
    EXPECT_EQ (fxOrderIndex ({ 3, 2, 1, 0 }), 23);
    EXPECT_EQ (fxOrderIndex ({ 0, 0, 1, 2 }), 0);
}

TEST (SynthParameters, DivisionsClampTheirIndex)
{
    EXPECT_STREQ (divisionText (-3), "1/1");
    EXPECT_STREQ (divisionText (40), "1/32");
    // A triplet lasts two thirds of its plain length: a half note is 2 beats, so its triplet is
    // 4/3.
    EXPECT_DOUBLE_EQ (divisionBeats (2), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ (divisionBeats (11), 1.0 / 6.0);
}
