// Every automatable control of Patrel swept under a sine as a host's
// automation moves it, with the space module on and with all seven modules
// on, at 44.1, 48 and 96 kHz: no step sharper than three times the sharpest
// with the control held anywhere along its range.

#include "plugins/patrel/PatrelParameters.h"
#include "plugins/patrel/PatrelProcessor.h"
#include "tests/support/AutomationSweep.h"
#include "tests/support/ProcessorDriving.h"

#include <gtest/gtest.h>

namespace
{
struct Setting
{
    const char* name;
    std::vector<const char*> modules;
};

struct Case
{
    Setting setting;
    double rate;
};

std::ostream& operator<< (std::ostream& o, const Case& c) { return o << c.setting.name << " at " << c.rate << " Hz"; }

class PatrelSweeps : public testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (PatrelSweeps, EveryControlMovesWithoutAClick)
{
    const auto c = GetParam();
    sweeptest::Options o;
    o.rate = c.rate;
    o.make = [&] {
        auto p = std::make_unique<PatrelProcessor>();
        for (const char* id : c.setting.modules)
            processortest::setParam (*p, id, 1.0f);
        return std::unique_ptr<juce::AudioProcessor> (std::move (p));
    };
    const auto ids = sweeptest::sweptIds (o);
    ASSERT_GT (ids.size(), 20);
    const auto clicks = sweeptest::clicksOf (o);
    EXPECT_TRUE (clicks.isEmpty()) << clicks.joinIntoString ("\n");
}

namespace
{
namespace id = patrel::ids;
const Setting spaceOn { "space", { id::spaceOn } };
const Setting allOn { "all seven", { id::noiseOn, id::wobbleOn, id::driveOn, id::tapeOn, id::digitalOn, id::spaceOn, id::deviceOn } };
} // namespace

INSTANTIATE_TEST_SUITE_P (Patrel, PatrelSweeps,
                          testing::Values (Case { spaceOn, 44100.0 }, Case { spaceOn, 48000.0 }, Case { spaceOn, 96000.0 },
                                           Case { allOn, 44100.0 }, Case { allOn, 48000.0 }, Case { allOn, 96000.0 }),
                          [] (const testing::TestParamInfo<Case>& info) {
                              return std::string (info.param.setting.name[0] == 's' ? "spaceOn" : "allOn") + "_"
                                     + std::to_string ((int) info.param.rate);
                          });
