// Every automatable control of Ambiro swept under a sine as a host's
// automation moves it, all reverb (Mix 100) with one source and with its
// rooms left and right, at 44.1, 48 and 96 kHz: no step sharper than three
// times the sharpest with the control held anywhere along its range.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "tests/support/AutomationSweep.h"

#include <gtest/gtest.h>

using sweeptest::Case;
using sweeptest::Setting;
using AmbiroSweeps = testing::TestWithParam<Case>;

TEST_P (AmbiroSweeps, EveryControlMovesWithoutAClick)
{
    const auto o = sweeptest::optionsFor<AmbiroProcessor> (GetParam());
    ASSERT_GT (sweeptest::sweptIds (o).size(), 20);
    const auto clicks = sweeptest::clicksOf (o);
    EXPECT_TRUE (clicks.isEmpty()) << clicks.joinIntoString ("\n");
}

namespace
{
const Setting allReverb { "mix100", { { "mix", 100.0f } } };
const Setting leftAndRight { "mix100_leftAndRight", { { "mix", 100.0f }, { "stin", 1.0f } } };
} // namespace

INSTANTIATE_TEST_SUITE_P (Ambiro, AmbiroSweeps,
                          testing::Values (Case { allReverb, 44100.0 }, Case { allReverb, 48000.0 }, Case { allReverb, 96000.0 },
                                           Case { leftAndRight, 48000.0 }),
                          sweeptest::CaseNames());
