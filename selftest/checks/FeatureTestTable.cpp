#include "selftest/checks/FeatureTestTable.h"

#include "selftest/checks/GuitarsCheck.h"

namespace FeatureTests
{
const std::vector<SelfTest::FeatureTest>& table()
{
    // A check's function goes into its row when it is built; the order is the
    // one the options are tried in (SelfTest::featureTestOptions).
    static const std::vector<SelfTest::FeatureTest> tests {
        { "--loudness-test" },
        { "--surround-test" },
        { "--vca-test" },
        { "--undo-test" },
        { "--resampling-test" },
        { "--itemfx-test" },
        { "--actions-test" },
        { "--instvolume-test" },
        { "--stacked-test" },
        { "--midiimport-test", nullptr, nullptr, true },
        { "--zoom-test" },
        { "--saveas-test" },
        { "--keys-test" },
        { "--orchestra-test" },
        { "--drums-test" },
        { "--pads-test" },
        { "--stress-test" },
        { "--peaks-test" },
        { "--systemsound-test" },
        { "--mono-item-test" },
        { "--settings-test" },
        { "--guitars-test", guitars },
        { "--media-test" },
        { "--consolidate-test" },
        { "--render-video-test" },
        { "--cuts-test" },
        { "--interchange-test", nullptr, nullptr, true },
    };
    return tests;
}
} // namespace FeatureTests
