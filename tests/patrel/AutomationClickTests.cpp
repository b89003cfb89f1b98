// Every automatable control of Patrel swept under a sine as a host's
// automation moves it, with the space module on and with all seven modules
// on, at 44.1, 48 and 96 kHz: no step sharper than three times the sharpest
// with the control held anywhere along its range.

#include "plugins/patrel/PatrelParameters.h"
#include "plugins/patrel/PatrelProcessor.h"
#include "tests/support/AutomationSweep.h"

#include <gtest/gtest.h>

using sweeptest::Case;
using sweeptest::Setting;
using PatrelSweeps = testing::TestWithParam<Case>;

TEST_P (PatrelSweeps, EveryControlMovesWithoutAClick)
{
    const auto o = sweeptest::optionsFor<PatrelProcessor> (GetParam());
    ASSERT_GT (sweeptest::sweptIds (o).size(), 20);
    const auto clicks = sweeptest::clicksOf (o);
    EXPECT_TRUE (clicks.isEmpty()) << clicks.joinIntoString ("\n");
}

namespace
{
namespace id = patrel::ids;
const Setting spaceOn { "spaceOn", { { id::spaceOn, 1.0f } } };
const Setting allOn { "allOn", { { id::noiseOn, 1.0f }, { id::wobbleOn, 1.0f }, { id::driveOn, 1.0f }, { id::tapeOn, 1.0f },
                                 { id::digitalOn, 1.0f }, { id::spaceOn, 1.0f }, { id::deviceOn, 1.0f } } };
} // namespace

INSTANTIATE_TEST_SUITE_P (Patrel, PatrelSweeps,
                          testing::Values (Case { spaceOn, 44100.0 }, Case { spaceOn, 48000.0 }, Case { spaceOn, 96000.0 },
                                           Case { allOn, 44100.0 }, Case { allOn, 48000.0 }, Case { allOn, 96000.0 }),
                          sweeptest::CaseNames());
