// Every automatable control of Ambiro swept under a sine as a host's
// automation moves it, all reverb (Mix 100) with one source and with its
// rooms left and right, at 44.1, 48 and 96 kHz: no step sharper than three
// times the sharpest with the control held anywhere along its range.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "tests/support/AutomationSweep.h"
#include "tests/support/ProcessorDriving.h"

#include <gtest/gtest.h>

namespace
{
struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

struct Case
{
    Setting setting;
    double rate;
};

std::ostream& operator<< (std::ostream& o, const Case& c) { return o << c.setting.name << " at " << c.rate << " Hz"; }

class AmbiroSweeps : public testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (AmbiroSweeps, EveryControlMovesWithoutAClick)
{
    const auto c = GetParam();
    sweeptest::Options o;
    o.rate = c.rate;
    o.make = [&] {
        auto p = std::make_unique<AmbiroProcessor>();
        for (const auto& [id, value] : c.setting.values)
            processortest::setParam (*p, id, value);
        return std::unique_ptr<juce::AudioProcessor> (std::move (p));
    };
    const auto ids = sweeptest::sweptIds (o);
    ASSERT_GT (ids.size(), 20);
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
                          [] (const testing::TestParamInfo<Case>& info) {
                              return std::string (info.param.setting.name) + "_" + std::to_string ((int) info.param.rate);
                          });
