#include "selftest/checks/FeatureTestTable.h"

#include "selftest/checks/CutsTest.h"
#include "selftest/checks/DrumsTest.h"
#include "selftest/checks/InstrumentVolumeTest.h"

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
        { "--instvolume-test", instrumentVolume },
        { "--stacked-test" },
        { "--midiimport-test", nullptr, nullptr, true },
        { "--zoom-test" },
        { "--saveas-test" },
        { "--keys-test" },
        { "--orchestra-test" },
        { "--drums-test", drums },
        { "--pads-test" },
        { "--stress-test" },
        { "--peaks-test" },
        { "--systemsound-test" },
        { "--mono-item-test" },
        { "--settings-test" },
        { "--guitars-test" },
        { "--media-test" },
        { "--consolidate-test" },
        { "--render-video-test" },
        { "--cuts-test", findCuts },
        { "--interchange-test", nullptr, nullptr, true },
    };
    return tests;
}
} // namespace FeatureTests
