// Every automatable control of Quenra swept under a sine as a host's
// automation moves it, at rest (its defaults), with the cleaning on and with
// its gates on, at 44.1, 48 and 96 kHz: no step sharper than three times the
// sharpest with the control held anywhere along its range.

#include "QuenraTesting.h"
#include "tests/support/AutomationSweep.h"

using sweeptest::Case;
using sweeptest::Setting;
using QuenraSweeps = testing::TestWithParam<Case>;

TEST_P (QuenraSweeps, EveryControlMovesWithoutAClick)
{
    const auto o = sweeptest::optionsFor<QuenraProcessor> (GetParam());
    ASSERT_EQ (sweeptest::sweptIds (o).size(), 5);
    const auto clicks = sweeptest::clicksOf (o);
    EXPECT_TRUE (clicks.isEmpty()) << clicks.joinIntoString ("\n");
}

namespace
{
const Setting atRest { "rest", {} };
const Setting cleaning { "cleaning", { { "strength", 60.0f }, { "room", 40.0f }, { "lowend", 1.0f } } };
const Setting gates { "gates", { { "strength", 60.0f }, { "gate", 1.0f }, { "stat", 1.0f } } };
} // namespace

INSTANTIATE_TEST_SUITE_P (Quenra, QuenraSweeps,
                          testing::Values (Case { atRest, 44100.0 }, Case { atRest, 48000.0 }, Case { atRest, 96000.0 },
                                           Case { cleaning, 44100.0 }, Case { cleaning, 48000.0 }, Case { cleaning, 96000.0 },
                                           Case { gates, 44100.0 }, Case { gates, 48000.0 }, Case { gates, 96000.0 },
                                           Case { atRest, 44100.0, 100.0 }, Case { atRest, 48000.0, 100.0 },
                                           Case { atRest, 96000.0, 100.0 }),
                          sweeptest::CaseNames());
