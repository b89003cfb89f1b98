// Every automatable control of Tonvar swept under a sine as a host's
// automation moves it, at its defaults and with its five bands on (the bells
// lifted or cut, so that their frequencies and widths are heard), at 44.1, 48
// and 96 kHz: no step sharper than three times the sharpest with the control
// held anywhere along its range.

#include "plugins/tonvar/TonvarParameters.h"
#include "plugins/tonvar/TonvarProcessor.h"
#include "tests/support/AutomationSweep.h"
#include "tests/support/ProcessorDriving.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    bool bandsOn;
    double rate;
};

std::ostream& operator<< (std::ostream& o, const Case& c)
{
    return o << (c.bandsOn ? "every band on" : "the defaults") << " at " << c.rate << " Hz";
}

class TonvarSweeps : public testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (TonvarSweeps, EveryControlMovesWithoutAClick)
{
    const auto c = GetParam();
    sweeptest::Options o;
    o.rate = c.rate;
    o.make = [c] {
        auto p = std::make_unique<TonvarProcessor>();
        const float gains[] { 0.0f, 6.0f, -6.0f, 6.0f, 0.0f };
        for (int band = 1; c.bandsOn && band <= 5; ++band)
        {
            processortest::setParam (*p, tonvar::bandId (band, "on").toRawUTF8(), 1.0f);
            if (gains[band - 1] != 0.0f)
                processortest::setParam (*p, tonvar::bandId (band, "gain").toRawUTF8(), gains[band - 1]);
        }
        return std::unique_ptr<juce::AudioProcessor> (std::move (p));
    };
    ASSERT_EQ (sweeptest::sweptIds (o).size(), 17);
    const auto clicks = sweeptest::clicksOf (o);
    EXPECT_TRUE (clicks.isEmpty()) << clicks.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (Tonvar, TonvarSweeps,
                          testing::Values (Case { false, 44100.0 }, Case { false, 48000.0 }, Case { false, 96000.0 },
                                           Case { true, 44100.0 }, Case { true, 48000.0 }, Case { true, 96000.0 }),
                          [] (const testing::TestParamInfo<Case>& info) {
                              return std::string (info.param.bandsOn ? "bandsOn_" : "defaults_") + std::to_string ((int) info.param.rate);
                          });
